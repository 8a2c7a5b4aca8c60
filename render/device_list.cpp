// Adapter, device and display-mode lists: the filter, the order and the depth-format search.
#include "render/device_list.h"

#include <algorithm>
#include <cstring>

// Turns what Direct3D 8 reports about the display hardware into a fixed-size tree of adapters,
// devices and modes, and picks a start mode from it. BuildAdapterList drives the rest:
// IsUsableDisplayMode filters the raw modes, CompareDisplayMode orders them, and
// FindDepthStencilFormat drops formats that have no matching depth buffer. The caller clears the
// list and sets useDepthBuffer and the minimum depth and stencil bits before building, because the
// search reads them. SelectDefaultDisplayMode then walks the finished list and writes the current
// indices. Positions in the list have a meaning outside it, so a change to the filter or the order
// changes which mode a stored position selects.
bool IsUsableDisplayMode(int width, int height, D3DFORMAT format) {
    if (width < 640 || height < 480) return false;
    // 0.75 is exact in binary, so plain equality works for true 4:3 sizes: 1024 x 768 passes,
    // while 1280 x 1024 gives 0.8 and is dropped.
    if ((float)height / (float)width != 0.75f) return false;
    // Integer division counts whole 256-pixel tiles: 4096 x 3072 gives 16 * 12 = 192 and passes,
    // 5120 x 3840 gives 20 * 15 = 300 and does not.
    if ((width / 256) * (height / 256) > 255) return false;
    switch (format) {
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_R8G8B8:
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        return true;
    default:
        return false;
    }
}

// Negative means a comes first. The higher format value wins before size is looked at, so R5G6B5
// (23) at 1600 x 1200 stands ahead of X8R8G8B8 (22) at 640 x 480.
int CompareDisplayMode(const SD3DModeInfo& a, const SD3DModeInfo& b) {
    if ((int32_t)a.format != (int32_t)b.format)
        return (int32_t)a.format > (int32_t)b.format ? -1 : 1;
    if (a.width != b.width) return a.width < b.width ? -1 : 1;
    if (a.height != b.height) return a.height < b.height ? -1 : 1;
    return 0;
}

// Takes the first table entry that meets both minimums and that the device accepts, so the table
// order is the order of preference. With minimums of 24 and 8 only D3DFMT_D24S8 is ever asked for;
// with 16 and 0 the search starts at D3DFMT_D16. On false, *out is left untouched.
bool FindDepthStencilFormat(IDirect3D8* d3d, const SD3DDeviceList& list, UINT adapter,
                            D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT* out) {
    const struct {
        D3DFORMAT f;
        UINT depth, stencil;
    } kFormats[] = {{D3DFMT_D16, 16, 0},   {D3DFMT_D15S1, 15, 1},   {D3DFMT_D24X8, 24, 0},
                    {D3DFMT_D24S8, 24, 8}, {D3DFMT_D24X4S4, 24, 4}, {D3DFMT_D32, 32, 0}};
    for (const auto& k : kFormats) {
        if (list.minDepthBits > k.depth || list.minStencilBits > k.stencil) continue;
        // Two questions: whether the format exists as a depth surface in this display format, and
        // whether it can be paired with a render target of the same format.
        if (SUCCEEDED(d3d->CheckDeviceFormat(adapter, type, adapterFormat, D3DUSAGE_DEPTHSTENCIL,
                                             D3DRTYPE_SURFACE, k.f)) &&
            SUCCEEDED(
                d3d->CheckDepthStencilMatch(adapter, type, adapterFormat, adapterFormat, k.f))) {
            *out = k.f;
            return true;
        }
    }
    return false;
}

// Adapters are added behind list->adapterCount, which is not reset here; a second build on the
// same list needs it cleared first.
int BuildAdapterList(IDirect3D8* d3d, SD3DDeviceList* list) {
    UINT count = d3d->GetAdapterCount();
    for (UINT a = 0; a < count; ++a) {
        if (list->adapterCount >= (UINT)D3D_MAX_ADAPTERS) break; // no room for more
        SD3DAdapterInfo& ai = list->adapters[list->adapterCount];
        memset(&ai, 0, sizeof(ai));
        d3d->GetAdapterIdentifier(a, D3DENUM_NO_WHQL_LEVEL, &ai.identifier);
        d3d->GetAdapterDisplayMode(a, &ai.desktop);

        // Distinct usable modes (refresh rates merged) and the formats they use.
        SD3DModeInfo modes[D3D_MAX_LISTED_MODES];
        UINT nModes = 0;
        D3DFORMAT formats[8];
        UINT nFormats = 0;
        // The desktop format takes slot 0 even if the mode filter would refuse it; the windowed
        // test further down relies on usable[0] meaning the desktop.
        formats[nFormats++] = ai.desktop.Format;
        UINT nm = d3d->GetAdapterModeCount(a);
        for (UINT m = 0; m < nm && nModes < (UINT)D3D_MAX_LISTED_MODES; ++m) {
            D3DDISPLAYMODE dm;
            if (FAILED(d3d->EnumAdapterModes(a, m, &dm))) continue;
            if (!IsUsableDisplayMode((int)dm.Width, (int)dm.Height, dm.Format)) continue;
            bool dup = false;
            // Refresh rate is not compared, so 800 x 600 at 60 and at 75 Hz become one entry.
            for (UINT k = 0; k < nModes && !dup; ++k)
                dup = modes[k].width == dm.Width && modes[k].height == dm.Height &&
                      modes[k].format == dm.Format;
            if (dup) continue;
            modes[nModes] = {};
            modes[nModes].width = dm.Width;
            modes[nModes].height = dm.Height;
            modes[nModes].format = dm.Format;
            ++nModes;
            // Eight slots are enough: the desktop format plus the six that the filter lets through
            // make at most seven.
            if (std::find(formats, formats + nFormats, dm.Format) == formats + nFormats &&
                nFormats < 8)
                formats[nFormats++] = dm.Format;
        }
        // std::sort is not stable, but no two collected modes compare equal, so the result is the
        // same on each run.
        std::sort(modes, modes + nModes, [](const SD3DModeInfo& x, const SD3DModeInfo& y) {
            return CompareDisplayMode(x, y) < 0;
        });

        static const D3DDEVTYPE kTypes[2] = {D3DDEVTYPE_HAL, D3DDEVTYPE_REF};
        static const char* kNames[2] = {"HAL", "REF"};
        for (int t = 0; t < 2; ++t) {
            // The slot is taken for good only when deviceCount goes up at the end of the loop. If
            // HAL ends up without modes, REF is built in devices[0].
            SD3DDeviceInfo& di = ai.devices[ai.deviceCount];
            memset(&di, 0, sizeof(di));
            di.type = kTypes[t];
            di.description = kNames[t];
            // Zeroed caps lead to software vertex processing and no windowed rendering below,
            // instead of reading undefined bits.
            if (FAILED(d3d->GetDeviceCaps(a, di.type, &di.caps)))
                memset(&di.caps, 0, sizeof(di.caps));
            // These arrays run parallel to formats: index f means the same format in each of them.
            bool usable[8] = {};
            DWORD behavior[8] = {}, msFull[8] = {}, msWin[8] = {};
            D3DFORMAT depth[8] = {};
            for (UINT f = 0; f < nFormats; ++f) {
                if (FAILED(d3d->CheckDeviceType(a, di.type, formats[f], formats[f], FALSE)))
                    continue;
                DWORD dc = di.caps.DevCaps;
                if ((dc & D3DDEVCAPS_HWTRANSFORMANDLIGHT) && (dc & D3DDEVCAPS_PUREDEVICE))
                    behavior[f] = D3DCREATE_PUREDEVICE | D3DCREATE_HARDWARE_VERTEXPROCESSING;
                else if (dc & D3DDEVCAPS_HWTRANSFORMANDLIGHT)
                    behavior[f] = D3DCREATE_MIXED_VERTEXPROCESSING;
                else
                    behavior[f] = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
                // Leaving here keeps usable[f] false, so all modes of this format are missing from
                // this device.
                if (list->useDepthBuffer &&
                    !FindDepthStencilFormat(d3d, *list, a, di.type, formats[f], &depth[f]))
                    continue;
                // Types 2 to 7 are stored as bits of the same number: support for 2 and 4 samples
                // gives 0x04 | 0x10 = 0x14.
                for (int ms = 2; ms <= 7; ++ms) {
                    if (SUCCEEDED(d3d->CheckDeviceMultiSampleType(a, di.type, formats[f], FALSE,
                                                                  (D3DMULTISAMPLE_TYPE)ms)))
                        msFull[f] |= 1u << ms;
                    if (SUCCEEDED(d3d->CheckDeviceMultiSampleType(a, di.type, formats[f], TRUE,
                                                                  (D3DMULTISAMPLE_TYPE)ms)))
                        msWin[f] |= 1u << ms;
                }
                usable[f] = true;
            }
            // Copying in sorted order keeps the device's modes sorted too; the per-format results
            // are filled in on the way.
            for (UINT m = 0; m < nModes && di.modeCount < (UINT)D3D_MAX_MODES; ++m) {
                UINT f = (UINT)(std::find(formats, formats + nFormats, modes[m].format) - formats);
                if (f >= nFormats || !usable[f]) continue;
                SD3DModeInfo& mi = di.modes[di.modeCount++];
                mi = modes[m];
                mi.behavior = behavior[f];
                mi.depthStencilFormat = depth[f];
                mi.multiSampleFull = msFull[f];
                mi.multiSampleWindowed = msWin[f];
            }
            // A window shares the desktop's format, so the device must handle that format as well
            // as report the windowed capability.
            di.canRenderWindowed = usable[0] && (di.caps.Caps2 & D3DCAPS2_CANRENDERWINDOWED);
            if (di.modeCount > 0) ++ai.deviceCount;
        }
        // An adapter without devices does not raise the count, and the next one found reuses its
        // slot.
        if (ai.deviceCount > 0) ++list->adapterCount;
    }
    return (int)list->adapterCount;
}

// Indices are written only on a match or at the very end. Within an adapter HAL is searched before
// REF, and the format order means X8R8G8B8 is met before A8R8G8B8 and R8G8B8. On false the indices
// are 0 but need not point at a filled entry.
bool SelectDefaultDisplayMode(SD3DDeviceList* list) {
    for (UINT a = 0; a < list->adapterCount; ++a) {
        SD3DAdapterInfo& ai = list->adapters[a];
        for (UINT d = 0; d < ai.deviceCount; ++d) {
            SD3DDeviceInfo& di = ai.devices[d];
            for (UINT m = 0; m < di.modeCount; ++m) {
                const SD3DModeInfo& mi = di.modes[m];
                if (mi.width == 640 && mi.height == 480 &&
                    (mi.format == D3DFMT_X8R8G8B8 || mi.format == D3DFMT_A8R8G8B8 ||
                     mi.format == D3DFMT_R8G8B8)) {
                    list->currentAdapter = a;
                    ai.currentDevice = d;
                    di.currentMode = m;
                    return true;
                }
            }
        }
    }
    list->currentAdapter = 0;
    list->adapters[0].currentDevice = 0;
    list->adapters[0].devices[0].currentMode = 0;
    return false;
}

// NAME turns each enumerator into a case that returns its own spelling. The strings are literals,
// so the caller must not free them.
const char* GetD3DFormatName(D3DFORMAT f) {
    switch (f) {
#define NAME(x)                                                                                    \
    case x:                                                                                        \
        return #x;
        NAME(D3DFMT_R8G8B8)
        NAME(D3DFMT_A8R8G8B8)
        NAME(D3DFMT_X8R8G8B8)
        NAME(D3DFMT_R5G6B5) NAME(D3DFMT_X1R5G5B5) NAME(D3DFMT_A1R5G5B5) NAME(D3DFMT_A4R4G4B4)
            NAME(D3DFMT_R3G3B2) NAME(D3DFMT_A8) NAME(D3DFMT_A8R3G3B2) NAME(D3DFMT_X4R4G4B4)
                NAME(D3DFMT_A2B10G10R10) NAME(D3DFMT_G16R16) NAME(D3DFMT_A8P8) NAME(D3DFMT_P8)
                    NAME(D3DFMT_L8) NAME(D3DFMT_A8L8) NAME(D3DFMT_A4L4) NAME(D3DFMT_V8U8)
                        NAME(D3DFMT_L6V5U5) NAME(D3DFMT_X8L8V8U8) NAME(D3DFMT_Q8W8V8U8)
                            NAME(D3DFMT_V16U16) NAME(D3DFMT_W11V11U10) NAME(D3DFMT_A2W10V10U10)
                                NAME(D3DFMT_UYVY) NAME(D3DFMT_YUY2) NAME(D3DFMT_DXT1)
                                    NAME(D3DFMT_DXT2) NAME(D3DFMT_DXT3) NAME(D3DFMT_DXT4)
                                        NAME(D3DFMT_DXT5) NAME(D3DFMT_D16_LOCKABLE) NAME(D3DFMT_D32)
                                            NAME(D3DFMT_D15S1) NAME(D3DFMT_D24S8) NAME(D3DFMT_D16)
                                                NAME(D3DFMT_D24X8) NAME(D3DFMT_D24X4S4)
                                                    NAME(D3DFMT_VERTEXDATA) NAME(D3DFMT_INDEX16)
                                                        NAME(D3DFMT_INDEX32)
#undef NAME
                                                            default : return "D3DFMT_UNKNOWN";
    }
}
