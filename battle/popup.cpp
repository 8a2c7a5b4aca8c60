/*
 * Manages the battle's floating numbers and words in fixed global pools, and draws numbers from
 * digit cells of the battle screen texture. A damage number takes a free record and goes into its
 * unit's queue, while a turn bonus takes one and bypasses the queues. A step advances the queues
 * first, then the records and words, and drawing reads them unchanged.
 */
#include "battle/popup.h"

#include "battle/battle.h"
#include "battle/battle_overlay.h"
#include "battle/condition_message.h"
#include "battle/draw_bar.h"
#include "core/frame_timer.h"
#include "core/globals.h"
#include "render/device_mngr.h"
#include "render/render_mode.h"
#include "render/texture_cache.h"

CBattlePopNumber g_BtPopNumber[BT_POP_NUMBERS];

// Fills the digits right-aligned with leading zeros and returns how many count: 305 gives 0 0 3 0
// 5 and 3. A negative value becomes a single 0. From 100,000 up it returns 0 and leaves the array
// unwritten, so test the count before reading the digits.
int Number5Digits(int32_t value, int digits[5]) {
    if (value >= 100000) return 0;
    int n = 1;
    if (value >= 10) n = 2;
    if (value >= 100) n = 3;
    if (value >= 1000) n = 4;
    if (value >= 10000) n = 5;
    int v = value > 0 ? value : 0;
    for (int i = 4; i >= 0; --i) {
        digits[i] = v % 10;
        v /= 10;
    }
    return n;
}

void DrawNumber5(int32_t value, float x, float y, float w, float h, int32_t style, float factor,
                 BYTE centred, DWORD colour, DWORD colour2) {
    int d[5];
    const int n = Number5Digits(value, d);
    if (n == 0 || style < 0 || style > 2) return;
    if (centred) {
        // The loop below starts at cell 5 - n, so the unused cells come off first, then half the
        // visible width. With w 16, factor 0.25 and 3 digits that width is 12 * 2 + 16 = 40, and x
        // moves back by 32 and then 20.
        x -= static_cast<float>(5 - n) * w;
        x -= ((w - w * factor) * static_cast<float>(n - 1) + w) * 0.5f;
        y -= h * 0.5f;
    }
    const float sx = static_cast<float>(g_nScreenWidth) / 640.0f;
    const float sy = static_cast<float>(g_nScreenHeight) / 480.0f;
    g_TextureMngr.SetTexture(0, g_Battle.m_apTexture[BT_TEX_SCREEN]);
    // The second pass borrows the alpha of colour, so fading that one value fades both passes.
    const DWORD second = (colour & 0xFF000000) | colour2;
    // Style 0 has no band and starts at pass 1, so it is drawn in colour2 alone.
    for (int pass = style == 0 ? 1 : 0; pass < 2; ++pass) {
        float v0, v1;
        if (pass == 0)
            v0 = style == 1 ? 0.625f : 0.75f, v1 = style == 1 ? 0.75f : 0.875f;
        else if (style == 0)
            v0 = 0.9375f, v1 = 1.0f;
        else
            v0 = 0.25f, v1 = 0.375f;
        const DWORD c = pass == 0 ? colour : second;
        for (int k = 0; k < n; ++k) {
            const int cell = 5 - n + k; // the last n of the five cells
            const float cx = x + w * static_cast<float>(cell) - w * factor * static_cast<float>(k);
            const int digit = d[cell];
            const float u0 = style == 0 ? 0.328125f + 0.0625f * digit : 0.0625f * digit;
            const float u1 = u0 + (style == 0 ? 0.03125f : 0.0625f);
            // DrawQuad2D takes the half pixel off
            DrawQuad2D(cx * sx, y * sy, (cx + w) * sx, (y + h) * sy, u0, v0, u1, v1, c, 0);
        }
    }
}

void CBattle::ResetPopups() {
    for (int i = 0; i < BT_DISP_UNITS; ++i) {
        g_BtMsgQueue[i].Reset();
        g_BtNumQueue[i].Reset();
    }
    for (CBattlePopNumber& p : g_BtPopNumber)
        p.Clear();
    for (CBattleConditioMsg& m : g_BtConditionWord)
        m.Free();
    for (CBattleConditioMsg& m : g_BtSystemWord)
        m.Free();
    ClearBattleGauges();
}

void CBattle::StartDamagePopup(SBtDispWork* unit, int value, int kind) {
    const ptrdiff_t slot = unit - g_BtDispWork;
    if (!unit || slot < 0 || slot >= BT_DISP_UNITS) return;
    for (CBattlePopNumber& p : g_BtPopNumber) {
        if (p.m_byFlags & POP_ACTIVE) continue;
        // Tested before StartNumber, so a full queue drops the number without using up a record.
        if (g_BtNumQueue[slot].m_byCount >= BT_QUEUE_ENTRIES) return;
        p.StartNumber(unit, value, kind);
        p.m_byFlags |= POP_HELD;
        g_BtNumQueue[slot].Push(&p);
        return;
    }
}

void CBattle::ShowTurnBonus(int value, int ignored) {
    for (CBattlePopNumber& p : g_BtPopNumber)
        if (!(p.m_byFlags & POP_ACTIVE)) {
            p.StartBanner(value, ignored);
            return;
        }
}

void CBattle::UpdatePopups(float step) {
    for (int i = 0; i < BT_DISP_UNITS; ++i)
        g_BtMsgQueue[i].Update(step);
    for (int i = 0; i < BT_DISP_UNITS; ++i)
        g_BtNumQueue[i].Update(step);
    for (CBattlePopNumber& p : g_BtPopNumber)
        p.Update(step);
    for (CBattleConditioMsg& m : g_BtConditionWord)
        m.Update(step);
    for (CBattleConditioMsg& m : g_BtSystemWord)
        m.Update(step);
}

void CBattle::DrawPopups() {
    for (const CBattlePopNumber& p : g_BtPopNumber)
        p.Draw();
    for (const CBattleConditioMsg& m : g_BtConditionWord)
        m.Draw();
    for (const CBattleConditioMsg& m : g_BtSystemWord)
        m.Draw();
    g_TextureMngr.SetTexture(0, nullptr);
}
