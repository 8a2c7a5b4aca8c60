#include "field/pending.h"

// map fade
void ResetMapFade() {}

// map objects
void InitMapObjects() {}
void ReleaseMapObjects(int) {}

// camera
void InitCameraTransform() {}
CCamera g_Camera;
void CCamera::SelectParam(void*) {}

// map cache
void CMapCache::ReleaseAll() {}

// lights
void InitLantern() {}

void DrawFrame(int, int) {}
