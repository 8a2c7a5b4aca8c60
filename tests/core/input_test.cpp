/*
 * Tests the way from raw devices to button bits. Synthetic SDL events, virtual pads,
 * window-message variables and faked system calls feed the input code; GetInputButtons turns them
 * into one mask, and GetRepeatButtonsAt turns held bits into timed pulses. Settings that decide
 * which devices exist must be in g_InputConfig before Start, while others, such as UseWheel and
 * the pad sensitivity, are changed between reads. The repeat tests pass their own clock values, so
 * they need no waiting, but they share g_anRepeatState and have to release or reset buttons
 * between runs.
 */
#include "input_fixture.h"
#include "core/settings.h"
#include "platform/keymap.h"
#include <vector>

namespace {

class InputTest : public InputFixture {};

// Pulse times (relative to the start) of a button held for `length` ms, sampled every 10 ms.
std::vector<DWORD> PulseTimes(DWORD bit, DWORD start, DWORD length) {
    // Both ends are sampled, so a length of 40 gives five samples. The repeat state stays as the
    // last sample left it; a later run with the same bit needs a release or reset in between to
    // count as a new press.
    std::vector<DWORD> times;
    for (DWORD t = 0; t <= length; t += 10)
        if (GetRepeatButtonsAt(bit, g_anRepeatState, start + t) & bit) times.push_back(t);
    return times;
}

} // namespace

TEST_F(InputTest, EachKeyGivesItsButtons) {
    ASSERT_TRUE(Start());
    struct {
        SDL_Scancode key;
        DWORD bits;
    } cases[] = {
        {SDL_SCANCODE_SPACE, BTN_DECIDE},
        {SDL_SCANCODE_RETURN, BTN_ENTER},
        {SDL_SCANCODE_KP_ENTER, BTN_ENTER},
        {SDL_SCANCODE_ESCAPE, BTN_MENU},
        {SDL_SCANCODE_LCTRL, BTN_CANCEL},
        {SDL_SCANCODE_RCTRL, BTN_CANCEL},
        {SDL_SCANCODE_KP_0, BTN_NUMPAD0},
        {SDL_SCANCODE_LSHIFT, BTN_SHIFT},
        {SDL_SCANCODE_RSHIFT, BTN_SHIFT},
        {SDL_SCANCODE_UP, BTN_UP},
        {SDL_SCANCODE_KP_8, BTN_UP},
        {SDL_SCANCODE_DOWN, BTN_DOWN},
        {SDL_SCANCODE_KP_2, BTN_DOWN},
        {SDL_SCANCODE_RIGHT, BTN_RIGHT},
        {SDL_SCANCODE_KP_6, BTN_RIGHT},
        {SDL_SCANCODE_LEFT, BTN_LEFT},
        {SDL_SCANCODE_KP_4, BTN_LEFT},
        {SDL_SCANCODE_X, BTN_CAMERA_DEC},
        {SDL_SCANCODE_Z, BTN_CAMERA_INC},
        {SDL_SCANCODE_PAGEUP, BTN_PAGE_UP},
        {SDL_SCANCODE_PAGEDOWN, BTN_PAGE_DOWN},
        {SDL_SCANCODE_LGUI, BTN_LWIN},
        {SDL_SCANCODE_B, BTN_NOTEBOOK},
        {SDL_SCANCODE_C, BTN_COOKING},
        {SDL_SCANCODE_M, BTN_KEYITEM},
        {SDL_SCANCODE_1, BTN_NUM1},
        {SDL_SCANCODE_4, BTN_NUM4},
        {SDL_SCANCODE_A, BTN_AUX},
        {SDL_SCANCODE_V, BTN_MAP},
        {SDL_SCANCODE_Q, 0},
    };
    for (const auto& c : cases) {
        // The key is released before the checks, so a failing row does not leave it held for the
        // next one.
        Key(c.key, true);
        DWORD held = GetInputButtons(nullptr);
        Key(c.key, false);
        EXPECT_EQ(held, c.bits) << SDL_GetScancodeName(c.key);
        // Escape, Ctrl and numpad 0 have bits of their own but all count as cancel, just as Space
        // and the two Enter keys count as decide.
        EXPECT_EQ(IsDecidePressed(held), (c.bits & (BTN_DECIDE | BTN_ENTER)) != 0);
        EXPECT_EQ(IsCancelPressed(held), (c.bits & (BTN_MENU | BTN_CANCEL | BTN_NUMPAD0)) != 0);
    }
    EXPECT_EQ(GetInputButtons(nullptr), 0u);
}

TEST_F(InputTest, BothCameraKeysGiveBothBits) {
    ASSERT_TRUE(Start());
    // Opposite camera keys do not cancel each other here; whoever uses the mask has to deal with
    // both bits.
    Key(SDL_SCANCODE_X, true);
    Key(SDL_SCANCODE_Z, true);
    EXPECT_EQ(GetInputButtons(nullptr), BTN_CAMERA_DEC | BTN_CAMERA_INC);
}

TEST_F(InputTest, KeyTableBeforeApplyKeyConfigHasZAndXTheOtherWay) {
    ASSERT_TRUE(CreateInputDevices());
    EXPECT_EQ(g_aKeyTable[9].scan, 0x36);
    EXPECT_EQ(g_aKeyTable[16].scan, 0x9D);
    // Z stays down across both reads. The same held key gives a different button once
    // ApplyKeyConfig has rewritten the table, so the assignment is looked up at each read and not
    // when the key goes down.
    Key(SDL_SCANCODE_Z, true);
    EXPECT_EQ(GetInputButtons(nullptr), BTN_CAMERA_DEC);
    ApplyKeyConfig();
    EXPECT_EQ(GetInputButtons(nullptr), BTN_CAMERA_INC);
    EXPECT_EQ(g_aKeyTable[9].scan, 0x2A);
}

TEST_F(InputTest, KeyTableFollowsTheKeyboardLineThroughTheTranslationTable) {
    // decide J, cancel ":", camera keys "@" and "\" (ろ), up W, map 変換.
    const BYTE keys[15] = {0x4A, 0xBA, 0x1B, 0x41, 0xC0, 0xE2, 0x57, 0x28,
                           0x25, 0x27, 0x42, 0x43, 0x4D, 0x10, 0x1C};
    // The line holds virtual key codes and must be in place before Start, because ApplyKeyConfig
    // translates it into the scan codes of the key table.
    memcpy(g_InputConfig.Keyboard, keys, sizeof(keys));
    ASSERT_TRUE(Start());
    EXPECT_EQ(g_aKeyTable[14].scan, 0x24);
    // An entry keeps both codes: the scan code for the DirectInput state and the virtual key for
    // asking the system when that keyboard is not used.
    EXPECT_EQ(g_aKeyTable[14].vk, 0x4A);
    EXPECT_EQ(g_aKeyTable[15].scan, 0x92);
    // Cancel has two entries, for the left and right Ctrl by default. One assigned key fills both,
    // so neither Ctrl key stays active behind the player's choice.
    EXPECT_EQ(g_aKeyTable[16].scan, 0x92);
    struct {
        SDL_Scancode key;
        DWORD bits;
    } cases[] = {
        {SDL_SCANCODE_J, BTN_DECIDE},
        {SDL_SCANCODE_APOSTROPHE, BTN_CANCEL},
        {SDL_SCANCODE_LEFTBRACKET, BTN_CAMERA_DEC},
        {SDL_SCANCODE_INTERNATIONAL1, BTN_CAMERA_INC},
        {SDL_SCANCODE_W, BTN_UP},
        {SDL_SCANCODE_KP_8, BTN_UP},
        {SDL_SCANCODE_UP, 0}, // the arrow is no longer assigned
        {SDL_SCANCODE_INTERNATIONAL4, BTN_MAP},
        {SDL_SCANCODE_SPACE, 0},
        {SDL_SCANCODE_LCTRL, 0},
    };
    // Keys are named by position: the Japanese ":" key is SDL's apostrophe. Numpad 8 still means
    // up after the arrow has lost that role, so the numpad directions do not follow the keyboard
    // line.
    for (const auto& c : cases) {
        Key(c.key, true);
        DWORD held = GetInputButtons(nullptr);
        Key(c.key, false);
        EXPECT_EQ(held, c.bits) << SDL_GetScancodeName(c.key);
    }
}

// Guards the two tables against drifting apart. If a virtual key translated to a scan code that no
// key of the map produces, a player could assign that key and never get a reaction from it.
TEST(InputKeymap, EveryTranslatedVirtualKeyIsProducedByAKeyOfTheMap) {
    int n = 0;
    const SKeyMapEntry* map = KeymapEntries(&n);
    // Keeps the loop from passing on an empty or cut-down map.
    ASSERT_GT(n, 100);
    for (int i = 0; i < n; ++i) {
        int dik = g_abyVkToDik[map[i].vk];
        // 0 means that there is no translation, so there is nothing to match.
        if (dik == 0) continue;
        bool produced = false;
        // Several keys can share a virtual key, as left and right variants do. One entry with both
        // codes matching is enough.
        for (int j = 0; j < n; ++j)
            produced |= map[j].vk == map[i].vk && map[j].dik == dik;
        EXPECT_TRUE(produced) << "virtual key " << (int)map[i].vk << " translates to " << dik
                              << ", which no key with that virtual key gives";
    }
}

TEST_F(InputTest, WithoutTheDirectInputKeyboardVirtualKeysAreAsked) {
    g_InputConfig.KeyboardUseDI = 0;
    ASSERT_TRUE(Start());
    EXPECT_EQ(g_pDIKeyboard, nullptr);
    Key(SDL_SCANCODE_SPACE, true); // the DirectInput state is not read
    EXPECT_EQ(GetInputButtons(nullptr), 0u);
    // Virtual keys for Space, Ctrl and numpad 8. The last shows that the numpad directions also
    // work on this path.
    g_Fake.asyncKeys = {0x20, 0x11, 0x68};
    EXPECT_EQ(GetInputButtons(nullptr), BTN_DECIDE | BTN_CANCEL | BTN_UP);
}

TEST_F(InputTest, IsKeyDownCountsBothSidesOfModifiers) {
    ASSERT_TRUE(Start());
    Key(SDL_SCANCODE_RSHIFT, true);
    Key(SDL_SCANCODE_LALT, true);
    // No GetInputButtons call here, so the fed events have to be polled explicitly before
    // IsKeyDown can see them.
    PollInputDevices();
    // Only the right Shift is down, yet its left code answers too, and the left Alt likewise
    // answers for the right one. Codes outside 0 to 0xFF give false instead of reading past the
    // key state.
    EXPECT_TRUE(IsKeyDown(0x2A));
    EXPECT_TRUE(IsKeyDown(0x36));
    EXPECT_TRUE(IsKeyDown(0xB8));
    EXPECT_FALSE(IsKeyDown(0x1D));
    EXPECT_FALSE(IsKeyDown(-1));
    EXPECT_FALSE(IsKeyDown(0x100));
}

TEST_F(InputTest, RepeatPulsesOnPressAfterTheDelayAndEvery50ms) {
    // A held decide button pulses at once, again after 1000 ms and then in steps of 50 ms.
    // Directions wait only 500 ms, and the raw mouse button pulses just once per press.
    const std::vector<DWORD> decide = {0, 1000, 1050, 1100, 1150};
    EXPECT_EQ(PulseTimes(BTN_DECIDE, 5000, 1190), decide);
    EXPECT_EQ(PulseTimes(BTN_MOUSE_DECIDE, 20000, 1190), decide);
    const std::vector<DWORD> up = {0, 500, 550, 600, 650};
    EXPECT_EQ(PulseTimes(BTN_UP, 30000, 690), up);
    const std::vector<DWORD> once = {0};
    EXPECT_EQ(PulseTimes(BTN_MOUSE_LEFT, 40000, 3000), once);
    EXPECT_EQ(PulseTimes(BTN_AUX, 50000, 40).size(), 5u) << "unfiltered bits pass every step";

    // Released and pressed again: a new first pulse.
    GetRepeatButtonsAt(0, g_anRepeatState, 60000);
    // The release 10 ms earlier is what makes this a new press; the next sample, still held, gives
    // nothing.
    EXPECT_EQ(GetRepeatButtonsAt(BTN_DECIDE, g_anRepeatState, 60010), BTN_DECIDE);
    EXPECT_EQ(GetRepeatButtonsAt(BTN_DECIDE, g_anRepeatState, 60020), 0u);
}

TEST_F(InputTest, PressAtClockZeroIsNotTakenForAMarker) {
    // 0 marks a released button and 1 one held long ago.
    for (DWORD start : {0u, 1u, 0xFFFFFFFFu}) {
        // A release just before the press clears the previous round. For start 0 the subtraction
        // wraps to 0xFFFFFFF6, which is well defined for the unsigned clock.
        GetRepeatButtonsAt(0, g_anRepeatState, start - 10);
        // 990 ms ends just short of the 1000 ms delay, so exactly one pulse is right. If a press
        // time of 1 were stored unchanged, it would read as held long ago and repeat at once. The
        // last start value also lets the clock wrap during the hold.
        std::vector<DWORD> times = PulseTimes(BTN_DECIDE, start, 990);
        EXPECT_EQ(times, std::vector<DWORD>{0}) << start;
    }
}

TEST_F(InputTest, AfterResetHeldButtonsRepeatAtOnceButRawMouseWaitsForRelease) {
    GetRepeatButtonsAt(BTN_DECIDE | BTN_MOUSE_LEFT, g_anRepeatState, 1000);
    ResetInputState();
    // After a reset a button that is still down counts as held long ago, so it skips the 1000 ms
    // delay and pulses from the first sample. The extra parentheses keep the macro from splitting
    // its arguments at the commas inside the braces.
    EXPECT_EQ(PulseTimes(BTN_DECIDE, 1010, 100), (std::vector<DWORD>{0, 50, 100}));
    ResetInputState();
    EXPECT_TRUE(PulseTimes(BTN_MOUSE_LEFT, 2000, 100).empty());
    // This release ends the wait of the raw mouse button; the press after it pulses normally.
    GetRepeatButtonsAt(0, g_anRepeatState, 2200);
    EXPECT_EQ(PulseTimes(BTN_MOUSE_LEFT, 2210, 100), std::vector<DWORD>{0});
}

TEST_F(InputTest, SuppressedMouseDecideGivesNoPulseNow) {
    GetRepeatButtonsAt(BTN_MOUSE_DECIDE, g_anRepeatState, 1000);
    // The button is still down when it is suppressed, and the samples that follow keep it held
    // without a release.
    SuppressMouseDecide();
    EXPECT_EQ(GetRepeatButtonsAt(BTN_MOUSE_DECIDE, g_anRepeatState, 1010), 0u);
    EXPECT_EQ(GetRepeatButtonsAt(BTN_MOUSE_DECIDE, g_anRepeatState, 1500), 0u);
}

TEST_F(InputTest, MouseButtonsAndTheSwappedAssignment) {
    struct {
        bool directInput;
        int swap;
        int button;
        DWORD bits;
    } cases[] = {
        {true, 1, SDL_BUTTON_LEFT, 0x28000000},  {true, 1, SDL_BUTTON_RIGHT, 0x14000000},
        {true, 2, SDL_BUTTON_LEFT, 0x14000000},  {true, 2, SDL_BUTTON_RIGHT, 0x28000000},
        {false, 1, SDL_BUTTON_LEFT, 0x28000000}, {false, 2, SDL_BUTTON_RIGHT, 0x28000000},
    };
    for (const auto& c : cases) {
        g_InputConfig.MouseUseDI = c.directInput;
        g_InputConfig.Mouse[0] = (BYTE)c.swap;
        // Devices are built again for each row because MouseUseDI is applied when they are
        // created.
        ASSERT_TRUE(Start());
        if (c.directInput) {
            MouseButton(c.button, true);
        } else {
            (c.button == SDL_BUTTON_LEFT ? g_bMsgMouseLeft : g_bMsgMouseRight) = 1;
        }
        EXPECT_EQ(GetInputButtons(nullptr), c.bits)
            << "DI " << c.directInput << " swap " << c.swap << " button " << c.button;
        // Both sources are cleared whichever was used, so the next row starts with no button held.
        MouseButton(c.button, false);
        g_bMsgMouseLeft = g_bMsgMouseRight = 0;
        ReleaseInputDevices();
    }
}

TEST_F(InputTest, ClickAreaAnswersGiveLeftButtonBits) {
    // Areas 28 to 31 and 32 to 35 run in parallel: 28 and 32 both add 0x1 to the left button's
    // bits. Area 26 adds nothing, while 25, 27 and -1 give 0, so such a click does not even count
    // as a left button.
    struct {
        int area;
        DWORD bits;
    } cases[] = {{24, 0x28000020}, {26, 0x28000000}, {28, 0x28000001}, {32, 0x28000001},
                 {29, 0x28000002}, {33, 0x28000002}, {30, 0x28000008}, {34, 0x28000008},
                 {31, 0x28000004}, {35, 0x28000004}, {25, 0},          {27, 0},
                 {-1, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(MouseLeftButtonBits(c.area), c.bits) << c.area;
}

TEST_F(InputTest, WheelDirectionOnlyWithUseWheel) {
    ASSERT_TRUE(Start());
    Wheel(1);
    EXPECT_EQ(GetInputButtons(nullptr), BTN_WHEEL_UP);
    EXPECT_EQ(GetInputButtons(nullptr), 0u) << "a turn counts once";
    // Only the direction counts: two steps in one event still give a single down bit.
    Wheel(-2);
    EXPECT_EQ(GetInputButtons(nullptr), BTN_WHEEL_DOWN);
    // Taken into account at the next read, without creating the devices again.
    g_InputConfig.UseWheel = 0;
    Wheel(1);
    EXPECT_EQ(GetInputButtons(nullptr), 0u);

    // The window-message wheel is used once and cleared.
    ReleaseInputDevices();
    g_InputConfig.MouseUseDI = 0;
    g_InputConfig.UseWheel = 1;
    ASSERT_TRUE(Start());
    g_nMsgMouseWheel = -1;
    EXPECT_EQ(GetInputButtons(nullptr), BTN_WHEEL_DOWN);
    EXPECT_EQ(g_nMsgMouseWheel, 0);
    EXPECT_EQ(GetInputButtons(nullptr), 0u);
}

TEST_F(InputTest, DirectionKeyHidesThePointerAndTheMouseBringsItBack) {
    ASSERT_TRUE(Start());
    // The first read stores this position as the last known one. Without it, the reads after the
    // direction key would see a moved pointer and show it again.
    g_Fake.pointer = {100, 100};
    GetInputButtons(nullptr);
    Key(SDL_SCANCODE_DOWN, true);
    GetInputButtons(nullptr);
    Key(SDL_SCANCODE_DOWN, false);
    EXPECT_FALSE(IsCursorShown());
    EXPECT_EQ(g_bCursorInUse, 0);

    EXPECT_EQ(GetInputButtons(nullptr), 0u);
    EXPECT_FALSE(IsCursorShown()) << "a still pointer stays hidden";
    // A button alone brings the pointer back, without a move.
    MouseButton(SDL_BUTTON_LEFT, true);
    EXPECT_EQ(GetInputButtons(nullptr), 0x28000000u);
    EXPECT_TRUE(IsCursorShown());
    EXPECT_EQ(g_bCursorInUse, 1);
    MouseButton(SDL_BUTTON_LEFT, false);

    Key(SDL_SCANCODE_UP, true);
    GetInputButtons(nullptr);
    Key(SDL_SCANCODE_UP, false);
    // One pixel is enough to count as a move.
    g_Fake.pointer = {101, 100};
    GetInputButtons(nullptr);
    EXPECT_TRUE(IsCursorShown()) << "a moved pointer appears";
    EXPECT_EQ(GetLastCursorPos().x, 101);
}

TEST_F(InputTest, InactiveApplicationGivesNothing) {
    ASSERT_TRUE(Start());
    Key(SDL_SCANCODE_SPACE, true);
    MouseButton(SDL_BUTTON_LEFT, true);
    g_nMsgMouseWheel = 1;
    g_bAppActive = 0;
    EXPECT_EQ(GetInputButtons(nullptr), 0u);
    // Filled with ones, so the zeros below prove that the call writes the fields even while the
    // application is inactive.
    SMouseState ms = {1, 1, 1};
    GetMouseState(&ms);
    EXPECT_EQ(ms.left, 0);
    EXPECT_EQ(ms.right, 0);
    EXPECT_EQ(ms.wheel, 0);
    // The waiting wheel turn is thrown away, not kept, so it cannot fire when the application
    // becomes active again. Held keys and buttons do come back, as the last check shows.
    EXPECT_EQ(g_nMsgMouseWheel, 0);
    g_bAppActive = 1;
    EXPECT_EQ(GetInputButtons(nullptr), BTN_DECIDE | 0x28000000u);
}

TEST_F(InputTest, PadThresholdFromSensitivity) {
    struct {
        BYTE sensitivity;
        int threshold;
    } cases[] = {{60, 400}, {0, 1000}, {100, 0}, {255, 0}, {99, 10}};
    for (const auto& c : cases) {
        g_InputConfig.PadSensitivity = c.sensitivity;
        EXPECT_EQ(GetPadThreshold(), c.threshold) << (int)c.sensitivity;
    }
}

TEST_F(InputTest, PadStickAndButtons) {
    // The pad must be attached before Start, which looks for the pads while creating the devices.
    SDL_Joystick* pad = AttachPad();
    g_InputConfig.UseGamaPad = 1;
    ASSERT_TRUE(Start());
    ASSERT_NE(g_pDIJoystick, nullptr);
    struct {
        Sint16 x, y;
        int button;
        DWORD bits;
    } cases[] = {
        {0, 0, -1, 0},
        {14745, 0, -1, BTN_RIGHT}, // 450 of 1000: past the threshold 400
        {11468, 0, -1, 0},         // 350
        {-14745, -14745, -1, BTN_LEFT | BTN_UP},
        {0, 14745, -1, BTN_DOWN},
        {0, 0, 1, BTN_DECIDE | BTN_ENTER}, // GamePad[0] = 1
        {0, 0, 2, BTN_MENU | BTN_CANCEL},  // GamePad[1] = 2
        {0, 0, 0, BTN_NOTEBOOK},           // GamePad[5] = 0
        {0, 0, 9, BTN_MAP},
        {0, 0, 20, 0},
    };
    for (const auto& c : cases) {
        SDL_JoystickSetVirtualAxis(pad, 0, c.x);
        SDL_JoystickSetVirtualAxis(pad, 1, c.y);
        // All 32 buttons are written in each round, which also releases the one from the round
        // before.
        for (int b = 0; b < 32; ++b)
            SDL_JoystickSetVirtualButton(pad, b, b == c.button);
        GetInputButtons(nullptr); // the first poll after a change may still acquire
        EXPECT_EQ(GetInputButtons(nullptr), c.bits) << c.x << "," << c.y << " button " << c.button;
    }
}

TEST_F(InputTest, PadAssignmentsOf32OrMoreAreIgnored) {
    SDL_Joystick* pad = AttachPad();
    g_InputConfig.UseGamaPad = 1;
    // Pad buttons are numbered 0 to 31, so 32 is the first number past the end and 255 the largest
    // a byte can hold.
    g_InputConfig.GamePad[0] = 32;
    g_InputConfig.GamePad[1] = 255;
    ASSERT_TRUE(Start());
    // With each button down, the missing decide and cancel bits can only come from their
    // assignments, and the other assignments still have to answer.
    for (int b = 0; b < 32; ++b)
        SDL_JoystickSetVirtualButton(pad, b, 1);
    GetInputButtons(nullptr);
    DWORD held = GetInputButtons(nullptr);
    EXPECT_EQ(held & (BTN_DECIDE | BTN_ENTER | BTN_MENU | BTN_CANCEL), 0u);
    EXPECT_EQ(held, BTN_AUX | BTN_CAMERA_DEC | BTN_CAMERA_INC | BTN_NOTEBOOK | BTN_COOKING |
                        BTN_KEYITEM | BTN_SHIFT | BTN_MAP);
}

TEST_F(InputTest, PadNumberBeyondTheListSelectsTheFirstPad) {
    SDL_Joystick* first = AttachPad();
    SDL_Joystick* second = AttachPad();
    g_InputConfig.UseGamaPad = 1;
    g_InputConfig.PadDeviceNo = 5;
    ASSERT_TRUE(Start());
    EXPECT_EQ(g_JoystickList.nCount, 2);
    // The second pad is pressed first and must give nothing; only then does the same button on the
    // first pad show which of the two was chosen.
    SDL_JoystickSetVirtualButton(second, 1, 1);
    GetInputButtons(nullptr);
    EXPECT_EQ(GetInputButtons(nullptr), 0u);
    SDL_JoystickSetVirtualButton(first, 1, 1);
    EXPECT_EQ(GetInputButtons(nullptr), BTN_DECIDE | BTN_ENTER);
}

TEST_F(InputTest, UnpluggedPadLeavesNoButtonHeld) {
    SDL_Joystick* pad = AttachPad();
    g_InputConfig.UseGamaPad = 1;
    ASSERT_TRUE(Start());
    SDL_JoystickSetVirtualButton(pad, 1, 1);
    GetInputButtons(nullptr);
    // The button has to be seen as held first, or the zeros after unplugging would prove nothing.
    ASSERT_EQ(GetInputButtons(nullptr), BTN_DECIDE | BTN_ENTER);
    SDL_JoystickClose(pad);
    // The handle is already closed, and TearDown would close it a second time if it stayed in the
    // list.
    m_pads.clear();
    // Detaching takes a device index, not the handle, so the index is searched for again.
    int index = -1;
    for (int i = 0; i < SDL_NumJoysticks() && index < 0; ++i)
        if (SDL_JoystickIsVirtual(i)) index = i;
    ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0);
    // Read twice: neither the read that meets the loss nor the one after it may return the old
    // button state.
    EXPECT_EQ(GetInputButtons(nullptr), 0u);
    EXPECT_EQ(GetInputButtons(nullptr), 0u);
}

TEST_F(InputTest, NoPadStillGivesKeyboardAndMouse) {
    g_InputConfig.UseGamaPad = 1;
    // The failure is only a report: the keyboard and mouse created alongside must keep working.
    EXPECT_FALSE(Start()) << "a wanted pad that is missing is reported";
    EXPECT_EQ(g_pDIJoystick, nullptr);
    EXPECT_EQ(GetPadButtons(), 0u);
    Key(SDL_SCANCODE_SPACE, true);
    MouseButton(SDL_BUTTON_RIGHT, true);
    EXPECT_EQ(GetInputButtons(nullptr), BTN_DECIDE | 0x14000000u);
}

TEST_F(InputTest, FailingMouseLeavesKeyboardAndPad) {
    AttachPad();
    g_InputConfig.UseGamaPad = 1;
    // Has to be set before Start creates the mouse. A pad is attached, so the false result comes
    // from the mouse alone.
    DInputTestFailCreate(&GUID_SysMouse, DIERR_DEVICENOTREG);
    EXPECT_FALSE(Start());
    EXPECT_EQ(g_pDIMouse, nullptr);
    EXPECT_NE(g_pDIKeyboard, nullptr);
    EXPECT_NE(g_pDIJoystick, nullptr);
    Key(SDL_SCANCODE_SPACE, true);
    g_bMsgMouseLeft = 1; // window messages stand in for the mouse
    EXPECT_EQ(GetInputButtons(nullptr), BTN_DECIDE | 0x28000000u);
}

TEST_F(InputTest, LostDevicesAreAcquiredAgainWithoutCountingOldMotion) {
    ASSERT_TRUE(Start());
    Wheel(1);
    ASSERT_EQ(GetInputButtons(nullptr), BTN_WHEEL_UP);
    SDL_Event ev = {};
    ev.type = SDL_WINDOWEVENT;
    ev.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    DInputFeedSdlEvent(ev);
    // Getting the focus back does not restore the devices by itself; the next read has to acquire
    // them, which is why Space is not seen at once.
    ev.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    DInputFeedSdlEvent(ev);
    Key(SDL_SCANCODE_SPACE, true);
    // This read finds both devices lost and acquires them: no new keys, no second wheel turn.
    EXPECT_EQ(GetInputButtons(nullptr), 0u);
    EXPECT_EQ(GetInputButtons(nullptr), BTN_DECIDE);
}

TEST_F(InputTest, InitDirectInputTakesTheControlSettings) {
    SetDefaultConfig(g_Config);
    // The two sets of defaults are kept in separate places. Comparing the whole structure catches
    // a default changed in only one of them.
    SInputConfig defaults = ReadInputConfig(), expected = DefaultInputConfig();
    EXPECT_EQ(memcmp(&defaults, &expected, sizeof defaults), 0)
        << "the settings file's defaults are the input defaults";

    // From here the changes go to g_Config, not g_InputConfig; InitDirectInput has to bring them
    // over before it creates the devices.
    g_Config.Keyboard[0] = 0x4A; // decide J
    g_Config.PadSensitivity = 80;
    g_Config.GamePad[9] = 11;
    g_Config.Mouse[0] = 2;
    g_Config.UseWheel = 0;
    g_Config.UseGamaPad = 0;
    g_Config.MouseUseDI = 0;
    InitDirectInput();
    ApplyKeyConfig();
    EXPECT_EQ(g_InputConfig.GamePad[9], 11);
    EXPECT_EQ(g_InputConfig.Mouse[0], 2);
    EXPECT_EQ(g_InputConfig.UseWheel, 0);
    // Sensitivity 80 gives (100 - 80) * 10 = 200.
    EXPECT_EQ(GetPadThreshold(), 200);
    // MouseUseDI was off in the settings, so a missing mouse device shows that the copied value
    // was used during creation.
    EXPECT_EQ(g_pDIMouse, nullptr);
    EXPECT_NE(g_pDIKeyboard, nullptr);
    Key(SDL_SCANCODE_J, true);
    EXPECT_EQ(GetInputButtons(nullptr), BTN_DECIDE);
    Key(SDL_SCANCODE_J, false);
    ReleaseConfig();
}
