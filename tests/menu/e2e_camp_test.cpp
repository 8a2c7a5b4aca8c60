// kt4_main on the sample data, the camp menu as a player drives it with the pointer: the band
// opens, the item page takes a potion to the member clicked, the pointer moves between the
// page's list and the band while the page stays open, the status page shows the member whole,
// and a save from the system page carries a thumbnail of the field, not of the menu.
#include "core/game_process.h"

namespace {

std::string Key(const char* key, int after = 400) {
    return "+" + std::to_string(after) + " key down " + key + "\n+150 key up " + key + "\n";
}
std::string Move(int x, int y, int after = 300) {
    return "+" + std::to_string(after) + " pointer " + std::to_string(x) + " " + std::to_string(y) +
           "\n";
}
std::string Click(int x, int y, int after = 300) {
    return Move(x, y, after) + "+150 mouse down left\n+120 mouse up left\n";
}

// A4R4G4B4 thumbnail pixel (x, y) of a save file's bytes, as 8-bit r, g, b.
void ThumbRgb(const std::string& save, int x, int y, int rgb[3]) {
    const size_t at = 0x2C + (size_t(y) * 160 + x) * 2;
    const unsigned v = (unsigned char)save[at] | (unsigned char)save[at + 1] << 8;
    rgb[0] = ((v >> 8) & 15) * 17, rgb[1] = ((v >> 4) & 15) * 17, rgb[2] = (v & 15) * 17;
}

} // namespace

TEST_F(Game, CampMenuByThePointerItemUseStatusPageAndASaveWithAFieldThumbnail) {
    const fs::path fieldShot = root / "field.ppm", statusShot = root / "status.ppm",
                   savedShot = root / "saved.ppm";
    std::string s = std::string(kNewGameOnTheTitle) + kInTheField;
    s += Key("Left Ctrl", 1500); // the band over the field
    s += "+0 wait Camp: band open\n";
    s += Click(336, 20, 600); // ITEM
    s += "+0 wait Camp: items page\n";
    for (int i = 0; i < 3; ++i)
        s += Key("Right", 350); // the medicines: the potions on the first row
    s += Click(250, 85, 600);   // the first row: the use and discard choice
    s += Key("Space", 700);     // "use"
    s += "+0 wait Camp: target choice\n";
    s += Click(80, 96, 900); // the member's panel (the new game's party is one)
    s += "+0 wait Camp: use item 300 on 0\n";
    s += Move(336, 20, 900); // the band takes the focus, the page stays
    s += "+0 wait Camp: pointer on the band\n";
    s += Move(260, 120, 400); // back on the item list
    s += "+0 wait Camp: pointer on items\n";
    s += Click(96, 20, 400); // STATUS
    s += "+0 wait Camp: status page\n";
    s += Click(576, 20, 1500); // SYSTEM
    s += "+0 wait Camp: system list (1)\n";
    s += Key("Space", 600); // SAVE
    s += "+0 wait Camp: system command 0\n";
    s += Key("Space", 1200); // slot 1
    s += "+0 wait Camp: save page 0 slot 0\n";
    s += "+1500 key down Left Alt\n+50 key down F4\n+100 key up F4\n+50 key up Left Alt\n";
    pid_t pid =
        Start(root / "run", {Script(s), "KT4_SCREENSHOT_AT=camp_band@0," + fieldShot.string() +
                                            ";camp_status@1000," + statusShot.string() +
                                            ";camp_saved@800," + savedShot.string()});
    EXPECT_EQ(WaitExit(pid, 150), 0);
    const std::string log = Read(root / "run" / "KT42TXT.LOG");
    ExpectWholeLog(log);

    const char* road[] = {"Camp: items page\n",        "Camp: target choice\n",
                          "Camp: use item 300 on 0\n", "Camp: pointer on the band\n",
                          "Camp: pointer on items\n",  "Camp: status page\n",
                          "Camp: system page\n",       "Camp: save page 0 slot 0 saved"};
    size_t at = 0;
    for (const char* step : road) {
        const size_t found = log.find(step, at);
        ASSERT_NE(found, std::string::npos) << step << "\n" << log;
        at = found + 1;
    }
    // While the pointer went to the band and back the item page stayed open: no page change
    // between the use and the status page.
    const size_t use = log.find("Camp: use item 300 on 0\n"), status = log.find("Camp: page 0\n");
    ASSERT_NE(status, std::string::npos);
    EXPECT_EQ(log.find("Camp: page", use), status) << log;

    // The status page whole: the member's picture on the left (the sample picture's figure in
    // the middle), the status window, the crafts window and the equipment slots at the right.
    SPicture p;
    ASSERT_TRUE(ReadPpm(statusShot, &p)) << log;
    // The member's picture: its figure in (204, 136, 68).
    auto coloured = [&](int x, int y) {
        const unsigned char* c = p.At(x, y);
        return std::abs(c[0] - 204) < 30 && std::abs(c[1] - 136) < 30 && std::abs(c[2] - 68) < 30;
    };
    int figure = 0;
    for (int y = 160; y < 200; ++y)
        for (int x = 236; x < 276; ++x)
            figure += coloured(x, y);
    EXPECT_GT(figure, 1200) << "the character picture's head";
    EXPECT_GT(p.LitIn(352, 64, 440, 300), 200) << "the status window";
    EXPECT_GT(p.LitIn(488, 204, 620, 380), 100) << "the crafts window";
    EXPECT_GT(p.LitIn(488, 64, 620, 170), 65) << "the equipment slots' heading, not greyed";
    // The band's right end is the band's own dark body: its seven cells don't scroll, so no
    // list scroll bar (a blue 16 px column with a light edge) stands at x 624-639.
    int bar = 0;
    for (int y = 4; y < 48; ++y)
        for (int x = 624; x < 640; ++x) {
            const unsigned char* c = p.At(x, y);
            bar += c[2] > c[0] + 60;
        }
    EXPECT_EQ(bar, 0) << "blue pixels at the band's right end";

    // The save's thumbnail is the field as it stood when the menu opened: no band across its
    // top, and the same picture as the frame before the band came in.
    const fs::path save = root / "data" / "Quorel" / "KT_VELM2" / "SVDAT001.SAV";
    const std::string bytes = Read(save);
    ASSERT_EQ(bytes.size(), 160800u);
    SPicture field;
    ASSERT_TRUE(ReadPpm(fieldShot, &field)) << log;
    int same = 0, total = 0, distinct = 0;
    int first[3];
    ThumbRgb(bytes, 0, 30, first);
    for (int y = 15; y < 90; y += 3)
        for (int x = 0; x < 160; x += 3) {
            int t[3];
            ThumbRgb(bytes, x, y, t);
            const unsigned char* f = field.At(x * 4, y * 4);
            bool near = true;
            for (int k = 0; k < 3; ++k)
                near = near && std::abs(t[k] - int(f[k])) <= 24;
            same += near;
            distinct += t[0] != first[0] || t[1] != first[1] || t[2] != first[2];
            ++total;
        }
    EXPECT_GT(same * 10, total * 8) << same << " of " << total << " like the field";
    EXPECT_GT(distinct, total / 10) << "a picture, not a flat fill";
    // The saved list shows it: the detail window's thumbnail area holds the same picture.
    ASSERT_TRUE(ReadPpm(savedShot, &p)) << log;
    int shown = 0, tested = 0;
    for (int y = 20; y < 110; y += 5)
        for (int x = 0; x < 160; x += 5) {
            int t[3];
            ThumbRgb(bytes, x, y, t);
            const unsigned char* c = p.At(48 + x, 218 + y);
            bool near = true;
            for (int k = 0; k < 3; ++k)
                near = near && std::abs(t[k] - int(c[k])) <= 40;
            shown += near;
            ++tested;
        }
    EXPECT_GT(shown * 10, tested * 7) << shown << " of " << tested << " shown";
}

// The equipment, orbment and formation pages in the menu's own loop: the pointer moves the
// focus from window to window of a page and to the band and back while the page stays open;
// the formation page draws its grid and the member's figures, the walking row its figure.
TEST_F(Game, CampPagesByThePointerInTheMenusOwnLoop) {
    const fs::path formationShot = root / "formation.ppm", orbmentShot = root / "orbment.ppm";
    std::string s = std::string(kNewGameOnTheTitle) + kInTheField;
    s += Key("Left Ctrl", 1500);
    s += "+0 wait Camp: band open\n";
    s += Click(152, 20, 600); // EQUIP
    s += "+0 wait Camp: equipment page\n";
    s += Move(340, 108, 900); // the first equipment slot
    s += "+0 wait Camp: pointer on slots\n";
    s += "+300 mouse down left\n+120 mouse up left\n"; // its candidates
    s += "+0 wait Camp: equipment slot 0\n";
    s += Move(336, 20, 600); // the band, the page stays
    s += "+0 wait Camp: pointer on the band\n";
    s += Move(520, 80, 400); // the candidates again
    s += "+0 wait Camp: pointer on candidates\n";
    s += Move(80, 96, 400); // the party
    s += "+0 wait Camp: pointer on party\n";
    s += Click(232, 20, 400); // ORBMENT
    s += "+0 wait Camp: orbment page\n";
    s += Move(528, 270, 900); // the centre slot's picture
    s += "+0 wait Camp: pointer on orbment\n";
    s += "+300 mouse down left\n+120 mouse up left\n";
    s += "+0 wait Camp: quartz list for slot 0\n";
    s += Move(200, 150, 900); // the slot rows beside the quartz list
    s += "+0 wait Camp: pointer on orbment\n";
    s += Move(400, 200, 400); // the quartz list again
    s += "+0 wait Camp: pointer on quartz\n";
    s += Move(312, 20, 400); // the band
    s += "+0 wait Camp: pointer on the band\n";
    s += Click(392, 20, 400); // FORMATION
    s += "+0 wait Camp: formation page\n";
    s += Move(420, 230, 900); // onto the battle cells
    s += "+0 wait Camp: pointer on battle cells\n";
    s += Move(392, 20, 1800); // the band: cancel closes the menu
    s += "+0 wait Camp: pointer on the band\n";
    s += Key("Escape", 400);
    s += "+0 wait Camp: closed\n";
    s += "+1000 key down Left Alt\n+50 key down F4\n+100 key up F4\n+50 key up Left Alt\n";
    pid_t pid = Start(root / "run", {Script(s), "KT4_SCREENSHOT_AT=camp_formation@1500," +
                                                    formationShot.string() + ";camp_orbment@1500," +
                                                    orbmentShot.string()});
    EXPECT_EQ(WaitExit(pid, 150), 0);
    const std::string log = Read(root / "run" / "KT42TXT.LOG");
    ExpectWholeLog(log);
    const char* road[] = {"Camp: equipment page\n",         "Camp: pointer on slots\n",
                          "Camp: equipment slot 0\n",       "Camp: pointer on the band\n",
                          "Camp: pointer on candidates\n",  "Camp: pointer on party\n",
                          "Camp: orbment page\n",           "Camp: pointer on orbment\n",
                          "Camp: quartz list for slot 0\n", "Camp: pointer on orbment\n",
                          "Camp: pointer on quartz\n",      "Camp: pointer on the band\n",
                          "Camp: formation page\n",         "Camp: pointer on battle cells\n",
                          "Camp: closed, result -1\n"};
    size_t at = 0;
    for (const char* step : road) {
        const size_t found = log.find(step, at);
        ASSERT_NE(found, std::string::npos) << step << "\n" << log;
        at = found + 1;
    }
    // One page change each: the pointer's visits to the band left the pages open.
    for (const char* page : {"Camp: page 1\n", "Camp: page 2\n", "Camp: page 4\n"}) {
        const size_t first = log.find(page);
        ASSERT_NE(first, std::string::npos) << page;
        EXPECT_EQ(log.find(page, first + 1), std::string::npos) << page;
    }

    // The formation page: the battle grid's dotted lines and the member's figure on its cell.
    SPicture p;
    ASSERT_TRUE(ReadPpm(formationShot, &p)) << log;
    const size_t cellAt = log.find("Camp: member 0 on battle cell ");
    ASSERT_NE(cellAt, std::string::npos) << log;
    const int cell =
        std::atoi(log.c_str() + cellAt + std::strlen("Camp: member 0 on battle cell "));
    ASSERT_GE(cell, 0);
    ASSERT_LT(cell, 35);
    // The window stands at (352, 48); a cell's centre and the grid's corners.
    const int column = cell % 7, row = cell / 7;
    const int cx = 352 + 235 - 20 * row - 20 * column, cy = 48 + 149 + 10 * row - 10 * column;
    auto bluish = [&](int x, int y) {
        const unsigned char* c = p.At(x, y);
        return c[2] > 150 && c[2] > c[0] + 30;
    };
    // Along the grid's outer line from corner (0, 0) to (7, 0), away from the figure.
    int dots = 0, tried = 0;
    for (int t = 1; t < 20; ++t) {
        const float x = 352 + 245 + 10 - 140.0f * t / 20, y = 48 + 144 + 5 - 70.0f * t / 20;
        if (std::abs(int(x) - cx) < 40 && std::abs(int(y) - cy) < 80) continue;
        bool found = false;
        for (int dy = -1; dy <= 1 && !found; ++dy)
            for (int dx = -1; dx <= 1 && !found; ++dx)
                found = bluish(int(x) + dx, int(y) + dy);
        dots += found;
        ++tried;
    }
    EXPECT_GT(dots * 10, tried * 7) << dots << " of " << tried << " grid points";
    int figure = 0;
    for (int y = cy - 60; y < cy + 8; ++y)
        for (int x = cx - 24; x < cx + 24; ++x) {
            const unsigned char* c = p.At(x, y);
            figure += !bluish(x, y) && (c[0] > 90 || c[1] > 90);
        }
    EXPECT_GT(figure, 150) << "the member's figure on cell " << cell;
    // The walking row: the leader's figure over the walk window at (160, 256).
    int walker = 0;
    for (int y = 256 + 20; y < 256 + 130; ++y)
        for (int x = 160 - 88 + 100; x < 160 - 88 + 156; ++x) {
            const unsigned char* c = p.At(x, y);
            walker += c[0] > 90 || c[1] > 90;
        }
    EXPECT_GT(walker, 150) << "the leader's walking figure";

    // The orbment page's headings: "Slots" over the slot rows, "Orbal Arts" over the arts.
    ASSERT_TRUE(ReadPpm(orbmentShot, &p)) << log;
    // The window is greyed while the quartz list has the focus: text is what stands above 100.
    auto text = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const unsigned char* c = p.At(x, y);
                n += std::max({c[0], c[1], c[2]}) > 100;
            }
        return n;
    };
    EXPECT_GT(text(236, 62, 280, 78), 15) << "the Slots heading";
    EXPECT_GT(text(220, 174, 300, 190), 25) << "the Orbal Arts heading";
    EXPECT_LT(text(220, 150, 300, 166), 12) << "the empty slot rows above it";
}
