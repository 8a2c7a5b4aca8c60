// Camera operations of the scripts: eased moves of the eye offset, target, zoom, yaw, field of
// view and roll as motion states of the issuing task, moves that complete at once, following,
// eye mode and the shake.
#include "script/script_fixture.h"
#include "field/camera.h"
#include "render/vec_math.h"
#include "script/motion_state.h"
#include <cmath>
#include <functional>

namespace {

// Serves as both the actor record's index and the character index, and is the character that the
// script task is started on.
constexpr int NPC = 8;
constexpr float RAD = 3.14159265f / 180.0f;

class Camera : public ScriptFixture {
  protected:
    // The record is reset to known values before it is selected, and the tests then read the
    // camera's results straight from it through P(). The start values matter to the tables below:
    // zoom 1, 15 degrees of view, eye offset (0, 9.5, -10), and the person at (3, 1, -2).
    void SetUp() override {
        ScriptFixture::SetUp();
        InitCamera();
        SCameraParam& p = g_GameState.camera;
        p = SCameraParam{};
        p.vEyeOffset[1] = 9.5f, p.vEyeOffset[2] = -10.0f;
        p.fZoom = 1.0f;
        p.fFov = 15.0f * RAD;
        p.wYawMin = 0, p.wYawMax = 360;
        g_Camera.SelectParam(&p);
        SActorRecord& a = g_GameState.actor[NPC];
        a = SActorRecord{};
        a.vPos[0] = 3.0f, a.vPos[1] = 1.0f, a.vPos[2] = -2.0f;
        a.dwChrIndex = NPC;
        SetChrActor(NPC, &a);
    }
    void TearDown() override {
        InitCamera();
        ScriptFixture::TearDown();
    }
    // gtest calls SetUp once for a whole test, so loops over cases rebuild the state here. Ending
    // with SetUp keeps gtest's own final TearDown paired.
    void Fresh() {
        TearDown();
        SetUp();
    }
    // Work value 0 is set to 1 only after the commands in body have let the task go on, which is
    // what Done reports. The first frame is run here, so the command has been issued on return.
    static void Run(const std::string& body) {
        Load("scenario\nfunctions F\nF:\n" + body + "    set_work 0 (1)\n    halt\n");
        Start(0, NPC);
        Frames(1);
    }
    static bool Done() { return Work(0) == 1; }
    // One step is 33 ms of motion. Both passes over the task states come before the script frame,
    // so a task whose motion ends in a step goes on in that same step.
    static void Step(int n = 1) {
        for (int i = 0; i < n; ++i) {
            g_Script.StepTaskStates(false);
            g_Script.StepTaskStates(true);
            g_Script.RunFrame();
        }
    }
    static SCameraParam& P() { return g_GameState.camera; }
};

struct SMoveCase {
    const char* command; // over 660 ms
    // A function, because the value has to be read anew after each group of steps.
    std::function<float()> value;
    float start, end;
};

TEST_F(Camera, MovesEaseFromTheCameraToTheirEndAndThenTheScriptGoesOn) {
    // Command arguments are thousandths: 5000 is zoom 5 and 30000 is 30 degrees. The field of view
    // is stored in radians, while roll and yaw stay in degrees. Actor 254 stands for the task's
    // own person, hence the target z of -2.
    const SMoveCase cases[] = {
        {"camera_zoom 5000 660", [] { return P().fZoom; }, 1.0f, 5.0f},
        {"camera_fov 30000 660", [] { return P().fFov; }, 15.0f * RAD, 30.0f * RAD},
        {"camera_roll -10000 660", [] { return P().fRoll; }, 0.0f, -10.0f},
        {"camera_yaw 90000 660", [] { return P().fYaw; }, 0.0f, 90.0f},
        {"camera_eye_move 0 5000 -5000 660", [] { return P().vEyeOffset[1]; }, 9.5f, 5.0f},
        {"camera_eye_move 0 5000 -5000 660", [] { return P().vEyeOffset[2]; }, -10.0f, -5.0f},
        {"camera_target 2000 0 0 660", [] { return P().vTarget[0]; }, 0.0f, 2.0f},
        {"camera_target_actor 254 660", [] { return P().vTarget[2]; }, 0.0f, -2.0f},
    };
    for (const SMoveCase& c : cases) {
        SCOPED_TRACE(c.command);
        Fresh();
        Run(std::string("    ") + c.command + "\n");
        EXPECT_FALSE(Done()) << "the task waits for the camera";
        Step(5); // 165 ms: a quarter
        EXPECT_NEAR(c.value(), CosLerp(c.start, c.end, 0.25f), 1e-4f);
        // The eased share at a quarter of the time is (1 - cos 45°) / 2 = 0.1464. The zoom from 1
        // to 5 is then about 1.586, where a linear move would have reached 2.
        EXPECT_NEAR(c.value(), c.start + (c.end - c.start) * 0.14644661f, 1e-4f) << "eased";
        Step(5);
        EXPECT_NEAR(c.value(), (c.start + c.end) / 2, 1e-4f);
        // Nineteen steps make 627 ms, just short of the end; the twentieth reaches 660 ms and
        // releases the task.
        Step(9);
        EXPECT_FALSE(Done());
        Step(1);
        EXPECT_TRUE(Done());
        EXPECT_FLOAT_EQ(c.value(), c.end) << "the end value";
    }
}

TEST_F(Camera, YawTurnsTheShortWayRound) {
    P().fYaw = 10.0f;
    Run("    camera_yaw 350000 1000\n");
    float lowest = 360.0f, highest = 0.0f;
    // 1000 ms take about 31 steps; the limit of 40 keeps a move that never ends from hanging the
    // test.
    for (int i = 0; i < 40 && !Done(); ++i) {
        Step();
        const float y = P().fYaw;
        // The short way from 10 to 350 is 20 degrees back through 0, so no yaw between the two
        // values may appear.
        EXPECT_TRUE(y <= 10.0f || y >= 350.0f) << y;
        if (y > 180) lowest = std::fmin(lowest, y);
        if (y < 180) highest = std::fmax(highest, y);
    }
    EXPECT_TRUE(Done());
    EXPECT_FLOAT_EQ(P().fYaw, 350.0f);
    EXPECT_LT(lowest, 355.0f) << "went through 0 backwards";
}

TEST_F(Camera, InstantMovesGoOnInTheSameStep) {
    P().vTarget[0] = 3.0f, P().vTarget[1] = 1.0f, P().vTarget[2] = -2.0f; // the person's place
    // Moves complete at once for two reasons: a duration of 0, or an end value the camera already
    // has, as with zoom 1000 over 500 ms from SetUp's zoom of 1. The shake differs: it keeps
    // running while the script goes on.
    const struct {
        const char* command;
        std::function<bool()> check;
    } cases[] = {
        {"camera_zoom 2500 0", [] { return P().fZoom == 2.5f; }},
        {"camera_zoom 1000 500", [] { return P().fZoom == 1.0f; }}, // already there
        {"camera_yaw 45000 0", [] { return std::fabs(P().fYaw - 45.0f) < 1e-4f; }},
        {"camera_fov 20000 0", [] { return std::fabs(P().fFov - 20 * RAD) < 1e-6f; }},
        {"camera_roll 5000 0", [] { return P().fRoll == 5.0f; }},
        {"camera_eye_move 1000 2000 3000 0",
         [] { return std::fabs(P().vEyeOffset[2] - 3.0f) < 1e-5f; }},
        {"camera_eye_move 0 9500 -10000 800", [] { return P().vEyeOffset[1] == 9.5f; }},
        {"camera_target 0 0 0 0", [] { return P().vTarget[0] == 0.0f; }},
        {"camera_target_actor 254 1000", [] { return P().vTarget[0] == 3.0f; }}, // on it
        {"camera_eye_to_actor 254", [] { return P().vEyeOffset[1] == 0.0f; }},
        {"camera_shake 100 200 50 500", [] { return !g_Camera.IsCommandIdle(6); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        Fresh();
        // Fresh has cleared the target, so it is put on the person again. That makes
        // camera_target_actor a move of no distance, and camera_target 0 0 0 a real change.
        P().vTarget[0] = 3.0f, P().vTarget[1] = 1.0f, P().vTarget[2] = -2.0f;
        Run(std::string("    ") + c.command + "\n");
        // No Step has been made since Run, so the command must have finished within the first
        // frame.
        EXPECT_TRUE(Done());
        EXPECT_TRUE(c.check());
    }
}

TEST_F(Camera, FollowingAndEyeMode) {
    Run("    camera_follow 254\n");
    EXPECT_EQ(g_Camera.m_wFollow, NPC);
    EXPECT_TRUE(g_GameState.dwState & GS_FLAG_CAMERA_FOLLOW);
    Fresh();
    // Following is started first so that 255 has something to stop.
    g_Camera.FollowChr(3);
    Run("    camera_follow 255\n");
    EXPECT_FALSE(g_GameState.dwState & GS_FLAG_CAMERA_FOLLOW) << "255 stops following";
    Fresh();
    Run("    camera_eye_mode 0\n");
    // The sense is inverted: mode 0 is the fixed eye.
    EXPECT_EQ(g_Camera.m_bFixedEye, 1);
}

TEST_F(Camera, AFixedEyeYawTurnsTheTargetAboutTheEye) {
    g_Camera.SetEyeMode(0);
    // Eye and target are taken before the move, as the yaw is expected to swing the target around
    // this eye position.
    D3DXVECTOR3 eye, target;
    g_Camera.GetEyePos(&eye);
    g_Camera.GetTarget(&target);
    const float yaw = P().fYaw;
    Run("    camera_yaw 90000 330\n");
    for (int i = 0; i < 20 && !Done(); ++i)
        Step();
    ASSERT_TRUE(Done());
    D3DXVECTOR3 now;
    g_Camera.GetTarget(&now);
    const D3DXVECTOR3 before = target - eye, after = now - eye;
    EXPECT_NEAR(D3DXVec3Length(&after), D3DXVec3Length(&before), 1e-3f) << "same distance";
    EXPECT_NEAR(after.y, before.y, 1e-4f);
    // A zero dot product of the horizontal parts means a right angle. Together with the equal
    // length and height, it shows a turn about the vertical axis through the eye.
    EXPECT_NEAR(before.x * after.x + before.z * after.z, 0.0f, 1e-3f) << "a quarter turn";
    EXPECT_EQ(P().fYaw, yaw) << "the yaw itself is not set";
}

} // namespace
