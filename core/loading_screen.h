// The loading screen of the long start-up and carry-over loads: two spinners, a caption and an
// animated loading picture chosen at random. It is drawn on the main thread: the loaders call
// LoadingScreenProgress between their steps, and a frame is drawn whenever 100 ms have passed.
// Nothing of the device, the texture cache or the state cache is touched from another thread.
#pragma once
#include "platform/d3d8.h"

constexpr int LOADING_PICTURE_COUNT = 9;
constexpr DWORD LOADING_FRAME_MS = 100;

// "C_LOAD00._CH" ... "C_LOAD07._CH", "C_LOAD11._CH": 256 x 256 A4R4G4B4, archive 0x20.
const char* GetLoadingPictureName(int index);

// Texture services the screen uses. Null entries: no picture is loaded; the system texture and
// the binding are the texture cache's.
struct SLoadingScreenTextures {
    // Loads a named 256 x 256 A4R4G4B4 picture of archive 0x20; false when it cannot.
    bool (*loadPicture)(const char* name, IDirect3DTexture8** out);
    void (*freePicture)(IDirect3DTexture8** texture);
    IDirect3DTexture8* (*systemTexture)(); // work texture 15
    void (*bind)(DWORD stage, IDirect3DTexture8* texture);
};
void SetLoadingScreenTextures(const SLoadingScreenTextures* textures);

class CLoadingTimer {
  public:
    // Picks the picture from the clock (reseeding the game's generator) and loads it.
    static bool Init();
    // Init, the extra draw callback (called with 0 at the start of every frame) and the clock.
    static void Start(void (*draw)(int));
    static void Stop();
    static void ReleasePicture();
    static bool IsRunning();
    static int PictureIndex(); // -1 before the first Init
};

// Draws a frame when the screen runs and 100 ms have passed since the last one (or the start).
void LoadingScreenProgress();
// One frame now (the device test, clear, sprites, present).
void DrawLoadingFrame();
// Frames drawn since the process started (tests, the log).
DWORD GetLoadingFrameCount();

// The clock of the frame pacing and the animation (null: timeGetTime).
void SetLoadingScreenClock(DWORD (*now)());

// Back to the start state: stopped, no picture, no hooks.
void ReleaseLoadingScreen();
