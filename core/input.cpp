/*
 * Turns keyboard, mouse and pad into one 32-bit button mask and thins held buttons into single
 * presses and timed repeats. InitDirectInput reads the settings and creates the devices;
 * GetInputButtons then polls them into shared state and merges mouse, key table and pad into the
 * mask. GetRepeatButtons filters such a mask against stored press times, and the small query
 * functions at the end test g_dwButtonTrig or g_dwButtonHold. A keyboard or mouse without a
 * DirectInput device falls back to the key-state function or to the g_bMsgMouse values. Sampling
 * changes state, since it uses up clicks and wheel turns.
 */
#include "core/input.h"
#include "core/debug_log.h"
#include "core/input_pending.h"
#include "core/main_loop.h"
#include "core/mouse_cursor.h"
#include <cstring>

DWORD g_dwButtonHold = 0;
DWORD g_dwButtonTrig = 0;
SInputConfig g_InputConfig = DefaultInputConfig();

namespace {
// Before ApplyKeyConfig: the default keys, with the right Shift and Control keys in their second
// slots and Z and X in the camera slots.
constexpr SKeySlot kDefaultKeyTable[KEY_SLOT_COUNT] = {
    {0x50, 0x62, 0x2},      {0x4B, 0x64, 0x8},      {0x4D, 0x66, 0x4},     {0x48, 0x68, 0x1},
    {0xD0, 0x28, 0x2},      {0xCB, 0x25, 0x8},      {0xCD, 0x27, 0x4},     {0xC8, 0x26, 0x1},
    {0x2A, 0x10, 0x200},    {0x36, 0x10, 0x200},    {0x01, 0x1B, 0x10},    {0x52, 0x60, 0x100},
    {0x9C, 0x0D, 0x40},     {0x1C, 0x0D, 0x40},     {0x39, 0x20, 0x20},    {0x1D, 0x11, 0x80},
    {0x9D, 0x11, 0x80},     {0x2C, 0x5A, 0x400},    {0x2D, 0x58, 0x800},   {0xC9, 0x21, 0x1000},
    {0xD1, 0x22, 0x2000},   {0xDB, 0x5B, 0x4000},   {0x30, 0x42, 0x8000},  {0x2E, 0x43, 0x10000},
    {0x32, 0x4D, 0x20000},  {0x02, 0x31, 0x40000},  {0x03, 0x32, 0x80000}, {0x04, 0x33, 0x100000},
    {0x05, 0x34, 0x200000}, {0x1E, 0x41, 0x400000}, {0x2F, 0x56, 0x800000}};
} // namespace

// Starts as a copy of kDefaultKeyTable and is rewritten by ApplyKeyConfig. Several slots may carry
// the same mask, and GetInputButtons ORs them, so one button can have several keys.
SKeySlot g_aKeyTable[KEY_SLOT_COUNT];
namespace {
// The constructor of this one static object fills the table before main, so a sample taken before
// InitInputState or ApplyKeyConfig still finds working keys.
struct SKeyTableStart {
    SKeyTableStart() { memcpy(g_aKeyTable, kDefaultKeyTable, sizeof(g_aKeyTable)); }
} g_KeyTableStart;
} // namespace

// Indexed by virtual-key code; ApplyKeyConfig uses it to give a configured key the scan code that
// IsKeyDown needs.
const BYTE g_abyVkToDik[256] = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0E, 0x0F, 0x00, 0x00, 0x00, 0x1C, 0x00, 0x00,
    0x2A, 0x1D, 0x38, 0xC5, 0x3A, 0x70, 0x00, 0x00, 0x00, 0x94, 0x00, 0x01, 0x79, 0x7B, 0x00, 0x00,
    0x39, 0xC9, 0xD1, 0xCF, 0xC7, 0xCB, 0xC8, 0xCD, 0xD0, 0x00, 0x00, 0x00, 0x00, 0xD2, 0xD3, 0x00,
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0xDB, 0xDC, 0xDD, 0x00, 0x00,
    0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49, 0x37, 0x4E, 0x00, 0x4A, 0x53, 0xB5,
    0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x57, 0x58, 0x64, 0x65, 0x66, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x45, 0x46, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x2A, 0x36, 0x1D, 0x9D, 0x38, 0xB8, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x92, 0x27, 0x33, 0x0C, 0x34, 0x35,
    0x91, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1A, 0x7D, 0x1B, 0x90, 0x00,
    0x00, 0x00, 0x2B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};

// The first half holds press times and the second half repeat times, both in kRepeatBit order. A
// press value of 0 means released, 1 means already reported, and -1 means swallow the current
// press.
int32_t g_anRepeatState[REPEAT_BUTTON_COUNT * 2] = {};

BYTE g_bMsgMouseLeft = 0;
BYTE g_bMsgMouseRight = 0;
int g_nMsgMouseWheel = 0;
// Keeps a click that was pressed and let go between two samples; GetMouseState clears it once it
// has been reported.
BYTE g_bMouseClicked = 0;
// 1 while the mouse is in use: a direction button clears it, and the next mouse click sets it
// again and shows the cursor.
BYTE g_bCursorInUse = 1;
POINT g_ptLastCursor = {0, 0};

LPDIRECTINPUT8 g_pDirectInput = nullptr;
LPDIRECTINPUTDEVICE8 g_pDIMouse = nullptr;
LPDIRECTINPUTDEVICE8 g_pDIKeyboard = nullptr;
LPDIRECTINPUTDEVICE8 g_pDIJoystick = nullptr;
SJoystickList g_JoystickList = {};

// GetInputButtons reads keys through this table when there is no DirectInput keyboard, so
// replacing an entry changes the source without touching that code.
SInputPlatform g_InputPlatform = {GetCursorPos, SetCursorPos, GetAsyncKeyState};

BYTE g_abyKeyState[256];

namespace {

DIMOUSESTATE g_MouseState;
DIJOYSTATE g_JoyState;

// Repeat-filtered buttons and their first delays; 6000 marks a button that never repeats.
constexpr DWORD kRepeatBit[REPEAT_BUTTON_COUNT] = {
    0x20000000, 0x10000000, 0x08000000, 0x04000000, 0x2,  0x8,  0x4,  0x1,   0x1000,
    0x2000,     0x200,      0x10,       0x100,      0x40, 0x20, 0x80, 0x400, 0x800};
// Entry i belongs to kRepeatBit[i], so both tables must keep the same order and length. A button
// missing from kRepeatBit is never filtered and shows in every sample while held.
constexpr DWORD kRepeatDelay[REPEAT_BUTTON_COUNT] = {6000, 6000, 1000, 1000, 500,  500,
                                                     500,  500,  500,  500,  1000, 1000,
                                                     1000, 1000, 1000, 1000, 1000, 1000};
constexpr DWORD kNoRepeat = 6000;
// Measured from the sample that let the last repeat through, so the real spacing rounds up to
// whole samples: with samples 16 ms apart, repeats come every 64 ms.
constexpr DWORD kRepeatInterval = 50;
// Position of 0x08000000 in kRepeatBit; SuppressMouseDecide writes to this entry, so it must move
// along with the table.
constexpr int kMouseDecideIndex = 2;

// Mask of each pad function (GamePad[i] names the pad button).
constexpr DWORD kPadFunctionMask[10] = {0x60,   0x90,    0x400000, 0x400, 0x800,
                                        0x8000, 0x10000, 0x20000,  0x200, 0x800000};

// Press and repeat times use -1, 0 and 1 as markers; a clock reading that equals one of them is
// moved 3 ms back so that it cannot be taken for a marker.
int32_t StampTime(DWORD now) {
    int32_t t = (int32_t)now;
    return (t >= -1 && t <= 1) ? t - 3 : t;
}

// Zero axes are the centre, but a zero hat value would mean "up", so each hat gets the all-ones
// value that DirectInput uses for centred.
void ClearJoyState() {
    memset(&g_JoyState, 0, sizeof(g_JoyState));
    for (DWORD& pov : g_JoyState.rgdwPOV)
        pov = 0xFFFFFFFF;
}

// Sets the caller's pointer to null, so a second call does nothing and the polling code sees the
// device as absent.
void ReleaseDevice(LPDIRECTINPUTDEVICE8* dev) {
    if (!*dev) return;
    (*dev)->Unacquire();
    (*dev)->Release();
    *dev = nullptr;
}

// Needs g_pDirectInput and g_hWnd to be set. *out is written only on success; on failure the
// half-built device is released here and the caller's pointer stays null. Foreground mode means
// the device is lost whenever the window loses the focus, which ReadDevice has to deal with.
bool CreateSystemDevice(REFGUID guid, const DIDATAFORMAT* format, LPDIRECTINPUTDEVICE8* out) {
    LPDIRECTINPUTDEVICE8 dev = nullptr;
    if (FAILED(g_pDirectInput->CreateDevice(guid, &dev, nullptr))) return false;
    if (FAILED(dev->SetDataFormat(format)) ||
        FAILED(dev->SetCooperativeLevel(g_hWnd, DISCL_FOREGROUND | DISCL_NONEXCLUSIVE))) {
        dev->Release();
        return false;
    }
    // Without the focus the first acquire fails; the reads acquire again later.
    dev->Acquire();
    *out = dev;
    return true;
}

// One read of the keyboard or mouse. A lost device is acquired again and keeps its previous
// state for this step; when that acquire fails the device gives nothing.
HRESULT ReadDevice(LPDIRECTINPUTDEVICE8 dev, DWORD size, void* state) {
    // Reading into a local buffer leaves the old state whole when the read fails. The size may not
    // exceed 256 bytes, which is exactly what the keyboard state takes.
    BYTE buf[256];
    HRESULT hr = dev->GetDeviceState(size, buf);
    if (SUCCEEDED(hr)) {
        memcpy(state, buf, size);
        return hr;
    }
    if (hr == DIERR_INPUTLOST || hr == DIERR_NOTACQUIRED) {
        HRESULT ac = dev->Acquire();
        // Returns the original error although the device is back, so that PollInputDevices can
        // tell a kept state from a fresh one and drop the old mouse motion.
        if (SUCCEEDED(ac)) return hr;
        hr = ac;
    }
    memset(state, 0, size);
    return hr;
}

// A pad that is lost or not yet acquired makes Poll fail. The acquire is then retried up to 101
// times, giving up the time slice between tries. Success keeps the previous pad state for this
// step, while failure centres the sticks and lets go of all buttons, so that nothing stays held.
void PollJoystick() {
    if (FAILED(g_pDIJoystick->Poll())) {
        HRESULT hr = g_pDIJoystick->Acquire();
        for (int i = 0; i < 101 && (hr == DIERR_INPUTLOST || hr == DIERR_NOTACQUIRED); ++i) {
            Sleep(0);
            hr = g_pDIJoystick->Acquire();
        }
        if (FAILED(hr)) ClearJoyState();
        return;
    }
    DIJOYSTATE st;
    if (SUCCEEDED(g_pDIJoystick->GetDeviceState(sizeof(st), &st)))
        g_JoyState = st;
    else
        ClearJoyState();
}

} // namespace

// Puts the default keys back, so ApplyKeyConfig has to run after this for configured keys to
// count. Devices are left as they are; only the state read from them is cleared.
void InitInputState() {
    g_dwButtonHold = 0;
    g_dwButtonTrig = 0;
    memcpy(g_aKeyTable, kDefaultKeyTable, sizeof(g_aKeyTable));
    memset(g_anRepeatState, 0, sizeof(g_anRepeatState));
    g_bMsgMouseLeft = 0;
    g_bMsgMouseRight = 0;
    g_nMsgMouseWheel = 0;
    g_bMouseClicked = 0;
    g_bCursorInUse = 1;
    g_ptLastCursor = {0, 0};
    memset(g_abyKeyState, 0, sizeof(g_abyKeyState));
    memset(&g_MouseState, 0, sizeof(g_MouseState));
    ClearJoyState();
}

bool InitDirectInput() {
    // Must come before the devices are created, because the settings decide which of them are
    // wanted.
    g_InputConfig = ReadInputConfig();
    bool ok = CreateInputDevices();
    StartInputScriptFromEnv(); // scripted input for test runs, when asked for
    return ok;
}

// Can be called again to rebuild everything, since it first releases what exists. False means that
// DirectInput or at least one wanted device is missing; the devices that did work stay usable, so
// the result is no reason to stop sampling.
bool CreateInputDevices() {
    ReleaseInputDevices();
    HRESULT hr = DirectInput8Create(g_hInstance, DIRECTINPUT_VERSION, IID_IDirectInput8A,
                                    (LPVOID*)&g_pDirectInput, nullptr);
    if (FAILED(hr)) {
        g_pDirectInput = nullptr;
        DebugLogWrite("Create DirectInput failed\n");
        return false;
    }
    DebugLogWrite("Create DirectInput OK\n");
    bool ok = true;
    // Each device on its own: a missing mouse leaves the keyboard and the pad.
    if (g_InputConfig.MouseUseDI) {
        if (CreateSystemDevice(GUID_SysMouse, &c_dfDIMouse, &g_pDIMouse)) {
            DebugLogWrite("Create DirectInput Mouse OK\n");
        } else {
            DebugLogWrite("Create Mouse device failed\n");
            ok = false;
        }
    } else {
        DebugLogWrite("Mouse is not DirectInput.\n");
    }
    if (g_InputConfig.KeyboardUseDI) {
        if (CreateSystemDevice(GUID_SysKeyboard, &c_dfDIKeyboard, &g_pDIKeyboard)) {
            DebugLogWrite("Create DirectInput Keyboard OK\n");
        } else {
            DebugLogWrite("Create Keyboard device failed\n");
            ok = false;
        }
    }
    if (g_InputConfig.UseGamaPad) {
        if (!EnumJoysticks() || g_JoystickList.nCount == 0) {
            DebugLogWrite("Joystick is not Found.\n");
            ok = false;
        } else {
            DebugLogPrintf("JoystickNo[%d] requested.", g_InputConfig.PadDeviceNo);
            if (CreateInputDevice(g_InputConfig.PadDeviceNo))
                DebugLogWrite("Create DirectInput Joystick OK\n");
            else
                ok = false;
        }
    } else {
        DebugLogWrite("Joystick is not Use.\n");
    }
    return ok;
}

// Empties the list before the enumeration hands it to the callback, so devices from an earlier run
// do not stay in it. Only attached game controllers are asked for.
bool EnumJoysticks() {
    g_JoystickList.pDI = g_pDirectInput;
    g_JoystickList.nCount = 0;
    if (!g_pDirectInput) return false;
    return SUCCEEDED(g_pDirectInput->EnumDevices(DI8DEVCLASS_GAMECTRL, EnumJoystickCallback,
                                                 &g_JoystickList, DIEDFL_ATTACHEDONLY));
}

// Needs a list filled by EnumJoysticks. A number outside the list falls back to the first pad: a
// configured 3 with one pad attached becomes 0. The pad is not acquired here; PollJoystick does
// that when its first Poll fails.
bool CreateInputDevice(int no) {
    if (!g_pDirectInput || g_JoystickList.nCount <= 0) return false;
    if (no < 0 || no >= g_JoystickList.nCount) no = 0;
    const DIDEVICEINSTANCEA& inst = g_JoystickList.aDevice[no];
    LPDIRECTINPUTDEVICE8 dev = nullptr;
    if (FAILED(g_pDirectInput->CreateDevice(inst.guidInstance, &dev, nullptr))) return false;
    if (FAILED(dev->SetDataFormat(&c_dfDIJoystick)) ||
        FAILED(dev->SetCooperativeLevel(g_hWnd, DISCL_BACKGROUND | DISCL_EXCLUSIVE))) {
        dev->Release();
        return false;
    }
    dev->EnumObjects(SetAxisRangeCallback, dev, DIDFT_AXIS);
    DebugLogPrintf("CreateInputDevice : No[%d] Name[%s]\n", no, inst.tszProductName);
    g_pDIJoystick = dev;
    ClearJoyState();
    return true;
}

// Reads g_InputConfig, so it must run again after a setting changes. Slot numbers match those of
// kDefaultKeyTable. Configured slots store both the scan code, used with DirectInput, and the
// virtual key, used without it; the fixed slots cannot be remapped.
void ApplyKeyConfig() {
    const BYTE* k = g_InputConfig.Keyboard;
    // The 0xFF mask keeps the index inside the 256-entry table.
    auto set = [](int slot, int vk, DWORD mask) {
        g_aKeyTable[slot] = {g_abyVkToDik[vk & 0xFF], vk, mask};
    };
    auto fixed = [](int slot, int scan, int vk, DWORD mask) {
        g_aKeyTable[slot] = {scan, vk, mask};
    };
    fixed(0, 0x50, 0x62, BTN_DOWN);
    fixed(1, 0x4B, 0x64, BTN_LEFT);
    fixed(2, 0x4D, 0x66, BTN_RIGHT);
    fixed(3, 0x48, 0x68, BTN_UP);
    set(4, k[7], BTN_DOWN);
    set(5, k[8], BTN_LEFT);
    set(6, k[9], BTN_RIGHT);
    set(7, k[6], BTN_UP);
    set(8, k[13], BTN_SHIFT);
    set(9, k[13], BTN_SHIFT);
    fixed(10, 0x01, 0x1B, BTN_MENU);
    fixed(11, 0x52, 0x60, BTN_NUMPAD0);
    fixed(12, 0x9C, 0x0D, BTN_ENTER);
    fixed(13, 0x1C, 0x0D, BTN_ENTER);
    set(14, k[0], BTN_DECIDE);
    set(15, k[1], BTN_CANCEL);
    set(16, k[1], BTN_CANCEL);
    set(17, k[4], BTN_CAMERA_DEC);
    set(18, k[5], BTN_CAMERA_INC);
    fixed(19, 0xC9, 0x21, BTN_PAGE_UP);
    fixed(20, 0xD1, 0x22, BTN_PAGE_DOWN);
    fixed(21, 0xDB, 0x5B, BTN_LWIN);
    set(22, k[10], BTN_NOTEBOOK);
    set(23, k[11], BTN_COOKING);
    set(24, k[12], BTN_KEYITEM);
    fixed(25, 0x02, 0x31, BTN_NUM1);
    fixed(26, 0x03, 0x32, BTN_NUM2);
    fixed(27, 0x04, 0x33, BTN_NUM3);
    fixed(28, 0x05, 0x34, BTN_NUM4);
    set(29, k[3], BTN_AUX);
    set(30, k[14], BTN_MAP);
}

// Releases the devices before the DirectInput object that made them. The sampled states are
// cleared too, so a key held at this moment does not remain down, and the emptied list makes
// CreateInputDevice refuse until pads are enumerated again.
void ReleaseInputDevices() {
    ReleaseDevice(&g_pDIJoystick);
    ReleaseDevice(&g_pDIKeyboard);
    ReleaseDevice(&g_pDIMouse);
    if (g_pDirectInput) {
        g_pDirectInput->Release();
        g_pDirectInput = nullptr;
    }
    g_JoystickList.pDI = nullptr;
    g_JoystickList.nCount = 0;
    memset(g_abyKeyState, 0, sizeof(g_abyKeyState));
    memset(&g_MouseState, 0, sizeof(g_MouseState));
    ClearJoyState();
}

// Results are ignored on purpose of the design below: a failed acquire is tried again by the next
// poll.
void AcquireInputDevices(bool acquire) {
    LPDIRECTINPUTDEVICE8 devs[3] = {g_pDIMouse, g_pDIKeyboard, g_pDIJoystick};
    for (LPDIRECTINPUTDEVICE8 dev : devs) {
        if (!dev) continue;
        if (acquire)
            dev->Acquire();
        else
            dev->Unacquire();
    }
}

void PollInputDevices() {
    if (g_pDIMouse) {
        // Motion is counted once: a step that keeps the old buttons gets no old motion.
        if (ReadDevice(g_pDIMouse, sizeof(g_MouseState), &g_MouseState) != DI_OK)
            g_MouseState.lX = g_MouseState.lY = g_MouseState.lZ = 0;
    }
    // The result is not needed: ReadDevice has already either kept the previous keys or cleared
    // them.
    if (g_pDIKeyboard) ReadDevice(g_pDIKeyboard, sizeof(g_abyKeyState), g_abyKeyState);
    if (g_pDIJoystick) PollJoystick();
}

// Treats the left and right Shift, Control and Alt keys as one, so a slot holding 0x2A also
// answers to 0x36. This is why ApplyKeyConfig can put the same configured key in both slots of a
// pair. Scan codes outside 0-255 count as not down.
bool IsKeyDown(int scan) {
    if (scan < 0 || scan > 0xFF) return false;
    auto down = [](int s) { return (g_abyKeyState[s] & 0x80) != 0; };
    if (down(scan)) return true;
    switch (scan) {
    case 0x2A:
        return down(0x36);
    case 0x36:
        return down(0x2A);
    case 0x1D:
        return down(0x9D);
    case 0x9D:
        return down(0x1D);
    case 0x38:
        return down(0xB8);
    case 0xB8:
        return down(0x38);
    default:
        return false;
    }
}

// Call it once per sample: it uses up the wheel count and, without a DirectInput mouse, the
// clicked flag, so a second call would miss them. An inactive program gets all zeros.
SMouseState GetMouseState(SMouseState* out) {
    SMouseState s = {0, 0, 0};
    if (g_bAppActive) {
        if (g_pDIMouse) {
            s.left = (g_MouseState.rgbButtons[0] & 0x80) ? 1 : 0;
            s.right = (g_MouseState.rgbButtons[1] & 0x80) ? 1 : 0;
            s.wheel = g_InputConfig.UseWheel ? g_MouseState.lZ : 0;
        } else {
            // A click let go before this read still counts once (the clicked flag).
            s.left = g_bMsgMouseLeft | g_bMouseClicked;
            g_bMouseClicked = 0;
            s.right = g_bMsgMouseRight;
            s.wheel = g_InputConfig.UseWheel ? g_nMsgMouseWheel : 0;
        }
    }
    // Cleared even while the program is inactive, so wheel turns from that time do not arrive
    // later in one jump.
    g_nMsgMouseWheel = 0;
    if (out) *out = s;
    return s;
}

// Higher sensitivity gives a smaller dead zone: 70 gives 300, 0 gives 1000, and 100 or more gives
// 0.
int GetPadThreshold() {
    int sens = g_InputConfig.PadSensitivity;
    if (sens > 100) sens = 100;
    return (100 - sens) * 10;
}

// Gives the last polled axes without the dead zone. On false, *x and *y are left untouched.
bool GetPadStick(LONG* x, LONG* y) {
    if (!g_pDIJoystick) return false;
    *x = g_JoyState.lX;
    *y = g_JoyState.lY;
    return true;
}

DWORD GetPadButtons() {
    if (!g_pDIJoystick) return 0;
    int thr = GetPadThreshold();
    DWORD mask = 0;
    // The comparisons are strict, so with a threshold of 300 an axis at 300 gives nothing and 301
    // gives a direction. Both axes can add a bit, which makes diagonals.
    if (g_JoyState.lX < -thr) mask |= BTN_LEFT;
    if (g_JoyState.lX > thr) mask |= BTN_RIGHT;
    if (g_JoyState.lY < -thr) mask |= BTN_UP;
    if (g_JoyState.lY > thr) mask |= BTN_DOWN;
    for (int i = 0; i < 10; ++i) {
        int button = g_InputConfig.GamePad[i];
        if (button >= 32) continue; // the state has 32 buttons
        if (g_JoyState.rgbButtons[button] & 0x80) mask |= kPadFunctionMask[i];
    }
    return mask;
}

// Known click areas give 0x20000000 and 0x08000000, most with one low bit on top that acts like
// the matching key: area 28 adds 0x1, just as slot 3 of the default key table does. An unlisted
// area gives 0, so a click there has no button.
DWORD MouseLeftButtonBits(int clickArea) {
    switch (clickArea) {
    case 24:
        return 0x28000020;
    case 26:
        return 0x28000000;
    case 28:
    case 32:
        return 0x28000001;
    case 29:
    case 33:
        return 0x28000002;
    case 30:
    case 34:
        return 0x28000008;
    case 31:
    case 35:
        return 0x28000004;
    default:
        return 0;
    }
}

DWORD GetInputButtons(CListWindow* window) {
    // Has to come first, because the mouse, keyboard and pad reads below all use the states it
    // stores.
    PollInputDevices();
    SMouseState ms;
    GetMouseState(&ms);
    POINT pt = GetCursorPosition();
    DWORD mask = 0;
    bool anyButton = ms.left || ms.right;
    if (g_bCursorInUse || anyButton) {
        if (anyButton && !g_bCursorInUse) {
            ShowMouseCursor();
            g_bCursorInUse = 1;
        }
        // With a window, the meaning of a left click depends on the area under the cursor; without
        // one, it is a plain click and decide.
        if (ms.left)
            mask |= window ? MouseLeftButtonBits(QueryClickArea(window, pt))
                           : BTN_MOUSE_LEFT | BTN_MOUSE_DECIDE;
        if (ms.right) mask |= BTN_MOUSE_RIGHT | BTN_MOUSE_CANCEL;
        if (g_InputConfig.Mouse[0] == 2) {
            // Both pairs are copied out before they are cleared, so holding both buttons still
            // gives both after the exchange. A left click alone, left plus decide, comes out as
            // right plus cancel.
            DWORD raw = mask & (BTN_MOUSE_LEFT | BTN_MOUSE_RIGHT);
            DWORD fn = mask & (BTN_MOUSE_DECIDE | BTN_MOUSE_CANCEL);
            mask &= ~(BTN_MOUSE_LEFT | BTN_MOUSE_RIGHT | BTN_MOUSE_DECIDE | BTN_MOUSE_CANCEL);
            if (raw & BTN_MOUSE_LEFT) mask |= BTN_MOUSE_RIGHT;
            if (raw & BTN_MOUSE_RIGHT) mask |= BTN_MOUSE_LEFT;
            if (fn & BTN_MOUSE_DECIDE) mask |= BTN_MOUSE_CANCEL;
            if (fn & BTN_MOUSE_CANCEL) mask |= BTN_MOUSE_DECIDE;
        }
    }
    if (ms.wheel > 0) mask |= BTN_WHEEL_UP;
    if (ms.wheel < 0) mask |= BTN_WHEEL_DOWN;
    if (g_bAppActive) {
        for (int i = KEY_SLOT_COUNT - 1; i >= 0; --i) {
            const SKeySlot& slot = g_aKeyTable[i];
            // Without DirectInput the low bit (pressed since the last query) keeps a tap that
            // was let go between two samples.
            bool down = g_pDIKeyboard ? IsKeyDown(slot.scan)
                                      : (g_InputPlatform.pfnGetAsyncKeyState(slot.vk) & 0x8001);
            if (down) mask |= slot.mask;
        }
    }
    mask |= GetPadButtons();
    if (mask & BTN_DIRECTIONS) {
        HideMouseCursor();
        g_bCursorInUse = 0;
    }
    g_ptLastCursor = pt;
    // The pad is opened in background mode and still reports without the focus, so this test is
    // what keeps its buttons out of an inactive program.
    return g_bAppActive ? mask : 0;
}

static DWORD s_dwInputSamples = 0;

// The state array must hold two values per repeat button. This form counts the sample and supplies
// the clock; GetRepeatButtonsAt does neither.
DWORD GetRepeatButtons(DWORD held, int32_t* state) {
    ++s_dwInputSamples;
    return GetRepeatButtonsAt(held, state, timeGetTime());
}

DWORD GetInputSampleCount() {
    return s_dwInputSamples;
}

// Returns held with the bits removed that should not fire in this sample. A 500 ms button pressed
// at 10000 passes at once, is masked until 10500, passes again there and then at least 50 ms
// apart. Letting go clears both times, so the next press passes at once. The unsigned subtractions
// stay right when the millisecond clock wraps round.
DWORD GetRepeatButtonsAt(DWORD held, int32_t* state, DWORD now) {
    DWORD out = held;
    for (int i = 0; i < REPEAT_BUTTON_COUNT; ++i) {
        DWORD bit = kRepeatBit[i];
        DWORD delay = kRepeatDelay[i];
        int32_t& press = state[i];
        int32_t& repeat = state[i + REPEAT_BUTTON_COUNT];
        if (!(held & bit)) {
            press = 0;
            repeat = 0;
        } else if (delay == kNoRepeat) {
            if (press != 0) out &= ~bit;
            // This value is a marker, not a time, so no clock reading is needed for these buttons.
            press = 1;
        } else if (press == -1) {
            // The press asked to be swallowed starts its delay now without being reported, so a
            // button that stays down first shows when the delay has passed.
            press = StampTime(now);
            out &= ~bit;
        } else if (press == 0) {
            press = StampTime(now);
        } else if (now - (DWORD)press < delay) {
            out &= ~bit;
        } else if (repeat == 0 || now - (DWORD)repeat >= kRepeatInterval) {
            repeat = StampTime(now);
        } else {
            out &= ~bit;
        }
    }
    return out;
}

// Unlike the zeros of InitInputState, a press value of 1 marks every button as already down, so a
// button that never repeats must be let go before it fires again. For the timed buttons, 1 reads
// as a press time long past.
void ResetInputState() {
    for (int i = 0; i < REPEAT_BUTTON_COUNT; ++i) {
        g_anRepeatState[i] = 1;
        g_anRepeatState[i + REPEAT_BUTTON_COUNT] = 0;
    }
    g_bMsgMouseLeft = 0;
    g_bMsgMouseRight = 0;
    g_bMouseClicked = 0;
}

// Swallows a decide click that is still down at the next sample, for up to the 1000 ms delay. If
// the button is already up by then, the filter clears the marker and the next click counts
// normally.
void SuppressMouseDecide() {
    g_anRepeatState[kMouseDecideIndex] = -1;
    g_anRepeatState[kMouseDecideIndex + REPEAT_BUTTON_COUNT] = 0;
}

// Sends key-up events for the four arrow keys and the keypad's 8, 6, 4 and 2, so the system stops
// reporting them as held.
void ReleaseStuckKeys() {
    static const BYTE kKeys[8] = {0x26, 0x27, 0x25, 0x28, 0x68, 0x66, 0x64, 0x62};
    for (BYTE vk : kKeys)
        keybd_event(vk, (BYTE)MapVirtualKeyA(vk, 0), KEYEVENTF_KEYUP, 0);
}

bool IsAnyButtonPressed() {
    return (g_dwButtonTrig & BTN_MASK_ANY) != 0;
}
// The value 0xFFFFFFFF stands for "use g_dwButtonTrig"; any other value is tested itself, so
// passing 0 gives false. The two functions of the same shape below follow this rule.
bool IsDecidePressed(DWORD mask) {
    return ((mask == 0xFFFFFFFF ? g_dwButtonTrig : mask) & BTN_MASK_DECIDE) != 0;
}
bool IsDecideKeyPressed(DWORD mask) {
    return ((mask == 0xFFFFFFFF ? g_dwButtonTrig : mask) & (BTN_DECIDE | BTN_ENTER)) != 0;
}
bool IsCancelPressed(DWORD mask) {
    return ((mask == 0xFFFFFFFF ? g_dwButtonTrig : mask) & BTN_MASK_CANCEL) != 0;
}
bool IsMenuKeyPressed() {
    return (g_dwButtonTrig & BTN_MASK_MENU) != 0;
}
bool IsShiftHeld() {
    return (g_dwButtonHold & BTN_SHIFT) != 0;
}
// The button is tested first, so the check whether the shortcut may be used runs only on a press.
bool IsNotebookShortcut() {
    return (g_dwButtonTrig & BTN_NOTEBOOK) && CanUseNotebookShortcut();
}
bool IsCookingShortcut() {
    return (g_dwButtonTrig & BTN_COOKING) && CanUseCookingShortcut();
}
bool IsKeyItemShortcut() {
    return (g_dwButtonTrig & BTN_KEYITEM) && CanUseMapItemShortcut();
}
bool IsMapShortcut() {
    return (g_dwButtonTrig & BTN_MAP) != 0;
}
