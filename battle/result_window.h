// The windows of a won battle's results: four experience plates that count the gained experience
// up and announce level-ups, the one-line notice of a learned craft or an obtained item, and the
// sepith window that piles up the crystals won.
#pragma once
#include "platform/d3d8.h"
#include "render/sprite2d.h"
#include "ui/window.h"
#include "core/inventory.h" // SEPITH_KINDS

constexpr int RESULT_PLATES = 4;
constexpr float RESULT_EXP_PER_MS = 0.15f;
constexpr DWORD RESULT_SHOWN_EXP_MAX = 99999;

constexpr int SEPITH_LAYERS = 16;
constexpr float SEPITH_LAYER_MS = 50.0f;

class CBattleResultPlate : public CWindow {
  public:
    void Setup(int index, int row, IDirect3DTexture8** face);
    void StartCount();
    bool StepCount(float stepMs); // true when nothing is left to count
    void CheckLevelUp(int unit, int previousLevel);
    // Everything counted at once (the final experience and level).
    void Finish();
    void Update() override;
    void Draw() override;
    void DrawContents() override;

    int m_nIndex = -1;
    IDirect3DTexture8** m_ppFace = nullptr;
    double m_dLeft = 0, m_dGained = 0;
    DWORD m_dwBefore = 0, m_dwShown = 0;
    BYTE m_byLevel = 0;
    BYTE m_bTextVisible = 0;
    BYTE m_bFinished = 0;
};

class CBattleNoticeWindow : public CWindow {
  public:
    // kind 0: item number and count; kind 1: craft number and character.
    void Setup(int number, int second, int kind);
    void Update() override;
    void DrawFrame() override;
    void DrawContents() override;

    int m_nNumber = 0, m_nSecond = 0, m_nKind = 0;
};

struct SSepithPile {
    float afHeight[SEPITH_KINDS];
    float fBase;
};

class CBattleSepithWindow : public CWindow {
  public:
    void Setup(const WORD* counters);
    void ShowAll();
    bool IsPiled() const { return m_byLayers >= SEPITH_LAYERS; }
    // The piles' growth: called every step while the window is open.
    void StepPiles(float stepMs);
    void Update() override;
    void Draw() override;
    void Close() override;
    void Remove() override;
    void DrawContents() override;

    const WORD* m_pCounters = nullptr;
    BYTE m_byLayers = 0;
    float m_fLayerTimer = 0;
    SSepithPile m_Pile = {};

  private:
    void AddLayer(int s, bool animate);
};

extern CBattleResultPlate g_BtResultPlate[RESULT_PLATES];
extern CBattleNoticeWindow g_BtNoticeWindow;
extern CBattleSepithWindow g_BtSepithWindow;
// The sprites of the sepith piles: kind k's crystals at [16 k + layer].
extern CAnimSprite g_aSepithSprite[SEPITH_KINDS * SEPITH_LAYERS];
