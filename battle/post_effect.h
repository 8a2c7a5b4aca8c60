// The post-effects a battle script arms for the running action (the battle's target-point
// motion: kind, step, duration in ms, rise speed and height limit in thousandths): 1 pull the
// targets in to the target cell, 2 blow them away, 3 knock them back along a lane, 5 break the
// floor at the target cell, 6 warp them to random free cells, 7 bring in the named summon of
// slot 16. AlgoMagic steps the armed one after each algorithm step; the kind returns to 0 when
// it is done.
#pragma once
#include "battle/battle_unit.h"
#include "platform/wintypes.h"

constexpr WORD POST_PULL_IN = 1;
constexpr WORD POST_BLOW_AWAY = 2;
constexpr WORD POST_KNOCK_BACK = 3;
constexpr WORD POST_FLOOR_BREAK = 5;
constexpr WORD POST_RANDOM_WARP = 6;
constexpr WORD POST_NAMED_SUMMON = 7;
constexpr WORD POST_STEP_DONE = 0xFFFF;
constexpr WORD UNIT2_POST_IMMOVABLE = 0x0100; // second flags: post-effects leave the unit alone
constexpr float POST_LANE_LENGTH = 5.0f;
constexpr int POST_WARP_EFFECT = 2; // the system warp effect

// Arms a post-effect (the script's CALLC 9 does the same).
void ArmPostEffect(WORD kind, int32_t durationMs, int32_t riseSpeed, int32_t heightLimit);
void RunPostEffect(SBtObjWork* unit);
