/*
 * Decides what certain monsters do on their turn and carries out their special steps: cloning,
 * teleporting, passing hits on to linked units and changing looks. Each turn routine is a priority
 * list: Choose writes a candidate into the unit, Select looks for a target, and the first
 * candidate that passes sets an action state and returns; most lists end in waiting. What a
 * monster remembers between turns (stage, pattern, last HP, turn flags) lives in its SBtObjWork,
 * so the order of tests and updates matters. Cloning takes two calls: Algo04530_Craft00_Check
 * places undrawn clones, and AlgoClone2 later shows them.
 */
#include "battle/monster_algo.h"

#include "battle/action_area.h"
#include "battle/action_state.h"
#include "battle/at_bar.h"
#include "battle/battle.h"
#include "battle/battle_load.h"
#include "battle/condition.h"
#include "battle/enemy_ai.h"
#include "battle/hit_delay.h"
#include "battle/route_search.h"
#include "battle/summon.h"
#include "battle/target_cursor.h"
#include "battle/unit_display.h"
#include "battle/unit_travel.h"
#include "core/common.h"
#include "core/debug_log.h"
#include "core/system.h"
#include "core/globals.h"
#include "render/effect_data.h"
#include "render/effect_work.h"
#include "render/model_texture.h"
#include "render/obj_file.h"
#include <cstdio>
#include "field/camera.h"

namespace {

// Select and the cost and condition checks read these fields, so this has to come first for each
// candidate. A rejected candidate leaves its values behind until the next Choose overwrites them.
// The plain attack passes index -1.
void Choose(SBtObjWork* u, WORD type, const SBtActionEntry& e, int index, WORD number) {
    u->wActType = type;
    u->wUseMagic = u->wActNo = number;
    u->nUseIndex = static_cast<SHORT>(index);
    u->byActAnim1 = e.byAnim1;
    u->byActAnim2 = e.byAnim2;
}
void Choose(SBtObjWork* u, WORD type, const SBtActionEntry& e, int index) {
    Choose(u, type, e, index, e.wNumber);
}

bool Select(SBtObjWork* u, SBtActionEntry& e, WORD type) {
    return SelectActionTarget(u, e.byTargetKind, u->wUseMagic, type, &e);
}

// Reads the action from wUseMagic, so it is valid after Choose.
bool HasCastTime(const SBtObjWork* u) {
    return GetActionFields(GetBtlMagicData(u->wNo, u->wUseMagic)).wCast != 0;
}

// The target display: the first target, or the point of a point-area action.
void ShowTarget(SBtObjWork* u) {
    WORD shape = 0;
    GetActionArea(u, &shape, nullptr);
    // A shape of 10 or more is laid around a point, so no unit is passed.
    g_Battle.ShowAreaMarker(u, shape >= 10 ? nullptr : GetBtlUnit(u->awTarget[0]), true);
}

// A chosen craft: the charge with its target shown when it has a cast time, else at once.
void CraftByCastTime(SBtObjWork* u) {
    if (HasCastTime(u)) {
        ShowTarget(u);
        SetActionState(ACT_STATE_CHARGE, u);
    } else {
        SetActionState(ACT_STATE_CRAFT_NOW, u);
    }
}

// RandomN(100) gives 0 to 99, so a chance of 100 always passes and 0 never does.
bool Roll(int chance) {
    return RandomN(100) < chance;
}

// Counts the remembered turns that carry the bit, not how often the event happened within one
// turn.
int CountTurnFlags(const SBtObjWork* u, BYTE bit) {
    int n = 0;
    for (BYTE f : u->abyTurnFlags)
        n += (f & bit) != 0;
    return n;
}

bool IsEnemyPresent(const SBtObjWork& u) {
    return IsUnitPresent(u) && (u.wFlags & SIDE_ENEMY);
}

} // namespace

// --- AI type 10 ---

void AlgoCraftUser(SBtObjWork* unit) {
    // Order of preference: craft 2, then at random craft 0 or 1 when in trouble, then craft 4,
    // then craft 3, and waiting if nothing has a target.
    SBtActionEntry* c = unit->aCraftUse;
    Choose(unit, ACT_TYPE_CRAFT, c[2], 2);
    if (Select(unit, c[2], ACT_TYPE_CRAFT) && CheckUseCondition(unit, &c[2])) {
        SetActionState(ACT_STATE_CRAFT_NOW, unit);
        return;
    }
    const SChrStatus& s = unit->stLive;
    // Trouble means HP under 60% (with a maximum of 1000, 599 or less) or unit 7 or 8 at 0 HP. The
    // chance comes from craft 2's entry although craft 0 or 1 is then used.
    if (Roll(c[2].byChance) && (s.dwHp < static_cast<DWORD>(s.dwHpMax * 0.6) ||
                                ChrWork[7].stLive.dwHp == 0 || ChrWork[8].stLive.dwHp == 0)) {
        const int k = RandomN(2);
        Choose(unit, ACT_TYPE_CRAFT, c[k], k);
        if (Select(unit, c[k], ACT_TYPE_CRAFT)) {
            CraftByCastTime(unit);
            return;
        }
    }
    Choose(unit, ACT_TYPE_CRAFT, c[4], 4);
    if (Select(unit, c[4], ACT_TYPE_CRAFT) && CheckUseCondition(unit, &c[4])) {
        SetActionState(ACT_STATE_CRAFT_NOW, unit);
        return;
    }
    Choose(unit, ACT_TYPE_CRAFT, c[3], 3);
    // The last resort needs a target but no use condition.
    if (Select(unit, c[3], ACT_TYPE_CRAFT)) {
        SetActionState(ACT_STATE_CRAFT_NOW, unit);
        return;
    }
    ThinkWait(unit);
}

// --- AI type 12 ---

void AlgoDoubleStrike(SBtObjWork* unit) {
    // nStrikeTurn 0 means normal turns; 1 to 4 name the next art of the series. The flag in
    // abyTurnFlags[1] starts the series in this same call.
    if (unit->nStrikeTurn == 0) {
        if (unit->abyTurnFlags[1] & 0x02) {
            unit->nStrikeTurn = 1;
        } else {
            Choose(unit, ACT_TYPE_ATTACK, unit->AttackUse, -1);
            if (Select(unit, unit->AttackUse, ACT_TYPE_ATTACK))
                SetActionState(ACT_STATE_ATTACK, unit);
            else
                ThinkMove(unit);
            return;
        }
    }
    // A value outside the series is reset and the call ends without an action; the next call
    // starts from normal turns.
    if (unit->nStrikeTurn < 1 || unit->nStrikeTurn > 4) {
        unit->nStrikeTurn = 0;
        return;
    }
    // Turn 1 casts aMagicUse[0], turn 4 casts aMagicUse[3], after which the counter returns to 0.
    const int i = unit->nStrikeTurn - 1;
    SBtActionEntry& e = unit->aMagicUse[i];
    Choose(unit, ACT_TYPE_ARTS, e, i);
    // The target is looked for with motions 6 and 7 set; the art's own motions are put in once a
    // target is found. If none is found, nStrikeTurn keeps its value and the same art is tried
    // again.
    unit->byActAnim1 = 6;
    unit->byActAnim2 = 7;
    if (!Select(unit, e, ACT_TYPE_ARTS)) return; // nothing chosen: the turn waits
    unit->byActAnim1 = e.byAnim1;
    unit->byActAnim2 = e.byAnim2;
    SetActionState(ACT_STATE_ARIA, unit);
    ShowTarget(unit);
    unit->nStrikeTurn = unit->nStrikeTurn >= 4 ? 0 : unit->nStrikeTurn + 1;
}

// --- AI type 15 ---

void AlgoFourGun(SBtObjWork* unit) {
    // The living parts of both kinds steer most chances below: with many parts the unit fires,
    // with few it summons.
    int partsA = 0, partsB = 0;
    for (int i = 0; i < BT_SIDE_UNITS; ++i) {
        const SBtObjWork& o = ChrWork[i];
        if (!IsEnemyPresent(o)) continue;
        partsA += o.dwStatusId == MONSTER_GUN_PART_A;
        partsB += o.dwStatusId == MONSTER_GUN_PART_B;
    }
    const int parts = partsA + partsB;
    const int hitTurns = CountTurnFlags(unit, 0x01);
    int casting = 0;
    // Counts the first four units that are casting, which triggers the cast-cancelling craft.
    for (int i = 0; i < 4; ++i)
        casting += IsUnitPresent(ChrWork[i]) && ChrWork[i].wActState == ACT_STATE_ARIA;
    // The HP lost since the previous call. The stored value is updated at once, before any of the
    // many returns, so each loss is counted for one turn.
    const DWORD lost = static_cast<DWORD>(unit->nAlgoLastHp) - unit->stLive.dwHp;
    unit->nAlgoLastHp = static_cast<int32_t>(unit->stLive.dwHp);
    int& stage = unit->nAlgoStage;
    // This routine makes the change from stage 1 to 2 itself; stages 0 and 3 are tested here but
    // not set.
    if (stage == 1 && unit->stLive.dwHp < unit->stLive.dwHpMax * 0.5) stage = 2;
    // A mask of permitted actions: stage 0 bars 0x10 and 0x02, stage 1 bars 0x20 and 0x10, later
    // stages bar nothing.
    const int allowed = stage == 0 ? ~0x12 : stage == 1 ? ~0x30 : ~0;
    DebugTrace("フェイズ %d\n", stage);
    SBtActionEntry* c = unit->aCraftUse;

    // A loss over 2000 passes on 51 to 99, that is 49 in 100. Over 3000 a second roll with 19 in
    // 100 follows if the first failed, about 59% in all. The turn flag needs no roll.
    if ((unit->abyTurnFlags[1] & 0x08) || (lost > 2000 && RandomN(100) > 50) ||
        (lost > 3000 && RandomN(100) > 80)) {
        SBtActionEntry& s = unit->aSCraftUse[0];
        Choose(unit, ACT_TYPE_SCRAFT, s, 0);
        if (CheckSpecialAction(unit, s.wNumber, &s) && Select(unit, s, ACT_TYPE_SCRAFT)) {
            SetActionState(ACT_STATE_SCRAFT, unit);
            return;
        }
    }
    if (allowed & 0x20) {
        // Certain in stage 0 while someone casts, otherwise impossible.
        const int chance = stage == 0 && casting > 0 ? 100 : 0;
        Choose(unit, ACT_TYPE_CRAFT, c[6], 6);
        if (Roll(chance) && CheckSpecialAction(unit, c[6].wNumber, &c[6]) &&
            Select(unit, c[6], ACT_TYPE_CRAFT)) {
            DebugTrace("詠唱キャンセル %d %d\n", chance, casting);
            SetActionState(ACT_STATE_CRAFT_NOW, unit);
            return;
        }
    }
    if (allowed & 0x10) {
        // In stage 2 the chance is 30, or 60 after more than four flagged turns; with fewer than
        // three A parts it is halved to 15 or 30.
        int chance = stage == 1 ? 20 : stage >= 2 ? 30 : 0;
        if (hitTurns > 4) chance = 60;
        if (partsA < 3) chance /= 2;
        SBtActionEntry& s = unit->aSCraftUse[1];
        // The entry comes from the S-craft list but is run as a craft, with the charge state
        // before it.
        Choose(unit, ACT_TYPE_CRAFT, s, 1);
        if (Roll(chance) && CheckSpecialAction(unit, s.wNumber, &s) &&
            Select(unit, s, ACT_TYPE_CRAFT)) {
            DebugTrace("全体攻撃\n");
            unit->nAlgoTurn = 2;
            ShowTarget(unit);
            SetActionState(ACT_STATE_CHARGE, unit);
            return;
        }
    }
    if (allowed & 0x08) {
        // Needs enough parts: three in stage 0 or two in stage 1. Later stages reach this craft
        // through the fallback further down.
        const int chance = stage == 0 && parts >= 3 ? 40 : stage == 1 && parts >= 2 ? 30 : 0;
        DebugTrace("拡散レーザ %d\n", chance);
        Choose(unit, ACT_TYPE_CRAFT, c[9], 9);
        if (Roll(chance) && Select(unit, c[9], ACT_TYPE_CRAFT)) {
            SetActionState(ACT_STATE_CRAFT_NOW, unit);
            return;
        }
    }
    // nAlgoPattern counts the summons made below, so this laser is held back until the second one.
    if ((allowed & 0x04) && unit->nAlgoPattern >= 2) {
        const int chance = stage == 0 && parts >= 3   ? 30
                           : stage == 1 && parts >= 2 ? 40
                           : stage == 2               ? 50
                                                      : 0;
        DebugTrace("レーザー %d\n", chance);
        Choose(unit, ACT_TYPE_CRAFT, c[5], 5);
        if (Roll(chance) && Select(unit, c[5], ACT_TYPE_CRAFT)) {
            unit->nAlgoTurn = 1;
            DebugTrace("レーザー使用技　魔法番号[%d] 詠唱時間[%d]\n", unit->wUseMagic,
                       HasCastTime(unit));
            CraftByCastTime(unit);
            return;
        }
    }
    if (Roll(c[0].byChance)) {
        Choose(unit, ACT_TYPE_CRAFT, c[0], 0);
        g_Battle.BuildTargetCandidates(unit, ACT_TYPE_CRAFT);
        if (Select(unit, c[0], ACT_TYPE_CRAFT)) {
            // The target was found with craft 0; the side it stands on then decides which hand
            // strikes, and Choose puts in the matching craft.
            if (FacingSideToPoint(unit, unit->nTargetX, unit->nTargetY) == 0) {
                Choose(unit, ACT_TYPE_CRAFT, c[1], 0);
                DebugTrace("左手で殴る%d %d\n", unit->nTargetX, unit->nTargetY);
            } else {
                Choose(unit, ACT_TYPE_CRAFT, c[0], 1);
                DebugTrace("右手で殴る%d %d\n", unit->nTargetX, unit->nTargetY);
            }
            SetActionState(ACT_STATE_CRAFT_NOW, unit);
            return;
        }
    }
    // Summoning needs no target, so Select is left out. The limit on parts keeps the board from
    // filling up.
    if ((allowed & 0x02) && partsA < 3) {
        const int chance = stage == 1 || stage == 2 ? 50 : stage == 3 ? 40 : 0;
        Choose(unit, ACT_TYPE_CRAFT, c[3], 3);
        if (Roll(chance) && CheckSpecialAction(unit, c[3].wNumber, &c[3])) {
            SetActionState(ACT_STATE_CRAFT_NOW, unit);
            ++unit->nAlgoPattern;
            DebugTrace("召還2%d %d\n", chance, unit->nAlgoPattern);
            return;
        }
    }
    if ((allowed & 0x01) && partsB < 4) {
        // In stage 0 this is certain as long as fewer than four B parts stand and the special
        // check passes.
        const int chance = stage == 0 ? 100 : stage == 1 ? 20 : 0;
        Choose(unit, ACT_TYPE_CRAFT, c[2], 2);
        if (Roll(chance) && CheckSpecialAction(unit, c[2].wNumber, &c[2])) {
            SetActionState(ACT_STATE_CRAFT_NOW, unit);
            ++unit->nAlgoPattern;
            DebugTrace("召還%d %d\n", chance, unit->nAlgoPattern);
            return;
        }
    }
    // The same craft as above without the condition on parts: in stages 0 to 2 it is used whenever
    // it finds a target.
    if (allowed & 0x08) {
        Choose(unit, ACT_TYPE_CRAFT, c[9], 9);
        if (Roll(stage < 3 ? 100 : 0) && Select(unit, c[9], ACT_TYPE_CRAFT)) {
            SetActionState(ACT_STATE_CRAFT_NOW, unit);
            return;
        }
    }
    if (allowed & 0x40) {
        Choose(unit, ACT_TYPE_CRAFT, c[7], 7);
        if (Select(unit, c[7], ACT_TYPE_CRAFT) && CheckUseCondition(unit, &c[7])) {
            DebugTrace("４連砲 %d %d\n", unit->nTargetX, unit->nTargetY);
            SetActionState(ACT_STATE_CRAFT_NOW, unit);
            return;
        }
    }
    ThinkWait(unit);
}

// --- AI type 18 ---

void AlgoFinalBoss(SBtObjWork* unit) {
    ++unit->nAlgoTurn;
    const SChrStatus& s = unit->stLive;
    const float max = static_cast<float>(s.dwHpMax);
    int& stage = unit->nAlgoStage;
    // With a maximum of 10000 HP, 7499 gives stage 1, 5499 stage 2 and 3999 stage 3. The
    // comparisons with the current stage keep it from falling again when the boss is healed.
    if (s.dwHp < static_cast<DWORD>(max * 0.4f)) {
        stage = 3;
        DebugTrace("第４段階\n");
    } else if (s.dwHp < static_cast<DWORD>(max * 0.55f)) {
        if (stage < 2) stage = 2;
        DebugTrace("第３段階\n");
    } else if (s.dwHp < static_cast<DWORD>(max * 0.75f)) {
        if (stage < 1) stage = 1;
        DebugTrace("第２段階\n");
    }
    SBtActionEntry* c = unit->aCraftUse;
    // On leaving stage 0 with the changed look still on, craft 1 is used once more to turn it off.
    // nAlgoPattern 1 marks this as done. The return comes before the HP update below, so the next
    // turn's loss covers both turns.
    if (stage >= 1 && unit->nLookChanged && unit->nAlgoPattern != 1) {
        unit->nAlgoPattern = 1;
        Choose(unit, ACT_TYPE_CRAFT, c[1], 1);
        SetActionState(ACT_STATE_CRAFT_NOW, unit);
        return;
    }
    const DWORD lost = static_cast<DWORD>(unit->nAlgoLastHp) - s.dwHp;
    unit->nAlgoLastHp = static_cast<int32_t>(s.dwHp);
    const bool strUp = HasCondition(unit, CONDITION_STR_UP);
    // Tries craft i and reports whether it can be used. With condFirst the condition is tested
    // before a target is looked for; without it, the condition is tested with the target already
    // set. On false the unit still holds craft i, which the next candidate replaces.
    auto craft = [&](int i, bool costFirst, bool condFirst) {
        Choose(unit, ACT_TYPE_CRAFT, c[i], i);
        if (costFirst && !CheckActionCost(unit, ACT_TYPE_CRAFT, c[i].wNumber)) return false;
        if (condFirst) return CheckUseCondition(unit, &c[i]) && Select(unit, c[i], ACT_TYPE_CRAFT);
        return Select(unit, c[i], ACT_TYPE_CRAFT) && CheckUseCondition(unit, &c[i]);
    };
    if (stage >= 2 && !strUp && craft(9, true, true)) {
        DebugTrace("ボス：光よ\n");
        ShowTarget(unit);
        SetActionState(ACT_STATE_CHARGE, unit);
        return;
    }
    if (stage >= 2) {
        // The target search for this craft runs with a radius of 0.2. The real radius has to be
        // put back before any return, since other code uses it.
        const float radius = unit->fRadius;
        unit->fRadius = 0.2f;
        const bool ok = craft(0, false, true);
        unit->fRadius = radius;
        if (ok) {
            DebugTrace("ボス：マップ破壊\n");
            ShowTarget(unit);
            SetActionState(ACT_STATE_CHARGE, unit);
            return;
        }
    }
    // The rolls add up, because a failed one falls through to the next: a loss of 5000 fails all
    // three with 0.2 x 0.5 x 0.7, so it passes at 93%; 3500 passes at 65%, and anything above 6000
    // is certain.
    if (stage >= 1 && !strUp &&
        (lost > 6000 || (lost > 4000 && RandomN(100) < 80) || (lost > 3000 && RandomN(100) < 50) ||
         (lost > 2000 && RandomN(100) < 30)) &&
        craft(7, false, true)) {
        DebugTrace("ボス：100%%\n");
        SetActionState(ACT_STATE_CHARGE, unit);
        return;
    }
    if (stage >= 1) {
        // Adds up the party's CP: four members with 170 each make 680 and pass at once, while with
        // 160 each (640) the use condition has to hold.
        int cp = 0;
        const int members = CountPartyUnits(false);
        for (int i = 0; i < members && i < BT_PARTY_SLOTS; ++i)
            cp += ChrWork[i].stLive.wCp;
        Choose(unit, ACT_TYPE_CRAFT, c[8], 8);
        if ((cp >= 650 || CheckUseCondition(unit, &c[8])) && Select(unit, c[8], ACT_TYPE_CRAFT)) {
            DebugTrace("ボス：CP吸い取り\n");
            ShowTarget(unit);
            SetActionState(ACT_STATE_CHARGE, unit);
            return;
        }
    }
    if (stage == 0) {
        SBtActionEntry& e = unit->aSCraftUse[2];
        Choose(unit, ACT_TYPE_SCRAFT, e, 2);
        if (CheckUseCondition(unit, &e) && Select(unit, e, ACT_TYPE_SCRAFT)) {
            SetActionState(ACT_STATE_SCRAFT, unit);
            return;
        }
    }
    if (stage >= 1 && craft(6, false, false)) {
        DebugTrace("ボス：集める\n");
        SetActionState(ACT_STATE_CRAFT_NOW, unit);
        return;
    }
    if (stage == 1 || stage == 2) {
        // The first of the two S-crafts that meets its condition and finds a target is taken, so
        // entry 0 has priority.
        for (int i = 0; i < 2; ++i) {
            SBtActionEntry& e = unit->aSCraftUse[i];
            Choose(unit, ACT_TYPE_SCRAFT, e, i);
            if (CheckUseCondition(unit, &e) && Select(unit, e, ACT_TYPE_SCRAFT)) {
                DebugTrace(i == 0 ? "ボス：指\n" : "ボス：指2\n");
                SetActionState(ACT_STATE_SCRAFT, unit);
                return;
            }
        }
    }
    if (stage <= 1) {
        // In stage 0 up to two summoned units are kept on the board; in stage 1 a new one comes
        // when none is left.
        int summoned = 0;
        for (int i = BT_ENEMY_FIRST; i < BT_SIDE_UNITS; ++i)
            summoned += IsEnemyPresent(ChrWork[i]) && ChrWork[i].dwStatusId == MONSTER_FINAL_SUMMON;
        if ((stage == 0 && summoned < 2) || (stage == 1 && summoned == 0)) {
            Choose(unit, ACT_TYPE_CRAFT, c[4], 4);
            if (CheckUseCondition(unit, &c[4])) {
                DebugTrace(stage == 0 ? "ボス：召還\n" : "ボス：召還２\n");
                SetActionState(ACT_STATE_CRAFT_NOW, unit);
                return;
            }
        }
    }
    if (craft(5, false, true)) {
        DebugTrace("ボス：詠唱キャンセル\n");
        SetActionState(ACT_STATE_CRAFT_NOW, unit);
        return;
    }
    // Answers a flagged turn. Clearing the flags afterwards means that a new one is needed before
    // the look changes again.
    if (stage == 0 && CountTurnFlags(unit, 0x01) > 0) {
        Choose(unit, ACT_TYPE_CRAFT, c[1], 1);
        if (Select(unit, c[1], ACT_TYPE_CRAFT)) {
            DebugTrace("ボス：属性変化\n");
            SetActionState(ACT_STATE_CRAFT_NOW, unit);
            unit->nAlgoTurn = 0;
            ClearTurnFlags(unit);
            return;
        }
    }
    if (craft(3, false, true)) {
        DebugTrace("ボス：殴り\n");
        SetActionState(ACT_STATE_CRAFT_NOW, unit);
        return;
    }
    // Reached when no craft was possible; if the plain attack fails as well, the unit waits.
    Choose(unit, ACT_TYPE_ATTACK, unit->AttackUse, -1);
    if (CheckUseCondition(unit, &unit->AttackUse) &&
        Select(unit, unit->AttackUse, ACT_TYPE_ATTACK)) {
        DebugTrace("ボス：電撃\n");
        SetActionState(ACT_STATE_ATTACK, unit);
        return;
    }
    DebugTrace("ボス：何もしない\n");
    ThinkWait(unit);
}

// --- the cloning monster ---

namespace {
// The clone template (slot 19) is in use and shown.
bool CloneTemplateReady() {
    // The clones are copied from this slot, so it must hold a unit that is loaded and visible.
    const SBtObjWork& t = ChrWork[BT_TEMPLATE_A];
    return IsUnitPresent(t) && t.pDisp && (t.pDisp->wDispFlags & DISP_IN_USE) &&
           !(t.pDisp->wDispFlags & DISP_HIDDEN);
}
// Reserves the first empty enemy slot (its empty flag cleared); -1 none.
int ReserveEnemySlot() {
    for (int i = BT_ENEMY_FIRST; i < BT_SIDE_UNITS; ++i)
        if (!IsUnitPresent(ChrWork[i])) {
            // Clearing the empty flag makes the next call skip this slot, so two calls give two
            // different slots.
            ChrWork[i].wFlags &= ~UNIT_EMPTY;
            return i;
        }
    return -1;
}
} // namespace

bool Algo04530_Craft00_Check(SBtObjWork* unit, SBtActionEntry* entry) {
    if (!unit || !entry) return false;
    DebugTrace("Algo04530_Craft00_Check %d %d\n", entry->dwCond[0], entry->dwCond[1]);
    // dwCond[1] is the number of uses left; 0 ends the check before any slot is touched.
    if (entry->dwCond[1] == 0 || !Roll(entry->byChance) || !CloneTemplateReady()) return false;
    const int a = ReserveEnemySlot();
    const int b = a < 0 ? -1 : ReserveEnemySlot();
    if (a < 0 || b < 0) {
        // One free slot is not enough, so the reserved one is given back.
        if (a >= 0) ChrWork[a].wFlags |= UNIT_EMPTY;
        return false;
    }
    const int slots[2] = {a, b};
    SHORT cells[2][2] = {};
    bool failed = false;
    // Picks a cell for each clone. PickFleeCell leaves its result in nTargetX and nTargetY, so it
    // has to be copied before the next pick overwrites it.
    for (int k = 0; k < 2; ++k) {
        if (!PickFleeCell(unit, 0, 0.0f)) {
            failed = true;
            continue;
        }
        cells[k][0] = unit->nTargetX;
        cells[k][1] = unit->nTargetY;
        DebugTrace("分身 [%d] (%d %d)\n", slots[k], cells[k][0], cells[k][1]);
        // A stand-in of the unit on the cell keeps the next pick off it.
        SBtObjWork& s = ChrWork[slots[k]];
        s = *unit;
        s.wNo = static_cast<WORD>(slots[k]);
        SetUnitPos(&s, cells[k][0], 0.0f, cells[k][1]);
        s.vTravelEnd[0] = cells[k][0], s.vTravelEnd[1] = 0.0f, s.vTravelEnd[2] = cells[k][1];
    }
    if (!PickFleeCell(unit, 0, 0.0f)) failed = true;
    for (int slot : slots) {
        ReleaseUnit(slot);
    }
    if (failed) {
        DebugTrace("分身できない\n");
        return false;
    }
    const SBtObjWork& tmpl = ChrWork[BT_TEMPLATE_A];
    for (int k = 0; k < 2; ++k) {
        const int slot = slots[k];
        SBtObjWork& c = ChrWork[slot];
        c = tmpl; // owned models, effect data and handles stay with the template
        c.wNo = static_cast<WORD>(slot);
        g_BtDispWork[slot] = g_BtDispWork[BT_TEMPLATE_A];
        // Kept undrawn until AlgoClone2 reveals the clones together with the unit.
        c.pDisp->wDispFlags |= DISP_NOT_DRAWN;
        // The template's side and empty flag are replaced, so the copy counts as a present enemy.
        c.wFlags = static_cast<WORD>((c.wFlags & ~(UNIT_EMPTY | SIDE_PARTY)) | SIDE_ENEMY);
        SetUnitPos(&c, cells[k][0], 0.0f, cells[k][1]);
        c.vTravelEnd[0] = cells[k][0], c.vTravelEnd[1] = 0.0f, c.vTravelEnd[2] = cells[k][1];
        c.wLinkUnit = unit->wNo;
        LoadSymbolTexture(c.dwSymbolTexId, slot);
        MotionInfoDataLoad(slot, c.dwMotionId);
        g_Battle.StartUnitScript(slot, 0, 0, 0);
        g_Battle.StartUnitScript(slot, 1, 0, 1);
        // AlgoClone2 and BtMonsterStep find the clones through these numbers.
        unit->abyClone[k] = static_cast<BYTE>(slot);
    }
    // A value of 255 stands for unlimited use and is not counted down.
    if (entry->dwCond[1] != 0 && entry->dwCond[1] != 255) --entry->dwCond[1];
    return true;
}

void AlgoClone2(SBtObjWork* unit) {
    if (!unit) return;
    TurnToUnit(unit, NearestUnit(unit, 0, false), true);
    // Moves the unit to the cell of the third pick in Algo04530_Craft00_Check.
    SetUnitPos(unit, unit->nTargetX, 0.0f, unit->nTargetY);
    BtFadeInUnit(unit, 500.0f);
    const SMagicData* rec = GetBtlMagicData(unit->wNo, unit->wUseMagic);
    // With link set, hits on a clone are passed to another unit by AlgoLinkHit.
    const bool link = rec && rec->effect1Value[0] == 1;
    for (BYTE n : unit->abyClone) {
        SBtObjWork* c = GetBtlUnit(n);
        if (!c || !IsUnitPresent(*c)) continue;
        c->pDisp->wDispFlags &= ~DISP_NOT_DRAWN;
        c->wFlags2 |= UNIT2_NEVER_HIT;
        if (link) c->wFlags2 |= UNIT2_LINK_HIT;
        // The clones show the unit's own HP values, so the numbers do not give them away.
        c->stLive.dwHpMax = unit->stLive.dwHpMax;
        c->stLive.dwHp = unit->stLive.dwHp;
        c->pDisp->wDisp1 = 1;
        c->pDisp->wDisp2 = 4;
        TurnToUnit(c, NearestUnit(c, 0, false), true);
        // The delay copied from the template is dropped first, so each clone starts with the added
        // 20.
        c->dwATDelay = 0;
        AddATDelay(c->wNo, 20);
        SetActionState(ACT_STATE_AFTER, c);
        g_ActTurnWindow.Add2(c, 1);
        g_ActTurnWindow.SetDelay(c, c->dwATDelay);
        BtFadeInUnit(c, 500.0f);
    }
    // Forgets the unit as a remembered target, so a selection cannot return straight to the real
    // one.
    for (BYTE& t : g_Battle.m_abyPrevTarget)
        if (t == unit->wNo) t = BT_NO_UNIT;
    g_Camera.ClearFocus();
    g_Camera.AddFocus(unit->wNo, "", 1000);
    for (BYTE n : unit->abyClone)
        if (n != BT_NO_UNIT) g_Camera.AddFocus(n, "", 1000);
    g_Camera.StartFocusView(500, 1.0f, 1.5f);
    g_ActTurnWindow.Refresh(false, false);
    // 0 and 1 swap with that clone, 2 leaves the order as it is, so each of the three places is
    // equally likely.
    const int a = RandomN(3);
    SBtObjWork* clone = a < 2 ? GetBtlUnit(unit->abyClone[a]) : nullptr;
    if (!clone || !IsUnitPresent(*clone)) return;
    // The player cannot tell them apart: the unit and the clone trade places on the bar.
    g_ActTurnWindow.SetFlags(unit, 0x100);
    SATIcon* mine = g_ActTurnWindow.FindIcon(unit, false);
    SATIcon* theirs = g_ActTurnWindow.FindIcon(clone, false);
    if (mine && theirs) {
        std::swap(mine->byPlace, theirs->byPlace);
        std::swap(mine->dwDelay, theirs->dwDelay);
        std::swap(mine->x, theirs->x);
        std::swap(mine->y, theirs->y);
    }
    // The delay that decides the turn order is swapped along with the icons; otherwise the bar
    // would show a different order from the one played.
    std::swap(unit->dwATDelay, clone->dwATDelay);
}

void AlgoTeleport(SBtObjWork* unit) {
    if (!unit) return;
    static const SHORT kPoint[4][2] = {{-3, 8}, {19, 8}, {8, -3}, {8, 19}};
    CBattle& b = g_Battle;
    // The present point is taken from the target cell, which at() overwrites, so it is saved
    // first.
    const SHORT current[2] = {unit->nTargetX, unit->nTargetY};
    auto at = [&](int i) {
        unit->nTargetX = kPoint[i][0]; // a circle area is laid around the target cell
        unit->nTargetY = kPoint[i][1];
        b.SelectAreaTargets(unit, -1, kPoint[i]);
    };
    int best = 0, pick = -1;
    for (int i = 0; i < 4; ++i) {
        if (kPoint[i][0] == current[0] && kPoint[i][1] == current[1]) continue;
        at(i);
        // A later point has to hit more targets to win: with counts of 2, 3 and 3 the second is
        // kept.
        if (unit->byTargetCount > best) best = unit->byTargetCount, pick = i;
    }
    // No point hits anyone, so one is drawn at random, up to ten times while it matches the
    // present one.
    if (pick < 0) {
        pick = RandomN(4);
        for (int n = 1; n < 10 && kPoint[pick][0] == current[0] && kPoint[pick][1] == current[1];
             ++n)
            pick = RandomN(4);
    }
    // Lays the area again, because the loop left the target list of the last point it tried.
    at(pick);
}

namespace {
// The action's first two battle effects (scale 1) from one unit to the other.
void StartLinkEffects(SBtObjWork* from, SBtObjWork* to) {
    if (!from || !to) return;
    const D3DXVECTOR3 none(0, 0, 0), one(1, 1, 1);
    for (int e = 0; e < 2; ++e) {
        SEffectData* data = g_SysEffect[e];
        if (!data) continue;
        // no handle: the work ends by itself
        if (PutEffect(nullptr, from, to, &none, nullptr, nullptr, &none, &one, nullptr, data,
                      nullptr, -1, false, false))
            DebugLogPrintf("Battle: link effect %d from unit %d to unit %d\n", e, from->wNo,
                           to->wNo);
    }
}
} // namespace

void AlgoLinkHit(SBtObjWork* unit) {
    if (!unit) return;
    // Fetched before the loop, since awTarget[0] may itself be replaced.
    SBtObjWork* first = GetBtlUnit(unit->awTarget[0]); // the effects start from it
    // Holds the original targets and the replacements, so no unit is hit twice by one action.
    bool taken[BT_UNIT_COUNT] = {};
    for (int i = 0; i < unit->byTargetCount && i < BT_TARGETS; ++i)
        if (SBtObjWork* t = GetBtlUnit(unit->awTarget[i])) taken[t->wNo] = true;
    for (int i = 0; i < unit->byTargetCount && i < BT_TARGETS; ++i) {
        SBtObjWork* t = GetBtlUnit(unit->awTarget[i]);
        if (!t || !(t->wFlags2 & UNIT2_LINK_HIT)) continue;
        for (int o = 0; o < BT_SIDE_UNITS; ++o) {
            SBtObjWork& other = ChrWork[o];
            // The replacement is the first present unit outside the party that is not down and not
            // yet taken. If targets 8 and 9 are hit, 9 is linked and 10 is the first to qualify,
            // the entry of 9 becomes 10. If nobody qualifies, the linked unit stays the target.
            if (taken[o] || &other == t || !IsUnitPresent(other) || (other.wFlags & SIDE_PARTY) ||
                IsUnitDown(&other))
                continue;
            taken[o] = true;
            DebugTrace("リンク %d -> %d\n", t->wNo, other.wNo);
            unit->awTarget[i] = other.wNo;
            StartLinkEffects(first, &other);
            break;
        }
    }
}

namespace {
const char* const kLookTexture[5] = {"BS09_19", "BS09_20", "BS09_21", "BS09_22", "BS09_23"};

// The changed look's five textures on every model of the unit: "boss30900\NAME.bmp" of the
// monster folder, or the packed "NAME._DS" of the monster archive. A texture that fails keeps
// the old one.
void SwapLookTextures(SBtObjWork* unit) {
    if (!unit->pDisp) return;
    for (const char* name : kLookTexture) {
        char file[MAX_PATH], key[64];
        // The key is the same for loose files and for the archive, so it does not depend on where
        // the texture came from.
        std::snprintf(key, sizeof key, "boss30900\\%s.bmp", name);
        int archive = -1;
        if (g_bUseLib) {
            std::snprintf(file, sizeof file, "%s._DS", name);
            archive = BT_MONSTER_ARCHIVE;
        } else if (std::snprintf(file, sizeof file, "%smonster\\boss30900\\%s.bmp", g_szDataDir,
                                 name) >= static_cast<int>(sizeof file)) {
            continue;
        }
        int changed = 0;
        for (CObjFile* m : unit->pDisp->apModel) {
            if (!m) continue;
            const int n = ReplaceModelTexture(m, name, file, archive, key);
            if (n < 0) {
                DebugTrace("Algo30900_Craft00:テクスチャ読み込み失敗 [%s]\n", file);
                // Leaves the remaining models for this texture and goes on with the next name.
                break;
            }
            changed += n;
        }
        DebugLogPrintf("Battle: the boss's texture %s swapped on %d layers\n", name, changed);
    }
}

// The model's own textures by their names again.
void RestoreLookTextures(SBtObjWork* unit) {
    if (!unit->pDisp) return;
    for (CObjFile* m : unit->pDisp->apModel)
        if (m) m->ReleaseTextures(), m->RebuildTextures();
}
} // namespace

void Algo30900_Craft00(SBtObjWork* unit) {
    if (!unit) return;
    // Works as a switch: the first use puts on the look and the defence condition, the next takes
    // both off.
    if (unit->nLookChanged) {
        unit->nLookChanged = 0;
        RestoreLookTextures(unit);
        ClearCondition(unit, CONDITION_DEF_UP);
        DebugTrace("属性変化終わり\n");
        return;
    }
    SwapLookTextures(unit);
    BtFrameEffect(unit, "Frame147_chest");
    SetCondition(unit, 0, CONDITION_DEF_UP, 9999, 100);
    unit->nLookChanged = 1;
}

// Puts the changed textures on again for units whose look is still switched, without touching
// nLookChanged or the condition.
void RebuildMonsterLooks() {
    for (int i = 0; i < BT_DISP_UNITS; ++i)
        if (IsUnitPresent(ChrWork[i]) && ChrWork[i].nLookChanged) SwapLookTextures(&ChrWork[i]);
}

void BtMonsterStep(int kind, SBtObjWork* unit) {
    if (!unit) return;
    switch (kind) {
    case 13:
        // The reveal of a cloning monster; any other monster teleports beside the board.
        if (unit->abyClone[0] != BT_NO_UNIT || unit->abyClone[1] != BT_NO_UNIT)
            AlgoClone2(unit);
        else
            AlgoTeleport(unit);
        return;
    case 19:
        Algo30900_Craft00(unit);
        return;
    default:
        DebugLogPrintf("Battle: monster step %d belongs to the magic algorithms\n", kind);
        return;
    }
}
