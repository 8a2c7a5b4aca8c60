/*
 * Changes a unit's points and then shows the change. The functions read the old value, let the Chr
 * function do the sum, and compare with the new value. Gauges and numbers therefore follow what
 * really changed, not what was asked for. This order has to stay, since the old value is lost
 * after the Chr call.
 */
#include "battle/hp_change.h"

#include "battle/battle.h"
#include "battle/sbreak_buttons.h"
#include "battle/condition.h"
#include "core/chr_status.h"
#include "core/orbment.h"

namespace {
constexpr WORD CP_GAUGE_MAX = 100;
constexpr WORD TUTORIAL_CP_CAP = 98;
constexpr int EFFECT_CP_HUNDRED = 15;

bool IsPartyPlate(const SBtObjWork* unit) {
    int i = UnitIndex(unit);
    return i >= 0 && i < BT_PARTY_SLOTS;
}
} // namespace

void AddHP(SBtObjWork* unit, DWORD amount) {
    if (!unit) return;
    DWORD old = unit->stLive.dwHp;
    ChrAddHP(&unit->stLive, amount);
    ShowHPChange(unit, static_cast<int>(unit->stLive.dwHp - old), old);
}

void ShowHPChange(SBtObjWork* unit, int delta, DWORD old) {
    int i = UnitIndex(unit);
    if (i < BT_SIDE_UNITS) g_Battle.m_adwGauge[i][1] = unit->stLive.dwHp;
    BtAnimateGauge(unit, 0, old, unit->stLive.dwHp, unit->stLive.dwHpMax, false);
    if (IsPartyPlate(unit))
        BtAnimateGauge(unit, 0, old, unit->stLive.dwHp, unit->stLive.dwHpMax, true);
    BtShowNumber(unit, 1, delta);
    g_Battle.m_byPinchArmed = 1; // the HP-changed byte
}

void AddEP(SBtObjWork* unit, WORD amount) {
    if (!unit) return;
    WORD old = unit->stLive.wEp;
    ChrAddEP(&unit->stLive, amount);
    ShowEPChange(unit, unit->stLive.wEp - old, old);
}

void ShowEPChange(SBtObjWork* unit, int delta, WORD old) {
    // Only units on the party side get an EP gauge movement and a number.
    if (!(unit->wFlags & SIDE_PARTY)) return;
    BtAnimateGauge(unit, 1, old, unit->stLive.wEp, unit->stLive.wEpMax, true);
    BtShowNumber(unit, 2, delta);
}

void SubEP(SBtObjWork* unit, WORD amount, bool raw) {
    if (!unit) return;
    // The cost conversion covers character ids below 15 only; others pay the amount as given. The
    // debug switch comes afterwards, so it also cancels a converted cost.
    if (!raw && unit->wChrId < 15) amount = static_cast<WORD>(CalcArtEpCost(unit->wChrId, amount));
    if (g_BtRule.dwDebug & BT_DEBUG_NO_EP) amount = 0;
    WORD old = unit->stLive.wEp;
    ChrSubEP(&unit->stLive, amount);
    if (unit->wFlags & SIDE_PARTY)
        BtAnimateGauge(unit, 1, old, unit->stLive.wEp, unit->stLive.wEpMax, true);
}

void AddCP(SBtObjWork* unit, WORD amount) {
    if (!unit || !IsUnitPresent(*unit) || HasCondition(unit, CONDITION_DEAD) ||
        unit->stLive.dwHp == 0)
        return;
    const WORD old = unit->stLive.wCp;
    if (g_Battle.m_dwSetNo == 17 || g_Battle.m_dwSetNo == 18) {
        if (old >= TUTORIAL_CP_CAP) return;
        // Trims the gain to end exactly at the cap: with 90 CP a gain of 20 becomes 8, giving 98.
        if (old + amount >= TUTORIAL_CP_CAP) amount = static_cast<WORD>(TUTORIAL_CP_CAP - old);
    }
    ChrAddCP(&unit->stLive, amount);
    const WORD now = unit->stLive.wCp;
    if ((unit->wFlags & SIDE_PARTY) && !(unit->wFlags & UNIT_GUEST)) {
        BtAnimateGauge(unit, 2, old, now, CP_GAUGE_MAX, true);
        BtRefreshSBreak(unit);
    }
    int i = UnitIndex(unit);
    // Integer division finds a crossed hundred: 80 to 120 goes from 0 to 1 and starts the effect,
    // 120 to 150 does not. A jump over two hundreds starts it once.
    if (i >= 0 && i < 4 && old / 100 < now / 100) {
        unit->wCpEffectAt = now;
        BtStartUnitEffect(EFFECT_CP_HUNDRED, unit, 1.0f);
    }
}

void AddCPShow(SBtObjWork* unit, WORD amount, bool show) {
    if (!unit) return;
    WORD old = unit->stLive.wCp;
    AddCP(unit, amount);
    // Shows the real difference, which is 0 when AddCP turned the unit away or the gauge was full.
    if (show) BtShowNumber(unit, 6, unit->stLive.wCp - old);
}

void SubCP(SBtObjWork* unit, WORD amount, bool show) {
    if (!unit) return;
    // Only the amount is cleared, so the gauge, the S-break buttons and the number are still
    // updated.
    if (g_BtRule.dwDebug & BT_DEBUG_NO_CP) amount = 0;
    WORD old = unit->stLive.wCp;
    ChrSubCP(&unit->stLive, amount);
    if (unit->wFlags & SIDE_PARTY) {
        BtAnimateGauge(unit, 2, old, unit->stLive.wCp, CP_GAUGE_MAX, true);
        BtRefreshSBreak(unit);
    }
    if (show) BtShowNumber(unit, 6, unit->stLive.wCp - old);
}
