// The message headers come first: their markup names meet a platform macro otherwise.
#include "ui/system_message.h"
#include "window_fixture.h"
#include "../platform/d3d8_fixture.h"
#include "core/common.h"
#include "core/game_state.h"
#include "core/input.h"
#include "platform/win32.h"
#include "render/device_mngr.h"
#include "render/state_cache.h"
#include "render/texture_cache.h"
#include "ui/shared_windows.h"
#include "ui/window_renderer_d3d.h"
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int VK_DECIDE = 0x20; // space: BTN_DECIDE in the default key table

// Counts the frames of the modal loop and the backgrounds drawn behind them.
struct CFrameSpy : CWindowRenderer {
    int frames = 0, captures = 0, inactiveFrames = 0;
    void DrawCapture(DWORD) override { ++captures; }
    void EndFrame() override {
        ++frames;
        if (!g_bAppActive) ++inactiveFrames;
    }
};

// The key callback is a plain function without a context argument, so it reaches the current
// test's spy through this pointer. SetUp sets it and TearDown clears it.
CFrameSpy* s_pSpy = nullptr;
int s_nPressAtFrame = -1; // the decide key is down from this frame on (-1: never)

// Answers in place of GetAsyncKeyState, whose top bit 0x8000 means "down now". With
// s_nPressAtFrame at 3 the key reads as up until three frames have ended, then as down. The spy is
// looked at only after the test for a scripted press.
SHORT ScriptedKeys(int vk) {
    const bool down = vk == VK_DECIDE && s_nPressAtFrame >= 0 && s_pSpy->frames >= s_nPressAtFrame;
    return down ? SHORT(0x8000) : SHORT(0);
}

class SystemMessageTest : public WindowTest {
  protected:
    CFrameSpy spy;
    // Copied when the fixture is constructed, before SetUp swaps the key reader, so that TearDown
    // can put the real one back.
    SInputPlatform savedPlatform = g_InputPlatform;

    void SetUp() override {
        WindowTest::SetUp();
        spy.m_bRecord = true;
        // Has to follow WindowTest::SetUp, which installs its own renderer and would displace the
        // spy.
        SetWindowRenderer(&spy);
        s_pSpy = &spy;
        s_nPressAtFrame = -1;
        InitInputState();
        g_InputPlatform.pfnGetAsyncKeyState = ScriptedKeys;
        g_GameState.dwState = 0;
        g_GameState.dwInputLock = 0;
        g_SystemMessage.Reset();
        g_FrameTimer.Resume(0);
        g_FrameTimer.m_dwLastElapsed = 16; // the fades of the frames the tests run by hand
    }
    void TearDown() override {
        g_SystemMessage.Reset();
        g_InputPlatform = savedPlatform;
        // The inactive test clears this flag; setting it here keeps later tests active even if
        // that one stops halfway.
        g_bAppActive = 1;
        s_pSpy = nullptr;
        WindowTest::TearDown();
    }
    // Frames of the window update and draw until the box is open (or gone).
    static void FadeIn() {
        // The limit turns a box that fails to open into a test failure instead of an endless loop.
        // The clock moves by the same 16 ms that m_dwLastElapsed holds.
        for (int i = 0; i < 200 && !(g_SystemMessage.m_wFlags & CWND_OPEN); ++i) {
            g_FrameTimer.m_dwNow += 16;
            UpdateAllWindows();
            DrawAllWindows();
        }
        // An ASSERT returns from this helper only, so the calling test still runs on after a
        // failure here.
        ASSERT_TRUE(g_SystemMessage.m_wFlags & CWND_OPEN);
    }
    std::vector<SWindowQuad> Quads(BYTE kind) const {
        std::vector<SWindowQuad> out;
        for (const SWindowQuad& q : spy.m_Quads)
            if (q.kind == kind) out.push_back(q);
        return out;
    }
};

} // namespace

TEST_F(SystemMessageTest, PrintfOpensCentredTypedAtOnceAndClosesOnAPress) {
    SystemMessagePrintf("アイテムを%d個手に入れた。", 3);
    CSystemMessageWindow& box = g_SystemMessage;
    ASSERT_TRUE(IsSystemMessageOpen());
    EXPECT_TRUE(IsWindowOpen(&box));
    EXPECT_EQ(box.GetLayer(), 1);
    // 320 and 240 are the middle of the 640 x 480 screen, from which half the box's size is taken
    // off.
    EXPECT_EQ(box.m_fX, (float)(320 - box.m_nWidth / 2));
    EXPECT_EQ(box.m_fY, (float)(240 - box.m_nHeight / 2));
    EXPECT_TRUE(box.m_wFlags & CWND_GLIDE) << "the pointer glides to the box";
    EXPECT_EQ(box.m_Printer.GetColor(), SYSTEM_MESSAGE_COLOR);

    g_dwButtonTrig = 0;
    DrawAllWindows(); // one print step types the whole text
    EXPECT_TRUE(box.GetMessageFlags() & MSGF_DONE);
    // Five characters before the number, the digit 3 and seven after it make 13: the count is of
    // characters, not bytes.
    EXPECT_EQ(box.m_Markup.charCount, 13);
    EXPECT_FALSE(UpdateSystemMessage());
    g_dwButtonTrig = BTN_UP | BTN_SHIFT; // not a decide or cancel button
    EXPECT_FALSE(UpdateSystemMessage());
    EXPECT_FALSE(box.m_wFlags & CWND_CLOSING);

    // No update pass has run since the box was opened, so the press does not have to wait for one.
    g_dwButtonTrig = BTN_CANCEL;
    EXPECT_TRUE(UpdateSystemMessage());
    EXPECT_TRUE(box.m_wFlags & CWND_CLOSING);
    g_dwButtonTrig = 0;
    for (int i = 0; i < 200 && IsWindowOpen(&box); ++i) {
        g_FrameTimer.m_dwNow += 16;
        UpdateAllWindows();
        DrawAllWindows();
    }
    EXPECT_FALSE(IsWindowOpen(&box)) << "the fade-out ends and the box leaves the table";
    EXPECT_FALSE(IsSystemMessageOpen());
    EXPECT_TRUE(UpdateSystemMessage()) << "true when the box is not open";
}

TEST_F(SystemMessageTest, CloseMessageWindowsClosesTheBoxToo) {
    SystemMessagePrintf("%s", "閉じる");
    FadeIn();
    CloseMessageWindows();
    EXPECT_TRUE(g_SystemMessage.m_wFlags & CWND_CLOSING);
    CloseSystemMessage(); // closing again changes nothing
    EXPECT_TRUE(IsSystemMessageOpen()) << "open until its fade-out has ended";
}

TEST_F(SystemMessageTest, ModalBoxEndsAtThePressAndCentresOnlyTheAxesAskedFor) {
    InitSharedWindows(); // g_SystemWindow's background: the tinted capture
    // Static because a lambda stored in a plain function pointer can't capture, yet may still use
    // a static local.
    static int backgrounds = 0;
    CWindow menu;
    menu.m_pfnBackground = [](CWindow*) { ++backgrounds; };
    struct {
        int x, y;
        CWindow* background;
    } cases[] = {{-1, 100, nullptr}, {-1, -1, &menu}, {10, 470, nullptr}};
    // A coordinate of -1 asks for centring on that axis alone: {-1, 100} centres x and keeps y at
    // 100.
    for (const auto& c : cases) {
        spy.frames = spy.captures = backgrounds = 0;
        s_nPressAtFrame = 3;
        // The page wait is never passed: the press ends the box while its text is unfinished.
        SystemMessageBox("はい\x02いいえ", c.background, c.x, c.y);
        const CSystemMessageWindow& box = g_SystemMessage;
        // The key reads as down once three frames have ended, and the pass that sees it leaves
        // before a fourth is drawn.
        EXPECT_EQ(spy.frames, 3) << c.x << "," << c.y;
        EXPECT_FALSE(box.GetMessageFlags() & MSGF_DONE);
        EXPECT_TRUE(box.m_wFlags & CWND_CLOSING) << "returns while the box fades out";
        EXPECT_TRUE(IsWindowOpen(&box));
        EXPECT_EQ(box.m_fX, c.x == -1 ? (float)(320 - box.m_nWidth / 2) : (float)c.x);
        EXPECT_EQ(box.m_fY, c.y == -1 ? (float)(240 - box.m_nHeight / 2) : (float)c.y)
            << "set as given, not kept on screen";
        // Without a background window the box falls back on g_SystemWindow's, which reaches
        // DrawCapture once a frame; with one, that window's own callback runs instead.
        EXPECT_EQ(spy.captures, c.background ? 0 : 3) << "the system window's tinted capture";
        EXPECT_EQ(backgrounds, c.background ? 3 : 0);
        s_nPressAtFrame = -1;
        // The box is still fading out at this point, so it is reset before the next case opens it
        // again.
        g_SystemMessage.Reset();
    }
}

TEST_F(SystemMessageTest, InactiveModalBoxNeitherTakesInputNorDraws) {
    // A window in the table sees every pass of the loop (the timer updates the windows).
    struct CPassSpy : CWindowBase {
        int passes = 0, heldTouched = 0, paused = 0;
        void Update() override {
            ++passes;
            // The test puts this odd value in g_dwButtonHold beforehand; an input read would
            // overwrite it, so any other value seen here means that input was read.
            if (g_dwButtonHold != 0xDEAD0000u) ++heldTouched;
            // The first pass is left out of the count, so passes 2, 3 and 4 give the 3 expected
            // below.
            if (passes > 1 && g_FrameTimer.m_bPaused) ++paused;
            // Becoming active inside the fourth update lets the same pass read the held key and
            // end the loop, so there is no fifth pass and no frame is drawn.
            if (passes == 4) g_bAppActive = 1;
        }
        void Tick() override {}
    } pass;
    AddWindow(&pass, 0, 0);
    g_bAppActive = 0;
    g_dwButtonHold = 0xDEAD0000u;
    // Frame 0 makes the key down from the first read. A later frame would not be reached, since
    // the inactive loop ends no frames and the count stays at 0.
    s_nPressAtFrame = 0; // held all along
    SystemMessageBox("待機中", nullptr, -1, -1);
    EXPECT_EQ(pass.passes, 4) << "the first active pass takes the press";
    EXPECT_EQ(pass.heldTouched, 0) << "no input read while inactive";
    EXPECT_EQ(pass.paused, 3) << "the timer pauses while inactive";
    EXPECT_EQ(spy.frames, 0);
    EXPECT_EQ(spy.inactiveFrames, 0);
    EXPECT_EQ(g_dwButtonHold & BTN_DECIDE, BTN_DECIDE);
    EXPECT_TRUE(g_SystemMessage.m_wFlags & CWND_CLOSING);
    // The probe is a local object, so it must leave the window table before this scope ends and
    // TearDown walks the table.
    RemoveWindow(&pass);
}

TEST_F(SystemMessageTest, QuitRequestUnwindsTheModalBox) {
    // Puts WM_QUIT in this thread's message queue. No key press is scripted, so the exception is
    // the way out of the modal loop.
    PostQuitMessage(0);
    int thrown = 0;
    try {
        SystemMessageBox("終了", nullptr, -1, -1);
    } catch (int e) {
        thrown = e;
    }
    EXPECT_EQ(thrown, THROW_ABORT_PROGRAM);
}

TEST_F(SystemMessageTest, ControlByte18HidesTheWaitMarker) {
    auto markers = [&](const char* text) {
        SystemMessagePrintf("%s", text);
        FadeIn();
        // Clearing after the fade-in limits the count to the quads of a single frame.
        spy.m_Quads.clear();
        DrawAllWindows();
        int n = 0;
        const float y = g_SystemMessage.m_fY + g_SystemMessage.m_nHeight - 32;
        // The marker is recognised by its place in the icon sheet, texel (240, 32) of 256 x 256,
        // as other skin quads are drawn in the same frame.
        for (const SWindowQuad& q : Quads(WTEX_SKIN))
            if (q.index == WINDOW_SKIN_ICONS && q.u0 == 240.0f / 256 && q.v0 == 32.0f / 256) {
                EXPECT_EQ(q.y0, y + g_SystemMessage.m_nBlinkPhase); // the marker bobs
                EXPECT_EQ(q.x0, g_SystemMessage.m_fX + g_SystemMessage.m_nWidth / 2 - 8);
                ++n;
            }
        g_SystemMessage.Reset();
        return n;
    };
    EXPECT_EQ(markers("お知らせ"), 1);
    EXPECT_EQ(markers("お知\x18らせ"), 0);
}

TEST_F(SystemMessageTest, IconsAreDrawnScaledInTheWindowColourAndAFifthIsDropped) {
    // Twice the 640 x 480 layout in both directions, hence the factor 2 in the positions expected
    // below.
    g_nScreenWidth = 1280;
    g_nScreenHeight = 960;
    // Only the addresses of these integers matter: they are compared as texture pointers and must
    // not reach a real device.
    int dummy[7];
    auto fake = [&](int i) { return reinterpret_cast<IDirect3DTexture8*>(&dummy[i]); };
    IDirect3DTexture8* tex[5] = {fake(0), fake(1), fake(2), fake(3), fake(4)};
    SystemMessagePrintf("%s", "アイコン");
    for (int i = 0; i < 5; ++i)
        AddSystemMessageIcon(&tex[i], int16_t(10 + 20 * i), 8, int16_t(26 + 20 * i), 24, 0.25f,
                             0.0f, 0.5f, 0.125f);
    CSystemMessageWindow& box = g_SystemMessage;
    int used = 0;
    for (const SSystemMessageIcon& icon : box.m_aIcon) {
        used += icon.used;
        EXPECT_NE(icon.texture, &tex[4]);
    }
    EXPECT_EQ(used, 4);

    FadeIn();
    tex[0] = fake(5); // the variable is read when drawn
    tex[2] = nullptr; // nothing to draw for it
    spy.m_Quads.clear();
    DrawAllWindows();
    const std::vector<SWindowQuad> q = Quads(WTEX_TEXTURE);
    ASSERT_EQ(q.size(), 3u);
    // Icon 2 is missing because its variable is now null, and icon 4 because the box holds four.
    const int drawn[3] = {0, 1, 3};
    for (int k = 0; k < 3; ++k) {
        const int i = drawn[k];
        EXPECT_EQ(q[k].texture, i == 0 ? fake(5) : tex[i]);
        EXPECT_EQ(q[k].x0, 2 * (box.m_fX + 10 + 20 * i));
        EXPECT_EQ(q[k].x1, 2 * (box.m_fX + 26 + 20 * i));
        EXPECT_EQ(q[k].y0, 2 * (box.m_fY + 8));
        EXPECT_EQ(q[k].y1, 2 * (box.m_fY + 24));
        EXPECT_EQ(q[k].u0, 0.25f);
        EXPECT_EQ(q[k].v1, 0.125f);
        for (DWORD c : q[k].colour)
            EXPECT_EQ(c, box.m_dwColor);
    }

    box.Release();
    for (const SSystemMessageIcon& icon : box.m_aIcon)
        EXPECT_EQ(icon.used, 0);
    // An icon added before the text is lost when the text is set, so callers add icons after
    // SystemMessagePrintf.
    AddSystemMessageIcon(&tex[1], 0, 0, 16, 16, 0, 0, 1, 1);
    SystemMessagePrintf("次"); // a new text starts without icons
    for (const SSystemMessageIcon& icon : box.m_aIcon)
        EXPECT_EQ(icon.used, 0);
}

TEST_F(SystemMessageTest, LongFormattedTextIsCutBeforeTheElementAtTheCut) {
    // At most 255 bytes fit before the terminator, and a character or command is kept whole or
    // dropped whole. 254 + 2 bytes would need 256, so 254 stay; 253 + 2 make exactly 255 and stay.
    const std::string a254(254, 'A'), a253(253, 'A'), a251(251, 'A'), a250(250, 'A');
    struct {
        std::string text;
        size_t kept;
    } cases[] = {
        {a254 + "あ", 254},           // a character across the cut
        {a253 + "あ", 255},           // a character ending at the cut
        {a254 + "#12C", 254},         // a command across the cut
        {a251 + "#12CB", 255},        // a command ending at the cut
        {a251 + "#123456", 251},      // digits up to the cut, no letter inside it
        {a254 + "\x07\x03Z", 254},    // colour byte and its parameter
        {a253 + "\x1F\x05\x01", 253}, // item byte and its two parameters
        {a250 + "#Rルビ#", 250},      // a ruby closed beyond the cut
        {std::string(400, 'B'), 255}, // plain text
        {"短い%文", 7},               // data text as an argument stays as it is
    };
    for (const auto& c : cases) {
        struct {
            char box[SYSTEM_MESSAGE_TEXT_SIZE];
            char guard[8];
        } out;
        // The known fill lets the guard bytes right behind the buffer reveal a write past its end.
        std::memset(&out, 0x55, sizeof out);
        EXPECT_EQ(FormatSystemMessageText(out.box, "%s", c.text.c_str()), c.kept);
        EXPECT_EQ(std::string(out.box), c.text.substr(0, c.kept)) << c.text.substr(240);
        for (char g : out.guard)
            EXPECT_EQ(g, 0x55) << "written past the buffer";
    }

    // Japanese text with a number, far longer than the box: the box shows it up to a whole
    // character, its own 256 bytes hold no lead byte without its trail.
    std::string jp;
    for (int i = 0; i < 100; ++i)
        jp += "日本語";
    char out[SYSTEM_MESSAGE_TEXT_SIZE];
    const size_t n = FormatSystemMessageText(out, "%d:%s", 7, jp.c_str());
    // "7:" takes 2 bytes and 126 two-byte characters take 252, which makes 254. One more character
    // would end at 256, over the limit of 255.
    EXPECT_EQ(n, 254u);
    size_t i = 2; // "7:"
    // A lead byte left alone at the end would carry the step to n + 1, and the comparison after
    // the loop would fail.
    while (i < n)
        i += IsFontLeadByte(BYTE(out[i])) ? 2 : 1;
    EXPECT_EQ(i, n) << "no lead byte without its trail";
    EXPECT_EQ(std::memcmp(out, ("7:" + jp).data(), n), 0);
    SystemMessagePrintf("%d:%s", 7, jp.c_str());
    EXPECT_STREQ(g_SystemMessage.m_szText, out);
}

// ---- On the device ----

namespace {

class SystemMessageDeviceTest : public D3DFixture {
  protected:
    void SetUp() override {
        ASSERT_TRUE(Open(800, 600));
        g_pD3DDevice = dev;
        ASSERT_TRUE(InitStateCache(dev));
        g_nScreenWidth = 800;
        g_nScreenHeight = 600;
        g_bAppActive = 1;
        InitWindowTable();
        InitD3DWindowRenderer();
        for (int i = 0; i < WINDOW_SKIN_COUNT; ++i)
            SetWindowSkinImage(i, nullptr); // only the icon reaches the screen
        g_SystemMessage.Reset();
    }
    void TearDown() override {
        g_SystemMessage.Reset();
        CloseAllWindows();
        // Windows go first, then the remembered stage textures, then the renderer, so that the
        // texture count can be checked at 0 while the device still exists.
        g_TextureMngr.ForgetStageTextures();
        ReleaseD3DWindowRenderer();
        EXPECT_EQ(g_D3DWindowRenderer.CountTextures(), 0);
        ReleaseStateCache();
        g_pD3DDevice = nullptr;
        g_nScreenWidth = 640;
        g_nScreenHeight = 480;
        Close();
    }
};

} // namespace

TEST_F(SystemMessageDeviceTest, IconLandsOnTheScaledPixels) {
    IDirect3DTexture8* tex = nullptr;
    ASSERT_EQ(dev->CreateTexture(8, 8, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, &tex), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
    // Rows are found through lr.Pitch, which may be larger than the 16 bytes that eight texels
    // take.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            reinterpret_cast<WORD*>((BYTE*)lr.pBits + y * lr.Pitch)[x] = 0xF0F0; // opaque green
    tex->UnlockRect(0);

    SystemMessagePrintf("%s", "icon");
    CSystemMessageWindow& box = g_SystemMessage;
    box.Place(96, 80);
    // Open flag and white colour are set by hand in place of a fade-in, so the icon is drawn at
    // full strength.
    box.m_wFlags |= CWND_OPEN;
    box.m_dwColor = WINDOW_WHITE;
    AddSystemMessageIcon(&tex, 20, 10, 60, 30, 0, 0, 1, 1);

    // Virtual (116, 90)-(156, 110) is screen (145, 112.5)-(195, 137.5) at 800 x 600.
    CWindowRenderer& r = WindowRenderer();
    ASSERT_TRUE(r.BeginFrame());
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    r.BeginWindows();
    box.DrawFrame();
    // The pixels are read before EndFrame, as the back buffer need not keep its contents after the
    // present.
    const std::vector<uint32_t> px = Read();
    r.EndFrame();
    const uint32_t green = 0xFF00FF00;
    // The points lie just inside the icon's edges and stay clear of the rows that 112.5 and 137.5
    // cut in half.
    for (int x : {146, 170, 193})
        for (int y : {114, 125, 136})
            EXPECT_TRUE(Near(Pixel(px, x, y), green, 3)) << x << "," << y;
    // Four points lie just outside the edges. The last, (120, 92), would be green if the icon were
    // drawn at its virtual position without the scaling by 1.25.
    for (auto [x, y] : {std::pair{142, 125}, {197, 125}, {170, 110}, {170, 140}, {120, 92}})
        EXPECT_TRUE(Near(Pixel(px, x, y), 0xFF000000, 0)) << x << "," << y;

    // The box holds the address of the local tex and the stage cache may still name the texture,
    // so both let go before the release.
    box.Reset();
    g_TextureMngr.ForgetStageTextures();
    tex->Release();
}
