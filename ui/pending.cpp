// The window framework and overlays have no least bodies left; new ones go here.
#include "ui/pending.h"
