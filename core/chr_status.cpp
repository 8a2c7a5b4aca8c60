/*
 * Changes the per-character blocks of g_GameState, looking each one up through a range-checked
 * accessor that gives null for a bad character number. For a recalculation, the level table values
 * go in first, equipment and quartz bonuses are added on top, and HP and EP are cut to the new
 * maxima last. Art, craft and S-craft lists are fixed arrays in which id 0 marks a free entry.
 * AddChrCraft sends an id to the graded, S-craft or plain list by its number range, and
 * FoldCraftId ties a stronger version to the entry it replaces.
 */
#include "core/chr_status.h"
#include "battle/battle.h"
#include "core/data_tables.h"
#include "core/inventory.h"
#include "core/orbment.h"
#include "script/pending.h"
#include <algorithm>
#include <cstring>

namespace {

SArtEntry* Arts(int chr) {
    return chr >= 0 && chr < MAX_CHR_ID ? g_GameState.arts[chr] : nullptr;
}
SCraftEntry* Crafts(int chr) {
    return chr >= 0 && chr < MAX_CHR_ID ? g_GameState.crafts[chr] : nullptr;
}
WORD* SCrafts(int chr) {
    return chr >= 0 && chr < MAX_CHR_ID ? g_GameState.awSCraft[chr] : nullptr;
}

// Low 8 bits of the record's epCost, stored with a craft when it is learned; 0 when the id has no
// record.
BYTE CraftCostByte(WORD id) {
    const SMagicData* m = GetMagicData(id);
    return m ? static_cast<BYTE>(m->epCost & 0xFF) : 0;
}

} // namespace

SChrStatus* GetChrStatus(int chr) {
    return chr >= 0 && chr < MAX_CHR_ID ? &g_GameState.status[chr] : nullptr;
}

int GetPartyMember(int i) {
    if (i < 0 || i >= GetPartyCount()) return -1;
    DWORD id = g_GameState.adwPartyOrder[i];
    // The id is unsigned, so a slot value such as 0xFFFFFFFF fails this test instead of passing as
    // a negative index.
    return id < static_cast<DWORD>(MAX_CHR_ID) ? static_cast<int>(id) : -1;
}

int GetPlayableMember(int i) {
    if (i < 0 || i >= GetBattlePartyCount()) return -1;
    int n = 0;
    for (int slot = 0; slot < MAX_PARTY; ++slot) {
        DWORD id = g_GameState.adwPartyOrder[slot];
        // Ids above 14 are skipped without being counted: with the order 3, 20, 5, member 1 is
        // character 5.
        if (id > 14) continue;
        if (n++ == i) return static_cast<int>(id);
    }
    return -1;
}

// --- Status ---

void ReviveChrStatus(int chr) {
    SChrStatus* st = GetChrStatus(chr);
    if (!st) return;
    // Either sign is enough. The whole status word is cleared, not just the down bit; a character
    // still standing keeps HP and status.
    if ((st->dwStatus & CHR_STATUS_DOWN) || st->dwHp == 0) {
        st->dwStatus = 0;
        st->dwHp = 1;
    }
}

bool ChrStatusDamageHP(SChrStatus* st, DWORD n) {
    if (!st) return false;
    // The strict test keeps the unsigned subtraction from wrapping and from leaving a standing
    // character at HP 0: 30 damage at HP 30 takes the path below.
    if (n < st->dwHp) {
        st->dwHp -= n;
        return true;
    }
    st->dwHp = 0;
    st->dwStatus |= CHR_STATUS_DOWN;
    return false;
}

bool ChrStatusHealHP(SChrStatus* st, DWORD n) {
    // Healing does not clear the down bit, so a fallen character has to go through ReviveChrStatus
    // first.
    if (!st || IsChrDown(st)) return false;
    ChrAddHP(st, n);
    return true;
}

bool ChrStatusAddCPAlive(SChrStatus* st, WORD n) {
    if (!st || IsChrDown(st)) return false;
    ChrAddCP(st, n);
    return true;
}

void ChrAddHP(SChrStatus* st, DWORD n) {
    if (!st) return;
    // Summed in 64 bits so that a huge n still fills HP: 100 + 0xFFFFFFFF would wrap to 99 in 32
    // bits.
    uint64_t hp = static_cast<uint64_t>(st->dwHp) + n;
    st->dwHp = static_cast<DWORD>(std::min<uint64_t>(hp, st->dwHpMax));
}

void ChrAddEP(SChrStatus* st, WORD n) {
    if (!st) return;
    st->wEp = static_cast<WORD>(std::min<int>(st->wEp + n, st->wEpMax));
}

WORD ChrSubEP(SChrStatus* st, WORD n) {
    if (!st) return 0;
    // The difference is taken as int and may go negative before it is cut: EP 10 minus 30 gives
    // -20, stored as 0.
    st->wEp = static_cast<WORD>(std::max<int>(st->wEp - n, 0));
    return st->wEp;
}

WORD ChrAddCP(SChrStatus* st, WORD n) {
    if (!st) return 0;
    WORD before = st->wCp;
    st->wCp = static_cast<WORD>(std::min<int>(st->wCp + n, st->wCpMax));
    // CP 190 of 200 plus 30 reports 10. If CP stood above its maximum, the cap lowers it and 0 is
    // reported instead of a wrapped difference.
    return st->wCp > before ? static_cast<WORD>(st->wCp - before) : 0;
}

WORD ChrSubCP(SChrStatus* st, WORD n) {
    if (!st) return 0;
    st->wCp = static_cast<WORD>(std::max<int>(st->wCp - n, 0));
    return st->wCp;
}

void ChrAddExp(SChrStatus* st, WORD n) {
    if (!st) return;
    DWORD cap = GetLevelExp(MAX_LEVEL);
    if (cap == 0) return; // no EXP table: nothing to measure against
    st->dwExp = static_cast<DWORD>(std::min<uint64_t>(static_cast<uint64_t>(st->dwExp) + n, cap));
    // -1 means no level found yet and keeps the loop going. If levels 10 and 11 need 1000 and
    // 1300, EXP 1299 gives 10 and 1300 gives 11.
    int level = -1;
    for (int i = 0; i < MAX_LEVEL && level < 0; ++i)
        if (GetLevelExp(i) <= st->dwExp && st->dwExp < GetLevelExp(i + 1)) level = i;
    // The cap itself is level 100 (no level 101 total lies above it).
    if (level < 0 && st->dwExp >= cap) level = MAX_LEVEL;
    if (level > st->wLevel) st->wLevel = static_cast<WORD>(level);
}

void SetLevelStatus(SChrStatus* out, int chr, const SChrStatus* in) {
    if (!out || !in) return;
    // Copied first because the memset would wipe the input when both pointers name the same block.
    const SChrStatus src = *in;
    std::memset(out, 0, sizeof *out);
    // The row lookup clamps the level to the table's range, while the block keeps the level number
    // it came with.
    const SStatusRow* row = GetStatusData(chr, src.wLevel);
    if (!row) return;
    out->wLevel = src.wLevel;
    out->dwHp = out->dwHpMax = row->v[1];
    out->wEp = out->wEpMax = row->v[2];
    out->dwExp = src.dwExp;
    for (int i = 0; i < 8; ++i)
        out->anStat[i] = static_cast<SHORT>(row->v[3 + i]);
    out->wCpMax = CHR_CP_MAX;
    out->w44 = src.w44;
    out->dwStatus = src.dwStatus;
}

void InitChrStatus(BYTE chr, WORD level, bool refill) {
    SChrStatus* st = GetChrStatus(chr);
    if (chr == CHR_NONE || !st) return;
    const SStatusRow* row = GetStatusData(chr, level);
    if (!row) return;
    st->wChrNo = chr;
    // Must run before wLevel changes, since it compares with the old level. Only a real rise sets
    // EXP to the new level's total; the same level keeps the EXP gained so far.
    if (st->wLevel < level) st->dwExp = GetLevelExp(level);
    // An equal level also rewrites the stats, which wipes earlier bonuses; RecalcChrStatus relies
    // on this. A lower level leaves them alone.
    if (level >= st->wLevel) {
        st->wLevel = level;
        st->dwHpMax = row->v[1];
        st->wEpMax = row->v[2];
        st->wCpMax = CHR_CP_MAX;
        for (int i = 0; i < 8; ++i)
            st->anStat[i] = static_cast<SHORT>(row->v[3 + i]);
        st->wRng = 0;
    }
    // Has to follow the table's wEpMax and precede the refill, which copies the final maximum.
    CalcChrMaxEP(chr);
    if (refill) {
        st->dwHp = st->dwHpMax;
        st->wEp = st->wEpMax;
    }
}

void BuildBattleStatus(int chr, SChrStatus* out, const SChrStatus* in) {
    if (!out || !in) return;
    // Bonuses are built up on a local copy, so the input block is not changed by the equipment
    // step and out may be the same block.
    SChrStatus copy = *in;
    copy.w2 = copy.w18 = copy.w42 = copy.w48 = copy.w50 = copy.w58 = 0;
    copy.wChrNo = 0;
    CalcEquipStatus(chr, &copy);
    AddQuartzStatus(chr, out, &copy);
}

void RecalcChrStatus(BYTE chr) {
    SChrStatus* st = GetChrStatus(chr);
    if (!st) return;
    // Bonuses go only onto a block that the level table has just set again; a character without
    // level-table rows would gain them once more on every recalculation.
    if (!GetStatusData(chr, st->wLevel)) return;
    InitChrStatus(chr, st->wLevel, false);
    CalcEquipStatus(chr, st);
    AddQuartzStatus(chr, st, st);
    // Done last, because the maxima are final only after both bonus steps: HP 900 with a new
    // maximum of 800 becomes 800.
    st->dwHp = std::min(st->dwHp, st->dwHpMax);
    st->wEp = std::min(st->wEp, st->wEpMax);
}

BYTE GetElementBit(int element) {
    // Elements 1 to 4 give bits 1, 2, 4 and 8; other values give 0.
    return element >= 1 && element <= 4 ? static_cast<BYTE>(1u << (element - 1)) : 0;
}

BYTE GetEquipElementBits(int unit) {
    const WORD* equip = GetBtlUnitEquip(unit);
    if (!equip) return 0;
    BYTE bits = 0;
    for (int s = 0; s < 5; ++s) {
        // Both 0 and 0xFFFF count as an empty slot.
        if (equip[s] == 0 || equip[s] == 0xFFFF) continue;
        if (const SItemData* it = GetItemData(equip[s])) bits |= GetElementBit(it->element);
    }
    return bits;
}

// --- Arts ---

void ClearChrArts(int chr) {
    // Only the ids are cleared, which is enough to free the entries.
    if (SArtEntry* a = Arts(chr))
        for (int i = 0; i < MAX_CHR_ARTS; ++i)
            a[i].wArt = 0;
}

void AddChrArt(int chr, WORD art) {
    SArtEntry* a = Arts(chr);
    if (!a) return;
    // The whole list is searched for the art before a free entry is taken, so no art is entered
    // twice. A full list stays as it is.
    for (int i = 0; i < MAX_CHR_ARTS; ++i)
        if (a[i].wArt == art) return;
    for (int i = 0; i < MAX_CHR_ARTS; ++i)
        if (a[i].wArt == 0) {
            a[i].wArt = art;
            a[i].byLearned = 1;
            return;
        }
}

int CountChrArts(int chr) {
    const SArtEntry* a = Arts(chr);
    int n = 0;
    // Stops at the first free entry, so arts must be stored without gaps.
    while (a && n < MAX_CHR_ARTS && a[n].wArt != 0)
        ++n;
    return n;
}

int CompareArts(const SArtEntry* a, const SArtEntry* b) {
    const SMagicData* ma = GetMagicData(a->wArt);
    const SMagicData* mb = GetMagicData(b->wArt);
    int ka = ma ? ma->sortKey : 0x8000, kb = mb ? mb->sortKey : 0x8000;
    if (ka != kb) return ka < kb ? -1 : 1;
    return a->wArt < b->wArt ? -1 : a->wArt > b->wArt ? 1 : 0;
}

void SortChrArts(int chr) {
    SArtEntry* a = Arts(chr);
    if (!a) return;
    // Only the filled front part is sorted; the free entries stay behind it, as CountChrArts
    // needs.
    std::stable_sort(a, a + CountChrArts(chr), [](const SArtEntry& x, const SArtEntry& y) {
        return CompareArts(&x, &y) < 0;
    });
}

// --- Crafts ---

WORD FoldCraftId(int chr, WORD id) {
    // Each range compares the id with the first stronger id of this character, so pass only ids
    // from the character's own block. For character 2, 175 folds to 170 and 170 stays; for
    // character 1, S-craft 238 folds to 235; for character 9, 273 folds to 272.
    if (id >= 150 && id < 230 && id >= 155 + 10 * chr) return static_cast<WORD>(id - 5);
    if (id >= 310 && id < 370 && id >= 235 + 10 * chr) return static_cast<WORD>(id - 5);
    if (id >= 230 && id < 270 && id >= 233 + 5 * chr) return static_cast<WORD>(id - 3);
    if (id >= 270 && id <= 281 && chr >= 8 && chr <= 13 && id >= 255 + 2 * chr)
        return static_cast<WORD>(id - 1);
    return id;
}

bool AddChrCraft(int chr, WORD id) {
    if (!Crafts(chr)) return false;
    if (id >= 140 && id <= 142) return AddChrGradedCraft(chr, id);
    if (id >= 230 && id <= 283) {
        AddChrSCraft(chr, id);
        // AddChrSCraft returns nothing, so a lookup tells whether the id is now held. An S-craft
        // known before gives true as well.
        return HasChrSCraft(chr, id);
    }
    // This also finds a stronger version, so a base craft cannot come back beside it. For
    // character 2, learning 175 overwrites a known 170 in place, and 170 is refused from then on.
    if (GetChrCraftLevel(chr, id)) return false;
    SCraftEntry* e = FindChrCraft(chr, FoldCraftId(chr, id));
    if (!e) e = FindChrCraft(chr, 0);
    if (!e) return false;
    *e = {id, 1, CraftCostByte(id)};
    return true;
}

bool AddChrGradedCraft(int chr, WORD id) {
    SCraftEntry* c = Crafts(chr);
    if (!c || id < 140 || id > 142) return false;
    SCraftEntry* e = nullptr;
    for (int i = 0; i < MAX_CHR_CRAFTS && !e; ++i)
        if (c[i].wCraft >= 140 && c[i].wCraft <= 142) e = &c[i];
    // The same or a higher grade stays; 141 overwrites 140 in its own entry.
    if (e && e->wCraft >= id) return false;
    if (!e) e = FindChrCraft(chr, 0);
    if (!e) return false;
    *e = {id, 1, CraftCostByte(id)};
    return true;
}

SCraftEntry* FindChrCraft(int chr, WORD id) {
    SCraftEntry* c = Crafts(chr);
    if (!c) return nullptr;
    for (int i = 0; i < MAX_CHR_CRAFTS; ++i)
        if (c[i].wCraft == id) return &c[i];
    return nullptr;
}

BYTE GetChrCraftLevel(int chr, WORD id) {
    SCraftEntry* c = Crafts(chr);
    if (!c) return 0;
    // The match works one way: asking for a base finds its stored stronger version, but asking for
    // the stronger one does not find the base.
    for (int i = 0; i < MAX_CHR_CRAFTS; ++i)
        if (c[i].wCraft == id || FoldCraftId(chr, c[i].wCraft) == id) return c[i].byLevel;
    return HasChrSCraft(chr, id) ? 1 : 0;
}

WORD* FindChrSCraft(int chr, WORD id) {
    WORD* s = SCrafts(chr);
    if (!s) return nullptr;
    // Same one-way match as for crafts. The pointer leads into the game state itself, and id 0
    // finds the first free slot.
    for (int i = 0; i < MAX_CHR_SCRAFTS; ++i)
        if (s[i] == id || FoldCraftId(chr, s[i]) == id) return &s[i];
    return nullptr;
}

bool HasChrSCraft(int chr, WORD id) {
    return FindChrSCraft(chr, id) != nullptr;
}

void AddChrSCraft(int chr, WORD id) {
    WORD* s = SCrafts(chr);
    if (!s) return;
    WORD base = FoldCraftId(chr, id);
    for (int i = 0; i < MAX_CHR_SCRAFTS; ++i)
        if (s[i] != 0 && (s[i] == base || s[i] == id)) {
            // The selection must follow before the slot is overwritten, because it is compared
            // with the old id. If 235 was selected and 238 replaces it, 238 becomes the selected
            // one.
            if (g_GameState.awSCraftSel[chr] == s[i]) g_GameState.awSCraftSel[chr] = id;
            s[i] = id;
            return;
        }
    for (int i = 0; i < MAX_CHR_SCRAFTS; ++i)
        if (s[i] == 0) {
            s[i] = id;
            return;
        }
}
