// Fixed-function states of the stand-in: defaults, blending, alpha test, fog, lighting, culling,
// device loss and reset.
#include <cmath>
#include <cstring>

#include "d3d8_fixture.h"

namespace {

using States = D3DFixture;

// Sets fixed-function states, draws small shapes and checks the pixels, then covers device loss,
// Reset and full screen. Tests begin on a fresh device, so a state that neither the test nor a
// helper sets has its Direct3D 8 default. Flat usually comes first, because it switches off depth,
// lighting and culling, and the test then turns on what it is about. F passes a float as its bit
// pattern, since render states are DWORDs. Reset puts states back to their defaults, so the loss
// test sets up its drawing again afterwards.
DWORD F(float f) {
    DWORD d;
    memcpy(&d, &f, 4);
    return d;
}

D3DMATRIX Identity() {
    D3DMATRIX m = {};
    m._11 = m._22 = m._33 = m._44 = 1.f;
    return m;
}

// A left-handed perspective projection: 90 degrees, square, near 1, far 100.
D3DMATRIX Perspective() {
    // Vectors are rows, so _34 copies eye z into w. Depth is (100z - 100) / 99 / z: 0 at z = 1 and
    // 1 at z = 100.
    D3DMATRIX m = {};
    m._11 = m._22 = 1.f;
    m._33 = 100.f / 99.f;
    m._34 = 1.f;
    m._43 = -100.f / 99.f;
    return m;
}

// Nothing but device creation has run, so the getters report the initial values. Depth testing
// starts on because the fixture asks for an automatic depth buffer. The float states are compared
// as bit patterns.
TEST_F(States, DefaultsAreDirect3D8s) {
    const struct {
        D3DRENDERSTATETYPE s;
        DWORD v;
    } rs[] = {{D3DRS_ZENABLE, D3DZB_TRUE},
              {D3DRS_FILLMODE, D3DFILL_SOLID},
              {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
              {D3DRS_ZWRITEENABLE, TRUE},
              {D3DRS_ALPHATESTENABLE, FALSE},
              {D3DRS_LASTPIXEL, TRUE},
              {D3DRS_SRCBLEND, D3DBLEND_ONE},
              {D3DRS_DESTBLEND, D3DBLEND_ZERO},
              {D3DRS_CULLMODE, D3DCULL_CCW},
              {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
              {D3DRS_ALPHAREF, 0},
              {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
              {D3DRS_DITHERENABLE, FALSE},
              {D3DRS_ALPHABLENDENABLE, FALSE},
              {D3DRS_FOGENABLE, FALSE},
              {D3DRS_SPECULARENABLE, FALSE},
              {D3DRS_FOGCOLOR, 0},
              {D3DRS_FOGTABLEMODE, D3DFOG_NONE},
              {D3DRS_FOGSTART, F(0.f)},
              {D3DRS_FOGEND, F(1.f)},
              {D3DRS_FOGDENSITY, F(1.f)},
              {D3DRS_RANGEFOGENABLE, FALSE},
              {D3DRS_STENCILMASK, 0xFFFFFFFF},
              {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF},
              {D3DRS_CLIPPING, TRUE},
              {D3DRS_LIGHTING, TRUE},
              {D3DRS_AMBIENT, 0},
              {D3DRS_FOGVERTEXMODE, D3DFOG_NONE},
              {D3DRS_COLORVERTEX, TRUE},
              {D3DRS_LOCALVIEWER, TRUE},
              {D3DRS_NORMALIZENORMALS, FALSE},
              {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1},
              {D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2},
              {D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL},
              {D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL},
              {D3DRS_MULTISAMPLEANTIALIAS, TRUE},
              {D3DRS_COLORWRITEENABLE, 0xF},
              {D3DRS_BLENDOP, D3DBLENDOP_ADD}};
    for (auto& e : rs) {
        // 0xDEAD matches none of the expected values, so a getter that returns D3D_OK without
        // writing is caught.
        DWORD v = 0xDEAD;
        ASSERT_EQ(dev->GetRenderState(e.s, &v), D3D_OK);
        EXPECT_EQ(v, e.v) << "render state " << e.s;
    }
    // Stage 0 starts active and the later stages disabled, while a stage's coordinate index starts
    // as its own number; that is why several stages are sampled here.
    const struct {
        DWORD stage;
        D3DTEXTURESTAGESTATETYPE t;
        DWORD v;
    } ts[] = {{0, D3DTSS_COLOROP, D3DTOP_MODULATE},   {1, D3DTSS_COLOROP, D3DTOP_DISABLE},
              {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1}, {2, D3DTSS_ALPHAOP, D3DTOP_DISABLE},
              {0, D3DTSS_COLORARG1, D3DTA_TEXTURE},   {0, D3DTSS_COLORARG2, D3DTA_CURRENT},
              {1, D3DTSS_TEXCOORDINDEX, 1},           {2, D3DTSS_TEXCOORDINDEX, 2},
              {0, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP}, {0, D3DTSS_MAGFILTER, D3DTEXF_POINT},
              {0, D3DTSS_MIPFILTER, D3DTEXF_NONE},    {0, D3DTSS_MAXANISOTROPY, 1},
              {0, D3DTSS_TEXTURETRANSFORMFLAGS, 0}};
    for (auto& e : ts) {
        DWORD v = 0xDEAD;
        ASSERT_EQ(dev->GetTextureStageState(e.stage, e.t, &v), D3D_OK);
        EXPECT_EQ(v, e.v) << "stage " << e.stage << " state " << e.t;
    }
    // Numbers outside the known states must be refused, not stored.
    EXPECT_EQ(dev->SetRenderState((D3DRENDERSTATETYPE)500, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->SetTextureStageState(0, (D3DTEXTURESTAGESTATETYPE)40, 1), D3DERR_INVALIDCALL);
}

TEST_F(States, BlendModes) {
    // Worked over the 0x40 grey background: half of 0xFF plus half of 0x40 is 0xA0, and half of
    // 0x40 alone is 0x20; the additive case gives 0x20 + 0x40 = 0x60 in red; the multiply gives
    // 0x80 x 0x40 / 255 = 0x20; the last keeps the background.
    const struct {
        DWORD src, dst, colour, expect;
    } cases[] = {
        {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0x80FF0000, 0xA02020},
        {D3DBLEND_ONE, D3DBLEND_ONE, 0xFF204060, 0x6080A0},
        {D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, 0xFF808080, 0x202020},
        {D3DBLEND_ZERO, D3DBLEND_ONE, 0xFFFFFFFF, 0x404040},
    };
    Flat();
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    for (auto& c : cases) {
        dev->SetRenderState(D3DRS_SRCBLEND, c.src);
        dev->SetRenderState(D3DRS_DESTBLEND, c.dst);
        // The result depends on what is already in the target, so the background has to be laid
        // down again for each case.
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF404040, 1.f, 0);
        dev->BeginScene();
        ASSERT_EQ(Quad(0, 0, 8, 8, c.colour), D3D_OK);
        dev->EndScene();
        auto px = Read();
        EXPECT_TRUE(Near(Pixel(px, 4, 4), c.expect, 2)) << c.src << "/" << c.dst;
        // One pixel beyond the 8 by 8 quad's last row and column, the background must be
        // untouched.
        EXPECT_EQ(Pixel(px, 9, 9) & 0xFFFFFF, 0x404040u);
    }
}

TEST_F(States, AlphaTestPassesAtTheReference) {
    Flat();
    // The comparison reads as fragment alpha, function, reference, so GREATEREQUAL keeps alpha
    // 0x80 and above.
    dev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    dev->SetRenderState(D3DRS_ALPHAREF, 0x80);
    dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
    dev->BeginScene();
    Quad(0, 0, 4, 4, 0x7FFFFFFF); // one below the reference: rejected
    Quad(4, 0, 8, 4, 0x80FFFFFF); // at the reference: drawn
    dev->EndScene();
    auto px = Read();
    EXPECT_EQ(Pixel(px, 1, 1) & 0xFFFFFF, 0u);
    EXPECT_EQ(Pixel(px, 5, 1) & 0xFFFFFF, 0xFFFFFFu);
    dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_LESS);
    dev->BeginScene();
    // Drawn on rows 4 to 7, which are still black, so the white pixel can only come from this
    // quad. The alpha rejected above now passes, because 0x7F is less than 0x80.
    Quad(0, 4, 4, 8, 0x7FFFFFFF);
    dev->EndScene();
    EXPECT_EQ(Pixel(Read(), 1, 5) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(States, SpecularIsAddedAfterTheStagesAndPretransformedFogComesFromItsAlpha) {
    Flat();
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
    dev->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
    dev->BeginScene();
    // 0x40 diffuse plus 0x30 specular is 0x70 in each channel.
    Quad(0, 0, 4, 4, 0xFF404040, 0x00303030);
    dev->EndScene();
    EXPECT_TRUE(Near(Pixel(Read(), 1, 1), 0x707070, 1));
    // Specular goes off so that only the fog acts on the second quad. Neither fog mode is set, so
    // the factor comes from the specular alpha.
    dev->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
    dev->SetRenderState(D3DRS_FOGCOLOR, 0xFF0000FF);
    dev->BeginScene();
    Quad(0, 0, 4, 4, 0xFFFFFFFF, 0x40000000); // fog factor 0.25: mostly fog colour
    dev->EndScene();
    // 0x40 / 255 is about 0.25: red and green keep 0x40 of the white, and blue gets 0x40 back plus
    // 0xBF from the fog, which makes 0xFF.
    EXPECT_TRUE(Near(Pixel(Read(), 1, 1), 0x4040FF, 2));
}

// Matches D3DFVF_XYZ | D3DFVF_DIFFUSE, 16 bytes; the field order is fixed by the vertex format.
struct LVertex {
    float x, y, z;
    DWORD diffuse;
};

TEST_F(States, LinearFogOnTransformedVerticesInVertexAndTableMode) {
    Flat();
    D3DMATRIX id = Identity(), pr = Perspective();
    // With world and view at identity, a vertex's z is its eye distance, the value the fog range
    // is measured in.
    dev->SetTransform(D3DTS_WORLD, &id);
    dev->SetTransform(D3DTS_VIEW, &id);
    dev->SetTransform(D3DTS_PROJECTION, &pr);
    dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
    dev->SetRenderState(D3DRS_FOGCOLOR, 0xFF0000FF);
    dev->SetRenderState(D3DRS_FOGSTART, F(5.f));
    dev->SetRenderState(D3DRS_FOGEND, F(15.f));
    dev->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    // A quad at eye distance 10 covering the screen: fog factor (15 - 10) / 10 = 0.5.
    LVertex q[4] = {{-20, 20, 10, 0xFFFF0000},
                    {20, 20, 10, 0xFFFF0000},
                    {-20, -20, 10, 0xFFFF0000},
                    {20, -20, 10, 0xFFFF0000}};
    // Turn 0 uses vertex fog and turn 1 table fog, with the other mode off so that one of them
    // can't hide a failure of the other. The whole quad has one depth, so both must give the same
    // colour.
    for (int table = 0; table < 2; ++table) {
        dev->SetRenderState(D3DRS_FOGVERTEXMODE, table ? D3DFOG_NONE : D3DFOG_LINEAR);
        dev->SetRenderState(D3DRS_FOGTABLEMODE, table ? D3DFOG_LINEAR : D3DFOG_NONE);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
        dev->BeginScene();
        ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(LVertex)), D3D_OK);
        dev->EndScene();
        // Half of the red quad plus half of the blue fog: 0x80 in each of the two channels.
        EXPECT_TRUE(Near(Pixel(Read(), 32, 32), 0x800080, 3)) << "table " << table;
    }
}

// Matches D3DFVF_XYZ | D3DFVF_NORMAL, 24 bytes. With no colour in the vertex, lighting falls back
// on the material's diffuse colour although the default source is the vertex.
struct NVertex {
    float x, y, z, nx, ny, nz;
};

TEST_F(States, LitTriangleWithTheSunAndMaterial) {
    Flat();
    // Has to follow Flat, which turns lighting off.
    dev->SetRenderState(D3DRS_LIGHTING, TRUE);
    dev->SetRenderState(D3DRS_AMBIENT, 0x808080);
    D3DMATERIAL8 m = {};
    // Green differs from red and blue to tell the channels apart: with 0.1 of ambient the sums are
    // 0.7 x 255 = 0xB3 and 0.8 x 255 = 0xCC.
    m.Diffuse = {0.6f, 0.7f, 0.6f, 1.f};
    m.Ambient = {0.2f, 0.2f, 0.2f, 1.f};
    dev->SetMaterial(&m);
    D3DLIGHT8 l = {};
    l.Type = D3DLIGHT_DIRECTIONAL;
    l.Diffuse = {1, 1, 1, 0};
    l.Direction = {0, 0, 1}; // into the screen, onto faces looking at the viewer
    l.Range = 1e6f;
    ASSERT_EQ(dev->SetLight(0, &l), D3D_OK);
    // Setting a light doesn't switch it on; it must be enabled as well.
    ASSERT_EQ(dev->LightEnable(0, TRUE), D3D_OK);
    D3DMATRIX id = Identity();
    // An identity projection lets the vertices below be given straight in clip space.
    dev->SetTransform(D3DTS_PROJECTION, &id);
    // Full-screen triangle pair in clip space, normals toward the viewer.
    NVertex q[4] = {{-1, 1, .5f, 0, 0, -1},
                    {1, 1, .5f, 0, 0, -1},
                    {-1, -1, .5f, 0, 0, -1},
                    {1, -1, .5f, 0, 0, -1}};
    dev->SetVertexShader(D3DFVF_XYZ | D3DFVF_NORMAL);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
    dev->BeginScene();
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(NVertex)), D3D_OK);
    dev->EndScene();
    // ambient 0.2 x 0.5 + diffuse 0.6 (0.7) x N.L 1
    EXPECT_TRUE(Near(Pixel(Read(), 10, 10), 0xB3CCB3, 2));

    // Without normals only ambient and emissive light a vertex; its colour feeds diffuse only.
    LVertex c[4] = {{-1, 1, .5f, 0xFF00FF00},
                    {1, 1, .5f, 0xFF00FF00},
                    {-1, -1, .5f, 0xFF00FF00},
                    {1, -1, .5f, 0xFF00FF00}};
    // The format must change along with the vertex type, since the next draw passes a different
    // stride. The light stays on, and there is no clear because the quad covers the whole target.
    dev->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    dev->BeginScene();
    dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, c, sizeof(LVertex));
    dev->EndScene();
    // 0.2 x 0.5 x 255 is about 0x1A in all three channels, with no trace of the green vertex
    // colour.
    EXPECT_TRUE(Near(Pixel(Read(), 10, 10), 0x1A1A1A, 2));
}

TEST_F(States, SpotLightLightsInsideItsConeOnly) {
    Flat();
    dev->SetRenderState(D3DRS_LIGHTING, TRUE);
    D3DMATERIAL8 m = {};
    // Ambient stays at zero in the material, so a point that the light misses comes out black.
    m.Diffuse = {1, 1, 1, 1};
    dev->SetMaterial(&m);
    D3DLIGHT8 l = {};
    l.Type = D3DLIGHT_SPOT;
    l.Diffuse = {1, 1, 1, 0};
    l.Position = {0, 0, -1}; // in front of the plane z = 0
    l.Direction = {0, 0, 1};
    // Far enough for the whole plane: its corners are about 1.73 from the light.
    l.Range = 15.f;
    l.Falloff = 1.f;
    // The other two attenuation terms are zero, so this one keeps the divisor at 1 and brightness
    // doesn't drop with distance.
    l.Attenuation0 = 1.f;
    // Theta and Phi are full cone angles, 30 and 60 degrees. Light is full within 15 degrees of
    // the axis and gone beyond 30, which on a plane at distance 1 are circles of radius 0.27 and
    // 0.58.
    l.Theta = 0.5235988f;
    l.Phi = 1.0471976f;
    dev->SetLight(0, &l);
    dev->LightEnable(0, TRUE);
    D3DMATRIX id = Identity();
    dev->SetTransform(D3DTS_PROJECTION, &id);
    // A finely divided plane so that per-vertex lighting resolves the cone.
    std::vector<NVertex> v;
    // 32 cells over 64 pixels makes a cell 2 by 2 pixels. With only four corner vertices, all
    // outside the cone, the whole plane would come out black.
    const int N = 32;
    for (int j = 0; j < N; ++j)
        for (int i = 0; i < N; ++i) {
            float x0 = -1 + 2.f * i / N, x1 = -1 + 2.f * (i + 1) / N;
            float y0 = 1 - 2.f * j / N, y1 = 1 - 2.f * (j + 1) / N;
            NVertex a = {x0, y0, 0, 0, 0, -1}, b = {x1, y0, 0, 0, 0, -1}, c = {x0, y1, 0, 0, 0, -1},
                    d = {x1, y1, 0, 0, 0, -1};
            // Both triangles share the b to c diagonal and wind the same way. The grid adds up to
            // 32 x 32 x 6 = 6144 vertices, or 2048 triangles.
            v.insert(v.end(), {a, b, c, b, d, c});
        }
    dev->SetVertexShader(D3DFVF_XYZ | D3DFVF_NORMAL);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
    dev->BeginScene();
    ASSERT_EQ(
        dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, (UINT)v.size() / 3, v.data(), sizeof(NVertex)),
        D3D_OK);
    dev->EndScene();
    auto px = Read();
    EXPECT_GT(Channel(Pixel(px, 32, 32), 16), 200); // on the axis: full light
    EXPECT_EQ(Pixel(px, 1, 1) & 0xFFFFFF, 0u);      // 54 degrees off axis: outside the cone
}

TEST_F(States, CullingTreatsClockwiseAsFront) {
    Flat();
    // Has to follow Flat, which turns culling off.
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    // Clockwise as seen on screen, since y grows downwards: right along the top, then down to the
    // left.
    TLVertex cw[3] = {
        {0, 0, 0, 1, 0xFFFFFFFF}, {20, 0, 0, 1, 0xFFFFFFFF}, {0, 20, 0, 1, 0xFFFFFFFF}};
    // Swapping the last two corners reverses the winding and keeps the same area.
    TLVertex ccw[3] = {cw[0], cw[2], cw[1]};
    dev->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1);
    // Pass 0 draws the clockwise triangle with counter-clockwise culled and must show it; pass 1
    // reverses the triangle and pass 2 the cull mode, and both must leave the target black.
    for (int pass = 0; pass < 3; ++pass) {
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
        if (pass == 2) dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
        dev->BeginScene();
        dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, pass == 1 ? ccw : cw, sizeof(TLVertex));
        dev->EndScene();
        // (3, 3) lies well inside the triangle, whose slanted edge runs from (20, 0) to (0, 20).
        bool drawn = (Pixel(Read(), 3, 3) & 0xFFFFFF) != 0;
        EXPECT_EQ(drawn, pass == 0) << "pass " << pass;
    }
}

TEST_F(States, DepthRangeIsZeroToOneAndZFuncLessEqual) {
    // Flat isn't used here, as it would turn the depth test off; lighting and culling are switched
    // off by hand.
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // Clears depth to 0.5 rather than the usual 1, so that one quad falls behind it and one
    // exactly on it.
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 0.5f, 0);
    dev->BeginScene();
    Quad(0, 0, 8, 8, 0xFFFF0000, 0, 0.6f);  // behind the cleared depth: hidden
    Quad(8, 0, 16, 8, 0xFF00FF00, 0, 0.5f); // equal: drawn (LESSEQUAL)
    // This quad also writes its depth, 0.1, and that is what hides the white one at 0.3, which
    // would pass against the cleared 0.5.
    Quad(16, 0, 24, 8, 0xFF0000FF, 0, 0.1f);
    Quad(16, 0, 24, 8, 0xFFFFFFFF, 0, 0.3f); // behind the blue one
    dev->EndScene();
    auto px = Read();
    EXPECT_EQ(Pixel(px, 2, 2) & 0xFFFFFF, 0u);
    EXPECT_EQ(Pixel(px, 10, 2) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(Pixel(px, 18, 2) & 0xFFFFFF, 0x0000FFu);
}

TEST_F(States, DrawFromUserMemoryLeavesStreamZeroUnset) {
    Flat();
    IDirect3DVertexBuffer8* vb = nullptr;
    ASSERT_EQ(
        dev->CreateVertexBuffer(4 * sizeof(TLVertex), D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb),
        D3D_OK);
    dev->SetStreamSource(0, vb, sizeof(TLVertex));
    dev->BeginScene();
    // Quad draws through DrawPrimitiveUP, which unbinds stream 0 as a side effect. Code that mixes
    // both kinds of draw has to set its stream source again afterwards.
    Quad(0, 0, 2, 2, 0xFFFFFFFF);
    dev->EndScene();
    // Both outputs start with values other than the expected ones, so a getter that leaves them
    // alone fails the test.
    IDirect3DVertexBuffer8* got = vb;
    UINT stride = 1;
    dev->GetStreamSource(0, &got, &stride);
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(stride, 0u);
    vb->Release();
}

TEST_F(States, BufferDrawsRefuseIndicesAndRangesOutsideTheBuffer) {
    Flat();
    IDirect3DVertexBuffer8* vb = nullptr;
    IDirect3DIndexBuffer8* ib = nullptr;
    ASSERT_EQ(dev->CreateVertexBuffer(4 * sizeof(TLVertex), 0, 0, D3DPOOL_MANAGED, &vb), D3D_OK);
    // 12 bytes hold six 16-bit indices, enough for two triangles in a list.
    ASSERT_EQ(dev->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib), D3D_OK);
    BYTE* p;
    ASSERT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
    // The half-pixel shift is already in the coordinates, as in Quad, so the square covers pixels
    // 0 to 7 both ways.
    TLVertex v[4] = {{-.5f, -.5f, 0, 1, 0xFFFF0000},
                     {7.5f, -.5f, 0, 1, 0xFFFF0000},
                     {-.5f, 7.5f, 0, 1, 0xFFFF0000},
                     {7.5f, 7.5f, 0, 1, 0xFFFF0000}};
    memcpy(p, v, sizeof(v));
    vb->Unlock();
    ASSERT_EQ(ib->Lock(0, 0, &p, 0), D3D_OK);
    const uint16_t idx[6] = {0, 1, 2, 1, 3, 2};
    memcpy(p, idx, sizeof(idx));
    ib->Unlock();
    dev->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1);
    dev->SetStreamSource(0, vb, sizeof(TLVertex));
    dev->SetIndices(ib, 0);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
    dev->BeginScene();
    EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2), D3D_OK);
    // Three triangles need nine indices and the buffer has six.
    EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 3), D3DERR_INVALIDCALL);
    // A strip of two triangles uses four vertices, so starting at 1 it would read vertex 4, past
    // the last, 3.
    EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 1, 2), D3DERR_INVALIDCALL);
    dev->SetIndices(ib, 1); // base 1: index 3 reaches vertex 4, past the buffer
    EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 3, 0, 2), D3DERR_INVALIDCALL);
    dev->EndScene();
    // The refused draws leave the target as the one accepted draw made it.
    EXPECT_EQ(Pixel(Read(), 4, 4) & 0xFFFFFF, 0xFF0000u);
    ib->Release();
    vb->Release();
}

TEST_F(States, LostDeviceResetsOnlyWithoutDefaultPoolResourcesAndRestoresDefaults) {
    IDirect3DTexture8 *managed = nullptr, *target = nullptr;
    ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed), D3D_OK);
    D3DLOCKED_RECT lr;
    managed->LockRect(0, &lr, nullptr, 0);
    for (int i = 0; i < 16; ++i)
        ((uint32_t*)lr.pBits)[i] = 0xFF00FF00;
    managed->UnlockRect(0);
    // A render target in the default pool has to be released before Reset can succeed, unlike the
    // managed texture above.
    ASSERT_EQ(dev->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT,
                                 &target),
              D3D_OK);
    // A render state, a stage state, a transform and a texture binding are moved off their
    // defaults, one of each kind that Reset is expected to put back.
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dev->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
    D3DMATRIX s = Identity();
    s._11 = 3.f;
    dev->SetTransform(D3DTS_WORLD, &s);
    dev->SetTexture(0, managed);

    // With false the device is lost and can't be reset yet; with true, further down, it is ready
    // for Reset.
    D3D8ForceDeviceLost(dev, false);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    // Reset is refused with the same code as the level test until the device reports that it can
    // be reset.
    EXPECT_EQ(dev->Reset(&pp), D3DERR_DEVICELOST);
    dev->BeginScene();
    EXPECT_EQ(Quad(0, 0, 4, 4, 0xFFFFFFFF), D3D_OK); // drawing while lost does nothing, quietly
    dev->EndScene();
    D3D8ForceDeviceLost(dev, true);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(dev->Reset(&pp), D3DERR_INVALIDCALL); // the render target still lives
    target->Release();
    // GetBackBuffer hands out a reference that the caller must release, and holding it blocks
    // Reset just as the render target did.
    IDirect3DSurface8* bb = nullptr;
    dev->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb);
    EXPECT_EQ(dev->Reset(&pp), D3DERR_INVALIDCALL); // and so does a back-buffer reference
    bb->Release();
    ASSERT_EQ(dev->Reset(&pp), D3D_OK);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);

    DWORD v;
    dev->GetRenderState(D3DRS_ALPHABLENDENABLE, &v);
    EXPECT_EQ(v, (DWORD)FALSE);
    dev->GetTextureStageState(0, D3DTSS_ADDRESSU, &v);
    EXPECT_EQ(v, (DWORD)D3DTADDRESS_WRAP);
    D3DMATRIX w;
    dev->GetTransform(D3DTS_WORLD, &w);
    EXPECT_EQ(w._11, 1.f);
    // Starts non-null, so the check proves that GetTexture wrote a null and that Reset dropped the
    // binding.
    IDirect3DBaseTexture8* bound = managed;
    dev->GetTexture(0, &bound);
    EXPECT_EQ(bound, nullptr);
    // The managed texture kept its contents.
    Flat();
    // The binding went with the Reset, so it is made again; the green must then come from the
    // contents written before the loss.
    dev->SetTexture(0, managed);
    dev->BeginScene();
    Quad(0, 0, 4, 4, 0xFFFFFFFF);
    dev->EndScene();
    EXPECT_EQ(Pixel(Read(), 1, 1) & 0xFFFFFF, 0x00FF00u);
    // The texture is unbound before the test gives up its own reference, so the device isn't left
    // holding it.
    dev->SetTexture(0, nullptr);
    managed->Release();
}

TEST_F(States, WindowModeSwitchLosesTheDevice) {
    // The window is switched through SDL, behind the device's back, so the device has to notice
    // the change for itself.
    SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    // Some video drivers ignore the request. Then there is no change of mode to notice, and the
    // test is skipped rather than failed.
    if (!(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN))
        GTEST_SKIP() << "the video driver keeps the window as it is";
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(dev->Reset(&pp), D3D_OK); // windowed again, as the parameters say
    EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);
}

} // namespace

namespace {
// Full screen makes the window cover the display on its own (no window manager needed), and
// windowed again puts it back where and as large as it was.
TEST_F(States, FullScreenCoversTheDisplayAndWindowedRestoresTheWindow) {
    SDL_Rect display{};
    ASSERT_EQ(SDL_GetDisplayBounds(0, &display), 0);
    // Away from the origin where Open put the window, so that a restored position can be told from
    // a default one.
    SDL_SetWindowPosition(window, 10, 20);
    int w0 = 0, h0 = 0, x0 = 0, y0 = 0;
    // Size and position are read back instead of assumed, since the window system may have placed
    // the window elsewhere.
    SDL_GetWindowSize(window, &w0, &h0);
    SDL_GetWindowPosition(window, &x0, &y0);
    // The back buffer size in pp stays as Open set it, yet the window must still grow to the whole
    // display.
    pp.Windowed = FALSE;
    pp.FullScreen_RefreshRateInHz = 0;
    pp.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    ASSERT_EQ(dev->Reset(&pp), D3D_OK);
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    EXPECT_EQ(w, display.w);
    EXPECT_EQ(h, display.h);
    if (!(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN))
        GTEST_SKIP() << "the video driver keeps the window as it is";
    pp.Windowed = TRUE;
    // Direct3D 8 takes an explicit presentation interval in full screen only, so it goes back to
    // the default along with windowed mode.
    pp.FullScreen_PresentationInterval = 0;
    ASSERT_EQ(dev->Reset(&pp), D3D_OK);
    int x = 0, y = 0;
    SDL_GetWindowSize(window, &w, &h);
    SDL_GetWindowPosition(window, &x, &y);
    // All four values must match those from before full screen: leaving it restores the position
    // as well as the size.
    EXPECT_EQ(w, w0);
    EXPECT_EQ(h, h0);
    EXPECT_EQ(x, x0);
    EXPECT_EQ(y, y0);
}
} // namespace
