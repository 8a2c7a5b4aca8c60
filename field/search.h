// The talk target and the encounter search of every update step.
#pragma once
#include "core/game_state.h"

constexpr int TALK_NONE = 255;
constexpr int QUARTZ_NO_ENCOUNTER = 723;

// 0-127 the character record to talk to, 128 + n actor trigger n, 255 nothing.
int SearchActionTarget();
// The character record of the monster symbol touching the party, 255 none.
int SearchEncountSymbol();
