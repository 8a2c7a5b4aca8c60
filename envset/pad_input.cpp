// Game-controller access of the settings tool.
#include "envset/pad_input.h"

#include <cstring>

// Lists the attached game controllers through DirectInput and reads the buttons of one open
// device. All functions share g_PadInput: InitPadInput creates the object and fills the list,
// OpenPadDevice opens an entry of it, and PollPadState refreshes the state that GetPadButtonMask
// reads.
SPadInput g_PadInput;

bool InitPadInput(HWND window) {
    // Clears the whole record, so the window is stored only afterwards.
    ReleasePadInput();
    g_PadInput.window = window;
    void* out = nullptr;
    if (FAILED(
            DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8A, &out, nullptr)) ||
        !out)
        return false;
    g_PadInput.di = static_cast<LPDIRECTINPUT8>(out);
    if (!EnumPadDevices()) {
        ReleasePadInput();
        return false;
    }
    return true;
}

void ReleasePadInput() {
    // The device goes before the DirectInput object that created it.
    ClosePadDevice();
    if (g_PadInput.di) g_PadInput.di->Release();
    memset(&g_PadInput, 0, sizeof(g_PadInput));
}

bool EnumPadDevices() {
    g_PadInput.list.pDI = g_PadInput.di;
    // Reset before listing, so a refresh starts from an empty list.
    g_PadInput.list.nCount = 0;
    if (!g_PadInput.di) return false;
    return SUCCEEDED(g_PadInput.di->EnumDevices(DI8DEVCLASS_GAMECTRL, EnumJoystickCallback,
                                                &g_PadInput.list, DIEDFL_ATTACHEDONLY));
}

bool OpenPadDevice(int position) {
    if (!g_PadInput.di || position < 0 || position >= g_PadInput.list.nCount) return false;
    LPDIRECTINPUTDEVICE8 dev = nullptr;
    if (FAILED(g_PadInput.di->CreateDevice(g_PadInput.list.aDevice[position].guidInstance, &dev,
                                           nullptr)) ||
        !dev)
        return false;
    // This format matches the DIJOYSTATE that PollPadState reads, and DirectInput wants it set
    // before Acquire.
    if (FAILED(dev->SetDataFormat(&c_dfDIJoystick)) ||
        FAILED(dev->SetCooperativeLevel(g_PadInput.window, DISCL_EXCLUSIVE | DISCL_BACKGROUND))) {
        dev->Release();
        return false;
    }
    dev->EnumObjects(SetAxisRangeCallback, dev, DIDFT_AXIS);
    // The result can be ignored, since PollPadState acquires again when a poll fails.
    dev->Acquire();
    g_PadInput.device = dev;
    memset(&g_PadInput.state, 0, sizeof(g_PadInput.state));
    return true;
}

void ClosePadDevice() {
    if (g_PadInput.device) {
        g_PadInput.device->Unacquire();
        g_PadInput.device->Release();
    }
    g_PadInput.device = nullptr;
    memset(&g_PadInput.state, 0, sizeof(g_PadInput.state));
}

HRESULT PollPadState() {
    LPDIRECTINPUTDEVICE8 dev = g_PadInput.device;
    if (!dev) return DI_OK;
    HRESULT hr = dev->Poll();
    if (FAILED(hr)) {
        // Lost or not acquired: one new acquisition, then one more poll.
        if (SUCCEEDED(dev->Acquire())) hr = dev->Poll();
        if (FAILED(hr)) {
            memset(&g_PadInput.state, 0, sizeof(g_PadInput.state));
            return hr;
        }
    }
    hr = dev->GetDeviceState(sizeof(DIJOYSTATE), &g_PadInput.state);
    if (FAILED(hr)) memset(&g_PadInput.state, 0, sizeof(g_PadInput.state));
    return hr;
}

DWORD GetPadButtonMask() {
    if (!g_PadInput.device) return 0;
    DWORD mask = 0;
    for (int n = 0; n < 32; ++n)
        if (g_PadInput.state.rgbButtons[n] & 0x80) mask |= 1u << n;
    return mask;
}
