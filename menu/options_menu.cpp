/*
 * Shows the options list and applies each choice to g_Config at once. One row index ties
 * everything together: the labels, the help texts, ValueText and SetOptionByRow all use the same 0
 * to 11 numbering, so a moved row has to move in each of them. RunOptionsScreen opens the list,
 * passes decided rows to SetOptionByRow until a cancel, then waits for the closing fade before
 * removing the window. Volume rows go another way: keys and drags end in SetVolumeLevel. Both ways
 * mark the list dirty, so its text is redrawn, and save the settings.
 */
#include "menu/options_menu.h"
#include "core/bgm.h"
#include "core/data_tables.h"
#include "core/globals.h"
#include "core/input.h"
#include "core/inventory.h"
#include "core/settings.h"
#include "core/sound_effect.h"
#include "menu/menu_common.h"
#include "menu/camp_menu.h"
#include "menu/pending.h"
#include "script/pending.h"
#include "ui/menu_loop.h"
#include "ui/window_surface.h"
#include "core/debug_log.h"
#include "render/screenshot.h"
#include <algorithm>
#include <cstring>

COptionsList g_OptionsList;

namespace {

const char kLine[] = "◆━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━◆";
// The null entries are the separator rows. DrawContents skips them through IsSeparator before it
// reads a label, so the nulls here and the rows named there must agree.
const char* const kLabel[OPTION_ROWS] = {
    "■ステータス", "■ミニマップ", "■カメラ回転", "■ボタン機能",  nullptr,   "■フレームレート",
    "■キャラ透過", nullptr,       "■ＢＧＭ",     "　ＢＧＭ音量", "■効果音", "　効果音音量"};
const char* const kHelp[OPTION_ROWS] = {"ゲーム画面のステータス表示の切り替えをします。",
                                        "ゲーム画面のミニマップ表示の切り替えをします。",
                                        "ゲーム画面の回転方式の切り替えをします。",
                                        "キャンプボタンの切り替えをします。",
                                        " ",
                                        "フレームレートの固定化を切り替えます。",
                                        "キャラの透過処理を切り替えます。",
                                        " ",
                                        "ＢＧＭのＯＮ／ＯＦＦを切り替えます。",
                                        "ＢＧＭの音量を変更します。",
                                        "効果音のＯＮ／ＯＦＦを切り替えます。",
                                        "効果音の音量を変更します。"};

constexpr int kTitleBgm = 6;
constexpr int kRowHeight = 20;

bool IsSeparator(int row) {
    return row == 4 || row == 7;
}

// Null means the row has no value text: the separators, and rows 9 and 11, where Draw puts a gauge
// in that place.
const char* ValueText(int row) {
    const SConfig& c = g_Config;
    switch (row) {
    case 0:
        return c.StatusMode == 1 ? "表示する" : "表示しない";
    case 1:
        return c.MinimapMode == 1   ? "北を上で固定"
               : c.MinimapMode == 2 ? "画面回転と同期"
                                    : "表示しない";
    case 2:
        return c.Camera45Deg ? "45度単位" : "フリー回転";
    case 3:
        return c.ButtonMode == 1 ? "クリック" : c.ButtonMode == 2 ? "ダブルクリック" : "なし";
    case 5:
        return c.FpsMode == 1 ? "30FPS固定" : "自動";
    case 6:
        return c.ChrTrans == 1 ? "透過する" : "透過しない";
    case 8:
        return c.BgmOff ? "Off" : "On";
    case 10:
        return c.SeOff ? "Off" : "On";
    default:
        return nullptr;
    }
}

// The help line is touched only while the camp help window is open, so the list also works on a
// screen without it. An item of -1 is fine, as GetOptionHelp answers a blank for it.
void HelpChange(int, int item, CWindow*) {
    if (IsWindowOpen(&g_CampHelpWindow)) SetCampHelp(GetOptionHelp(item));
}

// Any row other than 9 is taken as the effect volume, so callers must pass only 9 or 11. An
// unchanged level returns early, which keeps a drag within one step, or a key press at either end,
// from setting the volume and saving again.
void SetVolumeLevel(int row, int level) {
    level = std::clamp(level, 0, MAX_VOLUME_LEVEL);
    if (row == 9) {
        if (g_Config.BgmVolume == level) return;
        g_Config.BgmVolume = (BYTE)level;
        SetBgmVolume(level);
    } else {
        if (g_Config.SeVolume == level) return;
        g_Config.SeVolume = (BYTE)level;
        InitSeVolume(level);
    }
    g_OptionsList.m_wFlags |= CWND_DIRTY;
    SaveRegistry();
}

} // namespace

const char* GetOptionHelp(int row) {
    return row >= 0 && row < OPTION_ROWS ? kHelp[row] : " ";
}

int GaugeLevelAt(float windowX, int pointerX) {
    const int level = (int)((float)(pointerX - (windowX + 160.0f)) * 0.1125f);
    return std::clamp(level, 0, MAX_VOLUME_LEVEL);
}

// MoveLeft and MoveRight call this for whichever row has the cursor, so rows without a gauge must
// be ignored here.
void StepVolume(int row, int delta) {
    if (row != 9 && row != 11) return;
    const int now = row == 9 ? g_Config.BgmVolume : g_Config.SeVolume;
    SetVolumeLevel(row, now + delta);
}

void SetOptionByRow(int row, bool fromTitle) {
    SConfig& c = g_Config;
    switch (row) {
    case 0:
        c.StatusMode = c.StatusMode == 1 ? 0 : 1;
        break;
    case 1:
        // Cycles 0, 1, 2 and back to 0; a value outside that range also returns to 0. The
        // two-state rows are as tolerant: anything but their "on" value becomes "on".
        c.MinimapMode = c.MinimapMode >= 2 || c.MinimapMode < 0 ? 0 : c.MinimapMode + 1;
        break;
    case 2:
        c.Camera45Deg = c.Camera45Deg ? 0 : 1;
        break;
    case 3:
        c.ButtonMode = c.ButtonMode >= 2 || c.ButtonMode < 0 ? 0 : c.ButtonMode + 1;
        if (fromTitle) break; // no camp button on the title
        // The camp menu's own button (with the notebook); the field's comes back when it closes.
        if (c.ButtonMode == 1 && GetItemCount(ITEM_CAMP_BUTTON, false) > 0) {
            RemoveWindow(&g_MenuCampButton);
            OpenMenuCampButton();
        } else if (c.ButtonMode == 0) {
            CloseCampButton();
        }
        break;
    case 5:
        c.FpsMode = c.FpsMode == 1 ? 0 : 1;
        break;
    case 6:
        c.ChrTrans = c.ChrTrans == 1 ? 0 : 1;
        break;
    case 8:
        if (c.BgmOff) {
            c.BgmOff = 0;
            // Switching music back on has to choose a track, since StopBgm ended the old one. The
            // title has a fixed one; elsewhere it is the 16-bit number at offset 26 of the loaded
            // script's header, and without a script nothing is started.
            if (fromTitle)
                PlayBgm(kTitleBgm, 0);
            else if (g_Script.m_pHeader)
                PlayBgm(ReadU16(g_Script.m_pHeader + 26), 0);
        } else {
            c.BgmOff = 1;
            StopBgm(1000);
        }
        break;
    case 10:
        if (c.SeOff) {
            c.SeOff = 0;
        } else {
            SoundEffectStopAll();
            c.SeOff = 1;
        }
        break;
    // The volume rows also arrive here when they are decided. Nothing is toggled for them, but the
    // redraw and the save below still run.
    default:
        break;
    }
    g_OptionsList.m_wFlags |= CWND_DIRTY;
    SaveRegistry();
}

// Slides the list in from the right edge with the fade: level 0 puts x at 640, 127.5 at 416 and
// 255 at 192. Gauges, cursor bar and hit test are all relative to m_fX and move along.
void COptionsList::UpdateFade() {
    CWindow::UpdateFade();
    m_fX = 640.0f + (192.0f - 640.0f) * (m_fFadeLevel / 255.0f);
}

void COptionsList::Close() {
    CWindow::Close();
    m_fFadeSpeed = 2.0f;
}

void COptionsList::Draw() {
    DrawFrame();
    // The gauges: a 96 x 16 bar, the middle mark and the knob at the level.
    const float sx = (float)g_nScreenWidth / 640.0f, sy = (float)g_nScreenHeight / 480.0f;
    const int levels[2] = {g_Config.BgmVolume, g_Config.SeVolume};
    // The gauges line up with the text of rows 9 and 11: 16 of border, 2 of text offset and 20 per
    // row give 16 + 2 + 180 = 198 and 16 + 2 + 220 = 238.
    const float ys[2] = {m_fY + 198, m_fY + 238};
    for (int i = 0; i < 2; ++i) {
        const float x = m_fX + 160;
        DrawHighlight(x * sx, ys[i] * sy, (x + 96) * sx, (ys[i] + 16) * sy);
        // The mark stands 53.3 pixels into the bar, where the knob is at level 6 (6 * 8.888888).
        DrawHighlight((m_fX + 213.3f) * sx, ys[i] * sy, (m_fX + 229.3f) * sx, (ys[i] + 16) * sy);
        const float k = x + (float)levels[i] * 8.888888f;
        DrawHighlight(k * sx, ys[i] * sy, (k + 16) * sx, (ys[i] + 16) * sy);
    }
    // DrawContents locks the surface and leaves it locked; the unlock belongs to this sequence, so
    // the two must stay together and come before the blit.
    CreateTextSurface();
    DrawContents();
    UnlockSurface();
    BlitContents(m_fX + 16, m_fY + 16);
    DrawCursorBar();
}

void COptionsList::DrawContents() {
    if (!(m_wFlags & CWND_DIRTY)) return;
    LockSurface();
    ClearSurface();
    for (int row = 0; row < OPTION_ROWS; ++row) {
        const int y = 2 + kRowHeight * row;
        if (IsSeparator(row)) {
            DrawTextInSize(this, 0, y, kLine, 0, 0);
            continue;
        }
        DrawText(0, y, kLabel[row], 10, 0);
        if (const char* v = ValueText(row)) DrawText(144, y, v, 0, 0);
    }
}

static POINT CListWindowCursorPoint(const CWindow* w, int row) {
    return POINT{(LONG)(w->m_fX + 16 + 8 * w->m_nPixelSize / 2),
                 (LONG)(w->m_fY + 16 + w->m_nTopMargin + row * kRowHeight + kRowHeight / 2)};
}

POINT COptionsList::GetCursorPoint() {
    return CListWindowCursorPoint(this, m_nCursor < 0 ? 0 : m_nCursor);
}

// The bar ends at x 160, where the gauges begin, so it covers the label and never a knob.
void COptionsList::DrawCursorBar() {
    if (m_nCursor < 0 || (m_wFlags & CWND_GLIDE)) return;
    const float y0 = m_fY + 16 + m_nTopMargin + (float)m_nCursor * kRowHeight;
    const float sx = (float)g_nScreenWidth / 640.0f, sy = (float)g_nScreenHeight / 480.0f;
    DrawHighlight((m_fX + 12) * sx, y0 * sy, (m_fX + 20 + 140) * sx, (y0 + kRowHeight) * sy);
}

int COptionsList::ItemAtPoint(POINT pt) {
    const int px = ScreenToVirtualX(pt.x) - (int)m_fX - 16;
    const int py = ScreenToVirtualY(pt.y) - (int)m_fY - 16 - m_nTopMargin;
    // A negative py must be refused before the division, because -5 / 20 truncates to 0 and would
    // hit the first row.
    if (px < 0 || px >= m_nTextWidth || py < 0) return -1;
    const int row = py / kRowHeight;
    return row < OPTION_ROWS && !IsSeparator(row) ? row : -1;
}

// While m_bDragging holds a gauge's row the list itself gets no input, so the cursor stays put
// even if the pointer leaves the row. The drag ends on the first call that finds the left button
// up.
int COptionsList::ProcessInput(DWORD pulses, int px, int py) {
    if (m_bDragging) {
        const int x = ScreenToVirtualX(px);
        if (!(g_dwButtonHold & BTN_MOUSE_LEFT)) {
            m_bDragging = 0;
            return LIST_NOTHING;
        }
        if (x != m_nDragLastX) {
            m_nDragLastX = x;
            SetVolumeLevel(m_bDragging, GaugeLevelAt(m_fX, x));
        }
        return LIST_NOTHING;
    }
    const int r = CListWindow::ProcessInput(pulses, px, py);
    // The press that starts a drag already sets the level under the pointer. The row is still
    // returned, and SetOptionByRow toggles nothing for it.
    if ((r == 9 || r == 11) && (pulses & BTN_MOUSE_DECIDE)) {
        m_bDragging = (BYTE)r;
        m_nDragLastX = ScreenToVirtualX(px);
        SetVolumeLevel(r, GaugeLevelAt(m_fX, m_nDragLastX));
    }
    return r;
}

void COptionsList::MoveLeft() {
    StepVolume(GetCurrentItem(), -1);
}

void COptionsList::MoveRight() {
    StepVolume(GetCurrentItem(), 1);
}

// Stops at the ends instead of wrapping. One extra step is enough to pass a separator because rows
// 4 and 7 are neither adjacent nor at an end: up from 5 lands on 3. All rows are visible, so
// m_nCursor is the row itself.
void COptionsList::MoveUp() {
    if (m_nCursor <= 0) {
        m_nCursor = 0;
        return;
    }
    --m_nCursor;
    if (IsSeparator(m_nCursor)) --m_nCursor;
}

void COptionsList::MoveDown() {
    if (m_nCursor < 0) {
        m_nCursor = 0;
        return;
    }
    if (m_nCursor >= OPTION_ROWS - 1) return;
    ++m_nCursor;
    if (IsSeparator(m_nCursor)) ++m_nCursor;
}

void OpenOptionsList(bool decidedByKey) {
    COptionsList& l = g_OptionsList;
    // 16-pixel text: 32 half-width characters are the 256 pixels of the separator line (drawn
    // in the 8-pixel size), the values from x 144 have their seven characters and the gauges
    // (x 160 to 256) lie inside the window.
    l.SetFontSize(2);
    SWindowLayout layout{192, 48, OPTION_ROWS, 32, OPTION_ROWS, 0, 0, 0, nullptr, nullptr};
    l.SetLayout(&layout);
    // The 20-pixel rows replace the line height of the font, so both heights are worked out again;
    // this has to follow SetLayout. Without a top margin the text is 240 high and the window 272,
    // with 16 of border on each side.
    l.m_nLineHeight = kRowHeight;
    for (int& h : l.m_anLineHeight)
        h = kRowHeight;
    l.m_nTextHeight = l.m_nTopMargin + kRowHeight * OPTION_ROWS;
    l.m_nHeight = l.m_nTextHeight + 32;
    l.m_fFadeSpeed = 0.8f;
    l.m_pfnCursorChange = HelpChange;
    // The list object is global and reused, so a drag cut short by an earlier close must not carry
    // on here.
    l.m_bDragging = 0;
    AddWindow(&l, 0, 1);
    l.Open(decidedByKey, false);
    l.m_wFlags |= CWND_DIRTY;
    StartScreenshotClock("options");
    DebugLogPrintf("Options: open\n");
}

void RunOptionsScreen(bool fromTitle) {
    COptionsList& l = g_OptionsList;
    l.m_bFromTitle = fromTitle ? 1 : 0;
    l.m_pfnBackground = MenuBackground;
    OpenOptionsList(true);
    for (;;) {
        if (!MenuLoopPass(&l)) continue;
        const int r = ListWindowInputStep(&l, 1);
        if (r == LIST_CANCEL) break;
        if (r >= 0) SetOptionByRow(r, fromTitle);
        DrawMenuScreen(&l);
    }
    // Close only starts the fade-out; the window has to stay registered until WaitWindowClose
    // returns, or it would vanish at once.
    l.Close();
    WaitWindowClose(&l);
    RemoveWindow(&l);
    SaveRegistry();
}
