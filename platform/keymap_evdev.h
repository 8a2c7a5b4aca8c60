// Linux input-event key codes (what X11 reports as its key code minus 8) to SDL scancodes, for
// the settings tool, whose toolkit reports physical keys that way. The scancode then goes through
// the game's key table (platform/keymap.h).
#pragma once

// The SDL scancode of an evdev key code; 0 for a code without one.
int KeymapScancodeFromEvdev(int code);
// The same for an X11 key code (evdev + 8).
inline int KeymapScancodeFromX11(int keycode) {
    return KeymapScancodeFromEvdev(keycode - 8);
}
