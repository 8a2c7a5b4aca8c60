// Timed travels of a battle unit over the board: a ballistic jump, a turn on the spot, a walk or
// run along a searched route with footsteps, a straight slide, a knock-back push to the farthest
// open cell of eight directions, and an orbit around a point. A start operation fills the
// unit's travel fields and the duration (ms); the step operation runs once per frame on the
// battle's frame time until it reports the end.
#pragma once
#include "battle/battle_unit.h"
#include "platform/wintypes.h"

constexpr float BT_GRAVITY = 9.81f;
constexpr int BT_FOOTSTEP_EFFECT = 17;

// end null: a jump on the spot. The duration in ms; a destination above the height raises the
// height to it.
int32_t StartJump(SBtObjWork* unit, const float* end, float height, float gravityScale);
int32_t StartJumpBy(SBtObjWork* unit, const float offset[3], float height, float gravityScale);
int StepJump(SBtObjWork* unit, float gravityScale); // 1 running, 0 done
void StartTurn(SBtObjWork* unit, float angle, float degreesPerSecond);
int StepTurn(SBtObjWork* unit, bool eased); // 0 running, 1 done
void StartWalkTo(SBtObjWork* unit, const float point[3]);
// speed below 0: the unit's travel speed.
void StartRunToTarget(SBtObjWork* unit, float speed);
int StepWalk(SBtObjWork* unit); // 0 running, 1 arrived
void StartSlide(SBtObjWork* unit, float x, float y, float z, float speed);
int StepSlide(SBtObjWork* unit); // 0 running, 1 done
// duration -1: no knock-back; 0: the unit lands at once.
void StartKnockBack(SBtObjWork* unit, float angle, int cells, int32_t duration);
int StepKnockBack(SBtObjWork* unit); // 0 running, 1 done
int StartOrbit(SBtObjWork* unit, float cx, float cy, float cz, float total, float speed);
int StepOrbit(SBtObjWork* unit); // 1 done, else 0

void SetFacing(SBtObjWork* unit, float angle);
void TurnToward(SBtObjWork* unit, float x, float z);
// Without always a unit that cannot act keeps its facing.
void TurnToUnit(SBtObjWork* unit, int other, bool always);
