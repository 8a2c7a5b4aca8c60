// Carry-over at a new game: a cleared save of this game (money, medals, sepith, recipes, fish
// records) and a save of the previous game made after its last boss (levels, flags, records).
// Each menu searches the saves behind the loading screen, asks, and offers the eligible saves in
// the save slot list; the previous game's saves are read and previewed here as well.
#pragma once
#include "core/game_state.h"
#include "platform/wintypes.h"
#include <cstddef>

class CWindow;

constexpr WORD SCENARIO_FLAG_CLEAR_CARRY = 8878; // with 8885: a cleared save that may carry over
constexpr int EBR_CHAPTER_COUNT = 5;             // chapter numbers of the previous game
constexpr int EBR_PARTY_PREVIEW = 4;
constexpr DWORD EBR_LAST_CHR = 7; // party ids above this are empty slots

// The two new-game menus, clear-data first; background draws behind the question. Both always
// return true; what they take over is in the live block afterwards.
bool TalvGameClear_LoadMenu(void (*background)(CWindow*));
bool Ebr_LoadMenu(void (*background)(CWindow*));

// The detail window's preview of a previous-game save: chapter, town, the first four party
// members with their levels and the thumbnail; everything else of dst is 0.
void ConvertEbrPreview(SGameState* dst, const SEbrGameState* src);

// Reads a previous-game save by name from its folder into block, with its last-write time (when
// when is not null). 1: read and accepted; 0: no file; -1: a file that is refused (size or a
// value out of range).
int ReadEbrSaveFileExact(const char* name, SEbrGameState* block, SYSTEMTIME* when);
// The save slot list's page (0-100) of previous-game saves: eligible saves enabled.
void ReadEbrSlotPage(int page);
// The save slot list's page of this game's saves in clear mode: only carry-over saves enabled.
void ReadClearSlotPage(int page);

// The values of a previous-game save that index anything (chapter, party ids) are in range;
// why (when not null) names the first that is not.
bool ValidateEbrGameState(const SEbrGameState& gs, char* why, size_t whySize);
bool IsEbrClearSave(const SEbrGameState& gs); // made after the last boss
bool IsClearSave(const SGameState& gs);       // flag 8885: cannot be loaded
bool IsClearCarrySave(const SGameState& gs);  // flags 8878 and 8885

// The first eligible save, pages 0-100 then slots 0-9 (false: none). Used by the menus' search.
bool FindClearCarrySave(int* page, int* slot);
bool FindEbrClearSave(int* page, int* slot);
