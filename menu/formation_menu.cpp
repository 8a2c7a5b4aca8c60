/*
 * Edits three parts of g_GameState: the party's walking order, its starting cells on the battle
 * grid and its registered S-crafts. OpenFormationPage opens a command list and, disabled beside
 * it, one window for each part; OpenSCraftChoice later adds a list of one member's crafts. The
 * windows turn pointer positions into columns, cells or rows, and SwapWalkOrder, MoveBattleCell
 * and SetSBreak make the changes. Names and crafts are painted on a surface that is redrawn only
 * under CWND_DIRTY, so a change to the data or to a mark needs that flag before the text follows.
 */
#include "menu/formation_menu.h"
#include "menu/camp_menu.h"
#include "core/chip_pool.h"
#include "core/chr_status.h"
#include "core/data_tables.h"
#include "core/game_state.h"
#include "core/globals.h"
#include "core/frame_timer.h"
#include "field/chr_sprite.h"
#include "menu/menu_common.h"
#include "menu/question.h"
#include "menu/status_menu.h"
#include "ui/menu_loop.h"
#include "ui/window_surface.h"
#include <algorithm>
#include <cstdio>
#include <cstring>

CListWindow g_FormationCommandList;
CWalkFormationWindow g_WalkFormationWindow;
CBattleFormationWindow g_BattleFormationWindow;
CSBreakWindow g_SBreakWindow;
CListWindow g_SCraftChoiceList;

namespace {

char s_aszCommand[3][24] = {"移動隊列変更", "戦闘隊列変更", "Ｓブレイク登録"};
char* s_apCommand[3] = {s_aszCommand[0], s_aszCommand[1], s_aszCommand[2]};
char s_aszRow[BATTLE_CELLS][4];
char* s_apRow[BATTLE_CELLS];
char s_aszCraft[MAX_CHR_SCRAFTS][WINDOW_ITEM_BYTES];
char* s_apCraft[MAX_CHR_SCRAFTS];
// Runs parallel to s_apCraft: OpenSCraftChoice fills both with the same index, and GetSCraftChoice
// turns a row back into its craft id.
WORD s_awCraft[MAX_CHR_SCRAFTS];

// Points into the raw bytes of the game state; character 3 has its column at
// BATTLE_FORMATION_OFFSET + 6 and its row in the byte after. Both callers test for the null that
// other ids give.
BYTE* CellBytes(int chr) {
    if (chr < 0 || chr > 14) return nullptr;
    return reinterpret_cast<BYTE*>(&g_GameState) + BATTLE_FORMATION_OFFSET + 2 * chr;
}

// Level 0 gives from and 255 gives to; sliding from 640 to 352, level 102 (0.4 of the way) gives
// 524.8.
float Slide(float from, float to, float level) {
    return from + (to - from) * (level / 255.0f);
}

// The walking sheet (256 x 256) of a pattern of the character in party slot, null when its chips
// are not loaded.
IDirect3DTexture8* PartySheet(int partySlot, int pattern) {
    const SActorRecord* a = GetChrActor(partySlot);
    if (!a) return nullptr;
    return GetChrChipTexture(a, uint16_t(a->wChipBase + a->wChip), uint16_t(pattern));
}

// A dotted line of 2 x 2 dots from a to b.
void DottedLine(CWindow* w, float ax, float ay, float bx, float by, DWORD colour) {
    // The longer axis sets the number of dots, about one every 3 units: an edge 140 wide and 70
    // high gets 46 steps, so 47 dots. The minimum of one step avoids a division by zero when both
    // ends meet.
    const float len = std::max(std::abs(bx - ax), std::abs(by - ay));
    const int steps = std::max(1, int(len / 3.0f));
    for (int t = 0; t <= steps; ++t) {
        const float x = ax + (bx - ax) * float(t) / float(steps);
        const float y = ay + (by - ay) * float(t) / float(steps);
        w->AnimatedQuad(WTEX_NONE, 0, nullptr, x - 1, y - 1, x + 1, y + 1, 0, 0, 1, 1, colour,
                        1.0f);
    }
}

// Characters shown on the walk row: the first four party slots holding ids 0-14.
int WalkSlots(int slots[4]) {
    // The result has no gaps: if only party slot 1 holds an id above 14, slots becomes 0, 2, 3 and
    // n is 3. A column of the window therefore need not equal the party slot of the same number.
    int n = 0;
    for (int i = 0; i < 4; ++i)
        if (g_GameState.adwPartyOrder[i] <= 14) slots[n++] = i;
    return n;
}

} // namespace

int GetBattleCell(int chr) {
    const BYTE* b = CellBytes(chr);
    // Column and row are tested separately, as a bad pair could still add up to a valid number:
    // column 8 in row 0 would pass for cell 8, which is column 1 of row 1. Bytes 3 and 2 give cell
    // 17.
    if (!b || b[0] >= BATTLE_COLUMNS || b[1] >= 5) return -1;
    return b[0] + BATTLE_COLUMNS * b[1];
}

void SetBattleCell(int chr, int cell) {
    BYTE* b = CellBytes(chr);
    // A bad id or cell leaves the stored bytes as they were. Whether another member already stands
    // on the cell is not looked at here; MoveBattleCell does that.
    if (!b || cell < 0 || cell >= BATTLE_CELLS) return;
    b[0] = (BYTE)(cell % BATTLE_COLUMNS);
    b[1] = (BYTE)(cell / BATTLE_COLUMNS);
}

int BattleCellLeft(int cell) {
    // Left adds because the columns run from right to left on the screen. The step runs on from
    // row to row, so cell 6, the end of row 0, leads to cell 7, the start of row 1, and cell 34
    // stays put.
    return std::min(cell + 1, BATTLE_CELLS - 1);
}
int BattleCellRight(int cell) {
    return std::max(cell - 1, 0);
}
int BattleCellUp(int cell) {
    // The wrap moves by 27, not by four full rows of 28, so it also shifts the column: cell 3 goes
    // up to 30 (row 4, column 2), and from 30 down leads back to 3.
    return cell < BATTLE_COLUMNS ? cell + 27 : cell - BATTLE_COLUMNS;
}
int BattleCellDown(int cell) {
    return cell >= BATTLE_CELLS - BATTLE_COLUMNS ? cell - 27 : cell + BATTLE_COLUMNS;
}

void BattleCellCentre(int cell, float wx, float wy, float* x, float* y) {
    // A step in column moves the centre 20 left and 10 up, a step in row 20 left and 10 down,
    // which makes the grid a diamond. Cell 17 (column 3, row 2) lies at 235 - 40 - 60 = 135 and
    // 149 + 20 - 30 = 139 from the window's corner.
    const int column = cell % BATTLE_COLUMNS, row = cell / BATTLE_COLUMNS;
    *x = wx + 255 - 20 - 20 * row - 20 * column;
    *y = wy + 149 + 10 * row - 10 * column;
}

bool SwapWalkOrder(int first, int second) {
    if (g_GameState.dwState & GS_FLAG_WALK_ORDER_LOCKED) return false;
    if (first < 0 || first >= 4 || second < 0 || second >= 4 || first == second) return false;
    // The swap has to come before the three calls, which rebuild the party from the new order. The
    // pool is reset before the party's chips are loaded again.
    std::swap(g_GameState.adwPartyOrder[first], g_GameState.adwPartyOrder[second]);
    SetupPartyActors();
    ResetChrChipPool();
    LoadPartyChipPat();
    return true;
}

bool MoveBattleCell(int from, int to) {
    if (from < 0 || from >= BATTLE_CELLS || to < 0 || to >= BATTLE_CELLS || from == to)
        return false;
    int chr[CAMP_MEMBERS], slot[CAMP_MEMBERS];
    const int n = GetCampMembers(chr, slot);
    // Both members are looked up before either cell is written; after the first write two members
    // would stand on the same cell and the search could pick the wrong one. When the target is
    // free, other stays -1 and only the mover is written.
    int mover = -1, other = -1;
    for (int i = 0; i < n; ++i) {
        if (GetBattleCell(chr[i]) == from) mover = chr[i];
        if (GetBattleCell(chr[i]) == to) other = chr[i];
    }
    if (mover < 0) return false;
    SetBattleCell(mover, to);
    if (other >= 0) SetBattleCell(other, from);
    return true;
}

WORD GetSBreak(int chr) {
    return chr >= 0 && chr < MAX_CHR_ID ? g_GameState.awSCraftSel[chr] : 0;
}

void SetSBreak(int chr, WORD craft) {
    if (chr >= 0 && chr < MAX_CHR_ID) g_GameState.awSCraftSel[chr] = craft;
}

// ---- walking order ----

void CWalkFormationWindow::UpdateFade() {
    CWindow::UpdateFade();
    m_fY = Slide(480.0f, 256.0f, m_fFadeLevel);
}

void CWalkFormationWindow::Draw() {
    CListWindow::Draw();
    int slots[4];
    const int n = WalkSlots(slots);
    // One full turn takes 3600 counts of the clock, 450 for each of the eight facings, starting
    // from facing 2. At 1000 the angle is 100, 100 / 45 gives 2, and the facing is 4.
    const DWORD now = g_FrameTimer.m_dwNow;
    // The figures turn with the clock; the one under the cursor walks.
    const int facing = (int(now / 10 % 360) / 45 + 2) % 8;
    for (int i = 0; i < n; ++i) {
        const int frame =
            i == m_nCursor && !(m_wFlags & CWND_INACTIVE) ? int(now / 15 % 80 / 10) : 0;
        // Patterns are numbered eight facings to a frame, so frame 3 with facing 4 is pattern 28.
        // A figure that is not walking stays on frame 0.
        IDirect3DTexture8* sheet = PartySheet(slots[i], frame * 8 + facing);
        if (!sheet) continue;
        // The sheet is 256 wide, so its middle falls at 38 * i + 40 from the window's left edge,
        // almost on the middle of the column, 22 + 19 = 41.
        const float x = m_fX + 38.0f * float(i) - 88.0f, y = m_fY - 48.0f;
        AnimatedQuad(WTEX_TEXTURE, 0, sheet, x, y, x + 256, y + 256, 0, 0, 1, 1, m_dwColor, 1.0f);
    }
}

void CWalkFormationWindow::DrawContents() {
    if (!(m_wFlags & CWND_DIRTY)) return;
    LockSurface();
    ClearSurface();
    int slots[4];
    const int n = WalkSlots(slots);
    for (int i = 0; i < n; ++i) {
        const char* name = GetNameStr((int)g_GameState.adwPartyOrder[slots[i]]);
        DrawText(38 * i + 6, 72, name ? name : "", i == m_nMarked ? 5 : 0, 0);
    }
}

POINT CWalkFormationWindow::GetCursorPoint() {
    // A cursor of -1 is treated as column 0, so the point stays on the row of figures.
    return POINT{(LONG)(m_fX + 22 + 38 * std::max(0, m_nCursor) + 19), (LONG)(m_fY + 80)};
}

int CWalkFormationWindow::ItemAtPoint(POINT pt) {
    const int x = ScreenToVirtualX(pt.x) - (int)m_fX - 22;
    const int y = ScreenToVirtualY(pt.y) - (int)m_fY;
    // Negative x must be turned away before the division: -5 / 38 is 0 and would pick the first
    // figure.
    if (x < 0 || y < 40 || y > 127) return -1;
    const int column = x / 38;
    return column < m_nItems ? column : -1;
}

// The figures stand in a row, so the cursor is their column (the pointer's pick area from 22
// in, 38 wide), not a list row: a row bar ran across every figure and moved down as the
// cursor moved right.
void CWalkFormationWindow::DrawCursorBar() {
    if (m_nCursor < 0 || m_nCursor >= m_nItems || (m_wFlags & CWND_GLIDE)) return;
    // Window positions are in a 640 x 480 space, while the highlight takes real pixels; on a 1280
    // x 960 screen both factors are 2.
    const float sx = float(g_nScreenWidth) / 640.0f, sy = float(g_nScreenHeight) / 480.0f;
    const float x0 = m_fX + 22 + 38.0f * float(m_nCursor), y0 = m_fY + 16;
    DrawHighlight(x0 * sx, y0 * sy, (x0 + 38) * sx, (y0 + float(m_nTextHeight)) * sy);
}

void CWalkFormationWindow::DrawCursorIcon() {
    if (m_nMarked < 0 || m_nMarked >= m_nItems) return;
    // The icon climbs half a unit every 100 counts, up to 3.5, then drops back. The 11 in x
    // centres its 16 units in the 38 of the column.
    const float f = float((g_FrameTimer.m_dwNow / 100) % 8);
    const float x = m_fX + 22 + 38.0f * float(m_nMarked) + 11, y = m_fY + 20 - f / 2;
    AnimatedQuad(WTEX_SKIN, WINDOW_SKIN_ICONS, nullptr, x, y, x + 16, y + 16, 32 / 256.0f,
                 160 / 256.0f, 48 / 256.0f, 176 / 256.0f, m_dwColor, 1.0f);
}

void CWalkFormationWindow::Disable() {
    CListWindow::Disable();
    // Dropping the mark forgets a first choice that was never completed, so the next visit starts
    // without one.
    m_nMarked = -1;
}

void CWalkFormationWindow::MoveLeft() {
    m_nCursor = std::max(0, m_nCursor - 1);
}
void CWalkFormationWindow::MoveRight() {
    // With no items the limit is -1, which DrawCursorBar takes as no cursor.
    m_nCursor = std::min(m_nItems - 1, m_nCursor + 1);
}

// ---- battle cells ----

void CBattleFormationWindow::UpdateFade() {
    // The base call comes first so that the slide uses the fade level of this update.
    CWindow::UpdateFade();
    m_fX = Slide(640.0f, 352.0f, m_fFadeLevel);
}

// This is the formula of BattleCellCentre taken half a cell back in both directions. Corner (0, 0)
// comes out at (255, 149), 20 to the right of the centre of cell 0 at (235, 149), and is the right
// tip of the grid. The two formulas must change together.
void BattleGridCorner(int column, int row, float wx, float wy, float* x, float* y) {
    // The corners of cell (c, r) are the points (c, r), (c + 1, r), (c, r + 1), (c + 1, r + 1).
    *x = wx + 235.0f - 20.0f * (float(row) - 0.5f) - 20.0f * (float(column) - 0.5f);
    *y = wy + 149.0f + 10.0f * (float(row) - 0.5f) - 10.0f * (float(column) - 0.5f);
}

void CBattleFormationWindow::Draw() {
    CListWindow::Draw();
    const DWORD alpha = m_dwColor & 0xFF000000;
    // The grid: the 7 x 5 diamond of cells, in dotted lines.
    const DWORD line = alpha | 0x8098C0;
    // Five rows need six lines and seven columns need eight, hence the inclusive limits of both
    // loops.
    for (int r = 0; r <= 5; ++r) {
        float ax, ay, bx, by;
        BattleGridCorner(0, r, m_fX, m_fY, &ax, &ay);
        BattleGridCorner(BATTLE_COLUMNS, r, m_fX, m_fY, &bx, &by);
        DottedLine(this, ax, ay, bx, by, line);
    }
    for (int c = 0; c <= BATTLE_COLUMNS; ++c) {
        float ax, ay, bx, by;
        BattleGridCorner(c, 0, m_fX, m_fY, &ax, &ay);
        BattleGridCorner(c, 5, m_fX, m_fY, &bx, &by);
        DottedLine(this, ax, ay, bx, by, line);
    }
    // The marked cell, filled in strips.
    if (m_nMarked >= 0 && m_nMarked < BATTLE_CELLS) {
        float cx, cy;
        BattleCellCentre(m_nMarked, m_fX, m_fY, &cx, &cy);
        for (int k = -9; k <= 9; ++k) {
            // Each strip is one unit high and narrows away from the middle: half is 20 at k = 0
            // and 10 at k = 5, the same diamond that ItemAtPoint accepts.
            const float half = 20.0f * (1.0f - std::abs(float(k)) / 10.0f);
            // The shift halves the window's alpha, so the cell stays half transparent while the
            // window fades. The mask removes the bit that slips into the red byte: 0xFF000000
            // becomes 0x7F800000, then 0x7F000000.
            AnimatedQuad(WTEX_NONE, 0, nullptr, cx - half, cy + float(k), cx + half,
                         cy + float(k) + 1, 0, 0, 1, 1, (alpha >> 1 & 0xFF000000) | 0xE0C040, 1.0f);
        }
    }
    // The members' figures, the ones further back first.
    int chr[CAMP_MEMBERS], slot[CAMP_MEMBERS], order[CAMP_MEMBERS];
    const int n = GetCampMembers(chr, slot);
    float fx[CAMP_MEMBERS], fy[CAMP_MEMBERS];
    int shown = 0;
    for (int i = 0; i < n; ++i) {
        const int cell = GetBattleCell(chr[i]);
        // A member without a valid cell gets no position, so fx and fy may be read only through
        // order, which lists the members that have one.
        if (cell < 0) continue;
        BattleCellCentre(cell, m_fX, m_fY, &fx[i], &fy[i]);
        order[shown++] = i;
    }
    for (int a = 1; a < shown; ++a) // at most four: an insertion sort by y
        for (int b = a; b > 0 && fy[order[b]] < fy[order[b - 1]]; --b)
            std::swap(order[b], order[b - 1]);
    for (int k = 0; k < shown; ++k) {
        const int i = order[k];
        IDirect3DTexture8* sheet = PartySheet(slot[i], 1);
        if (!sheet) continue;
        // The 64 x 80 around the figure's feet on the sheet, the feet on the cell's centre.
        AnimatedQuad(WTEX_TEXTURE, 0, sheet, fx[i] - 32, fy[i] - 70, fx[i] + 32, fy[i] + 10,
                     96.0f / 256.0f, 96.0f / 256.0f, 160.0f / 256.0f, 176.0f / 256.0f, m_dwColor,
                     1.0f);
    }
}

void CBattleFormationWindow::DrawContents() {
    if (!(m_wFlags & CWND_DIRTY)) return;
    LockSurface();
    ClearSurface();
    DrawText(0, 0, "              Battle Formation", 10, 0);
    int chr[CAMP_MEMBERS], slot[CAMP_MEMBERS];
    const int n = GetCampMembers(chr, slot);
    for (int i = 0; i < n; ++i) {
        const int cell = GetBattleCell(chr[i]);
        if (cell < 0) continue;
        float x, y;
        BattleCellCentre(cell, 0, 0, &x, &y);
        const char* name = GetNameStr(chr[i]);
        DrawText((int)x - 16, (int)y - 16, name ? name : "", cell == m_nMarked ? 5 : 0, 0);
    }
}

POINT CBattleFormationWindow::GetCursorPoint() {
    float x, y;
    BattleCellCentre(std::clamp(m_nCursor, 0, BATTLE_CELLS - 1), m_fX, m_fY, &x, &y);
    return POINT{(LONG)x, (LONG)y};
}

int CBattleFormationWindow::ItemAtPoint(POINT pt) {
    const float px = (float)ScreenToVirtualX(pt.x), py = (float)ScreenToVirtualY(pt.y);
    for (int c = 0; c < BATTLE_CELLS; ++c) {
        float x, y;
        // Neighbouring diamonds share their edges, and a point on an edge goes to the lower cell
        // number, the first one found. A point 10 right and 5 below a centre gives 0.5 + 0.5 and
        // still counts.
        BattleCellCentre(c, m_fX, m_fY, &x, &y);
        // A 40 x 20 diamond around the centre.
        if (std::abs(px - x) / 20.0f + std::abs(py - y) / 10.0f <= 1.0f) return c;
    }
    return -1;
}

int CBattleFormationWindow::GetCurrentItem() {
    // With nothing marked, only an occupied cell counts as an item, because MoveBattleCell needs a
    // member on its starting cell.
    if (m_nCursor < 0 || m_nCursor >= BATTLE_CELLS) return -1;
    int chr[CAMP_MEMBERS], slot[CAMP_MEMBERS];
    const int n = GetCampMembers(chr, slot);
    for (int i = 0; i < n; ++i)
        if (GetBattleCell(chr[i]) == m_nCursor) return m_nCursor;
    return m_nMarked >= 0 ? m_nCursor : -1; // the second choice may take a free cell
}

void CBattleFormationWindow::Disable() {
    CListWindow::Disable();
    m_nMarked = -1;
}

// ---- S-break ----

void CSBreakWindow::UpdateFade() {
    CWindow::UpdateFade();
    m_fX = Slide(640.0f, 352.0f, m_fFadeLevel);
}

void CSBreakWindow::DrawContents() {
    if (!(m_wFlags & CWND_DIRTY)) return;
    LockSurface();
    ClearSurface();
    DrawText(0, 0, "                S-Break", 10, 0);
    DrawTextInSize(this, 0, 8, "◆━━━━━━━━━                   ━━━━━━━━━◆", 0, 0);
    for (int i = 0; i < m_nItems && i < 4; ++i) {
        const int chr = m_anChr[i];
        const char* name = GetNameStr(chr);
        DrawText(0, 16 + 18 * i, name ? name : "", 11, 0);
        const WORD craft = GetSBreak(chr);
        const char* cn = craft ? GetMagicName(craft) : nullptr;
        DrawText(80, 16 + 18 * i, cn ? cn : "－－－－－－－－－－－－", 0, 0);
    }
}

// The rows stand 18 apart from y 16, under the header: the list's own bar (rows of the font's
// 20 from the top) lay over the header and drifted off the rows below.
void CSBreakWindow::DrawCursorBar() {
    if (m_nCursor < 0 || m_nCursor >= m_nItems || (m_wFlags & CWND_GLIDE)) return;
    const float sx = float(g_nScreenWidth) / 640.0f, sy = float(g_nScreenHeight) / 480.0f;
    // Row 2 starts at 32 + 36 = 68 below the window's top; ItemAtPoint uses the same 32 and 18, so
    // the bar and the pick area have to change together.
    const float y0 = m_fY + 16 + 16 + 18.0f * float(m_nCursor);
    DrawHighlight((m_fX + 12) * sx, y0 * sy, (m_fX + 20 + float(m_nWidthChars) * 8) * sx,
                  (y0 + 18) * sy);
}

POINT CSBreakWindow::GetCursorPoint() {
    return POINT{(LONG)(m_fX + 16 + 88), (LONG)(m_fY + 16 + 16 + 18 * std::max(0, m_nCursor) + 9)};
}

int CSBreakWindow::ItemAtPoint(POINT pt) {
    const int x = ScreenToVirtualX(pt.x) - (int)m_fX;
    const int y = ScreenToVirtualY(pt.y) - (int)m_fY - 32;
    // The y test comes before the division, since a point just above the first row would otherwise
    // round to row 0.
    if (x < 88 || x > 257 || y < 0) return -1;
    const int row = y / 18;
    return row < m_nItems ? row : -1;
}

void CSBreakWindow::MoveUp() {
    m_nCursor = std::max(0, m_nCursor - 1);
}
void CSBreakWindow::MoveDown() {
    m_nCursor = std::min(m_nItems - 1, m_nCursor + 1);
}

// ---- page ----

static void CommandHelp(int, int item, CWindow*) {
    static const char* const kHelp[3] = {"移動時の隊列を変更します。", "戦闘用の隊列を変更します。",
                                         "Ｓブレイクの登録をします。"};
    if (IsWindowOpen(&g_CampHelpWindow)) SetCampHelp(item >= 0 && item < 3 ? kHelp[item] : " ");
}

void OpenFormationPage(bool decidedByKey) {
    CListWindow& c = g_FormationCommandList;
    c.SetFontSize(2);
    SWindowLayout l{176, 48, 3, 14, 3, 0, 0, 0, s_apCommand, nullptr};
    c.SetLayout(&l);
    c.m_fFadeSpeed = 0.8f;
    c.m_pfnCursorChange = CommandHelp;
    AddWindow(&c, 0, 1);
    c.Open(decidedByKey, false);

    // The three windows paint their own contents, so they share one row table, as long as the
    // largest of them needs.
    for (int i = 0; i < BATTLE_CELLS; ++i)
        s_apRow[i] = s_aszRow[i];
    int slots[4];
    CWalkFormationWindow& w = g_WalkFormationWindow;
    SWindowLayout wl{160, 256, 6, 20, WalkSlots(slots), 0, 0, 0, s_apRow, nullptr};
    w.SetFontSize(1);
    w.SetLayout(&wl);
    AddWindow(&w, 0, 1);
    w.Open(false, false);
    // Each of the three windows is disabled straight after opening, which leaves the command list
    // as the active one and clears the marks.
    w.Disable();

    CBattleFormationWindow& b = g_BattleFormationWindow;
    SWindowLayout bl{352, 48, 15, 40, BATTLE_CELLS, 0, 0, 0, s_apRow, nullptr};
    b.SetFontSize(1);
    b.SetLayout(&bl);
    AddWindow(&b, 0, 1);
    b.Open(false, false);
    b.Disable();

    CSBreakWindow& s = g_SBreakWindow;
    int slot[CAMP_MEMBERS];
    // Fixes which character stands on which row; DrawContents and OpenSCraftChoice both look the
    // row up in m_anChr.
    const int n = GetCampMembers(s.m_anChr, slot);
    SWindowLayout sl{352, 292, 6, 40, n, 0, 0, 0, s_apRow, nullptr};
    s.SetFontSize(1);
    s.SetLayout(&sl);
    AddWindow(&s, 0, 1);
    s.Open(false, false);
    s.Disable();
    // Set last, once the members and layouts are in place, so that the first draw paints the text.
    for (CWindow* win : {(CWindow*)&w, (CWindow*)&b, (CWindow*)&s})
        win->m_wFlags |= CWND_DIRTY;
}

bool OpenSCraftChoice(int row) {
    CSBreakWindow& s = g_SBreakWindow;
    // A row outside 0-3 gives character -1, finds no crafts and ends in the same message as a
    // member who has learnt none.
    const int chr = row >= 0 && row < 4 ? s.m_anChr[row] : -1;
    int n = 0;
    if (chr >= 0 && chr < MAX_CHR_ID)
        for (int i = 0; i < MAX_CHR_SCRAFTS; ++i) {
            const WORD id = g_GameState.awSCraft[chr][i];
            // Empty entries are skipped without using up a row, so crafts in entries 1 and 3
            // become rows 0 and 1. n goes up only after all three arrays are filled.
            if (!id) continue;
            const char* name = GetMagicName(id);
            std::snprintf(s_aszCraft[n], WINDOW_ITEM_BYTES, "%s", name ? name : "");
            s_apCraft[n] = s_aszCraft[n];
            s_awCraft[n++] = id;
        }
    if (n == 0) {
        MenuMessageBox("%s", "Ｓクラフトを習得していません。");
        return false;
    }
    CListWindow& l = g_SCraftChoiceList;
    l.SetFontSize(1);
    // The list opens level with the chosen member: row 2 gives y 356, just above that row at 292 +
    // 32 + 36 = 360.
    SWindowLayout layout{408, 320 + 18 * row, n, 28, n, 0, 0, 0, s_apCraft, nullptr};
    l.SetLayout(&layout);
    AddWindow(&l, 0, 1);
    l.Open(true, false);
    return true;
}

WORD GetSCraftChoice(int row) {
    // The test against m_nItems matters because entries beyond it may still hold crafts of a
    // member whose list was opened earlier.
    return row >= 0 && row < g_SCraftChoiceList.m_nItems && row < MAX_CHR_SCRAFTS ? s_awCraft[row]
                                                                                  : 0;
}
