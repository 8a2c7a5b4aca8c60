/*
 * Checks the DirectInput 8 interface built on SDL, and the key tables behind it, by feeding
 * made-up SDL events and virtual game controllers and reading the device state back. Events reach
 * the devices through DInputFeedSdlEvent, either directly or by way of the SDL queue, and come out
 * again through GetDeviceState. A device has to be created, given a data format and cooperative
 * level and then acquired before it can be read, and several tests break that order on purpose.
 * The input state outlives a single device, so the fixture resets it before each test that uses
 * it.
 */
#include "platform/dinput.h"
#include "platform/keymap.h"
#include "platform/window_handle.h"
#include <SDL2/SDL.h>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// Sets just the type and the scancode. The key symbol stays zero, so a key is identified here by
// its physical position and not by the layout of the machine running the test.
SDL_Event KeyEvent(SDL_Scancode sc, bool down) {
    SDL_Event ev = {};
    ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    ev.key.keysym.scancode = sc;
    return ev;
}

SDL_Event FocusEvent(bool gained) {
    SDL_Event ev = {};
    ev.type = SDL_WINDOWEVENT;
    ev.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
    return ev;
}

// Events through the SDL queue, as the message pump takes them.
void PushAndPump(const SDL_Event& ev) {
    // SDL_PushEvent takes a non-const pointer, hence the copy.
    SDL_Event copy = ev;
    ASSERT_EQ(SDL_PushEvent(&copy), 1) << SDL_GetError();
    SDL_Event got;
    // Empties the queue, so other events that SDL had waiting are fed along with the pushed one.
    while (SDL_PollEvent(&got))
        DInputFeedSdlEvent(got);
}

// Starts the SDL event and joystick parts, clears the shared input state and creates the
// DirectInput object. Create hands out devices that the test itself has to release.
class DInputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS | SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        // Keys or buttons left down by an earlier test would otherwise show up in this one.
        DInputResetInputState();
        ASSERT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8A,
                                     (LPVOID*)&m_di, nullptr),
                  DI_OK);
    }
    void TearDown() override {
        // Lifts a failure that DeviceSetUpErrors may have set up, so that it cannot reach the next
        // test, even when an assertion ended the test early.
        DInputTestFailCreate(nullptr, S_OK);
        if (m_di) m_di->Release();
        // Counts down because detaching a joystick moves the device indices above it. Counting up
        // would skip the one that slides into the freed place.
        for (int i = SDL_NumJoysticks() - 1; i >= 0; --i)
            if (SDL_JoystickIsVirtual(i)) SDL_JoystickDetachVirtual(i);
        SDL_QuitSubSystem(SDL_INIT_EVENTS | SDL_INIT_JOYSTICK);
    }
    // Creates a device and brings it to the point where Acquire can succeed, but leaves that call
    // to the test. A null return means that creation failed, which callers check before going on.
    LPDIRECTINPUTDEVICE8 Create(REFGUID guid, const DIDATAFORMAT& fmt, DWORD coop) {
        LPDIRECTINPUTDEVICE8 dev = nullptr;
        EXPECT_EQ(m_di->CreateDevice(guid, &dev, nullptr), DI_OK);
        if (!dev) return nullptr;
        EXPECT_EQ(dev->SetDataFormat(&fmt), DI_OK);
        EXPECT_EQ(dev->SetCooperativeLevel(&m_wnd, coop), DI_OK);
        return dev;
    }
    LPDIRECTINPUT8 m_di = nullptr;
    // Serves as the window for SetCooperativeLevel; the tests pass its address and set nothing in
    // it.
    HWND__ m_wnd;
};

// Game controllers found by EnumDevices.
BOOL CALLBACK CollectDevices(LPCDIDEVICEINSTANCEA inst, LPVOID ref) {
    // The reference pointer carries the caller's vector. Each instance is copied into it, so the
    // test can look at the list after the enumeration has ended.
    auto* list = static_cast<std::vector<DIDEVICEINSTANCEA>*>(ref);
    list->push_back(*inst);
    return DIENUM_CONTINUE;
}

// Gives the enumerated axis a range of -1000 to 1000, addressing it by the object id from the
// enumeration. The device travels in the reference pointer.
BOOL CALLBACK SetRange(LPCDIDEVICEOBJECTINSTANCEA obj, LPVOID ref) {
    DIPROPRANGE r = {
        {sizeof(DIPROPRANGE), sizeof(DIPROPHEADER), obj->dwType, DIPH_BYID}, -1000, 1000};
    EXPECT_EQ(static_cast<LPDIRECTINPUTDEVICE8>(ref)->SetProperty(DIPROP_RANGE, &r.diph), DI_OK);
    return DIENUM_CONTINUE;
}

// Plugs in a virtual controller and returns its SDL device index, or a negative number on failure.
// The index is what SDL_JoystickOpen and SDL_JoystickDetachVirtual take later.
int AttachPad(const char* name, int axes, int buttons, int hats) {
    SDL_VirtualJoystickDesc desc = {};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = (Uint16)axes;
    desc.nbuttons = (Uint16)buttons;
    desc.nhats = (Uint16)hats;
    desc.name = name;
    return SDL_JoystickAttachVirtualEx(&desc);
}

} // namespace

// Each row changes one argument of an otherwise valid call. Version 0x0700 is older than the
// supported 0x0800 and 0x0900 newer, and the two get different error codes.
TEST(DInputCreate, RefusesWrongVersionInterfaceAndAggregation) {
    struct {
        DWORD version;
        const GUID* iid;
        bool outer;
        HRESULT expected;
    } cases[] = {
        {0x0700, &IID_IDirectInput8A, false, DIERR_OLDDIRECTINPUTVERSION},
        {0x0900, &IID_IDirectInput8A, false, DIERR_BETADIRECTINPUTVERSION},
        {0x0800, &IID_IDirectInputDevice8A, false, DIERR_NOINTERFACE},
        {0x0800, &IID_IDirectInput8A, true, DIERR_NOAGGREGATION},
    };
    for (const auto& c : cases) {
        // Set to a non-null value, so the check below shows that a refused call clears the output.
        LPVOID out = (LPVOID)1;
        // Any non-null outer pointer is a request for aggregation. This one is no real object, so
        // the call must refuse it without using it.
        IUnknown* outer = c.outer ? reinterpret_cast<IUnknown*>(&out) : nullptr;
        EXPECT_EQ(DirectInput8Create(nullptr, c.version, *c.iid, &out, outer), c.expected);
        EXPECT_EQ(out, nullptr);
    }
}

TEST_F(DInputTest, KeyboardReportsScanCodesOfJapaneseLayout) {
    LPDIRECTINPUTDEVICE8 kb =
        Create(GUID_SysKeyboard, c_dfDIKeyboard, DISCL_FOREGROUND | DISCL_NONEXCLUSIVE);
    ASSERT_NE(kb, nullptr);
    BYTE keys[256];
    // Reading before Acquire is an error, not an empty state.
    EXPECT_EQ(kb->GetDeviceState(sizeof(keys), keys), DIERR_NOTACQUIRED);
    ASSERT_EQ(kb->Acquire(), DI_OK);
    // A second Acquire changes nothing and says so with a success code of its own, while changing
    // the data format is refused until the device is released from acquisition.
    EXPECT_EQ(kb->Acquire(), DI_NOEFFECT);
    EXPECT_EQ(kb->SetDataFormat(&c_dfDIKeyboard), DIERR_ACQUIRED);
    // The size must match the 256 bytes of the keyboard format exactly; one byte short is refused.
    EXPECT_EQ(kb->GetDeviceState(255, keys), DIERR_INVALIDPARAM);

    // "@" sits on the US "[" key, the right Control key is E0-prefixed.
    PushAndPump(KeyEvent(SDL_SCANCODE_LEFTBRACKET, true));
    PushAndPump(KeyEvent(SDL_SCANCODE_RCTRL, true));
    PushAndPump(KeyEvent(SDL_SCANCODE_INTERNATIONAL3, true));
    ASSERT_EQ(kb->GetDeviceState(sizeof(keys), keys), DI_OK);
    EXPECT_EQ(keys[0x91], 0x80);
    // The E0 prefix becomes the high bit of the index: Control is 0x1D, so the right one is 0x9D.
    EXPECT_EQ(keys[0x9D], 0x80);
    EXPECT_EQ(keys[0x7D], 0x80);
    EXPECT_EQ(keys[0x1A], 0); // not the US reading of that key
    // Counting the bytes that are set catches a key reported in a second place, which the single
    // checks above would miss.
    int down = 0;
    for (BYTE k : keys)
        down += k != 0;
    EXPECT_EQ(down, 3);
    // The same events also feed a table of virtual keys. 0xC0 is the key carrying "@" here, 0x11
    // is Control on either side, and 0xA3 and 0xA2 are the right and left ones, so the last must
    // stay up.
    EXPECT_TRUE(DInputIsVkDown(0xC0));
    EXPECT_TRUE(DInputIsVkDown(0x11)); // generic Control from the right key
    EXPECT_TRUE(DInputIsVkDown(0xA3));
    EXPECT_FALSE(DInputIsVkDown(0xA2));

    PushAndPump(KeyEvent(SDL_SCANCODE_LEFTBRACKET, false));
    ASSERT_EQ(kb->GetDeviceState(sizeof(keys), keys), DI_OK);
    EXPECT_EQ(keys[0x91], 0);
    EXPECT_EQ(keys[0x9D], 0x80);
    kb->Release();
}

// Gives two keyboards the same events under different cooperative levels. Losing the focus takes
// the foreground one away, while the background one can still be read.
TEST_F(DInputTest, ForegroundDevicesLoseAcquisitionWithTheFocus) {
    LPDIRECTINPUTDEVICE8 fg =
        Create(GUID_SysKeyboard, c_dfDIKeyboard, DISCL_FOREGROUND | DISCL_NONEXCLUSIVE);
    LPDIRECTINPUTDEVICE8 bg =
        Create(GUID_SysKeyboard, c_dfDIKeyboard, DISCL_BACKGROUND | DISCL_NONEXCLUSIVE);
    ASSERT_TRUE(fg && bg);
    ASSERT_EQ(fg->Acquire(), DI_OK);
    ASSERT_EQ(bg->Acquire(), DI_OK);
    PushAndPump(KeyEvent(SDL_SCANCODE_SPACE, true));
    DInputFeedSdlEvent(FocusEvent(false));

    BYTE keys[256];
    // The loss is reported once as DIERR_INPUTLOST; after that the device is simply not acquired.
    // While the focus is elsewhere, acquiring it again is refused as well.
    EXPECT_EQ(fg->GetDeviceState(sizeof(keys), keys), DIERR_INPUTLOST);
    EXPECT_EQ(fg->GetDeviceState(sizeof(keys), keys), DIERR_NOTACQUIRED);
    EXPECT_EQ(fg->Acquire(), DIERR_OTHERAPPHASPRIO);
    ASSERT_EQ(bg->GetDeviceState(sizeof(keys), keys), DI_OK);
    EXPECT_EQ(keys[0x39], 0) << "a key held while the focus went must not stay down";

    DInputFeedSdlEvent(FocusEvent(true));
    // With the focus back the device has to be acquired explicitly before it can be read.
    EXPECT_EQ(fg->Acquire(), DI_OK);
    EXPECT_EQ(fg->GetDeviceState(sizeof(keys), keys), DI_OK);
    fg->Release();
    bg->Release();
}

// Motion and wheel values add up between reads and start again from zero after each one, while
// buttons report their current state.
TEST_F(DInputTest, MouseGivesMotionSinceLastReadButtonsAndWheel) {
    LPDIRECTINPUTDEVICE8 mouse =
        Create(GUID_SysMouse, c_dfDIMouse, DISCL_FOREGROUND | DISCL_NONEXCLUSIVE);
    ASSERT_NE(mouse, nullptr);
    SDL_Event ev = {};
    ev.type = SDL_MOUSEMOTION;
    ev.motion.xrel = 50;
    ev.motion.yrel = 50;
    DInputFeedSdlEvent(ev); // before the acquire: not counted
    ASSERT_EQ(mouse->Acquire(), DI_OK);
    ev.motion.xrel = 5;
    ev.motion.yrel = -3;
    DInputFeedSdlEvent(ev);
    // Fed twice to show that motion is summed: 2 · 5 = 10 and 2 · -3 = -6. The earlier 50 must not
    // appear in either.
    DInputFeedSdlEvent(ev);
    SDL_Event wheel = {};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = -1;
    DInputFeedSdlEvent(wheel);
    SDL_Event button = {};
    button.type = SDL_MOUSEBUTTONDOWN;
    button.button.button = SDL_BUTTON_RIGHT;
    DInputFeedSdlEvent(button);

    DIMOUSESTATE st;
    ASSERT_EQ(mouse->GetDeviceState(sizeof(st), &st), DI_OK);
    EXPECT_EQ(st.lX, 10);
    EXPECT_EQ(st.lY, -6);
    // One wheel step counts as 120, and a negative step gives -120.
    EXPECT_EQ(st.lZ, -120);
    EXPECT_EQ(st.rgbButtons[0], 0);
    EXPECT_EQ(st.rgbButtons[1], 0x80);
    ASSERT_EQ(mouse->GetDeviceState(sizeof(st), &st), DI_OK);
    EXPECT_EQ(st.lX, 0);
    EXPECT_EQ(st.lZ, 0);
    EXPECT_EQ(st.rgbButtons[1], 0x80);
    mouse->Release();
}

// Goes through creation and set-up with one thing wrong at a time: an unknown device, a missing or
// unsuitable data format, no window, and foreground combined with background.
TEST_F(DInputTest, DeviceSetUpErrors) {
    LPDIRECTINPUTDEVICE8 dev = nullptr;
    EXPECT_EQ(m_di->CreateDevice(GUID_Joystick, &dev, nullptr), DIERR_DEVICENOTREG);
    ASSERT_EQ(m_di->CreateDevice(GUID_SysMouse, &dev, nullptr), DI_OK);
    EXPECT_EQ(dev->Acquire(), DIERR_INVALIDPARAM) << "no data format yet";
    EXPECT_EQ(dev->SetDataFormat(&c_dfDIJoystick), DIERR_INVALIDPARAM);
    EXPECT_EQ(dev->SetCooperativeLevel(nullptr, DISCL_FOREGROUND | DISCL_NONEXCLUSIVE), E_HANDLE);
    EXPECT_EQ(
        dev->SetCooperativeLevel(&m_wnd, DISCL_FOREGROUND | DISCL_BACKGROUND | DISCL_NONEXCLUSIVE),
        DIERR_INVALIDPARAM);
    dev->Release();

    // Makes creation fail for the mouse only; the keyboard created below shows that other devices
    // are unaffected.
    DInputTestFailCreate(&GUID_SysMouse, DIERR_DEVICENOTREG);
    EXPECT_EQ(m_di->CreateDevice(GUID_SysMouse, &dev, nullptr), DIERR_DEVICENOTREG);
    // dev still held the address of the mouse released above, so null here means that the failed
    // call cleared it.
    EXPECT_EQ(dev, nullptr);
    ASSERT_EQ(m_di->CreateDevice(GUID_SysKeyboard, &dev, nullptr), DI_OK);
    dev->Release();
}

// Follows two virtual pads from enumeration through set-up and polling to unplugging. Sizes, order
// and instance ids are checked first, because the device is then created from the id found in the
// list.
TEST_F(DInputTest, GameControllersInStableOrderWithScaledAxes) {
    int first = AttachPad("Pad One", 2, 32, 1);
    int second = AttachPad("Pad Two", 6, 12, 0);
    ASSERT_GE(first, 0) << SDL_GetError();
    ASSERT_GE(second, 0) << SDL_GetError();

    std::vector<DIDEVICEINSTANCEA> found;
    ASSERT_EQ(m_di->EnumDevices(DI8DEVCLASS_GAMECTRL, CollectDevices, &found, DIEDFL_ATTACHEDONLY),
              DI_OK);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].dwSize, 580u);
    EXPECT_STREQ(found[0].tszProductName, "Pad One");
    EXPECT_STREQ(found[1].tszProductName, "Pad Two");
    EXPECT_EQ(GET_DIDEVICE_TYPE(found[0].dwDevType), DI8DEVTYPE_GAMEPAD);
    EXPECT_FALSE(found[0].guidInstance == found[1].guidInstance);
    // A second enumeration must return the same id for the same pad, so that an id kept from an
    // earlier one still finds its device.
    std::vector<DIDEVICEINSTANCEA> again;
    m_di->EnumDevices(DI8DEVCLASS_GAMECTRL, CollectDevices, &again, DIEDFL_ATTACHEDONLY);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_TRUE(again[0].guidInstance == found[0].guidInstance);

    LPDIRECTINPUTDEVICE8 pad =
        Create(found[0].guidInstance, c_dfDIJoystick, DISCL_BACKGROUND | DISCL_EXCLUSIVE);
    ASSERT_NE(pad, nullptr);
    ASSERT_EQ(pad->EnumObjects(SetRange, pad, DIDFT_AXIS), DI_OK);
    // Offset 4 is lY in the joystick state, so this reads back by offset what SetRange wrote by
    // object id.
    DIPROPRANGE range = {{sizeof(DIPROPRANGE), sizeof(DIPROPHEADER), 4, DIPH_BYOFFSET}, 0, 0};
    ASSERT_EQ(pad->GetProperty(DIPROP_RANGE, &range.diph), DI_OK);
    EXPECT_EQ(range.lMin, -1000);
    EXPECT_EQ(range.lMax, 1000);
    // A range whose two ends are equal leaves nothing to scale to and is refused.
    range.lMin = range.lMax = 5;
    EXPECT_EQ(pad->SetProperty(DIPROP_RANGE, &range.diph), DIERR_INVALIDPARAM);

    // A handle of the test's own, used to set the virtual axes, button and hat that the device
    // then reads.
    SDL_Joystick* joy = SDL_JoystickOpen(first);
    ASSERT_NE(joy, nullptr);
    struct {
        Sint16 raw;
        LONG scaled;
    } axes[] = {{-32768, -1000}, {0, 0}, {32767, 1000}, {16384, 500}};
    ASSERT_EQ(pad->Acquire(), DI_OK);
    for (const auto& a : axes) {
        SDL_JoystickSetVirtualAxis(joy, 0, a.raw);
        // The extra -1 keeps the mirrored value in 16 bits: -32768 becomes 32767 and 32767 becomes
        // -32768. It also turns 0 into -1, which is why lY is compared with a tolerance of 1.
        SDL_JoystickSetVirtualAxis(joy, 1, (Sint16)-a.raw - 1);
        // Button 31 is the last of the 32 the pad was given, so this tests the upper end of the
        // array.
        SDL_JoystickSetVirtualButton(joy, 31, 1);
        SDL_JoystickSetVirtualHat(joy, 0, SDL_HAT_LEFT);
        // Values set on the virtual joystick are picked up by Poll, so it comes before each read.
        ASSERT_EQ(pad->Poll(), DI_OK);
        DIJOYSTATE st;
        ASSERT_EQ(pad->GetDeviceState(sizeof(st), &st), DI_OK);
        EXPECT_EQ(st.lX, a.scaled) << a.raw;
        EXPECT_NEAR(st.lY, -a.scaled, 1) << a.raw;
        EXPECT_EQ(st.lZ, 0) << "an axis the pad lacks reads 0";
        EXPECT_EQ(st.rgbButtons[31], 0x80);
        EXPECT_EQ(st.rgbButtons[0], 0);
        // Directions are in hundredths of a degree clockwise from up, so left is 270 · 100. A hat
        // that is centred or missing reads 0xFFFFFFFF.
        EXPECT_EQ(st.rgdwPOV[0], 27000u);
        EXPECT_EQ(st.rgdwPOV[1], 0xFFFFFFFFu);
    }
    // The same range was refused above for its values; now the acquired state is reported first.
    EXPECT_EQ(pad->SetProperty(DIPROP_RANGE, &range.diph), DIERR_ACQUIRED);

    // Unplugged: the poll reports the loss, the acquire that it is gone.
    SDL_JoystickClose(joy);
    ASSERT_EQ(SDL_JoystickDetachVirtual(first), 0);
    EXPECT_EQ(pad->Poll(), DIERR_INPUTLOST);
    EXPECT_EQ(pad->Acquire(), DIERR_UNPLUGGED);
    pad->Release();
}

TEST(Keymap, ModifierSidesAndMessageKeys) {
    EXPECT_EQ(KeymapVkFromScancode(SDL_SCANCODE_RSHIFT), 0xA1);
    // Messages carry the key without its side: right Shift 0xA1 becomes 0x10 and right Alt 0xA5
    // becomes 0x12, while other keys such as 0x41 pass through unchanged.
    EXPECT_EQ(KeymapMessageVk(0xA1), 0x10);
    EXPECT_EQ(KeymapMessageVk(0xA5), 0x12);
    EXPECT_EQ(KeymapMessageVk(0x41), 0x41);
    // A virtual key without a side has to pick one scancode on the way back, and Control picks the
    // left. Virtual key 0 maps to scancode 0, which is SDL_SCANCODE_UNKNOWN.
    EXPECT_EQ(KeymapScancodeFromVk(0x11), SDL_SCANCODE_LCTRL);
    EXPECT_EQ(KeymapScancodeFromVk(0x68), SDL_SCANCODE_KP_8);
    EXPECT_EQ(KeymapScancodeFromVk(0), 0);
    // Japanese keys by physical position.
    EXPECT_EQ(KeymapVkFromScancode(SDL_SCANCODE_APOSTROPHE), 186);
    EXPECT_EQ(KeymapVkFromScancode(SDL_SCANCODE_LEFTBRACKET), 192);
    EXPECT_EQ(KeymapVkFromScancode(SDL_SCANCODE_EQUALS), 222);
    EXPECT_EQ(KeymapVkFromScancode(SDL_SCANCODE_INTERNATIONAL3), 220);
    EXPECT_EQ(KeymapVkFromScancode(SDL_SCANCODE_INTERNATIONAL1), 226);
    EXPECT_EQ(KeymapVkFromScancode(SDL_SCANCODE_GRAVE), 25);
    EXPECT_EQ(KeymapVkFromScancode(SDL_SCANCODE_INTERNATIONAL4), 0x1C);
    EXPECT_EQ(KeymapVkFromScancode(SDL_SCANCODE_INTERNATIONAL5), 0x1D);
    // A scancode without an entry gives null, so a caller has to check before using the result.
    EXPECT_EQ(KeymapFindScancode(SDL_SCANCODE_AUDIOPLAY), nullptr);
}

// A key or button pressed and released between two reads would be lost if just the current state
// were kept. Such a press has to be held back for one read and then dropped, for the keyboard and
// the mouse alike.
TEST_F(DInputTest, PressLetGoBetweenTwoReadsCountsOnce) {
    LPDIRECTINPUTDEVICE8 kb =
        Create(GUID_SysKeyboard, c_dfDIKeyboard, DISCL_FOREGROUND | DISCL_NONEXCLUSIVE);
    LPDIRECTINPUTDEVICE8 mouse =
        Create(GUID_SysMouse, c_dfDIMouse, DISCL_FOREGROUND | DISCL_NONEXCLUSIVE);
    ASSERT_NE(kb, nullptr);
    ASSERT_NE(mouse, nullptr);
    // A tap before the acquire is not carried into it.
    PushAndPump(KeyEvent(SDL_SCANCODE_SPACE, true));
    PushAndPump(KeyEvent(SDL_SCANCODE_SPACE, false));
    ASSERT_EQ(kb->Acquire(), DI_OK);
    ASSERT_EQ(mouse->Acquire(), DI_OK);
    BYTE keys[256];
    ASSERT_EQ(kb->GetDeviceState(sizeof(keys), keys), DI_OK);
    EXPECT_EQ(keys[0x39], 0);

    SDL_Event click = {};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.button = SDL_BUTTON_LEFT;
    PushAndPump(KeyEvent(SDL_SCANCODE_SPACE, true));
    PushAndPump(KeyEvent(SDL_SCANCODE_SPACE, false));
    PushAndPump(click);
    click.type = SDL_MOUSEBUTTONUP;
    PushAndPump(click);
    DIMOUSESTATE ms;
    // The first read must show the press and the second must not, which proves that reading uses
    // it up.
    for (int read = 0; read < 2; ++read) {
        ASSERT_EQ(kb->GetDeviceState(sizeof(keys), keys), DI_OK);
        ASSERT_EQ(mouse->GetDeviceState(sizeof(ms), &ms), DI_OK);
        const BYTE want = read == 0 ? 0x80 : 0; // down for the one read, then up
        EXPECT_EQ(keys[0x39], want) << read;
        EXPECT_EQ(ms.rgbButtons[0], want) << read;
        EXPECT_EQ(ms.rgbButtons[1], 0);
    }
    // Held across reads it stays down, and its release is seen at once.
    PushAndPump(KeyEvent(SDL_SCANCODE_SPACE, true));
    // A key still held is not used up by a read, unlike the tap above.
    for (int read = 0; read < 2; ++read) {
        ASSERT_EQ(kb->GetDeviceState(sizeof(keys), keys), DI_OK);
        EXPECT_EQ(keys[0x39], 0x80);
    }
    // This press has already been reported, so its release must not leave it down for one more
    // read.
    PushAndPump(KeyEvent(SDL_SCANCODE_SPACE, false));
    ASSERT_EQ(kb->GetDeviceState(sizeof(keys), keys), DI_OK);
    EXPECT_EQ(keys[0x39], 0);
    kb->Release();
    mouse->Release();
}
