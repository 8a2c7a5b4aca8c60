// Character motions of the script tasks: where walks, turns, jumps, circles, splines, frames,
// sway, fades and angle moves put the actor step by step, and the guards that end a motion at
// once when there is nothing to move or nothing to move it with.
#include "script/script_fixture.h"
#include "field/camera.h"
#include "render/vec_math.h"
#include "script/motion_state.h"
#include "tools/packer.h"
#include <cmath>

namespace {

constexpr int NPC = 8; // the actor the scripts move (designator 254 of the event task)
// The length of one update step. The expected positions below follow from the number of steps
// times this.
constexpr float STEP_MS = 33.0f;

// Puts the leader, the NPC and one more person at the origin and lets one short script move the
// NPC as the event task's actor. Run starts the motion, Step advances it, and Done reports that
// the script got past it. Since all motions share g_GameState and the event task, a test with
// several cases must call Fresh between them.
class Move : public ScriptFixture {
  protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        InitCamera();
        // The camera works on the block in the game state, so a test can set the yaw there
        // directly.
        g_Camera.SelectParam(&g_GameState.camera);
        for (int r : {0, NPC, NPC + 1})
            Person(r, 0, 0, 0, 0);
        g_GameState.adwPartyOrder[0] = 0;
        for (int i = 1; i < MAX_PARTY; ++i)
            g_GameState.adwPartyOrder[i] = 255;
        g_nActors = 0; // nobody blocks unless a test says so
    }
    void TearDown() override {
        g_nActors = 0;
        ScriptFixture::TearDown();
    }
    static SActorRecord& Person(int r, float x, float y, float z, float dir) {
        SActorRecord& a = g_GameState.actor[r];
        // The whole record is reset, so calling this again in the middle of a test also clears
        // colours, offsets and flags.
        a = SActorRecord{};
        a.vPos[0] = x, a.vPos[1] = y, a.vPos[2] = z;
        a.fDirection = dir;
        a.fRadius = 0.5f;
        a.vAngle[1] = 20.0f;
        a.dwChrIndex = DWORD(r);
        g_GameState.chr[r].wFlags = 0x2000;
        g_GameState.chr[r].wRideObject = 0xFFFF;
        g_GameState.chr[r].fDirection = dir;
        SetChrActor(r, &a);
        // This is the live record, not a copy: it shows every later step.
        return a;
    }
    void Fresh() {
        // Same order as gtest between two tests: what the old case left is taken down before the
        // new one is set up.
        TearDown();
        SetUp();
    }
    static SActorRecord& Npc() { return g_GameState.actor[NPC]; }
    // body runs on the event task as the person; work 0 turns 1 when it has finished.
    static void Run(const std::string& body) {
        // The halt keeps the event task in place after the body, so its state and its work value
        // can still be looked at.
        Load("scenario\nfunctions F\nF:\n" + body + "    set_work 0 (1)\n    halt\n");
        Start(0, NPC);
        // This runs the script only. A motion is started but not yet stepped, so the first Step is
        // its first 33 ms.
        Frames(1);
    }
    static bool Done() { return Work(0) == 1; }
    // One update step as the main loop runs it.
    static void Step(int n = 1) {
        for (int i = 0; i < n; ++i) {
            // Motions are stepped before the scripts run, riders first. A motion that ends
            // therefore lets its script go on in the same step.
            g_Script.StepTaskStates(false);
            g_Script.StepTaskStates(true);
            g_Script.RunFrame();
        }
    }
    // Steps until the motion ends (at most limit steps); the steps it took.
    static int StepToEnd(int limit = 2000) {
        // The limit lets a motion that never ends fail at the caller's checks and not hang the
        // test.
        int n = 0;
        while (!Done() && n < limit)
            Step(), ++n;
        return n;
    }
};

// --- Walks ---

struct SWalkCase {
    const char* name;
    const char* command;
    float start[3], startDir;
    float end[3], endDir;
    float ms; // the walk's duration
};

TEST_F(Move, WalksLandOnTheLineAndEndWhereTheirFormulasPutThem) {
    // The first walk covers 3 and 4, so 5 units at speed 1 take 5000 ms, in direction atan2(3, 4)
    // = 36.87 degrees. walk_dir adds its 90 to the actor's 90 and goes 2 units towards 180.
    // walk_to_actor starts 5 away and stops 1 short: 4 units at speed 2 take 2000 ms.
    const SWalkCase cases[] = {
        {"walk_to faces its target",
         "walk_to 254 3000 0 4000 1000 0",
         {0, 0, 0},
         0,
         {3, 0, 4},
         36.869896f,
         5000},
        {"walk_to_keep_dir keeps the direction",
         "walk_to_keep_dir 254 3000 0 4000 1000 0",
         {0, 0, 0},
         10,
         {3, 0, 4},
         10,
         5000},
        {"walk_by goes by an offset",
         "walk_by 254 -2000 0 0 2000 0",
         {1, 0, 1},
         0,
         {-1, 0, 1},
         270,
         1000},
        {"walk_dir turns the angle from the actor's direction",
         "walk_dir 0 254 90 2000 1000 0",
         {0, 0, 0},
         90,
         {0, 0, -2},
         180,
         2000},
        {"walk_dir mode 1 keeps the direction",
         "walk_dir 1 254 180 1000 1000 0",
         {0, 0, 0},
         0,
         {0, 0, -1},
         0,
         1000},
        {"walk_to_actor stops the distance before the other",
         "walk_to_actor 254 9 1000 2000 0",
         {0, 0, 5},
         0,
         {0, 0, 1},
         180,
         2000},
    };
    for (const SWalkCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        Person(NPC, c.start[0], c.start[1], c.start[2], c.startDir);
        Person(NPC + 1, 0, 0, 0, 0); // the other of walk_to_actor
        Run(std::string("    ") + c.command + "\n");
        ASSERT_FALSE(Done()) << "a walk yields";
        Step(10);
        // The share of the way covered after ten steps: 330 of 5000 ms is 0.066. The cap at 1
        // keeps a shorter walk from being expected beyond its end.
        const float u = std::fmin(10.0f * STEP_MS / c.ms, 1.0f);
        for (int k : {0, 2})
            EXPECT_NEAR(Npc().vPos[k], c.start[k] + u * (c.end[k] - c.start[k]), 1e-4f) << k;
        const int steps = StepToEnd();
        EXPECT_TRUE(Done());
        // A motion ends on a whole step, so it can overrun its duration by up to one: 5000 ms take
        // 152 steps, or 5016 ms.
        EXPECT_NEAR(float(10 + steps) * STEP_MS, c.ms, STEP_MS + 1.0f) << "lasts distance / speed";
        for (int k : {0, 1, 2})
            EXPECT_NEAR(Npc().vPos[k], c.end[k], 1e-4f) << k;
        EXPECT_NEAR(Npc().fDirection, c.endDir, 1e-3f);
        EXPECT_EQ(g_GameState.chr[NPC].fSpeed, 0.0f) << "stops without keep";
    }
}

TEST_F(Move, AKeptWalkOrAWalkingActorKeepsItsSpeed) {
    // The last operand, 1, asks the walk to keep its speed. The speed of 2000 is 2 units a second,
    // so the stored rate is 2 x 0.005 = 0.01, both during the walk and after it.
    Run("    walk_to 254 1000 0 0 2000 1\n");
    EXPECT_FLOAT_EQ(g_GameState.chr[NPC].fSpeed, 2.0f * 0.005f) << "rate = speed x 0.005";
    StepToEnd();
    EXPECT_FLOAT_EQ(g_GameState.chr[NPC].fSpeed, 0.01f);
}

TEST_F(Move, ABlockedWalkWaitsInPlaceAndGoesOnWhenTheWayClears) {
    // Both persons have a radius of 0.5, so at half a unit apart they are too close from the
    // start.
    Person(NPC + 1, 0.5f, 0, 0, 0); // stands on the path
    Person(0, 0, 0, -10, 0);        // the leader, out of the way
    // The fixture sets this count to 0 so that nobody blocks. Counting up to the NPC's neighbour
    // brings the blocker into play.
    g_nActors = NPC + 2;
    Run("    walk_to 254 2000 0 0 1000 0\n");
    Step(20);
    EXPECT_EQ(Npc().vPos[0], 0.0f) << "never closer than the blocking distance";
    // Time spent waiting must not count. Otherwise the walker would jump ahead along its line as
    // soon as the way was clear.
    EXPECT_EQ(g_EventTask.dwElapsedMs, 0u) << "the waiting steps are taken back";
    Person(NPC + 1, 0, 0, 5, 0);
    // 2 units at speed 1 are 2000 ms, or 61 steps, so fewer than 70 shows that the walk starts at
    // once when the blocker has gone.
    EXPECT_LT(StepToEnd(), 70);
    EXPECT_NEAR(Npc().vPos[0], 2.0f, 1e-4f);
}

TEST_F(Move, RandomWalksStayInTheirRectangleAndPauseAfterwards) {
    Run("    walk_random 254 -1000 -1000 1000 1000 2000\n");
    const SScpTask& t = g_EventTask;
    ASSERT_EQ(t.byState, MOTION_RANDOM_WALK);
    // The chosen target is read from the task itself, x in afMotion[3] and z in afMotion[5],
    // because the draw is random.
    const float tx = t.afMotion[3], tz = t.afMotion[5];
    EXPECT_TRUE(tx >= -1 && tx <= 1 && tz >= -1 && tz <= 1) << tx << " " << tz;
    int n = 0;
    // dwMotionWord stays 0 during the walk and changes when the pause begins. The farthest corner
    // is about 1.41 units away, under a second at speed 2, so 200 steps are plenty.
    while (t.dwMotionWord == 0 && n++ < 200)
        Step();
    EXPECT_NEAR(Npc().vPos[0], tx, 1e-4f);
    EXPECT_NEAR(Npc().vPos[2], tz, 1e-4f);
    EXPECT_LT(t.dwRemainMs, 3000u) << "a pause of random % 3000 ms";
    EXPECT_FALSE(Done());
    // The longest pause is 2999 ms, or 91 steps, which fits into these 100.
    StepToEnd(100);
    EXPECT_TRUE(Done());
}

TEST_F(Move, WalkToActorBacksOffInTenthsToAClosedForm) {
    // The distance is rounded up to whole tenths: 0.95 becomes 1.0. In the last case 0.21 becomes
    // 0.3, more than the 0.25 between the two, so the target is held at the walker's own place and
    // the call still reports a walk.
    struct {
        float walker[3], other[3], distance;
        bool walks;
        float z;
    } cases[] = {
        {{0, 0, 5}, {0, 0, 0}, 1.0f, true, 1.0f},
        {{0, 0, 5}, {0, 0, 0}, 0.95f, true, 1.0f}, // whole tenths: ceil(9.5) x 0.1
        {{0, 0, 5}, {0, 0, 0}, 0.0f, true, 0.0f},
        {{0, 0, 5}, {0, 0, 0}, 5.0f, false, 0},         // already that close
        {{0, 0, 5}, {0, 0, 0}, NAN, false, 0},          // never loops on NaN
        {{0, 0, 0.25f}, {0, 0, 0}, 0.21f, true, 0.25f}, // never past the walker
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.distance);
        float out[3] = {};
        EXPECT_EQ(WalkToActorTarget(c.walker, c.other, c.distance, out), c.walks);
        // The target is looked at only if a walk is reported; otherwise the function promises
        // nothing about it.
        if (c.walks) {
            EXPECT_NEAR(out[2], c.z, 1e-5f);
        }
    }
}

// --- Guards: a motion that has nothing to do costs no step ---

TEST_F(Move, ZeroSpeedsRatesAndGravitiesCompleteAtOnce) {
    // Expected values are where the command leaves the NPC, which starts at the origin facing 0. A
    // motion without speed or gravity still has its result: walk_to_actor with the other at z 3
    // and a distance of 1 puts it at z 2.
    struct {
        const char* command;
        float otherZ; // where the other person (designator 9) stands
        float x, z, dir;
    } cases[] = {
        {"walk_to 254 0 0 0 1000 0", 5, 0, 0, 0},           // zero distance
        {"walk_to 254 2000 0 0 0 0", 5, 2, 0, 0},           // speed 0: there at once
        {"walk_to_actor 254 9 1000 0 0", 3, 0, 2, 0},       // speed 0
        {"walk_to_actor 254 9 1000 1000 0", 0.5f, 0, 0, 0}, // already that close
        {"turn_to_angle 254 90 0", 5, 0, 0, 90},            // speed 0
        {"turn_to_angle 254 0 30", 5, 0, 0, 0},             // no turn needed
        {"turn_to_actor 254 9 30", 0, 0, 0, 0},             // the other stands on the spot
        {"jump_to 254 1000 0 2000 500 0", 5, 1, 2, 0},      // gravity 0
        {"walk_circle 254 0 1000 0 1000 2", 5, 0, 0, 0},    // angle 0: faces the centre
        {"walk_circle 254 0 1000 90 0 3", 5, 0, 0, 180},    // speed 0: faces outward
        {"anim_frames 254 2 3 0", 5, 0, 0, 0},              // rate 0
        {"spline 2 254 1000 0", 5, 0, 0, 0},                // no path
        {"spline 0 254\n    spline 1 0 0 1000\n    spline 2 254 0 0", 5, 0, 0, 0}, // speed 0
        {"color_fade 254 1 2 3 4 0", 5, 0, 0, 0},
        {"actor_angles 254 -1 -1 -1 0", 5, 0, 0, 0},
        {"camera_zoom 5000 0", 5, 0, 0, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.command);
        Fresh();
        Person(NPC + 1, 0, 0, c.otherZ, 0);
        Run(std::string("    ") + c.command + "\n");
        // Run has not stepped any motion, so a command that yielded even once would still be
        // unfinished here.
        EXPECT_TRUE(Done()) << "went on in the same step";
        EXPECT_NEAR(Npc().vPos[0], c.x, 1e-4f);
        EXPECT_NEAR(Npc().vPos[2], c.z, 1e-4f);
        EXPECT_NEAR(Npc().fDirection, c.dir, 1e-3f);
    }
}

TEST_F(Move, AnimFramesWithoutARateShowTheLastFrame) {
    Run("    anim_frames 254 2 3 0\n");
    EXPECT_TRUE(Done());
    // Each walk frame spans ten units of the cycle, so frames 2 to 3 run from 20 to 39, and 39 is
    // the last value that still shows frame 3.
    EXPECT_FLOAT_EQ(Npc().fWalkCycle, 39.0f);
    EXPECT_EQ(Npc().wWalkFrame, 3);
}

// --- Turns ---

TEST_F(Move, TurnsGoTheShortWayRound) {
    Npc().fDirection = 350;
    Run("    turn_to_angle 254 10 20\n"); // 20 degrees at 20 per second: 1000 ms
    ASSERT_EQ(g_EventTask.byState, MOTION_TURN);
    EXPECT_EQ(g_EventTask.dwRemainMs, 1000u);
    Step(15); // 495 ms
    // 350 + 9.9 = 359.9 degrees, just short of the wrap.
    EXPECT_NEAR(Npc().fDirection, 350.0f + 20.0f * 0.495f, 1e-3f);
    Step(1); // 528 ms: through 0
    // One step later the angle has passed 360 and is stored as 0.56, so the direction stays within
    // one turn.
    EXPECT_NEAR(Npc().fDirection, 20.0f * 0.528f - 10.0f, 1e-3f);
    // The character's own direction has to follow the actor's, since both are kept.
    EXPECT_NEAR(g_GameState.chr[NPC].fDirection, Npc().fDirection, 1e-6f);
    StepToEnd();
    EXPECT_FLOAT_EQ(Npc().fDirection, 10.0f);

    Fresh();
    Npc().fDirection = 10;
    Run("    turn_to_point 254 -1000 1000 90\n"); // the point lies at 315: 55 degrees back
    // From 10 back to 315 is 55 degrees the short way and 305 the other. At 90 a second that is
    // 611 ms, cut to whole milliseconds.
    EXPECT_EQ(g_EventTask.dwRemainMs, DWORD(55.0f / 90.0f * 1000.0f));
    StepToEnd();
    EXPECT_NEAR(Npc().fDirection, 315.0f, 1e-3f);
}

TEST_F(Move, TheLeaderTurnsAtOnceInsideItsCameraSector) {
    g_GameState.camera.fYaw = 0;
    g_GameState.actor[0].fDirection = 0;
    // Both turns stand in one script, so work 0 tells how far it came in a single frame: 1 means
    // the first turn took no time and the second did.
    Load("scenario\nfunctions F\nF:\n    turn_to_angle 255 20 10\n    set_work 0 (1)\n"
         "    turn_to_angle 255 40 10\n    set_work 0 (2)\n    halt\n");
    Start(0, 0);
    Frames(1);
    EXPECT_EQ(Work(0), 1) << "0 and 20 lie in one 45-degree sector";
    EXPECT_FLOAT_EQ(g_GameState.actor[0].fDirection, 20.0f);
    // The border lies between 20 and 40 although both are below 45, so the sectors do not begin at
    // 0 degrees.
    EXPECT_EQ(g_EventTask.byState, MOTION_TURN) << "40 lies in the next";
}

// --- Jumps ---

TEST_F(Move, JumpsFollowTheirParabolaAndLastLongerDownwards) {
    SJumpShape level, down, up, negative, nan;
    ASSERT_TRUE(GetJumpShape(1.0f, 0.0f, 1.0f, &level));
    ASSERT_TRUE(GetJumpShape(1.0f, -2.0f, 1.0f, &down));
    ASSERT_TRUE(GetJumpShape(1.0f, 0.5f, 1.0f, &up));
    EXPECT_GT(down.dwMs, level.dwMs) << "a target 2 units lower lasts longer";
    // A height of 1 needs a start speed of sqrt(2 x 9.81 x 1) = 4.43. On level ground that gives 2
    // x 4.43 / 9.81 = 903 ms.
    const float g = 9.81f, v = std::sqrt(2 * g);
    EXPECT_NEAR(level.fSpeed, v, 1e-4f);
    EXPECT_NEAR(float(level.dwMs), 2 * v / g * 1000, 1.0f);
    // The way up is as before, about 452 ms. The fall is then 1 + 2 = 3 units and takes about 782
    // ms.
    EXPECT_NEAR(float(down.dwMs), (v / g + std::sqrt(2 * g * 3) / g) * 1000, 1.0f);
    EXPECT_NEAR(float(up.dwMs), (v / g + (std::sqrt(2 * g * 0.5f + v * v) - v) / g) * 1000, 1.0f);
    ASSERT_TRUE(GetJumpShape(-3.0f, 0.0f, 1.0f, &negative)) << "a negative height is 0";
    EXPECT_EQ(negative.fSpeed, 0.0f);
    // A height that is not a number must not reach the speed, which would carry it into the
    // actor's position.
    ASSERT_TRUE(GetJumpShape(NAN, -1.0f, 1.0f, &nan));
    EXPECT_TRUE(std::isfinite(nan.fSpeed));
    EXPECT_FALSE(GetJumpShape(1.0f, 0.0f, 0.0f, &nan)) << "no gravity: no jump";

    // A flag set beforehand shows at the end that the jump takes back only its airborne bit and
    // not the rest of the word.
    Npc().wFlags = 0x0100;
    Run("    jump_by 254 2000 0 0 1000 1000\n");
    ASSERT_EQ(g_EventTask.byState, MOTION_JUMP);
    EXPECT_TRUE(Npc().wFlags & MOTION_ACTOR_AIRBORNE);
    // Six steps are 198 ms. The height follows the parabola, 0.877 - 0.192 = 0.685, while x moves
    // evenly with time.
    Step(6); // 198 ms
    const float s = 0.198f;
    EXPECT_NEAR(Npc().vPos[1], v * s - g * s * s / 2, 1e-4f);
    EXPECT_NEAR(Npc().vPos[0], 2.0f * s * 1000 / float(level.dwMs), 1e-3f);
    StepToEnd();
    EXPECT_FLOAT_EQ(Npc().vPos[0], 2.0f);
    EXPECT_FLOAT_EQ(Npc().vPos[1], 0.0f);
    EXPECT_EQ(Npc().wFlags, 0x0100) << "its flags come back";
}

// --- Circles and splines ---

TEST_F(Move, CircleWalksRotateAboutTheCentreAndFaceByTheirOption) {
    // The NPC starts at (0, 1) and the centre is the origin. A positive angle leads from +z
    // towards +x, so 90 ends at (1, 0) and -90 at (-1, 0).
    struct {
        int32_t angle;
        WORD options;
        float x, z, dir;
    } cases[] = {
        {90, 1, 1, 0, 180},   // along the path: outward 90 + 90 (angles in whole degrees)
        {-90, 1, -1, 0, 180}, // the other way: outward 270 - 90
        {180, 2, 0, -1, 0},   // faces the centre
        {90, 0, 1, 0, 45},    // keeps its direction
        {90, 7, 1, 0, 90},    // faces outward
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.angle);
        Fresh();
        Person(NPC, 0, 0, 1, 45);
        Run("    walk_circle 254 0 0 " + std::to_string(c.angle) + " 1000 " +
            std::to_string(c.options) + "\n");
        // radius 1, speed 1: 57.3 degrees a second
        EXPECT_EQ(g_EventTask.dwRemainMs, DWORD(std::abs(c.angle) / 57.295776 * 1000));
        Step(10);
        // dwRemainMs still holds the full duration after ten steps; dwElapsedMs does the counting.
        // For 90 degrees in 1570 ms, 330 ms is about 19 degrees.
        const float a =
            10 * STEP_MS / float(g_EventTask.dwRemainMs) * float(c.angle) * 3.14159265f / 180;
        EXPECT_NEAR(Npc().vPos[0], std::sin(a), 1e-4f);
        EXPECT_NEAR(Npc().vPos[2], std::cos(a), 1e-4f);
        StepToEnd();
        EXPECT_NEAR(Npc().vPos[0], c.x, 1e-4f);
        EXPECT_NEAR(Npc().vPos[2], c.z, 1e-4f);
        // The small shift before wrapping keeps a direction of 359.9999 from being compared with 0
        // as nearly a full turn away.
        EXPECT_NEAR(WrapAngle(Npc().fDirection + 0.001f), c.dir + 0.001f, 1e-2f);
    }
}

TEST_F(Move, SplinesFollowTheirPathToTheLastPointAndFreeTheSlot) {
    // Command 0 opens a path for the task, 1 adds a point and 2 starts the walk along it. The two
    // legs of 2 units give the length of 4.
    Run("    spline 0 254\n    spline 1 2000 0 0\n    spline 1 2000 0 2000\n"
        "    spline 2 254 1000 2\n");
    ASSERT_EQ(g_EventTask.byState, MOTION_SPLINE);
    EXPECT_NEAR(float(g_EventTask.dwRemainMs), 4000.0f, 1.0f) << "length 4 at speed 1";
    Step(30);
    EXPECT_GT(Npc().vPos[0], 0.5f);
    EXPECT_GT(Npc().fDirection, 0.0f) << "faces along the movement";
    StepToEnd();
    EXPECT_FLOAT_EQ(Npc().vPos[0], 2.0f);
    EXPECT_FLOAT_EQ(Npc().vPos[2], 2.0f);
    // Taking every slot succeeds only if the finished motion gave its own back.
    SScpTask other[SPLINE_SLOTS];
    for (SScpTask& t : other)
        EXPECT_GE(TakeSplinePath(&t), 0) << "the slot came back";
    // With all slots taken, one more task gets -1. A task that has no path can't add a point
    // either.
    SScpTask fifth{};
    EXPECT_EQ(TakeSplinePath(&fifth), -1);
    EXPECT_FALSE(AddSplinePoint(&fifth, 0, 0, 0));
}

TEST_F(Move, ASplineTaskFromASaveCountsAsArrived) {
    Run("    spline 0 254\n    spline 1 0 0 5000\n    spline 2 254 1000 0\n");
    ASSERT_EQ(g_EventTask.byState, MOTION_SPLINE);
    Step(5);
    const SScpTask saved = g_EventTask; // what a save holds
    // The path's points live outside the task record, so a copied task comes back in its spline
    // state with no path to follow.
    InitMotionState();                  // a later run: no paths
    g_EventTask = saved;
    const float z = Npc().vPos[2];
    Step(1);
    EXPECT_TRUE(Done());
    // The actor stays where the save had it. It is not moved on to the path's end at z 5.
    EXPECT_EQ(Npc().vPos[2], z);
}

// --- Frames, sway, colours, angles ---

TEST_F(Move, FramesCountThroughTheirCycle) {
    Run("    anim_frames 254 2 3 1000\n"); // cycle 20 to 39 at rate 1: 19 / 60 s
    EXPECT_EQ(g_EventTask.dwRemainMs, DWORD(19.0f / 60.0f * 1000.0f));
    Step(5);
    const float c = 20.0f + 165.0f / 316.0f * 19.0f;
    EXPECT_NEAR(Npc().fWalkCycle, c, 1e-3f);
    // 165 of 316 ms bring the cycle to 29.92. The frame is a tenth of that, cut down, so it is
    // still 2.
    EXPECT_EQ(Npc().wWalkFrame, WORD(int(c * 0.1f)));
    StepToEnd();
    EXPECT_FLOAT_EQ(Npc().fWalkCycle, 39.0f);
}

TEST_F(Move, SwayWithoutADurationNeverEndsAndOneWithOneRestoresTheOffset) {
    // A non-zero offset shows that the sway is added to what was there and that the end returns to
    // that value, not to 0.
    Npc().vOffset[1] = 0.25f;
    Run("    sway 254 0 1000 0 1\n"); // a degree per ms
    Step(300);
    EXPECT_FALSE(Done());
    EXPECT_EQ(g_EventTask.byState, MOTION_SWAY);
    const float wave = std::sin(300 * STEP_MS * 1.0f * 3.14159265f / 180);
    EXPECT_NEAR(Npc().vOffset[1], 0.25f + wave, 1e-3f);

    Fresh();
    Npc().vOffset[1] = 0.25f;
    Run("    sway 254 1000 1000 500 2\n");
    Step(5);
    EXPECT_NE(Npc().vOffset[1], 0.25f);
    // 500 ms take 16 steps and five are done, so 13 more leave a little room.
    EXPECT_LE(StepToEnd(), 13);
    EXPECT_FLOAT_EQ(Npc().vOffset[1], 0.25f);
}

TEST_F(Move, ColourFadesInterpolateEachChannel) {
    Npc().dwColor0 = 0xFF000000;
    Npc().dwColor1 = 0x80FFFFFF;
    // The first command gives red, green, blue, alpha, then the time. The second gives three
    // channels and the time, and changes the other colour word.
    Run("    color_fade 254 200 100 0 0 660\n    color_fade_rgb 254 0 0 0 330\n");
    Step(10); // halfway
    // Halfway, red is 100 (0x64) and green 50 (0x32), while alpha has come down from 0xFF to 0x80.
    EXPECT_EQ(Npc().dwColor0, 0x80643200u);
    // Work 0 is set only after both fades, so this runs the second one as well, which starts when
    // the first has ended.
    StepToEnd();
    EXPECT_EQ(Npc().dwColor0, 0x00C86400u) << "a, r, g, b";
    EXPECT_EQ(Npc().dwColor1, 0x80000000u) << "the second word keeps its alpha";
}

TEST_F(Move, AngleMovesInterpolateAndThreeMinusOnesRestoreTheDefault) {
    Run("    actor_angles 254 10 30 -20 330\n"); // whole degrees
    // Five steps are 165 of 330 ms, exactly half. The second angle starts at the 20 that Person
    // sets, so it is halfway to 10 at 15.
    Step(5);
    EXPECT_NEAR(Npc().vAngle[0], 15.0f, 1e-3f) << "x is the second operand";
    EXPECT_NEAR(Npc().vAngle[1], 15.0f, 1e-3f);
    EXPECT_NEAR(Npc().vAngle[2], -10.0f, 1e-3f);
    StepToEnd();
    EXPECT_FLOAT_EQ(Npc().vAngle[0], 30.0f);
    Fresh();
    // All three differ from the defaults 0, 20 and 0, so a command that did nothing would be
    // noticed.
    Npc().vAngle[0] = 5, Npc().vAngle[1] = 6, Npc().vAngle[2] = 7;
    Run("    actor_angles 254 -1 -1 -1 0\n");
    EXPECT_TRUE(Done());
    EXPECT_EQ(Npc().vAngle[0], 0.0f);
    EXPECT_EQ(Npc().vAngle[1], 20.0f);
    EXPECT_EQ(Npc().vAngle[2], 0.0f);
}

// --- At once ---

TEST_F(Move, PlacementChipSpeedAndFlagsHappenAtOnce) {
    // The party holds a 3 at place 1, yet the expected chip is 2: the doubling uses the actor's
    // index 1, not the 3 stored there.
    g_GameState.adwPartyOrder[1] = 3;
    Person(1, 0, 0, 0, 0);
    Run("    actor_place 254 1000 2000 -3000 270\n    actor_chip 254 5\n    actor_chip 1 -1\n"
        "    actor_speed 254 4\n    actor_flag_set 254 0x0120\n    actor_flag_clear 254 0x0100\n"
        "    chr_flag_set 254 0x0040\n");
    EXPECT_TRUE(Done());
    const SActorRecord& a = Npc();
    EXPECT_FLOAT_EQ(a.vPos[0], 1.0f);
    EXPECT_FLOAT_EQ(a.vPos[1], 2.0f);
    EXPECT_FLOAT_EQ(a.vPos[2], -3.0f);
    EXPECT_EQ(a.fDirection, 270.0f);
    // The operand 5 is stored as 5 + 64 = 69.
    EXPECT_EQ(a.wChip, 69);
    EXPECT_EQ(g_GameState.actor[1].wChip, 2) << "a party member's -1 is its index x 2";
    EXPECT_EQ(a.wWalkFrame, 4);
    EXPECT_EQ(a.fWalkCycle, 40.0f);
    // 0x0120 is set and then 0x0100 cleared, which leaves 0x0020. The order of the two commands
    // matters.
    EXPECT_EQ(a.wFlags, 0x0020);
    EXPECT_EQ(g_GameState.chr[NPC].wFlags, 0x2040);
}

// --- The party ---

TEST_F(Move, GatheringPutsFollowersAtTheLeaderOrWalksThemThere) {
    // Actor 1 becomes a follower only by standing in the party order, where the fixture leaves
    // nobody but the leader.
    g_GameState.adwPartyOrder[1] = 1;
    Person(1, 0, 0, 4, 0);
    Person(0, 0, 0, 0, 0);
    GatherParty(true);
    EXPECT_EQ(g_GameState.actor[1].vPos[2], 0.0f);

    // Moved away again, since the first call has just put the follower on the leader's spot.
    g_GameState.actor[1].vPos[2] = 4.0f;
    Load("scenario\nnpc \"a\" pos 0 0 0\nfunctions F\nF:\n    end\n");
    GatherParty(false);
    const SScpTask& t = g_GameState.chr[1].task[0];
    ASSERT_EQ(t.byState, MOTION_WALK_TO_ACTOR);
    EXPECT_EQ(g_GameState.chr[1].wMoveState, 1) << "the field leaves it to the walk";
    // The reference shows the live task, so the loop ends as soon as the walk leaves its state.
    // The count guards against one that never does.
    for (int i = 0; i < 200 && t.byState == MOTION_WALK_TO_ACTOR; ++i)
        Step();
    // The follower stops 0.8 before the leader and does not walk into him.
    EXPECT_NEAR(g_GameState.actor[1].vPos[2], 0.8f, 1e-4f);
    EXPECT_EQ(g_GameState.chr[1].wMoveState, 0) << "handed back to the field";
}

} // namespace

namespace {

// The sample village's merchant walks his round: out west, a turn, south, a spline back to his
// place and a turn to face the square, and again; a customer before his stall keeps him there.
TEST_F(Move, TheSampleMerchantWalksHisRound) {
    std::vector<uint8_t> src;
    ASSERT_TRUE(
        ReadHostFile((std::string(KT4_SOURCE_DIR) + "/sample/scenario/village.scn").c_str(), src));
    Load(std::string(src.begin(), src.end()));
    constexpr int MERCHANT = 9;
    SScpNpc npc;
    // The second NPC record belongs to actor 9, as scenario persons begin at actor 8. It is copied
    // out because the table is raw script bytes.
    std::memcpy(&npc, g_Script.m_pNpcs + sizeof npc, sizeof npc);
    // A negative number means there is no function to start, and the cast to WORD below would turn
    // it into a large index.
    ASSERT_GE(npc.nInitFunction, 0);
    Person(MERCHANT, -3, 0, 2.5f, 90);
    EventStart(GetChrTask(MERCHANT, 0), 0, WORD(npc.nInitFunction), MERCHANT);
    const SActorRecord& a = g_GameState.actor[MERCHANT];
    bool west = false, south = false, back = false;
    for (int i = 0; i < 900 && !back; ++i) {
        Step();
        // Positions must match to a thousandth, so passing near a corner does not count, only
        // standing on it.
        auto at = [&](float x, float z) {
            return std::fabs(a.vPos[0] - x) < 1e-3f && std::fabs(a.vPos[2] - z) < 1e-3f;
        };
        // Each flag needs the one before it. He starts at his stall already facing 90, so without
        // this order his first step could count as being back.
        west = west || at(-6, 2.5f);
        south = south || (west && at(-6, -1) && std::fabs(a.fDirection - 180) < 1e-3f);
        back = south && at(-3, 2.5f) && std::fabs(a.fDirection - 90) < 1e-3f;
    }
    EXPECT_TRUE(west);
    EXPECT_TRUE(south);
    EXPECT_TRUE(back) << a.vPos[0] << " " << a.vPos[2] << " " << a.fDirection;
    EXPECT_EQ(GetChrTask(MERCHANT, 0)->byState != SCP_TASK_FREE, true) << "and goes round again";
    EXPECT_EQ(g_GameState.anWork[4], 0);
    // A customer west of the square: he steps up to him and waits; when the customer goes he
    // is back at his stall and off on his round again.
    Person(0, -1.5f, 0, 4, 270);
    // 900 steps are nearly 30 seconds, enough to finish whatever part of the round he is on and
    // reach the customer.
    for (int i = 0; i < 900; ++i)
        Step();
    // He stops one unit from the customer. The tolerance allows for the point he came from.
    EXPECT_NEAR(std::hypot(a.vPos[0] + 1.5f, a.vPos[2] - 4), 1.0f, 0.05f);
    EXPECT_EQ(g_GameState.anWork[4], 1) << "he waits";
    Person(0, 3, 0, 2.5f, 270);
    bool stall = false;
    for (int i = 0; i < 900 && a.vPos[0] > -5; ++i) {
        Step();
        // The stall is only passed on the way, so it is remembered when seen; the loop itself runs
        // until he is well to the west.
        stall = stall || (std::fabs(a.vPos[0] + 3) < 1e-3f && std::fabs(a.vPos[2] - 2.5f) < 1e-3f);
    }
    EXPECT_TRUE(stall) << "back to his stall";
    EXPECT_LT(a.vPos[0], -5) << "off on his round again";
    EXPECT_EQ(g_GameState.anWork[4], 0);
}

} // namespace
