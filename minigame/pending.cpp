#include "minigame/pending.h"

// texture rebuilds after a device reset
void RebuildRouletteTextures() {}
void RebuildSlotMachineTextures() {}
void RebuildBlackjackTextures() {}
void RebuildPokerTextures() {}
