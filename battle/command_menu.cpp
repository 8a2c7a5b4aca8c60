/*
 * Runs the six-icon battle command menu: it slides in, picks a usable command by keys or pointer,
 * and slides out. Open sets up the icons, greys out what the actor may not use and places the
 * cursor; Update then moves the menu and its icons each frame. Input acts only once the slide-in
 * has finished, and its result goes to the shared g_nBattleMenuChoice. Close starts the slide-out,
 * at whose end Update stores the cursor for that actor's slot and hides everything. Init must run
 * before the first Open, which reads those stored cursors.
 */
#include "battle/command_menu.h"

#include "battle/battle.h"
#include "battle/condition.h"
#include "core/game_state.h"
#include "core/input.h"
#include "core/inventory.h"
#include "core/mouse_cursor.h"
#include "core/sound_effect.h"
#include "render/render_mode.h"
#include "render/state_cache.h"
#include "render/texture_cache.h"
#include "ui/window.h"
#include <cmath>

CBattleCmdMenu g_BattleCmdMenu;
// Icon index 0-5 once a command is confirmed, else -1. Open sets it back to -1, and Input ignores
// everything while it holds a choice.
int g_nBattleMenuChoice = -1;

namespace {

// Label cells in battle texture 0 (texels): normal, then focused.
constexpr float kCell[2][CMD_ICONS][4] = {
    {{0, 0, 80, 32},
     {0, 64, 80, 96},
     {0, 128, 80, 160},
     {0, 192, 80, 224},
     {80, 0, 160, 32},
     {80, 64, 160, 96}},
    {{0, 32, 80, 64},
     {0, 96, 80, 128},
     {0, 160, 80, 192},
     {0, 224, 80, 256},
     {80, 32, 160, 64},
     {80, 96, 160, 128}},
};
// Icon offsets from the menu position.
constexpr float kOffset[CMD_ICONS][2] = {{80, 20},   {106, 52}, {80, 84},
                                         {106, 116}, {80, 148}, {106, 180}};
constexpr float kOpenX = 450.0f, kClosedX = 700.0f;

void Quad(float x0, float y0, float x1, float y1, DWORD colour, float u0 = 0, float v0 = 0,
          float u1 = 0, float v1 = 0) {
    const DWORD c[4] = {colour, colour, colour, colour}, s[4] = {0, 0, 0, 0};
    DrawQuad2DGradient(VirtualToPixelX(x0), VirtualToPixelY(y0), VirtualToPixelX(x1),
                       VirtualToPixelY(y1), u0, v0, u1, v1, c, s);
}

} // namespace

// The appearing state lasts a single update, after which the icon can take the focus. The offset
// is zeroed on every call, so an icon that loses the focus snaps back to its place.
void CBattleCmdIcon::UpdateIcon(float ms) {
    m_fTimer += ms;
    m_fOffset = 0;
    switch (m_byState) {
    case GUI_BUTTON_APPEARING:
        m_byState = GUI_BUTTON_NORMAL;
        if (!(m_wFlags & GUI_BUTTON_DISABLED)) m_wFlags |= GUI_BUTTON_ENABLED;
        break;
    case GUI_BUTTON_FOCUSED:
        // The phase advances 0.05 degrees per ms: the label is 20 units to the right at 1800 ms,
        // back at 3600, 20 to the left at 5400, and the cycle ends at 7200.
        m_fOffset = 20.0f * std::sin(m_fTimer * 0.05f * 3.14159265f / 180.0f);
        break;
    case GUI_BUTTON_VANISHING:
        m_fTimer = 0;
        m_byState = GUI_BUTTON_HIDDEN;
        m_wFlags = 0;
        break;
    default:
        break;
    }
}

void CBattleCmdIcon::DrawIcon() const {
    if (!(m_wFlags & GUI_BUTTON_SHOWN)) return;
    const bool disabled = (m_wFlags & GUI_BUTTON_DISABLED) != 0;
    const DWORD colour = disabled ? 0xFF888888 : 0xFFFFFFFF;
    const bool focused = !disabled && m_byState == GUI_BUTTON_FOCUSED;
    const float* c = kCell[focused ? 1 : 0][m_nIndex];
    const float scale = focused ? 1.0f : 0.8f;
    // The 80 x 32 label, anchored at its centre-right like the 40 x 16 sprite from (-40, -16).
    const float w = 40.0f * scale, h = 16.0f * scale;
    const float x = m_fX - 24.0f + m_fOffset, y = m_fY;
    Quad(x - w, y - h, x + w, y + h, colour, c[0] / 256.0f, c[1] / 256.0f, c[2] / 256.0f,
         c[3] / 256.0f);
}

void CBattleCmdMenu::Init() {
    for (int i = 0; i < CMD_ICONS; ++i) {
        CBattleCmdIcon& icon = m_aIcon[i];
        icon.m_nIndex = i;
        icon.m_fX = 450.0f + kOffset[i][0];
        icon.m_fY = 100.0f + kOffset[i][1];
        icon.m_wFlags = 0;
        icon.m_byState = GUI_BUTTON_HIDDEN;
        icon.m_byMarker = (i == CMD_ATTACK || i == CMD_CRAFT) ? 1 : 0;
    }
    for (int32_t& r : m_anRemembered)
        r = -1;
    SetButtons(m_aIcon, CMD_ICONS, sizeof(CBattleCmdIcon));
    m_nSelected = -1;
    m_nActor = -1;
    Reset();
}

// The stored cursors, the selection and the actor survive this. With the menu flags at 0, Update
// and Draw return at once.
void CBattleCmdMenu::Reset() {
    m_wFlags = 0;
    for (CBattleCmdIcon& i : m_aIcon)
        i.m_wFlags = 0, i.m_byState = GUI_BUTTON_HIDDEN;
}

// An index out of range counts as disabled, so callers can pass -1 for "no icon"; the range test
// must come before the array access.
bool CBattleCmdMenu::IsDisabled(int icon) const {
    return icon < 0 || icon >= CMD_ICONS || (m_aIcon[icon].m_wFlags & GUI_BUTTON_DISABLED);
}

void CBattleCmdMenu::Open(int actor) {
    m_wFlags = CMD_MENU_OPENING;
    m_fTimer = 0;
    g_nBattleMenuChoice = -1;
    m_nActor = actor;
    m_anPos[0] = static_cast<int16_t>(kClosedX), m_anPos[1] = 100;
    if (actor < 0) return;
    const SBtObjWork* u = GetBtlUnit(actor);
    for (CBattleCmdIcon& i : m_aIcon) {
        i.m_wFlags = GUI_BUTTON_SHOWN;
        i.m_byState = GUI_BUTTON_APPEARING;
        i.m_fTimer = 0;
    }
    auto off = [this](int i) { m_aIcon[i].m_wFlags |= GUI_BUTTON_DISABLED; };
    if (u) {
        if (HasCondition(u, CONDITION_CRAFT_SEAL)) off(CMD_ATTACK), off(CMD_CRAFT);
        if (HasCondition(u, CONDITION_ARTS_SEAL)) off(CMD_ARTS);
        // With this flag set, a character without item 337 loses arts, and character 6 loses
        // attack as well.
        if ((g_GameState.dwFlags2 & 0x8) && u->wChrId < MAX_CHR_ID &&
            !IsItemEquipped(u->wChrId, 337, nullptr)) {
            off(CMD_ARTS);
            if (u->wChrId == 6) off(CMD_ATTACK);
        }
    }
    const CBattle& b = g_Battle;
    if (b.m_dwFlags & 0x4) off(CMD_ESCAPE); // no escape from this battle
    if (b.m_dwSetNo == 17 || b.m_dwSetNo == 18) off(CMD_CRAFT);
    if (b.m_dwSetNo == 17) off(CMD_ARTS);
    if (b.m_dwFlags & BATTLE_FLAG_DEMO) off(CMD_ARTS);
    if ((g_GameState.dwFlags2 & 0x1) && !CheckEquipItem336(255))
        for (int i = CMD_ATTACK; i <= CMD_ITEM; ++i)
            off(i);
    // The cursor starts on the slot's last command, else the first usable one.
    int start = actor < 8 ? m_anRemembered[actor] : -1;
    // A stored cursor of -1 or one on a command now disabled falls through to the search: with 2
    // stored and icons 0 and 2 disabled, the cursor starts on 1. If all six are disabled the
    // search ends at 6, which becomes -1.
    if (IsDisabled(start))
        for (start = 0; start < CMD_ICONS && IsDisabled(start); ++start) {
        }
    m_nSelected = static_cast<int16_t>(start < CMD_ICONS ? start : -1);
    m_nCurrent = m_nSelected;
}

// Both slides share the timer, so it restarts here. The cursor is stored when the slide ends, not
// now.
void CBattleCmdMenu::Close() {
    m_fTimer = 0;
    m_wFlags = static_cast<uint16_t>((m_wFlags & ~CMD_MENU_OPENING) | CMD_MENU_CLOSING);
}

void CBattleCmdMenu::Update(float ms) {
    if (!m_wFlags) return;
    m_fTimer += ms;
    // A slide takes 250 ms. When opening, 100 ms gives t = 0.4 and x = 700 - 250 * 0.4 = 600.
    const float t = std::fmin(m_fTimer * 0.004f, 1.0f);
    float x = m_anPos[0];
    if (m_wFlags & CMD_MENU_CLOSING) {
        x = kOpenX + (kClosedX - kOpenX) * t;
        if (t >= 1.0f) {
            if (m_nActor >= 0 && m_nActor < 8) m_anRemembered[m_nActor] = m_nSelected;
            Reset();
            return;
        }
    } else if (m_wFlags & CMD_MENU_OPENING) {
        x = kClosedX + (kOpenX - kClosedX) * t;
        // The opening flag stays set beside the open one; with t held at 1, this branch keeps x at
        // 450 until Close.
        if (t >= 1.0f && !(m_wFlags & CMD_MENU_OPEN)) m_wFlags |= CMD_MENU_OPEN;
    }
    m_anPos[0] = static_cast<int16_t>(x);
    for (int i = 0; i < CMD_ICONS; ++i) {
        CBattleCmdIcon& icon = m_aIcon[i];
        icon.m_fX = x + kOffset[i][0];
        icon.m_fY = m_anPos[1] + kOffset[i][1];
        // Only an icon in the normal state is focused, so its sway timer is zeroed once and not on
        // every frame.
        if (IsOpen() && icon.m_byState == GUI_BUTTON_NORMAL && i == m_nSelected)
            icon.m_byState = GUI_BUTTON_FOCUSED, icon.m_fTimer = 0;
        else if (icon.m_byState == GUI_BUTTON_FOCUSED && i != m_nSelected)
            icon.m_byState = GUI_BUTTON_NORMAL;
        icon.UpdateIcon(ms);
    }
}

// Tests the full 80 x 32 box without the sway or the smaller unfocused size, so the target stays
// still under the pointer. The far edges are excluded: in the open menu icon 0 covers y 104 to
// 136, and y = 136 already belongs to icon 1. Disabled icons are returned too.
int CBattleCmdMenu::IconAt(float x, float y) const {
    for (int i = 0; i < CMD_ICONS; ++i) {
        const CBattleCmdIcon& icon = m_aIcon[i];
        if (!(icon.m_wFlags & GUI_BUTTON_SHOWN)) continue;
        const float cx = icon.m_fX - 24.0f;
        if (x >= cx - 40 && x < cx + 40 && y >= icon.m_fY - 16 && y < icon.m_fY + 16) return i;
    }
    return -1;
}

void CBattleCmdMenu::Input(uint32_t pulses) {
    if (!IsOpen() || (m_wFlags & CMD_MENU_CLOSING) || g_nBattleMenuChoice >= 0) return;
    // Going back is a step of +5 modulo 6, which avoids a negative index: from 0 it reaches 5.
    const int step = (pulses & (BTN_UP | BTN_LEFT | BTN_WHEEL_UP))        ? CMD_ICONS - 1
                     : (pulses & (BTN_DOWN | BTN_RIGHT | BTN_WHEEL_DOWN)) ? 1
                                                                          : 0;
    if (step) {
        // With nothing selected, the start is chosen so that the first step down lands on 0 and
        // the first step up on 5.
        int n = m_nSelected < 0 ? (step == 1 ? CMD_ICONS - 1 : 0) : m_nSelected;
        for (int k = 0; k < CMD_ICONS; ++k) {
            n = (n + step) % CMD_ICONS;
            if (!IsDisabled(n)) break;
        }
        if (!IsDisabled(n) && n != m_nSelected) {
            m_nSelected = static_cast<int16_t>(n);
            SoundEffectPlay(4, 1, 0, 0, 0);
        }
    }
    // The pointer: hovering focuses, a click decides the icon under it.
    bool clicked = false;
    // This runs after the keys, so a pointer resting on a usable icon overrides a key move made in
    // the same call.
    if (g_bCursorInUse) {
        const int n = IconAt(static_cast<float>(ScreenToVirtualX(g_ptLastCursor.x)),
                             static_cast<float>(ScreenToVirtualY(g_ptLastCursor.y)));
        if (n >= 0 && n != m_nSelected && !IsDisabled(n)) {
            m_nSelected = static_cast<int16_t>(n);
            SoundEffectPlay(4, 1, 0, 0, 0);
        }
        clicked = n >= 0 && (pulses & BTN_MOUSE_DECIDE);
        // The selection still points at another icon here, so without this return the click would
        // confirm that one.
        if (clicked && IsDisabled(n)) {
            SoundEffectPlay(3, 1, 0, 0, 0);
            return;
        }
    }
    if (((pulses & (BTN_DECIDE | BTN_ENTER)) || clicked) && m_nSelected >= 0) {
        if (IsDisabled(m_nSelected)) {
            SoundEffectPlay(3, 1, 0, 0, 0);
            return;
        }
        SoundEffectPlay(1, 1, 0, 0, 0);
        g_nBattleMenuChoice = m_nSelected;
    }
}

void CBattleCmdMenu::Draw() const {
    if (!m_wFlags) return;
    SetRenderStateCached(D3DRS_ALPHABLENDENABLE, TRUE);
    SetRenderStateCached(D3DRS_ALPHATESTENABLE, FALSE);
    SetRenderStateCached(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    SetRenderStateCached(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // The 176 x 192 backing panel.
    g_TextureMngr.SetTexture(0, nullptr);
    const float x = m_anPos[0], y = m_anPos[1];
    Quad(x, y, x + 176, y + 192, 0x80102040);
    g_TextureMngr.SetTexture(0, g_Battle.m_apTexture[0]);
    for (const CBattleCmdIcon& i : m_aIcon)
        i.DrawIcon();
    // Stage 0 is left without a texture, as the plain-coloured panel also needs it.
    g_TextureMngr.SetTexture(0, nullptr);
}
