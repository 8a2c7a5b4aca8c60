#include "menu/menu_common.h"
#include "core/sound_effect.h"
#include "ui/menu_loop.h"
#include "ui/shared_windows.h"

namespace {
int s_anSound[MENU_SOUND_LOG];
int s_nSounds = 0;
} // namespace

void MenuSound(int n) {
    if (s_nSounds == MENU_SOUND_LOG) {
        for (int i = 1; i < MENU_SOUND_LOG; ++i)
            s_anSound[i - 1] = s_anSound[i];
        --s_nSounds;
    }
    s_anSound[s_nSounds++] = n;
    SoundEffectPlay(n, 1, 0, 0, 0);
}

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

bool MenuLoopPass() {
    return BeginMenuPass(nullptr);
}

void MenuBackground(CWindow* w) {
    DrawScreenFill(w);
}
