// Input page, keyboard, mouse and game pad bindings of the settings tool.
#include "envset/input_pages.h"

#include <cstdio>
#include <cstring>

#include "envset/key_names.h"
#include "envset/pad_input.h"

// Holds the control values of the settings tool's input pages and rebinds keys, mouse buttons and
// pad buttons by capture. Command on a slot button disables the page's slot buttons and calls
// StartCapture. The event functions then update g_Capture and pass the next press to the page,
// whose CaptureKey, CaptureButton or CaptureTick stores it, shows the names again and calls
// EndCapture. Each binding page edits its own copy of the slot bytes, filled by Init or Defaults,
// so the config changes only in Save. The input page forwards Init and Save to its three
// sub-pages.
SCaptureState g_Capture;

namespace {
// The position in this table is the slot number, shared with kKeyTexts and the Keyboard bytes of
// the config, so the order matters. The 0 marks slot 2 as having no controls, yet its byte is
// loaded and saved with the others.
constexpr int kKeyButtons[KEYBOARD_SLOTS] = {1055, 1056, 0,    1057, 1058, 1059, 1061, 1062,
                                             1063, 1064, 1067, 1068, 1069, 1065, 1070};
constexpr int kKeyTexts[KEYBOARD_SLOTS] = {1080, 1082, 0,    1084, 1093, 1095, 1076, 1089,
                                           1077, 1091, 1098, 1100, 1101, 1088, 1102};
enum { IDC_KEY_DI = 1060, IDC_KEY_DEFAULTS = 1050 };

constexpr int kMouseButtons[MOUSE_SLOTS] = {1019, 1015};
constexpr int kMouseTexts[MOUSE_SLOTS] = {1075, 1079};
enum { IDC_WHEEL = 1044, IDC_WHEEL_REVERSE = 1046, IDC_MOUSE_DI = 1049, IDC_MOUSE_DEFAULTS = 1039 };

// PAD_RUN_SLOT below is a position in this table and in kPadTexts, so reordering the slots means
// changing it too.
constexpr int kPadButtons[PAD_SLOTS] = {1022, 1023, 1029, 1031, 1035, 1038, 1040, 1042, 1036, 1043};
constexpr int kPadTexts[PAD_SLOTS] = {1078, 1081, 1083, 1085, 1087, 1092, 1094, 1096, 1090, 1099};
enum {
    IDC_PAD_LIST = 1072,
    IDC_PAD_REFRESH = 1073,
    IDC_PAD_USE = 1074,
    IDC_PAD_ANALOG = 1075,
    IDC_PAD_SENSITIVITY = 1106,
    IDC_PAD_SENSITIVITY_TEXT = 1109,
    IDC_PAD_SENSITIVITY_GROUP = 1110,
    IDC_PAD_DEFAULTS = 1071,
    PAD_RUN_SLOT = 2,
};

enum {
    IDC_CAMERA_45 = 1053,
    IDC_CAMERA_FREE = 1054,
    IDC_WALK = 1045,
    IDC_RUN = 1047,
    IDC_TRANS_ON = 1051,
    IDC_TRANS_OFF = 1052,
    // SubPage in the header reads this control by its literal number 1048, so the two must change
    // together.
    IDC_SUB_TABS = 1048,
};

// Returns -1 for a control that is no slot button, which lets Command ignore it. The test for a
// non-zero entry keeps an id of 0 from matching the keyboard table's empty slot.
int SlotOf(const int* ids, int count, int id) {
    for (int i = 0; i < count; ++i)
        if (ids[i] && ids[i] == id) return i;
    return -1;
}

// Slot i takes value; the first other slot holding value takes slot i's previous one.
void Exchange(BYTE* slots, int count, int i, BYTE value) {
    // With slots 5, 7, 9, i = 0 and value 9, the last slot takes the 5 and slot 0 takes the 9,
    // giving 9, 7, 5. Bindings that were distinct stay distinct.
    for (int j = 0; j < count; ++j)
        if (j != i && slots[j] == value) {
            // Has to happen before slots[i] is overwritten, or the value to hand over is lost.
            slots[j] = slots[i];
            break;
        }
    slots[i] = value;
}

// Mouse buttons count only on request, because the page decides whether they delay its capture,
// while draining waits for them on any page.
bool AnyHeld(bool buttons) {
    return g_Capture.keyCount > 0 || (buttons && g_Capture.buttons != 0);
}
} // namespace

// ---- capture

void ResetCapture() {
    // CAPTURE_IDLE is the first enumerator, so zeroing leaves the state idle with no page and
    // nothing held. A page's own m_captureSlot is not touched.
    memset(&g_Capture, 0, sizeof(g_Capture));
}

// A button pressed with the keyboard may still have its key down here; without the waiting phase
// that key's repeat would be taken as the new binding. The mouse page waits for the click's mouse
// button as well.
void CBindingPage::StartCapture(int slot) {
    m_captureSlot = slot;
    g_Capture.page = this;
    g_Capture.phase = AnyHeld(WaitsForButtons()) ? CAPTURE_WAIT_RELEASE : CAPTURE_OPEN;
}

// Callers copy m_captureSlot before this call, since they need it to find the button that gets the
// focus back and it is -1 afterwards.
void CBindingPage::EndCapture(int focusId) {
    m_captureSlot = -1;
    m_focusRequest = focusId;
    // A captured key is normally still down at this point, so the phase becomes CAPTURE_DRAIN
    // until its release. A pad button is not counted in g_Capture, so with no key or mouse button
    // held the capture ends at once.
    if (g_Capture.page == this) g_Capture.phase = AnyHeld(true) ? CAPTURE_DRAIN : CAPTURE_IDLE;
    if (g_Capture.phase == CAPTURE_IDLE) g_Capture.page = nullptr;
}

namespace {
// Moves the phase on after a release. Draining needs every tracked key and button up, while
// waiting needs only those the page asked for, so a keyboard capture can open with a mouse button
// still down. An open capture is left as it is.
void AfterRelease() {
    if (AnyHeld(true) && g_Capture.phase == CAPTURE_DRAIN) return;
    if (g_Capture.phase == CAPTURE_DRAIN) {
        g_Capture.phase = CAPTURE_IDLE;
        g_Capture.page = nullptr;
    } else if (g_Capture.phase == CAPTURE_WAIT_RELEASE &&
               !AnyHeld(g_Capture.page->WaitsForButtons())) {
        g_Capture.phase = CAPTURE_OPEN;
    }
}
} // namespace

bool CaptureKeyEvent(int scancode, bool down) {
    // Counts only real changes: a repeated press of a held key, or a release whose press was never
    // seen, leaves keyCount alone. Otherwise the count would drift and a draining capture could
    // stay stuck.
    if (scancode > 0 && scancode < 512 && g_Capture.keys[scancode] != down) {
        g_Capture.keys[scancode] = down;
        g_Capture.keyCount += down ? 1 : -1;
    }
    // Checked after the bookkeeping, so keys already held when a capture starts are known. It also
    // comes before AfterRelease, so the release that ends a drain is still swallowed.
    if (g_Capture.phase == CAPTURE_IDLE) return false;
    if (!down) {
        AfterRelease();
    } else if (g_Capture.phase == CAPTURE_OPEN) {
        // A key that maps to 0 is swallowed and the capture stays open for the next one.
        if (int vk = CaptureVkFromScancode(scancode)) g_Capture.page->CaptureKey(vk);
    }
    return true;
}

bool CaptureButtonEvent(int button, bool down) {
    // Other button codes are not tracked, but they are still swallowed while a capture is in any
    // phase but idle.
    if (button != 1 && button != 2 && button != 4) return g_Capture.phase != CAPTURE_IDLE;
    if (down)
        g_Capture.buttons |= button;
    else
        g_Capture.buttons &= ~button;
    if (g_Capture.phase == CAPTURE_IDLE) return false;
    if (!down)
        AfterRelease();
    else if (g_Capture.phase == CAPTURE_OPEN)
        g_Capture.page->CaptureButton(button);
    return true;
}

void CaptureFocusLost() {
    memset(g_Capture.keys, 0, sizeof(g_Capture.keys));
    g_Capture.keyCount = 0;
    g_Capture.buttons = 0;
    // A capture that is already open stays open, since AfterRelease acts only on the waiting and
    // draining phases.
    if (g_Capture.phase != CAPTURE_IDLE) AfterRelease();
}

// False while waiting or draining, so a pad button is taken only once the capture is open, and
// false for pages that use events alone.
bool CaptureWantsTicks() {
    return g_Capture.phase == CAPTURE_OPEN && g_Capture.page && g_Capture.page->NeedsTicks();
}

bool CaptureTimerTick() {
    if (!CaptureWantsTicks()) return false;
    g_Capture.page->CaptureTick();
    // Asked again because the tick itself may have ended the capture.
    return CaptureWantsTicks();
}

// ---- keyboard

CKeyboardPage::CKeyboardPage() : m_keys() {
    for (int i = 0; i < KEYBOARD_SLOTS; ++i)
        if (kKeyButtons[i]) Add(kKeyButtons[i], CTL_BUTTON), Add(kKeyTexts[i], CTL_TEXT);
    Add(IDC_KEY_DI, CTL_CHECK);
    Add(IDC_KEY_DEFAULTS, CTL_BUTTON);
}

void CKeyboardPage::Init(const SConfig& config) {
    Check(IDC_KEY_DI, config.KeyboardUseDI);
    memcpy(m_keys, config.Keyboard, sizeof(m_keys));
    Show();
}

void CKeyboardPage::Show() {
    for (int i = 0; i < KEYBOARD_SLOTS; ++i) {
        // Slot 2 has no controls to update.
        if (!kKeyButtons[i]) continue;
        Enable(kKeyButtons[i], true);
        SetText(kKeyTexts[i], GetKeyName(m_keys[i]));
    }
}

void CKeyboardPage::Defaults() {
    memcpy(m_keys, DefaultConfig().Keyboard, sizeof(m_keys));
    Check(IDC_KEY_DI, DefaultConfig().KeyboardUseDI);
    Show();
}

// Copies all 15 bytes, including slot 2, which the page doesn't show but which Exchange may have
// changed.
void CKeyboardPage::Save(SConfig& config) const {
    memcpy(config.Keyboard, m_keys, sizeof(m_keys));
    config.KeyboardUseDI = Checked(IDC_KEY_DI);
}

void CKeyboardPage::Command(int id) {
    if (id == IDC_KEY_DEFAULTS) return Defaults();
    int slot = SlotOf(kKeyButtons, KEYBOARD_SLOTS, id);
    // A capture that is still draining also blocks a new one, so g_Capture never has to serve two
    // pages.
    if (slot < 0 || !Enabled(id) || g_Capture.phase != CAPTURE_IDLE) return;
    // All slot buttons go dead for the length of the capture; Show enables them again when it
    // ends.
    for (int b : kKeyButtons)
        if (b) Enable(b, false);
    SetText(kKeyTexts[slot], "");
    StartCapture(slot);
}

void CKeyboardPage::CaptureKey(int vk) {
    int i = m_captureSlot;
    if (i < 0) return;
    // A refused key such as Esc (27) still ends the capture, with the old binding kept and its
    // name shown again, so it works as a cancel key.
    if (IsAllowedKey(vk)) Exchange(m_keys, KEYBOARD_SLOTS, i, (BYTE)vk);
    Show();
    EndCapture(kKeyButtons[i]);
}

// ---- mouse

CMousePage::CMousePage() : m_buttons() {
    for (int i = 0; i < MOUSE_SLOTS; ++i)
        Add(kMouseButtons[i], CTL_BUTTON), Add(kMouseTexts[i], CTL_TEXT);
    Add(IDC_WHEEL, CTL_CHECK);
    Add(IDC_WHEEL_REVERSE, CTL_CHECK);
    Add(IDC_MOUSE_DI, CTL_CHECK);
    Add(IDC_MOUSE_DEFAULTS, CTL_BUTTON);
}

void CMousePage::Init(const SConfig& config) {
    Check(IDC_MOUSE_DI, config.MouseUseDI);
    Check(IDC_WHEEL, config.UseWheel);
    Check(IDC_WHEEL_REVERSE, config.WheelReverse);
    // The reverse box has a meaning only with the wheel in use; Command keeps it in step when the
    // wheel box changes.
    Enable(IDC_WHEEL_REVERSE, config.UseWheel);
    memcpy(m_buttons, config.Mouse, sizeof(m_buttons));
    Show();
}

void CMousePage::Show() {
    for (int i = 0; i < MOUSE_SLOTS; ++i) {
        Enable(kMouseButtons[i], true);
        // The button codes 1, 2 and 4 are also the virtual-key codes of the left, right and middle
        // button, so the key name table serves here too.
        SetText(kMouseTexts[i], GetKeyName(m_buttons[i]));
    }
}

void CMousePage::Defaults() {
    const SConfig& d = DefaultConfig();
    memcpy(m_buttons, d.Mouse, sizeof(m_buttons));
    Check(IDC_WHEEL, d.UseWheel);
    Check(IDC_MOUSE_DI, d.MouseUseDI);
    Check(IDC_WHEEL_REVERSE, d.WheelReverse);
    Enable(IDC_WHEEL_REVERSE, true);
    Show();
}

void CMousePage::Save(SConfig& config) const {
    memcpy(config.Mouse, m_buttons, sizeof(m_buttons));
    config.MouseUseDI = Checked(IDC_MOUSE_DI);
    config.UseWheel = Checked(IDC_WHEEL);
    config.WheelReverse = Checked(IDC_WHEEL_REVERSE);
}

void CMousePage::Command(int id) {
    if (id == IDC_MOUSE_DEFAULTS) return Defaults();
    if (id == IDC_WHEEL) return Enable(IDC_WHEEL_REVERSE, Checked(IDC_WHEEL));
    int slot = SlotOf(kMouseButtons, MOUSE_SLOTS, id);
    if (slot < 0 || !Enabled(id) || g_Capture.phase != CAPTURE_IDLE) return;
    for (int b : kMouseButtons)
        Enable(b, false);
    SetText(kMouseTexts[slot], "");
    StartCapture(slot);
}

// Any key the capture sees cancels it: the binding stays and Show brings back its name.
void CMousePage::CaptureKey(int vk) {
    int i = m_captureSlot;
    if (i < 0) return;
    Show();
    EndCapture(kMouseButtons[i]);
}

void CMousePage::CaptureButton(int button) {
    int i = m_captureSlot;
    if (i < 0) return;
    int other = 1 - i;
    // With two slots holding 1 and 2, pressing button 2 for slot 0 gives 2 and 1. Pressing 4 finds
    // no match and replaces only slot 0.
    if (m_buttons[other] == button) m_buttons[other] = m_buttons[i];
    m_buttons[i] = (BYTE)button;
    Show();
    EndCapture(kMouseButtons[i]);
}

// ---- game pad

CPadPage::CPadPage() : m_buttons() {
    for (int i = 0; i < PAD_SLOTS; ++i)
        Add(kPadButtons[i], CTL_BUTTON), Add(kPadTexts[i], CTL_TEXT);
    Add(IDC_PAD_LIST, CTL_LIST);
    Add(IDC_PAD_REFRESH, CTL_BUTTON);
    Add(IDC_PAD_USE, CTL_CHECK);
    Add(IDC_PAD_ANALOG, CTL_CHECK);
    Add(IDC_PAD_SENSITIVITY, CTL_SLIDER).max = 100;
    Add(IDC_PAD_SENSITIVITY_TEXT, CTL_TEXT);
    Add(IDC_PAD_SENSITIVITY_GROUP, CTL_TEXT);
    Add(IDC_PAD_DEFAULTS, CTL_BUTTON);
}

namespace {
// True only with a DirectInput object and at least one controller; the pad controls are unusable
// otherwise.
bool PadListed() {
    return g_PadInput.di && g_PadInput.list.nCount > 0;
}
} // namespace

void CPadPage::Init(const SConfig& config) {
    // Kept as a pointer, not a copy, because the refresh command runs Init on it again. The record
    // must therefore outlive the page's use.
    m_config = &config;
    SetSlider(IDC_PAD_SENSITIVITY, 0, 100, config.PadSensitivity);
    SetText(IDC_PAD_SENSITIVITY_TEXT, std::to_string(Value(IDC_PAD_SENSITIVITY)));
    memcpy(m_buttons, config.GamePad, sizeof(m_buttons));
    Show();
    if (PadListed()) {
        Enable(IDC_PAD_USE, true);
        FillDevices(config.PadDeviceNo);
        Check(IDC_PAD_USE, config.UseGamaPad);
        EnableControls(config.UseGamaPad);
        Check(IDC_PAD_ANALOG, config.Analog);
        // Comes after EnableControls, which switches the run slot together with the others; the
        // analog setting then has the last word on that slot.
        SetAnalog(config.Analog);
    } else {
        At(IDC_PAD_LIST).items.clear();
        // A position of -1 means no device, and Save turns it into 255.
        SetValue(IDC_PAD_LIST, -1);
        Check(IDC_PAD_USE, false);
        Check(IDC_PAD_ANALOG, false);
        Enable(IDC_PAD_USE, false);
        EnableControls(false);
    }
}

void CPadPage::Show() {
    char name[16];
    for (int i = 0; i < PAD_SLOTS; ++i) {
        Enable(kPadButtons[i], true);
        SetText(kPadTexts[i], GetPadButtonName(m_buttons[i], name));
    }
    // The loop enabled every slot button, so the run slot has to be disabled again while analog is
    // checked.
    SetAnalog(Checked(IDC_PAD_ANALOG));
}

void CPadPage::SetAnalog(bool on) {
    Enable(kPadButtons[PAD_RUN_SLOT], !on);
    Enable(kPadTexts[PAD_RUN_SLOT], !on);
}

void CPadPage::EnableControls(bool on) {
    // A request to enable has no effect without a listed controller.
    on = on && PadListed();
    for (int i = 0; i < PAD_SLOTS; ++i)
        Enable(kPadButtons[i], on), Enable(kPadTexts[i], on);
    for (int id : {IDC_PAD_LIST, IDC_PAD_DEFAULTS, IDC_PAD_ANALOG, IDC_PAD_SENSITIVITY,
                   IDC_PAD_SENSITIVITY_TEXT, IDC_PAD_SENSITIVITY_GROUP})
        Enable(id, on);
}

void CPadPage::FillDevices(int wanted) {
    if (!PadListed()) return;
    SCtl& list = At(IDC_PAD_LIST);
    list.items.clear();
    for (int i = 0; i < g_PadInput.list.nCount; ++i) {
        const char* n = g_PadInput.list.aDevice[i].tszInstanceName;
        // The length is bounded by the array, so a name that fills it without a terminator is not
        // read past its end.
        list.items.emplace_back(n, strnlen(n, sizeof(g_PadInput.list.aDevice[i].tszInstanceName)));
    }
    // A saved number can be out of range, such as 255 for no device or a controller no longer
    // attached; the first one is then selected.
    SetValue(IDC_PAD_LIST, wanted >= 0 && wanted < g_PadInput.list.nCount ? wanted : 0);
    SelectDevice(Value(IDC_PAD_LIST));
}

// Closes first because OpenPadDevice does not release the device it replaces. If opening fails, no
// device is open.
void CPadPage::SelectDevice(int position) {
    ClosePadDevice();
    OpenPadDevice(position);
}

void CPadPage::Defaults() {
    const SConfig& d = DefaultConfig();
    if (!At(IDC_PAD_LIST).items.empty()) SetValue(IDC_PAD_LIST, 0);
    memcpy(m_buttons, d.GamePad, sizeof(m_buttons));
    Check(IDC_PAD_USE, d.UseGamaPad);
    Show();
    Check(IDC_PAD_ANALOG, d.Analog);
    EnableControls(d.UseGamaPad);
    SetAnalog(d.Analog);
    SetValue(IDC_PAD_SENSITIVITY, d.PadSensitivity);
    SetText(IDC_PAD_SENSITIVITY_TEXT, std::to_string(Value(IDC_PAD_SENSITIVITY)));
}

void CPadPage::Save(SConfig& config) const {
    memcpy(config.GamePad, m_buttons, sizeof(m_buttons));
    int sel = Value(IDC_PAD_LIST);
    config.PadDeviceNo = sel < 0 ? 255 : (BYTE)(sel & 0xFF);
    config.UseGamaPad = Checked(IDC_PAD_USE);
    config.Analog = Checked(IDC_PAD_ANALOG);
    config.PadSensitivity = (BYTE)Value(IDC_PAD_SENSITIVITY);
}

void CPadPage::Command(int id) {
    switch (id) {
    case IDC_PAD_LIST:
        return SelectDevice(Value(IDC_PAD_LIST));
    case IDC_PAD_REFRESH:
        ClosePadDevice();
        EnumPadDevices();
        // Starts over from the stored config, so unsaved changes on this page are dropped along
        // with the old list.
        if (m_config) Init(*m_config);
        return;
    case IDC_PAD_USE:
        EnableControls(Checked(IDC_PAD_USE));
        return FillDevices(Value(IDC_PAD_LIST));
    case IDC_PAD_ANALOG:
        return SetAnalog(Checked(IDC_PAD_ANALOG));
    case IDC_PAD_SENSITIVITY:
        return SetText(IDC_PAD_SENSITIVITY_TEXT, std::to_string(Value(IDC_PAD_SENSITIVITY)));
    case IDC_PAD_DEFAULTS:
        return Defaults();
    default:
        break;
    }
    int slot = SlotOf(kPadButtons, PAD_SLOTS, id);
    if (slot < 0 || !Enabled(id) || g_Capture.phase != CAPTURE_IDLE) return;
    for (int b : kPadButtons)
        Enable(b, false);
    SetText(kPadTexts[slot], "");
    StartCapture(slot);
}

void CPadPage::CaptureKey(int vk) {
    int i = m_captureSlot;
    if (i < 0) return;
    Show();
    EndCapture(kPadButtons[i]);
}

void CPadPage::CaptureTick() {
    int i = m_captureSlot;
    if (i < 0) return;
    if (FAILED(PollPadState())) return; // no state: no button counts as held
    DWORD mask = GetPadButtonMask();
    // The bit scan below is undefined for 0, and with no button held the capture simply waits for
    // the next tick.
    if (!mask) return;
    // Takes the lowest button held: with buttons 3 and 5 down the mask is 0x28 and n is 3, shown
    // as "Button 4".
    int n = __builtin_ctz(mask);
    Exchange(m_buttons, PAD_SLOTS, i, (BYTE)n);
    Show();
    EndCapture(kPadButtons[i]);
}

// ---- input page

CInputPage::CInputPage() {
    AddRadioPair(IDC_CAMERA_45, IDC_CAMERA_FREE);
    AddRadioPair(IDC_WALK, IDC_RUN);
    AddRadioPair(IDC_TRANS_ON, IDC_TRANS_OFF);
    SCtl& tabs = Add(IDC_SUB_TABS, CTL_LIST);
    tabs.items = {"keyboard", "mouse", "pad"};
    tabs.value = 0;
}

void CInputPage::Init(const SConfig& config) {
    // Init sets one button of each radio pair and Save reads one, so both depend on the pair
    // keeping its two buttons opposite.
    Check(config.DefaultRun ? IDC_RUN : IDC_WALK, true);
    Check(config.Camera45Deg ? IDC_CAMERA_45 : IDC_CAMERA_FREE, true);
    Check(config.ChrTrans ? IDC_TRANS_ON : IDC_TRANS_OFF, true);
    keyboard.Init(config);
    mouse.Init(config);
    pad.Init(config);
    SelectSubPage(0);
}

// An index outside 0 to 2 is ignored and the current sub-page stays.
void CInputPage::SelectSubPage(int index) {
    if (index >= 0 && index < 3) SetValue(IDC_SUB_TABS, index);
}

void CInputPage::OnActivate() {
    SelectSubPage(SubPage());
}

void CInputPage::Save(SConfig& config) const {
    config.DefaultRun = Checked(IDC_RUN);
    config.Camera45Deg = Checked(IDC_CAMERA_45);
    config.ChrTrans = Checked(IDC_TRANS_ON);
    keyboard.Save(config);
    pad.Save(config);
    mouse.Save(config);
}
