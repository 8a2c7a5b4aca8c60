#include "minigame/pending.h"

// fish record book
void RunFishBook(int, int) {}

// texture rebuild after a device reset
void RebuildFishingTextures() {}

// map minigame
void CallMapGameDrawHook() {}
