// Battle script camera and screen fade operations: timed camera commands in the fixed slots
// (0 look-at target and following, 1 yaw, 2 zoom, 3 eye, 4 field of view, 5 roll, 6 shake), the
// battle camera presets, the waits on a slot, and the screen fades.
#include "battle/battle_script_run.h"
#include "battle/pending.h"
#include "field/camera.h"
#include "render/vec_math.h"
#include "ui/screen_fade.h"
#include <cstring>

namespace {

// Script operands are whole thousandths, so an operand of 1500 reaches the camera as 1.5.
constexpr float kMilli = 0.001f;
constexpr int kFrameNameMax = 128;

// A negative duration becomes 0. Cast directly, -1 would turn into 4294967295 ms and the command
// would hardly ever end.
DWORD Ms(int32_t v) {
    return v > 0 ? static_cast<DWORD>(v) : 0;
}

// Fills v in x, y, z order without testing for a fault, so the caller has to check r.fault before
// it uses the values.
void ReadVec(SRun& r, float v[3]) {
    for (int i = 0; i < 3; ++i)
        v[i] = static_cast<float>(r.S32()) * kMilli;
}

// A zero-ended text of at most max characters; a longer one is a fault.
bool ReadName(SRun& r, char* out, int max) {
    int n = 0;
    for (;;) {
        BYTE c = r.U8();
        // The fault test comes before c is looked at, so a text without its closing zero ends the
        // loop at the first failed read.
        if (r.fault) return false;
        if (c == 0) break;
        // One place stays free for the closing zero: with max 128, 127 characters fit and one more
        // faults.
        if (n >= max - 1) {
            r.Fault("name too long");
            return false;
        }
        out[n++] = static_cast<char>(c);
    }
    out[n] = 0;
    return true;
}

int OpCamPreset(SRun& r) {
    BYTE preset = r.U8();
    int32_t ms = r.S32();
    if (r.fault) return GO;
    r.Next();
    BtCameraPreset(preset, Ms(ms));
    return GO;
}

int OpCamReset(SRun& r) {
    r.Next();
    g_Camera.ResetCommands();
    return GO;
}

// ResolvePosCode works on v in place, so the goal may only be built after it. Slot 0 takes the
// move, as it does for the other target commands.
int OpCamTarget(SRun& r) {
    BYTE code = r.U8();
    float v[3];
    ReadVec(r, v);
    int32_t ms = r.S32();
    if (r.fault) return GO;
    r.Next();
    ResolvePosCode(r.Self(), r.Self(), code, v);
    const D3DXVECTOR3 goal(v[0], v[1], v[2]);
    g_Camera.StartTargetMove(&goal, Ms(ms), 0);
    return GO;
}

// The goal is fixed once, from the target at the moment the operation runs: a target x of 2.0 and
// an operand of 500 give 2.5.
int OpCamTargetBy(SRun& r) {
    float v[3];
    ReadVec(r, v);
    int32_t ms = r.S32();
    if (r.fault) return GO;
    r.Next();
    D3DXVECTOR3 t;
    g_Camera.GetTarget(&t);
    const D3DXVECTOR3 goal(t.x + v[0], t.y + v[1], t.z + v[2]);
    g_Camera.StartTargetMove(&goal, Ms(ms), 0);
    return GO;
}

// Serves 0x37 with an absolute offset and 0x38 with one added to the present eye offset, and tells
// them apart by reading its own opcode again.
int OpCamEye(SRun& r) {
    BYTE op = r.img[r.opPos];
    float v[3];
    ReadVec(r, v);
    int32_t ms = r.S32();
    if (r.fault) return GO;
    r.Next();
    D3DXVECTOR3 goal(v[0], v[1], v[2]);
    if (op == 0x38) {
        D3DXVECTOR3 now;
        g_Camera.GetEyeOffset(&now);
        goal = D3DXVECTOR3(now.x + v[0], now.y + v[1], now.z + v[2]);
    }
    g_Camera.StartEyeMove(&goal, Ms(ms), 3);
    return GO;
}

int OpCamYaw(SRun& r) {
    BYTE op = r.img[r.opPos];
    int32_t angle = r.S32();
    int32_t ms = r.S32();
    if (r.fault) return GO;
    r.Next();
    float to = static_cast<float>(angle);
    // The angle is not scaled by kMilli. For 0x3A it counts from the present yaw, so 30 and an
    // operand of -45 give -15; without camera parameters it is taken as absolute.
    if (op == 0x3A && g_Camera.Param()) to += g_Camera.Param()->fYaw;
    g_Camera.StartYaw(to, Ms(ms), 1);
    return GO;
}

int OpCamZoom(SRun& r) {
    int32_t v = r.S32();
    int32_t ms = r.S32();
    if (r.fault) return GO;
    r.Next();
    g_Camera.StartZoom(static_cast<float>(v) * kMilli, Ms(ms), 2);
    return GO;
}

int OpCamRoll(SRun& r) {
    SHORT angle = r.S16();
    int32_t ms = r.S32();
    if (r.fault) return GO;
    r.Next();
    g_Camera.StartRoll(angle, Ms(ms), 5);
    return GO;
}

int OpCamShake(SRun& r) {
    // The declarators are evaluated from left to right, so this line also fixes the operand order.
    // The interval is scaled by kMilli like the two strengths, while ms stays in milliseconds.
    int32_t h = r.S32(), v = r.S32(), interval = r.S32(), ms = r.S32();
    if (r.fault) return GO;
    r.Next();
    g_Camera.StartShake(h * kMilli, v * kMilli, interval * kMilli, Ms(ms), 6);
    return GO;
}

int OpCamFov(SRun& r) {
    int32_t v = r.S32();
    int32_t ms = r.S32();
    if (r.fault) return GO;
    r.Next();
    g_Camera.StartFov(static_cast<float>(v) * kMilli, Ms(ms), 4);
    return GO;
}

// Slot 255 waits until every slot is idle, and any other number past the slots does not wait.
// YIELD is returned before Next(), so the same operation is read again on the thread's next turn.
int OpCamWait(SRun& r) {
    BYTE slot = r.U8();
    if (r.fault) return GO;
    if (slot == 255) {
        for (BYTE s = 0; s < CAMERA_COMMAND_SLOTS; ++s)
            if (!g_Camera.IsCommandIdle(s)) return YIELD;
    } else if (slot < CAMERA_COMMAND_SLOTS && !g_Camera.IsCommandIdle(slot)) {
        return YIELD;
    }
    r.Next();
    return GO;
}

int OpCamMode(SRun& r) {
    BYTE mode = r.U8();
    if (r.fault) return GO;
    r.Next();
    g_Camera.SetEyeMode(mode);
    return GO;
}

int OpCamFollow(SRun& r) {
    int8_t v = r.S8();
    if (r.fault) return GO;
    r.Next();
    SBtObjWork* self = r.Self();
    if (v == -3) {
        g_Camera.StopFollowChr();
        return GO;
    }
    // Here -2 means the first target in the list, not the current one as in SelfOrTarget. A
    // missing self unit gives -1, which the range test below drops along with other negative
    // values.
    const int unit = v == -1 ? r.unit : v == -2 ? (self ? self->awTarget[0] : -1) : v;
    if (unit >= 0 && unit < BT_UNIT_COUNT) g_Camera.FollowChr(static_cast<WORD>(unit));
    return GO;
}

int OpCamToUnit(SRun& r) {
    int unit = r.Unit(r.U8());
    int32_t ms = r.S32();
    int8_t mode = r.S8();
    if (r.fault) return GO;
    r.Next();
    SBtObjWork* u = GetBtlUnit(unit);
    if (!u) return GO;
    // A mode other than 0 keeps following the unit; mode 0 moves to the point where it stands now,
    // display offset included, and ignores its later steps.
    if (mode != 0) {
        g_Camera.StartFollowChr(static_cast<WORD>(unit), Ms(ms), 0);
        return GO;
    }
    const float* p = u->pDisp->vPos;
    const float* o = u->pDisp->vOffset;
    const D3DXVECTOR3 goal(p[0] + o[0], p[1] + o[1], p[2] + o[2]);
    g_Camera.StartTargetMove(&goal, Ms(ms), 0);
    return GO;
}

int OpScreenFadeOut(SRun& r) {
    int8_t mode = r.S8();
    int32_t ms = r.S32();
    DWORD colour = r.U32();
    if (r.fault) return GO;
    r.Next();
    // With another mode the operands are still consumed, so the script goes on correctly, but
    // nothing fades.
    if (mode != 0) return GO;
    BtClearOverlays();
    FadeOut(static_cast<float>(Ms(ms)) * kMilli, 255, colour);
    return GO;
}

int OpScreenFadeIn(SRun& r) {
    BYTE mode = r.U8();
    int32_t ms = r.S32();
    DWORD colour = r.U32();
    if (r.fault) return GO;
    r.Next();
    // The camera is updated for every mode, before any fade starts, even when the mode is neither
    // 0 nor 1.
    g_Camera.Update(false, 0);
    if (mode == 0) {
        FadeIn(static_cast<float>(Ms(ms)) * kMilli, colour);
    } else if (mode == 1) {
        BtClearOverlays();
        StartCrossFade(static_cast<float>(Ms(ms)) * kMilli);
    }
    return GO;
}

// The unit of an int8 operand: -1 self, -2 current target, else 0-20.
int SelfOrTarget(SRun& r, int8_t v) {
    if (v == -1) return r.unit;
    if (v == -2) return r.CurrentTarget();
    // Numbers outside the unit range and negative codes other than -1 and -2 end as -1, so callers
    // only need to test for 0 or more.
    return v >= 0 && v < BT_UNIT_COUNT ? v : -1;
}

int OpCamFrame(SRun& r) {
    int8_t v = r.S8();
    char frame[kFrameNameMax];
    // On false the fault is already set, so the operation leaves without Next().
    if (!ReadName(r, frame, kFrameNameMax)) return GO;
    DWORD value = r.U32();
    if (r.fault) return GO;
    r.Next();
    const int unit = SelfOrTarget(r, v);
    if (unit >= 0) g_Camera.StartFrameCamera(static_cast<WORD>(unit), frame, value, 0);
    return GO;
}

int OpCamFocusClear(SRun& r) {
    r.Next();
    g_Camera.ClearFocus();
    return GO;
}

int OpCamFocusAdd(SRun& r) {
    int8_t v = r.S8();
    char frame[kFrameNameMax];
    if (!ReadName(r, frame, kFrameNameMax)) return GO;
    SHORT value = r.S16();
    if (r.fault) return GO;
    r.Next();
    SBtObjWork* self = r.Self();
    if (v == -4) {
        // The loop stops at BT_TARGETS even if the count is larger, which keeps the index inside
        // awTarget; without a self unit it does not run.
        for (int i = 0; self && i < self->byTargetCount && i < BT_TARGETS; ++i)
            g_Camera.AddFocus(self->awTarget[i], frame, value);
        return GO;
    }
    // Plain unit numbers are refused here, although SelfOrTarget would accept them.
    if (v != -1 && v != -2) return GO;
    const int unit = SelfOrTarget(r, v);
    if (unit >= 0) g_Camera.AddFocus(static_cast<WORD>(unit), frame, value);
    return GO;
}

int OpCamFocusView(SRun& r) {
    DWORD ms = r.U32();
    // As 16-bit thousandths these two values span -32.768 to 32.767.
    SHORT a = r.S16(), b = r.S16();
    if (r.fault) return GO;
    r.Next();
    g_Camera.StartFocusView(ms, a * kMilli, b * kMilli);
    return GO;
}

} // namespace

// Handlers entered under two codes pick their variant from the opcode, so a new code for one of
// them also needs a look at its comparison. The table must reach at least 0x97.
void RegisterBtCameraOps(OpHandler* h) {
    h[0x31] = OpCamPreset;
    h[0x34] = OpCamReset;
    h[0x35] = OpCamTarget;
    h[0x36] = OpCamTargetBy;
    h[0x37] = OpCamEye;
    h[0x38] = OpCamEye;
    h[0x39] = OpCamYaw;
    h[0x3A] = OpCamYaw;
    h[0x3B] = OpCamZoom;
    h[0x3C] = OpCamRoll;
    h[0x3D] = OpCamShake;
    h[0x3E] = OpCamFov;
    h[0x3F] = OpCamWait;
    h[0x40] = OpCamMode;
    h[0x41] = OpCamFollow;
    h[0x42] = OpCamToUnit;
    h[0x43] = OpScreenFadeOut;
    h[0x44] = OpScreenFadeIn;
    h[0x94] = OpCamFrame;
    h[0x95] = OpCamFocusClear;
    h[0x96] = OpCamFocusAdd;
    h[0x97] = OpCamFocusView;
}
