// The town services: shops, the inn, the bracer guild, the quartz workshop and the medal exchange,
// opened by the scenario through one entry with a service record of the shop table.
#pragma once
#include "platform/wintypes.h"

// Runs the service record's kind; the guild's result (1 when a quest was reported, else 0) for
// the guild, 1 for every other kind.
int RunTownService(int service, int guildArgument);
