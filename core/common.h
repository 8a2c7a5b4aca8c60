// Program-wide basics: the abort exception and the development trace.
#pragma once
#include "platform/wintypes.h"

// Thrown as a plain int; unwinds every nested loop to WinMain.
constexpr int THROW_ABORT_PROGRAM = 0x12345678;

// Development messages; the body is empty, so nothing is printed.
inline void DebugTrace(const char*, ...) {}
