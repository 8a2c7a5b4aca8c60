/*
 * Draws a complete frame, or just the scene for a capture. DrawFrame checks the device, clears the
 * display lists, lets the effects fill them, has DrawFieldScene draw the 3D scene in a fixed order
 * of passes, then lays the 2D layers on top and presents. The scene may go to a texture first,
 * which is copied to the back buffer when a tint or gradate effect needs it. The passes share
 * cached render states, the display lists and g_nModelDrawPass, so moving a step can change how
 * the later ones are drawn.
 */
#include "field/frame_draw.h"
#include "core/order_trace.h"
#include "core/common.h"
#include "core/debug_log.h"
#include "core/field_services.h"
#include "core/frame_timer.h"
#include "core/game_state.h"
#include "core/globals.h"
#include "battle/battle.h"
#include "battle/pending.h"
#include "core/inventory.h"
#include "core/movie.h"
#include "core/mouse_cursor.h"
#include "core/settings.h"
#include "core/system.h"
#include "field/camera.h"
#include "field/chr_shadow.h"
#include "field/chr_sprite.h"
#include "field/lights.h"
#include "field/map_cache.h"
#include "field/pending.h"
#include "field/scene_color.h"
#include "platform/win32.h"
#include "render/display_list.h"
#include "render/effect_data.h"
#include "render/effect_work.h"
#include "render/particle_trail.h"
#include "render/device_mngr.h"
#include "render/device_objects.h"
#include "render/effect_model.h"
#include "render/fog.h"
#include "render/obj_file.h"
#include "render/pending.h"
#include "render/render_mode.h"
#include "render/state_cache.h"
#include "render/texture_cache.h"
#include "render/zsort.h"
#include "minigame/map_game.h"
#include "ui/pending.h"
#include "ui/window.h"
#include "ui/window_surface.h"

#include <cstring>

DWORD g_dwClearColor = 0xFF000000;
DWORD g_dwFramePresents;
DWORD g_dwFramesSkipped;

namespace {
constexpr int PRESENT_INTERVAL_TIMER = 7;
constexpr DWORD PRESENT_INTERVAL_MS = 32;

bool Lantern336() {
    return CheckEquipItem336(255);
}

void StageFilter(DWORD mag, DWORD min, DWORD mip) {
    SetTextureStageStateCached(0, D3DTSS_MAGFILTER, mag);
    SetTextureStageStateCached(0, D3DTSS_MINFILTER, min);
    SetTextureStageStateCached(0, D3DTSS_MIPFILTER, mip);
}

void MinMagFilter(DWORD f) {
    SetTextureStageStateCached(0, D3DTSS_MAGFILTER, f);
    SetTextureStageStateCached(0, D3DTSS_MINFILTER, f);
}

void SetViewport() {
    D3DVIEWPORT8 vp = {0, 0, (DWORD)g_nScreenWidth, (DWORD)g_nScreenHeight, 0.f, 1.f};
    g_pD3DDevice->SetViewport(&vp);
}

// The translation row of the inverted view matrix is the camera's position in the world. A view
// that cannot be inverted gives the origin.
D3DXVECTOR3 ViewEye() {
    D3DXMATRIX inv;
    if (!D3DXMatrixInverse(&inv, nullptr, &g_mView)) return D3DXVECTOR3(0, 0, 0);
    return D3DXVECTOR3(inv._41, inv._42, inv._43);
}

// Effect particles go into the display list their emitter names, keyed by their world position;
// the secondary key is the emitter record's byte 76.
void QueueParticle(int list, CParticleOne* p) {
    if (!p || list < 0 || list >= DISP_LIST_COUNT) return;
    const BYTE second = p->emitter ? reinterpret_cast<const BYTE*>(p->emitter)[76] : 0;
    g_DispObjList[list].AddDispObject(DISP_KIND_PARTICLE, p, &p->worldPos, second);
}

void DrawParticle(void* p) {
    static_cast<CParticleOne*>(p)->DrawMesh();
}

void DrawBtChr(void* unit) {
    DrawBtlUnitProc(static_cast<SBtObjWork*>(unit));
}

// DrawFrame calls this after clearing the lists and before DrawEffects, so the queue hook is in
// place while the effects are drawn.
void HookDisplayLists() {
    g_pfnQueueEffectParticle = QueueParticle;
    g_DispDrawHooks.drawParticle = DrawParticle;
    g_DispDrawHooks.drawBtChr = DrawBtChr;
}

bool RenderTargetWanted(bool captureToTarget) {
    // Without a target texture the answer is false whatever effects are on, and the scene goes
    // straight to the back buffer.
    if (!GetRenderTargetTexture()) return false;
    return captureToTarget || g_bGradateOn || IsScreenTintOn() || g_bSceneToTarget;
}
} // namespace

void ClearScreen(int) {
    if (!g_pD3DDevice) return;
    if (FAILED(g_pD3DDevice->Clear(0, nullptr,
                                   D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL,
                                   g_dwClearColor, 1.0f, 0)))
        DebugTrace("ClearScreen is Failed\n");
}

void ClearDepthBuffer() {
    if (g_pD3DDevice) g_pD3DDevice->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
}

void SetViewTransform() {
    SetTransformCached(D3DTS_VIEW, &g_mView);
    SetTransformCached(D3DTS_PROJECTION, &g_mProjection);
    D3DXMatrixMultiply(&g_mViewProj, &g_mView, &g_mProjection);
    const D3DXVECTOR3 eye = ViewEye();
    SetDispEye(&eye);
}

void SetSceneShaderConstants() {
    float c19[4] = {0, 0, 0, 0};
    if (IsLanternOn()) {
        SLanternState l;
        // Copied out of the byte array rather than read through a cast pointer, which keeps
        // alignment and aliasing out of question.
        std::memcpy(&l, g_GameState.abyLantern, sizeof l);
        const SActorRecord* a =
            l.byMode == 1 && l.wChr < MAX_ACTOR ? &g_GameState.actor[l.wChr] : nullptr;
        if (a) {
            c19[0] = a->vPos[0], c19[1] = a->vPos[1], c19[2] = a->vPos[2];
        } else {
            // Around the camera target, 1.0 higher.
            D3DXVECTOR3 at;
            g_Camera.GetTarget(&at);
            c19[0] = at.x, c19[1] = at.y + 1.f, c19[2] = at.z;
        }
        // The radius goes in w; with the lantern off the whole register stays zero.
        c19[3] = l.fRadius;
    }
    SetVertexShaderConstantCached(19, c19, 1);
    float c23[4] = {0, 0, 0, 0};
    const SFogParam& fog = g_GameState.fog;
    // The two values form a line that is 1 at fStart and 0 at fEnd: for 10 and 50 they are -0.025
    // and 1.25, so distance 10 gives 1 and distance 50 gives 0. Equal ends would divide by zero,
    // so they leave the register at zero.
    if ((g_GameState.dwState & GS_FLAG_FOG) && fog.fEnd != fog.fStart) {
        c23[0] = -1.f / (fog.fEnd - fog.fStart);
        c23[1] = fog.fEnd / (fog.fEnd - fog.fStart);
    }
    SetVertexShaderConstantCached(23, c23, 1);
    const float zero[4] = {0, 0, 0, 0};
    SetVertexShaderConstantCached(7, zero, 1);
    D3DXMATRIX t;
    // Direct3D matrices here are made for row vectors; transposing puts a column in each register,
    // so a shader can get each coordinate with one dot product.
    D3DXMatrixTranspose(&t, &g_mView);
    SetVertexShaderConstantCached(13, &t._11, 4);
    const D3DXVECTOR3 eye = ViewEye();
    const float c18[4] = {eye.x, eye.y, eye.z, 0.f};
    SetVertexShaderConstantCached(18, c18, 1);
    const float c0[4] = {1.0f, 0.0f, 0.5f, 765.01f};
    SetVertexShaderConstantCached(0, c0, 1);
    const float b = g_fMapBrightness, c22[4] = {b, b, b, b};
    SetVertexShaderConstantCached(22, c22, 1);
}

void SetDefaultAlphaStates() {
    SetRenderStateCached(D3DRS_ALPHATESTENABLE, TRUE);
    SetRenderStateCached(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    SetRenderStateCached(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    SetRenderStateCached(D3DRS_ALPHAREF, 8);
}

void UpdateMapAnimation(float ms) {
    if (g_pMapModel) {
        D3DXMATRIX id;
        D3DXMatrixIdentity(&id);
        g_pMapModel->UpdateFrames(&id, 0.f);
        g_pMapModel->root.UpdateUVAnim(ms);
    }
    UpdateMapObjects(ms);
}

// A nonzero collect rebuilds the mesh list, and zero draws the list already there. DrawFieldScene
// therefore passes 1 in its first call and 0 in the two later ones, which differ by
// g_nModelDrawPass.
void DrawMapModel(BYTE collect) {
    if (g_GameState.dwState & GS_FLAG_FOG) g_Fog.SetNoFogRange();
    const float b = g_fMapBrightness, c22[4] = {b, b, b, b};
    SetVertexShaderConstantCached(22, c22, 1);
    const bool mono = g_D3DDeviceMngr.pixelShader[0] != 0 && Lantern336();
    if (mono) {
        // These are the usual luminance weights for red, green and blue; they add up to 1, so
        // white keeps its brightness.
        const float c0[4] = {0.3f, 0.59f, 0.11f, 1.0f};
        SetPixelShaderConstantDirect(0, c0, 1);
        SetPixelShaderCached(g_D3DDeviceMngr.pixelShader[0]);
    }
    if (collect) {
        DrawSkyObjects();
        ClearMeshList();
        // The list has just been cleared, so with no model or a fourth scene colour value of zero
        // it stays empty for the later passes too. The map objects are skipped along with it.
        if (g_pMapModel && g_SceneColor[3] != 0.f) {
            const uint32_t meshes = (uint32_t)CObjFrame::GetMeshCount(&g_pMapModel->root);
            // The list must have room for every mesh under the root before the visible ones are
            // collected.
            if (GetMeshListCapacity() < meshes) AllocMeshList(meshes);
            g_bMapObjectMeshes = 0;
            CollectVisibleMeshes(&g_pMapModel->root);
            std::memcpy(g_pMapModel->afColor, g_SceneColor, sizeof g_SceneColor);
            DrawMapObjects();
        }
    }
    ORDERED(DrawMeshList());
    ORDERED(DrawXModels());
    // Taken off again so that what is drawn next does not inherit the shader.
    if (mono) SetPixelShaderCached(0);
}

void DrawFieldScene(int) {
    if (!g_pD3DDevice || (g_GameState.dwFlags2 & GS_FLAG2_EMPTY_SCENE)) return;
    const uint16_t f = g_D3DDeviceMngr.textureFilter;
    // Three filter values are packed four bits apiece: 0x123 gives mag 3, min 2 and mip 1.
    StageFilter(f & 0xF, (f >> 4) & 0xF, (f >> 8) & 0xF);
    SetRenderStateCached(D3DRS_MULTISAMPLEANTIALIAS,
                         g_D3DDeviceMngr.presentParams.MultiSampleType != D3DMULTISAMPLE_NONE);
    if (g_GameState.dwState & GS_FLAG_FOG) {
        g_Fog.Apply();
        g_Fog.Enable();
        g_Fog.SetNoFogRange();
    } else {
        g_Fog.Disable();
    }
    // The matrices and the eye are set before anything is queued or sorted below.
    SetViewTransform();
    SetSceneShaderConstants();
    const bool battle = (g_GameState.dwState & GS_FLAG_IN_BATTLE) != 0;
    if (battle)
        ORDERED(g_Battle.QueueUnitDisplay());
    else
        ORDERED(QueueFieldChrs());

    g_DispObjList[3].Sort();
    ORDERED(g_DispObjList[3].Draw());
    EnableStreamCache(true);
    // List 7 is drawn twice: here in the cutout pass, before the map, and again after the map's
    // second pass. It is sorted once, and the second draw uses the same order.
    g_nModelDrawPass = MODEL_PASS_CUTOUT;
    g_DispObjList[7].Sort();
    ORDERED(g_DispObjList[7].Draw());
    EnableStreamCache(false);

    SetRenderMode(RENDER_MODE_ALPHATEST, true);
    g_nModelDrawPass = MODEL_PASS_OPAQUE;
    ORDERED(DrawMapModel(1));

    SetRenderStateCached(D3DRS_FILLMODE, D3DFILL_SOLID);
    g_DispObjList[6].Sort();
    ORDERED(g_DispObjList[6].Draw());
    ORDERED(g_DispObjList[9].Draw());

    SetRenderStateCached(D3DRS_ALPHAREF, 8);
    if (battle)
        ORDERED(g_Battle.DrawUnitChips());
    else
        ORDERED(DrawFieldChrShadows());

    SetRenderStateCached(D3DRS_ALPHATESTENABLE, FALSE);
    SetRenderStateCached(D3DRS_ALPHABLENDENABLE, TRUE);
    // The map's meshes are gone through again now that the characters and their shadows are down,
    // this time with blending on and the alpha test off.
    g_nModelDrawPass = MODEL_PASS_AFTER_CHARACTERS;
    ORDERED(DrawMapModel(0));
    SetRenderStateCached(D3DRS_FILLMODE, D3DFILL_SOLID);

    // The world matrix is put back first, since the model drawing above may have left its own in
    // place.
    SetTransformCached(D3DTS_WORLD, &g_mWorld);
    ORDERED(g_ZSortRenderer.Flush());

    EnableStreamCache(true);
    ORDERED(g_DispObjList[7].Draw());
    EnableStreamCache(false);

    if (battle) {
        ORDERED(g_Battle.DrawFloorMarkers());
        ORDERED(BattleBreakMap_Draw());
    }
    g_DispObjList[0].Sort();
    ORDERED(g_DispObjList[0].Draw());
    ORDERED(g_DispObjList[9].Draw());
    ORDERED(DrawTrails());
    g_DispObjList[1].Sort();
    ORDERED(g_DispObjList[1].Draw());
    // List 2 (particles that sample the screen copy) is drawn by the frame over the gradate
    // copy, once; the scripted X models are drawn with each map layer.

    SetRenderMode(RENDER_MODE_ALPHATEST, true);
    SetRenderStateCached(D3DRS_ALPHATESTENABLE, TRUE);
    ORDERED(CEmotion::Draw(g_Camera.m_vDirection.x, g_Camera.m_vDirection.y,
                           g_Camera.m_vDirection.z));

    SetRenderStateCached(D3DRS_ALPHATESTENABLE, FALSE);
    SetRenderStateCached(D3DRS_ALPHABLENDENABLE, TRUE);
    // The third map pass comes after the effects, the trails and the emotion icons, so what it
    // draws is laid over them.
    g_nModelDrawPass = MODEL_PASS_LAST;
    ORDERED(DrawMapModel(0));
}

void WaitPresentInterval() {
    if (g_Config.FpsMode != 1) return;
    // The remaining time is asked for again after each sleep, and waiting messages are handled
    // before each one. With 12 ms left it sleeps about 12 ms, then returns once nothing remains.
    for (;;) {
        MessagePump();
        const DWORD left = g_FrameTimer.IntervalRemaining(PRESENT_INTERVAL_TIMER);
        if (left == 0) return;
        Sleep(left); // to the deadline, never spinning
    }
}

// A full frame goes through the window renderer, draws the overlays and windows and is presented.
// Otherwise the scene alone is drawn, into the target texture if there is one, with the first
// screen fade if withFades is set, and nothing is presented.
void DrawFrame(BYTE full, BYTE withFades) {
    ResetRenderStats();
    CWindowRenderer& r = WindowRenderer();
    // The device test and the scene begin: a lost device skips the whole frame.
    if (full) {
        if (!r.BeginFrame()) {
            ++g_dwFramesSkipped;
            return;
        }
    } else {
        if (!CheckDeviceLost()) {
            ++g_dwFramesSkipped;
            return;
        }
        // Outside a full frame the scene is opened here directly and closed by the EndScene in the
        // early exit near the end.
        if (!g_pD3DDevice || FAILED(g_pD3DDevice->BeginScene())) return;
    }
    IDirect3DDevice8* dev = g_pD3DDevice;
    const bool captureToTarget = !full && GetRenderTargetTexture();
    const bool battle = (g_GameState.dwState & GS_FLAG_IN_BATTLE) != 0;
    if (Lantern336()) SetLanternRadius(50.f);
    if (full && dev) DrawShadowPass();

    if (dev) {
        // Clearing has to come before the effects are drawn, or the particles they queue for this
        // frame would be lost.
        ClearAllDispObjLists();
        HookDisplayLists();
        DrawEffects(false);
        // Decided after DrawEffects and before RenderTargetWanted, which looks at the gradate
        // state to choose where the scene goes.
        if (g_bEffectUsesScreen)
            EnableGradate();
        else
            DisableGradate();
        const bool toTarget = RenderTargetWanted(captureToTarget);
        if (toTarget) SetRenderTarget(g_nRenderTarget);
        ClearScreen();
        SetViewport();
        DrawFieldScene();
        // Fog is switched off so that the flat layers keep their colours.
        SetRenderStateCached(D3DRS_FOGENABLE, FALSE);
        SetDefaultAlphaStates();
        DrawScreenTint();
        UpdateGradateTexture();
        SetRenderStateCached(D3DRS_FOGENABLE, FALSE);

        // A normal frame goes back to the back buffer for the 2D layers, while a capture stays on
        // the texture.
        if (toTarget && !captureToTarget) SetRenderTarget(RENDER_TARGET_BACK_BUFFER);
        if (captureToTarget) SetRenderTarget(g_nRenderTarget);
        SetViewport();
        SetRenderStateCached(D3DRS_ZENABLE, FALSE);
        SetRenderStateCached(D3DRS_ZWRITEENABLE, FALSE);
        SetRenderStateCached(D3DRS_FILLMODE, D3DFILL_SOLID);

        IDirect3DTexture8* rt = GetRenderTargetTexture();
        // The scene is still only in the texture, so a quad over the whole screen copies it to the
        // back buffer, with blending and alpha test off and point filtering to keep the pixels as
        // they are. The texture may be larger than the screen: 800 pixels in a width of 1024 end
        // at u = 0.78125.
        if (!captureToTarget && rt && (IsScreenTintOn() || g_bGradateOn)) {
            SetRenderStateCached(D3DRS_ALPHATESTENABLE, FALSE);
            SetRenderStateCached(D3DRS_ALPHABLENDENABLE, FALSE);
            StageFilter(D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_POINT);
            g_TextureMngr.SetTexture(0, rt);
            const SRenderTargetSize& s = g_RenderTargetSize[g_nRenderTarget];
            const float w = (float)g_nScreenWidth, h = (float)g_nScreenHeight;
            DrawQuad2D(0, 0, w, h, 0, 0, s.nWidth > 0 ? w / s.nWidth : 1.f,
                       s.nHeight > 0 ? h / s.nHeight : 1.f, 0xFFFFFFFF, 0);
        }
        ORDERED(DrawGradateEffects());
        StageFilter(D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_NONE);
        g_DispObjList[4].Draw();
        SetTextureStageStateCached(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
        SetTextureStageStateCached(0, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);

        if (Lantern336()) {
            // Night vision: a green glow added over the scene, then the goggles' frame from
            // work texture 3.
            const float w = (float)g_nScreenWidth, h = (float)g_nScreenHeight;
            SetRenderMode(RENDER_MODE_ADD | RENDER_MODE_NOZTEST, true);
            g_TextureMngr.SetTexture(0, nullptr);
            DrawQuad2D(0, 0, w, h, 0, 0, 1, 1, 0xFF006600, 0xFF002200);
            if (g_pWorkTexture[3]) { // without its picture the frame would whiten the screen
                SetRenderMode(RENDER_MODE_ALPHATEST | RENDER_MODE_NOZTEST, true);
                g_TextureMngr.SetTexture(0, g_pWorkTexture[3]);
                DrawQuad2D(0, 0, w, h, 0.6953125f, 0.5078125f, 0.9921875f, 0.7421875f,
                           0xFFFFFFFF, 0);
            }
            g_TextureMngr.SetTexture(0, nullptr);
        }

        SetRenderMode(RENDER_MODE_ALPHATEST | RENDER_MODE_NOZTEST, true);
        SetRenderStateCached(D3DRS_FOGENABLE, FALSE);
        SetTransformCached(D3DTS_WORLD, &g_mWorld);
        if (g_byMovieState == MOVIE_STATE_PLAY) MovieMain();

        SetRenderStateCached(D3DRS_ALPHABLENDENABLE, TRUE);
        SetRenderStateCached(D3DRS_ALPHATESTENABLE, FALSE);
        SetRenderStateCached(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        SetRenderStateCached(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        SetRenderMode(RENDER_MODE_NOZWRITE | RENDER_MODE_NOZTEST | RENDER_MODE_ALPHATEST, false);
        SetRenderStateCached(D3DRS_ALPHAREF, 8);
    }
    if (full) {
        DrawMinimap();
        GameOver::Draw();
        DrawPlaceName();
        CallMapGameDrawHook();
        // This fade lies under everything drawn below; the second one, DrawScreenFade(1), also
        // covers the battle overlay and list 5. Letterbox, portraits and windows come after both
        // and stay visible during a fade.
        DrawScreenFade(0);
    } else if (withFades) {
        DrawScreenFade(0);
    }
    if (full) {
        if (dev) SetRenderStateCached(D3DRS_ZENABLE, FALSE);
        if (battle) g_Battle.DrawOverlay2D();
        g_DispObjList[5].Draw();
        if (dev) SetRenderMode(RENDER_MODE_ALPHATEST | RENDER_MODE_NOZTEST, false);
        DrawScreenFade(1);
        if (dev) {
            SetRenderMode(RENDER_MODE_ALPHATEST | RENDER_MODE_NOZTEST, false);
            SetRenderStateCached(D3DRS_ALPHAREF, 8);
        }
        DrawLetterbox();
        CPortraitMngr::Draw();
        DrawAllWindows();
        DrawNotice();
        DrawTutorialPointer();
        if (!battle) {
            // Cut-ins are drawn with point filtering; linear is put back for the cursor and what
            // follows.
            if (dev) MinMagFilter(D3DTEXF_POINT);
            DrawCutIns();
            if (dev) MinMagFilter(D3DTEXF_LINEAR);
        }
        r.DrawMouseCursor();
        DrawFps();
    }
    if (dev) {
        // Stage 0 is released before the target changes, because a texture should not be bound for
        // reading while it is being rendered to.
        g_TextureMngr.SetTexture(0, nullptr);
        if (!captureToTarget) ClearDepthBuffer();
    }
    // A partial frame ends here: no wait, no present, and g_nRenderTarget stays as it was, so it
    // still names the texture just drawn.
    if (!full) {
        if (captureToTarget) SetRenderTarget(RENDER_TARGET_BACK_BUFFER);
        if (dev) dev->EndScene();
        return;
    }
    WaitPresentInterval();
    r.EndFrame();
    ++g_dwFramePresents;
    // Switches between targets 0 and 1, so the next full frame uses the other one and does not
    // draw over this one's picture.
    g_nRenderTarget ^= 1;
    MarkScreenTintShown();
    // The timer is started after the present, and the next full frame waits out what is left of
    // it: 20 ms of work leaves about 12 of the 32 ms to sleep.
    if (g_Config.FpsMode == 1)
        g_FrameTimer.SetInterval(PRESENT_INTERVAL_TIMER, PRESENT_INTERVAL_MS);
}

void CaptureSceneFrame(int grey) {
    // The shape is saved and put back after the capture, so the cursor is hidden just for the
    // picture. An early return added in between would leave it hidden.
    const int shape = GetCursorShape();
    SetCursorShape(-1);
    DrawFrame(0, 0);
    CaptureScreen(grey);
    SetCursorShape(shape);
}
