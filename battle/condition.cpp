/*
 * Holds a unit's conditions in two places that must agree: the slots in aCond, with time left,
 * value and effect, and the bits of dwCondMask for quick tests. RequestCondition applies
 * resistance, protection and the blocking tables, then hands each accepted bit to SetCondition,
 * which fills a slot and runs the side effects. CountDownConditions ages the slots and passes the
 * expired ones to RemoveCondition, which ends the visuals before ClearCondition frees the slot and
 * the bit. Vanishing and knock-out need more than that, so EndVanish and ReviveUnit also put the
 * unit back on the turn bar.
 */
#include "battle/condition.h"

#include "battle/action_state.h"
#include "battle/sbreak_buttons.h"
#include "battle/at_bar.h"
#include "battle/battle.h"
#include "battle/hit_delay.h"
#include "battle/hp_change.h"
#include "core/common.h"
#include "core/data_tables.h"
#include "core/game_state.h"
#include "core/sound_effect.h"
#include "core/system.h"
#include <cstring>

SBtRuleState g_BtRule;

// Value-initialises the whole struct, so the debug word and the forced conditions go back to zero
// too; set them after this call, not before.
void ResetBtRuleState() {
    g_BtRule = SBtRuleState{};
}

namespace {
constexpr DWORD COLOUR_BLUE = 0xff0088ff;
constexpr DWORD COLOUR_ORANGE = 0xffff8800;
constexpr DWORD COLOUR_WHITE = 0xffffffff;
// Stands in for a duration of 0. For CONDITION_VANISH it also selects the form that does not run
// out.
constexpr DWORD DURATION_DEFAULT = 1000;
// Compared for exact equality in SetCondition: 9999 switches counting off, while 9998 is an
// ordinary duration.
constexpr DWORD DURATION_FOREVER = 9999;

bool IsDarkMap() {
    return (g_GameState.dwFlags2 & 0x1) != 0;
}

// The balloon of a condition: patterns first..last at ms each; false for none.
bool BalloonOf(DWORD bit, int* first, int* last, int* ms) {
    switch (bit) {
    case CONDITION_STOP_UNTIL_HIT:
        *first = 28, *last = 33, *ms = 250;
        return true;
    case CONDITION_AUTO_ACT:
        *first = 51, *last = 53, *ms = 100;
        return true;
    case CONDITION_STOP:
        *first = 48, *last = 50, *ms = 100;
        return true;
    case CONDITION_DRAWN:
        *first = 12, *last = 13, *ms = 250;
        return true;
    default:
        return false;
    }
}

// Ends the running balloons first, so one condition's balloon shows at a time. The slot keeps the
// bit in dwBalloon, which lets RemoveCondition bring this balloon back after another one has
// ended.
void ShowConditionBalloon(SBtObjWork* unit, DWORD bit, SBtCondSlot& slot) {
    BtEndBalloons(unit);
    slot.dwBalloon = bit;
    unit->dwBalloonCond = bit;
    int first, last, ms;
    if (!BalloonOf(bit, &first, &last, &ms)) return;
    float y = unit->pDisp ? unit->pDisp->afDisp[1] + 0.3f : 0.3f;
    BtAddBalloon(unit, first, last, ms, y);
}

// An effect kept in the slot, started only while the unit lacks the condition.
void StartSlotEffect(SBtObjWork* unit, SBtCondSlot& slot, int effect, bool had) {
    if (had) return;
    slot.hEffect = BtStartUnitEffect(effect, unit, unit->fRadius * 2.0f);
}

// Reads the mask, so SetCondition calls it after adding the bit. If both groups are present, the
// first test wins and script 12 runs instead of 11.
void EndActionByCondition(SBtObjWork* unit) {
    if (unit->wActState != 0) return;
    int u = UnitIndex(unit);
    if (HasCondition(unit, CONDITION_STOP_DRAIN | CONDITION_STOP_FOREVER))
        g_Battle.StartUnitScript(u, 12, 0, 0);
    else if (HasCondition(unit, CONDITION_STOP_UNTIL_HIT | CONDITION_STOP))
        g_Battle.StartUnitScript(u, 11, 0, 0);
}

bool InStateOrNext(const SBtObjWork* unit, WORD state) {
    return unit->wActState == state || unit->wPrevActState == state;
}

void Resist(SBtObjWork* target) {
    BtPopupText(target, "RESIST", COLOUR_WHITE);
}
} // namespace

// Maps a condition number to its bit: entry n is 1 << (n - 1) for 1 to 30, so number 9 is 0x100.
// Entries 0 and 31 are zero and match no mask, which lets loops run over the full 32.
const DWORD g_ConditionBit[32] = {
    0,        0x1,       0x2,       0x4,       0x8,       0x10,       0x20,       0x40,
    0x80,     0x100,     0x200,     0x400,     0x800,     0x1000,     0x2000,     0x4000,
    0x8000,   0x10000,   0x20000,   0x40000,   0x80000,   0x100000,   0x200000,   0x400000,
    0x800000, 0x1000000, 0x2000000, 0x4000000, 0x8000000, 0x10000000, 0x20000000, 0};

// Indexed by condition number: the new condition is dropped if the target has one of these bits.
// Number 1 has 0x6, so numbers 2 and 3 keep it out. Entries past the listed ones are zero and
// block nothing.
const DWORD g_ConditionBlockedBy[32] = {0,   0x6,   0x4, 0, 0x106, 0x6,  0x6,
                                        0x6, 0x10E, 0x6, 0, 0,     0x18E};
// Indexed by condition number: bits taken off the target before the new one is given. Number 3
// removes number 2 through bit 0x2, while 0x4 in the table above stops number 2 from replacing
// number 3.
const DWORD g_ConditionCancels[32] = {0, 0,     0xC000149, 0xC00014B, 0, 0,   0,
                                      0, 0x800, 0x88,      0,         0, 0x80};

// Icons are the 16 x 16 cells of the HUD texture in rows 192-256. The CRAFT labels of the
// command menu take that texture's x 0-80 in those rows, so the icons that would stand there
// have cells of their own in the free rows 176-208 from x 80.
const SConditionInfo g_ConditionInfo[32] = {
    {nullptr, 0, 0, 0},
    {nullptr, 0, 80, 176},
    {nullptr, 0, 96, 176},
    {nullptr, 0, 112, 176},
    {nullptr, 0, 128, 176},
    {nullptr, 0, 144, 176},
    {nullptr, 0, 80, 224},
    {nullptr, 0, 96, 224},
    {nullptr, 0, 112, 224},
    {nullptr, 0, 128, 224},
    {nullptr, 0, 144, 224},
    {"DEF DOWN", COLOUR_ORANGE, 112, 192},
    {nullptr, 0, 160, 224},
    {"ARTS GUARD", COLOUR_BLUE, 176, 240},
    {"CRAFT GUARD", COLOUR_BLUE, 192, 240},
    {"MOV UP", COLOUR_WHITE, 160, 176},
    {"MOV DOWN", COLOUR_WHITE, 176, 176},
    {"STR UP", COLOUR_BLUE, 192, 176},
    {"STR DOWN", COLOUR_ORANGE, 80, 192},
    {"DEF UP", COLOUR_BLUE, 96, 192},
    {"DEF DOWN", COLOUR_ORANGE, 112, 192},
    {"SPD UP", COLOUR_BLUE, 128, 192},
    {"SPD DOWN", COLOUR_ORANGE, 80, 240},
    {"ADF UP", COLOUR_BLUE, 96, 240},
    {"ADF DOWN", COLOUR_ORANGE, 112, 240},
    {"AGL UP", COLOUR_BLUE, 128, 240},
    {"AGL DOWN", COLOUR_ORANGE, 144, 240},
    {"MAX GUARD", COLOUR_BLUE, 160, 240},
    {"VANISH", COLOUR_WHITE, 144, 192},
    {"CONDITION GUARD", COLOUR_BLUE, 160, 192},
    {nullptr, 0, 176, 192},
    {nullptr, 0, 0, 0},
};

DWORD GetConditionBit(int n) {
    return n >= 0 && n < 32 ? g_ConditionBit[n] : 0;
}

// Starts at 1 because entry 0 is zero. A bit not in the table, or a mask of several bits, gives 0,
// whose info entry has no text.
int GetConditionNumber(DWORD bit) {
    for (int n = 1; n <= 30; ++n)
        if (g_ConditionBit[n] == bit) return n;
    return 0;
}

// The mask test rejects quickly, so a slot whose bit is missing from dwCondMask is not found. A
// caller that fills a slot must set the bit as well.
int FindCondition(const SBtObjWork* unit, DWORD mask) {
    if (!unit || !(unit->dwCondMask & mask)) return -1;
    for (int i = 0; i < BT_CONDITION_SLOTS; ++i)
        if (unit->aCond[i].dwMask & mask) return i;
    return -1;
}

SHORT GetConditionValue(const SBtObjWork* unit, DWORD bit) {
    int s = FindCondition(unit, bit);
    return s < 0 ? 0 : unit->aCond[s].nValue;
}

// Does not reserve the slot: dwMask stays 0 until the caller writes it, so two calls in a row
// return the same index. Zeroing hEffect matters because ClearCondition leaves the old handle
// behind, and a condition without an effect would inherit it.
int AllocConditionSlot(SBtObjWork* unit) {
    for (int i = 0; i < BT_CONDITION_SLOTS; ++i) {
        SBtCondSlot& c = unit->aCond[i];
        if (c.dwMask != 0) continue;
        c.dwMask = 0;
        c.hEffect = 0;
        c.byCountKind = 0;
        c.nValue = 0;
        c.dwRemaining = 0;
        c.dwBalloon = 0;
        return i;
    }
    return -1;
}

// Plain pointer arithmetic: the unit must be an element of ChrWork, since the result is used as an
// array index and for the battle's calls.
int UnitIndex(const SBtObjWork* unit) {
    return unit ? static_cast<int>(unit - ChrWork) : -1;
}

bool UnitWearsItem(const SBtObjWork* unit, WORD item) {
    for (WORD e : unit->awEquip)
        if (e == item) return true;
    return false;
}

bool UnitHasQuartz(const SBtObjWork* unit, WORD quartz) {
    for (WORD q : unit->awQuartz)
        if (q == quartz) return true;
    return false;
}

// Handles the bits of mask one by one. True means something was given and nothing was resisted;
// with one bit given and another resisted the answer is false, yet the given one stays. Blocked
// bits count as neither.
bool RequestCondition(SBtObjWork* attacker, SBtObjWork* target, DWORD mask, WORD duration,
                      SHORT value) {
    if (!target || mask == 0) return false;
    if ((g_BtRule.dwDebug & BT_DEBUG_NO_CONDITIONS) || HasCondition(target, CONDITION_GUARD)) {
        Resist(target);
        return false;
    }
    bool resisted = false, given = false;
    const DWORD forced = g_BtRule.dwForcedCond;
    for (int n = 0; n < 32; ++n) {
        DWORD bit = g_ConditionBit[n];
        if (!(mask & bit)) continue;
        // Looks at the whole mask, not just this bit: with mask 0x3 and forced 0x1 the remainder
        // 0x2 is non-zero, so resistance still counts for both bits.
        if ((target->dwCondResist & bit) && (mask & ~forced)) {
            resisted = true;
            continue;
        }
        if (!(mask & forced) && IsConditionProtected(attacker, target, bit)) {
            // A reflected attack also fails to give the condition, but without the RESIST popup.
            if (!IsPhysicalReflected(attacker, target) && !IsArtsReflected(attacker, target))
                resisted = true;
            continue;
        }
        if (target->dwCondMask & g_ConditionBlockedBy[n]) continue;
        for (int k = 0; k < 32; ++k)
            if (g_ConditionBit[k] & g_ConditionCancels[n])
                RemoveCondition(target, g_ConditionBit[k]);
        // Drops the earlier copy so that the condition restarts with the new duration and value
        // instead of taking a second slot.
        RemoveCondition(target, bit);
        SetCondition(target, 0, bit, duration, value);
        given = true;
    }
    if (resisted) {
        Resist(target);
        return false;
    }
    return given;
}

// Gives the condition without checking resistance, blocking or an existing copy; RequestCondition
// does that beforehand. With no free slot, nothing is given and the mask stays as it was.
void SetCondition(SBtObjWork* unit, int, DWORD bit, WORD duration, SHORT value) {
    if (!unit) return;
    int s = AllocConditionSlot(unit);
    if (s < 0) {
        DebugTrace("コンディションワークが足りません\n");
        return;
    }
    const bool had = HasCondition(unit, bit);
    SBtCondSlot& c = unit->aCond[s];
    c.dwMask = bit;
    // Counting by time is the starting point; the vanish case and the tests after the switch
    // replace it.
    c.byCountKind = COND_COUNT_TIME;
    const DWORD d = duration == 0 ? DURATION_DEFAULT : duration;
    c.dwRemaining = d;
    c.nValue = value;
    switch (bit) {
    case CONDITION_HP_DRAIN:
        StartSlotEffect(unit, c, 27, had);
        c.nValue = 10;
        break;
    case CONDITION_STOP_DRAIN:
        StartSlotEffect(unit, c, 25, had);
        c.nValue = 10;
        break;
    case CONDITION_STOP_FOREVER:
        StartSlotEffect(unit, c, 24, had);
        // The kind stays COND_COUNT_TIME, so the count-down still subtracts, but from the largest
        // value the field holds.
        c.dwRemaining = 0xFFFFFFFF;
        break;
    case CONDITION_STOP_UNTIL_HIT:
    case CONDITION_DRAWN:
        ShowConditionBalloon(unit, bit, c);
        break;
    case CONDITION_ARTS_SEAL:
        if (InStateOrNext(unit, 6)) StopUnitAction(unit, false);
        SoundEffectPlay(703, 0, 0, 0, 0);
        break;
    case CONDITION_BLIND:
        StartSlotEffect(unit, c, 28, had);
        c.nValue = -90;
        break;
    case CONDITION_CRAFT_SEAL:
        StartSlotEffect(unit, c, 26, had);
        if (InStateOrNext(unit, 8)) StopUnitAction(unit, false);
        break;
    case CONDITION_AUTO_ACT:
        ShowConditionBalloon(unit, bit, c);
        SoundEffectPlay(534, 0, 0, 0, 0);
        break;
    case CONDITION_STOP:
        ShowConditionBalloon(unit, bit, c);
        SoundEffectPlay(48, 0, 0, 0, 0);
        break;
    case CONDITION_INSTANT_KO:
        BtStartUnitEffect(29, unit, 1.0f);
        // Takes the full current HP. The bit is set and cleared again after the switch, so this
        // condition does not stay on the unit.
        g_Battle.LoseHP(UnitIndex(unit), unit->stLive.dwHp);
        break;
    case CONDITION_VANISH: {
        // The duration picks the form: 0 becomes 1000, which does not count down and costs a
        // living unit its HP and CP; 3 means three turns away without that loss. EP is lost in
        // both forms.
        c.byCountKind = d == DURATION_DEFAULT ? COND_COUNT_NEVER : COND_COUNT_TURNS;
        if (!HasCondition(unit, CONDITION_DEAD)) {
            BtPopupText(unit, "VANISH", COLOUR_WHITE);
            if (c.byCountKind == COND_COUNT_NEVER) {
                g_Battle.LoseHP(UnitIndex(unit), unit->stLive.dwHp);
                SubCP(unit, unit->stLive.wCp, false);
            }
        }
        SubEP(unit, unit->stLive.wEp, true);
        g_BtRule.abySelect[UnitIndex(unit)] = 0;
        BtHideUnit(unit);
        unit->wFlags2 |= UNIT2_VANISHED;
        if (unit->pDisp) unit->pDisp->wDispFlags |= DISP_VANISHED; // not the has-models bit
        // A vanished unit takes no turns; EndVanish puts it back on the bar through ReturnToBar.
        g_ActTurnWindow.RemoveUnit(unit);
        break;
    }
    case CONDITION_DEAD:
        // Sets the bit here because the return below skips the common ending. Zeroing the handles
        // keeps later calls from touching effects that have been ended; the other slots stay
        // occupied.
        unit->dwCondMask |= CONDITION_DEAD;
        for (SBtCondSlot& o : unit->aCond) {
            if (o.hEffect) BtEndEffect(o.hEffect);
            o.hEffect = 0;
        }
        return;
    default:
        if (const char* t = g_ConditionInfo[GetConditionNumber(bit)].text)
            BtPopupText(unit, t, g_ConditionInfo[GetConditionNumber(bit)].colour);
        break;
    }
    if (bit == CONDITION_DEF_DOWN_ACTS) c.byCountKind = COND_COUNT_ACTIONS;
    if (bit == CONDITION_CRAFT_GUARD || bit == CONDITION_MAX_GUARD)
        c.byCountKind = COND_COUNT_GUARDS;
    // Comes after the other kind choices so that it overrides them: a guard given for 9999 is not
    // used up by hits.
    if (c.dwRemaining == DURATION_FOREVER) c.byCountKind = COND_COUNT_NEVER;
    unit->dwCondMask |= bit;
    if (bit == CONDITION_INSTANT_KO) ClearCondition(unit, bit);
    // Tests the unit's whole mask, so giving a harmless condition to a unit that is already
    // stopped stops its action again.
    if (unit->dwCondMask & CONDITION_MASK_CANNOT_ACT) {
        StopUnitAction(unit, false);
        EndActionByCondition(unit);
    }
    if (unit->dwCondMask & CONDITION_MASK_NO_COMMAND) BtSetSBreakOff(unit);
}

// Ends a condition with its visuals. The handle and balloon are read from the slot first, since
// ClearCondition wipes the slot. Without a slot, the bit is still taken from the mask.
void RemoveCondition(SBtObjWork* unit, DWORD bit) {
    if (!unit || bit == 0) return;
    int s = FindCondition(unit, bit);
    if (s >= 0) {
        // On a dark map blindness outlasts cures and its own timer unless the unit wears the
        // lantern. The return comes before anything has changed.
        if (bit == CONDITION_BLIND && IsDarkMap() && !UnitWearsItem(unit, ITEM_DARK_SIGHT)) return;
        SBtCondSlot& c = unit->aCond[s];
        if (c.hEffect) BtFinishEffect(c.hEffect);
        if (unit->dwBalloonCond == bit && c.dwBalloon == bit) BtEndBalloons(unit);
    }
    if (bit == CONDITION_VANISH)
        EndVanish(unit);
    else
        ClearCondition(unit, bit);
    // ClearCondition forgets which balloon was on display, so the first remaining slot marked with
    // one starts it again.
    for (SBtCondSlot& c : unit->aCond) {
        if (c.dwMask && c.dwBalloon) {
            ShowConditionBalloon(unit, c.dwBalloon, c);
            break;
        }
    }
    if (unit->pDisp) unit->pDisp->nMotionOverride = -1;
}

// The bookkeeping half of removal: frees the first matching slot and the mask bit, but ends
// neither effect nor balloon. Callers that need those gone use RemoveCondition or end them
// themselves.
void ClearCondition(SBtObjWork* unit, DWORD bit) {
    if (!unit) return;
    for (SBtCondSlot& c : unit->aCond) {
        if (!(c.dwMask & bit)) continue;
        if (bit == CONDITION_BURDEN && unit->pDisp) unit->pDisp->abyDisp3[0] = 0;
        if (bit == CONDITION_VANISH) {
            if (unit->pDisp) unit->pDisp->wDispFlags &= ~DISP_VANISHED;
            unit->wFlags2 &= ~UNIT2_VANISHED;
            BtShowUnit(unit, 1);
        }
        c.byCountKind = 0;
        c.dwMask = 0;
        c.dwBalloon = 0;
        c.dwRemaining = 0;
        break;
    }
    unit->dwBalloonCond = 0;
    unit->dwCondMask &= ~bit;
}

// Covers numbers 1 to 9 and 30; numbers 10 to 29, the stat changes among them, stay. The leading 0
// does nothing, as RemoveCondition returns on it.
void CureAilments(SBtObjWork* unit) {
    static const DWORD kAilments[] = {0,    0x1,  0x2,  0x4,   0x8,       0x10,
                                      0x20, 0x40, 0x80, 0x100, 0x20000000};
    for (DWORD b : kAilments)
        RemoveCondition(unit, b);
}

// Uses ClearCondition rather than RemoveCondition, so neither the dark-map rule nor a missing free
// cell can keep a condition alive. The knock-out is noted first and given back last.
void ResetConditionsKeepDown(SBtObjWork* unit) {
    if (!unit) return;
    bool down = HasCondition(unit, CONDITION_DEAD);
    for (int n = 0; n < 32; ++n)
        ClearCondition(unit, g_ConditionBit[n]);
    ClearAllConditions(unit);
    BtEndBalloons(unit);
    if (down) SetCondition(unit, 0, CONDITION_DEAD, 0, 0);
}

// Ages the slots of one count kind. The amount matters for time alone; actions, turns and guards
// go down by one. The key names the guard that was used, so the other guard keeps its count.
void CountDownConditions(SBtObjWork* unit, DWORD amount, BYTE kind, DWORD key) {
    if (!unit || !IsUnitPresent(*unit)) return;
    for (int n = 1; n < 31; ++n) {
        int s = FindCondition(unit, g_ConditionBit[n]);
        if (s < 0) continue;
        SBtCondSlot& c = unit->aCond[s];
        if (c.byCountKind != kind) continue;
        switch (kind) {
        case COND_COUNT_TIME:
            // Compares before subtracting because the field is unsigned: 30 left minus 50 gives 0
            // instead of wrapping to a huge value.
            c.dwRemaining = c.dwRemaining <= amount ? 0 : c.dwRemaining - amount;
            break;
        case COND_COUNT_ACTIONS:
        case COND_COUNT_TURNS:
            if (c.dwRemaining > 0) --c.dwRemaining;
            break;
        case COND_COUNT_GUARDS:
            // Continues the for loop, not the switch, so the expiry test below is skipped for this
            // slot.
            if (c.dwMask != key) continue;
            if (c.dwRemaining > 0) --c.dwRemaining;
            break;
        default:
            continue;
        }
        if (c.dwRemaining == 0) RemoveCondition(unit, c.dwMask);
    }
}

// Adds up the losses of the draining slots, then applies and shows them as one number. True means
// HP was lost.
bool ConditionDamage(SBtObjWork* unit) {
    if (!unit) return false;
    DWORD total = 0;
    const float hpMax = static_cast<float>(unit->stLive.dwHpMax);
    for (const SBtCondSlot& c : unit->aCond) {
        int n = 0;
        if (c.dwMask & CONDITION_HP_DRAIN) {
            // Takes 10 to 15 percent of maximum HP, cut to a whole number, at least 1. With 205 HP
            // and a roll of 12 percent, 24.6 becomes 24. The other drain takes 8 to 13 percent.
            n = static_cast<int>(static_cast<float>(Random() % 6 + 10) * 0.01f * hpMax);
            total += static_cast<DWORD>(n < 1 ? 1 : n);
        } else if (c.dwMask & CONDITION_STOP_DRAIN) {
            n = static_cast<int>(static_cast<float>(Random() % 6 + 8) * 0.01f * hpMax);
            total += static_cast<DWORD>(n < 1 ? 1 : n);
        }
    }
    if (total == 0) return false;
    g_Battle.LoseHP(UnitIndex(unit), total);
    BtShowNumber(unit, 0, static_cast<int>(total));
    return true;
}

namespace {
// Sets the delay before adding and sorting, so the unit joins the bar with its new value.
void ReturnToBar(SBtObjWork* unit) {
    unit->dwATDelay = GetATDelay(unit, GetActionDelay(unit, 1, 0, false));
    g_ActTurnWindow.Add(unit);
    g_ActTurnWindow.Sort(false);
}
} // namespace

// False means the unit is still vanished because no free cell was found. That search comes first,
// so a failure leaves the state untouched. A unit that was not vanished gives true.
bool EndVanish(SBtObjWork* unit) {
    if (!unit || !HasCondition(unit, CONDITION_VANISH)) return true;
    if (!g_Battle.FindSafeCell(unit)) return false;
    ClearCondition(unit, CONDITION_VANISH);
    g_Battle.StartUnitScript(UnitIndex(unit), 1, 0, 0);
    unit->wFlags2 &= ~UNIT2_VANISHED;
    if (unit->pDisp) unit->pDisp->wDispFlags &= ~DISP_VANISHED;
    unit->dwATDelay = 0;
    unit->bySelected = 0;
    unit->wActState = 22;
    BtShowUnit(unit, 1);
    BtFadeInUnit(unit, 500.0f);
    ReturnToBar(unit);
    SoundEffectPlay(163, 0, 0, 0, 0);
    BtRefreshSBreak(unit);
    return true;
}

// Does nothing for a unit that is not knocked out. HP is not restored here.
void ReviveUnit(SBtObjWork* unit) {
    if (!unit || !HasCondition(unit, CONDITION_DEAD)) return;
    ClearCondition(unit, CONDITION_DEAD);
    unit->bDown = 0; // a second knock-out runs the knock-out routine again
    g_Battle.StartUnitScript(UnitIndex(unit), 1, 0, 0);
    unit->stLive.dwStatus &= ~0x80000000u;
    unit->dwATDelay = 0;
    unit->bySelected = 0;
    unit->wActState = 22;
    ReturnToBar(unit);
    unit->wActType = 0xFFFF;
    unit->wUseMagic = 0;
    if (unit->wFlags & 0x1000) unit->wLinkUnit = BT_NO_UNIT;
    if (IsDarkMap() && !UnitWearsItem(unit, ITEM_DARK_SIGHT))
        SetCondition(unit, 0, CONDITION_BLIND, 0xFFFF, 0);
}

void ShowConditionMarks(SBtObjWork* unit) {
    for (SBtCondSlot& c : unit->aCond)
        if (c.hEffect) BtShowEffect(c.hEffect, true);
    BtShowBalloons(unit, true);
}

// Handles stay in their slots and the conditions keep counting, so ShowConditionMarks can bring
// the same marks back.
void HideConditionMarks(SBtObjWork* unit) {
    for (SBtCondSlot& c : unit->aCond)
        if (c.hEffect) BtShowEffect(c.hEffect, false);
    BtShowBalloons(unit, false);
}
