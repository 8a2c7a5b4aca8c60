/*
 * Runs menus as blocking loops that keep the game's messages, timer and drawing alive until the
 * menu is done. A selection pass goes through BeginMenuPass, the list window's ProcessInput,
 * DrawMenuScreen and the result sound, until a result ends it. The wait loops only pump, step and
 * draw, reading no input. All of them share the frame timer, the button globals and g_GameState.
 */
#include "ui/menu_loop.h"
#include "core/field_services.h"
#include "core/frame_timer.h"
#include "core/game_state.h"
#include "core/input.h"
#include "core/main_loop.h"
#include "core/mouse_cursor.h"
#include "core/pending.h"
#include "core/system.h"
#include "platform/win32.h"
#include "ui/pending.h"
#include "ui/shared_windows.h"
#include "ui/window_surface.h"

CWindow* g_ResumeWindow = nullptr;

// The background callback runs before SetMenuStates, so the menu states hold for the fade,
// letterbox and windows whatever the callback set.
void DrawMenuScreen(CWindow* window) {
    CWindowRenderer& r = WindowRenderer();
    if (!r.BeginFrame()) return; // device lost or rebuilt: no frame this pass
    if (window && window->m_pfnBackground) window->m_pfnBackground(window);
    r.SetMenuStates(); // lighting and depth off, blending on, alpha test on at 8
    UpdateScreenFade();
    DrawScreenFade(0);
    UpdateLetterbox();
    DrawLetterbox();
    r.SetMenuWindowMode(); // render mode 34, alpha reference 8
    DrawAllWindows();
    r.DrawMouseCursor();
    DrawFps();
    r.EndFrame();
}

// Stops at 0 instead of wrapping the unsigned value: a lock of 10 with a step of 16 becomes 0.
// Buttons are still cleared on that pass, so input returns on the next one.
void UpdateMenuWait() {
    DWORD& lock = g_GameState.dwInputLock;
    if (!lock) return;
    const DWORD step = (DWORD)g_FrameTimer.m_fStepTime;
    lock = lock > step ? lock - step : 0;
    g_dwButtonTrig = 0;
    g_dwButtonHold = 0;
}

bool BeginMenuPass(CListWindow* inputWindow) {
    Sleep(0);
    MessagePump();
    if (!CheckAppActive()) {
        Sleep(16); // inactive: wait for the next activation without spinning
        return false;
    }
    g_FrameTimer.Update(true, true);
    g_FrameTimer.Step();
    g_dwButtonHold = GetInputButtons(inputWindow);
    g_dwButtonTrig = GetRepeatButtons(g_dwButtonHold, g_anRepeatState);
    UpdateMenuWait();
    return true;
}

int RunModalWindow(CListWindow* w, BYTE cancelAllowed, int, int, BYTE flags, BYTE decideSound) {
    if (!w) return LIST_CANCEL;
    const bool wasBusy = (g_GameState.dwState & 0x20) != 0;
    g_GameState.dwState |= 0x20;
    ClearDebugTexture();
    if (flags & MODAL_OPEN_AT_ONCE) w->m_wFlags |= CWND_OPEN;
    int result = LIST_NOTHING;
    auto going = [&] {
        return result == LIST_NOTHING || result == LIST_DISABLED || result == LIST_HANDLED ||
               result == LIST_MOVED || (result == LIST_CANCEL && !cancelAllowed);
    };
    // A false pass leaves result untouched, so the loop simply tries again without drawing.
    while (going()) {
        if (!BeginMenuPass(w)) continue;
        const POINT pt = GetLastCursorPos();
        SetCursorShape(w->ClickArea(pt));
        result = w->ProcessInput(g_dwButtonTrig, pt.x, pt.y);
        DrawMenuScreen(w);
        // A refused cancel becomes LIST_NOTHING before the sound call, so it is not reported as a
        // cancel.
        if (result == LIST_CANCEL && !cancelAllowed) result = LIST_NOTHING;
        w->PlayResultSound(result, decideSound);
    }
    w->Deactivate();
    if (flags & MODAL_KEEP_BRIGHT) {
        w->m_wFlags &= ~CWND_INACTIVE;
        w->m_fFadeLevel = 255.0f;
    }
    // Only the call that set bit 0x20 clears it; a nested modal window leaves it set for the outer
    // one.
    if (!wasBusy) g_GameState.dwState &= ~0x20u;
    return result;
}

static void WaitWhile(CWindow* window, bool (*busy)(CWindow*)) {
    while (busy(window)) {
        Sleep(0);
        MessagePump();
        g_FrameTimer.Update(true, true);
        g_FrameTimer.Step();
        DrawMenuScreen(window);
    }
}

void WaitWindowClose(CWindow* window) {
    WaitWhile(window, [](CWindow* w) { return IsWindowOpen(w); });
}

void WaitFadeEnd(CWindow* window) {
    WaitWhile(window, [](CWindow*) { return IsFadeBusy(); });
}

void CloseScriptWindows() {
    for (int i = SCRIPT_LIST_WINDOWS - 1; i >= 0; --i)
        RemoveWindow(&g_ScriptMsgWindows[i]);
}

void SetResumeWindow(CWindow* window) {
    g_ResumeWindow = window;
}
