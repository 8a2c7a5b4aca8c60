// The number input's digits: steps, the end arrows by key and by click, the limits, and the
// buttons' results.
#include "core/input.h"
#include "ui/number_window.h"
#include "window_fixture.h"

namespace {

struct NumberWindow : WindowTest {
    CNumberInputWindow w;
    void Open(int minimum, int maximum, int defaultValue) {
        w.m_nLineHeight = 16;
        w.m_nPixelSize = 16;
        w.Open(100, 100, 4, minimum, maximum, defaultValue);
        w.m_wFlags |= CWND_OPEN | CWND_OPENING;
    }
    int Press(DWORD pulses) { return w.ProcessInput(pulses, 0, 0); }
    // A left click at a point of the window (virtual screen = screen at 640 x 480).
    int Click(int dx, int dy) {
        return w.ProcessInput(BTN_MOUSE_DECIDE, (int)w.m_fX + dx, (int)w.m_fY + dy);
    }
};

TEST_F(NumberWindow, DigitsStepAndStopAtTheLimits) {
    Open(1, 99, -1); // the default -1 is the maximum
    EXPECT_EQ(w.m_nValue, 99);
    EXPECT_EQ(w.m_nDigits, 2);
    Press(BTN_LEFT); // the tens
    EXPECT_EQ(w.m_nSelected, 1);
    Press(BTN_UP);
    EXPECT_EQ(w.m_nValue, 99); // up stays at the maximum
    Press(BTN_DOWN);
    EXPECT_EQ(w.m_nValue, 89);
    const struct {
        DWORD key;
        int selected, value;
    } steps[] = {
        {BTN_DOWN, 1, 79}, {BTN_RIGHT, 0, 79},
        {BTN_DOWN, 0, 78}, {BTN_RIGHT, 0, 1}, // right from the ones: the minimum
        {BTN_DOWN, 0, 1},                     // not below it
        {BTN_LEFT, 1, 1},  {BTN_LEFT, 1, 99}, // past the highest digit: the maximum
    };
    for (const auto& s : steps) {
        Press(s.key);
        EXPECT_EQ(w.m_nSelected, s.selected) << s.key;
        EXPECT_EQ(w.m_nValue, s.value) << s.key;
        EXPECT_TRUE(w.m_wFlags & CWND_DIRTY);
    }
}

TEST_F(NumberWindow, SmallMaximumKeepsFourDigitsShown) {
    Open(0, 5, 2);
    EXPECT_EQ(w.m_nDigits, 1);
    Press(BTN_LEFT); // the ones are the highest digit: the value becomes the maximum
    EXPECT_EQ(w.m_nSelected, 0);
    EXPECT_EQ(w.m_nValue, 5);
    Open(0, 20000, 12345); // a maximum past four digits is cut to 9999
    EXPECT_EQ(w.m_nMaximum, NUMBER_MAX);
    EXPECT_EQ(w.m_nValue, NUMBER_MAX);
}

TEST_F(NumberWindow, EndArrowsByClick) {
    Open(0, 500, 7);
    // The left end arrow: 24 pixels wide, 8 + 16 + (line height / 2 + 14 .. + 38) down.
    const int leftX = 16 + 10, arrowY = 8 + 8 + 26;
    EXPECT_EQ(w.ClickArea(POINT{(int)w.m_fX + leftX, (int)w.m_fY + arrowY}), NUMBER_AREA_LEFT);
    Click(leftX, arrowY);
    EXPECT_EQ(w.m_nSelected, 1);
    Click(leftX, arrowY);
    EXPECT_EQ(w.m_nSelected, 2);
    Click(leftX, arrowY); // the hundreds are the highest: the maximum
    EXPECT_EQ(w.m_nSelected, 2);
    EXPECT_EQ(w.m_nValue, 500);
    // The arrow below the hundreds digit lowers by 100.
    const int digitX = 16 + (4 - 2) * 8 + 20, belowY = 8 + 8 + 16 + 16 + 10;
    EXPECT_EQ(w.ClickArea(POINT{(int)w.m_fX + digitX, (int)w.m_fY + belowY}), NUMBER_AREA_DOWN);
    Click(digitX, belowY);
    EXPECT_EQ(w.m_nValue, 400);
    // The right end arrow: past the ones the minimum.
    const int rightX = 16 + 4 * 8 + 36;
    for (int i = 0; i < 3; ++i)
        Click(rightX, arrowY);
    EXPECT_EQ(w.m_nSelected, 0);
    EXPECT_EQ(w.m_nValue, 0);
}

TEST_F(NumberWindow, ButtonsGiveTheirRows) {
    Open(0, 10, 3);
    EXPECT_EQ(Press(BTN_DECIDE), LIST_NOTHING); // no button under the cursor
    w.m_nCursor = NUMBER_OK;
    EXPECT_EQ(Press(BTN_DECIDE), NUMBER_OK);
    EXPECT_EQ(w.m_nValue, 3); // the caller reads the value from the window
    w.m_nCursor = NUMBER_CANCEL;
    EXPECT_EQ(Press(BTN_DECIDE), NUMBER_CANCEL);
    EXPECT_EQ(Press(BTN_CANCEL), LIST_CANCEL);
    // The pointer over the button column picks the row.
    const int x = (int)w.m_fX + 16 + 4 * 8 + 60;
    EXPECT_EQ(w.ItemAtPoint(POINT{x, (int)w.m_fY + 16 + 16 + 8 + 4}), 0);
    EXPECT_EQ(w.ItemAtPoint(POINT{x, (int)w.m_fY + 16 + 16 + 8 + 20}), 1);
    EXPECT_EQ(w.ItemAtPoint(POINT{(int)w.m_fX + 16 + 10, (int)w.m_fY + 48}), -1);
}

} // namespace
