// kt4_main on the sample data: the people's name labels shown while Shift is held, and the
// village's town map opened by its key and by the camp button's map icon, read back from the
// frames a player sees.
#include "core/game_process.h"
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

std::string Key(const char* key, int after = 400) {
    return "+" + std::to_string(after) + " key down " + key + "\n+150 key up " + key + "\n";
}
std::string Click(int x, int y, int after = 300) {
    return "+" + std::to_string(after) + " pointer " + std::to_string(x) + " " + std::to_string(y) +
           "\n+150 mouse down left\n+120 mouse up left\n";
}

struct SBox {
    int x, y, w, h;
};

// The labels a log places ("<prefix>N at x,y, w x h", the first set from from), read back from the
// frame in their skin: a gold border around a dark blue panel with the name's light glyphs
// inside. Only labels wholly on the screen and clear of the other labels and of the given
// windows are read; returns how many were.
int ReadLabels(const std::string& log, const std::string& prefix, const SPicture& p,
               const std::vector<SBox>& windows, size_t from = 0) {
    std::vector<SBox> boxes;
    for (size_t at = log.find(prefix, from); at != std::string::npos;
         at = log.find(prefix, at + 1)) {
        int n = 0;
        SBox b{};
        if (std::sscanf(log.c_str() + at + prefix.size(), "%d at %d,%d, %d x %d", &n, &b.x, &b.y,
                        &b.w, &b.h) != 5)
            continue;
        if (n == 0 && !boxes.empty()) break; // a second opening's labels
        boxes.push_back(b);
    }
    EXPECT_FALSE(boxes.empty()) << prefix << ": no labels in the log";
    auto overlaps = [](const SBox& a, const SBox& b) {
        return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
    };
    int read = 0;
    for (size_t i = 0; i < boxes.size(); ++i) {
        const SBox& b = boxes[i];
        if (b.x < 2 || b.y < 0 || b.x + b.w + 2 > p.width || b.y + b.h > p.height) continue;
        bool clear = true;
        for (size_t k = 0; k < boxes.size(); ++k)
            clear = clear && (k == i || !overlaps(b, boxes[k]));
        for (const SBox& v : windows)
            clear = clear && !overlaps(b, v);
        if (!clear) continue;
        ++read;
        auto gold = [&](int x, int y) {
            const unsigned char* c = p.At(x, y);
            return c[0] > 220 && c[1] > 170 && c[1] < 235 && c[2] < 110;
        };
        auto panel = [&](int x, int y) {
            const unsigned char* c = p.At(x, y);
            return c[0] < 70 && c[1] < 90 && c[2] > 80 && c[2] > c[0] + 40;
        };
        const int mx = b.x + b.w / 2, my = b.y + b.h / 2;
        EXPECT_TRUE(gold(b.x, my) || gold(b.x + 1, my)) << prefix << i << ": left border";
        EXPECT_TRUE(gold(b.x + b.w - 1, my) || gold(b.x + b.w - 2, my)) << prefix << i;
        EXPECT_TRUE(gold(mx, b.y) || gold(mx, b.y + 1)) << prefix << i << ": top border";
        EXPECT_TRUE(gold(mx, b.y + b.h - 1) || gold(mx, b.y + b.h - 2)) << prefix << i;
        EXPECT_FALSE(gold(b.x - 2, my) || gold(b.x + b.w + 1, my))
            << prefix << i << ": the border is the label's own edge";
        for (const auto& at : {std::pair{b.x + 6, b.y + 6},
                               {b.x + b.w - 7, b.y + 6},
                               {b.x + 6, b.y + b.h - 7},
                               {b.x + b.w - 7, b.y + b.h - 7}})
            EXPECT_TRUE(panel(at.first, at.second))
                << prefix << i << ": the panel at " << at.first << "," << at.second;
        int lit = 0;
        for (int y = b.y + 16; y < b.y + b.h - 16; ++y)
            for (int x = b.x + 16; x < b.x + b.w - 16; ++x) {
                const unsigned char* c = p.At(x, y);
                lit += std::min({c[0], c[1], c[2]}) > 180;
            }
        EXPECT_GT(lit, 10) << prefix << i << ": the name's glyphs";
    }
    return read;
}

} // namespace

TEST_F(Game, TheVillagesTownMapOpensByItsKeyAndByTheCampButton) {
    const fs::path mapShot = root / "map.ppm", laterShot = root / "later.ppm";
    std::string s = std::string(kNewGameOnTheTitle) + kInTheField;
    // Shift held in the field shows the people's name labels; letting go removes them.
    s += "+1500 key down Left Shift\n+0 wait Field labels: \n";
    s += "+1200 key up Left Shift\n+0 wait Field labels: closed\n";
    s += Key("V", 1500);
    s += "+0 wait Town map: open\n";
    s += Key("Escape", 6000);
    s += "+0 wait Town map: closed\n";
    s += Click(583, 23, 1500); // the camp button's map icon at the top right
    s += "+0 wait Town map: open\n";
    s += Key("Escape", 1500);
    s += "+0 wait Town map: closed\n";
    s += "+1500 key down Left Alt\n+50 key down F4\n+100 key up F4\n+50 key up Left Alt\n";
    const fs::path labelShot = root / "labels.ppm";
    pid_t pid = Start(root / "run",
                      {Script(s), "KT4_TRACE_LABELS=1",
                       "KT4_SCREENSHOT_AT=town_map@1200," + mapShot.string() + ";town_map@5000," +
                           laterShot.string() + ";field_labels@600," + labelShot.string()});
    EXPECT_EQ(WaitExit(pid, 150), 0);
    const std::string log = Read(root / "run" / "KT42TXT.LOG");
    ExpectWholeLog(log);
    const size_t labels = log.find("Field labels: ");
    ASSERT_NE(labels, std::string::npos) << log;
    EXPECT_LT(labels, log.find("Field labels: closed")) << "closed once Shift is let go";
    SPicture fieldFrame;
    ASSERT_TRUE(ReadPpm(labelShot, &fieldFrame)) << log;
    // The people walk: the placements of the pass that drew the frame, the last before the shot.
    const size_t shot = log.find("Screenshot", labels);
    ASSERT_NE(shot, std::string::npos) << log;
    const size_t placed = log.rfind("Field labels: label 0 at", shot);
    ASSERT_NE(placed, std::string::npos) << log;
    EXPECT_GT(ReadLabels(log, "Field labels: label ", fieldFrame,
                         {{560, 0, 80, 140}, {560, 400, 80, 80}}, placed),
              0)
        << "no field label stood clear to be read";

    size_t first = log.find("Town map: open");
    ASSERT_NE(first, std::string::npos) << log;
    const size_t closed = log.find("Town map: closed", first);
    ASSERT_NE(closed, std::string::npos) << log;
    EXPECT_NE(log.find("Town map: open", closed), std::string::npos)
        << "the camp button's icon opens it too\n"
        << log;

    SPicture p;
    ASSERT_TRUE(ReadPpm(mapShot, &p)) << log;
    // The village's map picture fills the screen: its flat grass and the road across it (the
    // field behind the viewer is lit and shaded, never these flat colours over a third of it).
    auto count = [&](int r, int g, int b) {
        int n = 0;
        for (int y = 0; y < p.height; y += 4)
            for (int x = 0; x < p.width; x += 4) {
                const unsigned char* c = p.At(x, y);
                n += std::abs(c[0] - r) < 6 && std::abs(c[1] - g) < 6 && std::abs(c[2] - b) < 6;
            }
        return n;
    };
    const int samples = (p.width / 4) * (p.height / 4);
    EXPECT_GT(count(85, 170, 85), samples / 3) << "the grass of the map picture";
    EXPECT_GT(count(204, 187, 136), samples / 50) << "the road";
    EXPECT_NE(log.find("labels"), std::string::npos);

    // The place labels in their skin, clear of the viewer's windows.
    const std::vector<SBox> viewerWindows = {
        {440, 328, 200, 152}, {368, 412, 272, 68}, {0, 0, 260, 70}};
    EXPECT_GT(ReadLabels(log, "Town map: label ", p, viewerWindows), 0)
        << "no label stood clear to be read\n"
        << log;

    // The town's name "港町セイル" (five full-width glyphs) read back glyph by glyph, early and
    // late in the viewer (the viewer's name window stays until the viewer closes).
    for (const fs::path& shot : {mapShot, laterShot}) {
        SPicture q;
        ASSERT_TRUE(ReadPpm(shot, &q)) << shot;
        auto glyph = [&](int x0, int y0, int x1, int y1) {
            int n = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    const unsigned char* c = q.At(x, y);
                    n += std::min({c[0], c[1], c[2]}) > 200;
                }
            return n;
        };
        // The map window's line: 40 columns of 12-pixel text at (368 + 16, 412 + 16), the name
        // right-aligned in 30 columns, so it ends at column 30 (x 564); the window's bar
        // reaches the screen's right edge and its top overlaps the legend's lower border.
        for (int k = 0; k < 5; ++k)
            EXPECT_GT(glyph(504 + 12 * k, 428, 516 + 12 * k, 442), 5)
                << shot << ": the map window's name, glyph " << k;
        EXPECT_EQ(glyph(384, 426, 502, 444), 0) << shot << ": the blank columns before it";
        EXPECT_EQ(glyph(566, 426, 640, 444), 0) << shot << ": nothing after column 30";
        // The town-name window at (24, 8): 16-pixel text centred in 12 columns, from x 48.
        for (int k = 0; k < 5; ++k)
            EXPECT_GT(glyph(48 + 16 * k, 28, 64 + 16 * k, 44), 5)
                << shot << ": the town-name window, glyph " << k;
        EXPECT_EQ(glyph(0, 26, 46, 46), 0) << shot;
        EXPECT_EQ(glyph(130, 26, 320, 46), 0) << shot;
    }
}
