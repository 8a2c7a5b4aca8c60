// One enemy AI decision on arbitrary boards and use tables: every AI type, use condition,
// target kind and selection mode the bytes name, own crafts of any area shape, reach and size,
// and the auto-acting turn. Nothing reads outside the board or a table, the target list stays
// within its 16 entries and names present units, the decision ends in an action state, and the
// number of draws stays bounded.
// Input: 37 bytes of map-hit bits (cell z * 17 + x, LSB first), a unit count byte, 8 bytes per
// unit (x, z, flags, AI type, HP percent, condition bits, own craft 0's shape and reach), then
// 24-byte use entries dealt in turn to the deciding unit's attack, arts, crafts and S-crafts.
// fuzz-max-len: 4096
#include "battle/action_state.h"
#include "battle/at_bar.h"
#include "battle/battle.h"
#include "battle/enemy_ai.h"
#include "battle/route_search.h"
#include "core/frame_timer.h"
#include "core/game_state.h"
#include "core/system.h"
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kMapBytes = 37;

float Coord(uint8_t b) {
    return b * (17.0f / 255.0f) - 0.5f;
}

void Check(const SBtObjWork* u) {
    if (u->byTargetCount > BT_TARGETS) std::abort();
    for (int i = 0; i < u->byTargetCount; ++i) {
        const SBtObjWork* t = GetBtlUnit(u->awTarget[i]);
        if (!t || !IsUnitPresent(*t)) std::abort();
    }
    for (float v : u->vTravelEnd)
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
    b = CBattle();
    ResetAllDispWork();
    ResetAllUnits();
    g_ActTurnWindow = CActTurnWindow();
    for (int i = 0; i < BATTLE_GRID_CELLS; ++i)
        b.m_MapHit.abyCell[i] = (data[i / 8] >> (i % 8)) & 1;
    size_t at = kMapBytes;
    const int n = data[at++] % 12;
    int actor = -1;
    for (int k = 0; k < n && at + 8 <= size; ++k, at += 8) {
        const uint8_t* d = data + at;
        // Enemies 8..15, the party 0..7, the clone template now and then.
        const int slot = (d[2] & 1) ? BT_ENEMY_FIRST + k % 8 : (d[2] & 2) ? BT_TEMPLATE_A : k % 8;
        SBtObjWork& u = ChrWork[slot];
        u.wFlags = slot < BT_ENEMY_FIRST ? SIDE_PARTY : SIDE_ENEMY;
        u.wChrId = 0xFF;
        u.wFlags2 = (d[2] & 4) ? UNIT2_UNTARGETABLE : 0;
        u.wAIType = d[3] % 24;
        u.fRadius = 0.3f + (d[2] >> 4) * 0.1f;
        u.stLive.dwHpMax = 1000;
        u.stLive.dwHp = d[4] % 101 * 10;
        u.stLive.wCp = d[4];
        u.stLive.anStat[6] = static_cast<SHORT>(d[2] >> 3);
        u.dwCondMask = static_cast<DWORD>(d[5]) << ((d[5] & 3) * 8);
        u.dwATDelay = d[5];
        u.dwWaited = d[4] * 3u;
        u.dwStatusId = 0x300110 + (d[3] & 1);
        u.wActState = d[6] % 4 == 0 ? ACT_STATE_ARIA : ACT_STATE_IDLE;
        u.abyTurnFlags[1] = d[6];
        u.aCraft[0].wAlgo = 1;
        u.aCraft[0].wValue = d[2] & 0x70; // flags: own side, downed, self
        u.aCraft[0].abyByte[1] = d[6] % 20;
        u.aCraft[0].awParam[0] = d[7] % 12;
        u.aCraft[0].awParam[1] = static_cast<uint16_t>((d[7] >> 4) * 500);
        u.pDisp->wDispFlags = DISP_IN_USE;
        SetUnitPos(&u, Coord(d[0]), 0.0f, Coord(d[1]));
        std::memcpy(u.vTravelEnd, u.pDisp->vPos, sizeof u.vTravelEnd);
        if (actor < 0 && slot != BT_TEMPLATE_A) actor = slot;
    }
    if (actor < 0) return 0;
    SBtObjWork* a = &ChrWork[actor];
    for (int k = 0; at + sizeof(SBtActionEntry) <= size; ++k, at += sizeof(SBtActionEntry)) {
        SBtActionEntry e;
        std::memcpy(&e, data + at, sizeof e);
        e.byCondKind %= 30;
        e.byTargetKind = e.byTargetKind == 0xFF ? 0xFF : e.byTargetKind % 30;
        e.wNumber = (e.wNumber & 1) ? 1000 : e.wNumber % 400;
        const int i = k % 4;
        if (i == 0) a->AttackUse = e;
        if (i == 1) a->aMagicUse[(k / 4) % BT_ARTS_USE] = e;
        if (i == 2) a->aCraftUse[(k / 4) % BT_CRAFTS_USE] = e;
        if (i == 3) a->aSCraftUse[(k / 4) % BT_SCRAFTS_USE] = e;
    }
    g_FrameTimer.m_fStepTime = 33.333332f;
    SetRandomSeed(data[0]);
    const DWORD before = g_dwRandomSeed;
    if (data[1] & 0x80)
        ThinkAutoAct(a);
    else
        ThinkEnemy(a);
    Check(a);
    if (!(data[1] & 0x80) && a->wActState == ACT_STATE_IDLE) std::abort(); // decided nothing
    // Bounded draws: no loop draws without end.
    DWORD s = before;
    int draws = 0;
    while (s != g_dwRandomSeed && draws < 200000) {
        s = s * 22695477u + 1u;
        ++draws;
    }
    if (draws >= 200000) std::abort();
    for (int i = 0; i < BT_UNIT_COUNT; ++i)
        ReleaseUnit(i);
    return 0;
}
