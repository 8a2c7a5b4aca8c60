// kt4_main on the sample data with recorded input and the virtual clock: the leader asks the
// hunter for his floor-break battle (his fourth row, battle setting 5 on the map "bc5306"). The
// floor is the break map's; the earth jelly's pound picks an unbroken cell, its script arms the
// floor-break post-effect and the cells of the pound's circle break. A frame after the break
// shows them as holes (the dark pit under the floor where the floor texture was), no unit's
// route enters a broken cell afterwards, and the leader wins the battle.
#include "core/game_process.h"
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>

namespace {

using Cell = std::pair<int, int>;

struct SPoint {
    Cell cell;
    int x, y; // 640 x 480
};

// The " (x z)->(sx sy)" points of a part of a trace line.
std::vector<SPoint> Points(const std::string& part) {
    std::vector<SPoint> out;
    for (size_t at = part.find(" ("); at != std::string::npos; at = part.find(" (", at + 1)) {
        SPoint p;
        if (std::sscanf(part.c_str() + at, " (%d %d)->(%d %d)", &p.cell.first, &p.cell.second, &p.x,
                        &p.y) == 4)
            out.push_back(p);
    }
    return out;
}

// The " (x z)" cells of a line after its colon (a break's cells, a route's points).
std::set<Cell> Cells(const std::string& line) {
    std::set<Cell> out;
    for (size_t at = line.find(" ("); at != std::string::npos; at = line.find(" (", at + 1)) {
        Cell c;
        if (std::sscanf(line.c_str() + at, " (%d %d)", &c.first, &c.second) == 2) out.insert(c);
    }
    return out;
}

std::vector<std::string> LinesWith(const std::string& text, const std::string& what) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.find(what) != std::string::npos) out.push_back(line);
    return out;
}

// The battle's lines of a log (the failure messages).
std::string Trace(const std::string& text) {
    std::string out;
    for (const std::string& l : LinesWith(text, "Battle"))
        if (l.find("BattleBreakMap: drawn") == std::string::npos) out += l + "\n";
    return out.size() > 12000 ? out.substr(out.size() - 12000) : out;
}

int Brightness(const SPicture& pic, int x, int y) {
    const unsigned char* p = pic.At(x * pic.width / 640, y * pic.height / 480);
    return p[0] + p[1] + p[2];
}

} // namespace

TEST_F(Game, TheFloorBreaksUnderThePoundAndItsHolesShowAndBlockTheRoutes) {
    // South to the hunter, his fourth row; the decide key held from the first command menu (the
    // menu's attack on the cursor's target each turn) through the result screens.
    std::string presses = std::string(kNewGameOnTheTitle) + kInTheField +
                          "+1500 key down Down\n+0 wait leader z < 13.2\n+0 key up Down\n"
                          "+500 key down Space\n+60 key up Space\n+0 wait Speech: balloon 1 opens\n"
                          "+1200 key down Space\n+60 key up Space\n+0 wait Speech: choice ready\n";
    for (int i = 0; i < 3; ++i)
        presses += "+600 key down Down\n+60 key up Down\n";
    presses += "+700 key down Space\n+60 key up Space\n+0 wait BattleEntry No[5]\n"
               "+0 wait Battle: command menu for unit 0\n+0 key down Space\n"
               "+0 wait Battle: results done\n+0 key up Space\n+0 wait BattleFinish ENd\n";
    const fs::path shots = root / "run";
    const std::string plan = "KT4_SCREENSHOT_AT=floor_break@2500," + (shots / "holes.ppm").string();
    pid_t pid = Start(root / "run", {"KT4_VIRTUAL_CLOCK=1", "KT4_RANDOM_SEED=4242", Script(presses),
                                     "KT4_TRACE_PARTY=1", "KT4_TRACE_SPEECH=1",
                                     "KT4_TRACE_BREAK_MAP=1", "KT4_TRACE_ROUTES=1", plan});
    const fs::path log = root / "run" / "KT42TXT.LOG";
    const bool ended = WaitForLog(log, "BattleFinish ENd", 900);
    kill(pid, SIGTERM);
    EXPECT_EQ(WaitExit(pid, 60), 0);
    const std::string text = Read(log);
    ASSERT_TRUE(ended) << Trace(text);

    // The floor is made for the map, and the pound breaks it.
    const size_t entry = text.find("BattleEntry No[5]");
    const size_t init = text.find("BattleBreakMap_Init: Ok.");
    ASSERT_NE(entry, std::string::npos);
    ASSERT_NE(init, std::string::npos) << Trace(text);
    EXPECT_LT(entry, init);
    const std::vector<std::string> breaks = LinesWith(text, "BattleBreakMap: unit 8 breaks ");
    ASSERT_FALSE(breaks.empty()) << Trace(text);
    const size_t first = text.find(breaks.front());
    const std::string before = text.substr(0, first);
    EXPECT_NE(before.rfind(U8(u8"グラウンドクラッシュ")), std::string::npos) << "its craft";
    EXPECT_NE(text.find("Battle: over, result 0"), std::string::npos)
        << "the leader wins: " << Trace(text);

    // Each break takes the open cells of a 1.5-cell circle: at most 9, fewer by a wall or an
    // earlier hole; a cell never breaks twice.
    std::set<Cell> broken;
    for (const std::string& b : breaks) {
        const std::set<Cell> cells = Cells(b.substr(b.rfind(':')));
        EXPECT_GE(cells.size(), 1u) << b;
        EXPECT_LE(cells.size(), 9u) << b;
        for (const Cell& c : cells)
            EXPECT_FALSE(broken.count(c)) << b << ": (" << c.first << " " << c.second << ") again";
        broken.insert(cells.begin(), cells.end());
    }

    // The frame 2.5 s after the first break: the first break's cells show the pit, the floor
    // two and three cells away shows its texture (the last trace of the break map before the
    // shot is that frame's).
    const size_t shot = text.find("Screenshot ", first);
    ASSERT_NE(shot, std::string::npos) << "the frame after the break";
    const size_t drawn = text.rfind("BattleBreakMap: drawn; broken", shot);
    ASSERT_NE(drawn, std::string::npos);
    const std::string line = text.substr(drawn, text.find('\n', drawn) - drawn);
    const size_t floorAt = line.find("; floor");
    const std::vector<SPoint> holes = Points(line.substr(0, floorAt));
    const std::vector<SPoint> floor = Points(line.substr(floorAt));
    SPicture pic;
    ASSERT_TRUE(ReadPpm(shots / "holes.ppm", &pic));
    auto onScreen = [](const SPoint& p) {
        return p.x >= 80 && p.x < 600 && p.y >= 40 && p.y < 360; // clear of the HUD
    };
    int darkHoles = 0, seenHoles = 0, litFloor = 0, seenFloor = 0;
    std::string seen;
    for (const SPoint& h : holes) {
        if (!onScreen(h)) continue;
        ++seenHoles;
        const int v = Brightness(pic, h.x, h.y);
        darkHoles += v < 180;
        seen += " hole " + std::to_string(v);
    }
    for (const SPoint& f : floor) {
        if (!onScreen(f)) continue;
        ++seenFloor;
        const int v = Brightness(pic, f.x, f.y);
        litFloor += v > 300;
        seen += " floor " + std::to_string(v);
    }
    ASSERT_GE(seenHoles, 3) << line;
    ASSERT_GE(seenFloor, 2) << line;
    // A unit standing over a cell may hide it: most, not all.
    EXPECT_GE(darkHoles * 3, seenHoles * 2) << seen;
    EXPECT_GE(litFloor * 3, seenFloor * 2) << seen;

    // No route after a break enters a cell broken by then (a unit standing in a hole may leave
    // it: a route's first cell is where it stands).
    std::set<Cell> brokenSoFar;
    int routes = 0, beside = 0;
    std::istringstream in(text.substr(first));
    std::string l;
    while (std::getline(in, l)) {
        if (l.rfind("BattleBreakMap: unit ", 0) == 0) {
            const std::set<Cell> c = Cells(l.substr(l.rfind(':')));
            brokenSoFar.insert(c.begin(), c.end());
            continue;
        }
        if (l.rfind("Battle: unit ", 0) != 0 || l.find(" route ") == std::string::npos) continue;
        ++routes;
        std::vector<Cell> points;
        for (size_t at = l.find(" ("); at != std::string::npos; at = l.find(" (", at + 1)) {
            Cell c;
            if (std::sscanf(l.c_str() + at, " (%d %d)", &c.first, &c.second) == 2)
                points.push_back(c);
        }
        bool skirts = false;
        for (size_t i = 1; i < points.size(); ++i) {
            const Cell& c = points[i];
            EXPECT_FALSE(brokenSoFar.count(c))
                << l << ": (" << c.first << " " << c.second << ") is broken";
            // a step beside a hole: the route had to keep off it
            for (int dz = -1; dz <= 1; ++dz)
                for (int dx = -1; dx <= 1; ++dx)
                    skirts |= brokenSoFar.count({c.first + dx, c.second + dz}) > 0;
            // one cell a step: no step jumps a hole
            EXPECT_LE(std::abs(c.first - points[i - 1].first), 1) << l;
            EXPECT_LE(std::abs(c.second - points[i - 1].second), 1) << l;
        }
        beside += skirts;
    }
    EXPECT_GE(routes, 2) << "the leader walks to the jelly after the break";
    EXPECT_GE(beside, 1) << "a route that passes a hole";
}
