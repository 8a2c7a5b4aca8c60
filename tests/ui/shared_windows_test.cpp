/*
 * Checks the shared menu windows and the loops that run them: layout, the input lock, a modal
 * list's way to its result, and the wait for a closing window. The spy renderer logs background
 * tints and ended frames, while the scripted list feeds ProcessInput results one by one and logs
 * the sound number each gives. The fixture gives every test a fresh window table and its own
 * renderer, so a test that installs another has to put rec back.
 */
#include "window_fixture.h"
#include "core/game_state.h"
#include "core/input.h"
#include "ui/menu_loop.h"
#include "ui/shared_windows.h"
#include <vector>

namespace {

struct CCaptureSpy : CWindowRenderer {
    std::vector<DWORD> tints;
    int frames = 0;
    void DrawCapture(DWORD colour) override { tints.push_back(colour); }
    void EndFrame() override { ++frames; }
};

// A list whose input steps give a scripted sequence of results.
struct CScriptedList : CListWindow {
    std::vector<int> results;
    size_t next = 0;
    std::vector<int> sounds;
    int ProcessInput(DWORD, int, int) override {
        // A used-up script answers LIST_CANCEL, so a loop that allows cancelling still ends; one
        // that forbids it would go on asking.
        return next < results.size() ? results[next++] : LIST_CANCEL;
    }
    void PlayResultSound(int result, BYTE decideSound) override {
        sounds.push_back(ListResultSound(result, decideSound));
    }
};

} // namespace

TEST_F(WindowTest, SystemWindowOffersYesAndNoWithNoChosen) {
    InitSharedWindows();
    ASSERT_EQ(g_SystemWindow.m_nItems, 2);
    EXPECT_STREQ(g_SystemWindow.m_ppItems[0], " は  い");
    EXPECT_STREQ(g_SystemWindow.m_ppItems[1], "\x20\x82\xA2\x82\xA2\x82\xA6"); // CP932 bytes
    EXPECT_EQ(g_SystemWindow.m_nCursor, 1);
    EXPECT_EQ(g_SystemWindow.m_fX, 192.0f);
    EXPECT_EQ(g_CampSubWindow.m_nRows, 8);
    EXPECT_EQ(g_SaveListWindow.m_nFontSize, 1);

    CCaptureSpy spy;
    SetWindowRenderer(&spy);
    DrawMenuScreen(&g_SystemWindow);
    EXPECT_EQ(spy.tints, std::vector<DWORD>{SCREEN_FILL_TINT});
    EXPECT_EQ(spy.frames, 1);
    // The spy dies with this scope, so rec goes back in before TearDown closes the windows.
    SetWindowRenderer(&rec);
}

TEST_F(WindowTest, InputLockSwallowsEveryButton) {
    g_GameState.dwInputLock = 40;
    g_FrameTimer.m_fStepTime = 16.5f;
    g_dwButtonTrig = g_dwButtonHold = BTN_CANCEL;
    UpdateMenuWait();
    EXPECT_EQ(g_GameState.dwInputLock, 24u);
    EXPECT_EQ(g_dwButtonTrig | g_dwButtonHold, 0u);
    g_GameState.dwInputLock = 10; // a longer step ends the lock
    UpdateMenuWait();
    EXPECT_EQ(g_GameState.dwInputLock, 0u);
    g_dwButtonTrig = BTN_CANCEL;
    UpdateMenuWait();
    EXPECT_EQ(g_dwButtonTrig, BTN_CANCEL);
}

TEST_F(WindowTest, ModalWindowLoopsUntilAnItemOrAnAllowedCancel) {
    g_GameState.dwInputLock = 0;
    g_GameState.dwState = 0;
    CScriptedList w;
    SWindowLayout l{100, 100, 3, 10, 3, 0, 0, 0, nullptr, nullptr};
    w.SetLayout(&l);
    AddWindow(&w, 0, 0);
    w.Open(false, false);
    // Cancelling is not allowed in this run, so the first three results keep the loop going and
    // item 2 ends it, with sounds 3, 0, 4 and then 1 for the choice.
    w.results = {LIST_DISABLED, LIST_CANCEL, LIST_MOVED, 2};
    EXPECT_EQ(RunModalWindow(&w, 0, 0, 0, MODAL_OPEN_AT_ONCE | MODAL_KEEP_BRIGHT, 1), 2);
    EXPECT_EQ(w.next, 4u); // the cancel without permission went on
    EXPECT_EQ(w.sounds, (std::vector<int>{3, 0, 4, 1}));
    EXPECT_FALSE(w.m_wFlags & (CWND_INACTIVE | CWND_ACTIVE));
    EXPECT_TRUE(w.m_wFlags & CWND_NOCURSOR);
    EXPECT_EQ(w.m_fFadeLevel, 255.0f);
    EXPECT_EQ(g_GameState.dwState & 0x20, 0u);

    w.results = {LIST_DISABLED, LIST_CANCEL};
    w.next = 0;
    g_GameState.dwState = 0x20; // kept when it was set before
    EXPECT_EQ(RunModalWindow(&w, 1, 0, 0, 0, 1), LIST_CANCEL);
    EXPECT_TRUE(w.m_wFlags & CWND_INACTIVE);
    EXPECT_EQ(g_GameState.dwState & 0x20, 0x20u);
}

TEST_F(WindowTest, WaitWindowCloseEndsWhenTheWindowLeaves) {
    CWindow w;
    SWindowLayout l{100, 100, 1, 10, 1, 0, 0, 0, nullptr, nullptr};
    w.SetLayout(&l);
    AddWindow(&w, 0, 0);
    w.Open(false, false);
    // Setting the flag by hand skips the fade-in, so Close acts on an open window.
    w.m_wFlags |= CWND_OPEN;
    w.Close();
    WaitWindowClose(&w); // the frame timer's window update fades it; its Tick removes it
    EXPECT_FALSE(IsWindowOpen(&w));
}
