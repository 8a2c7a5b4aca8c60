// One field update step: the camera's commands and update, the leader walking with three
// followers on the trail, and 16 monster symbols of every movement type, on the sample village's
// collision subset. The baseline is the same step on a map without collision octrees (straight
// moves, no ground contact); the counter budget_ratio is the step's CPU time over the game's
// 33.333 ms step.
#include "core/frame_timer.h"
#include "core/game_state.h"
#include "core/input.h"
#include "core/system.h"
#include "field/camera.h"
#include "field/follow_trail.h"
#include "field/ground_contact.h"
#include "field/map_cache.h"
#include "field/monster_symbol.h"
#include "field/octree.h"
#include "field/party_move.h"
#include "script/scenario.h"
#include "script/script.h"
#include "tools/octree_writer.h"
#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kSymbols = 16;
constexpr double kStepMs = 33.333;

// The list comes by value, so Create works on a copy and the caller's triangles stay as they were
// read. The 16 MiB work buffer is freed on return.
std::unique_ptr<COctree> Tree(std::vector<SOctreeSrcTri> tris) {
    std::vector<uint8_t> buf(16 << 20);
    return std::unique_ptr<COctree>(COctree::Create(tris.data(), int(tris.size()), buf.data(),
                                                    DWORD(buf.size()), OCTREE_BUILD_SAVE, nullptr));
}

// The table is static so that the returned pointer outlives the call. Keys 0 to 4, the range Reset
// deals out as wBattleSet, get a setting that begins and ends with the key: key 3 gives {3, 0,
// 3000, 90, 3}. Larger keys give null.
const SSymbolSetting* Lookup(WORD key) {
    static SSymbolSetting s[5];
    if (key >= 5) return nullptr;
    s[key] = {key, 0, 3000, 90, key};
    return &s[key];
}

// Owns the octrees and script records that Reset makes the globals point at, so it must stay alive
// while steps run.
struct SField {
    std::unique_ptr<COctree> move, scroll;
    SScpHeader header{};
    SScpMonster monsters[kSymbols]{};

    SField() {
        std::vector<SOctreeSrcTri> tris;
        std::string err;
        if (!ModelCollisionTriangles(std::string(KT4_SOURCE_DIR) + "/sample/models/smap01.x", &tris,
                                     &err))
            std::fprintf(stderr, "bench_field_step: %s\n", err.c_str());
        move = Tree(tris);
        STriangleLists lists;
        ReadTriangleListFile(std::string(KT4_SOURCE_DIR) + "/sample/map/village_scroll.tri", &lists,
                             &err);
        scroll = Tree(lists.scroll);
    }

    // Rebuilds one fixed starting state. The order matters: the state blocks are initialised
    // before the records are filled, and the positions are set before the ground snap, the trail
    // and the camera use them.
    void Reset(bool collision) {
        g_pMoveOct = collision ? move.get() : nullptr;
        g_pScrollOct = collision ? scroll.get() : nullptr;
        InitGameStateBlocks();
        InitCamera();
        InitFollowTrail();
        InitPartyMove();
        // A fixed seed lets both benchmarks start from the same random sequence.
        SeedRandom(12345);
        SGameState& gs = g_GameState;
        // Every slot is freed first. The party then takes 0 to 3 and the symbols 8 to 23, so 4 to
        // 7 stay free.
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
            a.vPos[0] = -8.0f, a.vPos[2] = 0.0f;
        }
        header.wNpcCount = 0;
        header.wMonsterCount = kSymbols;
        for (int i = 0; i < kSymbols; ++i) {
            // A 4 x 4 grid, 10 units apart. Symbol 6 gets x = -15 + 20 = 5 and z = -15 + 10 = -5,
            // which the monster record holds in thousandths as 5000 and -5000.
            const float x = -15.0f + 10.0f * float(i % 4), z = -15.0f + 10.0f * float(i / 4);
            SScpMonster& m = monsters[i];
            m.anPos[0] = int32_t(x * 1000), m.anPos[2] = int32_t(z * 1000);
            m.wBattleSet = WORD(i % 5);
            SChrRecord& c = gs.chr[8 + i];
            c.wFlags = CHR_FLAG_SYMBOL;
            c.wMoveState = 1;
            SActorRecord& a = gs.actor[8 + i];
            a.wFlags = 0;
            a.fRadius = 0.5f;
            a.vPos[0] = x, a.vPos[2] = z;
        }
        g_Script.m_pHeader = reinterpret_cast<BYTE*>(&header);
        g_Script.m_pMonsters = reinterpret_cast<BYTE*>(monsters);
        SetSymbolSettingLookup(Lookup);
        g_pPlayerActor = &gs.actor[0];
        // The count spans the free slots 4 to 7 too, since the last symbol sits in slot 23.
        g_nActors = 8 + kSymbols;
        g_FrameTimer = CFrameTimer();
        g_FrameTimer.m_fStepTime = float(kStepMs);
        g_FrameTimer.m_bPaused = 0;
        g_Camera.SelectParam(&gs.camera);
        gs.camera.vEyeOffset[1] = 9.5f, gs.camera.vEyeOffset[2] = -10.0f;
        gs.camera.fZoom = 2.8f;
        gs.camera.fFov = 0.2617994f;
        gs.camera.wYawMax = 360;
        gs.dwState |= GS_FLAG_CAMERA_FOLLOW;
        for (int k = 0; k < 4; ++k)
            SnapChrToGround(&gs.actor[k], true);
        // Reset only after the snap, so the trail starts from the leader's height on the ground.
        g_FollowTrail.ResetTo(&gs.chr[0]);
        g_Camera.Update(true, 0);
    }
};

// The static field is built on the first call, outside the timed loop, and shared by both
// benchmarks. Reset runs on every call, so no run inherits positions from the one before.
void FieldStep(benchmark::State& state, bool collision) {
    static SField field;
    field.Reset(collision);
    long step = 0;
    for (auto _ : state) {
        // The leader walks east and west across the middle of the village, 5 s each way.
        g_dwButtonHold = (step / 150) % 2 ? BTN_LEFT : BTN_RIGHT;
        ++step;
        // The loop never runs the frame timer, so the play time is moved on by hand.
        g_FrameTimer.m_dwPlayTime += 33;
        MoveParty();
        MoveMonsterSymbols();
        // The camera comes after the moves, so it works from this step's positions.
        g_Camera.UpdateCommands();
        g_Camera.Update(false, 0);
        benchmark::DoNotOptimize(g_GameState.actor[0].vPos[0]);
    }
    // CPU seconds over iterations x 0.033333 s.
    state.counters["budget_ratio"] =
        benchmark::Counter(double(state.iterations()) * kStepMs / 1000.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // The globals still point into the static field, so they are cleared before other code can use
    // them.
    g_Script.m_pHeader = nullptr;
    g_Script.m_pMonsters = nullptr;
    SetSymbolSettingLookup(nullptr);
    g_pMoveOct = g_pScrollOct = nullptr;
    g_pPlayerActor = nullptr;
    g_dwButtonHold = 0;
}

void BM_FieldStepWithoutCollision(benchmark::State& state) {
    FieldStep(state, false);
}
void BM_FieldStepOnTheSampleVillage(benchmark::State& state) {
    FieldStep(state, true);
}

} // namespace

BENCHMARK(BM_FieldStepWithoutCollision)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FieldStepOnTheSampleVillage)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
