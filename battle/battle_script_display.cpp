// Battle script unit display operations: model sets, the display and unit flag words (a linked
// part passes unit flags to its owner), after-images, the display offset, frame animation,
// fades, hiding and showing, display slots, display modes, the copy of targets and the clone of
// a unit into a temporary slot. They store what the unit display draws.
#include "battle/battle_script_run.h"
#include "battle/condition.h"
#include "battle/pending.h"
#include "battle/unit_after_image.h"
#include <cmath>
#include <cstring>

namespace {

// Tested in wFlags2: a unit with this bit hands script changes of its unit flags to the unit in
// wLinkUnit.
constexpr WORD UNIT2_LINKED_PART = 0x0080;
constexpr WORD DISP_ANIM_STOPPED = 0x0020;
constexpr WORD DISP2_SLOTS_IN_USE = 0x0001;
// Frames per second: StepBtScpDisplay multiplies it by the step in seconds, so a step of 100 ms
// moves 1.5 frames.
constexpr float kAnimRate = 15.0f;

// The units of a unit operand that also takes 252 (each target) and, where allowed, 247 (0-18).
template <class F> void ForUnits(SRun& r, BYTE v, bool all, F f) {
    SBtObjWork* self = r.Self();
    // Units that cannot be found are skipped, so f may run many times, once or not at all.
    if (v == BT_UNIT_EACH_TARGET) {
        for (int i = 0; self && i < self->byTargetCount && i < BT_TARGETS; ++i)
            if (SBtObjWork* t = GetBtlUnit(self->awTarget[i])) f(t);
        return;
    }
    if (all && v == BT_UNIT_ALL_SHOWN) {
        for (int i = 0; i < BT_DISP_UNITS; ++i)
            if (IsUnitPresent(ChrWork[i])) f(&ChrWork[i]);
        return;
    }
    // The operand is resolved only here, after the caller's own fault test. A caller whose next
    // step depends on a bad operand has to test r.fault again afterwards.
    if (SBtObjWork* u = GetBtlUnit(r.Unit(v))) f(u);
}

int OpModelSet(SRun& r) {
    int unit = r.Unit(r.U8());
    BYTE n = r.U8();
    if (r.fault) return GO;
    r.Next();
    SBtObjWork* u = GetBtlUnit(unit);
    // n indexes the 16 patterns of the unit, so a larger number is dropped once the operands have
    // been consumed.
    if (!u || n >= 16) return GO;
    u->pDisp->wMotionSet = n;
    // The motion set and the active pattern change together; setting only one would leave the unit
    // with a pattern of another set.
    g_BtScpUnit[u->wNo].wPattern = g_BtScpUnit[u->wNo].awPatterns[n];
    return GO;
}

// 0x24 sets the bits and 0x25 clears them. Word 0 selects wDispFlags, any other value wDispFlags2.
// With 0x0021 in the word and bits 0x0020, clearing leaves 0x0001.
int OpDispFlag(SRun& r) {
    const bool on = r.img[r.opPos] == 0x24;
    BYTE word = r.U8();
    BYTE v = r.U8();
    WORD bits = r.U16();
    if (r.fault) return GO;
    r.Next();
    ForUnits(r, v, false, [&](SBtObjWork* u) {
        WORD& w = word == 0 ? u->pDisp->wDispFlags : u->pDisp->wDispFlags2;
        w = on ? static_cast<WORD>(w | bits) : static_cast<WORD>(w & ~bits);
    });
    // The not-drawn bit does not cover the aria effect and the condition marks, so these are
    // hidden separately, and for the running unit. Clearing the bit does not bring them back from
    // here.
    if (on && word == 0 && (bits & DISP_NOT_DRAWN))
        if (SBtObjWork* self = r.Self()) {
            if (self->hAriaEffect) BtShowEffect(self->hAriaEffect, false);
            HideConditionMarks(self);
        }
    return GO;
}

int OpUnitFlag(SRun& r) {
    const bool on = r.img[r.opPos] == 0x26;
    BYTE word = r.U8();
    BYTE v = r.U8();
    WORD bits = r.U16();
    if (r.fault) return GO;
    r.Next();
    auto apply = [&](SBtObjWork* u) {
        // Only one link is followed. If the owner does not exist, the part keeps the change
        // itself.
        if ((u->wFlags2 & UNIT2_LINKED_PART) && GetBtlUnit(u->wLinkUnit)) u = GetBtlUnit(u->wLinkUnit);
        // The numbering differs from OpDispFlag: here 1 selects the first word and every other
        // value the second.
        WORD& w = word == 1 ? u->wFlags : u->wFlags2;
        w = on ? static_cast<WORD>(w | bits) : static_cast<WORD>(w & ~bits);
    };
    SBtObjWork* self = r.Self();
    if (v == BT_UNIT_TARGET) { // the first target, whatever the current index
        if (self)
            if (SBtObjWork* t = GetBtlUnit(self->awTarget[0])) apply(t);
        return GO;
    }
    ForUnits(r, v, false, apply);
    return GO;
}

int OpAfterImage(SRun& r) {
    const bool on = r.img[r.opPos] == 0x2C;
    // Only 0x2C carries the two words. Reading them for 0x2D as well would eat into the operation
    // that follows.
    WORD interval = on ? r.U16() : 0;
    WORD time = on ? r.U16() : 0;
    if (r.fault) return GO;
    r.Next();
    if (SBtObjWork* self = r.Self()) {
        if (on)
            SetBtlUnitAfterImage(self, interval, time);
        else
            StopBtlUnitAfterImage(self);
    }
    return GO;
}

int OpDispOffset(SRun& r) {
    int unit = r.Unit(r.U8());
    float v[3];
    for (float& f : v)
        f = static_cast<float>(r.S32()) * 0.001f;
    if (r.fault) return GO;
    r.Next();
    // The offset is replaced, not added to, so three zeros take the unit back to its own position.
    if (SBtObjWork* u = GetBtlUnit(unit)) std::memcpy(u->pDisp->vOffset, v, sizeof v);
    return GO;
}

// Holds the unit on one frame: the present and the end frame become equal and the stopped bit
// keeps StepBtScpDisplay from moving it, so a following wait passes at once.
int OpAnimFrame(SRun& r) {
    int unit = r.Unit(r.U8());
    DWORD frame = r.U32();
    if (r.fault) return GO;
    r.Next();
    SBtObjWork* u = GetBtlUnit(unit);
    if (!u) return GO;
    SBtScpUnitState& s = g_BtScpUnit[u->wNo];
    s.dFrame = frame;
    s.dwEndFrame = frame;
    u->pDisp->wDispFlags |= DISP_ANIM_STOPPED;
    return GO;
}

// Sets the direction and end frame that StepBtScpDisplay then works towards. The present frame is
// kept if it already lies strictly inside the range, so a repeated command does not jump back to
// the start.
int OpAnimPlay(SRun& r) {
    int unit = r.Unit(r.U8());
    DWORD from = r.U32(), to = r.U32();
    if (r.fault) return GO;
    r.Next();
    SBtObjWork* u = GetBtlUnit(unit);
    if (!u) return GO;
    SBtScpUnitState& s = g_BtScpUnit[u->wNo];
    u->pDisp->wDispFlags &= ~DISP_ANIM_STOPPED;
    // In this form the first operand is the end frame and play starts from wherever the unit is.
    // At frame 10 with an operand of 25 it runs forward for one second.
    if (to == 0xFFFFFFFF) {
        s.dwEndFrame = from;
        s.fRate = s.dFrame <= from ? kAnimRate : -kAnimRate;
    } else if (to < from) {
        s.fRate = -kAnimRate;
        s.dwEndFrame = to;
        // From 30 to 10, a unit at frame 20 goes on from 20, while one at 30 or 40 starts from 30.
        if (!(s.dFrame > to && s.dFrame < from)) s.dFrame = from;
    } else {
        // Equal numbers also come here: the frame is set to that number and the animation counts
        // as done straight away.
        s.fRate = kAnimRate;
        s.dwEndFrame = to;
        if (!(s.dFrame > from && s.dFrame < to)) s.dFrame = from;
    }
    return GO;
}

bool AnimDone(const SBtObjWork* u) {
    const SBtScpUnitState& s = g_BtScpUnit[u->wNo];
    // A stopped animation counts as done, otherwise OpAnimWait would hold the script for as long
    // as the bit stays set.
    if (u->pDisp->wDispFlags & DISP_ANIM_STOPPED) return true;
    // Rounding down matters for backward play: with end frame 10 it is done from just under 11,
    // whereas a forward run has to reach its end frame. A rate of 0 is judged as forward.
    const double f = std::floor(s.dFrame);
    return s.fRate >= 0 ? f >= s.dwEndFrame : f <= s.dwEndFrame;
}

int OpAnimWait(SRun& r) {
    int unit = r.Unit(r.U8());
    if (r.fault) return GO;
    const SBtObjWork* u = GetBtlUnit(unit);
    // A missing unit is not waited for. While the animation runs, Next() is not called and the
    // operation is read again.
    if (u && !AnimDone(u)) return YIELD;
    r.Next();
    return GO;
}

int OpModelAnimTime(SRun& r) {
    int unit = r.Unit(r.U8());
    DWORD time = r.U32();
    if (r.fault) return GO;
    r.Next();
    if (SBtObjWork* u = GetBtlUnit(unit)) g_BtScpUnit[u->wNo].dwModelAnimTime = time;
    return GO;
}

int OpUnitMarkWait(SRun& r) {
    BYTE v = r.U8();
    BYTE mask = r.U8();
    if (r.fault) return GO;
    // Starts as true, so a wait on units that do not exist passes at once.
    bool all = true;
    // One common bit is enough for each unit: a mask of 0x06 is met by 0x02. All the units have to
    // meet it at the same time.
    ForUnits(r, v, false, [&](SBtObjWork* u) { all = all && (u->abyTurnFlags[2] & mask); });
    // The second test is needed because ForUnits resolves the operand only while it runs, and a
    // fault there must lead to neither a yield nor a step forward.
    if (r.fault) return GO;
    if (!all) return YIELD;
    r.Next();
    return GO;
}

int OpTargetCopy(SRun& r) {
    int from = r.Unit(r.U8());
    int to = r.Unit(r.U8());
    if (r.fault) return GO;
    r.Next();
    SBtObjWork* a = GetBtlUnit(from);
    SBtObjWork* b = GetBtlUnit(to);
    // Copying a unit onto itself would change nothing, and memcpy must not be given overlapping
    // memory. The target index is not copied here, unlike in OpCloneUnit.
    if (!a || !b || a == b) return GO;
    std::memcpy(b->awTarget, a->awTarget, sizeof b->awTarget);
    b->byTargetCount = a->byTargetCount;
    b->nTargetX = a->nTargetX;
    b->nTargetY = a->nTargetY;
    return GO;
}

int OpChrFade(SRun& r) {
    const BYTE op = r.img[r.opPos];
    BYTE v = r.U8();
    // The wait 0x5E has no time operand, so none may be read for it.
    DWORD ms = op == 0x5E ? 0 : r.U32();
    if (r.fault) return GO;
    if (op == 0x5E) {
        // The wait goes through r.Unit() and looks at one unit, while the fades started with 0x5C
        // and 0x5D may cover every target.
        const SBtObjWork* u = GetBtlUnit(r.Unit(v));
        if (r.fault) return GO;
        if (u && !BtIsUnitFadeDone(const_cast<SBtObjWork*>(u))) return YIELD;
        r.Next();
        return GO;
    }
    r.Next();
    ForUnits(r, v, false, [&](SBtObjWork* u) {
        if (op == 0x5C)
            BtFadeInUnit(u, static_cast<float>(ms));
        else
            BtFadeOutUnit(u, static_cast<float>(ms));
    });
    return GO;
}

int OpUnitShow(SRun& r) {
    const bool show = r.img[r.opPos] == 0x5F;
    BYTE v = r.U8();
    // Only the show code 0x5F carries this byte.
    BYTE marks = show ? r.U8() : 0;
    if (r.fault) return GO;
    r.Next();
    // The true argument lets this operation take 247, all the units shown, which the other callers
    // do not allow.
    ForUnits(r, v, true, [&](SBtObjWork* u) {
        if (show) {
            u->pDisp->wDispFlags &= ~DISP_NOT_DRAWN;
            BtShowUnit(u, marks);
        } else {
            u->pDisp->wDispFlags |= DISP_NOT_DRAWN;
            BtHideUnit(u);
            HideConditionMarks(u);
        }
    });
    return GO;
}

// Fills one of the two display slots of a unit. It leaves bActive alone, so the slot does not
// start to fade until OpDispSlotFade sets it going.
int OpDispSlot(SRun& r) {
    int unit = r.Unit(r.U8());
    BYTE slot = r.U8(), a = r.U8(), b = r.U8();
    WORD flags = r.U16();
    if (r.fault) return GO;
    r.Next();
    SBtObjWork* u = GetBtlUnit(unit);
    if (!u || slot >= 2) return GO;
    SBtDispSlot& s = g_BtScpUnit[u->wNo].aSlot[slot];
    // Bit 0x0400 is always added to the flags from the script.
    s.wFlags = static_cast<WORD>(flags | 0x0400);
    s.byB = b;
    s.byA = a;
    s.awWord[0] = s.awWord[1] = 0xFFFF;
    u->pDisp->wDispFlags2 |= DISP2_SLOTS_IN_USE;
    return GO;
}

int OpDispSlotFade(SRun& r) {
    BYTE slot = r.U8();
    int32_t ms = r.S32();
    if (r.fault) return GO;
    r.Next();
    SBtObjWork* self = r.Self();
    if (!self || slot >= 2) return GO;
    SBtDispSlot& s = g_BtScpUnit[self->wNo].aSlot[slot];
    // Without a time the slot is emptied at once. The in-use bit belongs to the unit, not the
    // slot, so clearing it covers both slots. A slot still active is switched off by the next
    // StepBtScpDisplay.
    if (ms <= 0) {
        s.fValue = 0;
        s.fFall = 0;
        self->pDisp->wDispFlags2 &= ~DISP2_SLOTS_IN_USE;
        return GO;
    }
    s.fValue = 255.0f;
    // The fall is per millisecond: with 500 ms it is 0.51, so a step of 16 ms takes off 8.16 and
    // the value reaches 0 after the full time.
    s.fFall = 255.0f / static_cast<float>(ms);
    s.bActive = 1;
    self->pDisp->wDispFlags2 |= DISP2_SLOTS_IN_USE;
    return GO;
}

int OpDispBits(SRun& r) {
    int8_t mode = r.S8();
    int unit = r.Unit(r.U8());
    WORD bits = r.U16();
    if (r.fault) return GO;
    r.Next();
    if (SBtObjWork* u = GetBtlUnit(unit)) {
        BYTE& b = u->pDisp->byDisp0;
        // Mode 0 sets the bits, any other mode clears them. Only the low byte counts: 0x0103 acts
        // as 0x03.
        b = mode == 0 ? static_cast<BYTE>(b | (bits & 0xFF)) : static_cast<BYTE>(b & ~(bits & 0xFF));
    }
    return GO;
}

int OpCloneUnit(SRun& r) {
    BYTE unit = r.U8();
    int src = r.Unit(r.U8());
    if (r.fault) return GO;
    r.Next();
    // Only units 17 and 18 can receive a clone. The source must be another unit, since the release
    // below would otherwise empty it before it is copied.
    if ((unit != 17 && unit != 18) || src < 0 || src == unit) return GO;
    SBtObjWork& to = ChrWork[unit];
    const SBtObjWork& from = ChrWork[src];
    // The release has to come before the copies, so that it clears the old occupant and not the
    // new values.
    ReleaseUnit(unit);
    SBtDispWork& d = g_BtDispWork[unit];
    const SBtDispWork& s = g_BtDispWork[src];
    to.wFlags = from.wFlags;
    to.wFlags2 = from.wFlags2;
    d.wDispFlags = s.wDispFlags;
    d.wDispFlags2 = static_cast<WORD>(s.wDispFlags2 & ~DISP2_HAS_MODELS); // models stay put
    std::memcpy(g_BtScpUnit[unit].awPatterns, g_BtScpUnit[src].awPatterns,
                sizeof g_BtScpUnit[unit].awPatterns);
    std::memcpy(d.vOffset, s.vOffset, sizeof d.vOffset);
    std::memcpy(d.vPos, s.vPos, sizeof d.vPos);
    std::memcpy(d.vModelPos, s.vModelPos, sizeof d.vModelPos);
    d.fFacing = s.fFacing;
    d.wMotionSet = s.wMotionSet;
    d.wDispKind = s.wDispKind;
    std::memcpy(d.vScale, s.vScale, sizeof d.vScale);
    d.fScale = s.fScale;
    std::memcpy(g_BtScpUnit[unit].vRotation, g_BtScpUnit[src].vRotation,
                sizeof g_BtScpUnit[unit].vRotation);
    d.wDisp1 = s.wDisp1;
    d.wDisp2 = s.wDisp2;
    d.byDisp0 = s.byDisp0;
    std::memcpy(d.abyMotionA, s.abyMotionA, sizeof d.abyMotionA);
    std::memcpy(d.abyMotionB, s.abyMotionB, sizeof d.abyMotionB);
    // Only units below BT_DISP_UNITS pass on their script block. Clones of other units keep the
    // block the slot already has.
    if (src < BT_DISP_UNITS) {
        SBtScpBlock& b = r.bt->m_aBlock[unit];
        b = r.bt->m_aBlock[src];
        // The copied block would carry the source's running threads with it, and the clone would
        // then run the same script a second time.
        for (SBtScpThread& t : b.thread)
            t.wFlags &= ~BT_THREAD_RUNNING;
    }
    std::memcpy(to.awTarget, from.awTarget, sizeof to.awTarget);
    to.byTargetCount = from.byTargetCount;
    to.byTargetIndex = from.byTargetIndex;
    return GO;
}

int OpDispMode(SRun& r) {
    int unit = r.Unit(r.U8());
    BYTE kind = r.U8();
    DWORD a = r.U32(), b = r.U32();
    if (r.fault) return GO;
    r.Next();
    if (SBtObjWork* u = GetBtlUnit(unit)) {
        SBtScpUnitState& s = g_BtScpUnit[u->wNo];
        // Only one earlier mode is kept. Starting from A, setting B and then C saves B, so a
        // restore returns to B and A is lost.
        s.savedMode = s.mode;
        s.mode = {kind, a, b};
    }
    return GO;
}

int OpAnimStop(SRun& r) {
    int unit = r.Unit(r.U8());
    if (r.fault) return GO;
    r.Next();
    // The present frame stays as it is; OpAnimPlay is what clears the bit again.
    if (SBtObjWork* u = GetBtlUnit(unit)) u->pDisp->wDispFlags |= DISP_ANIM_STOPPED;
    return GO;
}

int OpDispModeRestore(SRun& r) {
    int unit = r.Unit(r.U8());
    if (r.fault) return GO;
    r.Next();
    // The saved mode is not used up, so a second restore gives the same mode.
    if (SBtObjWork* u = GetBtlUnit(unit)) g_BtScpUnit[u->wNo].mode = g_BtScpUnit[u->wNo].savedMode;
    return GO;
}

} // namespace

// Advances what the operations above have set up by one time step given in milliseconds: first the
// animation frame, then the two slots of each unit.
void StepBtScpDisplay(float stepMs) {
    for (int u = 0; u < BT_UNIT_COUNT; ++u) {
        SBtScpUnitState& s = g_BtScpUnit[u];
        if (IsUnitPresent(ChrWork[u]) && !(g_BtDispWork[u].wDispFlags & DISP_ANIM_STOPPED) &&
            !AnimDone(&ChrWork[u])) {
            s.dFrame += s.fRate * stepMs * 0.001;
            // A long step may pass the end frame, so the frame is pulled back onto it. At frame
            // 24.9 with end 25, a step of 33 ms would otherwise give 25.395.
            if (s.fRate >= 0 ? s.dFrame > s.dwEndFrame : s.dFrame < s.dwEndFrame) s.dFrame = s.dwEndFrame;
        }
        // The slots run down for every unit, including absent units and those whose animation is
        // stopped.
        for (SBtDispSlot& slot : s.aSlot) {
            if (!slot.bActive) continue;
            slot.fValue -= slot.fFall * stepMs;
            // Reaching 0 ends the countdown but leaves the unit's in-use bit set.
            if (slot.fValue <= 0) slot.fValue = 0, slot.bActive = 0;
        }
    }
}

// Codes entered with the same handler are variants of one operation, and the handler reads the
// opcode to choose between them.
void RegisterBtDisplayOps(OpHandler* h) {
    h[0x1B] = OpModelSet;
    h[0x24] = OpDispFlag;
    h[0x25] = OpDispFlag;
    h[0x26] = OpUnitFlag;
    h[0x27] = OpUnitFlag;
    h[0x2C] = OpAfterImage;
    h[0x2D] = OpAfterImage;
    h[0x2E] = OpDispOffset;
    h[0x45] = OpAnimFrame;
    h[0x46] = OpAnimPlay;
    h[0x47] = OpAnimWait;
    h[0x48] = OpModelAnimTime;
    h[0x4F] = OpUnitMarkWait;
    h[0x57] = OpTargetCopy;
    h[0x5C] = OpChrFade;
    h[0x5D] = OpChrFade;
    h[0x5E] = OpChrFade;
    h[0x5F] = OpUnitShow;
    h[0x60] = OpUnitShow;
    h[0x62] = OpDispSlot;
    h[0x63] = OpDispSlotFade;
    h[0x81] = OpDispBits;
    h[0x8A] = OpCloneUnit;
    h[0x98] = OpDispMode;
    h[0x99] = OpAnimStop;
    h[0x9D] = OpDispModeRestore;
}
