#include "minigame/pending.h"
#include "core/debug_log.h"

// texture rebuilds after a device reset
void RebuildRouletteTextures() {}
void RebuildSlotMachineTextures() {}
void RebuildBlackjackTextures() {}
void RebuildPokerTextures() {}

// minigame entry points
namespace {
void Refused(const char* game) {
    DebugLogPrintf("Minigame: %s is not built yet; the start is refused\n", game);
}
} // namespace
void RunRoulette() {
    Refused("roulette");
}
void RunSlotMachine(int) {
    Refused("the slot machine");
}
void RunBlackjack() {
    Refused("blackjack");
}
void RunPoker() {
    Refused("poker");
}
