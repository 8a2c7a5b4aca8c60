/*
 * Gathers what a battle earns, plays its closing screens and settles the outcome into the game
 * state. While the fight runs, the experience, drop and sepith calls fill arrays in g_Battle,
 * which ClearBattleRewards empties. RunResults is polled until it returns false; it steps m_nPhase
 * from 31, and on a victory adds the earned experience to each unit's stLive. BattleFinish comes
 * after that, since it copies stLive out, and is polled until it returns true. Unless the player
 * leaves for the title, it lays g_GameStateBattle over g_GameState and then puts the regions held
 * in s_Keep back on top.
 */
#include "battle/battle_result.h"

#include "battle/action_state.h"
#include "battle/battle.h"
#include "battle/battle_command.h"
#include "battle/battle_overlay.h"
#include "battle/battle_load.h"
#include "battle/condition.h"
#include "battle/game_over.h"
#include "battle/pending.h"
#include "battle/result_window.h"
#include "core/common.h"
#include "core/bgm.h"
#include "core/chr_status.h"
#include "core/data_tables.h"
#include "core/debug_log.h"
#include "core/frame_timer.h"
#include "core/input.h"
#include "core/inventory.h"
#include "core/mouse_cursor.h"
#include "core/sound_effect.h"
#include "core/system.h"
#include "field/camera.h"
#include "field/frame_draw.h"
#include "field/scene_color.h"
#include "menu/question.h"
#include "script/script.h"
#include "ui/screen_fade.h"
#include "ui/system_message.h"
#include <algorithm>
#include <cstddef>
#include <cstring>

const SKeptRegion g_KeptSBreak = {offsetof(SGameState, awSCraftSel), 16 * 4};
const SKeptRegion g_KeptTutorial = {offsetof(SGameState, aby26722) + GS_TUTORIAL_SEEN_AT, 2};
// The order is part of the contract: ResultAt derives buffer positions from it, and WriteBack
// restores by index in the pairs 0-1, 2-3 and 4-5. Moving or inserting an entry means changing
// those loops and the size of abyResults too.
const SKeptRegion g_KeptResults[6] = {
    {offsetof(SGameState, items), sizeof(SItemEntry) * MAX_ITEM_ENTRY},
    {offsetof(SGameState, adwSepith), 7 * 4},
    {offsetof(SGameState, crafts), sizeof(SGameState::crafts)},
    {offsetof(SGameState, awSCraft), sizeof(SGameState::awSCraft)},
    {offsetof(SGameState, abyRecipe), RECIPE_BYTES},
    {offsetof(SGameState, wBattleCounter), 2},
};
// Ties the literal sizes used for the kept regions to the real structure, so a change of layout
// stops the build instead of shifting what gets copied.
static_assert(sizeof(SGameState::awSCraftSel) == 64 && sizeof(SGameState::crafts) == 1280 &&
              sizeof(SGameState::awSCraft) == 320);

namespace {

BYTE* StateBytes(SGameState& gs, const SKeptRegion& r) {
    return reinterpret_cast<BYTE*>(&gs) + r.offset;
}

// A copy of some regions of the live block, put back later.
struct SKeep {
    BYTE abySBreak[64];
    BYTE abyTutorial[2];
    // The six g_KeptResults regions packed end to end without gaps, in table order.
    BYTE abyResults[sizeof(SItemEntry) * MAX_ITEM_ENTRY + 28 + 1280 + 320 + RECIPE_BYTES + 2];
};
// Filled and read back within a single final call of BattleFinish; nothing in it has to last
// between frames.
SKeep s_Keep;

void Save(const SKeptRegion& r, BYTE* to) {
    std::memcpy(to, StateBytes(g_GameState, r), r.size);
}
void Restore(const SKeptRegion& r, const BYTE* from) {
    std::memcpy(StateBytes(g_GameState, r), from, r.size);
}
// Sums the sizes of the regions before i. With the sizes asserted below, region 1 starts at 4096,
// region 2 at 4124, region 3 at 5404, region 4 at 5724 and region 5 at 5764.
size_t ResultAt(int i) {
    size_t at = 0;
    for (int k = 0; k < i; ++k)
        at += g_KeptResults[k].size;
    return at;
}
static_assert(sizeof(SKeep::abyResults) == 4096 + 28 + 1280 + 320 + 40 + 2);

bool IsExtra(const SBtObjWork& u) {
    return (u.wFlags & UNIT_GUEST) != 0;
}
// Either sign counts, the unit's own bDown mark or the verdict of IsUnitDown, so a unit that has
// just one of them already loses its experience and its victory pose.
bool UnitFallen(const SBtObjWork& u) {
    return u.bDown || IsUnitDown(&u);
}
bool IsDemo() {
    return (g_Battle.m_dwFlags & BATTLE_FLAG_DEMO) != 0;
}
bool Button() {
    return IsAnyButtonPressed();
}

// The victory formation of units 0-7 (x, z).
const float kFormation[BT_PARTY_SLOTS][2] = {{8, 8},  {9, 7},  {7, 9}, {10, 10},
                                             {8, 11}, {11, 8}, {9, 5}, {5, 7}};

// Does nothing for a unit without display work, because the effect's position is taken from there.
void SysEffectAt(SBtObjWork* u, int number) {
    if (!u || !u->pDisp) return;
    int h = 0;
    const D3DXVECTOR3 pos(u->pDisp->vPos[0], u->pDisp->vPos[1], u->pDisp->vPos[2]);
    PutSysEffect(&h, u, nullptr, &pos, nullptr, false, number);
}

} // namespace

void ClearBattleRewards() {
    CBattle& b = g_Battle;
    std::memset(b.m_awSepith, 0, sizeof b.m_awSepith);
    std::memset(b.m_awDrop, 0, sizeof b.m_awDrop);
    // Sets each word to 0xFFFF, the mark RecordLearnedCraft takes as a free pair and the notice
    // loop takes as the end of the list. Zeroes here would leave no free pair and make the loop
    // announce craft 0.
    std::memset(b.m_awLearned, 0xFF, sizeof b.m_awLearned);
    std::memset(b.m_awGetExp, 0, sizeof b.m_awGetExp);
    b.m_nResultIndex = 0;
}

// ---- rewards ----

void AddGetExp(int unit, WORD n) {
    SBtObjWork* u = GetBtlUnit(unit);
    // Guests and fallen units earn nothing, and the slot bound also keeps the index inside the
    // eight party entries.
    if (!u || unit >= BT_PARTY_SLOTS || !IsUnitPresent(*u) || IsExtra(*u) || UnitFallen(*u)) return;
    WORD& total = g_Battle.m_awGetExp[unit];
    // The sum is formed in 32 bits so that it can't wrap a WORD before the cap applies: 9990 + 20
    // is stored as 9999.
    total = static_cast<WORD>(std::min<DWORD>(DWORD(total) + n, BT_EXP_CAP));
    DebugTrace("AddGetExp chr[%d] Exp[%d] =+ %d\n", unit, total, n);
}

void AddGetItemUp(SBtObjWork* unit) {
    if (!unit) return;
    bool first = true;
    for (int s = 0; s < 2; ++s) {
        const WORD item = unit->awDrop[s];
        if (item == 0 || item == 0xFFFF) continue;
        int rate = unit->abyDropRate[s];
        SBtObjWork* by = GetBtlUnit(unit->byLastAttacker);
        // The attacker's slot is tested as well, so the quartz bonus goes to party units alone. A
        // base rate of 80 becomes 110 and is then cut to 100.
        if (unit->byLastAttacker < BT_PARTY_SLOTS && by && IsUnitPresent(*by) &&
            UnitHasQuartz(by, QUARTZ_DROP_UP))
            rate += 30;
        rate = std::min(rate, 100);
        DebugTrace("AddGetItemUp %d %d rate= %d\n", unit->wNo, item, rate);
        // Strictly below the rate: a rate of 0 never drops, 100 always does.
        if (RandomN(100) >= rate) continue;
        // AddDrop refuses once the battle's total is reached; such an item is lost without a log
        // line or an effect.
        if (!g_Battle.AddDrop(item)) continue;
        DebugLogPrintf("Battle: unit %d drops item %d\n", unit->wNo, item);
        // One effect per unit, even when both of its drop slots succeed.
        if (first) SysEffectAt(unit, 57);
        first = false;
    }
}

void BtRollItemDrop(SBtObjWork* unit) {
    AddGetItemUp(unit);
}

// Adds one piece of an item and returns false when it can't be stored. Pairs are {item, count},
// and an item of 0 or 0xFFFF marks a free pair.
bool CBattle::AddDrop(WORD item) {
    int total = 0;
    for (const auto& d : m_awDrop)
        if (d[0] != 0 && d[0] != 0xFFFF) total += d[1];
    // The limit counts pieces, not kinds: three of one item and five of another already fill it.
    if (total >= BT_DROP_TOTAL) return false;
    for (auto& d : m_awDrop)
        if (d[0] == item) {
            ++d[1];
            return true;
        }
    // A free pair is taken only after the search for the same item has failed, so an item keeps to
    // one pair and gets one notice.
    for (auto& d : m_awDrop)
        if (d[0] == 0 || d[0] == 0xFFFF) {
            d[0] = item;
            d[1] = 1;
            return true;
        }
    return false;
}

void CBattle::AddBattleSepith(int kind, int n) {
    if (kind < 0 || kind >= 7 || n <= 0) return;
    WORD& c = m_awSepith[kind];
    // Adds no more than the room left under the cap: at 68, a gain of 5 stores 70.
    c = static_cast<WORD>(c + std::min(n, BT_SEPITH_CAP - c));
}

// Sepith changing hands when a unit is hit: party units in slots 0-3 lose some from the stock,
// other units yield some to the battle's total. With whole set the full amount is given, otherwise
// about a tenth. Without forced, it happens only while byATBonus is 11.
void CBattle::SepithOnHit(SBtObjWork* unit, bool forced, bool whole) {
    if (!unit || IsDemo()) return;
    if (!forced && g_BtRule.byATBonus != 11) return;
    const int slot = unit->wNo;
    if (slot < 4 && IsUnitPresent(*unit) && !IsExtra(*unit)) {
        static const double kRate[7] = {0.01, 0.01, 0.01, 0.01, 0.01, 0.004, 0.005};
        for (int k = 0; k < 7; ++k) {
            // The loss comes straight out of the live stock in g_GameState. That region is kept by
            // BattleFinish, so the loss outlasts the battle, except on a retry.
            const DWORD stock = g_GameState.adwSepith[k];
            if (stock == 0 || RandomN(100) <= 30) continue;
            // The percentage is cut to a whole number before halving, and the half is cut again in
            // the call below. A stock of 350 at 0.01 gives 3, then 1.5, so 1 is lost.
            double loss = static_cast<double>(static_cast<DWORD>(stock * kRate[k])) * 0.5;
            if (loss == 0 && RandomN(100) > 70) loss = 1;
            SubSepith(k, static_cast<DWORD>(loss));
        }
        return;
    }
    SBtObjWork* actor = m_nActor >= 0 ? GetBtlUnit(m_nActor) : nullptr;
    const bool up = actor && m_nActor < BT_PARTY_SLOTS && UnitHasQuartz(actor, QUARTZ_SEPITH_UP);
    int added[7] = {};
    for (int k = 0; k < 7; ++k) {
        const int amount = unit->abySepith[k];
        double v = 0;
        if (whole)
            v = amount;
        else if (amount) {
            // A tenth, rounded down: 25 yields 2. Amounts under 10 would give nothing, so they get
            // a chance at 1 instead.
            v = static_cast<int>(amount * 0.1);
            if (v == 0 && RandomN(100) > 30) v = 1;
        }
        // The quartz bonus is a further 1 or 2, and just for kinds the unit really carries.
        if (up && amount) v += Random() % 2 + 1;
        const WORD before = m_awSepith[k];
        AddBattleSepith(k, static_cast<int>(v));
        // Measured after the cap, so the log and the effects show what was truly gained rather
        // than what was rolled.
        added[k] = m_awSepith[k] - before;
    }
    DebugLogPrintf("Battle: sepith from unit %d: %d %d %d %d %d %d %d\n", unit->wNo, added[0],
                   added[1], added[2], added[3], added[4], added[5], added[6]);
    // The gain is shown as effects worth one, five and ten, with at most ten effects over all
    // kinds together. A gain of 27 shows two ones, one five and two tens.
    int effects = 0;
    for (int k = 0; k < 7 && effects < 10; ++k) {
        const int n = added[k];
        const int tens = n / 10;
        int ones = n % 10, five = 0;
        if (ones > 3) five = 1, ones -= 5;
        for (int i = 0; i < ones && effects < 10; ++i, ++effects)
            SysEffectAt(unit, 30 + k);
        if (five && effects < 10) SysEffectAt(unit, 37 + k), ++effects;
        for (int i = 0; i < tens && effects < 10; ++i, ++effects)
            SysEffectAt(unit, 44 + k);
    }
}

void BtSepithOnHit(SBtObjWork* target) {
    g_Battle.SepithOnHit(target, false, false);
}

// Takes the first pair whose craft word is 0xFFFF, which keeps the notices in the order of
// learning. When the list is full the craft stays learned but gets no notice.
void CBattle::RecordLearnedCraft(int chr, WORD craft) {
    for (auto& p : m_awLearned)
        if (p[1] == 0xFFFF) {
            p[0] = static_cast<WORD>(chr);
            p[1] = craft;
            return;
        }
}

// Walks the character's table up to 20 entries or a level of 0xFFFF and teaches what the present
// level allows. It looks at all levels up to the current one, so a jump of several levels misses
// nothing.
void CBattle::LearnLevelCrafts(int chr, const SChrStatus* status) {
    const SCraftGet* t = GetCraftGet(chr);
    if (!t || !status) return;
    for (int i = 0; i < 20 && t[i].level != 0xFFFF; ++i) {
        const SCraftGet& g = t[i];
        if (!g.level || !g.craft || g.level > status->wLevel) continue;
        // Crafts already held, as a craft or an S-craft, are passed over, so repeating the walk
        // adds no second copy and no second notice.
        if (GetChrCraftLevel(chr, g.craft) || HasChrSCraft(chr, g.craft)) continue;
        if (!AddChrCraft(chr, g.craft)) continue;
        DebugLogPrintf("Battle: character %d learns craft %d\n", chr, g.craft);
        RecordLearnedCraft(chr, g.craft);
    }
}

void AskSBreakSetting(int chr, WORD craft) {
    if (chr < 0 || chr >= MAX_CHR_ID || !IsSCraftNo(craft)) return;
    if (g_GameState.awSCraftSel[chr] == craft) return;
    const char* name = GetMagicName(craft);
    char text[256];
    std::snprintf(text, sizeof text, "%c%c%s%c%cをＳブレイク用に設定しますか？", 7, 2,
                  name ? name : "", 7, 0);
    CaptureSceneFrame(0);
    DebugLogPrintf("Battle: S-break asked for character %d craft %d\n", chr, craft);
    if (!AskYesNo(0, text)) {
        DebugLogPrintf("Battle: S-break of character %d kept\n", chr);
        return;
    }
    // Written to the live block during the result screens; it outlasts the copy back of the entry
    // state because BattleFinish carries g_KeptSBreak across.
    g_GameState.awSCraftSel[chr] = craft;
    DebugLogPrintf("Battle: S-break of character %d set to craft %d\n", chr, craft);
    std::snprintf(
        text, sizeof text,
        "%c%c%s%c%cをＳブレイク用に設定しました。\n\t\t\t\t\t\t\t\tキャンプ画面の[%c%c%s%c%c]"
        "で変更出来ます。",
        7, 2, name ? name : "", 7, 0, 7, 2, "Tactics", 7, 0);
    SystemMessageBox(text, nullptr, -1, -1);
}

// ---- the result screens ----

namespace {

// Result 5: the control script ended the battle.
bool RunScriptEnd(CBattle& b) {
    // Returns true while there is more to show and false when the battle may close. Phase 32 waits
    // for the camera, and the last phase runs until 1000 on m_dwClock, which phase 32 has just
    // zeroed.
    switch (b.m_nPhase) {
    case 31:
        g_FrameTimer.Pause();
        g_GameState.dwState |= GS_FLAG_CAMERA_SCRIPT;
        StartCrossFade(0.3f);
        HideLetterbox();
        for (int k = 0; k < BT_DISP_UNITS; ++k) {
            SBtObjWork& u = ChrWork[k];
            if (!IsUnitPresent(u) || UnitFallen(u)) continue;
            ClearAllConditions(&u);
            StopUnitAction(&u, true);
        }
        if (!(b.m_dwFlags & BATTLE_FLAG_FIXED_MUSIC)) PlayBgm(BT_VICTORY_MUSIC, 0);
        StartScreenTint(500, 0x40000000, 0, 0, 0);
        b.CameraPreset(15, 0);
        g_FrameTimer.Resume(0);
        b.m_nPhase = 32;
        return true;
    case 32:
        if (!g_Camera.IsCommandIdle(2)) return true;
        EndScreenTint(500);
        g_Camera.StartZoom(3.7f, 3000, 2);
        b.m_dwClock = 0;
        b.m_nPhase = 33;
        return true;
    default:
        return b.m_dwClock < 1000;
    }
}

// Fills the plates from the state before the award: stLive still holds the old experience and
// level here, and FinishPlates adds the gain later. An absent unit gets index -1, by which
// FinishPlates skips it.
void PreparePlates(CBattle& b) {
    for (int k = 0; k < RESULT_PLATES; ++k) {
        CBattleResultPlate& p = g_BtResultPlate[k];
        const SBtObjWork& u = ChrWork[k];
        if (!IsUnitPresent(u)) {
            p.Setup(-1, k, nullptr);
            p.m_nIndex = -1;
            continue;
        }
        if (IsExtra(u)) continue;
        p.Setup(k, k, &b.m_apTexture[BT_FACE_TEXTURE + k]);
        p.m_dwBefore = u.stLive.dwExp;
        // A unit that fell after earning experience shows a gain of 0, matching FinishPlates,
        // which withholds the award from it.
        p.m_dGained = UnitFallen(u) ? 0 : b.m_awGetExp[k];
        p.m_dLeft = p.m_dGained;
        p.m_dwShown = std::min<DWORD>(p.m_dwBefore, RESULT_SHOWN_EXP_MAX);
        p.m_byLevel = static_cast<BYTE>(u.stLive.wLevel);
    }
}

// Ends the counting at once and makes the real award. The plates merely display; ChrAddExp on
// stLive is what WriteBack later copies to the character.
void FinishPlates(CBattle& b) {
    for (int k = 0; k < RESULT_PLATES; ++k) {
        CBattleResultPlate& p = g_BtResultPlate[k];
        SBtObjWork& u = ChrWork[k];
        p.m_bFinished = 1;
        if (!IsUnitPresent(u) || IsExtra(u) || p.m_nIndex < 0) continue;
        const int before = u.stLive.wLevel;
        if (!UnitFallen(u)) ChrAddExp(&u.stLive, b.m_awGetExp[k]);
        p.Finish();
        p.m_dwShown = std::min<DWORD>(u.stLive.dwExp, RESULT_SHOWN_EXP_MAX);
        p.CheckLevelUp(k, p.m_byLevel);
        if (u.stLive.wLevel != before)
            DebugLogPrintf("Battle: unit %d level %d -> %d (exp %u)\n", k, before, u.stLive.wLevel,
                           u.stLive.dwExp);
    }
    // Runs after the awards so that the new level decides which crafts are learned.
    for (int k = 0; k < RESULT_PLATES; ++k) {
        SBtObjWork& u = ChrWork[k];
        if (IsUnitPresent(u) && !IsExtra(u) && u.wChrId < MAX_CHR_ID)
            b.LearnLevelCrafts(u.wChrId, &u.stLive);
    }
}

// Plays the victory as phases 31 to 36, then 42 and 43 for learned crafts, 38 and 39 for sepith,
// 40 and 41 for items, and 45 to close. The numbers are not in running order. It returns true
// until the last phase is done.
bool RunVictory(CBattle& b) {
    SBtObjWork* actor = b.m_nActor >= 0 ? GetBtlUnit(b.m_nActor) : nullptr;
    // The last actor may have been an enemy. Then the first standing party unit takes over the
    // pose and the camera, and is stored in m_nActor so that later calls find the same one.
    if (!actor || !(actor->wFlags & SIDE_PARTY)) {
        actor = nullptr;
        for (int k = 0; k < BT_PARTY_SLOTS && !actor; ++k)
            if (IsUnitPresent(ChrWork[k]) && !UnitFallen(ChrWork[k])) actor = &ChrWork[k];
        if (actor) b.m_nActor = actor->wNo;
    }
    if (!actor) return true;
    const float step = b.m_fStepTime;
    switch (b.m_nPhase) {
    case 31:
        g_FrameTimer.Pause();
        g_GameState.dwState |= GS_FLAG_CAMERA_SCRIPT;
        StartCrossFade(0.3f);
        for (int k = 0; k < BT_PARTY_SLOTS; ++k) {
            SBtObjWork& u = ChrWork[k];
            if (!IsUnitPresent(u) || UnitFallen(u)) continue;
            ResetConditionsKeepDown(&u);
            StopUnitAction(&u, true);
        }
        for (int k = BT_ENEMY_FIRST; k < BT_SIDE_UNITS; ++k)
            HideBtlUnit(k);
        if (!(b.m_dwFlags & BATTLE_FLAG_FIXED_MUSIC)) PlayBgm(BT_VICTORY_MUSIC, 0);
        // Moves the display work of all eight party slots, present or not; positions matter only
        // for units that are drawn.
        for (int k = 0; k < BT_PARTY_SLOTS; ++k) {
            SBtDispWork& d = g_BtDispWork[k];
            d.vPos[0] = kFormation[k][0];
            d.vPos[1] = 0;
            d.vPos[2] = kFormation[k][1];
            d.fFacing = 225.0f;
        }
        HideLetterbox();
        StartScreenTint(500, 0x40000000, 0, 0, 0);
        b.CameraPreset(15, 0);
        g_FrameTimer.Resume(0);
        DebugLogPrintf("Battle: victory\n");
        b.m_nPhase = 32;
        return true;
    case 32:
        if (!g_Camera.IsCommandIdle(2)) return true;
        EndScreenTint(500);
        g_Camera.StartZoom(3.7f, 3000, 2);
        b.m_dwClock = 0;
        b.m_nPhase = 33;
        return true;
    case 33:
        if (b.m_dwClock < 500) return true;
        if (!UnitFallen(*actor)) SetActionState(ACT_STATE_MOTION8, actor);
        b.m_nPhase = 34;
        return true;
    case 34: {
        // A block number equals its unit's number, so this waits until no thread of the actor's
        // own script runs, or until a button cuts the pose short.
        if (!Button() && !b.IsScriptThreadIdle(actor->wNo, -1)) return true;
        if (actor->pDisp) {
            const D3DXVECTOR3 t(actor->pDisp->vPos[0], actor->pDisp->vPos[1] + 1.0f,
                                actor->pDisp->vPos[2]);
            g_Camera.StartTargetMove(&t, 200, 0);
        }
        PreparePlates(b);
        b.m_dwClock = 0;
        b.m_nPhase = 35;
        DebugLogPrintf("Battle: result plates\n");
        return true;
    }
    case 35:
        if (!Button()) return true;
        for (CBattleResultPlate& p : g_BtResultPlate)
            if (IsWindowOpen(&p)) p.StartCount();
        b.m_nPhase = 36;
        return true;
    case 36:
        // Stepping goes on until a button is pressed, even when the counts have already run out.
        if (!Button()) {
            for (CBattleResultPlate& p : g_BtResultPlate)
                if (IsWindowOpen(&p)) p.StepCount(step);
            return true;
        }
        FinishPlates(b);
        b.m_nResultIndex = 0;
        b.m_nPhase = 42;
        DebugLogPrintf("Battle: experience counted\n");
        return true;
    case 42: {
        const int i = b.m_nResultIndex;
        // Phases 42 and 43 take turns, one learned craft per round, until the first free pair;
        // then the sepith window opens.
        if (i < BT_LEARNED_PAIRS && b.m_awLearned[i][1] != 0xFFFF) {
            SoundEffectPlay(542, 0, 0, 0, 0);
            g_BtNoticeWindow.Setup(b.m_awLearned[i][1], b.m_awLearned[i][0], 1);
            DebugLogPrintf("Battle: learned craft notice %d %d\n", b.m_awLearned[i][0],
                           b.m_awLearned[i][1]);
            b.m_nPhase = 43;
            return true;
        }
        g_BtSepithWindow.Setup(b.m_awSepith);
        SuppressMouseDecide();
        DebugLogPrintf("Battle: sepith window\n");
        b.m_nPhase = 38;
        return true;
    }
    case 43:
        if (!Button()) return true;
        g_BtNoticeWindow.Close();
        // Asked after the notice has closed; for crafts that are not S-crafts the call returns
        // without a question.
        AskSBreakSetting(b.m_awLearned[b.m_nResultIndex][0], b.m_awLearned[b.m_nResultIndex][1]);
        ++b.m_nResultIndex;
        b.m_nPhase = 42;
        return true;
    case 38:
        g_BtSepithWindow.StepPiles(step);
        // A button or a finished pile leads on, and ShowAll fills in whatever was still to come,
        // so phase 39 starts from the full picture.
        if (!Button() && !g_BtSepithWindow.IsPiled()) return true;
        g_BtSepithWindow.ShowAll();
        b.m_nResultIndex = 0;
        b.m_nPhase = 39;
        return true;
    case 39:
        g_BtSepithWindow.StepPiles(step);
        if (!Button()) return true;
        g_BtSepithWindow.Close();
        b.m_nResultIndex = 0;
        b.m_nPhase = 40;
        return true;
    case 40: {
        const int i = b.m_nResultIndex;
        // The bound is tested first, so index 8 is never read when all eight pairs are in use.
        if (i > 7 || b.m_awDrop[i][0] == 0 || b.m_awDrop[i][0] == 0xFFFF || b.m_awDrop[i][1] == 0) {
            b.m_nPhase = 45;
            return true;
        }
        SoundEffectPlay(17, 0, 0, 0, 0);
        g_BtNoticeWindow.Setup(b.m_awDrop[i][0], b.m_awDrop[i][1], 0);
        DebugLogPrintf("Battle: item notice %d x%d\n", b.m_awDrop[i][0], b.m_awDrop[i][1]);
        b.m_nPhase = 41;
        return true;
    }
    case 41:
        if (!Button()) return true;
        ++b.m_nResultIndex;
        g_BtNoticeWindow.Close();
        b.m_nPhase = 40;
        return true;
    case 45:
    default:
        for (CBattleResultPlate& p : g_BtResultPlate)
            p.Close();
        g_BtSepithWindow.Close();
        DebugLogPrintf("Battle: results done\n");
        return false;
    }
}

} // namespace

bool CBattle::RunResults() {
    switch (m_nResult) {
    case BATTLE_WIPED_OUT:
    case BATTLE_GUEST_DOWN:
        // In a demo a guest going down is played as a victory instead of ending without screens.
        if (m_nResult == BATTLE_GUEST_DOWN && IsDemo()) return RunVictory(*this);
        if (m_nPhase == 31) g_GameState.dwState |= GS_FLAG_CAMERA_SCRIPT;
        return false;
    case BATTLE_ESCAPED:
        if (m_nPhase == 31) {
            PressedOverMessage(); // from the held buttons of now
            SystemMessagePrintf("%s", "パーティは退却しました・・・");
            m_nPhase = 32;
            return true;
        }
        if (!PressedOverMessage()) return true;
        CloseSystemMessage();
        return false;
    case BATTLE_SCRIPT_END:
        return RunScriptEnd(*this);
    case BATTLE_WON:
    case BATTLE_WON_NO_ITEMS:
        return RunVictory(*this);
    default:
        return false;
    }
}

// ---- the finish ----

namespace {

// Patches the entry copy, which must already lie in g_GameState. The earlier level is read from
// that copy, and anything not touched here stays as it was when the battle began.
void WriteBack(CBattle& b, int result) {
    for (int k = 0; k < 4; ++k) {
        const SBtObjWork& u = ChrWork[k];
        const DWORD chr = g_GameState.adwPartyOrder[k];
        if (!IsUnitPresent(u) || IsExtra(u) || chr >= MAX_CHR_ID) continue;
        SChrStatus& st = g_GameState.status[chr];
        const WORD before = st.wLevel;
        st = u.stLive;
        // On a changed level the status is rebuilt for it, and HP and EP are filled to the new
        // maximum, replacing the amounts left over from the fight.
        if (st.wLevel != before) {
            InitChrStatus(static_cast<BYTE>(chr), st.wLevel, false);
            RecalcChrStatus(static_cast<BYTE>(chr));
            st.dwHp = st.dwHpMax;
            st.wEp = st.wEpMax;
        }
        // Set after the copy and the refill, which would otherwise overwrite it.
        if (UnitFallen(u)) st.dwStatus |= BT_STATUS_DOWN;
    }
    // Inventory and sepith come back first, so that the rewards below are added to what the battle
    // left. Restoring them afterwards would wipe the rewards out.
    for (int i = 0; i < 2; ++i)
        Restore(g_KeptResults[i], s_Keep.abyResults + ResultAt(i));
    // BATTLE_WON_NO_ITEMS fails this test and so credits neither drops nor sepith, though its
    // screens ran like those of a win.
    if (result == BATTLE_WON) {
        for (const auto& d : b.m_awDrop)
            if (d[0] != 0 && d[0] != 0xFFFF && d[1]) AddItem(d[0], d[1]);
        for (int k = 0; k < 7; ++k)
            if (b.m_awSepith[k]) AddSepith(k, b.m_awSepith[k]);
    }
    for (int i = 2; i < 4; ++i)
        Restore(g_KeptResults[i], s_Keep.abyResults + ResultAt(i));
    // Equipment and quartz are taken from the battle units, as they may have changed in the fight.
    // Guests are included here, unlike in the status loop.
    for (int k = 0; k < 4; ++k) {
        const SBtObjWork& u = ChrWork[k];
        const DWORD chr = g_GameState.adwPartyOrder[k];
        if (!IsUnitPresent(u) || chr >= MAX_CHR_ID) continue;
        for (int i = 0; i < 5; ++i)
            g_GameState.awEquip[chr][i] = u.awEquip[i];
        for (int i = 0; i < 7; ++i)
            g_GameState.orbment[chr][i].wQuartz = u.awQuartz[i];
    }
    for (int i = 4; i < 6; ++i)
        Restore(g_KeptResults[i], s_Keep.abyResults + ResultAt(i));
}

} // namespace

// Steps 0 to 3 spread the closing over several frames; the fall through to the end then settles
// the state in one call. Step 1 is entered just when a game-over choice is needed.
bool BattleFinish() {
    CBattle& b = g_Battle;
    switch (b.m_nStep) {
    case 0: {
        BtShowSBreakButtons(false);
        BtCloseBattleWindows();
        b.m_bRetryAsked = b.m_bGameOver = 0;
        b.m_nStep = 2;
        const bool lost = b.m_nResult == BATTLE_WIPED_OUT || b.m_nResult == BATTLE_GUEST_DOWN;
        if (lost && !IsDemo() && !(b.m_wSetFlags & BTLSET_FLAG_NO_GAME_OVER)) {
            GameOver::Open(b.m_nResult, (b.m_wSetFlags & BTLSET_FLAG_GO_ON) != 0);
            b.m_nStep = 1;
        }
        return false;
    }
    case 1: {
        GameOver::PollChoice();
        const int c = g_GameOver.nChoice;
        // A negative choice means that the player has not decided yet.
        if (c < 0) return false;
        if (c == GAME_OVER_RETRY) b.m_bRetryAsked = 1;
        if (c == GAME_OVER_TITLE) b.m_bGameOver = 1;
        DebugLogPrintf("GameOver: choice %d\n", c);
        GameOver::CloseChoice();
        SetCursorShape(-1);
        b.m_nStep = 2;
        return false;
    }
    case 2:
        b.m_fTimeScale = 1.0f;
        FadeOut(0.4f, 255, 0);
        GameOver::ClosePicture();
        if ((b.m_dwFlags & BATTLE_FLAG_FIXED_MUSIC) || b.m_bRetryAsked || b.m_bGameOver)
            StopBgm(1000);
        b.m_nStep = 3;
        return false;
    case 3:
        if (IsFadingOut()) return false;
        // Leaving for the title also waits for the music, beyond the fade of the picture.
        if (b.m_bGameOver && !CheckBgmWait()) return false;
        b.m_nStep = 4;
        return false;
    default:
        break;
    }
    // All saving comes before ResetScene and the copy of the entry state, since the copy
    // overwrites the whole block.
    Save(g_KeptSBreak, s_Keep.abySBreak);
    if (!b.m_bGameOver) {
        int result = b.m_nResult;
        // A script battle that lost its extra unit is settled as a guest defeat, so WriteBack
        // gives no items or sepith even if m_nResult says won.
        if ((b.m_dwFlags & BATTLE_FLAG_SCRIPT) && b.m_bExtraKnockedOut) result = BATTLE_GUEST_DOWN;
        Save(g_KeptTutorial, s_Keep.abyTutorial);
        if (!IsDemo() && !b.m_bRetryAsked) {
            for (int i = 0; i < 6; ++i)
                Save(g_KeptResults[i], s_Keep.abyResults + ResultAt(i));
            g_Script.ResetScene();
            std::memcpy(&g_GameState, &g_GameStateBattle, sizeof g_GameState);
            WriteBack(b, result);
        } else {
            // On a retry or in a demo nothing of the battle is written back: the entry state
            // returns whole, apart from the tutorial and S-break regions restored below.
            g_Script.ResetScene();
            std::memcpy(&g_GameState, &g_GameStateBattle, sizeof g_GameState);
        }
        Restore(g_KeptTutorial, s_Keep.abyTutorial);
    }
    if (b.m_bRetryAsked) b.m_nState = BATTLE_STATE_SETUP;
    Restore(g_KeptSBreak, s_Keep.abySBreak);
    for (CBattleResultPlate& p : g_BtResultPlate)
        RemoveWindow(&p);
    RemoveWindow(&g_BtNoticeWindow);
    g_BtSepithWindow.Remove();
    GameOver::Reset();
    b.Release();
    g_GameState.dwState &= ~(GS_FLAG_BATTLE_REQUEST | GS_FLAG_IN_BATTLE);
    DebugLogPrintf("BattleFinish ENd\n");
    return true;
}
