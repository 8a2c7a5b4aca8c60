// Chain crafts: up to four party members attack one target together with a graded craft
// (140-142), paying CP by their place in the chain, played as a cinematic with cut-ins, the
// members placed round the target, camera moves and each member's line from the chain table.
#pragma once
#include "battle/battle_unit.h"
#include "core/data_tables.h"
#include "platform/wintypes.h"

constexpr int CHAIN_MAX_MEMBERS = 4;
// The battle system effect slots of the cinematic's two effects (this and the next). They lie
// among the battle's own slots 0-7, which hold effects for the action running and are emptied
// whole at its end; the cinematic loads its two before its members' motions start.
constexpr int CHAIN_EFFECT_SLOT = 6;
constexpr WORD ACT_STATE_COMBINATION = 14;
// The member marker's cell in the HUD texture (texels x0, y0, x1, y1 of 256 x 256), drawn 24 x 8
// (half size), below the S-break cells. The cell (128, 112)-(176, 128) lies across the focused
// run-away label and the S-break marks, so a marker there would show inside both of them.
constexpr int CHAIN_MARKER_CELL[4] = {208, 192, 256, 208};

struct SChainWork {
    WORD awSavedKind[BT_UNIT_COUNT]; // the action a member had before it joined
    WORD awSavedId[BT_UNIT_COUNT];
    BYTE abyOrder[BT_UNIT_COUNT];   // its place in the chain
    float fTimer;                   // the cinematic's (ms)
    int nMember;                    // the next member of the cinematic's lines and attacks
    float fWait;                    // before the next member
    const SChainData* pCombination; // the chain table's record for the members, or null
    BYTE byCinematic;
    EffectHandle hEffect;
};
extern SChainWork g_Chain;

// A member's line in the current chain: its text (null without), time in ms and voice (0 none).
struct SChainCall {
    const char* text;
    float ms;
    WORD voice;
};

// The count 0 and no member.
void ResetChain();
bool IsChainMember(int unit);
// Member i below the count, else null.
SBtObjWork* GetChainUnit(int i);
// Appends the unit: its action is kept and it takes kind 9 with the leader's action id.
void AddChainMember(int unit);
// The last member's own action back and the member dropped; its index, 255 with none.
int RemoveLastChainMember();
// CP of place 0-3: 20, 30, 40, 50; 0 without a record or with debug bit 0x0004.
WORD ChainCPCost(const SMagicData* record, int place);
bool CanJoinChain(const SBtObjWork* unit, const SMagicData* record);
// The units every member reaches (in unit order) into out; their count.
int ChainTargets(SBtObjWork** out, int max);
// The unit list of the battle object: the valid targets, then (while there is room) the party
// units that may still join.
void BuildChainCandidates();
const SChainData* FindChainCombination(const WORD ids[4]);
// The line of the member at place k: the combination's entry of its character when one was
// found, else its own row's (the first-member line at place 0, else the other one).
const SChainLine* GetChainLine(const SBtObjWork* unit, int place);
// The line unit says in the current chain; false when it is no member or has no line.
bool GetChainCall(const SBtObjWork* unit, SChainCall* out);
void SetupChainCutIns();
// The game-state word after the entry number (the chapter the cut-ins follow).
DWORD GetChapterValue();
// The chain table's list for the unit's character (header word 3: a 16-bit offset per character
// 0-14 to its first combination record); null above 14 or without a list.
const BYTE* GetCharacterChainList(const SBtObjWork* unit);
// Phase 29: a marker of the HUD texture beside each member's screen point. Each new member count
// logs the markers' points and starts the screenshot clock "chain_markers_<count>".
void DrawChainMarkers();
// The member's screen point on the 640 x 480 screen (the marker's lower right corner); false
// (and no marker) for a member at or behind the eye.
bool ChainMarkerPoint(const SBtObjWork* unit, float out[2]);
// Phase 30, every frame.
void ExecuteChainCraft();
void ChainCraftCinematic();
void CombinationAttackState(SBtObjWork* unit);
void TogetherAttack(SBtObjWork* unit);
// Every unit's chain fields 0 (at each turn start).
void ClearChainFields();
