// The battle board's route search on arbitrary map hits and unit placements: the move map, the
// flood, routes to arbitrary points, approach, safe and reappearance cells, a knock-back and a
// bounded walk. Nothing reads outside the board, every route stays within its 64 points and
// every position stays finite.
// Input: 37 bytes of map-hit bits (cell z * 17 + x, LSB first), a unit count byte, 4 bytes per
// unit (x, z, size, flags), then destination pairs.
// fuzz-max-len: 256
#include "battle/battle.h"
#include "battle/route_search.h"
#include "battle/unit_travel.h"
#include "core/frame_timer.h"
#include "core/game_state.h"
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kMapBytes = 37;

float Coord(uint8_t b) {
    return b * (19.0f / 255.0f) - 1.0f; // -1 .. 18: off the board on both sides too
}

void Check(const SBtObjWork* u) {
    if (u->nRouteCount < -1 || u->nRouteCount > BT_ROUTE_POINTS) std::abort();
    for (float v : u->pDisp->vPos)
        if (!std::isfinite(v)) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool s_init = [] {
        InitGameStateBlocks();
        return true;
    }();
    (void)s_init;
    if (size < kMapBytes + 1) return 0;
    CBattle& b = g_Battle;
    ResetAllDispWork();
    ResetAllUnits();
    b.ResetBoardState();
    for (int i = 0; i < BATTLE_GRID_CELLS; ++i)
        b.m_MapHit.abyCell[i] = (data[i / 8] >> (i % 8)) & 1;
    size_t at = kMapBytes;
    const int n = data[at++] % 9;
    int slots[9];
    int count = 0;
    for (int k = 0; k < n && at + 4 <= size; ++k, at += 4) {
        const int slot = k == 0 ? 0 : (data[at + 3] & 1) ? k : BT_ENEMY_FIRST + k;
        SBtObjWork& u = ChrWork[slot];
        u.wFlags = slot < BT_ENEMY_FIRST ? SIDE_PARTY : SIDE_ENEMY;
        u.fRadius = data[at + 2] / 100.0f;
        u.stLive.dwHp = u.stLive.dwHpMax = 100;
        u.stLive.anStat[6] = static_cast<SHORT>(data[at + 3] >> 2); // MOV
        u.wTravelSpeed = 5;
        if (data[at + 3] & 2) u.wFlags2 |= UNIT2_AT_DESTINATION;
        SetUnitPos(&u, Coord(data[at]), 0.0f, Coord(data[at + 1]));
        u.vTravelEnd[0] = Coord(data[at + 1]);
        u.vTravelEnd[2] = Coord(data[at]);
        slots[count++] = slot;
    }
    if (count == 0) return 0;
    SBtObjWork* a = &ChrWork[slots[0]];
    g_FrameTimer.m_fStepTime = 33.333332f;

    b.PrepareMoveMap(a, true, (data[0] & 1) != 0);
    const int ox = static_cast<int>(UnitPos(a)[0]), oz = static_cast<int>(UnitPos(a)[2]);
    if (IsOnBoard(ox, oz) && b.MoveMap()[oz * BATTLE_GRID + ox] != 0) std::abort();
    for (; at + 2 <= size; at += 2) {
        const float to[3] = {Coord(data[at]), 0.0f, Coord(data[at + 1])};
        std::memcpy(b.RouteMap(), b.MoveMap(), sizeof b.m_anRouteGrid[0]);
        const float cost = b.SearchMoveRoute(a, UnitPos(a), to, 0);
        if (cost != -1.0f && cost < 0.0f) std::abort();
        Check(a);
    }
    float out[3];
    for (int k = 1; k < count; ++k) {
        b.FindApproachCell(a, &ChrWork[slots[k]], out);
        Check(a);
    }
    b.BuildThreatMap(a);
    b.PickSafestCell(a, (data[1] & 1) != 0);
    b.PickRandomMoveCell(a);
    const float dest[3] = {a->vTravelEnd[0], 0.0f, a->vTravelEnd[2]};
    StartWalkTo(a, dest);
    for (int f = 0; f < 600 && !StepWalk(a); ++f)
        Check(a);
    StartKnockBack(a, data[2] * 2.0f, data[3] % 20, 100);
    for (int f = 0; f < 10 && !StepKnockBack(a); ++f)
        Check(a);
    b.FindSafeCell(a);
    Check(a);
    return 0;
}
