// Emotion balloons: small animated 32 x 32 pictures over a character's head (160 slots that fade
// in, play a run of patterns some times and fade out) and the two field hover balloons over the
// controlled party member and the person or trigger the player may talk to or examine.
#pragma once
#include "platform/wintypes.h"
#include <cstdint>

struct IDirect3DTexture8;

constexpr int EMOTION_SLOTS = 160;
constexpr WORD EMOTION_NO_CHR = 0xFFFF;
constexpr uint32_t EMOTION_SHEET_ID = 0x200006;

enum : BYTE {
    EMOTION_APPEARING = 0,
    EMOTION_PLAYING = 1,
    EMOTION_ENDING = 2,
    EMOTION_FREE = 3,
};

struct SEmotionSlot {
    int32_t nLoopTime;
    uint32_t dwStart;
    uint16_t wChr;
    BYTE byFirst, byLast;
    BYTE byState;
    BYTE byLoopCount;
    BYTE byLoops; // 0 endless
    int32_t nAlpha;
    float vOffset[3];
    BYTE bHidden;
};
static_assert(sizeof(SEmotionSlot) == 36);

class CEmotion {
  public:
    IDirect3DTexture8* m_pTexture;
    SEmotionSlot m_Slots[EMOTION_SLOTS];
    SEmotionSlot m_Hover[2];
    int32_t m_anHoverTarget[2];
    float m_vHoverPos[3];

    static void Init();
    static bool Load();
    static bool Reload();
    static void ReleaseTexture();
    // A full table drops the new balloon (logged).
    static void Add(uint16_t chr, float x, float y, BYTE first, BYTE last, int32_t msPerPattern,
                    BYTE loops);
    static void End(uint16_t chr);
    static void Show(uint16_t chr);
    static void Hide(uint16_t chr);
    static void Clear();
    static BYTE UpdateSlot(SEmotionSlot* slot);
    static void Draw(float vx, float vy, float vz);
};
extern CEmotion g_Emotion;

// The clock of the balloons (the frame timer's play time, ms).
uint32_t EmotionClock();
// In battle a balloon's character number is a battle unit: this gives the unit's point (false
// without one). Set by the battle.
extern bool (*g_pfnBalloonUnitPos)(uint16_t chr, float out[3]);
void SetHoverBalloon(int partyTarget, int pointedTarget, BYTE first, BYTE last, int msPerPattern);
