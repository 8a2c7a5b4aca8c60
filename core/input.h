// Input devices and button masks: keyboard, mouse and game pad turned into one 32-bit mask per
// input step. Every loop stores GetInputButtons in g_dwButtonHold and GetRepeatButtons of it in
// g_dwButtonTrig.
#pragma once
#include "core/input_links.h"
#include "platform/dinput.h"
#include "platform/wintypes.h"

// Button bits.
constexpr DWORD BTN_UP = 0x1;
constexpr DWORD BTN_DOWN = 0x2;
constexpr DWORD BTN_RIGHT = 0x4;
constexpr DWORD BTN_LEFT = 0x8;
constexpr DWORD BTN_MENU = 0x10;
constexpr DWORD BTN_DECIDE = 0x20;
constexpr DWORD BTN_ENTER = 0x40;
constexpr DWORD BTN_CANCEL = 0x80;
constexpr DWORD BTN_NUMPAD0 = 0x100;
constexpr DWORD BTN_SHIFT = 0x200;
constexpr DWORD BTN_CAMERA_DEC = 0x400;
constexpr DWORD BTN_CAMERA_INC = 0x800;
constexpr DWORD BTN_PAGE_UP = 0x1000;
constexpr DWORD BTN_PAGE_DOWN = 0x2000;
constexpr DWORD BTN_LWIN = 0x4000;
constexpr DWORD BTN_NOTEBOOK = 0x8000;
constexpr DWORD BTN_COOKING = 0x10000;
constexpr DWORD BTN_KEYITEM = 0x20000;
constexpr DWORD BTN_NUM1 = 0x40000;
constexpr DWORD BTN_NUM2 = 0x80000;
constexpr DWORD BTN_NUM3 = 0x100000;
constexpr DWORD BTN_NUM4 = 0x200000;
constexpr DWORD BTN_AUX = 0x400000;
constexpr DWORD BTN_MAP = 0x800000;
constexpr DWORD BTN_MOUSE_CANCEL = 0x04000000;
constexpr DWORD BTN_MOUSE_DECIDE = 0x08000000;
constexpr DWORD BTN_MOUSE_RIGHT = 0x10000000;
constexpr DWORD BTN_MOUSE_LEFT = 0x20000000;
constexpr DWORD BTN_WHEEL_DOWN = 0x40000000;
constexpr DWORD BTN_WHEEL_UP = 0x80000000;
constexpr DWORD BTN_DIRECTIONS = 0xF;
constexpr DWORD BTN_MASK_DECIDE = 0x08000060;
constexpr DWORD BTN_MASK_CANCEL = 0x04000190;
constexpr DWORD BTN_MASK_ANY = 0x0C0001F0;
constexpr DWORD BTN_MASK_MENU = 0x190;

// The masks of the current input step.
extern DWORD g_dwButtonHold;
extern DWORD g_dwButtonTrig;

// The settings in use (ReadInputConfig at InitDirectInput).
extern SInputConfig g_InputConfig;

// Key table: 31 slots of scan code, virtual key and button mask.
constexpr int KEY_SLOT_COUNT = 31;
struct SKeySlot {
    int scan;
    int vk;
    DWORD mask;
};
extern SKeySlot g_aKeyTable[KEY_SLOT_COUNT];
// Virtual key to DirectInput scan code of the same key (generic modifiers give the left key).
extern const BYTE g_abyVkToDik[256];

// Repeat state: press times of the 18 filtered buttons, then their last repeat times.
constexpr int REPEAT_BUTTON_COUNT = 18;
extern int32_t g_anRepeatState[REPEAT_BUTTON_COUNT * 2];

// Mouse values the window procedure keeps (used when the DirectInput mouse is off).
extern BYTE g_bMsgMouseLeft;  // WM_LBUTTONDOWN 1, WM_LBUTTONUP 0
extern BYTE g_bMsgMouseRight; // WM_RBUTTONDOWN 1, WM_RBUTTONUP 0
extern int g_nMsgMouseWheel;  // WM_MOUSEWHEEL with UseWheel: +1 forward, -1 back
extern BYTE g_bMouseClicked;  // set on every WM_LBUTTONDOWN

// The mouse has been used since the last direction key (the pointer is hidden while 0), and the
// pointer position the last GetInputButtons saw.
extern BYTE g_bCursorInUse;
extern POINT g_ptLastCursor;

// Devices (each may be null).
extern LPDIRECTINPUT8 g_pDirectInput;
extern LPDIRECTINPUTDEVICE8 g_pDIMouse;
extern LPDIRECTINPUTDEVICE8 g_pDIKeyboard;
extern LPDIRECTINPUTDEVICE8 g_pDIJoystick;

// Attached game controllers found by the enumeration (at most 8); the settings tool keeps its own.
constexpr int MAX_JOYSTICK_LIST = 8;
struct SJoystickList {
    LPDIRECTINPUT8 pDI; // the object the usability test creates devices with
    int nCount;
    DIDEVICEINSTANCEA aDevice[MAX_JOYSTICK_LIST];
};
extern SJoystickList g_JoystickList;

struct SMouseState {
    int left, right, wheel;
};

// Platform calls that read the pointer and the fallback keyboard; tests put their own in.
struct SInputPlatform {
    BOOL (*pfnGetCursorPos)(LPPOINT);
    BOOL (*pfnSetCursorPos)(int, int);
    SHORT (*pfnGetAsyncKeyState)(int);
};
extern SInputPlatform g_InputPlatform;

// Start values of every table, mask and flag; devices are not touched. Start-up and tests.
void InitInputState();
// ReadInputConfig, then the DirectInput object and the devices the settings allow.
bool InitDirectInput();
// The same with g_InputConfig as it stands. Each device is created on its own.
bool CreateInputDevices();
void ApplyKeyConfig();
void ReleaseInputDevices();
void AcquireInputDevices(bool acquire);
void PollInputDevices();

// Game controllers: the enumeration callback (context: an SJoystickList), the usability test and
// the axis-range callback (context: the device). Shared with the settings tool.
BOOL CALLBACK EnumJoystickCallback(LPCDIDEVICEINSTANCEA inst, LPVOID context);
bool IsUsableJoystick(LPDIRECTINPUT8 di, REFGUID instance);
BOOL CALLBACK SetAxisRangeCallback(LPCDIDEVICEOBJECTINSTANCEA obj, LPVOID context);
bool EnumJoysticks();
bool CreateInputDevice(int no);

// The keyboard state of the last input pass, by scan code (bit 0x80 down).
extern BYTE g_abyKeyState[256];
bool IsKeyDown(int scan);
SMouseState GetMouseState(SMouseState* out);
int GetPadThreshold();
// The pad's stick axes (-1000..1000) of the last poll; false while no pad is in use.
bool GetPadStick(LONG* x, LONG* y);
DWORD GetPadButtons();
// The left-button bits for a window's click-area answer.
DWORD MouseLeftButtonBits(int clickArea);
DWORD GetInputButtons(CListWindow* window);
DWORD GetRepeatButtons(DWORD held, int32_t* state);
// Counts GetRepeatButtons calls: a loop sees by it whether another loop took input meanwhile.
DWORD GetInputSampleCount();
DWORD GetRepeatButtonsAt(DWORD held, int32_t* state, DWORD now);
void ResetInputState();
void SuppressMouseDecide();
void ReleaseStuckKeys();

bool IsAnyButtonPressed();
bool IsDecidePressed(DWORD mask = 0xFFFFFFFF);
bool IsDecideKeyPressed(DWORD mask = 0xFFFFFFFF);
bool IsCancelPressed(DWORD mask = 0xFFFFFFFF);
bool IsMenuKeyPressed();
bool IsShiftHeld();
// A shortcut key's pulse, while its gate (core/main_loop.h) allows the shortcut.
bool IsNotebookShortcut();
bool IsCookingShortcut();
bool IsKeyItemShortcut();
bool IsMapShortcut();
