// Least bodies of the minigame services that the core and field code call. Each line goes when
// the real service lands.
#pragma once

// fish record book
void RunFishBook(int x, int y);

// texture rebuild after a device reset (nothing while the game is not running)
void RebuildFishingTextures();

// map minigame
void CallMapGameDrawHook();
