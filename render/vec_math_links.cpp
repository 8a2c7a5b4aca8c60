// Stand-ins for the outside state that render/vec_math.cpp reads, for as long as the owners
// (device manager, program globals, random generator, camera) are not in the build. They are
// weak: the owners' definitions take their place without further change.
#include "platform/d3dx8.h"

__attribute__((weak)) int g_nScreenWidth = 640;
__attribute__((weak)) int g_nScreenHeight = 480;

// The game's generator: seed × 22695477 + 1, bits 16 to 30 of the product.
__attribute__((weak)) int Random() {
    static uint32_t seed = 12345;
    uint32_t p = seed * 22695477u;
    seed = p + 1;
    return (int)((p >> 16) & 0x7FFF);
}

// Yaw of the active camera in degrees.
__attribute__((weak)) float GetActiveCameraYaw() {
    return 0.0f;
}
