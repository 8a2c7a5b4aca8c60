// The fishing game: one visit of a fishing spot (RunFishing), its step machine, the choice of
// the fish by the bait's weights against the spot's fish, the size roll, the fish records and
// what a caught fish spits out.
#pragma once
#include "platform/wintypes.h"
#include "render/effect_work.h"
#include <cstdint>

struct SEffectData;
struct IDirect3DTexture8;

constexpr int FISH_ROD_FIRST = 590;
constexpr int FISH_ROD_LAST = 599;
constexpr int FISH_BAIT_FIRST = 950;
constexpr int FISH_BAIT_LAST = 989;
constexpr int FISH_SEPITH_FIRST = 990; // 990-996 sepith kinds 0-6
constexpr int FISH_SEPITH_ALL = 997;   // all seven kinds
constexpr int FISH_CODE_BASE = 950;    // fish code = fish number + 950
constexpr int FISH_RECORDS = 30;
constexpr int FISH_SPOTS = 50;  // the fish records count catches by spot 0-49
constexpr int FISH_MASTER = 25; // the fish that ends the visit
constexpr WORD FLAG_FISH_MASTER = 8415;
constexpr BYTE ITEM_KIND_FISH = 23;
constexpr BYTE ITEM_KIND_BAIT = 24;
constexpr BYTE ITEM_KIND_ROD = 25;

enum : BYTE { FISH_LOOP_FIRST = 0, FISH_LOOP_RUN = 1, FISH_LOOP_DONE = 2 };

// The visit (one at a time; InitFishing resets it).
struct SFishingState {
    BYTE byLoop;
    BYTE byStep;
    int32_t nT0; // step clock, ms of the frame clock
    BYTE bySpot;
    float vAngler[3];
    WORD wDirection;
    float vFloat[3]; // where the cast lands
    int16_t nFish;   // -1 none
    int16_t nSize;   // -1 none
    int32_t nRod;    // item, -1 cancelled
    int32_t nBait;
    BYTE byCaught;        // a fish was caught this visit
    BYTE byAnglerReady;   // the angler's chips are loaded
    int32_t nBannerStart; // -1 no banner
    int32_t nBiteTime;
    SEffectData* pFloatData; // the float lands
    SEffectData* pLeaveData; // the fish leaves the water
    EffectHandle hFloat;
    EffectHandle hLeave;
    IDirect3DTexture8* pBanner;
    bool bActive; // from InitFishing to ReleaseFishing
};
extern SFishingState g_Fishing;
// Remembered for the program run (not saved): the choosers open on them.
extern int32_t g_nLastRod;
extern int32_t g_nLastBait;

// The whole visit in its own loop; true when at least one fish was caught.
bool RunFishing(BYTE spot, float x, float y, float z, WORD direction, float fx, float fy, float fz);
// After a device reset: the banner texture and, when the angler is ready, its chips again.
void RebuildFishingTextures();

void InitFishing();
void ReleaseFishing();
// One step of the visit; false once it has ended (state 255).
bool FishingStep();
void EndFishing();

// The fish bitten by the chosen bait at the visit's spot, and its size; false when none.
bool DecideFish(int16_t* fish, int16_t* size);
bool IsNewFishRecord(int fish, int size);
// The rod's window plus the fish's, ms (0 for an unknown rod or fish).
int GetBiteWindow(int fish, int rod);
// The first band the size falls in gives its item (shown as a message); -1 when none.
int SpitOutItem(int fish, int size);
bool HasAnyRod();
bool HasAnyBait();
bool IsBaitItem(int item);
// The frame clock every fishing timing reads.
int32_t FishingNow();
