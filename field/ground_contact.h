// Ground contact: keeps field characters on the move octree (or a solid map object) after they
// moved. A character is a sphere of its actor's radius r whose centre lies r + 0.75 above its feet;
// it climbs floors less than 0.75 above its feet, falls when the floor is further below, is pushed
// out of walls and refused a place another character holds.
#pragma once
#include "core/game_state.h"
#include "core/main_loop.h" // CHR_FLAG_SYMBOL

// Character record flags.
constexpr WORD CHR_FLAG_TALK = 0x2000;
constexpr WORD CHR_FLAG_FALLING = 0x0800;
constexpr WORD CHR_FLAG_PUSHABLE = 0x0040;
constexpr WORD CHR_FLAG_ON_OBJECTS = 0x0020;

// Actor record flags.
constexpr WORD ACTOR_FLAG_DIR_LOCKED = 0x0002;
constexpr WORD ACTOR_FLAG_ATTACHED = 0x0004;
constexpr WORD ACTOR_FLAG_NO_SEARCH = 0x0008;
constexpr WORD ACTOR_FLAG_CYCLE_FROZEN = 0x0020;
constexpr WORD ACTOR_FLAG_PASS_THROUGH = 0x0040;
constexpr WORD ACTOR_FLAG_HIDDEN = 0x0080; // also: no ground contact, not blocking
constexpr WORD ACTOR_FLAG_ON_GROUND = 0x0400;
constexpr WORD ACTOR_FLAG_NO_RUN_CHIP = 0x1000;
constexpr WORD ACTOR_FLAG_GROUP = 0x4000;

constexpr float CHR_FOOT_LIFT = 0.75f; // the sphere's lowest point above the feet
constexpr float CHR_BLOCK_DISTANCE = 0.6f;

// The character record of an actor, or null when its index is not one of the 128.
SChrRecord* ActorChr(const SActorRecord* actor);

// True when the new place was taken by another character and the actor was put back.
bool SnapChrToGround(SActorRecord* actor, bool jumping);
bool CanChrMoveTo(SActorRecord* actor, float x, float y, float z);
bool IsChrPosFree(SActorRecord* actor, float x, float y, float z);
SActorRecord* FindPushableChr(SActorRecord* actor, float x, float y, float z);
void StartChrFall(SChrRecord* chr);
void EndChrFall(SChrRecord* chr);
float GetFallHeight(SChrRecord* chr);
void DropChrToFloor(SActorRecord* actor);
float GetActorDistance(const SActorRecord* a, const SActorRecord* b);
