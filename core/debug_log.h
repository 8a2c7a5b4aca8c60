// The debug log "KT42TXT.LOG" (only with "/LOG").
#pragma once
#include "platform/wintypes.h"

extern BYTE g_bLogOn;

bool OpenDebugLog();
void CloseDebugLog();
// Formatted line, cut at 255 characters. CP932 text, converted to UTF-8 in the file.
void DebugLogPrintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void DebugLogWrite(const char* text);
