/*
 * Runs each cut-in record through timed stages and draws it as a scrolling streak with the picture
 * over it. StartSCraftCutIn loads the picture and starts the first stage, UpdateCutIns counts the
 * stage timers down, and DrawCutIns sets the shared render states before each record turns its
 * timer into positions through GetGeometry. The records live in g_CutIn and hold texture pointers
 * that do not survive a device reset. For that case ReleaseCutInPictures drops the pointers but
 * keeps the names, and RebuildCutIns loads the pictures again by those names.
 */
#include "battle/cut_in.h"

#include "core/debug_log.h"
#include "core/frame_timer.h"
#include "core/sound_effect.h"
#include "render/render_mode.h"
#include "render/screenshot.h"
#include "render/state_cache.h"
#include "render/texture_cache.h"
#include "render/vec_math.h"
#include <cmath>
#include <cstdio>
#include <cstring>

CCutIn g_CutIn[CUT_IN_COUNT];

namespace {

constexpr char kDefaultName[] = "";
constexpr int kPictureSide = 256;
constexpr D3DFORMAT kPictureFormat = static_cast<D3DFORMAT>(25);

// Writable on purpose: SetChrCutInName overwrites entries in place, so a pointer from
// GetChrCutInName stays valid but its text can change.
char kChrCutIn[15][16] = {"CTI00100", "CTI00111", "CTI00120", "CTI00130", "CTI00140",
                          "CTI00150", "CTI00160", "CTI00170", "CTI04080", "CTI04090",
                          "CTI04100", "CTI04110", "CTI04120", "CTI04130", "CTI04140"};

void DrawBandQuad(float x0, float x1, float y0, float y1, float u0, float v0, float u1, float v1,
                  DWORD specular) {
    DrawQuad2D(VirtualToPixelX(x0), VirtualToPixelY(y0), VirtualToPixelX(x1), VirtualToPixelY(y1),
               u0, v0, u1, v1, 0xFFFFFFFF, specular);
}

} // namespace

const char* GetChrCutInName(int chr) {
    return chr >= 0 && chr < 15 ? kChrCutIn[chr] : nullptr;
}

void SetChrCutInName(int chr, const char* name) {
    if (chr >= 0 && chr < 15 && name)
        std::snprintf(kChrCutIn[chr], sizeof kChrCutIn[chr], "%s", name);
}

// The old picture is released before the name and pointer are replaced, otherwise its reference
// would be lost. Names longer than 15 characters are cut.
void CCutIn::Load(const char* name) {
    ReleasePicture();
    std::snprintf(m_szName, sizeof m_szName, "%s", name ? name : kDefaultName);
    Rebuild();
}

// Overwrites the pointer without releasing it, so a caller that still holds a reference must give
// it back first, as Load does.
bool CCutIn::Rebuild() {
    m_pTexture = nullptr; // a device reset emptied the texture table
    if (!m_szName[0]) return false;
    char file[32];
    std::snprintf(file, sizeof file, "%.15s._CH", m_szName);
    if (FAILED(LoadTextureLB_G32(0, file, &m_pTexture, CUT_IN_ARCHIVE, kPictureFormat, kPictureSide,
                                 kPictureSide)) ||
        !m_pTexture) {
        m_pTexture = nullptr;
        DebugLogPrintf("CCutIn: Rebuild is Faiiled. [%s]\n", m_szName);
        return false;
    }
    return true;
}

void CCutIn::Start() {
    m_byState = CUT_IN_SLIDE;
    m_fTimer = CUT_IN_STAGE_MS;
}

// The time overshot at the end of a stage is dropped and a call moves on by one stage at most. A
// timer of exactly 0 still counts as running: with 100 ms steps a 500 ms stage ends on the sixth
// call.
void CCutIn::Update(float stepMs) {
    switch (m_byState) {
    case CUT_IN_SLIDE:
    case CUT_IN_OPEN:
    case CUT_IN_HOLD:
    case CUT_IN_CLOSE:
        break;
    default:
        return;
    }
    m_fTimer -= stepMs;
    if (m_fTimer >= 0) return;
    switch (m_byState) {
    case CUT_IN_SLIDE:
        m_byState = CUT_IN_OPEN;
        break;
    case CUT_IN_OPEN: {
        m_byState = CUT_IN_HOLD;
        char event[24]; // the frame read-back of a headless run: the picture fully open
        // The record number comes from pointer arithmetic, so Update may only run on elements of
        // g_CutIn.
        std::snprintf(event, sizeof event, "cut_in_hold_%d", static_cast<int>(this - g_CutIn));
        StartScreenshotClock(event);
        break;
    }
    case CUT_IN_HOLD:
        m_byState = CUT_IN_CLOSE;
        break;
    // Only the close stage gets here, since the first switch has already returned for other
    // states.
    default:
        m_byState = CUT_IN_IDLE;
        Clear();
        return;
    }
    m_fTimer = CUT_IN_STAGE_MS;
}

// Each stage starts where the one before it ended: the streak's x goes 640, 32, 0, -16, -32 over
// the four stages. Halfway through the slide (250 ms left) t is 0.5, which puts the picture at x
// 320 and the streak at 336.
bool CCutIn::GetGeometry(Geometry* g) const {
    const float t = m_fTimer * 0.002f; // 1 at the start of a stage, 0 at its end
    switch (m_byState) {
    case CUT_IN_SLIDE:
        *g = {Lerp(0, 640, t), 1, Lerp(32, 640, t), 0xFFFFFFFF};
        return true;
    case CUT_IN_OPEN: {
        // The clamp keeps the grey level within one byte. At t = 0.5 it is 127, so the added
        // colour is 0xFF7F7F7F, fading from white to none as the band opens.
        const float tt = t < 0 ? 0 : t > 1 ? 1 : t;
        const DWORD grey = static_cast<DWORD>(tt * 255.0f) & 0xFF;
        *g = {0, CosLerp(1, 32, 1 - t), Lerp(0, 32, t),
              0xFF000000u | grey << 16 | grey << 8 | grey};
        return true;
    }
    case CUT_IN_HOLD:
        *g = {0, 32, Lerp(-16, 0, t), 0};
        return true;
    case CUT_IN_CLOSE:
        *g = {0, CosLerp(32, 0, 1 - t), Lerp(-32, -16, t), 0};
        return true;
    default:
        return false;
    }
}

void CCutIn::Draw() const {
    Geometry g;
    if (!GetGeometry(&g)) return;
    g_TextureMngr.SetTexture(0, m_pTexture);
    if (!m_pTexture) return; // a missing picture runs its stages unseen
    SetTextureStageStateCached(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    SetTextureStageStateCached(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    SetTextureStageStateCached(0, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP);
    const float top = m_fY - g.fHalf, bottom = m_fY + g.fHalf;
    // The streak from the lowest quarter, scrolled by the frame timer.
    const float scroll = static_cast<float>(g_FrameTimer.m_dwPlayTime) * 0.01f;
    // Only the fraction is kept, so u stays small however long the game runs. The quad spans f to
    // f + 1 and therefore needs the wrap addressing set above.
    const float f = scroll - std::floor(scroll);
    DrawBandQuad(g.fStreakX, g.fStreakX + 640, top, bottom, f, 0.75f, f + 1, 1.0f, g.dwSpecular);
    // The picture: three strips opening from their centre lines.
    static const float kColumn[4] = {0, 256, 512, 640};
    // The 640 wide picture is stored as strips of 256, 256 and 128 stacked in the square texture,
    // 64 rows each, with centres at rows 32, 96 and 160. A half height of 32 covers a strip
    // exactly (the second one is v 0.25 to 0.5); a larger one would show rows of its neighbours.
    for (int k = 0; k < 3; ++k) {
        const float c = 32.0f + 64.0f * static_cast<float>(k);
        DrawBandQuad(m_fX + g.fPictureX + kColumn[k], m_fX + g.fPictureX + kColumn[k + 1], top,
                     bottom, 0, (c - g.fHalf) / 256.0f, k == 2 ? 0.5f : 1.0f,
                     (c + g.fHalf) / 256.0f, g.dwSpecular);
    }
    SetTextureStageStateCached(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
    SetTextureStageStateCached(0, D3DTSS_MINFILTER, D3DTEXF_POINT);
}

void CCutIn::Clear() {
    ReleasePicture();
    std::snprintf(m_szName, sizeof m_szName, "%s", kDefaultName);
}

void CCutIn::ReleasePicture() {
    if (m_pTexture) g_TextureMngr.ReleaseRef(&m_pTexture);
    m_pTexture = nullptr;
}

// The pointer is nulled before Clear, because Clear would otherwise pass a stale texture to
// ReleaseRef.
void InitCutIns() {
    for (CCutIn& c : g_CutIn) {
        c.m_pTexture = nullptr; // a new battle or run: nothing is held any more
        c.Clear();
        c.m_byState = CUT_IN_IDLE;
        c.m_fTimer = 0;
        c.m_fX = c.m_fY = 0;
    }
}

// Stage and timer are left alone, so a running cut-in carries on where it was.
void RebuildCutIns() {
    for (CCutIn& c : g_CutIn)
        c.Rebuild();
}

void ReleaseCutInPictures() {
    for (CCutIn& c : g_CutIn)
        c.m_pTexture = nullptr; // the texture table frees every texture at the release
}

// Unlike InitCutIns this gives the held references back. Timer and position can stay, since
// StartSCraftCutIn sets both.
void ClearCutIns() {
    for (CCutIn& c : g_CutIn) {
        c.Clear();
        c.m_byState = CUT_IN_IDLE;
    }
}

void UpdateCutIns(float stepMs) {
    for (CCutIn& c : g_CutIn)
        c.Update(stepMs);
}

void DrawCutIns() {
    bool any = false;
    for (const CCutIn& c : g_CutIn)
        any |= c.m_byState != CUT_IN_IDLE;
    if (!any) return;
    SetRenderMode(RENDER_MODE_ALPHA | RENDER_MODE_NOZTEST | RENDER_MODE_NOZWRITE, false);
    SetVertexShaderCached(FVF_SCREEN_VERTEX);
    SetRenderStateCached(D3DRS_SPECULARENABLE, TRUE); // the added colour (the windows turn it off)
    for (const CCutIn& c : g_CutIn)
        c.Draw();
}

// A record number out of range is ignored before the sound plays. Calling this on a running record
// replaces its picture and restarts it from the slide.
void StartSCraftCutIn(int record, const char* name) {
    if (record < 0 || record >= CUT_IN_COUNT) return;
    SoundEffectPlay(CUT_IN_SOUND, 0, 0, 0, 0);
    CCutIn& c = g_CutIn[record];
    c.Load(name);
    c.Start();
    c.SetPos(0, 200);
    DebugLogPrintf("Battle: cut-in %d %s\n", record, c.m_szName);
}

void BtShowCutIn(const char* name) {
    StartSCraftCutIn(0, name);
}
