// OPS files: a damaged file is refused; an accepted one fills at most 64 objects and 64 lights
// with terminated names, and the objects then animate, open, close and fade whatever the frames,
// speeds and durations read.
// fuzz-max-len: 32768
#include "core/game_state.h"
#include "field/camera.h"
#include "field/lights.h"
#include "field/map_object.h"
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = [] {
        InitGameState();
        InitMapObjects();
        g_Camera.SelectParam(&g_GameState.camera);
        return true;
    }();
    (void)once;
    std::vector<uint8_t> buf(data, data + size);
    g_GameState.dwState = 0;
    if (!ReadOpsImage(buf.data(), buf.size())) {
        if (g_nMapObjects || g_nMapLights) std::abort(); // a refusal leaves nothing behind
        return 0;
    }
    if (g_nMapObjects > MAP_OBJECT_MAX || g_nMapLights > MAP_LIGHT_MAX) std::abort();
    for (int i = 0; i < g_nMapObjects; ++i)
        if (!std::memchr(g_MapObjects[i].szName, 0, MAP_OBJECT_NAME_SIZE)) std::abort();
    RestartLoopingMapObjects();
    for (int i = 0; i < 4; ++i) {
        UpdateMapObjects(i == 0 ? 0.f : 33.333f * (float)(i * i * 100));
        for (uint16_t k = 0; k < g_nMapObjects; ++k) {
            if (i == 1) OpenMapObject(k);
            if (i == 2) CloseMapObject(k);
            if (i == 3) FadeOutMapObject(&g_MapObjects[k], 100.f);
        }
    }
    DWORD c1 = 0xFF808080, c2 = 0;
    GetLightColorAt(0, 0, 0, &c1, &c2);
    return 0;
}
