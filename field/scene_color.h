// Scene colour, map fade and screen filters: the timed states that modulate the frame draw.
// The scene colour (float RGBA) is multiplied into the map model, the map objects, the sky and
// the blob shadows, its alpha at 0 hiding the map; the map fade fades that alpha or dims the map
// brightness to 40 %; the frame feedback draws the previous frame over the new one; the Gradate
// copy is a reduced copy of the frame for effects that sample the screen. Times are ms of the
// frame timer's clock.
#pragma once
#include "platform/wintypes.h"
#include <cstdint>

struct SColorChange {
    float from[4];
    float to[4];
    uint32_t dwStart;
    uint32_t dwDuration; // 0: idle
};

struct SMapFade {
    uint8_t byMode;  // 0 scene-colour alpha, 1 brightness, 0xff after a brightness fade-in
    uint8_t byPhase; // 0 idle, 1 fading out, 2 fading in
    float fRate;     // per ms
    float fElapsed;  // ms
};

struct SScreenTint {
    uint8_t byOn;
    uint8_t byShown; // set after the first present while on
    uint8_t byKind;  // 0 plain, 1 zoom
    int32_t nZoom;   // virtual pixels
    float fRate;     // per ms
    float fLevel;    // 0..1
    uint32_t dwMode; // bit 0x04 additive
};

extern float g_SceneColor[4];
extern SColorChange g_SceneColorChange;
extern float g_SubColor[4];
extern SColorChange g_SubColorChange;
extern float g_fMapBrightness;
extern SMapFade g_MapFade;
extern SScreenTint g_ScreenTint;
extern uint8_t g_TintColor[4]; // alpha, red, green, blue
extern BYTE g_bGradateOn;
extern BYTE g_bSceneToTarget;

// Everything as at program start.
void InitSceneColor();

float* GetSceneColor(float out[4]);
float GetSceneAlpha();
float GetMapBrightness();
void StartSceneColor(float r, float g, float b, float a, uint32_t ms);
void UpdateSceneColor();
bool IsSceneColorChanging();
void StartSubColor(float r, float g, float b, uint32_t ms);
void UpdateSubColor();

void ResetMapFade();
// A mode-1 fade-out of 0 ms sets the brightness to 0.4 at once.
void StartMapFadeOut(uint8_t reserved, uint8_t mode, uint32_t ms);
void StartMapFadeIn(uint32_t ms);
void UpdateMapFade(float ms);

void StartScreenTint(uint32_t ms, uint32_t color, uint32_t mode, uint8_t kind, int32_t zoom);
void EndScreenTint(uint32_t ms);
void UpdateScreenTint(float ms);
void DrawScreenTint();
// The frame draw after each present.
void MarkScreenTintShown();
bool IsScreenTintOn();

void EnableGradate();
void DisableGradate();
void UpdateGradateTexture();
void DrawGradateEffects();
void BuildBlurTexture();
void DrawBlurOverlay();
void DrawReflectionPass();
