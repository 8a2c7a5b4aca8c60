/*
 * Runs the on-screen buttons that ask for a unit's S-break, one per unit index. Their state sits
 * in g_SBreakButtons: flags say whether a button may be used, byShow and a timer drive its fade,
 * and nLevel follows the unit's CP in hundreds. ReadSBreakInput only notes a press;
 * ProcessSBreakInput checks it again, puts the unit into the turn order and sets its request in
 * g_Battle. UpdateSBreakButtons advances the fades and DrawSBreakButtons paints the result.
 * SetupSBreakButtons must come first, as it sets the positions.
 */
#include "battle/sbreak_buttons.h"

#include "battle/action_state.h"
#include "battle/at_bar.h"
#include "battle/battle.h"
#include "battle/battle_command.h"
#include "battle/target_cursor.h"
#include "core/debug_log.h"
#include "core/frame_timer.h"
#include "core/globals.h"
#include "core/input.h"
#include "core/mouse_cursor.h"
#include "core/sound_effect.h"
#include "render/effect_work.h"
#include "render/render_mode.h"
#include "render/state_cache.h"
#include "render/texture_cache.h"
#include "ui/window.h"
#include <cmath>

CSBreakButtons g_SBreakButtons;

namespace {

// Cells of battle texture 0 (texture coordinates).
constexpr float kButton[4] = {0.8125f, 0.25f, 1.0f, 0.375f};
constexpr float kGrey[4] = {0.8125f, 0.625f, 1.0f, 0.75f};
constexpr float kMarkA[4] = {0.625f, 0.375f, 0.8125f, 0.5f};
constexpr float kMarkB[4] = {0.8125f, 0.375f, 1.0f, 0.5f};
// The same texture cell as kMarkA, but drawn with additive blending.
constexpr float kGlow[4] = {0.625f, 0.375f, 0.8125f, 0.5f};
constexpr float kUnusable[4] = {0.8125f, 0.5f, 1.0f, 0.625f};

bool Valid(int i) {
    return i >= 0 && i < SBREAK_BUTTONS;
}

// x and y are virtual screen units. The 48 x 32 area matches the one SBreakButtonAt tests, so both
// have to change together.
void Cell(float x, float y, const float c[4], DWORD colour) {
    const DWORD cc[4] = {colour, colour, colour, colour}, s[4] = {0, 0, 0, 0};
    DrawQuad2DGradient(VirtualToPixelX(x), VirtualToPixelY(y), VirtualToPixelX(x + 48),
                       VirtualToPixelY(y + 32), c[0], c[1], c[2], c[3], cc, s);
}

// Zeroing the level along with the handle lets the next SetSBreakButtonLevel start an effect
// again.
void EndLevelEffect(SSBreakButton& b) {
    if (b.hEffect) BtFinishEffect(b.hEffect);
    b.hEffect = 0;
    b.nEffectNo = 0;
    b.nEffectLevel = 0;
}

bool UnitMaySBreak(int unit) {
    return CanSBreak(unit);
}

} // namespace

// Table results other than 0 and 4 are not handled and return false. Otherwise the selection moves
// on to the next button that is usable and not disabled, wrapping round; true is returned even if
// none is found, and the selection then stays.
bool CSBreakButtons::MoveByDirection(uint32_t key) {
    static const uint8_t kDir[16] = {8, 2, 6, 8, 4, 2, 6, 6, 0, 2, 6, 6, 8, 2, 6, 8};
    const uint8_t d = kDir[key & 0xF];
    if (d != 0 && d != 4) return false;
    const int step = d == 0 ? SBREAK_BUTTONS - 1 : 1;
    // With nothing selected, the start is placed so that the first step lands on an end: backwards
    // from 0 gives the last button, forwards from the last gives button 0.
    int n = m_nCurrent < 0 ? (d == 0 ? 0 : SBREAK_BUTTONS - 1) : m_nCurrent;
    for (int k = 0; k < SBREAK_BUTTONS; ++k) {
        n = (n + step) % SBREAK_BUTTONS;
        const SSBreakButton& b = m_aButton[n];
        if (!(b.wFlags & SBREAK_DISABLED) && (b.wFlags & SBREAK_USABLE)) {
            m_nCurrent = static_cast<int16_t>(n);
            return true;
        }
    }
    return true;
}

// Drops the effect handles without finishing their effects and wipes the positions.
// ResetSBreakButtons is the one that ends running effects and keeps the positions.
void InitSBreakButtons() {
    CSBreakButtons& g = g_SBreakButtons;
    g.m_nCount = SBREAK_BUTTONS;
    g.m_nCurrent = -1;
    g.m_nPressed = -1;
    g.m_bySBFlags = 0;
    g.m_bHidden = 0;
    for (SSBreakButton& b : g.m_aButton)
        b = SSBreakButton{};
}

void SetupSBreakButtons() {
    InitSBreakButtons();
    for (int i = 0; i < SBREAK_BUTTONS; ++i) {
        g_SBreakButtons.m_aButton[i].afPos[0] = 80.0f + 160.0f * static_cast<float>(i);
        g_SBreakButtons.m_aButton[i].afPos[1] = 398.0f;
    }
}

void ResetSBreakButtons() {
    for (SSBreakButton& b : g_SBreakButtons.m_aButton) {
        EndLevelEffect(b);
        b.wFlags = 0;
        b.byShow = SBREAK_HIDDEN;
        b.fTimer = b.fFade = 0;
        b.nLevel = 0;
    }
    g_SBreakButtons.m_nPressed = -1;
    g_SBreakButtons.m_bySBFlags = 0;
}

// Absent units and guests are skipped, so their buttons keep their state.
void RefreshAllSBreakButtons() {
    for (int u = 0; u < SBREAK_BUTTONS; ++u) {
        const SBtObjWork& w = ChrWork[u];
        if (!IsUnitPresent(w) || (w.wFlags & UNIT_GUEST)) continue;
        if (UnitMaySBreak(u))
            RefreshSBreakButton(u, false);
        else
            DisableSBreakButton(u);
    }
}

// Does nothing while the unit's request is pending, so a button just pressed does not come back.
// The level is the CP in whole hundreds: 250 gives 2.
void RefreshSBreakButton(int unit, bool reset) {
    if (!Valid(unit) || g_Battle.m_abSBreakRequest[unit]) return;
    SSBreakButton& b = g_SBreakButtons.m_aButton[unit];
    if (reset) b.nLevel = 0;
    const int level = ChrWork[unit].stLive.wCp / 100;
    if (level > 0) {
        // The order matters: EnableSBreakButton refuses a disabled button, and
        // SetSBreakButtonLevel starts an effect only on a visible one.
        b.wFlags &= ~SBREAK_DISABLED;
        EnableSBreakButton(unit);
    }
    SetSBreakButtonLevel(unit, level);
    UpdateSBreakGroupState();
}

// Fades the button out once the unit can no longer S-break. The level is written directly, so a
// button that stays keeps its running effect until the next SetSBreakButtonLevel.
void SBreakButtonAfterCPLoss(int unit) {
    if (!Valid(unit)) return;
    if (!UnitMaySBreak(unit)) PressSBreakButton(unit, false);
    g_SBreakButtons.m_aButton[unit].nLevel = ChrWork[unit].stLive.wCp / 100;
}

// While the acting unit runs away, one group flag blocks all the buttons and their own flags stay
// untouched. Otherwise this only grants SBREAK_USABLE and never takes it away.
void UpdateSBreakGroupState() {
    CSBreakButtons& g = g_SBreakButtons;
    const SBtObjWork* actor = GetBtlUnit(g_Battle.m_nActor);
    if (actor && actor->wActState == ACT_STATE_RUN_AWAY) {
        g.m_bySBFlags |= SBREAK_GROUP_ALL_DISABLED;
        return;
    }
    g.m_bySBFlags &= ~SBREAK_GROUP_ALL_DISABLED;
    for (int i = 0; i < SBREAK_BUTTONS; ++i)
        if (UnitMaySBreak(i)) SetSBreakButtonUsable(i);
}

void EnableSBreakButton(int i) {
    if (!Valid(i)) return;
    SSBreakButton& b = g_SBreakButtons.m_aButton[i];
    // A vanishing button still has SBREAK_VISIBLE, so it cannot reappear before its fade-out ends.
    if (b.wFlags & (SBREAK_VISIBLE | SBREAK_DISABLED)) return;
    b.wFlags |= SBREAK_VISIBLE;
    b.byShow = SBREAK_APPEARING;
    b.fTimer = b.fFade = 0;
    EndLevelEffect(b);
}

// Also used without a press, to take a button away. A shown button starts to fade out; one that is
// already vanishing is hidden at once. Losing SBREAK_USABLE here stops further presses during the
// fade.
void PressSBreakButton(int i, bool withEffect) {
    if (!Valid(i)) return;
    CSBreakButtons& g = g_SBreakButtons;
    if (g.m_nPressed == i) g.m_nPressed = -1;
    SSBreakButton& b = g.m_aButton[i];
    const bool shown = b.byShow != SBREAK_HIDDEN && b.byShow != SBREAK_VANISHING;
    b.wFlags &= ~(SBREAK_VISIBLE | SBREAK_USABLE);
    b.fTimer = 0;
    EndLevelEffect(b);
    if (shown && withEffect) {
        BtStartScreenEffect(SBREAK_PRESS_EFFECT, b.afPos[0] * g_nScreenWidth / 640.0f,
                            b.afPos[1] * g_nScreenHeight / 480.0f, 0.85f);
        SoundEffectPlay(SBREAK_PRESS_SOUND, 1, 0, 0, 0);
    }
    // Still drawn while it fades out.
    if (shown) b.wFlags |= SBREAK_VISIBLE;
    b.byShow = shown ? SBREAK_VANISHING : SBREAK_HIDDEN;
}

// 255 addresses all the buttons, here and in the two functions that clear or disable them.
void SetSBreakButtonUsable(int i) {
    for (int k = 0; k < SBREAK_BUTTONS; ++k)
        if (i == 255 || i == k) g_SBreakButtons.m_aButton[k].wFlags |= SBREAK_USABLE;
}

void ClearSBreakButtonUsable(int i) {
    for (int k = 0; k < SBREAK_BUTTONS; ++k)
        if (i == 255 || i == k) g_SBreakButtons.m_aButton[k].wFlags &= ~SBREAK_USABLE;
}

// SBREAK_VISIBLE is left alone. The button is drawn grey until RefreshSBreakButton finds at least
// 100 CP and lifts the flag.
void DisableSBreakButton(int i) {
    for (int k = 0; k < SBREAK_BUTTONS; ++k)
        if (i == 255 || i == k) {
            SSBreakButton& b = g_SBreakButtons.m_aButton[k];
            b.wFlags = static_cast<uint16_t>((b.wFlags & ~SBREAK_USABLE) | SBREAK_DISABLED);
            EndLevelEffect(b);
        }
}

// SBREAK_VISIBLE stays set during the fade-out, so the vanishing state needs its own test.
bool IsSBreakButtonUsable(int i) {
    if (!Valid(i)) return false;
    const SSBreakButton& b = g_SBreakButtons.m_aButton[i];
    return (b.wFlags & SBREAK_VISIBLE) && (b.wFlags & SBREAK_USABLE) &&
           !(b.wFlags & SBREAK_DISABLED) && b.byShow != SBREAK_VANISHING &&
           !(g_SBreakButtons.m_bySBFlags & SBREAK_GROUP_ALL_DISABLED);
}

// A rise swaps the effect: from level 1 to 2, effect 58 ends and 10 starts. A drop only ends it
// and sets nEffectLevel to 0, so the next call with a level above 0 starts the matching effect. On
// a hidden or disabled button just the level is stored.
void SetSBreakButtonLevel(int i, int level) {
    if (!Valid(i)) return;
    SSBreakButton& b = g_SBreakButtons.m_aButton[i];
    if ((b.wFlags & SBREAK_VISIBLE) && !(b.wFlags & SBREAK_DISABLED)) {
        const int effect = level == 1 ? 58 : level >= 2 ? 10 : 0;
        if (level > b.nEffectLevel || (level == b.nEffectLevel && effect != b.nEffectNo)) {
            EndLevelEffect(b);
            if (effect) {
                b.hEffect = BtStartScreenEffect(effect, b.afPos[0] * g_nScreenWidth / 640.0f,
                                                b.afPos[1] * g_nScreenHeight / 480.0f, 0.85f);
                b.nEffectNo = effect;
                b.nEffectLevel = level;
            }
        } else if (level < b.nEffectLevel) {
            EndLevelEffect(b);
        }
    }
    b.nLevel = level;
}

// A handle stays set until EndLevelEffect clears it, so GetEffectWork is asked as well.
bool AnySBreakEffectRunning() {
    for (const SSBreakButton& b : g_SBreakButtons.m_aButton)
        if (b.hEffect && GetEffectWork(b.hEffect)) return true;
    return false;
}

// The right and lower borders are exclusive: a button at x 80 covers 80 up to but not including
// 128. Returns -1 when no visible button is hit.
int SBreakButtonAt(float x, float y) {
    for (int i = 0; i < SBREAK_BUTTONS; ++i) {
        const SSBreakButton& b = g_SBreakButtons.m_aButton[i];
        if (!(b.wFlags & SBREAK_VISIBLE)) continue;
        if (x >= b.afPos[0] && x < b.afPos[0] + 48 && y >= b.afPos[1] && y < b.afPos[1] + 32)
            return i;
    }
    return -1;
}

// Clearing the flag first means a press not yet processed lasts only until the next read. A click
// on a button takes precedence over the keys, even if that button is unusable.
void ReadSBreakInput(uint32_t pulses) {
    CSBreakButtons& g = g_SBreakButtons;
    g.m_bySBFlags &= ~SBREAK_GROUP_PRESSED;
    int n = -1;
    if (g_bCursorInUse && (pulses & BTN_MOUSE_DECIDE))
        n = SBreakButtonAt(static_cast<float>(ScreenToVirtualX(g_ptLastCursor.x)),
                           static_cast<float>(ScreenToVirtualY(g_ptLastCursor.y)));
    // Key numbers count from 1, so 0 becomes -1, meaning no button.
    if (n < 0) n = GetSBreakKeyNo(pulses) - 1;
    if (n < 0 || !IsSBreakButtonUsable(n)) return;
    g.m_nPressed = static_cast<int16_t>(n);
    g.m_bySBFlags |= SBREAK_GROUP_PRESSED;
}

// Takes the noted press once. Usability is tested again because the button may have changed since
// the press was read.
void ProcessSBreakInput() {
    CSBreakButtons& g = g_SBreakButtons;
    if (!(g.m_bySBFlags & SBREAK_GROUP_PRESSED)) return;
    g.m_bySBFlags &= ~SBREAK_GROUP_PRESSED;
    const int n = g.m_nPressed;
    if (!Valid(n) || !IsSBreakButtonUsable(n)) {
        g.m_nPressed = -1;
        return;
    }
    if (g_Battle.m_abSBreakRequest[n]) return;
    SBtObjWork* u = &ChrWork[n];
    auto casting = [](WORD s) { return s == ACT_STATE_ARIA || s == ACT_STATE_CHARGE; };
    // A unit that is casting or charging, or was in its previous state, has that action stopped
    // before its S-break is queued.
    if (casting(u->wActState) || casting(u->wPrevActState)) {
        StopUnitAction(u, false);
        SetActionState(ACT_STATE_AFTER, u);
    }
    g.m_nPressed = -1;
    DebugLogPrintf("Battle: S-break asked by unit %d\n", n);
    PressSBreakButton(n, true);
    u->dwATDelay = 0;
    g_ActTurnWindow.InsertSBreak(u, 0);
    g_Battle.m_abSBreakRequest[n] = 1;
    g_Battle.m_nSBreakNext = n;
}

// Only the appearing and vanishing states use the timer. The end of a fade-out clears all flags,
// SBREAK_DISABLED included.
void SBreakButtonTick(int i, float ms) {
    if (!Valid(i)) return;
    SSBreakButton& b = g_SBreakButtons.m_aButton[i];
    if (!(b.wFlags & SBREAK_VISIBLE)) return;
    if (b.byShow == SBREAK_APPEARING) {
        b.fTimer += ms;
        if (b.fTimer >= SBREAK_FADE_MS) {
            b.fFade = 1.0f;
            b.byShow = SBREAK_SHOWN;
        } else {
            // 0.005 per ms gives 0.5 after 100 ms and 1 after 200, so a new SBREAK_FADE_MS needs a
            // new factor here and in the fade-out, or the fade ends in a jump.
            b.fFade = b.fTimer * 0.005f;
        }
    } else if (b.byShow == SBREAK_VANISHING) {
        b.fTimer += ms;
        if (b.fTimer >= SBREAK_FADE_MS) {
            b.fFade = 0;
            b.byShow = SBREAK_HIDDEN;
            b.wFlags = 0;
        } else {
            b.fFade = 1.0f - b.fTimer * 0.005f;
        }
    }
}

void UpdateSBreakButtons(float ms) {
    for (int i = 0; i < SBREAK_BUTTONS; ++i)
        SBreakButtonTick(i, ms);
}

void DrawSBreakButtons() {
    const CSBreakButtons& g = g_SBreakButtons;
    if (g.m_bHidden) return;
    SetRenderStateCached(D3DRS_ALPHABLENDENABLE, TRUE);
    SetRenderStateCached(D3DRS_ALPHATESTENABLE, FALSE);
    SetRenderStateCached(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    SetRenderStateCached(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    g_TextureMngr.SetTexture(0, g_Battle.m_apTexture[0]);
    const float clock = static_cast<float>(g_FrameTimer.m_dwNow);
    for (const SSBreakButton& b : g.m_aButton) {
        const float x = b.afPos[0], y = b.afPos[1];
        // Disabled buttons are drawn even when not visible, at full opacity and without glow.
        if (b.wFlags & SBREAK_DISABLED) {
            Cell(x, y, kGrey, 0xFFFFFFFF);
            continue;
        }
        if (!(b.wFlags & SBREAK_VISIBLE)) continue;
        const DWORD a = static_cast<DWORD>(b.fFade * 255.0f) & 0xFF;
        const DWORD colour = a << 24 | 0xFFFFFF;
        if (b.nLevel > 0) Cell(x, y, kButton, colour);
        if (b.byShow == SBREAK_MARKED) {
            Cell(x, y, kMarkA, colour);
            Cell(x, y, kMarkB, colour);
        }
        SetRenderStateCached(D3DRS_DESTBLEND, D3DBLEND_ONE); // the glow adds
        const float t = clock * (b.nLevel == 1 ? 0.002f : 0.01f);
        // The sine swings the glow between 0 and 128. Level 1 pulses at a fifth of the speed of
        // the other levels.
        const DWORD grey = static_cast<DWORD>((std::sin(t) + 1.0f) * 64.0f) & 0xFF;
        Cell(x, y, kGlow, a << 24 | grey << 16 | grey << 8 | grey);
        // Normal blending must be back before the unusable mark and the next button are drawn.
        SetRenderStateCached(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        if (!(b.wFlags & SBREAK_USABLE) || (g.m_bySBFlags & SBREAK_GROUP_ALL_DISABLED))
            Cell(x, y, kUnusable, colour);
    }
    g_TextureMngr.SetTexture(0, nullptr);
}

// unit must point into ChrWork, as its index is taken from the pointer. Units beyond the button
// count and guests are ignored.
void BtRefreshSBreak(SBtObjWork* unit) {
    if (!unit) { // all of them, shown again
        g_SBreakButtons.m_bHidden = 0;
        RefreshAllSBreakButtons();
        return;
    }
    const int i = static_cast<int>(unit - ChrWork);
    if (!Valid(i) || (unit->wFlags & UNIT_GUEST)) return;
    if (CanSBreak(i))
        RefreshSBreakButton(i, false);
    else
        SBreakButtonAfterCPLoss(i);
}

// Unlike in BtRefreshSBreak, null does not mean all units here: it becomes -1 and nothing happens.
void BtSetSBreakOff(SBtObjWork* unit) {
    const int i = unit ? static_cast<int>(unit - ChrWork) : -1;
    if (Valid(i)) PressSBreakButton(i, false);
}
