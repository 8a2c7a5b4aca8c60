/*
 * Runs two map viewers, a scrolling area picture and a town picture turned with the camera, and
 * places name labels over actors on the town map and in the field. A viewer opens its windows,
 * loops in RunMapViewer until cancel, then waits for the map to close before removing it. Picture
 * points become screen points by subtracting the map window's scroll, so town labels must be
 * placed again after each scroll. The windows are globals used again at each opening, and a label
 * slot with a negative m_nActor is free.
 */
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
#include "render/screenshot.h"
#include "render/state_cache.h"
#include "render/texture_cache.h"
#include "render/vec_math.h"
#include "script/pending.h"
#include "ui/menu_loop.h"
#include "ui/minimap.h"
#include "ui/town_name.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

CAreaMapWindow g_AreaMapWindow;
CMapLabelWindow g_aMapLabel[MAP_LABELS];
CFieldLabelWindow g_aFieldLabel[MAP_LABELS];
CTownLegendList g_TownLegend;

namespace {
// Row i of the legend uses icon 177 + i, so the five rows take 177 to 181.
constexpr int LEGEND_ICON_FIRST = 177;
// The leading blanks leave room for the icon that CTownLegendList::DrawContents puts at the left
// of each row.
char s_aszLegend[5][32] = {"　 遊撃士協会", "　 ホテル・酒場", "　 オーブメント工房", "　 教会",
                           "　 お店"};
char* s_apLegend[5] = {s_aszLegend[0], s_aszLegend[1], s_aszLegend[2], s_aszLegend[3],
                       s_aszLegend[4]};
int s_anLegendEnable[5] = {1, 1, 1, 1, 1};

// ACTOR_HIDDEN keeps an actor out of the live marks but not out of the labels, since Labelled
// tests only ACTOR_FREE.
constexpr WORD ACTOR_FREE = 0x80, ACTOR_HIDDEN = 0x08;
constexpr WORD LABEL_WORD = 255;
// Both ends are included, which makes 120 records; the leader's record 0 lies outside the range.
constexpr int LABEL_FIRST_ACTOR = 8, LABEL_LAST_ACTOR = 127;
constexpr DWORD LIVE_MARK_COLOUR = 0xFFFFD040;

float YawRadians() {
    return g_GameState.camera.fYaw * 3.14159265f / 180.0f;
}

// A 2D quad whose corners, relative to (cx, cy), are turned by yaw radians.
void DrawTurnedQuad(float cx, float cy, float yaw, float x0, float y0, float x1, float y1, float u0,
                    float v0, float u1, float v1, DWORD colour) {
    const DWORD d[4] = {colour, colour, colour, colour};
    const DWORD sp[4] = {0, 0, 0, 0};
    SScreenVertex v[4];
    MakeScreenQuad(v, x0, y0, x1, y1, u0, v0, u1, v1, d, sp);
    const float c = std::cos(yaw), s = std::sin(yaw);
    // Must follow the corner order of MakeScreenQuad, because only the positions are replaced
    // below and the texture coordinates stay.
    const float corner[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
    for (int i = 0; i < 4; ++i) {
        // The half pixel lines texels up with pixels, as Direct3D 8 needs for screen vertices. At
        // a yaw of 90 degrees the corner (8, 0) goes to (0, 8), which is clockwise as y grows
        // downward.
        v[i].x = cx + corner[i][0] * c - corner[i][1] * s - 0.5f;
        v[i].y = cy + corner[i][0] * s + corner[i][1] * c - 0.5f;
    }
    DrawScreenStrip(v);
}

// LABEL_WORD in wChrId marks a record as a label; the name test keeps out boxes without text.
bool Labelled(int i) {
    const SActorRecord& a = g_GameState.actor[i];
    return !(a.wFlags & ACTOR_FREE) && a.wChrId == LABEL_WORD && a.szName[0];
}
} // namespace

// Maps a world position to a pixel of the 1024 x 1024 town picture, with z running upward. The
// point is taken relative to the centre (512, 512), turned there if asked, then moved back. With
// origin 0 and scale 4, an unturned x 100, z 100 gives (400, 624). Without a minimap file it
// returns false and leaves x and y unset.
bool TownMapPoint(const float* pos, bool turned, float* x, float* y) {
    const SMinimapWork& m = g_MinimapWork;
    if (!m.dwFileId) return false;
    float px = (pos[0] - float(m.nOriginX)) * m.fScale - 512.0f;
    float py = 1024.0f - (pos[2] - float(m.nOriginZ)) * m.fScale - 512.0f;
    if (turned) {
        const float yaw = YawRadians(), c = std::cos(yaw), s = std::sin(yaw);
        // The same rotation as in DrawTurnedQuad, so a turned point stays on its spot of the
        // turned picture.
        const float rx = px * c - py * s, ry = px * s + py * c;
        px = rx, py = ry;
    }
    *x = px + 512.0f;
    *y = py + 512.0f;
    return true;
}

// Fills the slots from the front in actor order and returns how many are open. Once MAP_LABELS are
// used, further labelled actors get none.
int OpenTownMapLabels() {
    int n = 0;
    for (int i = LABEL_FIRST_ACTOR; i <= LABEL_LAST_ACTOR && n < MAP_LABELS; ++i)
        if (Labelled(i)) {
            // szName may fill its array without a terminator, so it is copied into a zeroed buffer
            // one byte longer.
            char text[sizeof g_GameState.actor[i].szName + 1] = {};
            std::memcpy(text, g_GameState.actor[i].szName, sizeof g_GameState.actor[i].szName);
            g_aMapLabel[n++].Open(i, text);
        }
    // Placing and closing take a slot with m_nActor of 0 or more as open, so the rest must be set
    // to -1.
    for (int k = n; k < MAP_LABELS; ++k)
        g_aMapLabel[k].m_nActor = -1;
    PlaceTownMapLabels();
    return n;
}

// Moves the open labels to their actors for the current scroll and yaw; it needs the scroll of
// g_AreaMapWindow to be settled first.
void PlaceTownMapLabels() {
    const CAreaMapWindow& w = g_AreaMapWindow;
    for (CMapLabelWindow& l : g_aMapLabel) {
        if (l.m_nActor < 0) continue;
        float px, py;
        if (!TownMapPoint(g_GameState.actor[l.m_nActor].vPos, true, &px, &py)) continue;
        // Shifts left by 3 pixels for each byte of the name and 16 more: ten bytes at picture x
        // 500 with scroll 200 give 500 - 200 - 30 - 16 = 254.
        l.m_fX = px - w.m_fScrollX - 3.0f * float(l.m_nTextLength) - 16.0f;
        l.m_fY = py - w.m_fScrollY - 24.0f;
    }
}

// Takes the labels out of the window list at once, with no wait for their closing. The -1 frees
// the slot, so a second call does nothing.
void CloseTownMapLabels() {
    for (CMapLabelWindow& l : g_aMapLabel) {
        if (l.m_nActor < 0) continue;
        l.Close();
        RemoveWindow(&l);
        l.m_nActor = -1;
    }
}

// Searches the records in order and stops at a match, at the end record, or where less than a
// whole record is left. The result points into the table and is valid only as long as the table
// is.
const SWorldMapMarker* FindWorldMapMarker(DWORD mapFileId) {
    DWORD size = 0;
    const BYTE* t = GetTextTable(TBL_WORLDMAP, &size);
    if (!t) return nullptr;
    for (DWORD at = 0; at + sizeof(SWorldMapMarker) <= size; at += sizeof(SWorldMapMarker)) {
        const SWorldMapMarker* m = reinterpret_cast<const SWorldMapMarker*>(t + at);
        // Tested before the match, so a file id of 0xFFFFFFFF cannot find the end record.
        if (m->mapFileId == -1) return nullptr;
        if (DWORD(m->mapFileId) == mapFileId) return m;
    }
    return nullptr;
}

BYTE g_bTownMapAvailable = 0;

WORD CurrentTownNumber() {
    WORD town;
    // Read at a fixed byte offset, so the layout of the game state must not shift. memcpy avoids
    // any demand on alignment.
    std::memcpy(&town, reinterpret_cast<const BYTE*>(&g_GameState) + 0x25380, 2);
    return town;
}

// Leaves the marker in adwAreaMap[3] and [4], where CAreaMapWindow::Open reads it for mode 0. A
// map with no record leaves the stored values as they were.
void SelectAreaMap() {
    g_bTownMapAvailable = (g_MinimapWork.dwFlags & MINIMAP_HAS_PICTURE) ? 1 : 0;
    g_AreaMapWindow.m_fMarkerX = g_AreaMapWindow.m_fMarkerY = 0.0f;
    if (const SWorldMapMarker* m = FindWorldMapMarker(g_GameState.dwMapFileId)) {
        g_GameState.adwAreaMap[3] = DWORD(m->x);
        g_GameState.adwAreaMap[4] = DWORD(m->y);
    }
}

// ---- the map window ----

void CAreaMapWindow::ClampScroll() {
    // The two pictures have different vertical limits; the horizontal one is shared.
    const float ymax = m_nMode == 1 ? TOWN_MAP_SCROLL_Y_MAX : AREA_MAP_SCROLL_Y_MAX;
    m_fScrollX = std::clamp(m_fScrollX, 0.0f, AREA_MAP_SCROLL_X_MAX);
    m_fScrollY = std::clamp(m_fScrollY, 0.0f, ymax);
}

void CAreaMapWindow::ScrollBy(float dx, float dy) {
    m_fScrollX += dx;
    m_fScrollY += dy;
    ClampScroll();
}

// Mode 1 shows the town map and ignores picture; mode 0 shows the area picture. The scroll starts
// with the leader or marker at the screen's middle (320, 240) and is then clamped: a marker at x
// 100 gives -220, which becomes 0.
void CAreaMapWindow::Open(int x, int y, float fadeSpeed, DWORD picture, int mode) {
    SetFontSize(1);
    SetGeometry(x, y, 40, 1);
    m_fFadeSpeed = fadeSpeed;
    m_nMode = mode;
    m_dwPicture = picture;
    if (mode == 1) {
        float px, py;
        if (TownMapPoint(g_GameState.actor[0].vPos, true, &px, &py)) {
            m_fScrollX = px - 320.0f;
            m_fScrollY = py - 240.0f;
        } else {
            // With no leader's point the picture's centre is shown: 512 - 320 = 192 and 512 - 240
            // = 272.
            m_fScrollX = 192.0f;
            m_fScrollY = 272.0f;
        }
        // the field's minimap picture as the map's two halves; the window's own line names the
        // town as well
        m_bLoaded = g_MinimapWork.dwFileId && LoadVisualCached(g_MinimapWork.dwFileId);
        const char* name = nullptr;
        int kind = 0;
        if (!GetTownName(CurrentTownNumber(), &name, &kind)) name = "";
        SetText("%30s", name);
    } else {
        m_bLoaded = LoadVisualSplit(picture);
        // Read as signed, so a stored 0xFFFFFFFF is -1 and not some four billion.
        m_fMarkerX = float(int32_t(g_GameState.adwAreaMap[3]));
        m_fMarkerY = float(int32_t(g_GameState.adwAreaMap[4]));
        // Both coordinates at zero stand for no marker, here and in Draw.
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

// Draws the actors unturned into the work target, so that Draw can turn them over the map as a
// single quad. On false, Draw leaves the marks out.
bool CAreaMapWindow::DrawLiveMarks() {
    IDirect3DTexture8* t = g_pWorkTexture[WORK_TEXTURE_TARGET];
    IDirect3DSurface8* target = nullptr;
    if (!t || FAILED(t->GetSurfaceLevel(0, &target)) || !target) return false;
    IDirect3DSurface8* oldTarget = nullptr;
    IDirect3DSurface8* oldDepth = nullptr;
    // Both getters add a reference, which is why the old surfaces are released once they are set
    // again.
    g_pD3DDevice->GetRenderTarget(&oldTarget);
    g_pD3DDevice->GetDepthStencilSurface(&oldDepth);
    g_pD3DDevice->SetRenderTarget(target, nullptr);
    // The target was set directly on the device, so the state cache has to drop what it remembers,
    // here and after the target is put back.
    ForgetRenderTargetCached();
    // Black adds nothing in the additive pass in Draw, so only the marks show.
    g_pD3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    g_TextureMngr.SetTexture(0, nullptr);
    // every actor in the town, a texel for four picture pixels
    for (int i = LABEL_FIRST_ACTOR; i <= LABEL_LAST_ACTOR; ++i) {
        const SActorRecord& a = g_GameState.actor[i];
        if (a.wFlags & (ACTOR_FREE | ACTOR_HIDDEN)) continue;
        float px, py;
        // Fails only for want of a minimap file, which is the same for all actors, so the loop
        // ends.
        if (!TownMapPoint(a.vPos, false, &px, &py)) break;
        const float tx = px / 4.0f, ty = py / 4.0f;
        // The picture point (400, 624) is texel (100, 156); its mark spans 98.5 to 101.5 across
        // and 154.5 to 157.5 down.
        DrawQuad2D(tx - 1.5f, ty - 1.5f, tx + 1.5f, ty + 1.5f, 0, 0, 1, 1, LIVE_MARK_COLOUR, 0);
    }
    g_pD3DDevice->SetRenderTarget(oldTarget, oldDepth);
    ForgetRenderTargetCached();
    if (oldTarget) oldTarget->Release();
    if (oldDepth) oldDepth->Release();
    target->Release();
    return true;
}

void CAreaMapWindow::Draw() {
    if (!g_pD3DDevice) return;
    // The fade level becomes the alpha byte. Without the clamp, 256 would be shifted out and leave
    // alpha 0.
    const DWORD colour = (DWORD(std::clamp(int(m_fFadeLevel), 0, 255)) << 24) | 0xFFFFFF;
    const DWORD flags = RENDER_MODE_NOZTEST | RENDER_MODE_NOZWRITE | RENDER_MODE_NOCULL;
    SetRenderMode(flags, false);
    SetStageModulateCached(0);
    const float x0 = -m_fScrollX, y0 = -m_fScrollY;
    if (m_nMode == 0 && m_bLoaded) {
        // The area picture is 768 x 512, held as a 512 wide and a 256 wide part side by side.
        g_TextureMngr.SetTexture(0, g_pWorkTexture[WORK_TEXTURE_VISUAL]);
        DrawQuad2D(x0, y0, x0 + 512, y0 + 512, 0, 0, 1, 1, colour, 0);
        g_TextureMngr.SetTexture(0, g_pWorkTexture[WORK_TEXTURE_VISUAL2]);
        DrawQuad2D(x0 + 512, y0, x0 + 768, y0 + 512, 0, 0, 1, 1, colour, 0);
        if (m_fMarkerX != 0.0f || m_fMarkerY != 0.0f) {
            // The marker changes every 100 units of m_dwNow through two rows of four cells: frame
            // 5 uses u 0.5625 and v 0.3125.
            const int frame = int(g_FrameTimer.m_dwNow / 100 % 8);
            const float mx = x0 + m_fMarkerX, my = y0 + m_fMarkerY;
            g_TextureMngr.SetTexture(0, g_pWorkTexture[WORK_TEXTURE_SYSTEM]);
            const float u = 0.5f + 0.0625f * float(frame % 4),
                        v = 0.25f + 0.0625f * float(frame / 4);
            DrawQuad2D(mx - 8, my - 8, mx + 8, my + 8, u, v, u + 0.0625f, v + 0.0625f, colour, 0);
        }
    } else if (m_nMode == 1 && m_bLoaded) {
        // the 1024 x 1024 picture centred on its middle, turned with the camera
        const float yaw = YawRadians(), cx = 512.0f - m_fScrollX, cy = 512.0f - m_fScrollY;
        g_TextureMngr.SetTexture(0, g_pWorkTexture[WORK_TEXTURE_CACHED_TOP]);
        DrawTurnedQuad(cx, cy, yaw, -512, -512, 512, 0, 0, 0, 1, 1, colour);
        g_TextureMngr.SetTexture(0, g_pWorkTexture[WORK_TEXTURE_CACHED_BOTTOM]);
        DrawTurnedQuad(cx, cy, yaw, -512, 0, 512, 512, 0, 0, 1, 1, colour);
        if (DrawLiveMarks()) {
            SetRenderMode(flags | RENDER_MODE_ADD, false);
            SetStageModulateCached(0);
            g_TextureMngr.SetTexture(0, g_pWorkTexture[WORK_TEXTURE_TARGET]);
            DrawTurnedQuad(cx, cy, yaw, -512, -512, 512, 512, 0, 0, 1, 1, colour);
            // Back to the plain mode, or the arrow would be added to the map as well.
            SetRenderMode(flags, false);
            SetStageModulateCached(0);
        }
        // the party arrow at the leader's point, turned with the camera
        float px, py;
        TownMapPoint(g_GameState.actor[0].vPos, true, &px, &py);
        g_TextureMngr.SetTexture(0, g_pWorkTexture[WORK_TEXTURE_SYSTEM]);
        DrawTurnedQuad(x0 + px, y0 + py, yaw, -8, -8, 8, 8, 0.8125f, 0.125f, 0.875f, 0.1875f,
                       colour);
    }
    g_TextureMngr.SetTexture(0, nullptr);
    // the window's own frame and line over the map: the town name right-aligned in the town
    // map's bar at the bottom right, a blank bar at the top left of the area map
    CWindow::Draw();
}

// Opens the label at (0, 0); PlaceTownMapLabels must follow to give it its place.
void CMapLabelWindow::Open(int actor, const char* text) {
    m_nActor = actor;
    SetFontSize(1);
    SetGeometry(0, 0, std::max<int>(2, int(std::strlen(text))), 1);
    // Passed through %s, so a percent sign in a name is not taken as a format.
    SetText("%s", text);
    m_nTextLength = int(std::strlen(text));
    m_fFadeSpeed = 100.0f;
    AddWindow(this, 0, 0);
    CWindow::Open(false, false);
}

void CMapLabelWindow::DrawFrame() {
    DrawFrameBox(m_fX, m_fY, m_nWidthChars + 4, m_nRows, MAP_LABEL_SKIN_STYLE);
}

// --- Field labels ---

void CFieldLabelWindow::Open(int actor, const char* text) {
    // Stores no text length, since PlaceFieldLabels centres the box by m_nTextWidth.
    m_nActor = actor;
    SetFontSize(1);
    SetGeometry(0, 0, std::max<int>(2, int(std::strlen(text))), 1);
    SetText("%s", text);
    m_fFadeSpeed = 100.0f;
    AddWindow(this, 0, 0);
    CWindow::Open(false, false);
}

void CFieldLabelWindow::DrawFrame() {
    DrawFrameBox(m_fX, m_fY, m_nWidthChars + 4, m_nRows, MAP_LABEL_SKIN_STYLE);
}

// Finds the screen point 2 units above an actor. One more than 20 units from the leader is drawn
// in to 20 along the same direction, so an actor 50 units away is labelled as if at 20. It returns
// false, with x and y unset, when the depth is outside 0 to 1.
bool FieldLabelPoint(const float* actor, const float* leader, float* x, float* y) {
    D3DXVECTOR3 d(actor[0] - leader[0], actor[1] - leader[1], actor[2] - leader[2]);
    const float len = D3DXVec3Length(&d);
    if (len > 20.0f) d *= 20.0f / len;
    const D3DXVECTOR3 at(leader[0] + d.x, leader[1] + d.y + 2.0f, leader[2] + d.z);
    D3DXVECTOR3 s;
    ProjectToScreen(&at, &s, nullptr);
    // Written as a negated test, so a depth that is not a number is refused too.
    if (!(s.z > 0.0f && s.z < 1.0f)) return false;
    // the viewport's pixels to the 640 x 480 the windows use
    *x = g_nScreenWidth > 0 ? s.x * 640.0f / float(g_nScreenWidth) : s.x;
    *y = g_nScreenHeight > 0 ? s.y * 480.0f / float(g_nScreenHeight) : s.y;
    return true;
}

void PlaceFieldLabels() {
    // KT4_TRACE_LABELS: every placement logged, for runs that read the labels from a frame
    static const bool trace = std::getenv("KT4_TRACE_LABELS") != nullptr;
    const float* leader = g_GameState.actor[0].vPos;
    for (int i = 0; i < MAP_LABELS; ++i) {
        CFieldLabelWindow& l = g_aFieldLabel[i];
        if (l.m_nActor < 0) continue;
        float x, y;
        // A label whose point cannot be shown keeps its last position.
        if (!FieldLabelPoint(g_GameState.actor[l.m_nActor].vPos, leader, &x, &y)) continue;
        const float w = float(l.m_nTextWidth + 32), h = float(l.m_nTextHeight + 32);
        // whole pixels, so the frame and the name stay sharp
        l.m_fX = std::floor(std::clamp(x - w / 2, 0.0f, std::max(0.0f, 640.0f - w)));
        // The inner max holds the upper limit at 0 or more, because std::clamp needs it no lower
        // than the lower one: a box 500 high would give -20.
        l.m_fY = std::floor(std::clamp(y - h / 2, 0.0f, std::max(0.0f, 480.0f - h)));
        if (trace)
            DebugLogPrintf("Field labels: label %d at %d,%d, %d x %d\n", i, int(l.m_fX),
                           int(l.m_fY), l.m_nTextWidth + 32, l.m_nTextHeight + 32);
    }
}

// Can be called repeatedly: it opens labels only while slot 0 is free and otherwise just places
// them. Slots fill from 0, so slot 0 tells whether any is open. While no actor is labelled, each
// call searches again.
void OpenLabelWindows() {
    if (g_aFieldLabel[0].m_nActor < 0) {
        int n = 0;
        for (int i = LABEL_FIRST_ACTOR; i <= LABEL_LAST_ACTOR && n < MAP_LABELS; ++i)
            if (Labelled(i)) {
                char text[sizeof g_GameState.actor[i].szName + 1] = {};
                std::memcpy(text, g_GameState.actor[i].szName, sizeof g_GameState.actor[i].szName);
                g_aFieldLabel[n++].Open(i, text);
            }
        if (n) {
            DebugLogPrintf("Field labels: %d open\n", n);
            StartScreenshotClock("field_labels"); // headless runs can shoot them
        }
    }
    PlaceFieldLabels();
}

// Setting the slots to -1 lets the next OpenLabelWindows search the actors anew.
void CloseLabelWindows() {
    if (g_aFieldLabel[0].m_nActor < 0) return;
    for (CFieldLabelWindow& l : g_aFieldLabel) {
        if (l.m_nActor < 0) continue;
        RemoveWindow(&l);
        l.m_nActor = -1;
    }
    DebugLogPrintf("Field labels: closed\n");
}

void CTownLegendList::DrawContents() {
    // Icons are painted only together with the rows, and after them, so the row drawing cannot
    // cover them.
    if (!(m_wFlags & CWND_DIRTY)) return;
    CListWindow::DrawContents();
    for (int i = 0; i < 5; ++i)
        DrawSystemIcon(0, i * 20, LEGEND_ICON_FIRST + i);
}

// Handles one pass of input and returns true when the viewer should close. The pointer scrolls
// only after its button has been seen up, so a press held from before does nothing. An armed
// pointer takes precedence over cancel and the direction buttons.
bool ScrollAreaMap(CAreaMapWindow& w, DWORD hold, DWORD trig, int px, int py, float ms,
                   bool& pointerArmed) {
    const bool pointer = (hold & (BTN_MOUSE_DECIDE | BTN_MOUSE_LEFT)) != 0;
    if (!pointer) pointerArmed = true;
    // Scaled by the elapsed time, so the speed does not depend on the frame rate.
    const float d = AREA_MAP_SCROLL_SPEED * ms;
    if (pointer && pointerArmed) {
        // The middle of the screen, x 240 to 400 and y 200 to 280, does not scroll: a press at
        // (500, 240) moves right only.
        const float dx = px > 400 ? d : px < 240 ? -d : 0.0f;
        const float dy = py > 280 ? d : py < 200 ? -d : 0.0f;
        w.ScrollBy(dx, dy);
        return false;
    }
    if (trig & BTN_MASK_CANCEL) return true;
    w.ScrollBy((hold & BTN_RIGHT)  ? d
               : (hold & BTN_LEFT) ? -d
                                   : 0.0f,
               (hold & BTN_DOWN) ? d
               : (hold & BTN_UP) ? -d
                                 : 0.0f);
    return false;
}

namespace {
void RunMapViewer(CAreaMapWindow& w) {
    // A button already held on entry leaves the pointer unarmed until it is let go.
    bool armed = (g_dwButtonHold & (BTN_MOUSE_DECIDE | BTN_MOUSE_LEFT)) == 0;
    for (;;) {
        Sleep(1);
        if (!MenuLoopPass()) continue;
        UpdateAllWindows();
        const POINT p = GetLastCursorPos();
        if (ScrollAreaMap(w, g_dwButtonHold, g_dwButtonTrig, ScreenToVirtualX(p.x),
                          ScreenToVirtualY(p.y), g_FrameTimer.m_fStep, armed))
            break;
        // After the scroll and before the drawing, so the labels do not trail the map by a frame.
        if (w.m_nMode == 1) PlaceTownMapLabels();
        DrawMenuScreen(nullptr);
    }
}

// The town-name window of the viewers stands at the top left until the viewer closes it.
void OpenViewerTownName() {
    CloseTownNameWindow(); // the field's own, if it is still showing
    OpenTownNameWindow(CurrentTownNumber());
    CTownNameWindow& t = g_TownNameWindow;
    t.m_bStay = true;
    t.m_fX = 24.0f, t.m_fY = 8.0f;
    // The animation starts from a flat line at half height and must be set from the new place: at
    // y 8, a height of 40 gives 28.
    const float mid = t.m_fY + float(t.m_nHeight) / 2;
    t.m_afAnimOrigin[0] = t.m_fX, t.m_afAnimOrigin[2] = t.m_fX + float(t.m_nWidth);
    t.m_afAnimOrigin[1] = t.m_afAnimOrigin[3] = mid;
    DebugLogPrintf("Map viewer: town name %d at %d,%d, %s\n", int(CurrentTownNumber()), int(t.m_fX),
                   int(t.m_fY), IsWindowOpen(&t) ? "open" : "not open");
}
} // namespace

void ShowAreaMap(DWORD picture) {
    CAreaMapWindow& w = g_AreaMapWindow;
    w.Open(0, 0, 0.8f, picture, 0);
    OpenViewerTownName();
    DebugLogPrintf("Area map: %06X open at %d,%d\n", picture, int(w.m_fScrollX), int(w.m_fScrollY));
    RunMapViewer(w);
    w.m_fFadeSpeed = 0.8f;
    w.Close();
    // The window stays in the list until it has closed, so its fade can still be drawn.
    WaitWindowClose(&w);
    RemoveWindow(&w);
    CloseTownNameWindow();
    DebugLogPrintf("Area map: closed\n");
}

void ShowTownMap(int) {
    RefreshMenuScreen();
    CAreaMapWindow& w = g_AreaMapWindow;
    // The picture argument is 0 because mode 1 takes its picture from the minimap.
    w.Open(368, 412, 0.8f, 0, 1);
    OpenViewerTownName();
    CTownLegendList& l = g_TownLegend;
    l.SetFontSize(1);
    SWindowLayout layout{440, 328, 5, 20, 5, -1, 0, 0, s_apLegend, s_anLegendEnable};
    l.SetLayout(&layout);
    AddWindow(&l, 0, 0);
    l.Open(false, false);
    // Comes after w.Open, since the labels are placed by the scroll set there.
    const int labels = OpenTownMapLabels();
    DebugLogPrintf("Town map: open at %d,%d, %d labels\n", int(w.m_fScrollX), int(w.m_fScrollY),
                   labels);
    for (int i = 0; i < labels; ++i) {
        const CMapLabelWindow& m = g_aMapLabel[i];
        DebugLogPrintf("Town map: label %d at %d,%d, %d x %d\n", i, int(m.m_fX), int(m.m_fY),
                       m.m_nTextWidth + 32, m.m_nTextHeight + 32);
    }
    StartScreenshotClock("town_map"); // headless runs can shoot the map
    RunMapViewer(w);
    w.Close();
    l.Close();
    // The labels go before the wait, so they do not stand over the map while it fades.
    CloseTownMapLabels();
    WaitWindowClose(&w);
    RemoveWindow(&w);
    RemoveWindow(&l);
    CloseTownNameWindow();
    DebugLogPrintf("Town map: closed\n");
}
