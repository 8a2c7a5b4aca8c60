/*
 * Runs a craft that several party members perform together, from gathering the members to the
 * closing camera move. Members stand in place order in m_anChainMember of the battle, while
 * g_Chain holds their saved actions and the timers of the show. ExecuteChainCraft prepares
 * targets, delays and costs in step 0, then hands each call to ChainCraftCinematic until the step
 * reaches 100. In step 6 the cinematic puts the members into ACT_STATE_COMBINATION;
 * CombinationAttackState carries each one through its script and out of that state, which the
 * cinematic waits for. Combinations and spoken lines come from the TBL_CHAIN table.
 */
#include "battle/chain_craft.h"
#include "battle/magic_algo.h"

#include "battle/action_state.h"
#include "battle/battle_overlay.h"
#include "battle/battle.h"
#include "battle/condition.h"
#include "battle/cut_in.h"
#include "battle/effect_apply.h"
#include "battle/hit_delay.h"
#include "battle/hp_change.h"
#include "battle/sbreak_buttons.h"
#include "battle/scraft_chip.h"
#include "battle/screen_geometry.h"
#include "battle/speech_bubble.h"
#include "battle/unit_display.h"
#include "core/debug_log.h"
#include "core/game_state.h"
#include "core/inventory.h"
#include "core/sound_effect.h"
#include "core/text_table.h"
#include "field/camera.h"
#include "field/scene_color.h"
#include "render/device_objects.h"
#include "render/effect_data.h"
#include "render/effect_placement.h"
#include "render/effect_work.h"
#include "render/screenshot.h"
#include "render/render_mode.h"
#include "render/texture_cache.h"
#include "render/vec_math.h"
#include "ui/window.h"
#include "ui/screen_fade.h"
#include <cmath>
#include <cstdio>
#include <cstring>

SChainWork g_Chain;

namespace {

// Upper limit for a search through a list, in case its end marker is absent.
constexpr int kMaxRecords = 1000;
constexpr float kCutInPaceMs = 200.0f;
// Counted from the end of the cut-in step, which itself waits another 200 ms after the last
// picture starts; about 1700 ms pass in all.
constexpr float kAfterCutInsMs = 1500.0f;
// Also the gap between the starts of two members' attacks in step 6.
constexpr float kNoLineWaitMs = 50.0f;
// Where each place stands relative to the target, in x, y and z. With a target at (8, 0, 8), place
// 1 stands at (7, 0, 4).
constexpr int kPlaceOffsets[4][3] = {{0, 0, -3}, {-1, 0, -4}, {2, 0, -4}, {1, 0, -5}};
constexpr float kCrossFadeSeconds = 0.5f;
constexpr DWORD kMapFadeMs = 500;
constexpr float kLeaderAway = 10000.0f; // in x and z from its first target
// The cinematic's two effects and the battle's system effect slots they are loaded into.
constexpr const char* kChainEffect[2] = {"craft\\cr320_00.eff", "craft\\cr320_01.eff"};
constexpr int kChainEffectSlot[2] = {CHAIN_EFFECT_SLOT, CHAIN_EFFECT_SLOT + 1};
// From this chapter on character 1's cut-in is its later picture.
constexpr DWORD kLaterChapter = 7;
// The marker's cell in pixels, divided by 256 to give texture coordinates.
const float kMarkerUv[4] = {CHAIN_MARKER_CELL[0] / 256.0f, CHAIN_MARKER_CELL[1] / 256.0f,
                            CHAIN_MARKER_CELL[2] / 256.0f, CHAIN_MARKER_CELL[3] / 256.0f};
int s_nMarkedCount = 0; // the member count whose markers were last logged

CBattle& B() {
    return g_Battle;
}

SBtObjWork* Leader() {
    return GetBtlUnit(B().m_nActor);
}

// Null without a leader; callers test for it.
const SMagicData* LeaderRecord() {
    SBtObjWork* l = Leader();
    return l ? GetBtlMagicData(l->wNo, l->wUseMagic) : nullptr;
}

// The chain members in place order (the leader first); their count.
int Members(SBtObjWork** out) {
    // All slots are visited, not just the first m_nChainCount, because there may be gaps while
    // partners are being chosen. The output is packed, so an index into it equals the slot number
    // when the slots have no gaps.
    int n = 0;
    for (int k = 0; k < CHAIN_MAX_MEMBERS; ++k) {
        const int m = B().m_anChainMember[k];
        if (m >= 0 && m < BT_UNIT_COUNT && IsUnitPresent(ChrWork[m])) out[n++] = &ChrWork[m];
    }
    return n;
}

// Record n of a combination list, null past its end.
const SChainData* ListRecord(int list, int n) {
    DWORD size = 0;
    const BYTE* t = GetTextTable(TBL_CHAIN, &size);
    if (!t || size < 8 || n < 0 || n >= kMaxRecords) return nullptr;
    // The table opens with 16-bit little-endian offsets: list 0 has its start in bytes 0 and 1,
    // list 1 in bytes 2 and 3.
    const DWORD start = static_cast<DWORD>(t[2 * list] | t[2 * list + 1] << 8);
    const uint64_t at = start + static_cast<uint64_t>(n) * sizeof(SChainData);
    // A start below 8 would point into the table's own header. The end of the record is worked out
    // in 64 bits, so the sum cannot wrap round and pass the test.
    if (start < 8 || at + sizeof(SChainData) > size) return nullptr;
    const SChainData* r = reinterpret_cast<const SChainData*>(t + at);
    // Four times 255 marks the end of a list.
    if (r->member[0] == 255 && r->member[1] == 255 && r->member[2] == 255 && r->member[3] == 255)
        return nullptr;
    return r;
}

// The offset counts from the start of the table, and 0 stands for no text. The text has to end
// inside the table, or null is returned.
const char* LineText(WORD ofs) {
    DWORD size = 0;
    const BYTE* t = GetTextTable(TBL_CHAIN, &size);
    if (!t || ofs == 0 || ofs >= size) return nullptr;
    if (!std::memchr(t + ofs, 0, size - ofs)) return nullptr; // unterminated
    return reinterpret_cast<const char*>(t + ofs);
}

void CameraFocusMembers(SBtObjWork* const* members, int n) {
    g_Camera.ClearFocus();
    for (int i = 0; i < n; ++i)
        g_Camera.AddFocus(members[i]->wNo, "", 0);
    SBtObjWork* l = Leader();
    // Bounded by the leader's count and by the array size, so a count that is too large does not
    // read past awTarget.
    for (int i = 0; l && i < l->byTargetCount && i < BT_TARGETS; ++i)
        if (GetBtlUnit(l->awTarget[i])) g_Camera.AddFocus(l->awTarget[i], "", 0);
    g_Camera.StartFocusView(1000, 1.0f, 1.2f);
}

} // namespace

// ExecuteChainCraft plays the cinematic for these numbers and ends the chain at once for others.
bool IsGradedCraftNo(int craft) {
    return craft >= 140 && craft <= 142;
}

bool IsSCraftNo(int craft) {
    return craft >= 230 && craft <= 283;
}

// Empties the slots and nothing else. The actions that AddChainMember replaced are not put back
// here; RemoveLastChainMember does that for one member at a time.
void ResetChain() {
    for (int& m : B().m_anChainMember)
        m = -1;
    B().m_nChainCount = 0;
}

bool IsChainMember(int unit) {
    for (int m : B().m_anChainMember)
        if (m >= 0 && m == unit) return true;
    return false;
}

SBtObjWork* GetChainUnit(int i) {
    if (i < 0 || i >= B().m_nChainCount || i >= CHAIN_MAX_MEMBERS) return nullptr;
    return GetBtlUnit(B().m_anChainMember[i]);
}

// An invalid unit, a full chain or a unit that is already a member leaves everything as it was.
void AddChainMember(int unit) {
    CBattle& b = B();
    SBtObjWork* u = GetBtlUnit(unit);
    if (!u || b.m_nChainCount >= CHAIN_MAX_MEMBERS || IsChainMember(unit)) return;
    // The unit's own action is saved before it is replaced by act type 9 and the leader's craft,
    // so that RemoveLastChainMember can restore it.
    g_Chain.awSavedKind[unit] = u->wActType;
    g_Chain.awSavedId[unit] = u->wUseMagic;
    u->wActType = 9;
    if (SBtObjWork* l = Leader()) u->wUseMagic = l->wUseMagic;
    b.m_anChainMember[b.m_nChainCount++] = unit;
}

// Takes members off in reverse order of joining and returns the unit number, or 255 when the chain
// is empty.
int RemoveLastChainMember() {
    CBattle& b = B();
    if (b.m_nChainCount <= 0) return 255;
    const int unit = b.m_anChainMember[--b.m_nChainCount];
    b.m_anChainMember[b.m_nChainCount] = -1;
    if (SBtObjWork* u = GetBtlUnit(unit)) {
        u->wActType = g_Chain.awSavedKind[unit];
        u->wUseMagic = g_Chain.awSavedId[unit];
    }
    return unit;
}

// The price depends on the place and not on the craft: 20, 30, 40 and 50, so a chain of four costs
// 140 in total. The record is tested for null and otherwise unused; the debug flag makes each
// place free.
WORD ChainCPCost(const SMagicData* record, int place) {
    if (!record || (g_BtRule.dwDebug & BT_DEBUG_NO_EP)) return 0;
    switch (place) {
    case 1:
        return 30;
    case 2:
        return 40;
    case 3:
        return 50;
    default:
        return 20;
    }
}

bool CanJoinChain(const SBtObjWork* unit, const SMagicData* record) {
    if (!unit || !IsUnitPresent(*unit) || (unit->dwCondMask & CONDITION_MASK_NO_COMMAND))
        return false;
    if (unit->wFlags & UNIT_GUEST) return false; // acts by the AI
    // The price is that of the place the unit would take: with two members already in, it needs 40
    // CP.
    if (unit->stLive.wCp < ChainCPCost(record, B().m_nChainCount)) return false;
    // Character 6 has one more condition, tested on its equipment.
    return !(unit->wChrId == 6 && CheckNoEquipItem337(6));
}

// Finds the units that all members can reach by counting: each member's candidates add one, and a
// unit whose count equals the number of members qualifies. With three members, a count of 2 is not
// enough. The battle's move map and candidate list are used as working space and hold the last
// member's data afterwards.
int ChainTargets(SBtObjWork** out, int max) {
    SBtObjWork* members[CHAIN_MAX_MEMBERS];
    const int n = Members(members);
    int count[BT_UNIT_COUNT] = {};
    for (int i = 0; i < n; ++i) {
        SBtObjWork* m = members[i];
        // The candidate search works from the unit's own act, so the chain act is lent to the
        // member and the original is put back at the end of the pass.
        const WORD kind = m->wActType, id = m->wUseMagic;
        m->wActType = 9;
        if (SBtObjWork* l = Leader()) m->wUseMagic = l->wUseMagic;
        B().PrepareMoveMap(m, true, true);
        B().BuildTargetCandidates(m, 9);
        for (WORD c = 0; c < B().m_Candidates.wCount; ++c)
            if (SBtObjWork* t = B().m_Candidates.apUnit[c]) ++count[UnitIndex(t)];
        m->wActType = kind, m->wUseMagic = id;
    }
    int k = 0;
    // The test for n keeps an empty chain, where each count of 0 would equal n, from selecting the
    // whole board.
    for (int u = 0; u < BT_UNIT_COUNT && k < max; ++u)
        if (n > 0 && count[u] == n) out[k++] = &ChrWork[u];
    return k;
}

// Fills one highlight list with two kinds of unit: first the targets in reach of all members, then
// the party members who could still join.
void BuildChainCandidates() {
    CBattle& b = B();
    b.ClearHighlightCells();
    for (SBtObjWork*& u : b.m_apHighlightUnit)
        u = nullptr;
    int k = 0;
    // With the leader alone no targets are listed.
    if (b.m_nChainCount > 1) k = ChainTargets(b.m_apHighlightUnit, BT_SIDE_UNITS - 1);
    const SMagicData* rec = LeaderRecord();
    // Largest number of members, read from the craft record as a little-endian word: bytes 4 and 0
    // give 4. Without a record it is 0 and no partner is offered.
    const int most = rec ? (rec->aby8[4] | rec->aby8[5] << 8) : 0;
    if (b.m_nChainCount < most)
        for (int u = 0; u < BT_PARTY_SLOTS && k < BT_SIDE_UNITS - 1; ++u)
            if (IsUnitPresent(ChrWork[u]) && u != b.m_nActor && !IsChainMember(u) &&
                CanJoinChain(&ChrWork[u], rec))
                b.m_apHighlightUnit[k++] = &ChrWork[u];
}

// Tries list 0 first, where the characters must stand in the same order, and then list 1, where
// order does not matter. Unused places in ids have to be 255 for either comparison to work.
const SChainData* FindChainCombination(const WORD ids[4]) {
    for (int n = 0;; ++n) {
        const SChainData* r = ListRecord(0, n);
        if (!r) break;
        if (std::memcmp(r->member, ids, sizeof r->member) == 0) return r;
    }
    int members = 0;
    for (int k = 0; k < 4; ++k)
        members += ids[k] != 255;
    for (int n = 0;; ++n) {
        const SChainData* r = ListRecord(1, n);
        if (!r) break;
        int found = 0;
        bool all = true;
        for (int k = 0; k < 4 && all; ++k) {
            if (r->member[k] == 255) continue;
            bool in = false;
            for (int j = 0; j < 4; ++j)
                in |= ids[j] == r->member[k];
            all = in;
            ++found;
        }
        // The count stops a smaller record from matching a larger group. For ids 1, 2, 5, 255 the
        // record 5, 1, 2, 255 matches with 3 found, while 1, 2, 255, 255 finds all its characters
        // but has 2 against 3.
        if (all && found == members) return r;
    }
    return nullptr;
}

const SChainLine* GetChainLine(const SBtObjWork* unit, int place) {
    if (!unit) return nullptr;
    // With a combination the line is looked up by character, and place is ignored. Without one the
    // unit's own row is used: its first entry for place 0, its second for later places.
    if (const SChainData* c = g_Chain.pCombination) {
        for (int k = 0; k < 4; ++k)
            if (GetChainMember(c, k) == unit->wChrId) return GetChainEntry(c, k);
        return nullptr;
    }
    if (unit->wChrId >= 15) return nullptr;
    const BYTE* e = GetChainRow(unit->wChrId, 0, place == 0 ? 0 : 1);
    DWORD size = 0;
    const BYTE* t = GetTextTable(TBL_CHAIN, &size);
    // The entry must lie wholly inside the table; the pointer order is tested first so that the
    // difference cannot be negative.
    if (!e || !t || e < t || static_cast<DWORD>(e - t) + sizeof(SChainLine) > size) return nullptr;
    return reinterpret_cast<const SChainLine*>(e);
}

bool GetChainCall(const SBtObjWork* unit, SChainCall* out) {
    if (!unit || !out) return false;
    int place = -1;
    // The place is the slot number. A unit outside the chain has none and gets false.
    for (int k = 0; k < B().m_nChainCount && k < CHAIN_MAX_MEMBERS; ++k)
        if (B().m_anChainMember[k] == unit->wNo) place = k;
    if (place < 0) return false;
    const SChainLine* line = GetChainLine(unit, place);
    if (!line) return false;
    // May be null for a line without text; the call still returns true, so the caller has to test
    // the text.
    out->text = LineText(line->textOfs);
    out->ms = line->waitMs;
    out->voice = line->voice;
    return true;
}

DWORD GetChapterValue() {
    DWORD v;
    std::memcpy(&v, g_GameState.aby2537C, sizeof v); // the word after the entry number
    return v;
}

const BYTE* GetCharacterChainList(const SBtObjWork* unit) {
    if (!unit || unit->wChrId > 14) return nullptr;
    // Two steps lead to the list: the word at byte 6 locates a row of 16-bit offsets, one per
    // character, and that offset locates the records. If the word is 100, character 3 has its
    // offset at byte 106. An offset of 0 means the character has no list.
    const BYTE* h = GetTableBytes(TBL_CHAIN, 6, 2);
    if (!h) return nullptr;
    const BYTE* e = GetTableBytes(TBL_CHAIN, ReadU16(h) + 2u * unit->wChrId, 2);
    if (!e || !ReadU16(e)) return nullptr;
    return GetTableBytes(TBL_CHAIN, ReadU16(e), sizeof(SChainData));
}

void DrawChainMarkers() {
    CBattle& b = B();
    // Outside the choice of partners the logged count is reset, so the next choice logs its
    // markers afresh.
    if (!Leader() || b.m_nPhase != PHASE_CHAIN_PARTNERS) {
        s_nMarkedCount = 0;
        return;
    }
    // While the partners are chosen the member slots are the list being built (a free slot -1,
    // a dropped member leaves a gap), and the count is the place a new member would take.
    const int count = b.ChainMemberCount();
    // Markers are drawn on each call, but the log line and the screenshot clock are for a changed
    // count.
    const bool note = count != s_nMarkedCount;
    char line[160];
    int at = std::snprintf(line, sizeof line, "Battle: chain markers of %d member(s):", count);
    const float* c = kMarkerUv;
    g_TextureMngr.SetTexture(0, b.m_apTexture[BT_TEX_HUD]);
    for (int k = 0; k < CHAIN_MAX_MEMBERS; ++k) {
        const SBtObjWork* m = b.m_anChainMember[k] < 0 ? nullptr : GetBtlUnit(b.m_anChainMember[k]);
        if (!m || !m->pDisp) continue;
        float s[2];
        if (!ChainMarkerPoint(m, s)) continue; // behind the eye: no point on the screen
        // The marker is 24 by 8 in virtual coordinates, with its lower right corner on the unit's
        // point.
        DrawQuad2D(VirtualToPixelX(s[0] - 24.0f), VirtualToPixelY(s[1] - 8.0f),
                   VirtualToPixelX(s[0]), VirtualToPixelY(s[1]), c[0], c[1], c[2], c[3], 0xFFFFFFFF,
                   0);
        // snprintf returns the length it wanted, so at can go past the end of line once the text
        // is cut; the test stops further writes.
        if (note && at > 0 && at < static_cast<int>(sizeof line))
            at += std::snprintf(line + at, sizeof line - at, " unit %d at (%d %d)", m->wNo,
                                static_cast<int>(s[0]), static_cast<int>(s[1]));
    }
    g_TextureMngr.SetTexture(0, nullptr);
    if (!note) return;
    s_nMarkedCount = count;
    DebugLogPrintf("%s\n", line);
    char event[32];
    std::snprintf(event, sizeof event, "chain_markers_%d", count);
    StartScreenshotClock(event); // headless runs can shoot the markers
}

bool ChainMarkerPoint(const SBtObjWork* unit, float out[2]) {
    // The point is zeroed before the tests, so out is defined even when the result is false. The
    // unit must have a display work, which DrawChainMarkers checks.
    out[0] = out[1] = 0.0f;
    const float* p = unit->pDisp->vModelPos;
    D3DXVECTOR3 in(p[0], p[1], p[2]), s;
    ProjectToScreen(&in, &s, nullptr);
    // A point at or behind the eye projects to no point, or to a mirrored one; one far off the
    // screen would not convert to an int.
    constexpr float kFar = 1.0e6f;
    // Written as negated comparisons so that a value that is not a number fails too.
    if (!(s.z >= 0.0f && s.z <= 1.0f) || !(std::fabs(s.x) < kFar) || !(std::fabs(s.y) < kFar))
        return false;
    out[0] = static_cast<float>(ScreenToVirtualX(static_cast<int>(s.x)));
    out[1] = static_cast<float>(ScreenToVirtualY(static_cast<int>(s.y)));
    return true;
}

void SetupChainCutIns() {
    SBtObjWork* members[CHAIN_MAX_MEMBERS];
    const int n = Members(members);
    // One row for each number of members, giving the heights of the pictures: three members use
    // 128, 200 and 272.
    static const float kY[4][4] = {{200}, {160, 260}, {128, 200, 272}, {80, 160, 240, 320}};
    // Has to come before the loop, which asks for the name by character.
    if (GetChapterValue() >= kLaterChapter) SetChrCutInName(1, "CTI00112");
    for (int i = 0; i < n; ++i) {
        CCutIn& c = g_CutIn[i];
        c.Clear();
        c.m_byState = CUT_IN_IDLE;
        const char* name = GetChrCutInName(members[i]->wChrId);
        c.Load(name ? name : "");
        // Row n - 1 needs at least one member; inside the loop that is given.
        c.SetPos(0, kY[n - 1][i]);
    }
}

void ClearChainFields() {
    std::memset(g_Chain.abyOrder, 0, sizeof g_Chain.abyOrder);
}

void ExecuteChainCraft() {
    CBattle& b = B();
    SBtObjWork* leader = Leader();
    if (!leader) {
        b.SetPhase(PHASE_ACTION_RUN);
        return;
    }
    if (b.m_nStep == 0) {
        // A member dropped during the choice leaves a gap in the slots: close it, so that the
        // count, the places and the slots agree from here on.
        int count = 0;
        // Closes the gaps in place: 0, -1, 2, -1 becomes 0, 2, -1, -1 with a count of 2. Writing
        // is never ahead of reading, so no member is lost.
        for (int k = 0; k < CHAIN_MAX_MEMBERS; ++k) {
            const int m = b.m_anChainMember[k];
            b.m_anChainMember[k] = -1;
            if (m >= 0 && m < BT_UNIT_COUNT) b.m_anChainMember[count++] = m;
        }
        b.m_nChainCount = static_cast<SHORT>(count);
        SBtObjWork* members[CHAIN_MAX_MEMBERS];
        const int n = Members(members);
        // The target all members reach: the cursor's, else the first.
        SBtObjWork* targets[BT_SIDE_UNITS];
        const int nt = ChainTargets(targets, BT_SIDE_UNITS);
        SBtObjWork* aim = nullptr;
        for (int i = 0; i < nt; ++i)
            if (UnitIndex(targets[i]) == b.m_nCursorUnit) aim = targets[i];
        if (!aim && nt > 0) aim = targets[0];
        // Nobody can be hit by all members, so the craft is dropped before any delay or CP is
        // charged.
        if (!aim) {
            DebugLogPrintf("Battle: chain craft %d has no target all members reach\n",
                           leader->wUseMagic);
            SetActionState(ACT_STATE_AFTER, leader);
            b.SetPhase(PHASE_ACTION_RUN, 1);
            return;
        }
        // The chain aims at a single unit; the other slots are cleared so that no earlier target
        // remains. The members copy this list below.
        for (WORD& t : leader->awTarget)
            t = BT_NO_UNIT;
        leader->awTarget[0] = aim->wNo;
        leader->byTargetCount = 1;
        const SMagicData* rec = LeaderRecord();
        for (int i = 0; i < n; ++i)
            AddATDelay(members[i]->wNo, GetActionDelay(members[i], 9, leader->wUseMagic, false));
        b.m_wChainWord = 0;
        BtRefreshSBreak(nullptr);
        g_Chain.fTimer = 0;
        g_Chain.nMember = 0;
        g_Chain.fWait = 0;
        g_Chain.pCombination = nullptr;
        g_Chain.byCinematic = 0;
        for (int i = 0; i < n; ++i) {
            SBtObjWork* m = members[i];
            if (m != leader) {
                g_Chain.awSavedKind[m->wNo] = m->wActType;
                g_Chain.awSavedId[m->wNo] = m->wUseMagic;
            }
            StopUnitAction(m, true);
            m->wActType = 9;
            m->wUseMagic = leader->wUseMagic;
            std::memcpy(m->awTarget, leader->awTarget, sizeof m->awTarget);
            m->byTargetCount = leader->byTargetCount;
            CopyActionRecord(m); // the chain's own copy of the craft record
            // The price follows the packed place order, so three members pay 20, 30 and 40.
            SubCP(m, ChainCPCost(rec, i), false);
            DebugLogPrintf("Battle: chain member %d (place %d) pays %d CP\n", m->wNo, i,
                           ChainCPCost(rec, i));
        }
        g_Camera.ResetCommands();
        g_GameState.dwState |= GS_FLAG_CAMERA_SCRIPT;
        b.m_nStep = 1;
    }
    if (IsGradedCraftNo(leader->wUseMagic))
        ChainCraftCinematic();
    else
        b.m_nStep = 100; // only graded crafts are chained
    // Tested after the cinematic in the same call, so the battle moves on to the next phase
    // without waiting for another one.
    if (b.m_nStep >= 100) {
        g_Camera.ResetCommands();
        b.SetPhase(PHASE_ACTION_RUN);
    }
}

// One step of the show per call: 1 sets the scene, 2 and 3 bring the cut-ins, 4 reveals the
// target, 5 speaks the lines, 6 runs the attacks, and the last one clears up. Most waits are
// simple returns, so the same step is entered again on the next call.
void ChainCraftCinematic() {
    CBattle& b = B();
    SBtObjWork* leader = Leader();
    SBtObjWork* members[CHAIN_MAX_MEMBERS];
    const int n = Members(members);
    // The steps below use members[0] and divide the work by member, so an empty chain ends the
    // show here.
    if (!leader || n == 0) {
        b.m_nStep = 100;
        return;
    }
    g_Chain.fTimer += b.m_fStepTime;
    SBtObjWork* target = GetBtlUnit(leader->awTarget[0]);
    switch (b.m_nStep) {
    case 1: {
        g_Chain.byCinematic = 1;
        StartCrossFade(kCrossFadeSeconds);
        StartMapFadeOut(0, 1, kMapFadeMs);
        // Raised for the length of the show; the final step clears the same two bits.
        b.m_dwFlags |= 0x42000;
        HideEPSEffects();
        // Everyone is hidden and then the members alone are shown. The targets stay out of sight
        // until step 4.
        for (int u = 0; u < BT_SIDE_UNITS; ++u)
            if (IsUnitPresent(ChrWork[u])) HideBtlUnit(u);
        for (int i = 0; i < n; ++i) {
            ShowBtlUnit(members[i]->wNo, false);
            HitCheckAll(members[i]);
        }
        SetupChainCutIns();
        // 255 marks an unused place, as FindChainCombination expects.
        WORD ids[4] = {255, 255, 255, 255};
        for (int i = 0; i < n; ++i)
            ids[i] = members[i]->wChrId;
        g_Chain.pCombination = FindChainCombination(ids);
        DebugLogPrintf("Battle: chain craft %d of %d members, combination %s\n", leader->wUseMagic,
                       n, g_Chain.pCombination ? "found" : "none");
        if (const SChainData* c = g_Chain.pCombination)
            for (int i = 0; i < n; ++i)
                if (SMagicData* copy = const_cast<SMagicData*>(GetActionRecordCopy(members[i]))) {
                    // byte 7 and the words at 24 and 26, on the chain's own copy only
                    copy->effect2 = c->magicByte;
                    copy->effect2Value[0] = c->value[0];
                    copy->effect2Value[1] = c->value[1];
                }
        g_GameState.dwState |= GS_FLAG_CAMERA_SCRIPT;
        g_Camera.ResetCommands();
        if (target && target->pDisp) {
            const float* tp = target->pDisp->vPos;
            // the leader out of the way; as a member it is placed again just below
            if (leader->pDisp) {
                leader->pDisp->vPos[0] = tp[0] + kLeaderAway;
                leader->pDisp->vPos[2] = tp[2] + kLeaderAway;
            }
            for (int i = 0; i < n; ++i) {
                SBtObjWork* m = members[i];
                if (!m->pDisp) continue;
                const int* o = kPlaceOffsets[i];
                m->pDisp->vPos[0] = tp[0] + static_cast<float>(o[0]);
                m->pDisp->vPos[1] = tp[1] + static_cast<float>(o[1]);
                m->pDisp->vPos[2] = tp[2] + static_cast<float>(o[2]);
                m->pDisp->fFacing = 0;
            }
            for (int i = 0; i < leader->byTargetCount && i < BT_TARGETS; ++i)
                if (SBtObjWork* t = GetBtlUnit(leader->awTarget[i]))
                    if (t->pDisp) t->pDisp->fFacing = 225;
            const D3DXVECTOR3 look(tp[0], tp[1] + 1, tp[2] - 2);
            g_Camera.StartTargetMove(&look, 0, 0);
        }
        for (int k = 0; k < 2; ++k) {
            // The slots may hold effects from before, so they are released first. A failed load is
            // logged and the show goes on without the effect.
            SEffectData** d = &g_SysEffect[kChainEffectSlot[k]];
            CEffectMngr::Release(d);
            if (!LoadEffect(d, kChainEffect[k], false))
                DebugLogPrintf("Battle: chain effect %s cannot be loaded\n", kChainEffect[k]);
        }
        for (int i = 0; i < n; ++i) {
            b.StopScriptThreads(members[i]->wNo, 255);
            b.StartUnitScript(members[i]->wNo, 33, 0, 0);
        }
        g_Chain.fTimer = 0;
        b.m_nStep = 2;
        return;
    }
    case 2: {
        const D3DXVECTOR3 eye(0, 3.5f, -30);
        g_Camera.StartEyeMove(&eye, 0, 3);
        // A zero-time zoom followed by a timed one gives the move its starting value: 0.75, then
        // down to 0.65 over 3000 ms. The yaw below and the zooms in step 4 work the same way.
        g_Camera.StartZoom(0.75f, 0, 2);
        g_Camera.StartZoom(0.65f, 3000, 2);
        D3DXVECTOR3 mean(0, 0, 0);
        int placed = 0;
        for (int i = 0; i < n; ++i)
            if (const SBtDispWork* d = members[i]->pDisp)
                mean += D3DXVECTOR3(d->vPos[0], d->vPos[1], d->vPos[2]), ++placed;
        // Without a placed member there is no mean to aim at, and the division by zero is avoided.
        if (placed) {
            mean /= static_cast<float>(placed);
            mean.y += 1.0f;
            g_Camera.StartTargetMove(&mean, 0, 0);
        }
        g_Camera.StartYaw(175, 0, 1);
        // The turn grows with the number of pictures: four members give 200 * 4 + 1300 = 2100 ms.
        g_Camera.StartYaw(185, static_cast<DWORD>(200 * n + 1300), 1);
        g_Chain.nMember = 0;
        g_Chain.fTimer = kCutInPaceMs; // the first cut-in at once
        b.m_nStep = 3;
        return;
    }
    case 3:
        // Starts one cut-in per 200 ms; once all have started, one more such wait leads on to step
        // 4.
        if (g_Chain.fTimer < kCutInPaceMs) return;
        g_Chain.fTimer = 0;
        if (g_Chain.nMember < n) {
            SoundEffectPlay(CUT_IN_SOUND, 0, 0, 0, 0);
            DebugLogPrintf("Battle: chain cut-in %d %s\n", g_Chain.nMember,
                           g_CutIn[g_Chain.nMember].m_szName);
            g_CutIn[g_Chain.nMember++].Start();
            return;
        }
        b.m_nStep = 4;
        return;
    case 4: {
        if (g_Chain.fTimer < kAfterCutInsMs) return;
        for (int i = 0; i < leader->byTargetCount && i < BT_TARGETS; ++i)
            if (GetBtlUnit(leader->awTarget[i])) ShowBtlUnit(leader->awTarget[i], false);
        if (target) {
            // An effect still held is ended first, since its handle is about to be overwritten.
            if (g_Chain.hEffect) EndEffect(&g_Chain.hEffect);
            g_Chain.hEffect = BtStartUnitEffect(kChainEffectSlot[0], target, 1.0f);
            DebugLogPrintf("Battle: chain effect %s\n", g_Chain.hEffect ? "started" : "missing");
        }
        const D3DXVECTOR3 eye(0, 5, -30);
        g_Camera.StartEyeMove(&eye, 0, 3);
        g_Camera.StartZoom(1.1f, 0, 2);
        g_Camera.StartZoom(1.0f, 2000, 2);
        if (const SBtDispWork* d = members[0]->pDisp) {
            const D3DXVECTOR3 first(d->vPos[0], d->vPos[1], d->vPos[2]);
            g_Camera.StartTargetMove(&first, 0, 0);
        }
        g_Camera.StartYaw(90, 0, 1);
        g_Chain.nMember = 0;
        g_Chain.fWait = 0;
        b.m_nStep = 5;
        return;
    }
    case 5: {
        // fWait counts down here, unlike fTimer. Each time it runs out one line is spoken, and
        // that line's length becomes the next wait.
        g_Chain.fWait -= b.m_fStepTime;
        if (g_Chain.fWait > 0) return;
        if (g_Chain.nMember >= n) {
            CameraFocusMembers(members, n);
            g_Chain.nMember = 0;
            g_Chain.fWait = 0;
            b.m_nStep = 6;
            return;
        }
        const int k = g_Chain.nMember++;
        SBtObjWork* m = members[k];
        // The values for a member without a line: no popup, no voice and a 50 ms pause.
        const char* text = nullptr;
        float wait = kNoLineWaitMs;
        if (const SChainData* c = g_Chain.pCombination) {
            // Entry k is the line of the record's character k, said over that character's unit
            // (an unordered record names the members in its own order).
            const WORD chr = GetChainMember(c, k);
            for (int i = 0; i < n; ++i)
                if (members[i]->wChrId == chr) m = members[i];
            if (const SChainLine* line = GetChainEntry(c, k)) {
                text = LineText(line->textOfs);
                wait = line->waitMs;
                if (line->voice) PlayBattleVoice(line->voice);
            }
        } else if (const SChainLine* line = GetChainLine(m, k)) {
            // the row holds line entries, not texts
            text = LineText(line->textOfs);
            wait = line->waitMs;
            if (line->voice) PlayBattleVoice(line->voice);
        }
        if (text && m->pDisp) {
            // A line without a waiting time still shows its popup for 800 ms, but the next line
            // does not wait for it.
            ShowBattlePopup(m->pDisp, text, wait > 0 ? wait : 800.0f);
            DebugLogPrintf("Battle: chain line of unit %d\n", m->wNo);
        }
        g_Chain.fWait = wait;
        return;
    }
    case 6: {
        g_Chain.fWait -= b.m_fStepTime;
        if (g_Chain.fWait > 0) return;
        // Sends the members into their attack one after another, 50 ms apart, and notes each one's
        // position in the order under its unit number.
        if (g_Chain.nMember < n) {
            SBtObjWork* m = members[g_Chain.nMember];
            g_Chain.abyOrder[m->wNo] = static_cast<BYTE>(g_Chain.nMember);
            ++g_Chain.nMember;
            SetActionState(ACT_STATE_COMBINATION, m);
            g_Chain.fWait = kNoLineWaitMs;
            return;
        }
        // After the last start, the show holds until CombinationAttackState has moved each member
        // out of the state.
        for (int i = 0; i < n; ++i)
            if (members[i]->wActState == ACT_STATE_COMBINATION) return;
        b.m_nStep = 7;
        return;
    }
    default: {
        // Ended before ReleaseBattleEffectData below, which gives up the data the effect was
        // started from.
        if (g_Chain.hEffect) EndEffect(&g_Chain.hEffect);
        g_Chain.hEffect = 0;
        StartCrossFade(kCrossFadeSeconds);
        StartMapFadeIn(kMapFadeMs);
        g_Camera.StopFollowChr();
        ShowEPSEffects();
        // the battle's effect slots (the cinematic's two among them) and the S-craft sheets
        ReleaseBattleEffectData();
        ResetSCraftChip();
        ResetRebuildSCraftChip();
        ClearCutIns();
        // Downed units are not shown again.
        for (int u = 0; u < BT_SIDE_UNITS; ++u)
            if (IsUnitPresent(ChrWork[u]) && !IsUnitDown(&ChrWork[u])) ShowBtlUnit(u, true);
        // the members go back to where they stood
        for (int i = 0; i < n; ++i) {
            SBtObjWork* m = members[i];
            if (!m->pDisp) continue;
            // m_afHome holds x, y, z and then the facing of each unit. This undoes the placement
            // around the target from step 1.
            for (int a = 0; a < 3; ++a)
                m->pDisp->vPos[a] = b.m_afHome[m->wNo][a];
            m->pDisp->fFacing = b.m_afHome[m->wNo][3];
            SetActionState(ACT_STATE_AFTER, m);
        }
        CraftEnd(true);
        g_Chain.byCinematic = 0;
        b.m_dwFlags &= ~0x42000u;
        // Preset 23 resets the camera's eye, zoom, roll and field of view and turns it to the
        // stored yaw.
        BtCameraPreset(23, 500);
        DebugLogPrintf("Battle: chain craft done\n");
        b.m_nStep = 100;
        return;
    }
    }
}

void CombinationAttackState(SBtObjWork* unit) {
    if (!unit) return;
    // Expects the step counter at 0 when the state begins. It then passes straight on, so
    // TogetherAttack starts its script in this same call.
    if (unit->wAlgoStep == 0) {
        unit->abyTurnFlags[7] = 0; // the follow-up byte
        unit->wAlgoStep = 1;
    }
    TogetherAttack(unit);
    // Leaving the state is the signal step 6 of the cinematic waits for.
    if (unit->wAlgoStep >= 100) SetActionState(ACT_STATE_AFTER, unit);
}

void TogetherAttack(SBtObjWork* unit) {
    switch (unit->wAlgoStep) {
    case 1: {
        const WORD id = unit->wUseMagic;
        // Crafts 140 to 150 have script entries of their own from 30 up: 141 gives 31. Other
        // crafts use entry 1.
        const WORD entry = id >= 140 && id <= 150 ? static_cast<WORD>(30 + (id - 140)) : 1;
        DebugLogPrintf("TogetherAttack %d %d\n", unit->wNo, entry);
        g_Battle.StopScriptThreads(unit->wNo, 255);
        g_Battle.StartUnitScript(unit->wNo, entry, 0, 0);
        unit->wAlgoStep = 2;
        return;
    }
    case 2:
        // Waits for the unit's script to finish. The test on the unit number comes first, so a
        // unit past the displayed ones is not asked about and goes on at once.
        if (unit->wNo < BT_DISP_UNITS && !g_Battle.IsScriptThreadIdle(unit->wNo, -1)) return;
        g_Battle.StartUnitScript(unit->wNo, 1, 0, 0);
        unit->wAlgoStep = 100;
        return;
    case 3:
        unit->wAlgoStep = 100;
        return;
    default:
        return;
    }
}

void CBattle::PhaseChainCraft() {
    ExecuteChainCraft();
}
