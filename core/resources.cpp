/*
 * Brings the start-up pictures out of the archive into CPU memory and from there into work
 * textures. LoadResources runs the loaders one after the other and stops at the first failure,
 * with the text tables last. Window frames and mini font keep their unpacked pixels in g_pGameWaku
 * and g_pMiniFont, so both areas must exist before loading; the system texture is loaded straight
 * into its work texture.
 */
#include "core/resources.h"
#include "core/debug_log.h"
#include "core/pending.h"
#include "core/work_area.h"
#include "core/chip_pool.h"
#include "render/chip_texture.h"
#include "render/device_objects.h"
#include "render/texture_cache.h"
#include "ui/pending.h"
#include "ui/window_surface.h"

const FILE_ID g_WindowFrameFiles[WINDOW_FRAME_COUNT] = {0x200002, 0x200016, 0x200004, 0x200007,
                                                        0x200008, 0x200009, 0x20000A, 0x20000B,
                                                        0x200015, 0x200022};

namespace {
// A work texture that was not created gives false before the pixels are touched.
bool CopyToWorkTexture(int index, const BYTE* pixels) {
    RECT rc = {0, 0, 256, 256};
    POINT at = {0, 0};
    return g_pWorkTexture[index] && CopyImageToTexture(reinterpret_cast<const uint16_t*>(pixels),
                                                       &rc, 256, g_pWorkTexture[index], &at);
}
} // namespace

bool LoadWindow() {
    DebugLogPrintf("LoadWindow Data\n");
    if (!g_pGameWaku) return false;
    static_assert(WINDOW_FRAME_COUNT * WINDOW_FRAME_SLOT <= GAME_WAKU_SIZE);
    for (int i = 0; i < WINDOW_FRAME_COUNT; ++i) {
        // Frame 3, for example, starts at 0x60000. A picture of 256 * 256 * 2 = 0x20000 bytes
        // fills its slot exactly, with no room between neighbours.
        BYTE* slot = g_pGameWaku + i * WINDOW_FRAME_SLOT;
        // Unpacked with its slot as the limit; a short picture is refused, not shown half stale.
        DWORD n = LoadDataBZ(slot, g_WindowFrameFiles[i], WINDOW_FRAME_SLOT);
        // The window code draws frames, balloon and icons from these CPU copies.
        SetWindowSkinImage(i, n < WINDOW_FRAME_BYTES ? nullptr : reinterpret_cast<WORD*>(slot));
        if (n < WINDOW_FRAME_BYTES) {
            DebugLogPrintf("LoadWindow Err %x\n", unsigned(g_WindowFrameFiles[i]));
            return false;
        }
        if (!CopyToWorkTexture(i, slot)) return false;
    }
    // A missing background does not make LoadWindow fail.
    LoadBack(BACKGROUND_FILE); // logs its own failure
    return true;
}

bool LoadMouse() {
    DebugLogPrintf("LoadMouse Data\n");
    return LoadTextureLB_G32ById(&g_pWorkTexture[WORK_TEXTURE_SYSTEM], SYSTEM_TEXTURE_FILE, 256,
                                 256);
}

bool LoadMiniFont() {
    DebugLogPrintf("LoadMiniFont Data\n");
    // A missing font area counts as 0 bytes and takes the same error path as a short file.
    DWORD n = g_pMiniFont ? LoadDataBZ(g_pMiniFont, MINI_FONT_FILE, MINI_FONT_SIZE) : 0;
    if (n < 256 * 256 * 2) {
        DebugLogPrintf("LoadMiniFont Err\n");
        return false;
    }
    return CopyToWorkTexture(WORK_TEXTURE_MINI_FONT, g_pMiniFont);
}

bool LoadResources() {
    if (!LoadWindow() || !LoadMouse() || !LoadMiniFont() || !LoadTextTable()) return false;
    EncountTestReload();
    DebugLogPrintf("LoadResources : Success!\n");
    return true;
}
