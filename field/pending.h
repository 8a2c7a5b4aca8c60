// Least bodies of field services that start-up and the device rebuild call and that are not
// built yet. Each line goes when the real service lands.
#pragma once
#include "platform/wintypes.h"

// map fade
void ResetMapFade();

// map objects
void InitMapObjects();
void ReleaseMapObjects(int mode);

// camera
void InitCameraTransform();
class CCamera {
  public:
    void SelectParam(void* param); // the camera parameter record of the game-state block
};
extern CCamera g_Camera;

// map cache
class CMapCache {
  public:
    static void ReleaseAll();
};

// lights
void InitLantern();

// frame draw: the scene of a frame (flags 0: no overlays, windows or pointer; no present)
void DrawFrame(int flags, int present);
