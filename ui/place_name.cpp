/*
 * Runs two timed screen overlays, each from one global record: a banner built of three sprites and
 * a small notice. Showing the banner stores its name, loads the picture and places the sprites
 * fully transparent, then a state number walks the timeline from the per-frame update. Drawing
 * reads that state and does nothing while it is 0. The banner ends by closing itself, which also
 * gives back its texture reference, and the notice goes back to 0 without owning a texture.
 */
#include "ui/place_name.h"
#include "core/debug_log.h"
#include "render/device_mngr.h"
#include "render/device_objects.h"
#include "render/state_cache.h"
#include "render/texture_cache.h"
#include <cstring>

CPlaceName g_PlaceName;
SSaveNotice g_SaveNotice;

namespace {
void FadeIn(CAnimSprite& s) {
    s.SetColorRGBA(255, 255, 255, 255, 1000);
}
void FadeOut(CAnimSprite& s) {
    s.SetColorRGBA(255, 255, 255, 0, 1000);
}
// The first call has zero duration and sets the starting size, so the second grows from 0.95 to
// full size over a second. Swapped, the sprite would end small.
void Grow(CAnimSprite& s) {
    s.SetScale(0.95f, 0.95f, 0);
    s.SetScale(1.0f, 1.0f, 1000);
}

} // namespace

// Drops the pointer without releasing it, so this belongs before the first load or after
// ReleasePlaceNameTexture; otherwise a held reference is lost.
void InitPlaceName() {
    g_PlaceName.m_pTexture = nullptr;
    g_PlaceName.m_fTimer = 0;
    g_PlaceName.m_byState = 0;
}

bool CPlaceName::Open() {
    if (!g_PlaceName.m_szName[0]) return true;
    // The load below writes over m_pTexture, so the reference to the former picture has to be
    // given back first.
    ReleasePlaceNameTexture();
    if (FAILED(LoadTextureLB_G32(0, g_PlaceName.m_szName, &g_PlaceName.m_pTexture,
                                 PLACE_NAME_ARCHIVE, D3DFMT_A4R4G4B4, 256, 256)) ||
        !g_PlaceName.m_pTexture) {
        g_PlaceName.m_pTexture = nullptr;
        DebugLogPrintf("CPlaceName::Open: LoadTexture is Failed.[%s]\n", g_PlaceName.m_szName);
        return false;
    }
    return true;
}

bool ShowPlaceName(int16_t x, int16_t y, const char* name, BYTE row, float waitMs) {
    if (!name) name = "";
    // The longest accepted name has 19 characters; with its terminator it fills the 20 bytes. The
    // bounded scan stops there even if the source has no terminator.
    const size_t len = strnlen(name, PLACE_NAME_SIZE);
    if (len >= PLACE_NAME_SIZE) {
        DebugLogPrintf("ShowPlaceName: name too long [%.*s...]\n", PLACE_NAME_SIZE - 1, name);
        return false;
    }
    std::memcpy(g_PlaceName.m_szName, name, len + 1);
    if (!CPlaceName::Open()) return false;
    if (row >= PLACE_NAME_ROWS) row = PLACE_NAME_ROWS - 1;
    // Each row takes 80 lines of the 256-line picture: 48 for the name and 32 for the second line.
    // Row 1 gives v = 80, so the name is cut from 80 to 128 and the second line from 128 to 160.
    // The underline uses the fixed band 160 to 240 whatever the row.
    const float v = (float)(row * 80);
    g_PlaceName.m_Name.Init(-128, -24, 128, 24, 0, v / 256, 1, (v + 48) / 256, 0x00FFFFFF, 0);
    // Starts 40 left of x to match the move of +40 in state 3; the second line starts 40 right and
    // moves by -40. The colours have alpha 0, so nothing is seen until the fades begin.
    g_PlaceName.m_Name.SetPos((float)(x - 40), (float)y, 0, false);
    g_PlaceName.m_SubLine.Init(-128, -16, 128, 16, 0, (v + 48) / 256, 1, (v + 80) / 256, 0x00FFFFFF,
                               0);
    g_PlaceName.m_SubLine.SetPos((float)(x + 40), (float)(y + 30), 0, false);
    g_PlaceName.m_Underline.Init(-128, -40, 128, 40, 0, 0.625f, 1, 0.9375f, 0x00FFFFFF, 0);
    g_PlaceName.m_Underline.SetPos((float)x, (float)(y + 16), 0, false);
    g_PlaceName.m_byState = 1;
    g_PlaceName.m_fTimer = waitMs;
    return true;
}

// States 2, 4, 5 and 6 wait on the timer, 1 and 3 pass straight on, and 7 waits for the fades to
// end. A long frame can cross several: with a 600 ms step the 500 ms wait set in state 3 starts at
// -100, so state 4 runs at once and its 2000 ms wait starts at 1400.
void UpdatePlaceName(float stepMs) {
    CPlaceName& p = g_PlaceName;
    if (p.m_byState == 0) return;
    // A timer set in this call has the frame time taken off at once; a finished step goes on
    // into the next one.
    bool fresh = false;
    auto startTimer = [&](float ms) {
        p.m_fTimer = ms - stepMs;
        fresh = true;
    };
    for (bool more = true; more;) {
        switch (p.m_byState) {
        case 1:
            p.m_byState = 2;
            continue;
        case 3:
            FadeIn(p.m_Name);
            p.m_Name.MovePos(40, 0, 1500, true);
            Grow(p.m_Name);
            FadeIn(p.m_Underline);
            p.m_byState = 4;
            startTimer(500);
            continue;
        case 7:
            // The underline needs no check here, since its last fade starts in the same step as
            // that of the second line and has the same length.
            if (!p.m_Name.IsAnimating(255) && !p.m_SubLine.IsAnimating(255)) ClosePlaceName();
            more = false;
            continue;
        case 2:
        case 4:
        case 5:
        case 6:
            break;
        default:
            more = false;
            continue;
        }
        if (!fresh) p.m_fTimer -= stepMs;
        fresh = false;
        // Outside the inner switch, this leaves the loop, so the sprites below still get their
        // step while the timeline waits.
        if (p.m_fTimer > 0) break;
        switch (p.m_byState) {
        case 2:
            p.m_byState = 3;
            break;
        case 4:
            FadeIn(p.m_SubLine);
            p.m_SubLine.MovePos(-40, 0, 1500, true);
            Grow(p.m_SubLine);
            p.m_byState = 5;
            startTimer(2000);
            break;
        case 5:
            FadeOut(p.m_Name);
            p.m_Name.SetScale(0.95f, 0.95f, 1000);
            p.m_byState = 6;
            startTimer(500);
            break;
        default: // 6
            FadeOut(p.m_SubLine);
            p.m_SubLine.SetScale(0.95f, 0.95f, 1000);
            FadeOut(p.m_Underline);
            p.m_byState = 7;
            break;
        }
    }
    p.m_Name.Update(stepMs);
    p.m_SubLine.Update(stepMs);
    p.m_Underline.Update(stepMs);
}

void DrawPlaceName() {
    if (g_PlaceName.m_byState == 0 || !g_pD3DDevice) return;
    SetRenderStateCached(D3DRS_ALPHAREF, 8);
    g_TextureMngr.SetTexture(0, g_PlaceName.m_pTexture);
    SetTextureStageStateCached(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    // The underline goes first so that both lines of text lie over it.
    g_PlaceName.m_Underline.Draw();
    g_PlaceName.m_Name.Draw();
    g_PlaceName.m_SubLine.Draw();
}

void ClosePlaceName() {
    g_PlaceName.m_Name.Clear();
    g_PlaceName.m_SubLine.Clear();
    ReleasePlaceNameTexture();
    g_PlaceName.m_byState = 0;
}

// Can be called repeatedly, because a null pointer skips the release and the pointer is null
// afterwards.
void ReleasePlaceNameTexture() {
    if (g_PlaceName.m_pTexture) g_TextureMngr.ReleaseRef(&g_PlaceName.m_pTexture);
    g_PlaceName.m_pTexture = nullptr;
}

// ---- the save notice

void ShowNotice() {
    CAnimSprite& s = g_SaveNotice.sprite;
    s.Init(0, 2, 64, 16, 0.0625f, 0.9453125f, 0.3125f, 1.0f, 0xFFFFFFFF, 0);
    s.SetPos(8, 464, 0, false);
    g_SaveNotice.nState = 1;
    // A zero step moves state 1 to 2 at once, replacing the opaque starting colour by a
    // transparent one before the first draw.
    UpdateNotice(0);
}

void UpdateNotice(float stepMs) {
    CAnimSprite& s = g_SaveNotice.sprite;
    // The sprite steps before the states are checked, so a fade that ends in this frame is noticed
    // now, and one started below gets its first step in the next call.
    if (s.IsAnimating(255)) s.Update(stepMs);
    if (g_SaveNotice.nState == 1) {
        s.SetColor(0x00FFFFFF, 0);
        s.SetColorRGBA(255, 255, 255, 255, 800);
        g_SaveNotice.nState = 2;
    }
    if (g_SaveNotice.nState == 2) {
        if (s.IsAnimating(3)) return;
        s.SetColorRGBA(255, 255, 255, 0, 1000);
        g_SaveNotice.nState = 3;
    }
    if (g_SaveNotice.nState == 3 && !s.IsAnimating(3)) g_SaveNotice.nState = 0;
}

void DrawNotice() {
    if (g_SaveNotice.nState == 0 || !g_pD3DDevice) return;
    const DWORD ref = g_RenderStateCache[D3DRS_ALPHAREF];
    if (ref != 8) SetRenderStateCached(D3DRS_ALPHAREF, 8);
    g_TextureMngr.SetTexture(0, g_pWorkTexture[WORK_TEXTURE_SYSTEM]);
    g_SaveNotice.sprite.Draw();
    // Puts the former alpha reference back for later drawing. STATE_UNKNOWN is a mark of the cache
    // and no value to hand to the device, so then 8 stays.
    if (ref != 8 && ref != STATE_UNKNOWN) SetRenderStateCached(D3DRS_ALPHAREF, ref);
}

void HideNotice() {
    g_SaveNotice.nState = 0;
}
