// Battle script effect, sound, text and screen operations: effect data slots and effect
// handles, sound effects and voices, popup and top texts, cut-ins, the X-models, map fades,
// tints, the letterbox and the sun light. Slot numbers, handle numbers, file names, texts and
// frame names from a script are checked before they reach a service.
#include "battle/battle_script_run.h"
#include "battle/chain_craft.h"
#include "battle/info_window.h"
#include "battle/magic_algo.h"
#include "battle/scraft_chip.h"
#include "battle/pending.h"
#include "battle/speech_bubble.h"
#include "core/common.h"
#include "core/globals.h"
#include "core/frame_timer.h"
#include "core/game_state.h"
#include "core/sound_effect.h"
#include "field/lights.h"
#include "platform/files.h"
#include "field/scene_color.h"
#include "render/effect_data.h"
#include "render/effect_model.h"
#include "render/effect_work.h"
#include "ui/screen_fade.h"
#include <cstring>

namespace {

constexpr float kMilli = 0.001f;
constexpr int kEffectNameMax = 64;
constexpr int kFrameNameMax = 32;
constexpr int kLongFrameNameMax = 128;
constexpr int kTextMax = 256;
constexpr int kSayTexts = 8;
constexpr int kSayTextMax = 64;
// The self unit's own effect data starts at this number, so slot 258 is its entry 2.
constexpr int kOwnSlotFirst = 256;
// This handle number stands for the aria effect, which is kept apart from the unit's handle array.
constexpr int kHandleExtra = 16;

// A zero-ended text of at most max - 1 bytes; a longer one is a fault.
bool ReadText(SRun& r, char* out, int max) {
    int n = 0;
    for (;;) {
        BYTE c = r.U8();
        // Since the fault is tested after each byte, one raised by the operand reads before the
        // text is also caught here. Callers therefore return on false without a test of their own.
        if (r.fault) return false;
        if (c == 0) break;
        // A buffer of 32 takes 31 bytes and the closing zero; a further byte faults instead of
        // being cut off.
        if (n >= max - 1) {
            r.Fault("text or name too long");
            return false;
        }
        out[n++] = static_cast<char>(c);
    }
    out[n] = 0;
    return true;
}

// The effect data a slot names: 0-59 the system table, 256-271 the self unit's own; any other
// number is refused (60-255 lie past the table).
SEffectData** SlotData(SRun& r, WORD slot) {
    // The address of the slot is returned, not its content, so that loading and releasing can
    // change the pointer. Callers test both the address and what it holds.
    if (slot < SYS_EFFECTS) return &g_SysEffect[slot];
    if (slot >= kOwnSlotFirst && slot < kOwnSlotFirst + BT_UNIT_EFFECTS) {
        SBtObjWork* self = r.Self();
        return self ? &self->apEffectData[slot - kOwnSlotFirst].v : nullptr;
    }
    DebugLogPrintf("BtScript: effect slot %u is no slot\n", slot);
    return nullptr;
}

// A null result means that no handle is kept: the unit is missing or the number is neither in the
// array nor kHandleExtra. n must not be negative; callers pass bytes or a loop index.
EffectHandle* Handle(SBtObjWork* u, int n) {
    if (!u) return nullptr;
    if (n < BT_UNIT_EFFECTS) return &u->ahEffect[n].v;
    if (n == kHandleExtra) return &u->hAriaEffect.v;
    return nullptr;
}

int OpEffectLoad(SRun& r) {
    WORD slot = r.U16();
    char name[kEffectNameMax];
    if (!ReadText(r, name, sizeof name)) return GO;
    r.Next();
    SEffectData** d = SlotData(r, slot);
    if (!d) return GO;
    // The name is checked before the release, so a refused name leaves the effect already in the
    // slot untouched. The script goes on without a fault.
    if (!IsSafeGameName(name, false)) {
        DebugLogPrintf("BtScript: effect name refused [%s]\n", name);
        return GO;
    }
    CEffectMngr::Release(d);
    if (!LoadEffect(d, name, false)) DebugLogPrintf("BtScript: effect [%s] not loaded\n", name);
    return GO;
}

int OpEffectRelease(SRun& r) {
    WORD slot = r.U16();
    if (r.fault) return GO;
    r.Next();
    if (SEffectData** d = SlotData(r, slot)) CEffectMngr::Release(d);
    return GO;
}

int OpEffectSlotWait(SRun& r) {
    WORD slot = r.U16();
    if (r.fault) return GO;
    SEffectData** d = SlotData(r, slot);
    // An empty slot or a bad number passes at once. While the effect plays, Next() is not reached
    // and the slot is tested again.
    if (d && *d && IsEffectPlaying(*d)) return YIELD;
    r.Next();
    return GO;
}

int OpEffectWait(SRun& r) {
    int unit = r.Unit(r.U8());
    BYTE n = r.U8();
    if (r.fault) return GO;
    // Number 16, the aria effect, can still be waited on. Larger numbers are logged and stepped
    // over.
    if (n > kHandleExtra) {
        DebugTrace("effect_wait %d, %d  がエラーです。\n", unit, n);
        r.Next();
        return GO;
    }
    EffectHandle* h = Handle(GetBtlUnit(unit), n);
    if (h && *h && GetEffectWork(*h)) return YIELD;
    // The handle still holds a value here but no longer leads to a running effect, so it is ended
    // before the script moves on.
    if (h && *h) EndEffect(h);
    r.Next();
    return GO;
}

int OpEffectStop(SRun& r) {
    const bool finish = r.img[r.opPos] == 0x17;
    int unit = r.Unit(r.U8());
    BYTE n = r.U8();
    if (r.fault) return GO;
    r.Next();
    SBtObjWork* u = GetBtlUnit(unit);
    if (!u) return GO;
    for (int i = 0; i < BT_UNIT_EFFECTS; ++i) {
        // A number inside the array stops that one effect, and any larger number stops them all.
        // The aria effect is not reached, because the loop covers only the array.
        if (n < BT_UNIT_EFFECTS && i != n) continue;
        EffectHandle* h = Handle(u, i);
        if (!*h) continue;
        if (finish)
            FinishEffect(h);
        else
            EndEffect(h);
    }
    return GO;
}

// The unit of a caster or attach byte: 255 self, 254 the current target, 253 none, 0-20.
SBtObjWork* ByteUnit(SRun& r, BYTE v) {
    // Value 253 needs no case of its own: it lies past the units and ends as null in the last
    // line, like the other unused codes.
    if (v == BT_UNIT_SELF) return r.Self();
    if (v == BT_UNIT_TARGET) return GetBtlUnit(r.CurrentTarget());
    return v < BT_UNIT_COUNT ? GetBtlUnit(v) : nullptr;
}

// An attached effect stands relative to the unit's point, which already holds its model offset;
// a put on the ground (mode 1) keeps only the offset's x and z.
void PutOn(SRun& r, SEffectData* data, SBtObjWork* caster, BYTE attach, const float off[3],
           const float rot[3], const float scale[3], BYTE handle, CObjFrame* frame = nullptr,
           int8_t mode = 0) {
    SBtObjWork* self = r.Self();
    SBtObjWork* at = nullptr;
    // A copy, because ResolvePosCode changes the point in place while off belongs to the caller.
    float p[3] = {off[0], off[1], off[2]};
    // These codes give a point and not a unit, so at stays null and the effect stands free at the
    // resolved place.
    if (attach == 242 || attach == 251 || attach == 243) {
        ResolvePosCode(self, self, attach, p);
    } else if (attach != BT_UNIT_NONE) {
        at = ByteUnit(r, attach);
        // A unit that was named but does not exist means no effect at all. With 253 the offset
        // itself is the position.
        if (!at) return;
    }
    // No handle kept (a number past 16): the effect plays out on its own, and the work is given
    // no address to clear when it ends. A handle that holds an effect lets it die out first.
    EffectHandle* h = Handle(self, handle);
    if (h && *h) FinishEffect(h);
    const D3DXVECTOR3 pos(p[0], p[1], p[2]), r3(rot[0], rot[1], rot[2]),
        s3(scale[0], scale[1], scale[2]);
    // The offset is the position, relative to the attached unit (turned by the rotation) or to
    // the frame (turned by the frame).
    D3DXVECTOR3 shift(0, 0, 0);
    // Takes back the height that the unit's point already contains: with a model offset of 1.2
    // upwards, the shift is -1.2.
    if (mode == 1 && at && at->pDisp) shift.y = -at->pDisp->vOffset[1];
    PutEffect(h, caster, at, &pos, nullptr, nullptr, &r3, &s3, frame, data, nullptr, 0, true, false,
              &shift);
}

// All operands are read before anything is looked up, since the script position has to be right
// even when the slot is empty and nothing is put.
int OpEffectPut(SRun& r) {
    const int8_t mode = r.S8();
    BYTE caster = r.U8(), attach = r.U8();
    WORD slot = r.U16();
    float off[3], rot[3], scale[3];
    // The raw numbers are kept because -1 is a marker, and after scaling it would be just -0.001.
    int16_t rawScale[3];
    for (float& v : off)
        v = static_cast<float>(r.S32()) * kMilli;
    // Rotations are taken as whole numbers, unlike the offsets and scales around them, which are
    // thousandths.
    for (float& v : rot)
        v = r.S16();
    for (int i = 0; i < 3; ++i) {
        rawScale[i] = r.S16();
        scale[i] = static_cast<float>(rawScale[i]) * kMilli;
    }
    BYTE handle = r.U8();
    if (r.fault) return GO;
    r.Next();
    SEffectData** d = SlotData(r, slot);
    if (!d || !*d) return GO;
    // Only an effect without a unit is converted. On a screen 1280 wide, x 320 becomes 640; an
    // unset screen size counts as 640 x 480 and leaves the values as they are.
    if (attach == BT_UNIT_NONE && mode == 2) {
        // screen coordinates of the 640 x 480 virtual screen
        off[0] *= static_cast<float>(g_nScreenWidth ? g_nScreenWidth : 640) / 640.0f;
        off[1] *= static_cast<float>(g_nScreenHeight ? g_nScreenHeight : 480) / 480.0f;
    }
    // A scale of -1 takes the attached unit's display scale on that axis.
    if (const SBtObjWork* on = attach != BT_UNIT_NONE ? ByteUnit(r, attach) : nullptr;
        on && on->pDisp)
        for (int i = 0; i < 3; ++i)
            if (rawScale[i] == -1) scale[i] = on->pDisp->vScale[i];
    PutOn(r, *d, ByteUnit(r, caster), attach, off, rot, scale, handle, nullptr, mode);
    return GO;
}

int OpEffectPutFrame(SRun& r) {
    int8_t caster = r.S8();
    BYTE attach = r.U8();
    char frame[kFrameNameMax];
    if (!ReadText(r, frame, sizeof frame)) return GO;
    WORD slot = r.U16();
    float off[3], rot[3], scale[3];
    for (float& v : off)
        v = static_cast<float>(r.S32()) * kMilli;
    for (float& v : rot)
        v = r.U16();
    int16_t rawScale[3];
    for (int i = 0; i < 3; ++i) {
        rawScale[i] = r.S16();
        scale[i] = static_cast<float>(rawScale[i]) * kMilli;
    }
    BYTE handle = r.U8();
    if (r.fault) return GO;
    r.Next();
    SEffectData** d = SlotData(r, slot);
    if (!d || !*d) return GO;
    // Only -1 and -2 name a caster here. Any other number leaves the effect without one, unlike
    // the caster byte of OpEffectPut.
    SBtObjWork* c = caster == -1   ? r.Self()
                    : caster == -2 ? GetBtlUnit(r.CurrentTarget())
                                   : nullptr;
    // The frame of the attached unit's model, or of X-model slot 0.
    const SBtObjWork* on = attach == BT_XMODEL_OWNER ? nullptr : ByteUnit(r, attach);
    // The X-model has no unit behind it, so its owner code is passed on as it is. An owner of -1
    // skips the frame search.
    const int owner = attach == BT_XMODEL_OWNER ? BT_XMODEL_OWNER : on ? on->wNo : -1;
    CObjFrame* f = owner >= 0 ? FindBtlModelFrame(owner, frame) : nullptr;
    // A missing frame is logged but does not stop the effect, which is then put without a frame.
    if (!f) DebugLogPrintf("BtScript: effect frame [%s] of %d not found\n", frame, owner);
    // A scale of -1 is the unit's body: twice its radius + 1.
    for (int i = 0; i < 3; ++i)
        if (rawScale[i] == -1 && on) scale[i] = 2.0f * on->fRadius + 1.0f;
    // For the X-model the attach code becomes "none", so PutOn looks for no unit and the offset
    // counts from the frame alone.
    PutOn(r, *d, c, attach == BT_XMODEL_OWNER ? BT_UNIT_NONE : attach, off, rot, scale, handle, f);
    return GO;
}

int OpEffectRunAhead(SRun& r) {
    const BYTE handle = r.U8();
    const WORD ms = r.U16();
    if (r.fault) return GO;
    r.Next();
    if (EffectHandle* h = Handle(r.Self(), handle))
        if (CBattleEffect* e = GetEffectWork(*h)) e->RunAhead(ms);
    // Next() has already been called, so this yield does not repeat the operation; the thread goes
    // on with the following one on its next turn.
    return YIELD;
}

int OpPopupText(SRun& r) {
    int unit = r.Unit(r.U8());
    char text[kTextMax];
    if (!ReadText(r, text, sizeof text)) return GO;
    // The time is read only to step over it, as the popup call takes no duration.
    DWORD ms = r.U32();
    if (r.fault) return GO;
    r.Next();
    (void)ms;
    if (SBtObjWork* u = GetBtlUnit(unit)) BtPopupText(u, text, 0xFFFFFFFF);
    DebugLogPrintf("Battle: popup [%s] over unit %d\n", text, unit);
    return GO;
}

int OpPopupWait(SRun& r) {
    // The unit byte is stepped over without use: the wait lasts while any popup is open, whichever
    // unit it belongs to.
    r.U8();
    if (r.fault) return GO;
    if (BtPopupsOpen()) return YIELD;
    r.Next();
    return GO;
}

int OpTopText(SRun& r) {
    char text[kTextMax];
    if (!ReadText(r, text, sizeof text)) return GO;
    DWORD ms = r.U32();
    if (r.fault) return GO;
    r.Next();
    BtShowCaption(text, static_cast<float>(ms));
    return GO;
}

int OpTopTextWait(SRun& r) {
    // at least one frame, then while the window is open
    if (!(r.t->wFlags & BT_THREAD_TIMED)) {
        // The flag marks that the first pass is over. It lives in the thread, since the operation
        // starts afresh on each turn and keeps nothing itself.
        r.t->wFlags |= BT_THREAD_TIMED;
        return YIELD;
    }
    if (BtCaptionOpen()) return YIELD;
    // Cleared before moving on, so that the next wait on this thread again yields at least once.
    r.t->wFlags &= ~BT_THREAD_TIMED;
    r.Next();
    return GO;
}

int OpSayRandom(SRun& r) {
    BYTE n = r.U8();
    char texts[kSayTexts][kSayTextMax];
    int count = 0;
    for (;;) {
        char t[kSayTextMax];
        if (!ReadText(r, t, sizeof t)) return GO;
        // An empty text closes the list and is not counted.
        if (!t[0]) break;
        // The test comes after the end mark has been ruled out, so eight texts followed by the
        // mark are fine and a ninth text faults.
        if (count >= kSayTexts) {
            r.Fault("more than 8 texts");
            return GO;
        }
        std::memcpy(texts[count++], t, sizeof t);
    }
    r.Next();
    // With n at 0 no random number is drawn and the first text is taken.
    const int pick = n ? RandomN(n) : 0;
    // n comes from the script and need not match the number of texts. With three texts a pick of 5
    // shows nothing, and an unfilled entry is never read.
    if (pick < count)
        if (SBtObjWork* self = r.Self()) BtPopupText(self, texts[pick], 0xFFFFFFFF);
    return GO;
}

int OpMapFadeOut(SRun& r) {
    BYTE mode = r.U8(), value = r.U8();
    int32_t ms = r.S32();
    if (r.fault) return GO;
    r.Next();
    // A negative time becomes 0 and so does not wrap round to a huge unsigned one.
    StartMapFadeOut(mode, value, ms > 0 ? static_cast<uint32_t>(ms) : 0);
    return GO;
}

int OpMapFadeIn(SRun& r) {
    int32_t ms = r.S32();
    if (r.fault) return GO;
    r.Next();
    StartMapFadeIn(ms > 0 ? static_cast<uint32_t>(ms) : 0);
    return GO;
}

int OpSound(SRun& r) {
    BYTE op = r.img[r.opPos];
    WORD n = r.U16();
    // Of the four codes that share this handler, only 0x65 has the extra byte, so only that one
    // may read it.
    BYTE v = op == 0x65 ? r.U8() : 0;
    if (r.fault) return GO;
    r.Next();
    if (op == 0x64)
        SoundEffectPlay(n, 0, 1, 0, 0);
    else if (op == 0x65)
        SoundEffectPlay(n, 1, 0, 0, v);
    else if (op == 0x66)
        SoundEffectStop(n);
    else
        PlayBattleVoice(n);
    return GO;
}

int OpCutIn(SRun& r) {
    char name[kFrameNameMax];
    if (!ReadText(r, name, sizeof name)) return GO;
    r.Next();
    // The sound is fixed and plays for every cut-in, whatever name the script gives.
    SoundEffectPlay(543, 0, 0, 0, 0);
    BtShowCutIn(name);
    return GO;
}

int OpCutInClear(SRun& r) {
    r.Next();
    ClearCutIns();
    return GO;
}

int OpSCraftChipLoad(SRun& r) {
    const BYTE index = r.U8();
    const FILE_ID chip = static_cast<FILE_ID>(r.S32());
    const FILE_ID pattern = static_cast<FILE_ID>(r.S32());
    if (r.fault) return GO;
    r.Next();
    LoadSCraftChip(r.Self(), index, chip, pattern);
    return GO;
}

int OpSCraftChipReset(SRun& r) {
    r.Next();
    // Both resets belong together: one covers the chip itself, the other its rebuilding.
    ResetSCraftChip();
    ResetRebuildSCraftChip();
    return GO;
}

int OpLetterbox(SRun& r) {
    BYTE v = r.U8();
    if (r.fault) return GO;
    r.Next();
    // Zero shows the bars and any other value hides them, the reverse of a usual on/off switch.
    if (v == 0)
        ShowLetterbox(0);
    else
        HideLetterbox();
    return GO;
}

int OpTimerPause(SRun& r) {
    BYTE v = r.U8();
    if (r.fault) return GO;
    r.Next();
    // Values other than 0 and 1 leave the timer as it is.
    if (v == 0) g_FrameTimer.Pause();
    if (v == 1) g_FrameTimer.Resume(0);
    return GO;
}

int OpTintStart(SRun& r) {
    int32_t ms = r.S32(), colour = r.S32(), mode = r.S32();
    BYTE a = r.U8();
    int32_t b = r.S32();
    if (r.fault) return GO;
    r.Next();
    StartScreenTint(static_cast<uint32_t>(ms), static_cast<uint32_t>(colour),
                    static_cast<uint32_t>(mode), a, b);
    return GO;
}

int OpTintEnd(SRun& r) {
    int32_t ms = r.S32();
    if (r.fault) return GO;
    r.Next();
    EndScreenTint(static_cast<uint32_t>(ms));
    return GO;
}

int OpSunShadow(SRun& r) {
    // The direction comes as three 16-bit thousandths, so 707 stands for 0.707.
    float dir[3];
    for (float& v : dir)
        v = static_cast<float>(r.S16()) * kMilli;
    BYTE v = r.U8();
    int32_t ms = r.S32();
    if (r.fault) return GO;
    r.Next();
    DebugTrace("cas_set_sun_shadow\n");
    SetSunLight(dir, v, static_cast<uint32_t>(ms));
    return GO;
}

int OpXModel(SRun& r) {
    BYTE sub = r.U8();
    BYTE slot = r.U8();
    if (r.fault) return GO;
    // Loading is the only sub-command with a text. The others share a layout of four numbers, so
    // the two forms must be read apart.
    if (sub == 1) {
        char name[kFrameNameMax];
        if (!ReadText(r, name, sizeof name)) return GO;
        r.Next();
        if (slot > 1 || !IsSafeGameName(name, false)) {
            DebugLogPrintf("BtScript: X-model [%s] in slot %u refused\n", name, slot);
            return GO;
        }
        LoadXModel(slot, name);
        return GO;
    }
    // All four numbers are read even where a sub-command uses one or none, because they are always
    // present and Next() has to land behind them.
    int32_t p[4];
    for (int32_t& v : p)
        v = r.S32();
    if (r.fault) return GO;
    // The slot is tested only after the numbers are read, so a bad slot skips the whole operation
    // and not just part of it.
    if (slot > 1) {
        r.Next();
        return GO;
    }
    // Sub-command 9 is the wait and has to be decided before Next(). Once the animation is over,
    // it falls into the default branch below and does nothing more.
    if (sub == 9 && IsXModelAnimating(slot, p[0] == 2 ? 1 : 0)) return YIELD;
    r.Next();
    switch (sub) {
    case 2:
        SetXModelTargetTime(slot, static_cast<uint32_t>(p[0]));
        break;
    case 4:
        FreeXModel(slot);
        break;
    case 5: {
        float v[3] = {p[1] * kMilli, p[2] * kMilli, p[3] * kMilli};
        // The first number is the position code and the other three the point in thousandths,
        // which is resolved in place before the model is moved.
        ResolvePosCode(r.Self(), r.Self(), static_cast<BYTE>(p[0]), v);
        SetXModelPos(slot, v[0], v[1], v[2]);
        break;
    }
    case 6:
        SetXModelTime(slot, static_cast<uint32_t>(p[0]));
        break;
    case 7:
        SetXModelColor(slot, static_cast<uint32_t>(p[0]), static_cast<uint32_t>(p[1]));
        break;
    case 10:
        SetXModelAnimStart(slot, static_cast<uint32_t>(p[0]));
        break;
    default: // 8 and the others: nothing
        break;
    }
    return GO;
}

int OpMessageWait(SRun& r) {
    // The byte is stepped over without use; the wait covers all pending messages.
    r.U8();
    if (r.fault) return GO;
    if (BtMessagesPending()) return YIELD;
    r.Next();
    return GO;
}

// The self unit's line in the current chain craft: spoken and shown over it, the thread's timer
// its time for a following wait; 0 without a line that has both a text and a voice.
int OpChainCall(SRun& r) {
    r.U8();
    if (r.fault) return GO;
    r.Next();
    // Set to 0 first, so that the early return below leaves no old time behind for a following
    // wait.
    r.t->fTimer = 0;
    SBtObjWork* self = r.Self();
    SChainCall call;
    if (!GetChainCall(self, &call) || !call.text || !call.voice) return GO;
    PlayBattleVoice(call.voice);
    // Without display work the popup is left out, but the voice still plays and the timer still
    // takes the line's time.
    if (self->pDisp) ShowBattlePopup(self->pDisp, call.text, call.ms);
    r.t->fTimer = call.ms;
    DebugLogPrintf("Battle: chain call of unit %d, %d ms\n", self->wNo, static_cast<int>(call.ms));
    return GO;
}

int OpAttachToFrame(SRun& r) {
    int8_t unit = r.S8();
    BYTE owner = r.U8();
    char frame[kLongFrameNameMax];
    if (!ReadText(r, frame, sizeof frame)) return GO;
    r.Next();
    // Only -1 has a special meaning here; the code for the current target is not translated.
    SBtObjWork* u = unit == -1 ? r.Self() : GetBtlUnit(unit);
    // Without an owner the frame text is still read, to keep the script position right, but it is
    // not passed on.
    if (u) BtAttachToFrame(u, owner, owner == BT_UNIT_NONE ? "" : frame);
    return GO;
}

} // namespace

// Start codes and the waits that go with them sit side by side. A wait relies on state left by the
// start, such as the handles, the open windows or the thread's timer, so a script has to run the
// start first.
void RegisterBtEffectOps(OpHandler* h) {
    h[0x12] = OpEffectLoad;
    h[0x13] = OpEffectRelease;
    h[0x14] = OpEffectSlotWait;
    h[0x15] = OpEffectWait;
    h[0x16] = OpEffectStop;
    h[0x17] = OpEffectStop;
    h[0x18] = OpEffectPut;
    h[0x19] = OpEffectPutFrame;
    h[0x1A] = OpEffectRunAhead;
    h[0x28] = OpPopupText;
    h[0x29] = OpPopupWait;
    h[0x2A] = OpTopText;
    h[0x2B] = OpTopTextWait;
    h[0x30] = OpSayRandom;
    h[0x5A] = OpMapFadeOut;
    h[0x5B] = OpMapFadeIn;
    h[0x64] = OpSound;
    h[0x65] = OpSound;
    h[0x66] = OpSound;
    h[0x67] = OpCutIn;
    h[0x69] = OpCutInClear;
    h[0x6A] = OpSCraftChipLoad;
    h[0x6B] = OpSCraftChipReset;
    h[0x77] = OpLetterbox;
    h[0x78] = OpTimerPause;
    h[0x7F] = OpTintStart;
    h[0x80] = OpTintEnd;
    h[0x86] = OpSunShadow;
    h[0x88] = OpSound;
    h[0x8E] = OpXModel;
    h[0x8F] = OpMessageWait;
    h[0x90] = OpChainCall;
    h[0x93] = OpAttachToFrame;
}
