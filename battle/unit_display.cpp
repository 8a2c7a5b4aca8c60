/*
 * Turns the display records in g_BtDispWork into what the screen shows of the battle units, and
 * offers the battle rules small calls that change those records. UpdateUnitDisplay settles
 * colours, after-images and model poses; QueueUnitDisplay enters the visible units in the
 * depth-sorted list, and DrawBtlUnitProc draws one of them as a model or as a textured quad. Blob
 * shadows are drawn separately in DrawUnitChips. g_UnitAttach ties units to model frames, which
 * supply a position and an extra yaw. Fades run in the display record and reach the figure through
 * fAlpha, which scales the alpha of its first colour.
 */
#include "battle/unit_display.h"
#include "render/effect_model.h"

#include "battle/battle.h"
#include "battle/battle_load.h"
#include "battle/condition.h"
#include "battle/condition_message.h"
#include "battle/draw_bar.h"
#include "battle/screen_geometry.h"
#include "battle/unit_after_image.h"
#include "core/chip_pool.h"
#include "core/game_state.h"
#include "core/globals.h"
#include "core/inventory.h"
#include "core/settings.h"
#include "field/camera.h"
#include "field/chr_shadow.h"
#include "field/chr_sprite.h"
#include "field/frame_draw.h"
#include "render/device_mngr.h"
#include "render/device_objects.h"
#include "render/display_list.h"
#include "render/model_effects.h"
#include "render/obj_file.h"
#include "render/render_mode.h"
#include "render/state_cache.h"
#include "render/texture_cache.h"
#include "render/vec_math.h"
#include <cmath>
#include <cstring>

// Parallel arrays, one index per attachment. The frame pointers are cached and point into the
// owner's model, so RebuildUnitAttach has to look them up again by name once models have changed.
SBtUnitAttach g_UnitAttach;
DWORD g_dwBtUnitsDrawn;

namespace {
// True while adwSavedColor holds the undimmed colours that the next UpdateUnitDisplay has to put
// back.
bool s_bDimmed;
}

namespace {
constexpr float DEG = 0.017453292f;

bool Used(const SBtDispWork& d) {
    return !(d.wDispFlags & DISP_HIDDEN) && d.pUnit && IsUnitPresent(*d.pUnit);
}
// In the dark DrawUnitChips draws no shadows and DrawBtlUnitProc paints units in one near-black
// colour.
bool Dark() {
    return (g_GameState.dwFlags2 & 0x01) && !CheckEquipItem336(255);
}
// Unpacks an ARGB colour into red, green, blue, alpha order from 0 to 1, so 0x22 becomes 34 / 255,
// about 0.133.
void ToFloat(DWORD c, float out[4]) {
    out[0] = static_cast<float>((c >> 16) & 0xFF) / 255.f;
    out[1] = static_cast<float>((c >> 8) & 0xFF) / 255.f;
    out[2] = static_cast<float>(c & 0xFF) / 255.f;
    out[3] = static_cast<float>(c >> 24) / 255.f;
}
// Mixes all four channels, alpha included, and cuts off the fraction: 255 towards 0 at 0.7 leaves
// 76.5, stored as 76.
DWORD Blend(DWORD c, DWORD to, float k) {
    DWORD out = 0;
    for (int s = 0; s < 32; s += 8) {
        const float a = static_cast<float>((c >> s) & 0xFF), b = static_cast<float>((to >> s) & 0xFF);
        out |= (static_cast<DWORD>(a + (b - a) * k) & 0xFF) << s;
    }
    return out;
}
// The fixed ring of the burden condition: 25 points round the unit's feet.
void DrawBurdenRing(const SBtDispWork& d) {
    SShadowVertex v[26];
    // The 26th vertex wraps back to angle 0, which closes the strip: 25 segments need 26 points.
    for (int k = 0; k <= 25; ++k) {
        const float a = static_cast<float>(k % 25) * (6.2831853f / 25.0f);
        v[k] = {d.vPos[0] + std::cos(a) * 0.6f, d.vPos[1] + 0.06f, d.vPos[2] + std::sin(a) * 0.6f,
                0xFFAA44FF, 0.f, 0.f};
    }
    D3DXMATRIX id;
    D3DXMatrixIdentity(&id);
    SetTransformCached(D3DTS_WORLD, &id);
    SetVertexShaderCached(FVF_SHADOW_VERTEX);
    g_TextureMngr.SetTexture(0, nullptr);
    g_pD3DDevice->DrawPrimitiveUP(D3DPT_LINESTRIP, 25, v, sizeof v[0]);
}
void DrawBlob(const SBtDispWork& d, DWORD colour, int mode) {
    // Mode 1 draws at half strength, for example 0xA0 becomes 0x50.
    const DWORD alpha = (colour >> 24) / (mode == 1 ? 2u : 1u);
    const DWORD c = alpha << 24 | (colour & 0x00FFFFFF);
    // Half the quad's width: a radius of 0.5 at scale 1 gives 0.6, and a unit without a radius
    // gets 0.45 x 1.2 = 0.54.
    const float s = (d.pUnit && d.pUnit->fRadius > 0 ? d.pUnit->fRadius : 0.45f) * d.fScale * 1.2f;
    // In draw mode 3 the shadow has its own x and z, but its height still comes from the unit's
    // position.
    const float* p = d.byDrawMode == 3 ? d.vShadowPos : d.vPos;
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, p[0], d.vPos[1], p[2]);
    SetTransformCached(D3DTS_WORLD, &m);
    SetVertexShaderCached(FVF_SHADOW_VERTEX);
    g_TextureMngr.SetTexture(0, g_pWorkTexture[WORK_TEXTURE_SYSTEM]);
    const float y = 0.051f;
    const SShadowVertex v[4] = {{-s, y, s, c, 0.f, 0.5f},
                                {s, y, s, c, 0.25f, 0.5f},
                                {-s, y, -s, c, 0.f, 0.75f},
                                {s, y, -s, c, 0.25f, 0.75f}};
    g_pD3DDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof v[0]);
    ++(mode == 1 ? g_ShadowStats.halfBlobs : g_ShadowStats.blobs);
}
CObjFile* OwnerModel(int owner) {
    if (owner >= 0 && owner < BT_UNIT_COUNT) return g_BtDispWork[owner].apModel[0];
    return nullptr; // X-model slots keep their models to themselves
}
// Searches depth first and returns the first exact, case-sensitive match. The result points into
// the model's own tree and must not outlive the model.
CObjFrame* FindFrame(CObjFrame* f, const char* name) {
    if (!f) return nullptr;
    if (std::strcmp(f->szName, name) == 0) return f;
    for (CObjFrame& c : f->children)
        if (CObjFrame* r = FindFrame(&c, name)) return r;
    return nullptr;
}
} // namespace

CObjFrame* FindBtlModelFrame(int owner, const char* name) {
    if (!name || !*name) return nullptr;
    CObjFile* m = nullptr;
    if (owner == BT_XMODEL_OWNER) {
        m = GetXModel(0);
    } else if (owner >= 0 && owner < BT_UNIT_COUNT) {
        const SBtDispWork& d = g_BtDispWork[owner];
        // Looks in the model of the current motion set and falls back to the first one when the
        // set is out of range or its slot is empty. OwnerModel, used for attachments, takes the
        // first model regardless.
        m = d.apModel[d.wMotionSet < BT_UNIT_MODELS ? d.wMotionSet : 0];
        if (!m) m = d.apModel[0];
    }
    return m ? FindFrame(&m->root, name) : nullptr;
}

int GetBtlUnitPattern(const SBtDispWork* d, float cameraYaw) {
    // The added 22.5 degrees centre each 45-degree sector on its direction. Facing 90 with camera
    // 0 gives 112, sector 2, direction 4; with motion 3 the pattern is 3 x 8 + 4 = 28.
    const float sum = d->fFacing + 22.5f - cameraYaw;
    // Infinite, NaN or huge sums are taken as 0, because converting them to int is undefined.
    int a = std::isfinite(sum) && std::fabs(sum) < 2.0e9f ? static_cast<int>(sum) % 360 : 0;
    // The remainder keeps its sign: facing 0 with camera 90 gives -67, which becomes 293, sector 6
    // and direction 0.
    if (a < 0) a += 360;
    const int facing = (a / 45 + 2) % 8;
    return static_cast<int>(d->dwMotion & 0xFF) * 8 + facing;
}

// Bit 0x08 keeps the blob at every quality, at half strength once the quality reaches 2 (bit 0x02)
// or 1 (bit 0x01 alone). Without it the blob appears only at quality 0. So 0x0A gives 0 at quality
// 1 and 1 at quality 2, while 0x00 gives -1 at quality 1.
int GetBtlShadowMode(BYTE b, int q) {
    if (b & 0x08) {
        if (((b & 0x02) && q >= 2) || (!(b & 0x02) && (b & 0x01) && q >= 1)) return 1;
        return 0;
    }
    return q == 0 ? 0 : -1;
}

void CBattle::QueueUnitDisplay() {
    for (int i = 0; i < BT_DISP_UNITS; ++i) {
        SBtDispWork& d = g_BtDispWork[i];
        if (!Used(d) || (d.wDispFlags & 0x88) || (d.wDispFlags2 & DISP2_NOT_DRAWN) ||
            d.fAlpha == 0.0f)
            continue;
        D3DXVECTOR3 p(d.vPos[0], d.vPos[1], d.vPos[2]);
        // The list receives the ChrWork entry of the same index, so display slot i and ChrWork[i]
        // must belong to the same unit. The position passed leaves out vOffset, which is added
        // only when drawing.
        g_DispObjList[7].AddDispObject(DISP_KIND_BTCHR, &ChrWork[i], &p, 0);
    }
    for (int i = CHR_AFTER_IMAGES - 1; i >= 0; --i)
        if (!(g_ChrAfterImages[i].wFlags & 0x0080))
            g_DispObjList[7].AddDispObjectChr(&g_ChrAfterImages[i]);
}

void DrawBtlUnitProc(SBtObjWork* unit) {
    if (!unit || !unit->pDisp || !g_pD3DDevice) return;
    if (g_Battle.m_byScreenEffect == 1) return;
    SBtDispWork& d = *unit->pDisp.v;
    DWORD colour = d.adwColor[0];
    // Units without DISP_IN_USE vanish in the dark. The others lose their own first colour but
    // still fade with fAlpha.
    if (Dark()) {
        if (!(d.wDispFlags & DISP_IN_USE)) return;
        colour = 0xFF222222;
    }
    if (unit->wFlags2 & 0x0080) return;
    if (d.wDispFlags2 & DISP2_HAS_MODELS) {
        // A model draws in the opaque and cut-out passes of the list and is skipped in the others.
        if (g_nModelDrawPass != MODEL_PASS_OPAQUE && g_nModelDrawPass != MODEL_PASS_CUTOUT) return;
        const int slot = static_cast<int>(d.wMotionSet);
        CObjFile* m = d.apModel[slot < BT_UNIT_MODELS ? slot : 0];
        if (!m) return;
        float c[4];
        ToFloat(colour, c);
        m->root.SetColor(c[0], c[1], c[2], c[3] * d.fAlpha / 255.0f);
        SetRenderMode(RENDER_MODE_ALPHATEST, true);
        // the cut-out pass of the list would draw only the model's cut-out subsets: the whole
        // model draws as in the opaque pass
        const int pass = g_nModelDrawPass;
        g_nModelDrawPass = MODEL_PASS_OPAQUE;
        m->Draw(g_pD3DDevice, 1);
        g_nModelDrawPass = pass;
        ++g_dwBtUnitsDrawn;
        return;
    }
    // a chip figure
    SetRenderMode(RENDER_MODE_ALPHATEST, true);
    SetRenderStateCached(D3DRS_ALPHATESTENABLE, TRUE);
    // The yaw of each frame the unit is attached to is added to its facing, so a figure carried by
    // a turning model shows the matching direction.
    float angle = d.fFacing;
    for (int e = 0; e < BT_ATTACH_ENTRIES; ++e)
        if (g_UnitAttach.awUnit[e] == unit->wNo && g_UnitAttach.apFrame[e])
            angle += g_UnitAttach.apFrame[e]->fYaw;
    SBtDispWork facing = d;
    facing.fFacing = angle;
    const int pattern = GetBtlUnitPattern(&facing, GetCameraYaw());
    const WORD cache = d.awChipIndex[d.wDispKind < BT_UNIT_CHIPS ? d.wDispKind : 0];
    const int base = cache == 0xFFFF ? 0xFFFF : GetBtChipBase(cache);
    IDirect3DTexture8* tex = nullptr;
    if (g_nModelDrawPass != MODEL_PASS_SHADOW && base != 0xFFFF)
        tex = GetChrChipTexture(nullptr, static_cast<uint16_t>(base), static_cast<uint16_t>(pattern));
    g_TextureMngr.SetTexture(0, tex);
    // Half way to the tint: a red of 255 becomes (255 + 136) / 2 = 195.
    if (HasCondition(unit, CONDITION_BURDEN)) colour = Blend(colour, 0xFF8844AA, 0.5f);
    SetStreamSourceCached(0, g_pChrSpriteVB, sizeof(SChrSpriteVertex));
    const int dir = pattern & 7;
    D3DXMATRIX anchor, scale, place, world;
    // the motion pair of the facing places the figure on its anchor
    D3DXMatrixTranslation(&anchor, (127.0f - d.abyMotionA[dir]) / 255.0f,
                          (d.abyMotionB[dir] - 255.0f) / 255.0f, -0.3f);
    D3DXMatrixScaling(&scale, d.vScale[0] * 4.6f * d.fScale, d.vScale[1] * 4.6f * d.fScale, 1.f);
    D3DXMatrixMultiply(&world, &anchor, &scale);
    // Figures that keep their facing turn by their own angle. The rest are tilted first and then
    // turned to the camera, so the tilt stays relative to the view.
    if ((d.wDispFlags & DISP_KEEP_FACING) || (d.wDispFlags2 & 0x08)) {
        D3DXMatrixRotationYawPitchRoll(&place, angle * DEG, d.fTilt * DEG, 0.f);
    } else {
        D3DXMATRIX tilt;
        D3DXMatrixRotationX(&tilt, d.fTilt * DEG);
        D3DXMATRIX bill;
        // Taken at the origin because the translation row is written below, once for both
        // branches.
        GetBtlBillboard(&bill, 0, 0, 0);
        D3DXMatrixMultiply(&place, &tilt, &bill);
    }
    place._41 = d.vPos[0] + d.vOffset[0];
    place._42 = d.vPos[1] + d.vOffset[1];
    place._43 = d.vPos[2] + d.vOffset[2];
    D3DXMatrixMultiply(&world, &world, &place);
    float f1[4], f2[4];
    ToFloat(colour, f1);
    ToFloat(d.adwColor[1], f2);
    f1[3] *= d.fAlpha / 255.0f;
    SetRenderStateCached(D3DRS_ZENABLE, TRUE);
    // A translucent figure leaves the depth buffer alone, so that it does not hide what is drawn
    // behind it later.
    SetRenderStateCached(D3DRS_ZWRITEENABLE, f1[3] < 1.0f ? FALSE : TRUE);
    SetRenderStateCached(D3DRS_ALPHAREF, 8);
    const DWORD flags = (g_nModelDrawPass == MODEL_PASS_CUTOUT ? 0x1002u : 0x1402u) |
                        ((d.wDispFlags2 & 0x04) ? 0x20u : 0u);
    SetChrShaderConstants2(&world, flags & 0x1000, f1, f2, true);
    g_pD3DDevice->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    SetTextureStageModulate();
    if (d.byBurden == 1) DrawBurdenRing(d);
    ++g_dwBtUnitsDrawn;
}

// Draws blob shadows, not the figures. The first pass lays down black blobs as GetBtlShadowMode
// decides; the second adds tinted ones when the quality is not 0. Both use the same visibility
// test.
void CBattle::DrawUnitChips() {
    if (!g_pD3DDevice) return;
    const int q = g_Config.ShadowQuality;
    if (Dark()) return;
    SetViewTransform();
    SetRenderMode(RENDER_MODE_NOZWRITE, true);
    SetRenderStateCached(D3DRS_ALPHABLENDENABLE, TRUE);
    SetRenderStateCached(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    SetRenderStateCached(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    auto drawable = [](const SBtDispWork& d) {
        return Used(d) && !(d.wDispFlags & 0x88) && !(d.wDispFlags2 & DISP2_NOT_DRAWN) &&
               (d.wDispFlags & 0x01) && d.fAlpha != 0.0f;
    };
    for (int i = 0; i < BT_DISP_UNITS; ++i) {
        const SBtDispWork& d = g_BtDispWork[i];
        if (!drawable(d)) continue;
        const int mode = GetBtlShadowMode(d.byDisp0, q);
        if (mode < 0) continue;
        DWORD c = 0xA0000000;
        // The blob's strength follows fBurden in thousandths: 1000 gives the full 0xA0 and 500
        // gives 0x50.
        if (d.byBurden == 3) c = static_cast<DWORD>(0xA0 * (d.fBurden * 0.001f)) << 24;
        DrawBlob(d, c, mode);
    }
    if (q != 0)
        for (int i = 0; i < BT_DISP_UNITS; ++i) {
            const SBtDispWork& d = g_BtDispWork[i];
            // Units with shadow bit 0x02 get no tinted blob. GetBtlModelShadowUnit picks its model
            // from units with that same bit.
            if (!drawable(d) || (d.byDisp0 & 0x02)) continue;
            DrawBlob(d, (d.adwColor[1] & 0x00FFFFFF) | 0x50000000, 0);
        }
    D3DXMATRIX id;
    // DrawBlob leaves the world matrix at the last unit, so it is reset for whatever draws next.
    D3DXMatrixIdentity(&id);
    SetTransformCached(D3DTS_WORLD, &id);
}

// Restores, dims, marks and then places, in that order. While dimming lasts, the saved colours
// replace the current ones at each call, so a change made to adwColor in between is lost.
void UpdateUnitDisplay(float step) {
    CBattle& b = g_Battle;
    // the colours dimmed last frame come back first, so dimming never compounds
    if (s_bDimmed)
        for (SBtDispWork& d : g_BtDispWork)
            d.adwColor[0] = d.adwSavedColor[0], d.adwColor[1] = d.adwSavedColor[1];
    s_bDimmed = b.m_nPhase == 13 || b.m_nPhase == 29;
    if (s_bDimmed) {
        for (int i = BT_DISP_UNITS - 1; i >= 0; --i) {
            SBtDispWork& d = g_BtDispWork[i];
            d.adwSavedColor[0] = d.adwColor[0], d.adwSavedColor[1] = d.adwColor[1];
            // Opaque white becomes 0xFF4C4C4C, since 255 keeps 30 percent, cut to 76.
            d.adwColor[0] = Blend(d.adwColor[0] | 0xFF000000, 0xFF000000, 0.7f) |
                            (d.adwColor[0] & 0xFF000000);
            d.adwColor[1] = Blend(d.adwColor[1], 0xFF000000, 0.7f);
        }
        auto restore = [](SBtObjWork* u) {
            if (!u) return;
            SBtDispWork& d = *u->pDisp.v;
            d.adwColor[0] = d.adwSavedColor[0], d.adwColor[1] = d.adwSavedColor[1];
        };
        SBtObjWork* actor = GetBtlUnit(b.m_nActor);
        // The acting unit gets its colours back unless its action state is 9.
        if (actor && actor->wActState != 9) restore(actor);
        // Both highlight lists end at their first null entry.
        for (SBtObjWork* u : b.m_apHighlightUnit) {
            if (!u) break;
            restore(u);
        }
        for (SBtObjWork* u : b.m_apHighlight2) {
            if (!u) break;
            restore(u);
        }
        if (actor)
            for (int k = 0; k < actor->byTargetCount && k < BT_TARGETS; ++k) {
                SBtObjWork* t = GetBtlUnit(actor->awTarget[k]);
                if (!t || (t == b.m_pRememberedTarget && (t->wFlags2 & UNIT2_UNTARGETABLE)))
                    continue;
                SBtDispWork& d = *t->pDisp.v;
                d.adwColor[0] = d.adwSavedColor[0];
                // Targets stand out through the second colour, blue for the party side and red for
                // the others. This runs after the highlights are restored, so a highlighted target
                // is still marked.
                d.adwColor[1] = (t->wFlags & SIDE_PARTY) ? 0xFF0000FF : 0xFFFF0000;
            }
    }
    for (int i = 0; i < BT_DISP_UNITS; ++i) {
        SBtDispWork& d = g_BtDispWork[i];
        if (!Used(d)) continue;
        // Computed before the not-drawn test, so units that are not drawn have a current model
        // position as well.
        for (int a = 0; a < 3; ++a)
            d.vModelPos[a] = d.vPos[a] + d.vOffset[a];
        if (d.wDispFlags & DISP_NOT_DRAWN) continue;
        // Runs after the dimming, so an after-image copies the colours the unit shows in this
        // frame.
        UpdateBtlUnitAfterImage(i, step);
        PlaceUnitModel(i, step);
    }
}

// Sets up a fade from 255 down to 0; 500 ms gives a rate of -0.51 per ms. Callers that want
// another start or direction overwrite fValue and fRate after this call.
void StartUnitFade(int slot, int k, float ms) {
    if (slot < 0 || slot >= BT_DISP_UNITS || k < 0 || k > 1) return;
    SBtDispWork& d = g_BtDispWork[slot];
    SBtUnitFade& f = d.aFade[k];
    if (ms <= 0.0f) {
        f.byActive = 0;
        f.fValue = 0.0f;
        d.wDispFlags2 &= ~DISP2_FADING;
        return;
    }
    f.byActive = 1;
    f.byFlags &= ~UNIT_FADE_DONE;
    f.fValue = 255.0f;
    f.fRate = -255.0f / ms;
    f.dwColor = d.adwColor[0];
    d.wDispFlags2 |= DISP2_FADING;
}

// Moves each running fade and holds it at 0 or 255. Reaching 0 sets UNIT_FADE_DONE, reaching 255
// zeroes the rate; BtIsUnitFadeDone accepts either. The final value is still written out in that
// same call.
void UpdateUnitFades(float step) {
    for (int i = BT_DISP_UNITS - 1; i >= 0; --i) {
        SBtDispWork& d = g_BtDispWork[i];
        if ((d.wDispFlags & DISP_HIDDEN) || !(d.wDispFlags2 & DISP2_FADING)) continue;
        for (SBtUnitFade& f : d.aFade) {
            if (!f.byActive || (f.byFlags & UNIT_FADE_DONE)) continue;
            f.fValue += step * f.fRate;
            if (f.fValue >= 255.0f) {
                f.fValue = 255.0f, f.fRate = 0.0f;
                d.wDispFlags2 &= ~DISP2_FADING;
            } else if (f.fValue <= 0.0f) {
                f.fValue = 0.0f;
                f.byFlags |= UNIT_FADE_DONE;
            }
            const DWORD v = static_cast<DWORD>(f.fValue) & 0xFF;
            // Only sub-record 0 drives the unit's alpha. Sub-record 1 changes nothing but its own
            // colour, which DrawUnitGhosts draws.
            if (&f == &d.aFade[0]) d.fAlpha = f.fValue;
            // With the grey flag the value replaces red, green and blue and the alpha stays;
            // otherwise it replaces only the alpha. A value of 128 gives 0x808080 or an alpha of
            // 0x80.
            if (f.byFlags & UNIT_FADE_GREY)
                f.dwColor = (f.dwColor & 0xFF000000) | v << 16 | v << 8 | v;
            else
                f.dwColor = (f.dwColor & 0x00FFFFFF) | v << 24;
        }
    }
}

void PlaceUnitModel(int slot, float step) {
    if (slot < 0 || slot >= BT_DISP_UNITS) return;
    SBtDispWork& d = g_BtDispWork[slot];
    const int m = static_cast<int>(d.wMotionSet);
    if (m >= BT_UNIT_MODELS || !d.apModel[m]) return;
    // Units with the status id BT_WIDE_STATUS have their models turned by half a circle.
    const float facing = d.fFacing - (d.pUnit && d.pUnit->dwStatusId == BT_WIDE_STATUS ? 180.0f : 0.0f);
    D3DXMATRIX rot, move, world;
    D3DXMatrixRotationY(&rot, facing * DEG);
    D3DXMatrixTranslation(&move, d.vPos[0] + d.vOffset[0], d.vPos[1] + d.vOffset[1],
                          d.vPos[2] + d.vOffset[2]);
    D3DXMatrixMultiply(&world, &rot, &move);
    // Flag 0x20 holds the animation clock, yet the frames below are still updated, so a held model
    // keeps following its unit.
    if (!(d.wDispFlags & 0x20)) {
        const double end = static_cast<double>(d.nAnimEnd);
        const double before = d.dAnimTime;
        d.dAnimTime += static_cast<double>(step) * d.fAnimRate * 0.001;
        // Stops at the end time from either side, so negative rates work too. At time 29.5, end 30
        // and rate 30, a 33 ms step reaches 30.49 and is set to 30. An end of 0 means no limit.
        if (end > 0.0 && ((before <= end && d.dAnimTime > end) || (before >= end && d.dAnimTime < end)))
            d.dAnimTime = end;
    }
    d.apModel[m]->UpdateFrames(&world, static_cast<float>(d.dAnimTime));
}

// Places everything again without advancing animation, since the step is 0. Unlike
// UpdateUnitDisplay, it also moves attached units to their frames.
void RefreshUnitDisplay() {
    for (int i = BT_DISP_UNITS - 1; i >= 0; --i) {
        if (!Used(g_BtDispWork[i])) continue;
        PlaceUnitModel(i, 0.0f);
        UpdateAttachedPos(i);
    }
}

void ClearUnitAttach() {
    for (int e = 0; e < BT_ATTACH_ENTRIES; ++e) {
        g_UnitAttach.awOwner[e] = g_UnitAttach.awUnit[e] = BT_ATTACH_NONE;
        g_UnitAttach.apFrame[e] = nullptr;
        g_UnitAttach.aszName[e][0] = 0;
    }
}

// An empty name frees the entry. If the owner has no model or the model no such frame, the entry
// keeps what it held before.
void AttachUnitToFrame(int e, int owner, const char* name, int unit) {
    if (e < 0 || e >= BT_ATTACH_ENTRIES) return;
    if (!name || !name[0]) {
        g_UnitAttach.awOwner[e] = g_UnitAttach.awUnit[e] = BT_ATTACH_NONE;
        g_UnitAttach.apFrame[e] = nullptr;
        g_UnitAttach.aszName[e][0] = 0;
        return;
    }
    CObjFile* m = OwnerModel(owner);
    if (!m) return;
    CObjFrame* f = FindFrame(&m->root, name);
    if (!f) return;
    g_UnitAttach.awOwner[e] = static_cast<WORD>(owner);
    g_UnitAttach.awUnit[e] = static_cast<WORD>(unit);
    g_UnitAttach.apFrame[e] = f;
    // strncpy does not terminate a name that fills the space, hence the explicit zero.
    // RebuildUnitAttach searches by this copy, so a name must fit in 23 characters to be found
    // again.
    std::strncpy(g_UnitAttach.aszName[e], name, sizeof g_UnitAttach.aszName[e] - 1);
    g_UnitAttach.aszName[e][sizeof g_UnitAttach.aszName[e] - 1] = 0;
}

void RebuildUnitAttach() {
    for (int e = 0; e < BT_ATTACH_ENTRIES; ++e) {
        if (g_UnitAttach.awOwner[e] == BT_ATTACH_NONE) continue;
        CObjFile* m = OwnerModel(g_UnitAttach.awOwner[e]);
        // A frame that is not found leaves a null pointer, which the drawing and positioning loops
        // skip. Owner and name stay, so a later rebuild can still succeed.
        g_UnitAttach.apFrame[e] = m ? FindFrame(&m->root, g_UnitAttach.aszName[e]) : nullptr;
    }
}

void UpdateAttachedPos(int slot) {
    for (int e = 0; e < BT_ATTACH_ENTRIES; ++e) {
        if (g_UnitAttach.awUnit[e] != slot || !g_UnitAttach.apFrame[e]) continue;
        const D3DXMATRIX& w = g_UnitAttach.apFrame[e]->mWorld;
        SBtDispWork& d = g_BtDispWork[slot];
        // Row 4 of the frame's world matrix is its position. It overwrites the unit's base
        // position, and vOffset is still added on top when the unit is placed or drawn.
        d.vPos[0] = w._41, d.vPos[1] = w._42, d.vPos[2] = w._43;
    }
}

void DrawUnitGhosts(SBtDispWork* d) {
    if (!d || !g_pD3DDevice || !(d->wDispFlags2 & DISP2_FADING)) return;
    for (const SBtUnitFade& f : d->aFade) {
        if (!f.byActive || (f.byFlags & UNIT_FADE_DONE)) continue;
        int dir = static_cast<int>(d->fFacing / 45.0f) + 2;
        // The second modulo keeps negative facings in 0 to 7: -225 gives -5 + 2 = -3, which
        // becomes 5. The camera's yaw plays no part here.
        dir = ((dir % 8) + 8) % 8;
        const WORD cache = d->awChipIndex[f.byChipSlot < BT_UNIT_CHIPS ? f.byChipSlot : 0];
        const int base = cache == 0xFFFF ? 0xFFFF : GetBtChipBase(cache);
        if (base == 0xFFFF) continue;
        g_TextureMngr.SetTexture(0, GetChrChipTexture(nullptr, static_cast<uint16_t>(base),
                                                      static_cast<uint16_t>(dir)));
        D3DXMATRIX s, w;
        D3DXMatrixScaling(&s, 1.0f, 1.0f, 1.0f);
        GetBtlBillboard(&w, d->vPos[0], d->vPos[1], d->vPos[2]);
        float c1[4], c2[4] = {0, 0, 0, 1};
        ToFloat(f.dwColor, c1);
        SetStreamSourceCached(0, g_pChrSpriteVB, sizeof(SChrSpriteVertex));
        SetChrShaderConstants2(&w, 0x1000, c1, c2, true);
        g_pD3DDevice->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    }
}

bool GetBtlUnitColors(SBtObjWork* unit, DWORD colors[2]) {
    if (!unit || !unit->pDisp) return false;
    colors[0] = unit->pDisp->adwColor[0];
    colors[1] = unit->pDisp->adwColor[1];
    return true;
}

// Returns the first match from the highest slot down. On false the outputs are left untouched. The
// size is twice the radius, or 2 for a unit without one.
bool GetBtlModelShadowUnit(D3DXVECTOR3* position, CObjFile** model, float* size) {
    for (int i = BT_DISP_UNITS - 1; i >= 0; --i) {
        SBtDispWork& d = g_BtDispWork[i];
        if (!Used(d) || (d.wDispFlags & 0x88) || !(d.wDispFlags2 & DISP2_HAS_MODELS)) continue;
        if (!(d.byDisp0 & 0x02)) continue;
        CObjFile* m = d.apModel[d.wMotionSet < BT_UNIT_MODELS ? d.wMotionSet : 0];
        if (!m) continue;
        *position = D3DXVECTOR3(d.vPos[0], d.vPos[1], d.vPos[2]);
        *model = m;
        *size = (d.pUnit->fRadius > 0 ? d.pUnit->fRadius : 1.0f) * 2.0f;
        return true;
    }
    return false;
}

// --- what the battle rules call of the screen ---

void BtShowNumber(SBtObjWork* unit, int kind, int value) {
    if (unit && unit->pDisp) g_Battle.StartDamagePopup(unit->pDisp, value, kind);
}

void BtPopupText(SBtObjWork* unit, const char* text, DWORD colour) {
    if (unit && unit->pDisp) ShowConditionMsg(unit->pDisp, 0, text, colour);
}

void BtSystemMessage(SBtObjWork* unit, const char* text) {
    if (!unit || !text) return;
    // Only these exact spellings are recognised; any other text is shown as kind 1.
    const int kind = std::strcmp(text, "MISS") == 0       ? 0
                     : std::strcmp(text, "DEAD") == 0     ? 2
                     : std::strcmp(text, "LEVEL UP") == 0 ? 3
                                                          : 1;
    PrintSystemMsg(unit->pDisp, kind);
}

void BtAnimateGauge(SBtObjWork* unit, int kind, DWORD from, DWORD to, DWORD max, bool plate) {
    // Gauges are indexed by unit number, so units beyond BT_GAUGES are ignored.
    if (!unit || plate || unit->wNo >= BT_GAUGES) return;
    g_BattleGauge[unit->wNo].Start(static_cast<float>(from), static_cast<float>(to),
                                   static_cast<float>(max), kind);
}

void BtHideUnit(SBtObjWork* unit) {
    if (unit) HideBtlUnit(unit->wNo);
}
void BtShowUnit(SBtObjWork* unit, int withMarks) {
    if (unit) ShowBtlUnit(unit->wNo, withMarks != 0);
}

// Fades of the whole unit run on sub-record 0, whose value is the unit's alpha.
void BtFadeOutUnit(SBtObjWork* unit, float ms) {
    if (!unit || unit->wNo >= BT_DISP_UNITS) return;
    SBtDispWork& d = *unit->pDisp.v;
    if (ms <= 0.0f) {
        StartUnitFade(unit->wNo, 0, 0.0f);
        d.fAlpha = 0.0f;
        return;
    }
    StartUnitFade(unit->wNo, 0, ms);
    // Starts from the present alpha so that a half-faded unit does not jump back to opaque. The
    // rate stays -255 / ms, so from 127.5 a 1000 ms fade ends after 500 ms.
    d.aFade[0].fValue = d.fAlpha;
}
void BtFadeInUnit(SBtObjWork* unit, float ms) {
    if (!unit || unit->wNo >= BT_DISP_UNITS) return;
    SBtDispWork& d = *unit->pDisp.v;
    if (ms <= 0.0f) {
        StartUnitFade(unit->wNo, 0, 0.0f);
        d.fAlpha = 255.0f;
        return;
    }
    StartUnitFade(unit->wNo, 0, ms);
    // StartUnitFade has just set up a fade-out, so start and rate are replaced after it; before it
    // they would be overwritten. The unit's fAlpha follows at the next UpdateUnitFades.
    d.aFade[0].fValue = 0.0f;
    d.aFade[0].fRate = 255.0f / ms;
}
bool BtIsUnitFadeDone(SBtObjWork* unit) {
    if (!unit || !unit->pDisp) return true;
    const SBtUnitFade& f = unit->pDisp->aFade[0];
    // Counts as done when no fade is active, when it has reached 0, or when its rate was zeroed on
    // reaching 255.
    return !f.byActive || (f.byFlags & UNIT_FADE_DONE) || f.fRate == 0.0f;
}

void BtCameraPreset(int preset, DWORD ms) {
    g_Battle.CameraPreset(preset, ms);
}
void BtCameraOrbitMode() {
    g_Camera.SetEyeMode(1);
}

void BtConditionMessage(SBtObjWork* unit, const char* text, DWORD colour) {
    if (unit && unit->pDisp) ShowConditionMsg(unit->pDisp, 0, text, colour);
}
bool BtMessagesPending() {
    return IsBattleMessageActive();
}
bool BtPopupsOpen() {
    return IsBattleMessageActive(); // popup texts are condition words
}
void BtClearOverlays() {
    g_Battle.ResetPopups();
}
void BtAttachToFrame(SBtObjWork* unit, int owner, const char* frame) {
    // The unit's number serves as the entry index too, so a unit has one attachment through this
    // call and a new one replaces it.
    if (unit) AttachUnitToFrame(unit->wNo, owner, frame, unit->wNo);
}
