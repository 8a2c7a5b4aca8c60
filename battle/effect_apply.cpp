/*
 * Resolves an action's hit on one target. HitTarget stops at flags, misses, guards and
 * reflections, then hands both effects of the item or action record to ApplyEffect, where the kind
 * number picks the rule and the meaning of the parameters. Effect 1 runs before effect 2, and this
 * order matters: the damage drains read g_BtRule.dwLastDamage, which belongs to damage dealt
 * before them. A false result means a failed roll or an unhandled kind. bGuarded carries a guard
 * through the later hits until EndActionEffects clears it.
 */
#include "battle/effect_apply.h"

#include "battle/battle.h"
#include "battle/info_window.h"
#include "battle/condition.h"
#include "battle/damage.h"
#include "battle/damage_apply.h"
#include "battle/action_state.h"
#include "battle/hit_delay.h"
#include "battle/unit_travel.h"
#include "battle/hp_change.h"
#include "core/common.h"
#include "core/inventory.h"
#include "core/item_use.h"
#include "core/orbment.h"
#include "core/sound_effect.h"
#include "core/system.h"
#include <cstdio>

// Effect kinds that CONDITION_MAX_GUARD stops. One match in either of an action's two effects is
// enough to block both; healing, kind 3, is not among them.
const BYTE g_MaxGuardKinds[19] = {1,  2,  6,  7,  8,  9,  10, 11, 12, 13,
                                  14, 15, 16, 17, 18, 19, 23, 24, 38};

namespace {
constexpr DWORD BATTLE_FLAG_NO_EFFECTS = 0x1000;
constexpr DWORD BATTLE_FLAG_ENEMIES_UNTOUCHED = 0x80000;
constexpr WORD QUARTZ_ABSORB_PHYSICAL = 654;
constexpr WORD QUARTZ_ABSORB_ARTS = 655;
constexpr WORD UNIT2_AT_RESIST = 0x0800;
constexpr int BREAKABLE_ITEMS = 150;
constexpr int ITEM_IDS = 1024;
const DWORD kDownConditions[6] = {CONDITION_STR_DOWN, CONDITION_DEF_DOWN, CONDITION_SPD_DOWN,
                                  CONDITION_ADF_DOWN, CONDITION_AGL_DOWN, CONDITION_MOV_DOWN};

bool Suppressed(int ti) {
    return g_BtRule.abySuppress[BT_SUPPRESS_ALL] || g_BtRule.abySuppress[ti];
}

bool SuppressedForAll() {
    return g_BtRule.abySuppress[BT_SUPPRESS_ALL] != 0;
}

// v is a percentage: 30 succeeds on the remainders 0 to 29, and 100 or more always succeeds.
bool Roll(WORD v) {
    return Random() % 100 < v;
}

bool InStateOrNext(const SBtObjWork* u, WORD s) {
    return u->wActState == s || u->wPrevActState == s;
}

void Remove(SBtObjWork* t, std::initializer_list<DWORD> bits) {
    for (DWORD b : bits)
        RemoveCondition(t, b);
}

void Heal(SBtObjWork* t, WORD v) {
    AddHP(t, static_cast<DWORD>(ApplyHealCritical(t, v)));
}

// Damage of kinds 1, 5 (physical) and 2 (arts).
void DealDamage(SBtObjWork* attacker, SBtObjWork* target, bool arts) {
    int32_t dmg = GetDamage(attacker, target, arts ? DAMAGE_ARTS : DAMAGE_PHYSICAL);
    if (!arts) ApplyOnHitQuartz(target, attacker);
    ApplyCritical(target, &dmg);
    const int ti = UnitIndex(target);
    // An absorbing target gains the damage as HP instead, unless it hit itself. dwLastDamage is
    // set here because this path returns before ApplyHPDamage, and a drain later in the action
    // still reads it. The on-hit condition below is skipped as well.
    if (attacker != target &&
        UnitHasQuartz(target, arts ? QUARTZ_ABSORB_ARTS : QUARTZ_ABSORB_PHYSICAL)) {
        g_BtRule.dwLastDamage = static_cast<DWORD>(dmg);
        AddHP(target, static_cast<DWORD>(dmg));
        return;
    }
    ApplyHPDamage(target, attacker, dmg);
    if (arts) {
        DebugTrace("魔法ダメージ  ターゲット[%d] 自分[%d]\n", ti, UnitIndex(attacker));
        return;
    }
    SoundEffectPlay(521, 0, 0, 0, 0);
    DebugTrace("物理ダメージ  ターゲット[%d] 自分[%d]\n", ti, UnitIndex(attacker));
    if (g_BtRule.adwOnHitCond[ti])
        RequestCondition(attacker, target, g_BtRule.adwOnHitCond[ti], 0, 0);
}

void BreakItem() {
    int ids[BREAKABLE_ITEMS];
    int n = 0;
    for (int id = 0; id < ITEM_IDS && n < BREAKABLE_ITEMS; ++id) {
        const SItemData* it = GetItemData(id);
        // Both bits of 0x09 must be set. An id enters the list once however many are held, so nine
        // of one item and one of another are equally likely to be picked.
        if (!it || (it->flags & 0x09) != 0x09 || GetItemCount(id, true) <= 0) continue;
        ids[n++] = id;
    }
    if (n == 0) return;
    int id = ids[RandomN(static_cast<WORD>(n))];
    RemoveItem(id, 1);
    const char* name = GetItemName(id);
    char text[128];
    std::snprintf(text, sizeof text, "アイテム「%s」を壊された！\n", name ? name : "");
    BtShowCaption(text, 1500.0f);
    DebugTrace("アイテム%sを壊された！\n", name ? name : "");
}

WORD ArtCost(const SBtObjWork* u) {
    const SMagicData* rec = GetUnitActionRecord(u, u->wUseMagic);
    if (!rec) return 0;
    return u->wChrId < 15 ? static_cast<WORD>(CalcArtEpCost(u->wChrId, rec->epCost)) : rec->epCost;
}
} // namespace

SMagicData* CopyActionRecord(SBtObjWork* unit) {
    int u = UnitIndex(unit);
    if (u < 0 || u >= BT_UNIT_COUNT) return nullptr;
    // The old copy is dropped before the lookup, so a failure leaves the unit with none. The
    // returned pointer is into g_BtRule, and the unit's next copy overwrites what it points to.
    g_BtRule.abCopyHeld[u] = 0;
    const SMagicData* rec = GetUnitActionRecord(unit, unit->wUseMagic);
    if (!rec) return nullptr;
    g_BtRule.aActionCopy[u] = *rec;
    g_BtRule.awCopyNumber[u] = unit->wUseMagic;
    g_BtRule.abCopyHeld[u] = 1;
    return &g_BtRule.aActionCopy[u];
}

void ReleaseActionRecord(SBtObjWork* unit) {
    int u = UnitIndex(unit);
    if (u >= 0 && u < BT_UNIT_COUNT) g_BtRule.abCopyHeld[u] = 0;
}

const SMagicData* GetActionRecordCopy(const SBtObjWork* unit) {
    int u = UnitIndex(unit);
    if (u < 0 || u >= BT_UNIT_COUNT || !g_BtRule.abCopyHeld[u]) return nullptr;
    return &g_BtRule.aActionCopy[u];
}

// Returns true when the effect counts as having taken, even if it was suppressed or had nothing to
// change; HitTarget uses false to show a miss. p needs four values, since kind 70 reads p[2] and
// p[3].
bool ApplyEffect(SBtObjWork* attacker, SBtObjWork* target, BYTE kind, const WORD p[4]) {
    if (!attacker || !target) return false;
    const WORD v = p[0], d = p[1];
    // The same 16 bits read as signed, so a stored 0xFFF6 passes as -10.
    const SHORT sv = static_cast<SHORT>(v);
    const int ti = UnitIndex(target);
    DebugTrace("MagicAddition Chr[%d] Tgt[%d] Add[%d]\n", UnitIndex(attacker), ti, kind);
    // Applies without a roll, which leaves v free to be the strength; rolled below spends v on the
    // chance instead. Once past the roll, both return true whatever RequestCondition answers.
    auto give = [&](DWORD bit, WORD duration, SHORT value) {
        RequestCondition(attacker, target, bit, duration, value);
        return true;
    };
    auto rolled = [&](DWORD bit, WORD duration, SHORT value) {
        if (!Roll(v)) return false;
        RequestCondition(attacker, target, bit, duration, value);
        return true;
    };
    switch (kind) {
    case 1:
    case 5:
        DealDamage(attacker, target, false);
        return true;
    case 2:
        DealDamage(attacker, target, true);
        return true;
    case 3:
        Heal(target, v);
        return true;
    case 4:
        AddEP(target, v);
        return true;
    case 6: {
        // State 6 or 8, in either state field, is what can be cancelled. Otherwise the effect does
        // nothing but still returns true, so it doesn't count toward a miss.
        if (!InStateOrNext(target, 6) && !InStateOrNext(target, 8)) return true;
        const SMagicData* rec = GetUnitActionRecord(target, target->wUseMagic);
        if (GetActionFlags(rec) & ACTION_FLAG_NO_CANCEL) return true;
        target->bActionCancelled = 1;
        StopUnitAction(target, true);
        return true;
    }
    case 7:
        if (Suppressed(ti)) return true;
        if (target->wFlags2 & UNIT2_AT_RESIST) {
            BtPopupText(target, "RESIST", 0xffffffff);
            return true;
        }
        BtPopupText(target, "AT DELAY", 0xff888888);
        target->bATChanged = 1;
        AddUnitATDelay(target, v);
        return true;
    case 8:
        if (!SuppressedForAll()) AddHP(attacker, g_BtRule.dwLastDamage);
        return true;
    case 9: {
        if (SuppressedForAll()) return true;
        // The drain is capped by what the target has: with 30 EP and v 50, 30 moves over, so the
        // attacker isn't credited with more than was there.
        WORD m = target->stLive.wEp < v ? target->stLive.wEp : v;
        SubEP(target, m, true);
        AddEP(attacker, m);
        if (target->wActState == 6 && target->stLive.wEp < ArtCost(target))
            StopUnitAction(target, false);
        return true;
    }
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
    case 19:
        // Kinds 10 to 19 map onto condition bits 0 to 9 in order, so kind 13 gives 1 << 3, which
        // is the 0x8 that kind 59 removes.
        return rolled(1u << (kind - 10), d, 0);
    case 20:
        return give(CONDITION_DEF_DOWN_ACTS, d, sv);
    case 21:
        return give(CONDITION_MAX_GUARD, d, sv);
    case 22:
        return give(CONDITION_VANISH, d, sv);
    case 23:
        if (!Roll(v)) return false;
        BreakItem();
        return true;
    case 24: {
        if (SuppressedForAll()) return true;
        WORD m = target->stLive.wCp < v ? target->stLive.wCp : v;
        SubCP(target, m, true);
        AddCPShow(attacker, m, true);
        return true;
    }
    case 25:
    case 26:
    case 27:
    case 28:
    case 29:
    case 30:
    case 31:
    case 32:
    case 33:
    case 34:
        // Kinds 25 to 34 are the ten bits from CONDITION_STR_UP upward; the conditions must stay
        // consecutive in this order or the shift picks the wrong one.
        return give(CONDITION_STR_UP << (kind - 25), d, sv);
    case 35:
        if (Suppressed(ti)) return true;
        target->dwATDelay = 0;
        target->bATChanged = 1;
        BtPopupText(target, "AT ADVANCE", 0xffaaaaaa);
        return true;
    case 36: {
        if (SuppressedForAll()) return true;
        // The product is taken in 64 bits so that a large HP maximum can't overflow it. With a
        // maximum of 1000, v 30 and 200 HP left, the share is 300 but 200 is lost.
        DWORD share = static_cast<DWORD>(static_cast<uint64_t>(target->stLive.dwHpMax) * v / 100);
        g_Battle.LoseHP(ti, target->stLive.dwHp < share ? target->stLive.dwHp : share);
        AddCPShow(target, d, true);
        return true;
    }
    case 37:
        return give(CONDITION_MOV_UP, d, sv);
    case 39:
        return give(CONDITION_MOV_DOWN, d, sv);
    case 38: {
        if (SuppressedForAll()) return true;
        if (!Roll(v)) return false;
        // A drawn unit in state 6 or 8 must aim again; if ReselectCraftTarget fails, its action
        // ends. The turn toward the attacker below happens even when the condition was refused.
        if (RequestCondition(attacker, target, CONDITION_DRAWN, d, 0)) {
            target->wDrawnBy = static_cast<WORD>(UnitIndex(attacker));
            if ((target->wActState == 6 || target->wActState == 8) &&
                !ReselectCraftTarget(target, 0))
                StopUnitAction(target, false);
        }
        if (attacker->pDisp) TurnToward(target, attacker->pDisp->vPos[0], attacker->pDisp->vPos[2]);
        return true;
    }
    case 40:
        CureAilments(target);
        return true;
    case 41:
        ReviveUnit(target);
        return true;
    case 42:
        return give(CONDITION_CRAFT_GUARD, d, sv);
    case 43:
        return give(CONDITION_ARTS_GUARD, d, sv);
    case 44:
        return rolled(CONDITION_GUARD, d, sv);
    case 45:
        if (!Roll(v)) return false;
        RequestCondition(attacker, target, CONDITION_BURDEN, d, 0);
        SubCP(target, 20, false);
        return true;
    case 46:
    case 47:
        return rolled(CONDITION_BURDEN, d, 2);
    case 48:
        ReviveUnit(target);
        Heal(target, v);
        return true;
    case 49:
        for (DWORD b : kDownConditions)
            RemoveCondition(target, b);
        return true;
    case 50:
    case 51:
    case 52:
    case 53:
    case 54:
    case 55:
    case 56:
    case 57:
    case 58:
        // Kinds 50 to 58 undo bits 0 to 8, the same numbering as kinds 10 to 18.
        RemoveCondition(target, 1u << (kind - 50));
        return true;
    case 59:
        Remove(target, {0x8, 0x80, 0x100});
        return true;
    case 60:
        Remove(target, {0x4, 0x2});
        return true;
    case 61:
        Remove(target, {0x1, 0x40, 0x20});
        return true;
    case 62:
        AddCPShow(target, v, true);
        return true;
    case 63:
        Remove(target, {0x1, 0x80});
        return true;
    case 64:
        give(CONDITION_STR_UP, d, sv);
        return give(CONDITION_DEF_UP, d, sv);
    case 65:
        give(CONDITION_STR_DOWN, d, sv);
        return give(CONDITION_DEF_DOWN, d, sv);
    case 67:
        give(CONDITION_ADF_DOWN, d, sv);
        return give(CONDITION_DEF_DOWN, d, sv);
    case 68:
        for (DWORD b : kDownConditions)
            RemoveCondition(target, b);
        CureAilments(target);
        return true;
    case 70:
        if (HasCondition(target, CONDITION_DEAD)) {
            // Revival comes before healing, and a fallen target is healed by d while a standing
            // one gets v.
            ReviveUnit(target);
            Heal(target, d);
        } else {
            Heal(target, v);
        }
        CureAilments(target);
        // In an action record p[2] and p[3] are effect 2's own values, used here as duration and
        // strength.
        if (attacker->bySCraftGrade == 2)
            RequestCondition(attacker, target, CONDITION_DEF_UP, p[2], static_cast<SHORT>(p[3]));
        return true;
    case 71:
        Remove(target, {0x1, 0x8});
        return true;
    case 72:
        Remove(target, {0x80, 0x40, 0x10});
        return true;
    case 73:
        Remove(target, {0x100, 0x8, 0x4});
        return true;
    case 74:
        Remove(target, {0x1, 0x20, 0x2});
        return true;
    case 75:
        give(CONDITION_MOV_UP, d, 1);
        return give(CONDITION_SPD_UP, d, 10);
    case 76:
        if (!Roll(v)) return false;
        RequestCondition(attacker, target, 1u << RandomN(9), d, 0);
        return true;
    case 90:
        return give(CONDITION_MAX_GUARD, attacker->bySCraftGrade == 2 ? d : v, 0);
    case 91:
        if (!Roll(v)) return false;
        // d is a percentage of the last damage: 25 after 400 damage restores 100.
        AddHP(attacker, static_cast<DWORD>(static_cast<uint64_t>(d) * g_BtRule.dwLastDamage / 100));
        return true;
    default:
        return false;
    }
}

void HitTarget(SBtObjWork* attacker, SBtObjWork* target) {
    if (!attacker || !target) return;
    const int ti = UnitIndex(target);
    if (g_Battle.m_dwFlags & BATTLE_FLAG_NO_EFFECTS) return;
    if ((g_Battle.m_dwFlags & BATTLE_FLAG_ENEMIES_UNTOUCHED) && ti >= BT_ENEMY_FIRST) return;
    if (attacker->abyMissed[ti]) {
        BtSystemMessage(target, "MISS");
        return;
    }
    // For type 5, wUseMagic is an item id. Items return before the guard and reflection checks, so
    // those don't stop them, and a failed roll shows no message.
    if (attacker->wActType == 5) {
        const SItemData* item = GetItemData(attacker->wUseMagic);
        if (!item) return;
        const WORD p1[4] = {static_cast<WORD>(item->stat[0]), static_cast<WORD>(item->stat[1]),
                            static_cast<WORD>(item->stat[2]), static_cast<WORD>(item->stat[3])};
        const WORD p2[4] = {static_cast<WORD>(item->stat[2]), static_cast<WORD>(item->stat[3]), 0,
                            0};
        ApplyEffect(attacker, target, item->effect1, p1);
        ApplyEffect(attacker, target, item->effect2, p2);
        LearnRecipe(attacker->wUseMagic);
        return;
    }
    const SMagicData* rec = GetUnitActionRecord(attacker, attacker->wUseMagic);
    if (!rec) return;
    const BYTE k1 = rec->effect1, k2 = rec->effect2;
    // Uses one count of the guard named by mask and marks the target, so that the action's later
    // hits stop as well.
    auto guard = [&](DWORD mask) {
        BtPopupText(target, "GUARD", 0xffffffff);
        CountDownConditions(target, 1, COND_COUNT_GUARDS, mask);
        target->bGuarded = 1;
    };
    bool maxKind = false;
    for (BYTE k : g_MaxGuardKinds)
        maxKind = maxKind || k == k1 || k == k2;
    const WORD type = attacker->wActType;
    auto either = [&](std::initializer_list<BYTE> ks) {
        for (BYTE k : ks)
            if (k == k1 || k == k2) return true;
        return false;
    };
    // The three guards are tried in turn and each returns, so a hit spends a count of at most one.
    if (HasCondition(target, CONDITION_MAX_GUARD) && maxKind) {
        guard(CONDITION_MAX_GUARD);
        return;
    }
    // Kinds 20, 42 and 3 pass if either effect has them: 3 is healing, and 42 grants this very
    // guard, which the existing one would otherwise block.
    if (HasCondition(target, CONDITION_CRAFT_GUARD) && !either({20, 42, 3}) &&
        (type == 0 || type == 3 || type == 4)) {
        guard(CONDITION_CRAFT_GUARD);
        return;
    }
    if (HasCondition(target, CONDITION_ARTS_GUARD) && !either({43, 3}) && type == 2) {
        guard(CONDITION_ARTS_GUARD);
        return;
    }
    // bGuarded catches a later hit of the action even after the guard condition itself has run
    // out.
    if (target->bGuarded || IsPhysicalReflected(attacker, target) ||
        IsArtsReflected(attacker, target))
        return;
    const WORD p1[4] = {rec->effect1Value[0], rec->effect1Value[1], rec->effect2Value[0],
                        rec->effect2Value[1]};
    const WORD p2[4] = {rec->effect2Value[0], rec->effect2Value[1], 0, 0};
    // In the next line the call stands left of the || so that effect 2 runs even when effect 1
    // already took.
    bool took = ApplyEffect(attacker, target, k1, p1);
    took = ApplyEffect(attacker, target, k2, p2) || took;
    if (!took)
        BtSystemMessage(target, "MISS");
    else if (target->wFlags & SIDE_ENEMY)
        g_BtRule.abyAffected[ti] = 1;
}

void EndActionEffects() {
    for (SBtObjWork& u : ChrWork)
        u.bGuarded = 0;
}
