/*
 * Plays a three-reel slot game as a state machine on one global object: 0 waits for a bet, 1 holds
 * the bet lines, 2 lets the reels spin up, 3 takes the stops, 4 shows a judged line and 5 counts
 * the win into the medals. RunSlotMachine hands RunCasinoScreen free functions that forward to
 * that object. Run reads the buttons and changes state, Update judges the lines, and Draw moves
 * the reels as well as drawing them, so a reel comes to rest only while frames are drawn.
 */
#include "minigame/slot.h"
#include "core/debug_log.h"
#include "core/frame_timer.h"
#include "core/game_state.h"
#include "core/globals.h"
#include "core/input.h"
#include "core/inventory.h"
#include "core/mouse_cursor.h"
#include "core/sound_effect.h"
#include "core/system.h"
#include "ui/screen_fade.h"
#include <algorithm>
#include <cmath>
#include <cstdio>

CSlotMachine g_SlotMachine;

// Each strip is read as a ring, index 13 being followed by 0. Symbol 5 stands on every strip once,
// so the top pay row can be hit with any choice of strips.
const WORD g_awSlotStrip[SLOT_STRIPS][SLOT_STRIP] = {
    {0, 1, 2, 0, 3, 1, 4, 0, 5, 4, 0, 1, 2, 3}, {1, 0, 1, 2, 4, 2, 0, 5, 3, 0, 1, 3, 0, 3},
    {3, 2, 0, 4, 3, 0, 1, 5, 1, 0, 4, 0, 2, 1}, {2, 1, 5, 0, 4, 0, 1, 3, 1, 0, 3, 2, 3, 0},
    {1, 0, 2, 1, 3, 2, 1, 0, 3, 2, 0, 5, 0, 4}, {5, 1, 2, 0, 1, 3, 0, 2, 0, 1, 3, 0, 2, 4},
};

// The order matters because SlotPayRow takes the first match: 0 0 0 must come before 0 0 any, and
// that before 0 any any, or three 0s would pay 1 or 2 instead of 5.
const SSlotPay g_aSlotPay[9] = {
    {{5, 5, 5}, 100, 265}, {{4, 4, 4}, 50, 265},       {{3, 3, 3}, 30, 264},
    {{2, 2, 2}, 20, 264},  {{1, 1, 1}, 10, 264},       {{4, 4, SLOT_ANY}, 8, 263},
    {{0, 0, 0}, 5, 263},   {{0, 0, SLOT_ANY}, 2, 263}, {{0, SLOT_ANY, SLOT_ANY}, 1, 263},
};

namespace {

// Buttons: BET, lever, stop 1-3, leave (top-left corner and size).
const int kButton[6][4] = {{426, 374, 60, 48}, {511, 366, 64, 56}, {103, 376, 80, 44},
                           {201, 376, 80, 44}, {299, 376, 80, 44}, {12, 434, 80, 36}};
const float kReelX[3] = {138, 243, 348};
// The rows lie 105 pixels apart, the same number as SLOT_STEP_MS. Draw relies on this when it uses
// elapsed milliseconds as a pixel offset.
const float kRowY[3] = {286, 181, 76}; // bottom, middle, top
// The row of each reel on lines 1 to 5.
const int kLineRow[SLOT_LINES][3] = {{1, 1, 1}, {2, 2, 2}, {0, 0, 0}, {2, 1, 0}, {0, 1, 2}};
constexpr int SYMBOL = 96;

DWORD Now() {
    return g_FrameTimer.m_dwNow;
}
void Sound(int n) {
    SoundEffectPlay(n, 1, 0, 0, 0);
}

// The callback gets only the window, so it reads the machine from the global. Amounts are shown
// already multiplied: at machine value 10 the first row reads 1000. Draw places the symbol icons
// with the same 28 + 22 * i spacing, so change both together.
void PayContents(CCasinoInfoWindow* w) {
    const CSlotMachine& m = g_SlotMachine;
    w->DrawText(36, 0, "Bonus List", 10, 400);
    w->DrawText(4, 2, "◆━━                   ━━◆", 10, 400);
    for (int i = 0; i < 9; ++i) {
        const int y = 28 + 22 * i;
        const int colour = m.m_nWinRow == i ? 13 : 11;
        char s[16];
        std::snprintf(s, sizeof s, "%5d", g_aSlotPay[i].value * m.m_nValue);
        w->DrawText(64, y, "Hit ＝", colour, 400);
        w->DrawText(100, y, s, colour, 400);
        w->DrawText(0, y + 8, "_________________________________", 11, 400);
    }
}

} // namespace

int SlotPayRow(int a, int b, int c) {
    const int s[3] = {a, b, c};
    for (int r = 0; r < 9; ++r) {
        bool ok = true;
        for (int k = 0; k < 3; ++k)
            if (g_aSlotPay[r].sym[k] != SLOT_ANY && g_aSlotPay[r].sym[k] != s[k]) ok = false;
        if (ok) return r;
    }
    return -1;
}

int ClampSlotValue(int v) {
    return std::clamp(v, 1, SLOT_VALUE_MAX);
}

// n counts the draws for b and c. Once it passes 10 the draws are dropped for three neighbouring
// strips, for example s = 4 gives 4, 5, 0, so the loop ends and the strips still differ. If the
// first loop gives up with b equal to a, n is already 11 and the fallback replaces that pair.
void PickSlotStrips(int out[3]) {
    const int a = RandomN(SLOT_STRIPS);
    int b = RandomN(SLOT_STRIPS), n = 1;
    while (b == a && n <= 10) {
        b = RandomN(SLOT_STRIPS);
        ++n;
    }
    int c = RandomN(SLOT_STRIPS);
    ++n;
    for (;;) {
        if (n > 10) {
            const int s = RandomN(SLOT_STRIPS);
            for (int k = 0; k < 3; ++k)
                out[k] = (s + k) % SLOT_STRIPS;
            return;
        }
        if (c != a && c != b) break;
        c = RandomN(SLOT_STRIPS);
        ++n;
    }
    out[0] = a, out[1] = b, out[2] = c;
}

// A step lasts SLOT_STEP_MS * speed, so a smaller speed turns the reel faster. A late frame makes
// several steps, and stepTime moves on by the step length instead of jumping to now, which keeps
// the remainder. A stopping reel finishes its current step before it rests, so it always ends
// aligned on a symbol.
void SSlotReel::Step(DWORD now) {
    while (state != 0 && float(now - stepTime) / speed >= SLOT_STEP_MS) {
        for (WORD& p : pos)
            p = WORD((p + 1) % SLOT_STRIP);
        stepTime += DWORD(std::lround(SLOT_STEP_MS * speed));
        if (state == 2) state = 0;
    }
}

void CSlotMachine::LoadTextures() {
    ReleaseTextures();
    static const char* const kTex[5] = {"m01_0001", "m01_0002", "m01_0003", "m01_0004", "m02_0003"};
    for (int i = 0; i < 5; ++i)
        m_apTex[i] = LoadCasinoTexture(kTex[i]);
}

void CSlotMachine::ReleaseTextures() {
    for (IDirect3DTexture8*& t : m_apTex)
        ReleaseCasinoTexture(&t);
}

// Called from Init only, so the strips last for the whole visit, and each spin goes on from where
// the reels last stopped. The four positions are consecutive: p = 12 gives 12, 13, 0, 1. One step
// up the strip therefore moves each symbol down a row.
void CSlotMachine::NewReels() {
    int s[3];
    PickSlotStrips(s);
    for (int k = 0; k < SLOT_REELS; ++k) {
        SSlotReel& r = m_aReel[k];
        for (int i = 0; i < SLOT_STRIP; ++i)
            r.strip[i] = g_awSlotStrip[s[k]][i];
        const int p = RandomN(SLOT_STRIP);
        for (int i = 0; i < 4; ++i)
            r.pos[i] = WORD((p + i) % SLOT_STRIP);
        r.state = 0;
        r.speed = 1.0f;
    }
}

void CSlotMachine::StartReels(DWORD now) {
    for (SSlotReel& r : m_aReel)
        r.state = 1, r.speed = 1.0f, r.stepTime = now;
}

// Only a spinning reel can be stopped. The other reels have their speed value cut by a tenth, so
// they turn faster: the last reel goes from 105 ms a step to 94.5 and then to about 85. The
// stopped reel gets its own speed back so that its final step is not shortened by its own stop.
void CSlotMachine::StopReel(int k) {
    if (k < 0 || k >= SLOT_REELS || m_aReel[k].state != 1) return;
    const float keep = m_aReel[k].speed;
    for (SSlotReel& r : m_aReel)
        r.speed *= 0.9f;
    m_aReel[k].speed = keep;
    m_aReel[k].state = 2;
}

int CSlotMachine::CheckLine(int line) const {
    if (line < 1 || line > SLOT_LINES) return -1;
    const int* row = kLineRow[line - 1];
    return SlotPayRow(m_aReel[0].Symbol(row[0]), m_aReel[1].Symbol(row[1]),
                      m_aReel[2].Symbol(row[2]));
}

void CSlotMachine::JudgeLines() {
    if (m_nState != 3) return;
    for (const SSlotReel& r : m_aReel)
        if (r.state != 0) return;
    m_nState = 4;
    m_nWinRow = -1;
    for (; m_nLine <= m_nLines; ++m_nLine) {
        const int row = CheckLine(m_nLine);
        if (row < 0) continue;
        m_nWinRow = row;
        m_nWinLine = m_nLine;
        // The sum is made in 64 bits and capped before it is narrowed to int.
        m_nWin = (int)std::min<long long>(
            (long long)m_nWin + (long long)g_aSlotPay[row].value * m_nValue, CASINO_MEDAL_MAX);
        Sound(g_aSlotPay[row].sound);
        DebugLogPrintf("Slot: line %d pays row %d, win %d\n", m_nLine, row, m_nWin);
        break;
    }
    // A search without a hit leaves m_nLine one past the bet lines; pulling it back makes Run see
    // the last line as done.
    if (m_nLine > m_nLines) m_nLine = m_nLines;
    const DWORD now = Now();
    m_dwDisplayTime = now;
    for (SSlotReel& r : m_aReel)
        r.stepTime = now;
}

void CSlotMachine::EnableOnly(std::initializer_list<int> on) {
    for (int i = 0; i < 6; ++i)
        m_Buttons.Enable(i, false);
    for (int i : on)
        m_Buttons.Enable(i, true);
}

void CSlotMachine::PointAt(int b) {
    m_Buttons.SetCursor(b, true);
}

void CSlotMachine::Init(int value) {
    m_nValue = ClampSlotValue(value);
    m_nStake = m_nStakeCopy = m_nWin = 0;
    m_dwDisplayTime = 0;
    m_nLines = 0;
    m_nJudged = 0;
    m_nWinRow = -1;
    m_nState = 0;
    LoadTextures();
    for (int i = 0; i < 6; ++i) {
        SCasinoButton& b = m_Buttons.m_aButton[i];
        b.w = kButton[i][2], b.h = kButton[i][3];
        // The table holds corners but the button wants its centre: BET at 426, 374 with size 60 x
        // 48 gets 456, 398.
        b.restX = kButton[i][0] + b.w / 2, b.restY = kButton[i][1] + b.h / 2;
        b.u = 0, b.v = 64 * i, b.hiU = 96;
    }
    m_Buttons.Setup(6);
    m_Buttons.Open();
    EnableOnly({0, 5});
    NewReels();
    m_PayWindow.m_pfnContents = PayContents;
    m_PayWindow.OpenAt(441, 31, 22, 16);
    DebugLogPrintf("Slot: machine value %d\n", m_nValue);
}

// The stake is zeroed without being paid back, so a refund has to happen in Run first, as the
// leave button does.
void CSlotMachine::Release() {
    m_nStake = m_nStakeCopy = m_nWin = 0;
    m_nLines = 0;
    ReleaseTextures();
    m_Buttons.m_wFlags = CGRP_HIDDEN;
    RemoveWindow(&m_PayWindow);
}

bool CSlotMachine::Run() {
    const DWORD now = Now();
    const DWORD trig = g_dwButtonTrig;
    m_Buttons.Input(trig);
    const bool decide = IsDecidePressed(trig);
    const int chosen = m_Buttons.m_nChosen;
    // The choice is taken once and cleared, otherwise the same press would act again in the next
    // frame.
    m_Buttons.m_nChosen = CASINO_CHOSEN_NONE;
    if (chosen >= 0) DebugLogPrintf("Slot: button %d in state %d\n", chosen, m_nState);
    switch (m_nState) {
    case 0:
    case 1:
        if (m_nState == 0)
            EnableOnly({0, 5});
        else
            EnableOnly({0, 1, 5});
        // Cancel takes back one line at a time. In states 0 and 1 the stake equals m_nLines *
        // m_nValue, and both must change together: at value 10, three lines and 30 become two
        // lines and 20. With no stake left, cancel leaves the machine.
        if (IsCancelPressed(trig) && chosen < 0) {
            if (m_nStake == 0) {
                DebugLogPrintf("Slot: left by cancel\n");
                return false;
            }
            CasinoAddMedals(m_nValue);
            m_nStake -= m_nValue;
            --m_nLines;
            Sound(2);
            if (m_nStake <= 0) {
                m_nStake = 0;
                m_nState = 0;
                m_Buttons.Enable(1, false);
                PointAt(0);
            }
        }
        break;
    case 2:
        // The stops open 400 ms after the lever. The result fields are reset here, before any line
        // can be judged, because JudgeLines adds to m_nWin and continues from m_nLine.
        if (now - m_dwStateTime >= 400) {
            m_nState = 3;
            EnableOnly({2});
            PointAt(2);
            m_nWinRow = -1;
            m_nLine = 1;
            m_nJudged = 0;
            m_nWin = 0;
            m_nStakeCopy = m_nStake;
        }
        break;
    case 4:
        EnableOnly({});
        // The first result waits for a press even when nothing won. After that press m_nJudged is
        // 1, so a later search without a hit moves on by itself, while each further win waits
        // again.
        if (decide || (m_nJudged && m_nWinRow < 0)) {
            m_nJudged = 1;
            if (m_nLine < m_nLines) {
                m_nState = 3;
                ++m_nLine;
                // The reels are still at rest, so this call returns to state 4 within the same
                // frame.
                JudgeLines();
            } else {
                m_nState = 5;
                m_dwDisplayTime = now;
            }
        }
        break;
    case 5: {
        int medals = (int)CasinoMedals();
        // The count-up works on a copy of the medals, which is then clamped and stored. A press
        // adds what is left of m_nWin at once, so it must be added before it is zeroed. With no
        // win the state ends in its first frame.
        if (CasinoCountUp(&medals, &m_nWin, g_FrameTimer.m_fStepTime)) Sound(545);
        g_GameState.dwMedals = (DWORD)ClampMedalValue(medals);
        if (m_nWin == 0 || decide) {
            CasinoAddMedals(m_nWin);
            DebugLogPrintf("Slot: paid, medals %u\n", (unsigned)CasinoMedals());
            m_nStake = m_nWin = 0;
            m_dwDisplayTime = 0;
            m_nState = 0;
            EnableOnly({0, 5});
            PointAt(0);
            m_nWinRow = -1;
            m_nLines = 0;
        }
        break;
    }
    default:
        break;
    }
    switch (chosen) {
    case 0:
        if (m_nState > 1) break;
        // The medals are compared before the subtraction, so the price is never taken from a
        // smaller count. A sixth line or too few medals only gives a sound.
        if (m_nLines < SLOT_LINES && CasinoMedals() >= (DWORD)m_nValue) {
            SubMedal((DWORD)m_nValue);
            m_nStake += m_nValue;
            ++m_nLines;
            m_nState = 1;
            Sound(1);
            Sound(260);
            if (m_nLines == SLOT_LINES) PointAt(1);
            DebugLogPrintf("Slot: bet %d lines, medals %u\n", m_nLines, (unsigned)CasinoMedals());
        } else {
            Sound(3);
        }
        break;
    case 1:
        if (m_nState != 1) break;
        m_nState = 2;
        StartReels(now);
        EnableOnly({1});
        m_dwStateTime = now;
        Sound(261);
        Sound(1);
        DebugLogPrintf("Slot: spin\n");
        break;
    case 2:
    case 3:
    case 4:
        if (m_nState != 3) break;
        // Buttons 2 to 4 stand for reels 0 to 2. State 3 starts with button 2 alone, and each stop
        // enables the next, so the reels stop from left to right.
        StopReel(chosen - 2);
        m_Buttons.Enable(chosen, false);
        if (chosen < 4) {
            m_Buttons.Enable(chosen + 1, true);
            PointAt(chosen + 1);
        }
        Sound(1);
        break;
    case 5:
        if (m_nState > 1) break;
        CasinoAddMedals(m_nStake);
        m_nStake = 0;
        m_nLines = 0;
        m_Buttons.Enable(1, false);
        if (decide) Sound(1);
        return false;
    default:
        break;
    }
    return true;
}

void CSlotMachine::Update() {
    m_Buttons.Update(g_FrameTimer.m_fStepTime);
    UpdateScreenFade();
    JudgeLines();
    if (m_byLoopMode == 2) SetCursorShape(24);
}

void CSlotMachine::Draw() {
    const DWORD now = Now();
    // The reels must step before they are drawn: afterwards less than one step has elapsed, so the
    // offset below stays under 105 pixels.
    for (SSlotReel& r : m_aReel)
        r.Step(now);
    SetCasinoTexture(m_apTex[1], 31);
    CasinoDrawCell(66 + 176, 36 + 144, 353, 289, 0, 0, 353, 289, 512, 512, 0xFFFFFFFF);
    // The mark of the winning line is left out for 200 ms in every 400 while state 4 shows it.
    const bool blinkOff = m_nState == 4 && m_nWinRow >= 0 && (now / 200) % 2;
    for (int l = 1; l <= m_nLines; ++l) {
        if (blinkOff && l == m_nWinLine) continue;
        static const float kMark[5][3] = {
            {236, 180, 0}, {236, 75, 0}, {236, 285, 0}, {241, 180, 45}, {241, 180, -45}};
        CasinoDrawCell(kMark[l - 1][0], kMark[l - 1][1], 215, 14, 0, 300, 215, 14, 512, 512,
                       0xFFFFFFFF, kMark[l - 1][2]);
    }
    SetCasinoTexture(m_apTex[2], 32);
    for (int k = 0; k < SLOT_REELS; ++k) {
        const SSlotReel& r = m_aReel[k];
        // Dividing by speed makes each step cover exactly one row whatever its length. At speed
        // 0.9, 45 ms give 50 pixels down. The fourth row starts 105 above the top one and slides
        // into its place.
        const float off = r.state != 0 ? float(now - r.stepTime) / r.speed : 0.0f;
        for (int row = 0; row < 4; ++row) {
            const int sym = r.Symbol(row);
            const float y = (row < 3 ? kRowY[row] : kRowY[2] - 105.0f) + off;
            float sc = 1.0f;
            // m_nWinLine is only meaningful while m_nWinRow is not negative; tested in this order,
            // the index cannot become -1.
            if ((m_nState == 4 || m_nState == 5) && m_nWinRow >= 0 && row < 3 &&
                kLineRow[m_nWinLine - 1][k] == row) {
                // The pulse takes 720 ms and swings the scale between 1.0 and 1.25, starting at
                // 1.125.
                const float deg = std::fmod(float(now - m_dwDisplayTime) / 2.0f, 360.0f);
                sc = 1.125f + 0.125f * std::sin(deg * 3.14159265f / 180.0f);
            }
            CasinoDrawCell(kReelX[k], y, SYMBOL, SYMBOL, SYMBOL * (sym % 5), SYMBOL * (sym / 5),
                           SYMBOL, SYMBOL, 512, 512, 0xFFFFFFFF, 0, sc, sc);
        }
    }
    // The full-screen picture goes over the reels, covering the symbols wherever it is opaque, so
    // it has to come after them.
    SetCasinoTexture(m_apTex[0], 30);
    CasinoDrawCell(320, 240, 640, 480, 0, 0, 640, 480, 1024, 512, 0xFFFFFFFF);
    SetCasinoTexture(m_apTex[1], 31);
    static const int kLampY[5] = {180, 96, 264, 11, 349};
    for (int l = 0; l < SLOT_LINES; ++l)
        CasinoDrawCell(29, float(kLampY[l]), 13, 13, l < m_nLines ? 13 : 0, 320, 13, 13, 512, 512,
                       0xFFFFFFFF);
    char s[16];
    std::snprintf(s, sizeof s, "%06d", std::clamp((int)CasinoMedals(), 0, CASINO_MEDAL_MAX));
    DrawDigitString(170, 459, 1.0f, nullptr, s, m_apTex[4]);
    // The readout has two digits and stops at 99; m_nStake itself keeps the full amount.
    std::snprintf(s, sizeof s, "%02d", std::clamp(m_nStake, 0, 99));
    DrawDigitString(402, 459, 1.0f, nullptr, s, m_apTex[4]);
    std::snprintf(s, sizeof s, "%06d", std::clamp(m_nWin, 0, CASINO_MEDAL_MAX));
    DrawDigitString(486, 459, 1.0f, nullptr, s, m_apTex[4]);
    m_Buttons.Draw(m_apTex[3], 33, 256, 512);
    DrawAllWindows();
    // the pay table's symbol icons over its rows
    if (IsWindowOpen(&m_PayWindow)) {
        SetCasinoTexture(m_apTex[2], 32);
        for (int i = 0; i < 9; ++i) {
            const float y = m_PayWindow.m_fY + 16 + 28 + 22 * i + 8;
            DWORD c = 0xFFFFFFFF;
            if (i == m_nWinRow) {
                // The grey level swings between 127 and 255, so the winning row's icons pulse from
                // half to full brightness.
                const DWORD v = DWORD(191 + 64 * std::sin(float(now) * 0.01f));
                c = 0xFF000000 | v << 16 | v << 8 | v;
            }
            for (int k = 0; k < 3; ++k) {
                const int sym = g_aSlotPay[i].sym[k];
                if (sym == SLOT_ANY) continue;
                // 16 x 16 at 24, 42, 60 from the frame's corner; the row's text starts at the
                // text area's 64 (the frame's 80)
                CasinoDrawCell(m_PayWindow.m_fX + 24 + 18 * k + 8, y, 16, 16, SYMBOL * (sym % 5),
                               SYMBOL * (sym / 5), SYMBOL, SYMBOL, 512, 512, c);
            }
        }
    }
}

// ---- screen

namespace {
// The start callback takes no argument, so RunSlotMachine leaves the machine value here before it
// starts the screen.
int s_nStartValue = 1;
void StartSlotMachine() {
    g_SlotMachine.m_byLoopMode = 0;
    g_SlotMachine.Init(s_nStartValue);
}
bool RunSlotState() {
    return g_SlotMachine.Run();
}
void UpdateSlotMachine() {
    g_SlotMachine.Update();
}
void DrawSlotTable() {
    g_SlotMachine.Draw();
}
void DrawSlotMachine() {
    DrawCasinoFrame(DrawSlotTable);
}
void EndSlotMachine() {
    g_SlotMachine.m_byLoopMode = 0;
    g_SlotMachine.Release();
}
} // namespace

void RunSlotMachine(int machineValue) {
    s_nStartValue = machineValue;
    RunCasinoScreen(SCasinoGame{"slot", StartSlotMachine, RunSlotState, UpdateSlotMachine,
                                DrawSlotMachine, EndSlotMachine, &g_SlotMachine.m_byLoopMode});
}

// Only the textures are reloaded; bets and reels stay as they are. Loop mode 0, set at both start
// and end, means there is no machine to rebuild. LoadTextures releases the old set first.
void RebuildSlotMachineTextures() {
    if (g_SlotMachine.m_byLoopMode == 0) return;
    g_SlotMachine.LoadTextures();
    SetCursorShape(24);
}
