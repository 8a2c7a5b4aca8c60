// After-images of battle units: a unit that leaves them puts a copy of how it looks at that
// moment (pattern, place, colour) into the field's after-image pool every interval, where the
// copy fades out and is drawn among the characters.
#pragma once
#include "platform/wintypes.h"

struct SBtObjWork;
struct SActorRecord;

// From the next update the unit leaves an image every interval ms, each fading over fade ms.
void SetBtlUnitAfterImage(SBtObjWork* unit, WORD interval, WORD fade);
void StopBtlUnitAfterImage(SBtObjWork* unit);
// Counts the unit's interval down and leaves an image when it runs out.
void UpdateBtlUnitAfterImage(int slot, float ms);
// The chip unit of a slot as a field character record of this moment; false for an empty slot,
// a model unit or a unit without a chip.
bool GetBtlUnitActorImage(int slot, SActorRecord* out);
