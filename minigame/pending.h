// Least bodies of the minigame services that the core and field code call. Each line goes when
// the real service lands.
#pragma once

// texture rebuilds after a device reset (nothing while the game is not running)
void RebuildRouletteTextures();
void RebuildSlotMachineTextures();
void RebuildBlackjackTextures();
void RebuildPokerTextures();
