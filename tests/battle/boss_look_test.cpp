// The boss's changed look: the texture swap by name on a loaded model (the picture cached apart
// from the model's own texture of that name), the defence-up with it, the look put back, and
// the swap made again on the models a device rebuild reloads.
#include "render/device_fixture.h"

#include "battle/battle_load.h"
#include "battle/battle_unit.h"
#include "battle/condition.h"
#include "battle/monster_algo.h"
#include "core/globals.h"
#include "render/model_texture.h"
#include "render/obj_file.h"
#include <fstream>

namespace {

// A 2 x 2 24-bit BMP of one colour.
void WriteBmp(const std::string& path, uint8_t r, uint8_t g, uint8_t b) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    uint8_t h[54] = {'B', 'M'};
    auto put32 = [&](int at, uint32_t v) {
        for (int k = 0; k < 4; ++k)
            h[at + k] = (uint8_t)(v >> (8 * k));
    };
    put32(2, 70), put32(10, 54), put32(14, 40), put32(18, 2), put32(22, 2), put32(34, 16);
    h[26] = 1, h[28] = 24;
    const uint8_t px[16] = {b, g, r, b, g, r, 0, 0, b, g, r, b, g, r, 0, 0};
    std::ofstream out(path, std::ios::binary);
    out.write((const char*)h, sizeof h);
    out.write((const char*)px, sizeof px);
}

std::string GamePath(std::string p) {
    for (char& c : p)
        if (c == '/') c = '\\';
    return p;
}

// A model of two frames: the root's material uses the boss texture BS09_19 and "EYE", a child's
// material BS09_19 again; bound to their own textures by name.
CObjFile* MakeModel() {
    auto* m = new CObjFile;
    auto add = [](CObjFrame& f, const char* tex) {
        CObjMaterial mat;
        InitObjMaterial(&mat);
        std::snprintf(mat.layer[0].szTexture, sizeof mat.layer[0].szTexture, "%s", tex);
        f.materials.push_back(mat);
        f.textures.emplace_back();
    };
    add(m->root, "BS09_19.bmp");
    add(m->root, "EYE.bmp");
    m->root.children.emplace_back();
    add(m->root.children[0], "bs09_19.bmp");
    m->RebuildTextures();
    return m;
}

struct BossLook : DeviceFixture {
    SBtObjWork* u = nullptr;
    void SetUp() override {
        DeviceFixture::SetUp();
        ASSERT_TRUE(OpenDevice(0));
        WriteArchives({});
        InitModelLoader();
        g_bUseLib = 0;
        WriteBmp(root + "/own/BS09_19.bmp", 0, 0, 255);
        WriteBmp(root + "/own/EYE.bmp", 0, 255, 0);
        WriteBmp(root + "/monster/boss30900/BS09_19.bmp", 255, 255, 255);
        SetModelTextureFolder(GamePath(root + "/own/").c_str());
        std::snprintf(g_szDataDir, sizeof g_szDataDir, "%s", GamePath(root + "/").c_str());
        ResetAllDispWork();
        ResetAllUnits();
        u = &ChrWork[8];
        u->wFlags &= ~UNIT_EMPTY;
        u->pDisp->apModel[0] = MakeModel();
    }
    void TearDown() override {
        ReleaseUnit(8); // frees the model
        InitModelLoader();
        g_szDataDir[0] = 0;
        DeviceFixture::TearDown();
    }
    CObjFile* Model() { return u->pDisp->apModel[0]; }
    static const char* Key(IDirect3DTexture8* t) {
        int i = g_TextureMngr.FindEntry(t);
        return i < 0 ? "" : g_TextureMngr.m_Entry[i].szName;
    }
    // The first texel's colour (0xRRGGBB) of a 32-bit or 16-bit texture.
    static uint32_t Texel(IDirect3DTexture8* t) {
        D3DSURFACE_DESC desc{};
        D3DLOCKED_RECT lr;
        if (!t || FAILED(t->GetLevelDesc(0, &desc)) ||
            FAILED(t->LockRect(0, &lr, nullptr, D3DLOCK_READONLY)))
            return 0xDEAD;
        uint32_t v = 0;
        if (desc.Format == D3DFMT_A8R8G8B8 || desc.Format == D3DFMT_X8R8G8B8) {
            v = *(const uint32_t*)lr.pBits & 0xFFFFFF;
        } else {
            const uint16_t p = *(const uint16_t*)lr.pBits;
            auto x4 = [&](int s) { return (uint32_t)((p >> s) & 15) * 17; };
            v = x4(8) << 16 | x4(4) << 8 | x4(0); // A4R4G4B4
        }
        t->UnlockRect(0);
        return v;
    }
};

TEST_F(BossLook, TheSwapRebindsEveryLayerOfTheNameAndLeavesTheRest) {
    IDirect3DTexture8* own = FindModelLayerTexture(Model(), "BS09_19");
    ASSERT_NE(own, nullptr);
    EXPECT_STREQ(Key(own), "BS09_19.bmp");
    IDirect3DTexture8* eye = FindModelLayerTexture(Model(), "EYE");
    const std::string file = GamePath(root + "/monster/boss30900/BS09_19.bmp");
    EXPECT_EQ(ReplaceModelTexture(Model(), "BS09_19", file.c_str(), -1, "boss30900\\BS09_19.bmp"),
              2)
        << "the root's layer and the child's";
    IDirect3DTexture8* now = FindModelLayerTexture(Model(), "BS09_19");
    EXPECT_NE(now, own);
    EXPECT_STREQ(Key(now), "boss30900\\BS09_19.bmp");
    EXPECT_EQ(Model()->root.children[0].textures[0].apLayer[0], now);
    EXPECT_EQ(Texel(now), 0xFFFFFFu) << "white";
    EXPECT_EQ(Texel(own), 0x0000FFu) << "the own texture stays cached, blue";
    EXPECT_EQ(FindModelLayerTexture(Model(), "EYE"), eye);

    // A picture that cannot be loaded changes nothing.
    EXPECT_EQ(ReplaceModelTexture(Model(), "EYE", "none.bmp", -1, "boss30900\\EYE.bmp"), -1);
    EXPECT_EQ(FindModelLayerTexture(Model(), "EYE"), eye);
}

TEST_F(BossLook, TheChangedLookLastsThroughADeviceRebuildUntilItIsChangedBack) {
    IDirect3DTexture8* own = FindModelLayerTexture(Model(), "BS09_19");
    Algo30900_Craft00(u);
    EXPECT_TRUE(u->nLookChanged);
    EXPECT_TRUE(HasCondition(u, CONDITION_DEF_UP));
    EXPECT_STREQ(Key(FindModelLayerTexture(Model(), "BS09_19")), "boss30900\\BS09_19.bmp");

    // The rebuild reloads the models with their own textures; the look is put on them again.
    delete static_cast<CObjFile*>(u->pDisp->apModel[0]);
    u->pDisp->apModel[0] = MakeModel();
    EXPECT_STREQ(Key(FindModelLayerTexture(Model(), "BS09_19")), "BS09_19.bmp");
    RebuildMonsterLooks();
    IDirect3DTexture8* swapped = FindModelLayerTexture(Model(), "BS09_19");
    EXPECT_STREQ(Key(swapped), "boss30900\\BS09_19.bmp");
    EXPECT_EQ(Texel(swapped), 0xFFFFFFu);

    Algo30900_Craft00(u);
    EXPECT_FALSE(u->nLookChanged);
    EXPECT_FALSE(HasCondition(u, CONDITION_DEF_UP));
    EXPECT_EQ(FindModelLayerTexture(Model(), "BS09_19"), own) << "the own texture by its name";
    RebuildMonsterLooks();
    EXPECT_EQ(FindModelLayerTexture(Model(), "BS09_19"), own);
}

} // namespace
