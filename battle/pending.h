// The battle services the core, rendering, window and field code reach through this header;
// no least body is left. New least bodies of the battle go here until their service lands.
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

// --- hit rules: effects and balloons (battle/unit_effects.cpp) ---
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
// --- action states: the item drop (built in battle_result.cpp) ---
void BtRollItemDrop(SBtObjWork* unit);


// --- the turn's services that later battle work builds ---
// Rewards and the finish of a battle (built in battle_result.cpp): true when done.
void AddGetExp(int unit, WORD n);
bool BattleFinish();
void BtShowAreaEffects();

