/*
 * Owns the game-state blocks and fills the live one, g_GameState, for a new game, for a changed
 * party or with values carried over from earlier play. InitGameState clears the block, sets the
 * party order and then calls InitPartyDefaults, which ends in SetupPartyActors; that last step
 * builds the party's records from the order. Links from character records to actors exist twice,
 * as pointers in s_apChrActor and as offsets inside the block, and SetChrActor writes both.
 * ValidateGameState checks ids, indices and counts in a block without changing it.
 */
#include "core/game_state.h"
#include "core/common.h"
#include "core/debug_log.h"
#include "core/game_state_links.h"
#include "core/save_file.h"
#include <cstdio>
#include <cstring>
#include <initializer_list>

SGameState g_GameState;
SGameState g_GameStateView;
SGameState g_GameStateBattle;
SGameState g_GameStateSpare;
SEbrGameState g_EbrGameState;
// Null until InitGameState points it at actor 0; SetupPartyActors falls back to actor 0 while it
// is null.
SActorRecord* g_pPlayerActor = nullptr;

namespace {

// The side table: the run-time actor of each character record of the live block.
SActorRecord* s_apChrActor[MAX_CHR];

constexpr BYTE kFormationDefaults[26] = {2, 3, 4, 3, 1, 1, 5, 1, 2, 3, 4, 3, 1,
                                         1, 5, 1, 4, 3, 4, 3, 2, 3, 3, 3, 3, 1};
constexpr WORD kNewGameLevel = 35;
constexpr WORD kCarryOverMinLevel = 35;
constexpr WORD kCarryOverMaxLevel = 40;
constexpr WORD kEbrItemA = 520;
constexpr WORD kEbrItemB = 860;
constexpr WORD kFlagNewGame = 4097;
constexpr WORD kFlagClearData = 8878;
constexpr WORD kFlagClearBonus = 8883;
// Exclusive limits for the high and low 16 bits of a map file id.
constexpr int kMaxArchive = 63;
constexpr int kMaxArchiveEntry = 3200;

// An empty queue holds 0xFFFF in its entries, so zeroing the memory alone does not produce this
// form.
void EmptyQueue(SScriptQueueImage& q) {
    q.byCount = 0;
    for (WORD& e : q.awEntry)
        e = 0xFFFF;
}

void ConstructTask(SScpTask& t) {
    EmptyQueue(t.retOffset);
    EmptyQueue(t.retScript);
}

void Set3(float* v, float x, float y, float z) {
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

// Ids 0 to 14 go to the front in SortPartyOrder.
bool IsRegularMember(DWORD id) {
    return id <= 14;
}

// The state limit is inclusive. 255 as script and 0xFFFF as actor are accepted beside the real
// indices. An all-zero task passes too, so records that were only cleared by memset are valid.
bool ValidTask(const SScpTask& t) {
    return t.byState <= MAX_TASK_STATE && t.retOffset.byCount <= 4 && t.retScript.byCount <= 4 &&
           (t.byScript < 8 || t.byScript == 255) && (t.wActor < MAX_CHR || t.wActor == 0xFFFF);
}

} // namespace

void ConstructGameStateBlock(SGameState& gs) {
    // The memset has to come first, as it would wipe the 0xFFFF entries that ConstructTask writes.
    memset(&gs, 0, sizeof(gs));
    for (SChrRecord& c : gs.chr)
        for (SScpTask& t : c.task)
            ConstructTask(t);
    ConstructTask(gs.eventTask);
}

void InitGameStateBlocks() {
    ConstructGameStateBlock(g_GameState);
    ConstructGameStateBlock(g_GameStateView);
    ConstructGameStateBlock(g_GameStateBattle);
    ConstructGameStateBlock(g_GameStateSpare);
    memset(&g_EbrGameState, 0, sizeof(g_EbrGameState));
    // The side table and the player pointer refer to records of the live block, so they are
    // dropped whenever that block is rebuilt.
    memset(s_apChrActor, 0, sizeof(s_apChrActor));
    g_pPlayerActor = nullptr;
}

void ReleaseGameStateBlocks() {
    // The blocks are static objects, so releasing them only zeroes them; the queue entries become
    // 0 here, not 0xFFFF.
    for (SGameState* gs : {&g_GameState, &g_GameStateView, &g_GameStateBattle, &g_GameStateSpare})
        memset(gs, 0, sizeof(*gs));
    memset(&g_EbrGameState, 0, sizeof(g_EbrGameState));
    memset(s_apChrActor, 0, sizeof(s_apChrActor));
    g_pPlayerActor = nullptr;
}

// The flag exists only to run InitGameStateBlocks during static initialisation. It stands below
// the blocks because initialisers within one source file run in order of definition.
static const bool s_bBlocksBuilt = (InitGameStateBlocks(), true);

// --- Actor references ---

DWORD ActorRefImage(int actor) {
    // A byte offset from the start of the block, not an address, so it stays valid when the block
    // is copied or loaded elsewhere. Actor 2 gives the offset of the array plus two record sizes.
    return DWORD(offsetof(SGameState, actor) + sizeof(SActorRecord) * actor);
}

SActorRecord* GetChrActor(int chr) {
    return chr >= 0 && chr < MAX_CHR ? s_apChrActor[chr] : nullptr;
}

void SetChrActor(int chr, SActorRecord* actor) {
    if (chr < 0 || chr >= MAX_CHR) return;
    // A null actor clears both forms of the link, the stored offset becoming 0. A pointer that
    // fails the range check below leaves the old link untouched.
    int index = actor ? int(actor - g_GameState.actor) : -1;
    if (actor && (index < 0 || index >= MAX_ACTOR)) return; // not a record of the live block
    s_apChrActor[chr] = actor;
    g_GameState.chr[chr].dwActorRef = actor ? ActorRefImage(index) : 0;
}

void RebuildChrActorRefs() {
    // Pairs character record i with actor i by index alone; dwActorRef is neither read nor
    // written.
    for (int i = 0; i < MAX_CHR; ++i)
        s_apChrActor[i] = &g_GameState.actor[i];
}

// --- New game ---

void InitGameState() {
    SGameState& gs = g_GameState;
    g_pPlayerActor = &gs.actor[0];
    memset(&gs, 0, sizeof(gs));
    memset(s_apChrActor, 0, sizeof(s_apChrActor));

    // After the memset a record has no flags set and would count as in use, so the free flag must
    // be set explicitly.
    for (SActorRecord& a : gs.actor)
        a.wFlags = ACTOR_FLAG_FREE;
    for (SChrRecord& c : gs.chr) {
        c.wRideObject = 0xFFFF;
        c.by1ED = 255;
        c.wFlags = CHR_FLAG_FREE;
    }
    for (int i = 0; i < MAX_PARTY; ++i) {
        SChrRecord& c = gs.chr[i];
        SActorRecord& a = gs.actor[i];
        c.wFlags = CHR_FLAG_PARTY;
        SetChrActor(i, &a);
        c.fDirection = 180.0f;
        c.fSpeed = 0.0f;
        // The position and direction given to actor 0 outlast this loop: SetupPartyActors reads
        // them from the lead before clearing the slots, and hands them to each occupied slot.
        Set3(a.vPos, 1.0f, 0.0f, 1.0f);
        Set3(a.vAngle, 0.0f, 0.0f, 0.0f);
        Set3(a.vOffset, 0.0f, 0.0f, 0.0f);
        Set3(a.vScale, 1.0f, 1.0f, 1.0f);
        a.fDirection = 180.0f;
        a.wFlags = 0x4001;
        a.dwChrIndex = DWORD(i);
        a.wChrId = PARTY_EMPTY;
        a.wChip = WORD(2 * i);
        a.fAnimSpeed = 1.1f;
        a.dwColor0 = 0xFFFFFFFFu;
        a.fRadius = 0.5f;
        memset(a.abyColorA, 0x80, sizeof(a.abyColorA));
        memset(a.abyColorB, 0xB0, sizeof(a.abyColorB));
    }

    memset(gs.abyChrByte, 0xFF, sizeof(gs.abyChrByte));
    // A new game starts with character 0 alone. The order must be complete before
    // InitPartyDefaults, which builds the party's records from it.
    gs.adwPartyOrder[0] = 0;
    for (int i = 1; i < MAX_PARTY; ++i) {
        gs.adwPartyOrder[i] = PARTY_EMPTY;
        gs.chr[i].wFlags = CHR_FLAG_FREE;
        gs.actor[i].wFlags = ACTOR_FLAG_FREE;
    }

    // Ids 0 and 1 take name entries 30 and 31; the other ids use the entry of their own number.
    for (int i = 0; i < MAX_CHR_ID; ++i)
        gs.awNameIndex[i] = WORD(i == 0 ? 30 : i == 1 ? 31 : i);
    // An id without name data keeps the zeroed record.
    for (int i = 0; i < 15; ++i)
        if (const SNameData* rec = GetNameData(gs.awNameIndex[i], 0))
            memcpy(gs.nameRecords[i], rec, sizeof(SNameRecord));

    memcpy(gs.abyFormation, kFormationDefaults, sizeof(kFormationDefaults));
    InitPartyDefaults();
    InitNewGameCamera();

    gs.fog.dwColor = 0xFFFFFFFFu;
    gs.fog.fStart = 20.0f;
    gs.fog.fEnd = 120.0f;
    gs.fog.fDensity = 0.0f;

    gs.dwState |= GS_FLAG_HURRY_TEXT | GS_FLAG_CAMERA_FOLLOW;
    gs.anNotebookSel[0] = -1;
    gs.anNotebookSel[1] = 0;
    gs.anNotebookSel[2] = -1;
    gs.anNotebookSel[3] = 0;
    // Zero is a real character id, so the cleared entries would otherwise name character 0.
    for (WORD& p : gs.awPartner)
        p = PARTY_EMPTY;

    ClearFishRecords();
    FindNextSaveSlot();
    // Has to follow the memset at the top, which clears the scenario flags.
    SetScenarioFlag(kFlagNewGame);
}

void InitPartyDefaults() {
    SGameState& gs = g_GameState;
    // Covers every character id, not just the party, so that a member who joins later already has
    // a status, empty equipment and empty orbment slots.
    for (int c = 0; c < MAX_CHR_ID; ++c) {
        InitChrStatus(BYTE(c), kNewGameLevel, true);
        gs.awEquip[c][0] = 1000; // no weapon
        for (int s = 1; s < 5; ++s)
            gs.awEquip[c][s] = 0;
        memset(gs.arts[c], 0, sizeof(gs.arts[c]));
        memset(gs.crafts[c], 0, sizeof(gs.crafts[c]));
        memset(gs.awSCraft[c], 0, sizeof(gs.awSCraft[c]));
        for (SOrbmentSlot& o : gs.orbment[c]) {
            o.wQuartz = 0;
            o.wLevel = 1;
        }
        // Runs once equipment and quartz are reset. The zeros below come after it, so they stand
        // whatever the two status calls wrote there.
        RecalcChrStatus(BYTE(c));
        gs.status[c].wCp = 0;
        gs.status[c].w48 = 0;
        gs.status[c].dwStatus = 0;
        gs.awSCraftSel[c] = 0;
    }
    // Ids 0 to 8 get a preset five apart, 230 for id 0 up to 270 for id 8; higher ids keep the 0
    // set above.
    for (int c = 0; c <= 8; ++c)
        gs.awSCraftSel[c] = WORD(230 + 5 * c);
    gs.dwMoney = 0;
    gs.wBattles = 0;
    gs.wBattleCounter = 0;
    for (WORD& r : gs.awBattleResult)
        r = 0;
    gs.wLastQuest = 0;
    SetupPartyActors();
}

void SetupPartyActors() {
    SGameState& gs = g_GameState;
    const SActorRecord* lead = g_pPlayerActor ? g_pPlayerActor : &gs.actor[0];
    // Copied by value because the lead is normally one of the records the loop clears; reading
    // through the pointer later would give zeros.
    float pos[3] = {lead->vPos[0], lead->vPos[1], lead->vPos[2]};
    float dir = lead->fDirection;

    for (int slot = 0; slot < MAX_PARTY; ++slot) {
        SChrRecord& c = gs.chr[slot];
        SActorRecord& a = gs.actor[slot];
        memset(&c, 0, sizeof(c));
        memset(&a, 0, sizeof(a));
        // An empty slot must not keep the link of its former member; an occupied one is linked
        // again by SetChrActor below.
        s_apChrActor[slot] = nullptr;
        c.wRideObject = 0xFFFF;
        DWORD id = gs.adwPartyOrder[slot];
        if (id == PARTY_EMPTY) {
            c.wFlags = CHR_FLAG_FREE;
            a.wFlags = ACTOR_FLAG_FREE;
            continue;
        }
        if (const char* name = GetNameStr(WORD(id), 0)) {
            // strncpy adds no terminator when the name fills the buffer, so the last byte is set
            // by hand and a longer name is cut.
            strncpy(a.szName, name, sizeof(a.szName) - 1);
            a.szName[sizeof(a.szName) - 1] = 0;
        }
        Set3(a.vPos, pos[0], pos[1], pos[2]);
        a.fDirection = dir;
        Set3(a.vAngle, 0.0f, 20.0f, 0.0f);
        Set3(a.vScale, 1.0f, 1.0f, 1.0f);
        a.wFlags = ACTOR_FLAG_PARTY;
        a.by98 = 13;
        a.wSize9A = 0x80;
        a.wSize9C = 0xA0;
        a.wChrId = WORD(id);
        a.fAnimSpeed = 1.1f;
        a.dwColor0 = 0xFFFFFFFFu;
        a.fRadius = 0.5f;
        Set3(a.vOffset, 0.0f, 0.0f, 0.0f);
        a.dwChrIndex = DWORD(slot);
        // Chip and order follow the slot, not the character: slot 3 gets chip 6 and order 29.
        a.wChip = WORD(2 * slot);
        a.byOrder = BYTE(32 - slot);
        a.by99 = 255;
        a.fHeight = id == 7 ? 1.02f : 0.85f;
        memset(a.abyColorA, 0x80, sizeof(a.abyColorA));
        memset(a.abyColorB, 0xB0, sizeof(a.abyColorB));
        c.wFlags = CHR_FLAG_PARTY;
        // Must come after the memset of c, which would wipe the dwActorRef written here.
        SetChrActor(slot, &a);
        c.fSpeed = 0.0f;
        c.fDirection = dir;
        c.by1ED = 255;
    }
}

// --- Party order ---

void RemovePartyMember(DWORD id) {
    DWORD* order = g_GameState.adwPartyOrder;
    int n = 0;
    // Closes the gap in place: n never runs ahead of i, so no entry is overwritten before it is
    // read. Removing 5 from 0, 5, 3 leaves 0, 3 and an empty slot, and a repeated id goes
    // entirely.
    for (int i = 0; i < MAX_PARTY; ++i)
        if (order[i] != id) order[n++] = order[i];
    while (n < MAX_PARTY)
        order[n++] = PARTY_EMPTY;
    RemovePartner(WORD(id));
}

void SortPartyOrder() {
    DWORD* order = g_GameState.adwPartyOrder;
    DWORD sorted[MAX_PARTY];
    int n = 0;
    // Two passes keep the relative order within each group: 20, 3, 16, 1 becomes 3, 1, 20, 16.
    // Every entry passes exactly one of the two tests, so sorted is always filled completely.
    for (int i = 0; i < MAX_PARTY; ++i)
        if (IsRegularMember(order[i])) sorted[n++] = order[i];
    for (int i = 0; i < MAX_PARTY; ++i)
        if (!IsRegularMember(order[i])) sorted[n++] = order[i];
    memcpy(order, sorted, sizeof(sorted));
}

// --- Flags ---
// Flag and recipe numbers past their areas are ignored: they would land in the camera record
// and the work values behind them.

void SetScenarioFlag(WORD flag) {
    // Eight flags to a byte, lowest bit first: flag 4097 is bit 1 of byte 512.
    if (flag < MAX_SCENARIO_FLAG) g_GameState.abyScenarioFlags[flag / 8] |= BYTE(1u << (flag % 8));
}

void ResetScenarioFlag(WORD flag) {
    if (flag < MAX_SCENARIO_FLAG)
        g_GameState.abyScenarioFlags[flag / 8] &= BYTE(~(1u << (flag % 8)));
}

bool IsScenarioFlagSetIn(const SGameState& gs, WORD flag) {
    // Takes the block as a parameter so that a block other than the live one can be asked. A
    // number out of range reads as not set.
    return flag < MAX_SCENARIO_FLAG && (gs.abyScenarioFlags[flag / 8] >> (flag % 8) & 1);
}

bool IsScenarioFlagSet(WORD flag) {
    return IsScenarioFlagSetIn(g_GameState, flag);
}

void SetRecipeLearned(WORD recipe) {
    if (recipe < RECIPE_BYTES * 8) g_GameState.abyRecipe[recipe / 8] |= BYTE(1u << (recipe % 8));
}

bool IsRecipeLearned(WORD recipe) {
    return recipe < RECIPE_BYTES * 8 && (g_GameState.abyRecipe[recipe / 8] >> (recipe % 8) & 1);
}

// --- Carry-over ---

void CarryOverPrepare() {
    BackupInventory(0);
}

void CarryOverFromEbr() {
    // Works on top of an initialised live block and an already filled g_EbrGameState; running
    // InitGameState afterwards would clear everything carried over.
    SGameState& gs = g_GameState;
    const SEbrGameState& ebr = g_EbrGameState;
    DebugTrace("前編引継ぎ\n");
    for (int c = 0; c < 8; ++c) {
        WORD level = ebr.status[c].wLevel;
        DWORD exp = ebr.status[c].dwExp;
        // Levels are held within 35 to 40. Level 20 becomes 35 and 52 becomes 40, each with the
        // experience of the new level, while 38 keeps its own experience.
        if (level < kCarryOverMinLevel) {
            level = kCarryOverMinLevel;
            exp = GetLevelExp(level);
        } else if (level > kCarryOverMaxLevel) {
            level = kCarryOverMaxLevel;
            exp = GetLevelExp(level);
        }
        gs.status[c].wLevel = 0; // so that the level is set even below the live one
        InitChrStatus(BYTE(c), level, true);
        // Written after InitChrStatus so that the carried experience is the value that remains.
        gs.status[c].dwExp = exp;
    }
    ClearItemCounts(false);
    // The size is that of the source array, so live flags beyond it keep their values.
    memcpy(gs.abyScenarioFlags, ebr.abyScenarioFlags, sizeof(ebr.abyScenarioFlags));
    memcpy(gs.quests, ebr.quests, sizeof(ebr.quests)); // quests 0-99
    memcpy(gs.awRecordCounter, ebr.awRecordCounter, sizeof(gs.awRecordCounter));
    gs.adwGuild[0] = ebr.dwGuild0;
    gs.adwGuild[2] = ebr.dwGuild2;
    // Only these two items come across, one per matching entry whatever its count. ClearItemCounts
    // has to run before this, and the backup after it.
    for (const SItemEntry& e : ebr.items)
        if (e.wItem == kEbrItemA || e.wItem == kEbrItemB) AddItem(e.wItem, 1);
    BackupInventory(0);
}

void CarryOverFromClearData(SGameState* dst, const SGameState* src) {
    // With either block null nothing is copied and no flag is set.
    if (!dst || !src) return;
    DebugTrace("クリアデータ引継ぎ\n");
    dst->dwMoney = src->dwMoney;
    dst->dwMedals = src->dwMedals;
    memcpy(dst->adwSepith, src->adwSepith, sizeof(dst->adwSepith));
    memcpy(dst->abyRecipe, src->abyRecipe, sizeof(dst->abyRecipe));
    memcpy(dst->fish, src->fish, sizeof(dst->fish));
    SetScenarioFlag(kFlagClearData);
    // The bonus flag is only ever passed on when src has it; it is not cleared otherwise.
    if (IsScenarioFlagSetIn(*src, kFlagClearBonus)) SetScenarioFlag(kFlagClearBonus);
}

// --- Validation ---

bool ValidateGameState(const SGameState& gs, char* why, size_t whySize) {
    char local[128];
    // Without a usable buffer the reasons go to a local one, so the checks below need no null
    // test.
    if (!why || whySize == 0) {
        why = local;
        whySize = sizeof(local);
    }
// Returns from ValidateGameState itself, so why describes the first failed check. The do/while
// form makes it a single statement, which the unbraced ifs below depend on.
#define KT4_REFUSE(...)                                                                            \
    do {                                                                                           \
        snprintf(why, whySize, __VA_ARGS__);                                                       \
        return false;                                                                              \
    } while (0)
    if (gs.adwPartyOrder[0] >= MAX_CHR_ID) // a game is played with a leader
        KT4_REFUSE("party slot 0 holds id %u: no leader", gs.adwPartyOrder[0]);
    // Slot 0 has already been refused when empty; here PARTY_EMPTY is accepted.
    for (int i = 0; i < MAX_PARTY; ++i)
        if (gs.adwPartyOrder[i] >= MAX_CHR_ID && gs.adwPartyOrder[i] != PARTY_EMPTY)
            KT4_REFUSE("party slot %d holds id %u", i, gs.adwPartyOrder[i]);
    for (int list = 0; list < 2; ++list) {
        const SItemEntry* items = list ? gs.itemsBackup : gs.items;
        for (int i = 0; i < MAX_ITEM_ENTRY; ++i) {
            WORD id = items[i].wItem;
            if (id >= MAX_ITEM_ID) KT4_REFUSE("item list %d entry %d holds item %u", list, i, id);
            // Id 0 marks an unused entry and is not looked up. An item without data passes, as
            // there is no maximum to compare with.
            const SItemData* rec = id ? GetItemData(id) : nullptr;
            if (rec && items[i].wCount > rec->maxCount)
                KT4_REFUSE("item list %d entry %d holds %u of item %u", list, i, items[i].wCount,
                           id);
        }
    }
    for (int c = 0; c < MAX_CHR_ID; ++c) {
        for (int s = 0; s < 5; ++s)
            if (gs.awEquip[c][s] >= MAX_ITEM_ID)
                KT4_REFUSE("character %d equips item %u", c, gs.awEquip[c][s]);
        for (int s = 0; s < 7; ++s)
            if (gs.orbment[c][s].wQuartz >= MAX_ITEM_ID || gs.orbment[c][s].wLevel > 3)
                KT4_REFUSE("character %d orbment slot %d holds %u at level %u", c, s,
                           gs.orbment[c][s].wQuartz, gs.orbment[c][s].wLevel);
    }
    // Id 0x210002, for example, splits into 33 and 2, both below their limits.
    if ((gs.dwMapFileId >> 16) >= kMaxArchive || (gs.dwMapFileId & 0xFFFF) >= kMaxArchiveEntry)
        KT4_REFUSE("map file id %08x", gs.dwMapFileId);
    // The sum is an exclusive end, so it may equal MAX_CHR.
    if (gs.byMonsterBase + gs.byMonsterCount > MAX_CHR)
        KT4_REFUSE("monster symbols %u + %u", gs.byMonsterBase, gs.byMonsterCount);
    // Free actors are skipped, since their index may be stale. Only the low 16 bits of the index
    // are compared.
    for (int i = 0; i < MAX_ACTOR; ++i)
        if (!(gs.actor[i].wFlags & ACTOR_FLAG_FREE) && (gs.actor[i].dwChrIndex & 0xFFFF) >= MAX_CHR)
            KT4_REFUSE("actor %d names character record %u", i, gs.actor[i].dwChrIndex);
    for (int i = 0; i < MAX_CHR; ++i)
        for (int t = 0; t < 4; ++t)
            if (!ValidTask(gs.chr[i].task[t]))
                KT4_REFUSE("character record %d task %d (state %u)", i, t,
                           gs.chr[i].task[t].byState);
    if (!ValidTask(gs.eventTask)) KT4_REFUSE("event task (state %u)", gs.eventTask.byState);
#undef KT4_REFUSE
    // On success a buffer passed by the caller is left as it was.
    return true;
}
