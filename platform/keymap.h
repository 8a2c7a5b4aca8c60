// Physical keys: SDL scancodes to Windows virtual-key codes and DirectInput scan codes, laid out
// as a Japanese 106/109 keyboard reports them. Shared by the game's input, the window stand-in
// and the settings tool, so that a key captured as a virtual key is found again by scan code.
#pragma once
#include "platform/wintypes.h"

struct SKeyMapEntry {
    int sdlScancode; // SDL_Scancode
    BYTE vk;         // virtual key; the sided codes 0xA0-0xA5 for Shift, Control and Alt
    BYTE dik;        // DirectInput scan code (set-1 make code, +0x80 for E0-prefixed keys)
};

// The whole table, one entry per mapped scancode.
const SKeyMapEntry* KeymapEntries(int* count);
// Entry of an SDL scancode, or null for a key the game does not know.
const SKeyMapEntry* KeymapFindScancode(int sdlScancode);
// Virtual key (sided for modifiers) and scan code of an SDL scancode; 0 when unmapped.
int KeymapVkFromScancode(int sdlScancode);
int KeymapDikFromScancode(int sdlScancode);
// The virtual key a key message carries: Shift, Control and Alt without their side.
int KeymapMessageVk(int vk);
// First SDL scancode that gives this virtual key (generic modifiers give the left key); 0 if none.
int KeymapScancodeFromVk(int vk);
