/*
 * Turns key presses and mouse movement into a chosen unit or board cell while an action is being
 * aimed. The three Update functions each do one step: cancel is tested first, then the cursor
 * moves, the preview follows a changed choice, and decide is read last. The choice lives in
 * g_Battle as a unit number or negative marker in m_nCursorUnit plus a cell in m_anCursorCell,
 * with the previous values kept to detect a change. Keys win over the mouse, which counts only
 * after it has moved since s_ptFollowed was last set.
 */
#include "battle/target_cursor.h"

#include "battle/action_area.h"
#include "battle/at_bar.h"
#include "battle/hit_delay.h"
#include "battle/route_search.h"
#include "core/data_tables.h"
#include "core/input.h"
#include "core/mouse_cursor.h"
#include "render/device_objects.h"
#include "render/vec_math.h"
#include <cstring>

// Index: the direction bits (up 1, down 2, right 4, left 8).
const BYTE g_BtDirectionCode[16] = {8, 2, 6, 8, 4, 2, 6, 4, 0, 2, 6, 0, 8, 2, 6, 8};

float GetActiveCameraYaw();

namespace {

// Board steps of the codes 0 (left), 2 (up), 4 (right), 6 (down) by camera quadrant: up always
// leads away from the camera, right to the screen's right.
constexpr int kStep[4][4][2] = {
    {{-1, 0}, {0, 1}, {1, 0}, {0, -1}},
    {{0, 1}, {1, 0}, {0, -1}, {-1, 0}},
    {{1, 0}, {0, -1}, {-1, 0}, {0, 1}},
    {{0, -1}, {-1, 0}, {0, 1}, {1, 0}},
};

bool Pulse(DWORD mask) {
    return (g_dwButtonTrig & mask) != 0;
}

bool ScreenPoint(float x, float y, float z, float out[2]) {
    D3DXVECTOR3 in(x, y, z), s;
    ProjectToScreen(&in, &s, nullptr);
    out[0] = s.x, out[1] = s.y;
    return true;
}

// Both callers follow this with SyncCursorPointer; without it the next PointerMoved would take the
// warp for a mouse move and could override the key choice.
void WarpPointerTo(float x, float y, float z) {
    if (!g_bCursorInUse) return; // the pointer is hidden until the mouse is used
    float s[2];
    ScreenPoint(x, y, z, s);
    SetCursorPosition(static_cast<int>(s[0]), static_cast<int>(s[1]));
}

SBtObjWork* Actor() {
    return g_Battle.m_nActor >= 0 ? GetBtlUnit(g_Battle.m_nActor) : nullptr;
}

// The side a unit choice may take: items by their flag 0x10, chain crafts the own side, other
// actions 0x10 own, 0x80 opposing, else both.
WORD CursorSide(const SBtObjWork* unit) {
    // SIDE_BOTH holds both side bits, so the XOR turns one side into the other. Sides are relative
    // to the acting unit: an enemy's own side is SIDE_ENEMY.
    const WORD own = (unit->wFlags & SIDE_PARTY) ? SIDE_PARTY : SIDE_ENEMY;
    const WORD other = static_cast<WORD>(own ^ SIDE_BOTH);
    if (unit->wActType == 5) {
        const SItemData* item = GetItemData(unit->wUseMagic);
        // An item without a record falls to the opposing side, like one without the 0x10 flag.
        return item && (item->flags & 0x10) ? own : other;
    }
    if (unit->wActType == 9) return own;
    const WORD flags = GetActionFlags(GetBtlMagicData(unit->wNo, unit->wUseMagic));
    // 0x10 is tested before 0x80, so an action with both flags (0x90) takes the own side.
    if (flags & 0x10) return own;
    if (flags & 0x80) return other;
    return SIDE_BOTH;
}

bool CellOpen(const SHORT c[2]) {
    return !CBattle::IsCellBlocked(c[0], c[1], g_Battle.MoveMap());
}

// The pointer position the cursors last followed: the pointer leads only once it moves, so a
// key move stands when the desktop refuses to warp the pointer after it.
POINT s_ptFollowed = {-1, -1};

// Asking uses the move up: the position is stored at once, so a second call before the pointer
// moves again returns false.
bool PointerMoved() {
    if (!g_bCursorInUse) return false;
    const bool moved = g_ptLastCursor.x != s_ptFollowed.x || g_ptLastCursor.y != s_ptFollowed.y;
    s_ptFollowed = g_ptLastCursor;
    return moved;
}

// Keys first; without a key move the cell under a mouse in use that moved.
bool MoveByKeysOrMouse(DWORD input) {
    SHORT* c = g_Battle.m_anCursorCell;
    if (MoveCellCursor(input & BTN_DIRECTIONS)) {
        WarpPointerTo(c[0], 0.0f, c[1]);
        SyncCursorPointer();
        return true;
    }
    if (PointerMoved()) {
        SHORT m[2];
        CellUnderMouse(m);
        // Off the board CellUnderMouse gives -1 and the old cell stays. Blocked cells are taken
        // over here; the callers decide what a blocked cell means.
        if (m[0] >= 0) c[0] = m[0], c[1] = m[1];
    }
    return false;
}

} // namespace

void SyncCursorPointer() {
    // Where the game's pointer now stands: after a warp the last read point is still the old one,
    // and the warp itself must not count as a mouse move.
    s_ptFollowed = g_bCursorInUse ? POINT{g_MouseCursor.m_nX, g_MouseCursor.m_nY} : g_ptLastCursor;
}

int CameraQuadrant(float yaw) {
    // The fraction is cut before the ranges are tested, so the whole-degree bounds leave no gap:
    // 134.9 becomes 134 and is still quadrant 1, while 135.0 is quadrant 2.
    const int a = WrapAngleInt(static_cast<int>(yaw));
    if (a >= 45 && a <= 134) return 1;
    if (a >= 135 && a <= 224) return 2;
    if (a >= 225 && a <= 314) return 3;
    return 0;
}

bool GetCursorStep(int code, int quadrant, int* dx, int* dz) {
    // Only 0, 2, 4 and 6 pass, so code / 2 stays within the four table columns. On false dx and dz
    // are left unset and must not be read.
    if (code == DIR_NONE || code < 0 || code > 6 || (code & 1)) return false;
    *dx = kStep[quadrant & 3][code / 2][0];
    *dz = kStep[quadrant & 3][code / 2][1];
    return true;
}

// With the camera in quadrant 1 the up key (bit 1) gives code 2 and the step {1, 0}, so the cursor
// moves along x instead of z. The result tells that a direction was pressed, not that the cell
// changed: a push against the edge also returns true.
bool MoveCellCursor(DWORD bits) {
    int dx, dz;
    if (!GetCursorStep(g_BtDirectionCode[bits & 0xF], CameraQuadrant(GetActiveCameraYaw()), &dx,
                       &dz))
        return false;
    SHORT* c = g_Battle.m_anCursorCell;
    // A cursor that was off the board starts from its edge; it never leaves the board.
    auto clamp = [](int v) { return static_cast<SHORT>(v < 0 ? 0 : v >= BATTLE_GRID ? 16 : v); };
    // From (-1, -1) a step of {1, 0} gives (0, -1), which is clamped to (0, 0).
    c[0] = clamp(c[0] + dx);
    c[1] = clamp(c[1] + dz);
    return true;
}

bool MoveUnitCursor(WORD side, DWORD bits) {
    const BYTE code = g_BtDirectionCode[bits & 0xF];
    if (code == DIR_NONE) return false;
    // Left and up walk forward through the unit numbers, right and down backward. Adding
    // BT_SIDE_UNITS - 1 modulo BT_SIDE_UNITS is a step of -1 that never goes negative.
    const int step = (code == 0 || code == 2) ? 1 : BT_SIDE_UNITS - 1;
    int n = g_Battle.m_nCursorUnit;
    // The cursor may hold a negative cell marker. Starting one step before the first unit wanted
    // makes the loop test unit 0 first when going forward and the last unit first when going
    // backward.
    if (n < 0 || n >= BT_SIDE_UNITS) n = step == 1 ? BT_SIDE_UNITS - 1 : 0;
    // The last round comes back to the starting unit, so a sole valid target is found again and
    // counts as a move.
    for (int i = 0; i < BT_SIDE_UNITS; ++i) {
        n = (n + step) % BT_SIDE_UNITS;
        if (!(ChrWork[n].wFlags & side) || !IsUnitTargetable(g_Battle.m_Candidates, n)) continue;
        g_Battle.m_nCursorUnit = n;
        return true;
    }
    return false;
}

void CellUnderMouse(SHORT out[2]) {
    out[0] = out[1] = -1;
    float corner[BATTLE_GRID + 1][BATTLE_GRID + 1][2];
    // Cells are centred on whole coordinates, so cell 3 spans 2.5 to 3.5. Projecting the shared
    // corners once spares four projections per cell.
    for (int z = 0; z <= BATTLE_GRID; ++z)
        for (int x = 0; x <= BATTLE_GRID; ++x)
            ScreenPoint(x - 0.5f, 0.0f, z - 0.5f, corner[z][x]);
    const float mx = static_cast<float>(g_ptLastCursor.x),
                my = static_cast<float>(g_ptLastCursor.y);
    // The scan runs from the highest z and x down, and the first quad that holds the pointer wins
    // if projected quads overlap.
    for (int z = BATTLE_GRID - 1; z >= 0; --z)
        for (int x = BATTLE_GRID - 1; x >= 0; --x) {
            const float *a = corner[z][x], *b = corner[z][x + 1], *c = corner[z + 1][x + 1],
                        *d = corner[z + 1][x];
            if (IsInQuad2D(a[0], a[1], b[0], b[1], c[0], c[1], d[0], d[1], mx, my)) {
                out[0] = static_cast<SHORT>(x);
                out[1] = static_cast<SHORT>(z);
                return;
            }
        }
}

int PickUnitNearMouse() {
    const float mx = static_cast<float>(g_ptLastCursor.x),
                my = static_cast<float>(g_ptLastCursor.y);
    // A candidate whose picture holds the pointer is taken first.
    const int hit = PickBtlUnit(mx, my);
    if (hit >= 0 && hit < BT_SIDE_UNITS && IsUnitTargetable(g_Battle.m_Candidates, hit))
        return hit;
    // Distances are squared screen distances, so this start value ignores units about 1000 pixels
    // or more away. On a tie the lower unit number stays, and -1 means no candidate was near
    // enough.
    float best = 999999.0f;
    int pick = -1;
    for (int n = 0; n < BT_SIDE_UNITS; ++n) {
        SBtObjWork* u = &ChrWork[n];
        if (!IsUnitPresent(*u) || !IsUnitTargetable(g_Battle.m_Candidates, n) ||
            !IsBtlUnitOnScreen(u->pDisp))
            continue;
        float s[2];
        const float* p = u->pDisp->vModelPos;
        ScreenPoint(p[0], p[1], p[2], s);
        const float d = (s[0] - mx) * (s[0] - mx) + (s[1] - my) * (s[1] - my);
        if (d < best) best = d, pick = n;
    }
    return pick;
}

int UpdateCellCursor(SBtObjWork*) {
    if (Pulse(BTN_MASK_CANCEL)) return CURSOR_CANCELLED;
    MoveByKeysOrMouse(g_dwButtonTrig);
    SHORT* c = g_Battle.m_anCursorCell;
    const bool open = CellOpen(c);
    // Here CURSOR_CELL marks a blocked cell and CURSOR_NONE an open one.
    g_Battle.m_nCursorUnit = open ? CURSOR_NONE : CURSOR_CELL;
    // The preview is rebuilt only when the cell changed, so a resting cursor does not restart it.
    if (c[0] != g_Battle.m_anPrevCursorCell[0] || c[1] != g_Battle.m_anPrevCursorCell[1])
        if (SBtObjWork* a = Actor()) PreviewInit(a, 1, 0);
    g_Battle.m_anPrevCursorCell[0] = c[0];
    g_Battle.m_anPrevCursorCell[1] = c[1];
    // Decide on a blocked cell is ignored and the choice goes on.
    if (Pulse(BTN_MASK_DECIDE)) return open ? CURSOR_DECIDED : CURSOR_CHOOSING;
    g_Battle.m_nPrevCursorUnit = g_Battle.m_nCursorUnit;
    return CURSOR_CHOOSING;
}

int UpdateTargetCursor(SBtObjWork* unit) {
    if (!unit) return CURSOR_CANCELLED;
    CBattle& b = g_Battle;
    const WORD side = CursorSide(unit);
    if (Pulse(BTN_MASK_CANCEL)) return CURSOR_CANCELLED;
    WORD shape = 0;
    GetActionArea(unit, &shape, nullptr);
    // Shape 14 pins the cursor to the acting unit; the keys and the mouse are skipped below.
    if (shape == 14) b.m_nCursorUnit = unit->wNo;
    bool moved = false;
    if (shape != 14) {
        // Keys step only through units of the allowed side. If no unit fits, the result is false
        // and the pointer may still choose.
        moved = MoveUnitCursor(side, g_dwButtonTrig & BTN_DIRECTIONS);
        if (moved) {
            const float* p = ChrWork[b.m_nCursorUnit].pDisp->vModelPos;
            WarpPointerTo(p[0], p[1], p[2]);
            SyncCursorPointer();
        } else if (PointerMoved()) {
            const int n = PickUnitNearMouse();
            SHORT cell[2];
            if (n >= 0) {
                b.m_nCursorUnit = n;
            } else if (CellUnderMouse(cell), cell[0] >= 0 && CellOpen(cell)) {
                b.m_anCursorCell[0] = cell[0], b.m_anCursorCell[1] = cell[1];
                b.m_nCursorUnit = CURSOR_CELL;
            }
            // Off the board or over a blocked cell the pointer chooses nothing new: the cursor
            // stays where it was (a pointer the desktop holds at the window's edge after a warp
            // onto a unit outside the view must not drop the target).
        }
    }
    // The target list belongs to the unit last aimed at, so it is emptied when another unit is
    // chosen. Passing over cells in between leaves it alone.
    if (b.m_nCursorUnit >= 0 && b.m_nCursorUnit != b.m_nLastTargetable) {
        b.m_nLastTargetable = b.m_nCursorUnit;
        ClearTargetList(unit);
    }
    // With no unit chosen, a blocked cell is replaced by (-1, -1), which the decide test below
    // refuses.
    if (b.m_nCursorUnit < 0 && !CellOpen(b.m_anCursorCell)) {
        b.m_nCursorUnit = CURSOR_CELL;
        b.m_anCursorCell[0] = b.m_anCursorCell[1] = -1;
    }
    if (b.m_nCursorUnit != b.m_nPrevCursorUnit) {
        // The old preview is taken back before the new one is set up. All of this block hangs on a
        // change of m_nCursorUnit.
        g_ActTurnWindow.UndoPreview(-1);
        PreviewInit(unit, unit->wActType, unit->wUseMagic);
        if (unit->wActType == 0 && b.m_nCursorUnit >= 0) {
            float out[3];
            // MoveTowardUnit copies the move map for each of its searches, so the map has to be
            // prepared before it runs. If no approach cell is found, the cursor cell becomes the
            // end of the partial walk toward the target.
            b.PrepareMoveMap(unit, true, true);
            if (!b.FindApproachCell(unit, &ChrWork[b.m_nCursorUnit], out)) {
                MoveTowardUnit(unit, &ChrWork[b.m_nCursorUnit]);
                b.m_anCursorCell[0] = static_cast<SHORT>(unit->vTravelEnd[0]);
                b.m_anCursorCell[1] = static_cast<SHORT>(unit->vTravelEnd[2]);
            }
        }
        // The various negative markers are all passed as -1.
        b.SelectAreaTargets(unit, b.m_nCursorUnit >= 0 ? b.m_nCursorUnit : -1, b.m_anCursorCell);
        b.m_nPrevCursorUnit = b.m_nCursorUnit;
    }
    if (!Pulse(BTN_MASK_DECIDE)) return CURSOR_CHOOSING;
    // The unit is checked against the candidates again, because a cursor value set before this
    // call may name a unit that is not among them.
    if (b.m_nCursorUnit >= 0)
        return IsUnitTargetable(b.m_Candidates, b.m_nCursorUnit) ? CURSOR_DECIDED : CURSOR_CHOOSING;
    if (b.m_anCursorCell[0] >= 0 && CellOpen(b.m_anCursorCell)) {
        // The marker changes from CURSOR_CELL (-11) to CURSOR_DECIDED_CELL (-10), which tells a
        // confirmed cell from one merely pointed at.
        b.m_nCursorUnit = CURSOR_DECIDED_CELL;
        return CURSOR_DECIDED;
    }
    return CURSOR_CHOOSING;
}

int UpdateAreaCursor(SBtObjWork* unit, DWORD input) {
    if (!unit) return CURSOR_CANCELLED;
    CBattle& b = g_Battle;
    if (input & BTN_MASK_CANCEL) return CURSOR_CANCELLED;
    MoveByKeysOrMouse(input);
    SHORT* c = b.m_anCursorCell;
    b.m_nCursorUnit = IsBreakCell(c[0], c[1]) ? CURSOR_BREAK_CELL : CURSOR_CELL;
    WORD shape = 0;
    GetActionArea(unit, &shape, nullptr);
    if (shape == 13) {
        // Shape 13 is fixed on (8, 8), the middle of the 0 to 16 board, whatever the keys or mouse
        // did.
        c[0] = c[1] = 8;
    } else if (shape == 14) {
        // The position is cut to whole cells, so x 5.9 gives cell 5.
        c[0] = static_cast<SHORT>(UnitPos(unit)[0]);
        c[1] = static_cast<SHORT>(UnitPos(unit)[2]);
        b.m_nCursorUnit = CURSOR_NONE;
    }
    // The target cell is written on each call that is not cancelled, so it is current when decide
    // is returned.
    unit->nTargetX = c[0];
    unit->nTargetY = c[1];
    if (c[0] != b.m_anPrevCursorCell[0] || c[1] != b.m_anPrevCursorCell[1]) {
        b.SelectAreaTargets(unit, -1, c);
        g_ActTurnWindow.UndoPreview(-1);
        PreviewInit(unit, unit->wActType, unit->wUseMagic);
        b.m_anPrevCursorCell[0] = c[0];
        b.m_anPrevCursorCell[1] = c[1];
    }
    return (input & BTN_MASK_DECIDE) ? CURSOR_DECIDED : CURSOR_CHOOSING;
}

// Units match by their address in ChrWork, and a listed unit that is no longer present is refused.
// Both bounds in the loop keep it inside apUnit even if wCount is larger.
bool IsUnitTargetable(const SBtCandidates& list, int n) {
    if (n < 0 || n >= BT_UNIT_COUNT || !IsUnitPresent(ChrWork[n])) return false;
    for (int i = 0; i < list.wCount && i < BT_UNIT_COUNT; ++i)
        if (list.apUnit[i] == &ChrWork[n]) return true;
    return false;
}

bool IsBreakCell(int x, int z) {
    const SBtCellList& l = g_Battle.m_BreakCells;
    for (int i = 0; i < l.nCount && i < BATTLE_GRID_CELLS; ++i)
        if (l.anCell[i][0] == x && l.anCell[i][1] == z) return true;
    return false;
}

void ShiftTurnFlags(SBtObjWork* unit) {
    // Bytes 0 to 6 move to 1 to 7 and the old byte 7 drops out, leaving index 0 free for the
    // newest turn. The ranges overlap, so memcpy would not do.
    std::memmove(unit->abyTurnFlags + 1, unit->abyTurnFlags, 7);
    unit->abyTurnFlags[0] = 0;
}

void ClearTurnFlags(SBtObjWork* unit) {
    std::memset(unit->abyTurnFlags, 0, sizeof unit->abyTurnFlags);
}

int GetSBreakKeyNo(long long mask) {
    // The wide parameter keeps -1 apart from a full 32-bit mask of 0xFFFFFFFF. With several keys
    // down the lowest number wins: 2 and 3 together give 2.
    const DWORD m = mask == -1 ? g_dwButtonTrig : static_cast<DWORD>(mask);
    if (m & BTN_NUM1) return 1;
    if (m & BTN_NUM2) return 2;
    if (m & BTN_NUM3) return 3;
    if (m & BTN_NUM4) return 4;
    return 0;
}

void CopyItemToAction(int itemId, int actionId) {
    const SItemData* item = GetItemData(itemId);
    // The item action's record lives in the loaded table; the item's effects are written into it.
    SMagicData* act = const_cast<SMagicData*>(GetMagicData(actionId));
    if (!item || !act) return;
    // The record is shared by all users of this action id and keeps the last item's values, so the
    // copy has to be made again when another item is used.
    act->effect1 = item->effect1;
    act->effect1Value[0] = static_cast<uint16_t>(item->stat[0]);
    act->effect1Value[1] = static_cast<uint16_t>(item->stat[1]);
    act->effect2 = item->effect2;
    act->effect2Value[0] = static_cast<uint16_t>(item->stat[2]);
    act->effect2Value[1] = static_cast<uint16_t>(item->stat[3]);
    act->target = item->slotLevel; // byte 9: the area kind
    std::memcpy(act->aby8, &item->rng, 2);
    std::memcpy(act->aby8 + 2, &item->epCut, 2);
    // One side flag is always set, 0x10 or else 0x80, and bits 0x60 are carried over: item flags
    // 0x41 give 0xC0, and 0x30 stays 0x30.
    act->flags = static_cast<uint8_t>(((item->flags & 0x10) ? 0x10 : 0x80) | (item->flags & 0x60));
}

void MoveTowardUnit(SBtObjWork* unit, const SBtObjWork* target) {
    if (!unit || !target) return;
    const float* p = UnitPos(unit);
    // The unit's own place is the fallback when every search fails.
    float best[3] = {p[0], 0.0f, p[2]};
    float bestDist = 1e30f, bestCost = 1e30f;
    const float* t = target->pDisp->vModelPos;
    for (int z = 0; z < BATTLE_GRID; ++z)
        for (int x = 0; x < BATTLE_GRID; ++x) {
            const float cell[3] = {static_cast<float>(x), 0.0f, static_cast<float>(z)};
            // Each search starts from a fresh copy of the move map, so nothing an earlier search
            // left in the route map can affect it. One search runs per board cell, which makes
            // this a costly call.
            std::memcpy(g_Battle.RouteMap(), g_Battle.MoveMap(), sizeof g_Battle.m_anRouteGrid[0]);
            const float cost = g_Battle.SearchMoveRoute(unit, p, cell, 0);
            if (cost < 0.0f) continue;
            const float d = GetDistance2D(cell[0], cell[2], t[0], t[2]);
            // For a target at (5, 5) the cells (4, 5) and (5, 4) are both 1 away; with costs 4 and
            // 3 the second wins. If the costs tie too, the cell scanned first stays.
            if (d < bestDist || (d == bestDist && cost < bestCost)) {
                bestDist = d, bestCost = cost;
                best[0] = cell[0], best[2] = cell[2];
            }
        }
    unit->vTravelEnd[0] = best[0];
    unit->vTravelEnd[1] = 0.0f;
    unit->vTravelEnd[2] = best[2];
}
