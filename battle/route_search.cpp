/*
 * Works out where a battle unit may stand and walk on the board. PrepareMoveMap codes the cells of
 * the move map as scenery, too tight, occupied or free, and LabelMoveMap floods the free ones with
 * rising labels from the unit's cell. SearchMoveRoute follows those labels down to 0 in the route
 * map, a copy made by CanReachPoint or FindApproachCell, and stores the path in the unit for
 * NextRoutePoint and RouteTurnAngle. The choices of approach, flight and random cells build on
 * this and need a flooded move map, which FindSafeTarget and FindSafeCell prepare themselves.
 */
#include "battle/route_search.h"

#include "battle/condition.h"
#include "battle/hit_delay.h"
#include "core/common.h"
#include "core/system.h"
#include "render/vec_math.h"
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int kCells = BATTLE_GRID_CELLS;

// Cells lie row by row along z, so (3, 2) is index 2 * 17 + 3 = 37. Nothing is checked here: the
// point must already be known to be on the board.
inline int Cell(int x, int z) {
    return z * BATTLE_GRID + x;
}

// The neighbours a route step scans, in the order that breaks ties.
constexpr int kRouteStep[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0},
                                  {1, 0},   {-1, 1}, {0, 1},  {1, 1}};
// The neighbours the flood visits, in order.
constexpr int kFloodStep[4][2] = {{-1, 0}, {0, 1}, {1, 0}, {0, -1}};

// For a party unit the enemies carry SIDE_ENEMY, for any other unit they carry SIDE_PARTY. A unit
// with neither flag is therefore nobody's enemy, though party units are enemies to it.
bool IsEnemyOf(const SBtObjWork* unit, const SBtObjWork* other) {
    WORD side = (unit->wFlags & SIDE_PARTY) ? SIDE_ENEMY : SIDE_PARTY;
    return other->wFlags & side;
}

} // namespace

void SetUnitPos(SBtObjWork* u, float x, float y, float z) {
    if (!u || !u->pDisp) return;
    // Scripts may name any point; the board's rules cast positions to cells.
    auto sane = [](float v) { return v == v ? std::clamp(v, -BT_WORLD_LIMIT, BT_WORLD_LIMIT) : 0.0f; };
    // The clamp keeps later casts of a position to int in range. A NaN has to be caught by v == v,
    // because std::clamp would let it through.
    x = sane(x), y = sane(y), z = sane(z);
    SBtDispWork* d = u->pDisp;
    d->vPos[0] = d->vModelPos[0] = x;
    d->vPos[1] = d->vModelPos[1] = y;
    d->vPos[2] = d->vModelPos[2] = z;
}

bool IsUnitWithin(const SBtObjWork* unit, float x, float z, float radius) {
    if (!unit || !unit->pDisp) return false;
    const float* p = UnitPos(unit);
    return GetDistance2D(x, z, p[0], p[2]) <= radius + unit->fRadius;
}

bool IsOpposingUnit(const SBtObjWork* actor, const SBtObjWork* unit) {
    return IsEnemyOf(actor, unit);
}

void CBattle::ResetBoardState() {
    std::memset(m_anThreatMap, 0, sizeof m_anThreatMap);
    ClearHighlightCells();
    // (-1, -1) marks an empty slot, since (0, 0) is a real cell of the board.
    for (auto& c : m_Circle.anCell)
        c[0] = c[1] = -1;
    m_Circle.nCount = 0;
    for (auto& c : m_BreakCells.anCell)
        c[0] = c[1] = -1;
    m_BreakCells.nCount = 0;
    for (SBtObjWork*& u : m_apHighlightUnit)
        u = nullptr;
    for (SBtObjWork*& u : m_Candidates.apUnit)
        u = nullptr;
    m_Candidates.wCount = 0;
    m_nLastTargetable = -1;
    m_anPrevCursorCell[0] = m_anPrevCursorCell[1] = -1;
}

// With flood, reachable cells end up with labels from 1 and unreachable ones keep CELL_FREE.
// Without it the free cells become 0, because IsCellBlocked takes CELL_FREE as closed. Such an
// unlabelled map can tell where the unit may stand, but SearchMoveRoute finds no route to another
// cell in it, as a destination needs a positive value.
void CBattle::PrepareMoveMap(SBtObjWork* unit, bool flood, bool limit) {
    int32_t* move = MoveMap();
    std::memset(m_anRouteGrid, 0, sizeof m_anRouteGrid);
    for (int i = 0; i < kCells; ++i)
        move[i] = m_MapHit.abyCell[i] ? CELL_BLOCKED : CELL_FREE;
    BuildMoveMap(unit, nullptr, move, limit);
    if (flood) {
        const float* p = UnitPos(unit);
        LabelMoveMap(static_cast<int>(p[0]), static_cast<int>(p[2]));
    } else {
        for (int i = 0; i < kCells; ++i)
            if (move[i] == CELL_FREE) move[i] = CELL_ORIGIN;
    }
}

// Closes the cells the unit cannot use, working over what the map already holds: free cells and
// flood labels that pass the tests stay as they are, which lets FindApproachCell run this on a
// labelled copy. Later passes skip the scenery and edge marks, while the target pass overwrites
// CELL_OCCUPIED, so the order of the passes matters.
void CBattle::BuildMoveMap(const SBtObjWork* unit, const SBtObjWork* target, int32_t* map,
                           bool limit) {
    const float r = unit->fRadius;
    // Squared to compare with GetDistanceSq2D. A radius of 1 gives 2.25: the eight neighbours of a
    // blocked cell, at squared distances 1 and 2, are too close, and a cell two steps away, at 4,
    // is not.
    const float c = (r + 0.5f) * (r + 0.5f);
    // Too close to the scenery.
    for (int bz = 0; bz < BATTLE_GRID; ++bz) {
        for (int bx = 0; bx < BATTLE_GRID; ++bx) {
            // Only CELL_BLOCKED cells spread a margin. If the CELL_TOO_CLOSE cells written below
            // did so too, the margin would creep on across the board.
            if (map[Cell(bx, bz)] != CELL_BLOCKED) continue;
            for (int z = 0; z < BATTLE_GRID; ++z)
                for (int x = 0; x < BATTLE_GRID; ++x) {
                    int32_t& v = map[Cell(x, z)];
                    if (v == CELL_BLOCKED) continue;
                    if (GetDistanceSq2D(static_cast<float>(x), static_cast<float>(z),
                                        static_cast<float>(bx), static_cast<float>(bz)) < c)
                        v = CELL_TOO_CLOSE;
                }
        }
    }
    // Too close to the edge.
    for (int z = 0; z < BATTLE_GRID; ++z) {
        for (int x = 0; x < BATTLE_GRID; ++x) {
            int32_t& v = map[Cell(x, z)];
            if (v == CELL_BLOCKED || v == CELL_TOO_CLOSE) continue;
            const float fx = static_cast<float>(x), fz = static_cast<float>(z);
            // The edge acts as a ring of blocked cells at -1 and 17, corners included. With a
            // radius of 1, column 0 lies 1 from the ring and is closed; column 1, at a squared
            // distance of 4, stays open.
            for (int k = -1; k <= BATTLE_GRID; ++k) {
                const float fk = static_cast<float>(k);
                if (GetDistanceSq2D(fx, fz, -1.0f, fk) < c ||
                    GetDistanceSq2D(fx, fz, 17.0f, fk) < c ||
                    GetDistanceSq2D(fx, fz, fk, -1.0f) < c ||
                    GetDistanceSq2D(fx, fz, fk, 17.0f) < c) {
                    v = CELL_TOO_CLOSE;
                    break;
                }
            }
        }
    }
    // Beyond MOV, or taken by another unit.
    const float m = GetUnitMOV(unit);
    const float* p = UnitPos(unit);
    for (int z = 0; z < BATTLE_GRID; ++z) {
        for (int x = 0; x < BATTLE_GRID; ++x) {
            int32_t& v = map[Cell(x, z)];
            if (v == CELL_BLOCKED || v == CELL_TOO_CLOSE) continue;
            // MOV limits the straight distance from the unit, not the length of the route. With
            // MOV 5 a cell 3 across and 4 down is just allowed, since 25 is not greater than 25.
            if (limit &&
                GetDistanceSq2D(static_cast<float>(x), static_cast<float>(z), p[0], p[2]) > m * m)
                v = CELL_OCCUPIED;
            for (int o = BT_SIDE_UNITS - 1; o >= 0; --o) {
                const SBtObjWork* other = &ChrWork[o];
                if (other == unit || !IsUnitPresent(*other)) continue;
                if (IsCellNearUnit(unit, other, x, z)) {
                    v = CELL_OCCUPIED;
                    break;
                }
            }
        }
    }
    // The target's circle gets its own code over CELL_OCCUPIED, even beyond MOV. IsCellBlocked
    // treats that code as open, whereas SearchMoveRoute refuses it as a destination.
    if (target) {
        for (int z = 0; z < BATTLE_GRID; ++z)
            for (int x = 0; x < BATTLE_GRID; ++x) {
                int32_t& v = map[Cell(x, z)];
                if (v == CELL_BLOCKED || v == CELL_TOO_CLOSE) continue;
                if (IsCellNearUnit(unit, target, x, z)) v = CELL_TARGET;
            }
    }
    // Written last, because the passes above may have closed the unit's own cell and a route
    // descent has to end on this 0.
    const int ox = static_cast<int>(p[0]), oz = static_cast<int>(p[2]);
    if (IsOnBoard(ox, oz)) map[Cell(ox, oz)] = CELL_ORIGIN;
}

bool CBattle::IsCellNearUnit(const SBtObjWork* self, const SBtObjWork* other, int x, int z) {
    if (!other || !other->pDisp) return false;
    if ((other->pDisp->wDispFlags & DISP_VANISHED) || (other->wFlags2 & UNIT2_VANISHED))
        return false;
    const float* place =
        (other->wFlags2 & UNIT2_AT_DESTINATION) ? other->vTravelEnd : UnitPos(other);
    float radius = other->fRadius + (self ? self->fRadius : 0.0f);
    return GetDistance2D(static_cast<float>(x), static_cast<float>(z), place[0], place[2]) <=
           radius;
}

// Breadth-first flood over CELL_FREE. The label rises once per cell taken from the queue, not per
// step of distance: the open neighbours of the origin all get 1, those first found from the next
// cell get 2, and so on. A cell's label is thus greater than that of the cell it was found from,
// which gives SearchMoveRoute a falling path to 0 as long as no cell on it is closed afterwards.
void CBattle::LabelMoveMap(int x0, int z0) {
    if (!IsOnBoard(x0, z0)) return;
    int32_t* move = MoveMap();
    int32_t& origin = move[Cell(x0, z0)];
    // Keeps the flood from labelling the origin itself when that cell starts as CELL_FREE, as it
    // does in FindSafeCell.
    origin = CELL_BLOCKED;
    int32_t label = 1;
    SHORT queue[BT_FLOOD_QUEUE][2];
    int head = 0, count = 0;
    int x = x0, z = z0;
    for (;;) {
        for (const auto& s : kFloodStep) {
            const int nx = x + s[0], nz = z + s[1];
            if (!IsOnBoard(nx, nz) || move[Cell(nx, nz)] != CELL_FREE) continue;
            // A full queue ends the flood early. Cells labelled so far stay usable, and the rest
            // count as unreachable.
            if (count == BT_FLOOD_QUEUE) {
                DebugTrace("戦闘ルート検索オーバー");
                // The origin is the unit's own cell: it must not stay blocked.
                origin = CELL_ORIGIN;
                return;
            }
            // The queue is a ring: with head 120 and 10 cells waiting, the next entry goes to 130
            // % 128 = 2.
            const int tail = (head + count) % BT_FLOOD_QUEUE;
            queue[tail][0] = static_cast<SHORT>(nx);
            queue[tail][1] = static_cast<SHORT>(nz);
            ++count;
            move[Cell(nx, nz)] = label;
        }
        if (count == 0) {
            origin = CELL_ORIGIN;
            return;
        }
        x = queue[head][0];
        z = queue[head][1];
        head = (head + 1) % BT_FLOOD_QUEUE;
        --count;
        ++label;
    }
}

// Traces the route backwards, from the destination to the cell valued 0, each time taking the
// neighbour with the lowest value. The points are therefore stored destination first and origin
// last. Apart from the test for equal positions, from plays no part: the route starts at whatever
// cell the route map holds as 0. Returns a cost of 0 or more, or BT_ROUTE_NONE, and overwrites the
// unit's earlier route either way.
float CBattle::SearchMoveRoute(SBtObjWork* unit, const float from[3], const float to[3], int) {
    const int32_t* map = RouteMap();
    const int tx = static_cast<int>(to[0]), tz = static_cast<int>(to[2]);
    if (from[0] == to[0] && from[2] == to[2]) {
        unit->anRoute[0][0] = static_cast<SHORT>(tx);
        unit->anRoute[0][1] = static_cast<SHORT>(tz);
        unit->nRouteCount = 0;
        return 0.0f;
    }
    for (auto& p : unit->anRoute)
        p[0] = p[1] = -1;
    unit->nRouteCount = 0;
    if (!IsOnBoard(tx, tz) || map[Cell(tx, tz)] <= 0) return BT_ROUTE_NONE;
    unit->anRoute[0][0] = static_cast<SHORT>(tx);
    unit->anRoute[0][1] = static_cast<SHORT>(tz);
    unit->nRouteCount = 1;
    int32_t best = 99999;
    int x = tx, z = tz;
    for (;;) {
        int cx = -1, cz = -1;
        for (const auto& s : kRouteStep) {
            const int nx = x + s[0], nz = z + s[1];
            if (!IsOnBoard(nx, nz)) continue;
            const int32_t v = map[Cell(nx, nz)];
            // best carries over from step to step, so the values must fall strictly and the walk
            // cannot circle. Among equal labels the first in kRouteStep wins.
            if (v < 0 || v >= best) continue;
            best = v;
            cx = nx, cz = nz;
            if (v == 0) break;
        }
        if (cx < 0) return BT_ROUTE_NONE;
        unit->anRoute[unit->nRouteCount][0] = static_cast<SHORT>(cx);
        unit->anRoute[unit->nRouteCount][1] = static_cast<SHORT>(cz);
        ++unit->nRouteCount;
        x = cx, z = cz;
        if (best == 0) {
            // A straight step adds 1 and a diagonal one 2, on top of a base of 1: one diagonal and
            // two straight steps cost 1 + 2 + 1 + 1 = 5.
            int32_t cost = 1;
            for (int i = 1; i < unit->nRouteCount; ++i) {
                const int dx = unit->anRoute[i][0] - unit->anRoute[i - 1][0];
                const int dz = unit->anRoute[i][1] - unit->anRoute[i - 1][1];
                cost += dx * dx + dz * dz;
            }
            return static_cast<float>(cost);
        }
        // Tested after the arrival check, so a route that reaches the origin with its last allowed
        // point still counts, while a longer one stops before another point is written.
        if (unit->nRouteCount >= BT_ROUTE_POINTS) {
            DebugTrace("SearchMoveRoute : スタックオーバー\n");
            return BT_ROUTE_NONE;
        }
    }
}

// Open cells are the origin, the flood labels and the target's circle. CELL_FREE counts as closed,
// so the map must have been flooded, or had its free cells set to 0, beforehand.
int CBattle::IsCellBlocked(int x, int z, const int32_t* map) {
    if (!IsOnBoard(x, z)) return 1;
    const int32_t v = map[Cell(x, z)];
    return v >= 0 || v == CELL_TARGET ? 0 : 1;
}

// Beyond the map code, the other units are tested at both their travel end and their present
// position, so a unit under way blocks both places. Unless excludeSelf is set, the unit's own
// circle blocks points near it as well.
bool CBattle::CanStandAt(const SBtObjWork* unit, const float point[3], bool excludeSelf) {
    if (IsCellBlocked(static_cast<int>(point[0]), static_cast<int>(point[2]), MoveMap()))
        return false;
    for (int o = BT_SIDE_UNITS - 1; o >= 0; --o) {
        const SBtObjWork* other = &ChrWork[o];
        if (!IsUnitPresent(*other) || (excludeSelf && other == unit)) continue;
        const float sum = unit->fRadius + other->fRadius;
        const float* d = other->vTravelEnd;
        const float* p = UnitPos(other);
        if (GetDistance(point[0], point[1], point[2], d[0], d[1], d[2]) < sum ||
            GetDistance(point[0], point[1], point[2], p[0], p[1], p[2]) < sum)
            return false;
    }
    return true;
}

// Replaces the unit's stored route with the one to point, even when the caller only wants the
// answer.
bool CBattle::CanReachPoint(SBtObjWork* unit, const float point[3]) {
    std::memcpy(RouteMap(), MoveMap(), sizeof m_anRouteGrid[0]);
    return SearchMoveRoute(unit, UnitPos(unit), point, 0) >= 0.0f;
}

namespace {
// The cells of a map scan z 16 down to 0, x 16 down to 0; all cells without a map.
int CollectCells(const int32_t* openIn, SHORT out[][2]) {
    // out must hold kCells entries, because without a map all 289 cells are listed. The callers
    // read the list backwards, so their candidates come in rising z, then rising x, and equal
    // costs go to the lowest.
    int n = 0;
    for (int z = BATTLE_GRID - 1; z >= 0; --z)
        for (int x = BATTLE_GRID - 1; x >= 0; --x) {
            if (openIn && CBattle::IsCellBlocked(x, z, openIn)) continue;
            out[n][0] = static_cast<SHORT>(x);
            out[n][1] = static_cast<SHORT>(z);
            ++n;
        }
    return n;
}
} // namespace

// The first kept cell (in order) with the lowest route cost; its route stays the unit's.
static bool PickCheapestCell(CBattle& b, SBtObjWork* unit, const SHORT kept[][2], int n,
                             float out[3]) {
    // Higher than a route can cost: 64 points make at most 63 diagonal steps, so 1 + 63 * 2 = 127.
    float best = 9999.0f;
    int win = -1;
    for (int i = 0; i < n; ++i) {
        const float to[3] = {static_cast<float>(kept[i][0]), 0.0f, static_cast<float>(kept[i][1])};
        const float cost = b.SearchMoveRoute(unit, UnitPos(unit), to, 0);
        if (cost != BT_ROUTE_NONE && cost < best) {
            best = cost;
            win = i;
        }
    }
    if (win < 0) return false;
    const float to[3] = {static_cast<float>(kept[win][0]), 0.0f, static_cast<float>(kept[win][1])};
    // The trials above kept replacing the unit's route, so the winner is searched once more to
    // leave its route stored.
    b.SearchMoveRoute(unit, UnitPos(unit), to, 0);
    out[0] = to[0], out[1] = 0.0f, out[2] = to[2];
    return true;
}

// Finds the cheapest cell from which the unit's action reaches the target; out is untouched if
// there is none. The move map must be flooded already, and the target's circle is marked in the
// copy only. IsUnitWithin adds the target's radius, so with a reach of 3 and a radius of 1 a cell
// 4 away from its centre will do.
bool CBattle::FindApproachCell(SBtObjWork* unit, const SBtObjWork* target, float out[3]) {
    if (!unit || !target) return false;
    std::memcpy(RouteMap(), MoveMap(), sizeof m_anRouteGrid[0]);
    BuildMoveMap(unit, target, RouteMap(), true);
    SHORT cells[kCells][2], kept[kCells][2];
    const int n = CollectCells(RouteMap(), cells);
    const float reach = GetActionReach(unit, false);
    int k = 0;
    for (int i = n - 1; i >= 0; --i)
        if (IsUnitWithin(target, cells[i][0], cells[i][1], reach)) {
            kept[k][0] = cells[i][0];
            kept[k][1] = cells[i][1];
            ++k;
        }
    return PickCheapestCell(*this, unit, kept, k, out);
}

// With directOnly this only answers whether the unit reaches the point from where it stands, and
// out is not written. Otherwise the route map is used as it stands, without a fresh copy of the
// move map. When useMoveMap is not 1 all cells are candidates, yet those without a label still
// fail in the route search.
bool CBattle::FindCellInReach(SBtObjWork* unit, const float target[3], int useMoveMap,
                              bool directOnly, float out[3]) {
    const float reach = GetActionReach(unit, false);
    const float* p = UnitPos(unit);
    if (directOnly) return GetDistance2D(p[0], p[2], target[0], target[2]) <= reach;
    SHORT cells[kCells][2], kept[kCells][2];
    const int n = CollectCells(useMoveMap == 1 ? RouteMap() : nullptr, cells);
    int k = 0;
    for (int i = n - 1; i >= 0; --i)
        if (GetDistance2D(cells[i][0], cells[i][1], target[0], target[2]) <= reach) {
            kept[k][0] = cells[i][0];
            kept[k][1] = cells[i][1];
            ++k;
        }
    return PickCheapestCell(*this, unit, kept, k, out);
}

bool CBattle::FindApproachCellLogged(SBtObjWork* unit, const SBtObjWork* target, float out[3]) {
    const bool ok = FindApproachCell(unit, target, out);
    DebugTrace("Pse %f %f\n", static_cast<double>(out[0]), static_cast<double>(out[2]));
    return ok;
}

// nRouteCount doubles as the index of the point being walked to. After a search that stored 3
// points, the calls give points 2, 1 and 0, origin first; the fourth returns false, with the count
// at -1 and vWalkTo on the unit itself. The height of vWalkTo is left alone while points remain.
bool CBattle::NextRoutePoint(SBtObjWork* unit) {
    --unit->nRouteCount;
    if (unit->nRouteCount < 0 || unit->nRouteCount >= BT_ROUTE_POINTS) {
        const float* p = UnitPos(unit);
        unit->vWalkTo[0] = p[0], unit->vWalkTo[1] = p[1], unit->vWalkTo[2] = p[2];
        unit->nRouteCount = -1;
        return false;
    }
    unit->vWalkTo[0] = unit->anRoute[unit->nRouteCount][0];
    unit->vWalkTo[2] = unit->anRoute[unit->nRouteCount][1];
    return true;
}

// Looks one point ahead: nRouteCount is the index of the point being walked to, so n - 1 is the
// one after it. On the last point the direction is to the move target if there is one, otherwise
// along the present walk. Without a route or a direction the facing is kept.
float CBattle::RouteTurnAngle(const SBtObjWork* unit) {
    const float current = unit->pDisp->fFacing;
    const int n = unit->nRouteCount;
    if (n < 0) return current;
    float dx, dz;
    const SBtObjWork* target =
        unit->wMoveTarget != BT_NO_UNIT ? GetBtlUnit(unit->wMoveTarget) : nullptr;
    if (n > 0 && n <= BT_ROUTE_POINTS) {
        dx = unit->anRoute[n - 1][0] - unit->vWalkTo[0];
        dz = unit->anRoute[n - 1][1] - unit->vWalkTo[2];
    } else if (target && target->pDisp) {
        dx = UnitPos(target)[0] - unit->vWalkTo[0];
        dz = UnitPos(target)[2] - unit->vWalkTo[2];
    } else {
        dx = unit->vWalkTo[0] - UnitPos(unit)[0];
        dz = unit->vWalkTo[2] - UnitPos(unit)[2];
    }
    if (dx == 0.0f && dz == 0.0f) return current;
    const BYTE side = target && FacingSideToTarget(unit) == 1 ? 1 : 0;
    return current + GetAngleDiff(current, GetAngle(dz, dx), side);
}

// Near enemies weigh most and several add up: an enemy at (3, 4) gives cell (0, 0) 578 - 25 = 553.
// Dead and vanished units do not count.
void CBattle::BuildThreatMap(const SBtObjWork* unit) {
    std::memset(m_anThreatMap, 0, sizeof m_anThreatMap);
    for (int z = BATTLE_GRID - 1; z >= 0; --z)
        for (int x = BATTLE_GRID - 1; x >= 0; --x)
            for (int o = 0; o < BT_SIDE_UNITS; ++o) {
                const SBtObjWork* other = &ChrWork[o];
                if (!IsUnitPresent(*other) || HasCondition(other, CONDITION_DEAD) ||
                    HasCondition(other, CONDITION_VANISH) || !IsEnemyOf(unit, other))
                    continue;
                const float* p = UnitPos(other);
                const float dx = p[0] - x, dz = p[2] - z;
                m_anThreatMap[Cell(x, z)] += 578 - static_cast<int32_t>(dz * dz + dx * dx);
            }
    // Taking off the lowest sum brings the least threatened cell to 0 and keeps the ranking of the
    // cells.
    int32_t least = m_anThreatMap[0];
    for (int32_t v : m_anThreatMap)
        least = v < least ? v : least;
    for (int32_t& v : m_anThreatMap)
        v -= least;
}

// Leaves vTravelEnd at the unit's position if no cell qualifies. Needs both the flooded move map
// and the threat map. The route left in the unit belongs to the last cell tried, not necessarily
// the chosen one, so walking there takes a new search.
void CBattle::PickSafestCell(SBtObjWork* unit, bool keepReach) {
    const float* p = UnitPos(unit);
    unit->vTravelEnd[0] = p[0], unit->vTravelEnd[1] = p[1], unit->vTravelEnd[2] = p[2];
    int32_t best = 999999;
    for (int z = 0; z < BATTLE_GRID; ++z)
        for (int x = 0; x < BATTLE_GRID; ++x) {
            const int32_t v = m_anThreatMap[Cell(x, z)];
            // This cheap test comes first because CanReachPoint copies a map and searches a route
            // each time.
            if (v >= best) continue;
            if (keepReach && GetActionReach(unit, false) <
                                 GetDistance2D(static_cast<float>(x), static_cast<float>(z),
                                               unit->anRemembered[0], unit->anRemembered[1]))
                continue;
            const float cell[3] = {static_cast<float>(x), 0.0f, static_cast<float>(z)};
            if (!CanReachPoint(unit, cell)) continue;
            unit->vTravelEnd[0] = cell[0];
            unit->vTravelEnd[2] = cell[2];
            best = v;
        }
}

// The return value is just the x of the destination; the whole point is in vTravelEnd.
float CBattle::FindSafeTarget(SBtObjWork* unit, bool keepReach) {
    PrepareMoveMap(unit, true, true);
    BuildThreatMap(unit);
    PickSafestCell(unit, keepReach);
    DebugTrace("安全 %d %d\n", static_cast<int>(unit->vTravelEnd[0]),
               static_cast<int>(unit->vTravelEnd[2]));
    return unit->vTravelEnd[0];
}

// Makes n / 4 random draws, repeats possible, drops about half by a coin toss and keeps the one
// with the lowest threat. 40 cells give 10 draws, of which about 5 count. With fewer than 4 cells
// nothing is drawn and vTravelEnd stays as it was. The move map must be flooded beforehand.
void CBattle::PickRandomMoveCell(SBtObjWork* unit) {
    SHORT cells[kCells][2];
    int n = 0;
    for (int z = 0; z < BATTLE_GRID; ++z)
        for (int x = 0; x < BATTLE_GRID; ++x) {
            const float cell[3] = {static_cast<float>(x), 0.0f, static_cast<float>(z)};
            if (!CanStandAt(unit, cell, true) || !CanReachPoint(unit, cell)) continue;
            cells[n][0] = static_cast<SHORT>(x);
            cells[n][1] = static_cast<SHORT>(z);
            ++n;
        }
    if (n == 0) return;
    const float* p = UnitPos(unit);
    float pick[3] = {p[0], p[1], p[2]};
    bool taken = false;
    int32_t best = 999999;
    for (int i = 0; i < n / 4; ++i) {
        const int k = Random() % n;
        const float x = cells[k][0], z = cells[k][1];
        if ((x == p[0] && z == p[2]) || !(Random() & 1)) continue;
        const int32_t v = m_anThreatMap[Cell(cells[k][0], cells[k][1])];
        if (v >= best) continue;
        best = v;
        pick[0] = x, pick[1] = 0.0f, pick[2] = z;
        taken = true;
    }
    if (taken) {
        unit->vTravelEnd[0] = pick[0];
        unit->vTravelEnd[1] = pick[1];
        unit->vTravelEnd[2] = pick[2];
    }
}

// Moves the unit at once to the cell with the lowest label where it can stand. Its own cell,
// valued 0, wins if it lies on the board and no other unit overlaps it.
bool CBattle::FindSafeCell(SBtObjWork* unit) {
    PrepareMoveMap(unit, true, false);
    int32_t* move = MoveMap();
    // The second flood runs over the bare scenery, so it passes through occupied cells and narrow
    // gaps. BuildMoveMap comes after it and closes the cells unfit for standing, while the others
    // keep their labels.
    for (int i = 0; i < kCells; ++i)
        move[i] = m_MapHit.abyCell[i] ? CELL_BLOCKED : CELL_FREE;
    const float* p = UnitPos(unit);
    LabelMoveMap(static_cast<int>(p[0]), static_cast<int>(p[2]));
    BuildMoveMap(unit, nullptr, move, false);
    int32_t best = 9999;
    int bx = -1, bz = -1;
    for (int z = BATTLE_GRID - 1; z >= 0; --z)
        for (int x = BATTLE_GRID - 1; x >= 0; --x) {
            const float cell[3] = {static_cast<float>(x), 0.0f, static_cast<float>(z)};
            if (!CanStandAt(unit, cell, true)) continue;
            const int32_t v = move[Cell(x, z)];
            if (v < best) {
                best = v;
                bx = x, bz = z;
            }
        }
    if (best == 9999) return false;
    SetUnitPos(unit, static_cast<float>(bx), p[1], static_cast<float>(bz));
    return true;
}

void CBattle::ClearHighlightCells() {
    for (auto& c : m_Area.anCell)
        c[0] = c[1] = -1;
    m_Area.nCount = 0;
}

// The list of units ends at its first null entry, so later entries are not looked at.
void CBattle::HighlightUnitCells() {
    ClearHighlightCells();
    for (const SBtObjWork* u : m_apHighlightUnit) {
        if (!u) break;
        for (int z = 0; z < BATTLE_GRID; ++z)
            for (int x = 0; x < BATTLE_GRID; ++x)
                if (IsCellNearUnit(nullptr, u, x, z)) AddAreaCell(x, z);
    }
}
