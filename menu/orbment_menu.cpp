/*
 * Runs the orbment page: a list of a member's slots and arts beside a drawn picture of the slots,
 * a list of quartz to put in, and a table of element sums per line. The rows and sums are derived
 * from g_GameState, and the windows redraw their text only when marked dirty. Hovering drives the
 * page: OrbmentHover sets the help and the marked line, while QuartzHover has CompareOrbmentArts
 * try the quartz in the real slot, rebuild the rows and sums from it and put the state back. The
 * windows are globals that the callbacks reach directly, whatever window is passed to them.
 */
#include "menu/orbment_menu.h"
#include "menu/camp_menu.h"
#include "core/archive.h"
#include "core/chr_status.h"
#include "core/debug_log.h"
#include "core/frame_timer.h"
#include "core/game_state.h"
#include "core/globals.h"
#include "core/inventory.h"
#include "core/orbment.h"
#include "menu/menu_common.h"
#include "menu/status_menu.h"
#include "render/chip_texture.h"
#include "render/device_objects.h"
#include "ui/font.h"
#include "ui/menu_loop.h"
#include "ui/window_surface.h"
#include <algorithm>
#include <iterator>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

COrbmentWindow g_OrbmentWindow;
CQuartzListWindow g_QuartzListWindow;
CArtsLineWindow g_ArtsLineWindow;

// Slot centres in 640 x 480 coordinates: slot 0 in the middle and the other six around it. Draw
// and OrbmentSlotAtPoint share the table, so the picture and the clickable areas move together.
const POINT g_aOrbmentSlotPos[ORBMENT_SLOTS] = {{528, 270}, {448, 320}, {448, 224}, {528, 174},
                                                {608, 224}, {608, 320}, {528, 366}};
// Indexed by element like the names in GetSlotElementName, with 0 for a slot of no element. Draw
// masks off the alpha byte and puts in the window's own, so the colours fade with it.
const DWORD g_adwElementColour[8] = {0xFFFFFFFF, 0xFFCB820C, 0xFF335BCB, 0xFFCB0A0A,
                                     0xFF248B0A, 0xFF63757E, 0xFFCB7103, 0xFFBFBFBF};

// An id of 0 means no picture, and CreateSurface then skips loading.
FILE_ID GetOrbmentPictureId(int chr) {
    return chr >= 0 && chr < ORBMENT_PICTURES ? ORBMENT_PICTURE_FIRST + (FILE_ID)chr : 0;
}

const char* GetSlotElementName(int element) {
    static const char* const kName[8] = {"－－－", "地", "水", "火", "風", "空", "幻", "時"};
    return kName[element >= 0 && element < 8 ? element : 0];
}

// The scenario flag selects between two icon sets four apart: level 2 is icon 130 with the flag
// set and 134 without it.
int GetSlotLevelIcon(int level) {
    return level + (IsScenarioFlagSet(SCENARIO_FLAG_SLOT_LEVEL3) ? 128 : 132);
}

// Each slot answers within 16 pixels of its centre on both axes, so (540, 280) hits slot 0 at
// (528, 270). Neighbouring centres are at least 80 apart in x or 96 in y, so the squares do not
// overlap and the first match is the only one.
int OrbmentSlotAtPoint(int x, int y) {
    for (int s = 0; s < ORBMENT_SLOTS; ++s)
        if (std::abs(x - (int)g_aOrbmentSlotPos[s].x) <= 16 &&
            std::abs(y - (int)g_aOrbmentSlotPos[s].y) <= 16)
            return s;
    return -1;
}

// Adds up the element values of the quartz along each line and returns the number of lines filled;
// entries beyond that count are left untouched, so callers must not read them. A sealed slot cuts
// off the rest of its line, while an open empty one is just passed over. With values 2, empty, 3
// for an element the sum is 5; if the middle slot were sealed it would be 2.
int BuildOrbmentLineSums(int chr, int sums[ORBTREE_MAX_LINES][7]) {
    const SOrbTreeData* tree = GetOrbmentTreeData(OrbmentTreeIndex(chr));
    if (!tree || chr < 0 || chr >= MAX_CHR_ID) return 0;
    const int lines = std::min<int>(tree->lineCount, ORBTREE_MAX_LINES);
    for (int l = 0; l < lines; ++l) {
        for (int k = 0; k < 7; ++k)
            sums[l][k] = 0;
        for (int k = 0; k < ORBMENT_SLOTS; ++k) {
            const int s = tree->line[l][k];
            if (s >= ORBMENT_SLOTS) break; // 255 ends the line
            const SOrbmentSlot& o = g_GameState.orbment[chr][s];
            if (o.wLevel == 0) break; // a sealed slot ends it too
            if (!o.wQuartz) continue;
            const SQuartzData* q = GetQuartzData(o.wQuartz - QUARTZ_BASE_ID);
            if (!q) continue;
            for (int e = 0; e < 7; ++e)
                sums[l][e] += q->value[e];
        }
    }
    return lines;
}

// ---- orbment window ----

void COrbmentWindow::BuildRows() {
    const int chr = m_nChr;
    for (int i = 0; i < ORBMENT_ITEMS; ++i) {
        m_aszRow[i][0] = 0;
        m_apRow[i] = m_aszRow[i];
        m_anIcon[i] = m_anEpCost[i] = m_anEnable[i] = 0;
    }
    m_ppItems = m_apRow;
    m_pEnable = m_anEnable;
    if (chr < 0 || chr >= MAX_CHR_ID) {
        m_nItems = 0;
        return;
    }
    const SOrbTreeData* tree = GetOrbmentTreeData(OrbmentTreeIndex(chr));
    for (int s = 0; s < ORBMENT_SLOTS; ++s) {
        const SOrbmentSlot& o = g_GameState.orbment[chr][s];
        const int element = tree ? std::min<int>(tree->slotElement[s], 7) : 0;
        const char* name = o.wQuartz ? GetItemName(o.wQuartz) : nullptr;
        // Slots hold item ids, while the quartz table counts from QUARTZ_BASE_ID. The data may be
        // missing, so the icon below falls back to element 0.
        const SQuartzData* q = o.wQuartz ? GetQuartzData(o.wQuartz - QUARTZ_BASE_ID) : nullptr;
        if (o.wLevel == 0) { // sealed
            std::snprintf(m_aszRow[s], WINDOW_ITEM_BYTES, "%s", "--------");
            m_anIcon[s] = 40;
        } else if (o.wQuartz) {
            std::snprintf(m_aszRow[s], WINDOW_ITEM_BYTES, "%s", name ? name : "");
            m_anIcon[s] = 89 + (q ? q->element : 0);
        } else { // open and empty: the slot's element
            std::snprintf(m_aszRow[s], WINDOW_ITEM_BYTES, "%s", GetSlotElementName(element));
            m_anIcon[s] = 32 + element;
        }
        // Sealed slots keep their row, so that row number and slot number stay equal; they are
        // only shown as disabled.
        m_anEnable[s] = o.wLevel != 0;
        m_anEpCost[s] = 0;
    }
    int rows = ORBMENT_SLOTS;
    if (m_wMode != 1) { // the arts under their heading (a row that takes no cursor)
        std::snprintf(m_aszRow[rows], WINDOW_ITEM_BYTES, "%s", "         Orbal Arts");
        m_awArt[rows] = 0;
        m_anEnable[rows++] = 0;
    }
    if (m_wMode != 1)
        for (int a = 0; a < MAX_CHR_ARTS && rows < ORBMENT_ITEMS; ++a) {
            const WORD art = g_GameState.arts[chr][a].wArt;
            // Empty entries are skipped and the rows close up, so a row does not give the index in
            // the member's arts. m_awArt is the way back from a row to its art.
            if (!art) continue;
            const char* name = GetMagicName(art);
            std::snprintf(m_aszRow[rows], WINDOW_ITEM_BYTES, "%s", name ? name : "");
            const SMagicData* m = GetMagicData(art);
            m_anEpCost[rows] = m ? CalcArtEpCost(chr, m->epCost) : 0;
            m_awArt[rows] = art;
            // Usable here: an art for the field, and the EP for it.
            const SChrStatus* st = GetChrStatus(chr);
            // An art that fails this stays listed but is drawn disabled. The EP test uses the cost
            // from CalcArtEpCost and not the raw table cost, so it agrees with the number shown in
            // the row.
            m_anEnable[rows] = m && (m->flags & 1) && st && st->wEp >= m_anEpCost[rows];
            ++rows;
        }
    m_nItems = rows;
    m_ppItems = m_apRow;
    m_pEnable = m_anEnable;
    m_wFlags |= CWND_DIRTY;
}

static void OrbmentHover(int, int item, CWindow*);

// m_nChr and m_wMode have to be set before the rest: BuildRows, CreateSurface and UpdateFade all
// read them.
void COrbmentWindow::Open(int chr, bool withCursor) {
    m_nChr = chr;
    m_wMode = 0;
    m_pfnCursorChange = OrbmentHover; // the help line and the marked line follow the hover
    SetFontSize(1);
    SWindowLayout l{160, 48, ORBMENT_ROWS, 28, ORBMENT_ROWS, 0, 0, 0, m_apRow, m_anEnable};
    SetLayout(&l);
    // The slots' heading above the rows.
    m_nTopMargin = m_nLineHeight;
    m_nTextHeight += m_nLineHeight;
    m_nHeight += m_nLineHeight;
    BuildRows();
    m_fFadeSpeed = 0.8f;
    AddWindow(this, 0, 1);
    CWindow::Open(withCursor, false);
}

// The drawn slots lie apart from the list's own area, so they are counted as part of the window
// here to let the pointer reach them. In workshop mode only the list counts.
bool COrbmentWindow::IsPointInClient(POINT pt) {
    if (m_wMode != 1 && OrbmentSlotAtPoint(ScreenToVirtualX(pt.x), ScreenToVirtualY(pt.y)) >= 0)
        return true;
    return CListWindow::IsPointInClient(pt);
}

// Connects the row arrays but does not fill them: the list shows whatever texts, icons and marks
// they hold. There is no extra top margin, so DrawContents leaves out the slots' heading.
void COrbmentWindow::OpenWorkshop(int chr) {
    m_nChr = chr;
    m_wMode = 1;
    SetFontSize(1);
    SWindowLayout l{160, 224, 8, 28, 8, 0, 0, 0, m_apRow, m_anEnable};
    SetLayout(&l);
    for (int i = 0; i < ORBMENT_ITEMS; ++i)
        m_apRow[i] = m_aszRow[i];
    m_ppItems = m_apRow;
    m_pEnable = m_anEnable;
    m_fFadeSpeed = 0.8f;
    AddWindow(this, 0, 1);
    CWindow::Open(true, false);
    m_wFlags |= CWND_DIRTY;
}

// The window rises from the bottom edge with the fade. On the normal page level 0 gives y 480,
// 127.5 gives 264 and 255 gives 48; the workshop list stops at 224, below its layout's top half.
void COrbmentWindow::UpdateFade() {
    CWindow::UpdateFade();
    const float to = m_wMode == 1 ? 224.0f : 48.0f;
    m_fY = 480.0f + (to - 480.0f) * (m_fFadeLevel / 255.0f);
}

// Loads the member's picture into the work texture along with the text surface. It goes by m_nChr
// at this moment, so another member's picture needs the surface created again. A load of any other
// size than the full 16-bit square is refused, and the window then works without a picture.
bool COrbmentWindow::CreateSurface() {
    m_bPicture = false;
    const FILE_ID id = GetOrbmentPictureId(m_nChr);
    if (id && g_pWorkTexture[WORK_TEXTURE_PICTURE]) {
        std::vector<uint16_t> pixels(ORBMENT_PICTURE_SIDE * ORBMENT_PICTURE_SIDE);
        const DWORD n = LoadDataBZ(pixels.data(), id, (DWORD)(pixels.size() * 2));
        if (n == pixels.size() * 2) {
            RECT rc{0, 0, ORBMENT_PICTURE_SIDE, ORBMENT_PICTURE_SIDE};
            POINT at{0, 0};
            m_bPicture = CopyImageToTexture(pixels.data(), &rc, ORBMENT_PICTURE_SIDE,
                                            g_pWorkTexture[WORK_TEXTURE_PICTURE], &at);
        } else {
            DebugLogPrintf("Orbment picture %06X refused (%u bytes)\n", (unsigned)id, (unsigned)n);
        }
    }
    return CListWindow::CreateSurface();
}

// Only the flag is dropped. The texture belongs to the shared work textures and is not released by
// this window.
void COrbmentWindow::ReleaseSurface() {
    m_bPicture = false;
    CListWindow::ReleaseSurface();
}

void COrbmentWindow::Draw() {
    if (m_bPicture) // the picture over the whole screen, in 256 x 256 pieces
        for (int i = 0; i < 4; ++i) {
            // Four 256-pixel pieces make a 512-pixel square centred on the 640 x 480 screen, from
            // (64, -16) to (576, 496). Each piece takes its own quarter of the texture.
            const float x = (float)(i % 2 * 256) + 64, y = (float)(i / 2 * 256) - 16;
            AnimatedQuad(WTEX_TEXTURE, 0, g_pWorkTexture[WORK_TEXTURE_PICTURE], x, y, x + 256,
                         y + 256, (i % 2) * 0.5f, (i / 2) * 0.5f, (i % 2) * 0.5f + 0.5f,
                         (i / 2) * 0.5f + 0.5f, m_dwColor, 1.0f);
        }
    const SOrbTreeData* tree = GetOrbmentTreeData(OrbmentTreeIndex(m_nChr));
    if (m_nChr < 0 || m_nChr >= MAX_CHR_ID) return CListWindow::Draw();
    const SOrbmentSlot* slots = g_GameState.orbment[m_nChr];
    // The shapes without a texture take their alpha from the window colour, so they fade in and
    // out with the list.
    const DWORD alpha = m_dwColor & 0xFF000000;
    // The connections of each line: dots between consecutive slots, lit when both are open.
    for (int l = 0; tree && l < std::min<int>(tree->lineCount, ORBTREE_MAX_LINES); ++l)
        for (int k = 0; k + 1 < ORBMENT_SLOTS; ++k) {
            const int a = tree->line[l][k], b = tree->line[l][k + 1];
            if (a >= ORBMENT_SLOTS || b >= ORBMENT_SLOTS) break;
            const bool lit = slots[a].wLevel && slots[b].wLevel;
            const DWORD c = alpha | (lit ? 0xE0E0FF : 0x404050);
            const float ax = (float)g_aOrbmentSlotPos[a].x, ay = (float)g_aOrbmentSlotPos[a].y;
            const float bx = (float)g_aOrbmentSlotPos[b].x, by = (float)g_aOrbmentSlotPos[b].y;
            // Eleven dots at the twelfths between the centres; the end points are left out because
            // the sockets sit there. Slots 0 and 3 are 96 apart, so their dots are 8 pixels from
            // each other.
            for (int t = 1; t < 12; ++t) {
                const float x = ax + (bx - ax) * t / 12.0f, y = ay + (by - ay) * t / 12.0f;
                AnimatedQuad(WTEX_NONE, 0, nullptr, x - 1.5f, y - 1.5f, x + 1.5f, y + 1.5f, 0, 0, 1,
                             1, c, 1.0f);
            }
        }
    // The ring follows the cursor only on slot rows; on the heading or an art no slot is marked.
    const int cursorSlot =
        m_nCursor >= 0 && GetCurrentItem() < ORBMENT_SLOTS ? GetCurrentItem() : -1;
    const bool sparkle = !CheckNoEquipItem337(m_nChr);
    const DWORD now = g_FrameTimer.m_dwNow;
    for (int s = 0; s < ORBMENT_SLOTS; ++s) {
        const float x = (float)g_aOrbmentSlotPos[s].x, y = (float)g_aOrbmentSlotPos[s].y;
        const int element = tree ? std::min<int>(tree->slotElement[s], 7) : 0;
        const DWORD ec = g_adwElementColour[element] & 0x00FFFFFF;
        // The outer glow has half the window's alpha: 0xFF000000 shifted right is 0x7F800000, and
        // the mask removes the bit that would spill into the red, leaving 0x7F000000. It is drawn
        // first so that the smaller, stronger square lies on top.
        if (s == cursorSlot) { // glow and ring in the slot's element colour
            AnimatedQuad(WTEX_NONE, 0, nullptr, x - 16, y - 16, x + 16, y + 16, 0, 0, 1, 1,
                         (alpha >> 1 & 0xFF000000) | ec, 1.0f);
            AnimatedQuad(WTEX_NONE, 0, nullptr, x - 12, y - 12, x + 12, y + 12, 0, 0, 1, 1,
                         alpha | ec, 1.0f);
        }
        const SOrbmentSlot& o = slots[s];
        if (o.wLevel == 0) { // a closed socket
            AnimatedQuad(WTEX_NONE, 0, nullptr, x - 10, y - 10, x + 10, y + 10, 0, 0, 1, 1,
                         alpha | 0x202020, 1.0f);
            // A sealed slot gets neither a level marker nor a sparkle.
            continue;
        }
        const SQuartzData* q = o.wQuartz ? GetQuartzData(o.wQuartz - QUARTZ_BASE_ID) : nullptr;
        if (q) { // the quartz icon of its element from the 32-pixel cells
            // The element icons start at cell 1 of the 256-pixel sheet, eight 32-pixel cells to a
            // row. Element 7 is therefore cell 8, the first of the second row, at u 0 and v 0.125.
            const int cell = std::min<int>(q->element, 7) + 1;
            const float u = (float)(cell % 8 * 32) / 256.0f, v = (float)(cell / 8 * 32) / 256.0f;
            AnimatedQuad(WTEX_SKIN, WINDOW_SKIN_ICONS, nullptr, x - 12, y - 12, x + 12, y + 12, u,
                         v, u + 0.125f, v + 0.125f, m_dwColor, 1.0f);
        } else { // a plain open socket
            AnimatedQuad(WTEX_NONE, 0, nullptr, x - 10, y - 10, x + 10, y + 10, 0, 0, 1, 1,
                         alpha | 0x606878, 1.0f);
        }
        // The level markers are 16-pixel cells, sixteen to a row: icon 130 is column 2 of row 8,
        // which gives u 0.125 and v 0.5.
        const int marker = GetSlotLevelIcon(o.wLevel);
        const float mu = (float)(marker % 16 * 16) / 256.0f,
                    mv = (float)(marker / 16 * 16) / 256.0f;
        AnimatedQuad(WTEX_SKIN, WINDOW_SKIN_ICONS, nullptr, x + 6, y + 6, x + 22, y + 22, mu, mv,
                     mu + 0.0625f, mv + 0.0625f, m_dwColor, 1.0f);
        if (sparkle) { // a sparkle that turns with the clock
            // The angle advances by 1/32 of a turn for every 100 counts of the frame clock, so a
            // full circle takes 3200. All the slots share the same angle.
            const float f = (float)((now / 100) % 32) / 32.0f * 6.2831853f;
            const float sx = x + 9.0f * std::cos(f), sy = y + 9.0f * std::sin(f);
            AnimatedQuad(WTEX_NONE, 0, nullptr, sx - 1, sy - 1, sx + 1, sy + 1, 0, 0, 1, 1,
                         alpha | 0xFFFFFF, 1.0f);
        }
    }
    CListWindow::Draw();
}

void COrbmentWindow::DrawContents() {
    if (!(m_wFlags & CWND_DIRTY)) return;
    LockSurface();
    ClearSurface();
    char text[16];
    // DrawText and DrawSystemIcon place below the top margin themselves.
    if (m_nTopMargin > 0) {
        DrawText(0, -m_nTopMargin, "           Slots", 10, 0);
        DrawTextInSize(this, 0, -m_nTopMargin + 8, "◆━━━━━━━━                    ━━━━━━━━◆", 0, 0);
    }
    for (int i = 0; i < m_nRows; ++i) {
        const int n = m_nScrollTop + i;
        if (n >= m_nItems) break;
        const int y = i * m_nLineHeight;
        if (m_wMode != 1 && n == ORBMENT_ARTS_HEADING) {
            DrawText(0, y, m_apRow[n], 10, 0);
            DrawTextInSize(this, 0, y + 8, "◆━━━━━━━━                    ━━━━━━━━◆", 0, 0);
            continue;
        }
        if (m_anIcon[n]) DrawSystemIcon(0, y, m_anIcon[n]);
        DrawText(16, y, m_apRow[n], m_anEnable[n] ? 0 : 6, 0);
        // The same right-hand columns serve two purposes: slot rows show the level icon, and in
        // the workshop their mark, while art rows show the EP cost. A cost of 0 prints nothing.
        if (n < ORBMENT_SLOTS) {
            if (m_nChr >= 0 && m_nChr < MAX_CHR_ID)
                DrawSystemIcon(24 * m_nPixelSize / 2, y,
                               GetSlotLevelIcon(g_GameState.orbment[m_nChr][n].wLevel));
            if (m_wMode == 1 && m_anMark[n]) DrawSystemIcon(26 * m_nPixelSize / 2, y, m_anMark[n]);
        } else if (m_anEpCost[n]) {
            std::snprintf(text, sizeof text, "%3dEP", m_anEpCost[n]);
            DrawText(22 * m_nPixelSize / 2, y, text, 0, 0);
        }
    }
}

// A drawn slot stands for the list row of the same number, which holds only while the list is at
// its top. Once scrolled, the point is left to the list's own test.
int COrbmentWindow::ItemAtPoint(POINT pt) {
    const int s = OrbmentSlotAtPoint(ScreenToVirtualX(pt.x), ScreenToVirtualY(pt.y));
    if (s >= 0 && m_nScrollTop == 0) return s;
    return CListWindow::ItemAtPoint(pt);
}

// Up from the first art jumps over the heading to the last slot and scrolls back to the top. Up
// from the first slot also goes to the last slot, so the upper rows form a loop of their own. The
// workshop list wraps over all its rows.
void COrbmentWindow::MoveUp() {
    const int row = GetCurrentItem();
    if (m_wMode == 1) {
        m_nCursor = row <= 0 ? m_nItems - 1 : row - 1;
        return;
    }
    if (row <= 0 || row == ORBMENT_ARTS_FIRST) { // into the slot rows again, at the last one
        m_nCursor = ORBMENT_SLOTS - 1;
        m_nScrollTop = 0;
    } else {
        CListWindow::MoveUp();
    }
}

// The counterpart of MoveUp: from the last slot the cursor passes the heading to the first art, or
// returns to the first slot if no art follows the heading. From the last art it wraps to the top.
void COrbmentWindow::MoveDown() {
    const int row = GetCurrentItem();
    if (m_wMode == 1) {
        m_nCursor = row >= m_nItems - 1 ? 0 : row + 1;
        return;
    }
    if (row == ORBMENT_SLOTS - 1 && m_nItems <= ORBMENT_ARTS_FIRST) {
        m_nCursor = 0;
    } else if (row == ORBMENT_SLOTS - 1) { // over the heading to the first art
        // m_nCursor counts from the first visible row, so the scroll offset is taken off: with the
        // first art in row 8 and the list scrolled by 1, the cursor becomes 7.
        m_nCursor = ORBMENT_ARTS_FIRST - m_nScrollTop;
    } else if (row >= m_nItems - 1) {
        m_nCursor = 0;
        m_nScrollTop = 0;
    } else {
        CListWindow::MoveDown();
    }
}

void COrbmentWindow::PageUp() {
    if (m_wMode == 1) return;
    m_nCursor = std::max(0, m_nCursor - ORBMENT_ART_PAGE);
}

void COrbmentWindow::PageDown() {
    if (m_wMode == 1) return;
    m_nCursor = std::min(m_nItems - 1, m_nCursor + ORBMENT_ART_PAGE);
}

// ---- quartz list ----

int CQuartzListWindow::BuildRows(int chr, int slot) {
    int n = 0;
    std::snprintf(m_aszRow[n], WINDOW_ITEM_BYTES, "%s", "クオーツをはずす");
    m_awQuartz[n] = 0;
    m_anEnable[n++] = 1;
    for (int i = 0; i < MAX_ITEM_ENTRY && n <= MAX_ITEM_ENTRY; ++i) {
        const SItemEntry& e = g_GameState.items[i];
        if (!e.wItem || !e.wCount || GetItemKind(e.wItem) != ITEM_KIND_QUARTZ) continue;
        const char* name = GetItemName(e.wItem);
        std::snprintf(m_aszRow[n], WINDOW_ITEM_BYTES, "%s", name ? name : "");
        m_awQuartz[n] = e.wItem;
        m_anEnable[n++] = CheckQuartzSlot(chr, e.wItem, slot) == QUARTZ_OK;
    }
    for (int i = 0; i < n; ++i)
        m_apRow[i] = m_aszRow[i];
    m_nItems = n;
    m_ppItems = m_apRow;
    m_pEnable = m_anEnable;
    m_wFlags |= CWND_DIRTY;
    return n;
}

static void QuartzHover(int, int item, CWindow*);

void CQuartzListWindow::Open(int chr, int slot) {
    // The cursor and scroll position are read before SetLayout overwrites them, so the list
    // reopens where it was left; a value of -1 becomes 0.
    const int top = m_nScrollTop, cursor = m_nCursor;
    m_pfnCursorChange = QuartzHover; // the help, the status comparison and the compare mode
    SetFontSize(1);
    SWindowLayout l{288, 80,      19,        18, 1, std::max(0, cursor), std::max(0, top),
                    0,   m_apRow, m_anEnable};
    SetLayout(&l);
    BuildRows(chr, slot);
    // The item count is known only after BuildRows, and the list may be shorter than last time, so
    // the restored position is brought into range here.
    ClampScroll();
    m_fFadeSpeed = 1.5f;
    AddWindow(this, 0, 1);
    CWindow::Open(true, false);
}

void CQuartzListWindow::DrawContents() {
    if (!(m_wFlags & CWND_DIRTY)) return;
    LockSurface();
    ClearSurface();
    char text[16];
    for (int i = 0; i < m_nRows; ++i) {
        const int n = m_nScrollTop + i;
        if (n >= m_nItems) break;
        const int y = i * m_nLineHeight;
        if (n == 0) {
            DrawText(16, y, m_apRow[0], 5, 0);
            continue;
        }
        const WORD q = m_awQuartz[n];
        const SItemData* it = GetItemData(q);
        DrawText(16, y, m_apRow[n], m_anEnable[n] ? 0 : 6, 0);
        // The level icon tells which slot level the quartz needs, in the same icon set as the
        // slots themselves.
        if (it) DrawSystemIcon(70, y, GetSlotLevelIcon(it->slotLevel));
        const int count = GetItemCount(q, false);
        if (count) {
            std::snprintf(text, sizeof text, "x%d", count);
            DrawText(88, y, text, 0, 0);
        }
    }
}

// ---- line sums ----

void CArtsLineWindow::BuildSums() {
    m_nLines = BuildOrbmentLineSums(m_nChr, m_aanSum);
    m_wFlags |= CWND_DIRTY;
}

// The height depends on the member's number of lines plus one row for the icons, so an open window
// is taken out and added again at its new size. Without a tree only the icon row remains.
void CArtsLineWindow::Open(int chr) {
    m_nChr = chr;
    const SOrbTreeData* tree = GetOrbmentTreeData(OrbmentTreeIndex(chr));
    const int lines = tree ? std::min<int>(tree->lineCount, ORBTREE_MAX_LINES) : 0;
    const bool wasOpen = IsWindowOpen(this);
    if (wasOpen) RemoveWindow(this);
    SetFontSize(2);
    SetGeometry(432, 48, 20, lines + 1);
    AddWindow(this, 0, 0);
    CWindow::Open(false, false);
    // A window that was already open is put straight to full fade, so that changing the member
    // does not make it fade in again.
    if (wasOpen) {
        m_fFadeLevel = 255.0f;
        m_wFlags |= CWND_OPEN;
    }
    BuildSums();
}

void CArtsLineWindow::DrawContents() {
    if (!(m_wFlags & CWND_DIRTY)) return;
    LockSurface();
    ClearSurface();
    DrawText(0, 0, "Line", 10, 0);
    // The order in which a quartz's seven values are stored differs from the element numbering:
    // the fifth value belongs to element 7, and the last two to 5 and 6. Column 4 thus shows icon
    // 7 + 55 = 62. Sorting this list would put the icons over the wrong sums.
    static const int kElement[7] = {1, 2, 3, 4, 7, 5, 6};
    for (int i = 0; i < 7; ++i)
        DrawSystemIcon(36 + 18 * i, 0, kElement[i] + 55);
    // Each sum under its element's icon (16 wide, 18 apart), in font size 1: the seven sums in
    // the window's own font would be 24 apart and the last one past its 20 characters.
    const int fontSize = 1, digits = GetFontPixelSize(fontSize); // two half-width digits
    for (int l = 0; l < m_nLines; ++l) {
        const int y = m_nTopMargin + (l + 1) * m_nLineHeight +
                      (m_nLineHeight - GetFontAdvance(fontSize)) / 2;
        for (int e = 0; e < 7; ++e) {
            char text[8];
            std::snprintf(text, sizeof text, "%2d", m_aanSum[l][e]);
            DrawTextInSize(this, 36 + 18 * e + (16 - digits) / 2, y, text,
                           l == m_nMarkedLine ? 5 : 0, fontSize);
        }
    }
}

// ---- hover callbacks of the orbment page ----

static void OrbmentHover(int, int item, CWindow*) {
    COrbmentWindow& w = g_OrbmentWindow;
    const int chr = w.m_nChr;
    const char* help = " ";
    if (chr >= 0 && chr < MAX_CHR_ID && item >= 0 && item < ORBMENT_SLOTS) {
        const SOrbmentSlot& o = g_GameState.orbment[chr][item];
        const SOrbTreeData* t = GetOrbmentTreeData(OrbmentTreeIndex(chr));
        if (o.wLevel && o.wQuartz)
            help = GetItemHelp(o.wQuartz);
        else if (o.wLevel)
            help = GetSlotElementName(t ? t->slotElement[item] : 0);
    } else if (item >= ORBMENT_ARTS_FIRST && item < w.m_nItems) {
        help = GetMagicHelp(w.m_awArt[item]);
    }
    if (IsWindowOpen(&g_CampHelpWindow)) SetCampHelp(help ? help : " ");
    g_ArtsLineWindow.m_nMarkedLine = -1;
    const SOrbTreeData* tree = GetOrbmentTreeData(OrbmentTreeIndex(g_OrbmentWindow.m_nChr));
    if (tree && item >= 0 && item < ORBMENT_SLOTS)
        for (int l = 0; l < std::min<int>(tree->lineCount, ORBTREE_MAX_LINES); ++l)
            for (int k = 0; k < ORBMENT_SLOTS && tree->line[l][k] < ORBMENT_SLOTS; ++k)
                if (tree->line[l][k] == item && g_ArtsLineWindow.m_nMarkedLine < 0)
                    g_ArtsLineWindow.m_nMarkedLine = l;
    g_ArtsLineWindow.m_wFlags |= CWND_DIRTY;
}

// Previews a quartz by writing it into the live game state for a moment: 0 tries the slot empty,
// and a negative value only rebuilds the rows from the present state. The slot and the arts are
// saved first and written back at the end, so no return may be added in between. The windows keep
// showing the trial until the rows and sums are built again.
void CompareOrbmentArts(int chr, int slot, int quartz) {
    COrbmentWindow& w = g_OrbmentWindow;
    if (chr < 0 || chr >= MAX_CHR_ID || slot < 0 || slot >= ORBMENT_SLOTS) return;
    SOrbmentSlot& o = g_GameState.orbment[chr][slot];
    const SOrbmentSlot saved = o;
    SArtEntry arts[std::size(g_GameState.arts[0])];
    std::memcpy(arts, g_GameState.arts[chr], sizeof arts);
    // The rows with the quartz tried in the slot; the arts the member has now stand back.
    if (quartz >= 0) {
        o.wQuartz = WORD(quartz);
        RebuildChrArts(chr);
    }
    w.BuildRows();
    // Arts the member already has are shown as disabled, which makes the newly gained ones stand
    // out. Those still depend on the field and EP test in BuildRows. Arts that would be lost do
    // not appear at all.
    for (int r = ORBMENT_ARTS_FIRST; quartz >= 0 && r < w.m_nItems; ++r)
        for (const SArtEntry& a : arts)
            if (a.wArt && a.wArt == w.m_awArt[r]) w.m_anEnable[r] = 0;
    // The sums have to be built before the state is restored below, or they would show the old
    // quartz.
    if (IsWindowOpen(&g_ArtsLineWindow)) g_ArtsLineWindow.BuildSums();
    o = saved;
    std::memcpy(g_GameState.arts[chr], arts, sizeof arts);
}

// Passes the hovered quartz to the status window as its candidate and previews it on the orbment
// page. The slot being filled comes from the status window. A row outside the list gives -1, which
// ends the preview.
static void QuartzHover(int, int item, CWindow*) {
    CQuartzListWindow& q = g_QuartzListWindow;
    g_StatusWindow.m_nCandidate = item >= 0 && item < q.m_nItems ? (int)q.m_awQuartz[item] : -1;
    if (IsWindowOpen(&g_CampHelpWindow)) {
        const char* help = g_StatusWindow.m_nCandidate > 0
                               ? GetItemHelp(g_StatusWindow.m_nCandidate)
                           : g_StatusWindow.m_nCandidate == 0 ? "クオーツをはずします。"
                                                              : " ";
        SetCampHelp(help ? help : " ");
    }
    // Compare mode: the art rows as they would be with the hovered quartz.
    if (IsWindowOpen(&g_OrbmentWindow))
        CompareOrbmentArts(g_OrbmentWindow.m_nChr, g_StatusWindow.m_nSlot,
                           item >= 0 && item < q.m_nItems ? int(q.m_awQuartz[item]) : -1);
    // The remove row counts as 0 while the help text is chosen and only then becomes the status
    // window's own code for unequipping. Moving this line up would lose the help for that row.
    if (g_StatusWindow.m_nCandidate == 0) g_StatusWindow.m_nCandidate = EQUIP_UNEQUIP_ROW;
    g_StatusWindow.m_wFlags |= CWND_DIRTY;
}
