/*
 * Makes, fills and releases two managed vertex buffers, each one quad in screen coordinates, and
 * zeroes the debug texture through a lock. Both public creators share CreateDebugWindow, which
 * logs a failure and returns false. The 512 quad must exist before its creator goes on to the
 * texture clear.
 */
#include "render/debug_window.h"
#include "core/debug_log.h"
#include "core/field_services.h"
#include "render/device_objects.h"
#include "render/texture_cache.h"
#include <cstring>

IDirect3DVertexBuffer8* g_pDebugWindowVB[DEBUG_WINDOW_COUNT];

namespace {

// The quad of side pixels over the texture's top-left side texels, half a pixel up and left.
bool CreateDebugWindow(int n, float side) {
    IDirect3DVertexBuffer8*& vb = g_pDebugWindowVB[n];
    // Releasing first lets a repeated call replace the quad instead of leaking the old buffer.
    ReleaseVertexBuffer(&vb);
    if (FAILED(CreateVertecBuffer(4 * sizeof(SGameWindowVertex), D3DUSAGE_WRITEONLY,
                                  FVF_GAME_WINDOW, D3DPOOL_MANAGED, &vb))) {
        DebugLogPrintf("CreateDebugWindow%d : Failed\n", int(side));
        return false;
    }
    BYTE* p = nullptr;
    if (FAILED(vb->Lock(0, 0, &p, 0)) || !p) {
        ReleaseVertexBuffer(&vb);
        DebugLogPrintf("CreateDebugWindow%d : Lock error\n", int(side));
        return false;
    }
    // Side 256 gives x1 = 255.5 and uv = 0.5, a quarter of the texture; side 512 gives 511.5 and
    // 1.0, all of it.
    const float x1 = side - 0.5f, uv = side / float(DEBUG_TEXTURE_SIDE);
    const SGameWindowVertex v[4] = {{-0.5f, -0.5f, 0.0f, 1.0f, 0xFFFFFFFF, 0.0f, 0.0f},
                                    {x1, -0.5f, 0.0f, 1.0f, 0xFFFFFFFF, uv, 0.0f},
                                    {-0.5f, x1, 0.0f, 1.0f, 0xFFFFFFFF, 0.0f, uv},
                                    {x1, x1, 0.0f, 1.0f, 0xFFFFFFFF, uv, uv}};
    std::memcpy(p, v, sizeof v);
    vb->Unlock();
    return true;
}

} // namespace

bool CreateDebugWindow256() {
    return CreateDebugWindow(0, 256.0f);
}

bool CreateDebugWindow512() {
    if (!CreateDebugWindow(1, 512.0f)) return false;
    ClearDebugTexture();
    return true;
}

void ReleaseDebugVertexBuffers() {
    for (IDirect3DVertexBuffer8*& vb : g_pDebugWindowVB)
        ReleaseVertexBuffer(&vb);
}

bool ClearDebugTextureImage() {
    IDirect3DTexture8* t = g_pWorkTexture[WORK_TEXTURE_DEBUG_TEXT];
    if (!t) return true;
    D3DLOCKED_RECT lr;
    if (FAILED(t->LockRect(0, &lr, nullptr, 0)) || !lr.pBits) return false;
    BYTE* row = static_cast<BYTE*>(lr.pBits);
    // Rows are stepped by the pitch the lock reports, which may be wider than the texels.
    for (int y = 0; y < DEBUG_TEXTURE_SIDE; ++y, row += lr.Pitch)
        std::memset(row, 0, size_t(lr.Pitch));
    t->UnlockRect(0);
    return true;
}
