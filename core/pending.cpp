#include "core/pending.h"
#include "core/debug_log.h"
#include "core/frame_timer.h"
#include "core/globals.h"
#include "core/system.h"
#include "platform/win32.h"
#include <cstdlib>

// developer display

// movies
void PlayMovie(const char*, int, int, int) {}
void MovieRelease() {}
void MovieRebuild() {}

// loading screen

// text tables
const BYTE* g_pTblFACELIST;
DWORD g_dwTblFACELISTSize;

// text tables
bool LoadTextTable() {
    return true;
}

// field main loop
bool CheckAppActive() {
    if (g_bAppActive) {
        if (g_FrameTimer.m_bPaused) {
            g_FrameTimer.Resume(0);
            return false;
        }
        return true;
    }
    if (!g_FrameTimer.m_bPaused) g_FrameTimer.Pause();
    return false;
}

bool MainLoop() {
    const char* env = std::getenv("KT4_STUB_MAIN_PASSES");
    int passes = env ? std::atoi(env) : 3;
    g_FrameTimer.Start();
    g_FrameTimer.Resume(0);
    DebugLogWrite("--------- Main loop start ---------\n");
    for (int pass = 0; passes <= 0 || pass < passes; ++pass) {
        for (;;) {
            Sleep(0);
            MessagePump();
            if (CheckAppActive()) break;
            if (!g_bAppActive) Sleep(10); // inactive: wait for the window to come back
        }
        g_FrameTimer.Update(true, true);
        while (g_FrameTimer.m_fAccumulated > 0) {
            MessagePump();
            g_FrameTimer.Step();
        }
    }
    return true;
}
