// Binding captures of the keyboard, mouse and game pad pages, driven by window events and, for
// the pad, SDL's virtual joysticks.
#include "envset_fixture.h"

#include <SDL2/SDL.h>

#include "envset/key_names.h"
#include "platform/keymap.h"
#include "platform/keymap_evdev.h"

namespace {

// Drops the result; tests that care whether the event was swallowed call CaptureKeyEvent
// themselves.
void Press(int scancode) {
    CaptureKeyEvent(scancode, true);
}
void Release(int scancode) {
    CaptureKeyEvent(scancode, false);
}

class CaptureTest : public EnvsetTest {
  protected:
    SConfig cfg;
    void SetUp() override {
        EnvsetTest::SetUp();
        SetDefaultConfig(cfg);
        // The page is a global shared by the tests, so it is loaded anew from the default settings
        // each time.
        g_InputPage.Init(cfg);
    }
};

} // namespace

// Follows one capture through its phases: the command opens it, the press binds the key and moves
// on to the drain phase, and the release returns it to idle. Slot 0 starts with Space (0x20) and
// slot 1 with Ctrl (0x11), so binding Ctrl to slot 0 swaps the two and no key is lost or bound
// twice.
TEST_F(CaptureTest, KeyboardExchangesWithTheSlotThatHeldTheKey) {
    CKeyboardPage& kb = g_InputPage.keyboard;
    kb.Command(1055); // "決定/会話" (Space)
    EXPECT_EQ(g_Capture.phase, CAPTURE_OPEN);
    EXPECT_FALSE(kb.Enabled(1056)) << "every slot button is disabled during the capture";
    EXPECT_EQ(kb.Ctl(1080)->text, "");
    EXPECT_TRUE(CaptureKeyEvent(SDL_SCANCODE_RCTRL, true)) << "swallowed";
    EXPECT_EQ(kb.Keys()[0], 0x11);
    EXPECT_EQ(kb.Keys()[1], 0x20) << "the Ctrl slot takes Space";
    EXPECT_EQ(kb.Ctl(1080)->text, "Ctrl");
    EXPECT_EQ(kb.Ctl(1082)->text, "Space");
    // Focus goes back to the button that started the capture, since it was disabled meanwhile.
    EXPECT_EQ(kb.TakeFocusRequest(), 1055);
    EXPECT_EQ(g_Capture.phase, CAPTURE_DRAIN);
    // Without the drain phase the dialog would see the release of a key whose press it never got.
    EXPECT_TRUE(CaptureKeyEvent(SDL_SCANCODE_RCTRL, false)) << "the release is swallowed too";
    EXPECT_EQ(g_Capture.phase, CAPTURE_IDLE);
    EXPECT_FALSE(CaptureKeyEvent(SDL_SCANCODE_RETURN, true)) << "no capture: the dialog gets it";
    // Held keys are tracked outside a capture too, so the key is let go here.
    Release(SDL_SCANCODE_RETURN);
    SConfig out = cfg;
    kb.Save(out);
    EXPECT_EQ(out.Keyboard[0], 0x11);
    EXPECT_EQ(out.Keyboard[1], 0x20);
}

// A refused key is still swallowed on press and release, so Enter or Esc cannot also act on the
// dialog. The capture ends and slot 3 keeps A (0x41).
TEST_F(CaptureTest, RefusedKeysEndTheCaptureAndEnterNeverReachesTheDialog) {
    CKeyboardPage& kb = g_InputPage.keyboard;
    for (int sc : {SDL_SCANCODE_ESCAPE, SDL_SCANCODE_RETURN, SDL_SCANCODE_KP_0, SDL_SCANCODE_2}) {
        kb.Command(1057); // "歩く/走る" (A)
        EXPECT_TRUE(CaptureKeyEvent(sc, true)) << sc;
        EXPECT_TRUE(CaptureKeyEvent(sc, false)) << sc;
        EXPECT_EQ(kb.Keys()[3], 0x41) << sc;
        EXPECT_EQ(kb.Ctl(1084)->text, "A");
        EXPECT_EQ(g_Capture.phase, CAPTURE_IDLE);
    }
    // Keys the capture does not see (NumLock, the Kanji key) leave it open.
    kb.Command(1057);
    EXPECT_TRUE(CaptureKeyEvent(SDL_SCANCODE_NUMLOCKCLEAR, true));
    EXPECT_EQ(g_Capture.phase, CAPTURE_OPEN);
    Release(SDL_SCANCODE_NUMLOCKCLEAR);
    // The capture that NumLock left open still takes the next usable key, F5 (0x74).
    Press(SDL_SCANCODE_F5);
    Release(SDL_SCANCODE_F5);
    EXPECT_EQ(kb.Keys()[3], 0x74);
    EXPECT_EQ(g_Capture.phase, CAPTURE_IDLE);
}

// A key already down when the button is clicked puts the capture in a waiting phase. Its repeats
// are swallowed without being bound, and only its release opens the capture for a new key.
TEST_F(CaptureTest, AKeyHeldAtTheClickIsNotTaken) {
    CKeyboardPage& kb = g_InputPage.keyboard;
    Press(SDL_SCANCODE_B);
    kb.Command(1058); // "カメラ右回転" (X)
    EXPECT_EQ(g_Capture.phase, CAPTURE_WAIT_RELEASE);
    EXPECT_TRUE(CaptureKeyEvent(SDL_SCANCODE_B, true)) << "key repeat while waiting";
    EXPECT_EQ(kb.Keys()[4], 0x58);
    Release(SDL_SCANCODE_B);
    EXPECT_EQ(g_Capture.phase, CAPTURE_OPEN);
    Press(SDL_SCANCODE_Q);
    Release(SDL_SCANCODE_Q);
    EXPECT_EQ(kb.Keys()[4], 0x51);
    // A key whose release never comes (focus lost) does not keep a capture waiting.
    Press(SDL_SCANCODE_W);
    kb.Command(1058);
    EXPECT_EQ(g_Capture.phase, CAPTURE_WAIT_RELEASE);
    // Losing focus drops the record of held keys, because the release of W may go to another
    // window.
    CaptureFocusLost();
    EXPECT_EQ(g_Capture.phase, CAPTURE_OPEN);
}

TEST_F(CaptureTest, TheEscSlotExchangesOnlyThroughAnotherBinding) {
    cfg.Keyboard[2] = 0x47; // G in the slot without a button
    // The page works on its own copy of the bindings, so a change to cfg shows only after another
    // Init.
    g_InputPage.Init(cfg);
    CKeyboardPage& kb = g_InputPage.keyboard;
    kb.Command(1055);
    Press(SDL_SCANCODE_G);
    Release(SDL_SCANCODE_G);
    EXPECT_EQ(kb.Keys()[0], 0x47);
    EXPECT_EQ(kb.Keys()[2], 0x20) << "slot 2 takes the old key of the slot bound";
    // Sided modifiers are captured as the generic keys.
    kb.Command(1065);
    Press(SDL_SCANCODE_RSHIFT);
    Release(SDL_SCANCODE_RSHIFT);
    EXPECT_EQ(kb.Keys()[13], 0x10);
}

// The button values are 1 for left, 2 for right and 4 for middle. Command 1019 edits slot 0 and
// 1015 edits slot 1, so binding 2 to slot 0 hands the old 1 to slot 1.
TEST_F(CaptureTest, MouseExchangesButtonsAndAKeyEndsWithoutChange) {
    CMousePage& m = g_InputPage.mouse;
    m.Command(1019); // "決定/移動" (L-Button)
    EXPECT_TRUE(CaptureButtonEvent(2, true));
    EXPECT_EQ(m.Buttons()[0], 2);
    EXPECT_EQ(m.Buttons()[1], 1);
    EXPECT_EQ(m.Ctl(1075)->text, "R-Button");
    EXPECT_TRUE(CaptureButtonEvent(2, false));
    EXPECT_EQ(g_Capture.phase, CAPTURE_IDLE);
    m.Command(1015);
    Press(SDL_SCANCODE_A);
    // A key ends the mouse capture, which then drains until that same key is released.
    EXPECT_EQ(g_Capture.phase, CAPTURE_DRAIN);
    Release(SDL_SCANCODE_A);
    EXPECT_EQ(m.Buttons()[1], 1);
    EXPECT_EQ(m.Ctl(1079)->text, "L-Button");
    // A button held at the click delays the capture until it is released.
    CaptureButtonEvent(1, true);
    m.Command(1015);
    EXPECT_EQ(g_Capture.phase, CAPTURE_WAIT_RELEASE);
    CaptureButtonEvent(1, false);
    EXPECT_TRUE(CaptureButtonEvent(4, true));
    EXPECT_EQ(m.Buttons()[1], 4);
    EXPECT_EQ(m.Ctl(1079)->text, "M-Button");
    CaptureButtonEvent(4, false);
}

TEST(KeyNames, TableAndPhysicalKeys) {
    EXPECT_STREQ(GetKeyName(0), "error");
    EXPECT_STREQ(GetKeyName(32), "Space");
    EXPECT_STREQ(GetKeyName(105), "9[10Key]");
    EXPECT_STREQ(GetKeyName(135), "F24");
    EXPECT_STREQ(GetKeyName(165), "R-Alt");
    EXPECT_STREQ(GetKeyName(222), "^");
    EXPECT_STREQ(GetKeyName(226), "\\");
    EXPECT_STREQ(GetKeyName(150), "");
    EXPECT_STREQ(GetKeyName(255), "");
    char b[16];
    // Pad buttons are numbered from 0 but shown from 1, so index 31 reads Button 32. Index 255
    // gives an empty name, while 40 is reported as an error.
    EXPECT_STREQ(GetPadButtonName(0, b), "Button 1");
    EXPECT_STREQ(GetPadButtonName(31, b), "Button 32");
    EXPECT_STREQ(GetPadButtonName(255, b), "");
    EXPECT_STREQ(GetPadButtonName(40, b), "error");
    // X11 key codes (evdev + 8) reach the game's virtual keys.
    EXPECT_EQ(KeymapVkFromScancode(KeymapScancodeFromX11(65)), 0x20);  // space
    EXPECT_EQ(KeymapVkFromScancode(KeymapScancodeFromX11(38)), 0x41);  // A
    EXPECT_EQ(KeymapVkFromScancode(KeymapScancodeFromX11(111)), 0x26); // up
    EXPECT_EQ(CaptureVkFromScancode(KeymapScancodeFromX11(50)), 0x10); // left Shift
    // Codes below 8 have no evdev counterpart and map to 0, SDL's unknown scancode.
    EXPECT_EQ(KeymapScancodeFromX11(3), 0);
}

// ---- game pad, on SDL's virtual joysticks

namespace {
class PadTest : public CaptureTest {
  protected:
    std::vector<SDL_Joystick*> pads;
    HWND__ window;
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        CaptureTest::SetUp();
    }
    // The game's device is released before the joysticks it reads are closed. Detaching runs from
    // the highest index down, because removing a joystick shifts the indices above it.
    void TearDown() override {
        ReleasePadInput();
        for (SDL_Joystick* j : pads)
            SDL_JoystickClose(j);
        for (int i = SDL_NumJoysticks() - 1; i >= 0; --i)
            if (SDL_JoystickIsVirtual(i)) SDL_JoystickDetachVirtual(i);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        CaptureTest::TearDown();
    }
    // The joysticks must exist before InitPadInput lists them, and the page is loaded again
    // afterwards so that it sees that list. Each gets 2 axes, 32 buttons and no hat.
    void Attach(int n) {
        for (int i = 0; i < n; ++i) {
            int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 32, 0);
            ASSERT_GE(index, 0) << SDL_GetError();
            pads.push_back(SDL_JoystickOpen(index));
        }
        ASSERT_TRUE(InitPadInput(&window));
        g_InputPage.Init(cfg);
    }
    // Clears all 32 buttons first, so held is the complete new state. SDL passes the values on at
    // its next joystick update, not at once.
    void Buttons(int pad, std::initializer_list<int> held) {
        for (int b = 0; b < 32; ++b)
            SDL_JoystickSetVirtualButton(pads[pad], b, 0);
        for (int b : held)
            SDL_JoystickSetVirtualButton(pads[pad], b, 1);
    }
};
} // namespace

TEST_F(PadTest, NoControllerDisablesThePageAndSavesItOff) {
    Attach(0);
    CPadPage& p = g_InputPage.pad;
    EXPECT_EQ(g_PadInput.list.nCount, 0);
    EXPECT_FALSE(p.Enabled(1074));
    EXPECT_FALSE(p.Enabled(1022));
    EXPECT_FALSE(p.Enabled(1106));
    SConfig out = cfg;
    // With no controller listed, the page saves both options as off and the device as 255.
    p.Save(out);
    EXPECT_EQ(out.UseGamaPad, 0);
    EXPECT_EQ(out.Analog, 0);
    EXPECT_EQ(out.PadDeviceNo, 255);
    p.Command(1071); // the defaults check both boxes although they stay disabled
    p.Save(out);
    EXPECT_EQ(out.UseGamaPad, 1);
    EXPECT_EQ(out.Analog, 1);
    EXPECT_FALSE(p.Enabled(1074));
}

TEST_F(PadTest, CaptureBindsTheLowestButtonAndExchanges) {
    Attach(1);
    CPadPage& p = g_InputPage.pad;
    ASSERT_EQ(g_PadInput.list.nCount, 1);
    ASSERT_NE(g_PadInput.device, nullptr);
    EXPECT_TRUE(p.Enabled(1022));
    EXPECT_FALSE(p.Enabled(1029)) << "analog greys the walk/run slot";
    p.Command(1022); // "決定/会話" (button 2)
    // Pad buttons are polled, not delivered as events, so the capture asks for timer ticks while
    // it is open.
    ASSERT_TRUE(CaptureWantsTicks());
    Buttons(0, {});
    EXPECT_TRUE(CaptureTimerTick()) << "nothing held: the capture stays open";
    // Of the held buttons 6 and 2 the lower is taken, whatever the order in the list. Slot 0 goes
    // from 1 to 2, and slot 1, which held 2, receives 1.
    Buttons(0, {6, 2});
    EXPECT_FALSE(CaptureTimerTick());
    EXPECT_EQ(p.Buttons()[0], 2);
    EXPECT_EQ(p.Buttons()[1], 1) << "the slot that held button 3 takes button 2";
    EXPECT_EQ(p.Ctl(1078)->text, "Button 3");
    // A key ends a pad capture without a change.
    p.Command(1023);
    Press(SDL_SCANCODE_SPACE);
    Release(SDL_SCANCODE_SPACE);
    EXPECT_EQ(p.Buttons()[1], 1);
    EXPECT_FALSE(CaptureWantsTicks());
}

TEST_F(PadTest, ManyControllersAreListedUpToEight) {
    Attach(9);
    EXPECT_EQ(g_PadInput.list.nCount, 8);
    CPadPage& p = g_InputPage.pad;
    EXPECT_EQ(p.Ctl(1072)->items.size(), 8u);
    cfg.PadDeviceNo = 12; // beyond the list: the first controller
    g_InputPage.Init(cfg);
    EXPECT_EQ(p.Value(1072), 0);
    p.SetValue(1072, 7);
    // Setting the value only moves the selection; the command stands for the user's choice and
    // opens that controller.
    p.Command(1072);
    ASSERT_NE(g_PadInput.device, nullptr);
    Buttons(7, {4});
    ASSERT_EQ(PollPadState(), DI_OK);
    // Each button is one bit of the mask, so button 4 gives 0x10.
    EXPECT_EQ(GetPadButtonMask(), 1u << 4);
    SConfig out = cfg;
    p.Save(out);
    EXPECT_EQ(out.PadDeviceNo, 7);
}

TEST_F(PadTest, AFailedPollIsAnErrorWithNoButtons) {
    Attach(1);
    Buttons(0, {3});
    ASSERT_EQ(PollPadState(), DI_OK);
    ASSERT_EQ(GetPadButtonMask(), 1u << 3);
    SDL_JoystickClose(pads[0]);
    // Emptied so that TearDown does not close the same joystick twice.
    pads.clear();
    SDL_JoystickDetachVirtual(0);
    EXPECT_TRUE(FAILED(PollPadState()));
    // The failed poll must clear the earlier state. A stale bit for button 3 would be bound by the
    // capture below at its first tick.
    EXPECT_EQ(GetPadButtonMask(), 0u);
    // A capture then sees nothing and stays open.
    g_InputPage.pad.Command(1023);
    EXPECT_TRUE(CaptureTimerTick());
    EXPECT_EQ(g_InputPage.pad.Buttons()[1], 2);
}
