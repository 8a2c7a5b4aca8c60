#include "battle/battle_script_run.h"

void RegisterBtDisplayOps(OpHandler*) {}
