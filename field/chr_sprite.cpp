/*
 * Draws field characters as textured quads and runs their fades and after-images. QueueFieldChrs
 * puts visible actors into the display lists, and DrawChrDispObject later picks the pattern,
 * colours and placement for each one. Fades and after-images keep their state in raw bytes of the
 * actor record, and UpdateChrEffects advances them. An after-image is a full copy of an actor in
 * g_ChrAfterImages that fades out and then frees its slot; flag 0x0080 marks a free slot
 * throughout.
 */
#include "field/chr_sprite.h"
#include "core/chip_pool.h"
#include "core/game_state.h"
#include "core/globals.h"
#include "core/settings.h"
#include "field/camera.h"
#include "field/colour_map.h"
#include "field/lights.h"
#include "field/map_cache.h"
#include "field/pending.h"
#include "render/device_objects.h"
#include "render/display_list.h"
#include "render/chip_texture.h"
#include "render/model_effects.h"
#include "render/obj_file.h"
#include "render/render_mode.h"
#include "render/state_cache.h"
#include "render/texture_cache.h"
#include "render/vec_math.h"
#include "script/scenario.h"

#include <cmath>
#include <cstring>
#include <functional>

SActorRecord g_ChrAfterImages[CHR_AFTER_IMAGES];

namespace {
// Written as record offsets minus 0xA8, the start of abyA8, so each can be compared with the
// record layout directly.
constexpr size_t OFS_FADE_ALPHA = 0xAC - 0xA8, OFS_FADE_RATE = 0xB0 - 0xA8,
                 OFS_COUNTDOWN = 0xB4 - 0xA8, OFS_INTERVAL = 0xB8 - 0xA8, OFS_FADE_MS = 0xBA - 0xA8;

// Goes through memcpy because the bytes have no type of their own. The caller must name the type
// that was stored, as nothing here checks it.
template <class T> T Get(const SActorRecord* a, size_t ofs) {
    T v;
    std::memcpy(&v, a->abyA8 + ofs, sizeof v);
    return v;
}
template <class T> void Put(SActorRecord* a, size_t ofs, T v) {
    std::memcpy(a->abyA8 + ofs, &v, sizeof v);
}

void SetColorAlpha(SActorRecord* a, DWORD alpha) {
    a->dwColor0 = (a->dwColor0 & 0x00FFFFFFu) | (alpha & 0xFF) << 24;
}

// Runs during static initialisation. Zeroed slots lack flag 0x0080 and would count as live images,
// so they have to be marked free before first use.
struct AfterImageInit {
    AfterImageInit() { ClearAfterImages(); }
} s_Init;

// Turns packed ARGB into red, green, blue, alpha: 0x80FF0000 becomes 1, 0, 0, 0.502.
void ToFloat(DWORD c, float out[4]) {
    out[0] = (float)((c >> 16) & 0xFF) / 255.f;
    out[1] = (float)((c >> 8) & 0xFF) / 255.f;
    out[2] = (float)(c & 0xFF) / 255.f;
    out[3] = (float)(c >> 24) / 255.f;
}
} // namespace

float GetChrFadeAlpha(const SActorRecord* a) {
    return Get<float>(a, OFS_FADE_ALPHA);
}
float GetChrFadeRate(const SActorRecord* a) {
    return Get<float>(a, OFS_FADE_RATE);
}
uint16_t GetChrAfterImageInterval(const SActorRecord* a) {
    return Get<uint16_t>(a, OFS_INTERVAL);
}

float GetCameraYaw() {
    const SCameraParam* p = g_Camera.Param();
    return p ? p->fYaw : 0.f;
}

uint16_t GetChrPattern(const SActorRecord* actor, float angle, float cameraYaw) {
    // Such an actor has patterns without facings, so the frame number is the pattern.
    if (actor->wFlags & 0x0002) return actor->wWalkFrame;
    // Half a sector is added so that each facing is centred on its direction. Angle 90 with yaw 0
    // gives 112, sector 2, facing 4; with walk frame 3 the pattern is 3 * 8 + 4 = 28.
    const float sum = angle + 22.5f - cameraYaw;
    // Converting a float outside the range of int is undefined, so huge or non-finite sums count
    // as 0.
    int d = std::isfinite(sum) && std::fabs(sum) < 2.0e9f ? (int)sum % 360 : 0;
    // The remainder keeps the sign in C++: angle 0 with yaw 90 gives -67, which becomes 293 and
    // then facing 0.
    if (d < 0) d += 360;
    const int facing = (d / 45 + 2) % 8;
    return (uint16_t)(actor->wWalkFrame * 8 + facing);
}

IDirect3DTexture8* GetChrChipTexture(const SActorRecord*, uint16_t chip, uint16_t pattern) {
    if (chip >= CHR_POOL_BASES) return nullptr;
    DWORD tiles = 0, patterns = 0;
    const uint16_t* tileData = GetChrChipData(chip, &tiles);
    const uint16_t* patData = GetChrPatData(chip, &patterns);
    if (!tileData || !patData || patterns == 0) return nullptr;
    // A pattern past those loaded would read beyond the chip's pattern table: a sheet with
    // fewer patterns shows them in turn.
    if (pattern >= patterns) pattern = (uint16_t)(pattern % patterns);
    // Each pattern takes 256 entries, so pattern 2 starts at entry 512.
    const int slot = GetChipTextureSlot((int16_t)pattern, (int16_t)chip, tileData,
                                        patData + (size_t)pattern * 256, tiles);
    if (slot < 0 || slot >= CHIP_TEXTURE_SLOTS) return nullptr;
    return g_pWorkTexture[CHIP_TEXTURE_FIRST + slot];
}

void QueueFieldChrs() {
    const float w = (float)g_nScreenWidth, h = (float)g_nScreenHeight;
    const int n = g_nActors < 0 ? 0 : (g_nActors > MAX_ACTOR ? MAX_ACTOR : g_nActors);
    for (int i = 0; i < n; ++i) {
        SActorRecord* a = &g_GameState.actor[i];
        // Skips records that are free (0x0080) or hidden (0x0008).
        if (a->wFlags & 0x0088) continue;
        const DWORD chr = a->dwChrIndex;
        // A character that a map object represents is drawn as that object.
        if (chr < MAX_CHR && g_GameState.chr[chr].wRideObject != 0xFFFF &&
            IsMapObjectLoaded(g_GameState.chr[chr].wRideObject))
            continue;
        D3DXVECTOR3 p(a->vPos[0], a->vPos[1], a->vPos[2]), s;
        ProjectToScreen(&p, &s, nullptr);
        // The margin of 128 pixels keeps sprites whose anchor is off the screen but whose edge may
        // show. Written as a negation, the test also drops NaN coordinates.
        if (!(s.x >= -128.f && s.x <= w + 128.f && s.y >= -128.f && s.y <= h + 128.f)) continue;
        g_DispObjList[(a->wFlags & 0x8000) ? 1 : 7].AddDispObjectChr(a);
    }
    for (int i = CHR_AFTER_IMAGES - 1; i >= 0; --i)
        if (!(g_ChrAfterImages[i].wFlags & 0x0080))
            g_DispObjList[7].AddDispObjectChr(&g_ChrAfterImages[i]);
}

void DrawChrDispObject(SActorRecord* a) {
    if (!a || !g_pD3DDevice) return;
    if (g_nModelDrawPass == MODEL_PASS_CUTOUT && (a->wFlags & 0x0200)) return;
    const bool noZ = (a->wFlags & 0x0800) != 0;
    SetRenderMode(RENDER_MODE_ALPHATEST | (noZ ? RENDER_MODE_NOZTEST : 0), true);
    SetRenderStateCached(D3DRS_ALPHATESTENABLE, TRUE);

    float angle = a->fDirection;
    if (const CObjFrame* f = GetAttachFrame(a->dwChrIndex)) angle += f->fYaw;
    const uint16_t pattern = GetChrPattern(a, angle, GetCameraYaw());
    IDirect3DTexture8* tex = GetChrChipTexture(a, (uint16_t)(a->wChipBase + a->wChip), pattern);
    g_TextureMngr.SetTexture(0, tex);
    SetStreamSourceCached(0, g_pChrSpriteVB, sizeof(SChrSpriteVertex));

    DWORD c1 = 0xFFFFFFFF, c2 = 0xFF000000;
    const bool inBattle = (g_GameState.dwState & GS_FLAG_IN_BATTLE) != 0;
    if (!inBattle && (g_dwFieldFlags & FIELD_FLAG_COLORMAP)) {
        if (g_pColorMap) g_pColorMap->GetColorMap(a->vPos[0], a->vPos[1], a->vPos[2], &c1, &c2);
        const DWORD alpha = a->dwColor0 & 0xFF000000u;
        // Both inputs carry the actor's alpha, so mixing them half and half changes the colour but
        // not the fade.
        c1 = LerpColor((c1 & 0x00FFFFFFu) | alpha, a->dwColor0, 0.5f);
        c2 = LerpColor((c2 & 0x00FFFFFFu) | (a->dwColor1 & 0xFF000000u), a->dwColor1, 0.5f);
    } else {
        c1 = a->dwColor0;
        c2 = a->dwColor1;
    }
    const bool unlit = (a->wFlags & 0x2000) != 0;
    if (!unlit) {
        GetLightColorAt(a->vPos[0], a->vPos[1], a->vPos[2], &c1, &c2);
    }

    // Anchor, scale, then the placement.
    const int f = pattern & 7;
    D3DXMATRIX anchor, scale, place, world;
    // The two byte arrays act as the anchor's pixel position in a 256-pixel sheet: 100 in the
    // first moves the quad (128 - 100) / 256 = 0.109 sideways. This happens before scaling, so the
    // anchor holds at any size.
    D3DXMatrixTranslation(&anchor, (128.f - (float)a->abyColorA[f]) / 256.f,
                          -(256.f - (float)a->abyColorB[f]) / 256.f, -0.3f);
    D3DXMatrixScaling(&scale, a->vScale[0] * 4.6f, a->vScale[1] * 4.6f, 1.f);
    D3DXMatrixMultiply(&world, &anchor, &scale);
    if (a->wFlags & 0x0100) {
        D3DXMATRIX tilt;
        D3DXMatrixRotationYawPitchRoll(&tilt, 0.f, 0.34906587f, 0.f);
        // The camera's billboard turns about y only, so the sprite stays upright but for the
        // 20-degree lean towards the eye.
        g_Camera.SetBillboardPos(a->vPos[0] + a->vOffset[0], a->vPos[1] + a->vOffset[1],
                                 a->vPos[2] + a->vOffset[2]);
        const D3DXMATRIX& bill = g_Camera.m_mBillboard;
        D3DXMatrixMultiply(&place, &tilt, &bill);
    } else {
        D3DXMATRIX rot, move;
        D3DXMatrixRotationYawPitchRoll(&rot, a->vAngle[0] * 0.017453292f,
                                       a->vAngle[1] * 0.017453292f, a->vAngle[2] * 0.017453292f);
        D3DXMatrixTranslation(&move, a->vPos[0], a->vPos[1], a->vPos[2]);
        D3DXMatrixMultiply(&place, &rot, &move);
    }
    D3DXMatrixMultiply(&world, &world, &place);

    // Draws the quad an extra time without depth test, so the figure shows through whatever covers
    // it. The normal draw below then paints over the parts in plain sight.
    if (!(g_GameState.dwState & GS_FLAG_NO_SILHOUETTE) && g_Config.ChrTrans == 1 &&
        (a->wFlags & 0x4000)) {
        SetRenderStateCached(D3DRS_ZENABLE, FALSE);
        SetRenderStateCached(D3DRS_ZWRITEENABLE, FALSE);
        SetRenderStateCached(D3DRS_ALPHAREF, 8);
        const float k1[4] = {0.f, 0.f, 0.f, 0.6666667f};
        const float k2[4] = {0.2509804f, 0.2509804f, 0.2509804f, 1.0f};
        SetChrShaderConstants2(&world, 0x1000, k1, k2, true);
        g_pD3DDevice->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    }
    SetRenderStateCached(D3DRS_ZENABLE, noZ ? FALSE : TRUE);
    SetRenderStateCached(D3DRS_ZWRITEENABLE,
                         g_nModelDrawPass == MODEL_PASS_AFTER_CHARACTERS ? FALSE : TRUE);
    float f1[4], f2[4];
    ToFloat(c1, f1);
    ToFloat(c2, f2);
    SetChrShaderConstants2(&world, unlit ? 0x1000 : 0, f1, f2, false);
    // The threshold follows the alpha, 192 for an opaque actor and 96 at half, so a fading sprite
    // is not rejected as a whole.
    if (g_nModelDrawPass == MODEL_PASS_CUTOUT)
        SetRenderStateCached(D3DRS_ALPHAREF, (DWORD)(f1[3] * 192.f));
    else
        SetRenderStateCached(D3DRS_ALPHAREF, 8);
    // Comes after the general depth-write setting because it overrides it: a translucent sprite
    // that wrote depth would hide what is drawn behind it later.
    if (f1[3] != 1.f) SetRenderStateCached(D3DRS_ZWRITEENABLE, FALSE);
    if (g_bCloudShadow && !g_bCloudShadowSuppressed) {
        SetCloudShadowStage();
        D3DXMATRIX t;
        D3DXMatrixTranspose(&t, &world);
        SetVertexShaderConstantCached(9, &t._11, 4);
    }
    g_pD3DDevice->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    SetTextureStageModulate();
}

// --- Fades ---

void FadeInChr(SActorRecord* a, uint32_t ms) {
    // Handled apart because the rate below divides by ms.
    if (ms == 0) {
        Put<float>(a, OFS_FADE_ALPHA, 255.f);
        Put<float>(a, OFS_FADE_RATE, 0.f);
        SetColorAlpha(a, 0xFF);
        return;
    }
    Put<float>(a, OFS_FADE_ALPHA, 0.f);
    Put<float>(a, OFS_FADE_RATE, 255.f / (float)ms);
    // The tiny first step puts the new alpha into the colour at once. A step of 0 would leave
    // alpha at 0, which UpdateChrFade takes as the end of the fade.
    UpdateChrFade(a, 0.1f);
}

void FadeOutChr(SActorRecord* a, uint32_t ms) {
    if (ms == 0) {
        Put<float>(a, OFS_FADE_ALPHA, 0.f);
        Put<float>(a, OFS_FADE_RATE, 0.f);
        SetColorAlpha(a, 0);
        return;
    }
    // Starts from the present alpha but uses the rate for a full 255, so an actor at 128 is gone
    // in about half the given time.
    Put<float>(a, OFS_FADE_ALPHA, (float)(a->dwColor0 >> 24));
    Put<float>(a, OFS_FADE_RATE, -255.f / (float)ms);
    UpdateChrFade(a, 0.1f);
}

bool IsChrFadeDone(const SActorRecord* a) {
    // An actor that never faded also has rate 0 and reads as done.
    return Get<float>(a, OFS_FADE_RATE) == 0.f;
}

void UpdateChrFade(SActorRecord* a, float ms) {
    const float rate = Get<float>(a, OFS_FADE_RATE);
    if (rate == 0.f) return;
    // The running value stays a float so that small steps add up: a fade over 5100 ms moves 0.8 in
    // 16 ms, which whole numbers would lose each time.
    float alpha = Get<float>(a, OFS_FADE_ALPHA) + rate * ms;
    float newRate = rate;
    if (alpha >= 255.f)
        alpha = 255.f, newRate = 0.f;
    else if (alpha <= 0.f || !(alpha == alpha))
        alpha = 0.f, newRate = 0.f;
    Put<float>(a, OFS_FADE_ALPHA, alpha);
    Put<float>(a, OFS_FADE_RATE, newRate);
    SetColorAlpha(a, (DWORD)alpha);
}

// --- After-images ---

void SetChrAfterImage(SActorRecord* a, uint16_t interval, uint16_t fade) {
    // With the countdown at 0, the first update that passes any time drops an image immediately.
    Put<float>(a, OFS_COUNTDOWN, 0.f);
    Put<uint16_t>(a, OFS_INTERVAL, interval);
    Put<uint16_t>(a, OFS_FADE_MS, fade);
}

void StopChrAfterImage(SActorRecord* a) {
    Put<uint16_t>(a, OFS_INTERVAL, 0);
    Put<uint16_t>(a, OFS_FADE_MS, 0);
}

void UpdateChrAfterImage(SActorRecord* a, float ms) {
    const uint16_t interval = Get<uint16_t>(a, OFS_INTERVAL);
    if (interval == 0) return;
    float left = Get<float>(a, OFS_COUNTDOWN) - ms;
    // One image at most per update, and the overshoot is not carried over: with interval 100 and
    // steps of 16 ms, the next image comes after seven steps, at 112 ms.
    if (left < 0.f) {
        left = (float)interval;
        AddAfterImage(a);
    }
    Put<float>(a, OFS_COUNTDOWN, left);
}

void AddAfterImage(const SActorRecord* a) {
    // When no slot is free the loop runs out and the image is simply not made.
    for (int i = CHR_AFTER_IMAGES - 1; i >= 0; --i) {
        SActorRecord& s = g_ChrAfterImages[i];
        if (!(s.wFlags & 0x0080)) continue;
        s = *a;
        s.wFlags &= (WORD)~0x0088u;
        StopChrAfterImage(&s); // a copy leaves no images of its own
        // The time is read from the source actor because the line above has just cleared it in the
        // copy. A time of 0 leaves alpha 0, and UpdateAfterImages then frees the slot.
        FadeOutChr(&s, Get<uint16_t>(a, OFS_FADE_MS));
        return;
    }
}

void UpdateAfterImages(float ms) {
    for (int i = CHR_AFTER_IMAGES - 1; i >= 0; --i) {
        SActorRecord& s = g_ChrAfterImages[i];
        if (s.wFlags & 0x0080) continue;
        UpdateChrFade(&s, ms);
        if (Get<float>(&s, OFS_FADE_ALPHA) <= 0.f) {
            // Clearing also wipes the free mark, so it must be set again afterwards.
            std::memset(&s, 0, sizeof s);
            s.wFlags = 0x0080;
        }
    }
}

void ClearAfterImages() {
    for (SActorRecord& s : g_ChrAfterImages) {
        std::memset(&s, 0, sizeof s);
        s.wFlags = 0x0080;
    }
}

int CountAfterImages() {
    int n = 0;
    for (const SActorRecord& s : g_ChrAfterImages)
        n += (s.wFlags & 0x0080) ? 0 : 1;
    return n;
}

void UpdateChrEffects(float ms) {
    const SActorRecord* base = g_GameState.actor;
    // std::less gives a defined order even for pointers into different objects, where the plain
    // operators do not. A player record outside the table makes the walk start at 0.
    const bool inTable = g_pPlayerActor &&
                         std::less_equal<const SActorRecord*>()(base, g_pPlayerActor) &&
                         std::less<const SActorRecord*>()(g_pPlayerActor, base + MAX_ACTOR);
    const int first = inTable ? (int)(g_pPlayerActor - base) : 0;
    const int count = GetMonsterChrBase();
    // Covers count records from the player on: first 5 and count 8 run from 12 down to 5. The
    // bounds test inside drops indices that leave the table.
    for (int i = first + count - 1; i >= first; --i) {
        if (i < 0 || i >= MAX_ACTOR) continue;
        SActorRecord* a = &g_GameState.actor[i];
        if (a->wFlags & 0x0088) continue;
        // Comes before the fade, so a new image copies the alpha the actor had before this step.
        UpdateChrAfterImage(a, ms);
        UpdateChrFade(a, ms);
    }
    UpdateAfterImages(ms);
}
