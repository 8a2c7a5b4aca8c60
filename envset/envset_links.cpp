// Where the settings tool meets the game's shared sources: what the game's own start-up would
// provide to them.
#include "core/game_state_links.h"
#include "core/system.h"
#include "platform/wintypes.h"

// The tool's folder in game form (trailing backslash): the save-folder fallback "SAVE\" is kept
// beside the program, as in the game.
const char* GetProgramFolder() {
    static char folder[MAX_PATH];
    if (!folder[0] && !GetExeDir(nullptr, folder, sizeof folder)) folder[0] = 0;
    return folder;
}
