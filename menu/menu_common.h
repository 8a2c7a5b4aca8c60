// Helpers shared by the menu screens: the sound of a menu action (with a short record of the
// last sounds for checks), text in another font size than the window's, the nested loop of a
// screen and the common backgrounds.
#pragma once
#include "ui/list_window.h"

// Menu sounds of this program run.
constexpr int SE_MENU_DECIDE = 1;
constexpr int SE_MENU_CANCEL = 2;
constexpr int SE_MENU_REFUSE = 3;
constexpr int SE_MENU_SAVED = 8;
constexpr int SE_MENU_ERASED = 9;

// Plays effect n and notes it in the record.
void MenuSound(int n);
// The last sounds (oldest first) and their count; ClearMenuSounds empties the record.
constexpr int MENU_SOUND_LOG = 32;
int GetMenuSounds(int* out, int max);
void ClearMenuSounds();

// Text at (x, y) of the window's surface in the given font size.
void DrawTextInSize(CWindow* w, int x, int y, const char* text, int colour, int fontSize);

// One pass of a menu's own loop: messages, frame timer, input (sampled at most every
// 33.333332 ms; passes between two samples see no new press), the menu wait. False when
// nothing else should run this pass (the game is inactive).
constexpr double MENU_INPUT_INTERVAL_MS = 33.333332;
bool MenuLoopPass(CListWindow* inputWindow = nullptr);

// Faces of up to four characters for a window: the portrait of each, loaded once per
// character into a face texture of its own and drawn scaled into a box.
struct SMenuFaces {
    void* texture[4] = {nullptr, nullptr, nullptr, nullptr};
    int loaded[4] = {-1, -1, -1, -1};
    // Draws the face of character chr (0-14; others draw nothing) into (x, y, x + w, y + h).
    void Draw(CWindow* w, int slot, int chr, float x, float y, float width, float height);
    void Release();
};

// The tinted capture behind the menu screens.
void MenuBackground(CWindow* w);

// Screens the camp band's stand-in opens (each a nested loop; they return on cancel).
void RunStatusScreen();
void RunOptionsScreen(bool fromTitle);
