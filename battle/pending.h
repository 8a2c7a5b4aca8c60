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

// --- effects: a handle 0 is none; the unit and screen effects and the balloons are built in
// battle/unit_effects.cpp ---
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

// --- battle drawing and units (the built battle screen, for the callers of this header) ---
#include "battle/screen_geometry.h"
#include "battle/unit_display.h"
void DrawTutorialPointer();
void BattleBreakMap_Draw();

// --- crafts ---
bool IsGradedCraftNo(int craft);
bool IsSCraftNo(int craft);

// --- hit rules: effects, balloons (battle/unit_effects.cpp) and the services not built yet,
// which log once and do nothing more ---
EffectHandle BtStartUnitEffect(int effect, SBtObjWork* unit, float scale);
void BtEndEffect(EffectHandle h);
void BtShowEffect(EffectHandle h, bool show);
// A battle effect at a screen point (screen pixels, depth 0-1).
EffectHandle BtStartScreenEffect(int effect, float x, float y, float depth);
void BtAddBalloon(SBtObjWork* unit, int first, int last, int msPerPattern, float y);
void BtEndBalloons(SBtObjWork* unit);
void BtShowBalloons(SBtObjWork* unit, bool show);
void BtSepithOnHit(SBtObjWork* target);
// An action-state routine of the unit action states, chain crafts and passive reactions.
void BtUnitStateRoutine(SBtObjWork* unit, const char* name);
void BtOnHitReactions(SBtObjWork* attacker, SBtObjWork* target);
// --- action states: the item drop and the AI's target choice (until the rewards and the enemy
// AI land) ---
void BtRollItemDrop(SBtObjWork* unit);
// The AI's choice of a target for the action from its entry; false when there is none.
bool BtSelectActionTarget(SBtObjWork* unit, const void* entry, WORD number, WORD kind);

// --- action runners (until the magic algorithms land): an attack walks to its first target,
// plays motion entry 5 with its hit check and ends; the others end at once ---
void RunAttackAction(SBtObjWork* unit);
void RunMagicAction(SBtObjWork* unit);
void RunCraftAction(SBtObjWork* unit);
void RunSCraftAction(SBtObjWork* unit);
void RunItemAction(SBtObjWork* unit);

// --- the turn's services that later battle work builds ---
// The enemy AI's turn: until it lands, the unit attacks the nearest foe it can reach, or waits.
void ThinkEnemy(SBtObjWork* unit);
// The stand-in decision of the AI.
void BtStandInDecide(SBtObjWork* unit);
void AddGetExp(int unit, WORD n);
// The finish of a battle: true when done. Until the results land: the game state set aside at
// the entry comes back whole, the battle is released.
bool BattleFinish();
bool BtPassiveResurrect(SBtObjWork* unit);
void BtShowAreaEffects();
void BtRunPendingEffectEnd();
// Monster algorithm steps of CALLC (13 monster step, 14 split body, 19 boss texture swap).
void BtMonsterStep(int kind, SBtObjWork* unit);
// An effect on a named frame of the unit's model.
void BtFrameEffect(SBtObjWork* unit, const char* frame);
// Restores the display state saved around an action (positions unless keep).
void CraftEnd(bool keep);
// --- script services of the battle screen, cut-ins, S-craft chips and X-models ---
void BtShowCutIn(const char* name);
void BtSCraftChips(SBtObjWork* unit, bool load);
// After-images of a unit (interval and fade time in ms).
void BtAfterImage(SBtObjWork* unit, bool on, WORD interval, WORD ms);
