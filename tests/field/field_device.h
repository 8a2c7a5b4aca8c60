// A real device over the sample set's archives (shaders, models, textures) with the field's
// drawing state set up, for the tests that draw field frames and read them back.
#pragma once
#include "core/archive.h"
#include "core/game_state.h"
#include "core/globals.h"
#include "core/settings.h"
#include "core/work_area.h"
#include "field/lights.h"
#include "field/scene_color.h"
#include "render/default_state.h"
#include "render/device_mngr.h"
#include "render/model_effects.h"
#include "render/obj_file.h"
#include "render/state_cache.h"
#include "render/texture_cache.h"
#include "tests/platform/d3d8_fixture.h"
#include <string>
#include <vector>

struct FieldDeviceFixture : D3DFixture {
    BYTE *savedBuff = nullptr, *savedTex = nullptr;

    static std::vector<BYTE>& WorkBuffer(size_t n, int which) {
        static std::vector<BYTE> v[4];
        if (v[which].size() < n) v[which].resize(n);
        return v[which];
    }
    // The device at w x h, the work areas, the sample archives and the default states.
    bool OpenField(UINT w, UINT h) {
        if (!Open(w, h)) return false;
        ResetD3DDeviceMngr();
        g_D3DDeviceHooks = SD3DDeviceHooks();
        g_pD3DDevice = dev;
        dev->GetDeviceCaps(&g_D3DDeviceMngr.caps);
        g_D3DDeviceMngr.presentParams = pp;
        g_D3DDeviceMngr.backBufferDesc.Format = D3DFMT_X8R8G8B8;
        savedBuff = g_pBuffWork, savedTex = g_pTexWork;
        g_pBuffWork = WorkBuffer(BUFF_WORK_SIZE, 0).data();
        g_pTexWork = WorkBuffer(TEX_WORK_SIZE, 1).data();
        ReleaseArchives();
        SetArchiveWorkAreas(WorkBuffer(LIB_HEADER_AREA_SIZE, 2).data(),
                            WorkBuffer(LIB_TEMP_BUFF_SIZE, 3).data(), LIB_TEMP_BUFF_SIZE);
        std::string folder = std::string(KT4_BIN_DIR) + "/game/";
        for (char& c : folder)
            if (c == '/') c = '\\';
        SetArchiveFolder(folder.c_str());
        LoadArchiveDirs();
        if (!InitStateCache(dev) || !CreateDeviceVertexShaders()) return false;
        InitTextureCache();
        InitModelLoader();
        InitModelEffectFlags();
        InitSceneColor();
        InitMapLights();
        g_Config = SConfig{};
        g_bUseLib = 1;
        g_ModelDrawHooks = SModelDrawHooks();
        g_nScreenWidth = (int)w, g_nScreenHeight = (int)h;
        InitGameState();
        g_nActors = 0;
        SetDefaultRenderStates();
        g_Viewport = {0, 0, w, h, 0.f, 1.f};
        return true;
    }
    // After the test's own releases: the shaders, the state cache, the archives and the work
    // areas, then the device.
    void CloseField() {
        for (DWORD& hnd : g_pVertexShader)
            if (hnd) dev->DeleteVertexShader(hnd), hnd = 0;
        ReleaseStateCache();
        ReleaseArchives();
        if (savedBuff) g_pBuffWork = savedBuff, g_pTexWork = savedTex;
        g_pD3DDevice = nullptr;
        g_ModelDrawHooks = SModelDrawHooks();
        g_bUseLib = 0;
        g_nActors = 0;
        g_nScreenWidth = 640, g_nScreenHeight = 480;
        InitGameState();
        D3DFixture::TearDown();
    }
};
