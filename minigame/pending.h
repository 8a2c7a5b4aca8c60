// Least bodies of the minigame services that the core and field code call. Each line goes when
// the real service lands.
#pragma once

// fish record book
void RunFishBook(int x, int y);

// texture rebuild after a device reset (nothing while the game is not running)
void RebuildFishingTextures();

// map minigame
void CallMapGameDrawHook();

// minigame entry points of the system command (each logs and returns as a refused start)
// spot, the angler's place and direction, the place of the fishing spot; true when a fish was
// caught
bool RunFishing(unsigned char spot, float x, float y, float z, unsigned short direction,
                float placeX, float placeY, float placeZ);
void RunMapGame();
