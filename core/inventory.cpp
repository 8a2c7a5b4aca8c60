/*
 * Keeps the party's possessions in g_GameState: capped money, medals, BP and sepith, the item list
 * and the equipment of each character. The list is packed from entry 0 and its first empty entry
 * ends it, which CountItems and SortItems rely on. ChangeEquipment moves items between the list
 * and awEquip and then has the status recalculated, while the IsItemEquipped checks and the
 * equipment bonuses read the battle unit's copy during a battle. Sounds, messages and menu screens
 * are reached through the replaceable table g_ItemServices.
 */
#include "core/inventory.h"
#include "battle/battle.h"
#include "core/chr_status.h"
#include "core/orbment.h"
#include "core/sound_effect.h"
#include "field/pending.h"
#include "menu/caption_window.h"
#include "menu/book_window.h"
#include "menu/camp_menu.h"
#include "menu/cook_menu.h"
#include "menu/area_map.h"
#include "menu/notebook.h"
#include "menu/pending.h"
#include "minigame/pending.h"
#include "script/pending.h"
#include "ui/system_message.h"
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

// --- Services ---

namespace {

bool DefaultPlaySound(int n) {
    return SoundEffectPlay(n, 1, 0, 0, 0);
}
void DefaultShowMessage(const char* text) {
    SystemMessageBox(text, nullptr, -1, -1);
}
bool DefaultHasItemEvent() {
    return g_Script.HasItemEvent();
}
void DefaultRunItemEvent() {
    g_Script.RunItemEvent();
}
void DefaultCaptureScene() {
    CaptureSceneFrame(0);
}

void DefaultReadBook(int item, int cancelAllowed, float x, float y, int width, int rows) {
    ReadBook(item, cancelAllowed, x, y, width, rows);
}

void DefaultOpenNotebook(int career) {
    OpenNotebook(career);
}

// The entries are matched by position, so their order must follow the members of SItemServices.
const SItemServices kDefaultServices = {
    DefaultPlaySound,  DefaultShowMessage,  ShowPicture,         DefaultOpenNotebook,
    RunCookMenu,       RunFishBook,         ShowAreaMap,         DefaultReadBook,
    RefreshMenuScreen, DefaultHasItemEvent, DefaultRunItemEvent, DefaultCaptureScene,
    ShowTownMap,
};

} // namespace

SItemServices g_ItemServices = kDefaultServices;

void ResetItemServices() {
    g_ItemServices = kDefaultServices;
}

// Formats into a fixed buffer; text beyond 255 bytes is cut off, not written past the end.
void ShowItemMessage(const char* fmt, ...) {
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    g_ItemServices.showMessage(text);
}

// --- Money, medals, BP, sepith ---

namespace {

// The sum is made in 64 bits so that it cannot wrap before the cap is applied: 0xFFFFFFF0 + 0x20
// would be 0x10 in 32 bits and pass as a small amount.
void AddCapped(DWORD& v, DWORD amount, DWORD cap) {
    v = static_cast<DWORD>(std::min<uint64_t>(static_cast<uint64_t>(v) + amount, cap));
}
// The values are unsigned, so taking 50 from 30 has to be caught here and give 0; a plain
// subtraction would wrap to a huge number.
void SubFloored(DWORD& v, DWORD amount) {
    v = v > amount ? v - amount : 0;
}

// Returns null for an id outside the table, which callers must test. The pointer leads into
// g_GameState itself, so writing through it changes the equipment.
WORD* EquipOf(int chr) {
    return chr >= 0 && chr < MAX_CHR_ID ? g_GameState.awEquip[chr] : nullptr;
}

// The five items a character wears now: the battle unit's copy while a battle runs.
const WORD* WornBy(int chr) {
    // During a battle the character id is first turned into a unit number. The result can be null
    // on either path.
    if (g_GameState.dwState & GS_FLAG_IN_BATTLE) return GetBtlUnitEquip(FindPartyUnit(chr));
    return EquipOf(chr);
}

} // namespace

void AddMoney(DWORD amount) {
    AddCapped(g_GameState.dwMoney, amount, MONEY_MAX);
}
void SubMoney(DWORD amount) {
    SubFloored(g_GameState.dwMoney, amount);
}
void AddMedal(DWORD amount) {
    AddCapped(g_GameState.dwMedals, amount, MEDAL_MAX);
}
void SubMedal(DWORD amount) {
    SubFloored(g_GameState.dwMedals, amount);
}
void AddBP(DWORD amount) {
    AddCapped(g_GameState.adwGuild[1], amount, BP_MAX);
}
void SubBP(DWORD amount) {
    SubFloored(g_GameState.adwGuild[1], amount);
}

void AddSepithOne(int kind, DWORD amount) {
    if (kind >= 0 && kind < SEPITH_KINDS)
        AddCapped(g_GameState.adwSepith[kind], amount, SEPITH_MAX);
}

// Kind 255 stands for every kind, each getting the full amount. Other kinds out of range are
// dropped by AddSepithOne.
void AddSepith(int kind, DWORD amount) {
    if (kind == 255)
        for (int k = 0; k < SEPITH_KINDS; ++k)
            AddSepithOne(k, amount);
    else
        AddSepithOne(kind, amount);
}

void SubSepith(int kind, DWORD amount) {
    for (int k = 0; k < SEPITH_KINDS; ++k)
        if (kind == k || kind == 255) SubFloored(g_GameState.adwSepith[k], amount);
}

// --- Items ---

BYTE GetItemKind(int item) {
    const SItemData* it = GetItemData(item);
    return it ? it->kind : 0;
}

DWORD GetItemPrice(int item) {
    const SItemData* it = GetItemData(item);
    return it ? it->price : 0;
}

// The quarter is rounded down for one piece before multiplying, and is at least 1. Five pieces
// priced 10 give 2 * 5 = 10, not 12, and a piece priced 3 or even 0 still gives 1.
DWORD CalcSellPrice(DWORD price, int n) {
    DWORD quarter = price / 4 ? price / 4 : 1;
    return n > 0 ? quarter * static_cast<DWORD>(n) : 0;
}

DWORD GetItemSellPrice(int item, int n) {
    return CalcSellPrice(GetItemPrice(item), n);
}

// Searching for item 0 finds the first empty entry, which FindItemSlot uses to place a new item.
int FindItem(int item) {
    for (int i = 0; i < MAX_ITEM_ENTRY; ++i)
        if (g_GameState.items[i].wItem == item) return i;
    return -1;
}

int FindItemSlot(int item) {
    int i = FindItem(item);
    return i >= 0 ? i : FindItem(0);
}

// Adds the pieces worn and the quartz set by party members to the list's count when withEquipped
// is set. Item 0 leaves early, as it would otherwise match every empty slot. This reads awEquip
// even during a battle.
int GetItemCount(int item, bool withEquipped) {
    int n = 0;
    for (int i = 0; i < MAX_ITEM_ENTRY; ++i)
        if (g_GameState.items[i].wItem == item) n = g_GameState.items[i].wCount;
    if (!withEquipped || item == 0) return n;
    for (int m = 0; m < GetPartyCount(); ++m) {
        int c = GetPartyMember(m);
        if (c < 0 || c > 14) continue;
        for (int s = 0; s < EQUIP_SLOTS; ++s)
            if (g_GameState.awEquip[c][s] == item) ++n;
        for (int s = 0; s < ORBMENT_SLOTS; ++s)
            if (g_GameState.orbment[c][s].wQuartz == item) ++n;
    }
    return n;
}

// Worn pieces use up room too: with a maximum of 10, 7 in the list and 2 worn, there is room for
// 1. A total above the maximum gives 0, not a negative number.
int GetItemRoom(int item) {
    const SItemData* it = GetItemData(item);
    int room = (it ? it->maxCount : 0) - GetItemCount(item, true);
    return room > 0 ? room : 0;
}

// Returns 0 if nothing was added, 1 if the entry stays below its maximum and 2 if it reached it,
// with any excess dropped. With a maximum of 10 and 8 held, adding 1 gives 9 and returns 1, while
// adding 5 gives 10 and returns 2. The maximum is compared with the list entry alone, unlike in
// GetItemRoom.
int AddItem(WORD item, int count) {
    const SItemData* it = GetItemData(item);
    if (item == 0 || count <= 0 || !it || it->kind == 0 || it->maxCount == 0) return 0;
    int i = FindItemSlot(item);
    if (i < 0) return 0;
    // Set before the count is checked, so an item whose entry is already full is noted here as
    // well.
    g_GameState.dwLastItem = item;
    SItemEntry& e = g_GameState.items[i];
    const int max = it->maxCount;
    if (e.wItem == item) {
        if (e.wCount >= max) return 0;
        if (e.wCount + count < max) {
            e.wCount = static_cast<WORD>(e.wCount + count);
            return 1;
        }
        e.wCount = static_cast<WORD>(max);
        return 2;
    }
    e.wItem = item;
    if (count < max) {
        e.wCount = static_cast<WORD>(count);
        return 1;
    }
    e.wCount = static_cast<WORD>(max);
    return 2;
}

// Takes n pieces from one entry, or changes nothing and returns false if it holds fewer. Indexes
// found earlier may be stale after a success, because using up an entry moves the later ones.
bool SubItemCount(int index, int n) {
    if (index < 0 || index >= MAX_ITEM_ENTRY || n < 0) return false;
    SItemEntry* items = g_GameState.items;
    if (n < items[index].wCount) {
        items[index].wCount = static_cast<WORD>(items[index].wCount - n);
        return true;
    }
    if (n > items[index].wCount) return false;
    // The entry is used up exactly, so the later ones move down by one and the last is cleared. A
    // gap left here would make CountItems stop early and hide everything behind it.
    std::memmove(&items[index], &items[index + 1],
                 sizeof(SItemEntry) * static_cast<size_t>(MAX_ITEM_ENTRY - 1 - index));
    items[MAX_ITEM_ENTRY - 1] = {0, 0};
    return true;
}

// Worn pieces are taken only when the list has no entry for the item. The two sources are never
// combined: with 1 in the list and 1 worn, removing 2 fails and changes nothing.
bool RemoveItem(int item, int n) {
    if (item == 0) return false;
    int i = FindItem(item);
    bool ok = i >= 0 ? SubItemCount(i, n) : RemoveEquippedItem(item, n) == 0;
    if (ok) g_GameState.dwLastItem = static_cast<DWORD>(item);
    return ok;
}

// Goes through the party in order and returns 0 once n pieces are taken, otherwise -1. Quartz in
// orbment slots is not searched.
int RemoveEquippedItem(int item, int n) {
    if (item == 0) return -1;
    int found = 0;
    for (int m = 0; m < GetPartyCount(); ++m) {
        WORD* eq = EquipOf(GetPartyMember(m));
        if (!eq) continue;
        for (int s = 0; s < EQUIP_SLOTS; ++s) {
            if (found >= n) return 0;
            if (eq[s] != item) continue;
            // An empty weapon slot holds ITEM_NO_WEAPON, while the other slots hold 0. Code that
            // tests for an empty slot has to allow for both.
            eq[s] = s == 0 ? ITEM_NO_WEAPON : 0;
            ++found;
        }
    }
    return found >= n ? 0 : -1;
}

int CountItems() {
    int n = 0;
    while (n < MAX_ITEM_ENTRY && g_GameState.items[n].wItem != 0)
        ++n;
    return n;
}

// Orders by kind first, so the switch always compares two records of the same kind, then by the
// values chosen for that kind. The id settles ties, so two different ids never compare equal.
int CompareItems(const SItemData* a, const SItemData* b) {
    auto cmp = [](int x, int y) { return x < y ? -1 : x > y ? 1 : 0; };
    if (int r = cmp(a->kind, b->kind)) return r;
    int r = 0;
    switch (a->kind) {
    case 10:
    case 12:
        r = cmp(a->stat[1], b->stat[1]);
        break;
    case 14:
        r = cmp(a->stat[7], b->stat[7]);
        break;
    case 13:
    case 20:
    case 24:
    case 25:
        r = cmp(a->slotLevel, b->slotLevel);
        break;
    case ITEM_KIND_QUARTZ: {
        // Quartz records are numbered from QUARTZ_BASE_ID, so the item id is turned into an index
        // first. A missing record counts as element 0.
        const SQuartzData* qa = GetQuartzData(a->id - QUARTZ_BASE_ID);
        const SQuartzData* qb = GetQuartzData(b->id - QUARTZ_BASE_ID);
        r = cmp(qa ? qa->element : 0, qb ? qb->element : 0);
        if (!r) r = cmp(a->effect2, b->effect2);
        break;
    }
    case 19:
        // The operands are swapped here, so the larger stat[0] comes first, unlike in the other
        // cases.
        r = cmp(b->stat[0], a->stat[0]);
        if (!r) r = cmp(a->effect2, b->effect2);
        break;
    case 15:
    case 16:
        r = cmp(a->effect2, b->effect2);
        break;
    case 21:
        r = cmp(a->effect1, b->effect1);
        if (!r) r = cmp(a->effect2, b->effect2);
        break;
    default:
        // Kind 10 has its own case above, so this covers the remaining kinds up to 11 and kind 26.
        if (a->kind <= 11 || a->kind == 26) r = cmp(a->stat[0], b->stat[0]);
        break;
    }
    return r ? r : cmp(a->id, b->id);
}

void SortItems() {
    SItemEntry* items = g_GameState.items;
    // Only the filled entries are sorted. Taking in the empty ones would let item 0 move among
    // them and break the packed list.
    std::stable_sort(items, items + CountItems(), [](const SItemEntry& x, const SItemEntry& y) {
        const SItemData* a = GetItemData(x.wItem);
        const SItemData* b = GetItemData(y.wItem);
        if (a && b) {
            if (int r = CompareItems(a, b)) return r < 0;
        } else if (a || b)
            return a != nullptr; // items without a record last
        return x.wItem < y.wItem;
    });
}

// --- Equipment ---

BYTE GetEquipSlot(int item) {
    if (item == 0) return EQUIP_SLOT_NONE;
    BYTE kind = GetItemKind(item);
    if ((kind >= 1 && kind <= 9) || kind == 11 || kind == 26) return 0;
    if (kind == 10) return 1;
    if (kind == 12) return 2;
    if (kind == 13) return 3;
    return EQUIP_SLOT_NONE;
}

// The first argument is a group number of its own, not an equipment slot: group 2 accepts kinds
// 10, 12 and 13, which GetEquipSlot sends to slots 1, 2 and 3.
bool CanEquipItemKind(int slotKind, int k) {
    switch (slotKind) {
    case 0:
        return true;
    case 1:
        return (k >= 1 && k <= 9) || k == 11 || k == 26;
    case 2:
        return k == 10 || k == 12 || k == 13;
    case 3:
        return k == 14 || k == 19 || k == 22;
    case 4:
        return k == ITEM_KIND_QUARTZ;
    case 5:
        return k == 15 || k == 16;
    case 6:
        return k == 20;
    case 7:
        return k == 21;
    case 8:
        return k >= 23 && k <= 25;
    default:
        return false;
    }
}

bool CanEquipItem(int chr, int item) {
    if (chr < 0 || chr > 13) return false;
    const SItemData* it = GetItemData(item);
    if (!it) return false;
    if (it->kind == 0) return true;
    int g = it->group;
    if (g == 0) return true;
    // Must come before the range test below, which would allow group 4 for character 3 only.
    if (g == 4) return chr == 3 || chr == 10;
    if (g >= 1 && g <= 13) return chr == g - 1;
    static const unsigned kMask[4] = {
        1u << 1 | 1u << 3 | 1u << 5 | 1u << 7 | 1u << 8 | 1u << 11 | 1u << 13, // 14
        1u << 0 | 1u << 2 | 1u << 4 | 1u << 6 | 1u << 9 | 1u << 10 | 1u << 12, // 15
        1u << 3 | 1u << 6 | 1u << 8 | 1u << 10 | 1u << 12,                     // 16
        1u << 13,                                                              // 17
    };
    // Each mask has one bit per character id. For group 15 the second mask is used: character 2
    // finds bit 2 set and may equip the item, character 3 finds bit 3 clear and may not.
    return g >= 14 && g <= 17 && (kMask[g - 14] >> chr & 1);
}

WORD GetEquipItem(int chr, int slot) {
    if (chr < 0 || chr > 13 || slot < 0 || slot >= EQUIP_SLOTS) return 0;
    return g_GameState.awEquip[chr][slot];
}

// Writes the slot directly: the item is not taken from the list, the previous one is not returned
// to it, and RecalcChrStatus is not called. ChangeEquipment does all of that for ordinary
// equipment. For quartz, slot is an orbment slot, and the arts are rebuilt afterwards.
void EquipItem(int chr, int item, int slot) {
    if (chr < 0 || chr >= MAX_CHR_ID) return;
    const SItemData* it = GetItemData(item);
    if (it && it->kind == ITEM_KIND_QUARTZ) {
        if (slot < 0 || slot >= ORBMENT_SLOTS) return;
        SOrbmentSlot& o = g_GameState.orbment[chr][slot];
        o.wQuartz = static_cast<WORD>(item);
        // A slot below the quartz's level is raised to it, up to ORBMENT_LEVEL_MAX: level 1 with a
        // quartz of level 3 becomes 3. A higher slot level is kept.
        while (o.wLevel < it->slotLevel && o.wLevel < ORBMENT_LEVEL_MAX)
            ++o.wLevel;
        RebuildChrArts(chr);
        return;
    }
    if (slot == EQUIP_SLOT_NONE) slot = GetEquipSlot(item);
    if (slot < 0 || slot >= EQUIP_SLOTS) return;
    g_GameState.awEquip[chr][slot] = static_cast<WORD>(item);
}

// Swaps a worn item with one from the list, or takes it off when item is 0; slot -1 picks the slot
// by item kind. Returns true only if the slot was changed. Whether the character may wear the item
// is not checked here, so callers need CanEquipItem for that.
bool ChangeEquipment(int chr, int item, int slot) {
    WORD* eq = EquipOf(chr);
    if (!eq) return false;
    if (slot == -1) slot = GetEquipSlot(item);
    if (slot < 0 || slot >= EQUIP_SLOTS) return false;
    WORD old = eq[slot];
    bool changed = false;
    if (item != 0) {
        // An item that cannot be taken from the list (or the party) is not created from nothing.
        if (!RemoveItem(item, 1)) {
            g_ItemServices.playSound(SE_REFUSE);
            return false;
        }
        old = eq[slot]; // the removal may have taken it out of this very slot
        // An empty slot or the no-weapon placeholder has nothing to return, and must not enter the
        // list as an item. Both 1 and 2 from AddItem count as success; 0 means the old item has no
        // place.
        if (old == 0 || old == ITEM_NO_WEAPON || AddItem(old, 1)) {
            eq[slot] = static_cast<WORD>(item);
            g_ItemServices.playSound(SE_DECIDE);
            changed = true;
        } else {
            // The new item was already taken out above, so it has to be put back when the old one
            // cannot be stored.
            AddItem(static_cast<WORD>(item), 1);
            g_ItemServices.playSound(SE_REFUSE);
            ShowItemMessage("%c現在の装備品をこれ以上持てないので、装備を変更できません。",
                            ITEM_MSG_CODE);
        }
    } else if (old != 0 && old != ITEM_NO_WEAPON) {
        // The old item enters the list before the slot is cleared, so a full list entry leaves the
        // character still wearing it.
        if (!AddItem(old, 1)) {
            g_ItemServices.playSound(SE_REFUSE);
            ShowItemMessage("%c現在の装備品をこれ以上持てないので、装備をはずせません。",
                            ITEM_MSG_CODE);
            return false;
        }
        g_ItemServices.playSound(SE_DECIDE);
        eq[slot] = slot == 0 ? ITEM_NO_WEAPON : 0;
        changed = true;
    }
    RecalcChrStatus(static_cast<BYTE>(chr));
    return changed;
}

bool IsItemEquipped(int chr, int item, int* slot) {
    const WORD* eq = WornBy(chr);
    // Item 0 must be refused, since it would match any empty slot.
    if (!eq || item == 0) return false;
    for (int s = 0; s < EQUIP_SLOTS; ++s)
        if (eq[s] == item) {
            if (slot) *slot = s;
            return true;
        }
    return false;
}

// The number stored in member depends on the state: a battle unit index from 0 to 7 during a
// battle, a party position otherwise.
bool IsItemEquippedParty(int item, int* member) {
    if (g_GameState.dwState & GS_FLAG_IN_BATTLE) {
        for (int u = 0; u < 8; ++u) {
            const WORD* eq = GetBtlUnitEquip(u);
            for (int s = 0; eq && s < EQUIP_SLOTS; ++s)
                if (eq[s] == item && item != 0) {
                    if (member) *member = u;
                    return true;
                }
        }
        return false;
    }
    for (int m = 0; m < GetPartyCount(); ++m)
        if (IsItemEquipped(GetPartyMember(m), item, nullptr)) {
            if (member) *member = m;
            return true;
        }
    return false;
}

// Adds the bonuses on top of what st already holds, so the caller must fill in the base values
// first, and calling it twice counts the equipment twice.
void CalcEquipStatus(int chr, SChrStatus* st) {
    const WORD* eq = WornBy(chr);
    if (!eq || !st) return;
    for (int s = 0; s < EQUIP_SLOTS; ++s) {
        const SItemData* it = eq[s] ? GetItemData(eq[s]) : nullptr;
        if (!it || it->effect1 == 3 || it->kind == ITEM_KIND_QUARTZ) continue;
        // The limits apply after every item, not once at the end: 32760 + 20 is held at 32767
        // before the next item is added, and a sum below 0 becomes 0.
        for (int i = 0; i < 8; ++i)
            st->anStat[i] = static_cast<SHORT>(std::clamp(st->anStat[i] + it->stat[i], 0, 32767));
        st->wRng = static_cast<WORD>(std::clamp(st->wRng + it->rng, 0, 65535));
    }
}

// Needs bit 0x1 of dwFlags2 as well as the item. Character 255 asks about the whole party.
bool CheckEquipItem336(int chr) {
    if (!(g_GameState.dwFlags2 & 0x1)) return false;
    return chr == 255 ? IsItemEquippedParty(336, nullptr) : IsItemEquipped(chr, 336, nullptr);
}

// With the flag set, a character for whom no equipment is found counts as not wearing the item, so
// the answer is true.
bool CheckNoEquipItem337(int chr) {
    return (g_GameState.dwFlags2 & 0x8) && !IsItemEquipped(chr, 337, nullptr);
}

// The order of the list is the priority: with both 855 and 863 owned, 855 is returned. Worn pieces
// count too.
WORD GetOwnedMapItem() {
    for (WORD item : {855, 858, 863})
        if (GetItemCount(item, true) > 0) return item;
    return 0;
}

// --- Backup ---

void ClearItemCounts(bool backup) {
    // Only the counts are cleared. The item numbers stay, so the entries still count as filled and
    // AddItem refills them in place.
    for (SItemEntry& e : backup ? g_GameState.itemsBackup : g_GameState.items)
        e.wCount = 0;
}

// Mode 0 sets the inventory aside and empties it; mode 1 brings it back, overwriting what was
// gained in between, and clears the backup. The calls must alternate: a second mode 0 would save
// the emptied values over the real ones. BP, equipment and orbments are not covered.
void BackupInventory(int mode) {
    SGameState& gs = g_GameState;
    if (mode == 0) {
        std::memcpy(gs.itemsBackup, gs.items, sizeof gs.items);
        gs.dwMoneyBackup = gs.dwMoney;
        gs.dwMedalsBackup = gs.dwMedals;
        std::memcpy(gs.adwSepithBackup, gs.adwSepith, sizeof gs.adwSepith);
        gs.dwMoney = gs.dwMedals = 0;
        std::memset(gs.adwSepith, 0, sizeof gs.adwSepith);
        ClearItemCounts(false);
    } else if (mode == 1) {
        std::memcpy(gs.items, gs.itemsBackup, sizeof gs.items);
        gs.dwMoney = gs.dwMoneyBackup;
        gs.dwMedals = gs.dwMedalsBackup;
        std::memcpy(gs.adwSepith, gs.adwSepithBackup, sizeof gs.adwSepith);
        gs.dwMoneyBackup = gs.dwMedalsBackup = 0;
        std::memset(gs.adwSepithBackup, 0, sizeof gs.adwSepithBackup);
        ClearItemCounts(true);
    }
}
