#include "minigame/pending.h"
