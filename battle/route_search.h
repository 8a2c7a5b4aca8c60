// Route search on the 17 x 17 battle board: the move map (where a unit may stand and how far it
// may go), the breadth-first labels of the reachable cells, the greedy route descent of at most
// 64 points, and the placement questions of the commands, the AI and the battle scripts
// (approach, reach, safe and reappearance cells). The methods live on CBattle (battle.h); this
// header holds the cell codes and the position helpers they share.
#pragma once
#include "battle/battle.h"
#include "battle/battle_unit.h"

// Move-map cell codes; 1 and above are flood labels in the order of discovery.
constexpr int32_t CELL_FREE = -4;      // free, not yet flooded
constexpr int32_t CELL_BLOCKED = -3;   // blocked by the map hit; the origin while flooding
constexpr int32_t CELL_TOO_CLOSE = -5; // too close to a blocked cell or the edge for the unit
constexpr int32_t CELL_TARGET = -2;    // inside the target unit's circle
constexpr int32_t CELL_OCCUPIED = -1;  // beyond MOV, or inside another unit's circle
constexpr int32_t CELL_ORIGIN = 0;

constexpr int BT_FLOOD_QUEUE = 128;
constexpr float BT_ROUTE_NONE = -1.0f;

inline bool IsOnBoard(int x, int z) {
    return x >= 0 && x < BATTLE_GRID && z >= 0 && z < BATTLE_GRID;
}
// The unit's board position (its display record's position).
inline const float* UnitPos(const SBtObjWork* u) {
    return u->pDisp->vPos;
}
// Moves the unit's display and model position.
// Positions stay within +-BT_WORLD_LIMIT (a NaN becomes 0).
constexpr float BT_WORLD_LIMIT = 10000.0f;
void SetUnitPos(SBtObjWork* u, float x, float y, float z);
// The 2-D distance from (x, z) to the unit's position is at most radius + its size.
bool IsUnitWithin(const SBtObjWork* unit, float x, float z, float radius);
// Whether the unit is on the other side of the actor's.
bool IsOpposingUnit(const SBtObjWork* actor, const SBtObjWork* unit);
