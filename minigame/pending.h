// Least bodies of the minigame services that the core, field and script code call. Each line
// goes when the real service lands.
#pragma once

// texture rebuilds after a device reset (nothing while the game is not running)
void RebuildRouletteTextures();
void RebuildSlotMachineTextures();
void RebuildBlackjackTextures();
void RebuildPokerTextures();

// minigame entry points of the system command (each logs and returns as a refused start)
void RunRoulette();
void RunSlotMachine(int machine);
void RunBlackjack();
void RunPoker();
