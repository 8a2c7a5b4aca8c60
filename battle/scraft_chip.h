// S-craft sheets: the extra chips and patterns an S-craft's motion loads for its unit, above the
// chip pools' NPC bases. The unit's chip entry of the index then names the new base; the ids are
// recorded in the display record so that a device rebuild loads them again.
#pragma once
#include "core/archive.h"
#include "platform/wintypes.h"

struct SBtObjWork;

// A chip entry that names an S-craft base directly (not a chip cache index).
constexpr WORD BT_CHIP_SCRAFT = 0x8000;

bool LoadSCraftChip(SBtObjWork* unit, int index, FILE_ID chip, FILE_ID pattern);
// Empties the S-craft region of both pools and gives the units back their chip entries.
void ResetSCraftChip();
// Forgets every unit's recorded S-craft ids.
void ResetRebuildSCraftChip();
// After a device rebuild: every recorded pair loaded again.
void RebuildSCraftChip();
