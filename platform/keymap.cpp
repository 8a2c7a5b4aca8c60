/*
 * Translates between SDL scancodes, Windows virtual keys and DirectInput codes by searching one
 * constant table. The forward lookups by scancode share a single search and turn its null result
 * into 0. The reverse lookup scans the same table by virtual key and takes the first match, so the
 * order of entries matters wherever several keys share a code. Nothing here is written after
 * start-up, so calls need no set-up and no particular order.
 */
#include "platform/keymap.h"
#include <SDL2/SDL_scancode.h>

namespace {

// Japanese 106/109 layout by physical position. The keys that differ from a US board:
// 半角/全角 on the US grave key, "^" on "=", "@" on "[", "[" on "]", ":" on "'", "]" on
// "\" (ISO "#"), "\" (ろ) and "¥" on the two international keys, 無変換, 変換 and カタカナ.
const SKeyMapEntry kKeys[] = {
    {SDL_SCANCODE_ESCAPE, 0x1B, 0x01},
    {SDL_SCANCODE_1, 0x31, 0x02},
    {SDL_SCANCODE_2, 0x32, 0x03},
    {SDL_SCANCODE_3, 0x33, 0x04},
    {SDL_SCANCODE_4, 0x34, 0x05},
    {SDL_SCANCODE_5, 0x35, 0x06},
    {SDL_SCANCODE_6, 0x36, 0x07},
    {SDL_SCANCODE_7, 0x37, 0x08},
    {SDL_SCANCODE_8, 0x38, 0x09},
    {SDL_SCANCODE_9, 0x39, 0x0A},
    {SDL_SCANCODE_0, 0x30, 0x0B},
    {SDL_SCANCODE_MINUS, 0xBD, 0x0C},
    {SDL_SCANCODE_EQUALS, 0xDE, 0x90},         // ^
    {SDL_SCANCODE_INTERNATIONAL3, 0xDC, 0x7D}, // ¥
    {SDL_SCANCODE_BACKSPACE, 0x08, 0x0E},
    {SDL_SCANCODE_TAB, 0x09, 0x0F},
    {SDL_SCANCODE_Q, 0x51, 0x10},
    {SDL_SCANCODE_W, 0x57, 0x11},
    {SDL_SCANCODE_E, 0x45, 0x12},
    {SDL_SCANCODE_R, 0x52, 0x13},
    {SDL_SCANCODE_T, 0x54, 0x14},
    {SDL_SCANCODE_Y, 0x59, 0x15},
    {SDL_SCANCODE_U, 0x55, 0x16},
    {SDL_SCANCODE_I, 0x49, 0x17},
    {SDL_SCANCODE_O, 0x4F, 0x18},
    {SDL_SCANCODE_P, 0x50, 0x19},
    {SDL_SCANCODE_LEFTBRACKET, 0xC0, 0x91},  // @
    {SDL_SCANCODE_RIGHTBRACKET, 0xDB, 0x1A}, // [
    {SDL_SCANCODE_RETURN, 0x0D, 0x1C},
    {SDL_SCANCODE_LCTRL, 0xA2, 0x1D},
    {SDL_SCANCODE_A, 0x41, 0x1E},
    {SDL_SCANCODE_S, 0x53, 0x1F},
    {SDL_SCANCODE_D, 0x44, 0x20},
    {SDL_SCANCODE_F, 0x46, 0x21},
    {SDL_SCANCODE_G, 0x47, 0x22},
    {SDL_SCANCODE_H, 0x48, 0x23},
    {SDL_SCANCODE_J, 0x4A, 0x24},
    {SDL_SCANCODE_K, 0x4B, 0x25},
    {SDL_SCANCODE_L, 0x4C, 0x26},
    {SDL_SCANCODE_SEMICOLON, 0xBB, 0x27},  // ;
    {SDL_SCANCODE_APOSTROPHE, 0xBA, 0x92}, // :
    {SDL_SCANCODE_GRAVE, 0x19, 0x94},      // 半角/全角
    {SDL_SCANCODE_LANG5, 0x19, 0x94},      // 半角/全角 as evdev reports it
    {SDL_SCANCODE_LSHIFT, 0xA0, 0x2A},
    {SDL_SCANCODE_BACKSLASH, 0xDD, 0x1B}, // ]
    {SDL_SCANCODE_NONUSHASH, 0xDD, 0x1B}, // ]
    {SDL_SCANCODE_Z, 0x5A, 0x2C},
    {SDL_SCANCODE_X, 0x58, 0x2D},
    {SDL_SCANCODE_C, 0x43, 0x2E},
    {SDL_SCANCODE_V, 0x56, 0x2F},
    {SDL_SCANCODE_B, 0x42, 0x30},
    {SDL_SCANCODE_N, 0x4E, 0x31},
    {SDL_SCANCODE_M, 0x4D, 0x32},
    {SDL_SCANCODE_COMMA, 0xBC, 0x33},
    {SDL_SCANCODE_PERIOD, 0xBE, 0x34},
    {SDL_SCANCODE_SLASH, 0xBF, 0x35},
    {SDL_SCANCODE_INTERNATIONAL1, 0xE2, 0x2B}, // \ (ろ)
    {SDL_SCANCODE_NONUSBACKSLASH, 0xE2, 0x2B}, // the same key on ISO boards
    {SDL_SCANCODE_RSHIFT, 0xA1, 0x36},
    {SDL_SCANCODE_KP_MULTIPLY, 0x6A, 0x37},
    {SDL_SCANCODE_LALT, 0xA4, 0x38},
    {SDL_SCANCODE_SPACE, 0x20, 0x39},
    {SDL_SCANCODE_CAPSLOCK, 0x14, 0x3A}, // 英数
    {SDL_SCANCODE_F1, 0x70, 0x3B},
    {SDL_SCANCODE_F2, 0x71, 0x3C},
    {SDL_SCANCODE_F3, 0x72, 0x3D},
    {SDL_SCANCODE_F4, 0x73, 0x3E},
    {SDL_SCANCODE_F5, 0x74, 0x3F},
    {SDL_SCANCODE_F6, 0x75, 0x40},
    {SDL_SCANCODE_F7, 0x76, 0x41},
    {SDL_SCANCODE_F8, 0x77, 0x42},
    {SDL_SCANCODE_F9, 0x78, 0x43},
    {SDL_SCANCODE_F10, 0x79, 0x44},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x90, 0x45},
    {SDL_SCANCODE_SCROLLLOCK, 0x91, 0x46},
    {SDL_SCANCODE_KP_7, 0x67, 0x47},
    {SDL_SCANCODE_KP_8, 0x68, 0x48},
    {SDL_SCANCODE_KP_9, 0x69, 0x49},
    {SDL_SCANCODE_KP_MINUS, 0x6D, 0x4A},
    {SDL_SCANCODE_KP_4, 0x64, 0x4B},
    {SDL_SCANCODE_KP_5, 0x65, 0x4C},
    {SDL_SCANCODE_KP_6, 0x66, 0x4D},
    {SDL_SCANCODE_KP_PLUS, 0x6B, 0x4E},
    {SDL_SCANCODE_KP_1, 0x61, 0x4F},
    {SDL_SCANCODE_KP_2, 0x62, 0x50},
    {SDL_SCANCODE_KP_3, 0x63, 0x51},
    {SDL_SCANCODE_KP_0, 0x60, 0x52},
    {SDL_SCANCODE_KP_PERIOD, 0x6E, 0x53},
    {SDL_SCANCODE_F11, 0x7A, 0x57},
    {SDL_SCANCODE_F12, 0x7B, 0x58},
    {SDL_SCANCODE_F13, 0x7C, 0x64},
    {SDL_SCANCODE_F14, 0x7D, 0x65},
    {SDL_SCANCODE_F15, 0x7E, 0x66},
    {SDL_SCANCODE_INTERNATIONAL2, 0x15, 0x70}, // カタカナ/ひらがな
    {SDL_SCANCODE_LANG3, 0x15, 0x70},
    {SDL_SCANCODE_LANG4, 0x15, 0x70},
    {SDL_SCANCODE_INTERNATIONAL4, 0x1C, 0x79}, // 変換
    {SDL_SCANCODE_INTERNATIONAL5, 0x1D, 0x7B}, // 無変換
    {SDL_SCANCODE_KP_ENTER, 0x0D, 0x9C},
    {SDL_SCANCODE_RCTRL, 0xA3, 0x9D},
    {SDL_SCANCODE_KP_DIVIDE, 0x6F, 0xB5},
    {SDL_SCANCODE_PRINTSCREEN, 0x2C, 0xB7},
    {SDL_SCANCODE_RALT, 0xA5, 0xB8},
    {SDL_SCANCODE_PAUSE, 0x13, 0xC5},
    {SDL_SCANCODE_HOME, 0x24, 0xC7},
    {SDL_SCANCODE_UP, 0x26, 0xC8},
    {SDL_SCANCODE_PAGEUP, 0x21, 0xC9},
    {SDL_SCANCODE_LEFT, 0x25, 0xCB},
    {SDL_SCANCODE_RIGHT, 0x27, 0xCD},
    {SDL_SCANCODE_END, 0x23, 0xCF},
    {SDL_SCANCODE_DOWN, 0x28, 0xD0},
    {SDL_SCANCODE_PAGEDOWN, 0x22, 0xD1},
    {SDL_SCANCODE_INSERT, 0x2D, 0xD2},
    {SDL_SCANCODE_DELETE, 0x2E, 0xD3},
    {SDL_SCANCODE_LGUI, 0x5B, 0xDB},
    {SDL_SCANCODE_RGUI, 0x5C, 0xDC},
    {SDL_SCANCODE_APPLICATION, 0x5D, 0xDD},
};
// Taken from the array itself, so adding or removing a row needs no second edit.
constexpr int kKeyCount = sizeof(kKeys) / sizeof(kKeys[0]);

} // namespace

// Hands out the static table itself, not a copy: the pointer stays valid for the whole run and the
// caller must not free it. A null count is accepted when only the pointer is wanted.
const SKeyMapEntry* KeymapEntries(int* count) {
    if (count) *count = kKeyCount;
    return kKeys;
}

// Linear search. Each scancode has one row, so row order does not affect this direction.
const SKeyMapEntry* KeymapFindScancode(int sdlScancode) {
    // The loop variable has to stay a reference: its address is returned, and a copy would be gone
    // once the function ends.
    for (const SKeyMapEntry& e : kKeys)
        if (e.sdlScancode == sdlScancode) return &e;
    return nullptr;
}

// Keeps the side of a modifier: right Shift gives 0xA1, not 0x10. Different keys can share a
// result, as Return and keypad Enter both give 0x0D.
int KeymapVkFromScancode(int sdlScancode) {
    const SKeyMapEntry* e = KeymapFindScancode(sdlScancode);
    return e ? e->vk : 0;
}

// Tells apart keys that share a virtual key: Return gives 0x1C and keypad Enter 0x9C, which is
// 0x1C + 0x80.
int KeymapDikFromScancode(int sdlScancode) {
    const SKeyMapEntry* e = KeymapFindScancode(sdlScancode);
    // The BYTE widens to int without a sign, so codes from 0x80 up stay positive (0x9C is 156).
    return e ? e->dik : 0;
}

// The side is lost here: 0xA0 and 0xA1 both become 0x10, and KeymapScancodeFromVk then turns 0x10
// into the left key. A right Shift sent through both therefore comes back as left Shift.
int KeymapMessageVk(int vk) {
    switch (vk) {
    case 0xA0:
    case 0xA1:
        return 0x10;
    case 0xA2:
    case 0xA3:
        return 0x11;
    case 0xA4:
    case 0xA5:
        return 0x12;
    default:
        // Other codes pass through unchecked, including 0 and codes that are not in the table.
        return vk;
    }
}

int KeymapScancodeFromVk(int vk) {
    // The table holds just the sided codes, so a generic modifier would find no row without this
    // step. The replacements (0xA0, 0xA2, 0xA4) match none of the later tests, so at most one of
    // the three applies.
    if (vk == 0x10) vk = 0xA0;
    if (vk == 0x11) vk = 0xA2;
    if (vk == 0x12) vk = 0xA4;
    // First row wins: 0x0D gives Return rather than keypad Enter, and 0xDD gives the backslash key
    // rather than the ISO one. Moving rows that share a virtual key changes this answer.
    for (const SKeyMapEntry& e : kKeys)
        if (e.vk == vk && vk != 0) return e.sdlScancode;
    // 0 is SDL_SCANCODE_UNKNOWN, so it cannot be mistaken for a real key.
    return 0;
}
