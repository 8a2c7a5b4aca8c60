// The medal exchange: casino medals for mira at a fixed rate, and prizes for medals.
#pragma once
#include "platform/wintypes.h"

constexpr DWORD MEDAL_RATE = 5;
constexpr int MEDAL_PURCHASE_MAX = 9999;
extern DWORD g_MedalRate;

// The most medals one purchase may give: min(999,999 - medals, 9,999), at least 0.
int MedalPurchaseMax();
// Medals for mira: false (nothing changed) when mira is short or the cap would be passed.
bool BuyMedalsFor(int count);
// A prize for medals: false when medals are short or no room is left.
bool ExchangePrize(int item, DWORD price, int count);

void BuyMedals();
void ExchangePrizes();
