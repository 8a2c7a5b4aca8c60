#include "ui/pending.h"

// window framework
void UpdateAllWindows() {}
void CloseAllWindows() {}
