// Using an item or casting an art outside battle: consumables heal, charge, raise CP or revive
// and report it in the system message box; key items open their screen or picture; eating a
// dish teaches its recipe.
#pragma once
#include "core/data_tables.h"
#include "core/game_state.h"

// Effect codes of ITEM and MAGIC records.
constexpr BYTE EFFECT_HP = 3;
constexpr BYTE EFFECT_EP = 4;
constexpr BYTE EFFECT_REVIVE = 41;
constexpr BYTE EFFECT_REVIVE_HP = 48;
constexpr BYTE EFFECT_CP = 62;
constexpr int CHR_TARGET_NONE = -2; // UseKeyItem / UseItemScript: no character
constexpr int TARGET_PARTY = -1;    // UseMagicInField: the whole party

void ApplyItemEffect(SChrStatus* st, BYTE code, WORD value1, WORD value2, bool wholeParty);
// False (sound 3, nothing used) when refused.
bool UseItem(int item, SChrStatus* st);
void LearnRecipe(int item);
void ShowNothingHappened(const SItemData* item);
bool UseKeyItem(int item, int chr);
bool UseItemScript(int item, int chr);
// False (sound 3) when refused: the target cannot take it, or the caster lacks the EP.
bool UseMagicInField(int art, int caster, int target);
