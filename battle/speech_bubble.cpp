/*
 * Runs a fixed pool of message windows that follow battle units. Showing a line closes the unit's
 * earlier one, claims a free window and opens it; each tick then copies the unit's position into
 * the window's own stand record before the base window runs. The anchor pointer is dropped once a
 * window is closed, removed or reset.
 */
#include "battle/speech_bubble.h"

#include "core/common.h"
#include "core/game_state.h"
#include "core/settings.h"
#include "core/sound_effect.h"
#include <cstdio>
#include <cstring>

CBattlePopupWindow g_BattlePopupWindows[BATTLE_POPUP_WINDOWS];

void CBattlePopupWindow::UpdateAnchor() {
    // Without an anchor the last copied point stays in use.
    if (m_pAnchor) std::memcpy(m_vAnchor, m_pAnchor->vPos, sizeof m_vAnchor);
    std::memcpy(m_Stand.vPos, m_vAnchor, sizeof m_vAnchor);
    m_pSpeaker = &m_Stand;
    UpdatePlacement(0);
}

void CBattlePopupWindow::Tick() {
    if (m_wFlags && !(m_wFlags & CWND_CLOSED)) UpdateAnchor();
    CMessageWindow::Tick();
    if (m_wFlags & CWND_CLOSED) m_pAnchor = nullptr;
}

void ResetBattlePopups() {
    for (CBattlePopupWindow& w : g_BattlePopupWindows) {
        w.m_pAnchor = nullptr;
        w.Reset();
        w.m_wFlags = CWND_CLOSED;
    }
}

int ShowBattlePopup(SBtDispWork* disp, const char* text, float ms) {
    if (!disp) return BATTLE_POPUP_WINDOWS;
    for (CBattlePopupWindow& w : g_BattlePopupWindows)
        if (w.m_pAnchor == disp && IsWindowOpen(&w)) {
            w.Close();
            // A line that has not begun to open yet goes at once.
            if (!(w.m_wFlags & CWND_CLOSING)) w.Remove();
        }
    int i = 0;
    for (; i < BATTLE_POPUP_WINDOWS; ++i) {
        const CBattlePopupWindow& w = g_BattlePopupWindows[i];
        // A window still closing counts as free, which is why it is removed below before being
        // filled again.
        if (!IsWindowOpen(&w) || (w.m_wFlags & (CWND_CLOSING | CWND_CLOSED))) break;
    }
    if (i == BATTLE_POPUP_WINDOWS) {
        DebugTrace("見つからない\n");
        return i;
    }
    CBattlePopupWindow& w = g_BattlePopupWindows[i];
    if (IsWindowOpen(&w)) RemoveWindow(&w);
    std::memset(w.m_szSpeaker, 0, sizeof w.m_szSpeaker);
    w.m_pAnchor = disp;
    w.m_nAnchorUnit = disp->pUnit ? disp->pUnit->wNo : -1;
    std::memcpy(w.m_vAnchor, disp->vPos, sizeof w.m_vAnchor);
    std::memcpy(w.m_Stand.vPos, disp->vPos, sizeof w.m_vAnchor);
    // The time is written in whole tenths of a second, so 2500 ms gives #25A.
    const int n = std::snprintf(w.m_szLine, sizeof w.m_szLine - 2, "#5P#050W#%dA%s",
                                static_cast<int>(ms / 100), text ? text : "");
    // snprintf returns the length it wanted, not what it wrote, so long text is cut back to leave
    // room for the closing byte 2 and the terminator.
    const size_t at = n < 0 ? 0 : std::min<size_t>(static_cast<size_t>(n), sizeof w.m_szLine - 3);
    w.m_szLine[at] = 2;
    w.m_szLine[at + 1] = 0;
    w.OpenSpeech(&w.m_Stand, w.m_szSpeaker, w.m_szLine, 20, false);
    return i;
}

void RemoveBattlePopups() {
    for (CBattlePopupWindow& w : g_BattlePopupWindows) {
        w.Remove();
        w.m_pAnchor = nullptr;
    }
}

void PlayBattleVoice(WORD sound) {
    if ((g_GameState.dwFlags2 & 0x100) || g_Config.BtVoiceOff) return;
    SoundEffectPlay(sound, 0, 0, 0, 0);
}
