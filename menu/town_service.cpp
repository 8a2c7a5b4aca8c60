#include "menu/town_service.h"
#include "core/debug_log.h"

int RunTownService(int service, int) {
    DebugLogPrintf("Town service %d: not built yet\n", service);
    return 1;
}
