// The inn: a night's rest for the party's price, and the sepith exchange.
#pragma once
#include "platform/wintypes.h"

constexpr int SE_INN_REST = 13;
constexpr DWORD INN_REST_MS = 3000;

// The price of a night: filled party slots x the record's price per member.
DWORD InnCost(DWORD pricePerMember);
// HP and EP to their maxima and the status word cleared for the party slots holding ids 0-14;
// CP stays.
void InnRefillParty();
// The fade out, refill, the party gathered on the leader, the night's wait and the fade in.
void RunInnRest();
