#include "minigame/pending.h"
#include "core/debug_log.h"

// fish record book
void RunFishBook(int, int) {}

// texture rebuild after a device reset
void RebuildFishingTextures() {}

// map minigame
void CallMapGameDrawHook() {}

// minigame entry points
namespace {
void Refused(const char* game) {
    DebugLogPrintf("Minigame: %s is not built yet; the start is refused\n", game);
}
} // namespace
bool RunFishing(unsigned char, float, float, float, unsigned short, float, float, float) {
    Refused("fishing");
    return false;
}
void RunMapGame() {
    Refused("the map game");
}
