#include "field/pending.h"
