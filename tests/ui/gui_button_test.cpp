// Buttons and the button group: appearing, focus, skipping disabled buttons both ways, decide
// and cancel, and the pointer's hover.
#include "core/globals.h"
#include "core/input.h"
#include "core/mouse_cursor.h"
#include "ui/gui_button.h"
#include <gtest/gtest.h>

namespace {

// Three buttons of 32 x 32 at x 100, 200 and 300 (y 100) in a screen object, the middle one
// disabled.
struct Screen {
    int before = 0;
    CGuiButton buttons[3];
    int after = 0;
};

struct GuiButtons : ::testing::Test {
    Screen s;
    CGuiButtonGroup g;
    void SetUp() override {
        g_nScreenWidth = 640, g_nScreenHeight = 480;
        for (int i = 0; i < 3; ++i) {
            CGuiButton& b = s.buttons[i];
            b.Init(-16, -16, 16, 16, 0, 0, 1, 1, 0xFFFFFFFF, 0);
            b.m_Sprite.SetPos(int16_t(100 + 100 * i), 100);
            b.Show();
            b.Update(16); // appeared: enabled
        }
        s.buttons[1].m_wFlags |= GUI_BUTTON_DISABLED;
        g.SetButtons(s.buttons, 3, sizeof(CGuiButton));
        g.m_byFlags = GUI_GROUP_ACTIVE | GUI_GROUP_WHEEL_CANCEL;
        MoveCursorTo(600, 400); // over no button
    }
};

TEST_F(GuiButtons, AppearingThenNormalAndEnabled) {
    CGuiButton b;
    EXPECT_EQ(b.m_byState, GUI_BUTTON_HIDDEN);
    EXPECT_EQ(b.Show(), 1);
    EXPECT_EQ(b.m_byState, GUI_BUTTON_APPEARING);
    b.Focus(); // not while appearing
    EXPECT_EQ(b.m_byState, GUI_BUTTON_APPEARING);
    b.Update(10);
    EXPECT_EQ(b.m_byState, GUI_BUTTON_NORMAL);
    EXPECT_EQ(b.m_wFlags, GUI_BUTTON_SHOWN | GUI_BUTTON_ENABLED); // still hoverable
    b.Focus();
    EXPECT_EQ(b.m_byState, GUI_BUTTON_FOCUSED);
    b.Unfocus();
    EXPECT_EQ(b.m_byState, GUI_BUTTON_NORMAL);
    b.m_byState = GUI_BUTTON_VANISHING;
    b.Update(10);
    EXPECT_EQ(b.m_byState, GUI_BUTTON_HIDDEN);
    EXPECT_EQ(b.m_wFlags, 0);
    // A disabled button keeps its flags when it appears and takes no focus.
    CGuiButton d;
    d.Show();
    d.m_wFlags |= GUI_BUTTON_DISABLED;
    d.Update(10);
    EXPECT_EQ(d.m_wFlags, GUI_BUTTON_SHOWN | GUI_BUTTON_DISABLED);
    d.Focus();
    EXPECT_EQ(d.m_byState, GUI_BUTTON_NORMAL);
}

TEST_F(GuiButtons, DisabledMiddleButtonIsSkippedBothWays) {
    g.m_nCurrent = 0;
    g.SelectNext();
    EXPECT_EQ(g.m_nCurrent, 2);
    g.SelectPrev();
    EXPECT_EQ(g.m_nCurrent, 0);
    g.SelectPrev(); // wraps
    EXPECT_EQ(g.m_nCurrent, 2);
    // By keys: down selects the next, up the previous; left and right move nothing.
    g.m_nCurrent = g.m_nPrevious = 0;
    EXPECT_TRUE(g.ProcessInput(0) == false && g.m_nCurrent == -1) << "no hover, no key";
    g.m_nCurrent = g.m_nPrevious = 0;
    EXPECT_FALSE(g.ProcessInput(BTN_DOWN));
    EXPECT_EQ(g.m_nCurrent, 2);
    EXPECT_EQ(s.buttons[2].m_byState, GUI_BUTTON_FOCUSED);
    EXPECT_EQ(s.buttons[0].m_byState, GUI_BUTTON_NORMAL);
    g.ProcessInput(BTN_WHEEL_UP);
    EXPECT_EQ(g.m_nCurrent, 0);
}

TEST_F(GuiButtons, EveryButtonDisabledStopsWhereItStarted) {
    for (CGuiButton& b : s.buttons)
        b.m_wFlags |= GUI_BUTTON_DISABLED;
    g.m_nCurrent = 1;
    g.SelectNext();
    EXPECT_EQ(g.m_nCurrent, 1);
    g.SelectPrev();
    EXPECT_EQ(g.m_nCurrent, 1);
    CGuiButtonGroup empty;
    empty.SelectNext();
    EXPECT_EQ(empty.m_nCurrent, -1);
}

TEST_F(GuiButtons, DecideAndCancel) {
    // The pointer over the disabled middle button: it becomes current, a decide is taken
    // (true) but decides nothing.
    MoveCursorTo(200, 100);
    EXPECT_TRUE(g.ProcessInput(BTN_DECIDE));
    EXPECT_EQ(g.m_nCurrent, 1);
    EXPECT_EQ(g.m_nDecided, GUI_DECIDED_NONE);
    MoveCursorTo(310, 90);
    EXPECT_TRUE(g.ProcessInput(BTN_DECIDE));
    EXPECT_EQ(g.m_nDecided, 2);
    // Nothing hovered: the focused button loses its focus.
    MoveCursorTo(600, 400);
    EXPECT_FALSE(g.ProcessInput(0));
    EXPECT_EQ(g.m_nCurrent, -1);
    EXPECT_EQ(s.buttons[2].m_byState, GUI_BUTTON_NORMAL);
    EXPECT_TRUE(g.ProcessInput(BTN_CANCEL));
    EXPECT_EQ(g.m_nDecided, GUI_DECIDED_CANCEL);
    g.m_byFlags &= ~GUI_GROUP_WHEEL_CANCEL;
    g.m_nDecided = GUI_DECIDED_NONE;
    EXPECT_FALSE(g.ProcessInput(BTN_CANCEL));
    g.m_byFlags |= GUI_GROUP_BLOCKED;
    MoveCursorTo(310, 90);
    EXPECT_FALSE(g.ProcessInput(BTN_DECIDE)); // a blocked group takes nothing
    EXPECT_EQ(g.m_nDecided, GUI_DECIDED_NONE);
}

TEST_F(GuiButtons, StrideReachesButtonsInsideLargerRecords) {
    struct Big {
        CGuiButton b;
        char extra[40];
    } big[3];
    CGuiButtonGroup bg;
    bg.SetButtons(&big[0].b, 3, sizeof(Big));
    EXPECT_EQ(bg.Button(2), &big[2].b);
    EXPECT_EQ(bg.Button(3), nullptr);
    EXPECT_EQ(bg.Button(-1), nullptr);
}

} // namespace
