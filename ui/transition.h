// Scene transitions on the captured picture of the old scene (zoom blur, wave swirl, vortex
// warp) and the encounter transition (the picture on a breaking model over a vignette), all
// kinds of the screen fade. The scene transition kind of g_FadeWork chooses the effect.
#pragma once
#include "platform/wintypes.h"

class CObjFile;
class CObjFrame;

constexpr float ENCOUNT_FRAMES_PER_MS = 0.06f;
constexpr int TRANSITION_GRID = 40; // cells per side of the swirl and warp grid

void StartSceneFadeOut();
void StartSceneFadeIn(float seconds);
void StartSwirlFadeOut(float seconds);
void StartZoomFadeOut(float seconds);
void StartWarpFadeOut();
void StartWarpFadeIn();
void DrawZoomFade(int level);
void DrawSwirlFade(float level);
void DrawWarpFade(float level);

void EncountTestReload();
void EncountTestInit();
void ReleaseEncountResources();
void ReleaseFadeResources();
void ReleaseEncountMesh();
void StartEncountTestFadeOut();
void StartEncountTestFadeIn();
// Advances the mesh time; true when it has reached the target.
bool UpdateEncountAnimation(float ms);
void ResetEncountMesh(float angle);
void SetEncountMeshTexture(float angle, CObjFrame* frame);
void DrawEncountFade();
