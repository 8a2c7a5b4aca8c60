/*
 * Checks action costs and runs the special actions that add units to the battle or take them off.
 * CheckSpecialAction does the preparation: it finds a free enemy slot, tests the ground and leaves
 * its result in g_SummonSlot, and for split and summon also in g_SummonX and g_SummonZ. The Algo
 * functions then bring that slot into play; they are state machines on wAlgoStep, called
 * repeatedly from step 1 until ALGO_FINISHED. They must follow a successful preparation, since
 * they read the shared slot and do not search for one.
 */
#include "battle/summon.h"

#include "battle/action_state.h"
#include "battle/at_bar.h"
#include "battle/battle.h"
#include "battle/battle_load.h"
#include "battle/damage_apply.h"
#include "battle/hit_delay.h"
#include "battle/magic_algo.h"
#include "battle/route_search.h"
#include "battle/unit_display.h"
#include "battle/unit_travel.h"
#include "core/common.h"
#include "core/debug_log.h"
#include "core/orbment.h"
#include "field/camera.h"
#include <algorithm>
#include <cstring>

// Written when a preparation succeeds; a failed one leaves the earlier value standing, so the
// return value of CheckSpecialAction decides whether it may be used.
int32_t g_SummonSlot = -1;
int32_t g_SummonX = 0;
int32_t g_SummonZ = 0;

// The order is the original search order, repeats included.
const SHORT g_SummonSpiral[SUMMON_SPIRAL_COUNT][2] = {
    {0, -1},  {-1, -1}, {1, -1},  {-1, 0},  {1, 0},   {0, 1},   {-1, 1},  {1, 1},
    {0, 2},   {-1, -2}, {1, -2},  {-2, -2}, {2, -2},  {-2, -1}, {2, 1},   {-2, 0},
    {2, 0},   {-2, 1},  {2, 1},   {0, 2},   {-1, 2},  {1, 2},   {-2, 2},  {2, 2},
    {0, -3},  {-1, -3}, {1, -3},  {-5, 2},  {-3, -3}, {-3, 3},  {-3, -3}, {-2, 3},
    {-2, -3}, {-1, 3},  {-1, -3}, {0, 3},   {0, -3},  {1, 3},   {1, -3},  {2, 3},
    {2, 0},   {3, -1},  {3, 1},   {3, -2},  {3, 2},   {3, -3},  {3, 3},   {3, 0}};

namespace {

const float kGather[8][3] = {{2, 0, 2},  {-2, 0, -1}, {2, 0, -1},  {-2, 0, 1},
                             {-2, 0, 2}, {1, 0, -2},  {-1, 0, -2}, {1, 0, 1}};

constexpr WORD DISP_SPLITTING = 0x0040; // the unit is left out of the move map while splitting
constexpr int SIGNAL_APPLY = 2;         // the script's moment to apply the special action
// When the table is full, FindCount returns null for a new pair, which PrepareSummon and
// SummonCountLeft treat as no summons left.
constexpr int MAX_COUNTS = 32;

// One entry per pair of unit and action number, so two units with the same summon action count
// separately.
struct SSummonCount {
    WORD wUnit, wNumber, wLeft;
};
SSummonCount s_aCount[MAX_COUNTS];
int s_nCounts;

// Numbers from 1000 index the unit's own crafts, so 1002 gives the algorithm of aCraft[2]. An
// index past the craft table gives -1, which matches no special action. Smaller numbers are their
// own algorithm number.
int AlgoNumberOf(const SBtObjWork* unit, int number) {
    if (number >= 1000) {
        const int k = number - 1000;
        return k < BT_OWN_CRAFTS ? unit->aCraft[k].wAlgo : -1;
    }
    return number;
}

// The record's count is read once, when the pair is first asked for; later calls find the entry
// with what is left. A missing record gives a count of 0. The returned pointer stays on the same
// entry until ResetSummonState, because entries are not moved.
SSummonCount* FindCount(const SBtObjWork* unit, int number, bool add) {
    for (int i = 0; i < s_nCounts; ++i)
        if (s_aCount[i].wUnit == unit->wNo && s_aCount[i].wNumber == number) return &s_aCount[i];
    if (!add || s_nCounts >= MAX_COUNTS) return nullptr;
    const SMagicData* rec = GetBtlMagicData(unit->wNo, number);
    s_aCount[s_nCounts] = {unit->wNo, static_cast<WORD>(number),
                           static_cast<WORD>(rec ? rec->effect2Value[0] : 0)};
    return &s_aCount[s_nCounts++];
}

// Units numbered from BT_DISP_UNITS up have no script thread to ask. ThreadIdle and GotSignal
// answer true for them, otherwise an algorithm would wait forever.
bool HasBlock(const SBtObjWork* u) {
    return u->wNo < BT_DISP_UNITS;
}
bool ThreadIdle(const SBtObjWork* u) {
    return !HasBlock(u) || g_Battle.IsScriptThreadIdle(u->wNo, 0);
}
bool GotSignal(SBtObjWork* u) {
    return !HasBlock(u) || g_Battle.PopScriptSignal(u->wNo, u->wNo, -1, SIGNAL_APPLY);
}

void CameraGlideTo(const SBtObjWork* u, DWORD ms) {
    const float* p = UnitPos(u);
    const D3DXVECTOR3 goal(p[0], p[1], p[2]);
    g_Camera.StartTargetMove(&goal, ms, 0);
}

// The prepared unit joins the battle: shown, its first motions, a fresh AT delay and its icon.
void BringIn(SBtObjWork* s) {
    s->wFlags &= ~UNIT_EMPTY;
    g_Battle.StartUnitScript(s->wNo, 0, 0, 0);
    g_Battle.StartUnitScript(s->wNo, 1, 0, 0);
    BtFadeInUnit(s, 500.0f);
    s->pDisp->wDispFlags &= ~DISP_NOT_DRAWN;
    // A copied record carries its source's delay, so it is cleared before the new one is added.
    s->dwATDelay = 0;
    AddATDelay(s->wNo, 20);
    SetActionState(ACT_STATE_AFTER, s);
    g_ActTurnWindow.Add2(s, 0);
}

// The AT bar entry goes first, while the unit's record still stands.
void TakeOff(SBtObjWork* u) {
    g_ActTurnWindow.RemoveUnit(u);
    ReleaseUnit(u->wNo);
}

// Also overwrites the travel points, so a copied unit does not carry on with its source's
// movement. They are read back through UnitPos to match the stored position.
void SetPos(SBtObjWork* u, float x, float z) {
    SetUnitPos(u, x, 0.0f, z);
    for (int i = 0; i < 3; ++i)
        u->vTravelStart[i] = u->vTravelEnd[i] = u->vWalkTo[i] = UnitPos(u)[i];
}

// Needs effect1Value[1] matching units in the area around the unit, then copies unit
// effect1Value[0] into a free slot at the unit's place. The copy stays hidden until AlgoCloneUnits
// brings it in.
bool PrepareClone(SBtObjWork* unit, const SMagicData* rec) {
    unit->nTargetX = static_cast<SHORT>(UnitPos(unit)[0]);
    unit->nTargetY = static_cast<SHORT>(UnitPos(unit)[2]);
    const SHORT cell[2] = {unit->nTargetX, unit->nTargetY};
    g_Battle.SelectAreaTargets(unit, -1, cell);
    // The status id is split over two 16-bit values, low half first: 0x0010 and 0x0003 give
    // 0x00030010. An id of 0 accepts any target.
    const DWORD id = rec->effect2Value[0] | static_cast<DWORD>(rec->effect2Value[1]) << 16;
    int count = 0;
    for (int i = 0; i < unit->byTargetCount && i < BT_TARGETS; ++i) {
        const SBtObjWork* t = GetBtlUnit(unit->awTarget[i]);
        if (t && (id == 0 || t->dwStatusId == id)) ++count;
    }
    if (count < rec->effect1Value[1]) {
        DebugLogPrintf("Battle: unit %d finds %d of %d units to merge\n", unit->wNo, count,
                       rec->effect1Value[1]);
        return false;
    }
    const int slot = FindFreeEnemySlot();
    if (slot < 0) return false;
    ResetDispWork(slot);
    ResetUnit(slot);
    SBtObjWork* src = GetBtlUnit(rec->effect1Value[0]);
    if (!src || !IsUnitPresent(*src) || !src->pDisp) return false;
    // The unit steps off the board for the test (its planned destination with it).
    float saved[3], savedEnd[3];
    std::memcpy(saved, unit->pDisp->vPos, sizeof saved);
    std::memcpy(savedEnd, unit->vTravelEnd, sizeof savedEnd);
    // Far off the grid, so the unit's own body does not block the cell it is giving up. This must
    // come before PrepareMoveMap.
    unit->pDisp->vPos[0] = unit->pDisp->vPos[2] = 1000.0f;
    unit->vTravelEnd[0] = unit->vTravelEnd[2] = 1000.0f;
    g_Battle.PrepareMoveMap(src, false, false);
    const bool fits = g_Battle.CanStandAt(src, saved, true);
    // Restored before the result is looked at, so the failing path also leaves the unit where it
    // was.
    std::memcpy(unit->pDisp->vPos, saved, sizeof saved);
    std::memcpy(unit->vTravelEnd, savedEnd, sizeof savedEnd);
    if (!fits) {
        DebugLogPrintf("Battle: unit %d's clone source %d cannot stand at (%.1f %.1f)\n",
                       unit->wNo, src->wNo, saved[0], saved[2]);
        return false;
    }
    CopyUnitRecords(slot, src->wNo);
    SBtObjWork& c = ChrWork[slot];
    // These changes must follow the copy, which overwrites the whole record. Until BringIn clears
    // UNIT_EMPTY, FindFreeEnemySlot still counts this slot as free.
    c.wFlags |= UNIT_EMPTY | SIDE_ENEMY;
    SetPos(&c, saved[0], saved[2]);
    c.pDisp->wDispFlags |= DISP_NOT_DRAWN;
    LoadSymbolTexture(c.dwSymbolTexId, slot);
    MotionInfoDataLoad(slot, c.dwMotionId);
    g_SummonSlot = slot;
    return true;
}

// Reserves a slot and picks a destination cell; the new unit's data is loaded later, in step 3 of
// AlgoSplitUnit. At least 2 HP are needed so that both halves have 1.
bool PrepareSplit(SBtObjWork* unit) {
    if (unit->stLive.dwHp < 2 || !unit->pDisp) return false;
    const int slot = FindFreeEnemySlot();
    if (slot < 0) return false;
    ResetDispWork(slot);
    ResetUnit(slot);
    // Set just for building the map, so the unit does not block the cells around itself.
    unit->pDisp->wDispFlags |= DISP_SPLITTING;
    g_Battle.PrepareMoveMap(unit, true, false);
    unit->pDisp->wDispFlags &= ~DISP_SPLITTING;
    g_BtDispWork[slot].wDispFlags |= DISP_NOT_DRAWN;
    ChrWork[slot].wFlags |= SIDE_ENEMY;
    const float* p = UnitPos(unit);
    int cand[SUMMON_SPIRAL_COUNT];
    int n = 0;
    for (int i = 0; i < SUMMON_SPIRAL_COUNT; ++i) {
        const float q[3] = {p[0] + g_SummonSpiral[i][0], 0.0f, p[2] + g_SummonSpiral[i][1]};
        if (g_Battle.CanStandAt(unit, q, true) && g_Battle.CanReachPoint(unit, q)) cand[n++] = i;
        // Entries 0-7 are the eight neighbours and 8-23 lie two cells out. The search stops after
        // a ring that gave a candidate, so with three open neighbours the draw is among those
        // three. A cell listed twice, such as (2, 1), enters twice and is twice as likely.
        if ((i == 7 || i == 23) && n > 0) break;
    }
    if (n == 0) {
        DebugLogPrintf("Battle: unit %d finds no cell to split to\n", unit->wNo);
        return false;
    }
    const int k = cand[RandomN(n)];
    g_SummonX = static_cast<int32_t>(p[0] + g_SummonSpiral[k][0]);
    g_SummonZ = static_cast<int32_t>(p[2] + g_SummonSpiral[k][1]);
    g_SummonSlot = slot;
    return true;
}

// Draws random cells for the template until one can be stood on, with at most SUMMON_MAX_DRAWS
// tries. The checks come before the slot is reset and the count lowered, so a failure costs the
// unit nothing.
bool PrepareSummon(SBtObjWork* unit, int number, const SMagicData* rec) {
    SSummonCount* left = FindCount(unit, number, true);
    if (!left || left->wLeft == 0) return false;
    const int slot = FindFreeEnemySlot();
    const int e = rec->effect1Value[0];
    if (slot < 0 || !IsSummonTemplateReady(e)) return false;
    SBtObjWork& tpl = ChrWork[BT_TEMPLATE_A + e];
    g_Battle.PrepareMoveMap(&tpl, false, false);
    const float* own = UnitPos(unit);
    // The summoner's own cell, cut to whole numbers (7.6 becomes 7), is excluded from the draw.
    const int ox = static_cast<int>(own[0]), oz = static_cast<int>(own[2]);
    int x = 0, z = 0, draws = 0;
    for (; draws < SUMMON_MAX_DRAWS; ++draws) {
        x = RandomN(BATTLE_GRID);
        z = RandomN(BATTLE_GRID);
        const float q[3] = {static_cast<float>(x), 0.0f, static_cast<float>(z)};
        if ((x != ox || z != oz) && g_Battle.CanStandAt(&tpl, q, true)) break;
    }
    // Reached without a break, so no drawn cell was usable.
    if (draws >= SUMMON_MAX_DRAWS) {
        DebugLogPrintf("%dは、召還座標が見つからず、召還できませんでした\n", unit->wNo);
        return false;
    }
    ResetDispWork(slot);
    ResetUnit(slot);
    CopyUnitRecords(slot, tpl.wNo);
    SBtObjWork& s = ChrWork[slot];
    s.wFlags |= SIDE_ENEMY;
    s.wFlags2 &= ~UNIT2_UNTARGETABLE; // the template stays off the AT bar, the summon joins it
    SetPos(&s, static_cast<float>(x), static_cast<float>(z));
    s.pDisp->fFacing = 180.0f;
    s.pDisp->wDispFlags |= DISP_NOT_DRAWN;
    s.wActState = ACT_STATE_IDLE;
    LoadSymbolTexture(s.dwSymbolTexId, slot);
    MotionInfoDataLoad(slot, s.dwMotionId);
    ++g_Battle.m_bySummons;
    // The count is spent here, at preparation, not when the summon appears. A count of 255 is left
    // alone.
    if (left->wLeft != SUMMON_UNLIMITED) --left->wLeft;
    unit->nTargetX = static_cast<SHORT>(x);
    unit->nTargetY = static_cast<SHORT>(z);
    // The summon becomes the action's single target; clearing the whole list first leaves no
    // earlier target behind.
    for (WORD& t : unit->awTarget)
        t = BT_NO_UNIT;
    unit->awTarget[0] = static_cast<WORD>(slot);
    unit->byTargetCount = 1;
    unit->byTargetIndex = 0;
    g_SummonSlot = slot;
    g_SummonX = x;
    g_SummonZ = z;
    DebugLogPrintf("召還\n");
    DebugLogPrintf("ChrWork[%d] summon on (%d %d)\n", slot, x, z);
    return true;
}

} // namespace

void ResetSummonState() {
    // Setting the count to 0 is enough to drop the entries, since FindCount looks no further than
    // s_nCounts.
    s_nCounts = 0;
    g_SummonSlot = -1;
    g_SummonX = g_SummonZ = 0;
}

// Asking also creates the entry, so a query for a new pair takes a place in the table.
WORD SummonCountLeft(const SBtObjWork* unit, int number) {
    const SSummonCount* c = FindCount(unit, number, true);
    return c ? c->wLeft : 0;
}

// Compares without deducting anything. Having exactly the cost is enough: 30 CP pay for 30, 29 do
// not. An action without a record costs 0, and types other than 2, 3 and 4 pass.
bool CheckActionCost(SBtObjWork* unit, WORD type, WORD number) {
    if (!unit) return false;
    const SMagicData* rec = GetBtlMagicData(unit->wNo, number);
    const WORD cost = rec ? rec->epCost : 0;
    if (type == 3 || type == 4) {
        if (unit->stLive.wCp < cost) {
            DebugLogPrintf("%dを使うには、CPが足りない MyCP[%d] Use[%d]\n", number,
                           unit->stLive.wCp, cost);
            return false;
        }
    } else if (type == 2) {
        // Characters below 15 have the EP cost worked out by CalcArtEpCost; others pay the
        // record's cost as it stands.
        const int need = unit->wChrId < 15 ? CalcArtEpCost(unit->wChrId, cost) : cost;
        if (unit->stLive.wEp < need) {
            DebugLogPrintf("%dを使うには、EPが足りない MyCP[%d] Use[%d]\n", number,
                           unit->stLive.wEp, need);
            return false;
        }
    }
    return true;
}

// Returns the lowest free slot, or -1 when none is free. It does not reserve the slot, so a second
// call before the slot is filled gives the same one.
int FindFreeEnemySlot() {
    for (int i = BT_ENEMY_FIRST; i < BT_SIDE_UNITS; ++i)
        if (ChrWork[i].wFlags & UNIT_EMPTY) return i;
    return -1;
}

bool IsSummonTemplateReady(int e) {
    // The upper bound is included: e may equal BT_TEMPLATE_B - BT_TEMPLATE_A, which names the last
    // template.
    if (e < 0 || e > BT_TEMPLATE_B - BT_TEMPLATE_A) return false;
    const int slot = BT_TEMPLATE_A + e;
    return IsUnitPresent(ChrWork[slot]) && !(g_BtDispWork[slot].wDispFlags & DISP_HIDDEN);
}

// Does more than check: success fills the shared slot, and a summon has already spent a count.
// Call it once for each use of an action.
bool CheckSpecialAction(SBtObjWork* unit, WORD number, SBtActionEntry*) {
    if (!unit) return false;
    const int algo = AlgoNumberOf(unit, number);
    if (algo != 303 && algo != 304 && algo != 308 && algo != 312) return true;
    const SMagicData* rec = GetBtlMagicData(unit->wNo, number);
    if (!rec || !unit->pDisp) return false;
    switch (algo) {
    case 303:
        return PrepareClone(unit, rec);
    case 304:
        return PrepareSplit(unit);
    // Algorithms 308 and 312 end up here; numbers that are not special have already returned true
    // above.
    default:
        return PrepareSummon(unit, number, rec);
    }
}

void CopyUnitRecords(int dst, int src) {
    // A bad slot number, or copying a slot to itself, does nothing and is not reported.
    if (dst == src || dst < 0 || dst >= BT_UNIT_COUNT || src < 0 || src >= BT_UNIT_COUNT) return;
    ChrWork[dst] = ChrWork[src];
    g_BtDispWork[dst] = g_BtDispWork[src];
    // The assignment copied the source's number and pointers too. Without these lines the copy
    // would move and draw through the source's display record.
    ChrWork[dst].wNo = static_cast<WORD>(dst);
    ChrWork[dst].pDisp = &g_BtDispWork[dst];
    g_BtDispWork[dst].pUnit = &ChrWork[dst];
    // What the source was doing is not the copy's.
    ChrWork[dst].wLinkUnit = BT_NO_UNIT;
    ChrWork[dst].wActState = ACT_STATE_IDLE;
    ChrWork[dst].wAlgoStep = 0;
    ChrWork[dst].bActionOver = 0;
}

// --- the special algorithms ---

void AlgoCloneUnits(SBtObjWork* unit) {
    SBtObjWork* s = GetBtlUnit(g_SummonSlot);
    // Step 1 starts the script, 2 waits for its signal, 3 swaps in the clone and removes the other
    // targets, 4 waits for the script to end, and 5 removes the unit itself after a timer.
    switch (unit->wAlgoStep) {
    case 1: {
        unit->nTargetX = static_cast<SHORT>(UnitPos(unit)[0]);
        unit->nTargetY = static_cast<SHORT>(UnitPos(unit)[2]);
        const SHORT cell[2] = {unit->nTargetX, unit->nTargetY};
        // The area is centred on the unit's own cell, as in PrepareClone; step 3 removes units
        // from the list made here.
        g_Battle.SelectAreaTargets(unit, -1, cell);
        for (int i = 0; i < unit->byTargetCount && i < BT_TARGETS; ++i)
            if (SBtObjWork* t = GetBtlUnit(unit->awTarget[i])) t->nTravelTime = 0;
        PlayUnitEntry(unit, unit->byActAnim2);
        unit->wAlgoStep = 2;
        return;
    }
    case 2:
        if (GotSignal(unit)) unit->wAlgoStep = 3;
        return;
    case 3:
        if (!s || s == unit) {
            unit->wAlgoStep = ALGO_FINISHED;
            return;
        }
        BringIn(s);
        for (int i = 0; i < unit->byTargetCount && i < BT_TARGETS; ++i) {
            SBtObjWork* t = GetBtlUnit(unit->awTarget[i]);
            // The unit itself must stay until step 5, because its script and timer drive the
            // remaining steps; the clone has just joined.
            if (t && t != unit && t != s && IsUnitPresent(*t)) TakeOff(t);
        }
        CameraGlideTo(s, 500);
        DebugLogPrintf("Battle: unit %d merges into unit %d\n", unit->wNo, s->wNo);
        unit->wAlgoStep = 4;
        return;
    case 4:
        if (!ThreadIdle(unit)) return;
        SetActionTimer(unit, 0);
        unit->wAlgoStep = 5;
        return;
    case 5:
        if (!StepActionTimer(unit)) return;
        TakeOff(unit);
        unit->wAlgoStep = ALGO_FINISHED;
        return;
    default:
        return;
    }
}

void AlgoSplitUnit(SBtObjWork* unit) {
    SBtObjWork* s = GetBtlUnit(g_SummonSlot);
    switch (unit->wAlgoStep) {
    case 1:
        PlayUnitEntry(unit, unit->byActAnim2);
        unit->wAlgoStep = 2;
        return;
    case 2:
        if (GotSignal(unit)) unit->wAlgoStep = 3;
        return;
    case 3: {
        if (!s || s == unit || !unit->pDisp) {
            unit->wAlgoStep = ALGO_FINISHED;
            return;
        }
        const int slot = s->wNo;
        // The slot is emptied and loaded afresh from the unit's status file, not copied from the
        // unit. If loading fails, the slot is released again and the action ends with the unit
        // unchanged.
        ReleaseUnit(slot);
        if (!LoadUnitStatus(unit->dwStatusId, slot)) {
            DebugLogPrintf("Battle: unit %d cannot split (status file %x)\n", unit->wNo,
                           unit->dwStatusId);
            ReleaseUnit(slot);
            unit->wAlgoStep = ALGO_FINISHED;
            return;
        }
        std::memcpy(s->pDisp->vPos, unit->pDisp->vPos, sizeof s->pDisp->vPos);
        SetPos(s, unit->pDisp->vPos[0], unit->pDisp->vPos[2]);
        s->pDisp->fFacing = unit->pDisp->fFacing;
        // Copied before DISP_SPLITTING is set on the unit below, so the new unit does not inherit
        // that flag.
        s->pDisp->wDispFlags = unit->pDisp->wDispFlags;
        s->pDisp->wDispFlags2 = unit->pDisp->wDispFlags2;
        s->wFlags = unit->wFlags;
        s->wFlags2 = unit->wFlags2;
        SChrStatus& a = unit->stLive;
        // The unit is halved first and the results are then copied, so both end up equal. 101 of
        // 200 HP becomes 50 of 100 for each, the odd point being lost; the floor of 1 keeps small
        // values from reaching 0.
        a.dwHp = std::max<DWORD>(a.dwHp / 2, 1);
        a.dwHpMax = std::max<DWORD>(a.dwHpMax / 2, 1);
        a.wEp = std::max<WORD>(a.wEp / 2, 1);
        a.wEpMax = std::max<WORD>(a.wEpMax / 2, 1);
        s->stLive.dwHp = a.dwHp, s->stLive.dwHpMax = a.dwHpMax;
        s->stLive.wEp = a.wEp, s->stLive.wEpMax = a.wEpMax;
        // The new unit is worth a third of its loaded experience, 300 giving 100, and carries no
        // sepith or drops.
        s->stBase.dwExp /= 3;
        s->stLive.dwExp /= 3;
        s->wParam3 = 0;
        std::memset(s->abySepith, 0, sizeof s->abySepith);
        s->awDrop[0] = s->awDrop[1] = 0;
        s->abyDropRate[0] = s->abyDropRate[1] = 0;
        const SActionFields f = GetActionFields(GetBtlMagicData(unit->wNo, unit->wUseMagic));
        s->dwATDelay = 0;
        AddATDelay(slot, f.wDelay);
        SetActionState(ACT_STATE_AFTER, s);
        g_ActTurnWindow.Add2(s, 0);
        g_Battle.StartUnitScript(slot, 0, 0, 0);
        g_Battle.StartUnitScript(slot, 2, 0, 0);
        unit->pDisp->wDispFlags |= DISP_SPLITTING;
        // The new unit starts on top of the old one, where SetPos put it, and slides to the cell
        // chosen by PrepareSplit.
        StartSlide(s, static_cast<float>(g_SummonX), 0.0f, static_cast<float>(g_SummonZ), 2.0f);
        DebugLogPrintf("Battle: unit %d splits into unit %d at (%d %d)\n", unit->wNo, slot,
                       g_SummonX, g_SummonZ);
        unit->wAlgoStep = 4;
        return;
    }
    case 4:
        // The slide is tested before the script, so it advances on calls where the script is still
        // running.
        if (!s || !StepSlide(s) || !ThreadIdle(unit)) return;
        unit->pDisp->wDispFlags &= ~DISP_SPLITTING;
        PlayUnitEntry(unit, 1);
        PlayUnitEntry(s, 1);
        SetActionTimer(unit, 0);
        unit->wAlgoStep = 5;
        return;
    case 5:
        if (StepActionTimer(unit)) unit->wAlgoStep = ALGO_FINISHED;
        return;
    default:
        return;
    }
}

// The switch is in two parts so that a plain action (byActAnim2 of 1) can start its motion and
// show the summon in the same call: step 1 sets step 3 and breaks into the second switch, which
// reads the step again. Other motions wait in step 2 for the script's signal.
void AlgoChangeUnit(SBtObjWork* unit) {
    SBtObjWork* s = GetBtlUnit(g_SummonSlot);
    const bool plain = unit->byActAnim2 == 1;
    switch (unit->wAlgoStep) {
    case 1:
        PlayUnitEntry(unit, unit->byActAnim2);
        unit->wAlgoStep = plain ? 3 : 2;
        if (plain) break;
        return;
    case 2:
        if (GotSignal(unit)) unit->wAlgoStep = 3;
        return;
    default:
        break;
    }
    switch (unit->wAlgoStep) {
    case 3: {
        if (!s || s == unit || !s->pDisp) {
            unit->wAlgoStep = ALGO_FINISHED;
            return;
        }
        BringIn(s);
        const SMagicData* rec = GetBtlMagicData(unit->wNo, unit->wUseMagic);
        // A non-zero second value ties the summon to the summoner, which SyncLinkedHP acts on. It
        // has to be set after the copy, because CopyUnitRecords clears the link.
        if (rec && rec->effect2Value[1]) s->wLinkUnit = unit->wNo;
        CameraGlideTo(s, 500);
        DebugLogPrintf("Battle: unit %d summons unit %d\n", unit->wNo, s->wNo);
        unit->wAlgoStep = 4;
        return;
    }
    case 4:
        // A plain action waits for the fade alone; others also wait for the unit's script.
        if (!s || !BtIsUnitFadeDone(s) || (!plain && !ThreadIdle(unit))) return;
        SetActionTimer(unit, 0);
        unit->wAlgoStep = 5;
        return;
    case 5:
        if (StepActionTimer(unit)) unit->wAlgoStep = ALGO_FINISHED;
        return;
    default:
        return;
    }
}

// k counts the units moved, not the list positions, so skipped entries use up no place. With the
// unit itself first, then A and B, A gets offset 0 and B offset 1. At most eight units are moved.
void GatherTargets(SBtObjWork* unit, bool keepFacing) {
    if (!unit || !unit->pDisp) return;
    const int targets = std::min<int>(unit->byTargetCount, BT_TARGETS);
    for (int i = 0, k = 0; i < targets && k < 8; ++i) {
        SBtObjWork* t = GetBtlUnit(unit->awTarget[i]);
        if (!t || t == unit || !t->pDisp) continue;
        const float* c = unit->pDisp->vPos;
        SetUnitPos(t, c[0] + kGather[k][0], c[1], c[2] + kGather[k][2]);
        if (!keepFacing) SetFacing(t, 0);
        ++k;
    }
}

// Runs once through the slots in order, so in a chain where slot 8 names 10 and 10 names 12, slot
// 8 takes the HP that 10 had before this pass changed it. If the named unit is absent, the linked
// one keeps its last HP.
void SyncLinkedHP() {
    for (int i = 0; i < BT_SIDE_UNITS; ++i) {
        SBtObjWork& a = ChrWork[i];
        if (!IsUnitPresent(a) || a.wLinkUnit >= BT_SIDE_UNITS) continue;
        const SBtObjWork& b = ChrWork[a.wLinkUnit];
        if (!IsUnitPresent(b) || &b == &a) continue;
        // A unit that is never hit keeps its own HP and drops to 0 once the other unit's turn flag
        // 0x01 is set.
        if (!(a.wFlags2 & UNIT2_NEVER_HIT))
            a.stLive.dwHp = b.stLive.dwHp;
        else if (b.abyTurnFlags[0] & 0x01)
            a.stLive.dwHp = 0;
    }
}
