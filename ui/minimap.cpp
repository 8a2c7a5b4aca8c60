/*
 * Draws the field display: a map picture window that follows the leader, the flash after a turn,
 * the party plates and the camp button with its compass. The functions share g_MinimapWork. Map
 * set-up stores the picture's scale, origin and file; UpdateMinimap advances the opening clock,
 * the arrow's facing and the flash timer; DrawMinimap turns the clock into alpha and size. Drawing
 * also completes the opening and closing states and clears a spent flash, so updates alone never
 * finish them. LoadMinimap has to come before drawing, because it loads the sprite sheet and sets
 * up the picture cache.
 */
#include "ui/minimap.h"
#include "core/archive.h"
#include "core/chip_pool.h"
#include "core/debug_log.h"
#include "core/frame_timer.h"
#include "core/game_state.h"
#include "core/globals.h"
#include "core/settings.h"
#include "core/work_area.h"
#include "field/camera.h"
#include "menu/camp_menu.h"
#include "menu/pending.h"
#include "render/chip_texture.h"
#include "render/device_mngr.h"
#include "render/device_objects.h"
#include "render/render_mode.h"
#include "render/state_cache.h"
#include "render/texture_cache.h"
#include "script/expression.h"
#include <algorithm>
#include <cmath>
#include <cstring>

// Column and row start at -1, which no real cell equals, so the first map draw fetches its picture
// window.
SMinimapWork g_MinimapWork = {nullptr, 1, 0, 0, MINIMAP_HIDDEN, 0, 0, -1, -1, 0, 0, 0, 0, 0, 500};

namespace {

constexpr float CENTRE_X = 560.0f, CENTRE_Y = 80.0f;
constexpr float DEG = 3.14159265358979f / 180.0f;
// One slot holds exactly one picture: 1024 x 1024 pixels of 2 bytes make 0x200000 bytes.
constexpr DWORD CACHE_SLOT = 0x200000;
constexpr DWORD CACHE_SLOTS = 2;
constexpr int STATUS_PLATES = 4;
constexpr int FACE_CHARACTERS = 16;
constexpr uint32_t CP_LIMIT = 200;
constexpr float GAUGE_WIDTH = 58.0f;

// Already true while a battle is only requested, so the minimap stops drawing before the battle
// itself begins.
bool BattleOn() {
    return (g_GameState.dwState & (GS_FLAG_BATTLE_REQUEST | GS_FLAG_IN_BATTLE)) != 0;
}

// Falls back to actor 0 when no player actor is set. Callers test the result for null.
const SActorRecord* Leader() {
    if (g_pPlayerActor) return g_pPlayerActor;
    return GetChrActor(0);
}

// A missing leader or a non-finite direction gives 0, so TurnMinimapFacing gets a finite target.
float LeaderFacing() {
    const SActorRecord* a = Leader();
    return a && std::isfinite(a->fDirection) ? a->fDirection : 0.0f;
}

float CameraYaw() {
    const SCameraParam* p = g_Camera.Param();
    return p ? p->fYaw : g_GameState.camera.fYaw;
}

// Brings an angle into one turn from 0. fmod keeps the sign of its input, hence the added turn:
// -90 becomes 270, and 450 becomes 90.
float Wrap360(float a) {
    if (!std::isfinite(a)) return 0.0f;
    a = std::fmod(a, 360.0f);
    return a < 0.0f ? a + 360.0f : a;
}

// Alpha must be at most 255: the shift drops higher bits, so 256 would come out fully transparent.
// Callers clamp for this reason.
DWORD WithAlpha(DWORD rgb, DWORD alpha) {
    return alpha << 24 | (rgb & 0xFFFFFF);
}

// A quad of half size h around the virtual point (cx, cy), turned by deg, with texture corners
// in strip order (top-left, top-right, bottom-left, bottom-right).
void DrawTurnedQuad(float cx, float cy, float hw, float hh, float deg, const float uv[8],
                    DWORD colour, DWORD specular, float offset = 0.0f) {
    const float corner[4][2] = {{-hw, -hh}, {hw, -hh}, {-hw, hh}, {hw, hh}};
    const float c = std::cos(deg * DEG), s = std::sin(deg * DEG);
    SScreenVertex v[4];
    for (int i = 0; i < 4; ++i) {
        // The offset is added after the rotation, so it shifts the whole quad on screen and does
        // not turn with it. With y pointing down, a positive angle turns clockwise: (64, 0) at 90
        // degrees lands on (0, 64).
        const float x = corner[i][0] * c - corner[i][1] * s + offset;
        const float y = corner[i][0] * s + corner[i][1] * c + offset;
        // Turning happens in virtual units and scaling to pixels comes last. The half pixel lines
        // texels up with pixel centres, as Direct3D 8 needs for pre-transformed vertices.
        v[i] = {VirtualToPixelX(cx + x) - 0.5f,
                VirtualToPixelY(cy + y) - 0.5f,
                0.0f,
                1.0f,
                colour,
                specular,
                uv[i * 2],
                uv[i * 2 + 1]};
    }
    DrawScreenStrip(v);
}

// The corner order must match the strip order in DrawTurnedQuad, or the picture is drawn crossed.
void RectUV(float u0, float v0, float u1, float v1, float uv[8]) {
    const float t[8] = {u0, v0, u1, v0, u0, v1, u1, v1};
    std::copy(t, t + 8, uv);
}

void QuadV(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
           DWORD colour, DWORD specular = 0) {
    DrawQuad2D(VirtualToPixelX(x0), VirtualToPixelY(y0), VirtualToPixelX(x1), VirtualToPixelY(y1),
               u0, v0, u1, v1, colour, specular);
}

void BindSheet() {
    g_TextureMngr.SetTexture(0, g_MinimapWork.pTexture);
}

void Blending(DWORD filter) {
    SetRenderStateCached(D3DRS_ALPHABLENDENABLE, TRUE);
    SetRenderStateCached(D3DRS_ALPHATESTENABLE, FALSE);
    SetTextureStageStateCached(0, D3DTSS_MAGFILTER, filter);
    SetTextureStageStateCached(0, D3DTSS_MINFILTER, filter);
}

// The picture window of the cell into work texture 17.
void FetchPicture(int column, int row) {
    SMinimapWork& m = g_MinimapWork;
    // No file set, or a cache whose slots are too small for a whole picture: leave the work
    // texture as it is.
    if (!m.dwFileId || g_PictureCache.m_dwSlotSize < CACHE_SLOT) return;
    DWORD size = 0;
    const uint16_t* image = (const uint16_t*)g_PictureCache.Load(m.dwFileId, &size);
    // The copy below addresses the image as 1024 pixels per row at 2 bytes each, so a shorter file
    // would be read past its end.
    if (!image || size < DWORD(MINIMAP_PICTURE_SIDE * MINIMAP_PICTURE_SIDE * 2)) {
        DebugLogPrintf("Minimap: no picture %08x\n", (unsigned)m.dwFileId);
        return;
    }
    // Cell (3, 9) copies the 256-pixel square starting at pixel (192, 576). Neighbouring windows
    // overlap by 192 pixels, and the last cell, 12, ends exactly at 768 + 256 = 1024.
    const RECT src{column * MINIMAP_CELL, row * MINIMAP_CELL,
                   column * MINIMAP_CELL + MINIMAP_WINDOW_SIDE,
                   row * MINIMAP_CELL + MINIMAP_WINDOW_SIDE};
    const POINT at{0, 0};
    if (g_pWorkTexture[MINIMAP_WORK_TEXTURE])
        CopyImageToTexture(image, &src, MINIMAP_PICTURE_SIDE, g_pWorkTexture[MINIMAP_WORK_TEXTURE],
                           &at);
}

void DrawMapWindow(DWORD colour, float size) {
    SMinimapWork& m = g_MinimapWork;
    const SActorRecord* lead = Leader();
    if (!lead) return;
    // This relies on the game state beginning with three floats. It happens on each call that has
    // a leader, even when the picture below is hidden.
    std::memcpy(&g_GameState, lead->vPos, sizeof lead->vPos); // the first three floats
    int column, row;
    float lx, lz;
    MinimapPictureCell(lead->vPos[0], lead->vPos[2], &column, &row, &lx, &lz);
    // The window is copied only when the leader enters another cell. The cell is recorded before
    // the fetch, so a failed load is not retried each frame, only after a cell change or a reset
    // to -1.
    if (column != m.nColumn || row != m.nRow) {
        m.nColumn = column;
        m.nRow = row;
        FetchPicture(column, row);
    }
    const float yaw = Wrap360(CameraYaw());
    // In mode 2 the map turns with the camera; otherwise it stays at the map's fixed north angle.
    const float view = g_Config.MinimapMode == 2 ? yaw : Wrap360(m.fNorth);

    // This flag hides only the picture; the arrow and the frame or ring below are still drawn.
    if (!(g_GameState.dwFlags2 & 0x1)) {
        // The square stays; its texture coordinates turn about the leader's point.
        const float corner[4][2] = {{-64, -64}, {64, -64}, {-64, 64}, {64, 64}};
        const float c = std::cos(view * DEG), s = std::sin(view * DEG);
        float uv[8];
        for (int i = 0; i < 4; ++i) {
            // Rotated corners reach 64 * sqrt(2), about 90.5 pixels, from the leader's point. Away
            // from the map edges that point lies between 96 and 160, so samples stay within about
            // 5.5 to 250.5 of the 256-pixel window at any angle.
            uv[i * 2] = (corner[i][0] * c - corner[i][1] * s + lx) / MINIMAP_WINDOW_SIDE;
            uv[i * 2 + 1] = (corner[i][0] * s + corner[i][1] * c + lz) / MINIMAP_WINDOW_SIDE;
        }
        g_TextureMngr.SetTexture(0, g_pWorkTexture[MINIMAP_WORK_TEXTURE]);
        Blending(D3DTEXF_LINEAR);
        // Near the map's border the leader's point can lie closer to the window's edge than the
        // corners reach. Clamping repeats the edge pixels there instead of wrapping to the
        // opposite side.
        SetTextureStageStateCached(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
        SetTextureStageStateCached(0, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
        DrawTurnedQuad(CENTRE_X, CENTRE_Y, size, size, 0.0f, uv, colour, 0);
    }
    float uv[8];
    RectUV(0.8125f, 0.125f, 0.875f, 0.1875f, uv);
    g_TextureMngr.SetTexture(0, g_pWorkTexture[WORK_TEXTURE_ICONS]);
    // Subtracting the view angle keeps the arrow right relative to the map as drawn, whichever
    // mode turned it.
    DrawTurnedQuad(CENTRE_X, CENTRE_Y, 8, 8, m.fFacing - view, uv, colour, 0, -0.5f);

    BindSheet();
    // Mode 2 draws a larger ring that turns to show north; the other modes draw a fixed frame.
    // Neither uses the size argument, so during opening they fade in at full size while the
    // picture grows.
    if (g_Config.MinimapMode == 2) {
        RectUV(0.5f, 0.5f, 1.0f, 1.0f, uv);
        DrawTurnedQuad(CENTRE_X, CENTRE_Y, 70, 70, m.fNorth - yaw, uv, colour, 0);
    } else {
        RectUV(0.0f, 0.5f, 0.5f, 1.0f, uv);
        DrawTurnedQuad(CENTRE_X, CENTRE_Y, 64, 64, 0.0f, uv, colour, 0);
    }
}

void DrawTurnFlash() {
    SMinimapWork& m = g_MinimapWork;
    if (!m.byFlash) return;
    DWORD colour, specular = 0;
    // The spent flash is switched off here and drawn one last time with zero alpha.
    if (m.fFlashTimer <= 0.0f) {
        m.byFlash = 0;
        colour = 0x00FFFFFF;
    } else {
        // From 750 ms, k is 384: full alpha with a specular grey of 128. The grey falls to 0 at
        // 500 ms, where k is 256, and the remaining time fades the alpha. At 250 ms k is 128,
        // about half visible.
        const int k = int(m.fFlashTimer * 0.512f);
        colour = WithAlpha(0xFFFFFF, DWORD(std::min(255, k)));
        if (k > 255) {
            const DWORD g = DWORD(std::min(255, k - 256));
            specular = 0xFF000000 | g << 16 | g << 8 | g;
        }
    }
    float uv[8];
    RectUV(0.5f, 0.0f, 1.0f, 0.5f, uv);
    BindSheet();
    Blending(D3DTEXF_LINEAR);
    DrawTurnedQuad(CENTRE_X, CENTRE_Y, 64, 64, 0.0f, uv, colour, specular);
}

void Gauge(float x, float y0, float y1, float w, const DWORD rgb[4], DWORD alpha) {
    const DWORD d[4] = {WithAlpha(rgb[0], alpha), WithAlpha(rgb[1], alpha),
                        WithAlpha(rgb[2], alpha), WithAlpha(rgb[3], alpha)};
    const DWORD s[4] = {0, 0, 0, 0};
    DrawQuad2DGradient(VirtualToPixelX(x), VirtualToPixelY(y0), VirtualToPixelX(x + w),
                       VirtualToPixelY(y1), 0, 0, 1, 1, d, s);
}

void DrawStatusPlates(DWORD colour) {
    // The plates take only the alpha of the minimap's colour, so they fade in and out with it and
    // are invisible while it is hidden.
    const DWORD alpha = colour >> 24;
    g_TextureMngr.SetTexture(0, nullptr);
    Blending(D3DTEXF_LINEAR);
    QuadV(0, 421, 640, 459, 0, 0, 1, 1, WithAlpha(0, std::min<DWORD>(alpha, 0x60)));

    const int members = std::min(GetBattlePartyCount(), STATUS_PLATES);
    for (int i = 0; i < members; ++i) {
        const DWORD c = g_GameState.adwPartyOrder[i];
        // A slot with an invalid character id stays empty; later members keep their places, since
        // x depends on the slot index.
        if (c >= DWORD(MAX_CHR_ID)) continue;
        const SChrStatus& st = g_GameState.status[c];
        const float x = 8.0f + 116.0f * float(i);
        g_TextureMngr.SetTexture(0, g_pWorkTexture[9]);
        QuadV(x, 424, x + 112, 456, 0, 0.75f, 0.4375f, 0.875f, colour);
        // Scales the overlay to the plates' own fade: at full alpha 255 it peaks at 160.
        const DWORD red = alpha * 160 / 255;
        if (st.dwHp == 0) {
            QuadV(x, 424, x + 112, 456, 0, 0.625f, 0.4375f, 0.75f, WithAlpha(0xFFFFFF, red));
        } else if (double(st.dwHp) <= double(st.dwHpMax) * 0.2) {
            const double clock = double(g_FrameTimer.m_dwNow);
            const double k = (std::sin(clock * 0.2 * DEG) + 1.0) * 0.5;
            QuadV(x, 424, x + 112, 456, 0, 0.625f, 0.4375f, 0.75f,
                  WithAlpha(0xFFFFFF, DWORD(double(red) * k)));
        }
        if (c < DWORD(FACE_CHARACTERS)) {
            // Faces sit eight to a row in 32-pixel cells, with rows 64 pixels apart. Character 10
            // gives u = 0.25 and v = 0.25; the top status bit moves v down 32 pixels, to 0.375,
            // for the second face.
            const float u = float(c % 8) * 32.0f / 256.0f;
            float v = float(c / 8) * 64.0f / 256.0f;
            if (st.dwStatus & 0x80000000u) v += 32.0f / 256.0f;
            QuadV(x + 2, 424, x + 32, 456, u, v, u + 0.125f, v + 0.125f, colour);
        }
    }
    // The gauges are plain gradients, so they are drawn in a second pass with no texture bound.
    // Linear filtering is put back afterwards.
    g_TextureMngr.SetTexture(0, nullptr);
    SetTextureStageStateCached(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
    SetTextureStageStateCached(0, D3DTSS_MINFILTER, D3DTEXF_POINT);
    static const DWORD hpRgb[4] = {0xffaa00, 0xffee88, 0xbc540a, 0xee8833};
    static const DWORD epRgb[4] = {0x80bbff, 0xaaeeff, 0x2030df, 0x5070ff};
    static const DWORD cpRgb[4] = {0xaaaa00, 0xeeee80, 0x384000, 0x586000};
    static const DWORD cp2Rgb[4] = {0x60b000, 0xddffaa, 0x2b6c00, 0x4b8c00};
    for (int i = 0; i < members; ++i) {
        const DWORD c = g_GameState.adwPartyOrder[i];
        if (c >= DWORD(MAX_CHR_ID)) continue;
        const SChrStatus& st = g_GameState.status[c];
        const float x = 8.0f + 116.0f * float(i) + 48.0f;
        float w[4];
        StatusGaugeWidths(st.dwHp, st.dwHpMax, st.wEp, st.wEpMax, st.wCp, w);
        if (w[0] > 0) Gauge(x, 430, 432, w[0], hpRgb, alpha);
        if (w[1] > 0) Gauge(x, 440, 442, w[1], epRgb, alpha);
        if (w[2] > 0) Gauge(x, 450, 452, w[2], cpRgb, alpha);
        // Drawn after the cp gauge and one unit taller on both sides, so the part above 100 covers
        // the full bar beneath it.
        if (w[3] > 0) Gauge(x, 449, 453, w[3], cp2Rgb, alpha);
    }
    SetTextureStageStateCached(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    SetTextureStageStateCached(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
}

void DrawCampCompass() {
    CListWindow& b = g_FieldCampButton;
    // If the button has not been updated yet, only its fade is advanced. Setting the flag keeps a
    // second draw from advancing it again.
    if (!b.m_bUpdated) {
        b.UpdateFadeOnly();
        b.m_bUpdated = 1;
    }
    // The small compass beside the button, turned with the camera against the map's north,
    // while the button shows its compass icon.
    if (IsWindowOpen(&b) && !(g_GameState.dwFlags2 & GS_FLAG2_NO_CAMP_BUTTON) &&
        g_FieldCampButton.m_anArea[CAMP_AREA_ITEM_863]) {
        float uv[8];
        RectUV(0.0f, 0.0f, 0.5f, 0.5f, uv);
        BindSheet();
        DrawTurnedQuad(616, 24, 64, 64, g_MinimapWork.fNorth - CameraYaw(), uv, b.m_dwColor, 0);
    }
    DrawCampButton(&b);
}

} // namespace

// Clears the texture pointer without releasing it, so this belongs before LoadMinimap or after
// ReleaseMinimap.
void InitMinimap() {
    SMinimapWork& m = g_MinimapWork;
    m = SMinimapWork{};
    m.dwFlags = 1;
    m.nColumn = m.nRow = -1;
    m.fFlashTimer = 500.0f;
}

// The sheet is loaded only when none is held, so repeated calls are harmless to it. On failure the
// function returns before touching the cache, the opening clock or the cell; without
// g_pMinimapWork it still succeeds but skips the cache set-up.
bool LoadMinimap() {
    SMinimapWork& m = g_MinimapWork;
    if (!m.pTexture && !LoadTextureLB_G32ById(&m.pTexture, MINIMAP_SHEET_ID, 256, 256)) {
        m.pTexture = nullptr;
        DebugLogPrintf("LoadMinimap: no sprite sheet %08x\n", (unsigned)MINIMAP_SHEET_ID);
        return false;
    }
    if (g_pMinimapWork) g_PictureCache.Init(CACHE_SLOT, CACHE_SLOTS, g_pMinimapWork);
    m.fOpen = 0.0f;
    m.nColumn = m.nRow = -1;
    return true;
}

bool ReloadMinimap() {
    return LoadMinimap();
}

void ReleaseMinimap() {
    FreeTexture(&g_MinimapWork.pTexture);
    g_MinimapWork.pTexture = nullptr;
    // The window copy lives in a work texture, which a reset refills: fetch it again.
    g_MinimapWork.nColumn = g_MinimapWork.nRow = -1;
}

// The start value is a point on the 0 to 800 ms opening clock, so 800 shows the map in full at the
// next draw. The facing snaps to the leader so that the arrow does not sweep round from an old
// angle.
void OpenMinimap(float startOpen) {
    SMinimapWork& m = g_MinimapWork;
    m.dwState = MINIMAP_OPENING;
    m.fOpen = std::clamp(std::isfinite(startOpen) ? startOpen : 0.0f, 0.0f, MINIMAP_OPEN_MS);
    m.fFacing = LeaderFacing();
}

// Closing runs back from the current clock value, so an opening broken off at 300 ms closes in 300
// ms. A hidden minimap stays hidden.
void CloseMinimap(float) {
    if (g_MinimapWork.dwState != MINIMAP_HIDDEN) g_MinimapWork.dwState = MINIMAP_CLOSING;
}

// Starts or restarts the flash at its brightest; DrawTurnFlash gives the meaning of the 750 ms.
void MinimapNotifyTurn() {
    if (BattleOn()) return;
    g_MinimapWork.byFlash = 1;
    g_MinimapWork.fFlashTimer = 750.0f;
}

void ResetMinimapForMap(float north) {
    SMinimapWork& m = g_MinimapWork;
    // Clearing the flag is enough to stop the map window: DrawMinimap tests it, so the old file id
    // is not used until SetupMinimapPicture sets the flag again.
    m.dwFlags &= ~MINIMAP_HAS_PICTURE;
    m.fNorth = std::isfinite(north) ? north : 0.0f;
    m.nColumn = m.nRow = -1;
}

void SetupMinimapPicture(int32_t scale, int32_t originX, int32_t originZ, uint32_t file) {
    SMinimapWork& m = g_MinimapWork;
    // A scale of 500 means 0.5 picture pixels per map unit. The origins are cut towards zero to
    // whole units, so 12345 becomes 12.
    m.fScale = float(scale) * 0.001f;
    m.nOriginX = int32_t(double(originX) * 0.001);
    m.nOriginZ = int32_t(double(originZ) * 0.001);
    m.dwFileId = file;
    m.dwFlags |= MINIMAP_HAS_PICTURE;
    m.nColumn = m.nRow = -1;
}

void MinimapPictureCell(float x, float z, int* column, int* row, float* lx, float* lz) {
    const SMinimapWork& m = g_MinimapWork;
    // Picture pixel 300 gives px = 204, cell 3 and lx = 204 - 192 + 96 = 108, and 192 + 108 is 300
    // again. The margin of 96 keeps the leader well inside the window.
    float px = (x - float(m.nOriginX)) * m.fScale - 96.0f;
    // Picture rows run downwards while z grows upwards on the picture, hence the subtraction from
    // its side length.
    float pz = float(MINIMAP_PICTURE_SIDE) - (z - float(m.nOriginZ)) * m.fScale - 96.0f;
    if (!std::isfinite(px)) px = 0.0f;
    if (!std::isfinite(pz)) pz = 0.0f;
    // Division towards zero, then the limits; a far-off point cannot overflow the cast.
    const auto cell = [](float p) {
        const float c = std::trunc(p / float(MINIMAP_CELL));
        return int(std::clamp(c, 0.0f, float(MINIMAP_LAST_CELL)));
    };
    *column = cell(px);
    *row = cell(pz);
    *lx = px - float(*column * MINIMAP_CELL) + 96.0f;
    *lz = pz - float(*row * MINIMAP_CELL) + 96.0f;
}

// Turns one degree per millisecond. From 350 towards 10 the direct way is 340 degrees and the way
// through 0 is 20, so the angle rises: 16 ms gives 366, wrapped to 6, and the next call stops at
// 10. The target should lie within 0 to 360, because the comparison allows for one turn only.
float TurnMinimapFacing(float a, float p, float ms) {
    if (!std::isfinite(a)) a = p;
    if (a < p) {
        if (p - a < a + 360.0f - p) {
            a = std::min(a + ms, p);
        } else {
            // Steps through 0 are not limited to the target; an overshoot is taken back by the
            // limited branch on a later call.
            a -= ms;
        }
    } else if (a > p) {
        if (a - p < p + 360.0f - a) {
            a = std::max(a - ms, p);
        } else {
            a += ms;
        }
    }
    // Bounds the loops below to about 64 rounds after a very long step. They leave exactly 360 as
    // it is.
    if (std::fabs(a) > 360.0f * 64) a = std::fmod(a, 360.0f);
    while (a > 360.0f)
        a -= 360.0f;
    while (a < 0.0f)
        a += 360.0f;
    return a;
}

// Non-empty hp, ep and cp gauges get at least one pixel, so 1 hp of 1000 still shows. Values above
// the maximum count as full. A cp of 150 gives a full 58-pixel bar plus 29 pixels of the second
// one, which has no one-pixel minimum.
void StatusGaugeWidths(uint32_t hp, uint32_t hpMax, uint32_t ep, uint32_t epMax, uint32_t cp,
                       float out[4]) {
    // A maximum of 0 draws no gauge (no division by it).
    out[0] = hp && hpMax ? std::max(1.0f, float(std::min(hp, hpMax)) / float(hpMax) * GAUGE_WIDTH)
                         : 0.0f;
    out[1] = ep && epMax ? std::max(1.0f, float(std::min(ep, epMax)) / float(epMax) * GAUGE_WIDTH)
                         : 0.0f;
    cp = std::min(cp, CP_LIMIT);
    out[2] = cp ? std::max(1.0f, float(std::min(cp, 100u)) * 0.01f * GAUGE_WIDTH) : 0.0f;
    out[3] = cp >= 101 ? float(cp - 100) * 0.01f * GAUGE_WIDTH : 0.0f;
}

void UpdateMinimap(float ms) {
    SMinimapWork& m = g_MinimapWork;
    // A negative or non-finite step would run the clocks backwards or spoil them, so it counts as
    // no time.
    if (!std::isfinite(ms) || ms < 0) ms = 0;
    if (m.dwState == MINIMAP_OPENING) m.fOpen = std::min(m.fOpen + ms, MINIMAP_OPEN_MS);
    if (m.dwState == MINIMAP_CLOSING) m.fOpen = std::max(m.fOpen - ms, 0.0f);
    m.fFacing = TurnMinimapFacing(m.fFacing, LeaderFacing(), ms);
    if (m.byFlash) m.fFlashTimer -= ms;
}

void UpdateMinimap() {
    UpdateMinimap(g_FrameTimer.m_fStepTime);
}

void DrawMinimap() {
    SMinimapWork& m = g_MinimapWork;
    // Returning this early also holds back the state changes below: an opening that reaches 800 ms
    // during a battle becomes shown only at the first draw after it.
    if (BattleOn()) return;
    DWORD colour = 0;
    float size = 0;
    switch (m.dwState) {
    case MINIMAP_SHOWN:
        colour = 0xFFFFFFFF;
        size = 64;
        break;
    case MINIMAP_OPENING:
    case MINIMAP_CLOSING: {
        // The cosine eases the half size from 0 to 64: 400 ms gives 32. Alpha rises linearly
        // instead, 400 ms giving 128, and is limited because 800 * 0.32 would be 256.
        size = 0.0f +
               (64.0f - 0.0f) * (1.0f - std::cos(m.fOpen / MINIMAP_OPEN_MS * 3.14159265f)) * 0.5f;
        if (m.dwState == MINIMAP_OPENING && m.fOpen >= MINIMAP_OPEN_MS) {
            m.dwState = MINIMAP_SHOWN;
            colour = 0xFFFFFFFF;
            size = 64;
        } else if (m.dwState == MINIMAP_CLOSING && m.fOpen <= 0.0f) {
            m.dwState = MINIMAP_HIDDEN;
            colour = 0x00FFFFFF;
            size = 64;
        } else {
            colour = WithAlpha(0xFFFFFF, DWORD(std::min(255, int(m.fOpen * 0.32f))));
        }
        break;
    }
    // A hidden minimap keeps colour 0 and size 0, but the calls below still run: the flash and the
    // camp compass use their own colours and remain visible.
    default:
        break;
    }
    if (!g_pD3DDevice) return;
    SetRenderStateCached(D3DRS_ZENABLE, FALSE);
    if (g_Config.MinimapMode != 0 && (m.dwFlags & MINIMAP_HAS_PICTURE)) DrawMapWindow(colour, size);
    DrawTurnFlash();
    if (g_Config.StatusMode == 1) DrawStatusPlates(colour);
    if (g_Config.ButtonMode != 0) DrawCampCompass();
    g_TextureMngr.SetTexture(0, nullptr);
}
