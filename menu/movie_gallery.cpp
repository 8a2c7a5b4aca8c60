/*
 * Shows the title's movie list and plays the chosen entry between a fade out and a fade in.
 * RunMovieGallery owns the loop: it removes the list, calls PlayGalleryEntry, restarts the music
 * and opens the list again. g_MovieListWindow is shared by these steps and keeps its cursor from
 * one opening to the next.
 */
#include "menu/movie_gallery.h"
#include "core/bgm.h"
#include "core/debug_log.h"
#include "core/frame_timer.h"
#include "core/input.h"
#include "core/mouse_cursor.h"
#include "core/movie.h"
#include "core/system.h"
#include "menu/title.h"
#include "platform/win32.h"
#include "render/screenshot.h"
#include "ui/menu_loop.h"
#include "ui/screen_fade.h"
#include "ui/shared_windows.h"

const SGalleryEntry g_aGalleryEntry[GALLERY_MOVIES] = {
    {" ＯＰＥＮＩＮＧ ", "kt4_2_op.avi", nullptr, false, 7},
    {" 旅立ちの朝     ", "kt4_dt40.dat", nullptr, true, 28},
    {" 港町の夜       ", "kt4_dt41.dat", "kt4_dt42.dat", true, 130},
    {" 古城の影       ", "kt4_dt43.dat", nullptr, true, 119},
    {" 霧の峠         ", "kt4_dt44.dat", nullptr, true, 131},
    {" 囚われの王都   ", "kt4_dt45.dat", nullptr, true, 132},
    {" 決戦前夜       ", "kt4_dt46.dat", nullptr, true, 133},
    {" ＥＮＤＩＮＧ ", "kt4_dt47.dat", nullptr, false, 8},
};

namespace {

void WaitFade() {
    // The fades advance only while passes run, so the title and the list are kept updated and
    // drawn until both are over.
    while (IsFadingOut() || IsFadingIn()) {
        if (!BeginMenuPass(nullptr)) continue;
        g_Title.Update(float(g_FrameTimer.m_dwLastElapsed));
        DrawMenuScreen(&g_MovieListWindow);
    }
}

void OpenGalleryList() {
    // Static, so the caption pointers given to the layout outlive this call.
    static char* s_apCaption[GALLERY_MOVIES];
    for (int i = 0; i < GALLERY_MOVIES; ++i)
        s_apCaption[i] = const_cast<char*>(g_aGalleryEntry[i].caption);
    CListWindow& l = g_MovieListWindow;
    const int cursor = l.m_nCursor >= 0 && l.m_nCursor < GALLERY_MOVIES ? l.m_nCursor : 0;
    l.SetFontSize(2);
    SWindowLayout layout{64, 0, GALLERY_MOVIES, 20,     GALLERY_MOVIES, cursor,
                         0,  0, s_apCaption,    nullptr};
    l.SetLayout(&layout);
    // Placed after SetLayout because the height comes from the layout; the window's bottom ends 16
    // above the 480 line.
    l.m_fY = float(480 - (l.m_nHeight + 16));
    l.m_pfnBackground = TitleDrawCallback;
    AddWindow(&l, 0, 1);
    l.Open(true, false);
    static int s_nShown = 0;
    DebugLogPrintf("Gallery: list (%d)\n", ++s_nShown);
}

} // namespace

bool PlayGalleryEntry(int n) {
    if (n < 0 || n >= GALLERY_MOVIES) return false;
    const SGalleryEntry& e = g_aGalleryEntry[n];
    DebugLogPrintf("Gallery: entry %d %s\n", n, e.file);
    DebugLogPrintf("Gallery: play %s\n", e.file);
    bool skipped = PlayMovie(e.file, e.ownSound ? 1 : 0, e.bgm, 1);
    if (e.second) {
        DebugLogPrintf("Gallery: play %s\n", e.second);
        // PlayMovie stands first in the expression so that the second movie plays even when the
        // first was skipped. A skip of either one makes the result true.
        skipped = PlayMovie(e.second, 1, e.bgm, 0) || skipped;
    }
    if (!skipped) {
        // The music plays on after the picture: until it has ended or a press fades it out.
        bool faded = false;
        while (!CheckBgmWait()) {
            Sleep(10);
            MessagePump();
            g_dwButtonHold = GetInputButtons(nullptr);
            g_dwButtonTrig = GetRepeatButtons(g_dwButtonHold, g_anRepeatState);
            // The flag lets one press start the fade; further presses do not restart it, and the
            // loop still waits for the music to end.
            if (!faded && (g_dwButtonTrig & (BTN_MASK_DECIDE | BTN_MASK_CANCEL))) {
                StopBgm(500);
                faded = true;
            }
        }
    } else {
        StopBgm(500);
    }
    return skipped;
}

bool RunMovieGallery() {
    CListWindow& l = g_MovieListWindow;
    OpenGalleryList();
    ShowMouseCursor();
    StartScreenshotClock("gallery");
    DebugLogPrintf("Gallery: open\n");
    for (;;) {
        const int r = RunModalWindow(&l, 1, 0, 0, MODAL_KEEP_BRIGHT, 1);
        if (r == LIST_CANCEL) break;
        if (r < 0 || r >= GALLERY_MOVIES) continue;
        HideMouseCursor();
        FadeOut(0.8f, 255, 0);
        WaitFade();
        RemoveWindow(&l);
        PlayGalleryEntry(r);
        PlayBgm(6, 0);
        // The screen is set to the full fade level before the fade in, so the list does not flash
        // up after the movie. The list is opened before WaitFade because WaitFade draws it.
        SetScreenFadeLevel(255);
        FadeIn(0.8f, 0);
        OpenGalleryList();
        WaitFade();
        ShowMouseCursor();
    }
    l.Close();
    WaitWindowClose(&l);
    RemoveWindow(&l);
    DebugLogPrintf("Gallery: closed\n");
    return true;
}
