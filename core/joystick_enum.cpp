// Game-controller enumeration callbacks, shared by the game's input and the settings tool.
#include "core/input.h"

BOOL CALLBACK EnumJoystickCallback(LPCDIDEVICEINSTANCEA inst, LPVOID context) {
    SJoystickList* list = static_cast<SJoystickList*>(context);
    // A full list still returns DIENUM_CONTINUE; further devices are passed over, which keeps
    // nCount within aDevice.
    if (!inst || !list || list->nCount >= MAX_JOYSTICK_LIST) return DIENUM_CONTINUE;
    if (IsUsableJoystick(list->pDI, inst->guidInstance)) {
        list->aDevice[list->nCount] = *inst;
        ++list->nCount;
    }
    return DIENUM_CONTINUE;
}

// Tries to create the device and releases it at once, so the test leaves no interface held.
bool IsUsableJoystick(LPDIRECTINPUT8 di, REFGUID instance) {
    if (!di) return false;
    LPDIRECTINPUTDEVICE8 dev = nullptr;
    if (FAILED(di->CreateDevice(instance, &dev, nullptr))) return false;
    dev->Release();
    return true;
}

BOOL CALLBACK SetAxisRangeCallback(LPCDIDEVICEOBJECTINSTANCEA obj, LPVOID context) {
    LPDIRECTINPUTDEVICE8 dev = static_cast<LPDIRECTINPUTDEVICE8>(context);
    if (!obj || !dev) return DIENUM_CONTINUE;
    DIPROPRANGE range;
    range.diph.dwSize = sizeof(DIPROPRANGE);
    range.diph.dwHeaderSize = sizeof(DIPROPHEADER);
    // DIPH_BYID addresses just the object being enumerated. The result of SetProperty is not read,
    // so one refusal does not stop the others.
    range.diph.dwObj = obj->dwType;
    range.diph.dwHow = DIPH_BYID;
    range.lMin = -1000;
    range.lMax = 1000;
    dev->SetProperty(DIPROP_RANGE, &range.diph);
    return DIENUM_CONTINUE;
}
