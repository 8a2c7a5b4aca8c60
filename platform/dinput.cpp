/*
 * Presents mouse, keyboard and game controllers through the DirectInput 8 ANSI interfaces on top
 * of SDL2. SDL events arrive through DInputFeedSdlEvent and are folded into one shared record,
 * g_Sys, holding held keys and buttons, press counters, motion totals and focus. Each device
 * object keeps its own marks against that record, so several devices can read the same input
 * without taking it from one another; controllers are read from SDL directly instead. A caller
 * creates the interface, enumerates or creates devices, sets a data format, acquires, and then
 * polls and reads state. When a read reports lost input, the caller has to acquire again.
 */
#include "platform/dinput.h"
#include "platform/keymap.h"
#include <SDL2/SDL.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iconv.h>

// The three formats carry no object list. SetDataFormat tells them apart by dwDataSize alone,
// which has to equal the size of the state structure for the device kind.
const DIDATAFORMAT c_dfDIMouse = {sizeof(DIDATAFORMAT),
                                  sizeof(DIOBJECTDATAFORMAT),
                                  DIDF_RELAXIS,
                                  sizeof(DIMOUSESTATE),
                                  0,
                                  nullptr};
const DIDATAFORMAT c_dfDIKeyboard = {
    sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), 0, 256, 0, nullptr};
const DIDATAFORMAT c_dfDIJoystick = {
    sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), DIDF_ABSAXIS, sizeof(DIJOYSTATE), 0, nullptr};

namespace {

constexpr GUID kIID_IUnknown = {0, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// Instance identifiers of game controllers: Data1 carries the SDL joystick instance id.
constexpr GUID kJoyInstanceBase = {0, 0x4B54, 0x4A53, {'S', 'D', 'L', 'J', 'O', 'Y', 0, 0}};

// These three limits match the arrays in DIJOYSTATE. The constructor clamps the counts SDL reports
// to them, and later loops index by the clamped counts without checking again.
constexpr int kMaxAxes = 8; // lX .. rglSlider[1]
constexpr int kMaxPovs = 4;
constexpr int kMaxButtons = 32;

// What the physical devices are doing, as the SDL events told us.
struct SSystemInput {
    bool scancodeDown[SDL_NUM_SCANCODES];
    BYTE mouseButtons[4];
    // Presses counted as they come: a device that reads a count it has not seen reports the key
    // or button down once, so that a tap let go again between two reads is not lost.
    uint32_t scancodePresses[SDL_NUM_SCANCODES];
    uint32_t buttonPresses[4];
    // A total is never reset when a device reads it. With a total of 100 and a device mark of 60,
    // that device reports 40 and moves its mark to 100, while another device still gets its own
    // difference.
    int64_t motionX, motionY, motionZ; // running totals; devices read the difference
    bool focused;
    // A counter is needed beside the focused flag because focus can go and come back between two
    // device calls. The flag then reads true again, but the epoch has moved on, so the loss is
    // still noticed.
    uint32_t focusEpoch; // bumped on every focus loss; foreground devices compare it
};
SSystemInput g_Sys = {{}, {}, {}, {}, 0, 0, 0, true, 0};

// While active, CreateDevice returns hr for this one GUID before it tries to build anything.
// DInputTestFailCreate sets and clears it.
struct SFailCreate {
    bool active;
    GUID guid;
    HRESULT hr;
};
SFailCreate g_FailCreate = {};

// Clears Data1, the part that varies per controller, and compares the rest, so a match says
// nothing about whether the controller is still present. CreateDevice has to look the id up for
// that.
bool IsJoyInstance(REFGUID g) {
    GUID b = g;
    b.Data1 = 0;
    return b == kJoyInstanceBase;
}

GUID JoyInstanceGuid(SDL_JoystickID id) {
    GUID g = kJoyInstanceBase;
    g.Data1 = (uint32_t)id;
    return g;
}

// Device names are UTF-8 in SDL and CP932 in the ANSI interface.
void CopyNameCp932(char* dst, size_t cap, const char* utf8) {
    dst[0] = 0;
    if (!utf8) return;
    size_t done = 0;
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd != (iconv_t)-1) {
        char* in = const_cast<char*>(utf8);
        size_t inLeft = strlen(utf8);
        char* out = dst;
        // One byte is held back for the terminator written at the end.
        size_t outLeft = cap - 1;
        while (inLeft > 0) {
            if (iconv(cd, &in, &inLeft, &out, &outLeft) != (size_t)-1) break;
            // EILSEQ covers input that is malformed or that the converter cannot express in CP932.
            // It is replaced and conversion goes on, provided there is still room for the
            // replacement.
            if (errno != EILSEQ || outLeft == 0) break; // full, or a truncated sequence
            *out++ = '?';
            --outLeft;
            // Skip the rest of the bad UTF-8 sequence.
            ++in;
            --inLeft;
            // UTF-8 continuation bytes have the form 10xxxxxx. Skipping them along with the lead
            // byte makes a three-byte character yield one question mark instead of three.
            while (inLeft > 0 && ((unsigned char)*in & 0xC0) == 0x80) {
                ++in;
                --inLeft;
            }
        }
        done = (size_t)(out - dst);
        iconv_close(cd);
    } else {
        // Without a converter, ASCII is kept and each other byte becomes its own question mark, so
        // here a three-byte character does yield three.
        for (; utf8[done] && done < cap - 1; ++done)
            dst[done] = (unsigned char)utf8[done] < 0x80 ? utf8[done] : '?';
    }
    dst[done] = 0;
}

enum EDeviceKind { KIND_MOUSE, KIND_KEYBOARD, KIND_JOYSTICK };

class CDirectInput;

// One acquired or unacquired view of a single device. It starts with one reference owned by the
// caller, holds a reference on the CDirectInput that made it, and owns the SDL joystick handle if
// it has one. Format, range and cooperative level can be changed only while it is not acquired.
class CDInputDevice final : public IDirectInputDevice8A {
  public:
    CDInputDevice(CDirectInput* parent, EDeviceKind kind, SDL_Joystick* joy);
    ~CDInputDevice() override;

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        // The count is kept in a local because the object's members are gone once delete has run.
        ULONG n = --m_refs;
        if (n == 0) delete this;
        return n;
    }

    HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKA cb, LPVOID ref, DWORD flags) override;
    HRESULT GetProperty(REFGUID prop, LPDIPROPHEADER header) override;
    HRESULT SetProperty(REFGUID prop, LPCDIPROPHEADER header) override;
    HRESULT Acquire() override;
    HRESULT Unacquire() override;
    HRESULT GetDeviceState(DWORD cbData, LPVOID data) override;
    HRESULT SetDataFormat(LPCDIDATAFORMAT format) override;
    HRESULT SetCooperativeLevel(HWND hwnd, DWORD flags) override;
    HRESULT Poll() override;

  private:
    // The exact byte count that SetDataFormat and GetDeviceState insist on. The casts in
    // GetDeviceState rely on that check for the caller's buffer being large enough.
    DWORD StateSize() const {
        return m_kind == KIND_MOUSE      ? sizeof(DIMOUSESTATE)
               : m_kind == KIND_KEYBOARD ? 256
                                         : sizeof(DIJOYSTATE);
    }
    // Still acquired? A foreground device loses acquisition with the focus, a pad when unplugged.
    bool CheckLost();
    // Returns the axis index an object header refers to, or -1 if this device has no such axis.
    int AxisByObject(const DIPROPHEADER* h) const;
    void ReadJoystick(DIJOYSTATE* st) const;

    ULONG m_refs = 1;
    CDirectInput* m_parent;
    EDeviceKind m_kind;
    bool m_formatSet = false;
    bool m_acquired = false;
    DWORD m_coop = DISCL_BACKGROUND | DISCL_NONEXCLUSIVE;
    // Value of g_Sys.focusEpoch at the last acquire. For a foreground device, a difference means
    // that focus has been lost since.
    uint32_t m_epoch = 0;
    // Motion totals up to which this device has already reported.
    int64_t m_seenX = 0, m_seenY = 0, m_seenZ = 0;

  public:
    // Presses before now are not reported (acquire, focus loss).
    void ForgetPresses() {
        memcpy(m_seenKeyPresses, g_Sys.scancodePresses, sizeof m_seenKeyPresses);
        memcpy(m_seenButtonPresses, g_Sys.buttonPresses, sizeof m_seenButtonPresses);
    }

  private:
    uint32_t m_seenKeyPresses[SDL_NUM_SCANCODES] = {};
    uint32_t m_seenButtonPresses[4] = {};
    SDL_Joystick* m_joy;
    int m_axes = 0, m_buttons = 0, m_povs = 0;
    LONG m_rangeMin[kMaxAxes];
    LONG m_rangeMax[kMaxAxes];
};

// Live devices, so that a focus loss can drop the presses they have not read yet.
constexpr int kMaxDevices = 16;
// Entries are plain pointers without a reference. The destructor must clear its slot, or the next
// focus loss would call into a deleted object.
CDInputDevice* g_devices[kMaxDevices] = {};

class CDirectInput final : public IDirectInput8A {
  public:
    ~CDirectInput() override {
        // Devices hold a reference on this object, so the destructor cannot run until the last of
        // them has closed its joystick and released it. The subsystem therefore outlives the
        // handles opened from it.
        if (m_joystickInit) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == kIID_IUnknown || riid == IID_IDirectInput8A) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        ULONG n = --m_refs;
        if (n == 0) delete this;
        return n;
    }
    HRESULT CreateDevice(REFGUID guid, IDirectInputDevice8A** device, LPUNKNOWN outer) override;
    HRESULT EnumDevices(DWORD devType, LPDIENUMDEVICESCALLBACKA cb, LPVOID ref,
                        DWORD flags) override;

  private:
    // The joystick subsystem stays up while this object lives, so that instance ids handed out
    // by EnumDevices stay valid for CreateDevice.
    bool InitJoysticks() {
        // Success is remembered, so one SDL_InitSubSystem is paired with the one quit in the
        // destructor. A failure leaves the flag false and the next call tries again.
        if (!m_joystickInit) m_joystickInit = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
        return m_joystickInit;
    }
    ULONG m_refs = 1;
    bool m_joystickInit = false;
};

CDInputDevice::CDInputDevice(CDirectInput* parent, EDeviceKind kind, SDL_Joystick* joy)
    : m_parent(parent), m_kind(kind), m_joy(joy) {
    // Keeps the parent alive even if the caller releases the DirectInput interface before the
    // device.
    m_parent->AddRef();
    for (CDInputDevice*& d : g_devices)
        if (!d) {
            d = this;
            break;
        }
    // SDL answers with a negative number on error, which becomes 0 here, and a large pad is cut to
    // what DIJOYSTATE holds: 40 buttons count as 32. Mouse and keyboard pass no handle and keep
    // counts of 0.
    if (m_joy) {
        m_axes = SDL_JoystickNumAxes(m_joy);
        m_buttons = SDL_JoystickNumButtons(m_joy);
        m_povs = SDL_JoystickNumHats(m_joy);
        if (m_axes > kMaxAxes) m_axes = kMaxAxes;
        if (m_axes < 0) m_axes = 0;
        if (m_buttons > kMaxButtons) m_buttons = kMaxButtons;
        if (m_buttons < 0) m_buttons = 0;
        if (m_povs > kMaxPovs) m_povs = kMaxPovs;
        if (m_povs < 0) m_povs = 0;
    }
    for (int i = 0; i < kMaxAxes; ++i) {
        m_rangeMin[i] = 0; // DirectInput's default axis range
        m_rangeMax[i] = 65535;
    }
}

CDInputDevice::~CDInputDevice() {
    for (CDInputDevice*& d : g_devices)
        if (d == this) d = nullptr;
    if (m_joy) SDL_JoystickClose(m_joy);
    // This has to come last. It may delete the parent and shut the joystick subsystem down, so the
    // joystick must be closed by then.
    m_parent->Release();
}

HRESULT CDInputDevice::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == kIID_IUnknown || riid == IID_IDirectInputDevice8A) {
        *ppv = this;
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

// Clears the acquired flag as it detects the loss, so a loss is reported once. The first Poll or
// GetDeviceState afterwards returns DIERR_INPUTLOST, and later ones return DIERR_NOTACQUIRED until
// the device is acquired again. A device that is not acquired has nothing to lose and gives false.
bool CDInputDevice::CheckLost() {
    if (!m_acquired) return false;
    bool lost = false;
    if ((m_coop & DISCL_FOREGROUND) && m_epoch != g_Sys.focusEpoch) lost = true;
    if (m_kind == KIND_JOYSTICK && !SDL_JoystickGetAttached(m_joy)) lost = true;
    if (lost) m_acquired = false;
    return lost;
}

// Calls back once per object whose type passes the filter, and ends early, still with DI_OK, when
// the callback returns DIENUM_STOP. The offsets are positions in the state structure
// GetDeviceState fills, and a controller axis offset or id given out here is what AxisByObject
// accepts back in a range property.
HRESULT CDInputDevice::EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKA cb, LPVOID ref, DWORD flags) {
    if (!cb) return DIERR_INVALIDPARAM;
    static const GUID* const kAxisGuid[kMaxAxes] = {&GUID_XAxis,  &GUID_YAxis,  &GUID_ZAxis,
                                                    &GUID_RxAxis, &GUID_RyAxis, &GUID_RzAxis,
                                                    &GUID_Slider, &GUID_Slider};
    // The low byte of the flags selects object types. DIDFT_ALL is zero and so has to be compared
    // for, since a bit test against it would match nothing.
    DWORD want = flags & 0xFF;
    auto wanted = [&](DWORD type) { return want == DIDFT_ALL || (want & type) != 0; };
    auto emit = [&](const GUID& g, DWORD ofs, DWORD type, const char* name) {
        DIDEVICEOBJECTINSTANCEA o = {};
        o.dwSize = sizeof(o);
        o.guidType = g;
        o.dwOfs = ofs;
        o.dwType = type;
        snprintf(o.tszName, sizeof(o.tszName), "%s", name);
        return cb(&o, ref) != DIENUM_STOP;
    };
    char name[32];
    if (m_kind == KIND_JOYSTICK) {
        if (wanted(DIDFT_ABSAXIS))
            for (int i = 0; i < m_axes; ++i) {
                snprintf(name, sizeof(name), "Axis %d", i);
                // The eight axes are consecutive LONGs at the start of DIJOYSTATE, so axis i lies
                // at i * 4: axis 5, lRz, is at 20 and the first slider at 24.
                if (!emit(*kAxisGuid[i], (DWORD)i * 4, DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(i), name))
                    return DI_OK;
            }
        if (wanted(DIDFT_POV))
            for (int i = 0; i < m_povs; ++i) {
                snprintf(name, sizeof(name), "Hat %d", i);
                if (!emit(GUID_POV, offsetof(DIJOYSTATE, rgdwPOV) + (DWORD)i * 4,
                          DIDFT_POV | DIDFT_MAKEINSTANCE(i), name))
                    return DI_OK;
            }
        if (wanted(DIDFT_PSHBUTTON))
            for (int i = 0; i < m_buttons; ++i) {
                snprintf(name, sizeof(name), "Button %d", i);
                if (!emit(GUID_Button, offsetof(DIJOYSTATE, rgbButtons) + (DWORD)i,
                          DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(i), name))
                    return DI_OK;
            }
    } else if (m_kind == KIND_MOUSE) {
        static const char* const kMouseAxis[3] = {"X", "Y", "Wheel"};
        if (wanted(DIDFT_RELAXIS))
            for (int i = 0; i < 3; ++i)
                if (!emit(*kAxisGuid[i], (DWORD)i * 4, DIDFT_RELAXIS | DIDFT_MAKEINSTANCE(i),
                          kMouseAxis[i]))
                    return DI_OK;
        if (wanted(DIDFT_PSHBUTTON))
            for (int i = 0; i < 4; ++i) {
                snprintf(name, sizeof(name), "Button %d", i);
                // The buttons follow three 4-byte axes in DIMOUSESTATE, which puts the first at
                // offset 12.
                if (!emit(GUID_Button, 12 + (DWORD)i, DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(i),
                          name))
                    return DI_OK;
            }
    }
    return DI_OK;
}

// Accepts either form of address. By offset, 8 means axis 2. By id, the type must contain an axis
// bit and the instance number must equal the index, so the id of button 2 does not match axis 2.
// Indices from m_axes up are not found, even though DIJOYSTATE has a field for them.
int CDInputDevice::AxisByObject(const DIPROPHEADER* h) const {
    for (int i = 0; i < m_axes; ++i) {
        if (h->dwHow == DIPH_BYOFFSET && h->dwObj == (DWORD)i * 4) return i;
        if (h->dwHow == DIPH_BYID && (DIDFT_GETTYPE(h->dwObj) & DIDFT_AXIS) &&
            DIDFT_GETINSTANCE(h->dwObj) == i)
            return i;
    }
    return -1;
}

HRESULT CDInputDevice::GetProperty(REFGUID prop, LPDIPROPHEADER header) {
    if (!header || header->dwHeaderSize != sizeof(DIPROPHEADER)) return DIERR_INVALIDPARAM;
    if (!(prop == DIPROP_RANGE)) return DIERR_UNSUPPORTED;
    if (m_kind != KIND_JOYSTICK) return DIERR_UNSUPPORTED;
    // A whole-device query is refused because the axes can have different ranges, so there need
    // not be a single answer.
    if (header->dwSize != sizeof(DIPROPRANGE) || header->dwHow == DIPH_DEVICE)
        return DIERR_INVALIDPARAM;
    int axis = AxisByObject(header);
    if (axis < 0) return DIERR_OBJECTNOTFOUND;
    // The header is the first member of DIPROPRANGE, and dwSize has been checked above, so the
    // caller's structure has room for the two limits.
    DIPROPRANGE* r = reinterpret_cast<DIPROPRANGE*>(header);
    r->lMin = m_rangeMin[axis];
    r->lMax = m_rangeMax[axis];
    return DI_OK;
}

HRESULT CDInputDevice::SetProperty(REFGUID prop, LPCDIPROPHEADER header) {
    if (!header || header->dwHeaderSize != sizeof(DIPROPHEADER)) return DIERR_INVALIDPARAM;
    if (!(prop == DIPROP_RANGE)) return DIERR_UNSUPPORTED;
    if (m_kind != KIND_JOYSTICK) return DIERR_UNSUPPORTED;
    if (header->dwSize != sizeof(DIPROPRANGE)) return DIERR_INVALIDPARAM;
    if (m_acquired) return DIERR_ACQUIRED;
    const DIPROPRANGE* r = reinterpret_cast<const DIPROPRANGE*>(header);
    // Keeps the minimum strictly below the maximum, so the span that ReadJoystick scales by is
    // always positive.
    if (r->lMin >= r->lMax) return DIERR_INVALIDPARAM;
    if (header->dwHow == DIPH_DEVICE) {
        if (header->dwObj != 0) return DIERR_INVALIDPARAM;
        // Sets all eight entries, including those for axes the controller lacks. ReadJoystick
        // skips those, so the extra values have no effect.
        for (int i = 0; i < kMaxAxes; ++i) {
            m_rangeMin[i] = r->lMin;
            m_rangeMax[i] = r->lMax;
        }
        return DI_OK;
    }
    int axis = AxisByObject(header);
    if (axis < 0) return DIERR_OBJECTNOTFOUND;
    m_rangeMin[axis] = r->lMin;
    m_rangeMax[axis] = r->lMax;
    return DI_OK;
}

// Takes the current totals, counters and epoch as the starting point, so the first read reports no
// motion or taps from before. Keys and buttons that are still held do show as down. Acquiring
// twice returns DI_NOEFFECT and leaves those marks alone.
HRESULT CDInputDevice::Acquire() {
    if (!m_formatSet) return DIERR_INVALIDPARAM;
    // Drops an acquisition that has already been lost. Without this the next line would answer
    // DI_NOEFFECT, and a caller that regained focus could not acquire again before a read had
    // reported the loss.
    CheckLost();
    if (m_acquired) return DI_NOEFFECT;
    // This refusal lasts until a focus-gained event or DInputResetInputState sets the flag again,
    // so a caller can simply retry.
    if ((m_coop & DISCL_FOREGROUND) && !g_Sys.focused) return DIERR_OTHERAPPHASPRIO;
    if (m_kind == KIND_JOYSTICK && !SDL_JoystickGetAttached(m_joy)) return DIERR_UNPLUGGED;
    m_acquired = true;
    m_epoch = g_Sys.focusEpoch;
    m_seenX = g_Sys.motionX;
    m_seenY = g_Sys.motionY;
    m_seenZ = g_Sys.motionZ;
    ForgetPresses();
    return DI_OK;
}

HRESULT CDInputDevice::Unacquire() {
    if (!m_acquired) return DI_NOEFFECT;
    m_acquired = false;
    return DI_OK;
}

HRESULT CDInputDevice::Poll() {
    if (CheckLost()) return DIERR_INPUTLOST;
    if (!m_acquired) return DIERR_NOTACQUIRED;
    if (m_kind != KIND_JOYSTICK) return DI_NOEFFECT;
    // Refreshes the values SDL holds for opened joysticks. GetDeviceState reads those values
    // without updating them, so a caller that wants fresh controller data polls first.
    SDL_JoystickUpdate();
    return DI_OK;
}

// Fills the whole structure from the values SDL holds at the moment. Missing axes and buttons read
// 0 and missing hats read centred.
void CDInputDevice::ReadJoystick(DIJOYSTATE* st) const {
    memset(st, 0, sizeof(*st));
    LONG* axes[kMaxAxes] = {&st->lX,  &st->lY,  &st->lZ,           &st->lRx,
                            &st->lRy, &st->lRz, &st->rglSlider[0], &st->rglSlider[1]};
    for (int i = 0; i < kMaxAxes; ++i) {
        if (i >= m_axes) continue; // objects the device lacks read 0
        // -32768..32767 onto the axis range, ends included.
        int64_t v = (int64_t)SDL_JoystickGetAxis(m_joy, i) + 32768;
        // The span is taken in 64 bits because the difference of two LONGs can exceed 32 bits, as
        // can its product with v. Adding 32767 before dividing rounds to nearest. With a range of
        // -1000 to 1000 the span is 2000: raw 0 gives v = 32768, the quotient is 1000 and the
        // result 0, while raw 32767 gives v = 65535 and exactly 1000.
        int64_t span = (int64_t)m_rangeMax[i] - m_rangeMin[i];
        *axes[i] = (LONG)(m_rangeMin[i] + (v * span + 32767) / 65535);
    }
    for (int i = 0; i < kMaxPovs; ++i) {
        // This value means centred. Otherwise a hat is given in hundredths of a degree clockwise
        // from up, so right is 9000. A combination not listed below also stays centred.
        st->rgdwPOV[i] = 0xFFFFFFFF;
        if (i >= m_povs) continue;
        switch (SDL_JoystickGetHat(m_joy, i)) {
        case SDL_HAT_UP:
            st->rgdwPOV[i] = 0;
            break;
        case SDL_HAT_RIGHTUP:
            st->rgdwPOV[i] = 4500;
            break;
        case SDL_HAT_RIGHT:
            st->rgdwPOV[i] = 9000;
            break;
        case SDL_HAT_RIGHTDOWN:
            st->rgdwPOV[i] = 13500;
            break;
        case SDL_HAT_DOWN:
            st->rgdwPOV[i] = 18000;
            break;
        case SDL_HAT_LEFTDOWN:
            st->rgdwPOV[i] = 22500;
            break;
        case SDL_HAT_LEFT:
            st->rgdwPOV[i] = 27000;
            break;
        case SDL_HAT_LEFTUP:
            st->rgdwPOV[i] = 31500;
            break;
        default:
            break;
        }
    }
    for (int i = 0; i < m_buttons; ++i)
        st->rgbButtons[i] = SDL_JoystickGetButton(m_joy, i) ? 0x80 : 0;
}

HRESULT CDInputDevice::GetDeviceState(DWORD cbData, LPVOID data) {
    // Bad arguments are rejected before CheckLost, so such a call does not use up the one report
    // of lost input.
    if (!data || !m_formatSet || cbData != StateSize()) return DIERR_INVALIDPARAM;
    if (CheckLost()) return DIERR_INPUTLOST;
    if (!m_acquired) return DIERR_NOTACQUIRED;
    switch (m_kind) {
    case KIND_KEYBOARD: {
        BYTE* keys = static_cast<BYTE*>(data);
        memset(keys, 0, 256);
        int n = 0;
        const SKeyMapEntry* map = KeymapEntries(&n);
        for (int i = 0; i < n; ++i) {
            const int sc = map[i].sdlScancode;
            // A key is down if it is held now or its press count has moved since this device last
            // read. If a tap takes the count from 7 to 8 and is released before the read, a device
            // that has seen 7 reports the key down once, stores 8, and reports it up next time.
            if (g_Sys.scancodeDown[sc] || g_Sys.scancodePresses[sc] != m_seenKeyPresses[sc])
                keys[map[i].dik] = 0x80;
        }
        // Done after the loop, not within it, because two map entries could share a scancode and
        // both must compare against the old count.
        memcpy(m_seenKeyPresses, g_Sys.scancodePresses, sizeof m_seenKeyPresses);
        break;
    }
    case KIND_MOUSE: {
        DIMOUSESTATE* st = static_cast<DIMOUSESTATE*>(data);
        st->lX = (LONG)(g_Sys.motionX - m_seenX);
        st->lY = (LONG)(g_Sys.motionY - m_seenY);
        st->lZ = (LONG)(g_Sys.motionZ - m_seenZ);
        // Moving the marks makes the motion relative to the previous read, so a second read with
        // no events in between gives 0.
        m_seenX = g_Sys.motionX;
        m_seenY = g_Sys.motionY;
        m_seenZ = g_Sys.motionZ;
        for (int b = 0; b < 4; ++b)
            st->rgbButtons[b] =
                (g_Sys.mouseButtons[b] || g_Sys.buttonPresses[b] != m_seenButtonPresses[b]) ? 0x80
                                                                                            : 0;
        memcpy(m_seenButtonPresses, g_Sys.buttonPresses, sizeof m_seenButtonPresses);
        break;
    }
    case KIND_JOYSTICK:
        ReadJoystick(static_cast<DIJOYSTATE*>(data));
        break;
    }
    return DI_OK;
}

// Must succeed before Acquire or GetDeviceState will work. Once a format has been accepted it
// stays set, and a later rejected one does not undo it.
HRESULT CDInputDevice::SetDataFormat(LPCDIDATAFORMAT format) {
    if (!format || format->dwSize != sizeof(DIDATAFORMAT)) return DIERR_INVALIDPARAM;
    if (m_acquired) return DIERR_ACQUIRED;
    // Only the standard format of each device kind exists here.
    if (format->dwDataSize != StateSize()) return DIERR_INVALIDPARAM;
    m_formatSet = true;
    return DI_OK;
}

HRESULT CDInputDevice::SetCooperativeLevel(HWND hwnd, DWORD flags) {
    if (!hwnd) return E_HANDLE;
    bool excl = flags & DISCL_EXCLUSIVE, nonexcl = flags & DISCL_NONEXCLUSIVE;
    bool fg = flags & DISCL_FOREGROUND, bg = flags & DISCL_BACKGROUND;
    // Exactly one flag of each pair is required: neither or both is an error.
    if (excl == nonexcl || fg == bg) return DIERR_INVALIDPARAM;
    if (m_acquired) return DIERR_ACQUIRED;
    m_coop = flags;
    return DI_OK;
}

// The output is nulled before anything can fail, so an error never leaves a stale pointer behind.
// On success the caller owns the device's single reference.
HRESULT CDirectInput::CreateDevice(REFGUID guid, IDirectInputDevice8A** device, LPUNKNOWN outer) {
    if (!device) return E_POINTER;
    *device = nullptr;
    if (outer) return DIERR_NOAGGREGATION;
    if (g_FailCreate.active && g_FailCreate.guid == guid) return g_FailCreate.hr;
    if (guid == GUID_SysMouse) {
        *device = new CDInputDevice(this, KIND_MOUSE, nullptr);
        return DI_OK;
    }
    if (guid == GUID_SysKeyboard) {
        *device = new CDInputDevice(this, KIND_KEYBOARD, nullptr);
        return DI_OK;
    }
    if (!IsJoyInstance(guid) || !InitJoysticks()) return DIERR_DEVICENOTREG;
    // SDL indices shift as controllers come and go, whereas the instance id inside the GUID does
    // not, so the current index is looked up afresh. A controller unplugged since it was
    // enumerated ends in DIERR_DEVICENOTREG.
    int n = SDL_NumJoysticks();
    for (int i = 0; i < n; ++i) {
        if ((uint32_t)SDL_JoystickGetDeviceInstanceID(i) != guid.Data1) continue;
        SDL_Joystick* joy = SDL_JoystickOpen(i);
        if (!joy) return DIERR_DEVICENOTREG;
        *device = new CDInputDevice(this, KIND_JOYSTICK, joy);
        return DI_OK;
    }
    return DIERR_DEVICENOTREG;
}

// The order is mouse, keyboard, then controllers, and a callback that returns DIENUM_STOP ends the
// listing with DI_OK. The filter may be a device class or a specific device type. Joysticks are
// initialised only when controllers are asked for, and a failure there just means none are listed.
HRESULT CDirectInput::EnumDevices(DWORD devType, LPDIENUMDEVICESCALLBACKA cb, LPVOID ref,
                                  DWORD flags) {
    if (!cb) return DIERR_INVALIDPARAM;
    bool all = devType == DI8DEVCLASS_ALL;
    bool mouse = all || devType == DI8DEVCLASS_POINTER || devType == DI8DEVTYPE_MOUSE;
    bool keyboard = all || devType == DI8DEVCLASS_KEYBOARD || devType == DI8DEVTYPE_KEYBOARD;
    bool games = all || devType == DI8DEVCLASS_GAMECTRL ||
                 (devType >= DI8DEVTYPE_JOYSTICK && devType <= DI8DEVTYPE_1STPERSON);
    DIDEVICEINSTANCEA inst;
    auto system = [&](REFGUID g, DWORD type, const char* name) {
        // The same record is reused for each callback, so it is cleared first to keep a longer
        // earlier name or other old fields from showing through.
        memset(&inst, 0, sizeof(inst));
        inst.dwSize = sizeof(inst);
        inst.guidInstance = g;
        inst.guidProduct = g;
        inst.dwDevType = type;
        snprintf(inst.tszInstanceName, sizeof(inst.tszInstanceName), "%s", name);
        snprintf(inst.tszProductName, sizeof(inst.tszProductName), "%s", name);
        return cb(&inst, ref) != DIENUM_STOP;
    };
    if (mouse && !system(GUID_SysMouse, DI8DEVTYPE_MOUSE | (1 << 8), "Mouse")) return DI_OK;
    if (keyboard && !system(GUID_SysKeyboard, DI8DEVTYPE_KEYBOARD | (4 << 8), "Keyboard"))
        return DI_OK;
    if (!games || !InitJoysticks()) return DI_OK;
    int n = SDL_NumJoysticks();
    for (int i = 0; i < n; ++i) {
        DWORD type = DI8DEVTYPE_JOYSTICK;
        switch (SDL_JoystickGetDeviceType(i)) {
        case SDL_JOYSTICK_TYPE_GAMECONTROLLER:
            type = DI8DEVTYPE_GAMEPAD;
            break;
        case SDL_JOYSTICK_TYPE_WHEEL:
            type = DI8DEVTYPE_DRIVING;
            break;
        case SDL_JOYSTICK_TYPE_FLIGHT_STICK:
            type = DI8DEVTYPE_FLIGHT;
            break;
        default:
            break;
        }
        // Class values are smaller than the DI8DEVTYPE values, so this narrows the list only when
        // one specific type was requested. Asking for DI8DEVTYPE_GAMEPAD skips wheels, while
        // DI8DEVCLASS_GAMECTRL keeps both.
        if (devType >= DI8DEVTYPE_JOYSTICK && devType != type) continue;
        memset(&inst, 0, sizeof(inst));
        inst.dwSize = sizeof(inst);
        inst.guidInstance = JoyInstanceGuid(SDL_JoystickGetDeviceInstanceID(i));
        // Product identifier as DirectInput builds it: vendor and product, then "PIDVID".
        inst.guidProduct = {(uint32_t)SDL_JoystickGetDeviceVendor(i) |
                                ((uint32_t)SDL_JoystickGetDeviceProduct(i) << 16),
                            0,
                            0,
                            {0, 0, 'P', 'I', 'D', 'V', 'I', 'D'}};
        inst.dwDevType = type | (2 << 8) | DIDEVTYPE_HID;
        const char* name = SDL_JoystickNameForIndex(i);
        CopyNameCp932(inst.tszProductName, sizeof(inst.tszProductName), name ? name : "Joystick");
        memcpy(inst.tszInstanceName, inst.tszProductName, sizeof(inst.tszInstanceName));
        if (cb(&inst, ref) == DIENUM_STOP) break;
    }
    (void)flags; // every listed controller is attached
    return DI_OK;
}

} // namespace

HRESULT WINAPI DirectInput8Create(HINSTANCE, DWORD version, REFIID riid, LPVOID* out,
                                  LPUNKNOWN outer) {
    if (!out) return DIERR_INVALIDPARAM;
    *out = nullptr;
    // The version must match exactly: lower values are reported as too old and higher ones as too
    // new.
    if (version < DIRECTINPUT_VERSION) return DIERR_OLDDIRECTINPUTVERSION;
    if (version > DIRECTINPUT_VERSION) return DIERR_BETADIRECTINPUTVERSION;
    if (outer) return DIERR_NOAGGREGATION;
    if (!(riid == IID_IDirectInput8A)) return DIERR_NOINTERFACE;
    *out = static_cast<IDirectInput8A*>(new CDirectInput());
    return DI_OK;
}

// The one place where key, button, motion and focus events enter the shared record. It has to see
// them in the order they occurred, since a press counts only if the key was up before.
void DInputFeedSdlEvent(const SDL_Event& ev) {
    switch (ev.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        int sc = ev.key.keysym.scancode;
        if (sc < 0 || sc >= SDL_NUM_SCANCODES) break;
        // Key repeat sends further key-down events while the key is held. Testing the old state
        // before overwriting it makes a long press count once.
        if (ev.type == SDL_KEYDOWN && !g_Sys.scancodeDown[sc]) ++g_Sys.scancodePresses[sc];
        g_Sys.scancodeDown[sc] = ev.type == SDL_KEYDOWN;
        break;
    }
    case SDL_MOUSEMOTION:
        g_Sys.motionX += ev.motion.xrel;
        g_Sys.motionY += ev.motion.yrel;
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        int b = -1;
        // SDL numbers the middle button before the right one, while DirectInput puts right second
        // and middle third, so the number cannot be used as an index. Other buttons are ignored.
        switch (ev.button.button) {
        case SDL_BUTTON_LEFT:
            b = 0;
            break;
        case SDL_BUTTON_RIGHT:
            b = 1;
            break;
        case SDL_BUTTON_MIDDLE:
            b = 2;
            break;
        case SDL_BUTTON_X1:
            b = 3;
            break;
        default:
            break;
        }
        if (b < 0) break;
        if (ev.type == SDL_MOUSEBUTTONDOWN && !g_Sys.mouseButtons[b]) ++g_Sys.buttonPresses[b];
        g_Sys.mouseButtons[b] = ev.type == SDL_MOUSEBUTTONDOWN ? 0x80 : 0;
        break;
    }
    case SDL_MOUSEWHEEL: {
        int y = ev.wheel.y;
        // SDL negates the wheel values when the direction is flipped, so negating them again gives
        // both kinds of device the same sign.
        if (ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
        // Windows counts 120 units per wheel notch, so two notches towards the user add -240.
        g_Sys.motionZ += (int64_t)y * 120;
        break;
    }
    case SDL_WINDOWEVENT:
        // Checking the flag makes repeated loss events bump the epoch once until focus has
        // returned.
        if (ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST && g_Sys.focused) {
            g_Sys.focused = false;
            ++g_Sys.focusEpoch;
            // Keys held while the focus goes are not seen being released, and presses not read
            // yet belong to the time before.
            memset(g_Sys.scancodeDown, 0, sizeof(g_Sys.scancodeDown));
            memset(g_Sys.mouseButtons, 0, sizeof(g_Sys.mouseButtons));
            // This matters for background devices, which stay acquired through a focus loss and
            // would otherwise report those old presses on their next read. Foreground devices take
            // new marks in Acquire anyway.
            for (CDInputDevice* d : g_devices)
                if (d) d->ForgetPresses();
        } else if (ev.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
            g_Sys.focused = true;
        }
        break;
    default:
        break;
    }
}

// Releases held keys and buttons and assumes focus. Press counters, motion totals and the epoch
// keep their values, so the marks devices hold against them remain comparable.
void DInputResetInputState() {
    memset(g_Sys.scancodeDown, 0, sizeof(g_Sys.scancodeDown));
    memset(g_Sys.mouseButtons, 0, sizeof(g_Sys.mouseButtons));
    g_Sys.focused = true;
}

// Looks at keys held right now and ignores the press counters, so a tap already released is not
// seen. It needs no device and does not disturb what devices will read.
bool DInputIsVkDown(int vk) {
    int n = 0;
    const SKeyMapEntry* map = KeymapEntries(&n);
    for (int i = 0; i < n; ++i) {
        if (!g_Sys.scancodeDown[map[i].sdlScancode]) continue;
        // A held key answers both to the code in its map entry and to the one KeymapMessageVk
        // gives for it. The loop goes on past entries that do not match, since several keys may
        // lead to the same code.
        if (map[i].vk == vk || KeymapMessageVk(map[i].vk) == vk) return true;
    }
    return false;
}

// A null GUID switches the forced failure off. Another GUID replaces the previous one, so one kind
// of device can be made to fail at a time.
void DInputTestFailCreate(const GUID* guid, HRESULT hr) {
    g_FailCreate.active = guid != nullptr;
    if (guid) g_FailCreate.guid = *guid;
    g_FailCreate.hr = hr;
}
