// Floating numbers over battle units (a number pops up, grows, settles, rises and fades) and the
// AT-bonus banner (its name flies in from both sides, flashes and flies out): one pool of 32
// animated records.
#pragma once
#include "platform/wintypes.h"

struct SBtDispWork;

constexpr BYTE POP_ACTIVE = 0x01;
constexpr BYTE POP_HELD = 0x02; // waits in its unit's number queue
constexpr BYTE POP_KIND_HP_LOSS = 0, POP_KIND_HP_CHANGE = 1, POP_KIND_EP = 2, POP_KIND_GAIN = 6,
               POP_KIND_BANNER = 5;
constexpr int BT_POP_NUMBERS = 32;

// The eased value of a phase: accelerates for the first half, brakes for the second.
struct SPopEase {
    float fValue = 0, fTarget = 0, fLeft = 0, fDuration = 0, fVelocity = 0, fAccel = 0;
    void Start(float from, float to, float accel, float ms);
    void Step(float ms);
};

class CBattlePopNumber {
  public:
    BYTE m_byFlags = 0;
    BYTE m_byKind = 0;
    BYTE m_byStage = 0;
    float m_fX = 0, m_fY = 0;
    float m_fScale = 1.0f;
    DWORD m_dwColor = 0xFFFFFFFF, m_dwColor2 = 0;
    WORD m_wValue = 0;
    float m_fLife = 0;
    float m_fRise = 0, m_fRiseSpeed = 0, m_fTimeLeft = 0;
    SPopEase m_Ease;
    SBtDispWork* m_pUnit = nullptr;
    float m_afBanner[2] = {0, 0}; // banner: the upper and lower image's centre x

    void Clear();
    void StartNumber(SBtDispWork* unit, int value, int kind);
    void StartBanner(int value, int ignored);
    void Update(float stepMs);
    void Draw() const;
};

DWORD PopNumberColor(int kind);
