// kt4_main on the sample data, driven by scripted input: after NEW GAME the leader walks from
// the village's north arrival (7.5, 0, 16) down onto the step, back east up the ramp onto its
// platform and south off its edge, and the positions the party trace logs show each stage; the
// camera key then turns the camera.
#include "core/game_process.h"
#include <cmath>
#include <cstdio>
#include <sstream>
#include <vector>

namespace {

struct P {
    float x, y, z, yaw;
};

// The camera's turn from yaw 0, either way round.
float Turn(const P& p) {
    return p.yaw > 180.0f ? 360.0f - p.yaw : p.yaw;
}

std::vector<P> Positions(const std::string& log) {
    std::vector<P> out;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        P p;
        if (std::sscanf(line.c_str(), "Party: leader (%f %f %f) camera yaw %f", &p.x, &p.y, &p.z,
                        &p.yaw) == 4)
            out.push_back(p);
    }
    return out;
}

} // namespace

TEST_F(Game, ScriptedWalkClimbsTheStepAndTheRampAndFallsFromItsPlatform) {
    // NEW GAME on the title; once in the village, each walk until the party trace puts the
    // leader past its mark: down to z 4, left to x 4.5 (on the step), right to x 18 (up the ramp
    // onto its platform), down off the platform's south edge at z 2 to z 1.
    std::string presses = std::string(kNewGameOnTheTitle) + kInTheField;
    presses += "+1500 key down Down\n+0 wait leader z < 4\n+0 key up Down\n"
               "+300 key down Left\n+0 wait leader x < 4.5\n+0 key up Left\n"
               "+300 key down Right\n+0 wait leader x > 18\n+0 key up Right\n"
               "+300 key down Down\n+0 wait leader z < 1\n+0 key up Down\n"
               "+1500 key down X\n+1000 key up X\n"; // a camera key
    std::string script = Script(presses);
    pid_t pid = Start(root / "run", {script, "KT4_TRACE_PARTY=1"});
    fs::path log = root / "run" / "KT42TXT.LOG";
    ASSERT_TRUE(WaitForLog(log, "--------- reinit ---------\n", 60)) << Read(log);
    sleep(8); // the walks take about 10 s from the map entry
    bool done = false;
    for (int i = 0; i < 40 && !done; ++i) {
        std::vector<P> ps = Positions(Read(log));
        done = !ps.empty() && ps.back().z < 1.5f && ps.back().y == 0.0f && Turn(ps.back()) >= 90.0f;
        if (done) sleep(2); // the turn in hand ends
        if (!done) sleep(1);
    }
    kill(pid, SIGTERM);
    EXPECT_EQ(WaitExit(pid, 60), 0);
    const std::string text = Read(log);
    std::vector<P> ps = Positions(text);
    ASSERT_GT(ps.size(), 100u) << text;

    size_t i = 0;
    auto find = [&](auto pred) {
        while (i < ps.size() && !pred(ps[i]))
            ++i;
        return i < ps.size();
    };
    // South along x 7.5 on the ground.
    EXPECT_NEAR(ps[0].x, 7.5f, 0.01f);
    ASSERT_TRUE(find([](const P& p) { return p.z < 5.0f; }));
    EXPECT_NEAR(ps[i].x, 7.5f, 0.01f);
    EXPECT_EQ(ps[i].y, 0.0f);
    // West onto the step (x 2..6, z 2..6, 0.5 high).
    ASSERT_TRUE(find([](const P& p) { return p.x < 5.9f; }));
    EXPECT_FLOAT_EQ(ps[i].y, 0.5f);
    // East down from it and up the ramp: 2 units over x 10..16, rising with x.
    ASSERT_TRUE(find([](const P& p) { return p.x > 11.0f; }));
    for (; i < ps.size() && ps[i].x < 15.5f; ++i)
        EXPECT_NEAR(ps[i].y, (ps[i].x - 10.0f) / 3.0f, 0.05f) << ps[i].x;
    ASSERT_TRUE(find([](const P& p) { return p.x > 16.5f; }));
    EXPECT_FLOAT_EQ(ps[i].y, 2.0f) << "on the ramp's platform";
    // South off its edge at z 2: a fall of more than one step, onto the ground.
    ASSERT_TRUE(find([](const P& p) { return p.z < 1.9f; }));
    bool midAir = false;
    for (; i < ps.size(); ++i)
        midAir |= ps[i].y > 0.05f && ps[i].y < 1.95f;
    EXPECT_TRUE(midAir);
    EXPECT_EQ(ps.back().y, 0.0f) << text;
    EXPECT_GT(ps.back().x, 16.0f);
    EXPECT_EQ(text.find("BattleEntry"), std::string::npos) << "no symbol came near";
    // The camera key held for a second turned the camera in 45-degree steps (Camera45Deg is on
    // by default), about four of them.
    const float turn = Turn(ps.back());
    EXPECT_EQ(std::fmod(turn, 45.0f), 0.0f) << turn;
    EXPECT_GE(turn, 90.0f);
    EXPECT_LE(turn, 225.0f);
    for (const P& p : ps) {
        if (p.z > 1.9f) {
            EXPECT_EQ(p.yaw, 0.0f) << "the walk ran with the camera at yaw 0";
        }
    }
}
