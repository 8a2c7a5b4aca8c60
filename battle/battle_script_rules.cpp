// Battle script rule operations: damage reactions, knock-outs, the flag word, phases and results,
// tutorial commands, target lists, AT delays and the CALLC sub-commands.
#include "battle/action_state.h"
#include "battle/at_bar.h"
#include "battle/battle_script_run.h"
#include "battle/condition.h"
#include "battle/damage_apply.h"
#include "battle/effect_apply.h"
#include "battle/hit_delay.h"
#include "battle/magic_algo.h"
#include "battle/summon.h"
#include "battle/monster_algo.h"
#include "battle/pending.h"
#include "battle/route_search.h"
#include "battle/unit_travel.h"
#include "core/common.h"
#include "field/frame_draw.h"
#include "render/vec_math.h"
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Lets a script steer the battle itself: damage reactions, commands, phases, the result, AT delays
// and a set of numbered sub-commands. Most handlers read their operands, stop on a fault, advance
// the script with Next and then change the battle, the units or g_BtRule. The waiting ones yield
// without advancing, so they run again until their condition holds. OpCallC reads a fixed set of
// parameters and hands them to CallC, where several sub-commands leave their outcome in
// m_wChainWord.
constexpr float kMilli = 0.001f;

// The units an int8 operand names: -1 self, -2 the current target, -4 each target, else 0-20.
template <class F> void ForUnits(SRun& r, int8_t v, F f) {
    SBtObjWork* self = r.Self();
    // The list is read while f runs, so an f that changes self's targets also changes which units
    // are visited.
    if (v == -4) {
        for (int i = 0; self && i < self->byTargetCount && i < BT_TARGETS; ++i)
            if (SBtObjWork* t = GetBtlUnit(self->awTarget[i])) f(t);
        return;
    }
    SBtObjWork* u = v == -1 ? self : v == -2 ? GetBtlUnit(r.CurrentTarget()) : GetBtlUnit(v);
    if (u) f(u);
}

// The board cell of a coordinate (scripts can put units anywhere, NaN included).
SHORT CellOf(float v) {
    // 7.9 gives cell 7. -0.5 gives -1, whereas a bare cast would cut it to 0 and place it on the
    // board. NaN fails both comparisons and ends as -1 as well.
    return v >= 0.0f && v < static_cast<float>(BATTLE_GRID) ? static_cast<SHORT>(v) : -1;
}

// A CALLC unit parameter: 255 self, 254 the current target, else 0-20.
SBtObjWork* ParamUnit(SRun& r, int32_t p) {
    if (p == 255) return r.Self();
    if (p == 254) return GetBtlUnit(r.CurrentTarget());
    // The parameter is a full 32-bit number, so it is checked against the unit range here.
    // Anything outside gives null, not a fault.
    return p >= 0 && p < BT_UNIT_COUNT ? GetBtlUnit(p) : nullptr;
}

int OpDamageReaction(SRun& r) {
    int8_t v = r.S8();
    BYTE kind = r.U8();
    DWORD value = r.U32();
    if (r.fault) return GO;
    r.Next();
    // Being static, it keeps whatever is written to it, so it stays a blank attacker only as long
    // as nothing stores into it.
    static SBtObjWork s_none; // the attacker of a unit that hits itself: every field zero
    SBtObjWork* self = r.Self();
    ForUnits(r, v, [&](SBtObjWork* u) {
        // This depends on the operand, not on the unit found: -1 gives the blank attacker, while
        // self reached through -2, -4 or its number is passed as its own attacker.
        SBtObjWork* attacker = v == -1 ? &s_none : self;
        StartDamageReaction(u, attacker, kind != 0, true, static_cast<float>(value));
    });
    return GO;
}

int OpKnockBackSet(SRun& r) {
    BYTE v = r.U8();
    if (r.fault) return GO;
    r.Next();
    g_KnockBack.byCells = v;
    return GO;
}

int OpDie(SRun& r) {
    r.Next();
    SBtObjWork* self = r.Self();
    if (!self) return GO;
    DieInit(self); // an enemy's drop is rolled there
    return GO;
}

int OpATSet(SRun& r) {
    BYTE unit = r.U8();
    BYTE base = r.U8();
    if (r.fault) return GO;
    r.Next();
    // ChrWork is indexed directly below, so numbers outside the two sides are passed over first.
    if (unit >= BT_SIDE_UNITS) return GO;
    // Cleared first so that the earlier delay has no part in the new one.
    ChrWork[unit].dwATDelay = 0;
    AddATDelay(unit, base);
    return GO;
}

// Gives the acting unit its command as if it had been chosen, then starts the matching action
// state. The meaning of a and b depends on kind: target for 0, destination for 1, table entry and
// target for 2 to 4.
int OpCommandSet(SRun& r) {
    BYTE unit = r.U8();
    BYTE kind = r.U8();
    WORD a = r.U16(), b = r.U16();
    if (r.fault) return GO;
    SBtObjWork* u = GetBtlUnit(unit);
    if (!u || !IsUnitPresent(*u)) {
        DebugLogPrintf("キャラ[%d]はいません。\n", unit);
        r.Fault("command for an absent unit");
        return GO;
    }
    // The unit must be the one whose turn it is. Otherwise the script faults and no command data
    // has been touched.
    if (unit != r.bt->m_nActor) {
        DebugLogPrintf("キャラ[%d]の番ではありません。\n", unit);
        r.Fault("command for a unit that is not the actor");
        return GO;
    }
    r.Next();
    CBattle& bt = *r.bt;
    bt.m_nActor = unit;
    u->wActType = kind;
    auto target = [&](WORD t) {
        // All slots are emptied so that no target of an earlier action remains behind the new one.
        // A number outside the unit range gives a count of 0.
        for (WORD& w : u->awTarget)
            w = BT_NO_UNIT;
        u->awTarget[0] = t;
        u->byTargetCount = t < BT_UNIT_COUNT ? 1 : 0;
        u->byTargetIndex = 0;
    };
    auto entry = [&](SBtActionEntry* list, int n, WORD i) -> const SBtActionEntry* {
        // Returns null for an index past the table; i is unsigned, so it can't be negative.
        return i < n ? &list[i] : nullptr;
    };
    const SBtActionEntry* e = nullptr;
    switch (kind) {
    case 0:
        bt.PrepareMoveMap(u, true, true);
        BtCameraPreset(6, 500);
        u->wUseMagic = u->AttackUse.wNumber;
        target(a);
        SetActionState(5, u);
        break;
    case 1:
        // A negative coordinate, such as 0xFFFF read as -1, means staying put: the destination
        // becomes the unit's own position.
        if (static_cast<SHORT>(a) < 0 || static_cast<SHORT>(b) < 0) {
            for (int i = 0; i < 3; ++i)
                u->vTravelEnd[i] = u->pDisp->vPos[i];
        } else {
            u->vTravelEnd[0] = a, u->vTravelEnd[1] = 0, u->vTravelEnd[2] = b;
        }
        SetActionState(ACT_STATE_MOVE, u);
        break;
    case 2:
    case 3:
    case 4:
        e = kind == 2   ? entry(u->aMagicUse, BT_ARTS_USE, a)
            : kind == 3 ? entry(u->aCraftUse, BT_CRAFTS_USE, a)
                        : entry(u->aSCraftUse, BT_SCRAFTS_USE, a);
        if (!e) {
            r.Fault("command entry past the table");
            return GO;
        }
        u->wUseMagic = e->wNumber;
        u->nUseIndex = static_cast<SHORT>(a);
        u->byActAnim1 = e->byAnim1;
        u->byActAnim2 = e->byAnim2;
        target(b);
        // The target cell starts at the unit's own cell, so a unit at (5.5, 3.2) gets (5, 3), and
        // -1 for a coordinate off the board.
        u->nTargetX = CellOf(u->pDisp->vPos[0]);
        u->nTargetY = CellOf(u->pDisp->vPos[2]);
        if (kind == 2) {
            SetActionState(ACT_STATE_ARIA, u);
        } else if (kind == 3) {
            const SMagicData* rec = GetBtlMagicData(unit, u->wUseMagic);
            // A nonzero word in the record sends the craft through the charge state first. A
            // missing record counts as no charge.
            SetActionState(rec && ReadU16(rec->aby8 + 4) ? ACT_STATE_CHARGE : 9, u);
        } else {
            SetActionState(10, u);
        }
        break;
    case 5:
        SetActionState(11, u);
        break;
    default:
        break;
    }
    // Runs for all kinds, including those the switch doesn't know. Kinds 1 and 5 don't set
    // wUseMagic, so its earlier value is passed.
    PreviewInit(u, kind, u->wUseMagic);
    return GO;
}

// Holds the script until the battle reaches the phase named by v. The present phase is compared,
// so one that begins and ends between two runs isn't noticed. m_wTutorialWait is written on every
// run and keeps its value when the wait is over; OpBattleEnd sets it to 0.
int OpPhaseWait(SRun& r) {
    BYTE v = r.U8();
    if (r.fault) return GO;
    CBattle& bt = *r.bt;
    bt.m_wTutorialWait = v;
    bool reached;
    switch (v) {
    case 1:
        reached = bt.m_nPhase == PHASE_ACTOR_COMMAND;
        break;
    case 2:
        reached = bt.m_nPhase == PHASE_ACTION_RUN;
        break;
    case 3:
        reached = bt.m_nPhase == PHASE_AFTER_ACTION;
        break;
    case 5:
        reached = bt.m_nPhase == PHASE_END_CHECK;
        break;
    case 10:
        // 10 looks at the battle state, the others at the phase.
        reached = bt.m_nState == BATTLE_STATE_FINISH;
        break;
    default:
        // A wait that no phase can end would hold the script for good.
        r.Fault("phase_wait with a value no phase answers");
        return GO;
    }
    if (!reached) return YIELD;
    r.Next();
    return GO;
}

int OpTurnWait(SRun& r) {
    if (r.bt->m_nState != BATTLE_STATE_TURNS) return YIELD;
    r.Next();
    return GO;
}

int OpBattleEnd(SRun& r) {
    int8_t v = r.S8();
    if (r.fault) return GO;
    r.Next();
    CBattle& bt = *r.bt;
    bt.m_wTutorialWait = 0;
    // -1 ends the battle with the result it already has.
    if (v != -1) bt.m_nResult = static_cast<BYTE>(v);
    DebugLogPrintf("Battle: the script ends the battle, result %d\n", bt.m_nResult);
    bt.m_nState = BATTLE_STATE_FINISH;
    // The step belongs to the state, so it goes back to 0 for the finish state to begin at its
    // start.
    bt.m_nStep = 0;
    return GO;
}

// Unlike OpBattleEnd this goes straight to the results phase and the over state, without passing
// through the finish state.
int OpBattleResult(SRun& r) {
    BYTE v = r.U8();
    r.U8();
    if (r.fault) return GO;
    r.Next();
    CBattle& bt = *r.bt;
    bt.m_nResult = v;
    bt.SetPhase(PHASE_RESULTS);
    bt.m_nState = BATTLE_STATE_OVER;
    return GO;
}

int OpForcedChoice(SRun& r) {
    WORD v = r.U16();
    if (r.fault) return GO;
    r.Next();
    r.bt->m_wForcedChoice = v;
    return GO;
}

int OpForcedActor(SRun& r) {
    BYTE v = r.U8();
    if (r.fault) return GO;
    r.Next();
    r.bt->m_dwFixedActor = v;
    return GO;
}

int OpCraftEnd(SRun& r) {
    BYTE v = r.U8();
    if (r.fault) return GO;
    r.Next();
    CraftEnd(v != 0);
    return GO;
}

int OpBattleParam(SRun& r) {
    BYTE which = r.U8();
    int32_t v = r.S32();
    if (r.fault) return GO;
    r.Next();
    // 1 writes the phase number directly, without SetPhase. 3 stores an angle in thousandths, so
    // 90000 becomes 90. Other values change nothing.
    if (which == 1)
        r.bt->m_nPhase = v;
    else if (which == 3)
        r.bt->m_fStoredCameraAngle = static_cast<float>(v) * kMilli;
    return GO;
}

int OpRetarget(SRun& r) {
    r.Next();
    SBtObjWork* self = r.Self();
    if (!self) return GO;
    WORD shape = 0;
    GetActionArea(self, &shape, nullptr);
    SHORT cell[2] = {self->nTargetX, self->nTargetY};
    // Shapes below 10 are gathered around self's first target; from 10 up no unit is passed and
    // the cell decides.
    r.bt->SelectAreaTargets(self, shape < 10 ? self->awTarget[0] : -1, cell);
    return GO;
}

int OpATSetByChr(SRun& r) {
    SHORT chr = r.S16();
    BYTE v = r.U8();
    if (r.fault) return GO;
    r.Next();
    // Goes by character id, so several units with the same id all get the value. It is stored as
    // it is, without AddATDelay.
    for (SBtObjWork& u : ChrWork)
        if (IsUnitPresent(u) && static_cast<SHORT>(u.wChrId) == chr) u.dwATDelay = v;
    return GO;
}

int OpActionWait(SRun& r) {
    int unit = r.Unit(r.U8());
    if (r.fault) return GO;
    const SBtObjWork* u = GetBtlUnit(unit);
    // Waits while the unit is in its damage state. A unit that can't be found doesn't hold the
    // script.
    if (u && u->wActState == ACT_STATE_DAMAGE) return YIELD;
    r.Next();
    return GO;
}

int OpStand(SRun& r) {
    int unit = r.Unit(r.U8());
    if (r.fault) return GO;
    r.Next();
    SBtObjWork* u = GetBtlUnit(unit);
    if (!u) return GO;
    // While this is set the unit's script 1 takes over and its action state is left alone.
    if (r.bt->m_bSCraftByte) {
        r.bt->StartUnitScript(unit, 1, 0, 0);
        return GO;
    }
    if (!(u->dwCondMask & CONDITION_MASK_CANNOT_ACT)) {
        const WORD before = u->wPrevActState;
        // These four states are taken up again where a hit broke them off. wAlgoStep is set to the
        // interrupted step instead of 0, so the action doesn't begin afresh.
        if (before == 6 || before == 8 || before == 15 || before == 20) {
            u->wActState = before;
            u->bChargeResumed = 1;
            u->wAlgoStep = ALGO_STEP_INTERRUPTED;
        } else {
            u->wActState = ACT_STATE_IDLE;
            u->wAlgoStep = 0;
        }
        return GO;
    }
    u->wActState = ACT_STATE_IDLE;
    // A unit that can't act has no earlier action to resume, so it goes idle and its damage
    // reaction is closed here.
    EndDamageReaction(u);
    return GO;
}

// --- CALLC ---

const float kFormation[6][3] = {{0, 0, 2}, {-1, 0, 1}, {1, 0, 1}, {-2, 0, -1}, {2, 0, -1}, {0, 0, -2}};

// Runs one sub-command to its end. OpCallC has already advanced the script, so a case can neither
// wait nor call Next. Units that can't be found are passed over.
void CallC(SRun& r, BYTE sub, const int32_t p[4]) {
    CBattle& bt = *r.bt;
    SBtObjWork* self = r.Self();
    // 0 without a self unit, so the loops below may use self without testing it.
    const int targets = self ? std::min<int>(self->byTargetCount, BT_TARGETS) : 0;
    switch (sub) {
    case 1: // place around the self unit
        GatherTargets(self, p[0] != 0);
        return;
    case 2:
        BtClearOverlays();
        return;
    case 3:
        bt.m_wChainWord = RandomN(4);
        return;
    case 4: { // the action's own copy of its record, never the shared table
        if (!self) return;
        SMagicData* rec = const_cast<SMagicData*>(GetActionRecordCopy(self));
        // The stored copy is used if it was made for magic p[0]. If not, a new one is made,
        // provided self is using that magic now; otherwise nothing is changed.
        if (!rec || g_BtRule.awCopyNumber[self->wNo] != static_cast<WORD>(p[0]))
            rec = self->wUseMagic == static_cast<WORD>(p[0]) ? CopyActionRecord(self) : nullptr;
        if (!rec) {
            DebugLogPrintf("BtScript: CALLC 4 on magic %d without its action copy\n", p[0]);
            return;
        }
        // p[1] picks the field, and the value is cut to the field's width: 300 written to an 8-bit
        // field becomes 44.
        if (p[1] == 2) rec->effect1 = static_cast<uint8_t>(p[2]);
        if (p[1] == 3) rec->effect2 = static_cast<uint8_t>(p[2]);
        if (p[1] == 4) rec->effect2Value[0] = static_cast<uint16_t>(p[2]);
        if (p[1] == 5) rec->effect2Value[1] = static_cast<uint16_t>(p[2]);
        return;
    }
    case 5:
        bt.m_wChainWord = static_cast<WORD>(p[0]);
        return;
    case 6:
        // Bits are added to those already set; this command can't take any away.
        bt.m_dwImmunityOverride |= static_cast<DWORD>(p[0]);
        g_BtRule.dwForcedCond |= static_cast<DWORD>(p[0]);
        return;
    case 7: {
        auto scale = [&](SBtObjWork* u) {
            u->pDisp->vScale[0] = p[1] * kMilli;
            u->pDisp->vScale[1] = p[2] * kMilli;
        };
        if (p[0] == BT_UNIT_EACH_TARGET) {
            for (int i = 0; i < targets; ++i)
                if (SBtObjWork* t = GetBtlUnit(self->awTarget[i])) scale(t);
        } else if (SBtObjWork* u = ParamUnit(r, p[0])) {
            scale(u);
        }
        return;
    }
    case 8:
        CaptureSceneFrame(0);
        return;
    case 9:
        bt.m_TPoint = {0, static_cast<WORD>(p[0]), {p[1], p[2], p[3]}};
        return;
    case 11: { // centre the targets on (8, 8)
        float c[3] = {0, 0, 0};
        int n = 0;
        for (int i = 0; i < targets; ++i)
            if (const SBtObjWork* t = GetBtlUnit(self->awTarget[i])) {
                c[0] += t->pDisp->vPos[0], c[2] += t->pDisp->vPos[2];
                ++n;
            }
        if (!n) return;
        // All targets move by the same amount, so their layout is kept. Targets at x 4 and 6 have
        // the mean 5, shift by 3 and end at 7 and 9.
        const float dx = 8.0f - c[0] / n, dz = 8.0f - c[2] / n;
        for (int i = 0; i < targets; ++i)
            if (SBtObjWork* t = GetBtlUnit(self->awTarget[i]))
                SetUnitPos(t, t->pDisp->vPos[0] + dx, t->pDisp->vPos[1], t->pDisp->vPos[2] + dz);
        return;
    }
    case 12:
        bt.m_AimPoint = {p[0] * kMilli, p[1] * kMilli, static_cast<BYTE>(p[2])};
        return;
    case 13:
    case 14:
    case 19:
        BtMonsterStep(sub, sub == 19 ? ParamUnit(r, p[0]) : self);
        if (sub == 14) bt.m_wChainWord = 0;
        return;
    // Places the first six targets in a fixed pattern around a point. For (8, 0, 8) the first goes
    // to (8, 0, 10) and the second to (7, 0, 9). A missing unit leaves its place empty.
    case 15:
        for (int i = 0; i < targets && i < 6; ++i)
            if (SBtObjWork* t = GetBtlUnit(self->awTarget[i]))
                SetUnitPos(t, p[0] * kMilli + kFormation[i][0], p[1] * kMilli + kFormation[i][1],
                           p[2] * kMilli + kFormation[i][2]);
        return;
    case 16: {
        SBtObjWork* u = ParamUnit(r, p[0]);
        // Set to 0 before the checks, so every early return below reports a miss and 1 remains for
        // a hit.
        bt.m_wChainWord = 0;
        if (!u || !self || u->wActState == ACT_STATE_DAMAGE) return;
        const float dx = u->pDisp->vPos[0] - self->pDisp->vPos[0];
        const float dz = u->pDisp->vPos[2] - self->pDisp->vPos[2];
        // The reach is both radii plus 1: with radii of 0.5 each, a unit more than 2 away isn't
        // hit.
        if (std::sqrt(dx * dx + dz * dz) > u->fRadius + self->fRadius + 1.0f) return;
        if (p[2] >= 0 && p[2] < BT_UNIT_EFFECTS)
            u->ahEffect[p[2]] = BtStartUnitEffect(p[2], u, 1.0f);
        StartDamageReaction(u, self, false, true, 500.0f);
        bt.m_wChainWord = 1;
        return;
    }
    case 17: {
        SBtObjWork* u = ParamUnit(r, p[0]);
        if (!u) return;
        float off[2] = {p[2] * kMilli, p[3] * kMilli};
        // Relative to self the offset turns with self's facing. For other codes it stays along the
        // board axes.
        if (p[1] == 255 && self) Rotate2D(off, -self->pDisp->fFacing);
        float v[3] = {off[0], 0, off[1]};
        ResolvePosCode(self, u, static_cast<BYTE>(p[1]), v);
        for (int i = 0; i < 3; ++i)
            u->vTravelEnd[i] = v[i];
        DebugTrace("CALLC_SET_TPOINT2 %d (%f %f %f)\n", p[0], v[0], v[1], v[2]);
        return;
    }
    case 18: {
        SBtObjWork* u = ParamUnit(r, p[0]);
        if (!u) return;
        // The turn comes first because the facing it leaves gives the direction of the shift
        // below.
        TurnToUnit(u, u->awTarget[0], true);
        float off[2] = {0, p[1] * kMilli};
        Rotate2D(off, -u->pDisp->fFacing);
        SetUnitPos(u, u->pDisp->vPos[0] + off[0], u->pDisp->vPos[1], u->pDisp->vPos[2] + off[1]);
        return;
    }
    case 20:
        if (SBtObjWork* u = ParamUnit(r, p[0])) u->pDisp->fDispRate = p[1] * kMilli;
        return;
    case 21:
        if (SBtObjWork* u = ParamUnit(r, p[0]))
            SetCondition(u, 0, static_cast<DWORD>(p[1]), static_cast<WORD>(p[2]),
                         static_cast<SHORT>(p[3]));
        return;
    case 22:
        if (SBtObjWork* u = ParamUnit(r, p[0])) ClearCondition(u, static_cast<DWORD>(p[1]));
        return;
    case 24:
        if (self && FindCondition(self, 0x10000) >= 0) BtFrameEffect(self, "Frame200_chest_02");
        return;
    default: // 0, 10 (handled by the caller), 23 and above 24: nothing
        return;
    }
}

int OpCallC(SRun& r) {
    BYTE sub = r.U8();
    int32_t p[4];
    // All four parameters are read for every sub-command, used or not, so the operands have one
    // fixed length.
    for (int32_t& v : p)
        v = r.S32();
    if (r.fault) return GO;
    // Handled before Next, since it must stay on this operation to be run again while the motion
    // lasts.
    if (sub == 10) { // waits for the target-point motion
        if (r.bt->m_TPoint.wKind != 0) return YIELD;
        r.Next();
        return GO;
    }
    r.Next();
    CallC(r, sub, p);
    return GO;
}

} // namespace

// The highest code is 0x9C, so the table needs at least 0x9D entries.
void RegisterBtRuleOps(OpHandler* h) {
    h[0x1D] = OpDamageReaction;
    h[0x58] = OpKnockBackSet;
    h[0x6C] = OpDie;
    h[0x6F] = OpATSet;
    h[0x70] = OpCommandSet;
    h[0x71] = OpPhaseWait;
    h[0x72] = OpTurnWait;
    h[0x73] = OpBattleEnd;
    h[0x74] = OpBattleResult;
    h[0x75] = OpForcedChoice;
    h[0x76] = OpForcedActor;
    h[0x7A] = OpCraftEnd;
    h[0x7D] = OpBattleParam;
    h[0x82] = OpRetarget;
    h[0x87] = OpATSetByChr;
    h[0x8D] = OpCallC;
    h[0x9B] = OpActionWait;
    h[0x9C] = OpStand;
}
