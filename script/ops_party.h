// The party services of the scenario operations (also used by the party selection): clearing
// the party, adding a member at a slot and letting one leave, with the party actors rebuilt.
#pragma once
#include "platform/wintypes.h"

// The 8 party slots empty, every character record not in use, every actor record free, the
// partner slots cleared.
void ClearParty();
// Moves character id (0-31) to party slot (255: the first free), shifting the others; the order
// is sorted, the party actors rebuilt and the follow trail reset. Other ids do nothing.
void AddPartyMember(WORD id, BYTE slot);
// Takes the character out of the party; the others keep their places and their actor state;
// party actors, chips and patterns are rebuilt and the follow trail reset.
void LeaveParty(WORD id);

// Display data field 6 of character id chr (0-31; 0 for others), as the scenario set it.
WORD GetChrDisplayWord(int chr);

void InstallPartyOps();
