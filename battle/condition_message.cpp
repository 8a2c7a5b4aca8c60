/*
 * Runs short words that move letter by letter over battle units, taken from two fixed pools.
 * ShowConditionMsg fills a free word, marks it pending and queues it for its unit; the queue's
 * Release clears the mark, and from then on Update and Draw act on it. PrintSystemMsg leaves the
 * mark clear, so its words skip the queue. Update moves a word through entry, hold and exit, then
 * frees it for reuse.
 */
#include "battle/condition_message.h"

#include "battle/battle.h"
#include "battle/battle_overlay.h"
#include "battle/float_number.h"
#include "battle/popup.h"
#include "core/common.h"
#include "core/debug_log.h"
#include "core/globals.h"
#include "render/device_mngr.h"
#include "render/render_mode.h"
#include "render/texture_cache.h"
#include "render/vec_math.h"
#include <cmath>
#include <cstring>

// Indexed by UnitSlot, so both queue arrays need at least BT_DISP_UNITS entries.
CBattleMsgQueue g_BtMsgQueue[19];
CBattleNumQueue g_BtNumQueue[19];
CBattleConditioMsg g_BtConditionWord[BT_CONDITION_WORDS];
CBattleConditioMsg g_BtSystemWord[BT_SYSTEM_WORDS];

namespace {
// Letter i starts 50 ms times i into a stage and moves for 150 ms. The last letter of a
// four-letter word starts at 150 ms and arrives at about 300 ms.
constexpr float LETTER_MS = 150.0f, LETTER_GAP_MS = 50.0f, HOLD_MS = 500.0f;

// Returns -1 for null or a pointer outside the display array, which keeps a stray unit from
// indexing a queue.
int UnitSlot(const SBtDispWork* d) {
    const ptrdiff_t i = d - g_BtDispWork;
    return d && i >= 0 && i < BT_DISP_UNITS ? static_cast<int>(i) : -1;
}
// Replaces the alpha byte and keeps the colour: 0xFF0088FF at 0.5 becomes 0x7F0088FF. The clamp
// stops a value above 1 from overflowing the byte.
DWORD Alpha(DWORD c, float a) {
    a = a < 0.0f ? 0.0f : (a > 1.0f ? 1.0f : a);
    return (c & 0x00FFFFFF) | static_cast<DWORD>(a * 255.0f) << 24;
}
float Ease(float t) { // 0 -> 1 along a cosine curve
    return 0.5f - 0.5f * std::cos(t * 3.1415927f);
}
} // namespace

// Starts the word by clearing its wait mark. The word lives on in its pool; the queue merely lets
// go of the pointer.
void CBattleMsgQueue::Release() {
    if (CBattleConditioMsg* m = Shift()) m->m_byPending = 0;
}
void CBattleNumQueue::Release() {
    if (CBattlePopNumber* p = Shift()) p->m_byFlags &= ~POP_HELD;
}

int GetBattleGlyph(char c) {
    if (c == ' ') return -1;
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    if (c == '%') return 36;
    if (c == '+') return 37;
    if (c == '-') return 38;
    return 0;
}

// Cells are 16 wide and 32 high: A to P in the first row, Q to Z in the second, digits and signs
// in the third. 'M' is glyph 22, so u is 192 and v is 0. An unknown glyph gets the cell of '0'.
void GetBattleGlyphCell(int g, int* u, int* v) {
    if (g >= 10 && g <= 25) *u = 16 * (g - 10), *v = 0;
    else if (g >= 26 && g <= 35) *u = 16 * (g - 26), *v = 32;
    else if (g >= 36 && g <= 38) *u = 160 + 16 * (g - 36), *v = 64;
    else *u = 16 * (g >= 0 && g <= 9 ? g : 0), *v = 64;
}

// Accepts 1 to 15 characters, leaving room for the terminator; "CONDITION GUARD" just fits.
// Otherwise the word stays inactive, which is how ShowConditionMsg notices the failure.
void CBattleConditioMsg::Create(SBtDispWork* unit, int kind, const char* text, DWORD colour) {
    const size_t n = text ? std::strlen(text) : 0;
    if (n == 0) return;
    if (n > 15) {
        DebugLogPrintf("CBattleConditioMsg::Create  Failed!\n");
        return;
    }
    m_pUnit = unit;
    m_byKind = static_cast<BYTE>(kind);
    std::memset(m_szText, 0, sizeof m_szText);
    std::memcpy(m_szText, text, n);
    m_nLength = static_cast<int32_t>(n);
    m_nStage = 0;
    m_fElapsed = 0;
    m_byActive = 1;
    for (int i = 0; i < 16; ++i) {
        m_abyStarted[i] = 0;
        // Alpha starts at zero, so a letter is invisible until Update fades it in.
        m_adwLetterColor[i] = colour & 0x00FFFFFF;
        m_afLetterTimer[i] = 0;
        m_afLetterPos[i][0] = 12.0f * static_cast<float>(i);
        m_afLetterPos[i][1] = 32.0f;
    }
    DebugTrace("コンディション %s %d\n", m_szText, kind);
    m_dwBase = colour;
}

void CBattleConditioMsg::Update(float step) {
    if (!m_byActive || m_byPending) return;
    m_fOffsetX = m_fOffsetY = 0;
    m_fElapsed += step;
    const int n = m_nLength;
    switch (m_nStage) {
    // Falls through so that the first step already moves the first letter instead of costing a
    // frame.
    case 0:
        for (float& t : m_afLetterTimer)
            t = LETTER_MS;
        m_nStage = 1;
        [[fallthrough]];
    case 1:
    case 3: {
        const bool leave = m_nStage == 3;
        bool lastDone = false;
        for (int i = 0; i < n; ++i) {
            if (!m_abyStarted[i] && m_fElapsed >= LETTER_GAP_MS * static_cast<float>(i))
                m_abyStarted[i] = 1;
            if (!m_abyStarted[i]) continue;
            m_afLetterTimer[i] -= step;
            // Progress from 0 to 1. With 100 ms left t is 1/3, Ease gives 0.25, and an entering
            // letter stands at 24 of its 32 units. The cap below holds finished letters in place
            // while their timers run on.
            float t = 1.0f - m_afLetterTimer[i] / LETTER_MS;
            if (t > 1.0f) t = 1.0f;
            m_afLetterPos[i][0] = 12.0f * static_cast<float>(i);
            const DWORD base = m_dwBase;
            if (!leave) {
                m_afLetterPos[i][1] = 32.0f * (1.0f - Ease(t));
                m_adwLetterColor[i] = Alpha(base, t);
            } else {
                m_afLetterPos[i][1] = -32.0f * Ease(t);
                m_adwLetterColor[i] = Alpha(base, 1.0f - t);
                if (t >= 1.0f) m_abyStarted[i] = 2; // finished: no longer drawn
            }
            // The last letter starts no earlier than the others and takes the same time, so its
            // arrival means the whole word is done.
            if (i == n - 1 && t >= 1.0f) lastDone = true;
        }
        if (lastDone) {
            m_fElapsed = 0;
            m_nStage = leave ? 4 : 2;
        }
        if (m_nStage == 4) Free();
        break;
    }
    case 2:
        if (m_fElapsed > HOLD_MS) {
            // Rewinds timers and start marks so that the exit repeats the staggered timing of the
            // entry.
            for (int i = 0; i < 16; ++i)
                m_afLetterTimer[i] = LETTER_MS, m_abyStarted[i] = 0;
            m_fElapsed = 0;
            m_nStage = 3;
        }
        break;
    default:
        Free();
        break;
    }
}

void CBattleConditioMsg::Draw() const {
    if (!m_byActive || m_byPending || !m_pUnit) return;
    D3DXVECTOR3 p(m_pUnit->vPos[0] + m_pUnit->vOffset[0], m_pUnit->vPos[1] + m_pUnit->vOffset[1],
                  m_pUnit->vPos[2] + m_pUnit->vOffset[2]),
        s;
    ProjectToScreen(&p, &s, nullptr);
    // Turns screen pixels into 640 x 480 units, with a fallback against a zero screen size. Moving
    // left by 6 per letter, half the 12-unit spacing, centres the word: four letters begin 24
    // units left of the unit.
    const float ax = s.x * 640.0f / static_cast<float>(g_nScreenWidth ? g_nScreenWidth : 640) +
                     m_fOffsetX - 6.0f * static_cast<float>(m_nLength);
    const float ay = s.y * 480.0f / static_cast<float>(g_nScreenHeight ? g_nScreenHeight : 480) +
                     m_fOffsetY - 64.0f;
    g_TextureMngr.SetTexture(0, g_Battle.m_apTexture[BT_TEX_FONT]);
    // a letter still waiting in the drop (stage 1) or in the hold and the rise is drawn once started
    for (int i = 0; i < m_nLength; ++i) {
        if (m_nStage == 1 || m_nStage == 3) {
            if (m_abyStarted[i] != 1 && !(m_nStage == 3 && m_abyStarted[i] == 0)) continue;
        }
        const int g = GetBattleGlyph(m_szText[i]);
        // A blank draws nothing but keeps its 12 units of width, since positions come from the
        // letter index.
        if (g < 0) continue;
        int u = 0, v = 0;
        GetBattleGlyphCell(g, &u, &v);
        const float x = ax + m_afLetterPos[i][0], y = ay + m_afLetterPos[i][1];
        const float x0 = VirtualToPixelX(x), y0 = VirtualToPixelY(y);
        const float x1 = VirtualToPixelX(x + 16), y1 = VirtualToPixelY(y + 32);
        const float u0 = static_cast<float>(u) / 256.0f, u1 = static_cast<float>(u + 16) / 256.0f;
        const DWORD c = m_adwLetterColor[i];
        // Draws two layers: first the cell 96 texels further down in the letter's colour, then the
        // glyph on top, shading from white to that colour. Both use the letter's alpha, so they
        // fade together.
        DrawQuad2D(x0, y0, x1, y1, u0, static_cast<float>(v + 96) / 256.0f, u1,
                   static_cast<float>(v + 128) / 256.0f, c, 0);
        const DWORD top = (c & 0xFF000000) | 0x00FFFFFF;
        const DWORD grad[4] = {top, top, c, c};
        const DWORD none[4] = {0, 0, 0, 0};
        DrawQuad2DGradient(x0, y0, x1, y1, u0, static_cast<float>(v) / 256.0f, u1,
                           static_cast<float>(v + 32) / 256.0f, grad, none);
    }
}

void ShowConditionMsg(SBtDispWork* unit, int kind, const char* text, DWORD colour) {
    const int slot = UnitSlot(unit);
    if (slot < 0) return;
    for (CBattleConditioMsg& m : g_BtConditionWord) {
        if (m.m_byActive) continue;
        // Checked before Create: an active word without a queue place would not be released and
        // would hold its pool entry. With the queue or the pool full, the message is dropped.
        if (g_BtMsgQueue[slot].m_byCount >= BT_QUEUE_ENTRIES) return;
        m.Create(unit, kind, text, colour);
        if (!m.m_byActive) return;
        m.m_byPending = 1;
        g_BtMsgQueue[slot].Push(&m);
        return;
    }
}

// Uses the first free entry and drops the message if there is none. An unlisted kind leaves that
// entry free.
void PrintSystemMsg(SBtDispWork* unit, int kind) {
    for (CBattleConditioMsg& m : g_BtSystemWord) {
        if (m.m_byActive) continue;
        switch (kind) {
        case 0:
            m.Create(unit, kind, "MISS", 0xFFFF2200);
            DebugTrace("PrintSystemMsg MISS \n");
            break;
        case 2: m.Create(unit, kind, "DEAD", 0xFF222222); break;
        case 3: m.Create(unit, kind, "LEVEL UP", 0xFFAAAAFF); break;
        default: break;
        }
        return;
    }
}

// Words waiting in a queue are active too, so this stays true until they have been shown.
bool IsBattleMessageActive() {
    for (const CBattleConditioMsg& m : g_BtConditionWord)
        if (m.m_byActive) return true;
    for (const CBattleConditioMsg& m : g_BtSystemWord)
        if (m.m_byActive) return true;
    for (const CBattlePopNumber& p : g_BtPopNumber)
        if (p.m_byFlags & POP_ACTIVE) return true;
    return false;
}
