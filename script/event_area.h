// Places that start events: the scenario's event areas, the ".ent" exits and bound events,
// actor triggers, and the trigger zones that scripts set at run time (damage, heal, timed
// effects).
#pragma once
#include "platform/wintypes.h"
#include <cstdint>

constexpr int MAX_ZONE = 32;
constexpr WORD ZONE_IN_USE = 0x0001;
constexpr WORD ZONE_ACTIVE = 0x0002;
constexpr BYTE ZONE_DAMAGE = 1;
constexpr BYTE ZONE_EFFECT = 2;
constexpr BYTE ZONE_HEAL = 4;
constexpr BYTE ZONE_SHAPE_CYLINDER = 1;
constexpr BYTE ZONE_SHAPE_BOX = 2;
constexpr DWORD ZONE_MARK_MS = 500; // a member hit by a zone is not hit again for this long

#pragma pack(push, 1)
struct SZone {
    WORD wFlags; // ZONE_IN_USE, ZONE_ACTIVE; the other bits are the scripts'
    WORD wA;     // percentage or damage; the effect's work parameter
    WORD wB;     // placed effect number
    WORD wMinMs, wMaxMs;
    BYTE byAction;
    BYTE byShape;
    float afShape[6]; // cylinder: x, bottom y, z, radius, height; box: min xyz, max xyz
    float fCountdown; // ms to the next timed effect
};
#pragma pack(pop)
static_assert(sizeof(SZone) == 40);
extern SZone g_Zones[MAX_ZONE];

void ClearTriggerZones();
// Values a-f in units. False for a zone number out of range.
bool SetTriggerZone(int zone, BYTE action, WORD flags, WORD a, WORD b, BYTE shape,
                    const float values[6]);
void ModifyTriggerZone(int zone, BYTE type, WORD index, WORD value);
void ArmTriggerZoneTimers();
void CheckTriggerZones(float stepMs);
void StepTimedTriggerZones(float stepMs);
void UpdateTriggerZones(float stepMs);
void RunTriggerZoneAction(int member, SZone* zone, float stepMs);
// The zone action for battle-party member n that a particle of an effect with this zone id
// (1-31; 0, every effect's own, is none) and value touched: once per member and zone until the
// value's ms are up.
void PutZoneMemberEffect(int member, WORD zoneId, int zoneValue);

// The operations of this file's places (installed by the script machine).
void InstallEventAreaOps();
