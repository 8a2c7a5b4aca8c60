#include "field/pending.h"

// map objects: the model of object n, for the model sun shadow (none yet)
CObjFile* GetMapObjectModel(uint16_t) {
    return nullptr;
}
// battle: the display unit that casts the model sun shadow (none yet)
bool GetBtlModelShadowUnit(D3DXVECTOR3*, CObjFile**, float*) {
    return false;
}
