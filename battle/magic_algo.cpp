/*
 * Plays a chosen battle action frame by frame, from its set-up to the hand-over to the state after
 * the action. A runner such as RunAttackAction is called again with the same unit until it is
 * done: at step 0 it prepares the action and sets step 1, then AlgoMagic looks up the function for
 * the action's number, which moves unit->wAlgoStep on. When the step reaches ALGO_FINISHED the
 * runner cleans up and CloseAction changes the unit's state. RunItemAction calls AlgoItem directly
 * and does not use the table. The runners share g_MagicState and the noted HP, so a second action
 * started in between would overwrite the first one's saved data.
 */
#include "battle/magic_algo.h"
#include "battle/cut_in.h"

#include "battle/action_area.h"
#include "battle/action_state.h"
#include "battle/at_bar.h"
#include "battle/battle.h"
#include "battle/damage_apply.h"
#include "battle/hit_delay.h"
#include "battle/hp_change.h"
#include "battle/info_window.h"
#include "battle/monster_algo.h"
#include "battle/post_effect.h"
#include "battle/scraft_chip.h"
#include "battle/screen_geometry.h"
#include "battle/summon.h"
#include "battle/unit_display.h"
#include "battle/unit_travel.h"
#include "core/debug_log.h"
#include "core/game_state.h"
#include "field/camera.h"
#include "field/scene_color.h"
#include "render/effect_data.h"
#include "render/effect_model.h"
#include "render/effect_placement.h"
#include "ui/screen_fade.h"
#include <cstdio>
#include <cstring>

SMagicState g_MagicState;

void ResetMagicState() {
    // Zeroing is not enough for wActiveAction: 0 is a valid unit number, so "none" needs its own
    // value.
    g_MagicState = SMagicState{};
    g_MagicState.wActiveAction = ACTIVE_ACTION_NONE;
}

namespace {

constexpr WORD ENTRY_IDLE = 1;
constexpr WORD ENTRY_RUN = 2;
constexpr WORD ENTRY_HIT = 5;
constexpr int BLOCK_MAGIC = 19;

bool HasBlock(const SBtObjWork* u) {
    return u->wNo < BT_DISP_UNITS;
}
// A unit without a script block counts as idle; otherwise a step that waits for its motion would
// never end.
bool ThreadIdle(const SBtObjWork* u) {
    return !HasBlock(u) || g_Battle.IsScriptThreadIdle(u->wNo, 0);
}
bool BlockIdle(int block) {
    return g_Battle.IsScriptThreadIdle(block, -1);
}
bool CameraIdle() {
    for (BYTE s = 0; s < CAMERA_COMMAND_SLOTS; ++s)
        if (!g_Camera.IsCommandIdle(s)) return false;
    return true;
}

// Setting ALGO_FINISHED lets the calling runner see the end right after AlgoMagic returns, so its
// clean-up still runs and the battle does not hang on this unit.
void EmptyAct(SBtObjWork* unit, const char* why, int n) {
    DebugLogPrintf("AlgoMagic: unit %d algorithm %d %s; the act is empty\n", unit->wNo, n, why);
    unit->wAlgoStep = ALGO_FINISHED;
}

// The targets of the action: around the first target (area shapes below 10) or at the cell.
void CollectTargets(SBtObjWork* unit) {
    WORD shape = 0;
    GetActionArea(unit, &shape, nullptr);
    const SHORT cell[2] = {unit->nTargetX, unit->nTargetY};
    // With a shape of 10 or more there is no centre unit, so -1 is passed and the cell decides.
    g_Battle.SelectAreaTargets(unit, shape < 10 ? unit->awTarget[0] : -1, cell);
}

void ShowActionName(SBtObjWork* unit, float ms) {
    const char* name = GetBtlMagicName(unit->wNo, unit->wUseMagic);
    if (!name || !name[0]) return;
    char text[64];
    std::snprintf(text, sizeof text, "　%s　", name);
    BtShowCaption(text, ms);
}

// The same record field is charged as EP by RunMagicAction and as CP by the attack and craft
// runners. An action without a record costs 0.
WORD ActionCost(const SBtObjWork* unit) {
    const SMagicData* rec = GetBtlMagicData(unit->wNo, unit->wUseMagic);
    return rec ? rec->epCost : 0;
}

void ReleaseActionResources() {
    ReleaseBattleEffectData();
}

DWORD s_adwHpBefore[BT_SIDE_UNITS];

// The HP of every unit as the action starts, for the trace of what it did.
void NoteHp() {
    // Absent units are noted as 0, so a unit that joins during the action appears in CloseAction's
    // log as rising from 0 to its HP.
    for (int i = 0; i < BT_SIDE_UNITS; ++i)
        s_adwHpBefore[i] = IsUnitPresent(ChrWork[i]) ? ChrWork[i].stLive.dwHp : 0;
}

// The set-up the runners share: the HP noted for the log, the camera run by commands, the
// targets collected and hits on linked parts re-aimed.
void BeginAction(SBtObjWork* unit) {
    NoteHp();
    g_GameState.dwState |= GS_FLAG_CAMERA_SCRIPT;
    g_MagicState.byCameraActive = 1;
    // AlgoLinkHit rewrites entries of awTarget, so it has to follow the collection, and every
    // HitCheckAll of the action has to come after both.
    CollectTargets(unit);
    AlgoLinkHit(unit);
}

void CloseAction(SBtObjWork* unit) {
    ++g_MagicState.dwRuns;
    // Compares against the values of NoteHp, which each runner calls at its step 0. A unit that
    // left during the action is not logged.
    for (int i = 0; i < BT_SIDE_UNITS; ++i) {
        const SBtObjWork& t = ChrWork[i];
        if (IsUnitPresent(t) && t.stLive.dwHp != s_adwHpBefore[i])
            DebugLogPrintf("Battle: unit %d's action %d: unit %d HP %u -> %u\n", unit->wNo,
                           unit->wUseMagic, i, s_adwHpBefore[i], t.stLive.dwHp);
    }
    SetActionState(ACT_STATE_AFTER, unit);
}

// Arts 10-129, crafts 130-229 and 310-379, S-crafts 230-283 and the specials.
struct SAlgoTable {
    MagicAlgoFn fn[MAGIC_ALGO_COUNT] = {};
    // Numbers not assigned here, such as 0, 3 or 284, stay null, and AlgoMagic ends them as an
    // empty act.
    SAlgoTable() {
        fn[1] = fn[2] = fn[9] = AlgoAttack;
        fn[5] = AlgoCraftStep;
        fn[7] = AlgoMotionOnly;
        for (int i = 10; i <= 129; ++i)
            fn[i] = MagScript0;
        for (int i = 130; i <= 229; ++i)
            fn[i] = AlgoCraftMotion;
        for (int i = 310; i <= 379; ++i)
            fn[i] = AlgoCraftMotion;
        for (int i = 230; i <= 283; ++i)
            fn[i] = AlgoSCraftMotion;
        fn[303] = AlgoCloneUnits;
        fn[304] = AlgoSplitUnit;
        fn[308] = AlgoChangeUnit;
    }
};
const SAlgoTable s_Table;

// The first S-craft number of characters 0 to 14: five numbers each for 0 to 7, two each for 8 to
// 14.
const int kSCraftBase[15] = {230, 235, 240, 245, 250, 255, 260, 265,
                             270, 272, 274, 276, 278, 280, 282};

} // namespace

MagicAlgoFn GetMagicAlgo(int number) {
    if (number < 0 || number >= MAGIC_ALGO_COUNT) return nullptr;
    return s_Table.fn[number];
}

int GetAlgoNumber(const SBtObjWork* unit) {
    int n = unit->wUseMagic;
    if (n >= 1000) {
        // A number from 1000 up points into the unit's own crafts: 1002 gives aCraft[2].wAlgo. An
        // index past the table gives -1, which GetMagicAlgo turns into null.
        const int k = n - 1000;
        n = k < BT_OWN_CRAFTS ? unit->aCraft[k].wAlgo : -1;
    }
    return n;
}

void AlgoMagic(SBtObjWork* unit) {
    if (!unit) return;
    const int n = GetAlgoNumber(unit);
    MagicAlgoFn f = GetMagicAlgo(n);
    // 312 is also a character's craft number: a monster's 312 is the summon it prepared.
    if (n == 312 && unit->wChrId > 14) f = AlgoChangeUnit;
    if (!f) {
        if (n < 0 || n >= MAGIC_ALGO_COUNT)
            EmptyAct(unit, "is outside the table", n);
        else
            EmptyAct(unit, "has no function", n);
        return;
    }
    f(unit);
    // Runs after the step function in the same call, also on the frame that finishes the act; an
    // empty act returns earlier and skips it.
    RunPostEffect(unit);
}

void PlayUnitEntry(SBtObjWork* unit, WORD entry) {
    // The old threads are stopped first, so a motion still running cannot drive the unit together
    // with the new entry.
    g_Battle.StopScriptThreads(unit->wNo, 255);
    g_Battle.StartUnitScript(unit->wNo, entry, 0, 0);
}

void FinishAlgo(SBtObjWork* unit) {
    PlayUnitEntry(unit, ENTRY_IDLE);
    unit->wAlgoStep = ALGO_FINISHED;
}

// Each character has ten numbers from its base, and the second five repeat the motions of the
// first. Character 0 has base 150: 152 gives entry 18, and 157 is lowered to 152 and gives 18 too.
// Character 8 has base 310, so 315 becomes 310 and gives 16. Character 14 (base 370) is outside
// the lowering, so 370 to 379 give 16 to 25.
int CraftMotionEntry(int n, int c) {
    if (c < 0 || c > 14) return -1;
    if ((n >= 150 && n <= 230 && n >= 10 * c + 155) || (n >= 310 && n < 370 && n >= 10 * c + 235))
        n -= 5;
    const int base = c < 8 ? 150 + 10 * c : 310 + 10 * (c - 8);
    // A number a little below the base still gives an entry: for character 0, 134 gives 0 and 133
    // gives -1.
    const int e = n - base + 16;
    return e < 0 ? -1 : e;
}

int SCraftMotionEntry(int n, int c) {
    if (c < 0 || c > 14) return -1;
    // Without this case the rule for pairs below would lower 273 to 272 and play entry 26.
    if (c == 9 && n == 273) return 27;
    // For characters 0 to 7 the last two of the five numbers repeat the first two: for character
    // 0, 233 becomes 230 (entry 26) and 234 becomes 231 (entry 27). For characters 8 to 13 the
    // second number of the pair plays the first one's entry.
    if (n >= 230 && n < 270 && n >= 5 * c + 233)
        n -= 3;
    else if (c >= 8 && c <= 13 && n >= 270 && n < 282 && n >= 2 * c + 255)
        n -= 1;
    const int e = n - kSCraftBase[c] + 26;
    return e < 0 ? -1 : e;
}

// --- the algorithms ---

void AlgoAttack(SBtObjWork* unit) {
    if (!unit->pDisp) return;
    const BYTE own = unit->AttackUse.byAnim2;
    // An attack with its own motion entry is played on the spot: no run, no turn and no camera
    // focus.
    if (own) {
        switch (unit->wAlgoStep) {
        case 1:
            HitCheckAll(unit);
            PlayUnitEntry(unit, own);
            unit->wAlgoStep = 2;
            return;
        case 2:
            if (ThreadIdle(unit)) FinishAlgo(unit);
            return;
        default:
            return;
        }
    }
    switch (unit->wAlgoStep) {
    case 1:
    case 2:
        unit->wAlgoStep = 3;
        [[fallthrough]];
    case 3: {
        WORD shape = 0;
        GetActionArea(unit, &shape, nullptr);
        // These area shapes attack from where the unit stands, so the run of steps 3 and 4 is
        // skipped.
        if (shape == 4 || shape == 5 || shape == 13 || shape == 14) {
            unit->wAlgoStep = 5;
            return;
        }
        PlayUnitEntry(unit, ENTRY_RUN);
        g_Camera.ResetCommands();
        g_Camera.ClearFocus();
        g_Camera.AddFocus(unit->wNo, "", 0);
        g_Camera.StartFocusView(100, 1.0f, 1.2f);
        StartRunToTarget(unit, -1.0f);
        unit->wAlgoStep = 4;
        return;
    }
    case 4:
        // StepWalk is called once a frame and reports true on arrival, which opens the hit step.
        if (StepWalk(unit)) unit->wAlgoStep = 5;
        return;
    case 5:
        TurnToUnit(unit, unit->awTarget[0], true);
        // The hits are worked out before the motion starts, because the motion's script is what
        // brings them out.
        HitCheckAll(unit);
        PlayUnitEntry(unit, ENTRY_HIT);
        unit->wAlgoStep = 6;
        return;
    case 6:
        if (!ThreadIdle(unit)) return;
        FinishAlgo(unit);
        g_Camera.StopFollowChr();
        return;
    default:
        return;
    }
}

void AlgoCraftStep(SBtObjWork* unit) {
    if (!unit->pDisp) return;
    switch (unit->wAlgoStep) {
    case 1:
        // Waits for running camera commands to end before clearing them, so a camera move is not
        // cut off.
        if (!CameraIdle()) return;
        g_Camera.ResetCommands();
        unit->wAlgoStep = 2;
        return;
    case 2:
        if (unit->hAriaEffect) BtFinishEffect(unit->hAriaEffect);
        // The handle is cleared with the effect, so no later step or runner finishes it a second
        // time.
        unit->hAriaEffect = 0;
        unit->wAlgoStep = 3;
        return;
    case 3:
        HitCheckAll(unit);
        PlayUnitEntry(unit, unit->byActAnim2);
        unit->wAlgoStep = 4;
        return;
    case 4:
        if (!ThreadIdle(unit)) return;
        FinishAlgo(unit);
        g_MagicState.wActiveAction = ACTIVE_ACTION_NONE;
        return;
    default:
        return;
    }
}

namespace {
// Step 1 plays the entry, step 2 ends the act once thread 0 is idle (no idle motion after it).
void PlayEntryToEnd(SBtObjWork* unit, WORD entry) {
    switch (unit->wAlgoStep) {
    case 1:
        PlayUnitEntry(unit, entry);
        unit->wAlgoStep = 2;
        return;
    case 2:
        if (ThreadIdle(unit)) unit->wAlgoStep = ALGO_FINISHED;
        return;
    default:
        return;
    }
}
} // namespace

void AlgoMotionOnly(SBtObjWork* unit) {
    PlayEntryToEnd(unit, unit->byActAnim2);
}

void MagScript0(SBtObjWork* unit) {
    switch (unit->wAlgoStep) {
    case 1:
        // A pause of 500 before the camera and the motion start; StepActionTimer returns false
        // until it has run out.
        SetActionTimer(unit, 500);
        unit->wAlgoStep = 2;
        return;
    case 2:
        if (!StepActionTimer(unit)) return;
        BtCameraPreset(9, 500);
        PlayUnitEntry(unit, unit->byActAnim2);
        unit->wAlgoStep = 3;
        return;
    case 3:
        // Both the art's block and the caster's own block must be idle, so neither the art nor the
        // caster's motion is cut short.
        if (!BlockIdle(BLOCK_MAGIC) || (HasBlock(unit) && !BlockIdle(unit->wNo))) return;
        unit->wAlgoStep = 4;
        [[fallthrough]];
    case 4:
        DebugLogPrintf("MagScript0 ----- END \n");
        FinishAlgo(unit);
        return;
    default:
        return;
    }
}

void AlgoCraftMotion(SBtObjWork* unit) {
    if (!unit->pDisp) return;
    switch (unit->wAlgoStep) {
    case 1:
        // Tested before anything is started; step 3 casts the entry to WORD without a further test
        // and relies on this check.
        if (CraftMotionEntry(GetAlgoNumber(unit), unit->wChrId) < 0) {
            EmptyAct(unit, "has no motion entry for the character", GetAlgoNumber(unit));
            g_MagicState.wActiveAction = ACTIVE_ACTION_NONE;
            return;
        }
        BtCameraPreset(6, 500);
        unit->wAlgoStep = 2;
        return;
    case 2:
        if (!g_Camera.IsCommandIdle(255)) return;
        unit->wAlgoStep = 3;
        [[fallthrough]];
    case 3: {
        HitCheckAll(unit);
        const int e = CraftMotionEntry(GetAlgoNumber(unit), unit->wChrId);
        // Stops thread 0 alone, unlike PlayUnitEntry, so other threads of the unit keep running
        // through the craft.
        g_Battle.StopScriptThreads(unit->wNo, 0);
        g_Battle.StartUnitScript(unit->wNo, static_cast<WORD>(e), 0, 0);
        unit->wAlgoStep = 4;
        return;
    }
    case 4:
        if (!ThreadIdle(unit)) return;
        FinishAlgo(unit);
        g_MagicState.wActiveAction = ACTIVE_ACTION_NONE;
        return;
    default:
        return;
    }
}

void AlgoSCraftMotion(SBtObjWork* unit) {
    const int e = SCraftMotionEntry(GetAlgoNumber(unit), unit->wChrId);
    if (unit->wAlgoStep == 1 && e < 0) {
        // A unit that is no party character would hold the S-craft for ever.
        EmptyAct(unit, "has no S-craft motion for the character", GetAlgoNumber(unit));
        return;
    }
    // The entry matters in step 1 alone; in step 2 PlayEntryToEnd just waits for the thread.
    PlayEntryToEnd(unit, static_cast<WORD>(e));
}

// Items: the item script (block 21) plays the use and applies the item's effects through its
// hits; the entry is the item's number - 400 when the script has it, else entry 0.
void AlgoItem(SBtObjWork* unit) {
    switch (unit->wAlgoStep) {
    // RunItemAction raises the step to 3 before its first call, so the item's work begins here.
    case 3: {
        g_Battle.PrepareMoveMap(unit, true, true);
        HitCheckAll(unit);
        const SBtScpBlock& b = g_Battle.m_aBlock[BT_BLOCK_ITEM];
        // Item 405 asks for entry 5; numbers below 400 and entries the script lacks use entry 0.
        WORD entry = unit->wUseMagic >= 400 ? static_cast<WORD>(unit->wUseMagic - 400) : 0;
        if (GetBtScpEntry(b.abyImage, b.dwSize, entry) == 0xFFFF) entry = 0;
        DebugLogPrintf("Battle: unit %d uses item %d (item script entry %d)\n", unit->wNo,
                       unit->wUseMagic, entry);
        g_Battle.StartItemScript(unit->wNo, entry, 0);
        unit->wAlgoStep = 4;
        return;
    }
    case 4:
        if (BlockIdle(BT_BLOCK_ITEM)) unit->wAlgoStep = ALGO_FINISHED;
        return;
    default:
        return;
    }
}

// --- the runners ---

void RunAttackAction(SBtObjWork* unit) {
    if (!unit) return;
    if (unit->wAlgoStep == 0) {
        BeginAction(unit);
        // A plain attack of another type shows no name and pays no CP.
        if (unit->wActType == 3 || unit->wActType == 4) {
            EndUnitEffect(unit, false, 0);
            EndUnitEffect(unit, false, 1);
            ShowActionName(unit, 1500.0f);
            SubCP(unit, ActionCost(unit), false);
        }
        // Saves the display state before the algorithm moves the unit.
        CraftBegin(unit);
        g_MagicState.wActiveAction = unit->wNo;
        unit->wAlgoStep = 1;
    }
    AlgoMagic(unit);
    // Also true right after an empty act, so set-up and clean-up may both happen in one call.
    if (unit->wAlgoStep < ALGO_FINISHED) return;
    if (unit->pDisp) unit->pDisp->wDispFlags2 &= ~DISP2_FADING;
    g_Camera.ResetCommands();
    g_Camera.StopFollowChr();
    ResetSCraftChip();
    ResetRebuildSCraftChip();
    ReleaseActionResources();
    FreeXModel(-1);
    CloseAction(unit);
}

void RunMagicAction(SBtObjWork* unit) {
    if (!unit) return;
    if (unit->wAlgoStep == 0) {
        BeginAction(unit);
        CraftBegin(unit);
        ShowActionName(unit, 1500.0f);
        if (unit->hAriaEffect) BtFinishEffect(unit->hAriaEffect);
        unit->hAriaEffect = 0;
        for (int i = 0; i < BT_SIDE_UNITS; ++i)
            if (ChrWork[i].ahEffect[0]) BtShowEffect(ChrWork[i].ahEffect[0], false);
        EndUnitEffect(unit, false, 0);
        EndUnitEffect(unit, false, 1);
        SubEP(unit, ActionCost(unit), false);
        // MagScript0 does no hit check of its own, so the hits are prepared here, after the
        // targets are final.
        HitCheckAll(unit);
        StartMapFadeOut(0, 1, 1500);
        unit->wAlgoStep = 1;
    }
    AlgoMagic(unit);
    if (unit->wAlgoStep < ALGO_FINISHED) return;
    g_Camera.ResetCommands();
    StartMapFadeIn(1000);
    for (int i = 2; i <= 9; ++i)
        EndUnitEffect(unit, true, i);
    CloseAction(unit);
    ReleaseActionResources();
}

void RunCraftAction(SBtObjWork* unit) {
    if (!unit) return;
    if (unit->wAlgoStep == 0) {
        // The targets are collected again at this point, so units that moved or fell during the
        // preparation are taken into account.
        BeginAction(unit);
        EndUnitEffect(unit, false, 0);
        EndUnitEffect(unit, false, 1);
        ShowActionName(unit, 1500.0f);
        HitCheckAll(unit);
        SubCP(unit, ActionCost(unit), false);
        unit->wAlgoStep = 1;
    }
    AlgoMagic(unit);
    if (unit->wAlgoStep < ALGO_FINISHED) return;
    ReleaseActionResources();
    CloseAction(unit);
}

void RunSCraftAction(SBtObjWork* unit) {
    if (!unit) return;
    if (unit->wAlgoStep == 0) {
        StartCrossFade(1.0f);
        BeginAction(unit);
        for (int i = 2; i <= 9; ++i)
            EndUnitEffect(unit, true, i);
        TurnToUnit(unit, unit->awTarget[0], true);
        HideEPSEffects();
        g_GameState.dwState |= 0x20000000u;
        // Must come before the units are hidden and their flags changed: CraftEnd later writes
        // these saved words back.
        CraftBegin(unit);
        HitCheckAll(unit);
        for (int i = 0; i < BT_DISP_UNITS; ++i)
            HideBtlUnit(i);
        unit->pDisp->wDispFlags |= 0x2000;
        for (int i = 0; i < unit->byTargetCount && i < BT_TARGETS; ++i) {
            SBtObjWork* t = GetBtlUnit(unit->awTarget[i]);
            if (!t || !t->pDisp) continue;
            t->pDisp->wDispFlags |= 0x2000;
            if (!IsUnitDown(t)) PlayUnitEntry(t, ENTRY_IDLE);
        }
        ShowActionName(unit, 1500.0f);
        // The character's cut-in opens the S-craft (a script may show others after it).
        if (const char* name = GetChrCutInName(unit->wChrId)) StartSCraftCutIn(0, name);
        if (ActionCost(unit)) {
            // The grade is taken before the CP is spent: 200 CP give grade 2, 199 give 1. An
            // S-craft with a cost uses up all CP, not just that cost.
            unit->bySCraftGrade = static_cast<BYTE>(unit->stLive.wCp / 100);
            SubCP(unit, unit->stLive.wCp, false);
        }
        unit->wAlgoStep = 1;
    }
    // In the closing step (101) the algorithm must not run again, so the code goes straight to the
    // wait below.
    if (unit->wAlgoStep < ALGO_FINISHED) {
        AlgoMagic(unit);
        if (unit->wAlgoStep < ALGO_FINISHED) return;
    }
    if (unit->wAlgoStep == ALGO_FINISHED) {
        g_Camera.ResetCommands();
        g_Camera.StopFollowChr();
        // In a battle with the script flag set, positions and facing stay where the S-craft left
        // them.
        CraftEnd(!(g_Battle.m_dwFlags & BATTLE_FLAG_SCRIPT));
        unit->pDisp->wDispFlags2 &= ~DISP2_FADING;
        ClearCutIns();
        for (int i = 0; i < BT_DISP_UNITS; ++i) {
            SBtObjWork& o = ChrWork[i];
            if (!IsUnitPresent(o)) continue;
            if (!IsUnitDown(&o)) ShowBtlUnit(i, false);
        }
        ShowEPSEffects();
        g_GameState.dwState &= ~0x20000000u;
        BtCameraPreset(3, 0);
        PlayUnitEntry(unit, ENTRY_IDLE);
        ResetSCraftChip();
        ResetRebuildSCraftChip();
        ReleaseActionResources();
        FreeXModel(-1);
        // Leaves the runner active for further calls, so the action is not closed while the screen
        // is still changing.
        unit->wAlgoStep = ALGO_SCRAFT_CLOSING;
        return;
    }
    // Called every frame until both the scene colour and the fade have come to rest.
    if (IsSceneColorChanging() || IsFadeBusy()) return;
    unit->pDisp->wDispFlags &= ~0x2000;
    if (SBtObjWork* t = GetBtlUnit(unit->awTarget[0]); t && t->pDisp)
        t->pDisp->wDispFlags &= ~0x2000;
    CloseAction(unit);
}

void RunItemAction(SBtObjWork* unit) {
    if (!unit) return;
    switch (unit->wAlgoStep) {
    case 0:
        // BeginAction is not used here, so targets are not collected again and links are not
        // re-aimed; the HP still has to be noted for CloseAction.
        NoteHp();
        g_GameState.dwState |= GS_FLAG_CAMERA_SCRIPT;
        g_Camera.ResetCommands();
        BtCameraPreset(18, 300);
        unit->wAlgoStep = 1;
        [[fallthrough]];
    case 1:
        if (!CameraIdle()) return;
        unit->wAlgoStep = 2;
        [[fallthrough]];
    case 2:
        unit->wAlgoStep = 3;
        [[fallthrough]];
    default:
        // Steps 3 and above end up here, so AlgoItem is called every frame until the item script's
        // block is idle.
        AlgoItem(unit);
        break;
    }
    if (unit->wAlgoStep < ALGO_FINISHED) return;
    PlayUnitEntry(unit, ENTRY_IDLE);
    CloseAction(unit);
    ReleaseActionResources();
}

// --- save and restore around an action ---

void CraftBegin(SBtObjWork* actor) {
    (void)actor;
    for (int i = 0; i < BT_UNIT_COUNT; ++i) {
        const SBtObjWork& u = ChrWork[i];
        const SBtDispWork& d = g_BtDispWork[i];
        g_MagicState.bSaved[i] = IsUnitPresent(u);
        // Slots empty now are marked, so CraftEnd leaves alone a unit that first appears during
        // the action.
        if (!g_MagicState.bSaved[i]) continue;
        std::memcpy(g_MagicState.afSavedPos[i], d.vPos, sizeof d.vPos);
        g_MagicState.afSavedFacing[i] = d.fFacing;
        g_MagicState.awSavedFlags[i][0] = d.wDispFlags;
        g_MagicState.awSavedFlags[i][1] = d.wDispFlags2;
        // Forgets the last motion, so the next one is not taken for a repeat.
        g_BtDispWork[i].wLastMotion = BT_NO_MOTION;
    }
    g_MagicState.bCraftRestore = 0;
}

void CraftEnd(bool restore) {
    for (int i = 0; i < BT_DISP_UNITS; ++i) {
        SBtObjWork& u = ChrWork[i];
        // Skips units that left during the action as well as those that joined it.
        if (!IsUnitPresent(u) || !g_MagicState.bSaved[i]) continue;
        SBtDispWork& d = g_BtDispWork[i];
        if (restore) {
            std::memcpy(d.vPos, g_MagicState.afSavedPos[i], sizeof d.vPos);
            d.fFacing = g_MagicState.afSavedFacing[i];
        }
        // The flags are written back even without restore, which undoes any hiding done during the
        // action.
        d.wDispFlags = g_MagicState.awSavedFlags[i][0];
        d.wDispFlags2 = g_MagicState.awSavedFlags[i][1];
        BtFadeInUnit(&u, 0.0f);
        DebugLogPrintf("CraftEnd chr[%d] [%d]\n", i, restore ? 1 : 0);
    }
    for (int i = 17; i <= 18; ++i)
        if (IsUnitPresent(ChrWork[i])) ReleaseUnit(i);
    RefreshUnitDisplay();
    g_MagicState.bCraftRestore = 0;
}
