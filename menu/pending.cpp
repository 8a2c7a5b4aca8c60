#include "menu/pending.h"
