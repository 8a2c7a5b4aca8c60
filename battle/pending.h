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

// --- cut-ins (built: the callers of this header see them) ---
#include "battle/cut_in.h"

// --- game over (built: battle/game_over.h) ---
#include "battle/game_over.h"

// --- battle drawing and units (the built battle screen, for the callers of this header) ---
#include "battle/screen_geometry.h"
#include "battle/unit_display.h"
#include "battle/tutorial_overlay.h"
#include "battle/break_map.h"

// --- crafts (battle/chain_craft.cpp) ---
bool IsGradedCraftNo(int craft);
bool IsSCraftNo(int craft);

// --- hit rules: effects, balloons (battle/unit_effects.cpp) and the services not built yet,
// which log once and do nothing more ---
EffectHandle BtStartUnitEffect(int effect, SBtObjWork* unit, float scale);
// An effect on the named frame of the unit's current model (data null: the unit's own effect
// data 0); it plays out by itself. 0 without the frame or the data.
EffectHandle BtFrameEffect(SBtObjWork* unit, const char* frame, SEffectData* data = nullptr,
                           float scale = 1.0f);
void BtEndEffect(EffectHandle h);
void BtShowEffect(EffectHandle h, bool show);
// A battle effect at a screen point (screen pixels, depth 0-1).
EffectHandle BtStartScreenEffect(int effect, float x, float y, float depth);
void BtAddBalloon(SBtObjWork* unit, int first, int last, int msPerPattern, float y);
void BtEndBalloons(SBtObjWork* unit);
void BtShowBalloons(SBtObjWork* unit, bool show);
// Sepith knocked out of a hit target (built in battle_result.cpp).
void BtSepithOnHit(SBtObjWork* target);
// An action-state routine of the unit action states, chain crafts and passive reactions.
void BtUnitStateRoutine(SBtObjWork* unit, const char* name);
// --- action states: the item drop (built in battle_result.cpp) ---
void BtRollItemDrop(SBtObjWork* unit);


// --- the turn's services that later battle work builds ---
// Rewards and the finish of a battle (built in battle_result.cpp): true when done.
void AddGetExp(int unit, WORD n);
bool BattleFinish();
void BtShowAreaEffects();

