// A headless device of a chosen size with the state cache bound and the screen globals set, for
// read-back tests of the 2D drawing.
#pragma once
#include "core/globals.h"
#include "platform/d3d8_fixture.h"
#include "render/device_mngr.h"
#include "render/state_cache.h"
#include "render/texture_cache.h"

struct DrawFixture : D3DFixture {
    void SetUp() override { ASSERT_TRUE(OpenScreen(640, 480)); }
    void TearDown() override {
        Release();
        Close();
        g_nScreenWidth = 640, g_nScreenHeight = 480;
    }
    bool OpenScreen(UINT w, UINT h) {
        if (dev) Release(), Close();
        if (!Open(w, h)) return false;
        g_pD3DDevice = dev; // the game's device: the texture cache binds through it
        g_TextureMngr.ForgetStageTextures();
        g_nScreenWidth = int(w), g_nScreenHeight = int(h);
        Flat();
        if (!InitStateCache(dev)) return false;
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0);
        return SUCCEEDED(dev->BeginScene());
    }
    void Release() {
        g_TextureMngr.ForgetStageTextures();
        g_pD3DDevice = nullptr;
        ReleaseStateCache();
    }
    std::vector<uint32_t> Finish() {
        dev->EndScene();
        return Read();
    }
    bool Lit(const std::vector<uint32_t>& px, UINT x, UINT y) const {
        return (Pixel(px, x, y) & 0xFFFFFF) != 0;
    }
};
