#include "core/pending.h"
