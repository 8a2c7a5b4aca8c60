#include "core/system.h"

void MessagePump() {}
