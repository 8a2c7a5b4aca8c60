/*
 * Holds the 21 battle unit records and their display companions, paired by slot, and takes them
 * through start, reset and release. A static object fills both arrays at program start; the reset
 * functions put a slot back to its empty defaults, and ReleaseUnit first gives up what the slot
 * holds, then calls both resets. Assigning a whole record leaves its SlotOwned members untouched,
 * so handles, model pointers and partner links are set one by one afterwards.
 */
#include "battle/battle_unit.h"

#include "battle/battle_load.h"
#include "core/debug_log.h"
#include <cstdlib>
#include <cstring>
#include <new>

SBtObjWork ChrWork[BT_UNIT_COUNT];
SBtDispWork g_BtDispWork[BT_UNIT_COUNT];

namespace {
// Must stay below the two arrays: objects of one source file are constructed in order of
// definition, so both exist when this constructor writes to them.
struct SStaticInit {
    SStaticInit() {
        InitChrWork();
        InitBtDispWork();
    }
} s_StaticInit;
} // namespace

// The old block goes first, so data must not point into it. Empty input succeeds and leaves no
// block.
bool CSpecialRange::Assign(const BYTE* data, DWORD n) {
    Free();
    if (!data || n == 0) return true;
    BYTE* p = static_cast<BYTE*>(std::malloc(n));
    if (!p) return false;
    std::memcpy(p, data, n);
    m_p = p;
    m_n = n;
    return true;
}

void CSpecialRange::Free() {
    std::free(m_p);
    m_p = nullptr;
    m_n = 0;
}

SBtObjWork* GetBtlUnit(int slot) {
    return slot >= 0 && slot < BT_UNIT_COUNT ? &ChrWork[slot] : nullptr;
}

void ClearAllConditions(SBtObjWork* unit) {
    for (SBtCondSlot& c : unit->aCond) {
        c.dwMask = 0;
        if (c.hEffect) BtEndEffect(c.hEffect);
        c.hEffect = 0;
        c.byCountKind = 0;
        c.nValue = 0;
        c.dwRemaining = 0;
        c.dwBalloon = 0;
    }
    unit->dwCondMask = 0;
}

// Tests the summary mask, not the slots; a bit value with several bits set matches if one of them
// is present.
bool HasCondition(const SBtObjWork* unit, DWORD bit) {
    return unit && (unit->dwCondMask & bit) != 0;
}

// Drops effect, effect data and model pointers without freeing them, so a slot still holding some
// needs ReleaseUnit instead.
void ResetUnit(int slot) {
    if (slot < 0 || slot >= BT_UNIT_COUNT) return;
    SBtObjWork& u = ChrWork[slot];
    u = SBtObjWork{}; // zeroed; owned values stay, special ranges emptied
    u.wNo = static_cast<WORD>(slot);
    u.wFlags = UNIT_EMPTY;
    u.wChrId = 0xFF;
    u.wActType = 0xFFFF;
    u.wLinkUnit = u.wSharedTarget = u.wMoveTarget = BT_NO_UNIT;
    // The byte 0xFF widens to 255, not 0xFFFF; as 255 is past the 21 units, SRun::CurrentTarget
    // gives -1 for it.
    for (WORD& t : u.awTarget)
        t = BT_NO_UNIT;
    u.byTargetCount = 0;
    u.nTravelTime = -1; // no knock-back running
    u.abyClone[0] = u.abyClone[1] = BT_NO_UNIT;
    u.pDisp = &g_BtDispWork[slot];
    for (auto& m : g_BtDispWork[slot].apModel)
        m = nullptr;
    for (auto& h : u.ahEffect)
        h = 0;
    for (auto& d : u.apEffectData)
        d = nullptr;
    u.hAriaEffect = 0;
    // Condition handles survived the record assignment above, so those still set are ended here.
    ClearAllConditions(&u);
}

void ResetDispWork(int slot) {
    if (slot < 0 || slot >= BT_UNIT_COUNT) return;
    SBtDispWork& d = g_BtDispWork[slot];
    d = SBtDispWork{};
    // 0x2180 includes DISP_HIDDEN (0x0080), so a reset slot stays hidden.
    d.wDispFlags = DISP_RESET_FLAGS;
    d.fMotionRate = 4.0f;
    d.wLastMotion = BT_NO_MOTION;
    d.nMotionOverride = -1;
    std::memset(d.abyMotionA, 0x80, sizeof d.abyMotionA);
    std::memset(d.abyMotionB, 0xBD, sizeof d.abyMotionB);
    d.vScale[0] = d.vScale[1] = d.vScale[2] = 1.0f;
    d.afDisp[1] = 20.0f;
    d.fScale = d.fScale2 = 1.0f;
    d.byDisp0 = 1;
    d.byDisp1 = 0xFF;
    d.fDispRate = 40.0f;
    d.fAlpha = 255.0f;
    for (auto& m : d.apModel)
        m = nullptr;
    for (WORD& c : d.awChipIndex)
        c = 0xFFFF;
    for (int i = 0; i < 16; ++i)
        d.adwSCraftChipId[i] = d.adwSCraftPtnId[i] = 0xFFFFFFFF;
    d.afDisp13[0] = d.afDisp13[1] = 1.3f;
    d.pUnit = &ChrWork[slot];
    d.abySub[0][0] = d.abySub[1][0] = 1;
    d.adwColor[0] = d.adwSavedColor[0] = 0xFFFFFFFF;
    d.adwColor[1] = d.adwSavedColor[1] = 0xFF000000;
    d.abyTexRect[2] = d.abyTexRect[3] = 255;
    d.abyAnchor[0] = 0x80;
    d.abyAnchor[1] = 0xFF;
    d.fAnimRate = 1000.0f;
    d.byBurden = 0;
}

void ResetAllUnits() {
    for (int i = 0; i < BT_UNIT_COUNT; ++i)
        ResetUnit(i);
}

void ResetAllDispWork() {
    for (int i = 0; i < BT_UNIT_COUNT; ++i)
        ResetDispWork(i);
}

void ReleaseUnit(int slot) {
    if (slot < 0 || slot >= BT_UNIT_COUNT) return;
    SBtObjWork& u = ChrWork[slot];
    SBtDispWork& d = g_BtDispWork[slot];
    u.wFlags = UNIT_EMPTY;
    d.wDispFlags = DISP_HIDDEN;
    for (auto& h : u.ahEffect) {
        if (h) BtFinishEffect(h);
        h = 0;
    }
    // Zeroing these handles keeps ClearAllConditions, reached through ResetUnit, from ending the
    // same effects again.
    for (SBtCondSlot& c : u.aCond) {
        if (c.hEffect) BtFinishEffect(c.hEffect);
        c.hEffect = 0;
    }
    if (u.hAriaEffect) BtFinishEffect(u.hAriaEffect);
    u.hAriaEffect = 0;
    for (auto& e : u.apEffectData) {
        if (e) BtReleaseEffectData(e);
        e = nullptr;
    }
    // Has to come before ResetUnit, which nulls these pointers and would lose the models.
    for (auto& m : d.apModel) {
        if (m) DestroyMonsterModel(m);
        m = nullptr;
    }
    for (CSpecialRange& r : u.aSpecialRange)
        r.Free();
    ResetUnit(slot);
    ResetDispWork(slot);
}

// Unlike ResetUnit, leaves wFlags 0, so IsUnitPresent is true for a slot until it is reset.
void InitChrWork() {
    for (int i = 0; i < BT_UNIT_COUNT; ++i) {
        SBtObjWork& u = ChrWork[i];
        u = SBtObjWork{};
        u.wChrId = 0xFF;
        u.wLinkUnit = u.wSharedTarget = u.wMoveTarget = BT_NO_UNIT;
        for (WORD& t : u.awTarget)
            t = BT_NO_UNIT;
        u.pDisp = &g_BtDispWork[i];
    }
}

// Scales, alpha and colours stay zero here; ResetDispWork gives them their working defaults.
void InitBtDispWork() {
    for (int i = 0; i < BT_UNIT_COUNT; ++i) {
        SBtDispWork& d = g_BtDispWork[i];
        d = SBtDispWork{};
        d.fMotionRate = 4.0f;
        d.afDisp13[0] = d.afDisp13[1] = 1.3f;
        d.nMotionOverride = -1;
        d.wLastMotion = BT_NO_MOTION;
        d.pUnit = &ChrWork[i];
    }
}
