// Where the input code meets parts built on their own: the settings record and the window
// classes. Each function here is the one place that reads them.
#pragma once
#include "platform/wintypes.h"

class CWindow;
class CListWindow;

// The settings of section Control that input reads (names as in the settings record).
struct SInputConfig {
    BYTE MouseUseDI;
    BYTE KeyboardUseDI;
    BYTE UseGamaPad;
    BYTE Keyboard[15]; // virtual keys of the assignable functions
    BYTE GamePad[10];  // pad button of each pad function
    BYTE PadDeviceNo;
    BYTE PadSensitivity;
    BYTE UseWheel;
    BYTE Mouse[2]; // Mouse[0] = 2: buttons swapped
};

// The settings file's defaults.
SInputConfig DefaultInputConfig();
// The values of the settings record now.
SInputConfig ReadInputConfig();

// The list window's click-area answer (its ClickArea operation) for a point in pixels.
int QueryClickArea(CListWindow* window, POINT pt);
// Position (640 x 480 units) and size of a window that confines the pointer; false for none.
bool GetConfineArea(const CWindow* window, float* x, float* y, int* w, int* h);
