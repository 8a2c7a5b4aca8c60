// Windows drawn on the Direct3D device, headless, and read back pixel by pixel.
// The message headers come first: their markup names meet a platform macro otherwise.
#include "ui/font_fixture.h"
#include "ui/message_window.h"
#include "ui/list_window.h"
#include "ui/menu_loop.h"
#include "ui/shared_windows.h"
#include "../platform/d3d8_fixture.h"
#include "core/archive.h"
#include "core/chip_pool.h"
#include "core/text_table.h"
#include "core/work_area.h"
#include "core/frame_timer.h"
#include "core/game_state.h"
#include "core/globals.h"
#include "core/input.h"
#include "render/device_mngr.h"
#include "render/state_cache.h"
#include "render/texture_cache.h"
#include "ui/font.h"
#include "ui/window.h"
#include "ui/capture.h"
#include "ui/window_renderer_d3d.h"
#include <cstring>
#include <string>

namespace {

constexpr DWORD BACKDROP = 0xFF000000;
constexpr WORD SKIN_EDGE = 0xF008;   // frame edges and centre: opaque dark blue
constexpr WORD SKIN_CORNER = 0xFF00; // inner 14 x 14 of the corner cells: opaque red
constexpr WORD BAR_TRACK = 0xF0F0;   // scroll-bar track: opaque green
constexpr WORD BAR_THUMB = 0xFFF0;   // scroll-bar thumb: opaque yellow

uint32_t Expand4444(WORD c) {
    auto n = [&](int s) { return (uint32_t)((c >> s) & 15) * 17; };
    return n(12) << 24 | n(8) << 16 | n(4) << 8 | n(0);
}
// src over dst with the source's alpha (dst opaque).
uint32_t Over(uint32_t dst, uint32_t src) {
    const uint32_t a = src >> 24;
    uint32_t out = 0xFF000000;
    for (int s = 0; s < 24; s += 8) {
        const uint32_t d = (dst >> s) & 255, c = (src >> s) & 255;
        out |= ((c * a + d * (255 - a) + 127) / 255) << s;
    }
    return out;
}

class WindowRendererTest : public D3DFixture {
  protected:
    std::vector<WORD> frame, icons;

    void SetUp() override {
        ASSERT_TRUE(Open(640, 480));
        g_pD3DDevice = dev;
        ASSERT_TRUE(InitStateCache(dev));
        g_nScreenWidth = 640;
        g_nScreenHeight = 480;
        g_bAppActive = 1;
        g_FrameTimer.m_dwLastElapsed = 16;
        InitWindowTable();
        InitD3DWindowRenderer();
        // Frame skin: style 1 (texels 48-96) blue, with red inside the four corner cells.
        frame.assign(256 * 256, SKIN_EDGE);
        for (int cy : {0, 32})
            for (int cx : {48, 80})
                for (int y = 1; y < 15; ++y)
                    for (int x = 1; x < 15; ++x)
                        frame[(cy + y) * 256 + cx + x] = SKIN_CORNER;
        icons.assign(256 * 256, 0);
        for (int y = 208; y < 256; ++y)
            for (int x = 0; x < 32; ++x)
                icons[y * 256 + x] = x < 16 ? BAR_THUMB : BAR_TRACK;
        SetWindowSkinImage(WINDOW_SKIN_FRAME, frame.data());
        SetWindowSkinImage(WINDOW_SKIN_ICONS, icons.data());
    }
    void TearDown() override {
        CloseAllWindows();
        SetWindowSkinImage(WINDOW_SKIN_FRAME, nullptr);
        SetWindowSkinImage(WINDOW_SKIN_ICONS, nullptr);
        ReleaseD3DWindowRenderer();
        EXPECT_EQ(g_D3DWindowRenderer.CountTextures(), 0);
        ReleaseStateCache();
        g_pD3DDevice = nullptr;
        g_Font.Release();
        Close();
    }

    // One frame: clear, draw, read back before the present.
    template <class F> std::vector<uint32_t> DrawFrame(F draw) {
        CWindowRenderer& r = WindowRenderer();
        EXPECT_TRUE(r.BeginFrame());
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, BACKDROP, 1.0f, 0);
        r.BeginWindows();
        draw();
        std::vector<uint32_t> px = Read();
        r.EndFrame();
        return px;
    }

    // The text surface of a window as it must appear on screen at (x0, y0): shadow one pixel
    // right and down in black, then the text, over the colour under it. Returns the mismatches.
    int CompareText(const std::vector<uint32_t>& px, const CWindow& w, int x0, int y0,
                    uint32_t under, int* lit) {
        const SWindowSurface& s = *w.m_pTextSurface;
        auto at = [&](int x, int y) -> uint32_t {
            if (x < 0 || y < 0 || x >= w.m_nTextWidth || y >= w.m_nTextHeight) return 0;
            return Expand4444(s.bits[(size_t)y * s.width + x]);
        };
        int bad = 0;
        *lit = 0;
        for (int y = 0; y < w.m_nTextHeight; ++y)
            for (int x = 0; x < w.m_nTextWidth; ++x) {
                uint32_t want = under;
                if (w.m_bTextShadow) want = Over(want, at(x - 1, y - 1) & 0xFF000000);
                want = Over(want, at(x, y));
                if ((at(x, y) >> 24) == 255) ++*lit;
                if (!Near(Pixel(px, x0 + x, y0 + y), want, 3) && ++bad <= 5)
                    ADD_FAILURE() << "text pixel " << x << "," << y << ": "
                                  << Near(Pixel(px, x0 + x, y0 + y), want, 3).message();
            }
        return bad;
    }
};

TEST_F(WindowRendererTest, FramedListWithTextAndScrollBarReadsBackSharp) {
    ASSERT_TRUE(LoadSampleFonts());
    static char* items[] = {(char*)"Sword", (char*)"剣と盾", (char*)"Herb", (char*)"Key",
                            (char*)"Map",   (char*)"F",      (char*)"G",    (char*)"H",
                            (char*)"I",     (char*)"J"};
    CListWindow w;
    SWindowLayout l{100, 80, 5, 20, 10, 0, 0, 0, items, nullptr};
    w.SetLayout(&l);
    AddWindow(&w, 0, 1);
    w.Open(false, false);
    w.m_wFlags = CWND_OPENING | CWND_OPEN | CWND_DIRTY;
    w.m_nCursor = -1; // no highlight over the text
    g_D3DWindowRenderer.m_nUploads = 0;
    auto px = DrawFrame([&] { w.Draw(); });
    ASSERT_NE(w.m_pTextSurface, nullptr);
    EXPECT_EQ(g_D3DWindowRenderer.m_nUploads, 1u) << "one tile, uploaded once";

    // Corners in the skin's corner colour, the edge between them in the edge colour.
    const uint32_t corner = Expand4444(SKIN_CORNER), edge = Expand4444(SKIN_EDGE);
    const int bottom = 80 + w.m_nHeight;
    EXPECT_TRUE(Near(Pixel(px, 104, 84), corner, 3));
    EXPECT_TRUE(Near(Pixel(px, 104, bottom - 5), corner, 3)); // the bar covers the right one
    EXPECT_TRUE(Near(Pixel(px, 100 + w.m_nWidth / 2, 84), edge, 3));
    EXPECT_TRUE(Near(Pixel(px, 99, 84), BACKDROP, 0)) << "nothing left of the frame";
    EXPECT_TRUE(Near(Pixel(px, 104, bottom), BACKDROP, 0)) << "nothing below it";

    // Every text pixel lands on exactly one screen pixel: no half-pixel blur.
    int lit = 0;
    EXPECT_EQ(CompareText(px, w, 116, 96, edge, &lit), 0);
    EXPECT_GT(lit, 100) << "the items were drawn";

    // The scroll bar right of the text: thumb at the top of the track (scroll top 0).
    const int bx = 100 + 16 + w.m_nTextWidth + 8, top = 80 + w.m_nTopMargin;
    EXPECT_TRUE(Near(Pixel(px, bx, top + 16 + 20), Expand4444(BAR_THUMB), 3));
    EXPECT_TRUE(Near(Pixel(px, bx, top + 80), Expand4444(BAR_TRACK), 3));

    // Scrolled to the end the thumb sits at the bottom; only the changed text is uploaded.
    w.m_nScrollTop = 5;
    w.m_wFlags |= CWND_DIRTY;
    px = DrawFrame([&] { w.Draw(); });
    EXPECT_TRUE(Near(Pixel(px, bx, top + 16 + 40 + 20), Expand4444(BAR_THUMB), 3));
    EXPECT_TRUE(Near(Pixel(px, bx, top + 16 + 10), Expand4444(BAR_TRACK), 3));
    EXPECT_EQ(CompareText(px, w, 116, 96, edge, &lit), 0);
    px = DrawFrame([&] { w.Draw(); });
    EXPECT_EQ(g_D3DWindowRenderer.m_nUploads, 2u) << "an unchanged window is not uploaded";
    EXPECT_EQ(CompareText(px, w, 116, 96, edge, &lit), 0);
}

TEST_F(WindowRendererTest, MessageWindowTypesJapaneseAtTwentyMillisecondsACharacter) {
    ASSERT_TRUE(LoadSampleFonts());
    g_FrameTimer.m_dwNow = 100000;
    g_GameState.dwState = 0;
    g_dwButtonTrig = 0;
    CMessageWindow w;
    w.Reset();
    const char* text = "こんにちは、世界。\x02";
    w.PrintMessage(120, 200, 24, 2, text, 20);
    ASSERT_NE(w.m_pTextSurface, nullptr);
    ASSERT_TRUE(IsWindowOpen(&w));
    w.m_wFlags |= CWND_OPEN; // faded in: typing and drawing at full colour
    w.m_fFadeLevel = 255.0f;
    w.m_fFadeFraction = 1.0f;
    w.m_dwColor = WINDOW_WHITE;
    g_FrameTimer.m_dwLastElapsed = 20;
    g_D3DWindowRenderer.m_bRecord = true;
    // The text tile as drawn (the last tile quad: the shadow comes first).
    auto tileAt = [&](int* x, int* y) {
        const SWindowQuad* tile = nullptr;
        for (const SWindowQuad& q : g_D3DWindowRenderer.m_Quads)
            if (q.kind == WTEX_TILE) tile = &q;
        if (!tile) return false;
        *x = (int)(tile->x0 + 0.5f);
        *y = (int)(tile->y0 + 0.5f);
        return true;
    };

    // Screen cells of the characters, found from the tile quad drawn; lit pixels per cell.
    auto cells = [&](const std::vector<uint32_t>& px) {
        std::vector<int> lit;
        int x0, y0;
        if (!tileAt(&x0, &y0)) return lit;
        // Line 1 of the page: glyph cells one advance wide, below the name row.
        const int adv = GetFontAdvance(w.m_Markup.fontSize);
        const int top = MESSAGE_NAME_ROW + w.m_Markup.lineHeights[0] - adv;
        for (int c = 0; c < 9; ++c) {
            int n = 0;
            for (int y = 0; y < adv; ++y)
                for (int x = 0; x < adv; ++x)
                    n += Channel(Pixel(px, x0 + c * adv + x, y0 + top + y), 8) > 0x80;
            lit.push_back(n);
        }
        return lit;
    };
    auto frame = [&] {
        g_D3DWindowRenderer.m_Quads.clear();
        g_FrameTimer.m_dwNow += 20;
        return DrawFrame([&] { DrawAllWindows(); }); // the pass that types and draws
    };
    std::vector<uint32_t> px;
    for (int i = 0; i < 3; ++i)
        px = frame();
    ASSERT_GE(w.m_Markup.charCount, 3);
    const int shown = w.m_Markup.charCount;
    ASSERT_LT(shown, 9);
    std::vector<int> lit = cells(px);
    ASSERT_EQ(lit.size(), 9u);
    for (int c = 0; c < 9; ++c) {
        if (c < shown)
            EXPECT_GT(lit[c], 0) << "typed character " << c;
        else
            EXPECT_EQ(lit[c], 0) << "untyped character " << c;
    }
    int count = 0, tx = 0, ty = 0;
    ASSERT_TRUE(tileAt(&tx, &ty));
    EXPECT_EQ(CompareText(px, w, tx, ty, BACKDROP, &count), 0);

    for (int i = 0; i < 20 && !(w.GetMessageFlags() & MSGF_WAIT); ++i)
        px = frame();
    ASSERT_TRUE(w.GetMessageFlags() & MSGF_WAIT) << "the page waits";
    EXPECT_EQ(w.m_Markup.charCount, 9);
    lit = cells(px);
    for (int c = 0; c < 9; ++c)
        EXPECT_GT(lit[c], 0) << "character " << c;
    g_D3DWindowRenderer.m_bRecord = false;
}

TEST_F(WindowRendererTest, LostDeviceDrawsNothingAndTheTilesSurviveTheReset) {
    CWindow w;
    SWindowLayout l{50, 50, 1, 8, 1, 0, 0, 0, nullptr, nullptr};
    w.SetLayout(&l);
    w.m_wFlags = CWND_OPENING | CWND_OPEN;
    ASSERT_TRUE(w.CreateSurface());
    w.LockSurface()[3 * w.m_nLockPitch + 5] = 0xFFFF;
    w.UnlockSurface();
    w.m_bTextShadow = 0;
    auto px = DrawFrame([&] { w.Draw(); });
    EXPECT_TRUE(Near(Pixel(px, 66 + 5, 66 + 3), 0xFFFFFFFF, 0));

    D3D8ForceDeviceLost(dev, true);
    EXPECT_FALSE(WindowRenderer().BeginFrame());
    WindowRenderer().EndFrame(); // no scene is open: nothing to end
    ASSERT_EQ(dev->Reset(&pp), D3D_OK);
    ASSERT_TRUE(InitStateCache(dev));
    px = DrawFrame([&] { w.Draw(); });
    EXPECT_TRUE(Near(Pixel(px, 66 + 5, 66 + 3), 0xFFFFFFFF, 0)) << "managed tiles keep their text";
    w.ReleaseSurface();
}

// An 8 x 8 opaque green A4R4G4B4 texture (null when it can't be made).
static IDirect3DTexture8* GreenTexture(IDirect3DDevice8* dev) {
    IDirect3DTexture8* a = nullptr;
    if (FAILED(dev->CreateTexture(8, 8, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, &a)))
        return nullptr;
    const std::vector<WORD> green(64, 0xF0F0);
    D3DLOCKED_RECT lr;
    if (FAILED(a->LockRect(0, &lr, nullptr, 0))) {
        a->Release();
        return nullptr;
    }
    for (int y = 0; y < 8; ++y)
        std::memcpy((BYTE*)lr.pBits + y * lr.Pitch, &green[y * 8], 16);
    a->UnlockRect(0);
    return a;
}

TEST_F(WindowRendererTest, TextureBoundThroughTheCacheAfterAWindowStillDraws) {
    InitTextureCache();
    IDirect3DTexture8* a = GreenTexture(dev);
    ASSERT_NE(a, nullptr);

    CWindow w;
    SWindowLayout l{50, 50, 1, 8, 1, 0, 0, 0, nullptr, nullptr};
    w.SetLayout(&l);
    w.m_wFlags = CWND_OPENING | CWND_OPEN;
    ASSERT_TRUE(w.CreateSurface());
    auto px = DrawFrame([&] {
        g_TextureMngr.SetTexture(0, a);
        w.Draw(); // binds its tile and frame, then leaves stage 0 empty
        g_TextureMngr.SetTexture(0, a);
        Quad(300, 300, 310, 310, 0xFFFFFFFF);
    });
    EXPECT_TRUE(Near(Pixel(px, 305, 305), Expand4444(0xF0F0), 3)) << "A's texels";
    g_TextureMngr.ForgetStageTextures();
    a->Release();
    w.ReleaseSurface();
}

// A window pass that ends on an untextured quad (a highlight) hands the device back textured:
// the 2D drawing after the windows, the mouse pointer among it, takes its texels.
TEST_F(WindowRendererTest, WindowsLeaveStageZeroTextured) {
    InitTextureCache();
    IDirect3DTexture8* a = GreenTexture(dev);
    ASSERT_NE(a, nullptr);
    struct CHighlightLast : CWindow {
        void Draw() override {
            SWindowQuad q;
            q.x0 = q.y0 = 20;
            q.x1 = q.y1 = 40;
            for (DWORD& c : q.colour)
                c = 0xFFFF0000;
            WindowRenderer().DrawQuad(q);
        }
    } w;
    w.m_wFlags = CWND_OPENING | CWND_OPEN;
    AddWindow(&w, 0, 1);
    auto px = DrawFrame([&] {
        DrawAllWindows();
        g_TextureMngr.SetTexture(0, a);
        Quad(300, 300, 310, 310, 0xFFFFFFFF);
    });
    EXPECT_TRUE(Near(Pixel(px, 30, 30), 0xFFFF0000, 3)) << "the highlight was drawn";
    EXPECT_TRUE(Near(Pixel(px, 305, 305), Expand4444(0xF0F0), 3)) << "A's texels, not white";
    RemoveWindow(&w);
    g_TextureMngr.ForgetStageTextures();
    a->Release();
}

TEST_F(WindowRendererTest, ForeignHandlesAreIgnored) {
    WORD junk[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    int notATile = 0;
    void* face = WindowRenderer().CreateFaceTexture();
    ASSERT_NE(face, nullptr);
    WindowRenderer().UploadTile(&notATile, junk, 2, 2, 2);
    WindowRenderer().UploadTile(face, junk, 2, 2, 2); // a face is not a tile
    WindowRenderer().ReleaseTile(face);
    WindowRenderer().ReleaseTile(&notATile);
    EXPECT_EQ(g_D3DWindowRenderer.m_nUploads, 0u);
    EXPECT_EQ(g_D3DWindowRenderer.CountTextures(), 1);
    WindowRenderer().ReleaseFaceTexture(face);
    EXPECT_EQ(g_D3DWindowRenderer.CountTextures(), 0);
}

} // namespace

namespace {

// A message with a face and item marks on the sample data: the face's picture left of the text,
// the quartz's icon and name where byte 0x1F puts them, and the icon of "#601M" (an id past 255).
struct MessageMarks : WindowRendererTest {
    std::vector<BYTE> header, temp;
    void SetUp() override {
        WindowRendererTest::SetUp();
        ASSERT_TRUE(LoadSampleFonts());
        ASSERT_TRUE(AllocWorkAreas());
        header.assign(LIB_HEADER_AREA_SIZE, 0);
        temp.assign(LIB_TEMP_BUFF_SIZE, 0);
        OpenSampleGameArchives(header.data(), temp.data());
        ASSERT_TRUE(LoadTextTable());
        InitFaceCache();
        for (int y = 0; y < 16; ++y) // icon 89, the quartz of no element: opaque magenta
            for (int x = 0; x < 16; ++x)
                icons[(80 + y) * 256 + 144 + x] = 0xFF0F;
    }
    void TearDown() override {
        ReleaseTextTables();
        ReleaseArchives();
        FreeWorkAreas();
        WindowRendererTest::TearDown();
    }
    std::vector<uint32_t> Show(CMessageWindow& w, const char* text) {
        g_FrameTimer.m_dwNow = 100000;
        g_GameState.dwState = 0;
        g_dwButtonTrig = 0;
        w.Reset();
        w.PrintMessage(100, 150, 30, 2, text, 0);
        w.m_wFlags |= CWND_OPEN;
        w.m_fFadeLevel = 255.0f;
        w.m_fFadeFraction = 1.0f;
        w.m_dwColor = WINDOW_WHITE;
        std::vector<uint32_t> px;
        g_D3DWindowRenderer.m_bRecord = true;
        for (int i = 0; i < 4; ++i) {
            g_D3DWindowRenderer.m_Quads.clear();
            g_FrameTimer.m_dwNow += 20;
            px = DrawFrame([&] { DrawAllWindows(); });
        }
        g_D3DWindowRenderer.m_bRecord = false;
        face = {};
        for (const SWindowQuad& q : g_D3DWindowRenderer.m_Quads)
            if (q.kind == WTEX_FACE) face = q;
        return px;
    }
    SWindowQuad face{};
};

TEST_F(MessageMarks, FaceAndItemMarksInAMessage) {
    ASSERT_NE(GetFaceData(1), nullptr);
    CMessageWindow w;
    const std::vector<uint32_t> px = Show(w, "#1F\x1F\x58\x02 #601M\x02");
    ASSERT_TRUE(w.GetMessageFlags() & MSGF_WAIT);
    // The text surface: two quartz icons, and the name in colour 2 between them.
    const SWindowSurface& s = *w.m_pTextSurface;
    int magenta = 0, nameLit = 0;
    const int adv = GetFontAdvance(2);
    for (int y = 0; y < w.m_nTextHeight; ++y)
        for (int x = 0; x < w.m_nTextWidth; ++x) {
            const WORD p = s.bits[(size_t)y * s.width + x];
            magenta += p == 0xFF0F;
            nameLit += x >= 16 && x < 16 + 3 * adv && y >= MESSAGE_NAME_ROW && (p >> 12) == 15 &&
                       p != 0xFF0F;
        }
    EXPECT_EQ(magenta, 2 * 16 * 16) << "the icons of 0x1F 600 and of #601M";
    EXPECT_GT(nameLit, 40) << "the quartz's name after its icon";

    // The same window with a face the list does not hold: its quad is clear, so what the first
    // frame shows in the face's place is the face.
    ASSERT_EQ(face.kind, WTEX_FACE) << "a face quad";
    const int fx = (int)face.x0, fy = (int)face.y0;
    EXPECT_EQ((int)(face.x1 - face.x0), 96);
    CloseAllWindows();
    CMessageWindow other;
    const std::vector<uint32_t> none = Show(other, "#90F\x1F\x58\x02 #601M\x02");
    int differ = 0, lit = 0;
    for (int y = fy + 4; y < fy + 124; ++y)
        for (int x = fx + 4; x < fx + 92; ++x) {
            differ += !Near(Pixel(px, x, y), Pixel(none, x, y), 8);
            lit += (Pixel(px, x, y) & 0xFFFFFF) != 0;
        }
    EXPECT_GT(differ, 2000) << "the face's picture";
    EXPECT_GT(lit, 2000);
}

} // namespace

namespace {

// The menus' background: the last captured frame (its screen-sized corner) tinted 0xFF787F9C,
// a black screen while nothing is captured; a modal frame's states before its windows.
TEST_F(WindowRendererTest, MenuBackgroundIsTheCaptureTinted) {
    IDirect3DTexture8* capture = nullptr;
    ASSERT_EQ(dev->CreateTexture(1024, 512, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &capture),
              D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(capture->LockRect(0, &lr, nullptr, 0), D3D_OK);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 1024; ++x) // white left of x 320, grey right of it, red past the screen
            reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch)[x] =
                x >= 640 || y >= 480 ? 0xFFFF0000
                : x < 320            ? 0xFFFFFFFF
                                     : 0xFF808080;
    capture->UnlockRect(0);

    CWindow back;
    back.m_pfnBackground = DrawScreenFill;
    std::vector<uint32_t> px = DrawFrame([&] { back.m_pfnBackground(&back); });
    EXPECT_TRUE(Near(Pixel(px, 100, 100), 0x000000)) << "nothing captured yet";

    const SCaptureWork saved = g_CaptureWork;
    g_CaptureWork.pTexture = capture;
    g_CaptureWork.nWidth = 1024;
    g_CaptureWork.nHeight = 512;
    px = DrawFrame([&] { back.m_pfnBackground(&back); });
    for (auto [x, y] : {std::pair{0, 0}, {319, 240}, {100, 479}})
        EXPECT_TRUE(Near(Pixel(px, x, y), 0x787F9C, 3)) << x << "," << y;
    for (auto [x, y] : {std::pair{320, 0}, {639, 479}})
        EXPECT_TRUE(Near(Pixel(px, x, y), 0x3C3F4E, 3)) << x << "," << y;
    g_CaptureWork = saved;
    capture->Release();

    // The states a modal frame's windows are drawn with: render mode 34 (alpha test on at 8,
    // no depth test), lighting off, blending on.
    struct CProbe : CWindow {
        DWORD alphaTest = 0, ref = 0, z = 1, lighting = 1, blend = 0;
        void Tick() override {
            g_pD3DDevice->GetRenderState(D3DRS_ALPHATESTENABLE, &alphaTest);
            g_pD3DDevice->GetRenderState(D3DRS_ALPHAREF, &ref);
            g_pD3DDevice->GetRenderState(D3DRS_ZENABLE, &z);
            g_pD3DDevice->GetRenderState(D3DRS_LIGHTING, &lighting);
            g_pD3DDevice->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
        }
    } probe;
    AddWindow(&probe, 1, 0);
    probe.m_wFlags = CWND_OPEN;
    DrawMenuScreen(&back);
    EXPECT_EQ(probe.alphaTest, (DWORD)TRUE);
    EXPECT_EQ(probe.ref, 8u);
    EXPECT_EQ(probe.z, (DWORD)FALSE);
    EXPECT_EQ(probe.lighting, (DWORD)FALSE);
    EXPECT_EQ(probe.blend, (DWORD)TRUE);
    RemoveWindow(&probe);
}

} // namespace
