// The fishing screen: the rod and bait choosers (description, title and list windows), the
// "Fishing Items" window, the angler that drives a field actor's chip frames and balloons, the
// hook banner and the frame of the fishing loop (the field world stepped and drawn as usual).
#pragma once
#include "platform/wintypes.h"
#include "ui/list_window.h"
#include <cstdint>

struct SActorRecord;
struct IDirect3DTexture8;

constexpr int FISH_SELECTOR_ENTRIES = 1024;

class CFishingListWindow : public CListWindow {
  public:
    void Draw() override;
    int16_t* m_pEntries = nullptr;
};

class CFishingInfoWindow : public CListWindow {
  public:
    void Draw() override;
    void DrawContents() override;
    void Open(int rod, int bait);
    char m_aszLine[3][64] = {};
    char* m_apLine[3] = {};
    int m_anItem[3] = {};
};

class CFishingItemSelector {
  public:
    CFishingItemSelector();
    CWindow m_Description;
    CWindow m_Title;
    CFishingListWindow m_List;
    int16_t* m_pEntries;
    int16_t m_anEntry[FISH_SELECTOR_ENTRIES + 1]; // the last always -1
    int16_t m_nSelected;
    char* m_apRow[FISH_SELECTOR_ENTRIES];
    char m_aszRow[FISH_SELECTOR_ENTRIES][64];
    int m_anEnable[FISH_SELECTOR_ENTRIES];
    char m_aszDescription[2][128];
    char* m_apDescription[2];
    char m_aszTitle[2][64];
    char* m_apTitle[2];

    void ClearList();
    void Reset();
    void AddItem(int item);
    void Sort();
    void SetSelected(int16_t item) { m_nSelected = item; }
    void OpenList();
    void OpenDescription();
    void OpenTitle(const char* text);
    void SetDescription(const char* text);
    int ProcessInput();
    int GetChosenItem() const;
    void Close();
    int Count() const; // entries before the first empty one
};

// Drives the actor of character 0 through the fishing poses.
class CFishingAngler {
  public:
    WORD m_wActor = 0;
    int16_t m_nSavedChip = -1;
    float m_fFrameFrom = 0, m_fFrameTo = 0;
    float m_fSavedRate = 0;
    float m_vSavedPlayer[3] = {};
    int32_t m_nFrom = 0, m_nTo = 0;
    int32_t m_nLoops = 0; // -1 without end
    int32_t m_nDuration = 0;
    uint32_t m_dwElapsed = 0;
    SActorRecord* m_pActor = nullptr;

    void Reset();
    void Attach(WORD actor);
    void SetChips(uint32_t chipFile, uint32_t patternFile);
    void PlayPattern(int from, int to, float rate, int loops);
    void Update();
    void SetPosition(float x, float y, float z);
    void Restore();
    void ReleaseChips();
    void ShowWaitBalloon();
    void ShowBiteBalloon();
    void ShowRecordBalloon();
};

extern CFishingItemSelector g_RodSelector;
extern CFishingItemSelector g_BaitSelector;
extern CFishingInfoWindow g_FishingInfo;
extern CFishingAngler g_FishingAngler;

// Hook banner: phase 0 idle, 1 in and hold, 2 out.
struct SHookBanner {
    int32_t nPhase;
    int32_t nPhaseStart;
};
extern SHookBanner g_HookBanner;
void ResetHookBanner();
// Where the banner stands at `now` and its opacity (0-255); false when nothing is drawn. The
// flash copy's opacity goes to flashAlpha (0 when none). Advances the phases as the draw does.
bool StepHookBanner(int32_t now, float* x, int* alpha, int* flashAlpha);

void BuildRodList();
void BuildBaitList();
void MarkUsableBaits(int rod);
void FishingInput();
void OpenFishingInfo(int rod, int bait);
// The chip set of the side the camera sees: 0-3 for (direction - camera yaw) / 90.
int AnglerQuadrant(float direction, float cameraYaw);
void SetupFishingAngler();
void DrawHookBanner();
void DrawFishingFrame();
void UpdateFishingWorld();
void DrawFishingWorld();
