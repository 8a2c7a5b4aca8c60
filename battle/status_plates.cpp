/*
 * Keeps the battle plates in g_BtStatusPlate, animates their gauges and draws them as flat and
 * textured quads in virtual screen coordinates. OpenStatusPlates ties units to plates through
 * SetStatusPlate; UpdateStatusPlate then compares the units' live values with the gauge targets
 * and moves the bars; DrawStatusPlate reads bars and positions without changing them. So the order
 * is open, update, draw, and CloseStatusPlates drops the unit pointers at the end. Update and
 * drawing skip a plate that lacks PLATE_ACTIVE.
 */
#include "battle/status_plates.h"

#include "battle/battle.h"
#include "battle/battle_load.h"
#include "battle/battle_overlay.h"
#include "battle/condition.h"
#include "core/frame_timer.h"
#include "render/render_mode.h"
#include "render/state_cache.h"
#include "render/texture_cache.h"
#include <cmath>
#include <cstdio>

CBtStatusPlate g_BtStatusPlate[STATUS_PLATES];
int g_nPlateSelect = -1;
int g_nPlateValue1 = 0;
int g_nPlateValue2 = 0;

namespace {

// A gauge takes this long whatever the distance, so a large change runs faster than a small one.
constexpr float kBarMs = 500.0f;
constexpr DWORD kCpGauge = 100; // the CP bar is full at 100
constexpr DWORD kCpMax = 200;

void Quad(float x0, float y0, float x1, float y1, DWORD colour, float u0 = 0, float v0 = 0,
          float u1 = 0, float v1 = 0) {
    const DWORD c[4] = {colour, colour, colour, colour}, s[4] = {0, 0, 0, 0};
    DrawQuad2DGradient(VirtualToPixelX(x0), VirtualToPixelY(y0), VirtualToPixelX(x1),
                       VirtualToPixelY(y1), u0, v0, u1, v1, c, s);
}

// A cell of battle texture 0 (texels).
void Cell(float x, float y, float w, float h, int tx, int ty, int tw, int th, DWORD colour) {
    // Texture coordinates assume a 256 x 256 texel layout: a cell at tx 64 that is 32 wide runs
    // from u 0.25 to 0.375.
    Quad(x, y, x + w, y + h, colour, tx / 256.0f, ty / 256.0f, (tx + tw) / 256.0f,
         (ty + th) / 256.0f);
}

// Digits 8 x 16 from the digit cell, right-aligned to x.
void Number(float x, float y, DWORD v, DWORD colour) {
    // A 32-bit value has at most ten digits, so the terminator fits as well. With v = 150 and x =
    // 200 the digits start at 176, 184 and 192, and the 5 is read from texel 80 + 8 * 5 = 120.
    char s[12];
    std::snprintf(s, sizeof s, "%u", static_cast<unsigned>(v));
    int n = 0;
    while (s[n])
        ++n;
    for (int i = 0; i < n; ++i)
        Cell(x - 8.0f * (n - i), y, 8, 16, PLATE_DIGIT_CELL[0] + 8 * (s[i] - '0'),
             PLATE_DIGIT_CELL[1], 8, 16, colour);
}

// Up to count condition icons of the unit in condition-number order, 16 apart.
void ConditionIcons(const SBtObjWork* u, float x, float y, int count) {
    // The position advances with the icons drawn, not with the condition number, so there are no
    // gaps. With conditions 2, 5, 9 and 20 set and count 3, the first three appear at x, x + 16
    // and x + 32 and the last is left out.
    int shown = 0;
    for (int n = 0; n < 32 && shown < count; ++n) {
        const DWORD bit = g_ConditionBit[n];
        if (!bit || !(u->dwCondMask & bit)) continue;
        DrawConditionIcon(n, x + 16.0f * shown++, y, 0xFFFFFFFF);
    }
}

void Bar(float x, float y, float w, float h, const CPlateBar& bar, DWORD colour) {
    Quad(x, y, x + w, y + h, 0xFF202020);
    // A maximum of 0 gives an empty bar instead of a division by zero, and a value above the
    // maximum fills the bar without running past it: CP 150 on the gauge of 100 draws full width.
    const float f = bar.dwMax ? std::fmin(bar.fValue / static_cast<float>(bar.dwMax), 1.0f) : 0;
    if (f > 0) Quad(x, y, x + w * f, y + h, colour);
}

// The large plate's ornament: the 48 x 32 corner piece of battle texture 4 over its top left.
void Ornament(float x, float y) {
    if (!g_Battle.m_apTexture[BT_TEX_ORNAMENT]) return;
    g_TextureMngr.SetTexture(0, g_Battle.m_apTexture[BT_TEX_ORNAMENT]);
    Cell(x, y, 48, 32, 0, 0, 48, 32, 0xFFFFFFFF);
}

} // namespace

// Restarts the clock, so a start during a running animation replaces it. With from equal to to,
// the bar simply stands at that value.
void CPlateBar::Start(DWORD from, DWORD to, DWORD max) {
    fFrom = fValue = static_cast<float>(from);
    dwTarget = to;
    dwMax = max;
    fTime = 0;
}

// Moves in a straight line by elapsed time: from 100 to 50, the value is 75 after 250 ms. Once the
// time is used up the exact target is stored, which removes any rounding left by the
// interpolation.
void CPlateBar::Update(float ms) {
    if (fTime >= kBarMs) {
        fValue = static_cast<float>(dwTarget);
        return;
    }
    fTime += ms;
    const float t = std::fmin(fTime / kBarMs, 1.0f);
    fValue = fFrom + (static_cast<float>(dwTarget) - fFrom) * t;
}

// Compares hp * 10 with max * 6 and max * 3 to stay in integers, in 64 bits so that large HP
// cannot overflow. With a maximum of 1000, 600 HP is band 0, 599 is 1, 300 is 1 and 299 is 2. A
// null unit counts as down.
int GetHpBand(const SBtObjWork* u) {
    if (!u) return 3;
    if ((u->dwCondMask & CONDITION_DEAD) || u->stLive.dwHp == 0) return 3;
    const unsigned long long hp = u->stLive.dwHp * 10ull, max = u->stLive.dwHpMax;
    if (hp >= max * 6) return 0;
    if (hp >= max * 3) return 1;
    return 2;
}

// HP and EP turn yellow at exactly the maximum and red below a fifth: of 1000, 199 is red and 200
// white. CP is red at 0 and orange from half its maximum, so from 100 when the maximum is 200 or
// given as 0.
DWORD PlateNumberColour(int kind, DWORD shown, DWORD max) {
    if (kind == 2) {
        if (shown == 0) return 0xFFFF4444;
        return shown >= (max ? max : kCpMax) / 2 ? 0xFFFF7E04 : 0xFFFFFFFF;
    }
    if (max && shown == max) return 0xFFFFE35D;
    if (shown * 5ull < max) return 0xFFFF4444;
    return 0xFFFFFFFF;
}

void InitStatusPlates() {
    for (CBtStatusPlate& p : g_BtStatusPlate)
        p = CBtStatusPlate{};
    g_nPlateSelect = -1;
}

// An index outside the plates is ignored. Unit and mode are stored even when the unit is null, so
// an active large plate without a unit still draws its empty body. The bars start with equal ends
// and therefore show the live values at once.
void SetStatusPlate(SBtObjWork* u, int index, uint16_t mode) {
    if (index < 0 || index >= STATUS_PLATES) return;
    CBtStatusPlate& p = g_BtStatusPlate[index];
    p.pUnit = u;
    p.nIndex = index;
    p.wMode = mode;
    if (!u || !(mode & PLATE_ACTIVE)) return;
    p.aBar[0].Start(u->stLive.dwHp, u->stLive.dwHp, u->stLive.dwHpMax);
    if (mode & PLATE_LARGE) {
        p.aBar[1].Start(u->stLive.wEp, u->stLive.wEp, u->stLive.wEpMax);
        p.aBar[2].Start(u->stLive.wCp, u->stLive.wCp, kCpGauge);
    }
}

void OpenStatusPlates() {
    for (int k = 0; k < 4; ++k) {
        SBtObjWork* u = &ChrWork[k];
        const bool party = IsUnitPresent(*u) && (u->wFlags & SIDE_PARTY);
        SetStatusPlate(party ? u : nullptr, k, PLATE_ACTIVE | PLATE_LARGE);
        // Large plates stand at x 8, 168, 328 and 488; the place follows the slot, so an absent
        // member leaves an empty plate there.
        g_BtStatusPlate[k].anPos[0] = static_cast<int16_t>(8 + 160 * k);
        g_BtStatusPlate[k].anPos[1] = 398;
    }
    const int extra = CountExtraMembers(false);
    // Right-aligned in steps of 72: two extra members start at 492 and 564, and the last 64-wide
    // plate ends at 628. x moves on only for a present unit, so an empty slot leaves no hole.
    int x = 636 - 72 * extra;
    for (int k = 4; k < STATUS_PLATES; ++k) {
        SBtObjWork* u = &ChrWork[k];
        if (!IsUnitPresent(*u)) {
            SetStatusPlate(nullptr, k, 0);
            continue;
        }
        SetStatusPlate(u, k, PLATE_ACTIVE | PLATE_SMALL);
        g_BtStatusPlate[k].anPos[0] = static_cast<int16_t>(x);
        g_BtStatusPlate[k].anPos[1] = 4;
        x += 72;
    }
    g_nPlateSelect = -1;
    g_nPlateValue1 = g_nPlateValue2 = 0;
}

// Clears units and modes but leaves positions and bars as they were; OpenStatusPlates sets them
// again for the plates it fills.
void CloseStatusPlates() {
    for (int k = 0; k < STATUS_PLATES; ++k)
        SetStatusPlate(nullptr, k, 0);
    g_nPlateSelect = -1;
    g_nPlateValue1 = g_nPlateValue2 = 0;
}

// The values to and max should match what UpdateStatusPlate reads from the unit (for CP a max of
// 100). Otherwise the next update restarts the gauge from the value shown toward the live one.
void AnimatePlateGauge(const SBtObjWork* u, int kind, DWORD from, DWORD to, DWORD max) {
    if (kind < 0 || kind > 2) return;
    for (CBtStatusPlate& p : g_BtStatusPlate)
        if (p.pUnit == u && (p.wMode & PLATE_ACTIVE)) p.aBar[kind].Start(from, to, max);
}

void UpdateStatusPlate(float ms) {
    for (CBtStatusPlate& p : g_BtStatusPlate) {
        if (!(p.wMode & PLATE_ACTIVE) || !p.pUnit) continue;
        const SChrStatus& s = p.pUnit->stLive;
        // A value that changed without a gauge start animates from where the gauge stands.
        const DWORD live[3] = {s.dwHp, s.wEp, s.wCp};
        const DWORD max[3] = {s.dwHpMax, s.wEpMax, kCpGauge};
        const int bars = (p.wMode & PLATE_LARGE) ? 3 : 1;
        for (int k = 0; k < bars; ++k) {
            CPlateBar& b = p.aBar[k];
            // The restart begins at the rounded value on screen, so a second hit during an
            // animation causes no jump back.
            if (b.dwTarget != live[k] || b.dwMax != max[k]) b.Start(b.Shown(), live[k], max[k]);
            b.Update(ms);
        }
    }
}

void DrawStatusPlate() {
    SetRenderStateCached(D3DRS_ALPHABLENDENABLE, TRUE);
    SetRenderStateCached(D3DRS_ALPHATESTENABLE, FALSE);
    SetRenderStateCached(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    SetRenderStateCached(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    const float now = static_cast<float>(g_FrameTimer.m_dwNow);
    for (int k = 0; k < STATUS_PLATES; ++k) {
        const CBtStatusPlate& p = g_BtStatusPlate[k];
        if (!(p.wMode & PLATE_ACTIVE)) continue;
        const float x = p.anPos[0], y = p.anPos[1];
        const SBtObjWork* u = p.pUnit;
        // The flat quads need no texture, and the previous plate may have left one set.
        g_TextureMngr.SetTexture(0, nullptr);
        if (p.wMode & PLATE_SMALL) {
            if (!u) continue;
            Quad(x, y, x + 64, y + 32, 0xC0203050);
            Bar(x + 32, y + 22, 32, 4, p.aBar[0], 0xFF40E040);
            ConditionIcons(u, x + 32, y + 2, 2);
            g_TextureMngr.SetTexture(0, g_Battle.m_apTexture[BT_SYMBOL_TEXTURE]);
            // Symbols lie eight to a row, 32 texels apart: unit 10 uses column 2, row 1, at texel
            // (64, 32).
            const int cell = u->wNo % 8, row = u->wNo / 8;
            Cell(x + 2, y + 2, 29, 29, 32 * cell, 32 * row, 32, 32, 0xFFFFFFFF);
            continue;
        }
        // The body, pulsing for the selected unit.
        DWORD body = 0xD0203060;
        // The selection is a unit number, so -1 matches none. The angle makes a full turn in 1440
        // ms; red and green swing between 0x20 and 0xA0 while blue stays at 0xF0.
        if (u && g_nPlateSelect == u->wNo && !(g_Battle.m_dwFlags & BATTLE_FLAG_PAUSED)) {
            const float a = std::fmod(now / 4.0f, 360.0f) * 3.14159265f / 180.0f;
            const DWORD v = static_cast<DWORD>(0x60 + 0x40 * std::sin(a)) & 0xFF;
            body = 0xD0000000 | v << 16 | v << 8 | 0xF0;
        }
        Quad(x, y + 16, x + 144, y + 80, body);
        if (!u) {
            Ornament(x, y);
            continue;
        }
        // The face: a 96 x 96 cell by HP band, drawn into 64 x 64.
        const int band = GetHpBand(u);
        // The band picks a cell in a 2 x 2 sheet: 0 top left, 1 top right, 2 bottom left, 3 bottom
        // right, the last also tinted grey.
        g_TextureMngr.SetTexture(0, k < 4 ? g_Battle.m_apTexture[BT_FACE_TEXTURE + k] : nullptr);
        Cell(x + 4, y + 16, 64, 64, 96 * (band & 1), 96 * (band >> 1), 96, 96,
             band == 3 ? 0xFF888888 : 0xFFFFFFFF);
        g_TextureMngr.SetTexture(0, nullptr);
        // The three rows fill the body below its top band, which the unit's S-break button
        // (48 x 32 at x + 72, y) overlaps: labels and numbers from y + 32, each bar under its
        // label's glyphs.
        const DWORD colours[3] = {0xFF40E040, 0xFF4080FF, 0xFFFFA020};
        for (int r = 0; r < 3; ++r)
            Bar(x + 80, y + 40 + 16 * r, 64, 8, p.aBar[r], colours[r]);
        // Labels and numbers come after the bars because they overlap them.
        g_TextureMngr.SetTexture(0, g_Battle.m_apTexture[0]);
        const SChrStatus& s = u->stLive;
        const DWORD max[3] = {s.dwHpMax, s.wEpMax, s.wCpMax ? s.wCpMax : kCpMax};
        for (int r = 0; r < 3; ++r) {
            Cell(x + 72, y + 32 + 16 * r, 16, 16, PLATE_LABEL_CELL[0] + 16 * r, PLATE_LABEL_CELL[1],
                 16, 16, 0xFFFFFFFF);
            const DWORD v = p.aBar[r].Shown();
            Number(x + 144, y + 32 + 16 * r, v, PlateNumberColour(r, v, max[r]));
        }
        // Drawn last because it covers part of the face and body.
        Ornament(x, y);
    }
    g_TextureMngr.SetTexture(0, nullptr);
}

void DrawStatusPlateConditions() {
    for (const CBtStatusPlate& p : g_BtStatusPlate)
        if ((p.wMode & PLATE_ACTIVE) && (p.wMode & PLATE_LARGE) && p.pUnit)
            ConditionIcons(p.pUnit, p.anPos[0] + 90.0f, p.anPos[1] + 10.0f, 3);
    g_TextureMngr.SetTexture(0, nullptr);
}

void RebuildStatusPlate() {}

// Takes a unit number, not a plate index; -1 ends the pulse in DrawStatusPlate.
void SetPlateSelect(int n) {
    g_nPlateSelect = n;
}
void SetPlateValue1(int v) {
    g_nPlateValue1 = v;
}
void SetPlateValue2(int v) {
    g_nPlateValue2 = v;
}
