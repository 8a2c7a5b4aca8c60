/*
 * Copies a chip unit's current look into a field character record and hands it to the field's
 * after-image pool at a set interval. Starting and stopping only write the interval, fade time and
 * countdown in the unit's display record, where an interval of 0 means off. The per-slot update
 * runs the countdown, and once it drops below zero builds the record and passes it on. The builder
 * repeats the choices DrawBtlUnitProc makes for angle, pattern and alpha, so a change there has to
 * be made here too.
 */
#include "battle/unit_after_image.h"

#include "battle/battle_load.h"
#include "battle/battle_unit.h"
#include "battle/unit_display.h"
#include "core/game_state.h"
#include "field/chr_sprite.h"
#include "render/obj_file.h"
#include <cmath>
#include <cstring>

namespace {

constexpr WORD kFixedPattern = 0x0002, kUnlit = 0x2000; // field character flags

// A field sprite's anchor pixel that puts the quad where the battle's own anchor does: the field
// counts 256 pixels a sheet from 128, the battle 255 from 127.
BYTE FieldAnchorX(BYTE a) {
    // Anchor 127 maps to 128. The ends need the clamp or the rounding: 0 gives 0.502, stored as 1,
    // and 255 gives 256.5, clamped to 255.
    const float v = 128.0f - (127.0f - a) * 256.0f / 255.0f;
    return static_cast<BYTE>(std::lround(v < 0 ? 0.0f : v > 255 ? 255.0f : v));
}
BYTE FieldAnchorY(BYTE b) {
    // 0 stays 0, while 255 gives 256 and is clamped to 255 so that it fits the byte.
    const float v = 256.0f - (255.0f - b) * 256.0f / 255.0f;
    return static_cast<BYTE>(std::lround(v < 0 ? 0.0f : v > 255 ? 255.0f : v));
}

} // namespace

void SetBtlUnitAfterImage(SBtObjWork* unit, WORD interval, WORD fade) {
    if (!unit || !unit->pDisp) return;
    SBtDispWork& d = *unit->pDisp.v;
    // A countdown of zero lets the next update with a positive step leave an image at once instead
    // of after a full interval.
    d.fAfterImageLeft = 0.0f;
    d.wAfterImageInterval = interval;
    d.wAfterImageFade = fade;
}

void StopBtlUnitAfterImage(SBtObjWork* unit) {
    if (!unit || !unit->pDisp) return;
    unit->pDisp->wAfterImageInterval = 0;
    unit->pDisp->wAfterImageFade = 0;
}

bool GetBtlUnitActorImage(int slot, SActorRecord* out) {
    if (slot < 0 || slot >= BT_DISP_UNITS || !out) return false;
    const SBtDispWork& d = g_BtDispWork[slot];
    if (!d.pUnit || !IsUnitPresent(*d.pUnit) || (d.wDispFlags2 & DISP2_HAS_MODELS)) return false;
    const WORD cache = d.awChipIndex[d.wDispKind < BT_UNIT_CHIPS ? d.wDispKind : 0];
    const int base = cache == 0xFFFF ? 0xFFFF : GetBtChipBase(cache);
    if (base < 0 || base >= 0xFFFF) return false;
    std::memset(out, 0, sizeof *out);
    std::memcpy(out->szName, d.szName, sizeof out->szName);
    out->szName[sizeof out->szName - 1] = 0;
    // The pattern of this moment, kept; the battle lights its units itself.
    float angle = d.fFacing;
    for (int e = 0; e < BT_ATTACH_ENTRIES; ++e)
        if (g_UnitAttach.awUnit[e] == slot && g_UnitAttach.apFrame[e])
            angle += g_UnitAttach.apFrame[e]->fYaw;
    // Worked on as a copy, so the frame's yaw never gets into the unit's own facing.
    SBtDispWork facing = d;
    facing.fFacing = angle;
    const float yaw = GetCameraYaw();
    const int pattern = GetBtlUnitPattern(&facing, yaw);
    out->wFlags = kFixedPattern | kUnlit;
    out->wWalkFrame = static_cast<WORD>(pattern);
    out->wChipBase = static_cast<WORD>(base);
    out->wChrId = 0xFF;
    const float a = d.fAlpha < 0 ? 0.0f : d.fAlpha > 255 ? 255.0f : d.fAlpha;
    // Both alphas count: 0x80 in the colour with fAlpha 127.5 gives 128 x 127.5 / 255 = 64.
    const DWORD alpha = static_cast<DWORD>((d.adwColor[0] >> 24) * a / 255.0f);
    out->dwColor0 = (d.adwColor[0] & 0x00FFFFFF) | alpha << 24;
    out->dwColor1 = d.adwColor[1];
    // The battle draws the quad at the position plus the display offset, turned to the camera
    // (or by its own facing) and tilted.
    for (int k = 0; k < 3; ++k)
        out->vPos[k] = d.vPos[k] + d.vOffset[k];
    const int dir = pattern & 7;
    // Only the anchor of the direction shown is filled in; the other entries stay zero from the
    // memset.
    out->abyColorA[dir] = FieldAnchorX(d.abyMotionA[dir]);
    out->abyColorB[dir] = FieldAnchorY(d.abyMotionB[dir]);
    out->vScale[0] = d.vScale[0] * d.fScale;
    out->vScale[1] = d.vScale[1] * d.fScale;
    out->vScale[2] = 1.0f;
    const bool own = (d.wDispFlags & DISP_KEEP_FACING) || (d.wDispFlags2 & 0x08);
    out->vAngle[0] = own ? angle : yaw;
    out->vAngle[1] = d.fTilt;
    out->fDirection = angle;
    out->dwChrIndex = 0xFFFFFFFF; // attached to no map-object frame
    return true;
}

void UpdateBtlUnitAfterImage(int slot, float ms) {
    if (slot < 0 || slot >= BT_DISP_UNITS) return;
    SBtDispWork& d = g_BtDispWork[slot];
    if (d.wAfterImageInterval == 0) return;
    d.fAfterImageLeft -= ms;
    if (d.fAfterImageLeft >= 0.0f) return;
    // Reloaded before the image is built, so a slot that yields none waits a full interval too. A
    // long step leaves one image, not several.
    d.fAfterImageLeft = d.wAfterImageInterval;
    SActorRecord image;
    if (!GetBtlUnitActorImage(slot, &image)) return;
    SetChrAfterImage(&image, d.wAfterImageInterval, d.wAfterImageFade);
    AddAfterImage(&image);
}
