#include "render/pending.h"

// debug screen quads, immediate drawing
bool CreateDebugWindow256() {
    return true;
}
bool CreateDebugWindow512() {
    return true;
}
void ReleaseDebugVertexBuffers() {}

// --- Effects: battle unit display values ---
bool GetBtlUnitColors(SBtObjWork*, DWORD*) {
    return false;
}
