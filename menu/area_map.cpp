#include "menu/area_map.h"
#include "core/chip_pool.h"
#include "core/data_tables.h"
#include "core/debug_log.h"
#include "core/frame_timer.h"
#include "core/game_state.h"
#include "core/input.h"
#include "core/mouse_cursor.h"
#include "core/system.h"
#include "core/text_table.h"
#include "menu/camp_menu.h"
#include "menu/menu_common.h"
#include "platform/win32.h"
#include "render/device_mngr.h"
#include "render/device_objects.h"
#include "render/render_mode.h"
#include "render/state_cache.h"
#include "render/texture_cache.h"
#include "script/pending.h"
#include "ui/menu_loop.h"
#include "ui/minimap.h"
#include "ui/town_name.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

CAreaMapWindow g_AreaMapWindow;
CMapLabelWindow g_aMapLabel[MAP_LABELS];
CTownLegendList g_TownLegend;

namespace {
constexpr int LEGEND_ICON_FIRST = 177;
char s_aszLegend[5][32] = {"　 遊撃士協会", "　 ホテル・酒場", "　 オーブメント工房", "　 教会",
                           "　 お店"};
char* s_apLegend[5] = {s_aszLegend[0], s_aszLegend[1], s_aszLegend[2], s_aszLegend[3],
                       s_aszLegend[4]};
int s_anLegendEnable[5] = {1, 1, 1, 1, 1};

void DrawMapQuad(float cx, float cy, float yaw, int texture, float u1, float v1, DWORD colour,
                 float x0, float y0, float x1, float y1) {
    (void)cx, (void)cy, (void)yaw;
    g_TextureMngr.SetTexture(0, g_pWorkTexture[texture]);
    DrawQuad2D(x0, y0, x1, y1, 0.0f, 0.0f, u1, v1, colour, 0);
}

// The leader's point on the 1024 x 1024 town map (minimap scale and origin).
void LeaderMapPoint(float* x, float* y) {
    const SMinimapWork& m = g_MinimapWork;
    const float* p = g_GameState.actor[0].vPos;
    *x = (p[0] - float(m.nOriginX)) * m.fScale - 512.0f;
    *y = 1024.0f - (p[2] - float(m.nOriginZ)) * m.fScale - 512.0f;
    const float yaw = g_GameState.camera.fYaw * 3.14159265f / 180.0f;
    const float rx = *x * std::cos(yaw) - *y * std::sin(yaw);
    const float ry = *x * std::sin(yaw) + *y * std::cos(yaw);
    *x = rx + 512.0f;
    *y = ry + 512.0f;
}
} // namespace

const SWorldMapMarker* FindWorldMapMarker(DWORD mapFileId) {
    DWORD size = 0;
    const BYTE* t = GetTextTable(TBL_WORLDMAP, &size);
    if (!t) return nullptr;
    for (DWORD at = 0; at + sizeof(SWorldMapMarker) <= size; at += sizeof(SWorldMapMarker)) {
        const SWorldMapMarker* m = reinterpret_cast<const SWorldMapMarker*>(t + at);
        if (m->mapFileId == -1) return nullptr;
        if (DWORD(m->mapFileId) == mapFileId) return m;
    }
    return nullptr;
}

void SelectAreaMap() {
    g_AreaMapWindow.m_fMarkerX = g_AreaMapWindow.m_fMarkerY = 0.0f;
    if (const SWorldMapMarker* m = FindWorldMapMarker(g_GameState.dwMapFileId)) {
        g_GameState.adwAreaMap[3] = DWORD(m->x);
        g_GameState.adwAreaMap[4] = DWORD(m->y);
    }
}

// ---- the map window ----

void CAreaMapWindow::ClampScroll() {
    const float ymax = m_nMode == 1 ? TOWN_MAP_SCROLL_Y_MAX : AREA_MAP_SCROLL_Y_MAX;
    m_fScrollX = std::clamp(m_fScrollX, 0.0f, AREA_MAP_SCROLL_X_MAX);
    m_fScrollY = std::clamp(m_fScrollY, 0.0f, ymax);
}

void CAreaMapWindow::ScrollBy(float dx, float dy) {
    m_fScrollX += dx;
    m_fScrollY += dy;
    ClampScroll();
}

void CAreaMapWindow::Open(int x, int y, float fadeSpeed, DWORD picture, int mode) {
    SetFontSize(1);
    SetGeometry(x, y, 40, 1);
    m_fFadeSpeed = fadeSpeed;
    m_nMode = mode;
    m_dwPicture = picture;
    if (mode == 1) {
        if (g_MinimapWork.dwFileId) {
            float px, py;
            LeaderMapPoint(&px, &py);
            m_fScrollX = px - 320.0f;
            m_fScrollY = py - 240.0f;
        } else {
            m_fScrollX = 192.0f;
            m_fScrollY = 272.0f;
        }
        SetText(" "); // the town-name window names the town
        m_bLoaded = false;
    } else {
        m_bLoaded = LoadVisualSplit(picture);
        m_fMarkerX = float(int32_t(g_GameState.adwAreaMap[3]));
        m_fMarkerY = float(int32_t(g_GameState.adwAreaMap[4]));
        if (m_fMarkerX != 0.0f || m_fMarkerY != 0.0f) {
            m_fScrollX = m_fMarkerX - 320.0f;
            m_fScrollY = m_fMarkerY - 240.0f;
        } else {
            m_fScrollX = 192.0f;
            m_fScrollY = 125.0f;
        }
        SetText(" ");
    }
    ClampScroll();
    AddWindow(this, 0, 1);
    CWindow::Open(false, false);
}

void CAreaMapWindow::Draw() {
    if (!g_pD3DDevice) return;
    const DWORD colour = (DWORD(int(m_fFadeLevel)) << 24) | 0xFFFFFF;
    SetRenderMode(RENDER_MODE_NOZTEST | RENDER_MODE_NOZWRITE | RENDER_MODE_NOCULL, false);
    SetStageModulateCached(0);
    const float x0 = -m_fScrollX, y0 = -m_fScrollY;
    if (m_nMode == 0 && m_bLoaded) {
        DrawMapQuad(0, 0, 0, WORK_TEXTURE_VISUAL, 1.0f, 1.0f, colour, x0, y0, x0 + 512, y0 + 512);
        DrawMapQuad(0, 0, 0, WORK_TEXTURE_VISUAL2, 1.0f, 1.0f, colour, x0 + 512, y0, x0 + 768,
                    y0 + 512);
        if (m_fMarkerX != 0.0f || m_fMarkerY != 0.0f) {
            const int frame = int(g_FrameTimer.m_dwNow / 100 % 8);
            const float mx = x0 + m_fMarkerX, my = y0 + m_fMarkerY;
            g_TextureMngr.SetTexture(0, g_pWorkTexture[WORK_TEXTURE_SYSTEM]);
            const float u = 0.5f + 0.0625f * float(frame % 4), v = 0.25f + 0.0625f * float(frame / 4);
            DrawQuad2D(mx - 8, my - 8, mx + 8, my + 8, u, v, u + 0.0625f, v + 0.0625f, colour, 0);
        }
    } else if (m_nMode == 1 && g_MinimapWork.dwFileId) {
        DrawMapQuad(0, 0, 0, WORK_TEXTURE_CACHED_TOP, 1.0f, 1.0f, colour, x0, y0, x0 + 1024,
                    y0 + 512);
        DrawMapQuad(0, 0, 0, WORK_TEXTURE_CACHED_BOTTOM, 1.0f, 1.0f, colour, x0, y0 + 512,
                    x0 + 1024, y0 + 1024);
        float px, py;
        LeaderMapPoint(&px, &py);
        g_TextureMngr.SetTexture(0, g_pWorkTexture[WORK_TEXTURE_SYSTEM]);
        DrawQuad2D(x0 + px - 8, y0 + py - 8, x0 + px + 8, y0 + py + 8, 0.8125f, 0.125f, 0.875f,
                   0.1875f, colour, 0);
    }
    g_TextureMngr.SetTexture(0, nullptr);
}

void CMapLabelWindow::Open(int actor, const char* text) {
    m_nActor = actor;
    SetFontSize(1);
    SetGeometry(0, 0, std::max<int>(2, int(std::strlen(text))), 1);
    SetText("%s", text);
    m_fFadeSpeed = 100.0f;
    AddWindow(this, 0, 0);
    CWindow::Open(false, false);
}

void CTownLegendList::DrawContents() {
    if (!(m_wFlags & CWND_DIRTY)) return;
    CListWindow::DrawContents();
    for (int i = 0; i < 5; ++i)
        DrawSystemIcon(0, i * 20, LEGEND_ICON_FIRST + i);
}

bool ScrollAreaMap(CAreaMapWindow& w, DWORD hold, DWORD trig, int px, int py, float ms,
                   bool& pointerArmed) {
    const bool pointer = (hold & (BTN_MOUSE_DECIDE | BTN_MOUSE_LEFT)) != 0;
    if (!pointer) pointerArmed = true;
    const float d = AREA_MAP_SCROLL_SPEED * ms;
    if (pointer && pointerArmed) {
        const float dx = px > 400 ? d : px < 240 ? -d : 0.0f;
        const float dy = py > 280 ? d : py < 200 ? -d : 0.0f;
        w.ScrollBy(dx, dy);
        return false;
    }
    if (trig & BTN_MASK_CANCEL) return true;
    w.ScrollBy((hold & BTN_RIGHT) ? d : (hold & BTN_LEFT) ? -d : 0.0f,
               (hold & BTN_DOWN) ? d : (hold & BTN_UP) ? -d : 0.0f);
    return false;
}

namespace {
void RunMapViewer(CAreaMapWindow& w) {
    bool armed = (g_dwButtonHold & (BTN_MOUSE_DECIDE | BTN_MOUSE_LEFT)) == 0;
    for (;;) {
        Sleep(1);
        if (!MenuLoopPass()) continue;
        UpdateAllWindows();
        const POINT p = GetLastCursorPos();
        if (ScrollAreaMap(w, g_dwButtonHold, g_dwButtonTrig, ScreenToVirtualX(p.x),
                          ScreenToVirtualY(p.y), g_FrameTimer.m_fStep, armed))
            break;
        DrawMenuScreen(nullptr);
    }
}

WORD CurrentTown() {
    WORD town;
    std::memcpy(&town, reinterpret_cast<const BYTE*>(&g_GameState) + 0x25380, 2);
    return town;
}
} // namespace

void ShowAreaMap(DWORD picture) {
    CAreaMapWindow& w = g_AreaMapWindow;
    w.Open(0, 0, 0.8f, picture, 0);
    OpenTownNameWindow(CurrentTown());
    DebugLogPrintf("Area map: %06X open at %d,%d\n", picture, int(w.m_fScrollX), int(w.m_fScrollY));
    RunMapViewer(w);
    w.m_fFadeSpeed = 0.8f;
    w.Close();
    WaitWindowClose(&w);
    RemoveWindow(&w);
    CloseTownNameWindow();
    DebugLogPrintf("Area map: closed\n");
}

void ShowTownMap(int) {
    RefreshMenuScreen();
    CAreaMapWindow& w = g_AreaMapWindow;
    w.Open(368, 412, 0.8f, 0, 1);
    OpenTownNameWindow(CurrentTown());
    CTownLegendList& l = g_TownLegend;
    l.SetFontSize(1);
    SWindowLayout layout{440, 328, 5, 20, 5, -1, 0, 0, s_apLegend, s_anLegendEnable};
    l.SetLayout(&layout);
    AddWindow(&l, 0, 0);
    l.Open(false, false);
    DebugLogPrintf("Town map: open\n");
    RunMapViewer(w);
    w.Close();
    l.Close();
    WaitWindowClose(&w);
    RemoveWindow(&w);
    RemoveWindow(&l);
    CloseTownNameWindow();
    DebugLogPrintf("Town map: closed\n");
}
