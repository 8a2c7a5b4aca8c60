// Test hooks of the Direct3D 8 stand-in: a described adapter table in place of SDL's displays,
// forced device loss, the GL call counter and a frame read-back helper.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/d3d8.h"

// One device type of a described adapter. Empty lists mean "nothing passes".
struct D3D8FakeDeviceType {
    bool present = false;                  // false: CheckDeviceType fails for every format
    D3DCAPS8 caps = {};                    // returned by GetDeviceCaps
    std::vector<D3DFORMAT> displayFormats; // formats that pass CheckDeviceType (both windowed
                                           // and full screen)
    std::vector<D3DFORMAT> depthFormats;   // pass CheckDeviceFormat(DEPTHSTENCIL) and the match
    std::vector<D3DFORMAT> renderTargets;  // pass CheckDeviceFormat(RENDERTARGET)
    DWORD multiSampleFull = 0;             // bit n: type n works full screen
    DWORD multiSampleWindowed = 0;         // bit n: type n works in a window
};
struct D3D8FakeAdapter {
    D3DADAPTER_IDENTIFIER8 id = {};
    D3DDISPLAYMODE desktop = {};
    std::vector<D3DDISPLAYMODE> modes; // as EnumAdapterModes yields them
    D3D8FakeDeviceType hal, ref;
};

// Replaces the adapter enumeration of objects created afterwards; an empty list restores SDL's.
void D3D8SetFakeAdapters(const std::vector<D3D8FakeAdapter>& adapters);
// The caps the stand-in reports for a real adapter (a base for described ones).
D3DCAPS8 D3D8DefaultCaps(D3DDEVTYPE type);

// Loses the device as a window-mode switch does. With `canReset`, TestCooperativeLevel reports
// D3DERR_DEVICENOTRESET; without, D3DERR_DEVICELOST until called again with true.
void D3D8ForceDeviceLost(IDirect3DDevice8* device, bool canReset);

// GL calls made by the stand-in since the start of the process.
uint64_t D3D8GLCallCount();
// GL calls made from a thread other than the one that created the last device (each is also
// logged to stderr once); the game must keep this at 0.
uint64_t D3D8ForeignThreadCalls();

// Reads the current render target back as A8R8G8B8 words (row 0 at the top), via an image
// surface and CopyRects, exactly as the game reads targets. False when any step fails.
bool D3D8ReadRenderTarget(IDirect3DDevice8* device, std::vector<uint32_t>* pixels, UINT* width,
                          UINT* height);
