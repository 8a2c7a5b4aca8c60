// The menu screens under test: a user folder and the sample tables of their own, a party, the
// memory window renderer, and keys typed one after another whenever the screen has settled (no
// window fading or gliding), so that the nested loops run as a player would drive them.
#pragma once
#include "core/item_fixture.h"
#include "core/state_fixture.h"
#include "core/common.h"
#include "core/frame_timer.h"
#include "core/globals.h"
#include "core/input.h"
#include "menu/menu_common.h"
#include "menu/title.h"
#include "ui/shared_windows.h"
#include "ui/system_message.h"
#include "ui/window.h"
#include "ui/window_surface.h"
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

constexpr int KEY_DECIDE = 0x20, KEY_CANCEL = 0x11, KEY_UP = 0x26, KEY_DOWN = 0x28, KEY_LEFT = 0x25,
              KEY_RIGHT = 0x27, KEY_PAGE_UP = 0x21, KEY_PAGE_DOWN = 0x22;

class CKeyTyper : public CWindowRenderer {
  public:
    std::vector<int> keys;
    size_t next = 0;
    int down = 0, held = 0, idle = 0, frames = 0, overrun = 0;
    bool sampled = true;     // an input sample has read the keys since the last change
    long long deadline = -1; // monotonic ms; -1 none
    static long long NowMs() {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
    }
    void EndFrame() override {
        ++frames;
        // A screen that never ends fails the test instead of hanging it: the abort unwinds every
        // nested loop as a quit request does.
        if (deadline >= 0 && NowMs() > deadline) {
            deadline = -1;
            ADD_FAILURE() << "the keys were not taken in time: " << next << " of " << keys.size()
                          << " typed";
            throw THROW_ABORT_PROGRAM;
        }
        if (down) {
            // Held for two frames and seen by an input sample (screens read input every 33 ms).
            if (++held >= 2 && sampled) down = 0, idle = 0, sampled = false;
            return;
        }
        ++idle;
        // Seen let go by a sample too, or two presses read as one held key (a screen that
        // closes its windows reads no input until the next one runs).
        if (idle < 3 || !sampled || !Settled()) return;
        if (next < keys.size()) {
            down = keys[next++], held = 0, sampled = false;
        } else if (++overrun > 3000 && overrun % 20 == 0) {
            down = KEY_CANCEL, held = 0, sampled = false; // a screen that never ends: leave it
        }
    }
    static bool Settled() {
        if (g_GameState.dwInputLock) return false; // the menus drop input while it runs
        // The title's fades (intro, darkening, brightening, exit) are its settling too; its
        // choice takes keys once its menu is ready, and a key during the intro skips it (so
        // none is typed in the pass where the intro has just ended).
        if (g_Title.m_nPhase >= 0) {
            if (g_Title.m_Black.IsAnimating(3)) return false;
            if (g_Title.m_nPhase == 0 && g_Title.m_nIntroState >= 5) return false;
            if (g_Title.m_nPhase >= 3) return false;
        }
        for (CWindowBase* b : g_apWindow) {
            CWindow* w = dynamic_cast<CWindow*>(b);
            if (!w) continue;
            const WORD f = w->m_wFlags;
            if ((f & CWND_OPENING) && !(f & CWND_OPEN)) return false;
            if ((f & CWND_CLOSING) && !(f & CWND_CLOSED)) return false;
            // A list takes no input while it glides or reopens (other windows need none).
            if (dynamic_cast<CListWindow*>(w) && (f & (CWND_GLIDE | CWND_REOPEN))) return false;
        }
        return true;
    }
};

inline CKeyTyper*& Typer() {
    static CKeyTyper* t = nullptr;
    return t;
}

inline SHORT TypedKeys(int vk) {
    if (!Typer()) return 0;
    Typer()->sampled = true;
    return Typer()->down == vk ? SHORT(0x8000) : SHORT(0);
}

class MenuTest : public ItemTest {
  protected:
    void SetUp() override {
        ItemTest::SetUp();
        MakeTestUserFolder("/tmp/kt4_menu_XXXXXX", &root);
        if (HasFatalFailure()) return;
        Boxes().clear();
        ReleaseSaveFileState();
        ReleaseConfig();
        SetDefaultConfig(g_Config);
        SetSaveRetryDelay(0);
        SetSaveErrorBox([](const char* text) { Boxes().push_back(text); });
        InitWindowTable();
        g_nScreenWidth = 640;
        g_nScreenHeight = 480;
        g_bAppActive = 1;
        SetWindowRenderer(&typer);
        Typer() = &typer;
        InitInputState();
        saved = g_InputPlatform;
        g_InputPlatform.pfnGetAsyncKeyState = TypedKeys;
        InitSharedWindows();
        g_SystemMessage.Reset();
        g_FrameTimer.Resume(0);
        g_FrameTimer.m_dwLastElapsed = 16;
        g_GameState.dwState = 0;
        g_GameState.dwInputLock = 0;
        g_Title.m_nPhase = -1;
        ClearMenuSounds();
    }
    void TearDown() override {
        EXPECT_EQ(typer.overrun <= 3000, true) << "a screen waited for keys it never got";
        CloseAllWindows();
        g_SystemMessage.Reset();
        g_InputPlatform = saved;
        Typer() = nullptr;
        SetWindowRenderer(nullptr);
        SetAtomicWriteFault(-1);
        ReleaseSaveFileState();
        SetSaveFallbackFolder(nullptr);
        std::filesystem::remove_all(root);
        ItemTest::TearDown();
    }
    void Type(std::initializer_list<int> k) {
        typer.keys = k;
        typer.next = 0;
        typer.overrun = 0;
        typer.deadline = CKeyTyper::NowMs() + 90000;
    }
    static std::vector<std::string>& Boxes() {
        static std::vector<std::string> s;
        return s;
    }
    std::string SaveDir() const { return root + "/Quorel/KT_VELM2/"; }
    static std::string ReadFile(const std::string& path) { return ReadWholeFile(path); }
    static void WriteFile(const std::string& path, const std::string& data) {
        WriteWholeFile(path, data);
    }
    static std::vector<int> Sounds() {
        int s[MENU_SOUND_LOG];
        const int n = GetMenuSounds(s, MENU_SOUND_LOG);
        return std::vector<int>(s, s + n);
    }
    std::string root;
    CKeyTyper typer;
    SInputPlatform saved;
};
