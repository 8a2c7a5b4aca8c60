/*
 * Gives the menu screens a logged sound call, text in a borrowed font size, one pass of a nested
 * loop and cached face portraits. A screen's loop calls MenuLoopPass and skips the rest of its
 * pass on false; the pass leaves its button state in the globals g_dwButtonHold and
 * g_dwButtonTrig.
 */
#include "menu/menu_common.h"
#include "core/chip_pool.h"
#include "core/frame_timer.h"
#include "core/input.h"
#include "core/main_loop.h"
#include "core/sound_effect.h"
#include "core/system.h"
#include "platform/win32.h"
#include "ui/menu_loop.h"
#include "ui/shared_windows.h"
#include "ui/window_surface.h"

namespace {
int s_anSound[MENU_SOUND_LOG];
int s_nSounds = 0;
} // namespace

void MenuSound(int n) {
    // When the record is full the oldest entry is shifted out, so it holds the latest
    // MENU_SOUND_LOG sounds in order.
    if (s_nSounds == MENU_SOUND_LOG) {
        for (int i = 1; i < MENU_SOUND_LOG; ++i)
            s_anSound[i - 1] = s_anSound[i];
        --s_nSounds;
    }
    s_anSound[s_nSounds++] = n;
    SoundEffectPlay(n, 1, 0, 0, 0);
}

// Copies from the oldest entry, so a max below the count leaves out the newest sounds.
int GetMenuSounds(int* out, int max) {
    int n = 0;
    for (; n < s_nSounds && n < max; ++n)
        out[n] = s_anSound[n];
    return n;
}

void ClearMenuSounds() {
    s_nSounds = 0;
}

void DrawTextInSize(CWindow* w, int x, int y, const char* text, int colour, int fontSize) {
    const int old = w->m_nFontSize;
    w->m_nFontSize = fontSize;
    w->DrawText(x, y, text, colour, 0);
    w->m_nFontSize = old;
}

bool MenuLoopPass(CListWindow* inputWindow) {
    static double s_dLastInput = -1.0e9;
    Sleep(0);
    MessagePump();
    if (!CheckAppActive()) {
        Sleep(16); // inactive: wait for the next activation without spinning
        return false;
    }
    g_FrameTimer.Update(true, true);
    g_FrameTimer.Step();
    const double now = (double)g_FrameTimer.m_dwNow;
    // With passes 16 ms apart, input sampled at 0 is next sampled at 48, since 32 is still too
    // early. A clock that has gone backwards also samples, or input could stay dead for a long
    // time.
    if (now - s_dLastInput >= MENU_INPUT_INTERVAL_MS || now < s_dLastInput) {
        s_dLastInput = now;
        g_dwButtonHold = GetInputButtons(inputWindow);
        g_dwButtonTrig = GetRepeatButtons(g_dwButtonHold, g_anRepeatState);
    } else {
        g_dwButtonTrig = 0; // no new presses between two input samples
    }
    UpdateMenuWait();
    return true;
}

void MenuBackground(CWindow* w) {
    DrawScreenFill(w);
}

void SMenuFaces::Draw(CWindow* w, int slot, int chr, float x, float y, float width, float height) {
    if (slot < 0 || slot >= 4 || chr < 0 || chr > 14 || GetFaceFileId(chr) == 0xFFFFFFFFu) return;
    CWindowRenderer& r = WindowRenderer();
    if (!texture[slot]) texture[slot] = r.CreateFaceTexture();
    if (!texture[slot]) return;
    // Loads only when the slot's character changes, not on each draw.
    if (loaded[slot] != chr) {
        r.LoadFace(texture[slot], chr);
        loaded[slot] = chr;
    }
    // The middle of the 128 x 128 portrait, where the face is.
    w->AnimatedQuad(WTEX_FACE, 0, texture[slot], x, y, x + width, y + height, 24 / 128.0f,
                    8 / 128.0f, 104 / 128.0f, 88 / 128.0f, w->m_dwColor, 1.0f);
}

void SMenuFaces::Release() {
    for (int i = 0; i < 4; ++i) {
        if (texture[i]) WindowRenderer().ReleaseFaceTexture(texture[i]);
        texture[i] = nullptr;
        // Forgetting the character makes the next Draw load the face into its new texture.
        loaded[i] = -1;
    }
}
