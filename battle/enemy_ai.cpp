/*
 * Decides what a computer-driven unit does on its turn and starts it. ThinkEnemy hands over to a
 * routine that tries kinds of action in order, and the first to pass its checks sets the action
 * state; ThinkAutoAct chooses between a move and an attack by itself. The pending action is
 * written into the unit before the tests, because they read it from there. The tests share
 * g_Battle's candidate, area and move data, and several overwrite the unit's target list, so the
 * order of calls matters. A decision scope lets one turn reuse its area search.
 */
#include "battle/enemy_ai.h"

#include "battle/action_area.h"
#include "battle/action_state.h"
#include "battle/at_bar.h"
#include "battle/break_map.h"
#include "battle/condition.h"
#include "battle/hit_delay.h"
#include "battle/monster_algo.h"
#include "battle/route_search.h"
#include "battle/summon.h"
#include "battle/target_cursor.h"
#include "core/common.h"
#include "core/debug_log.h"
#include "core/system.h"
#include "render/vec_math.h"
#include <cmath>
#include <cstring>

namespace {

// Start value of the nearest searches, in the same thousandths as JitteredDistance; a unit farther
// away than this is never picked.
constexpr int kFar = 9999000;

bool IsDead(const SBtObjWork* u) {
    return HasCondition(u, CONDITION_DEAD);
}

float Dist(const SBtObjWork* a, const SBtObjWork* b) {
    const float* p = UnitPos(a);
    const float* q = UnitPos(b);
    return GetDistance2D(p[0], p[2], q[0], q[2]);
}

// distance x 1000 plus a draw of RandomN(100): equal distances go either way.
int JitteredDistance(const SBtObjWork* a, const SBtObjWork* b) {
    // A distance of 3.25 becomes 3250 plus 0 to 99, so two units whose distances differ by less
    // than a tenth can change places.
    const int d = static_cast<int>(Dist(a, b) * 1000.0f);
    return d + RandomN(100);
}

WORD AreaShape(const SBtObjWork* unit) {
    WORD shape = 0;
    GetActionArea(unit, &shape, nullptr);
    return shape;
}

WORD AriaTime(const SBtObjWork* unit, WORD number) {
    return GetActionFields(GetBtlMagicData(unit->wNo, number)).wCast;
}

// Puts the entry into the unit before it is known to be usable, since the condition and target
// checks take the action from there. A refused entry stays until the next choice overwrites it.
void SetEntry(SBtObjWork* u, WORD type, const SBtActionEntry& e, int index) {
    u->wActType = type;
    u->wUseMagic = u->wActNo = e.wNumber;
    u->nUseIndex = static_cast<SHORT>(index);
    u->byActAnim1 = e.byAnim1;
    u->byActAnim2 = e.byAnim2;
}

// The AT bar's aria preview and the target display: the first target, or the point of a
// point-area action.
void ShowAriaTarget(SBtObjWork* u) {
    // Shapes from 10 up aim at a cell, so they pass no unit.
    SBtObjWork* first = AreaShape(u) >= 10 ? nullptr : GetBtlUnit(u->awTarget[0]);
    g_Battle.ShowAreaMarker(u, first, true);
}

// The unit's side mask and the opposing one.
WORD OwnSide(const SBtObjWork* u) {
    return (u->wFlags & SIDE_PARTY) ? SIDE_PARTY : SIDE_ENEMY;
}
WORD OpposingSide(const SBtObjWork* u) {
    return (u->wFlags & SIDE_ENEMY) ? SIDE_PARTY : SIDE_ENEMY;
}

// One decision's cache of a point-area action's cells: the board does not change while a unit
// decides, so entries of one action share the cells (the search is the costly part of a turn).
struct SAreaCache {
    DWORD dwDecision; // 0: outside a decision
    int nUnit;
    WORD wNumber, wType;
    SBtCellList cells;
    bool bScored; // the targets at each cell counted (count and distance sum)
    // Indexed like cells.anCell; the contents count only once bScored is set.
    int anCount[BATTLE_GRID_CELLS];
    float afSum[BATTLE_GRID_CELLS];
};
DWORD s_dwDecision = 0; // the running decision; 0 none
DWORD s_dwDecisions = 0;
SAreaCache s_AreaCache{};

struct SDecisionScope {
    // The number 0 is reserved for no decision, so if the counter wraps to 0 it is raised once
    // more.
    SDecisionScope() { s_dwDecision = ++s_dwDecisions ? s_dwDecisions : ++s_dwDecisions; }
    // Ends the cache's life with the decision: units may move before the next one.
    ~SDecisionScope() { s_dwDecision = 0; }
};

// Leaves the area of the unit's current action in g_Battle.m_Area, from the cache if decision,
// unit, action number and type match. Outside a decision s_dwDecision is 0 and the search runs
// afresh.
void BuildAreaCells(SBtObjWork* u, WORD type) {
    CBattle& b = g_Battle;
    SAreaCache& c = s_AreaCache;
    if (s_dwDecision && c.dwDecision == s_dwDecision && c.nUnit == u->wNo &&
        c.wNumber == u->wUseMagic && c.wType == type) {
        std::memcpy(&b.m_Area, &c.cells, sizeof b.m_Area);
        return;
    }
    b.BuildActionArea(u, type);
    // Counts are stored by position in the cell list, so a new list makes the old ones
    // meaningless.
    c.bScored = false;
    c.dwDecision = s_dwDecision;
    c.nUnit = u->wNo;
    c.wNumber = u->wUseMagic;
    c.wType = type;
    std::memcpy(&c.cells, &b.m_Area, sizeof c.cells);
}

void LogDecision(const SBtObjWork* u) {
    DebugLogPrintf(
        "AI: unit %d type %d act %u number %u index %d target %d cell (%d %d) state %u\n", u->wNo,
        u->wAIType, u->wActType, u->wUseMagic, u->nUseIndex, u->byTargetCount ? u->awTarget[0] : -1,
        u->nTargetX, u->nTargetY, u->wActState);
}

} // namespace

// --- the candidate list ---

void BuildAICandidates(SBtObjWork* unit, WORD actType, bool admitDowned) {
    CBattle& b = g_Battle;
    // The list is shared by the whole battle and is rebuilt from nothing here, so a caller must
    // finish with an earlier list first.
    b.ClearCandidates();
    if (!unit) return;
    SBtCandidates& l = b.m_Candidates;
    const WORD flags = GetUnitActionFlags(unit, actType);
    if ((flags & ACTION_FLAG_SELF) && !(flags & (ACTION_FLAG_OPPOSING | ACTION_FLAG_OWN_SIDE))) {
        l.apUnit[l.wCount++] = unit;
    } else {
        // Every unit the action may target, in reach or not: the reach is the target choice's
        // test, and a target out of reach is one to walk toward.
        const WORD side = GetActionSideMask(unit, flags);
        const bool downed = admitDowned || actType == ACT_TYPE_ARTS;
        const bool self = (flags & ACTION_FLAG_SELF) != 0;
        for (int i = 0; i < BT_SIDE_UNITS; ++i)
            if (IsValidTarget(unit, &ChrWork[i], side, downed, self, TAG_NONE, 0) &&
                ChrWork[i].pDisp)
                l.apUnit[l.wCount++] = &ChrWork[i];
    }
    // A drawn unit may aim at nobody but the one that drew it. If that one was not a valid
    // candidate the list ends empty, and a choice from it finds no target.
    if (HasCondition(unit, CONDITION_DRAWN)) {
        SBtObjWork* by = GetBtlUnit(unit->wDrawnBy);
        bool found = false;
        for (int i = 0; i < l.wCount; ++i)
            found |= l.apUnit[i] == by;
        b.ClearCandidates();
        if (found) l.apUnit[l.wCount++] = by;
    }
}

// --- the turn ---

void ThinkWait(SBtObjWork* unit) {
    unit->wUseMagic = 0;
    unit->wActType = ACT_TYPE_WAIT;
    SetActionState(ACT_STATE_WAIT, unit);
}

bool ThinkEscape(SBtObjWork* unit) {
    // Number 4 in wUseMagic marks an escape already under way, so it isn't rolled again.
    if (unit->wUseMagic == 4) return true;
    bool rule = false;
    switch (unit->byEscapeCond) {
    case 1:
        // The threshold is a percentage: with a maximum of 500 and byEscapeHp 20 the rule holds at
        // 100 HP or less.
        rule = unit->stLive.dwHp <= unit->stLive.dwHpMax * unit->byEscapeHp / 100;
        break;
    case 2:
        rule = IsDead(&ChrWork[BT_ENEMY_FIRST]);
        break;
    case 3:
        rule = true;
        break;
    default:
        return false;
    }
    // Even a rule that holds is only a chance, rolled afresh at each decision; with a rate of 0
    // the unit never starts an escape here.
    if (!rule || unit->byEscapeRate == 0 || RandomN(100) >= unit->byEscapeRate) return false;
    unit->wUseMagic = 4;
    StartRunAway(unit);
    return true;
}

// Takes the first art in table order that passes the checks; later entries are fallbacks, not
// rivals.
bool ThinkMagic(SBtObjWork* unit) {
    DebugTrace("ThinkMagic \n");
    if (HasCondition(unit, CONDITION_ARTS_SEAL)) return false;
    for (int i = 0; i < BT_ARTS_USE; ++i) {
        SBtActionEntry& e = unit->aMagicUse[i];
        const WORD number = e.wNumber;
        unit->wUseMagic = unit->wActNo = number;
        unit->wActType = ACT_TYPE_ARTS;
        unit->nUseIndex = static_cast<SHORT>(i);
        // Default animations while the checks run; the entry's own pair replaces them once it is
        // chosen.
        unit->byActAnim1 = 6;
        unit->byActAnim2 = 7;
        // Enemies skip the cost test for arts here, while ThinkCraftTable applies it to both
        // sides.
        if (!(unit->wFlags & SIDE_ENEMY) && !CheckActionCost(unit, ACT_TYPE_ARTS, number)) continue;
        // The condition comes after the cost because testing it can change the unit, such as
        // restarting dwWaited.
        if (!CheckUseCondition(unit, &e)) continue;
        if (!SelectActionTarget(unit, e.byTargetKind, number, ACT_TYPE_ARTS, &e)) continue;
        unit->wActNo = number;
        unit->byActAnim1 = e.byAnim1;
        unit->byActAnim2 = e.byAnim2;
        DebugTrace("使用技　魔法番号[%d] 詠唱時間[%d] 詠唱ｱﾆﾒ[%d]\n", number,
                   AriaTime(unit, number), e.byAnim2);
        ShowAriaTarget(unit);
        // Arts start in the aria state even with a cast time of 0, unlike crafts.
        SetActionState(ACT_STATE_ARIA, unit);
        return true;
    }
    return false;
}

namespace {
// Crafts and S-crafts: the entries of a table in order, with the two-turn substitution.
bool ThinkCraftTable(SBtObjWork* unit, SBtActionEntry* table, int count, WORD type) {
    for (int i = 0; i < count; ++i) {
        SBtActionEntry& e = table[i];
        SetEntry(unit, type, e, i);
        WORD number = e.wNumber;
        if (!CheckActionCost(unit, type, number)) continue;
        if (!CheckUseCondition(unit, &e)) continue;
        // A kind 9 entry takes two turns. Until abyTurnFlags[1] carries 0x04 the unit performs
        // ACTION_CHARGE instead, aimed by the entry's own target rule; CheckUseCondition has
        // already set the bit in abyTurnFlags[0].
        if (e.byCondKind == 9 && !(unit->abyTurnFlags[1] & 0x04)) {
            number = ACTION_CHARGE;
            unit->wUseMagic = unit->wActNo = number;
        }
        if (!SelectActionTarget(unit, e.byTargetKind, number, type, &e)) continue;
        if (type == ACT_TYPE_SCRAFT) {
            DebugTrace("Ｓクラフト　魔法番号[%d] 詠唱時間[%d]\n", number, AriaTime(unit, number));
            SetActionState(ACT_STATE_SCRAFT, unit);
        } else {
            DebugTrace("使用技　魔法番号[%d] 詠唱時間[%d]\n", number, AriaTime(unit, number));
            // A craft without a cast time acts at once; one with it first charges and shows its
            // target as an art does.
            if (AriaTime(unit, number) == 0) {
                SetActionState(ACT_STATE_CRAFT_NOW, unit);
            } else {
                ShowAriaTarget(unit);
                SetActionState(ACT_STATE_CHARGE, unit);
            }
        }
        return true;
    }
    return false;
}
} // namespace

bool ThinkCraft(SBtObjWork* unit) {
    DebugTrace("ThinkCraft\n");
    if (HasCondition(unit, CONDITION_CRAFT_SEAL)) return false;
    return ThinkCraftTable(unit, unit->aCraftUse, BT_CRAFTS_USE, ACT_TYPE_CRAFT);
}

bool ThinkSCraft(SBtObjWork* unit) {
    DebugTrace("ThinkSCraft\n");
    if (HasCondition(unit, CONDITION_CRAFT_SEAL)) return false;
    return ThinkCraftTable(unit, unit->aSCraftUse, BT_SCRAFTS_USE, ACT_TYPE_SCRAFT);
}

// Returns false under CONDITION_CRAFT_SEAL, which therefore blocks the plain attack as well as
// crafts, leaving arts and movement.
bool ThinkAttack(SBtObjWork* unit) {
    DebugTrace("ThinkAttack Obj[%d]\n", unit->wNo);
    if (HasCondition(unit, CONDITION_CRAFT_SEAL)) return false;
    SBtActionEntry& e = unit->AttackUse;
    SetEntry(unit, ACT_TYPE_ATTACK, e, -1);
    if (!CheckUseCondition(unit, &e)) return false;
    if (!SelectActionTarget(unit, e.byTargetKind, e.wNumber, ACT_TYPE_ATTACK, &e)) return false;
    DebugTrace("%d はターゲット%dを攻撃\n", unit->wNo, unit->awTarget[0]);
    SetActionState(ACT_STATE_ATTACK, unit);
    return true;
}

namespace {
// A move to the travel's end cell.
void StartMoveAct(SBtObjWork* unit) {
    // vTravelEnd must hold the destination before this call; its coordinates are cut to whole
    // cells for the target.
    unit->wUseMagic = 0;
    unit->wActType = ACT_TYPE_MOVE;
    unit->nTargetX = static_cast<SHORT>(unit->vTravelEnd[0]);
    unit->nTargetY = static_cast<SHORT>(unit->vTravelEnd[2]);
    SetActionState(ACT_STATE_MOVE, unit);
}
} // namespace

bool ThinkMove(SBtObjWork* unit) {
    DebugTrace("ThinkMove \n");
    CBattle& b = g_Battle;
    // A move target can be left from an earlier step: SelectActionTarget stores one that a craft
    // or art could not reach, and the unit then walks toward it. Without one, the drawing unit or
    // else the nearest attack candidate is taken.
    if (unit->wMoveTarget == BT_NO_UNIT) {
        if (HasCondition(unit, CONDITION_DRAWN)) {
            unit->wMoveTarget = unit->wDrawnBy;
        } else {
            SetEntry(unit, ACT_TYPE_ATTACK, unit->AttackUse, -1);
            BuildAICandidates(unit, ACT_TYPE_ATTACK, true);
            unit->wMoveTarget =
                static_cast<WORD>(SelectTargetByMode(b.m_Candidates, unit, 2, 0, 0));
        }
    }
    SBtObjWork* target = GetBtlUnit(unit->wMoveTarget);
    // Forgetting an absent target lets the next decision choose anew instead of failing on it
    // again.
    if (!target || !IsUnitPresent(*target)) {
        unit->wMoveTarget = BT_NO_UNIT;
        return false;
    }
    if (GetUnitMOV(unit) == 0.0f) return false;
    // Target choices can have rebuilt the map with another radius or reach, as CollectStandCells
    // does, so it is prepared again for plain movement.
    b.PrepareMoveMap(unit, true, true);
    MoveTowardUnit(unit, target);
    DebugTrace("%d はTgt[%d] (%d %d)に移動\n", unit->wNo, unit->wMoveTarget,
               static_cast<int>(unit->vTravelEnd[0]), static_cast<int>(unit->vTravelEnd[2]));
    StartMoveAct(unit);
    return true;
}

namespace {
// Escape, the S-craft, crafts and arts (arts first when asked), the attack, a move; else the wait.
void ThinkInOrder(SBtObjWork* unit, bool magicFirst) {
    // Each Think call both tests and starts its action, so a true result must end the chain or a
    // second action would overwrite the first.
    if (ThinkEscape(unit)) {
        DebugTrace("ThinkRunaway \n");
        return;
    }
    if (ThinkSCraft(unit)) return;
    if (magicFirst ? ThinkMagic(unit) || ThinkCraft(unit) : ThinkCraft(unit) || ThinkMagic(unit))
        return;
    if (ThinkAttack(unit) || ThinkMove(unit)) return;
    DebugLogPrintf("%d はターゲットを見つけられません\n", unit->wNo);
    ThinkWait(unit);
}
} // namespace

void ThinkRunaway(SBtObjWork* unit) {
    ThinkInOrder(unit, false);
}

void ThinkRunawayMagicFirst(SBtObjWork* unit) {
    ThinkInOrder(unit, true);
}

void ThinkPartyAI(SBtObjWork* unit) {
    // This routine tries neither escape nor S-crafts, and instead of waiting it moves to a
    // randomly picked cell.
    if (ThinkCraft(unit) || ThinkMagic(unit) || ThinkAttack(unit)) return;
    CBattle& b = g_Battle;
    b.PrepareMoveMap(unit, true, true);
    b.BuildThreatMap(unit);
    b.PickRandomMoveCell(unit);
    StartMoveAct(unit);
}

void ThinkEnemy(SBtObjWork* unit) {
    if (!unit || !unit->pDisp) return;
    // Lives to the end of the function, so the area cells found for one entry can serve later
    // entries with the same action.
    SDecisionScope decision;
    g_Battle.PrepareMoveMap(unit, true, true);
    switch (unit->wAIType) {
    case 0:
        ThinkRunaway(unit);
        break;
    case 1:
        ThinkPartyAI(unit);
        break;
    case 2:
    case 16:
    case 17:
        ThinkRunawayMagicFirst(unit);
        break;
    case 10:
        AlgoCraftUser(unit);
        break;
    case 12:
        AlgoDoubleStrike(unit);
        break;
    case 15:
        AlgoFourGun(unit);
        break;
    case 18:
        AlgoFinalBoss(unit);
        break;
    default:
        // An AI type without a routine waits: an action state left as it was could hold the
        // action phase for ever.
        DebugLogPrintf("AI: unit %d has AI type %u without a routine and waits\n", unit->wNo,
                       unit->wAIType);
        ThinkWait(unit);
        break;
    }
    // A routine that chose nothing leaves the unit idle; it waits.
    if (unit->wActState == ACT_STATE_IDLE) ThinkWait(unit);
    LogDecision(unit);
    PreviewInit(unit, unit->wActType, unit->wUseMagic,
                unit->wActState == ACT_STATE_ARIA || unit->wActState == ACT_STATE_CHARGE);
}

void ThinkAutoAct(SBtObjWork* unit) {
    if (!unit || !unit->pDisp) return;
    SDecisionScope decision;
    CBattle& b = g_Battle;
    b.PrepareMoveMap(unit, true, true);
    // Movement is forced when the attack is sealed or, unless wAIType is 0xFF, when the attack
    // entry has no condition kind. Otherwise RandomN(100) > 80 holds for 81 to 99, so the unit
    // moves in 19 of 100 cases.
    bool move = HasCondition(unit, CONDITION_CRAFT_SEAL) ||
                (unit->wAIType != 0xFF && unit->AttackUse.byCondKind == 0);
    if (!move) move = RandomN(100) > 80;
    if (move) {
        SHORT cells[BATTLE_GRID_CELLS][2];
        int n = 0;
        for (int z = 0; z < BATTLE_GRID; ++z)
            for (int x = 0; x < BATTLE_GRID; ++x) {
                const float cell[3] = {static_cast<float>(x), 0.0f, static_cast<float>(z)};
                if (!b.CanReachPoint(unit, cell)) continue;
                cells[n][0] = static_cast<SHORT>(x);
                cells[n][1] = static_cast<SHORT>(z);
                ++n;
            }
        const float* p = UnitPos(unit);
        // The unit's own position is the default end, so with no reachable cell it stays where it
        // is.
        unit->vTravelEnd[0] = p[0], unit->vTravelEnd[1] = 0.0f, unit->vTravelEnd[2] = p[2];
        if (n > 0) {
            const int k = RandomN(static_cast<WORD>(n));
            unit->vTravelEnd[0] = cells[k][0];
            unit->vTravelEnd[2] = cells[k][1];
        }
    } else {
        SetEntry(unit, ACT_TYPE_ATTACK, unit->AttackUse, -1);
        // Its own side comes first: the nearest ally in reach is struck, and an opponent only if
        // there is none.
        int t = NearestUnit(unit, 1, true);
        if (t == BT_NO_UNIT) t = NearestUnit(unit, 0, true);
        if (t != BT_NO_UNIT) {
            ClearTargetList(unit);
            AddTarget(unit, t);
            SetActionState(ACT_STATE_ATTACK, unit);
            LogDecision(unit);
            PreviewInit(unit, unit->wActType, unit->wUseMagic);
            return;
        }
        // With nobody in reach the unit walks toward the nearest unit of either side.
        const int far = NearestUnit(unit, 2, false);
        if (SBtObjWork* f = GetBtlUnit(far)) MoveTowardUnit(unit, f);
    }
    unit->wActType = ACT_TYPE_MOVE;
    unit->wUseMagic = 0;
    SetActionState(ACT_STATE_MOVE, unit);
    LogDecision(unit);
    PreviewInit(unit, unit->wActType, unit->wUseMagic);
}

// --- use conditions ---

bool CheckUseCondition(SBtObjWork* unit, SBtActionEntry* entry) {
    if (!unit || !entry) return false;
    const DWORD p1 = entry->dwCond[0], p2 = entry->dwCond[1];
    const SChrStatus& s = unit->stLive;
    const WORD type = unit->wActType;
    CBattle& b = g_Battle;
    // c is the percentage rolled at the end. It stays 0 when the condition fails, and a roll from
    // 0 to 99 is never below 0, while 100 passes without fail. Some tests change the unit as a
    // side effect, so this isn't a free query.
    int c = 0;
    // Tests the units this action could target, so the shared candidate list is replaced on the
    // way.
    auto inList = [&](bool downed, auto test) {
        BuildAICandidates(unit, type, downed);
        for (int i = 0; i < b.m_Candidates.wCount; ++i)
            if (test(b.m_Candidates.apUnit[i])) return true;
        return false;
    };
    // Looks at all present opponents, including fallen ones and those the action couldn't target.
    auto opposing = [&](auto test) {
        const WORD side = OpposingSide(unit);
        for (int i = 0; i < BT_UNIT_COUNT; ++i) {
            const SBtObjWork& o = ChrWork[i];
            if (IsUnitPresent(o) && (o.wFlags & side) && test(o)) return true;
        }
        return false;
    };
    switch (entry->byCondKind) {
    case 1:
        c = 100;
        break;
    case 2:
        c = entry->byChance;
        break;
    case 3:
        // In 64 bits: an HP max above 655 would overflow a 16-bit product.
        if (static_cast<uint64_t>(s.dwHp) * 100 <= static_cast<uint64_t>(s.dwHpMax) * p1)
            c = entry->byChance;
        break;
    case 4:
        if (unit->abyTurnFlags[1] & 0x01) c = entry->byChance;
        break;
    case 5:
        if (unit->abyTurnFlags[1] & 0x02) c = entry->byChance;
        break;
    case 6:
        // p1 is a distance in thousandths measured from the unit's edge, p2 the number of
        // opponents wanted: 3000 with a radius of 0.5 searches 3.5 around the centre.
        if (static_cast<DWORD>(CountOpponentsWithin(unit, p1 * 0.001f + unit->fRadius)) >= p2)
            c = entry->byChance;
        break;
    case 7:
        if (static_cast<DWORD>(CountOpponentsBeyond(unit, p1 * 0.001f + unit->fRadius)) >= p2)
            c = entry->byChance;
        break;
    case 8:
        // The waiting time restarts before the chance is rolled, so with p2 at 1 a refused roll
        // also has to wait again.
        if (unit->dwWaited >= p1) {
            if (p2 == 1) unit->dwWaited = 0;
            c = entry->byChance;
        }
        DebugTrace("時間(data0)の経過で発動 %d %d\n", p1, unit->dwWaited);
        break;
    case 9:
        // The second turn is certain. On the first the chance is rolled, and 0x04 is noted in
        // abyTurnFlags[0] before the outcome of the roll or the target choice is known.
        if (unit->abyTurnFlags[1] & 0x04) {
            c = 100;
        } else {
            unit->abyTurnFlags[0] |= 0x04;
            c = entry->byChance;
        }
        break;
    case 10:
        if (s.wCp >= p1) c = entry->byChance;
        break;
    case 13:
        if (inList(true, [&](const SBtObjWork* u) {
                return static_cast<uint64_t>(u->stLive.dwHp) * 100 <=
                       static_cast<uint64_t>(u->stLive.dwHpMax) * p1;
            })) {
            DebugTrace("HPが少ない %d\n", p1);
            c = entry->byChance;
        }
        break;
    case 14: {
        DWORD n = 0;
        // Counts the fallen of the unit's own side: the three masks meet in a side bit only if
        // both units share it.
        for (const SBtObjWork& o : ChrWork)
            if (IsUnitPresent(o) && (o.wFlags & unit->wFlags & SIDE_BOTH) && IsDead(&o)) ++n;
        if (n >= p1) c = entry->byChance;
        break;
    }
    case 15:
        if (inList(false, [](const SBtObjWork* u) { return u->wActState == ACT_STATE_ARIA; }))
            c = entry->byChance;
        break;
    case 19:
        // p1 is a mask of conditions, and one shared bit is enough; kind 20 wants a unit with none
        // of them.
        if (inList(true, [&](const SBtObjWork* u) { return (u->dwCondMask & p1) != 0; }))
            c = entry->byChance;
        break;
    case 20:
        if (inList(true, [&](const SBtObjWork* u) { return (u->dwCondMask & p1) == 0; }))
            c = entry->byChance;
        break;
    case 21:
        if (inList(true,
                   [&](const SBtObjWork* u) { return u->wNo == p2 && (u->dwCondMask & p1) == 0; }))
            c = entry->byChance;
        break;
    case 24:
        // This kind skips the chance roll and the final CheckSpecialAction; its own check decides.
        if (p1 != 1 && p1 != 2) return false;
        DebugTrace("分身する\n");
        return Algo04530_Craft00_Check(unit, entry);
    case 25:
        if (opposing([](const SBtObjWork& o) { return o.wActState == ACT_STATE_ARIA; }))
            c = entry->byChance;
        break;
    case 26: {
        static const int kAround[8][2] = {{1, 0}, {-1, 0}, {0, 1},   {0, -1},
                                          {1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
        // Counts the neighbouring cells where the unit can't stand, so p1 at 8 asks for a unit
        // shut in on all sides.
        const float* m = unit->pDisp->vModelPos;
        DWORD n = 0;
        for (const auto& d : kAround) {
            const float cell[3] = {m[0] + d[0], 0.0f, m[2] + d[1]};
            if (!b.CanStandAt(unit, cell, true)) ++n;
        }
        if (n >= p1) c = entry->byChance;
        break;
    }
    case 27:
        if (opposing([&](const SBtObjWork& o) { return o.stLive.wCp >= p1; })) c = entry->byChance;
        break;
    default:
        break;
    }
    if (RandomN(100) >= c) return false;
    // A special rule for the action may still refuse it after the roll has passed.
    return CheckSpecialAction(unit, entry->wNumber, entry);
}

// --- target choice ---

int SelectTargetByMode(const SBtCandidates& list, SBtObjWork* unit, int mode, DWORD p1, DWORD p2) {
    // The result is a unit number, not a position in the list, and BT_NO_UNIT when the mode finds
    // nobody.
    const int n = list.wCount < BT_UNIT_COUNT ? list.wCount : BT_UNIT_COUNT;
    if (n == 0 || !unit) return BT_NO_UNIT;
    int pick = BT_NO_UNIT;
    auto nearest = [&](auto take) {
        int best = kFar;
        for (int i = 0; i < n; ++i) {
            const SBtObjWork* u = list.apUnit[i];
            if (!u || !take(u)) continue;
            const int d = JitteredDistance(unit, u);
            if (d <= best) best = d, pick = u->wNo;
        }
    };
    auto randomAmong = [&](auto take) {
        int kept[BT_UNIT_COUNT], k = 0;
        for (int i = 0; i < n; ++i)
            if (list.apUnit[i] && take(list.apUnit[i])) kept[k++] = list.apUnit[i]->wNo;
        if (k) pick = kept[RandomN(static_cast<WORD>(k))];
    };
    auto all = [](const SBtObjWork*) { return true; };
    switch (mode) {
    case 0:
        pick = list.apUnit[RandomN(static_cast<WORD>(n))]->wNo;
        break;
    case 1:
        if (unit->wSharedTarget != BT_NO_UNIT)
            for (int i = 0; i < n; ++i)
                if (list.apUnit[i]->wNo == unit->wSharedTarget) pick = unit->wSharedTarget;
        break;
    case 2:
        nearest(all);
        break;
    case 3: {
        int best = 0;
        for (int i = 0; i < n; ++i) {
            const int d = JitteredDistance(unit, list.apUnit[i]);
            if (d >= best) best = d, pick = list.apUnit[i]->wNo;
        }
        break;
    }
    case 4:
        nearest([](const SBtObjWork* u) { return u->byAIClass == 0; });
        break;
    case 5:
        nearest([](const SBtObjWork* u) { return u->byAIClass != 0; });
        break;
    case 6:
        // Looks for the worst wounded by maximum over current HP: 400/100 gives 4 and beats
        // 300/150, which gives 2. A ratio of 1 is unhurt and skipped, so a healthy list yields
        // nobody. With p1 at 1 the unit numbered p2 is the one choice, if hurt.
        if (p1 == 0) {
            float best = 0.0f;
            for (int i = 0; i < n; ++i) {
                const SBtObjWork* u = list.apUnit[i];
                // A downed unit has no ratio (HP 0).
                if (u->stLive.dwHp == 0 || IsDead(u)) continue;
                const float r = static_cast<float>(u->stLive.dwHpMax) / u->stLive.dwHp;
                if (r != 1.0f && r >= best) best = r, pick = u->wNo;
            }
        } else if (p1 == 1) {
            for (int i = 0; i < n; ++i) {
                const SBtObjWork* u = list.apUnit[i];
                if (u->wNo == p2 && u->stLive.dwHp != u->stLive.dwHpMax) pick = u->wNo;
            }
        }
        break;
    case 7: {
        // Starting at 1 leaves out units with 0 HP; on equal HP the later unit in the list wins.
        DWORD best = 1;
        for (int i = 0; i < n; ++i)
            if (list.apUnit[i]->stLive.dwHp >= best)
                best = list.apUnit[i]->stLive.dwHp, pick = list.apUnit[i]->wNo;
        break;
    }
    case 8: {
        DWORD best = 0xFFFFFFFF;
        for (int i = 0; i < n; ++i)
            if (list.apUnit[i]->dwATDelay <= best)
                best = list.apUnit[i]->dwATDelay, pick = list.apUnit[i]->wNo;
        DebugTrace("AT少ない %d\n", pick);
        break;
    }
    case 9: {
        DWORD best = 0;
        for (int i = 0; i < n; ++i)
            if (list.apUnit[i]->dwATDelay >= best)
                best = list.apUnit[i]->dwATDelay, pick = list.apUnit[i]->wNo;
        break;
    }
    case 10:
        nearest([](const SBtObjWork* u) { return u->wActState == ACT_STATE_ARIA; });
        break;
    case 11: {
        // Cell-aimed areas are handled by PickAreaCentre, so no unit is chosen for them.
        if (AreaShape(unit) >= 10) break;
        int best = -1;
        SBtObjWork* kept[BT_UNIT_COUNT];
        for (int i = 0; i < n; ++i)
            kept[i] = list.apUnit[i]; // the list may be the battle's own, which areas leave alone
        for (int i = 0; i < n; ++i) {
            // Each trial overwrites the unit's target list, which ends up holding the last trial
            // and not necessarily the winner's; SelectActionTarget collects again for the pick.
            g_Battle.SelectAreaTargets(unit, kept[i]->wNo, nullptr);
            if (unit->byTargetCount > best) best = unit->byTargetCount, pick = kept[i]->wNo;
        }
        break;
    }
    case 12:
        for (int i = 0; i < n; ++i)
            if (IsDead(list.apUnit[i])) pick = list.apUnit[i]->wNo;
        break;
    case 13:
        for (int i = 0; i < n; ++i)
            if (list.apUnit[i]->dwCondMask & p1) pick = list.apUnit[i]->wNo;
        break;
    case 14:
        randomAmong([&](const SBtObjWork* u) { return (u->dwCondMask & p1) == 0; });
        break;
    case 15: {
        int best = -1;
        for (int i = 0; i < n; ++i)
            if (list.apUnit[i]->stLive.wCp >= best)
                best = list.apUnit[i]->stLive.wCp, pick = list.apUnit[i]->wNo;
        break;
    }
    case 16: {
        const float r = p1 * 0.001f + unit->fRadius;
        randomAmong([&](const SBtObjWork* u) { return Dist(unit, u) >= r; });
        break;
    }
    default:
        break;
    }
    return pick;
}

namespace {
// The targets of the unit's area at a cell.
int CollectAreaAt(SBtObjWork* unit, int x, int z) {
    // Moves the unit's target cell and replaces its target list as side effects. Callers that try
    // several cells must set the final cell themselves.
    unit->nTargetX = static_cast<SHORT>(x);
    unit->nTargetY = static_cast<SHORT>(z);
    const SHORT cell[2] = {static_cast<SHORT>(x), static_cast<SHORT>(z)};
    g_Battle.SelectAreaTargets(unit, -1, cell);
    return unit->byTargetCount;
}

// Target kinds 1 and 4: a target shared by the enemies of one status file.
int SharedTarget(SBtObjWork* unit, const SBtCandidates& list) {
    // The first enemy with the same dwStatusId whose shared target is still a candidate decides
    // for this unit too. If none has one, a random candidate is drawn and stored on this unit for
    // the others to find.
    for (int i = BT_ENEMY_FIRST; i < BT_SIDE_UNITS; ++i) {
        const SBtObjWork& o = ChrWork[i];
        if (!IsUnitPresent(o) || o.dwStatusId != unit->dwStatusId) continue;
        if (o.wSharedTarget != BT_NO_UNIT && IsUnitTargetable(list, o.wSharedTarget))
            return o.wSharedTarget;
    }
    const int t = SelectTargetByMode(list, unit, 0, 0, 0);
    unit->wSharedTarget = static_cast<WORD>(t);
    return t;
}
} // namespace

// A true result means the choice succeeded and the action may start. Kinds that pick one unit from
// a candidate list go on to the reach test below the switch, which can still refuse it; those that
// choose a cell or an area fill in the unit themselves and return at once.
bool SelectActionTarget(SBtObjWork* unit, int kind, WORD number, WORD actType,
                        SBtActionEntry* entry) {
    if (!unit || !unit->pDisp) return false;
    CBattle& b = g_Battle;
    // AreaShape gets nothing but the unit, so the number must be stored first.
    unit->wUseMagic = number;
    const WORD shape = AreaShape(unit);
    if (shape == 50) {
        ClearTargetList(unit);
        unit->byParam11 = 0;
        return true;
    }
    if (kind == TARGET_KIND_NONE) return true;
    const DWORD p1 = entry ? entry->dwTarget[0] : 0, p2 = entry ? entry->dwTarget[1] : 0;
    // A reference to the battle's own list, so it shows what the latest BuildAICandidates made.
    const SBtCandidates& list = b.m_Candidates;
    int target = BT_NO_UNIT;
    bool reachTest = true;
    switch (kind) {
    case 0:
        BuildAICandidates(unit, actType, p1 != 0);
        target = SelectTargetByMode(list, unit, 2, 0, 0);
        break;
    case 1:
    case 4:
        BuildAICandidates(unit, actType, true);
        target = SharedTarget(unit, list);
        break;
    case 2:
    case 3:
        BuildAICandidates(unit, actType, true);
        target = SelectTargetByMode(list, unit, kind == 2 ? 5 : 4, 0, 0);
        // If the wanted class is absent, the nearest candidate of either class will do.
        if (target == BT_NO_UNIT) target = SelectTargetByMode(list, unit, 2, 0, 0);
        break;
    case 5:
        BuildAICandidates(unit, actType, true);
        target = SelectTargetByMode(list, unit, 6, 0, 0);
        break;
    case 6:
        BuildAICandidates(unit, actType, true);
        target = SelectTargetByMode(list, unit, 7, 0, 0);
        break;
    case 7: {
        // A minimum of 0 is read as 1, so an area that hits nobody is refused.
        const DWORD need = p1 ? p1 : 1;
        DebugTrace("OBJSEL_MULTI %d %d %d\n", unit->wNo, number, need);
        if (shape >= 10) {
            BuildAreaCells(unit, actType);
            PickAreaCentre(unit);
            const SHORT cell[2] = {unit->nTargetX, unit->nTargetY};
            // Collected again for the winning cell: PickAreaCentre leaves the list of the last
            // cell it tried, or on a replay doesn't collect at all.
            b.SelectAreaTargets(unit, -1, cell);
            return unit->byTargetCount >= need;
        }
        BuildAICandidates(unit, actType, false);
        target = SelectTargetByMode(list, unit, 11, 0, 0);
        if (target != BT_NO_UNIT) {
            b.SelectAreaTargets(unit, target, nullptr);
            if (unit->byTargetCount < need) return false;
        }
        break;
    }
    case 8:
        BuildAICandidates(unit, actType, p1 != 0);
        target = SelectTargetByMode(list, unit, 0, 0, 0);
        break;
    case 9:
        BuildAICandidates(unit, actType, p1 != 0);
        target = SelectTargetByMode(list, unit, 3, 0, 0);
        break;
    case 10:
        BuildAICandidates(unit, actType, false);
        target = SelectTargetByMode(list, unit, 8, 0, 0);
        break;
    case 11:
        BuildAICandidates(unit, actType, false);
        target = SelectTargetByMode(list, unit, 10, 0, 0);
        break;
    case 12:
        ClearTargetList(unit);
        AddTarget(unit, unit->wNo);
        unit->nTargetX = static_cast<SHORT>(UnitPos(unit)[0]);
        unit->nTargetY = static_cast<SHORT>(UnitPos(unit)[2]);
        return true;
    case 13:
        BuildAICandidates(unit, actType, true);
        target = SelectTargetByMode(list, unit, 6, p1, p2);
        break;
    case 14:
        // Without an entry one target is required; with one, p1 is taken as it stands, so 0
        // accepts an empty area.
        return CollectAreaAt(unit, static_cast<int>(UnitPos(unit)[0]),
                             static_cast<int>(UnitPos(unit)[2])) >=
               static_cast<int>(entry ? p1 : 1);
    case 15:
        BuildAICandidates(unit, actType, false);
        target = SelectTargetByMode(list, unit, 9, 0, 0);
        break;
    case 16:
        BuildAICandidates(unit, actType, true);
        target = SelectTargetByMode(list, unit, 0, 0, 0);
        reachTest = false;
        break;
    case 17:
        BuildAICandidates(unit, actType, p1 != 0);
        target = SelectTargetByMode(list, unit, 12, 0, 0);
        break;
    case 18:
        // A fixed cell, accepted even when nobody stands in the area.
        CollectAreaAt(unit, 8, 8);
        return true;
    case 19:
        BuildAICandidates(unit, actType, true);
        target = SelectTargetByMode(list, unit, 13, p1, 0);
        reachTest = false;
        break;
    case 20:
        BuildAICandidates(unit, actType, p1 != 0);
        target = SelectTargetByMode(list, unit, 15, 0, 0);
        break;
    case 21:
        BuildAICandidates(unit, actType, false);
        target = SelectTargetByMode(list, unit, 16, p1, 0);
        break;
    case 22: {
        // The area around the unit, the target cell left as it is.
        const SHORT cell[2] = {static_cast<SHORT>(UnitPos(unit)[0]),
                               static_cast<SHORT>(UnitPos(unit)[2])};
        b.SelectAreaTargets(unit, -1, cell);
        return unit->byTargetCount >= p1;
    }
    case 23: {
        if (!PickFleeCell(unit, 0, 0.0f)) {
            DebugTrace("テレポートできる場所が見つからない\n");
            return false;
        }
        // The cell is the real goal here, but the nearest opponent is still entered as target if
        // there is one.
        const int near = NearestUnit(unit, 0, false);
        ClearTargetList(unit);
        if (near != BT_NO_UNIT) AddTarget(unit, near);
        DebugTrace("テレポートできる場所が見るかった (%d %d)\n", unit->nTargetX, unit->nTargetY);
        return true;
    }
    case 25: {
        const float r = GetActionReach(unit, false);
        if (!PickChargeCell(unit, p1, p2, r)) {
            DebugTrace("突進できる場所が見つからない 射程(%d)\n", static_cast<int>(r));
            return false;
        }
        DebugTrace("突進できる場所が見るかった 射程%d (%d %d)\n", static_cast<int>(r),
                   unit->nTargetX, unit->nTargetY);
        // PickChargeCell tried the cells one after another, so the targets are gathered again for
        // the one it kept.
        CollectAreaAt(unit, unit->nTargetX, unit->nTargetY);
        return true;
    }
    case 26:
        if (!PickBreakCell(unit)) {
            DebugTrace("マップ破壊できる場所が見つからない\n");
            return false;
        }
        DebugTrace("マップ破壊できる場所が見つかった　 (%d %d)\n", unit->nTargetX, unit->nTargetY);
        return true;
    case 24:
        BuildAICandidates(unit, actType, p2 != 0);
        target = SelectTargetByMode(list, unit, 14, p1, 0);
        break;
    default:
        return false;
    }
    DebugTrace("target_idx = %d\n", target);
    SBtObjWork* t = GetBtlUnit(target);
    if (!t || !IsUnitPresent(*t)) return false;
    const bool noTestShape = shape == 4 || shape == 5 || shape == 11 || shape == 12 ||
                             shape == 13 || shape == 14 || shape == 16;
    // Kind 13 is tested even for the shapes that are otherwise exempt, while kinds 16 and 19 have
    // switched the test off.
    if (kind == 13 || (reachTest && !noTestShape)) {
        float cell[3];
        if (!b.FindApproachCell(unit, t, cell)) {
            DebugTrace("ターゲットあり %d　でも届かない 射程 %f\n", target,
                       static_cast<double>(GetActionReach(unit, false)));
            // Remembered so that ThinkMove can bring the unit closer if nothing else is usable
            // this turn.
            if (actType != ACT_TYPE_ATTACK) unit->wMoveTarget = static_cast<WORD>(target);
            return false;
        }
    }
    ClearTargetList(unit);
    AddTarget(unit, target);
    unit->nTargetX = static_cast<SHORT>(t->pDisp->vModelPos[0]);
    unit->nTargetY = static_cast<SHORT>(t->pDisp->vModelPos[2]);
    // Unit-aimed shapes collect around the target, cell-aimed ones around the cell it stands on.
    if (shape < 10) {
        b.SelectAreaTargets(unit, target, nullptr);
    } else {
        const SHORT cell[2] = {unit->nTargetX, unit->nTargetY};
        b.SelectAreaTargets(unit, -1, cell);
    }
    return true;
}

// --- positions ---

namespace {
// The living opponents within the radius (both ends counted), or at it and beyond.
int CountOpponents(const SBtObjWork* unit, float radius, bool within) {
    const WORD side = OpposingSide(unit);
    int n = 0;
    for (int i = BT_SIDE_UNITS - 1; i >= 0; --i) {
        const SBtObjWork& o = ChrWork[i];
        if (!IsUnitPresent(o) || !(o.wFlags & side) || IsDead(&o) || !o.pDisp) continue;
        const float d = Dist(unit, &o);
        if (within ? d * d <= radius * radius : d * d >= radius * radius) ++n;
    }
    return n;
}
} // namespace

int CountOpponentsWithin(const SBtObjWork* unit, float radius) {
    return CountOpponents(unit, radius, true);
}

int CountOpponentsBeyond(const SBtObjWork* unit, float radius) {
    return CountOpponents(unit, radius, false);
}

// Widening fRadius asks for cells with extraRadius more room, because the map and the standing
// test get the size from the unit. It has to be restored before returning. The battle's move map
// is left as built for the wider unit.
int CollectStandCells(SBtStandCells* out, SBtObjWork* unit, float extraRadius, bool flood) {
    out->nCount = 0;
    const float saved = unit->fRadius;
    unit->fRadius += extraRadius;
    CBattle& b = g_Battle;
    b.PrepareMoveMap(unit, flood, true);
    for (int z = BATTLE_GRID - 1; z >= 0; --z)
        for (int x = BATTLE_GRID - 1; x >= 0; --x) {
            const float cell[3] = {static_cast<float>(x), 0.0f, static_cast<float>(z)};
            if (!b.CanStandAt(unit, cell, true)) continue;
            out->anCell[out->nCount][0] = static_cast<SHORT>(x);
            out->anCell[out->nCount][1] = static_cast<SHORT>(z);
            ++out->nCount;
        }
    unit->fRadius = saved;
    return out->nCount;
}

void PlaceUnitRandom(SBtObjWork* unit, bool flood) {
    SBtStandCells cells;
    if (CollectStandCells(&cells, unit, 0.0f, flood) == 0) return;
    const int k = RandomN(static_cast<WORD>(cells.nCount));
    SetUnitPos(unit, cells.anCell[k][0], 0.0f, cells.anCell[k][1]);
}

bool PickBreakCell(SBtObjWork* unit) {
    BattleBreakMap_ListCells(); // the unbroken floor; empty on other maps
    const SBtCellList& l = g_Battle.m_BreakCells;
    const int n = l.nCount < BATTLE_GRID_CELLS ? l.nCount : BATTLE_GRID_CELLS;
    if (n <= 0) return false;
    const int k = RandomN(static_cast<WORD>(n));
    unit->nTargetX = l.anCell[k][0];
    unit->nTargetY = l.anCell[k][1];
    return true;
}

bool PickFleeCell(SBtObjWork* unit, int mode, float extraRadius) {
    SBtStandCells cells;
    if (CollectStandCells(&cells, unit, extraRadius, false) == 0) return false;
    int pick = 0;
    if (mode == 0) {
        pick = RandomN(static_cast<WORD>(cells.nCount));
        DebugTrace("ﾀｰｹﾞｯﾄﾎﾟｲﾝﾄ %d %d\n", cells.anCell[pick][0], cells.anCell[pick][1]);
    } else {
        CBattle& b = g_Battle;
        b.BuildThreatMap(unit);
        int32_t best = 0x7FFFFFFF;
        for (int i = 0; i < cells.nCount; ++i) {
            // The map is stored row by row, z times BATTLE_GRID plus x, and anCell holds x before
            // z.
            const int32_t v =
                b.m_anThreatMap[cells.anCell[i][1] * BATTLE_GRID + cells.anCell[i][0]];
            // Ties are settled by a coin toss against the current pick, which favours later cells:
            // of three equal ones the last wins half the time and the first a quarter.
            if (v < best) {
                best = v, pick = i;
            } else if (v == best && RandomN(100) < 50) {
                pick = i;
            }
        }
        DebugTrace("見つけた %d %d\n", cells.anCell[pick][0], cells.anCell[pick][1]);
    }
    unit->nTargetX = cells.anCell[pick][0];
    unit->nTargetY = cells.anCell[pick][1];
    return true;
}

bool PickChargeCell(SBtObjWork* unit, DWORD minCount, DWORD extra, float reach) {
    SBtStandCells cells;
    const SHORT savedMov = unit->stLive.anStat[6];
    // anStat[6] is lent the reach so that the flood covers the charge distance instead of the
    // unit's normal movement; a reach of 4.7 is cut to 4. It is put back right after the cells are
    // collected.
    unit->stLive.anStat[6] = static_cast<SHORT>(reach);
    CollectStandCells(&cells, unit, static_cast<float>(extra), true);
    unit->stLive.anStat[6] = savedMov;
    int kept[BATTLE_GRID_CELLS], k = 0;
    // A cell is kept if the area there catches minCount targets or more; the draw among the kept
    // cells doesn't prefer the fuller ones.
    for (int i = cells.nCount - 1; i >= 0; --i)
        if (static_cast<DWORD>(CollectAreaAt(unit, cells.anCell[i][0], cells.anCell[i][1])) >=
            minCount)
            kept[k++] = i;
    if (k == 0) return false;
    const int pick = kept[RandomN(static_cast<WORD>(k))];
    unit->nTargetX = cells.anCell[pick][0];
    unit->nTargetY = cells.anCell[pick][1];
    return true;
}

// side is 0 for opponents, 1 for the unit's own side and other values for both. The unit itself,
// the fallen and the vanished are passed over, and the result is the slot index or BT_NO_UNIT.
int NearestUnit(SBtObjWork* unit, int side, bool needReach) {
    WORD mask = SIDE_BOTH;
    if (side == 0) mask = OpposingSide(unit);
    if (side == 1) mask = OwnSide(unit);
    int best = kFar, pick = BT_NO_UNIT;
    for (int i = 0; i < BT_SIDE_UNITS; ++i) {
        SBtObjWork* o = &ChrWork[i];
        if (o == unit || !IsUnitPresent(*o) || !(o->wFlags & mask) || !o->pDisp) continue;
        if (IsDead(o) || HasCondition(o, CONDITION_VANISH)) continue;
        if (needReach) {
            float cell[3];
            if (!g_Battle.FindApproachCell(unit, o, cell)) continue;
        }
        const int d = JitteredDistance(unit, o);
        if (d <= best) best = d, pick = i;
    }
    return pick;
}

// Chooses the cell that catches the most targets, with the lower score breaking ties. The result
// goes into the unit's target cell; the unit's target list doesn't necessarily match it
// afterwards.
void PickAreaCentre(SBtObjWork* unit) {
    CBattle& b = g_Battle;
    SBtCellList cells; // the area list is the board's; collecting targets leaves it alone
    std::memcpy(&cells, &b.m_Area, sizeof cells);
    const int n = cells.nCount < BATTLE_GRID_CELLS ? cells.nCount : BATTLE_GRID_CELLS;
    // Within one decision the targets at a cell stay the same for the same action: they are
    // counted once, the draws still come for every cell as they would.
    SAreaCache& c = s_AreaCache;
    // The cached counts apply only if the cache describes this very action and has as many cells
    // as the current list, since they are matched by position.
    const bool cached = s_dwDecision && c.dwDecision == s_dwDecision && c.nUnit == unit->wNo &&
                        c.wNumber == unit->wUseMagic && c.wType == unit->wActType &&
                        c.cells.nCount == cells.nCount;
    const bool replay = cached && c.bScored;
    int bestCount = 0;
    float bestScore = 10000.0f;
    // The loop can move the unit's target cell, so the starting value is held here and comes back
    // if no cell is kept.
    SHORT keep[2] = {unit->nTargetX, unit->nTargetY};
    for (int i = n - 1; i >= 0; --i) {
        const int x = cells.anCell[i][0], z = cells.anCell[i][1];
        int count;
        float sum = 0.0f;
        if (replay) {
            count = c.anCount[i];
            sum = c.afSum[i];
        } else {
            count = CollectAreaAt(unit, x, z);
            for (int t = 0; t < unit->byTargetCount; ++t)
                if (const SBtObjWork* o = GetBtlUnit(unit->awTarget[t]))
                    sum += GetDistance2D(static_cast<float>(x), static_cast<float>(z),
                                         UnitPos(o)[0], UnitPos(o)[2]);
            if (cached) c.anCount[i] = count, c.afSum[i] = sum;
        }
        if (count < bestCount) continue;
        // The score is the summed distance to the targets plus a random part that grows with the
        // count. For one target that part is 0, so of two cells with one target the closer one
        // wins. More targets beat a better score.
        const float score = sum + CrtRand() * 0.00020345672f * (count - 1);
        if (count > bestCount || score < bestScore) {
            bestCount = count, bestScore = score;
            keep[0] = static_cast<SHORT>(x), keep[1] = static_cast<SHORT>(z);
        }
    }
    // Set after the loop, when every position has its count.
    if (cached) c.bScored = true;
    unit->nTargetX = keep[0];
    unit->nTargetY = keep[1];
}
