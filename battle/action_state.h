// The unit action states: the state setter, the handlers of idle, aria and charge, death, move,
// retreat, running away, waiting, the pause after acting and motion 8; DieInit; the retargeting
// of a prepared craft; stopping a unit's action. The battle loop calls StepUnitAction (the
// dispatcher) for every unit once per frame.
#pragma once
#include "battle/battle_unit.h"
#include "platform/wintypes.h"

constexpr WORD ACT_STATE_IDLE = 0;
constexpr WORD ACT_STATE_MOVE = 2;
constexpr WORD ACT_STATE_DAMAGE = 3;
constexpr WORD ACT_STATE_ARIA = 6;
constexpr WORD ACT_STATE_CHARGE = 8;
constexpr WORD ACT_STATE_DEATH = 12;
constexpr WORD ACT_STATE_RETREAT = 19;
constexpr WORD ACT_STATE_RETREATED = 20;
constexpr WORD ACT_STATE_RUN_AWAY = 21;
constexpr WORD ACT_STATE_WAIT = 22;
constexpr WORD ACT_STATE_MOTION8 = 23;
constexpr WORD ACT_STATE_AFTER = 24;
constexpr WORD ALGO_STEP_INTERRUPTED = 100; // set by a hit while casting
constexpr WORD QUARTZ_DRAIN_ON_KILL = 728;

void SetActionState(WORD state, SBtObjWork* unit);

int IdleState(SBtObjWork* unit);
int AlgoAriaMagic(SBtObjWork* unit);
int DeathState(SBtObjWork* unit);
int MoveState(SBtObjWork* unit);
int RetreatState(SBtObjWork* unit);
int RunAwayState(SBtObjWork* unit);
int WaitState(SBtObjWork* unit);
int AfterActionState(SBtObjWork* unit);
// Whether the unit's script block is idle.
int Motion8State(SBtObjWork* unit);

void DieInit(SBtObjWork* unit);
void StartRunAway(SBtObjWork* unit);
void StopUnitAction(SBtObjWork* unit, bool reset);
void CheckCraftTarget(SBtObjWork* unit);
bool ReselectCraftTarget(SBtObjWork* unit, int flag);
