// The screen fade (colour fades, the cross-fade from a captured frame and the scene-transition
// effects, one global fade work) and the letterbox (two black bars for scripted scenes). Every
// loop steps both once per frame and draws them at fixed places of its frame.
#pragma once
#include "platform/wintypes.h"

struct IDirect3DTexture8;
class CObjFile;

enum : BYTE {
    FADE_STATE_IDLE = 0,
    FADE_STATE_IN = 1,
    FADE_STATE_HELD = 2,
    FADE_STATE_OUT = 3,
};

enum : BYTE {
    FADE_KIND_COLOR = 0,
    FADE_KIND_CROSS = 1,
    FADE_KIND_ZOOM = 2,
    FADE_KIND_ENCOUNT_OUT = 16,
    FADE_KIND_ENCOUNT_IN = 17,
    FADE_KIND_WARP = 30,
    FADE_KIND_SWIRL = 31,
    FADE_KIND_NONE = 255,
};

struct SFadeWork {
    BYTE state;
    float letterboxAlpha; // 0-255
    BYTE kind;
    float level;         // 0 clear to 255 covered (0 to 1 for the warp)
    BYTE letterboxState; // 0 off, 1 rising, 2 shown, 3 falling
    DWORD colour;        // RGB of the colour fade
    float letterboxSpeed;
    BYTE sceneTransitionKind;
    float speed; // level change per ms
    int target;  // level at which a fade-out holds; end time of the encounter animation
    IDirect3DTexture8* pEncountBack;
    int meshAngle;
    CObjFile* pEncountMesh;
    BYTE meshShown;
    double meshTime;
};
extern SFadeWork g_FadeWork;

constexpr float LETTERBOX_SPEED = 0.51f; // alpha per ms: 500 ms to come or go

void InitFadeWork();
void FadeIn(float seconds, DWORD rgb);
void FadeOut(float seconds, int target, DWORD rgb);
void StartCrossFade(float seconds);
void StopFade();
bool IsFadeBusy();
bool IsFadingIn();
bool IsFadingOut();
void UpdateScreenFade(float ms);
// One step of the frame timer's step time.
void UpdateScreenFade();
void DrawScreenFade(int layer);
void DrawFadeColor(int alpha);
void DrawCrossFade(int alpha);
void SetScreenFadeLevel(int level);
float GetScreenFadeLevel();

void ResetLetterbox();
void ShowLetterbox(BYTE immediate);
void HideLetterbox();
void UpdateLetterbox(float ms);
// One step of the frame timer's step time.
void UpdateLetterbox();
void DrawLetterbox();
