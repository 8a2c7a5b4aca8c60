#include "core/input_links.h"
#include "ui/list_window.h"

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

// Least body until the settings record lands: a missing settings file gives these values.
SInputConfig ReadInputConfig() {
    return DefaultInputConfig();
}

int QueryClickArea(CListWindow* window, POINT pt) {
    return window ? window->ClickArea(pt) : LIST_AREA_OTHER;
}

bool GetConfineArea(const CWindow* window, float* x, float* y, int* w, int* h) {
    if (!window) return false;
    *x = window->m_fX;
    *y = window->m_fY;
    *w = window->m_nWidth;
    *h = window->m_nHeight;
    return true;
}
