// The S-craft cut-ins: four records of a wide character picture that slides in as a white
// silhouette, opens from its centre line, holds and closes, 500 ms a stage. The battle and the
// main loop update them every step; both frame draws draw them.
#pragma once
#include "platform/d3d8.h"
#include "platform/wintypes.h"

constexpr int CUT_IN_COUNT = 4;
constexpr float CUT_IN_STAGE_MS = 500.0f;
constexpr int CUT_IN_ARCHIVE = 0x2F;
constexpr int CUT_IN_SOUND = 543;

enum : BYTE {
    CUT_IN_IDLE = 0,
    CUT_IN_SLIDE = 1,
    CUT_IN_OPEN = 2,
    CUT_IN_HOLD = 4,
    CUT_IN_CLOSE = 5,
};

class CCutIn {
  public:
    char m_szName[16];
    IDirect3DTexture8* m_pTexture;
    float m_fTimer; // ms left of the stage
    BYTE m_byState;
    float m_fX, m_fY; // y: the band's centre line on the 640 x 480 screen

    void Load(const char* name);
    // Loads "<name>._CH" again (after a device reset); false when it cannot be loaded.
    bool Rebuild();
    void Start();
    void SetPos(float x, float y) { m_fX = x, m_fY = y; }
    void Update(float stepMs);
    void Draw() const;
    void Clear();
    void ReleasePicture();

    // The stage's geometry (virtual screen): the picture's x offset, the band's half height,
    // the streak's x and the added colour. False in the idle state.
    struct Geometry {
        float fPictureX, fHalf, fStreakX;
        DWORD dwSpecular;
    };
    bool GetGeometry(Geometry* g) const;
};
extern CCutIn g_CutIn[CUT_IN_COUNT];

void InitCutIns();
void RebuildCutIns();
void ReleaseCutInPictures();
void ClearCutIns();
void UpdateCutIns(float stepMs);
void DrawCutIns();
// Sound 543, the picture loaded, started and placed at (0, 200).
void StartSCraftCutIn(int record, const char* name);
// The cut-in picture of a party character (0-14; null above).
const char* GetChrCutInName(int chr);
// Replaces a character's cut-in name (the later chapters' picture of character 1).
void SetChrCutInName(int chr, const char* name);
// The scenario's cut-in operation: record 0 starts with the picture.
void BtShowCutIn(const char* name);
