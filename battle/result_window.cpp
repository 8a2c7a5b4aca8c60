/*
 * Shows the outcome of a battle in three kinds of window: experience plates that count up, a
 * notice of an item or craft gained, and a sepith list with piles of crystals. Each Setup places
 * and opens its window; the caller then steps the counting or piling by elapsed time, or jumps to
 * the end with Finish or ShowAll. Text is redrawn when the dirty flag is set, so a change to a
 * shown value must set it too. The crystals are global sprites outside the window surface, so the
 * sepith window moves, fades and clears them itself.
 */
#include "battle/result_window.h"

#include "battle/battle.h"
#include "battle/battle_overlay.h"
#include "battle/condition_message.h"
#include "core/data_tables.h"
#include "core/debug_log.h"
#include "core/game_state.h"
#include "core/globals.h"
#include "core/sound_effect.h"
#include "render/texture_cache.h"
#include "ui/item_icons.h"
#include "ui/window_surface.h"
#include <algorithm>
#include <cstdio>
#include <cstring>

CBattleResultPlate g_BtResultPlate[RESULT_PLATES];
CBattleNoticeWindow g_BtNoticeWindow;
CBattleSepithWindow g_BtSepithWindow;
// A flat grid: the sprite of kind k in layer s is at k * SEPITH_LAYERS + s.
CAnimSprite g_aSepithSprite[SEPITH_KINDS * SEPITH_LAYERS];

namespace {
constexpr float kPlateLeft = 360.0f;
constexpr int kFaceW = 96, kFaceH = 128;
constexpr DWORD kFinishedFace = 0xFF888888;
const char kPlateRule[] = "◆━━━━━━━━━━━━━━━━━━━━━◆";
const char kNoticeRule[] = "◆━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━◆";
const char kSepithRule[] = "◆━━━━━━━◆";
// The element whose icon stands in each row. Just the icon is mapped; the stock and the gain are
// read by the row number itself.
const int kSepithRowElement[SEPITH_KINDS] = {1, 2, 3, 4, 7, 5, 6};
constexpr float kPileLeft = 112.0f; // from the window's left edge
constexpr float kSepithRowStep = 17.0f;

// Text in another font size for one call.
void TextIn(CWindow* w, int font, int x, int y, const char* text, int colour, int weight) {
    const int old = w->m_nFontSize;
    w->m_nFontSize = font;
    w->DrawText(x, y, text, colour, weight);
    w->m_nFontSize = old;
}
} // namespace

// ---- experience plates ----

void CBattleResultPlate::Setup(int index, int row, IDirect3DTexture8** face) {
    m_nIndex = index;
    m_ppFace = face;
    m_bTextVisible = 0;
    m_bFinished = 0;
    // Setup zeroes the experience values, so the amounts to count have to be filled in after it.
    m_dLeft = m_dGained = 0;
    m_dwBefore = m_dwShown = 0;
    m_byLevel = 0;
    SetFontSize(2);
    SetGeometry(0, 0, 50, 3);
    // The plate stands in its party slot's row, also when it counts nothing (index -1): an
    // empty slot's plate keeps its own row rather than lying over the first plate.
    const int slot = std::clamp(row, 0, RESULT_PLATES - 1);
    m_fY = static_cast<float>(32 + slot * (m_nHeight + 16));
    m_fX = static_cast<float>(g_nScreenWidth > 0 ? g_nScreenWidth : 640);
    AddWindow(this, 1, 0);
    Open(false, false);
}

void CBattleResultPlate::StartCount() {
    m_bTextVisible = 1;
    // Jumps to the end of the fade, so the plate is in place when the numbers start to run.
    m_fFadeLevel = 255.0f;
    m_wFlags |= CWND_DIRTY;
    Update();
}

// Moves experience from the remaining part to the shown total and returns true when nothing is
// left. A plate without a unit or a gain returns true before the sound, so it holds nobody up.
bool CBattleResultPlate::StepCount(float stepMs) {
    if (m_nIndex < 0 || m_dLeft <= 0) return true;
    SoundEffectPlay(545, 0, 0, 0, 0);
    m_bTextVisible = 1;
    const double step = std::min(m_dLeft, static_cast<double>(stepMs) * RESULT_EXP_PER_MS);
    m_dLeft -= step;
    // Rounding remnants are dropped, or a tiny rest could keep the count going for another step.
    if (m_dLeft < 1e-9) m_dLeft = 0;
    // The total is derived from what is left rather than summed up, so fractions of a point are
    // not lost between steps: 1000 before, 50 gained and 20 left show 1030.
    const double shown = static_cast<double>(m_dwBefore) + m_dGained - m_dLeft;
    m_dwShown = std::min<DWORD>(static_cast<DWORD>(shown), RESULT_SHOWN_EXP_MAX);
    CheckLevelUp(m_nIndex, m_byLevel);
    m_wFlags |= CWND_DIRTY;
    return m_dLeft <= 0;
}

void CBattleResultPlate::Finish() {
    m_bFinished = 1;
    m_dLeft = 0;
    if (m_nIndex < 0) return;
    // The same total a full count would reach, however far the count had come.
    const double shown = static_cast<double>(m_dwBefore) + m_dGained;
    m_dwShown = std::min<DWORD>(static_cast<DWORD>(shown), RESULT_SHOWN_EXP_MAX);
    m_wFlags |= CWND_DIRTY;
}

// Looks for the level whose range holds the shown experience and takes it only if it is above
// previousLevel, so the level cannot fall. A step that crosses several levels lands on the last
// one and gives a single effect and message.
void CBattleResultPlate::CheckLevelUp(int unit, int previousLevel) {
    const int before = m_byLevel;
    for (int l = 0; l <= 100; ++l) {
        const DWORD lo = GetLevelExp(l), hi = GetLevelExp(l + 1);
        if (lo <= m_dwShown && m_dwShown < hi && l > previousLevel)
            m_byLevel = static_cast<BYTE>(l);
    }
    if (m_byLevel == before) return;
    DebugLogPrintf("レベルアップ %d %d\n", unit, m_byLevel);
    SBtObjWork* u = GetBtlUnit(unit);
    if (u && u->pDisp) {
        int h = 0;
        const D3DXVECTOR3 pos(u->pDisp->vPos[0], u->pDisp->vPos[1], u->pDisp->vPos[2]);
        PutSysEffect(&h, u, nullptr, &pos, nullptr, false, 56);
        PrintSystemMsg(u->pDisp, 3);
    }
}

void CBattleResultPlate::Update() {
    UpdateFade();
    const float w = static_cast<float>(g_nScreenWidth > 0 ? g_nScreenWidth : 640);
    if ((m_wFlags & CWND_OPEN) && !(m_wFlags & CWND_CLOSING))
        m_fX = kPlateLeft;
    else if (m_wFlags & (CWND_OPENING | CWND_CLOSING))
        m_fX = w + (kPlateLeft - w) * (m_fFadeLevel / 255.0f);
}

void CBattleResultPlate::Draw() {
    CWindow::Draw();
    // The face is looked up through a pointer to its texture pointer on each draw, so it appears
    // as soon as that pointer is filled.
    if (!m_ppFace || !*m_ppFace) return;
    const DWORD colour = m_bFinished ? kFinishedFace : 0xFFFFFFFFu;
    // The face begins 40 pixels above the plate, and the plate spacing has to leave room for it.
    const float x = m_fX + 2, y = m_fY - 40;
    AnimatedQuad(WTEX_TEXTURE, 0, *m_ppFace, x, y, x + kFaceW, y + kFaceH, 0.0625f, 0.0f, 0.4375f,
                 0.5f, colour, m_fFadeFraction);
}

void CBattleResultPlate::DrawContents() {
    if (!(m_wFlags & CWND_DIRTY)) return;
    LockSurface();
    ClearSurface();
    // Leaves the surface cleared, so the plate slides in blank until counting begins.
    if (!m_bTextVisible) return;
    char s[32];
    const bool face = m_ppFace != nullptr;
    if (face) {
        TextIn(this, 1, 108, 2, "Lv", 0, 700);
        std::snprintf(s, sizeof s, "%d", m_byLevel);
        TextIn(this, 2, 136, 0, s, 0, 400);
    }
    TextIn(this, 0, 96, 12, kPlateRule, 0, 400);
    // A plate without a face belongs to no one and shows just the rule.
    if (!face) return;
    TextIn(this, 2, 108, 24, "Exp", 0, 400);
    std::snprintf(s, sizeof s, "%6d", static_cast<int>(m_dwShown));
    TextIn(this, 2, 136, 22, s, 0, 400);
    if (m_dLeft > 0) {
        // The fraction is cut off, so the last part of a point reads +0.
        std::snprintf(s, sizeof s, "+%d", static_cast<int>(m_dLeft));
        TextIn(this, 2, 192, 22, s, 0, 400);
    }
    TextIn(this, 2, 108, 42, "Next", 0, 400);
    // This is the total experience at which the next level starts, not the amount still missing.
    std::snprintf(s, sizeof s, "%6d", static_cast<int>(GetLevelExp(m_byLevel + 1)));
    TextIn(this, 2, 136, 40, s, 0, 400);
}

// ---- the notice ----

void CBattleNoticeWindow::Setup(int number, int second, int kind) {
    m_nNumber = number;
    m_nSecond = second;
    m_nKind = kind;
    SetFontSize(2);
    SetGeometry(100, 210, 50, 2);
    AddWindow(this, 1, 0);
    Open(false, false);
    m_wFlags |= CWND_DIRTY;
}

void CBattleNoticeWindow::Update() {
    UpdateFade();
    // It slides down from 178 to 210 while it fades in or out.
    const bool settled = (m_wFlags & CWND_OPEN) && !(m_wFlags & CWND_CLOSING);
    m_fX = 100.0f;
    m_fY = settled ? 210.0f : 178.0f + 32.0f * (m_fFadeLevel / 255.0f);
}

void CBattleNoticeWindow::DrawFrame() {
    CWindow::DrawFrame();
    if (m_wFlags & CWND_OPEN) DrawWaitMarker(m_fX + m_nWidth - 24, m_fY + m_nHeight - 20);
}

void CBattleNoticeWindow::DrawContents() {
    if (!(m_wFlags & CWND_DIRTY)) return;
    LockSurface();
    ClearSurface();
    char s[160];
    if (m_nKind == 0) {
        TextIn(this, 1, 0, 0, "  Item", 0, 400);
        TextIn(this, 0, 0, 8, kNoticeRule, 0, 400);
        const char* name = GetItemName(m_nNumber);
        std::snprintf(s, sizeof s, "%s x%d", name ? name : "", m_nSecond);
        TextIn(this, 2, 0, 24, s, 2, 400);
        // The next piece of text starts 8 pixels further for each byte before it, so 12 bytes put
        // it at x 96. This holds for font size 2; another size needs another factor.
        TextIn(this, 2, static_cast<int>(std::strlen(s)) * 8, 24, " を手に入れた", 0, 400);
        return;
    }
    TextIn(this, 1, 0, 0, IsSCraftNo(m_nNumber) ? "  SCraft" : "  Craft", 0, 400);
    TextIn(this, 0, 0, 8, kNoticeRule, 0, 400);
    const char* who = GetNameStr(m_nSecond);
    std::snprintf(s, sizeof s, "%sは ", who ? who : "");
    TextIn(this, 2, 0, 24, s, 0, 400);
    int x = static_cast<int>(std::strlen(s)) * 8;
    const int unit = FindPartyUnit(m_nSecond);
    // FindPartyUnit gives 255 for someone outside the party, and the craft name is then looked up
    // with unit 0.
    const char* craft = GetBtlMagicName(unit == 255 ? 0 : unit, m_nNumber);
    std::snprintf(s, sizeof s, "%s", craft ? craft : "");
    TextIn(this, 2, x, 24, s, 2, 400);
    x += static_cast<int>(std::strlen(s)) * 8;
    TextIn(this, 2, x, 24, " を習得した。", 0, 400);
}

// ---- the sepith window ----

void CBattleSepithWindow::Setup(const WORD* counters) {
    // The pointer is kept and read again for each layer and redraw, so the counters must outlive
    // the window. Null counts as zero gains.
    m_pCounters = counters;
    SetFontSize(2);
    SetGeometry(380, 144, 50, 8);
    AddWindow(this, 1, 0);
    Open(false, false);
    for (CAnimSprite& s : g_aSepithSprite)
        s.Clear();
    for (float& h : m_Pile.afHeight)
        h = 0;
    // Taken after SetGeometry, as it depends on the window's position.
    m_Pile.fBase = m_fY + 47.0f;
    m_byLayers = 0;
    m_fLayerTimer = 0;
    m_wFlags |= CWND_DIRTY;
}

// Adds crystal number s of each kind, large ones for the tens first, then small ones for the ones.
// A gain of 34 has large crystals in layers 0 to 2 and small ones in 3 to 6; later layers add
// nothing to that row.
void CBattleSepithWindow::AddLayer(int s, bool animate) {
    for (int k = 0; k < SEPITH_KINDS; ++k) {
        const int n = m_pCounters ? m_pCounters[k] : 0;
        const int tens = n / 10, ones = n % 10;
        float w = 0, h = 0, u0 = 0, v0 = 0.8125f, u1 = 0, v1 = 0.875f;
        if (s < tens) {
            w = 16, h = 8, u0 = 0.3125f + 0.0625f * k, u1 = u0 + 0.0625f;
        } else if (s - tens < ones) {
            w = 8, h = 8, u0 = 0.75f + 0.03125f * k, u1 = u0 + 0.03125f;
        } else {
            continue;
        }
        CAnimSprite& sp = g_aSepithSprite[k * SEPITH_LAYERS + s];
        // Despite its name, afHeight is how far the row already reaches to the right: 34 ends at 3
        // * 16 + 4 * 8 = 80. Layers must therefore be added in order and once each.
        const float x = m_fX + kPileLeft + m_Pile.afHeight[k];
        const float y = m_Pile.fBase + kSepithRowStep * static_cast<float>(k) - h / 2;
        sp.Init(0, 0, static_cast<int16_t>(w), static_cast<int16_t>(h), u0, v0, u1, v1, 0x00FFFFFF,
                0);
        if (animate) {
            // The start is set without animation first, so that the timed move has a point to fall
            // from, 12 pixels above. The sprite begins with zero alpha and turns opaque over the
            // same 100 ms.
            sp.SetPos(x, y - 12.0f, 0, false);
            sp.SetPos(x, y, 100.0f, true);
            sp.SetColor(0xFFFFFFFF, 100.0f);
        } else {
            sp.SetPos(x, y, 0, false);
            sp.SetColor(0xFFFFFFFF, 0);
        }
        m_Pile.afHeight[k] += w;
    }
}

void CBattleSepithWindow::StepPiles(float stepMs) {
    if ((m_wFlags & CWND_OPEN) && !(m_wFlags & CWND_CLOSING) && m_byLayers < SEPITH_LAYERS) {
        m_fLayerTimer -= stepMs;
        // The timer starts at 0, so the first layer falls as soon as the window is fully open. At
        // most one layer is added per call, however long the step was.
        if (m_fLayerTimer <= 0) {
            AddLayer(m_byLayers, true);
            m_fLayerTimer = SEPITH_LAYER_MS;
            ++m_byLayers;
            SoundEffectPlay(544, 0, 0, 0, 0);
        }
    }
    for (CAnimSprite& s : g_aSepithSprite)
        s.Update(stepMs);
}

void CBattleSepithWindow::ShowAll() {
    // Continues from the layers already dropped, so none is added twice, and leaves the counter
    // full so that StepPiles adds no more.
    while (m_byLayers < SEPITH_LAYERS)
        AddLayer(m_byLayers++, false);
    for (CAnimSprite& s : g_aSepithSprite)
        s.Update(0);
}

void CBattleSepithWindow::Update() {
    // Saved before UpdateFade so that the crystals can be shifted by the distance the window moved
    // in this step.
    const float oldX = m_fX, oldY = m_fY;
    UpdateFade();
    if (m_wFlags & CWND_CLOSING) {
        // The crystals fade and move with the window.
        const BYTE a = static_cast<BYTE>(std::clamp(m_fFadeLevel, 0.0f, 255.0f));
        for (CAnimSprite& s : g_aSepithSprite) {
            if (!(s.m_wState & ANIM_SHOWN)) continue;
            s.m_Sprite.m_dwDiffuse = (s.m_Sprite.m_dwDiffuse & 0x00FFFFFF) | DWORD(a) << 24;
            s.m_Sprite.m_x = static_cast<int16_t>(s.m_Sprite.m_x + (m_fX - oldX));
            s.m_Sprite.m_y = static_cast<int16_t>(s.m_Sprite.m_y + (m_fY - oldY));
        }
    }
}

void CBattleSepithWindow::Draw() {
    CWindow::Draw();
    g_TextureMngr.SetTexture(0, g_Battle.m_apTexture[BT_TEX_SCREEN]);
    for (const CAnimSprite& s : g_aSepithSprite)
        if (s.m_wState & ANIM_SHOWN) s.Draw();
    g_TextureMngr.SetTexture(0, nullptr);
}

void CBattleSepithWindow::Close() {
    // Read before the base Close changes the flags. A window that is neither opening nor open has
    // no closing to wait for and is removed at once.
    const bool closed = (m_wFlags & CWND_CLOSED) || !(m_wFlags & (CWND_OPENING | CWND_OPEN));
    CWindow::Close();
    if (closed) Remove();
}

void CBattleSepithWindow::Remove() {
    // The sprites are global and outlive the window, so they are cleared here or they would keep
    // their last picture.
    for (CAnimSprite& s : g_aSepithSprite)
        s.Clear();
    CWindow::Remove();
}

void CBattleSepithWindow::DrawContents() {
    if (!(m_wFlags & CWND_DIRTY)) return;
    LockSurface();
    ClearSurface();
    TextIn(this, 1, 0, 0, "  Sepith", 0, 700);
    TextIn(this, 0, 0, 8, kSepithRule, 0, 400);
    char s[24];
    for (int k = 0; k < SEPITH_KINDS; ++k) {
        // The 17 pixel step matches kSepithRowStep; change both together, or the crystals no
        // longer line up with their rows.
        const int y = 25 + 17 * k;
        DrawSystemIcon(8, y, GetElementIconNo(kSepithRowElement[k]));
        std::snprintf(s, sizeof s, "%4d", static_cast<int>(g_GameState.adwSepith[k]));
        // Small type: the four-place stock ends at x 54, before the gain at x 56 (in the
        // window's own size its last digit ran under the gain's sign).
        TextIn(this, 1, 30, y, s, 0, 400);
        std::snprintf(s, sizeof s, "+%d", m_pCounters ? m_pCounters[k] : 0);
        TextIn(this, 1, 56, y, s, 0, 400);
    }
}
