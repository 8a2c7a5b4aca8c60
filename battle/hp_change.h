// HP, EP and CP changes of battle units: the status change, the gauges, the floating numbers,
// the S-break buttons and the CP effect at each new hundred.
#pragma once
#include "battle/battle_unit.h"
#include "platform/wintypes.h"

void AddHP(SBtObjWork* unit, DWORD amount);
void ShowHPChange(SBtObjWork* unit, int delta, DWORD old);
void AddEP(SBtObjWork* unit, WORD amount);
void ShowEPChange(SBtObjWork* unit, int delta, WORD old);
// raw: the amount as given; else the art cost after the wearer's quartz.
void SubEP(SBtObjWork* unit, WORD amount, bool raw);
void AddCP(SBtObjWork* unit, WORD amount);
void AddCPShow(SBtObjWork* unit, WORD amount, bool show);
void SubCP(SBtObjWork* unit, WORD amount, bool show);
