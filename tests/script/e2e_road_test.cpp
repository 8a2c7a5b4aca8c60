// kt4_main on the sample data with scripted input, the whole road of a visit: NEW GAME, up the
// village's north road to the guard, his two pages in a speech balloon, the second answer into
// work integer 2, the camera looking up the road he opens, and out through the exit to the field.
#include "core/game_process.h"

namespace {

// The balloon: the box of frame-edge pixels in the upper half of the picture, dark blue inside,
// with light text in it.
struct SBox {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
};
SBox FindBalloon(const SPicture& p) {
    SBox b;
    for (int y = 0; y < p.height / 2; ++y)
        for (int x = 0; x < p.width; ++x)
            if (p.FrameEdge(x, y)) {
                b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
            }
    return b;
}

std::string Hex2(int v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02X", v);
    return b;
}

} // namespace

TEST_F(Game, WalkTalkChooseAndLeaveForTheField) {
    // NEW GAME once the title's menu is up; in the village a walk north within reach of the
    // guard and decide; each key waits for what it answers: the first page's balloon, the
    // second's, the choice (down to the second answer), the page after the camera's look up the
    // road. The talk's end opens the exit under the leader's feet.
    std::string presses = std::string(kNewGameOnTheTitle) + kInTheField;
    presses += "+1500 key down Up\n+300 key up Up\n+800 key down Space\n+60 key up Space\n";
    presses += "+0 wait Speech: balloon 1 opens\n+1200 key down Space\n+60 key up Space\n";
    presses += "+0 wait Speech: balloon 2 opens\n+1200 key down Space\n+60 key up Space\n";
    presses += "+1000 key down Down\n+60 key up Down\n+400 key down Space\n+60 key up Space\n";
    presses += "+0 wait Speech: balloon 3 opens\n+1200 key down Space\n+60 key up Space\n";
    const fs::path shot = root / "balloon.ppm";
    pid_t pid = Start(root / "run", {Script(presses), "KT4_TRACE_WORK=1", "KT4_TRACE_SPEECH=1",
                                     "KT4_SCREENSHOT_AT=speech@1000," + shot.string()});
    fs::path log = root / "run" / "KT42TXT.LOG";
    const std::string field = "Entry( File[210003], EntryNo[100]) \n";
    const bool left = WaitForLog(log, field, 80);
    kill(pid, SIGTERM);
    EXPECT_EQ(WaitExit(pid, 60), 0);
    const std::string text = Read(log);
    ASSERT_TRUE(left) << text;

    // The village, the answer "行く" (1, the second) in work 2, then the field.
    const size_t village = text.find("Entry( File[21019f], EntryNo[100]) \n");
    const size_t answer = text.find("Script: work 2 = 1\n", village);
    ASSERT_NE(village, std::string::npos);
    ASSERT_NE(answer, std::string::npos) << text;
    EXPECT_LT(answer, text.find(field));
    EXPECT_EQ(text.find("Script: work 2 = 0\n"), std::string::npos) << "never the first answer";
    // Every motion and camera operation on the road is built.
    EXPECT_EQ(text.find("Script: motion state"), std::string::npos) << text;
    for (int op : {0x66, 0x67, 0x68, 0x69, 0x6a, 0x6b, 0x6c, 0x6d, 0x6e, 0x7c, 0xd0})
        EXPECT_EQ(text.find("operation 0x" + Hex2(op) + " is not built"), std::string::npos);
    for (int op = 0x85; op <= 0xa1; ++op)
        EXPECT_EQ(text.find("operation 0x" + Hex2(op) + " is not built"), std::string::npos);

    // The guard's first page, typed out, a second after its balloon opened.
    SPicture p;
    ASSERT_TRUE(ReadPpm(shot, &p)) << text;
    const SBox b = FindBalloon(p);
    ASSERT_GT(b.x1 - b.x0, 120) << "a balloon wide enough for the page";
    ASSERT_GT(b.y1 - b.y0, 40);
    int text_pixels = 0, fill = 0;
    for (int y = b.y0 + 4; y < b.y1 - 4; ++y)
        for (int x = b.x0 + 4; x < b.x1 - 4; ++x) {
            const unsigned char* c = p.At(x, y);
            text_pixels += p.Lit(x, y);
            fill += c[0] < 60 && c[1] < 70 && c[2] > c[0] + 15 && c[2] < 140;
        }
    EXPECT_GT(text_pixels, 60) << "the speaker's name and the page are drawn";
    EXPECT_GT(fill, (b.x1 - b.x0) * (b.y1 - b.y0) / 2) << "on the dark blue of the balloon";
}
