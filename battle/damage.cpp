/*
 * Works out the damage of one hit as attack against defence, then applies element rate, random
 * spread, combo factor and the final limits. GetDamage takes no HP itself, but it does write
 * shared state: the element guard flag with its popup, and the critical request in g_Battle. The
 * critical multiplier is not part of its result; ApplyCritical applies it afterwards to an amount
 * and uses the request up. Healing takes the same route through ApplyHealCritical, which raises
 * the request itself.
 */
#include "battle/damage.h"

#include "battle/battle.h"
#include "battle/condition.h"
#include "battle/hit_delay.h"
#include "core/chr_status.h"
#include "core/common.h"
#include "core/system.h"
#include <cstring>

namespace {
const DWORD kElementColour[5] = {0, 0xffaa4400, 0xff2222ff, 0xffff8800, 0xff88ff88};

// b x s / 100 of the first slot holding the bit, 0 without it.
int32_t ConditionShare(const SBtObjWork* u, DWORD bit, int32_t b) {
    int s = FindCondition(u, bit);
    return s < 0 ? 0 : b * u->aCond[s].nValue / 100;
}

// Returns -1 without the condition, so that a stored grade of 0 stays distinct. GetDamage reacts
// to grade 2 only.
int BurdenGrade(const SBtObjWork* u) {
    int s = FindCondition(u, CONDITION_BURDEN);
    return s < 0 ? -1 : u->aCond[s].nValue;
}

// dwComboValue is a whole percentage for combo types 1 and 2 but holds the bits of a float for
// type 3. Copying the bits keeps the value, where a cast would convert it: 0x3FC00000 reads as
// 1.5.
float ComboFactor(DWORD bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
} // namespace

SHORT GetActionPower(const SMagicData* rec) {
    return rec ? static_cast<SHORT>(rec->effect1Value[0]) : 0;
}

int GetActionElement(const SMagicData* rec) {
    return rec ? rec->effect1Value[1] : 0;
}

void ShowElementGuard(SBtObjWork* target, int element) {
    if (element < 1 || element > 4) return;
    g_BtRule.bElementGuard = 1;
    BtPopupText(target, "ATT GUARD", kElementColour[element]);
}

int32_t GetDamage(SBtObjWork* attacker, SBtObjWork* target, int kind) {
    DebugTrace("GetDamage ----------------------------------------\n");
    if (!attacker || !target) return 0;
    if (g_Battle.m_dwFlags & BATTLE_FLAG_DEMO)
        return static_cast<int32_t>(g_Battle.m_dwFixedDamage);
    // Such a target loses all its current HP, with no formula, random part or invulnerability
    // check.
    if (HasCondition(target, CONDITION_STOP_FOREVER))
        return static_cast<int32_t>(target->stLive.dwHp);

    const SChrStatus& as = attacker->stLive;
    const SChrStatus& ts = target->stLive;
    const SMagicData* rec = GetUnitActionRecord(attacker, attacker->wUseMagic);
    int32_t base = kind == DAMAGE_ARTS ? static_cast<int32_t>(as.anStat[2] * 1.2) : as.anStat[0];
    int32_t A = 0;
    if (g_BtRule.byATBonus == AT_BONUS_STR_10) A += static_cast<int32_t>(base * 0.1);
    if (g_BtRule.byATBonus == AT_BONUS_STR_50) A += static_cast<int32_t>(base * 0.5);
    DebugTrace("GetDamage: 行動順属性　nSTR_ADD[%d]\n", A);
    if (attacker->wComboType == 1) A += static_cast<int32_t>(attacker->dwComboValue) * base / 100;

    const int32_t power = GetActionPower(rec);
    int32_t p = power;
    // A party member's power grows by 1% per level: power 200 at level 50 gives 300, and grade 2
    // raises that to 450.
    if (attacker->wActType == 4 && (attacker->wFlags & SIDE_PARTY)) {
        p = power + static_cast<int32_t>(as.wLevel * 0.01 * power);
        if (attacker->bySCraftGrade == 2) p = static_cast<int32_t>(p * 1.5);
        DebugTrace("GetDamage: 魔法レベル補正 魔法[%d] レベル[%d] 攻撃力Up %d+ %d\n",
                   attacker->wUseMagic, as.wLevel, power, p - power);
    }
    A += p;
    DebugTrace("GetDamage: 行動攻撃力　nSTR_ADD[%d]\n", A);

    // Condition shares are taken from the base stat, not the live one, so an up and a down of
    // equal size cancel out.
    const int32_t baseStr = attacker->stBase.anStat[0];
    if (kind == DAMAGE_PHYSICAL) {
        A += ConditionShare(attacker, CONDITION_STR_UP, baseStr);
        A -= ConditionShare(attacker, CONDITION_STR_DOWN, baseStr);
        if (BurdenGrade(attacker) == 2) A -= baseStr * 50 / 100;
    }

    int32_t def = kind == DAMAGE_ARTS ? ts.anStat[3] : ts.anStat[1];
    int32_t D = 0;
    if (kind == DAMAGE_PHYSICAL) {
        const int32_t baseDef = target->stBase.anStat[1];
        D += ConditionShare(target, CONDITION_DEF_UP, baseDef);
        D -= ConditionShare(target, CONDITION_DEF_DOWN, baseDef);
        D -= ConditionShare(target, CONDITION_DEF_DOWN_ACTS, baseDef);
        if (BurdenGrade(target) == 2) D -= baseDef * 50 / 100;
    } else {
        const int32_t baseAdf = target->stBase.anStat[3];
        D += ConditionShare(target, CONDITION_ADF_UP, baseAdf);
        D -= ConditionShare(target, CONDITION_ADF_DOWN, baseAdf);
    }
    DebugTrace("GetDamage: 状態変化　nDEF_ADD[%d]\n", D);
    if (target->wComboType == 2) {
        D += static_cast<int32_t>(target->dwComboValue) * def / 100;
        DebugTrace("CMB_TYPE_DEF %d\n", D);
    }
    DebugTrace("GetDamage: STR[%d + %d]  DEF[%d + %d]\n", base, A, def, D);
    A += static_cast<int32_t>(baseStr * attacker->byComboCount * 0.1);
    DebugTrace("GetDamage: コンボ %d %d %d\n", baseStr, attacker->byComboCount, A);
    // The item's value replaces the whole attack. This must stay below the bonus and combo steps,
    // since it throws away everything they added to A.
    if (attacker->wActType == 5) {
        A = 0;
        const SItemData* item = GetItemData(attacker->wUseMagic);
        base = item ? static_cast<WORD>(item->stat[0]) : 0;
    }
    def += D;

    BYTE bits = attacker->wActType == 2 ? GetElementBit(GetActionElement(rec))
                                        : GetEquipElementBits(UnitIndex(attacker));
    g_BtRule.bElementGuard = 0;
    int32_t rate = 100;
    // With several elements the target's highest rate counts, so rates of 50 and 120 give 120. An
    // attack without an element keeps 100.
    if (bits) {
        rate = 0;
        for (int e = 1; e <= 4; ++e) {
            if (!(bits & GetElementBit(e))) continue;
            if (target->anElementRate[e - 1] > rate) rate = target->anElementRate[e - 1];
            if (rate < 100) ShowElementGuard(target, e);
        }
    }
    int32_t str = rate * (base + A) / 100;
    DebugTrace("GetDamage: 属性補正　属性[%d] nSTR %d wAttDEF = %d\n", bits, str, rate);
    DebugTrace("GetDamage: 最終 STR[%d]  DEF[%d]\n", str, def);
    DebugTrace("前篇計算 nDamage  %d\n", 3 * (str - def));
    // Three times the attack less two and a half times the defence, in integers: 200 against 100
    // gives (1200 - 500) / 2 = 350. The figure traced above it is not used.
    int32_t damage = (6 * str - 5 * def) / 2;
    DebugTrace("後編計算 nDamage  %d\n", damage);
    // A hit that fails to get through can still do 1 point. With defence 200 and a result of -20,
    // d is 5 and r is a remainder of 20, so r below 5 gives 1. A result of exactly 0 skips the
    // modulo, which would divide by zero.
    if (damage <= 0) {
        int32_t d = def / 40;
        // the range in 32 bits: a deficit past 65535 is not wrapped
        int32_t r =
            damage == 0 ? 0 : static_cast<int32_t>(Random() % -static_cast<int64_t>(damage));
        DebugTrace("ダメージ０補正 %d %d\n", r, d);
        damage = r < d ? 1 : 0;
    } else {
        int32_t s = damage / 15;
        int32_t R = Random();
        // For 150, s is 10 and the remainder is at most 18, so the total is at most 178. Below 15
        // s is 0 and nothing is added, which also keeps the modulus positive.
        if (s >= 1) damage += s + R % (2 * s - 1);
        DebugTrace("ランダム補正 %d\n", damage);
    }
    if (attacker->wComboType == 3)
        damage = static_cast<int32_t>(damage * ComboFactor(attacker->dwComboValue));
    if (target->bInvulnerable && damage > 0) damage = 0;
    // Settled before the rule below, so a blocked hit cannot kill. At 50 HP, 48 damage becomes 50,
    // while 47 stays and leaves 3.
    if (damage < 0) damage = 0;
    // no unit is left at 1 or 2 HP by a hit that does damage
    if (damage > 0 && ts.dwHp > static_cast<DWORD>(damage) && ts.dwHp - damage <= 2)
        damage = static_cast<int32_t>(ts.dwHp);
    if (g_BtRule.byATBonus == AT_BONUS_CRITICAL) g_Battle.m_bCriticalRequest = 1;
    DebugTrace("GetDamage: [%d]は[%d]にDamage[%d]を与えた\n", UnitIndex(attacker),
               UnitIndex(target), damage);
    return damage;
}

// Amounts below 5, even 0, are first replaced by a small random one, then half is added: 100
// becomes 150 and 7 becomes 10. Clearing the request makes it serve one amount only.
void ApplyCritical(SBtObjWork* unit, int32_t* amount) {
    if (!g_Battle.m_bCriticalRequest || !amount) return;
    if (*amount < 5) *amount = 3 + RandomN(3);
    *amount = *amount - static_cast<int32_t>(*amount * -0.5);
    BtPopupText(unit, "CRITICAL", 0xffffaa00);
    g_Battle.m_bCriticalRequest = 0;
}

int32_t ApplyHealCritical(SBtObjWork* unit, int32_t amount) {
    if (g_BtRule.byATBonus == AT_BONUS_CRITICAL) {
        g_Battle.m_bCriticalRequest = 1;
        ApplyCritical(unit, &amount);
    }
    return amount;
}
