// Screen geometry of battle units: the camera-facing quad of a unit's picture, its projected
// screen box, the on-screen test the camera and the cursor use, point picking, showing and
// hiding units with their linked parts, and units made see-through when they stand between the
// camera and the actor.
#pragma once

struct SBtObjWork;
struct SBtDispWork;
struct D3DXVECTOR3;
struct D3DXMATRIX;

// The camera-facing rotation of the current view (a turn about y), at a point.
void GetBtlBillboard(D3DXMATRIX* out, float x, float y, float z);
// The billboard quad's four world corners (top-left, top-right, bottom-right, bottom-left).
void BuildBtlUnitQuad(SBtDispWork* disp);
// Quads, screen boxes, centres and shadow positions of every unit in use, last to first.
void UpdateBtlUnitScreenBoxes();
// Zeroes the 16-byte screen box of every display record (battle set-up), so no box of the last
// battle answers a pick or an on-screen test before the first projection.
void ClearUnitStatusBlocks();
// False when the projected box leaves the screen's inner area (72 left, 24 right, 24 top, 120
// bottom of 640 x 480).
bool IsBtlUnitOnScreen(SBtDispWork* disp);
// 1 when the screen point (pixels) lies inside the unit's projected quad, else -1.
int HitBtlUnitQuad(SBtDispWork* disp, float x, float y);
// The unit whose quad holds the screen point, front to back by depth; -1 none.
int PickBtlUnit(float x, float y);

// The unit's point (its display position plus offset); the floor variant with y 0.
void GetBtlUnitPos(D3DXVECTOR3* out, SBtObjWork* unit);
void GetBtlUnitFloorPos(D3DXVECTOR3* out, SBtObjWork* unit);
void MeanTargetPoint(D3DXVECTOR3* out, SBtObjWork* unit, bool flat);
float UnitDistanceSq(const SBtObjWork* a, const SBtObjWork* b);

void ShowBtlUnit(int index, bool withMarks);
void HideBtlUnit(int index);
void SeeThroughUnitsBeforeCamera();
void RestoreSeeThroughUnits();
