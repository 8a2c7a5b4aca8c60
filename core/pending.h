// Least bodies of core services that start-up, shutdown and the outer cycle call and that are
// not built yet. Each line goes when the real service lands.
#pragma once
#include "core/archive.h"
#include "core/bgm.h"
#include "core/field_services.h"
#include "core/game_state.h"
#include "core/sound_effect.h"
#include "core/game_state_links.h"
#include "core/input.h"
#include "core/mouse_cursor.h"
#include "core/save_file.h"
#include "core/settings.h"
#include "platform/wintypes.h"

// developer display

// movies
void PlayMovie(const char* name, int a, int b, int c);
void MovieRelease();
void MovieRebuild();

// text tables: the FACELIST table (one 32-bit file id per face) and its size in bytes
extern const BYTE* g_pTblFACELIST;
extern DWORD g_dwTblFACELISTSize;

// the 28 text tables of archive 0x22
bool LoadTextTable();

// field main loop: a few passes of the pass skeleton, then back to the title.
// KT4_STUB_MAIN_PASSES sets the number of passes (0: until the quit road).
bool MainLoop();
bool CheckAppActive();
