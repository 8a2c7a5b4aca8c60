#include "core/globals.h"
// Least bodies of the operations named in game_state_links.h, each replaced when its owner lands.
// They keep the game-state block's bytes where they can without the data tables.
#include "core/game_state_links.h"
#include "core/debug_log.h"
#include "core/frame_timer.h"
#include "core/game_state.h"
#include "field/camera.h"
#include "platform/atomic_file.h"
#include <climits>
#include <cstdio>
#include <cstring>
#include <pwd.h>
#include <string>
#include <unistd.h>

void RemovePartner(WORD id) {
    for (WORD& p : g_GameState.awPartner)
        if (p == id) p = PARTY_EMPTY;
}

// The new game's camera, set through the camera on the block's record.
void InitNewGameCamera() {
    g_Camera.SelectParam(&g_GameState.camera);
    g_Camera.SetTarget(0.0f, 0.0f, 0.0f);
    g_Camera.SetEyeOffset(0.0f, 9.5f, -10.0f);
    g_Camera.SetYaw(0.0f);
    g_Camera.SetZoom(2.8f);
    g_Camera.SetFov(0.2617994f);
}

DWORD GetFrameTimerPlayTime() {
    return g_FrameTimer.m_dwPlayTime;
}
// A paused timer takes the value too, so that its Resume keeps it.
void SetFrameTimerPlayTime(DWORD ms) {
    g_FrameTimer.m_dwPlayTime = ms;
    g_FrameTimer.m_dPlayTime = ms;
    g_FrameTimer.m_dwPausedPlayTime = ms;
}

// The program folder in game form with its trailing backslash.
const char* GetProgramFolder() {
    return g_szExeDir;
}

// Until the message boxes land: the text goes to the terminal and the debug log.
void ShowErrorMessageBox(const char* text) {
    DebugLogWrite(text);
    ErrorMessageBox("%s", text);
}
