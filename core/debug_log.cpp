#include "core/debug_log.h"

BYTE g_bLogOn = 0;

bool OpenDebugLog() {
    return true;
}
void CloseDebugLog() {}
void DebugLogPrintf(const char*, ...) {}
void DebugLogWrite(const char*) {}
