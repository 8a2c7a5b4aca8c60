/*
 * Works out the numbers behind an action: hit or miss, delays, area, reach, movement, facing side
 * and scaled rewards. The action functions look up a record through GetUnitActionRecord, unpack it
 * with GetActionFields and then adjust the figures for equipment, conditions and debug switches. A
 * missing record unpacks to zeros, so callers go on without a null check. The hit checks store
 * their results in the attacker and AddUnitATDelay changes the unit's delay; the other functions
 * leave the unit as it is.
 */
#include "battle/hit_delay.h"

#include "battle/battle.h"
#include "battle/condition.h"
#include "battle/effect_apply.h"
#include "core/common.h"
#include "core/system.h"
#include "render/vec_math.h"
#include <cmath>

namespace {
constexpr WORD QUARTZ_CAST_A = 710;
constexpr WORD QUARTZ_CAST_B = 711;
// 578 is 17 * 17 + 17 * 17, the squared diagonal of a square with side 17. Ranges of 100 or more
// are cut to this length, or to half of it for an area.
constexpr float BOARD_DIAGONAL = 24.041631f; // sqrt(578)
constexpr WORD ACTION_REACH_EQUIP = 0x0400;
constexpr WORD ACTION_AREA_EQUIP = 0x1000;
constexpr WORD ACTION_AREA_QUARTZ = 0x2000;

int ItemValue(WORD item) {
    const SItemData* it = GetItemData(item);
    return it ? it->stat[0] : 0;
}

// The three flags choose which burden grades count: 1, 0, 1 accepts grades 0 and 2 but not 1. A
// unit without the condition is not burdened at all.
bool IsBurdened(const SBtObjWork* u, int g0, int g1, int g2) {
    int s = FindCondition(u, CONDITION_BURDEN);
    if (s < 0) return false;
    SHORT g = u->aCond[s].nValue;
    return (g == 0 && g0) || (g == 1 && g1) || (g == 2 && g2);
}
} // namespace

SActionFields GetActionFields(const SMagicData* rec) {
    SActionFields f{};
    if (!rec) return f;
    f.wFlags = GetActionFlags(rec);
    f.byFlags = rec->b4;
    f.byShape = rec->target;
    f.nReach = static_cast<SHORT>(ReadU16(rec->aby8));
    f.nArea = static_cast<SHORT>(ReadU16(rec->aby8 + 2));
    f.wCast = ReadU16(rec->aby8 + 4);
    f.wDelay = ReadU16(rec->aby8 + 6);
    return f;
}

// The order decides which record wins. A copied record answers only for the number stored beside
// it, then item actions below 1000 share record 3, and the remaining numbers go to the general
// lookup.
const SMagicData* GetUnitActionRecord(const SBtObjWork* unit, int number) {
    if (!unit) return nullptr;
    if (const SMagicData* copy = GetActionRecordCopy(unit))
        if (g_BtRule.awCopyNumber[UnitIndex(unit)] == number) return copy;
    if (number < 1000 && unit->wActType == 5) return GetMagicData(3);
    return GetBtlMagicData(UnitIndex(unit), number);
}

// The tests run in order of priority and the first match decides, so moving one changes the rules.
// Only an action that passes all the fixed cases reaches the random roll.
bool HitCheck(SBtObjWork* attacker, SBtObjWork* target) {
    if (!attacker || !target) return false;
    int ti = UnitIndex(target);
    // Each exit after this point goes through here, so the miss flag for this target is rewritten
    // and no old result remains.
    auto result = [&](bool hit) {
        attacker->abyMissed[ti] = hit ? 0 : 1;
        return hit;
    };
    // 32-bit: ten times a 16-bit stat does not fit 16 bits
    int32_t hit = attacker->stLive.anStat[4];
    int32_t mis = target->stLive.anStat[5];
    SActionFields rec = GetActionFields(GetUnitActionRecord(attacker, attacker->wUseMagic));
    // Stands before the sure-hit bit, so even an action that cannot miss fails against such a
    // target.
    if (target->wFlags2 & UNIT2_NEVER_HIT) return result(false);
    if (rec.byFlags & 0x1) return result(true);
    // The AND of both flag words keeps a side bit only if attacker and target share that side, and
    // an action on one's own side hits without a roll.
    if ((attacker->wFlags & target->wFlags & SIDE_PARTY) ||
        (attacker->wFlags & target->wFlags & SIDE_ENEMY))
        return result(true);
    if (g_BtRule.dwDebug & BT_DEBUG_ALL_MISS) return result(false);
    if (g_BtRule.dwDebug & BT_DEBUG_ALL_HIT) return result(true);
    if (g_Battle.m_dwFlags & (0x8000 | BATTLE_FLAG_DEMO)) return result(true);
    if (target->dwCondMask & CONDITION_MASK_CANNOT_ACT) return result(true);
    mis -= GetConditionValue(target, CONDITION_AGL_DOWN);
    mis += GetConditionValue(target, CONDITION_AGL_UP);
    if (mis < 0) mis = 0;
    if (hit < 0) hit = 0;
    if (attacker->wActType == 4) mis /= 2;
    if (attacker->wActType == 2) return result(true);
    // The chance to miss is mis / (hit + mis). With hit 90 and mis 10 the range is 1000 and a roll
    // below 100 misses, which is 10 percent. If both are 0 the roll is set to 0 without a
    // division, and the action hits.
    int64_t range = static_cast<int64_t>(hit) * 10 + static_cast<int64_t>(mis) * 10;
    int32_t roll = range == 0 ? 0 : static_cast<int32_t>(Random() % range);
    DebugTrace("Hit %d(HIT*10) Mis %d(MIS*10) 命中は(%d - %d) 結果[%d]\n", hit * 10, mis * 10,
               mis * 10, static_cast<int>(range), roll);
    if (roll < mis * 10) return result(false);
    // A blinded attacker that passed the first roll must also get 7000 or more out of 10000, about
    // three chances in ten. Sure hits have returned earlier and are not affected.
    if (HasCondition(attacker, CONDITION_BLIND) || (g_BtRule.dwDebug & BT_DEBUG_ALL_BLIND))
        return result(RandomN(10000) >= 7000);
    return result(true);
}

// The return value tells only about the last target, and is false for an empty list. Results for
// the single targets are in abyMissed.
bool HitCheckAll(SBtObjWork* attacker) {
    if (!attacker) return false;
    bool last = false;
    for (int i = 0; i < attacker->byTargetCount && i < BT_TARGETS; ++i)
        last = HitCheck(attacker, GetBtlUnit(attacker->awTarget[i]));
    return last;
}

// For kinds 2 and 3 casting selects the time before the action, otherwise the delay after it. The
// other kinds ignore casting, and kinds 5 and 8 ignore id as well because they use fixed records.
WORD GetActionDelay(const SBtObjWork* unit, WORD kind, int id, bool casting) {
    if (!unit) return 0;
    const bool party = (unit->wFlags & SIDE_PARTY) != 0;
    const DWORD dbg = g_BtRule.dwDebug;
    switch (kind) {
    case 2: {
        SActionFields f = GetActionFields(GetUnitActionRecord(unit, id));
        if (!casting) {
            DebugTrace("ADDAT_MAGIC %d %d\n", id, f.wDelay);
            return party && (dbg & BT_DEBUG_PARTY_ARTS_FREE) ? 0 : f.wDelay;
        }
        int32_t cast = f.wCast;
        // Each matching quartz takes its percentage from what is left, not from the first value:
        // two of 25 percent turn 100 into 75 and then 57, as the division drops the fraction.
        for (WORD q : unit->awQuartz)
            if (q == QUARTZ_CAST_A || q == QUARTZ_CAST_B) cast += -(ItemValue(q) * cast) / 100;
        if (dbg & BT_DEBUG_NO_QUARTZ_CAST) cast = 0;
        if (party && (dbg & BT_DEBUG_PARTY_ARTS_FREE)) cast = 0;
        return static_cast<WORD>(cast);
    }
    case 3: {
        SActionFields f = GetActionFields(GetUnitActionRecord(unit, id));
        if (casting) return f.wCast;
        return party && (dbg & BT_DEBUG_PARTY_ACTS_FREE) ? 0 : f.wDelay;
    }
    case 0:
    case 4: {
        SActionFields f = GetActionFields(GetUnitActionRecord(unit, id));
        return party && (dbg & BT_DEBUG_PARTY_ACTS_FREE) ? 0 : f.wDelay;
    }
    case 5:
        return GetActionFields(GetMagicData(3)).wDelay;
    case 8:
        return GetActionFields(GetMagicData(6)).wDelay;
    default:
        return GetActionFields(GetUnitActionRecord(unit, id)).wDelay;
    }
}

// The delay is inversely proportional to speed: base 1000 at speed 50 gives 2000. Conditions
// change speed by a percentage of the base stat, not of the live one, so their order does not
// matter. With both stats at 40, a 25 percent rise gives 50 and burden grade 0 gives 12.
DWORD GetATDelay(const SBtObjWork* unit, DWORD base) {
    if (!unit) return 0;
    int32_t spd = unit->stLive.anStat[7];
    const int32_t b = unit->stBase.anStat[7];
    if (FindCondition(unit, CONDITION_SPD_UP) >= 0)
        spd += b * GetConditionValue(unit, CONDITION_SPD_UP) / 100;
    if (FindCondition(unit, CONDITION_SPD_DOWN) >= 0)
        spd -= b * GetConditionValue(unit, CONDITION_SPD_DOWN) / 100;
    if (IsBurdened(unit, 1, 0, 0)) spd -= b * 70 / 100;
    // Speed can drop to zero or below after the cuts, and this return keeps it out of the
    // division.
    if (spd <= 0) return 0;
    return base * 100u / static_cast<DWORD>(spd);
}

// The return value is the delay computed for this action, before the cap is applied to the sum.
DWORD AddUnitATDelay(SBtObjWork* unit, DWORD base) {
    if (!unit) return 0;
    DWORD add = GetATDelay(unit, base);
    DWORD sum = unit->dwATDelay + add;
    unit->dwATDelay = sum >= BATTLE_AT_DELAY_MAX ? BATTLE_AT_DELAY_MAX : sum;
    return add;
}

// The result goes both to the return value and to the optional outputs. A null unit leaves the
// outputs untouched, so callers should set them beforehand.
float GetActionArea(const SBtObjWork* unit, WORD* shapeOut, float* areaOut) {
    if (!unit) return 0.0f;
    SActionFields f = GetActionFields(GetUnitActionRecord(unit, unit->wUseMagic));
    float area = 0.0f;
    WORD shape = 0, flags = 0;
    switch (unit->wActType) {
    case 0: {
        area = f.nArea;
        flags = f.wFlags | ACTION_AREA_EQUIP;
        // The weapon's area kind is its byte 9, as an item's is when it acts (+9 -> action +5).
        const SItemData* w = unit->awEquip[0] ? GetItemData(unit->awEquip[0]) : nullptr;
        shape = w ? w->slotLevel : f.byShape;
        break;
    }
    case 2:
    case 3:
    case 4:
        area = f.nArea, shape = f.byShape, flags = f.wFlags;
        break;
    case 5:
        area = f.nArea, shape = f.byShape;
        break;
    case 9: {
        shape = f.byShape, flags = f.wFlags;
        int n = g_Battle.m_nChainCount;
        // The area grows with the chain: 1.5 for two units, 2.25 for three and 3.0 for four. The
        // next line replaces it with 0.5 when there is no real chain.
        area = n == 3 ? 2.25f : n == 4 ? 3.0f : 1.5f;
        if (n <= 1) area = 0.5f;
        break;
    }
    default:
        break;
    }
    if (unit->wActType == 2 && (flags & ACTION_AREA_QUARTZ)) {
        for (WORD q : unit->awQuartz) {
            if (q == 0 || q == 0xFFFF) continue;
            const SItemData* it = GetItemData(q);
            if (!it || it->kind != 28) continue;
            // Shapes 3 and 12 take the full item value and other shapes half of it, so a value of
            // 3 adds 3 or 1.5.
            area += (shape == 3 || shape == 12) ? static_cast<float>(it->stat[0])
                                                : static_cast<float>(it->stat[0]) / 2.0f;
        }
    }
    // The equipment's area value is its second range value (+12, beside the reach at +10).
    if (flags & ACTION_AREA_EQUIP)
        for (WORD e : unit->awEquip)
            if (const SItemData* it = GetItemData(e)) area += static_cast<float>(it->epCut);
    if (IsBurdened(unit, 1, 1, 1)) area *= 0.6f;
    if (shape == 18) area *= 0.001f;
    if (area >= 100.0f || shape == 13) area = BOARD_DIAGONAL / 2.0f;
    // Looks at the record's own area, not the sum so far, so any equipment bonus is replaced by
    // twice the unit's radius.
    if (shape == 17 && f.nArea == 0) area = 2.0f * unit->fRadius;
    if (shapeOut) *shapeOut = shape;
    if (areaOut) *areaOut = area;
    return area;
}

float GetActionReach(const SBtObjWork* unit, bool withMove) {
    if (!unit) return 0.0f;
    SActionFields f = GetActionFields(GetUnitActionRecord(unit, unit->wUseMagic));
    float reach = 0.0f;
    WORD shape = 0, flags = 0;
    switch (unit->wActType) {
    case 0:
        reach = f.nReach, shape = f.byShape, flags = f.wFlags | ACTION_REACH_EQUIP;
        break;
    case 2:
    case 3:
    case 4:
    case 9:
        reach = f.nReach, shape = f.byShape, flags = f.wFlags;
        break;
    case 5:
        reach = f.nReach, shape = f.byShape;
        break;
    default:
        break;
    }
    if (flags & ACTION_REACH_EQUIP) {
        for (WORD e : unit->awEquip) {
            const SItemData* it = GetItemData(e);
            if (it) reach += static_cast<float>(it->rng);
        }
        reach += static_cast<float>(unit->stBase.wRng);
    }
    // Capping before the burden cut means that an unlimited reach shrinks too, from 24.04 to about
    // 14.42. The second cap further down is needed because movement may have been added.
    if (reach >= 100.0f) reach = BOARD_DIAGONAL;
    // These shapes return plain zero, without even the unit's radius.
    if (shape == 13 || shape == 14) return 0.0f;
    if (IsBurdened(unit, 1, 1, 1)) reach *= 0.6f;
    if (withMove && (shape == 1 || shape == 2)) reach = GetUnitMOV(unit) + reach;
    if (reach >= 100.0f) reach = BOARD_DIAGONAL;
    return reach + unit->fRadius;
}

// The result is at least 1, so a unit can still move. Burden grades 0 and 2 halve the live value
// and leave out the up and down conditions: 7 becomes 3.
float GetUnitMOV(const SBtObjWork* unit) {
    if (!unit) return 1.0f;
    int32_t mov = unit->stLive.anStat[6];
    int32_t r;
    if (IsBurdened(unit, 1, 0, 1))
        r = mov / 2;
    else
        r = mov + GetConditionValue(unit, CONDITION_MOV_UP) -
            GetConditionValue(unit, CONDITION_MOV_DOWN);
    return r <= 0 ? 1.0f : static_cast<float>(r);
}

float GetTravelSpeed(const SBtObjWork* unit) {
    if (!unit) return 0.0f;
    float v = static_cast<float>(unit->wTravelSpeed);
    return IsBurdened(unit, 1, 0, 1) ? v * 0.6f : v;
}

int FacingSide(const SBtObjWork* unit, const float point[3]) {
    if (!unit || !unit->pDisp) return 2;
    const SBtDispWork* d = unit->pDisp;
    D3DXVECTOR3 v(point[0] - d->vModelPos[0], point[1] - d->vModelPos[1],
                  point[2] - d->vModelPos[2]);
    float angle = GetVecAngle(&v);
    float f = d->fFacing;
    if (angle == f) return 2;
    // Lifts the heading above the facing so that the difference is not negative. Facing 350 and
    // heading 10 gives 370 - 350 = 20, side 1; facing 10 and heading 350 gives 340, side 0.
    float a = angle < f ? angle + 360.0f : angle;
    return a - f <= 180.0f ? 1 : 0;
}

int FacingSideToPoint(const SBtObjWork* unit, SHORT x, SHORT z) {
    float p[3] = {static_cast<float>(x), 0.0f, static_cast<float>(z)};
    return FacingSide(unit, p);
}

int FacingSideToTarget(const SBtObjWork* unit) {
    if (!unit || unit->wMoveTarget == BT_NO_UNIT) return 2;
    const SBtObjWork* t = GetBtlUnit(unit->wMoveTarget);
    if (!t || !t->pDisp) return 2;
    return FacingSide(unit, t->pDisp->vModelPos);
}

// Each level the member is ahead halves the reward, so 100 becomes 25 at two levels. Each level
// behind adds a quarter, rounded down: 100, 125, 156. A valid pair yields at least 1, even from a
// zero reward.
WORD LevelScaledValue(const SBtObjWork* member, const SBtObjWork* enemy) {
    if (!member || !enemy || (member->wFlags & (UNIT_EMPTY | UNIT_GUEST))) return 0;
    DWORD v = static_cast<WORD>(enemy->stLive.dwExp);
    const int L = member->stLive.wLevel, E = enemy->stLive.wLevel;
    if (L > E) {
        for (int i = 0; i < L - E; ++i)
            v >>= 1;
    } else {
        for (int i = 0; i < E - L; ++i) {
            DWORD add = static_cast<DWORD>(static_cast<double>(v) * 0.25);
            // Compares with the room left before adding, so the value stops at 65535 and does not
            // wrap when it is returned as a WORD.
            if (0xFFFF - v < add) {
                v = 0xFFFF;
                break;
            }
            v += add;
        }
    }
    return static_cast<WORD>(v == 0 ? 1 : v);
}
