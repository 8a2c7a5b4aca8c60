/*
 * Drives the mouse cursor code against a faked system pointer and checks where the pointer, the
 * stored position and the cursor's visibility end up. A test places g_Fake.pointer and calls
 * GetCursorPosition, which reads it into g_MouseCursor in client pixels; moves in the other
 * direction show up as a changed fake pointer. Window rectangle, screen size and activity flags
 * are globals that each case sets before the call that depends on them.
 */
#include "input_fixture.h"

namespace {
class MouseCursorTest : public InputFixture {};
} // namespace

TEST_F(MouseCursorTest, StartValues) {
    EXPECT_EQ(GetCursorShape(), -1);
    EXPECT_TRUE(IsCursorShown());
    EXPECT_FALSE(IsCursorShapeDrawn(GetCursorShape()));
    SetDefaultCursorShape();
    EXPECT_EQ(GetCursorShape(), 24);
}

TEST_F(MouseCursorTest, PositionIsInClientPixelsInAWindow) {
    g_Fake.pointer = {350, 260};
    g_bFullScreen = 1;
    POINT pt = GetCursorPosition();
    EXPECT_EQ(pt.x, 350);
    EXPECT_EQ(pt.y, 260);
    g_bFullScreen = 0;
    g_rcWindow = {100, 50, 740, 530};
    // In a window the client origin is subtracted: 350 - 100 = 250 and 260 - 50 = 210.
    pt = GetCursorPosition();
    EXPECT_EQ(pt.x, 250);
    EXPECT_EQ(pt.y, 210);
    EXPECT_EQ(g_MouseCursor.m_nX, 250);

    ASSERT_TRUE(MoveCursorTo(320, 240));
    EXPECT_EQ(g_Fake.pointer.x, 420) << "the client origin is added back";
    EXPECT_EQ(g_Fake.pointer.y, 290);
    EXPECT_EQ(GetLastCursorPos().x, 320);
}

TEST_F(MouseCursorTest, InactiveApplicationDoesNotMoveThePointer) {
    g_bAppActive = 0;
    EXPECT_FALSE(g_MouseCursor.SetPos(10, 20));
    EXPECT_EQ(g_Fake.warps, 0);
    EXPECT_EQ(g_MouseCursor.m_nX, 0);
    EXPECT_EQ(g_MouseCursor.m_nY, 0);
}

TEST_F(MouseCursorTest, SetCursorPositionWhileHiddenIsNoMouseMove) {
    g_Fake.pointer = {10, 10};
    // This read makes (10, 10) the known position before hiding, so a later read counts as a mouse
    // move only if the pointer has changed since.
    GetCursorPosition();
    HideMouseCursor();
    g_bCursorInUse = 0;
    g_ptLastCursor = {10, 10};
    EXPECT_FALSE(SetCursorPosition(200, 150));
    EXPECT_EQ(GetLastCursorPos().x, 200);
    GetCursorPosition();
    EXPECT_FALSE(IsCursorShown());

    // Shown: the glide does not touch the last position.
    ShowMouseCursor();
    // A marker far from the target (300, 100), so any write to the last position would show.
    g_ptLastCursor = {1, 2};
    EXPECT_TRUE(SetCursorPosition(300, 100));
    EXPECT_EQ(GetLastCursorPos().x, 1);
    EXPECT_EQ(GetLastCursorPos().y, 2);
}

TEST_F(MouseCursorTest, RefusedWarpHoldsThePointerUntilTheMouseMoves) {
    g_Fake.refuseWarps = true;
    g_Fake.pointer = {10, 10};
    GetCursorPosition();
    HideMouseCursor();
    g_bCursorInUse = 0;
    g_ptLastCursor = {10, 10};
    SetCursorPosition(200, 150);
    // The fake pointer is still at (10, 10), yet the requested position is reported.
    POINT pt = GetCursorPosition();
    EXPECT_EQ(pt.x, 200);
    EXPECT_EQ(pt.y, 150);
    EXPECT_FALSE(IsCursorShown()) << "the refused warp is not a mouse move";

    // Two pixels of real movement end the hold: the true position is returned and the cursor
    // reappears.
    g_Fake.pointer = {12, 10};
    pt = GetCursorPosition();
    EXPECT_EQ(pt.x, 12);
    EXPECT_TRUE(IsCursorShown());
}

TEST_F(MouseCursorTest, ConfiningWindowKeepsThePointerInside) {
    // Window at (200, 100), 100 x 80 on the virtual screen, display 1280 x 960.
    g_nScreenWidth = 1280;
    g_nScreenHeight = 960;
    struct {
        int x, y;
        int wantX, wantY;
    } cases[] = {
        {100, 300, 416, 300}, // left: (200 + 8) * 2
        {500, 100, 500, 224}, // top: (100 + 12) * 2
        {700, 300, 584, 300}, // right: (200 + 100 - 8) * 2
        {500, 500, 500, 336}, // bottom: (100 + 80 - 12) * 2
        {0, 0, 416, 224},     // a corner moves both ways
        {500, 300, 500, 300}, // inside: untouched
        {416, 224, 416, 224}, // on the edge: inside
    };
    for (const auto& c : cases) {
        g_Fake.pointer = {c.x, c.y};
        // Confine gets only the window's rectangle, so the case's position must be stored first.
        GetCursorPosition();
        g_MouseCursor.Confine(200.0f, 100.0f, 100, 80);
        EXPECT_EQ(g_MouseCursor.m_nX, c.wantX) << c.x << "," << c.y;
        EXPECT_EQ(g_MouseCursor.m_nY, c.wantY) << c.x << "," << c.y;
        EXPECT_EQ(g_Fake.pointer.x, c.wantX) << "the system pointer follows";
        EXPECT_EQ(g_Fake.pointer.y, c.wantY);
    }
}

TEST_F(MouseCursorTest, ShapesAndHotSpots) {
    struct {
        int shape;
        int hotSpot;
    } cases[] = {{0, 15},  {23, 15}, {24, 2},  {26, 2},   {27, 15},     {28, 2}, {31, 2},
                 {32, 15}, {39, 15}, {40, -1}, {255, -1}, {0xFFFF, -1}, {-1, -1}};
    // The rows sit on both sides of each change of hot spot, and -1 stands for a shape that is not
    // drawn: 39 is the last drawn one, 40 the first without.
    for (const auto& c : cases) {
        EXPECT_EQ(GetCursorHotSpot(c.shape), c.hotSpot) << c.shape;
        EXPECT_EQ(IsCursorShapeDrawn(c.shape), c.hotSpot >= 0) << c.shape;
    }
}

TEST(MouseCursor, PointInRectIncludesEveryEdge) {
    struct {
        int x, y;
        bool in;
    } cases[] = {{10, 20, true},  {30, 40, true},  {20, 30, true}, {9, 30, false},
                 {31, 30, false}, {20, 19, false}, {20, 41, false}};
    for (const auto& c : cases)
        EXPECT_EQ(IsPointInRect(c.x, c.y, 10, 20, 30, 40), c.in) << c.x << "," << c.y;
}
