// The debug log "KT42TXT.LOG" in the current folder (only with "/LOG"). CP932 text, written
// as UTF-8; every write is flushed, so the file is complete up to the last line.
#pragma once
#include "platform/wintypes.h"

extern BYTE g_bLogOn;

// With g_bLogOn: creates the log and writes the banner; a failure turns g_bLogOn off.
bool OpenDebugLog();
// With the log on: writes the end line and closes the file.
void CloseDebugLog();
// Formatted into 256 bytes (longer output is cut to 255), written when not empty.
bool DebugLogPrintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
bool DebugLogWrite(const char* text);
// A function that sees every line written (UTF-8, any thread); null: none.
void SetDebugLogLineHook(void (*hook)(const char* utf8));
// "KT42TXT.LOG", with the first three characters of LOG_ID in place of "TXT" when LOG_ID is
// alphanumeric.
void GetDebugLogName(char* out, size_t outSize);
