// kt4_main shows a Japanese line in a message balloon over the stub title: two frames read back
// while the text types and at the page wait, then a decide press closes it and the game ends.
#include "core/game_process.h"
#include <algorithm>
#include <cstdio>

namespace {
struct SRect {
    int x0, y0, x1, y1;
};

// Columns inside r with a lit pixel; lit pixels outside r go to outside.
int LitColumns(const SPicture& p, SRect r, int* outside) {
    int columns = 0;
    *outside = 0;
    for (int x = 0; x < p.width; ++x) {
        bool lit = false;
        for (int y = 0; y < p.height; ++y) {
            if (!p.Lit(x, y)) continue;
            if (x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1)
                lit = true;
            else
                ++*outside;
        }
        columns += lit;
    }
    return columns;
}

int FrameEdgePixels(const SPicture& p, SRect r) {
    int n = 0;
    for (int y = std::max(0, r.y0); y < std::min(p.height, r.y1); ++y)
        for (int x = std::max(0, r.x0); x < std::min(p.width, r.x1); ++x)
            n += p.FrameEdge(x, y);
    return n;
}
} // namespace

// Typing at 300 ms a character (9 characters, 2.7 s); the shots count from the balloon's opening.
// The decide presses start long after the second shot: presses while the text types are ignored.
TEST_F(Game, TitleMessageTypesJapaneseTextAndClosesOnDecide) {
    std::string presses;
    for (int t = 14000; t < 40000; t += 700)
        presses += std::to_string(t) + " key down Space\n+150 key up Space\n";
    const fs::path early = root / "typing.ppm", late = root / "page.ppm";
    pid_t pid =
        Start(root / "run", {Script(presses), "KT4_STUB_TITLE=2",
                             "KT4_STUB_TITLE_MESSAGE=" + U8(u8"#300Wこんにちは、世界。"),
                             "KT4_SCREENSHOT_CLOCK=title_message",
                             "KT4_SCREENSHOT_AT=700," + early.string() + ";3600," + late.string()});
    EXPECT_EQ(WaitExit(pid, 90), 0);
    const std::string log = Read(root / "run" / "KT42TXT.LOG");
    ExpectWholeLog(log);
    EXPECT_NE(log.find("Stub title message: closed\n"), std::string::npos) << log;

    int x = 0, y = 0, w = 0, h = 0;
    const size_t at = log.find("Stub title message: window ");
    ASSERT_NE(at, std::string::npos) << log;
    ASSERT_EQ(
        std::sscanf(log.c_str() + at, "Stub title message: window %d %d %d %d", &x, &y, &w, &h), 4);
    SPicture a, b;
    ASSERT_TRUE(ReadPpm(early, &a)) << log;
    ASSERT_TRUE(ReadPpm(late, &b)) << log;
    ASSERT_EQ(a.width, b.width);
    // The window's inside on the virtual 640 x 480 screen, in back-buffer pixels.
    const SRect text{(x + 16) * a.width / 640, (y + 8) * a.height / 480,
                     (x + w - 8) * a.width / 640, (y + h - 8) * a.height / 480};
    int outsideA = 0, outsideB = 0;
    const int typing = LitColumns(a, text, &outsideA), page = LitColumns(b, text, &outsideB);
    EXPECT_GT(typing, 0) << "some characters typed";
    EXPECT_GT(page, typing + 20) << "more characters at the page wait";
    EXPECT_GT(page, 9 * 8 * a.width / 640) << "nine wide characters";
    EXPECT_EQ(outsideA, 0) << "nothing drawn outside the balloon while it opens";
    EXPECT_EQ(outsideB, 0);

    // The balloon's frame at the page wait: its light edge runs along the top and down the left
    // side (the sample balloon image has it on its top rows and left columns).
    auto sx = [&](int vx) { return vx * b.width / 640; };
    auto sy = [&](int vy) { return vy * b.height / 480; };
    const int topEdge = FrameEdgePixels(b, {sx(x + 8), sy(y), sx(x + w - 8), sy(y + 4)});
    const int leftEdge = FrameEdgePixels(b, {sx(x), sy(y + 8), sx(x + 4), sy(y + h - 48)});
    EXPECT_GT(topEdge, (sx(x + w - 8) - sx(x + 8)) * 2) << "frame along the top";
    EXPECT_GT(leftEdge, (sy(y + h - 48) - sy(y + 8)) * 2) << "frame down the left side";
    // The wait marker at the bottom middle: the sample icon sheet's cell has the light edge on
    // its right columns, where the balloon's bottom band has none.
    const int marker =
        FrameEdgePixels(b, {sx(x + w / 2 - 8), sy(y + h - 16), sx(x + w / 2 + 9), sy(y + h + 8)});
    EXPECT_GT(marker, 0) << "wait marker";
}
