// Least bodies of the minigame services that the core and field code call. Each line goes when
// the real service lands.
#pragma once

// fish record book
void RunFishBook(int x, int y);

// texture rebuilds after a device reset (nothing while the game is not running)
void RebuildRouletteTextures();
void RebuildSlotMachineTextures();
void RebuildBlackjackTextures();
void RebuildFishingTextures();
void RebuildPokerTextures();

// map minigame
void CallMapGameDrawHook();
