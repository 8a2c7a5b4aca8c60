// Party, status, item, money, sepith and quest operations: joining and leaving members, status
// values and conditions, arts, crafts and orbment slots, the belongings, quests and a few
// per-character tables. Queries answer in the script's result register. Character numbers and
// table ids are checked before they index anything; the services keep money, BP, sepith and
// counts at their caps.
#include "script/ops_party.h"
#include "core/chip_pool.h"
#include "core/common.h"
#include "core/chr_status.h"
#include "core/data_tables.h"
#include "core/debug_log.h"
#include "core/game_state.h"
#include "core/game_state_links.h"
#include "core/inventory.h"
#include "core/item_use.h"
#include "core/orbment.h"
#include "field/follow_trail.h"
#include "field/lights.h"
#include "field/party_move.h"
#include "menu/party_select.h"
#include "menu/quest_board.h"
#include "script/expression.h"
#include "script/pending.h"
#include "script/scenario.h"
#include "script/script.h"
#include <algorithm>
#include <cstring>

namespace {

constexpr int kDisplayRecords = 15; // the name records the display data lives in
// An offset in bytes from the start of g_GameState. Adding, removing or resizing a field in front
// of it moves the table away from this number, and OpByteTableSet would then write into something
// else.
constexpr int kByteTableOffset = 0x26722;
constexpr int kByteTableSize = 256;

// Ends an operation by storing the reader's position in the task. A handler has to read every
// operand before it comes here, used or not, or the next operation would start in the middle of
// this one's operands.
bool Next(SScpTask* t, const SScpReader& r) {
    SetPcFrom(t, r);
    return true;
}

// May answer null, so the operations that take a character number from the script test the pointer
// before they touch the record.
SChrStatus* Status(BYTE c) {
    return GetChrStatus(c);
}

// Copies the maxima as they stand at the moment of the call, so it has to follow RecalcChrStatus,
// not precede it. CP is left alone, and a character without a status record is skipped.
void Refill(BYTE c) {
    if (SChrStatus* st = Status(c)) {
        st->dwHp = st->dwHpMax;
        st->wEp = st->wEpMax;
    }
}

// The trail restarts from the party's first record. When that record is free there is no leader to
// start from and the old trail stays.
void ResetFollowTrail() {
    if (SChrRecord* lead = &g_GameState.chr[0]; !(lead->wFlags & CHR_FLAG_FREE))
        g_FollowTrail.ResetTo(lead);
}

// --- Quests ---

bool OpQuestSet(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const WORD q = r.U16();
    const BYTE mode = r.U8();
    // The operand's width depends on the mode: a word for the progress bits (1 and 2), a byte for
    // the flags (3 and 4), and nothing at all for other modes. Reading the wrong width would shift
    // every operation after this one.
    const WORD operand = mode == 1 || mode == 2 ? r.U16() : mode == 3 || mode == 4 ? r.U8() : 0;
    SQuestState* s = GetQuestState(q);
    if (!r.ok || !s) return Next(t, r); // 0xFFFF and numbers past the states only skip
    // Raised for each valid quest whatever the mode, even if no bit ends up different.
    g_GameState.byQuestChanged = 1;
    // Kept from before the switch, because modes 1 and 4 must judge by what the quest was, not by
    // the bits they are setting.
    const WORD old = s->wFlags;
    switch (mode) {
    case 1:
        s->wProgress |= operand;
        if (old & (QUEST_SEEN | QUEST_REGISTERED)) g_GameState.wLastQuest = q;
        break;
    case 2:
        s->wProgress &= WORD(~operand);
        break;
    case 3:
        s->wFlags &= WORD(~operand);
        break;
    case 4:
        s->wFlags |= operand;
        // A quest gets its ordinal when it is registered without having been seen, or when it is
        // seen while not registered. With old = QUEST_SEEN, a later QUEST_REGISTERED sets the bit
        // but keeps the ordinal from the first sighting. The operand is compared as a whole, so
        // one carrying both bits at once matches neither test.
        if ((operand == QUEST_REGISTERED && !(old & (QUEST_SEEN | QUEST_REGISTERED))) ||
            (operand == QUEST_SEEN && !((operand | old) & QUEST_REGISTERED)))
            SetQuestOrdinal(q);
        break;
    default:
        break;
    }
    return Next(t, r);
}

// Answers the masked bits themselves, not 0 or 1: progress 6 with mask 4 gives 4. Mode 1 reads a
// word mask for the progress, any other mode a byte mask for the flags. A quest number without a
// state answers 0.
bool OpQuestGet(CScript* sc, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const WORD q = r.U16();
    const BYTE mode = r.U8();
    const WORD mask = mode == 1 ? r.U16() : r.U8();
    const SQuestState* s = GetQuestState(q);
    sc->m_nResult = !s ? 0 : mode == 1 ? (s->wProgress & mask) : (s->wFlags & mask);
    return Next(t, r);
}

bool OpQuestBoard(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    WORD list[QUEST_BOARD_MAX];
    int n = 0;
    for (int i = 0; i < QUEST_BOARD_MAX; ++i) {
        const WORD q = r.U16();
        if (!r.ok || q == 0xFFFF) break;
        // Ids up to 99 and those from MAX_QUEST on are dropped, but each still uses up one turn of
        // the loop, so the board can show fewer quests than were listed.
        if (q > 99 && q < MAX_QUEST) list[n++] = q;
    }
    if (!r.ok) return Next(t, r);
    // The position is stored before the board is shown, so the task already stands past the list
    // whatever the board does. OpPartySelect keeps the same order.
    SetPcFrom(t, r);
    ShowQuestBoard(list, n);
    return true;
}

bool OpQuestBonusBP(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const WORD q = r.U16();
    // The cast makes the word signed, so a script can take a bonus away: 0xFFFF arrives as -1.
    const SHORT amount = SHORT(r.U16());
    if (r.ok) AddQuestBonusBP(q, amount);
    return Next(t, r);
}

bool OpQuestBonusMira(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const WORD q = r.U16();
    const SHORT amount = SHORT(r.U16());
    if (r.ok) AddQuestBonusMira(q, amount);
    return Next(t, r);
}

// --- Party ---

bool OpFlagByte(CScript* sc, SScpTask* t) {
    SScpReader r = TaskReader(t);
    // There are no operands. The answer is 1 only when the system variable is exactly 1; any other
    // value, however large, gives 0.
    sc->m_nResult = GetSysVariable(2) == 1;
    return Next(t, r);
}

bool OpPartyAdd(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const BYTE id = r.U8(), partner = r.U8(), slot = r.U8();
    if (!r.ok || id >= MAX_CHR_ID) return Next(t, r);
    AddPartyMember(id, slot);
    // Operands 246 to 253 stand for partner places 0 to 7, so 248 puts the character in place 2.
    // Any other value leaves the partners as they are.
    if (partner >= 246 && partner <= 253) SetPartner(partner - 246, id);
    return Next(t, r);
}

bool OpPartyRemove(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const BYTE id = r.U8();
    // This operand has no effect but must be read, so that the position ends after it.
    r.U8();
    if (r.ok) LeaveParty(id);
    return Next(t, r);
}

bool OpPartyClear(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    ClearParty();
    return Next(t, r);
}

bool OpPartyGather(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const BYTE instant = r.U8();
    if (r.ok) GatherParty(instant != 0);
    return Next(t, r);
}

bool OpPartySlot(CScript* sc, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const BYTE id = r.U8();
    const int slot = GetPartySlot(id);
    // Slot numbers outside the party proper are reported as -1, the same as a character who has no
    // slot.
    sc->m_nResult = slot >= 0 && slot < MAX_PARTY ? slot : -1;
    return Next(t, r);
}

bool OpPartnerGet(CScript* sc, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const BYTE d = r.U8();
    const WORD id = d >= 246 && d <= 253 ? GetPartner(d) : 0xFF;
    // 0xFF is the empty mark that ClearParty writes into the partner places; scripts see it as -1.
    sc->m_nResult = id == 0xFF ? -1 : int32_t(id);
    return Next(t, r);
}

bool OpPartySelect(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const BYTE mode = r.U8(), n = r.U8();
    // Both lists are emptied first, so nothing from an earlier selection is left among the members
    // and candidates set below.
    ResetPartySelect();
    // The first list has exactly n words and the second runs up to 0xFFFF. Words that are empty or
    // too large for a character id are read and skipped, which keeps the two lists apart.
    for (int i = 0; i < n && r.ok; ++i) {
        const WORD id = r.U16();
        if (id != PARTY_SELECT_EMPTY && id < MAX_CHR_ID) g_PartyPanel.SetMember(id, true);
    }
    for (int i = 0; r.ok; ++i) {
        const WORD id = r.U16();
        if (id == 0xFFFF) break;
        if (id != PARTY_SELECT_EMPTY && id < MAX_CHR_ID) g_PartyCandidates.SetCandidate(id, true);
    }
    if (!r.ok) return Next(t, r);
    // The size is the count from the script, skipped entries included, so a panel of 4 with two
    // empty words still has 4 places.
    g_PartyPanel.m_bySize = n;
    SetPcFrom(t, r);
    RunPartySelect(mode != 0);
    return true;
}

bool OpPartyChipsReload(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    ReloadPartyChipPat();
    return Next(t, r);
}

// --- Status ---

bool OpStatusSet(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const BYTE c = r.U8(), f = r.U8();
    const WORD v = r.U16();
    if (!r.ok) return Next(t, r);
    // 255 addresses the whole battle party, and only fields 249 (revive) and 254 (clear the
    // conditions and refill) act on it. Other fields pass over the party without a change.
    if (c == 255) {
        for (int i = 0; i < GetBattlePartyCount(); ++i) {
            const int id = GetPlayableMember(i);
            if (id < 0) continue;
            if (f == 249) ReviveChrStatus(id);
            if (f == 254) {
                GetChrStatus(id)->dwStatus = 0;
                Refill(BYTE(id));
            }
        }
        return Next(t, r);
    }
    SChrStatus* st = Status(c);
    if (!st) return Next(t, r);
    // Taken before any case clears dwStatus. Fields 2, 4, 5 and 253 leave a fallen character's
    // values alone, so setting HP or healing cannot raise anyone by accident.
    const bool down = IsChrDown(st);
    switch (f) {
    case 0:
        st->dwStatus = 0;
        // The order counts: the record is initialised, then recalculated, and Refill comes last
        // because it copies the maxima the two calls before it leave.
        InitChrStatus(c, v, true);
        RecalcChrStatus(c);
        Refill(c);
        break;
    case 1:
        st->dwHpMax = v;
        break;
    case 2:
        if (!down) st->dwHp = v;
        break;
    case 3:
        st->wEpMax = v;
        break;
    case 4:
        if (!down) st->wEp = v;
        break;
    case 5:
        if (!down) st->wCp = v;
        break;
    case 6:
        st->dwExp = v;
        break;
    case 7:
        st->w44 = v; // the status word at +0x2C
        break;
    case 250:
        // Only for a fallen character, who gets up with 1 HP. One who is standing keeps both
        // conditions and HP.
        if (down) st->dwStatus = 0, st->dwHp = 1;
        break;
    case 251:
        st->dwStatus = 0;
        st->dwHp = st->dwHpMax;
        // This field fills HP and CP but not EP, while 254 fills HP and EP but not CP.
        st->wCp = CHR_CP_MAX;
        break;
    case 252:
        st->dwStatus = 0;
        break;
    case 253:
        // Healing stops at the maximum: 90 HP of 120 with v = 50 ends at 120, not 140.
        if (!down) st->dwHp = std::min<DWORD>(st->dwHpMax, st->dwHp + v);
        break;
    case 254:
        st->dwStatus = 0;
        Refill(c);
        break;
    default:
        break;
    }
    return Next(t, r);
}

// The shared body of the two handlers below. The mask is a word while dwStatus has 32 bits; it is
// widened before it is inverted, so clearing 0x0004 uses 0xFFFFFFFB and the upper 16 bits survive.
// Neither direction can touch those upper bits.
bool OpCondition(SScpTask* t, bool set) {
    SScpReader r = TaskReader(t);
    const BYTE c = r.U8();
    const WORD mask = r.U16();
    if (!r.ok) return Next(t, r);
    DebugTrace(set ? "SetCondition %x\n" : "reSetCondition %x\n", mask);
    if (SChrStatus* st = Status(c)) {
        if (set)
            st->dwStatus |= mask;
        else
            st->dwStatus &= ~DWORD(mask);
    }
    return Next(t, r);
}
bool OpSetCondition(CScript*, SScpTask* t) {
    return OpCondition(t, true);
}
bool OpResetCondition(CScript*, SScpTask* t) {
    return OpCondition(t, false);
}

// Field numbers mean the same as in OpStatusSet, but only 0, 1, 2, 5 and 6 can be read. The
// others, and a character without a status record, answer 0.
bool OpStatusGet(CScript* sc, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const BYTE c = r.U8(), f = r.U8();
    const SChrStatus* st = Status(c);
    int32_t v = 0;
    if (st) switch (f) {
        case 0:
            v = st->wLevel;
            break;
        case 1:
            v = int32_t(st->dwHpMax);
            break;
        case 2:
            v = int32_t(st->dwHp);
            break;
        case 5:
            v = st->wCp;
            break;
        case 6:
            v = int32_t(st->dwExp);
            break;
        default:
            break;
        }
    sc->m_nResult = v;
    return Next(t, r);
}

// --- Arts, crafts, orbment ---

bool OpArtAdd(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const BYTE c = r.U8();
    const SHORT art = SHORT(r.U16());
    if (!r.ok || c >= MAX_CHR_ID) return Next(t, r);
    // The operand was read as signed for this test: 0xFFFF becomes -1 and empties the character's
    // list of arts instead of adding one.
    if (art == -1)
        ClearChrArts(c);
    else
        AddChrArt(c, WORD(art));
    return Next(t, r);
}

bool OpCraftAdd(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const BYTE c = r.U8();
    const WORD craft = r.U16();
    const SChrStatus* st = Status(c);
    if (!r.ok || !st) return Next(t, r);
    // A craft number adds just that craft. 0 asks for everything the character's table grants up
    // to the present level.
    if (craft) {
        AddChrCraft(c, craft);
        return Next(t, r);
    }
    // The table may be missing. It holds at most 20 entries and ends early at one whose level and
    // craft are both 0xFFFF.
    const SCraftGet* list = GetCraftGet(c);
    for (int i = 0; list && i < 20; ++i) {
        const SCraftGet& g = list[i];
        if (g.level == 0xFFFF && g.craft == 0xFFFF) break;
        // An entry with a zero in either field is skipped without ending the table. At level 10 an
        // entry for level 10 is granted and one for 11 is not. Crafts that already have a level
        // are passed over, so the operation can be repeated.
        if (g.level && g.craft && g.level <= st->wLevel && GetChrCraftLevel(c, g.craft) == 0)
            AddChrCraft(c, g.craft);
    }
    return Next(t, r);
}

bool OpSCraftAdd(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const BYTE c = r.U8();
    const WORD craft = r.U16();
    if (r.ok && c < MAX_CHR_ID) AddChrSCraft(c, craft);
    return Next(t, r);
}

// Slots 1-7 of the operands are the orbment's 0-6.
bool OpOrbmentSlot(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const BYTE c = r.U8(), s = r.U8();
    // The level byte is present only for 127 (all slots) and 128 to 135 (one slot). For example,
    // 130 with level 3 calls SetOrbmentSlotLevelMin for index 130 - 128 - 1 = 1. The forms without
    // a level, 255 and the plain slot numbers, raise the slots through RaiseOrbmentSlotLevel.
    const BYTE level = s == 127 || (s >= 128 && s <= 135) ? r.U8() : 0;
    if (!r.ok || c >= MAX_CHR_ID) return Next(t, r);
    if (s == 127)
        for (int k = 0; k < ORBMENT_SLOTS; ++k)
            SetOrbmentSlotLevelMin(c, k, level);
    else if (s >= 128 && s <= 135)
        SetOrbmentSlotLevelMin(c, s - 128 - 1, level);
    else if (s == 255)
        for (int k = 0; k < ORBMENT_SLOTS; ++k)
            RaiseOrbmentSlotLevel(c, k);
    else
        RaiseOrbmentSlotLevel(c, s - 1);
    // Arts and status are worked out again from the changed slots. Refill has to be last, so that
    // HP and EP match the recalculated maxima.
    RebuildChrArts(c);
    RecalcChrStatus(c);
    Refill(c);
    return Next(t, r);
}

bool OpArtHas(CScript* sc, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const BYTE c = r.U8();
    const WORD art = r.U16();
    int32_t has = 0;
    // The id is checked before it indexes the arts table. A bad id or a failed read skips the loop
    // and answers 0.
    if (r.ok && c < MAX_CHR_ID)
        for (const SArtEntry& e : g_GameState.arts[c])
            has |= e.wArt == art;
    sc->m_nResult = has;
    return Next(t, r);
}

bool OpSlotHasQuartz(CScript* sc, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const BYTE c = r.U8(), s = r.U8();
    // Operand slots count from 1, so slot 1 is index 0. The range tests must stay in front of the
    // array access, since && stops at the first that fails.
    sc->m_nResult = r.ok && c < MAX_CHR_ID && s >= 1 && s <= ORBMENT_SLOTS &&
                    g_GameState.orbment[c][s - 1].wQuartz != 0;
    return Next(t, r);
}

// --- Money, sepith, BP ---

template <void (*F)(DWORD)> bool OpAmount(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const WORD amount = r.U16();
    // F is a template argument, so each service gets a handler of its own with the plain signature
    // the operation table needs. The amount is an unsigned word: one operation moves at most
    // 65535, and taking away needs the matching subtract service.
    if (r.ok) F(amount);
    return Next(t, r);
}

// The same pattern as OpAmount for services that also take a kind, which comes as a byte in front
// of the amount.
template <void (*F)(int, DWORD)> bool OpSepith(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const BYTE kind = r.U8();
    const WORD amount = r.U16();
    if (r.ok) F(kind, amount);
    return Next(t, r);
}

// --- Items and equipment ---

bool OpItemAdd(CScript* sc, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const WORD item = r.U16(), count = r.U16();
    // The script gets the service's own answer, or 0 if the operands could not be read.
    sc->m_nResult = r.ok ? AddItem(item, count) : 0;
    return Next(t, r);
}

bool OpItemRemove(CScript* sc, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const WORD item = r.U16(), count = r.U16();
    sc->m_nResult = r.ok ? RemoveItem(item, count) : 0;
    return Next(t, r);
}

bool OpItemCount(CScript* sc, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const WORD item = r.U16();
    const BYTE mode = r.U8();
    if (!r.ok) return Next(t, r);
    // Mode 2 asks whether the party has the item equipped. The other modes count it, and mode 0
    // differs from the rest in the flag given to GetItemCount. After a failed read the result
    // register keeps its old value.
    sc->m_nResult = mode == 2 ? IsItemEquippedParty(item, nullptr) : GetItemCount(item, mode == 0);
    return Next(t, r);
}

bool OpEquip(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const BYTE c = r.U8();
    const WORD item = r.U16();
    const BYTE slot = r.U8();
    if (!r.ok || c >= MAX_CHR_ID) return Next(t, r);
    // Item 0 together with slot 255 strips the character completely. Item 0 with any other slot is
    // still passed to EquipItem for that one slot.
    if (item != 0 || slot != 255) {
        EquipItem(c, item, slot);
    } else {
        // Quartz and equipment are erased here and nothing returns to the belongings; OpUnequipAll
        // is the operation that gives the items back.
        for (SOrbmentSlot& o : g_GameState.orbment[c])
            o.wQuartz = 0;
        for (WORD& e : g_GameState.awEquip[c])
            e = 0;
    }
    RecalcChrStatus(c);
    Refill(c);
    return Next(t, r);
}

bool OpUnequipAll(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const BYTE c = r.U8();
    if (!r.ok || c >= MAX_CHR_ID) return Next(t, r);
    // Starts at 1, so whatever is in equipment slot 0 stays on the character.
    for (int s = 1; s < EQUIP_SLOTS; ++s) {
        WORD& e = g_GameState.awEquip[c][s];
        // The item is handed back before the slot is cleared, because e refers to the slot itself
        // and would read 0 afterwards.
        if (e) AddItem(e, 1);
        e = 0;
    }
    for (SOrbmentSlot& o : g_GameState.orbment[c]) {
        if (o.wQuartz) AddItem(o.wQuartz, 1);
        o.wQuartz = 0;
    }
    // No Refill follows, unlike in OpEquip, so taking everything off does not heal the character.
    RecalcChrStatus(c);
    return Next(t, r);
}

bool OpEquipGet(CScript* sc, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const BYTE c = r.U8(), slot = r.U8();
    sc->m_nResult = r.ok ? GetEquipItem(c, slot) : 0;
    return Next(t, r);
}

bool OpItemUse(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const WORD item = r.U16(), target = r.U16();
    // The target is passed on as signed, so 0xFFFF in the script means -1.
    if (r.ok) UseItemScript(item, SHORT(target));
    return Next(t, r);
}

bool OpInventoryBackup(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const BYTE mode = r.U8();
    if (r.ok) BackupInventory(mode);
    return Next(t, r);
}

bool OpRecipeLearn(CScript* sc, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const WORD recipe = r.U16();
    if (!r.ok) return Next(t, r);
    // Asked before the recipe is marked, so the answer tells whether it was already known: 0 the
    // first time, 1 on a repeat.
    sc->m_nResult = IsRecipeLearned(recipe) ? 1 : 0;
    SetRecipeLearned(recipe);
    return Next(t, r);
}

// --- Tables, monsters, display data, lantern, action target ---

bool OpMonstersReset(CScript* sc, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const BYTE mode = r.U8();
    if (!r.ok) return Next(t, r);
    if (mode) {
        sc->MonsterSection();
        return Next(t, r);
    }
    const SScpHeader* h = reinterpret_cast<const SScpHeader*>(sc->m_pHeader);
    // The first 8 records and the scenario's NPCs after them are kept and everything behind is
    // freed. With 12 NPCs clearing starts at record 20; without a header it starts at 8.
    for (int i = 8 + (h ? h->wNpcCount : 0); i < MAX_CHR; ++i) {
        // The wipe has to come first, since it would also erase the free flag and the 0xFFFF ride
        // object set after it.
        std::memset(&g_GameState.chr[i], 0, sizeof g_GameState.chr[i]);
        g_GameState.chr[i].wFlags = CHR_FLAG_FREE;
        g_GameState.chr[i].wRideObject = 0xFFFF;
        SetChrActor(i, nullptr);
    }
    return Next(t, r);
}

bool OpByteTableSet(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const WORD index = r.U16();
    const BYTE value = r.U8();
    // The index is checked against the table's 256 bytes before the write, because one past the
    // end would change other parts of the game state. Larger indexes are ignored.
    if (r.ok && index < kByteTableSize)
        reinterpret_cast<BYTE*>(&g_GameState)[kByteTableOffset + index] = value;
    return Next(t, r);
}

// Display data field 6: a 16-bit word per character id, kept by the program (not saved).
constexpr int kDisplayWords = 32;
WORD s_awChrDisplayWord[kDisplayWords];

// The 36-byte display record of character c: its name record from byte 4 (the chip, pattern
// and status files); records exist for the first 15 characters.
BYTE* DisplayRecord(BYTE c) {
    return c < kDisplayRecords ? g_GameState.nameRecords[c] + 4 : nullptr;
}

bool OpChrDisplaySet(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const BYTE c = r.U8(), f = r.U8();
    const int32_t v = r.I32();
    if (!r.ok) return Next(t, r);
    // Handled before the record is looked up: these words exist for 32 character ids, while
    // DisplayRecord answers null from 15 on.
    if (f == 6) {
        if (c < kDisplayWords) s_awChrDisplayWord[c] = WORD(v);
        return Next(t, r);
    }
    BYTE* rec = DisplayRecord(c);
    if (!rec) return Next(t, r);
    if (f == 1) {
        const SNameData* name = GetNameData(v);
        if (!name) return Next(t, r); // an id without a NAME entry changes nothing
        // Stored only once the entry is known to exist, so the index OpChrDisplayGet reports
        // always goes with data that was copied.
        g_GameState.awNameIndex[c] = WORD(v);
        const BYTE* src = reinterpret_cast<const BYTE*>(name);
        std::memcpy(rec, src + 4, 16); // words +0..+12 from the entry's +4..+16
        // The record begins 4 bytes into the name data, so its byte 24 comes from the entry's byte
        // 28. Bytes 16 to 23 of the record are not copied and keep what they had.
        std::memcpy(rec + 24, src + 28, 4);
    } else if (f >= 2 && f <= 5) {
        // Fields 2 to 5 are the four words at offsets 0, 4, 8 and 12, so field 4 writes at 8. They
        // are the same words field 1 fills from a name entry, so a script that uses both must set
        // field 1 first.
        std::memcpy(rec + 4 * (f - 2), &v, 4);
    }
    return Next(t, r);
}

bool OpChrDisplayGet(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const BYTE c = r.U8(), f = r.U8();
    const WORD index = r.U16();
    if (!r.ok) return Next(t, r);
    // Stays 0 for a character without a record and for fields other than 0 and 1, and is still
    // written, so the work variable never keeps an old value after a good read. The answer goes
    // there and not to the result register.
    int32_t v = 0;
    if (const BYTE* rec = DisplayRecord(c)) {
        if (f == 0) std::memcpy(&v, rec + 24, 4);
        if (f == 1) v = g_GameState.awNameIndex[c];
    }
    SetWorkInt(index, v);
    return Next(t, r);
}

bool OpLantern(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const BYTE mode = r.U8();
    const int32_t radius = r.I32();
    const WORD actor = r.U16();
    if (!r.ok) return Next(t, r);
    // The script gives the radius in thousandths: 2500 becomes 2.5.
    SetLantern(mode, float(radius) * 0.001f);
    SetLanternChr(actor);
    return Next(t, r);
}

// who: a designator (255 any character target), 1000 + n actor trigger n, 1255 any trigger.
bool OpIsActionTarget(CScript* sc, SScpTask* t) {
    SScpReader r = TaskReader(t);
    WORD who = r.U16();
    if (!r.ok) return Next(t, r);
    const int target = g_nTalkTarget;
    // One number holds both kinds of target: characters by their index and actor triggers from 128
    // up. Script value 1003 therefore matches target 131, as both mean trigger 3.
    const bool chr = target >= 0 && target < MAX_CHR, trigger = target >= 128 && target < 255;
    bool hit = false;
    if (who == 1255)
        hit = trigger;
    else if (who >= 1000 && who < 1255)
        hit = trigger && target - 128 == who - 1000;
    else if (who == 255)
        hit = chr;
    else {
        // Replaces the designator in place, which is why who is not const. If it comes out as 255
        // there is no such character and nothing matches.
        SCP_GETACTOR(&who, t);
        const int i = who == 255 ? -1 : ScpActorIndex(who);
        hit = chr && i >= 0 && i == target;
    }
    sc->m_nResult = hit ? 1 : 0;
    return Next(t, r);
}

} // namespace

// --- Party services ---

void ClearParty() {
    SGameState& gs = g_GameState;
    for (DWORD& p : gs.adwPartyOrder)
        p = PARTY_EMPTY;
    for (int i = 0; i < MAX_CHR; ++i) {
        gs.chr[i].wFlags = CHR_FLAG_FREE;
        gs.actor[i].wFlags = ACTOR_FLAG_FREE;
    }
    for (WORD& p : gs.awPartner)
        p = 0xFF;
}

// Takes the id out of the order, closes the gaps and inserts it at the wanted place. Adding a
// present member therefore moves them: 1, 2, 3 with 3 added at slot 0 becomes 3, 1, 2 before
// SortPartyOrder has its say.
void AddPartyMember(WORD id, BYTE slot) {
    if (id >= MAX_CHR_ID) return;
    DWORD* order = g_GameState.adwPartyOrder;
    DWORD rest[MAX_PARTY];
    int n = 0;
    for (int i = 0; i < MAX_PARTY; ++i)
        if (order[i] != id && order[i] != PARTY_EMPTY) rest[n++] = order[i];
    // The id itself was not counted, so a member of a full party can still be moved.
    if (n >= MAX_PARTY) return; // a full party takes nobody else
    // PARTY_EMPTY as the slot means the end of the party. A slot past the end is pulled back to
    // it, so slot 3 with two others becomes 2 and no hole appears in the order.
    const int at = slot == PARTY_EMPTY ? n : std::min<int>(slot, n);
    int k = 0;
    for (int i = 0; i < MAX_PARTY; ++i) {
        if (i == at)
            order[i] = id;
        else
            order[i] = k < n ? rest[k++] : PARTY_EMPTY;
    }
    // The actors are set up only when the order is final, and the trail is reset last because it
    // starts from the first character's record.
    SortPartyOrder();
    SetupPartyActors();
    ResetFollowTrail();
}

// Does nothing for someone who is not in the party. The others keep the spot and direction they
// had, although their slots may change.
void LeaveParty(WORD id) {
    SGameState& gs = g_GameState;
    if (GetPartySlot(id) < 0 || GetPartySlot(id) >= MAX_PARTY) return;
    // Saved by character id, because actor records belong to slots. If 2 leaves 1, 2, 3, then
    // character 3 may move from slot 2 to slot 1 and must take their position along.
    struct SKept {
        DWORD id;
        float pos[3];
        float dir;
    } kept[MAX_PARTY];
    int n = 0;
    for (int i = 0; i < MAX_PARTY; ++i)
        if (gs.adwPartyOrder[i] != PARTY_EMPTY && gs.adwPartyOrder[i] != id) {
            const SActorRecord& a = gs.actor[i];
            kept[n++] = {gs.adwPartyOrder[i], {a.vPos[0], a.vPos[1], a.vPos[2]}, a.fDirection};
        }
    RemovePartyMember(id);
    SetupPartyActors();
    for (int i = 0; i < n; ++i) {
        // Slots are looked up afresh after the removal; the old index could now belong to someone
        // else.
        const int slot = GetPartySlot(kept[i].id);
        if (slot < 0 || slot >= MAX_PARTY) continue;
        std::memcpy(gs.actor[slot].vPos, kept[i].pos, sizeof kept[i].pos);
        // The direction is held in both the actor and the character record and is restored in
        // both, so the two agree.
        gs.actor[slot].fDirection = gs.chr[slot].fDirection = kept[i].dir;
    }
    ReloadPartyChipPat();
    ResetFollowTrail();
}

// The index is the operation number in the script's byte code, so changing one changes which
// handler existing scripts reach.
void InstallPartyOps() {
    ScpOpHandler* o = g_ScpOpTable;
    o[0x27] = OpFlagByte;
    o[0x28] = OpQuestSet;
    o[0x29] = OpQuestGet;
    o[0x2a] = OpQuestBoard;
    o[0x2b] = OpQuestBonusBP;
    o[0x2c] = OpQuestBonusMira;
    o[0x2d] = OpPartyAdd;
    o[0x2e] = OpPartyRemove;
    o[0x2f] = OpPartyClear;
    o[0x30] = OpPartyGather;
    o[0x31] = OpStatusSet;
    o[0x32] = OpSetCondition;
    o[0x33] = OpResetCondition;
    o[0x34] = OpArtAdd;
    o[0x35] = OpCraftAdd;
    o[0x36] = OpSCraftAdd;
    o[0x37] = OpOrbmentSlot;
    // The services are template arguments and must have exactly the signature the template names;
    // a changed parameter type stops these lines from compiling.
    o[0x38] = OpSepith<AddSepith>;
    o[0x39] = OpSepith<SubSepith>;
    o[0x3a] = OpAmount<AddMoney>;
    o[0x3b] = OpAmount<SubMoney>;
    o[0x3c] = OpAmount<AddBP>;
    o[0x3d] = OpAmount<SubBP>;
    o[0x3e] = OpItemAdd;
    o[0x3f] = OpItemRemove;
    o[0x40] = OpItemCount;
    o[0x41] = OpEquip;
    o[0x42] = OpPartySlot;
    o[0xac] = OpRecipeLearn;
    o[0xb5] = OpMonstersReset;
    o[0xb6] = OpByteTableSet;
    o[0xb7] = OpUnequipAll;
    o[0xb8] = OpItemUse;
    o[0xb9] = OpArtHas;
    o[0xba] = OpSlotHasQuartz;
    o[0xbb] = OpChrDisplaySet;
    o[0xbc] = OpChrDisplayGet;
    o[0xbd] = OpPartyChipsReload;
    o[0xc9] = OpPartySelect;
    o[0xcb] = OpPartnerGet;
    o[0xcd] = OpIsActionTarget;
    o[0xd4] = OpStatusGet;
    o[0xd5] = OpEquipGet;
    o[0xd6] = OpInventoryBackup;
    o[0xd7] = OpLantern;
}

// Reads the words set through field 6 of OpChrDisplaySet. Numbers outside the table answer 0, the
// same as a word that was never set.
WORD GetChrDisplayWord(int chr) {
    return chr >= 0 && chr < kDisplayWords ? s_awChrDisplayWord[chr] : 0;
}
