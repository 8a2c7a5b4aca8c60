#include "ui/pending.h"
#include "core/frame_timer.h"
#include "core/game_state.h"
#include "core/input.h"

// window framework
namespace {
CWindow* s_apWindow[MAX_WINDOW];
} // namespace

void CWindow::Open() {
    m_nLastResult = -1;
    m_wFlags = CWND_OPENING;
}
void CWindow::Close() {
    if (m_wFlags & (CWND_OPENING | CWND_OPEN)) m_wFlags |= CWND_CLOSING;
}
void CWindow::Remove() {
    m_wFlags = 0;
    RemoveWindow(this);
}
bool AddWindow(CWindow* window) {
    if (!window || IsWindowInTable(window)) return window != nullptr;
    for (CWindow*& slot : s_apWindow)
        if (!slot) {
            slot = window;
            return true;
        }
    return false;
}
void RemoveWindow(CWindow* window) {
    for (CWindow*& slot : s_apWindow)
        if (slot == window) slot = nullptr;
}
bool IsWindowInTable(const CWindow* window) {
    for (CWindow* slot : s_apWindow)
        if (slot && slot == window) return true;
    return false;
}
void UpdateAllWindows() {
    for (CWindow* w : s_apWindow) {
        if (!w) continue;
        if (w->m_wFlags & CWND_CLOSED)
            w->Remove();
        else if (w->m_wFlags & CWND_CLOSING)
            w->m_wFlags = CWND_CLOSED;
        else if (w->m_wFlags & CWND_OPENING)
            w->m_wFlags |= CWND_OPEN;
    }
}
void InputAllWindows() {
    for (CWindow* w : s_apWindow)
        if (w &&
            (w->m_wFlags & (CWND_OPENING | CWND_OPEN | CWND_CLOSING)) == (CWND_OPENING | CWND_OPEN))
            w->m_nLastResult = IsDecidePressed() ? 0 : -1;
}
void CloseAllWindows() {
    for (CWindow*& slot : s_apWindow)
        if (slot) {
            slot->m_wFlags = 0;
            slot = nullptr;
        }
}
void CloseLayerWindows() {}

// modal menu loops
void UpdateMenuWait() {
    DWORD& lock = g_GameState.dwInputLock;
    if (!lock) return;
    DWORD step = (DWORD)g_FrameTimer.m_fStepTime;
    lock = step >= lock ? 0 : lock - step;
    g_dwButtonTrig = g_dwButtonHold = 0;
}
void CloseScriptWindows() {}

// message windows
void CloseMessageWindows() {}

// screen fades
void InitFadeWork() {}
void ReleaseFadeResources() {}
void SetScreenFadeLevel(int) {}
void FadeIn(float, DWORD) {}
bool IsFadingOut() {
    return false;
}
bool IsFadeBusy() {
    return false;
}
void UpdateScreenFade(float) {}
void UpdateLetterbox(float) {}

// screen capture
bool CaptureCreate() {
    return true;
}
void CaptureRelease() {}
void CaptureReleaseTextures() {}
void CaptureInit(int) {}

// encounter transition
void ReleaseEncountResources() {}
void EncountTestReload() {}

// minimap
bool LoadMinimap() {
    return true;
}
void ReloadMinimap() {}
void ReleaseMinimapTexture() {}
void OpenMinimap(int) {}
void UpdateMinimap() {}

// balloons
bool CEmotion::Load() {
    return true;
}
void CEmotion::Reload() {}
void CEmotion::ReleaseTexture() {}
void SetHoverBalloon(int, int, BYTE, BYTE, int) {}

// portraits
void CPortraitMngr::Init() {}
void CPortraitMngr::ReleaseTextures() {}
void CPortraitMngr::RebuildAll() {}
void CPortraitMngr::Update(float) {}

// place names
void InitPlaceName() {}
void ReleasePlaceNameTexture() {}
void UpdatePlaceName(float) {}
void CPlaceName::Open() {}

// save notice
void ShowNotice() {}
void UpdateNotice(float) {}
