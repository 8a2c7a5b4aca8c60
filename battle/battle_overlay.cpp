/*
 * Draws what the battle lays over its scene: coloured cells and boundary walls on the floor,
 * cursor and target markers, condition icons, and the pass that layers gauges, windows and popups.
 * UpdateBattleScreen advances the display data in each step; the draw functions then read
 * g_Battle, ChrWork and the units' display records, and the battle state and phase decide what
 * appears. They share cached device states, so the order of calls matters. Other functions here
 * start the reach and area effects and keep their handles so that they can be ended.
 */
#include "battle/battle_overlay.h"

#include "battle/at_bar.h"
#include "battle/battle.h"
#include "battle/chain_craft.h"
#include "battle/command_menu.h"
#include "battle/sbreak_buttons.h"
#include "battle/status_plates.h"
#include "battle/condition.h"
#include "battle/draw_bar.h"
#include "battle/hit_delay.h"
#include "battle/target_cursor.h"
#include "battle/pending.h"
#include "battle/screen_geometry.h"
#include "core/frame_timer.h"
#include "core/game_state.h"
#include "core/globals.h"
#include "core/settings.h"
#include "core/sound_effect.h"
#include "field/camera.h"
#include "field/chr_shadow.h"
#include "field/chr_sprite.h"
#include "render/device_mngr.h"
#include "render/effect_data.h"
#include "render/effect_work.h"
#include "render/render_mode.h"
#include "render/state_cache.h"
#include "render/texture_cache.h"
#include "render/vec_math.h"
#include <cmath>

// Corner colours in the order CellQuad uses: the +z edge first, then the -z edge, each from low x
// to high x. The top byte is the alpha, so 0x88 covers the floor by about 53 percent and the
// cursor's 0xbb by about 73.
const DWORD g_adwReachCell[4] = {0x883333cc, 0x886666ff, 0x886666ff, 0x888888ff};
const DWORD g_adwCursorCell[4] = {0xbb4444dd, 0xbb6666ff, 0xbb6666ff, 0xbb8888ff};
const DWORD g_adwAreaCell[4] = {0x88440000, 0x88661111, 0x88661111, 0x88883333};
// Counts the cells and walls of the latest DrawFloorMarkers, which sets it to 0 before its early
// return, so a frame without markers leaves 0.
int g_nBtFloorQuads;

namespace {
bool InPhase(int a, int b, int c = -1) {
    const int p = g_Battle.m_nPhase;
    return p == a || p == b || p == c;
}
// A floor quad of +-0.48 round a cell centre; corners in strip order.
void CellQuad(int x, int z, float y, const DWORD c[4], DWORD specular) {
    // Cell 3 covers 3.02 to 3.98, so neighbouring cells keep a gap of 0.04 and can be told apart.
    const float cx = static_cast<float>(x) + 0.5f, cz = static_cast<float>(z) + 0.5f, h = 0.48f;
    const SShadowVertex v[4] = {{cx - h, y, cz + h, c[0], 0, 0},
                                {cx + h, y, cz + h, c[1], 1, 0},
                                {cx - h, y, cz - h, c[2], 0, 1},
                                {cx + h, y, cz - h, c[3], 1, 1}};
    (void)specular;
    g_pD3DDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof v[0]);
    ++g_nBtFloorQuads;
}
// An upright strip one unit high, opaque at the floor and fading to nothing at the top; the fade
// needs the alpha blending that Begin3D turns on.
void Wall(float x0, float z0, float x1, float z1) {
    const DWORD lo = 0xff666688, hi = 0x00666688;
    const SShadowVertex v[4] = {{x0, 1, z0, hi, 0, 0},
                                {x1, 1, z1, hi, 1, 0},
                                {x0, 0, z0, lo, 0, 1},
                                {x1, 0, z1, lo, 1, 1}};
    g_pD3DDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof v[0]);
    ++g_nBtFloorQuads;
}
// Prepares for quads given in world coordinates with their own vertex colours. The blend and alpha
// states come after SetRenderMode, so they hold whatever that mode selects. Culling is off because
// the walls have to show from both sides.
void Begin3D() {
    D3DXMATRIX id;
    D3DXMatrixIdentity(&id);
    SetTransformCached(D3DTS_WORLD, &id);
    SetVertexShaderCached(FVF_SHADOW_VERTEX);
    SetRenderMode(RENDER_MODE_NOZWRITE | RENDER_MODE_NOCULL, false);
    SetRenderStateCached(D3DRS_ALPHABLENDENABLE, TRUE);
    SetRenderStateCached(D3DRS_ALPHATESTENABLE, FALSE);
    SetRenderStateCached(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    SetRenderStateCached(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    SetRenderStateCached(D3DRS_LIGHTING, FALSE);
}
bool MoveKind(WORD t) {
    return t == 0 || t == 1 || t == 5;
}
} // namespace

void BtFilter(DWORD f) {
    SetTextureStageStateCached(0, D3DTSS_MAGFILTER, f);
    SetTextureStageStateCached(0, D3DTSS_MINFILTER, f);
}

void UpdateBattleScreen(float step) {
    UpdateUnitDisplay(step);
    UpdateUnitFades(step);
    if (g_Battle.m_dwFlags & BATTLE_FLAG_LIVE) UpdateAfterImages(step);
    if (g_Battle.m_dwFlags & BATTLE_FLAG_LIVE || g_Battle.m_nState == BATTLE_STATE_RUN)
        g_Battle.UpdatePopups(step);
    UpdateBattleGauges(step);
    UpdateBtlUnitScreenBoxes();
}

void CBattle::ResetScreenState() {
    m_byScreenEffect = m_bySuppressOverlay = 0;
    m_byCameraUnit = BT_NO_UNIT;
    m_nLastPreset = m_nPresetActor = -1;
    m_fStoredYaw = 45.0f;
    for (SBtObjWork*& u : m_apHighlight2)
        u = nullptr;
    m_pRememberedTarget = nullptr;
    m_nLivingCount = 0;
    // The handles are dropped without ending their effects, so EndTargetMarks has to come first
    // where a mark may still be running.
    for (EffectHandle& h : m_ahTargetMark)
        h = 0;
    ResetPopups();
}

// x and y are in the virtual 640 x 480 space. The icon is 16 x 16 texels of a texture 256 wide, so
// an iconX of 32 gives u from 0.125 to 0.1875. An entry at 0, 0 has no icon and draws nothing.
void DrawConditionIcon(int n, float x, float y, DWORD colour) {
    if (n < 0 || n >= 32) return;
    const SConditionInfo& c = g_ConditionInfo[n];
    if (c.iconX == 0 && c.iconY == 0) return;
    g_TextureMngr.SetTexture(0, g_Battle.m_apTexture[BT_TEX_HUD]);
    DrawQuad2D(VirtualToPixelX(x), VirtualToPixelY(y), VirtualToPixelX(x + 16), VirtualToPixelY(y + 16),
               c.iconX / 256.0f, c.iconY / 256.0f, (c.iconX + 16) / 256.0f, (c.iconY + 16) / 256.0f,
               colour, 0);
}

void DrawConditionIcons() {
    if (g_Battle.m_dwFlags & 0x20000) return;
    const float sx = static_cast<float>(g_nScreenWidth) / 640.0f;
    const float sy = static_cast<float>(g_nScreenHeight) / 480.0f;
    for (int i = 0; i < BT_SIDE_UNITS; ++i) {
        SBtObjWork& u = ChrWork[i];
        const SBtDispWork& d = *u.pDisp.v;
        if (!IsUnitPresent(u) || (d.wDispFlags & DISP_NOT_DRAWN) || (d.byDisp0 & 0x10)) continue;
        const int cx = d.anScreenBox[0] + (d.anScreenBox[2] - d.anScreenBox[0]) / 2;
        const float top = static_cast<float>(d.anScreenBox[1] - g_nScreenHeight / 10);
        const DWORD colour = static_cast<DWORD>(d.fAlpha) << 24 | 0xFFFFFF;
        // Eight virtual pixels left of the centre puts the first icon in the middle, and further
        // ones follow to the right. At a width of 1280 sx is 2, so a centre of 640 starts at 624,
        // passed on as 312, and the next icon is at 656, passed on as 328.
        float x = static_cast<float>(cx) - 8.0f * sx;
        for (int n = 0; n < 32; ++n) {
            const DWORD bit = g_ConditionBit[n];
            if (!bit || !(u.dwCondMask & bit)) continue;
            DrawConditionIcon(n, x / sx, top / sy, colour);
            x += 16.0f * sx;
        }
    }
}

// With depth writes off, a later element covers an earlier one, so the order of the calls is the
// layering. Set-up and finish draw nothing, and the over and results states draw just the popups.
void CBattle::DrawOverlay2D() {
    if (m_bySuppressOverlay || m_nState == BATTLE_STATE_SETUP || m_nState == BATTLE_STATE_FINISH)
        return;
    SetRenderStateCached(D3DRS_ALPHABLENDENABLE, TRUE);
    SetRenderStateCached(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    SetRenderStateCached(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    SetRenderStateCached(D3DRS_ZWRITEENABLE, FALSE);
    SetRenderStateCached(D3DRS_ALPHATESTENABLE, FALSE);
    if (m_nState == BATTLE_STATE_OVER || m_nState == BATTLE_STATE_RESULTS) {
        DrawPopups();
        return;
    }
    DrawConditionIcons();
    BtFilter(D3DTEXF_LINEAR);
    DrawCutIns();
    BtFilter(D3DTEXF_POINT);
    g_ActTurnWindow.Draw();
    DrawATBonus();
    DrawStatusPlate();
    for (int i = 0; i < BT_GAUGES; ++i) {
        SBtObjWork& u = ChrWork[i];
        if (!IsUnitPresent(u)) continue;
        const SBtDispWork& d = *u.pDisp.v;
        g_BattleGauge[i].DrawAtUnit(d.vPos, 64.0f);
    }
    DrawPopups();
    g_BattleCmdMenu.Draw();
    DrawSBreakButtons();
    DrawStatusPlateConditions();
    DrawChainMarkers();
    DrawCursorMarkers();
    g_TextureMngr.SetTexture(0, nullptr);
}

void CBattle::DrawFloorMarkers() {
    g_nBtFloorQuads = 0;
    SBtObjWork* actor = GetBtlUnit(m_nActor);
    if (!g_pD3DDevice || !actor || !InPhase(13, 15)) return;
    Begin3D();
    g_TextureMngr.SetTexture(0, nullptr);
    // Each layer lies a little higher, the reach cells at 0.02, the cursor at 0.025 and the area
    // at 0.03, so that quads on the same cell do not flicker through each other.
    const float y = 0.02f;
    if (MoveKind(actor->wActType)) {
        for (int z = 0; z < BATTLE_GRID; ++z)
            for (int x = 0; x < BATTLE_GRID; ++x)
                if (!IsCellBlocked(x, z, MoveMap())) CellQuad(x, z, y, g_adwReachCell, 0);
        if (actor->wActType <= 1 && m_nCursorUnit < 0 && m_anCursorCell[0] >= 0 &&
            m_anCursorCell[0] < BATTLE_GRID && m_anCursorCell[1] >= 0 &&
            m_anCursorCell[1] < BATTLE_GRID)
            CellQuad(m_anCursorCell[0], m_anCursorCell[1], y + 0.005f, g_adwCursorCell, 0xff666666);
    }
    for (int k = 0; k < m_Area.nCount && k < BATTLE_GRID_CELLS; ++k)
        if (m_Area.anCell[k][0] >= 0)
            CellQuad(m_Area.anCell[k][0], m_Area.anCell[k][1], y + 0.01f, g_adwAreaCell, 0);
    // The bounds are ordered low x, high x, low z, high z; a pair of 1 and 16 puts the walls at
    // 0.5 and 15.5.
    const float x0 = m_abyMapBounds[0] - 0.5f, x1 = m_abyMapBounds[1] - 0.5f;
    const float z0 = m_abyMapBounds[2] - 0.5f, z1 = m_abyMapBounds[3] - 0.5f;
    Wall(x0, z0, x1, z0);
    Wall(x1, z0, x1, z1);
    Wall(x1, z1, x0, z1);
    Wall(x0, z1, x0, z0);
}

void DrawTargetMarker(float x, float height, float z, int kind) {
    if (!g_pD3DDevice) return;
    // The marker sinks by 0.1 every 100 ms over eight steps and jumps back: a play time of 1250
    // gives step 4, so 0.4 off the height. The billboard matrix stays set on return, and the
    // caller has to restore the world transform.
    const int s = static_cast<int>(g_FrameTimer.m_dwPlayTime / 100 % 8);
    D3DXMATRIX w;
    GetBtlBillboard(&w, x, height - 0.1f * static_cast<float>(s), z);
    SetTransformCached(D3DTS_WORLD, &w);
    SetVertexShaderCached(FVF_SHADOW_VERTEX);
    g_TextureMngr.SetTexture(0, g_Battle.m_apTexture[BT_TEX_SCREEN]);
    const float u0 = kind == 0 ? 0.25f : 0.125f, u1 = u0 + 0.125f;
    const SShadowVertex v[4] = {{-0.3f, 0.3f, 0, 0xFFFFFFFF, u0, 0.375f},
                                {0.6f, 0.3f, 0, 0xFFFFFFFF, u1, 0.375f},
                                {-0.3f, 0.0f, 0, 0xFFFFFFFF, u0, 0.5f},
                                {0.6f, 0.0f, 0, 0xFFFFFFFF, u1, 0.5f}};
    g_pD3DDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof v[0]);
}

void CBattle::DrawCursorMarkers() {
    SBtObjWork* actor = GetBtlUnit(m_nActor);
    if (!g_pD3DDevice || !actor || !InPhase(13, 15, 29)) return;
    const int cx = m_anCursorCell[0], cz = m_anCursorCell[1];
    const bool outside = cx < 0 || cx > 16 || cz < 0 || cz > 16;
    if (m_nCursorUnit < 0 && outside) return;
    // The depth test is on for these markers, so the scene can hide them; it goes off again at the
    // end, along with a reset of the world matrix.
    SetRenderStateCached(D3DRS_ZENABLE, TRUE);
    Begin3D();
    if (cx != -1 && cz != -1) {
        const DWORD c = m_nCursorUnit == -11 ? 0xff888888 : 0xffffffff;
        g_TextureMngr.SetTexture(0, m_apTexture[BT_TEX_SCREEN]);
        const float x = static_cast<float>(cx) + 0.5f, z = static_cast<float>(cz) + 0.5f, h = 0.5f;
        const SShadowVertex v[4] = {{x - h, 0.03f, z + h, c, 0.0f, 0.125f},
                                    {x + h, 0.03f, z + h, c, 0.25f, 0.125f},
                                    {x - h, 0.03f, z - h, c, 0.0f, 0.5f},
                                    {x + h, 0.03f, z - h, c, 0.25f, 0.5f}};
        g_pD3DDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof v[0]);
    }
    if (m_nPhase != 15)
        for (int k = 0; k < actor->byTargetCount && k < BT_TARGETS; ++k) {
            SBtObjWork* t = GetBtlUnit(actor->awTarget[k]);
            if (!t) continue;
            const SBtDispWork& d = *t->pDisp.v;
            // Takes the part of the 4.6 unit height that lies below the start of the texture
            // rectangle. A start of 51 of 255 with both scales at 1 gives 4.6 * 0.8 = 3.68 above
            // the unit's position and offset.
            const float top = d.vPos[1] + d.vOffset[1] + 4.6f * d.fScale * d.vScale[1] *
                                                             (1.0f - d.abyTexRect[1] / 255.0f);
            const int kind = k == 0 ? (outside ? 1 : 0) : 1;
            DrawTargetMarker(d.vPos[0], top + 1.0f, d.vPos[2], kind);
        }
    SetRenderStateCached(D3DRS_ZENABLE, FALSE);
    D3DXMATRIX id;
    D3DXMatrixIdentity(&id);
    SetTransformCached(D3DTS_WORLD, &id);
}

bool PutSysEffectEx(int* handle, SBtObjWork* caster, SBtObjWork* attached, const D3DXVECTOR3* pos,
                    const D3DXVECTOR3* rot, const D3DXVECTOR3* scale, int number) {
    if (number < 0 || number >= SYS_EFFECTS || !g_SysEffect[number]) return false;
    // The work keeps the caller's handle and clears it when it ends (never a local's address).
    if (handle) *handle = 0;
    CBattleEffect* e = PutEffect(handle, caster, attached, pos, nullptr, nullptr, rot, scale,
                                 nullptr, g_SysEffect[number], nullptr, -1, false, handle != nullptr);
    return e != nullptr;
}

bool PutSysEffect(int* handle, SBtObjWork* caster, SBtObjWork* attached, const D3DXVECTOR3* pos,
                  const D3DXVECTOR3* rot, bool scaled, int number) {
    const D3DXVECTOR3 one(1, 1, 1), none(0, 0, 0);
    (void)rot;
    (void)scaled;
    return PutSysEffectEx(handle, caster, attached, pos, &none, &one, number);
}

bool PlayBattleSe(int number) {
    if ((g_GameState.dwFlags2 & BT_SE_MUTE_FLAG) || g_Config.SeOff) return false;
    return SoundEffectPlay(number, 1, 0, 0, 0);
}

// A negative n ends all 16 marks, otherwise just mark n. A slot holding 0 is passed over, so
// calling this again does nothing more.
void CBattle::EndTargetMarks(int n) {
    for (int k = 0; k < 16; ++k)
        if ((n < 0 || n == k) && m_ahTargetMark[k]) {
            EndEffect(&m_ahTargetMark[k]);
            m_ahTargetMark[k] = 0;
        }
}

void CBattle::ShowReachCircles() {
    SBtObjWork* actor = GetBtlUnit(m_nActor);
    if (!actor) return;
    const WORD t = actor->wActType;
    if (t != 0 && t != 3 && t != 5) return;
    // The reach circle uses mark 0. The old one has to end before PutSysEffectEx overwrites its
    // handle, or nothing here could end it later. Action types that return above leave mark 0 as
    // it is.
    EndTargetMarks(0);
    const float reach = GetActionReach(actor, true);
    const SBtDispWork& d = *actor->pDisp.v;
    const D3DXVECTOR3 pos(d.vPos[0], d.vPos[1] + 0.05f, d.vPos[2]), rot(0, 0, 0),
        scale(2 * reach, 1, 2 * reach);
    PutSysEffectEx(&m_ahTargetMark[0], actor, nullptr, &pos, &rot, &scale, BT_EFFECT_REACH);
}

// A unit has one area marker, held in hAriaEffect. The old one ends before the shape is looked at,
// so a shape without a marker, or a target that is refused, leaves the unit with none.
void CBattle::ShowAreaMarker(SBtObjWork* actor, SBtObjWork* target, bool flag) {
    if (!actor) return;
    if (actor->hAriaEffect) {
        EndEffect(&actor->hAriaEffect.v);
        actor->hAriaEffect = 0;
    }
    WORD shape = 0;
    float radius = 0.0f;
    GetActionArea(actor, &shape, &radius);
    // The unit number shifts the height so that overlapping markers do not share a plane: unit 3
    // without the flag gets 0.213.
    const float lift = (flag ? 0.2f : 0.21f) + 0.001f * actor->wNo;
    D3DXVECTOR3 pos(0, 0, 0), rot(0, 0, 0), scale(1, 1, 1);
    const SBtDispWork& a = *actor->pDisp.v;
    switch (shape) {
    case 1:
    case 4:
    case 2:
    case 5:
    case 6:
        if (!target || (!flag && !IsUnitTargetable(g_Battle.m_Candidates, target->wNo))) return;
        pos = D3DXVECTOR3(target->pDisp->vPos[0], lift, target->pDisp->vPos[2]);
        // Shapes 1 and 4 take the target's own radius and the other three the action's. The scale
        // is a diameter, so a radius of 1.5 gives 3.
        scale.x = scale.z = 2.0f * (shape == 1 || shape == 4 ? target->fRadius : radius);
        break;
    case 3:
    case 12: {
        const float tx = target ? target->pDisp->vPos[0] : actor->nTargetX + 0.5f;
        const float tz = target ? target->pDisp->vPos[2] : actor->nTargetY + 0.5f;
        pos = D3DXVECTOR3(a.vPos[0], lift, a.vPos[2]);
        // The angle runs from +z towards +x, so a target straight along +x gives 90 degrees. The
        // length set next is the action's reach, so the marker does not get shorter for a near
        // target.
        rot.x = std::atan2(tx - a.vPos[0], tz - a.vPos[2]) * 57.29578f; // the yaw
        scale.z = GetActionReach(actor, false);
        break;
    }
    case 11:
    case 15:
    case 18:
        pos = D3DXVECTOR3(actor->nTargetX + 0.5f, lift, actor->nTargetY + 0.5f);
        scale.x = scale.z = 2.0f * radius;
        break;
    case 13: pos = D3DXVECTOR3(8.5f, lift, 8.5f); break;
    case 14: pos = D3DXVECTOR3(a.vPos[0], lift, a.vPos[2]); break;
    default: return;
    }
    PutSysEffectEx(&actor->hAriaEffect.v, actor, nullptr, &pos, &rot, &scale,
                   flag ? BT_EFFECT_AREA_FLAG : BT_EFFECT_AREA);
}
