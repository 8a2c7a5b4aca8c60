/*
 * Runs the camp menu as one loop in which a single focus window takes the input: either the
 * command band or a list of the open page. RunCampMenu prepares the party, items and windows, then
 * CampMenuLoop passes band choices to SetCampPage and page input to StepCampPage. The shared state
 * is s_pFocus with its copy in g_CampMenu.focus, the open page in g_CampMenu.page, and the chosen
 * member in g_CampPartyIndex. Focus must change through FocusBand or FocusWindow and pages through
 * SetCampPage, which keep these in step. The camp buttons and the use of items and arts also live
 * here.
 */
#include "menu/camp_menu.h"
#include "core/bgm.h"
#include "core/chr_status.h"
#include "core/data_tables.h"
#include "core/debug_log.h"
#include "core/frame_timer.h"
#include "core/game_state_links.h"
#include "core/game_state.h"
#include "core/globals.h"
#include "core/input.h"
#include "core/inventory.h"
#include "core/item_use.h"
#include "core/mouse_cursor.h"
#include "core/save_file.h"
#include "core/settings.h"
#include "core/system.h"
#include "field/frame_draw.h"
#include "menu/camp_pages.h"
#include "menu/camp_page_input.h"
#include "menu/formation_menu.h"
#include "menu/orbment_menu.h"
#include "menu/caption_window.h"
#include "menu/menu_common.h"
#include "menu/notebook.h"
#include "menu/options_menu.h"
#include "menu/pending.h"
#include "menu/question.h"
#include "menu/save_menu.h"
#include "menu/status_menu.h"
#include "render/effect_work.h"
#include "render/screenshot.h"
#include "script/expression.h"
#include "ui/item_icons.h"
#include "ui/menu_loop.h"
#include "ui/screen_fade.h"
#include "ui/shared_windows.h"
#include "ui/window_surface.h"
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

SCampMenu g_CampMenu = {0, 0, -1, -1, nullptr, 0};
int g_CampPartyIndex = 0;
BYTE g_CampMenuExitRequest = 0;
CCampCommandBand g_CampCommandBand;
CCampButton g_FieldCampButton;
CCampButton g_MenuCampButton;
CCampItemList g_CampItemList;
CListWindow g_ItemActionList;
CListWindow g_SystemCommandList;
CWindow g_CampHelpWindow;
static CMoneyWindow s_CampMoneyWindow; // money and play time at (16, 364)

namespace {

// A command's position here is also its page number and its bit in the disabled mask: ORBMENT is
// page 2 and bit 0x04.
char s_aszCommand[CAMP_COMMANDS][16] = {"STATUS",    "EQUIP",  "ORBMENT", "ITEM",
                                        "FORMATION", "OPTION", "SYSTEM"};
char* s_apCommand[CAMP_COMMANDS];

// Scripted results for headless runs.
struct SScripted {
    int values[16];
    int count = -1; // -1: not read yet
    int next = 0;
} s_Scripted;

// The variable is parsed once into up to 16 comma-separated numbers, each handed out by one call.
// "-1,5" gives -1, then 5, then 0 for every later call. Without the variable the result is false
// and the menu runs normally.
bool TakeScriptedCampResult(int* out) {
    if (s_Scripted.count < 0) {
        const char* text = std::getenv("KT4_STUB_CAMP");
        if (!text || !*text) return false;
        s_Scripted.count = 0;
        for (const char* p = text; *p && s_Scripted.count < 16;) {
            s_Scripted.values[s_Scripted.count++] = std::atoi(p);
            p = std::strchr(p, ',');
            if (!p) break;
            ++p;
        }
    }
    *out = s_Scripted.next < s_Scripted.count ? s_Scripted.values[s_Scripted.next++] : 0;
    return true;
}

float ScaleX() {
    return float(g_nScreenWidth) / 640.0f;
}
float ScaleY() {
    return float(g_nScreenHeight) / 480.0f;
}

// Blocks until the window's closing has run its course, so the window is not taken out of the list
// halfway through its fade.
void CloseRemove(CWindow* w) {
    w->Close();
    WaitWindowClose(w);
    RemoveWindow(w);
}

bool PartyOwns(WORD item) {
    return GetItemCount(item, false) > 0;
}

// True from the moment flag 6167 is set until 6172 is set. GetCampDisabledMask uses the same pair
// to grey the first five commands.
bool ShortcutsLocked() {
    return IsScenarioFlagSet(6167) && !IsScenarioFlagSet(6172);
}

} // namespace

// Replaces the scripted results and starts from the first. A null list goes back to the
// environment variable; a non-null list with count 0 still counts as scripted, so each run then
// returns 0. Values past the sixteenth are dropped.
void SetCampMenuResults(const int* results, int count) {
    s_Scripted.count = s_Scripted.next = 0;
    for (int i = 0; results && i < count && i < 16; ++i)
        s_Scripted.values[s_Scripted.count++] = results[i];
    if (!results) s_Scripted.count = -1;
}

// ---- the band

int GetCampDisabledMask(int mask) {
    struct SRule {
        WORD set, clear;
        int bits;
    };
    // A rule applies while its first flag is set and its second is not, and the bits of all
    // applying rules are added to the caller's. 6167 without 6172 adds 0x1F, which greys STATUS to
    // FORMATION and leaves OPTION and SYSTEM; 0x17 leaves ITEM open as well. Flag 7195 ends one
    // rule and begins the next.
    static const SRule kRules[] = {{4098, 4102, 0x04}, {4098, 4100, 0x10}, {6167, 6172, 0x1F},
                                   {6195, 6656, 0x17}, {7183, 7195, 0x0E}, {7195, 7196, 0x10}};
    for (const SRule& r : kRules)
        if (IsScenarioFlagSet(r.set) && !IsScenarioFlagSet(r.clear)) mask |= r.bits;
    return mask;
}

// Here -1 means the band alone, with no page open. A page out of range falls back to the status
// page, or to -1 when that is greyed; a greyed page also becomes -1, so page 2 with mask 0x04
// gives -1.
int ChooseInitialCampPage(int page, int mask) {
    if (page < -1 || page > 6) return (mask & 1) ? -1 : 0;
    if (page >= 0 && (mask & (1 << page))) return -1;
    return page;
}

void CCampCommandBand::Draw() {
    // The list's draw without its scroll bar: the seven cells stand side by side in one row,
    // so nothing scrolls (a list's bar would stand at the band's right end).
    DrawFrame();
    CreateTextSurface();
    DrawContents();
    // DrawContents leaves the surface locked after a repaint, so whoever draws the band has to
    // unlock it before the blit.
    UnlockSurface();
    BlitContents(m_fX + 16, m_fY + 16);
    DrawCursorBar();
    DrawCursorIcon();
}

void CCampCommandBand::DrawFrame() {
    // The frame spans the band's 40 rows: its middle row shrinks, and the text row (y 16-36)
    // stands over the frame's lower edge.
    const int text = m_nTextHeight;
    // The base class sizes the frame from the text height, so that is lowered for this one call,
    // to 8 for a band 40 high, and put back before anything else reads it.
    m_nTextHeight = CAMP_BAND_HEIGHT - 32;
    CListWindow::DrawFrame();
    m_nTextHeight = text;
}

// The help line is opened together with the band by OpenCommandBand, so it is closed with it too.
void CCampCommandBand::Close() {
    CListWindow::Close();
    g_CampHelpWindow.Close();
}

void CCampCommandBand::DrawContents() {
    if (!(m_wFlags & CWND_DIRTY)) return;
    LockSurface();
    ClearSurface();
    for (int n = 0; n < CAMP_COMMANDS; ++n) {
        const int len = int(std::strlen(s_aszCommand[n]));
        // Centres a word in its 80-wide cell at 8 per letter. STATUS takes 48, leaving 16 on each
        // side, so it starts at 16 + 0 + 16 = 32.
        const int x = 16 + 80 * n + std::max(0, (80 - len * 8) / 2);
        DrawText(x, 0, s_aszCommand[n], (m_nMask & (1 << n)) ? 6 : 0, 0);
    }
}

void CCampCommandBand::DrawCursorBar() {
    // There is no highlight while the cursor is -1, which is how FocusWindow marks that a page
    // window has the keys, nor while the cursor is gliding.
    if (m_nCursor < 0 || m_nCursor >= CAMP_COMMANDS || (m_wFlags & CWND_GLIDE)) return;
    const float x0 = 32.0f + 80.0f * float(m_nCursor);
    const float y0 = m_fY + 16.0f;
    DrawHighlight(x0 * ScaleX(), y0 * ScaleY(), (x0 + 80.0f) * ScaleX(),
                  (y0 + float(m_nLineHeight)) * ScaleY());
}

// The point lies inside the cell that ItemAtPoint tests: cell 2 spans x 192 to 271 and its point
// is at 256. A cursor of -1 gives the first cell's point.
POINT CCampCommandBand::GetCursorPoint() {
    const int n = std::clamp(m_nCursor, 0, CAMP_COMMANDS - 1);
    return POINT{96 + 80 * n, 20};
}

int CCampCommandBand::ItemAtPoint(POINT pt) {
    const int x = ScreenToVirtualX(pt.x), y = ScreenToVirtualY(pt.y);
    // The bounds are checked before the division, since (20 - 32) / 80 rounds to 0 and would count
    // as the first cell. The last cell ends at 111 + 480 = 591.
    if (y < 0 || y > 39 || x < 32 || x > 111 + 80 * (CAMP_COMMANDS - 1)) return -1;
    return (x - 32) / 80;
}

// Both directions wrap round. From -1, left goes to the last command and right to the first.
// Greyed commands are not skipped; ProcessInput refuses them when they are chosen.
void CCampCommandBand::MoveLeft() {
    m_nCursor = m_nCursor <= 0 ? CAMP_COMMANDS - 1 : m_nCursor - 1;
    m_wFlags &= ~CWND_NOCURSOR;
}

void CCampCommandBand::MoveRight() {
    m_nCursor = m_nCursor < 0 || m_nCursor >= CAMP_COMMANDS - 1 ? 0 : m_nCursor + 1;
    m_wFlags &= ~CWND_NOCURSOR;
}

// A key wins over the pointer, and left over right. The pointer changes the cursor only when it
// has moved since the last pass, and such a move is not reported as LIST_MOVED. The change
// callback runs only when the cursor really differs.
int CCampCommandBand::MoveCursor(DWORD pulses) {
    if (m_wFlags & (CWND_GLIDE | CWND_CLOSING)) return LIST_NOTHING;
    const int before = m_nCursor;
    int result = LIST_NOTHING;
    if (pulses & BTN_LEFT) {
        MoveLeft();
        result = LIST_MOVED;
    } else if (pulses & BTN_RIGHT) {
        MoveRight();
        result = LIST_MOVED;
    } else if (m_nPointerX != m_nPrevPointerX || m_nPointerY != m_nPrevPointerY) {
        const int n = ItemAtPoint(POINT{m_nPointerX, m_nPointerY});
        if (n >= 0) m_nCursor = n;
    }
    if (m_nCursor != before) {
        m_wFlags |= CWND_DIRTY;
        if (m_pfnCursorChange) m_pfnCursorChange(0, m_nCursor, this);
    }
    return result;
}

int CCampCommandBand::ProcessInput(DWORD pulses, int px, int py) {
    const int cursor = m_nCursor;
    const int r = CListWindow::ProcessInput(pulses, px, py);
    // A greyed command is turned into LIST_DISABLED and the cursor goes back to where it was
    // before the input. Results outside 0 to 7 pass through untouched, which also keeps the shift
    // in range.
    if (r >= 0 && r < 8 && (m_nMask & (1 << r))) {
        m_nCursor = cursor;
        m_nLastResult = -1;
        return LIST_DISABLED;
    }
    return r;
}

// Opens the band with the command it last stood on. The mask given is widened by the scenario
// rules before it is stored.
static void OpenCommandBand(bool decidedByKey, int mask) {
    CCampCommandBand& b = g_CampCommandBand;
    for (int i = 0; i < CAMP_COMMANDS; ++i)
        s_apCommand[i] = s_aszCommand[i];
    // A page that had the keys leaves the cursor at -1, which becomes 0 here. The value is written
    // back after SetLayout and once more after Open, so neither call decides where the cursor ends
    // up.
    const int cursor = std::clamp(b.m_nCursor, 0, CAMP_COMMANDS - 1);
    b.SetFontSize(2);
    SWindowLayout l{0, 0, 1, 76, CAMP_COMMANDS, cursor, 0, 0, s_apCommand, nullptr};
    b.SetLayout(&l);
    b.m_nHeight = CAMP_BAND_HEIGHT; // the screen's width by 40, the height of its cells
    b.m_nCursor = cursor;
    b.m_nMask = GetCampDisabledMask(mask);
    b.m_fFadeSpeed = 1.2f;
    b.m_pfnBackground = DrawScreenFill;
    b.m_nLastResult = -1;
    b.m_wFlags |= CWND_DIRTY;
    AddWindow(&b, 0, 1);
    StartScreenshotClock("camp_band");
    DebugLogPrintf("Camp: band open\n");
    b.Open(false, false); // the pointer stays; OpenCampMenuWindows moves it when asked
    b.m_nCursor = cursor;
    (void)decidedByKey; // the band's cursor shows either way: decide takes its command
    OpenHelpBand();
}

void OpenHelpBand() {
    // The help line under the pages.
    CWindow& h = g_CampHelpWindow;
    h.SetFontSize(1);
    h.SetGeometry(144, 408, 55, 2);
    AddWindow(&h, 0, 0);
    h.Open(false, false);
    SetCampHelp(" ");
}

// The text goes through "%s" so that a percent sign in a help line is printed and not read as a
// format. Null clears the line with a blank.
void SetCampHelp(const char* text) {
    g_CampHelpWindow.SetText("%s", text ? text : " ");
}

static bool BandShown() {
    return (g_CampCommandBand.m_wFlags & (CWND_OPENING | CWND_OPEN)) &&
           !(g_CampCommandBand.m_wFlags & CWND_CLOSING);
}

// Shows the band before the menu loop runs. It opens with no extra greyed commands; RunCampMenu
// finds it shown and adds its own mask. The pointer is moved last, because its target depends on
// the band's cursor.
void OpenCampMenuWindows(bool movePointer) {
    g_CampEmblemWindow.OpenEmblem();
    OpenCommandBand(movePointer, 0);
    s_CampMoneyWindow.Open(16, 364, 0);
    if (movePointer) {
        const POINT p = g_CampCommandBand.GetCursorPoint();
        SetCursorPosition(VirtualToScreenX(p.x), VirtualToScreenY(p.y));
    }
}

void CloseCampMenuWindows() {
    g_CampCommandBand.Close();
    g_CampEmblemWindow.Close();
    s_CampMoneyWindow.Close();
}

// The request is only noted here. CampMenuLoop acts on it at the end of a pass, and RunCampMenu
// clears it on entry, so one made before the menu opens is lost.
void RequestCampMenuExit() {
    g_CampMenuExitRequest = 1;
}

bool RefreshMenuScreen() {
    CaptureSceneFrame(0);
    return true;
}

namespace {
// Saves made while the menu runs take their thumbnail from the scene captured as it opened.
struct SThumbFromCapture {
    // Tied to a scope so that the setting is switched off again however RunCampMenu returns.
    SThumbFromCapture() { SetThumbnailFromCapture(true); }
    ~SThumbFromCapture() { SetThumbnailFromCapture(false); }
};
} // namespace

// ---- camp buttons

int CampButtonAreaAt(int x, int y, const int shown[CAMP_AREAS], bool menuButton) {
    // Both edges count, so 584 to 631 is a 48-wide cell. These rectangles repeat the positions and
    // sizes in DrawCampButton, and the two have to change together.
    auto in = [&](int x0, int y0, int x1, int y1) {
        return x >= x0 && x <= x1 && y >= y0 && y <= y1;
    };
    // The menu's button has a single cell, which stands where the field button's own cell is and
    // means the notebook shortcut there. It is not checked against the shown areas.
    if (menuButton) return in(584, 416, 631, 463) ? CAMP_AREA_ITEM_522 : -1;
    if (in(584, 416, 631, 463)) return CAMP_AREA_BUTTON;
    if (in(532, 416, 579, 463) && shown[CAMP_AREA_ITEM_522]) return CAMP_AREA_ITEM_522;
    if (in(480, 416, 527, 463) && shown[CAMP_AREA_ITEM_525]) return CAMP_AREA_ITEM_525;
    if (in(604, 12, 627, 35) && shown[CAMP_AREA_ITEM_863]) return CAMP_AREA_ITEM_863;
    if (in(572, 12, 595, 35) && shown[CAMP_AREA_MINIMAP]) return CAMP_AREA_MINIMAP;
    return -1;
}

int CCampButton::ItemAtPoint(POINT pt) {
    return CampButtonAreaAt(ScreenToVirtualX(pt.x), ScreenToVirtualY(pt.y), m_anArea, m_bMenu);
}

int CCampButton::ProcessInput(DWORD pulses, int px, int py) {
    // The hover is updated even when input is refused below, because DrawCampButton picks the
    // darker colour from it.
    m_nHover = ItemAtPoint(POINT{px, py});
    if ((g_GameState.dwFlags2 & GS_FLAG2_NO_CAMP_BUTTON) || (m_wFlags & CWND_INACTIVE) ||
        !(m_wFlags & CWND_OPEN))
        return LIST_NOTHING;
    if (!(pulses & BTN_MOUSE_DECIDE)) {
        if (m_nArmed >= 0 && g_FrameTimer.IsIntervalOver(10)) m_nArmed = -1;
        return LIST_NOTHING;
    }
    const int area = m_nHover;
    if (g_Config.ButtonMode == 1) {
        if (area < 0) return LIST_NOTHING;
        return m_anArea[area] ? area : LIST_DISABLED;
    }
    // Mode 2 wants two presses on one area. The first arms it and starts interval timer 10 at 250;
    // a second on the same area before that runs out returns the area. A press on another area
    // arms that one instead, and a press outside disarms. Mode 1 answers the first press, and
    // other modes answer none.
    if (g_Config.ButtonMode == 2) {
        if (area >= 0 && area == m_nArmed && !g_FrameTimer.IsIntervalOver(10)) {
            m_nArmed = -1;
            return m_anArea[area] ? area : LIST_DISABLED;
        }
        m_nArmed = area;
        if (area >= 0) g_FrameTimer.SetInterval(10, 250);
    }
    return LIST_NOTHING;
}

void CCampButton::Input() {
    // Both bits have to be set: OPENING alone means the window is still fading in, and it takes no
    // input until OPEN joins it.
    if ((m_wFlags & (CWND_OPENING | CWND_OPEN)) != (CWND_OPENING | CWND_OPEN)) return;
    const POINT pt = GetLastCursorPos();
    m_nLastResult = ProcessInput(g_dwButtonTrig, pt.x, pt.y);
    // The field button's own cell asks the main loop for the menu on the band's last command.
    if (!m_bMenu && m_nLastResult == CAMP_AREA_BUTTON) g_CampCommandBand.m_nPendingPage = 0;
}

// Only the menu's button draws itself as a window. The field button appears just where
// DrawCampButton is called for it.
void CCampButton::Draw() {
    if (m_bMenu) DrawCampButton(this);
}

void CCampButton::Close() {
    CListWindow::Close();
    m_nArmed = -1;
}

static void SetupButton(CCampButton& b, bool menu) {
    b.m_bMenu = menu;
    b.SetFontSize(2);
    SWindowLayout l{568, 400, 1, 6, 1, 0, 0, 0, nullptr, nullptr};
    b.SetLayout(&l);
    // Position and size are fixed after SetLayout, which works them out for a text list. The
    // button has to be the 48 x 48 cell at (584, 416) that the hit test uses.
    b.m_fX = 584.0f, b.m_fY = 416.0f;
    b.m_nWidth = b.m_nHeight = 48;
    b.m_fFadeSpeed = 0.8f;
    b.m_nArmed = -1;
}

// Which shortcuts appear is decided once, at opening, from the items owned, the scenario lock and
// the minimap setting. The button's own cell is always on, and the minimap cell does not depend on
// the lock.
void OpenCampButton() {
    CCampButton& b = g_FieldCampButton;
    SetupButton(b, false);
    std::fill(std::begin(b.m_anArea), std::end(b.m_anArea), 0);
    b.m_anArea[CAMP_AREA_BUTTON] = 1;
    if (!ShortcutsLocked()) {
        b.m_anArea[CAMP_AREA_ITEM_522] = PartyOwns(ITEM_NOTEBOOK_SHORTCUT);
        b.m_anArea[CAMP_AREA_ITEM_525] = PartyOwns(ITEM_SHORTCUT_525);
        b.m_anArea[CAMP_AREA_ITEM_863] = PartyOwns(ITEM_SHORTCUT_863);
    }
    b.m_anArea[CAMP_AREA_MINIMAP] = g_Config.MinimapMode != 0;
    AddWindow(&b, 0, 0);
    b.Open(false, false);
    b.m_wFlags |= CWND_NOCURSOR;
}

void CloseCampButton() {
    for (CCampButton* b : {&g_FieldCampButton, &g_MenuCampButton})
        if (IsWindowOpen(b)) b->Close();
}

void OpenMenuCampButton() {
    CCampButton& b = g_MenuCampButton;
    // A button already open is left alone, but one that is fading out may be opened again.
    if (ShortcutsLocked() || (IsWindowOpen(&b) && !(b.m_wFlags & CWND_CLOSING))) return;
    SetupButton(b, true);
    std::fill(std::begin(b.m_anArea), std::end(b.m_anArea), 0);
    b.m_anArea[CAMP_AREA_ITEM_522] = 1;
    AddWindow(&b, 0, 0);
    b.Open(false, false);
    b.m_wFlags |= CWND_NOCURSOR;
}

void DrawCampButton(CWindow* w) {
    // Any window other than the menu's button is treated as the field button, so the result for
    // other pointers is the field button's picture.
    CCampButton* b = w == &g_MenuCampButton ? &g_MenuCampButton : &g_FieldCampButton;
    if ((g_GameState.dwFlags2 & GS_FLAG2_NO_CAMP_BUTTON) || !IsWindowOpen(b)) return;
    const float sx = ScaleX(), sy = ScaleY();
    const DWORD alpha = DWORD(std::clamp(b->m_fFadeLevel, 0.0f, 255.0f)) << 24;
    // Draws one 32-texel icon of the 256-wide skin scaled to the screen, with the window's fade as
    // its alpha. A u of 64 covers 0.25 to 0.375. The hovered area is drawn darker.
    auto quad = [&](int area, float x0, float y0, float size, float u, float v) {
        const DWORD c = (b->m_nHover == area ? 0x00606060u : 0x00FFFFFFu) | alpha;
        b->AnimatedQuad(WTEX_SKIN, WINDOW_SKIN_ICONS, nullptr, x0 * sx, y0 * sy, (x0 + size) * sx,
                        (y0 + size) * sy, u / 256.0f, v / 256.0f, (u + 32.0f) / 256.0f,
                        (v + 32.0f) / 256.0f, c, 1.0f);
    };
    if (!b->m_bMenu) quad(CAMP_AREA_BUTTON, 584, 416, 48, 0, 192);
    if (b->m_anArea[CAMP_AREA_ITEM_522])
        quad(CAMP_AREA_ITEM_522, b->m_bMenu ? 584.0f : 532.0f, 416, 48, 32, 192);
    if (!b->m_bMenu) {
        if (b->m_anArea[CAMP_AREA_ITEM_525]) quad(CAMP_AREA_ITEM_525, 480, 416, 48, 64, 192);
        if (b->m_anArea[CAMP_AREA_ITEM_863]) quad(CAMP_AREA_ITEM_863, 604, 12, 24, 96, 192);
        if (b->m_anArea[CAMP_AREA_MINIMAP]) quad(CAMP_AREA_MINIMAP, 572, 12, 24, 128, 192);
    }
}

// ---- item page

namespace {
const char* const kCategoryName[CAMP_ITEM_CATEGORIES] = {
    "ALL", "WEAPON", "ARMOR", "MEDICINE", "QUARTZ", "EVENT", "INGREDIENT", "BOOK", "FISHING"};
char s_aszItemRow[MAX_ITEM_ENTRY][4];
} // namespace

// Rebuilds the rows of one category from the game state, closing up empty entries and those
// without item data. Call it after any change of the items, since the rows hold copies of the item
// numbers.
int CCampItemList::Fill(int category) {
    int n = 0;
    for (int i = 0; i < MAX_ITEM_ENTRY; ++i) {
        const SItemEntry& e = g_GameState.items[i];
        if (!e.wItem) continue;
        const SItemData* d = GetItemData(e.wItem);
        if (!d || !CanEquipItemKind(category, d->kind)) continue;
        m_awItem[n] = e.wItem;
        // A row is lit when the item can be used (0x02) or thrown away (0x04), the two actions
        // UseItemFromMenu offers. Other items are listed in grey.
        m_anEnable[n] = (d->flags & 0x06) != 0;
        s_aszItemRow[n][0] = ' ';
        s_aszItemRow[n][1] = 0;
        m_apRow[n] = s_aszItemRow[n];
        ++n;
    }
    m_nItems = n;
    m_ppItems = m_apRow;
    m_pEnable = m_anEnable;
    m_nColumn = category;
    // Keeps scroll and cursor on real rows after the list has shrunk. With 14 rows showing and the
    // top at 10, a drop to 20 items moves the top to 6; with 5 items the top is 0 and a cursor at
    // 9 goes to 4. An empty list puts both at 0.
    if (m_nScrollTop + m_nRows > n) m_nScrollTop = std::max(0, n - m_nRows);
    if (m_nCursor >= 0 && m_nScrollTop + m_nCursor >= n) m_nCursor = n ? n - 1 - m_nScrollTop : 0;
    m_wFlags |= CWND_DIRTY;
    return n;
}

void CCampItemList::UpdateFade() {
    // Read before the base call, which may finish the opening and set OPEN. While opening, x
    // follows the fade from 640 to 176, so a level of 127.5 puts the list at 408; once open it
    // stays at 176.
    const bool opening = !(m_wFlags & CWND_OPEN) && (m_wFlags & CWND_OPENING);
    CWindow::UpdateFade();
    if (opening) {
        const float t = std::clamp(m_fFadeLevel / 255.0f, 0.0f, 1.0f);
        m_fX = 640.0f + (176.0f - 640.0f) * t;
    } else if (m_wFlags & CWND_OPEN) {
        m_fX = 176.0f;
    }
}

POINT CCampItemList::GetCursorPoint() {
    // Where the row's name stands once the list has slid in, whatever its x now.
    POINT p = CListWindow::GetCursorPoint();
    p.x = 176 + 16 + 12 * m_nPixelSize / 2;
    return p;
}

// Repaints only when dirty and returns with the surface locked, as the band's version does. The
// heading sits in the extra top line that OpenCampItemList reserves; a negative icon number leaves
// the icon out.
void CCampItemList::DrawContents() {
    if (!(m_wFlags & CWND_DIRTY)) return;
    LockSurface();
    ClearSurface();
    char head[64];
    std::snprintf(head, sizeof head, "< %s >", kCategoryName[std::clamp(m_nColumn, 0, 8)]);
    // DrawText and DrawSystemIcon place below the top margin themselves.
    DrawText(8, -m_nTopMargin, head, 5, 0);
    for (int i = 0; i < m_nRows; ++i) {
        const int n = m_nScrollTop + i;
        if (n >= m_nItems) break;
        const int y = i * m_nLineHeight;
        const WORD item = m_awItem[n];
        const int icon = GetItemIconNo(item);
        if (icon >= 0) DrawSystemIcon(0, y, icon);
        const char* name = GetItemName(item);
        DrawText(20, y, name ? name : "", m_anEnable[n] ? 0 : 6, 0);
        char count[16];
        std::snprintf(count, sizeof count, "%3d", GetItemCount(item, false));
        DrawText(m_nTextWidth - 28, y, count, 0, 0);
    }
}

// Opens the list on the category, scroll position and cursor it was left with; negative values
// from an earlier state become 0.
static void OpenCampItemList() {
    CCampItemList& l = g_CampItemList;
    const int cursor = std::max(0, l.m_nCursor), top = std::max(0, l.m_nScrollTop);
    const int page = std::clamp(l.m_nColumn, 0, CAMP_ITEM_CATEGORIES - 1);
    l.SetFontSize(1);
    SWindowLayout layout{192, 48, 14, 33, 0, cursor, top, 0, l.m_apRow, l.m_anEnable};
    l.SetLayout(&layout);
    l.m_nColumnCount = CAMP_ITEM_CATEGORIES;
    l.m_nColumn = page;
    // One line is added above the rows for the category heading, so the margin, the text height
    // and the window height all have to grow by the same amount.
    l.m_nTopMargin = l.m_nLineHeight;
    l.m_nTextHeight += l.m_nLineHeight;
    l.m_nHeight += l.m_nLineHeight;
    l.m_fFadeSpeed = 0.8f;
    l.m_pfnColumnChange = [](int column, int, CWindow*) { g_CampItemList.Fill(column); };
    l.m_pfnCursorChange = [](int, int item, CWindow*) {
        CCampItemList& w = g_CampItemList;
        // The item number is found from scroll plus cursor, and the callback's own argument only
        // tells whether a row is chosen at all. A position outside the list blanks the help line.
        const int row = w.m_nScrollTop + w.m_nCursor;
        const char* help =
            item >= 0 && row >= 0 && row < w.m_nItems ? GetItemHelp(w.m_awItem[row]) : nullptr;
        SetCampHelp(help ? help : " ");
    };
    // The layout above starts with no items, so the list has to be filled before it is opened.
    // Fill also brings the restored scroll and cursor back into range.
    l.Fill(page);
    AddWindow(&l, 0, 1);
    l.Open(true, false);
}

void OpenScriptItemList() {
    OpenCampItemList();
}

// The member of party slot index of the camp party (g_CampPartyIndex).
int CampMember() {
    int chr[CAMP_MEMBERS], slot[CAMP_MEMBERS];
    const int n = GetCampMembers(chr, slot);
    // An empty party gives -1, which callers have to check; otherwise an index left over from a
    // larger party is clamped to the last member.
    if (n <= 0) return -1;
    return chr[std::clamp(g_CampPartyIndex, 0, n - 1)];
}

// The target choice on the party list: the chosen member's index, or -1 on cancel.
static int ChooseCampTarget(bool wholeParty) {
    CCampPartyList& p = g_CampPartyList;
    // The page's own party list is borrowed for the choice, so its mode is saved here and restored
    // afterwards together with the target marks.
    const int oldMode = p.m_nMode;
    OpenCampPartyList(1, true);
    p.m_bAllMembers = wholeParty ? 1 : 0;
    p.m_bTarget = 1;
    p.m_wFlags |= CWND_DIRTY;
    int r = LIST_NOTHING;
    DebugLogPrintf("Camp: target choice%s\n", wholeParty ? " (whole party)" : "");
    if (p.m_nItems > 0) r = RunModalWindow(&p, 1, 0, 0, MODAL_KEEP_BRIGHT, 1);
    p.m_bAllMembers = 0;
    p.m_bTarget = 0;
    p.m_nMode = oldMode;
    p.m_wFlags |= CWND_DIRTY;
    // With an empty party no choice was run, and any value fails this test, so the result is -1. A
    // valid choice also becomes the new g_CampPartyIndex.
    if (r < 0 || r >= p.m_nItems) return -1;
    g_CampPartyIndex = r;
    return r;
}

// An item of the direct-use kind goes straight to its use; others first show a list with use and
// discard. Unknown items are ignored.
void UseItemFromMenu(int x, int y, int item) {
    const SItemData* d = GetItemData(item);
    if (!d) return;
    // Returns false only when the target choice was cancelled, which brings the action list back.
    // An item that needs no chosen member is used with target 0.
    auto use = [&]() -> bool {
        int target = 0;
        // Flag 0x40 is "the user too" of an item aimed at the own side's members (0x10: the
        // battle adds the user to its candidates); only an item aimed at nobody's side is used
        // without a chosen member.
        if (!(d->flags & 0x40) || (d->flags & 0x10)) {
            SetCampHelp("アイテムを使う相手を選んでください。");
            const int r = ChooseCampTarget(false);
            if (r < 0) return false;
            target = g_CampPartyList.m_anChr[r];
        }
        g_ItemActionList.Close();
        DebugLogPrintf("Camp: use item %d on %d\n", item, target);
        UseKeyItem(item, target);
        return true;
    };
    if (d->kind == ITEM_KIND_DIRECT_USE) {
        use();
        return;
    }
    static char s_aszAction[2][24] = {"　使　う　", "　捨てる　"};
    static char* s_apAction[2] = {s_aszAction[0], s_aszAction[1]};
    static int s_anEnable[2];
    s_anEnable[0] = (d->flags & 0x02) != 0;
    s_anEnable[1] = (d->flags & 0x04) != 0;
    CListWindow& a = g_ItemActionList;
    a.SetFontSize(2);
    SWindowLayout l{x, y, 2, 10, 2, 0, 0, 0, s_apAction, s_anEnable};
    a.SetLayout(&l);
    a.m_pfnBackground = DrawScreenFill;
    AddWindow(&a, 0, 1);
    // The list is opened anew on each round, so a cancelled target or a "no" to discarding returns
    // to it. Only cancel, a use carried out or a discard leaves the loop, and a discard takes one
    // piece.
    for (;;) {
        a.Open(true, false);
        const int r = RunModalWindow(&a, 1, 0, 0, 0, 1);
        if (r == LIST_CANCEL) break;
        if (r == 0) {
            if (use()) break;
        } else if (r == 1) {
            if (AskYesNo(1, "このアイテムを捨てますか？")) {
                RemoveItem(item, 1);
                DebugLogPrintf("Camp: discarded item %d\n", item);
                break;
            }
        }
    }
    CloseRemove(&a);
}

static bool TargetsWholeParty(int targetKind) {
    switch (targetKind) {
    case 2:
    case 5:
    case 11:
    case 13:
    case 14:
    case 15:
        return true;
    default:
        return false;
    }
}

void UseArtFromMenu(int art) {
    const SMagicData* m = GetMagicData(art);
    // The caster has to be read before the target choice, because ChooseCampTarget overwrites
    // g_CampPartyIndex with the chosen member.
    const int caster = CampMember();
    if (!m || caster < 0) return;
    SetCampHelp("アーツを使う相手を選んでください。");
    const bool party = TargetsWholeParty(m->target);
    const int r = ChooseCampTarget(party);
    SetCampHelp(" ");
    if (r < 0) return;
    g_CampPartyIndex = std::clamp(g_CampPartyIndex, 0, CAMP_MEMBERS - 1);
    // An art on the whole party passes TARGET_PARTY in place of a character number; the row that
    // was confirmed then does not matter beyond not being a cancel.
    const int target = party ? TARGET_PARTY : g_CampPartyList.m_anChr[r];
    DebugLogPrintf("Camp: art %d by %d on %d\n", art, caster, target);
    UseMagicInField(art, caster, target);
}

// ---- the menu: one loop; the focus window takes the input, the pointer moves the focus

namespace {

// The window that takes the input, not owned here. It is null only until CampMenuLoop first
// focuses the band, and g_CampMenu.focus is written along with it.
CListWindow* s_pFocus = nullptr;

bool Shown(const CWindow* w) {
    return IsWindowOpen(w) && (w->m_wFlags & (CWND_OPENING | CWND_OPEN)) &&
           !(w->m_wFlags & CWND_CLOSING);
}

// The band takes the keys again; its cursor returns to the open page.
const char* FocusName(const CWindow* w) {
    const struct {
        const CWindow* w;
        const char* name;
    } kNames[] = {{&g_CampCommandBand, "band"},
                  {&g_CampItemList, "items"},
                  {&g_CampPartyList, "party"},
                  {&g_OptionsList, "options"},
                  {&g_EquipSlotWindow, "slots"},
                  {&g_EquipCandidateList, "candidates"},
                  {&g_OrbmentWindow, "orbment"},
                  {&g_QuartzListWindow, "quartz"},
                  {&g_SystemCommandList, "system"},
                  {&g_SaveListWindow, "save slots"},
                  {&g_FormationCommandList, "formation"},
                  {&g_WalkFormationWindow, "walk order"},
                  {&g_BattleFormationWindow, "battle cells"},
                  {&g_SBreakWindow, "S-break"},
                  {&g_SCraftChoiceList, "S-crafts"}};
    for (const auto& n : kNames)
        if (n.w == w) return n.name;
    return "other";
}

// Gives the keys back to the band and disables the page's list. A cursor hidden at -1 returns to
// the open page's command, or to the first when no page is open.
void FocusBand() {
    CCampCommandBand& band = g_CampCommandBand;
    if (s_pFocus != &band) DebugLogPrintf("Camp: focus band\n");
    if (s_pFocus && s_pFocus != &band) s_pFocus->Disable();
    s_pFocus = &band;
    g_CampMenu.focus = &band;
    if (band.m_nCursor < 0) band.m_nCursor = std::max(0, g_CampMenu.page);
    band.m_wFlags &= ~(CWND_INACTIVE | CWND_NOCURSOR);
    band.m_wFlags |= CWND_DIRTY;
}

// Null and the window already in focus are ignored, so it may be called on every pointer move. The
// previous list is disabled, but the band is left enabled and only loses its highlight.
void FocusWindow(CListWindow* w) {
    if (!w || w == s_pFocus) return;
    if (w == &g_CampCommandBand) return FocusBand();
    CCampCommandBand& band = g_CampCommandBand;
    DebugLogPrintf("Camp: focus %s\n", FocusName(w));
    if (s_pFocus && s_pFocus != &band) s_pFocus->Disable();
    s_pFocus = w;
    g_CampMenu.focus = w;
    band.m_nCursor = -1; // no highlight while a page window has the keys
    band.m_wFlags |= CWND_DIRTY;
    w->Enable();
    if (w->m_wFlags & CWND_OPEN) w->m_fFadeLevel = 255.0f; // one still opening keeps its fade
    w->m_wFlags |= CWND_DIRTY;
}

// The member the status page shows: picture, status, crafts and equipment slots follow it.
void ShowStatusMember(int row) {
    CCampPartyList& p = g_CampPartyList;
    // Called for cursor moves as well as decisions. A row outside the list or without a character
    // changes nothing, so the page keeps showing the previous member.
    if (row < 0 || row >= p.m_nItems || row >= CAMP_MEMBERS) return;
    const int chr = p.m_anChr[row];
    if (chr < 0) return;
    g_CampPartyIndex = row;
    g_CharPictureWindow.OpenFor(chr);
    g_StatusWindow.m_nChr = chr;
    g_StatusWindow.m_wFlags |= CWND_DIRTY;
    g_CraftsWindow.OpenFor(g_CraftsWindow.m_nMode, chr);
    SetEquipMember(chr);
}

void OpenStatusPage(bool decidedByKey) {
    CCampPartyList& p = g_CampPartyList;
    OpenCampPartyList(1, decidedByKey);
    // The cursor is placed before the callback is installed, and the member's windows are then
    // opened directly instead of through it.
    p.m_nCursor = std::clamp(g_CampPartyIndex, 0, std::max(0, p.m_nItems - 1));
    p.m_pfnCursorChange = [](int, int item, CWindow*) { ShowStatusMember(item); };
    const int chr = p.m_nItems > 0 ? p.m_anChr[p.m_nCursor] : -1;
    g_CharPictureWindow.OpenFor(chr);
    OpenStatusWindow(1, chr, 0);
    g_CraftsWindow.OpenFor(1, chr);
    SetEquipMember(chr);
    OpenEquipSlotWindow(1);
    g_EquipCandidateList.Close();
    g_EquipSlotWindow.Disable(); // shown without its cursor bar, not greyed
    g_EquipSlotWindow.m_wFlags |= CWND_NOGREY;
    FocusWindow(&p);
}

void OpenItemPage(bool decidedByKey) {
    // The items are sorted first, because OpenCampItemList copies their order into its rows.
    SortItems();
    g_SepithWindow.Open(512, 48, 0);
    OpenCampPartyList(2, false);
    // The party list is shared with the status page. A callback left from there would open that
    // page's windows while the cursor moves here.
    g_CampPartyList.m_pfnCursorChange = nullptr;
    OpenCampItemList();
    if (!decidedByKey) g_CampItemList.m_wFlags |= CWND_NOCURSOR;
    FocusWindow(&g_CampItemList);
}

void OpenOptionsPage(bool decidedByKey) {
    g_OptionsList.m_bFromTitle = 0;
    OpenOptionsList(decidedByKey);
    FocusWindow(&g_OptionsList);
}

// Closes what the open page shows; the status and equipment pages share three windows.
void ClosePageWindows(int page, int next) {
    // Going between status and equipment in either direction leaves the status, slot and crafts
    // windows open, so they do not fade out and in again. Page -1 closes nothing.
    const bool keepShared = (page == CAMP_PAGE_STATUS && next == CAMP_PAGE_EQUIP) ||
                            (page == CAMP_PAGE_EQUIP && next == CAMP_PAGE_STATUS);
    switch (page) {
    case CAMP_PAGE_STATUS:
        g_CharPictureWindow.Close();
        if (!keepShared) {
            g_StatusWindow.Close();
            g_EquipSlotWindow.Close();
            g_CraftsWindow.Close();
        }
        g_CampPartyList.Close();
        g_CampPartyList.m_pfnCursorChange = nullptr;
        break;
    case CAMP_PAGE_ITEMS:
        g_CampItemList.Close();
        g_SepithWindow.Close();
        g_CampPartyList.Close();
        break;
    case CAMP_PAGE_EQUIP:
        CloseCampEquipPage(keepShared);
        break;
    case CAMP_PAGE_ORBMENT:
        CloseCampOrbmentPage();
        break;
    case CAMP_PAGE_FORMATION:
        CloseCampFormationPage();
        break;
    case CAMP_PAGE_OPTIONS:
        g_OptionsList.Close();
        // Settings are stored when the page is left, not at each change.
        SaveRegistry();
        break;
    case CAMP_PAGE_SYSTEM:
        CloseCampSystemPage();
        break;
    default:
        break;
    }
    SetCampHelp(" ");
}

// Switches the open page: the old page's windows close, the new page's open.
int SetCampPage(int page, bool decidedByKey) {
    SetCampHelp(" ");
    // Choosing the page that is already open by key only returns the focus to its list. The same
    // choice by pointer goes on below and closes and reopens the page.
    if (page == g_CampMenu.page && page >= 0 && decidedByKey) {
        // Status, equipment and orbment share the party list as their first list; the other pages
        // replace it with their own.
        CListWindow* list = &g_CampPartyList;
        if (page == CAMP_PAGE_ITEMS) list = &g_CampItemList;
        if (page == CAMP_PAGE_OPTIONS) list = &g_OptionsList;
        if (page == CAMP_PAGE_FORMATION) list = &g_FormationCommandList;
        if (page == CAMP_PAGE_SYSTEM) list = &g_SystemCommandList;
        if (list->m_nCursor < 0) list->m_nCursor = 0;
        if (page == CAMP_PAGE_ITEMS)
            g_CampItemList.m_nCursor = std::max(0, g_CampItemList.m_nCursor);
        FocusWindow(list);
        list->Open(true, false);
        return -1;
    }
    // The old page is closed while g_CampMenu.page still names it, and the new number tells which
    // windows can stay.
    ClosePageWindows(g_CampMenu.page, page);
    g_CampMenu.previousPage = g_CampMenu.page;
    g_CampMenu.page = page;
    DebugLogPrintf("Camp: page %d\n", page);
    // This comes before the page opens, since focusing a page window sets the band's cursor to -1
    // again.
    if (page >= 0) g_CampCommandBand.m_nCursor = page;
    switch (page) {
    case CAMP_PAGE_STATUS:
        OpenStatusPage(decidedByKey);
        StartScreenshotClock("camp_status");
        DebugLogPrintf("Camp: status page\n");
        break;
    case CAMP_PAGE_ITEMS:
        OpenItemPage(decidedByKey);
        StartScreenshotClock("camp_items");
        DebugLogPrintf("Camp: items page\n");
        break;
    case CAMP_PAGE_EQUIP:
        OpenCampEquipPage(decidedByKey);
        StartScreenshotClock("camp_equip");
        DebugLogPrintf("Camp: equipment page\n");
        break;
    case CAMP_PAGE_ORBMENT:
        OpenCampOrbmentPage(decidedByKey);
        StartScreenshotClock("camp_orbment");
        DebugLogPrintf("Camp: orbment page\n");
        break;
    case CAMP_PAGE_FORMATION:
        OpenCampFormationPage(decidedByKey);
        StartScreenshotClock("camp_formation");
        DebugLogPrintf("Camp: formation page\n");
        break;
    case CAMP_PAGE_OPTIONS:
        OpenOptionsPage(decidedByKey);
        DebugLogPrintf("Camp: options page\n");
        break;
    case CAMP_PAGE_SYSTEM:
        OpenCampSystemPage(decidedByKey);
        break;
    default:
        g_CampPartyList.Close();
        g_SepithWindow.Close();
        FocusBand();
        break;
    }
    // Last drawn on top.
    for (CWindowBase* w : std::initializer_list<CWindowBase*>{
             &g_CharPictureWindow, &g_CampPartyList, &g_StatusWindow, &g_EquipSlotWindow,
             &g_CraftsWindow, &g_CampHelpWindow, &g_CampCommandBand, &s_CampMoneyWindow,
             &g_SepithWindow, &g_MenuCampButton})
        if (IsWindowOpen(w)) BringWindowToFront(w);
    return -1;
}

// The window under the pointer takes the focus (the band by its cells).
void UpdateMouseFocus(POINT pt, bool moved) {
    // Focus follows the pointer only when it moves, so one resting on a window does not take the
    // keys back from a list reached by keyboard.
    if (!g_CampMenu.mouseFocusAllowed || !moved) return;
    CCampCommandBand& band = g_CampCommandBand;
    // The focus window or the band moves the pointer itself.
    if ((band.m_wFlags & CWND_GLIDE) || (s_pFocus && (s_pFocus->m_wFlags & CWND_GLIDE))) return;
    if (band.ItemAtPoint(pt) >= 0) {
        if (s_pFocus != &band) {
            DebugLogPrintf("Camp: pointer on the band\n");
            FocusBand();
        }
        return;
    }
    CListWindow* const candidates[] = {
        &g_EquipSlotWindow,      &g_EquipCandidateList,  &g_CampItemList,
        &g_OrbmentWindow,        &g_QuartzListWindow,    &g_SystemCommandList,
        &g_SaveListWindow,       &g_CampPartyList,       &g_OptionsList,
        &g_FormationCommandList, &g_WalkFormationWindow, &g_BattleFormationWindow,
        &g_SBreakWindow};
    // The first shown window under the pointer wins, so the order of the table settles overlaps.
    // The equipment slots, for example, come before the party list.
    for (CListWindow* w : candidates) {
        if (!Shown(w)) continue;
        // The party list of the item and formation pages only shows the members; the status
        // page's equipment slots only show the member's equipment.
        if (w == &g_CampPartyList && g_CampPartyList.m_nMode == 2) continue;
        if (w == &g_EquipSlotWindow && g_CampMenu.page == CAMP_PAGE_STATUS) continue;
        if (!w->IsPointInClient(pt)) continue;
        if (w != s_pFocus) DebugLogPrintf("Camp: pointer on %s\n", FocusName(w));
        FocusWindow(w);
        return;
    }
}

// One pass of the open page with the focus on one of its windows: 4 cancel with nothing to
// cancel, else -1.
int StepCampPage() {
    // The focus is noted before the input step, and the page handles the result only if its own
    // list had it. For another window the code falls through to the cancel test at the end.
    CListWindow* f = s_pFocus;
    const int r = ListWindowInputStep(f, 1);
    switch (g_CampMenu.page) {
    case CAMP_PAGE_STATUS:
        if (f != &g_CampPartyList) break;
        if (r == LIST_CANCEL) {
            FocusBand();
        } else if (r >= 0 && r < g_CampPartyList.m_nItems) {
            g_CampPartyIndex = r;
            ShowStatusMember(r);
            g_CampPartyList.Open(true, false);
        }
        return -1;
    case CAMP_PAGE_ITEMS: {
        if (f != &g_CampItemList) break;
        CCampItemList& l = g_CampItemList;
        if (r == LIST_CANCEL) {
            FocusBand();
            return -1;
        }
        // The item comes from scroll plus cursor and is checked against the list again, since r
        // only tells that something was decided.
        const int row = l.m_nScrollTop + l.m_nCursor;
        if (r < 0 || row < 0 || row >= l.m_nItems) return -1;
        UseItemFromMenu(320, 240, l.m_awItem[row]);
        // Using or discarding may have removed the item, so the rows are rebuilt before the list
        // takes input again. The target choice also leaves the focus list to be set and opened
        // anew.
        SortItems();
        l.Fill(l.m_nColumn);
        FocusWindow(&l);
        l.Open(true, false);
        g_CampPartyList.m_wFlags |= CWND_DIRTY;
        // The press that ended the item dialogue is dropped so that it does not act again in the
        // same pass.
        g_dwButtonTrig = 0;
        return -1;
    }
    case CAMP_PAGE_OPTIONS:
        if (f != &g_OptionsList) break;
        if (r == LIST_CANCEL)
            FocusBand();
        else if (r >= 0)
            SetOptionByRow(r, false);
        return -1;
    case CAMP_PAGE_EQUIP:
        return StepCampEquipPage(f, r);
    case CAMP_PAGE_ORBMENT:
        return StepCampOrbmentPage(f, r);
    case CAMP_PAGE_FORMATION:
        return StepCampFormationPage(f, r);
    case CAMP_PAGE_SYSTEM:
        return StepCampSystemPage(f, r);
    default:
        break;
    }
    if (r == LIST_CANCEL || IsCancelPressed(g_dwButtonTrig)) {
        MenuSound(SE_MENU_CANCEL);
        return CAMP_CLOSED;
    }
    return -1;
}

} // namespace

CListWindow* CampFocus() {
    return s_pFocus;
}
void CampFocusBand() {
    FocusBand();
}
void CampFocusWindow(CListWindow* w) {
    FocusWindow(w);
}

// Runs until a step gives a result from CAMP_LOAD to CAMP_CLOSED, the band is cancelled (-1) or an
// exit is requested. Other step results only keep the loop going.
static int CampMenuLoop(int page, bool decidedByKey) {
    CCampCommandBand& band = g_CampCommandBand;
    // Cleared first so that FocusBand does not disable a list left from an earlier run of the
    // menu.
    s_pFocus = nullptr;
    FocusBand();
    g_CampMenu.mouseFocusAllowed = 1;
    int last = -1;
    if (page >= 0) {
        last = SetCampPage(page, decidedByKey);
        if (last >= CAMP_LOAD && last <= CAMP_CLOSED) return last;
    }
    DebugLogPrintf("Camp: band\n");
    POINT before = GetLastCursorPos();
    for (;;) {
        if (!MenuLoopPass(s_pFocus)) continue;
        const POINT pt = GetLastCursorPos();
        const bool moved = pt.x != before.x || pt.y != before.y;
        before = pt;
        g_CampMenu.cursorX = pt.x, g_CampMenu.cursorY = pt.y;
        // While the band is fading in or out the scene is only drawn. The pointer position is
        // already noted above, so movement during the fade does not shift the focus afterwards.
        if (!(band.m_wFlags & CWND_OPEN) || (band.m_wFlags & CWND_CLOSING)) {
            DrawMenuScreen(&band);
            continue;
        }
        // The formation page's S-craft choice holds the focus while it is open.
        g_CampMenu.mouseFocusAllowed = CampFocusLocked() ? 0 : 1;
        UpdateMouseFocus(pt, moved);
        if (IsNotebookShortcut() ||
            (IsWindowOpen(&g_MenuCampButton) &&
             g_MenuCampButton.ProcessInput(g_dwButtonTrig, pt.x, pt.y) == CAMP_AREA_ITEM_522)) {
            MenuSound(SE_MENU_DECIDE);
            OpenNotebook(1);
            OpenMenuCampButton();
            // The presses that closed the notebook are cleared and input is locked for a while, so
            // they do not reach the page or band below.
            g_dwButtonTrig = g_dwButtonHold = 0;
            g_GameState.dwInputLock = 50;
            if (g_ResumeWindow) g_ResumeWindow->Open(false, false);
        }
        if (s_pFocus == &band) {
            const int r = ListWindowInputStep(&band, 1);
            if (r == LIST_CANCEL) {
                // Switching to page -1 closes the open page's windows, which also stores the
                // settings if that page was the options.
                SetCampPage(-1, false);
                return -1;
            }
            if (r >= 0 && r < CAMP_COMMANDS) {
                // A mouse press opens the page as a pointer choice, unless the whole menu was
                // opened by key, in which case each choice counts as made by key.
                last = SetCampPage(r, !(g_dwButtonTrig & BTN_MOUSE_DECIDE) || decidedByKey);
                if (last >= CAMP_LOAD && last <= CAMP_CLOSED) return last;
            }
        } else {
            last = StepCampPage();
            if (last >= CAMP_LOAD && last <= CAMP_CLOSED) {
                SetCampPage(-1, false);
                return last;
            }
        }
        UpdateScreenEffects(g_FrameTimer.m_fStepTime);
        DrawMenuScreen(&band); // the scene captured as the menu opened, behind every page
        // Checked after the pass has been drawn. The page is closed and the latest step's result
        // is returned.
        if (g_CampMenuExitRequest) {
            SetCampPage(-1, false);
            return last;
        }
    }
}

// Opens the menu, runs the loop, fades everything out and removes the windows. A scripted result
// comes first and needs no permission; without one, the camp menu flag of the game state has to be
// set, else CAMP_NOT_ALLOWED is returned with nothing changed.
int RunCampMenu(int initialPage, bool decidedByKey, int disabledMask) {
    int scripted = 0;
    if (TakeScriptedCampResult(&scripted)) {
        CloseCampMenuWindows();
        return scripted;
    }
    if (!(g_GameState.dwState & GS_FLAG_CAMP_MENU)) return CAMP_NOT_ALLOWED;
    g_CampMenuExitRequest = 0;
    // The scene is captured before the band is opened below. The picture serves as the background
    // behind each page and as the thumbnail for saves made from the menu.
    RefreshMenuScreen();
    SThumbFromCapture thumbFromCapture;
    if (g_CampPartyIndex < 0 || g_CampPartyIndex >= GetBattlePartyCount()) g_CampPartyIndex = 0;
    SortItems();
    for (int c = 0; c < 32; ++c)
        RecalcChrStatus(BYTE(c));
    // A band already on screen from OpenCampMenuWindows is kept, and the greyed commands are only
    // added to it. A command greyed there is not freed here.
    if (!BandShown())
        OpenCommandBand(decidedByKey, disabledMask);
    else
        g_CampCommandBand.m_nMask = GetCampDisabledMask(g_CampCommandBand.m_nMask | disabledMask);
    g_CampEmblemWindow.OpenEmblem();
    s_CampMoneyWindow.Open(16, 364, 0);
    if (g_Config.ButtonMode != 0 && PartyOwns(ITEM_NOTEBOOK_SHORTCUT)) OpenMenuCampButton();
    const int page = ChooseInitialCampPage(initialPage, g_CampCommandBand.m_nMask);
    DebugLogPrintf("Camp: open on page %d\n", page);
    const int result = CampMenuLoop(page, decidedByKey);

    CCampCommandBand& band = g_CampCommandBand;
    band.m_fFadeSpeed = 1.0f;
    g_CampEmblemWindow.Close();
    s_CampMoneyWindow.Close();
    band.Close();
    if (IsWindowOpen(&g_MenuCampButton)) g_MenuCampButton.Close();
    // Keeps the game drawing until the band has closed and no fade-out is running, with the timer
    // stepped by hand because the menu loop is over.
    while (IsWindowOpen(&band) || IsFadingOut()) {
        Sleep(0);
        MessagePump();
        g_FrameTimer.Update(true, true);
        g_FrameTimer.Step();
        UpdateScreenEffects(g_FrameTimer.m_fStepTime);
        DrawMenuScreen(&band);
        if (!IsWindowOpen(&band) && !IsFadingOut()) break;
    }
    // Pages close their windows with a fade and do not wait for it, so some may still be listed
    // here. All windows the menu can open are removed together.
    for (CWindowBase* w : std::initializer_list<CWindowBase*>{&band,
                                                              &g_EquipCandidateList,
                                                              &g_EquipSlotWindow,
                                                              &g_CampItemList,
                                                              &g_ItemActionList,
                                                              &g_CampPartyList,
                                                              &g_StatusWindow,
                                                              &g_SaveDetailWindow,
                                                              &g_SystemCommandList,
                                                              &g_SaveListWindow,
                                                              &g_SepithWindow,
                                                              &s_CampMoneyWindow,
                                                              &g_CampHelpWindow,
                                                              &g_MenuCampButton,
                                                              &g_CharPictureWindow,
                                                              &g_CraftsWindow,
                                                              &g_CampEmblemWindow,
                                                              &g_OptionsList,
                                                              &g_OrbmentWindow,
                                                              &g_QuartzListWindow,
                                                              &g_ArtsLineWindow,
                                                              &g_FormationCommandList,
                                                              &g_WalkFormationWindow,
                                                              &g_BattleFormationWindow,
                                                              &g_SBreakWindow,
                                                              &g_SCraftChoiceList})
        RemoveWindow(w);
    // Without this the next run would treat the old page as open: its first SetCampPage would
    // close that page's windows again, or take a key choice of it as a mere refocus.
    g_CampMenu.page = -1;
    DebugLogPrintf("Camp: closed, result %d\n", result);
    return result;
}
