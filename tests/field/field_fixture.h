// A field on the sample village's collision geometry: the move and scroll octrees built from
// sample/map/features.tri, a party of four on the block's records, the camera on the block's
// record, and steps of the game's 33.333 ms.
#pragma once
#include "core/frame_timer.h"
#include "core/game_state.h"
#include "core/input.h"
#include "core/settings.h"
#include "field/camera.h"
#include "field/follow_trail.h"
#include "field/ground_contact.h"
#include "field/map_cache.h"
#include "field/octree.h"
#include "field/party_move.h"
#include "field/search.h"
#include "script/scenario.h"
#include "tools/octree_writer.h"
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// Puts the party of four, the camera and two collision trees into the game's global state, so a
// test only has to place the party and walk it. BuildTree turns each triangle list into a tree
// that the fixture owns, and the global tree pointers borrow from those members. A test calls
// Place first, then Walk, and reads the outcome through Actor, X, Y and Z. Since the state is
// global, TearDown has to undo what SetUp installed.
class FieldFixture : public ::testing::Test {
  protected:
    // Milliseconds for one step, about thirty steps a second. SetUp stores it in the frame timer,
    // and Walk passes no time of its own.
    static constexpr float kStep = 33.333f;

    void SetUp() override {
        STriangleLists lists;
        std::string err;
        ASSERT_TRUE(ReadTriangleListFile(std::string(KT4_SOURCE_DIR) + "/sample/map/features.tri",
                                         &lists, &err))
            << err;
        m_move = BuildTree(lists.move);
        m_scroll = BuildTree(lists.scroll);
        // A fatal failure in SetUp makes the test framework skip the test body, so no test walks
        // on a null tree.
        ASSERT_TRUE(m_move && m_scroll);
        g_pMoveOct = m_move.get();
        g_pScrollOct = m_scroll.get();

        InitGameStateBlocks();
        InitCamera();
        InitFollowTrail();
        InitPartyMove();
        SGameState& gs = g_GameState;
        // Record i of both tables is marked free and paired with its twin; the party loop below
        // then overwrites the flags of the first four.
        for (int i = 0; i < MAX_CHR; ++i) {
            gs.chr[i].wFlags = CHR_FLAG_FREE;
            gs.actor[i].wFlags = ACTOR_FLAG_FREE;
            gs.actor[i].dwChrIndex = DWORD(i);
            SetChrActor(i, &gs.actor[i]);
        }
        for (DWORD& p : gs.adwPartyOrder)
            p = PARTY_EMPTY;
        for (int k = 0; k < 4; ++k) {
            gs.adwPartyOrder[k] = DWORD(k);
            gs.chr[k].wFlags = CHR_FLAG_PARTY;
            SActorRecord& a = gs.actor[k];
            a.wFlags = ACTOR_FLAG_PARTY;
            a.fRadius = 0.5f;
            a.wChrId = 255;
            a.fAnimSpeed = 1.1f;
        }
        g_pPlayerActor = &gs.actor[0];
        g_nActors = 40;
        // Assigning a new timer replaces the whole object, so the step time and pause flag have to
        // be set after it.
        g_FrameTimer = CFrameTimer();
        g_FrameTimer.m_fStepTime = kStep;
        g_FrameTimer.m_bPaused = 0;
        g_dwButtonHold = g_dwButtonTrig = 0;
        g_Config.DefaultRun = 0;
        g_Config.Analog = 0;
        g_Camera.SelectParam(&gs.camera);
        gs.camera.vEyeOffset[1] = 9.5f, gs.camera.vEyeOffset[2] = -10.0f;
        gs.camera.fZoom = 2.8f;
        gs.camera.fFov = 0.2617994f;
        gs.camera.wYawMax = 360;
    }
    void TearDown() override {
        // The globals are cleared first because the trees they point to are destroyed with the
        // fixture, which happens after TearDown.
        g_pMoveOct = g_pScrollOct = nullptr;
        g_pPlayerActor = nullptr;
        g_nActors = 0;
        g_dwButtonHold = g_dwButtonTrig = 0;
        ReleaseCamera();
        ReleaseGameStateBlocks();
    }

    // The 16 MiB work buffer dies on return, so the finished tree may not rely on it. If Create
    // yields null, the pointer comes back empty and SetUp's assertion stops the test.
    static std::unique_ptr<COctree> BuildTree(std::vector<SOctreeSrcTri> tris) {
        std::vector<uint8_t> buf(16 << 20);
        return std::unique_ptr<COctree>(COctree::Create(tris.data(), int(tris.size()), buf.data(),
                                                        DWORD(buf.size()), OCTREE_BUILD_SAVE,
                                                        nullptr));
    }
    // The party placed at a point, standing on the ground, the trail on the leader.
    static void Place(float x, float y, float z, float dir = 0.0f) {
        for (int k = 0; k < 4; ++k) {
            SActorRecord& a = g_GameState.actor[k];
            a.vPos[0] = x, a.vPos[1] = y, a.vPos[2] = z;
            a.fDirection = dir;
            g_GameState.chr[k].fDirection = dir;
        }
        for (int k = 0; k < 4; ++k)
            SnapChrToGround(&g_GameState.actor[k], true);
        // Reset comes last so that the trail starts from the leader's height after the snap, not
        // from the y passed in.
        g_FollowTrail.ResetTo(&g_GameState.chr[0]);
    }
    // Steps of the party with the buttons held.
    static void Walk(DWORD hold, int steps) {
        // The same buttons stay down for the whole run and are cleared afterwards, so a later
        // MoveParty in the test does not keep walking.
        g_dwButtonHold = hold;
        for (int i = 0; i < steps; ++i)
            MoveParty();
        g_dwButtonHold = 0;
    }
    static SActorRecord& Actor(int i) { return g_GameState.actor[i]; }
    static float X(int i = 0) { return g_GameState.actor[i].vPos[0]; }
    static float Y(int i = 0) { return g_GameState.actor[i].vPos[1]; }
    static float Z(int i = 0) { return g_GameState.actor[i].vPos[2]; }

    std::unique_ptr<COctree> m_move, m_scroll;
};
