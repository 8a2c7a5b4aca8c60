/*
 * Drives the camp menu's party list, status window, equipment slot window and candidate list as
 * global window objects that work on the shared g_GameState. Hover callbacks pass data between
 * them by writing a member, slot or candidate into the other windows and setting CWND_DIRTY; the
 * next DrawContents repaints from those fields. The status window's before-and-after figures come
 * from trying the change on the real game state and then copying the old state back. Candidate
 * rows live in static arrays, so FillEquipCandidates has to run before OpenEquipCandidates.
 * RunStatusScreen ties the party list and the status window into one modal loop.
 */
#include "menu/status_menu.h"
#include "menu/camp_menu.h"
#include "core/chr_status.h"
#include "core/data_tables.h"
#include "core/globals.h"
#include "core/inventory.h"
#include "core/frame_timer.h"
#include "menu/menu_common.h"
#include "render/screenshot.h"
#include "ui/menu_loop.h"
#include "ui/window_surface.h"
#include <algorithm>
#include <cstdio>
#include <cstring>

CCampInfoWindow g_CampInfoWindow;
CCampPartyList g_CampPartyList;
CStatusWindow g_StatusWindow;
CEquipSlotWindow g_EquipSlotWindow;
CEquipCandidateList g_EquipCandidateList;

namespace {

// Indexed by character id, 0 to 13. Id 14 passes the filter in GetCampMembers but lies past this
// table, so it gets the fallback icon.
constexpr int kWeaponIcon[14] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 4, 195, 196, 26};
constexpr int kWeaponIconFallback = 1;

char s_szUnequip[] = "装備をはずす";
// The candidate arrays run in parallel by row. They hold one row more than the item table because
// row 0 is the unequip row. The list window keeps pointers into them, so they have to outlive
// every opening of the list.
char s_aszCandidate[MAX_ITEM_ENTRY + 1][WINDOW_ITEM_BYTES];
char* s_apCandidate[MAX_ITEM_ENTRY + 1];
int s_anCandidateEnable[MAX_ITEM_ENTRY + 1];
// Blank rows: the list layout needs a text pointer for each slot, while
// CEquipSlotWindow::DrawContents writes the real names itself. The member rows below serve the
// party list in the same way.
char s_aszSlotLine[EQUIP_SLOTS][4] = {"", "", "", "", ""};
char* s_apSlotLine[EQUIP_SLOTS];
char s_aszMember[CAMP_MEMBERS][4];
char* s_apMember[CAMP_MEMBERS];

// Maps a fade level of 0 to 255 onto a straight line between two positions. Slide(640, 448, 127.5)
// gives 544, halfway.
float Slide(float from, float to, float level) {
    return from + (to - from) * (level / 255.0f);
}

// Gives an empty string for a missing name, so callers can pass the result to strlen and the text
// calls unchecked.
const char* NameOf(int chr) {
    const char* n = GetNameStr(chr);
    return n ? n : "";
}

} // namespace

int GetWeaponKindIcon(int chr) {
    return chr >= 0 && chr < 14 ? kWeaponIcon[chr] : kWeaponIconFallback;
}

// Packs the valid members to the front of both arrays: chr takes the character id and slot the
// place in the party order. An order starting 0, 20, 3 and holding no other valid id gives chr 0,
// 3 and slot 0, 2.
int GetCampMembers(int chr[CAMP_MEMBERS], int slot[CAMP_MEMBERS]) {
    int n = 0;
    for (int i = 0; i < MAX_PARTY && n < CAMP_MEMBERS; ++i) {
        // The id stays unsigned for the test below, so an entry that would be negative as an int
        // is skipped as too large as well.
        const DWORD id = g_GameState.adwPartyOrder[i];
        if (id > 14) continue;
        chr[n] = (int)id;
        slot[n++] = i;
    }
    // Unused places become -1, which StatusHover relies on to ignore panels without a member.
    for (int i = n; i < CAMP_MEMBERS; ++i)
        chr[i] = slot[i] = -1;
    return n;
}

// ---- camp side window ----

void CCampInfoWindow::Update() {
    // The fade runs before the early return, so a window that is already closing, or has no time
    // left to count, still goes on fading.
    UpdateFade();
    if (m_fTimeMs <= 0.0f || (m_wFlags & CWND_CLOSING)) return;
    m_fTimeMs -= g_FrameTimer.m_fStepTime;
    if (m_fTimeMs <= 0.0f) {
        m_fTimeMs = 0.0f;
        Close();
    }
}

void CloseCampInfoWindow() {
    // The time is cleared first so that Update, which acts only on a positive time, doesn't count
    // down and close the window a second time.
    g_CampInfoWindow.m_fTimeMs = 0.0f;
    g_CampInfoWindow.Close();
}

// ---- comparison ----

void ReadStatusValues(const SChrStatus& st, int out[STATUS_VALUES + 2]) {
    // The order is fixed by the consumers: CStatusWindow::DrawContents reads entries 0 to 5 by
    // number and labels 6 to 14 from STR to RNG. anStat[7] goes between anStat[3] and anStat[4]
    // because SPD is shown before DEX.
    const int v[STATUS_VALUES + 2] = {st.wLevel,    (int)st.dwHpMax, (int)st.dwHp, st.wEpMax,
                                      st.wEp,       st.wCp,          st.anStat[0], st.anStat[1],
                                      st.anStat[2], st.anStat[3],    st.anStat[7], st.anStat[4],
                                      st.anStat[5], st.anStat[6],    st.wRng};
    std::memcpy(out, v, sizeof v);
}

// Works out after by making the change for real, recalculating and reading the result. Returns
// false, with both arrays untouched, when the character has no status.
bool CompareStatus(int chr, int mode, int slot, int candidate, int before[STATUS_VALUES + 2],
                   int after[STATUS_VALUES + 2]) {
    SChrStatus* st = GetChrStatus(chr);
    if (!st) return false;
    ReadStatusValues(*st, before);
    // after starts as a copy of before, so a call without a candidate reports no difference and
    // leaves the game state alone.
    std::memcpy(after, before, sizeof(int) * (STATUS_VALUES + 2));
    // EQUIP_UNEQUIP_ROW is an unsigned 0xFFFF and becomes 65535 as an int, so it passes this test
    // and still counts as a candidate.
    if (candidate < 0) return true;
    // The whole block goes back afterwards: equipment, orbment, arts, status and items.
    static SGameState s_saved;
    std::memcpy(&s_saved, &g_GameState, sizeof s_saved);
    if (mode == 0 && slot >= 0 && slot < EQUIP_SLOTS) {
        // An emptied weapon slot takes ITEM_NO_WEAPON, while the other slots take 0. DrawContents
        // and SlotHover treat both values as an empty slot.
        if (candidate == EQUIP_UNEQUIP_ROW)
            EquipItem(chr, slot == 0 ? ITEM_NO_WEAPON : 0, slot);
        else
            EquipItem(chr, candidate, slot);
    } else if (mode == 2 && slot >= 0 && slot < ORBMENT_SLOTS) {
        g_GameState.orbment[chr][slot].wQuartz =
            (WORD)(candidate == EQUIP_UNEQUIP_ROW ? 0 : candidate);
    }
    RecalcChrStatus((BYTE)chr);
    // The new values have to be read before the saved state is copied back, since that copy also
    // undoes the recalculated status.
    ReadStatusValues(*st, after);
    std::memcpy(&g_GameState, &s_saved, sizeof s_saved);
    return true;
}

// ---- party list ----

void CCampPartyList::UpdateFade() {
    // The base call comes first so that the slide uses this frame's fade level. The list enters
    // from the left, from -128 to 16.
    CWindow::UpdateFade();
    m_fX = Slide(-128.0f, 16.0f, m_fFadeLevel);
}

void CCampPartyList::DrawContents() {
    if (!(m_wFlags & CWND_DIRTY)) return;
    LockSurface();
    ClearSurface();
    char text[32];
    for (int i = 0; i < m_nItems && i < CAMP_MEMBERS; ++i) {
        const int chr = m_anChr[i];
        const SChrStatus* st = GetChrStatus(chr);
        if (!st) continue;
        const int y = 64 * i;
        DrawTextInSize(this, 1, y + 1, NameOf(chr), 7, 1);
        // The maximum is printed with a gap where the current HP belongs. The current HP is then
        // drawn into that gap on its own, so only that figure changes colour when the member is
        // down.
        std::snprintf(text, sizeof text, "HP      /%5d", (int)st->dwHpMax);
        DrawTextInSize(this, 36, y + 18, text, 7, 1);
        std::snprintf(text, sizeof text, "  %5d", (int)st->dwHp);
        DrawTextInSize(this, 40, y + 18, text, IsChrDown(st) ? 2 : 7, 1);
        std::snprintf(text, sizeof text, "EP %5d/%5d", st->wEp, st->wEpMax);
        DrawTextInSize(this, 36, y + 32, text, 7, 1);
    }
}

void CCampPartyList::Draw() {
    // Only the top byte of the window colour is used, so the panels and target frames fade
    // together with the window.
    const DWORD alpha = m_dwColor & 0xFF000000;
    const bool active = !(m_wFlags & CWND_INACTIVE) && m_nMode != 2;
    // The panels' state gradients under the frame's contents.
    for (int i = 0; i < m_nItems && i < CAMP_MEMBERS; ++i) {
        const float x = m_fX + 16, y = m_fY + 16 + 64.0f * i;
        const bool cursor = active && i == m_nCursor;
        SWindowQuad q = MakeAnimatedQuad(WTEX_NONE, 0, nullptr, x, y, x + 128, y + 64, 0, 0, 1, 1,
                                         alpha | (cursor ? 0x555555u : 0x222222u), 1.0f);
        // Two of the four corners get a darker shade, which makes the cursor's panel a gradient
        // from 0x555555 to 0x444444. The other panels use 0x222222 at every corner and stay flat.
        q.colour[2] = q.colour[3] = alpha | (cursor ? 0x444444u : 0x222222u);
        WindowRenderer().DrawQuad(q);
    }
    CListWindow::Draw();
    // The target frame: the chosen member, or every member for the whole party.
    for (int i = 0; m_bTarget && i < m_nItems && i < CAMP_MEMBERS; ++i) {
        if (!m_bAllMembers && i != m_nCursor) continue;
        const float x = m_fX + 16, y = m_fY + 16 + 64.0f * i;
        // Four strips, 2 pixels thick, lie inside the 128 by 64 panel. The side strips run from y
        // + 2 to y + 62, so they don't overlap the top and bottom strips and blend twice at the
        // corners.
        const DWORD c = alpha | 0xE0C040;
        AnimatedQuad(WTEX_NONE, 0, nullptr, x, y, x + 128, y + 2, 0, 0, 1, 1, c, 1.0f);
        AnimatedQuad(WTEX_NONE, 0, nullptr, x, y + 62, x + 128, y + 64, 0, 0, 1, 1, c, 1.0f);
        AnimatedQuad(WTEX_NONE, 0, nullptr, x, y + 2, x + 2, y + 62, 0, 0, 1, 1, c, 1.0f);
        AnimatedQuad(WTEX_NONE, 0, nullptr, x + 126, y + 2, x + 128, y + 62, 0, 0, 1, 1, c, 1.0f);
    }
    for (int i = 0; i < m_nItems && i < CAMP_MEMBERS; ++i)
        m_Faces.Draw(this, i, m_anChr[i], m_fX + 16, m_fY + 16 + 64 * i + 16, 32, 32);
}

void CCampPartyList::ReleaseSurface() {
    m_Faces.Release();
    CListWindow::ReleaseSurface();
}

POINT CCampPartyList::GetCursorPoint() {
    // Points at the middle of a panel in the coordinates ItemAtPoint uses: row 0 covers y 64 to
    // 127 and gives 96, row 2 gives 224. A cursor of -1 is taken as row 0.
    return POINT{41, (LONG)(96 + 64 * std::max(0, m_nCursor))};
}

int CCampPartyList::ItemAtPoint(POINT pt) {
    const int x = ScreenToVirtualX(pt.x), y = ScreenToVirtualY(pt.y);
    // Points above the first panel are rejected before the division, because a small negative
    // value divided by 64 would round to 0 and hit row 0. With y at 130 the row is 1.
    if (x < 16 || x > 143 || y < 64) return -1;
    const int row = (y - 64) / 64;
    return row < m_nItems ? row : -1;
}

// Rebuilds the member arrays from the party order, then lays out one panel for each member. The
// earlier cursor is kept but clamped, since the party may have shrunk since the last opening.
void OpenCampPartyList(int mode, bool decidedByKey) {
    CCampPartyList& l = g_CampPartyList;
    const int n = GetCampMembers(l.m_anChr, l.m_anSlot);
    for (int i = 0; i < CAMP_MEMBERS; ++i)
        s_apMember[i] = s_aszMember[i];
    const int cursor = std::clamp(l.m_nCursor, 0, std::max(0, n - 1));
    l.m_nMode = mode;
    l.SetFontSize(1);
    // At least one row is laid out even for an empty party, while the item count stays 0.
    // RunStatusScreen tests that count to leave at once.
    SWindowLayout layout{16, 64, std::max(1, n), 20, n, cursor, 0, 0, s_apMember, nullptr};
    l.SetLayout(&layout);
    l.m_nLineHeight = 64;
    for (int& h : l.m_anLineHeight)
        h = 64;
    // One 64-pixel panel per member inside the frame.
    l.m_nTextHeight = 64 * std::max(1, n) - 16;
    // With three members the text height is 64 * 3 - 16 = 176 and the window height 208.
    l.m_nHeight = l.m_nTextHeight + 32;
    AddWindow(&l, 0, 1);
    l.Open(decidedByKey && mode != 2, false);
    l.m_wFlags |= CWND_DIRTY;
}

// Opens the list again with the members, layout and cursor it already has. Use OpenCampPartyList
// when the party itself may have changed.
void ReopenCampPartyList(bool decidedByKey) {
    CCampPartyList& l = g_CampPartyList;
    l.Open(decidedByKey && l.m_nMode != 2, false);
    if (l.m_nMode == 2) l.m_wFlags |= CWND_NOCURSOR;
}

// ---- status window ----

void CStatusWindow::UpdateFade() {
    // Sampled before the base update, so a window that becomes open during this step is still
    // placed by the fade for this frame. Afterwards it moves sideways by elapsed time instead.
    const bool opening = !(m_wFlags & CWND_OPEN);
    CWindow::UpdateFade();
    const float x = m_nMode == 0 ? 160.0f : m_nMode == 2 ? 24.0f : 336.0f;
    if (opening) {
        m_fX = x;
        m_fY = Slide(480.0f, 48.0f, m_fFadeLevel);
    } else {
        m_fY = 48.0f;
        // Moves 1.5 pixels per millisecond, so 16 ms give 24 pixels. The min and max below stop
        // the window exactly at its target when a step would pass it.
        const float step = (float)g_FrameTimer.m_dwLastElapsed * 1.5f;
        m_fX = m_fX < x ? std::min(x, m_fX + step) : std::max(x, m_fX - step);
    }
}

void CStatusWindow::DrawContents() {
    if (!(m_wFlags & CWND_DIRTY)) return;
    LockSurface();
    ClearSurface();
    const SChrStatus* st = GetChrStatus(m_nChr);
    if (!st) return;
    int before[STATUS_VALUES + 2], after[STATUS_VALUES + 2];
    const bool compare = m_nMode == 0 || m_nMode == 2;
    // Plain mode passes -1, which makes after equal to before, so every figure keeps the neutral
    // colour. The call can't fail here because the status pointer was checked above.
    CompareStatus(m_nChr, m_nMode, m_nSlot, compare ? m_nCandidate : -1, before, after);
    DrawTextInSize(this, 0, 0, "      Name", 10, 1);
    DrawTextInSize(this, 0, 8, "◆━━━        ━━━◆", 0, 0);
    char text[32];
    const char* name = NameOf(m_nChr); // centred in the window's 12 characters
    // The padding is half of the unused columns: a name of 4 bytes gets (12 - 4) / 2 = 4 spaces. A
    // name longer than 12 bytes gets none.
    const int pad = std::max(0, (12 - int(std::strlen(name))) / 2);
    std::snprintf(text, sizeof text, "%*s%s", pad, "", name);
    DrawText(0, 16, text, 0, 0);
    DrawTextInSize(this, 0, 34, "     Status", 10, 1);
    DrawTextInSize(this, 0, 42, "◆━                ━◆", 0, 0);
    static const char* const kLabel[4] = {"Level", "HP", "EP", "CP"};
    static const int kY[4] = {50, 67, 84, 101};
    for (int i = 0; i < 4; ++i)
        DrawTextInSize(this, 0, kY[i], kLabel[i], 11, 1);
    // Colour 0 means unchanged, 5 higher and 2 lower than before the change.
    auto colour = [&](int i) { return after[i] == before[i] ? 0 : after[i] > before[i] ? 5 : 2; };
    std::snprintf(text, sizeof text, "       %4d", after[0]);
    DrawText(0, 47, text, colour(0), 0);
    // The slash, the current value and the maximum are separate draws on one line, lined up by
    // leading spaces, because the two figures can need different colours.
    DrawTextInSize(this, 0, 67, "          /", 0, 1);
    DrawTextInSize(this, 0, 84, "          /", 0, 1);
    std::snprintf(text, sizeof text, "     %5d", after[2]);
    DrawTextInSize(this, 0, 67, text, colour(2), 1);
    std::snprintf(text, sizeof text, "           %5d", after[1]);
    DrawTextInSize(this, 0, 67, text, colour(1), 1);
    std::snprintf(text, sizeof text, "     %5d", after[4]);
    DrawTextInSize(this, 0, 84, text, colour(4), 1);
    std::snprintf(text, sizeof text, "           %5d", after[3]);
    DrawTextInSize(this, 0, 84, text, colour(3), 1);
    std::snprintf(text, sizeof text, "             %3d", after[5]);
    DrawTextInSize(this, 0, 101, text, colour(5), 1);
    DrawTextInSize(this, 0, 115, "   Parameter", 10, 1);
    DrawTextInSize(this, 0, 123, "◆━                ━◆", 0, 0);
    static const char* const kParam[9] = {"STR", "DEF", "ATS", "ADF", "SPD",
                                          "DEX", "AGL", "MOV", "RNG"};
    for (int i = 0; i < 9; ++i) {
        // The nine parameters follow the six basic values, so row 0 (STR) reads entry 6 and row 8
        // (RNG) reads entry 14.
        const int y = 132 + 16 * i, v = 6 + i;
        DrawTextInSize(this, 16, y, kParam[i], 12, 1);
        std::snprintf(text, sizeof text, "%4d", after[v]);
        DrawTextInSize(this, 56, y, text, colour(v), 1);
        if (after[v] > before[v]) DrawSystemIcon(83, y, 83);
        if (after[v] < before[v]) DrawSystemIcon(83, y, 82);
    }
}

void OpenStatusWindow(int mode, int chr, int slot) {
    CStatusWindow& w = g_StatusWindow;
    // A window that is closing counts as not open and is opened afresh. One that is already open
    // only takes the new mode and member, and UpdateFade slides it to the place for that mode.
    const bool open = (w.m_wFlags & (CWND_OPENING | CWND_OPEN)) && !(w.m_wFlags & CWND_CLOSING);
    w.m_nMode = mode;
    w.m_nChr = chr;
    w.m_nSlot = slot;
    // Dropping the candidate keeps a choice made for an earlier member or slot out of the new
    // comparison.
    w.m_nCandidate = -1;
    if (!open) {
        w.SetFontSize(2);
        w.SetGeometry(mode == 0 ? 160 : mode == 2 ? 24 : 336, 48, 12, 16);
        w.m_fFadeSpeed = 0.8f;
        AddWindow(&w, 0, 0);
        w.Open(false, false);
    }
    w.m_wFlags |= CWND_DIRTY;
}

// ---- equipment slots ----

void CEquipSlotWindow::UpdateFade() {
    const bool opening = !(m_wFlags & CWND_OPEN);
    CWindow::UpdateFade();
    // Enters from the right edge at 640 and rests at 292 in mode 0, otherwise at 472. Once open it
    // slides between the two when the mode changes.
    const float x = m_nMode == 0 ? 292.0f : 472.0f;
    if (opening) {
        m_fX = Slide(640.0f, x, m_fFadeLevel);
    } else {
        const float step = (float)g_FrameTimer.m_dwLastElapsed * 1.5f;
        m_fX = m_fX < x ? std::min(x, m_fX + step) : std::max(x, m_fX - step);
    }
}

void CEquipSlotWindow::DrawContents() {
    if (!(m_wFlags & CWND_DIRTY)) return;
    LockSurface();
    ClearSurface();
    // The text and icon calls place below the top margin themselves.
    const int top = -m_nTopMargin;
    DrawText(0, top, "      Equips", 10, 0);
    DrawTextInSize(this, 0, top + 8, "◆━━━            ━━━━◆", 0, 0);
    for (int i = 0; i < EQUIP_SLOTS; ++i) {
        // Only the weapon icon depends on the character. Slots 3 and 4 share icon 13, as both take
        // the same kind of item.
        const int icon = i == 0 ? GetWeaponKindIcon(m_nChr) : i == 1 ? 10 : i == 2 ? 12 : 13;
        DrawSystemIcon(0, top + 18 + 16 * i, icon);
        const WORD item = m_nChr >= 0 && m_nChr < MAX_CHR_ID ? GetEquipItem(m_nChr, i) : 0;
        const char* name = item && item != ITEM_NO_WEAPON ? GetItemName(item) : nullptr;
        DrawText(16, top + 20 + 16 * i, name ? name : "", 0, 0);
    }
}

POINT CEquipSlotWindow::GetCursorPoint() {
    // Built on m_fX and m_fY, so the pointer position follows the window while it slides.
    return POINT{(LONG)(m_fX + 32), (LONG)(m_fY + 16 + 34 + 16 * std::max(0, m_nCursor) + 8)};
}

int CEquipSlotWindow::ItemAtPoint(POINT pt) {
    const int x = ScreenToVirtualX(pt.x) - (int)m_fX - 16;
    const int y = ScreenToVirtualY(pt.y) - (int)m_fY - 16 - 34;
    if (x < 0 || x >= m_nTextWidth || y < 0) return -1;
    const int row = y / 16;
    return row < EQUIP_SLOTS ? row : -1;
}

void CEquipSlotWindow::MoveLeft() {
    // Left and right jump to the first and last slot, and the page keys are routed here too. Up
    // and down stop at the ends without wrapping.
    m_nCursor = 0;
}
void CEquipSlotWindow::MoveRight() {
    m_nCursor = EQUIP_SLOTS - 1;
}
void CEquipSlotWindow::MoveUp() {
    m_nCursor = std::max(0, m_nCursor - 1);
}
void CEquipSlotWindow::MoveDown() {
    m_nCursor = std::min(EQUIP_SLOTS - 1, m_nCursor + 1);
}

static void SlotHover(int, int item, CWindow*);

void OpenEquipSlotWindow(int mode) {
    CEquipSlotWindow& w = g_EquipSlotWindow;
    for (int i = 0; i < EQUIP_SLOTS; ++i)
        s_apSlotLine[i] = s_aszSlotLine[i];
    w.m_nMode = mode;
    w.m_pfnCursorChange = SlotHover;
    // An open window keeps its layout and cursor and is only redrawn. A closing one goes through
    // the full set-up below.
    if (IsWindowOpen(&w) && !(w.m_wFlags & CWND_CLOSING)) { // a mode change slides it
        w.m_wFlags |= CWND_DIRTY;
        return;
    }
    w.SetFontSize(1);
    SWindowLayout l{292, 48, 5, 15, 5, std::max(0, w.m_nCursor), 0, 0, s_apSlotLine, nullptr};
    w.m_nTopMargin = 34;
    w.SetLayout(&l);
    w.m_nLineHeight = 16;
    w.m_nTextHeight = 34 + 16 * EQUIP_SLOTS;
    w.m_nHeight = w.m_nTextHeight + 32;
    AddWindow(&w, 0, 1);
    w.Open(false, false); // shown; the equipment page moves the pointer when it takes the keys
    w.m_wFlags |= CWND_DIRTY;
}

void SetEquipMember(int chr) {
    // Changes only whose equipment is shown. A candidate list that is open keeps its rows until
    // FillEquipCandidates runs for the new member.
    g_EquipSlotWindow.m_nChr = chr;
    g_EquipSlotWindow.m_wFlags |= CWND_DIRTY;
}

// ---- candidates ----

void CEquipCandidateList::UpdateFade() {
    CWindow::UpdateFade();
    m_fX = Slide(640.0f, 448.0f, m_fFadeLevel);
}

void CEquipCandidateList::DrawContents() {
    if (!(m_wFlags & CWND_DIRTY)) return;
    LockSurface();
    ClearSurface();
    char text[16];
    for (int i = 0; i < m_nRows; ++i) {
        const int n = m_nScrollTop + i;
        if (n >= m_nItems) break;
        // Row 0 is the unequip row: it has its own colour and no owned count.
        DrawText(0, 16 * i, s_apCandidate[n], n == 0 ? 5 : 0, 0);
        if (n == 0) continue;
        std::snprintf(text, sizeof text, "x%d", GetItemCount(m_awItem[n], false));
        DrawText(19 * m_nPixelSize / 2 - 32, 16 * i, text, 0, 0);
    }
}

// Fills the row texts, item ids and enable flags side by side and hooks them to the list. It
// doesn't open the list or move its cursor, so it can also refill a list already on screen.
int FillEquipCandidates(int chr, int slotKind) {
    CEquipCandidateList& l = g_EquipCandidateList;
    // Slots 3 and 4 take the same kind of item, and GetEquipSlot is compared with 3 for both.
    const int kind = slotKind == 4 ? 3 : slotKind;
    int n = 0;
    std::snprintf(s_aszCandidate[n], WINDOW_ITEM_BYTES, "%s", s_szUnequip);
    l.m_awItem[n] = EQUIP_UNEQUIP_ROW;
    s_anCandidateEnable[n++] = 1;
    for (int i = 0; i < MAX_ITEM_ENTRY && n <= MAX_ITEM_ENTRY; ++i) {
        const SItemEntry& e = g_GameState.items[i];
        // Entries without an item or with a count of 0 are skipped, so the row number is not the
        // inventory index. Use m_awItem to get from a row to its item.
        if (!e.wItem || !e.wCount) continue;
        if (GetEquipSlot(e.wItem) != kind || !CanEquipItem(chr, e.wItem)) continue;
        const char* name = GetItemName(e.wItem);
        std::snprintf(s_aszCandidate[n], WINDOW_ITEM_BYTES, "%s", name ? name : "");
        l.m_awItem[n] = e.wItem;
        s_anCandidateEnable[n++] = 1;
    }
    for (int i = 0; i < n; ++i)
        s_apCandidate[i] = s_aszCandidate[i];
    l.m_nItems = n;
    l.m_ppItems = s_apCandidate;
    l.m_pEnable = s_anCandidateEnable;
    l.m_wFlags |= CWND_DIRTY;
    return n;
}

static void CandidateHover(int, int item, CWindow*) {
    CEquipCandidateList& l = g_EquipCandidateList;
    // Passes the hovered row to the status window, whose next DrawContents runs the comparison. A
    // row outside the list becomes -1, no candidate.
    g_StatusWindow.m_nCandidate = item >= 0 && item < l.m_nItems ? (int)l.m_awItem[item] : -1;
    g_StatusWindow.m_wFlags |= CWND_DIRTY;
    const int c = g_StatusWindow.m_nCandidate;
    // The unequip row is tested first, because its value 65535 is also above 0 and would otherwise
    // be looked up as an item.
    const char* help = c == EQUIP_UNEQUIP_ROW ? "装備をはずします。" : c > 0 ? GetItemHelp(c) : " ";
    if (IsWindowOpen(&g_CampHelpWindow)) SetCampHelp(help ? help : " ");
}

// The item in the hovered slot, or what the empty slot takes.
static void SlotHover(int, int item, CWindow*) {
    static const char* const kHint[EQUIP_SLOTS] = {"武器を装備できます。", "衣服を装備できます。",
                                                   "靴を装備できます。", "装飾品を装備できます。",
                                                   "装飾品を装備できます。"};
    if (g_EquipSlotWindow.m_wFlags & CWND_INACTIVE) return;
    const int chr = g_EquipSlotWindow.m_nChr;
    // The candidates beside the slots follow the hovered slot.
    if (IsWindowOpen(&g_EquipCandidateList) && item >= 0 && item < EQUIP_SLOTS) {
        FillEquipCandidates(chr, item);
        // The new slot may have fewer candidates than the last one, so the scroll position has to
        // be brought back into range after the refill.
        g_EquipCandidateList.ClampScroll();
        g_StatusWindow.m_nSlot = item;
        // The old candidate belonged to another slot, so the comparison starts again without one.
        g_StatusWindow.m_nCandidate = -1;
        g_StatusWindow.m_wFlags |= CWND_DIRTY;
    }
    if (!IsWindowOpen(&g_CampHelpWindow)) return;
    const WORD it = item >= 0 && item < EQUIP_SLOTS && chr >= 0 && chr < MAX_CHR_ID
                        ? GetEquipItem(chr, item)
                        : 0;
    const char* help = it && it != ITEM_NO_WEAPON        ? GetItemHelp(it)
                       : item >= 0 && item < EQUIP_SLOTS ? kHint[item]
                                                         : " ";
    SetCampHelp(help ? help : " ");
}

// Expects FillEquipCandidates to have run, as it takes the item count and row arrays from there.
// The cursor starts on row 0, the unequip row, and ten rows are visible.
void OpenEquipCandidates(bool withCursor) {
    CEquipCandidateList& l = g_EquipCandidateList;
    const int n = l.m_nItems;
    l.SetFontSize(1);
    SWindowLayout layout{448, 48, 10, 19, n, 0, 0, 0, s_apCandidate, s_anCandidateEnable};
    l.SetLayout(&layout);
    l.m_nLineHeight = 16;
    for (int& h : l.m_anLineHeight)
        h = 16;
    l.m_nTextHeight = 16 * 10;
    l.m_nHeight = l.m_nTextHeight + 32;
    l.m_pfnCursorChange = CandidateHover;
    AddWindow(&l, 0, 1);
    l.Open(withCursor, false);
    l.m_wFlags |= CWND_DIRTY;
}

// ---- the screens of the camp band's stand-in ----

static void StatusHover(int, int item, CWindow*) {
    CCampPartyList& l = g_CampPartyList;
    // Ignores rows without a member, so the status window keeps showing the last valid one.
    if (item >= 0 && item < CAMP_MEMBERS && l.m_anChr[item] >= 0) {
        g_StatusWindow.m_nChr = l.m_anChr[item];
        g_StatusWindow.m_wFlags |= CWND_DIRTY;
        SetEquipMember(l.m_anChr[item]);
    }
}

// The window stays registered until its closing fade has finished, and only then is it removed.
static void CloseAndRemove(CWindow* w) {
    w->Close();
    WaitWindowClose(w);
    RemoveWindow(w);
}

void RunStatusScreen() {
    CCampPartyList& l = g_CampPartyList;
    l.m_pfnBackground = MenuBackground;
    OpenCampPartyList(0, true);
    if (l.m_nItems <= 0) return CloseAndRemove(&l);
    OpenStatusWindow(1, l.m_anChr[l.m_nCursor], 0);
    l.m_pfnCursorChange = StatusHover;
    StartScreenshotClock("status_menu");
    // Deciding on a member doesn't leave the screen: the list is opened again and the loop goes on
    // until the player cancels.
    while (RunModalWindow(&l, 1, 0, 0, MODAL_KEEP_BRIGHT, 1) != LIST_CANCEL)
        l.Open(true, false);
    // The status window starts closing before the list's closing is waited for, so both fade
    // during the same wait. It is removed last.
    g_StatusWindow.Close();
    CloseAndRemove(&l);
    RemoveWindow(&g_StatusWindow);
}
