// Game-controller access of the settings tool: its own DirectInput object, the list of attached
// controllers (at most 8) and one open controller whose buttons the pad page reads.
#pragma once
#include "core/input.h"
#include "platform/dinput.h"

struct SPadInput {
    LPDIRECTINPUT8 di;           // null when DirectInput could not be created
    HWND window;                 // for the device's cooperative level
    SJoystickList list;          // listed controllers
    LPDIRECTINPUTDEVICE8 device; // the open controller, or null
    DIJOYSTATE state;            // its last state
};
extern SPadInput g_PadInput;

// Creates DirectInput and lists the controllers; false without DirectInput (the list is then
// empty). True also when no controller is attached.
bool InitPadInput(HWND window);
void ReleasePadInput();
// False only when the enumeration itself fails.
bool EnumPadDevices();
// Opens the listed controller at this position (closing none: callers close first). False, with
// no open device, when it cannot be opened.
bool OpenPadDevice(int position);
void ClosePadDevice();
// Reads the open controller's state: DI_OK, or the DirectInput error of the poll or the read (the
// state is then cleared, so no button counts as held). DI_OK without an open device.
HRESULT PollPadState();
// Bit n: button n held in the last state; 0 without an open device.
DWORD GetPadButtonMask();
