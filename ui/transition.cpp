/*
 * Starts and draws the full-screen effects of a scene change. The Start functions set the kind,
 * state, level, target and speed in the shared g_FadeWork and, for effects that distort the
 * picture, first copy the scene into the capture; the Draw functions turn that state into an image
 * without advancing it. StartSceneFadeOut and StartSceneFadeIn choose by sceneTransitionKind,
 * which must be set before them. The encounter also needs EncountTestInit to have loaded its mesh
 * and backdrop, because the capture is laid onto the mesh's vertices when the fade-out starts.
 */
#include "ui/transition.h"
#include "core/debug_log.h"
#include "core/globals.h"
#include "core/mouse_cursor.h"
#include "core/sound_effect.h"
#include "core/system.h"
#include "field/camera.h"
#include "field/pending.h"
#include "render/device_mngr.h"
#include "render/device_objects.h"
#include "render/model_effects.h"
#include "render/obj_file.h"
#include "render/render_mode.h"
#include "render/screenshot.h"
#include "render/state_cache.h"
#include "render/texture_cache.h"
#include "render/vec_math.h"
#include "ui/capture.h"
#include "ui/screen_fade.h"
#include <cmath>
#include <cstring>
#include <vector>

namespace {
constexpr float PI = 3.14159265358979f;

float SinDeg(float deg) {
    return sinf(deg * PI / 180.0f);
}

// The swirl and warp grid: 40 x 40 cells with four corners of their own each. move(x, y, &vx,
// &vy, &colour) displaces an inner corner and gives every corner its colour.
template <class Move> void DrawGrid(Move move) {
    const float w = (float)g_nScreenWidth, h = (float)g_nScreenHeight;
    g_TextureMngr.SetTexture(0, nullptr);
    DrawQuad2D(0, 0, w, h, 0, 0, 0.99609375f, 0.99609375f, 0xFF000000, 0);
    // The black quad is already down, so without a capture the screen is plain black. The size
    // test also keeps the texture coordinates from dividing by zero.
    if (!g_CaptureWork.pTexture || g_CaptureWork.nWidth <= 0 || g_CaptureWork.nHeight <= 0) return;
    constexpr int N = TRANSITION_GRID;
    // Kept between frames to save allocating them each time. 40 x 40 cells need 6400 vertices,
    // which WORD indices can address.
    static std::vector<SGameWindowVertex> v(N * N * 4);
    static std::vector<WORD> idx(N * N * 6);
    // 0.025 is 1 / 40 and must follow TRANSITION_GRID: on a 640-pixel screen a cell is 16 pixels
    // wide.
    const float cw = w * 0.025f, ch = h * 0.025f;
    const float capW = (float)g_CaptureWork.nWidth, capH = (float)g_CaptureWork.nHeight;
    size_t n = 0, k = 0;
    for (int j = 0; j < N; ++j) {
        for (int i = 0; i < N; ++i) {
            const WORD base = (WORD)n;
            for (int c = 0; c < 4; ++c) {
                // Corners in the order top-left, top-right, bottom-left, bottom-right.
                const float x = (i + (c & 1)) * cw, y = (j + (c >> 1)) * ch;
                float px = x, py = y;
                DWORD colour = 0xFFFFFFFF;
                // Corners on the screen's border must stay put, or the picture would come away
                // from the edges. The far edges are compared by index, since a multiplied float
                // might miss w or h.
                const bool inner = x != 0 && y != 0 && i + (c & 1) != N && j + (c >> 1) != N;
                move(x, y, inner, &px, &py, &colour);
                // The position is the displaced corner but the texture coordinates come from the
                // undisplaced one, so the picture is dragged along with the grid. The half pixel
                // lines texels up with pixels in Direct3D 8.
                v[n++] = {px - 0.5f, py - 0.5f, 0, 1, colour, x / capW, y / capH};
            }
            const WORD q[6] = {base,
                               (WORD)(base + 1),
                               (WORD)(base + 2),
                               (WORD)(base + 2),
                               (WORD)(base + 1),
                               (WORD)(base + 3)};
            for (WORD e : q)
                idx[k++] = e;
        }
    }
    BindCaptureTexture();
    SetVertexShaderCached(FVF_GAME_WINDOW);
    g_RenderStats[RENDER_STAT_DRAW_CALLS] += 1;
    g_RenderStats[RENDER_STAT_VERTICES] += (DWORD)n;
    g_RenderStats[RENDER_STAT_PRIMITIVES] += (DWORD)(k / 3);
    g_pD3DDevice->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, (UINT)n, (UINT)(k / 3), idx.data(),
                                         D3DFMT_INDEX16, v.data(), sizeof(SGameWindowVertex));
    // DrawIndexedPrimitiveUP clears stream 0 and the index buffer on the device, so the cached
    // bindings no longer hold.
    ResetStreamCache();
    UnbindCaptureTexture();
}
} // namespace

// ---- scene changes

void StartSceneFadeOut() {
    switch (g_FadeWork.sceneTransitionKind) {
    case 0:
        FadeOut(0.8f, 255, 0);
        break;
    case 15:
        HideLetterbox();
        FadeOut(0.8f, 255, 0);
        break;
    case 16:
        StartEncountTestFadeOut();
        break;
    case 30:
        StartWarpFadeOut();
        break;
    default:
        StartZoomFadeOut(1.0f);
        break;
    }
    EndScreenTint(0);
}

void StartSceneFadeIn(float) {
    // The screen starts fully covered (level 255) before the chosen effect sets its own values.
    SetCursorShape(-1);
    g_FadeWork.state = FADE_STATE_IN;
    g_FadeWork.level = 255;
    switch (g_FadeWork.sceneTransitionKind) {
    case 16:
        StartEncountTestFadeIn();
        break;
    case 30:
        StartWarpFadeIn();
        break;
    default:
        FadeIn(0.5f, 0);
        break;
    }
}

void StartSwirlFadeOut(float seconds) {
    FadeOut(seconds, 255, 0);
    CaptureSceneFrame(0);
    // Assigned after FadeOut, so it replaces any kind set there and the swirl is what gets drawn.
    g_FadeWork.kind = FADE_KIND_SWIRL;
}

void StartZoomFadeOut(float seconds) {
    CaptureSceneFrame(0);
    if (g_FadeWork.sceneTransitionKind == 3) SoundEffectPlay(84, 0, 0, 0, 0);
    g_FadeWork.kind = FADE_KIND_ZOOM;
    g_FadeWork.level = 0;
    g_FadeWork.target = 255;
    g_FadeWork.state = FADE_STATE_OUT;
    const double msWanted = seconds * 1000.0; // negative, NaN or past an hour is held in range
    const int ms = msWanted > 0 ? (msWanted < 3600000.0 ? (int)msWanted : 3600000) : 0;
    // Level units per millisecond: one second gives 0.255. A duration of 0 gives 255, the whole
    // range in one millisecond.
    g_FadeWork.speed = ms > 0 ? 255.0f / (float)ms : 255.0f;
}

// The level runs from 0 to 1 here, not to 255, and takes 6000 milliseconds. DrawWarpFade uses it
// directly as a fraction.
void StartWarpFadeOut() {
    g_FadeWork.kind = FADE_KIND_WARP;
    g_FadeWork.state = FADE_STATE_OUT;
    g_FadeWork.target = 1;
    g_FadeWork.level = 0;
    g_FadeWork.speed = 1.0f / 6000.0f;
    CaptureSceneFrame(0);
}

void StartWarpFadeIn() {
    FadeIn(1.0f, 0);
}

void DrawZoomFade(int level) {
    if (!g_pD3DDevice) return;
    if (g_FadeWork.sceneTransitionKind == 15) {
        DrawCaptureImage(0xFFFFFFFF);
        return;
    }
    SetRenderStateCached(D3DRS_ALPHAREF, 8);
    SetRenderMode(RENDER_MODE_NOZWRITE | RENDER_MODE_NOZTEST | RENDER_MODE_ALPHATEST, false);
    // Nothing is drawn over the scene for about the first quarter of the fade.
    if (level <= 64 || !g_CaptureWork.pTexture) return;
    // The factor is 1 / 191, so levels 64 to 255 are stretched over 0 to 255: level 160 gives 128.
    const int k = (int)Lerp(0, 255, (float)(level - 64) * 0.005235602f);
    SetTextureStageStateCached(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
    SetTextureStageStateCached(0, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
    const float w = (float)g_nScreenWidth, h = (float)g_nScreenHeight;
    // Eight copies of the capture, each larger than the one before and with a vertex alpha of
    // about a fifth (0x33), add up to a zoom blur. At the end the last copy is 1.5 times the
    // screen, reaching 160 pixels past each side at a width of 640.
    for (int i = 1; i <= 8; ++i) {
        const float s = CosLerp(1.0f, 1.5f, (float)(k * i / 8) / 255.0f);
        const float dx = w * (s - 1) / 2, dy = h * (s - 1) / 2;
        BindCaptureTexture();
        DrawQuad2D(-dx, -dy, w + dx, h + dy, 0, 0, CaptureMaxU(), CaptureMaxV(), 0x33FFFFFF, 0);
        UnbindCaptureTexture();
    }
}

void DrawSwirlFade(float level) {
    if (!g_pD3DDevice) return;
    // s drives everything at once: the picture darkens from white to black, the wave turns through
    // 360 degrees and its height grows to 80 pixels. At s = 0.5 the colour is 0xFF7F7F7F, the
    // phase 180 and the height 40.
    const float s = CosLerp(0, 1, level / 255.0f);
    const DWORD g = (DWORD)(int)((1 - s) * 255) & 0xFF;
    const DWORD colour = 0xFF000000 | g * 0x010101;
    const float phi = 360 * s, a = 80 * s;
    SetRenderMode(RENDER_MODE_NOZTEST | RENDER_MODE_ALPHATEST, false);
    // The x shift depends on y and the y shift on x. Coordinates are taken as degrees, so one wave
    // is 360 pixels long. Border corners get the colour only.
    DrawGrid([&](float x, float y, bool inner, float* px, float* py, DWORD* c) {
        *c = colour;
        if (!inner) return;
        *px = x + SinDeg(y + phi) * a;
        *py = y + SinDeg(x + phi) * a;
    });
}

void DrawWarpFade(float level) {
    if (!g_pD3DDevice) return;
    const float t = CosLerp(0, 1, level);
    const float amp = (float)(g_nScreenWidth * 8 / 640);
    // Radius of the transparent disc that opens from the centre, as a share of the distance to a
    // screen corner. It stays closed for the first half of t, reaches 0.5 at t = 0.75 and covers
    // the whole grid at t = 1.
    float r = (t - 0.5f) * 2;
    if (r < 0) r = -1;
    const float cx = (float)(g_nScreenWidth / 2), cy = (float)(g_nScreenHeight / 2);
    const float D = GetDistance2D(0, 0, cx, cy);
    DrawGrid([&](float x, float y, bool inner, float* px, float* py, DWORD* c) {
        // 0 at the centre and 1 in the screen corners.
        const float d = D > 0 ? GetDistance2D(x, y, cx, cy) / D : 0;
        *c = d <= r ? 0x00FFFFFF : 0xFFFFFFFF;
        if (!inner) return;
        const float dx = x - cx, dy = y - cy;
        // The ripple is applied before the twist, so it turns with the picture. Its height is 8
        // pixels on a 640-pixel screen and grows with the width.
        const float dx2 = dx + sinf(0.2f * t * dx) * amp * t;
        const float dy2 = dy + sinf(0.2f * t * dy) * amp * t;
        const float e = 1 - d;
        // The fourth power concentrates the twist near the centre: at t = 1 the centre makes two
        // full turns, while a point halfway to the corner turns by 720 / 16 = 45 degrees.
        const float th = e * e * e * e * t * 720 * PI / 180;
        *px = cx + dx2 * cosf(th) - dy2 * sinf(th);
        *py = cy + dx2 * sinf(th) + dy2 * cosf(th);
    });
}

// ---- the encounter

void EncountTestReload() {
    // Loads only what has been released; a mesh or backdrop still held stays as it is.
    EncountTestInit();
}

void EncountTestInit() {
    // The flag is raised for these two loads only and put back afterwards.
    const BYTE useLib = g_bUseLib;
    g_bUseLib = 1;
    if (!g_FadeWork.pEncountMesh &&
        LoadXFile("encount.x3", &g_FadeWork.pEncountMesh, false, false, 0, 32))
        ResetEncountMesh(0);
    if (!g_FadeWork.pEncountBack)
        g_TextureMngr.LoadTextureArchive(1, "ENCBACK._DS", &g_FadeWork.pEncountBack, 32,
                                         0xFFFF0000);
    g_bUseLib = useLib;
}

void ReleaseEncountMesh() {
    delete g_FadeWork.pEncountMesh;
    // The null pointer is what makes the next EncountTestInit load the mesh again.
    g_FadeWork.pEncountMesh = nullptr;
}

void ReleaseEncountResources() {
    FreeTexture(&g_FadeWork.pEncountBack);
    g_FadeWork.pEncountBack = nullptr;
    ReleaseEncountMesh();
}

void ReleaseFadeResources() {
    ReleaseEncountResources();
}

void StartEncountTestFadeOut() {
    DebugLogPrintf("StartEncountTestFadeOut\n");
    StartScreenshotClock("encounter"); // headless runs can shoot the transition
    SFadeWork& f = g_FadeWork;
    f.meshTime = 1.0;
    f.meshShown = 1;
    f.kind = FADE_KIND_ENCOUNT_OUT;
    f.state = FADE_STATE_OUT;
    f.target = 1;
    // The scene alone into the capture; the mesh shows it.
    CaptureSceneFrame(0);
    // A whole angle from 0 to 360. ResetEncountMesh has to follow both this and the capture,
    // because it writes texture coordinates that depend on the angle and on the capture texture's
    // size.
    f.meshAngle = (Random() & 0xFFFF) % 361;
    ResetEncountMesh((float)f.meshAngle);
    SoundEffectPlay(155, 1, 0, 0, 0);
    f.level = 255;
    // With no speed the level stays at 255; the picture changes through meshTime instead.
    f.speed = 0;
}

// meshAngle is left alone and no new capture is taken: the mesh still carries the coordinates laid
// out for the angle of the fade-out.
void StartEncountTestFadeIn() {
    SoundEffectPlay(994, 1, 0, 0, 0);
    StartScreenshotClock("encounter_in");
    SFadeWork& f = g_FadeWork;
    f.meshTime = 1.0;
    f.meshShown = 1;
    f.kind = FADE_KIND_ENCOUNT_IN;
    f.state = FADE_STATE_IN;
    // The target is a mesh time here: UpdateEncountAnimation stops at 60, while the level has its
    // own speed.
    f.target = 60;
    f.level = 255;
    f.speed = -LETTERBOX_SPEED;
}

// Converts milliseconds to mesh frames and stops exactly at the target. Returns true from then on.
bool UpdateEncountAnimation(float ms) {
    g_FadeWork.meshTime += ms * ENCOUNT_FRAMES_PER_MS;
    if (g_FadeWork.meshTime >= g_FadeWork.target) {
        g_FadeWork.meshTime = g_FadeWork.target;
        return true;
    }
    return false;
}

void ResetEncountMesh(float angle) {
    CObjFile* mesh = g_FadeWork.pEncountMesh;
    if (!mesh) return;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // Puts the frames into their pose at time 0 with no outer transform, so that the mWorld
    // matrices read below describe the flat, unmoved picture.
    mesh->UpdateFrames(&identity, 0);
    SetEncountMeshTexture(angle, &mesh->root);
}

// Walks the frame tree and maps the capture onto each subset whose first layer is named
// "screen.bmp"; other materials keep their textures. Without a capture nothing is changed.
void SetEncountMeshTexture(float angle, CObjFrame* frame) {
    if (!frame) return;
    for (CObjFrame& child : frame->children)
        SetEncountMeshTexture(angle, &child);
    IDirect3DTexture8* tex = g_CaptureWork.pTexture;
    if (!tex) return;
    // The coordinates scale by the bound texture's own size.
    D3DSURFACE_DESC desc{};
    if (FAILED(tex->GetLevelDesc(0, &desc)) || desc.Width == 0 || desc.Height == 0) return;
    const float su = (float)g_nScreenWidth / (float)desc.Width;
    const float sv = (float)g_nScreenHeight / (float)desc.Height;
    for (CObjMesh& mesh : frame->meshes) {
        // The vertices are written as SX3StaticVertex, so a buffer with a shorter stride must be
        // left out.
        if (!mesh.pVB || mesh.dwStride < sizeof(SX3StaticVertex)) continue;
        BYTE* data = nullptr;
        if (FAILED(mesh.pVB->Lock(0, 0, &data, D3DLOCK_NOSYSLOCK)) || !data) continue;
        for (const SObjSubset& s : mesh.subsets) {
            if (s.wMaterial >= frame->materials.size() || s.wMaterial >= frame->textures.size())
                continue;
            if (strcmp(frame->materials[s.wMaterial].layer[0].szTexture, "screen.bmp") != 0)
                continue;
            const uint32_t end = s.dwVertexStart + s.dwVertexCount;
            for (uint32_t i = s.dwVertexStart; i < end && i < mesh.dwVertexCount; ++i) {
                SX3StaticVertex* v = (SX3StaticVertex*)(data + (size_t)i * mesh.dwStride);
                D3DXVECTOR3 p;
                D3DXVec3TransformCoord(&p, &v->pos, &frame->mWorld);
                float xy[2] = {p.x, p.y};
                Rotate2D(xy, angle);
                // The mesh is treated as a 64 x 48 plane around the origin, with y pointing up.
                // The origin maps to the middle of the screen's part of the texture: for 640
                // pixels in a 1024-wide texture su is 0.625 and u is 0.3125. A y of 24 gives v =
                // 0, the top row.
                v->u = (xy[0] + 32) / 64 * su;
                v->v = (1 - (xy[1] + 24) / 48) * sv;
            }
            frame->textures[s.wMaterial].apLayer[0] = tex;
        }
        mesh.pVB->Unlock();
    }
}

// Draws the backdrop first, then the capture's pieces as an animated mesh facing the camera.
void DrawEncountFade() {
    const SFadeWork& f = g_FadeWork;
    if (!f.meshShown || f.state == FADE_STATE_IDLE || !g_pD3DDevice) return;
    DWORD corner = 0xFF000000, centre = 0xFFA0A0A0;
    if (f.state == FADE_STATE_IN) {
        // During the fade-in the level is the backdrop's alpha: 128 gives 0x80000000 at the
        // corners and 0x80A0A0A0 in the centre. At 0 or below the backdrop is gone, but the mesh
        // is still drawn.
        if (f.level > 0) {
            corner = (DWORD)((int)f.level & 0xFF) << 24;
            centre = corner | 0xA0A0A0;
        } else {
            corner = centre = 0;
        }
    }
    const float w = (float)g_nScreenWidth, h = (float)g_nScreenHeight;
    const SGameWindowVertex v[5] = {
        {-0.5f, -0.5f, 0, 1, corner, 0, 0},
        {w - 0.5f, -0.5f, 0, 1, corner, 1, 0},
        {w - 0.5f, h - 0.5f, 0, 1, corner, 1, 1},
        {-0.5f, h - 0.5f, 0, 1, corner, 0, 1},
        {w * 0.5f - 0.5f, h * 0.5f - 0.5f, 0, 1, centre, 0.5f, 0.5f},
    };
    // Four triangles that share vertex 4, the lighter centre, which gives a glow falling off to
    // black corners.
    static const WORD idx[12] = {0, 1, 4, 0, 4, 3, 2, 4, 1, 3, 4, 2};
    g_TextureMngr.SetTexture(0, f.pEncountBack);
    SetVertexShaderCached(FVF_GAME_WINDOW);
    g_RenderStats[RENDER_STAT_DRAW_CALLS] += 1;
    g_RenderStats[RENDER_STAT_VERTICES] += 5;
    g_RenderStats[RENDER_STAT_PRIMITIVES] += 4;
    g_pD3DDevice->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 5, 4, idx, D3DFMT_INDEX16, v,
                                         sizeof(SGameWindowVertex));
    ResetStreamCache();
    // Only depth is cleared, so the scene's depth values can't hide the mesh.
    g_pD3DDevice->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    if (!f.pEncountMesh) return;
    D3DXVECTOR3 c;
    const D3DXVECTOR3 screen{w * 0.5f, h * 0.5f, 0.85f};
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // Finds the world point that lies behind the middle of the screen at depth 0.85; the mesh is
    // placed there.
    D3DXVec3Unproject(&c, &screen, &g_Viewport, &g_mDefaultProjection, &g_mView, &identity);
    // The mesh must be drawn with the same projection the point was found with. The scene's own
    // matrix is put back at the end.
    const D3DXMATRIX savedViewProj = g_mViewProj;
    D3DXMatrixMultiply(&g_mViewProj, &g_mView, &g_mDefaultProjection);
    D3DXMATRIX m;
    const D3DXVECTOR3 scale{0.07232f, 0.07232f, 0.07232f};
    const D3DXVECTOR3 rot{0, 0, (float)f.meshAngle};
    MakeBillboardMatrix(&m, &c, &scale, &rot);
    g_bCloudShadowSuppressed = 1;
    DisableTextureStage1();
    g_nModelDrawPass = 0;
    // The time is cut to whole frames, so 12.7 shows the pose of frame 12.
    f.pEncountMesh->UpdateFrames(&m, (float)(int)f.meshTime);
    // The capture's alpha is not the picture's (a render-target copy keeps the scene's blended
    // alpha, often 0): the pieces take theirs from the vertex colour alone, else they blend away.
    BindCaptureTexture();
    f.pEncountMesh->Draw(g_pD3DDevice, 1);
    UnbindCaptureTexture();
    g_bCloudShadowSuppressed = 0;
    g_mViewProj = savedViewProj;
}
