// The camera: its matrices against values worked out by hand, the guard of a view straight down,
// player rotation with its steps and yaw limits, and the timed commands.
#include "core/frame_timer.h"
#include "core/game_state.h"
#include "core/settings.h"
#include "field/camera.h"
#include "field/map_cache.h"
#include "render/device_objects.h"
#include "render/obj_file.h"
#include "render/vec_math.h"
#include <cmath>
#include <gtest/gtest.h>

extern int g_nScreenWidth;
extern int g_nScreenHeight;

namespace {

class CameraTest : public ::testing::Test {
  protected:
    void SetUp() override {
        InitGameStateBlocks();
        InitCamera();
        g_nScreenWidth = 640, g_nScreenHeight = 480;
        g_pScrollOct = nullptr;
        g_FrameTimer = CFrameTimer();
        g_FrameTimer.m_fStepTime = 10.0f;
        g_Config.Camera45Deg = 0;
        g_Camera.SelectParam(&g_GameState.camera);
        SCameraParam& c = g_GameState.camera;
        c.vEyeOffset[0] = 0, c.vEyeOffset[1] = 9.5f, c.vEyeOffset[2] = -10.0f;
        c.vTarget[0] = 1, c.vTarget[1] = 0, c.vTarget[2] = 2;
        c.fZoom = 2.8f;
        c.fFov = 0.2617994f;
        c.wYawMin = 0, c.wYawMax = 360;
        SetViewport(0, 0, 640, 480);
    }
    void TearDown() override {
        ReleaseCamera();
        ReleaseGameStateBlocks();
    }
    // Steps of ms on the play-time clock, commands then the update, as the world update runs.
    static void Run(int steps, float ms = 10.0f) {
        g_FrameTimer.m_fStepTime = ms;
        for (int i = 0; i < steps; ++i) {
            g_FrameTimer.m_dwPlayTime += DWORD(ms);
            g_Camera.UpdateCommands();
            g_Camera.Update(false, 0);
        }
    }
    static float Yaw() { return g_GameState.camera.fYaw; }
    static D3DXVECTOR3 Eye() { return D3DXVECTOR3(g_GameState.camera.vEyePos); }
};

TEST_F(CameraTest, OrbitViewAndProjectionMatchTheHandWorkedValues) {
    g_Camera.Update(false, 0);
    // eye = target + 2.8 * (0, 9.5, -10) = (1, 26.6, -26)
    EXPECT_FLOAT_EQ(Eye().x, 1.0f);
    EXPECT_FLOAT_EQ(Eye().y, 26.6f);
    EXPECT_FLOAT_EQ(Eye().z, -26.0f);
    // Left-handed look-at: z = unit(target - eye) = (0, -26.6, 28) / 38.62; x = (1, 0, 0);
    // y = z x x = (0, 28, 26.6) / 38.62; the translation row is -(x.eye, y.eye, z.eye).
    const double len = std::sqrt(26.6 * 26.6 + 28.0 * 28.0);
    const double zy = -26.6 / len, zz = 28.0 / len, yy = 28.0 / len, yz = 26.6 / len;
    const D3DXMATRIX& v = g_mView;
    EXPECT_NEAR(v._11, 1.0, 1e-6);
    EXPECT_NEAR(v._22, yy, 1e-6);
    EXPECT_NEAR(v._23, zy, 1e-6);
    EXPECT_NEAR(v._32, yz, 1e-6);
    EXPECT_NEAR(v._33, zz, 1e-6);
    EXPECT_NEAR(v._41, -1.0, 1e-5);
    EXPECT_NEAR(v._42, -(yy * 26.6 + yz * -26.0), 1e-4);
    EXPECT_NEAR(v._43, -(zy * 26.6 + zz * -26.0), 1e-4);
    // Projection: y scale cot(fov / 2), x scale that / aspect, z far / (far - near).
    const double ys = 1.0 / std::tan(0.2617994 / 2);
    EXPECT_NEAR(g_mProjection._22, ys, 1e-4);
    EXPECT_NEAR(g_mProjection._11, ys / (640.0 / 480.0), 1e-4);
    EXPECT_NEAR(g_mProjection._33, 1000.0 / 998.0, 1e-6);
    EXPECT_NEAR(g_mProjection._43, -2.0 * 1000.0 / 998.0, 1e-5);
    EXPECT_FLOAT_EQ(g_mProjection._34, 1.0f);
    // The target lands in the middle of the screen; the distance is |eye - target|.
    D3DXVECTOR3 t(1, 0, 2), s;
    D3DXVec3TransformCoord(&s, &t, &g_Camera.m_mScreen);
    EXPECT_NEAR(s.x, 320.0f, 1e-3);
    EXPECT_NEAR(s.y, 240.0f, 1e-3);
    EXPECT_NEAR(g_Camera.m_fDistance, len, 1e-4);
    EXPECT_EQ(g_mViewProjT._12, g_mViewProj._21);
}

TEST_F(CameraTest, YawTurnsTheEyeAboutTheTargetAndZoomScalesItsDistance) {
    g_GameState.camera.fYaw = 90.0f;
    g_Camera.Update(false, 0);
    // Turned by 90 degrees the eye stands west of the target and looks towards +x.
    EXPECT_NEAR(Eye().x, 1.0f - 28.0f, 1e-4);
    EXPECT_NEAR(Eye().z, 2.0f, 1e-4);
    const float d28 = g_Camera.m_fDistance;
    g_GameState.camera.fZoom = 1.4f;
    g_Camera.Update(false, 0);
    EXPECT_NEAR(g_Camera.m_fDistance * 2.0f, d28, 1e-4);
}

TEST_F(CameraTest, AnEyeStraightAboveTheTargetKeepsTheLastYawAndAFiniteView) {
    g_GameState.camera.fYaw = 30.0f;
    g_Camera.SetEyeMode(0); // fixed eye
    ASSERT_EQ(g_Camera.m_bFixedEye, 1);
    const float yaw = Yaw();
    EXPECT_FLOAT_EQ(g_GameState.camera.fZoom, 1.0f);
    g_Camera.SetEyeOffset(1.0f, 20.0f, 2.0f); // straight above the target
    g_Camera.Update(false, 0);
    EXPECT_FLOAT_EQ(Yaw(), yaw);
    const float* m = &g_mView._11;
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(std::isfinite(m[i])) << i;
    for (float f : {g_Camera.m_mBillboard._11, g_Camera.m_mBillboard._13, g_mViewProj._44})
        EXPECT_TRUE(std::isfinite(f));
    // Looking straight down, the screen's up is the kept heading (30 degrees).
    D3DXVECTOR3 ahead(1.0f + std::sin(30 * DEG_TO_RAD), 0.0f, 2.0f + std::cos(30 * DEG_TO_RAD)), s;
    D3DXVec3TransformCoord(&s, &ahead, &g_Camera.m_mScreen);
    EXPECT_NEAR(s.x, 320.0f, 1e-2);
    EXPECT_LT(s.y, 240.0f);
}

TEST_F(CameraTest, EyeModesConvertBackAndForth) {
    g_GameState.camera.fYaw = 40.0f;
    g_Camera.Update(false, 0);
    const D3DXVECTOR3 orbitEye = Eye();
    g_Camera.SetEyeMode(0);
    D3DXVECTOR3 d = Eye() - orbitEye;
    EXPECT_NEAR(D3DXVec3Length(&d), 0.0f, 1e-3);
    g_Camera.SetEyeMode(1);
    EXPECT_EQ(g_Camera.m_bFixedEye, 0);
    EXPECT_NEAR(g_GameState.camera.vEyeOffset[0], 0.0f, 1e-6);
    d = Eye() - orbitEye;
    EXPECT_NEAR(D3DXVec3Length(&d), 0.0f, 2e-2);
}

TEST_F(CameraTest, FortyFiveDegreeStepsPendToTheNextMultiple) {
    g_Config.Camera45Deg = 1;
    g_GameState.camera.fYaw = 100.0f;
    g_Camera.RotateInput(1.0f);
    EXPECT_FLOAT_EQ(g_Camera.m_fPendingRotation, 35.0f);
    g_Camera.RotateInput(-1.0f); // ignored while a turn runs
    EXPECT_FLOAT_EQ(g_Camera.m_fPendingRotation, 35.0f);
    Run(100);
    EXPECT_FLOAT_EQ(Yaw(), 135.0f);
    g_GameState.camera.fYaw = 100.0f;
    g_Camera.RotateInput(-1.0f);
    EXPECT_FLOAT_EQ(g_Camera.m_fPendingRotation, -10.0f);
}

TEST_F(CameraTest, AWrappingYawRangeStopsTheTurnAtBothEnds) {
    g_GameState.camera.wYawMin = 300, g_GameState.camera.wYawMax = 60;
    g_GameState.camera.fYaw = 20.0f;
    g_Camera.RotateInput(100.0f);
    Run(100); // 0.2 degrees per ms
    EXPECT_FLOAT_EQ(Yaw(), 60.0f);
    EXPECT_EQ(g_Camera.m_fPendingRotation, 0.0f);
    g_Camera.RotateInput(-200.0f);
    Run(100);
    EXPECT_FLOAT_EQ(Yaw(), 300.0f);
    // Input does not turn a camera run by commands.
    g_GameState.dwState |= GS_FLAG_CAMERA_SCRIPT;
    g_Camera.RotateInput(-20.0f);
    Run(1);
    EXPECT_FLOAT_EQ(Yaw(), 300.0f);
    EXPECT_EQ(g_Camera.m_fPendingRotation, 0.0f);
}

TEST_F(CameraTest, YawCommandTurnsTheShortWayThroughNorth) {
    g_GameState.dwState |= GS_FLAG_CAMERA_SCRIPT;
    g_GameState.camera.fYaw = 350.0f;
    g_Camera.StartYaw(10.0f, 1000, 0);
    EXPECT_FALSE(g_Camera.IsCommandIdle(0));
    g_FrameTimer.m_dwPlayTime += 500;
    g_Camera.UpdateCommands();
    EXPECT_FLOAT_EQ(Yaw(), 360.0f);
    Run(1); // the update wraps it
    EXPECT_NEAR(Yaw(), 0.2f, 1e-3);
    Run(60);
    EXPECT_TRUE(g_Camera.IsCommandIdle(255));
    EXPECT_FLOAT_EQ(Yaw(), 10.0f);
}

TEST_F(CameraTest, FixedEyeYawCommandEndsOnItsGoal) {
    g_GameState.dwState |= GS_FLAG_CAMERA_SCRIPT;
    g_Camera.SetEyeMode(0);
    const float start = Yaw();
    g_Camera.StartYaw(start + 90.0f, 1000, 0);
    Run(50);
    EXPECT_NEAR(Yaw(), start + 45.0f, 0.5f) << "the eye turns about the target on the way";
    Run(60);
    EXPECT_TRUE(g_Camera.IsCommandIdle(0));
    EXPECT_NEAR(Yaw(), start + 90.0f, 1e-2);
}

TEST_F(CameraTest, CommandsWithNothingToDoEndAtOnceAndNoneRunWithoutTheScriptBit) {
    g_Camera.StartZoom(2.8f, 500, 1);
    EXPECT_TRUE(g_Camera.IsCommandIdle(1));
    EXPECT_FLOAT_EQ(g_GameState.camera.fZoom, 2.8f);
    g_Camera.StartZoom(1.0f, 0, 1);
    EXPECT_FLOAT_EQ(g_GameState.camera.fZoom, 1.0f);
    g_Camera.StartZoom(3.0f, 1000, 9); // no such slot
    EXPECT_TRUE(g_Camera.IsCommandIdle(255));

    g_Camera.StartZoom(3.0f, 1000, 3);
    Run(50); // neither state word has the command bit
    EXPECT_FLOAT_EQ(g_GameState.camera.fZoom, 1.0f);
    g_GameState.dwFlags2 |= 0x20;
    Run(1); // progress is measured from the start: half way at once, eased
    EXPECT_NEAR(g_GameState.camera.fZoom, 2.0f, 0.05f);
    D3DXVECTOR3 goal(4, 0, 6);
    g_Camera.StartTargetMove(&goal, 200, 4);
    Run(20);
    EXPECT_TRUE(g_Camera.IsCommandIdle(4));
    EXPECT_FLOAT_EQ(g_GameState.camera.vTarget[2], 6.0f);
}

TEST_F(CameraTest, ShakeHoldsItsFirstOffsetThenJittersEveryTenMs) {
    g_GameState.dwState |= GS_FLAG_CAMERA_SCRIPT;
    g_Camera.StartShake(0.4f, 0.2f, 500.0f, 1000, 5);
    EXPECT_TRUE(g_GameState.camera.wFlags & CAMERA_FLAG_SHAKE);
    for (int i = 0; i < 49; ++i) {
        Run(1);
        ASSERT_FLOAT_EQ(g_Camera.m_vShake.x, 0.4f) << i;
        ASSERT_FLOAT_EQ(g_Camera.m_vShake.y, 0.2f);
        ASSERT_FLOAT_EQ(g_Camera.m_vShake.z, 0.0f);
    }
    Run(1);
    EXPECT_NE(g_Camera.m_vShake.x, 0.4f);
    EXPECT_LE(std::fabs(g_Camera.m_vShake.x), 0.2f);
    EXPECT_LE(std::fabs(g_Camera.m_vShake.y), 0.1f);
    // Steps of 5 ms: a new offset every second step.
    int changes = 0;
    D3DXVECTOR3 last = g_Camera.m_vShake;
    for (int i = 0; i < 40; ++i) {
        Run(1, 5.0f);
        if (!(g_Camera.m_vShake == last)) ++changes;
        last = g_Camera.m_vShake;
    }
    EXPECT_EQ(changes, 20);
    // The shaken target moves the eye only for the matrices.
    EXPECT_FLOAT_EQ(g_GameState.camera.vTarget[0], 1.0f);
    Run(60);
    EXPECT_TRUE(g_Camera.IsCommandIdle(5));
    EXPECT_FALSE(g_GameState.camera.wFlags & CAMERA_FLAG_SHAKE);
    EXPECT_EQ(g_Camera.m_vShake, D3DXVECTOR3(0, 0, 0));
}

TEST_F(CameraTest, FollowingMovesTheTargetTowardsTheActor) {
    g_GameState.dwState |= GS_FLAG_CAMERA_FOLLOW;
    g_GameState.actor[0].vPos[0] = 5.0f;
    g_GameState.actor[0].vPos[2] = 2.0f;
    g_Camera.Update(false, 0);
    const float x1 = g_GameState.camera.vTarget[0];
    EXPECT_GT(x1, 1.0f);
    EXPECT_LT(x1, 5.0f);
    g_Camera.Update(true, 0);
    EXPECT_FLOAT_EQ(g_GameState.camera.vTarget[0], 5.0f);
    // A followed index beyond the actor records leaves the target alone.
    g_Camera.FollowChr(500);
    g_Camera.Update(true, 0);
    EXPECT_FLOAT_EQ(g_GameState.camera.vTarget[0], 5.0f);
}

} // namespace
