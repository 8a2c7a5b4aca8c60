#include "field/pending.h"

// battle: the display unit that casts the model sun shadow (none yet)
bool GetBtlModelShadowUnit(D3DXVECTOR3*, CObjFile**, float*) {
    return false;
}
