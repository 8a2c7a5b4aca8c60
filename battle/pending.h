// Least bodies of the battle system's services that the core, rendering, window and field code
// call: a battle ends at once in a win. Each line goes when the real service lands.
#pragma once
#include "platform/wintypes.h"

struct SBtObjWork;
struct SBtDispWork;
struct SCameraCmdSlot;
struct D3DXVECTOR3;

// flow
void BattleEntry(int battleSet, DWORD scriptFileId, int encounterKind, int chrIndex, WORD flags);
class CBattle {
  public:
    BYTE m_nResult = 0; // 0 victory, 2 escaped, 5 not counted, 6 script restart, ...
    BYTE m_bGameOver = 0;
    DWORD m_dwFlags = 0; // 0x1: no scenario flag after a victory
    int m_nActingUnit = -1;
    BYTE m_abTouched[21] = {};

    void StartBattle();
    void BattleLoop();
    void Release();
    void ReleaseDeviceResources();
    void RebuildDeviceResources();
    void QueueUnitDisplay();
    void DrawUnitChips();
    void DrawFloorMarkers();
    void DrawOverlay2D();
    bool CameraFollowUnit(SCameraCmdSlot* slot);
    int StartDamageReaction(SBtObjWork* target, SBtObjWork* attacker, int a, int knockBack, int b,
                            int c, int d);
    int HitTarget(SBtObjWork* actor, SBtObjWork* target);
};
extern CBattle g_Battle;

// cut-ins
void InitCutIns();
void ClearCutIns();
void UpdateCutIns(float stepMs);
void DrawCutIns();

// game over
struct GameOver {
    static void Reset();
    static bool Update(float stepMs);
    static void Draw();
};

// battle drawing and units
void DrawTutorialPointer();
void BattleBreakMap_Draw();
void DrawBtlUnitProc(SBtObjWork* unit);
bool IsBtlUnitOnScreen(SBtDispWork* disp);
void GetBtlUnitPos(D3DXVECTOR3* out, SBtObjWork* unit);
void GetBtlUnitFloorPos(D3DXVECTOR3* out, SBtObjWork* unit);

// crafts
bool IsGradedCraftNo(int craft);
bool IsSCraftNo(int craft);

// party units: the equipment (5 item ids) and quartz (7 item ids) copies of battle unit 0-20,
// null when the unit's slot is empty (no battle runs yet: always null)
int FindPartyUnit(int chr); // the unit 0-7 that holds the character, 255 none
WORD* GetBtlUnitEquip(int unit);
WORD* GetBtlUnitQuartz(int unit);
