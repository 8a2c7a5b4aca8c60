// Least bodies of the services the battle calls that are not built yet (effects, models, the
// battle map's geometry, the battle loop's later phases, cut-ins, game over and the battle
// screen's drawing), and of the battle services the core, rendering, window and field code call
// that later battle work builds. Each line goes when the real service lands.
#pragma once
#include "platform/wintypes.h"
#include <cstdint>

struct SBtObjWork;
struct SBtDispWork;
struct SCameraCmdSlot;
struct D3DXVECTOR3;
struct SEffectData; // effect data of the effect system
class CObjFile;

// --- effects (until the effect system lands): a handle 0 is none ---
typedef int32_t EffectHandle;
void BtFinishEffect(EffectHandle h);
void BtReleaseEffectData(SEffectData* data);

// --- scenario system variable the battle scripts read (until the script engine lands) ---
int32_t GetBattleSysVariable();

// --- cut-ins ---
void InitCutIns();
void ClearCutIns();
void UpdateCutIns(float stepMs);
void DrawCutIns();

// --- game over ---
struct GameOver {
    static void Reset();
    static bool Update(float stepMs);
    static void Draw();
};

// --- battle drawing and units ---
void DrawTutorialPointer();
void BattleBreakMap_Draw();
void DrawBtlUnitProc(SBtObjWork* unit);
bool IsBtlUnitOnScreen(SBtDispWork* disp);
void GetBtlUnitPos(D3DXVECTOR3* out, SBtObjWork* unit);
void GetBtlUnitFloorPos(D3DXVECTOR3* out, SBtObjWork* unit);

// --- crafts ---
bool IsGradedCraftNo(int craft);
bool IsSCraftNo(int craft);

// --- conditions (until the condition rules land): the bit in a free slot, no effects ---
void BtGiveCondition(SBtObjWork* unit, DWORD bit, BYTE countKind, DWORD remaining, SHORT value);

// --- captions (until the battle windows land) ---
void BtShowCaption(const char* text, float ms);
