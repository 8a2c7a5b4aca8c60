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

} // namespace

TEST_F(Game, WalkTalkChooseAndLeaveForTheField) {
    // NEW GAME: the pointer on its button and decide, in rounds (a decide during the intro cuts
    // it short; the pointer moves a little each round, so the button under it takes the focus
    // whenever the menu is up). Then up the road within reach of the guard, and rounds of
    // decide, decide, decide, down, decide: whichever press the talk starts on, the rounds come
    // into step with its pages and the choice (the down picks the second answer).
    std::string presses = TitleNewGameRounds(5000, 14000);
    for (int t = 15000; t < 18000; t += 1000) // each about half a unit: within reach, not past
        presses += std::to_string(t) + " key down Up\n+120 key up Up\n";
    for (int t = 18500; t < 50000; t += 2500)
        presses +=
            std::to_string(t) + " key down Space\n+60 key up Space\n" +
            "+440 key down Space\n+60 key up Space\n" + "+440 key down Space\n+60 key up Space\n" +
            "+440 key down Down\n+40 key up Down\n" + "+260 key down Space\n+60 key up Space\n";
    const fs::path shot = root / "balloon.ppm";
    pid_t pid = Start(root / "run", {Script(presses), "KT4_TRACE_WORK=1",
                                     "KT4_SCREENSHOT_AT=speech@400," + shot.string()});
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
    EXPECT_EQ(text.find("is not built yet"), std::string::npos) << text;

    // The guard's first page, 400 ms after its balloon opened.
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
            fill += c[0] < 40 && c[1] < 40 && c[2] > c[0] + 12 && c[2] < 90;
        }
    EXPECT_GT(text_pixels, 60) << "the speaker's name and the page are drawn";
    EXPECT_GT(fill, (b.x1 - b.x0) * (b.y1 - b.y0) / 2) << "on the dark blue of the balloon";
}
