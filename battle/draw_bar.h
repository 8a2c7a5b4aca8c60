// The small animated gauge (HP, EP or CP) under a battle unit or inside a status plate: it slides
// from the old to the new value in a second, shows the change in a change colour and fades half
// a second after the slide unless it is kept. Values above the maximum wrap into further levels
// drawn in other colours (CP can reach twice its maximum).
#pragma once
#include "platform/d3d8.h"
#include "platform/wintypes.h"

constexpr int GAUGE_HP = 0, GAUGE_EP = 1, GAUGE_CP = 2;
constexpr int BT_GAUGES = 16;

// The four corner colours (top-left, top-right, bottom-left, bottom-right) of the nine rows,
// row 3 kind + level.
extern const DWORD g_adwGaugeColor[9][4];

class CBattleDrawBar {
  public:
    BYTE m_byState = 0; // 0 idle, 1 showing, 2 fading out
    DWORD m_dwKeep = 0;
    float m_fShowTime = 0;  // state 2: elapsed fade time
    float m_fSlideTime = 0; // state 2: fade duration
    float m_fSpeed = 0;     // value units per ms
    float m_fTarget = 0;
    float m_fCurrent = 0;
    float m_fMax = 0;
    float m_fAlpha = 0;
    int32_t m_nKind = 0;
    IDirect3DTexture8* m_pTexture = nullptr; // null: the battle screen texture (slot 5)

    void Init(float value, float max, int kind);
    void SetKeep(DWORD flag);
    void Start(float from, float to, float max, int kind);
    // 1 while idle (not kept), else 0.
    int Update(float stepMs);
    void Clear() { m_byState = 0; }
    void Draw(float x, float y, float width, float height) const;
    // Centred on the projected point, 8 high.
    void DrawAtUnit(const float point[3], float width) const;
    static void DrawShadow(float left, float top, float right, float bottom);
    // The level Draw uses (-1 when the maximum is 0).
    int Level() const;
};

void ClearBattleGauges();
// At set-up: the HP gauge of every present unit 0-15, kept on screen.
void InitBattleGauges();
void UpdateBattleGauges(float stepMs);
// The battle object's 16 gauges, one per unit slot 0-15.
extern CBattleDrawBar g_BattleGauge[BT_GAUGES];
