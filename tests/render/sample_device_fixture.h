// A headless device made the game's device, drawing from the sample archives the build wrote
// (build/game): the state cache, the shaders, the texture cache and the model loader ready, for
// read-back tests of the sample's own models and effects.
#pragma once
#include "ui/font_fixture.h"
#include "core/archive.h"
#include "core/globals.h"
#include "core/work_area.h"
#include "platform/d3d8_fixture.h"
#include "render/default_state.h"
#include "render/device_mngr.h"
#include "render/obj_file.h"
#include "render/state_cache.h"
#include "render/texture_cache.h"

#include <string>
#include <vector>

struct SampleDeviceFixture : D3DFixture {
    BYTE *savedBuff = nullptr, *savedTex = nullptr;

    // Work areas kept over the whole run, grown as asked.
    static std::vector<BYTE>& Buffer(size_t n, int which) {
        static std::vector<BYTE> v[4];
        if (v[which].size() < n) v[which].resize(n);
        return v[which];
    }

    // A w x h device and the archives (a fatal failure when either is missing).
    void OpenSampleDevice(UINT w, UINT h) {
        ASSERT_TRUE(Open(w, h));
        ResetD3DDeviceMngr();
        g_D3DDeviceHooks = SD3DDeviceHooks();
        g_pD3DDevice = dev;
        ASSERT_EQ(dev->GetDeviceCaps(&g_D3DDeviceMngr.caps), D3D_OK);
        g_D3DDeviceMngr.presentParams = pp;
        g_D3DDeviceMngr.backBufferDesc.Format = D3DFMT_X8R8G8B8;
        savedBuff = g_pBuffWork, savedTex = g_pTexWork;
        g_pBuffWork = Buffer(BUFF_WORK_SIZE, 0).data();
        g_pTexWork = Buffer(TEX_WORK_SIZE, 1).data();
        OpenSampleGameArchives(Buffer(LIB_HEADER_AREA_SIZE, 2).data(),
                               Buffer(LIB_TEMP_BUFF_SIZE, 3).data());
        ASSERT_TRUE(InitStateCache(dev));
        ASSERT_TRUE(CreateDeviceVertexShaders());
        InitTextureCache();
        InitModelLoader();
        g_bUseLib = 1;
    }

    // The textures, shaders, state cache and archives released and the work areas given back;
    // the device closes.
    void CloseSampleDevice() {
        g_TextureMngr.ForgetStageTextures();
        g_TextureMngr.ReleaseAll();
        g_TextureMngr.ClearEntries();
        for (DWORD& h : g_pVertexShader)
            if (h) dev->DeleteVertexShader(h), h = 0;
        ReleaseStateCache();
        ReleaseArchives();
        g_pBuffWork = savedBuff, g_pTexWork = savedTex;
        g_pD3DDevice = nullptr;
        g_bUseLib = 0;
        D3DFixture::TearDown();
    }
};
