// Toolkit-free input pages of the settings tool: the input page with its three sub-pages
// (keyboard, mouse, game pad) and the binding capture they share.
//
// A capture is a state of its page, driven by the key and button events of the tool's own
// window (Linux has no dependable global key state): the page waits until the keys and buttons
// held at the click are released, takes the next key, button or pad button, and then swallows
// events until everything is released again. While any capture state is open, every key and
// button event is swallowed at the top-level window, so that no key reaches the dialog.
#pragma once
#include "envset/config_page.h"

enum ECapturePhase { CAPTURE_IDLE, CAPTURE_WAIT_RELEASE, CAPTURE_OPEN, CAPTURE_DRAIN };

constexpr int KEYBOARD_SLOTS = 15;
constexpr int MOUSE_SLOTS = 2;
constexpr int PAD_SLOTS = 10;

// A page whose slots are bound by capture.
class CBindingPage : public CConfigPage {
  public:
    int CaptureSlot() const { return m_captureSlot; }
    // A captured key (virtual key, non-zero) or mouse button (1, 2, 4) while the capture is open.
    virtual void CaptureKey(int vk) = 0;
    virtual void CaptureButton(int button) {}
    // The 10-ms tick of an open capture (pad page only).
    virtual void CaptureTick() {}
    virtual bool NeedsTicks() const { return false; }
    // Whether held mouse buttons also delay the start of a capture.
    virtual bool WaitsForButtons() const { return false; }

  protected:
    void StartCapture(int slot);
    void EndCapture(int focusId);
    int m_captureSlot = -1;
};

class CKeyboardPage : public CBindingPage {
  public:
    CKeyboardPage();
    void Init(const SConfig& config);
    void Show();
    void Defaults();
    void Save(SConfig& config) const;
    void Command(int id) override;
    void CaptureKey(int vk) override;
    const BYTE* Keys() const { return m_keys; }

  private:
    BYTE m_keys[KEYBOARD_SLOTS];
};

class CMousePage : public CBindingPage {
  public:
    CMousePage();
    void Init(const SConfig& config);
    void Show();
    void Defaults();
    void Save(SConfig& config) const;
    void Command(int id) override;
    void CaptureKey(int vk) override;
    void CaptureButton(int button) override;
    bool WaitsForButtons() const override { return true; }
    const BYTE* Buttons() const { return m_buttons; }

  private:
    BYTE m_buttons[MOUSE_SLOTS];
};

class CPadPage : public CBindingPage {
  public:
    CPadPage();
    void Init(const SConfig& config);
    void Show();
    void Defaults();
    void Save(SConfig& config) const;
    void SelectDevice(int position);
    void FillDevices(int wanted);
    void EnableControls(bool on);
    void SetAnalog(bool on);
    void Command(int id) override;
    void CaptureKey(int vk) override;
    void CaptureTick() override;
    bool NeedsTicks() const override { return true; }
    const BYTE* Buttons() const { return m_buttons; }

  private:
    BYTE m_buttons[PAD_SLOTS];
    const SConfig* m_config = nullptr; // the record "更新" shows again
};

class CInputPage : public CConfigPage {
  public:
    CInputPage();
    void Init(const SConfig& config);
    void Save(SConfig& config) const;
    void OnActivate() override;
    int SubPage() const { return Value(1048); }
    void SelectSubPage(int index);

    CKeyboardPage keyboard;
    CMousePage mouse;
    CPadPage pad;
};

// The keys and buttons held in the tool's window and the one open capture.
struct SCaptureState {
    bool keys[512]; // by SDL scancode
    int keyCount;
    int buttons; // 1 left, 2 right, 4 middle
    ECapturePhase phase;
    CBindingPage* page;
};
extern SCaptureState g_Capture;

void ResetCapture();
// A key event of the tool's window (SDL scancode). True when it is swallowed.
bool CaptureKeyEvent(int scancode, bool down);
// A mouse button event (1, 2, 4). True when it is swallowed.
bool CaptureButtonEvent(int button, bool down);
// The window lost the keyboard focus: held keys and buttons are forgotten (their releases will not
// come), so a waiting capture opens and a draining one ends.
void CaptureFocusLost();
// The 10-ms tick; true while the open capture wants more ticks.
bool CaptureTimerTick();
bool CaptureWantsTicks();
