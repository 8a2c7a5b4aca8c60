/*
 * Loads an extra sheet and its pattern into the S-craft regions of the two chip pools, points one
 * chip entry of a unit at the resulting base, and keeps both the entry it replaced and the two
 * ids. The saved entries serve the reset, which undoes the redirection; the ids serve the rebuild,
 * which runs the same load again. The reset leaves the ids recorded, so they have to be forgotten
 * separately if a later rebuild must not load those sheets.
 */
#include "battle/scraft_chip.h"
#include "battle/battle.h"
#include "battle/battle_unit.h"
#include "core/chip_pool.h"
#include "core/common.h"
#include "core/debug_log.h"

namespace {
// The chip entries an S-craft sheet replaced, given back by the reset.
struct SSavedChip {
    bool bSaved;
    WORD wEntry;
};
SSavedChip s_aSaved[BT_DISP_UNITS][BT_UNIT_CHIPS];

constexpr DWORD kNone = 0xFFFFFFFFu;
} // namespace

bool LoadSCraftChip(SBtObjWork* unit, int index, FILE_ID chip, FILE_ID pattern) {
    if (!unit || !unit->pDisp || unit->wNo >= BT_DISP_UNITS) return false;
    if (index < 0 || index >= BT_UNIT_CHIPS) {
        DebugLogPrintf("LoadSCraftChip: chr[%d] index %d is no chip entry\n", unit->wNo, index);
        return false;
    }
    const int slot = unit->wNo;
    const int base = LoadChrChipSCraft(chip, slot);
    if (base < 0) return false;
    const int pbase = LoadChrPatSCraft(pattern, slot);
    if (pbase != base) {
        // the two pools count their bases together: the chip goes again with its pattern
        PopChrChipSCraft();
        // When the pattern load itself failed there is no pattern to take back, only the chip.
        if (pbase >= 0) PopChrPatSCraft();
        return false;
    }
    SBtDispWork& d = *unit->pDisp.v;
    SSavedChip& s = s_aSaved[slot][index];
    // Only the first load saves the entry. If it held 7 and the first sheet lands at base 2, 7 is
    // saved and 0x8002 stored; a second sheet must not save 0x8002 over the 7.
    if (!s.bSaved) s = {true, d.awChipIndex[index]};
    d.awChipIndex[index] = static_cast<WORD>(BT_CHIP_SCRAFT | base);
    d.adwSCraftChipId[index] = chip;
    d.adwSCraftPtnId[index] = pattern;
    DebugTrace("SCraftチップ chr[%d]、パターン読み込み成功 [%d][%d]\n", slot, base, pbase);
    DebugLogPrintf("Battle: S-craft chips of unit %d: entry %d chip %x pattern %x base %d\n", slot,
                   index, (unsigned)chip, (unsigned)pattern, base);
    return true;
}

void ResetSCraftChip() {
    ResetChrChipSCraft();
    for (int u = 0; u < BT_DISP_UNITS; ++u)
        for (int i = 0; i < BT_UNIT_CHIPS; ++i) {
            SSavedChip& s = s_aSaved[u][i];
            if (!s.bSaved) continue;
            g_BtDispWork[u].awChipIndex[i] = s.wEntry;
            s.bSaved = false;
        }
}

void ResetRebuildSCraftChip() {
    DebugTrace("ResetRebuildSCraftChip\n");
    for (SBtDispWork& d : g_BtDispWork)
        for (int i = 0; i < BT_UNIT_CHIPS; ++i)
            d.adwSCraftChipId[i] = d.adwSCraftPtnId[i] = kNone;
}

void RebuildSCraftChip() {
    // the entries saved before the first sheet stay saved: the reset gives those back
    for (int u = 0; u < BT_DISP_UNITS; ++u) {
        SBtDispWork& d = g_BtDispWork[u];
        for (int i = 0; i < BT_UNIT_CHIPS; ++i) {
            // A pair counts only when both ids are recorded.
            if (d.adwSCraftChipId[i] == kNone || d.adwSCraftPtnId[i] == kNone) continue;
            DebugTrace("RebuildSCraftChip %d %d %d\n", u, d.adwSCraftChipId[i],
                       d.adwSCraftPtnId[i]);
            LoadSCraftChip(&ChrWork[u], i, d.adwSCraftChipId[i], d.adwSCraftPtnId[i]);
        }
    }
}
