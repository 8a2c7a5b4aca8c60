// Shaders at device creation from the sample archive, and the default device state read back
// through the device: render and stage states, transforms, material, light 0 and a lit triangle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/archive.h"
#include "core/debug_log.h"
#include "core/game_state.h"
#include "core/work_area.h"
#include "render/default_state.h"
#include "render/device_mngr.h"
#include "render/shader_texts.h"
#include "render/state_cache.h"
#include "tests/platform/d3d8_fixture.h"
#include "tests/render/fake_device.h"

namespace fs = std::filesystem;

// The matrices that the camera setup fills, compared below with what the device or the state cache
// hands back. They are declared outside the unnamed namespace, since inside it the names would
// refer to different variables.
extern D3DXMATRIX g_mView;
extern D3DXMATRIX g_mProjection;

namespace {

// The three work areas are function statics that are never resized, so raw pointers to them stay
// valid from one test to the next. Each is allocated at its first use.
std::vector<BYTE>& LibHeader() {
    static std::vector<BYTE> v(LIB_HEADER_AREA_SIZE);
    return v;
}
std::vector<BYTE>& TempBuff() {
    static std::vector<BYTE> v(LIB_TEMP_BUFF_SIZE);
    return v;
}
// Becomes g_pBuffWork during the fixture's tests, sized for the longest shader text allowed.
std::vector<BYTE>& LoadBuff() {
    static std::vector<BYTE> v(SHADER_TEXT_LIMIT);
    return v;
}

// Opens the archives of `folder` (absolute, with forward slashes).
void UseArchives(std::string folder) {
    // Archives opened earlier are released before the work areas and the folder change; the
    // directories are loaded last, from the new folder.
    ReleaseArchives();
    SetArchiveWorkAreas(LibHeader().data(), TempBuff().data(), LIB_TEMP_BUFF_SIZE);
    // The parameter is a copy, so its slashes can be turned into backslashes in place without
    // touching the caller's string.
    for (char& c : folder)
        if (c == '/') c = '\\';
    SetArchiveFolder(folder.c_str());
    LoadArchiveDirs();
}

// The two hook functions below are free functions with no access to the fixture, so the values
// they report live at file scope. SetUp gives them fresh values for each test.
D3DXVECTOR3 s_eye, s_target;
float s_fov;
bool s_lantern;
void TestCameraView(D3DXVECTOR3* eye, D3DXVECTOR3* target, float* fov) {
    *eye = s_eye, *target = s_target, *fov = s_fov;
}
bool TestLanternOn() {
    return s_lantern;
}

// A device from the fixture, handed to the manager as device creation leaves it, with the debug
// log written into a scratch folder.
struct DefaultState : D3DFixture {
    fs::path oldDir, logDir;
    BYTE* savedBuffWork = nullptr;
    SActorRecord player = {};

    void SetUp() override {
        D3DFixture::SetUp();
        // The reset comes before the hooks, caps and presentation parameters are filled in, so
        // that it can't undo them.
        ResetD3DDeviceMngr();
        g_D3DDeviceHooks = SD3DDeviceHooks();
        g_D3DDeviceHooks.initVertexShader = CreateDeviceVertexShaders;
        g_D3DDeviceHooks.initPixelShader = CreateDevicePixelShaders;
        g_pD3DDevice = dev;
        ASSERT_EQ(dev->GetDeviceCaps(&g_D3DDeviceMngr.caps), D3D_OK);
        g_D3DDeviceMngr.presentParams = pp;
        // The game's own buffer pointer is kept here and put back in TearDown, so code outside
        // these tests doesn't go on using the test's buffer.
        savedBuffWork = g_pBuffWork;
        g_pBuffWork = LoadBuff().data();
        UseArchives(std::string(KT4_BIN_DIR) + "/game/");

        // The eye stands 10 units from the origin on the negative z axis and looks along +z. The
        // matrix values expected in the state test are worked out from these numbers.
        s_eye = D3DXVECTOR3(0, 0, -10), s_target = D3DXVECTOR3(0, 0, 0), s_fov = 0.5f;
        s_lantern = false;
        g_DefaultStateHooks.cameraView = TestCameraView;
        g_DefaultStateHooks.isLanternOn = TestLanternOn;
        g_GameState.dwState = 0;
        g_pPlayerActor = nullptr;
        g_nScreenWidth = 640, g_nScreenHeight = 480;
        ASSERT_TRUE(InitStateCache(dev));

        // The process id in the folder name keeps test processes running at the same time apart.
        // The directory is changed before the log is opened, so the file lands where Log() looks
        // for it.
        oldDir = fs::current_path();
        logDir = fs::temp_directory_path() / ("kt4_default_state_" + std::to_string(getpid()));
        fs::create_directories(logDir);
        fs::current_path(logDir);
        g_bLogOn = 1;
        ASSERT_TRUE(OpenDebugLog());
    }
    void TearDown() override {
        CloseDebugLog();
        g_bLogOn = 0;
        fs::current_path(oldDir);
        fs::remove_all(logDir);
        // Shaders are deleted while the device still exists, and zeroed handles keep the next test
        // from deleting them again. A test that has already deleted its shaders leaves 0 here,
        // which is skipped.
        for (DWORD& h : g_pVertexShader)
            if (h) dev->DeleteVertexShader(h), h = 0;
        for (DWORD& h : g_D3DDeviceMngr.pixelShader)
            if (h) dev->DeletePixelShader(h), h = 0;
        ReleaseStateCache();
        ReleaseArchives();
        g_pBuffWork = savedBuffWork;
        g_DefaultStateHooks = SDefaultStateHooks();
        g_pD3DDevice = nullptr;
        g_pPlayerActor = nullptr;
        g_GameState.dwState = 0;
        D3DFixture::TearDown();
    }
    // Closes the log first so that buffered text reaches the file. Tests therefore call it after
    // the actions whose messages they look for; TearDown then closes the log a second time.
    std::string Log() {
        CloseDebugLog();
        std::ifstream f(logDir / "KT42TXT.LOG", std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    // The odd start value keeps a read that wrote nothing from passing as an expected 0 or 1.
    DWORD RS(D3DRENDERSTATETYPE s) {
        DWORD v = 0xDEADBEEF;
        EXPECT_EQ(dev->GetRenderState(s, &v), D3D_OK);
        return v;
    }
    // Reads texture stage 0, the one stage these tests look at.
    DWORD TSS(D3DTEXTURESTAGESTATETYPE t) {
        DWORD v = 0xDEADBEEF;
        EXPECT_EQ(dev->GetTextureStageState(0, t, &v), D3D_OK);
        return v;
    }
};

// Direct3D takes float render states as the float's bit pattern in a DWORD, so 10.f is compared as
// 0x41200000 and not as 10.
DWORD Bits(float f) {
    DWORD d;
    memcpy(&d, &f, 4);
    return d;
}

TEST_F(DefaultState, VertexShadersCreateFromTheSampleArchive) {
    // Usage 0 asks for hardware vertex processing and the other value for software. Both rounds
    // must fill the whole table with usable handles.
    for (DWORD usage : {0u, (DWORD)D3DUSAGE_SOFTWAREPROCESSING}) {
        g_D3DDeviceMngr.shaderUsage = usage;
        ASSERT_TRUE(g_D3DDeviceMngr.InitVertexShader());
        for (int i = 0; i < VERTEX_SHADER_COUNT; ++i) {
            EXPECT_NE(g_pVertexShader[i], 0u) << i;
            // Comparing each handle with the ones before it covers every pair, so two entries
            // sharing one shader would show up.
            for (int j = 0; j < i; ++j)
                EXPECT_NE(g_pVertexShader[i], g_pVertexShader[j]) << i << " " << j;
            EXPECT_EQ(dev->SetVertexShader(g_pVertexShader[i]), D3D_OK) << i;
        }
        // The table is emptied between rounds, so the second round can't pass on handles left from
        // the first.
        for (DWORD& h : g_pVertexShader)
            dev->DeleteVertexShader(h), h = 0;
    }
    std::string log = Log();
    size_t hw = log.find("CD3DDeviceMngr::InitVertexShader() : Success!. Hardware Processing.\n");
    size_t sw = log.find("CD3DDeviceMngr::InitVertexShader() : Success!. Software Processing.\n");
    ASSERT_NE(hw, std::string::npos) << log;
    ASSERT_NE(sw, std::string::npos) << log;
    // Usage 0 ran first, so its message has to stand earlier in the log.
    EXPECT_LT(hw, sw);
    EXPECT_NE(log.find("CD3DDeviceMngr::VertexShaderVersion : 1.1 \n"), std::string::npos) << log;
}

TEST_F(DefaultState, MissingShaderMemberFailsAndNamesIt) {
    // The empty folder lies inside logDir and is removed with it. With no archive there, the first
    // shader text can't be found, and the log must give its member name.
    fs::create_directories(logDir / "empty");
    UseArchives((logDir / "empty").string() + "/");
    EXPECT_FALSE(g_D3DDeviceMngr.InitVertexShader());
    // A failed creation must leave no handle behind, since TearDown deletes whatever isn't 0.
    for (DWORD h : g_pVertexShader)
        EXPECT_EQ(h, 0u);
    EXPECT_NE(Log().find("CD3DDeviceMngr::InitVertexShader() : D3DXAssembleShaderFromFile[chr._vs] "
                         "Failed. \n"),
              std::string::npos);
}

TEST_F(DefaultState, DeclarationsMatchTheShaderInputs) {
    // Registers and types per declaration kind, as the vertex layouts of the drawing code.
    const struct {
        int index;
        std::vector<DWORD> types;
    } cases[] = {
        {0, {D3DVSDT_FLOAT3, D3DVSDT_D3DCOLOR, D3DVSDT_D3DCOLOR, D3DVSDT_FLOAT2}},
        {3, {D3DVSDT_FLOAT3, D3DVSDT_FLOAT3, D3DVSDT_D3DCOLOR, D3DVSDT_D3DCOLOR, D3DVSDT_FLOAT2}},
        {5,
         {D3DVSDT_FLOAT3, D3DVSDT_FLOAT1, D3DVSDT_D3DCOLOR, D3DVSDT_FLOAT3, D3DVSDT_D3DCOLOR,
          D3DVSDT_D3DCOLOR, D3DVSDT_FLOAT2}},
        {18, {D3DVSDT_FLOAT4, D3DVSDT_FLOAT2}},
    };
    // A declaration is one stream token, one token per input register in order, then the end
    // token. Index 0 has four inputs, so its registers sit at d[1] to d[4] and the end at d[5].
    for (const auto& c : cases) {
        const DWORD* d = GetVertexShaderDeclaration(c.index);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d[0], D3DVSD_STREAM(0));
        for (size_t r = 0; r < c.types.size(); ++r)
            EXPECT_EQ(d[1 + r], D3DVSD_REG(r, c.types[r])) << c.index << " v" << r;
        EXPECT_EQ(d[1 + c.types.size()], D3DVSD_END()) << c.index;
    }
    // An index out of range on either side gives null instead of a declaration.
    EXPECT_EQ(GetVertexShaderDeclaration(-1), nullptr);
    EXPECT_EQ(GetVertexShaderDeclaration(20), nullptr);
}

TEST_F(DefaultState, MonochromePixelShaderOnlyWithPixelShader11) {
    ASSERT_TRUE(g_D3DDeviceMngr.InitPixelShader());
    EXPECT_EQ(g_D3DDeviceMngr.pixelShadersAvailable, 1);
    ASSERT_NE(g_D3DDeviceMngr.pixelShader[0], 0u);
    EXPECT_EQ(dev->SetPixelShader(g_D3DDeviceMngr.pixelShader[0]), D3D_OK);
    // The shader is unbound before it is deleted. Its handle is then zeroed, so the check after
    // the second call can't see the old value and TearDown doesn't delete it twice.
    dev->SetPixelShader(0);
    dev->DeletePixelShader(g_D3DDeviceMngr.pixelShader[0]);
    g_D3DDeviceMngr.pixelShader[0] = 0;

    // The version is lowered in the manager's copy of the caps while the device stays the same, so
    // the refusal must come from that copy.
    g_D3DDeviceMngr.caps.PixelShaderVersion = D3DPS_VERSION(1, 0);
    EXPECT_FALSE(g_D3DDeviceMngr.InitPixelShader());
    EXPECT_EQ(g_D3DDeviceMngr.pixelShadersAvailable, 0);
    EXPECT_EQ(g_D3DDeviceMngr.pixelShader[0], 0u);
    std::string log = Log();
    // First and last position of the success line are the same, so the refused second call hasn't
    // added another.
    EXPECT_EQ(log.find("CD3DDeviceMngr::InitPixelShader():Success.\n"),
              log.rfind("CD3DDeviceMngr::InitPixelShader():Success.\n"))
        << "the device without 1.1 makes none";
}

TEST_F(DefaultState, StatesAfterCreationAndAfterReset) {
    // In Direct3D 8 terms, blend 5 and 6 are source alpha and inverse source alpha, and compare
    // function 7 is greater-or-equal. With the reference at 8, the alpha test would drop pixels
    // whose alpha is below 8 once it is switched on.
    const struct {
        D3DRENDERSTATETYPE s;
        DWORD v;
    } rs[] = {
        {D3DRS_ZENABLE, 1},
        {D3DRS_ZWRITEENABLE, 1},
        {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
        {D3DRS_ALPHABLENDENABLE, 0},
        {D3DRS_ALPHATESTENABLE, 0},
        {D3DRS_SRCBLEND, 5},
        {D3DRS_DESTBLEND, 6},
        {D3DRS_ALPHAREF, 8},
        {D3DRS_ALPHAFUNC, 7},
        {D3DRS_FOGENABLE, 0},
        {D3DRS_FOGCOLOR, 0xFFC0C0FF},
        {D3DRS_FOGSTART, Bits(10.f)},
        {D3DRS_FOGEND, Bits(50.f)},
        {D3DRS_FOGDENSITY, Bits(10.f)},
        {D3DRS_FOGTABLEMODE, D3DFOG_NONE},
        {D3DRS_FOGVERTEXMODE, D3DFOG_NONE},
        {D3DRS_RANGEFOGENABLE, 0},
        {D3DRS_SPECULARENABLE, 1},
        {D3DRS_MULTISAMPLEANTIALIAS, 0},
        // No lantern, no sun: unlit with full ambient.
        {D3DRS_LIGHTING, 0},
        {D3DRS_AMBIENT, 0xFFFFFF},
    };
    // In Direct3D 8 terms: linear filters, clamped addressing, and texture modulated by diffuse
    // for both colour and alpha.
    const struct {
        D3DTEXTURESTAGESTATETYPE t;
        DWORD v;
    } tss[] = {
        {D3DTSS_MIPFILTER, 2}, {D3DTSS_MINFILTER, 2}, {D3DTSS_MAGFILTER, 2},
        {D3DTSS_ADDRESSU, 3},  {D3DTSS_ADDRESSV, 3},  {D3DTSS_COLOROP, 4},
        {D3DTSS_COLORARG1, 2}, {D3DTSS_COLORARG2, 0}, {D3DTSS_ALPHAOP, 4},
        {D3DTSS_ALPHAARG1, 2}, {D3DTSS_ALPHAARG2, 0}, {D3DTSS_MAXANISOTROPY, 2},
    };
    // The hand-worked camera: eye 10 in front of the origin, fov 0.5, 640 / 480.
    const float ys = 1.f / std::tan(0.25f), q = 10000.f / (10000.f - 5.f);
    // The device limit is 4 but the expected anisotropy is 2, so the setting isn't simply the
    // device's maximum. A limit of 1 is tried in the next test.
    g_D3DDeviceMngr.caps.MaxAnisotropy = 4;
    // The second round matters because of the state cache: after a reset the device has lost its
    // states, so values the cache had already sent must be sent again. The alpha reference reading
    // 0 proves the loss before the defaults are restored.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass ? "after a reset" : "after creation");
        if (pass) {
            ASSERT_EQ(g_D3DDeviceMngr.ResetDevice(), D3D_OK);
            EXPECT_EQ(RS(D3DRS_ALPHAREF), 0u) << "the reset cleared the device";
        }
        SetDefaultRenderStates();
        for (const auto& c : rs)
            EXPECT_EQ(RS(c.s), c.v) << "render state " << c.s;
        for (const auto& c : tss)
            EXPECT_EQ(TSS(c.t), c.v) << "stage state " << c.t;
        // Starts as TRUE, so a query that wrote nothing would fail the check.
        BOOL on = TRUE;
        EXPECT_EQ(dev->GetLightEnable(0, &on), D3D_OK);
        EXPECT_FALSE(on);
        D3DMATERIAL8 m = {};
        dev->GetMaterial(&m);
        EXPECT_FLOAT_EQ(m.Diffuse.g, 0.7f);
        EXPECT_FLOAT_EQ(m.Ambient.r, 0.6f);
        EXPECT_FLOAT_EQ(m.Specular.r + m.Emissive.r + m.Power, 0.f);

        // The eye at z = -10 puts the origin 10 units ahead, hence _43 = 10 in the view. For the
        // projection, ys = 1 / tan(0.25) ≈ 3.916, and 480 / 640 scales it to about 2.937 for x.
        // Near 5 and far 10000 give q ≈ 1.0005 and _43 ≈ -5.0025.
        D3DMATRIX w = {}, v = {}, p = {};
        dev->GetTransform(D3DTS_WORLD, &w);
        dev->GetTransform(D3DTS_VIEW, &v);
        dev->GetTransform(D3DTS_PROJECTION, &p);
        EXPECT_EQ(w._11 + w._22 + w._33 + w._44, 4.f);
        EXPECT_EQ(w._41, 0.f);
        EXPECT_FLOAT_EQ(v._11, 1.f);
        EXPECT_FLOAT_EQ(v._33, 1.f);
        EXPECT_FLOAT_EQ(v._43, 10.f);
        EXPECT_FLOAT_EQ(p._22, ys);
        EXPECT_FLOAT_EQ(p._11, ys * 0.75f);
        EXPECT_FLOAT_EQ(p._33, q);
        EXPECT_FLOAT_EQ(p._43, -5.f * q);
        EXPECT_FLOAT_EQ(p._34, 1.f);
        // The globals must equal the device's matrices byte for byte, since code reading the
        // globals has to see the same camera that is drawn with.
        EXPECT_EQ(memcmp(&v, &g_mView, sizeof(v)), 0);
        EXPECT_EQ(memcmp(&p, &g_mProjection, sizeof(p)), 0);
    }
    EXPECT_NE(Log().find("AA OFF\n"), std::string::npos);
}

TEST_F(DefaultState, AnisotropyAndAntialiasFollowTheDevice) {
    // Anisotropy is set to 1 beforehand, so reading 1 afterwards shows that a device with that
    // limit isn't raised to 2.
    ASSERT_EQ(dev->SetTextureStageState(0, D3DTSS_MAXANISOTROPY, 1), D3D_OK);
    g_D3DDeviceMngr.caps.MaxAnisotropy = 1;
    // Changes the stored presentation parameters, not the device; the antialias state and the log
    // message follow this field.
    g_D3DDeviceMngr.presentParams.MultiSampleType = D3DMULTISAMPLE_4_SAMPLES;
    SetDefaultRenderStates();
    EXPECT_EQ(TSS(D3DTSS_MAXANISOTROPY), 1u);
    EXPECT_EQ(RS(D3DRS_MULTISAMPLEANTIALIAS), 1u);
    EXPECT_NE(Log().find("AA ON\n"), std::string::npos);
}

TEST_F(DefaultState, LightZeroByScene) {
    // The position is off the origin on all three axes, so a light that ignored the actor or mixed
    // up its axes would fail.
    player.vPos[0] = 3, player.vPos[1] = 1, player.vPos[2] = -2;
    g_pPlayerActor = &player;
    // Each component of a unit vector with three equal parts, about 0.577. The sun's direction (k,
    // -k, k) therefore has length 1.
    const float k = 1.f / std::sqrt(3.f);
    const struct {
        bool lantern, sun;
        D3DLIGHTTYPE type; // 0: light off
        DWORD lighting, ambient;
    } cases[] = {
        {false, false, (D3DLIGHTTYPE)0, 0, 0xFFFFFF},
        {false, true, D3DLIGHT_DIRECTIONAL, 1, 0x808080},
        {true, false, D3DLIGHT_SPOT, 1, 0},
        {true, true, D3DLIGHT_SPOT, 1, 0}, // the lantern wins over the sun
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "lantern " << c.lantern << " sun " << c.sun);
        s_lantern = c.lantern;
        g_GameState.dwState = c.sun ? GS_FLAG_SCENE_STATE : 0;
        SetDefaultMaterial();
        // Starts as the opposite of the expected answer, so a query that wrote nothing fails in
        // either case.
        BOOL on = !c.type;
        EXPECT_EQ(dev->GetLightEnable(0, &on), D3D_OK);
        EXPECT_EQ(on != 0, c.type != 0);
        EXPECT_EQ(RS(D3DRS_LIGHTING), c.lighting);
        EXPECT_EQ(RS(D3DRS_AMBIENT), c.ambient);
        // With the light off there is no light description to compare, so the case ends after the
        // ambient and lighting states.
        if (!c.type) continue;
        D3DLIGHT8 l = {};
        ASSERT_EQ(dev->GetLight(0, &l), D3D_OK);
        EXPECT_EQ(l.Type, c.type);
        EXPECT_FLOAT_EQ(l.Diffuse.r, 1.f);
        if (c.type == D3DLIGHT_SPOT) {
            // The lantern hangs 10 units above the actor and shines straight down: y is 1 + 10 =
            // 11, while x and z are the actor's own.
            EXPECT_FLOAT_EQ(l.Position.x, 3.f);
            EXPECT_FLOAT_EQ(l.Position.y, 11.f);
            EXPECT_FLOAT_EQ(l.Position.z, -2.f);
            EXPECT_FLOAT_EQ(l.Direction.y, -1.f);
            EXPECT_FLOAT_EQ(l.Specular.g, 0.4f);
            EXPECT_FLOAT_EQ(l.Ambient.b, 0.15f);
            EXPECT_FLOAT_EQ(l.Range, 15.f);
            // The inner cone is 30 degrees and the outer one 60 degrees, in radians.
            EXPECT_FLOAT_EQ(l.Theta, 0.5235988f);
            EXPECT_FLOAT_EQ(l.Phi, 1.0471976f);
            EXPECT_FLOAT_EQ(l.Attenuation0, 1.f);
        } else {
            EXPECT_FLOAT_EQ(l.Direction.x, k);
            EXPECT_FLOAT_EQ(l.Direction.y, -k);
            EXPECT_FLOAT_EQ(l.Direction.z, k);
            EXPECT_FLOAT_EQ(l.Range, 1000000.f);
            EXPECT_FLOAT_EQ(l.Specular.r + l.Ambient.r, 0.f);
        }
    }
    // Without a controlled character the lantern hangs over the origin instead of crashing.
    g_pPlayerActor = nullptr;
    s_lantern = true;
    SetDefaultMaterial();
    D3DLIGHT8 l = {};
    dev->GetLight(0, &l);
    EXPECT_FLOAT_EQ(l.Position.y, 10.f);
    EXPECT_FLOAT_EQ(l.Position.x, 0.f);
}

// A lit triangle facing the camera with the default material under the sun, and unlit without.
TEST_F(DefaultState, LitTriangleReadBack) {
    // Six floats in the order that the XYZ and NORMAL vertex format expects, so the struct can be
    // passed directly with its size as the stride.
    struct V {
        float x, y, z, nx, ny, nz;
    };
    // Clockwise on screen, covering the centre; normal toward the eye.
    const V tri[3] = {{-2, -2, 0, 0, 0, -1}, {0, 2, 0, 0, 0, -1}, {2, -2, 0, 0, 0, -1}};
    // Red under the sun: 128 / 255 × 0.6 ≈ 0.301 from ambient, plus 0.577 × 0.6 ≈ 0.346 from the
    // light, gives 0.648 or 165 = 0xA5. Green uses 0.7 and comes to about 193 = 0xC1. The factor
    // 0.577 is the cosine between the normal and the direction back to the sun.
    const struct {
        bool sun;
        uint32_t want;
    } cases[] = {
        // ambient 0x80 × (0.6, 0.7, 0.6) + (1 / sqrt 3) × (0.6, 0.7, 0.6)
        {true, 0xFFA5C1A5},
        // unlit, no diffuse in the vertex: white
        {false, 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sun ? "sun" : "no light");
        g_GameState.dwState = c.sun ? GS_FLAG_SCENE_STATE : 0;
        SetDefaultRenderStates();
        // The black background makes the corner pixel a test of coverage. At distance 10 the
        // vertex at x = 2 projects to about 0.59 of the half width, well short of the edge.
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0);
        dev->BeginScene();
        dev->SetVertexShader(D3DFVF_XYZ | D3DFVF_NORMAL);
        ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(V)), D3D_OK);
        dev->EndScene();
        std::vector<uint32_t> px = Read();
        EXPECT_TRUE(Near(Pixel(px, 32, 32), c.want, 3));
        EXPECT_EQ(Pixel(px, 1, 1) & 0xFFFFFF, 0u) << "outside the triangle";
    }
}

// A device that also records the calls the cache does not keep.
struct RecordingDevice : FakeDevice {
    // These calls are counted apart from the fake's own list, so the test can expect that list to
    // stay empty while these counters still rise.
    int materials = 0, lights = 0, enables = 0;
    HRESULT SetMaterial(const D3DMATERIAL8*) override { return ++materials, D3D_OK; }
    HRESULT SetLight(DWORD, const D3DLIGHT8*) override { return ++lights, D3D_OK; }
    HRESULT LightEnable(DWORD, BOOL) override { return ++enables, D3D_OK; }
};

TEST(DefaultStateCache, SecondCallSendsOnlyMaterialAndLight) {
    RecordingDevice fake;
    IDirect3DDevice8* saved = g_pD3DDevice;
    g_pD3DDevice = &fake;
    g_DefaultStateHooks = SDefaultStateHooks();
    g_GameState.dwState = GS_FLAG_SCENE_STATE;
    ResetD3DDeviceMngr();
    // Assigned again so that the fake is the current device whatever the reset did to the pointer.
    g_pD3DDevice = &fake;
    g_D3DDeviceMngr.caps.MaxAnisotropy = 2;
    ASSERT_TRUE(InitStateCache(&fake));
    SetDefaultRenderStates();
    // Twelve stage states match the entries checked in the state test, and the three transforms
    // are world, view and projection.
    EXPECT_GT(fake.Count(FakeDevice::RS), 20);
    EXPECT_EQ(fake.Count(FakeDevice::TSS), 12);
    EXPECT_EQ(fake.Count(FakeDevice::XFORM), 3);
    // Records are cleared between the two calls, so what follows counts the second call alone.
    fake.calls.clear();
    fake.materials = fake.lights = fake.enables = 0;
    SetDefaultRenderStates();
    // Repeated values are held back by the cache. Material, light and light enable go straight to
    // the device, so each is sent once more.
    EXPECT_TRUE(fake.calls.empty()) << fake.calls.size() << " cached settings sent again";
    EXPECT_EQ(fake.materials, 1);
    EXPECT_EQ(fake.lights, 1);
    EXPECT_EQ(fake.enables, 1);
    ReleaseStateCache();
    g_GameState.dwState = 0;
    g_pD3DDevice = saved;
}

// A camera record the camera has not filled yet (eye on the target, fov 0) gives finite matrices.
TEST(DefaultStateCamera, UnfilledCameraRecordGivesFiniteTransforms) {
    FakeDevice fake;
    // With default hooks the camera comes from g_GameState.camera, not from the fixed test camera
    // of the fixture.
    g_DefaultStateHooks = SDefaultStateHooks();
    // All zeros means an eye on its target, which gives no viewing direction, and a field of view
    // of 0, for which 1 / tan(0) isn't finite. Both need a fallback.
    memset(&g_GameState.camera, 0, sizeof(g_GameState.camera));
    ASSERT_TRUE(InitStateCache(&fake));
    InitCameraTransform();
    // The sixteen matrix elements lie one after another, so they can be walked as an array from
    // _11.
    for (int i = 0; i < 16; ++i) {
        EXPECT_TRUE(std::isfinite((&g_mView._11)[i])) << i;
        EXPECT_TRUE(std::isfinite((&g_mProjection._11)[i])) << i;
    }
    // The fallback field of view is 15 degrees, 0.2617994 radians, which makes _22 about 7.6.
    EXPECT_FLOAT_EQ(g_mProjection._22, 1.f / std::tan(0.2617994f / 2));

    // A filled record: its eye position, target and field of view.
    SCameraParam& c = g_GameState.camera;
    // The other components are still 0 from the memset, so the eye is 20 units from the target
    // along z. Half the field of view of 1.0 gives _22 = 1 / tan(0.5) ≈ 1.83.
    c.vEyePos[2] = -20, c.vTarget[2] = 0, c.fFov = 1.0f;
    InitCameraTransform();
    EXPECT_FLOAT_EQ(g_mView._43, 20.f);
    EXPECT_FLOAT_EQ(g_mProjection._22, 1.f / std::tan(0.5f));
    D3DMATRIX v = {};
    // Read back through the cache, which must hold the same view as the global after the second
    // call.
    GetTransformCached(D3DTS_VIEW, &v);
    EXPECT_EQ(memcmp(&v, &g_mView, sizeof(v)), 0);
    // The cache is released before the local fake device goes out of scope, and the global camera
    // record is zeroed so that later tests don't inherit this camera.
    ReleaseStateCache();
    memset(&g_GameState.camera, 0, sizeof(g_GameState.camera));
}

} // namespace
