/*
 * Works on the seven quartz slots each character has in g_GameState and derives bonuses, EP costs,
 * EP maximum and arts from them. SetQuartz is the path for a change: CheckQuartzSlot decides, the
 * item list gives and takes the quartz, then the status is recalculated. Bonus and equipped-quartz
 * lookups read through QuartzOf, which switches to the battle unit's copy during a battle, while
 * slot levels, slot checks and RebuildChrArts work on g_GameState directly. UpdateQuartzRecovery
 * runs apart from these on a countdown in milliseconds.
 */
#include "core/orbment.h"
#include "battle/battle.h"
#include "core/chr_status.h"
#include "core/frame_timer.h"
#include "core/inventory.h"
#include <algorithm>
#include <cstdint>

namespace {

float s_fRecoveryLeft = QUARTZ_RECOVERY_MS;

SOrbmentSlot* SlotsOf(int chr) {
    return chr >= 0 && chr < MAX_CHR_ID ? g_GameState.orbment[chr] : nullptr;
}

// The seven quartz ids a character has set now: the battle unit's copy while a battle runs.
bool QuartzOf(int chr, WORD out[ORBMENT_SLOTS]) {
    if (g_GameState.dwState & GS_FLAG_IN_BATTLE) {
        const WORD* q = GetBtlUnitQuartz(FindPartyUnit(chr));
        if (!q) return false;
        std::copy(q, q + ORBMENT_SLOTS, out);
        return true;
    }
    const SOrbmentSlot* s = SlotsOf(chr);
    if (!s) return false;
    for (int i = 0; i < ORBMENT_SLOTS; ++i)
        out[i] = s[i].wQuartz;
    return true;
}

// Takes v percent of x, truncated toward zero, but never returns 0: 5 percent of 10 gives 50 / 100
// = 0 and becomes 1, and -5 percent becomes -1. A v of 0 would give -1, so callers must test for
// it first.
int Percent(int v, int x) {
    int p = x * v / 100;
    return p ? p : (v > 0 ? 1 : -1);
}

SHORT ClampStat(int v) {
    return static_cast<SHORT>(std::clamp(v, 0, 32767));
}

} // namespace

void RaiseOrbmentSlotLevel(int chr, int slot) {
    SOrbmentSlot* s = SlotsOf(chr);
    if (s && slot >= 0 && slot < ORBMENT_SLOTS && s[slot].wLevel < ORBMENT_LEVEL_MAX)
        ++s[slot].wLevel;
}

// Only raises: a level at or below the present one, negative ones included, changes nothing.
void SetOrbmentSlotLevelMin(int chr, int slot, int level) {
    SOrbmentSlot* s = SlotsOf(chr);
    if (!s || slot < 0 || slot >= ORBMENT_SLOTS) return;
    level = std::min<int>(level, ORBMENT_LEVEL_MAX);
    if (level > s[slot].wLevel) s[slot].wLevel = static_cast<WORD>(level);
}

int GetOrbmentSlotLevel(int chr, int slot) {
    SOrbmentSlot* s = SlotsOf(chr);
    return s && slot >= 0 && slot < ORBMENT_SLOTS ? s[slot].wLevel : 0;
}

WORD CalcChrMaxEP(int chr) {
    SChrStatus* st = GetChrStatus(chr);
    if (!st) return 0;
    const SSltGetData* g = GetSltGetData(chr);
    int ep = 0;
    for (int s = 0; g && s < ORBMENT_SLOTS; ++s) {
        int levels = std::min<int>(g_GameState.orbment[chr][s].wLevel, ORBMENT_LEVEL_MAX);
        // Each slot takes 52 bytes of the record and each level 16, with the value at offset 6;
        // slot 1, level 2 reads at 52 + 16 + 6 = 74. Every entry is halved before it is summed, so
        // two entries of 5 add 4, not 5.
        for (int l = 1; l <= levels; ++l)
            ep += ReadU16(reinterpret_cast<const BYTE*>(g) + 52 * s + 16 * (l - 1) + 6) / 2;
    }
    st->wEpMax = static_cast<WORD>(std::min(ep, 65535));
    return st->wEpMax;
}

int CheckQuartzSlot(int chr, int quartz, int slot) {
    if (quartz == 0) return QUARTZ_OK;
    SOrbmentSlot* s = SlotsOf(chr);
    const SItemData* it = GetItemData(quartz);
    const SQuartzData* q = GetQuartzData(quartz - QUARTZ_BASE_ID);
    if (!s || slot < 0 || slot >= ORBMENT_SLOTS || !it || !q) return QUARTZ_BAD_SLOT;
    if (s[slot].wLevel < it->slotLevel) return QUARTZ_LOW_LEVEL;
    const SOrbTreeData* tree = GetOrbmentTreeData(OrbmentTreeIndex(chr));
    BYTE need = tree ? tree->slotElement[slot] : 0;
    // The slot's element counts from 1, with 0 accepting any, while the quartz's counts from 0: a
    // slot value of 3 takes element 2.
    if (need != 0 && need != q->element + 1) return QUARTZ_WRONG_ELEMENT;
    // The slot being filled is skipped, because its present quartz is about to be replaced. An
    // effect2 of 0 belongs to no family.
    if (it->effect2 != 0)
        for (int i = 0; i < ORBMENT_SLOTS; ++i) {
            if (i == slot || s[i].wQuartz == 0) continue;
            const SItemData* other = GetItemData(s[i].wQuartz);
            if (other && other->effect2 == it->effect2) return QUARTZ_SAME_FAMILY;
        }
    return QUARTZ_OK;
}

bool SetQuartz(int chr, int quartz, int slot) {
    SOrbmentSlot* s = SlotsOf(chr);
    if (!s || slot < 0 || slot >= ORBMENT_SLOTS) return false;
    if (quartz != 0) {
        int r = CheckQuartzSlot(chr, quartz, slot);
        const char* why = r == QUARTZ_SAME_FAMILY ? "%c同系統のクオーツは、同時に装備できません。"
                          : r == QUARTZ_WRONG_ELEMENT
                              ? "%cそのクオーツは、スロットの属性と合わないため装備できません。"
                          : r == QUARTZ_LOW_LEVEL
                              ? "%cそのクオーツをはめるには、スロットのレベルが足りません。"
                              : nullptr;
        // A quartz that is not in the list is not set from nothing.
        if (r != QUARTZ_OK || !RemoveItem(quartz, 1)) {
            g_ItemServices.playSound(SE_REFUSE);
            if (why) ShowItemMessage(why, ITEM_MSG_CODE);
            return false;
        }
    }
    // The new quartz has already left the item list here, and the slot is written only once the
    // old one has gone back into it.
    WORD old = s[slot].wQuartz;
    if (old == 0 || AddItem(old, 1)) {
        s[slot].wQuartz = static_cast<WORD>(quartz);
        g_ItemServices.playSound(SE_QUARTZ);
        RecalcChrStatus(static_cast<BYTE>(chr));
        return true;
    }
    // Undoes the removal above, so a refused swap leaves both the slot and the item list as they
    // were.
    if (quartz != 0) AddItem(static_cast<WORD>(quartz), 1);
    g_ItemServices.playSound(SE_REFUSE);
    ShowItemMessage(
        "%c装備しているクオーツをこれ以上持てないので、\nオーブメントからはずせません。",
        ITEM_MSG_CODE);
    return false;
}

// Percentages apply to the value already in st, so successive quartz compound: 200 with 10 percent
// twice goes to 220, then 242. A set bit in exclude leaves that stat untouched.
void AddQuartzBonus(SChrStatus* st, int quartz, DWORD exclude) {
    const SItemData* it = GetItemData(quartz);
    if (!st || !it) return;
    auto percent = [&](DWORD bit, int stat, int v) {
        if (!(exclude & bit) && v != 0)
            st->anStat[stat] = ClampStat(st->anStat[stat] + Percent(v, st->anStat[stat]));
    };
    auto flat = [&](DWORD bit, int stat, int v) {
        if (!(exclude & bit)) st->anStat[stat] = ClampStat(st->anStat[stat] + v);
    };
    percent(QB_STR, 0, it->stat[0]);
    percent(QB_DEF, 1, it->stat[1]);
    percent(QB_ATS, 2, it->stat[2]);
    flat(QB_ADF, 3, it->stat[3]);
    flat(QB_DEX, 4, it->stat[4]);
    flat(QB_AGL, 5, it->stat[5]);
    flat(QB_MOV, 6, it->stat[6]);
    percent(QB_SPD, 7, it->stat[7]);
    if (!(exclude & QB_RNG) && it->rng != 0)
        st->wRng = static_cast<WORD>(std::clamp(st->wRng + Percent(it->rng, st->wRng), 0, 65535));
}

void AddQuartzStatus(int chr, SChrStatus* out, const SChrStatus* in) {
    if (!out || !in) return;
    // The copy keeps the HP and EP percentages below based on the starting values, even when out
    // and in are the same block.
    const SChrStatus base = *in;
    *out = base;
    WORD q[ORBMENT_SLOTS];
    if (!QuartzOf(chr, q)) return;
    for (int i = 0; i < ORBMENT_SLOTS; ++i) {
        const SItemData* it = q[i] ? GetItemData(q[i]) : nullptr;
        if (!it) continue;
        // For effect2 2 and 3, stat[0] is a percentage of maximum HP or EP instead of the first
        // stat, so AddQuartzBonus must not see these quartz. The share is plainly truncated: 5
        // percent of 250 adds 12.
        if (it->effect2 == 2) {
            int64_t hp = int64_t(out->dwHpMax) + int64_t(base.dwHpMax) * it->stat[0] / 100;
            out->dwHpMax = static_cast<DWORD>(std::clamp<int64_t>(hp, 0, UINT32_MAX));
        } else if (it->effect2 == 3) {
            int ep = out->wEpMax + base.wEpMax * it->stat[0] / 100;
            out->wEpMax = static_cast<WORD>(std::clamp(ep, 0, 65535));
        } else
            AddQuartzBonus(out, q[i], 0);
    }
}

int CalcArtEpCost(int chr, int cost) {
    WORD q[ORBMENT_SLOTS];
    if (!QuartzOf(chr, q)) return cost;
    for (int i = 0; i < ORBMENT_SLOTS; ++i) {
        if (q[i] < 712 || q[i] > 716) continue;
        const SItemData* it = GetItemData(q[i]);
        if (!it) continue;
        // A damaged (negative) cut raises the cost; it stays within int rather than wrapping.
        const int64_t cut = static_cast<int64_t>(cost) * it->epCut / 100;
        // Each cut works on the cost left by the one before, and the result stays at least 1. With
        // an epCut of 10, a cost of 25 loses 250 / 100 = 2 and becomes 23.
        cost = static_cast<int>(std::clamp<int64_t>(cost - cut, 1, INT32_MAX));
    }
    return cost;
}

bool HasQuartzEquipped(int chr, int quartz, int* slot) {
    WORD q[ORBMENT_SLOTS];
    // An id of 0 marks an empty slot and would otherwise match one.
    if (quartz == 0 || !QuartzOf(chr, q)) return false;
    for (int i = 0; i < ORBMENT_SLOTS; ++i)
        if (q[i] == quartz) {
            if (slot) *slot = i;
            return true;
        }
    return false;
}

bool PartyHasQuartz(int quartz, int* member) {
    for (int m = 0; GetPlayableMember(m) >= 0; ++m)
        if (HasQuartzEquipped(GetPlayableMember(m), quartz, nullptr)) {
            // Gives the party position, not the character id.
            if (member) *member = m;
            return true;
        }
    return false;
}

void InitQuartzRecovery() {
    s_fRecoveryLeft = QUARTZ_RECOVERY_MS;
}

void UpdateQuartzRecovery() {
    s_fRecoveryLeft -= g_FrameTimer.m_fStepTime;
    if (s_fRecoveryLeft > 0) return;
    // The overshoot is dropped and one call gives at most one recovery: with 30 ms steps it comes
    // after 67 steps, or 2010 ms.
    s_fRecoveryLeft = QUARTZ_RECOVERY_MS;
    for (int m = 0; GetPlayableMember(m) >= 0; ++m) {
        int c = GetPlayableMember(m);
        SChrStatus* st = GetChrStatus(c);
        if (!st || IsChrDown(st)) continue;
        // Having both 724 and 727 still gives a single HP recovery.
        if (HasQuartzEquipped(c, 724, nullptr) || HasQuartzEquipped(c, 727, nullptr))
            ChrAddHP(st, 2);
        if (HasQuartzEquipped(c, 730, nullptr)) ChrAddEP(st, 2);
    }
}

// An art is given when the sums reach its need in all seven elements; the table ends at the first
// null record or MAGQRT_END.
void AddArtsFromElements(int chr, const int sums[7]) {
    for (int n = 0; n < MAGQRT_MAX; ++n) {
        const SMagQrtData* m = GetMagQrtData(n);
        if (!m || m->art == MAGQRT_END) break;
        bool ok = true;
        for (int e = 0; e < 7 && ok; ++e)
            ok = m->need[e] <= sums[e];
        if (ok) AddChrArt(chr, m->art);
    }
}

void RebuildChrArts(int chr) {
    SOrbmentSlot* s = SlotsOf(chr);
    if (!s) return;
    for (SArtEntry& a : g_GameState.arts[chr])
        a = {0, 0, a.byPad};
    const SOrbTreeData* tree = GetOrbmentTreeData(OrbmentTreeIndex(chr));
    int lines = tree ? std::min<int>(tree->lineCount, ORBTREE_MAX_LINES) : 0;
    for (int i = 0; i < lines; ++i) {
        // Sums start afresh for each line, so quartz on different lines never combine, while a
        // slot listed on several lines counts in each.
        int sums[7] = {};
        for (int k = 0; k < 7; ++k) {
            int slot = tree->line[i][k];
            // 255 ends a line early; an empty or level 0 slot is merely passed over.
            if (slot == 255) break;
            if (slot >= ORBMENT_SLOTS || s[slot].wLevel == 0 || s[slot].wQuartz == 0) continue;
            const SQuartzData* q = GetQuartzData(s[slot].wQuartz - QUARTZ_BASE_ID);
            for (int e = 0; q && e < 7; ++e)
                sums[e] += q->value[e];
        }
        AddArtsFromElements(chr, sums);
    }
    SortChrArts(chr);
}
