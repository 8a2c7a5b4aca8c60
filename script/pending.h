// Least bodies of the scenario script engine's services that the core, rendering, window and
// field code call. Each line goes when the real service lands.
#pragma once
#include "platform/wintypes.h"
#include <cstddef>

struct SChrRecord;
struct SActorRecord;
struct STriggerZone;

// script object
constexpr size_t SCRIPT_BUFFER_SIZE = 65536;
class CScript {
  public:
    BYTE m_bReturnToTitle = 0;
    SHORT m_nCurrentScript = -1;
    BYTE m_nChoiceWindow = 0;        // the g_ScriptMsgWindows entry opened last (0-7)
    const BYTE* m_pHeader = nullptr; // SScpHeader
    const BYTE* m_pNpcs = nullptr;
    const BYTE* m_pMonsters = nullptr; // SScpMonster[]
    const BYTE* m_pEventAreas = nullptr;
    const BYTE* m_pActorTriggers = nullptr; // SScpActorTrigger[]
    BYTE* m_pBuffer[8] = {};                // script buffers of SCRIPT_BUFFER_SIZE bytes

    // Allocates the buffers not yet held (a restart keeps the ones it has) and resets the
    // object; false when an allocation fails, the buffers allocated so far kept.
    bool Init();
    void FreeBuffers();
    void ResetScene();
    bool Entry(DWORD mapFileId, int entryNo);
    void LoadEntry(DWORD mapFileId);
    void LoadEntryDebug(DWORD mapFileId);
    void RunFrame();
    void StepTaskStates(bool withEventTask);
    void ReleaseChrChips();
    void RebuildMap();
    int StartTalkEvent(SChrRecord* chr);
    void StartActorTrigger(int trigger);
    bool HasItemEvent();
    void RunItemEvent();
    void MinimapCommand(const BYTE* operands, size_t size);
};
extern CScript g_Script;

// tasks and events
bool IsEventRunning();
struct SEventBindTable {
    bool Start(int key);
};

// characters and party
extern int g_nActors;
extern BYTE g_bTownMapAvailable;
void SyncActorMapObjects();
void RemovePartner(int chrId);
int GetPartyCount();
int GetBattlePartyCount();
BYTE GetMonsterChrBase();
void SetActorDirection(SActorRecord* actor, float degrees);

// trigger zones
void UpdateTriggerZones(float stepMs);
int PutZoneMemberEffect(int member, WORD zoneId, int zoneValue);
void RunTriggerZoneAction(STriggerZone* zone);

// system variables
void SetSysVariable(BYTE number, int32_t value);
