// The battle's popups: the 32 floating-number records, the per-unit queues, the condition and
// system words and the gauges as the battle object resets, starts, steps and draws them, and
// DrawNumber5, the number drawer of the battle screen texture that the popups, the AT bar and
// the status plates share.
#pragma once
#include "battle/float_number.h"
#include "platform/wintypes.h"

extern CBattlePopNumber g_BtPopNumber[BT_POP_NUMBERS];

// Draws value (below 100,000) in 640 x 480 units: style 0 the small digits, 1 and 2 the large
// digits over their band; factor is the overlap of neighbouring digits; centred: the number is
// centred on (x, y).
void DrawNumber5(int32_t value, float x, float y, float width, float height, int32_t style,
                 float factor, BYTE centred, DWORD colour, DWORD colour2);
// The texture cells of the digits DrawNumber5 draws (tests): count, and each digit's u0.
int Number5Digits(int32_t value, int digits[5]);
