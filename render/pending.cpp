#include "render/pending.h"
