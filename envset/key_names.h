// Key and button names of the settings tool's binding pages, and which keys can be bound.
#pragma once

// The name of a virtual-key code (0 to 255); "" for codes without a name.
const char* GetKeyName(int code);
// "Button 1" to "Button 32" for 0 to 31, "" for 255, "error" otherwise. out holds 16 bytes.
const char* GetPadButtonName(int value, char out[16]);
// Esc, Enter, numeric pad 0 and the digit keys 1 to 4 cannot be bound.
bool IsAllowedKey(int vk);
// Keys the binding capture sees: the OEM keys 186-192, 219-222 and 226 and the codes 8 to 134
// but Kanji (25). Sided Shift, Control and Alt are seen as the generic 16, 17 and 18 first.
bool IsCapturedKey(int vk);
// The virtual key a physical key (SDL scancode, via the game's key table) is captured as, with
// the sides of Shift, Control and Alt dropped; 0 for keys the capture does not see.
int CaptureVkFromScancode(int sdlScancode);
