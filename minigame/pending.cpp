#include "minigame/pending.h"

// fish record book
void RunFishBook(int, int) {}

// texture rebuilds after a device reset
void RebuildRouletteTextures() {}
void RebuildSlotMachineTextures() {}
void RebuildBlackjackTextures() {}
void RebuildFishingTextures() {}
void RebuildPokerTextures() {}

// map minigame
void CallMapGameDrawHook() {}
