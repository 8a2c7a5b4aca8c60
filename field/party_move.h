// Field movement and player control: the leader from pad, keys or mouse relative to the camera's
// yaw, the followers along the follow trail, the decide key's talk or trigger, the walk
// animation, dust and footsteps.
#pragma once
#include "core/game_state.h"

constexpr float SPEED_WALK = 0.055f;
constexpr float SPEED_RUN = 0.1f;

struct SWalkEffects {
    BYTE byFlags;      // bit 0 dust on, bit 1 footsteps on
    BYTE byDustEffect; // 255 none
    WORD awFootstep[4];
    float fWaterHeight;
    SHORT nLastFrame;
    SHORT nFootstepIndex;
};
extern SWalkEffects g_WalkEffects;

// 0-127 a character record, 128 + n actor trigger n, 255 none.
extern int g_nTalkTarget;

void MoveParty();
bool MoveChr(SChrRecord* chr, int slot);
bool StepPlayer(SChrRecord* chr);
float GetStepDistance(const SChrRecord* chr);
void UpdateWalkCycle(SActorRecord* actor);
void UpdateWalkAnimKind(SChrRecord* chr);
void InitChrMotion(SWalkEffects* effects);
void UpdateWalkDust(SWalkEffects* effects, SChrRecord* chr);
void UpdateFootsteps(SWalkEffects* effects, SChrRecord* chr);

// The key direction offset of the low four bits of the hold mask, -1 for none.
int GetKeyDirectionOffset(DWORD hold);

// Clears the player control's state (tests start clean).
void InitPartyMove();
