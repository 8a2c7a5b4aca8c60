// The four casino games the scenario starts, and their texture rebuilds after a device reset
// (nothing while the game is not running).
#pragma once

void RunRoulette();
void RunSlotMachine(int machineValue);
void RunBlackjack();
void RunPoker();

void RebuildRouletteTextures();
void RebuildSlotMachineTextures();
void RebuildBlackjackTextures();
void RebuildPokerTextures();
