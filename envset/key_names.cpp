// Key names by virtual-key code.
#include "envset/key_names.h"

#include <cstdio>

#include "platform/keymap.h"

// Turns key and pad button codes into the names the binding pages show, and decides which physical
// keys a capture sees and which of those may be bound. The name table is indexed directly by
// virtual-key code, and the number after each row is the code of its first entry. A pressed key
// goes through CaptureVkFromScancode, which filters it with IsCapturedKey; the keyboard page then
// asks IsAllowedKey before storing it.
const char* GetKeyName(int code) {
    static const char* const kNames[227] = {
        "error",      "L-Button", "R-Button", "Cancel",   "M-Button", "",          "",
        "", // 0
        "Back",       "Tab",      "",         "",         "Cls",      "Enter",     "",
        "", // 8
        "Shift",      "Ctrl",     "Alt",      "Pause",    "Caps",     "Kana",      "",
        "Junja", // 16
        "Final",      "Kanji",    "",         "Esc",      "Convert",  "NoConvert", "Accept",
        "ModeChange", // 24
        "Space",      "PageUp",   "PageDown", "End",      "Home",     "Left",      "Up",
        "Right", // 32
        "Down",       "Select",   "Print",    "Execute",  "PrntScrn", "Insert",    "Delete",
        "Help", // 40
        "0",          "1",        "2",        "3",        "4",        "5",         "6",
        "7", // 48
        "8",          "9",        ":",        ";",        "<",        "=",         ">",
        "?", // 56
        "@",          "A",        "B",        "C",        "D",        "E",         "F",
        "G", // 64
        "H",          "I",        "J",        "K",        "L",        "M",         "N",
        "O", // 72
        "P",          "Q",        "R",        "S",        "T",        "U",         "V",
        "W", // 80
        "X",          "Y",        "Z",        "L-Win",    "R-Win",    "Apps",      "",
        "", // 88
        "0[10Key]",   "1[10Key]", "2[10Key]", "3[10Key]", "4[10Key]", "5[10Key]",  "6[10Key]",
        "7[10Key]", // 96
        "8[10Key]",   "9[10Key]", "*[10Key]", "+[10Key]", "@[10Key]", "-[10Key]",  ".[10Key]",
        "/[10Key]", // 104
        "F1",         "F2",       "F3",       "F4",       "F5",       "F6",        "F7",
        "F8", // 112
        "F9",         "F10",      "F11",      "F12",      "F13",      "F14",       "F15",
        "F16", // 120
        "F17",        "F18",      "F19",      "F20",      "F21",      "F22",       "F23",
        "F24", // 128
        "",           "",         "",         "",         "",         "",          "",
        "", // 136
        "NumLock",    "Scroll",   "",         "",         "",         "",          "",
        "", // 144
        "",           "",         "",         "",         "",         "",          "",
        "", // 152
        "L-Shift",    "R-Shift",  "L-Ctrl",   "R-Ctrl",   "L-Alt",    "R-Alt",     "",
        "", // 160
        "",           "",         "",         "",         "",         "",          "",
        "", // 168
        "",           "",         "",         "",         "",         "",          "",
        "", // 176
        "",           "",         ":",        ";",        ",",        "-",         ".",
        "/", // 184
        "@",          "",         "",         "",         "",         "",          "",
        "", // 192
        "",           "",         "",         "",         "",         "",          "",
        "", // 200
        "",           "",         "",         "",         "",         "",          "",
        "", // 208
        "",           "",         "",         "[",        "\\",       "]",         "^",
        "",                              // 216
        "",           "",         "\\"}; // 224
    // The table ends at 226, so codes 227 to 255 have no name, and neither does a negative code.
    return code >= 0 && code < 227 ? kNames[code] : "";
}

// Returns the caller's buffer, so the next call with the same buffer overwrites the name. The
// number shown is one above the stored value: 0 gives "Button 1".
const char* GetPadButtonName(int value, char out[16]) {
    if (value == 255)
        out[0] = 0;
    else if (value >= 0 && value <= 31)
        snprintf(out, 16, "Button %d", value + 1);
    else
        snprintf(out, 16, "error");
    return out;
}

// Every key refused here still passes IsCapturedKey, so pressing one reaches the page and ends the
// capture with the old binding kept.
bool IsAllowedKey(int vk) {
    switch (vk) {
    case 27:
    case 96:
    case 13:
    case 49:
    case 50:
    case 51:
    case 52:
        return false;
    default:
        return true;
    }
}

bool IsCapturedKey(int vk) {
    if (vk >= 186 && vk <= 192) return true;
    if (vk >= 219 && vk <= 222) return true;
    if (vk == 226) return true;
    // Mouse button codes (1 to 6) lie below the range. F23 (134) is the last function key inside
    // it, and NumLock (144) and Scroll (145) fall outside although they have names.
    return vk >= 8 && vk <= 134 && vk != 25;
}

int CaptureVkFromScancode(int sdlScancode) {
    // The sides must be dropped before the test: left Shift is 160, outside the captured range,
    // while the generic 16 is inside.
    int vk = KeymapMessageVk(KeymapVkFromScancode(sdlScancode));
    return IsCapturedKey(vk) ? vk : 0;
}
