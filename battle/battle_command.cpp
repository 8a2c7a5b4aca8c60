/*
 * Carries the player's turn from command menu to chosen action as a chain of phase handlers, each
 * setting m_nPhase and m_nStep for the next. The menu leads to an action list or straight to
 * target set-up, then to a move, target or chain-partner cursor; a confirmed action goes to
 * SetActionState and PHASE_ACTION_RUN. Cancelling steps back to the list or menu. The handlers
 * share g_Battle and the acting unit's wActType, wUseMagic and action copy, which must be filled
 * before the targets are built. An S-break skips the menu and enters at target set-up. Unit tints
 * and the HUD windows are also kept here.
 */
#include "battle/battle_command.h"
#include "battle/chain_craft.h"

#include "battle/action_area.h"
#include "battle/action_state.h"
#include "battle/at_bar.h"
#include "battle/battle.h"
#include "battle/command_menu.h"
#include "battle/condition.h"
#include "battle/hit_delay.h"
#include "battle/info_window.h"
#include "battle/route_search.h"
#include "battle/sbreak_buttons.h"
#include "battle/speech_bubble.h"
#include "battle/status_plates.h"
#include "battle/target_cursor.h"
#include "core/common.h"
#include "core/data_tables.h"
#include "core/debug_log.h"
#include "core/game_state.h"
#include "core/input.h"
#include "core/inventory.h"
#include "core/mouse_cursor.h"
#include "core/orbment.h"
#include "core/sound_effect.h"
#include "core/system.h"
#include "render/screenshot.h"
#include "render/vec_math.h"
#include "ui/item_icons.h"
#include "ui/item_list.h"
#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// One ARGB value per battle unit, where 0 stands for no tint. Written through TintUnitModel and
// zeroed in bulk by ResetCommandState and BtCloseBattleWindows.
DWORD s_adwTint[BT_UNIT_COUNT];

// Looks the unit up from m_nActor on every call, so a pointer taken earlier goes stale once
// m_nActor changes. The phase handlers return early when it is null.
SBtObjWork* Actor() {
    return GetBtlUnit(g_Battle.m_nActor);
}

void Sound(int n) {
    SoundEffectPlay(n, 1, 0, 0, 0);
}

// Turned on while the command menu or a list opens and off once the player steers a cursor. Each
// phase that takes over has to set it for itself.
void CameraByScript(bool on) {
    if (on)
        g_GameState.dwState |= GS_FLAG_CAMERA_SCRIPT;
    else
        g_GameState.dwState &= ~GS_FLAG_CAMERA_SCRIPT;
}

// The story rule on character 6: without item 337 under flag word 2 bit 0x8.
bool StoryRestricted(const SBtObjWork* u) {
    return u && u->wChrId == 6 && CheckNoEquipItem337(6);
}

// Clears the info flag even when the window is already shut, so the next UpdateTargetInfo can show
// a unit again.
void CloseInfoWindows() {
    if (IsWindowOpen(&g_MonsterInfoWindow)) g_MonsterInfoWindow.Close();
    g_Battle.m_dwFlags &= ~BATTLE_FLAG_TARGET_INFO;
}

void CloseListWindows() {
    if (IsWindowOpen(&g_ItemListWindow)) g_ItemListWindow.Close();
    CloseCaption();
}

// The range bytes of an action copy.
void SetActionCopy(SBtObjWork* u, WORD number, BYTE a, BYTE b) {
    u->wActNo = number;
    u->byActAnim1 = a;
    u->byActAnim2 = b;
}

// Both builders take the action type from wActType, so callers set it, along with the action copy,
// before coming here.
void PrepareTargets(SBtObjWork* u) {
    g_Battle.BuildTargetCandidates(u, u->wActType);
    g_Battle.BuildActionArea(u, u->wActType);
}

// Does nothing unless the mouse cursor is in use, so keyboard play never moves the pointer.
void WarpPointerToWorld(float x, float y, float z) {
    if (!g_bCursorInUse) return;
    D3DXVECTOR3 in(x, y, z), s;
    ProjectToScreen(&in, &s, nullptr);
    // A warp the desktop refuses leaves the pointer where it is; the cursor follows the keys.
    SetCursorPosition(static_cast<int>(s.x), static_cast<int>(s.y));
}

// Returns the unit's horizontal place in virtual screen units, the scale UpdateTargetInfo compares
// with 320. A unit without a display object gives 0, which counts as the left half.
float ProjectedX(int unit) {
    const SBtObjWork* u = GetBtlUnit(unit);
    if (!u || !u->pDisp) return 0;
    D3DXVECTOR3 in(u->pDisp->vModelPos[0], u->pDisp->vModelPos[1], u->pDisp->vModelPos[2]), s;
    ProjectToScreen(&in, &s, nullptr);
    return static_cast<float>(ScreenToVirtualX(static_cast<int>(s.x)));
}

// Keeps one saved position per unit for units 0 to 3, tagged with the list kind, so OpenActionList
// restores it only for the same kind of list. Callers save before they close the window.
void RememberListCursor(int unit) {
    if (unit < 0 || unit > 3) return;
    CBattle& b = g_Battle;
    b.m_anListCursor[unit] = static_cast<SHORT>(g_ItemListWindow.m_nCursor);
    b.m_anListScroll[unit] = static_cast<SHORT>(g_ItemListWindow.m_nScrollTop);
    b.m_anListKind[unit] = b.m_byLastList;
}

} // namespace

// --- S-break ---

bool HasSBreakCraft(int unit) {
    const SBtObjWork* u = GetBtlUnit(unit);
    return u && u->wChrId < MAX_CHR_ID && g_GameState.awSCraftSel[u->wChrId] != 0;
}

// Decides whether a unit may break in right now: a present party unit in slots 0 to 3 with at
// least 100 CP, an S-craft selected and learned, and no condition that bars acting or commands. A
// request already pending also refuses, so one unit cannot queue two.
bool CanSBreak(int unit) {
    if (unit < 0 || unit > 3) return false;
    const SBtObjWork* u = &ChrWork[unit];
    if (!IsUnitPresent(*u) || u->wChrId >= 15) return false;
    if (StoryRestricted(u)) return false;
    if (u->dwCondMask & (CONDITION_MASK_CANNOT_ACT | CONDITION_MASK_NO_COMMAND)) return false;
    // While this flag is set, S-breaks are refused unless the equipment check for item 336 passes.
    if ((g_GameState.dwFlags2 & 0x1) && !CheckEquipItem336(255)) return false;
    if (u->stLive.wCp < 100 || !HasSBreakCraft(unit) || g_Battle.m_abSBreakRequest[unit])
        return false;
    const WORD* known = g_GameState.awSCraft[u->wChrId];
    // A selected S-craft is not enough; at least one of the character's five S-craft entries must
    // be filled.
    return std::any_of(known, known + 5, [](WORD w) { return w != 0; });
}

// Turns a pending request into an S-craft turn for the unit and jumps to target set-up, as if the
// craft had been picked from the list. Returns false when the unit can no longer do it, and the
// caller then carries on with its normal turn.
bool ExecSBreak(int unit) {
    DebugTrace("ExecSBreak\n");
    SBtObjWork* u = GetBtlUnit(unit);
    if (!u || unit >= BT_SIDE_UNITS) return false;
    // Must be cleared before CanSBreak, which refuses a unit whose request is still set. It also
    // means a refused request is dropped and not retried on each call.
    g_Battle.m_abSBreakRequest[unit] = 0;
    if (!CanSBreak(unit)) {
        // The request is gone, so the unit's front mark on the turn bar goes with it.
        g_ActTurnWindow.ClearFrontMark(u);
        return false;
    }
    CBattle& b = g_Battle;
    b.m_nActor = unit;
    u->wActType = ACT_TYPE_SCRAFT;
    u->wUseMagic = g_GameState.awSCraftSel[u->wChrId];
    // The motion bytes of the S-craft's own use entry.
    BYTE a = 0, bb = 0;
    for (int i = 0; i < BT_SCRAFTS_USE; ++i)
        if (u->aSCraftUse[i].wNumber == u->wUseMagic) {
            a = u->aSCraftUse[i].byAnim1, bb = u->aSCraftUse[i].byAnim2;
            // S-craft use slots are numbered from 10, after the craft slots, so the third S-craft
            // (i = 2) is stored as 12. PhaseActionList uses the same numbering.
            u->nUseIndex = static_cast<SHORT>(10 + i);
            break;
        }
    SetActionCopy(u, u->wUseMagic, a, bb);
    PrepareTargets(u);
    BtCameraPreset(6, 500);
    BtCameraPreset(11, 200);
    // While this flag is set PhaseTargetCursor refuses to cancel; it is cleared when the S-craft's
    // target is confirmed.
    b.m_dwFlags |= BATTLE_FLAG_SBREAK;
    PressSBreakButton(unit, false);
    BtShowSBreakButtons(false);
    g_BattleCmdMenu.Close();
    b.m_nPhase = PHASE_TARGET_SETUP;
    b.m_nStep = 0;
    return true;
}

// --- tint ---

void TintUnitModel(int unit, DWORD argb) {
    if (unit < 0 || unit >= BT_UNIT_COUNT) return;
    const SBtDispWork* d = ChrWork[unit].pDisp;
    const bool hasModel =
        d && d->wMotionSet < BT_UNIT_MODELS && d->apModel[d->wMotionSet] != nullptr;
    // Without a model in its current slot the unit keeps its colours.
    s_adwTint[unit] = hasModel || argb == 0 ? argb : s_adwTint[unit];
}

DWORD GetUnitTint(int unit) {
    return unit >= 0 && unit < BT_UNIT_COUNT ? s_adwTint[unit] : 0;
}

void TintTargets(int unit) {
    const SBtObjWork* u = GetBtlUnit(unit);
    if (!u) return;
    // Bounded by both the count and the array size, and entries that are not valid unit numbers
    // are skipped.
    for (int i = 0; i < u->byTargetCount && i < BT_TARGETS; ++i)
        if (u->awTarget[i] < BT_UNIT_COUNT) TintUnitModel(u->awTarget[i], TINT_TARGET);
}

// Walks every target slot and not just byTargetCount, so units left in slots past a shortened list
// lose their tint too. It works from awTarget, so call it before those entries are replaced.
void UntintTargets(int unit) {
    const SBtObjWork* u = GetBtlUnit(unit);
    if (!u) return;
    for (int i = 0; i < BT_TARGETS; ++i)
        if (u->awTarget[i] < BT_UNIT_COUNT) TintUnitModel(u->awTarget[i], 0);
}

// --- cursors ---

int FindDefaultTarget(int unit) {
    const SBtObjWork* u = GetBtlUnit(unit);
    if (!u) return 255;
    const SBtCandidates& c = g_Battle.m_Candidates;
    // Only units below BT_SIDE_UNITS have a remembered target; for others 255 skips straight to
    // the nearest search.
    const int last = unit < BT_SIDE_UNITS ? g_Battle.m_abyPrevTarget[unit] : 255;
    if (last != 255 && IsUnitTargetable(c, last)) return last;
    int best = 255;
    float bestD = 0;
    const float* p = UnitPos(u);
    for (int i = 0; i < c.wCount && i < BT_UNIT_COUNT; ++i) {
        const SBtObjWork* t = c.apUnit[i];
        if (!t) continue;
        const float* q = UnitPos(t);
        // Squared distance on the ground plane, height ignored; no root is needed just to compare.
        // Offsets of 3 and 4 give 25, which beats 26. On a tie the earlier candidate stays,
        // because the test is strictly less.
        const float d = (q[0] - p[0]) * (q[0] - p[0]) + (q[2] - p[2]) * (q[2] - p[2]);
        if (best == 255 || d < bestD) best = t->wNo, bestD = d;
    }
    return best;
}

// Forgets the unit, cell and info window request of an earlier cursor. Runs before each new cursor
// set-up and when a list opens, so an old selection cannot carry over.
void CBattle::ResetCursorFields() {
    m_nCursorUnit = m_nPrevCursorUnit = CURSOR_CELL;
    m_anCursorCell[0] = m_anCursorCell[1] = -1;
    m_anPrevCursorCell[0] = m_anPrevCursorCell[1] = -1;
    m_nTargetInfoWanted = m_nTargetInfoShown = -1;
    m_nLastTargetable = -1;
}

// Puts the cursor on the acting unit's own cell and brings the mouse pointer to the unit, so that
// the pointer and the cell cursor start in agreement.
void CBattle::StartMoveCursor() {
    SBtObjWork* u = Actor();
    if (!u) return;
    int x, z;
    GetUnitCell(u->wNo, &x, &z);
    m_anCursorCell[0] = static_cast<SHORT>(x);
    m_anCursorCell[1] = static_cast<SHORT>(z);
    const float* p = UnitPos(u);
    WarpPointerToWorld(p[0], p[1], p[2]);
    SyncCursorPointer();
}

// Places the cursor according to the action's area shape. Fixed or self-centred shapes return
// early without choosing a unit or moving the pointer; the rest start on FindDefaultTarget's unit.
void CBattle::StartTargetCursor() {
    SBtObjWork* u = Actor();
    if (!u) return;
    WORD shape = 0;
    GetActionArea(u, &shape, nullptr);
    // This shape starts on cell (8, 8) wherever the acting unit stands.
    if (shape == 13) {
        m_anCursorCell[0] = m_anCursorCell[1] = 8;
        return;
    }
    // These shapes start on the acting unit's own cell, so no target search is needed.
    if (shape == 14 || shape == 15) {
        int x, z;
        GetUnitCell(u->wNo, &x, &z);
        m_anCursorCell[0] = static_cast<SHORT>(x);
        m_anCursorCell[1] = static_cast<SHORT>(z);
        return;
    }
    const int t = FindDefaultTarget(u->wNo);
    if (t == 255) {
        // PhaseTargetSetup reads this value afterwards and sends an attack without candidates to
        // the move cursor instead.
        m_nCursorUnit = CURSOR_NONE;
        StartMoveCursor();
        return;
    }
    m_nCursorUnit = t;
    int x, z;
    GetUnitCell(t, &x, &z);
    m_anCursorCell[0] = static_cast<SHORT>(x);
    m_anCursorCell[1] = static_cast<SHORT>(z);
    const float* q = UnitPos(&ChrWork[t]);
    // Shapes below 10 pick a unit, so the pointer aims one unit above the model's position; area
    // shapes aim at the ground under the target.
    if (shape < 10 && ChrWork[t].pDisp) {
        const float* m = ChrWork[t].pDisp->vModelPos;
        WarpPointerToWorld(m[0], m[1] + 1.0f, m[2]);
    } else {
        WarpPointerToWorld(q[0], 0.0f, q[2]);
    }
    SyncCursorPointer();
}

// Brings the info window in line with m_nTargetInfoWanted, where -1 means none. A change of unit
// closes the old window first, and the flag then keeps the new one from being reopened on every
// call.
void CBattle::UpdateTargetInfo() {
    if (m_nTargetInfoWanted != m_nTargetInfoShown) {
        CloseInfoWindows();
        m_nTargetInfoShown = m_nTargetInfoWanted;
        m_dwFlags &= ~BATTLE_FLAG_TARGET_INFO;
    }
    if (m_nTargetInfoWanted < 0 || (m_dwFlags & BATTLE_FLAG_TARGET_INFO)) return;
    m_dwFlags |= BATTLE_FLAG_TARGET_INFO;
    // The window goes on the side away from the target: a unit projected at 100 gets x = 460, one
    // at 500 gets x = 64.
    const int x = ProjectedX(m_nTargetInfoWanted) < 320.0f ? 460 : 64;
    bool scan = false;
    // For a unit outside the party, one party member with quartz 657 or 726 equipped is enough to
    // pass Show the larger flag set. Party units use the smaller set.
    if (!(ChrWork[m_nTargetInfoWanted].wFlags & SIDE_PARTY))
        for (int k = 0; k < 8 && !scan; ++k) {
            const DWORD chr = g_GameState.adwPartyOrder[k];
            scan = chr < MAX_CHR_ID &&
                   (HasQuartzEquipped(chr, 657, nullptr) || HasQuartzEquipped(chr, 726, nullptr));
        }
    g_MonsterInfoWindow.m_nActing = m_nActor;
    g_MonsterInfoWindow.Show(m_nTargetInfoWanted, x, 48, scan ? 0x3b : 0x09);
}

// --- chain lists ---

void CBattle::ResetChainLists() {
    for (int& m : m_anChainMember)
        m = -1;
    m_nChainCount = 0;
    m_nChainCursor = CHAIN_START_ENTRY;
}

// Counts filled slots, wherever they are, because removing a partner can leave a gap in the
// middle. The acting unit in slot 0 is included, so 1 means no partner yet.
int CBattle::ChainMemberCount() const {
    int n = 0;
    for (int m : m_anChainMember)
        n += m >= 0;
    return n;
}

void CBattle::ResetCommandState() {
    m_byLastList = 0;
    // A kind of -1 matches no list, so each unit's first list opens at the top.
    for (int k = 0; k < 4; ++k)
        m_anListCursor[k] = m_anListScroll[k] = 0, m_anListKind[k] = -1;
    m_nSBreakNext = -1;
    // Filling with 0xFF makes each byte 255, which FindDefaultTarget reads as no previous target.
    std::memset(m_abyPrevTarget, 0xFF, sizeof m_abyPrevTarget);
    ResetChainLists();
    std::memset(s_adwTint, 0, sizeof s_adwTint);
}

// --- phase 11: the command menu ---

void CBattle::OpenCommandMenu() {
    DebugLogPrintf("Battle: command menu for unit %d\n", m_nActor);
    StartScreenshotClock("battle_menu");
    BtCameraPreset(6, 500);
    CameraByScript(true);
    g_BattleCmdMenu.Open(m_nActor);
}

// Steps 0 to 2 open the menu, wait for it and any tutorial page, then show the S-break buttons;
// after that each call handles input until a choice arrives. A pending S-break of the acting unit
// is tried before any of this.
void CBattle::PhaseCommandMenu() {
    SBtObjWork* u = Actor();
    if (!u) return;
    if (m_nActor < BT_SIDE_UNITS && m_abSBreakRequest[m_nActor] && ExecSBreak(m_nActor)) return;
    switch (m_nStep) {
    case 0:
        m_byTurnUI = 0;
        OpenCommandMenu();
        m_nStep = 1;
        return;
    case 1:
        if (!g_BattleCmdMenu.IsOpen()) return;
        // At most one page starts per call, since the test stops at the first that does. The step
        // stays at 1, so the remaining pages get their turn on later calls.
        if (StartTutorialPage(0x08) || StartTutorialPage(0x10) || StartTutorialPage(0x80)) return;
        m_nStep = 2;
        return;
    case 2:
        BtShowSBreakButtons(true);
        CameraByScript(false);
        m_nStep = 3;
        return;
    default:
        break;
    }
    // Repeated on each call while the menu is up, so targets left over from a cancelled action are
    // gone before the next choice.
    ClearTargetList(u);
    PrepareMoveMap(u, true, true);
    const int head = g_ActTurnWindow.GetCurrentUnit();
    // Another party unit may have reached the head of the turn bar with an S-break request; it
    // takes the turn over from the current actor.
    if (head < BT_SIDE_UNITS && head != m_nActor && m_abSBreakRequest[head]) {
        m_nActor = head;
        g_BattleCmdMenu.Close();
        if (ExecSBreak(head)) return;
        // m_nActor was changed above, so the old pointer would still name the previous unit.
        u = Actor();
    }
    ResetChainLists();
    g_BattleCmdMenu.Input(g_dwButtonTrig);
    const int choice = g_nBattleMenuChoice;
    if (choice < 0) return;
    // Consumed at once, otherwise the same choice would be carried out again when the menu next
    // opens.
    g_nBattleMenuChoice = -1;
    DebugLogPrintf("Battle: command %d\n", choice);
    switch (choice) {
    case CMD_ATTACK:
        g_BattleCmdMenu.Close();
        ShowCommandCaption("　 攻　撃 　");
        u->wActType = ACT_TYPE_ATTACK;
        u->wUseMagic = u->AttackUse.wNumber;
        SetActionCopy(u, u->AttackUse.wNumber, u->AttackUse.byAnim1, u->AttackUse.byAnim2);
        // The move map, action type and action copy are ready before the targets are built,
        // because candidates and area depend on the chosen action.
        PrepareMoveMap(u, true, true);
        PrepareTargets(u);
        BtCameraPreset(11, 500);
        BtShowSBreakButtons(false);
        m_nPhase = PHASE_TARGET_SETUP, m_nStep = 0;
        break;
    case CMD_MOVE:
        g_BattleCmdMenu.Close();
        ShowCommandCaption("   移  動   ");
        u->wActType = ACT_TYPE_MOVE;
        u->wUseMagic = 0;
        PrepareMoveMap(u, true, true);
        BtCameraPreset(11, 200);
        BtShowSBreakButtons(false);
        m_nPhase = PHASE_TARGET_SETUP, m_nStep = 0;
        break;
    case CMD_ARTS:
    case CMD_CRAFT:
    case CMD_ITEM:
        g_BattleCmdMenu.Close();
        u->wActType = choice == CMD_ARTS    ? ACT_TYPE_ARTS
                      : choice == CMD_CRAFT ? ACT_TYPE_CRAFT
                                            : ACT_TYPE_ITEM;
        OpenActionList(choice == CMD_ARTS    ? LIST_ARTS
                       : choice == CMD_CRAFT ? LIST_CRAFTS
                                             : LIST_ITEMS);
        m_nPhase = PHASE_ACTION_LIST, m_nStep = 0;
        break;
    case CMD_ESCAPE:
        g_BattleCmdMenu.Close();
        PrepareMoveMap(u, true, true);
        // Escaping needs no target, so this choice goes directly to the action phase.
        StartRunAway(u);
        m_nPhase = PHASE_ACTION_RUN, m_nStep = 0;
        break;
    default:
        Sound(2);
        // An unknown choice reopens the menu from step 0.
        m_nPhase = PHASE_COMMAND_MENU, m_nStep = 0;
        break;
    }
}

// --- phase 14: the action lists ---

void CBattle::OpenActionList(int kind) {
    SBtObjWork* u = Actor();
    if (!u) return;
    BtShowSBreakButtons(false);
    m_byLastList = static_cast<BYTE>(kind);
    CameraByScript(true);
    ShowCommandCaption(kind == LIST_ARTS     ? "   アーツ   "
                       : kind == LIST_CRAFTS ? "  クラフト  "
                                             : "   道  具   ");
    ResetCursorFields();
    ClearTargetList(u);
    CItemListWindow& w = g_ItemListWindow;
    int n = 0;
    auto add = [&](int number, const char* name, int icon, int value, bool enabled, int slot) {
        // Rows past the arrays' capacity are dropped, so n never exceeds BT_LIST_ROWS.
        if (n >= BT_LIST_ROWS) return;
        std::snprintf(m_aszListRow[n], sizeof m_aszListRow[n], "%s", name ? name : "");
        m_apListRow[n] = m_aszListRow[n];
        m_anListNumber[n] = number;
        m_anListId[n] = number;
        m_anListSlot[n] = slot;
        // Rows that cannot be used stay in the list but are disabled; PhaseActionList refuses them
        // with a sound.
        m_anListEnable[n] = enabled ? 1 : 0;
        w.m_anIcon[n] = static_cast<int16_t>(icon);
        w.m_anValue[n] = static_cast<int16_t>(value);
        ++n;
    };
    const int chr = u->wChrId;
    if (kind == LIST_ARTS) {
        w.SetColumnMode(ITEM_COLUMN_EP);
        for (int a = 0; chr < MAX_CHR_ID && a < 80; ++a) {
            const WORD art = g_GameState.arts[chr][a].wArt;
            // The first empty entry ends the list, so arts stored after a gap would not appear.
            if (!art) break;
            const SMagicData* m = GetMagicData(art);
            const int cost = m ? CalcArtEpCost(chr, m->epCost) : 0;
            add(art, GetMagicName(art), GetElementIconNo(m ? std::min<int>(m->b3, 7) : 0), cost,
                u->stLive.wEp >= cost, a);
        }
    } else if (kind == LIST_CRAFTS) {
        w.SetColumnMode(ITEM_COLUMN_CP);
        // The unit's crafts in the character's craft order: graded crafts first.
        int order[BT_CRAFTS_USE], count = 0;
        // Collects slot numbers and not craft numbers, because the slot is what later leads back
        // to the motion bytes.
        for (int i = 0; i < BT_CRAFTS_USE; ++i)
            if (u->aCraftUse[i].wNumber) order[count++] = i;
        // A craft found in the character's table ranks by its position there, 0 to 9; one that is
        // missing ranks behind them all by its slot. Table position 3 gives 3, while an unlisted
        // craft in slot 2 gives 12.
        auto rank = [&](int slot) {
            const WORD c = u->aCraftUse[slot].wNumber;
            if (chr < MAX_CHR_ID)
                for (int k = 0; k < 10; ++k)
                    if (g_GameState.crafts[chr][k].wCraft == c) return k;
            return 10 + slot;
        };
        std::stable_sort(order, order + count, [&](int a, int b) { return rank(a) < rank(b); });
        const bool story = StoryRestricted(u);
        // Two passes over the sorted order: graded crafts first, then ordinary ones, each group
        // keeping its rank order.
        for (int pass = 0; pass < 2; ++pass)
            for (int k = 0; k < count; ++k) {
                const int slot = order[k];
                const WORD c = u->aCraftUse[slot].wNumber;
                if (IsGradedCraftNo(c) != (pass == 0)) continue;
                const SMagicData* m = GetBtlMagicData(u->wNo, c);
                const int cost = m ? m->epCost : 0;
                bool ok = u->stLive.wCp >= cost;
                // Under the story restriction only crafts 260 and 263 stay selectable, whatever
                // the CP; those two still have to be affordable.
                if (story && c != 260 && c != 263) ok = false;
                add(c, GetBtlMagicName(u->wNo, c), pass == 0 ? 46 : 44, cost, ok, slot);
            }
        for (int i = 0; i < BT_SCRAFTS_USE; ++i) {
            const WORD c = u->aSCraftUse[i].wNumber;
            if (!c) break;
            const SMagicData* m = GetBtlMagicData(u->wNo, c);
            const int cost = m ? m->epCost : 0;
            bool ok = u->stLive.wCp >= cost;
            if (story && c != 260 && c != 263) ok = false;
            // The value shown is 0, though the row is still enabled or disabled by the real CP
            // cost. Slots start at 10 to tell S-crafts from crafts.
            add(c, GetBtlMagicName(u->wNo, c), 42, 0, ok, 10 + i);
        }
    } else {
        w.SetColumnMode(ITEM_COLUMN_COUNT);
        for (int i = 0; i < MAX_ITEM_ENTRY; ++i) {
            const SItemEntry& e = g_GameState.items[i];
            if (!e.wItem || !e.wCount) continue;
            const SItemData* d = GetItemData(e.wItem);
            // Only items whose first flag bit is set are offered; empty inventory entries are
            // passed over, and there may be gaps between them.
            if (!d || !(d->flags & 0x1)) continue;
            add(e.wItem, GetItemName(e.wItem), GetItemIconNo(e.wItem), e.wCount, true, i);
        }
    }
    // Items get no cursor callback, so moving through them makes no turn-bar preview.
    w.m_pfnCursorChange = kind == LIST_ITEMS ? nullptr : &CBattle::OnActionListMove;
    w.OpenAt(92, 288, 55, 2, w.Mode(), 0);
    w.m_wFlags &= ~CWND_NOCURSOR; // the list opens with its cursor on a row
    // The rows go in after the geometry, which resets them.
    w.m_ppItems = m_apListRow;
    w.m_pEnable = m_anListEnable;
    w.m_pIds = m_anListId;
    w.m_nItems = n;
    w.m_nCursor = 0;
    w.m_nScrollTop = 0;
    const int me = m_nActor;
    // The saved position is reused only if this unit last saved it from the same kind of list;
    // after browsing arts, the item list starts at the top.
    if (me >= 0 && me <= 3 && m_anListKind[me] == kind) {
        w.m_nCursor = m_anListCursor[me];
        w.m_nScrollTop = m_anListScroll[me];
    }
    w.ClampScroll();
    // The list may have shrunk since the position was saved: with 5 rows left, a saved cursor of 5
    // becomes 4. An empty list gives 0.
    if (w.m_nCursor >= n) w.m_nCursor = n > 0 ? n - 1 : 0;
    w.SetLayer(1); // over the battle, cancel allowed
    w.SetCancelAllowed(1);
    w.m_nLastResult = LIST_NOTHING;
    w.m_wFlags |= CWND_DIRTY;
    // The list's cursor follows the pointer: the pointer goes onto the cursor's row.
    if (n > 0) {
        const POINT p = w.GetCursorPoint();
        MoveCursorTo(VirtualToScreenX(p.x), VirtualToScreenY(p.y));
    }
    // The cursor was set directly above, so the callback is called by hand to make the preview for
    // the starting row.
    if (w.m_pfnCursorChange && n > 0) w.m_pfnCursorChange(0, w.GetCurrentRow(), &w);
}

// Runs when the list cursor reaches a row, not when it is chosen, and already overwrites
// wUseMagic. The previous preview is undone first so that only the current row's action shows on
// the turn bar.
void CBattle::OnActionListMove(int, int index, CWindow*) {
    SBtObjWork* u = GetBtlUnit(g_Battle.m_nActor);
    if (!u) return;
    DebugLogPrintf("Battle: list cursor on row %d\n", index);
    if (index < 0 || index >= g_ItemListWindow.m_nItems || index >= BT_LIST_ROWS) {
        g_ItemListWindow.m_nUserA = 0;
        return;
    }
    u->wUseMagic = static_cast<WORD>(g_Battle.m_anListNumber[index]);
    g_ActTurnWindow.UndoPreview(-1);
    if (g_Battle.m_byLastList == LIST_ARTS)
        PreviewInit(u, ACT_TYPE_ARTS, u->wUseMagic);
    else
        PreviewInit(u, IsGradedCraftNo(u->wUseMagic) ? ACT_TYPE_CHAIN : ACT_TYPE_CRAFT,
                    u->wUseMagic);
}

// Polls the window's last result: cancel returns to the menu, a valid enabled row fills in the
// unit's action and goes on to target set-up, and anything else waits.
void CBattle::PhaseActionList() {
    SBtObjWork* u = Actor();
    if (!u) return;
    CItemListWindow& w = g_ItemListWindow;
    const int r = w.m_nLastResult;
    if (r == LIST_CANCEL) {
        RememberListCursor(m_nActor);
        CloseListWindows();
        g_ActTurnWindow.UndoPreview(-1);
        Sound(2);
        w.m_nLastResult = LIST_NOTHING;
        m_nPhase = PHASE_COMMAND_MENU, m_nStep = 0;
        return;
    }
    if (r < 0 || r >= w.m_nItems || r >= BT_LIST_ROWS) return;
    // Cleared before the enabled check, so a refused row sounds once and the list stays open for
    // another choice.
    w.m_nLastResult = LIST_NOTHING;
    DebugLogPrintf("Battle: list %d row %d\n", m_byLastList, r);
    if (!m_anListEnable[r]) {
        Sound(3);
        return;
    }
    RememberListCursor(m_nActor);
    CloseListWindows();
    Sound(1);
    const int number = m_anListNumber[r];
    if (m_byLastList == LIST_ARTS) {
        u->wActType = ACT_TYPE_ARTS;
        u->wUseMagic = static_cast<WORD>(number);
        const int slot = m_anListSlot[r];
        u->nUseIndex = static_cast<SHORT>(slot);
        // The art's two motion bytes come from its use entry (the aria and release entries),
        // as a craft's do; the record's bytes 6 and 7 are its effect codes.
        const SBtActionEntry* e = slot >= 0 && slot < BT_ARTS_USE ? &u->aMagicUse[slot] : nullptr;
        SetActionCopy(u, static_cast<WORD>(number), e ? e->byAnim1 : ARTS_ARIA_ENTRY,
                      e ? e->byAnim2 : ARTS_RELEASE_ENTRY);
    } else if (m_byLastList == LIST_CRAFTS) {
        const int slot = m_anListSlot[r];
        // Undoes the slot numbering from OpenActionList: slot 4 is aCraftUse[4], slot 11 is
        // aSCraftUse[1].
        const SBtActionEntry& e = slot < 10 ? u->aCraftUse[slot] : u->aSCraftUse[slot - 10];
        u->wUseMagic = static_cast<WORD>(number);
        u->nUseIndex = static_cast<SHORT>(slot);
        SetActionCopy(u, e.wNumber, e.byAnim1, e.byAnim2);
        // For character 99 the slot alone decides the type, so its graded crafts are not treated
        // as chains.
        if (u->wChrId == 99)
            u->wActType = slot >= 10 ? ACT_TYPE_SCRAFT : ACT_TYPE_CRAFT;
        else if (IsGradedCraftNo(number)) {
            u->wActType = ACT_TYPE_CHAIN;
            ResetChainLists();
            m_anChainMember[0] = m_nActor;
        } else if (IsSCraftNo(number) || slot >= 10) {
            u->wActType = ACT_TYPE_SCRAFT;
        } else {
            u->wActType = ACT_TYPE_CRAFT;
        }
    } else {
        PrepareMoveMap(u, true, true);
        u->wUseMagic = static_cast<WORD>(number);
        u->wActType = ACT_TYPE_ITEM;
        CopyItemToAction(number, 3); // the item action record
        SetActionCopy(u, static_cast<WORD>(number), 0, 0);
    }
    PrepareTargets(u);
    BtCameraPreset(11, 200);
    BtShowSBreakButtons(false);
    m_nPhase = PHASE_TARGET_SETUP, m_nStep = 0;
}

// --- phase 12: the cursor set-up ---

void CBattle::PhaseTargetSetup() {
    SBtObjWork* u = Actor();
    if (!u) return;
    if (m_nStep == 0) {
        if (g_ActTurnWindow.IsAnimating()) return;
        if (u->wActType == ACT_TYPE_ATTACK && StartTutorialPage(0x02)) return;
        m_nStep = 1;
    }
    ResetCursorFields();
    if (u->wActType == ACT_TYPE_CHAIN) {
        if (IsWindowOpen(&g_ItemListWindow)) RemoveWindow(&g_ItemListWindow);
        ShowCommandCaption("チェインクラフト");
        StartTargetCursor();
        m_nPhase = PHASE_CHAIN_PARTNERS, m_nStep = 0;
    } else if (u->wActType == ACT_TYPE_MOVE) {
        StartMoveCursor();
        DebugLogPrintf("Battle: move cursor on cell (%d %d)\n", m_anCursorCell[0], m_anCursorCell[1]);
        m_nPhase = PHASE_MOVE_CURSOR, m_nStep = 0;
    } else {
        StartTargetCursor();
        DebugLogPrintf("Battle: target cursor on %d\n", m_nCursorUnit);
        // An attack with nobody to target becomes a move; other actions keep the target cursor
        // even without a unit under it.
        m_nPhase = m_nCursorUnit == CURSOR_NONE && u->wActType == ACT_TYPE_ATTACK
                       ? PHASE_MOVE_CURSOR
                       : PHASE_TARGET_CURSOR;
        m_nStep = 0;
    }
}

// --- phase 15: the move cursor ---

void CBattle::PhaseMoveCursor() {
    SBtObjWork* u = Actor();
    if (!u) return;
    CameraByScript(false);
    const int r = UpdateCellCursor(u);
    if (r == CURSOR_CANCELLED) {
        ClearHighlightCells();
        g_ActTurnWindow.UndoPreview(-1);
        CloseCaption();
        Sound(2);
        m_nPhase = PHASE_COMMAND_MENU, m_nStep = 0;
        return;
    }
    if (r != CURSOR_DECIDED) return;
    Sound(1);
    ClearHighlightCells();
    CloseCaption();
    // Set again because an attack without targets also arrives here with its attack type still in
    // place.
    u->wActType = ACT_TYPE_MOVE;
    u->wUseMagic = 0;
    // The travel end is stored as cell indices, column in [0] and row in [2], not as world
    // coordinates.
    u->vTravelEnd[0] = m_anCursorCell[0];
    u->vTravelEnd[1] = 0;
    u->vTravelEnd[2] = m_anCursorCell[1];
    DebugLogPrintf("Battle: unit %d acts: type 1 number 0 state 2\n", u->wNo);
    SetActionState(ACT_STATE_MOVE, u);
    m_nPhase = PHASE_ACTION_RUN, m_nStep = 0;
}

// --- phase 13: the target cursor ---

void CBattle::PhaseTargetCursor() {
    SBtObjWork* u = Actor();
    if (!u) return;
    CameraByScript(false);
    WORD shape = 0;
    GetActionArea(u, &shape, nullptr);
    const int r = shape < 10 ? UpdateTargetCursor(u) : UpdateAreaCursor(u, g_dwButtonTrig);
    SetPlateSelect(m_nCursorUnit >= 0 && m_nCursorUnit < BT_PARTY_SLOTS ? m_nCursorUnit : -1);
    if (r == CURSOR_CANCELLED || r == CURSOR_DECIDED) {
        UntintTargets(u->wNo);
        ClearHighlightCells();
    }
    if (r == CURSOR_CANCELLED) {
        // An S-break cannot be taken back at this point, so cancel only sounds and the cursor
        // stays.
        if (m_dwFlags & BATTLE_FLAG_SBREAK) {
            Sound(3);
            return;
        }
        Sound(2);
        CloseInfoWindows();
        CloseCaption();
        g_ActTurnWindow.UndoPreview(-1);
        m_nTargetInfoWanted = -1;
        UpdateTargetInfo();
        switch (u->wActType) {
        case ACT_TYPE_ARTS:
        case ACT_TYPE_CRAFT:
        case ACT_TYPE_SCRAFT:
        case ACT_TYPE_ITEM:
        case ACT_TYPE_CHAIN:
            // Cancelling reopens the list the action came from, falling back to arts if none was
            // recorded.
            OpenActionList(m_byLastList ? m_byLastList : LIST_ARTS);
            m_nPhase = PHASE_ACTION_LIST, m_nStep = 0;
            break;
        default:
            m_nPhase = PHASE_COMMAND_MENU, m_nStep = 0;
            break;
        }
        return;
    }
    if (r != CURSOR_DECIDED) {
        m_nTargetInfoWanted = m_nCursorUnit >= 0 ? m_nCursorUnit : -1;
        UpdateTargetInfo();
        if (u->byTargetCount) TintTargets(u->wNo);
        return;
    }
    Sound(1);
    // The player confirmed an empty cell, so the action becomes a move there, and the move case
    // below leaves the destination as set here.
    if (m_nCursorUnit == CURSOR_DECIDED_CELL) {
        u->wActType = ACT_TYPE_MOVE;
        u->vTravelEnd[0] = m_anCursorCell[0];
        u->vTravelEnd[1] = 0;
        u->vTravelEnd[2] = m_anCursorCell[1];
    } else if (shape < 10 && m_nCursorUnit >= 0) {
        u->nTargetX = m_anCursorCell[0];
        u->nTargetY = m_anCursorCell[1];
        // Remembered for party-side units so FindDefaultTarget can start on the same target next
        // turn.
        if (u->wNo < BT_SIDE_UNITS) m_abyPrevTarget[u->wNo] = static_cast<BYTE>(u->awTarget[0]);
    }
    WORD state = ACT_STATE_IDLE;
    switch (u->wActType) {
    case ACT_TYPE_ATTACK: {
        float cell[3];
        const SBtObjWork* t = GetBtlUnit(m_nCursorUnit);
        PrepareMoveMap(u, true, true);
        // An attack needs a cell from which the target can be reached this turn. Without one the
        // unit walks toward the target and the action is changed to a move.
        if (t && FindApproachCell(u, t, cell)) {
            u->vTravelEnd[0] = cell[0], u->vTravelEnd[1] = 0, u->vTravelEnd[2] = cell[2];
            state = ACT_STATE_ATTACK;
        } else {
            if (t) MoveTowardUnit(u, t);
            u->wActType = ACT_TYPE_MOVE;
            state = ACT_STATE_MOVE;
        }
        break;
    }
    case ACT_TYPE_MOVE:
        if (m_nCursorUnit != CURSOR_DECIDED_CELL) {
            u->vTravelEnd[0] = m_anCursorCell[0];
            u->vTravelEnd[1] = 0;
            u->vTravelEnd[2] = m_anCursorCell[1];
        }
        state = ACT_STATE_MOVE;
        break;
    case ACT_TYPE_ARTS:
        state = ACT_STATE_ARIA;
        break;
    case ACT_TYPE_CRAFT: {
        const SMagicData* m = GetBtlMagicData(u->wNo, u->wUseMagic);
        // A craft with a cast time starts by charging; one without is carried out directly.
        state = GetActionFields(m).wCast ? ACT_STATE_CHARGE : ACT_STATE_CRAFT;
        break;
    }
    case ACT_TYPE_SCRAFT:
        state = ACT_STATE_SCRAFT;
        m_dwFlags &= ~BATTLE_FLAG_SBREAK;
        break;
    case ACT_TYPE_ITEM:
        // The item leaves the inventory when the target is confirmed, before its action runs.
        RemoveItem(u->wUseMagic, 1);
        state = ACT_STATE_ITEM;
        break;
    case ACT_TYPE_CHAIN:
        CloseInfoWindows();
        CloseCaption();
        return;
    default:
        break;
    }
    DebugLogPrintf("Battle: unit %d acts: type %d number %d state %d\n", u->wNo, u->wActType,
                   u->wUseMagic, state);
    SetActionState(state, u);
    // Asking for no unit makes UpdateTargetInfo close the window that is still open.
    m_nTargetInfoWanted = -1;
    UpdateTargetInfo();
    CloseCaption();
    SetPlateSelect(-1);
    m_nPhase = PHASE_ACTION_RUN, m_nStep = 0;
}

// --- phase 29: chain partners ---

void CBattle::PhaseChainPartners() {
    SBtObjWork* u = Actor();
    if (!u) return;
    if (m_nStep == 0 && StartTutorialPage(0x100)) return;
    if (m_nStep == 0) {
        m_nStep = 1;
        return;
    }
    if (m_nStep == 1) {
        if (g_ActTurnWindow.IsAnimating()) return;
        CameraByScript(false);
        ResetChainLists();
        m_anChainMember[0] = m_nActor;
        m_nChainCursor = CHAIN_START_ENTRY;
        m_nStep = 2;
        return;
    }
    const DWORD in = g_dwButtonTrig;
    if (in & BTN_MASK_CANCEL) {
        UntintTargets(u->wNo);
        // With only the acting unit left, cancel returns to the craft list; otherwise it takes
        // back one partner.
        if (ChainMemberCount() <= 1) {
            ClearHighlightCells();
            CloseInfoWindows();
            ShowCommandCaption("クラフト");
            OpenActionList(LIST_CRAFTS);
            m_nPhase = PHASE_ACTION_LIST, m_nStep = 0;
        } else {
            // Removes the partner in the highest filled slot: from 0, 2, 3, -1 it clears the 3.
            // Slot 0 is never touched.
            for (int k = 3; k > 0; --k)
                if (m_anChainMember[k] >= 0) {
                    m_anChainMember[k] = -1;
                    break;
                }
            g_ActTurnWindow.UndoPreview(-1);
            if (ChainMemberCount() > 1) TintTargets(u->wNo);
        }
        Sound(2);
        return;
    }
    // The chain cursor: the party units 0-3 and the start entry.
    const BYTE code = g_BtDirectionCode[in & 0xF];
    if (code != DIR_NONE) {
        // In a ring of five, adding 4 is one step back and adding 1 is one step forward: from 0 a
        // back step gives 4, the start entry.
        const int step = (code == 0 || code == 2) ? 4 : 1; // 5 entries: 0-3 and start
        int pos = m_nChainCursor == CHAIN_START_ENTRY ? 4 : m_nChainCursor;
        for (int k = 0; k < 5; ++k) {
            pos = (pos + step) % 5;
            // Skips absent units and the acting unit. The start entry always stops the search, so
            // the loop ends even when no partner is available.
            if (pos == 4 || (IsUnitPresent(ChrWork[pos]) && pos != m_nActor)) break;
        }
        m_nChainCursor = pos == 4 ? CHAIN_START_ENTRY : pos;
        Sound(4);
    }
    if (!(in & BTN_MASK_DECIDE)) {
        m_nTargetInfoWanted = m_nChainCursor < 4 ? m_nChainCursor : -1;
        UpdateTargetInfo();
        return;
    }
    // Values above 7 stand for the start entry; party units lie below that.
    if (m_nChainCursor > 7) {
        if (ChainMemberCount() <= 1) {
            BtSystemMessage(u, "連携させるキャラが選択されていません。");
            return;
        }
        UntintTargets(u->wNo);
        ClearHighlightCells();
        CloseInfoWindows();
        CloseCaption();
        m_nChainCount = static_cast<SHORT>(ChainMemberCount());
        m_nPhase = PHASE_CHAIN_CRAFT, m_nStep = 0;
        return;
    }
    const int c = m_nChainCursor;
    int at = -1;
    // Starts at 1 because slot 0 belongs to the acting unit. A match means the player pressed on a
    // chosen partner, which removes it.
    for (int k = 1; k < 4; ++k)
        if (m_anChainMember[k] == c) at = k;
    m_nChainCount = static_cast<SHORT>(ChainMemberCount()); // the place a new member takes
    if (at > 0) {
        m_anChainMember[at] = -1;
    } else if (c == m_nActor || !CanJoinChain(&ChrWork[c], GetBtlMagicData(u->wNo, u->wUseMagic))) {
        Sound(3); // cannot pay its place's CP, or cannot act
        return;
    } else {
        // Takes the first free slot, so a gap left by a removed partner is filled before the end
        // of the list.
        for (int k = 1; k < 4; ++k)
            if (m_anChainMember[k] < 0) {
                m_anChainMember[k] = c;
                break;
            }
    }
    // The set of members has changed, so the old preview is withdrawn and the chain's preview is
    // built again.
    g_ActTurnWindow.UndoPreview(-1);
    PreviewInit(u, ACT_TYPE_CHAIN, u->wUseMagic);
    Sound(1);
}

// --- the player's windows ---

void OpenPlayerHud() {
    g_BattleCmdMenu.Init();
    g_nBattleMenuChoice = -1;
    SetupSBreakButtons();
    ResetBattlePopups();
    if (g_Battle.m_dwFlags & BATTLE_FLAG_NO_PLATES)
        CloseStatusPlates();
    else
        BtOpenBattleWindows();
}

// Button input is read first and then processed, so a press takes effect within the same update.
void UpdatePlayerHud(float stepMs) {
    BtUpdatePlates(g_Battle.m_nActor, stepMs);
    BtSBreakInput(g_dwButtonTrig);
    BtSBreakPressed();
}

void DrawPlayerHud() {
    DrawStatusPlate();
    DrawSBreakButtons();
    DrawStatusPlateConditions();
    g_BattleCmdMenu.Draw();
}

void ClosePlayerHud() {
    BtCloseBattleWindows();
}

void BtUpdatePlates(int focus, float stepMs) {
    if (focus < 0 || focus >= BT_PARTY_SLOTS) focus = -1;
    // During target selection PhaseTargetCursor marks the plate under the cursor, so the acting
    // unit's mark must not overwrite it here.
    if (g_Battle.m_nPhase != PHASE_TARGET_CURSOR) SetPlateSelect(focus);
    UpdateStatusPlate(stepMs);
    g_BattleCmdMenu.Update(stepMs);
    UpdateSBreakButtons(stepMs);
}

void BtOpenBattleWindows() {
    OpenStatusPlates();
    g_SBreakButtons.m_bHidden = 0;
    RefreshAllSBreakButtons();
}

// Closes what belongs to choosing a command and leaves the plates and S-break buttons alone. Each
// window is checked first, so it can be called in any phase.
void BtCloseCommandWindows() {
    if (g_BattleCmdMenu.m_wFlags) g_BattleCmdMenu.Close();
    if (IsWindowOpen(&g_ItemListWindow)) g_ItemListWindow.Close();
    CloseCaption();
    CloseInfoWindows();
}

// Takes the battle windows off with Remove, not Close, and wipes the tints so that no colour is
// carried into the next battle.
void BtCloseBattleWindows() {
    g_BattleCmdMenu.Reset();
    ResetSBreakButtons();
    CloseStatusPlates();
    RemoveBattlePopups();
    for (CWindow* w :
         {static_cast<CWindow*>(&g_MonsterInfoWindow), static_cast<CWindow*>(&g_BtCaptionWindow),
          static_cast<CWindow*>(&g_BtCaptionWindow2)})
        if (IsWindowOpen(w)) w->Remove();
    if (IsWindowOpen(&g_ItemListWindow)) g_ItemListWindow.Remove();
    std::memset(s_adwTint, 0, sizeof s_adwTint);
}

void BtSBreakInput(DWORD trig) {
    // Presses are ignored while the buttons are hidden, for example during target selection.
    if (!g_SBreakButtons.m_bHidden) ReadSBreakInput(trig);
}

void BtSBreakPressed() {
    ProcessSBreakInput();
}

// Buttons are refreshed on showing, because CP or conditions may have changed while they were
// hidden.
void BtShowSBreakButtons(bool show) {
    g_SBreakButtons.m_bHidden = show ? 0 : 1;
    if (show) RefreshAllSBreakButtons();
}

bool BtSBreakButtonsReady() {
    return !AnySBreakEffectRunning();
}
