/*
 * Drives a group of sprite buttons that the keys, the wheel or the pointer can focus and decide.
 * ProcessInput picks m_nCurrent, moves the focused state over from the m_nPrevious button and
 * leaves the outcome in m_nDecided. After Show, the next Update ends the appearing state and sets
 * the enabled flag unless the button is disabled; Focus is refused until then. SetButtons has to
 * come first, since the group reaches its buttons through that pointer, count and stride.
 */
#include "ui/gui_button.h"
#include "core/globals.h"
#include "core/input.h"
#include "core/mouse_cursor.h"
#include "core/sound_effect.h"

namespace {
// The list windows' direction table: 0 none, 1 up, 2 down, 3 right, 4 left.
constexpr uint8_t kMove[16] = {0, 1, 2, 0, 3, 1, 2, 3, 4, 1, 2, 4, 0, 1, 2, 0};
} // namespace

int CGuiButton::Show() {
    m_fScale = 1.0f;
    m_wFlags |= GUI_BUTTON_SHOWN;
    m_byState = GUI_BUTTON_APPEARING;
    return 1;
}

void CGuiButton::Focus() {
    if (!IsSelectable() || m_byState == GUI_BUTTON_APPEARING || m_byState == GUI_BUTTON_VANISHING)
        return;
    SoundEffectPlay(0, 0, 0, 0, 0);
    m_byState = GUI_BUTTON_FOCUSED;
    m_fTimer = 0;
    m_fScale = 1.0f;
}

void CGuiButton::Unfocus() {
    // Tests only the enabled bit, not IsSelectable, so a button disabled while focused can still
    // drop back to normal.
    if (!(m_wFlags & GUI_BUTTON_ENABLED) || m_byState == GUI_BUTTON_APPEARING ||
        m_byState == GUI_BUTTON_VANISHING)
        return;
    m_byState = GUI_BUTTON_NORMAL;
    m_fScale = 1.0f;
    m_Sprite.SetScale(1.0f, 1.0f);
}

void CGuiButton::Update(float ms) {
    m_fTimer += ms;
    if (m_byState == GUI_BUTTON_APPEARING) {
        m_byState = GUI_BUTTON_NORMAL;
        // Enabled; the shown bit stays so that the pointer can still hover the button.
        if (!(m_wFlags & GUI_BUTTON_DISABLED))
            m_wFlags = GUI_BUTTON_ENABLED | (m_wFlags & GUI_BUTTON_SHOWN);
    } else if (m_byState == GUI_BUTTON_VANISHING) {
        m_byState = GUI_BUTTON_HIDDEN;
        // This also drops the disabled bit, so a button shown again becomes enabled unless that
        // bit is set anew.
        m_wFlags = 0;
        m_fScale = 0;
    }
}

void CGuiButton::Decide() {
    SoundEffectPlay(IsSelectable() ? 1 : 3, 0, 0, 0, 0);
}

bool CGuiButton::IsHovered() const {
    if (!(m_wFlags & GUI_BUTTON_SHOWN)) return false;
    const POINT p = GetLastCursorPos();
    return m_Sprite.HitTest(int16_t(p.x), int16_t(p.y));
}

void CGuiButton::WarpPointer() const {
    // Sprite positions are in 640 × 480 units: x 320 on a screen 1280 pixels wide becomes 640.
    SetCursorPosition(m_Sprite.m_x * g_nScreenWidth / 640, m_Sprite.m_y * g_nScreenHeight / 480);
}

void CGuiButtonGroup::SetButtons(CGuiButton* first, int count, int stride) {
    m_pFirst = first;
    m_nCount = int16_t(first && count > 0 ? count : 0);
    m_nStride = stride > 0 ? stride : int32_t(sizeof(CGuiButton));
}

CGuiButton* CGuiButtonGroup::Button(int i) const {
    if (!m_pFirst || i < 0 || i >= m_nCount) return nullptr;
    // Steps in bytes because derived buttons can be larger than CGuiButton; plain pointer
    // arithmetic would land inside an object.
    return reinterpret_cast<CGuiButton*>(reinterpret_cast<uint8_t*>(m_pFirst) +
                                         size_t(i) * size_t(m_nStride));
}

// Moves by one with wrap-around until a selectable button is reached or every button was
// tried once (then it stands where it started).
void CGuiButtonGroup::Step(int direction) {
    if (m_nCount <= 0) return;
    // From -1 a forward step tries button 0 first and a backward step the last one.
    int i = m_nCurrent;
    for (int tried = 0; tried < m_nCount; ++tried) {
        i += direction;
        if (i < 0) i = m_nCount - 1;
        if (i >= m_nCount) i = 0;
        if (Button(i)->IsSelectable()) break;
    }
    m_nCurrent = int16_t(i);
}

void CGuiButtonGroup::SelectNext() {
    Step(1);
}

void CGuiButtonGroup::SelectPrev() {
    Step(-1);
}

bool CGuiButtonGroup::MoveByDirection(uint32_t pulses) {
    // Vertical bits win over horizontal ones and opposite bits cancel out. Left and right select
    // nothing new but still return true, which keeps ProcessInput from running the hover search.
    switch (kMove[pulses & 0xF]) {
    case 1:
        SelectPrev();
        break;
    case 2:
        SelectNext();
        break;
    case 3:
    case 4:
        break;
    default:
        if (!(m_byFlags & GUI_GROUP_WHEEL_CANCEL)) return false;
        if (pulses & BTN_WHEEL_UP)
            SelectPrev();
        else if (pulses & BTN_WHEEL_DOWN)
            SelectNext();
        else
            return false;
    }
    if (m_nCurrent < 0) m_nCurrent = int16_t(m_nCount - 1);
    if (m_nCurrent >= m_nCount) m_nCurrent = 0;
    return true;
}

void CGuiButtonGroup::HoverSearch() {
    m_nCurrent = -1;
    for (int i = 0; i < m_nCount; ++i)
        if (Button(i)->IsHovered()) {
            m_nCurrent = int16_t(i);
            return;
        }
}

bool CGuiButtonGroup::ProcessInput(uint32_t pulses) {
    if (!(m_byFlags & GUI_GROUP_ACTIVE) || (m_byFlags & (GUI_GROUP_BLOCKED | GUI_GROUP_BLOCKED2)))
        return false;
    if (MoveByDirection(pulses)) {
        // Without the warp, the next call without a key would search at the old pointer position
        // and lose the keys' choice.
        if (CGuiButton* b = Button(m_nCurrent)) b->WarpPointer();
    } else {
        HoverSearch();
    }
    // Focus plays a sound, so it runs only when the current button changes.
    if (m_nCurrent != m_nPrevious) {
        if (CGuiButton* b = Button(m_nCurrent)) b->Focus();
        if (CGuiButton* b = Button(m_nPrevious)) b->Unfocus();
        m_nPrevious = m_nCurrent;
    }
    if (CGuiButton* b = Button(m_nCurrent)) {
        m_nDecided = GUI_DECIDED_NONE;
        if (IsDecidePressed(pulses)) {
            // A refused button leaves GUI_DECIDED_NONE, yet the call returns true, so callers have
            // to read m_nDecided.
            if (b->IsSelectable()) m_nDecided = m_nCurrent;
            b->Decide();
            return true;
        }
    }
    if ((m_byFlags & GUI_GROUP_WHEEL_CANCEL) && IsCancelPressed(pulses)) {
        m_nDecided = GUI_DECIDED_CANCEL;
        return true;
    }
    return false;
}

void CGuiButtonGroup::Update(float ms) {
    m_fTime += ms;
    for (int i = 0; i < m_nCount; ++i)
        Button(i)->Update(ms);
}
