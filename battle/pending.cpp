#include "battle/pending.h"
