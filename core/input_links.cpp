/*
 * Copies the input settings out of g_Config and answers the input code's questions about windows.
 * ReadInputConfig returns a separate record by value, so a later change to g_Config has no effect
 * on it until it is read again.
 */
#include "core/input_links.h"
#include "core/settings.h"
#include "ui/list_window.h"
#include <cstring>

SInputConfig DefaultInputConfig() {
    return SInputConfig{
        1,
        1,
        1,
        {0x20, 0x11, 0x1B, 0x41, 0x58, 0x5A, 0x26, 0x28, 0x25, 0x27, 0x42, 0x43, 0x4D, 0x10, 0x56},
        {1, 2, 4, 7, 6, 0, 3, 5, 8, 9},
        0,
        60,
        1,
        {1, 2}};
}

SInputConfig ReadInputConfig() {
    const SConfig& c = g_Config;
    SInputConfig in;
    in.MouseUseDI = c.MouseUseDI;
    in.KeyboardUseDI = c.KeyboardUseDI;
    in.UseGamaPad = c.UseGamaPad;
    // The arrays below are copied as raw bytes by the size of the destination, so a length changed
    // in only one of the two records must stop the build.
    static_assert(sizeof in.Keyboard == sizeof c.Keyboard &&
                  sizeof in.GamePad == sizeof c.GamePad && sizeof in.Mouse == sizeof c.Mouse);
    std::memcpy(in.Keyboard, c.Keyboard, sizeof in.Keyboard);
    std::memcpy(in.GamePad, c.GamePad, sizeof in.GamePad);
    in.PadDeviceNo = c.PadDeviceNo;
    in.PadSensitivity = c.PadSensitivity;
    in.UseWheel = c.UseWheel;
    std::memcpy(in.Mouse, c.Mouse, sizeof in.Mouse);
    return in;
}

int QueryClickArea(CListWindow* window, POINT pt) {
    return window ? window->ClickArea(pt) : LIST_AREA_OTHER;
}

// With no window the outputs are left untouched, so they may be used only after a true result.
bool GetConfineArea(const CWindow* window, float* x, float* y, int* w, int* h) {
    if (!window) return false;
    *x = window->m_fX;
    *y = window->m_fY;
    *w = window->m_nWidth;
    *h = window->m_nHeight;
    return true;
}
