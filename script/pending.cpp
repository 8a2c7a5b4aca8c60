#include "script/pending.h"
#include <cstdlib>
#include "core/game_state.h"

// script object
CScript g_Script;
bool CScript::Init() {
    for (BYTE*& buf : m_pBuffer) {
        if (buf) continue;
        buf = static_cast<BYTE*>(std::calloc(1, SCRIPT_BUFFER_SIZE));
        if (!buf) return false;
    }
    m_pHeader = m_pNpcs = m_pMonsters = m_pEventAreas = m_pActorTriggers = nullptr;
    m_bReturnToTitle = 0;
    return true;
}
void CScript::FreeBuffers() {
    for (BYTE*& buf : m_pBuffer) {
        std::free(buf);
        buf = nullptr;
    }
}
void CScript::ResetScene() {}
bool CScript::Entry(DWORD, int) {
    return true;
}
void CScript::LoadEntry(DWORD) {}
void CScript::LoadEntryDebug(DWORD) {}
void CScript::RunFrame() {}
void CScript::StepTaskStates(bool) {}
void CScript::ReleaseChrChips() {}
void CScript::RebuildMap() {}
int CScript::StartTalkEvent(SChrRecord*) {
    return 0;
}
void CScript::StartActorTrigger(int) {}
bool CScript::HasItemEvent() {
    return false;
}
void CScript::RunItemEvent() {}
void CScript::MinimapCommand(const BYTE*, size_t) {}

// tasks and events
bool IsEventRunning() {
    return false;
}
bool SEventBindTable::Start(int) {
    return false;
}

// characters and party
int g_nActors = 0;
BYTE g_bTownMapAvailable = 0;
void SyncActorMapObjects() {}
void RemovePartner(int) {}
// The filled party-order slots before the first empty one; the playable ones (0-14), at most 4.
int GetPartyCount() {
    int n = 0;
    while (n < MAX_PARTY && g_GameState.adwPartyOrder[n] != PARTY_EMPTY)
        ++n;
    return n;
}
int GetBattlePartyCount() {
    int n = 0;
    for (int i = 0; i < MAX_PARTY && n < 4; ++i)
        if (g_GameState.adwPartyOrder[i] <= 14) ++n;
    return n;
}
BYTE GetMonsterChrBase() {
    return 0;
}
void SetActorDirection(SActorRecord*, float) {}

// trigger zones
void UpdateTriggerZones(float) {}
int PutZoneMemberEffect(int, WORD, int) {
    return 0;
}
void RunTriggerZoneAction(STriggerZone*) {}

// system variables
void SetSysVariable(BYTE, int32_t) {}
