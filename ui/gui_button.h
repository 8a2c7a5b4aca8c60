// Graphic buttons: animated sprites with a small state machine for appearing, focus and
// decision, and the button group that moves the focus with the keys, the wheel or the pointer
// and reports the decided button. Screens derive their own buttons and groups from these.
#pragma once
#include "render/sprite2d.h"
#include <cstdint>

constexpr uint16_t GUI_BUTTON_SHOWN = 0x0001;
constexpr uint16_t GUI_BUTTON_DISABLED = 0x0002;
constexpr uint16_t GUI_BUTTON_ENABLED = 0x0004;

enum : uint8_t {
    GUI_BUTTON_HIDDEN = 0,
    GUI_BUTTON_APPEARING = 1,
    GUI_BUTTON_NORMAL = 2,
    GUI_BUTTON_FOCUSED = 3,
    GUI_BUTTON_VANISHING = 5,
};

constexpr uint8_t GUI_GROUP_ACTIVE = 0x01;
constexpr uint8_t GUI_GROUP_BLOCKED = 0x02;
constexpr uint8_t GUI_GROUP_BLOCKED2 = 0x08;
constexpr uint8_t GUI_GROUP_WHEEL_CANCEL = 0x10;

constexpr int16_t GUI_DECIDED_NONE = -1;
constexpr int16_t GUI_DECIDED_CANCEL = -2;

class CGuiButton : public CAnimSprite {
  public:
    uint16_t m_wFlags = 0;
    int16_t m_nPicture = 0;
    float m_fTimer = 0;
    float m_fScale = 0;
    uint8_t m_byState = GUI_BUTTON_HIDDEN;

    virtual int Show();            // 1
    virtual void Focus();          // 2
    virtual void Unfocus();        // 3
    virtual void Update(float ms); // 4
    virtual void Slot5() {}        // 5
    virtual void Decide();         // 6
    bool IsHovered() const;
    void WarpPointer() const;
    // Focus and decision are allowed.
    bool IsSelectable() const {
        return (m_wFlags & GUI_BUTTON_ENABLED) && !(m_wFlags & GUI_BUTTON_DISABLED);
    }
};

class CGuiButtonGroup {
  public:
    CGuiButtonGroup() = default;
    virtual ~CGuiButtonGroup() = default;
    virtual void Slot0(int) {}
    virtual void Slot1() {}
    virtual void Slot2() {}
    virtual bool MoveByDirection(uint32_t pulses); // 3
    virtual void SelectNext();                     // 4
    virtual void SelectPrev();                     // 5

    // The buttons are members of the owning screen, stride bytes apart.
    void SetButtons(CGuiButton* first, int count, int stride);
    CGuiButton* Button(int i) const;
    bool ProcessInput(uint32_t pulses);
    void HoverSearch();
    void Update(float ms);

    float m_fTime = 0;
    int32_t m_nSpare0 = 0;
    uint8_t m_byFlags = 0;
    int16_t m_nDecided = GUI_DECIDED_NONE;
    int16_t m_nCurrent = -1;
    int16_t m_nPrevious = -1;
    int16_t m_nCount = 0;
    int32_t m_nSpare1 = 0;
    int32_t m_nStride = 0;
    CGuiButton* m_pFirst = nullptr;

  private:
    void Step(int direction);
};
