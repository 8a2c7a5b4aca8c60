/*
 * Checks that the loading screen draws on time, shows the right picture and keeps Direct3D calls
 * on one thread. Three fixtures build up to real loading: one swaps in fake textures, the next
 * reads the sample archives, and the last adds sound, fonts and file hooks that move the clock.
 * Time comes from a replaceable clock function, so a test steps it, calls the progress hook and
 * compares the frame count before and after. State shared with the callbacks is static, and set-up
 * and tear-down keep the global device pointer and the screen's textures in step.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/entry.h"
#include "core/loading_screen.h"
#include "core/sound_effect.h"
#include "core/sound_env.h"
#include "core/text_table.h"
#include "core/archive.h"
#include "core/work_area.h"
#include "platform/dsound.h"
#include "ui/font.h"
#include "platform/win32.h"
#include "render/device_mngr.h"
#include "render/draw_fixture.h"
#include "core/resources.h"
#include "render/device_fixture.h"
#include "resource_writer.h"

namespace {

// Fake texture services: a solid picture per name, a white system texture.
struct LoadingScreen : DrawFixture {
    // The service functions below are static and have no fixture object, so the device and the
    // counters they use are static too. SetUp sets them again for each test.
    static inline IDirect3DDevice8* s_dev = nullptr;
    static inline int s_loads = 0, s_frees = 0;
    static inline IDirect3DTexture8* s_system = nullptr;
    static inline std::string s_lastName;

    // Returns a one-level texture filled with one colour, or null when creation fails. The caller
    // owns the reference.
    static IDirect3DTexture8* Solid(DWORD argb) {
        IDirect3DTexture8* t = nullptr;
        if (FAILED(s_dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t)))
            return nullptr;
        D3DLOCKED_RECT lr;
        t->LockRect(0, &lr, nullptr, 0);
        // Rows are stepped by Pitch in bytes, since a locked row may be longer than the 16 bytes
        // of its four texels.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch)[x] = argb;
        t->UnlockRect(0);
        return t;
    }
    // Counts the call even when creation fails. On success the caller holds the only reference and
    // gives it back through Free.
    static bool Load(const char* name, IDirect3DTexture8** out) {
        ++s_loads;
        s_lastName = name;
        *out = Solid(0xFF0000FF);
        return *out != nullptr;
    }
    // Needs a non-null texture, and clears the caller's pointer so that it cannot be released
    // twice.
    static void Free(IDirect3DTexture8** t) {
        ++s_frees;
        (*t)->Release();
        *t = nullptr;
    }
    // Lends the texture without adding a reference; the fixture releases it in TearDown.
    static IDirect3DTexture8* System() { return s_system; }

    void SetUp() override {
        DrawFixture::SetUp();
        // Must come before Solid, which creates the system texture on s_dev.
        s_dev = dev;
        g_pD3DDevice = dev;
        s_loads = s_frees = 0;
        s_system = Solid(0xFFFFFFFF);
        SLoadingScreenTextures tex = {Load, Free, System, nullptr};
        SetLoadingScreenTextures(&tex);
    }
    void TearDown() override {
        // The screen lets go of its textures first, while the system texture and the device still
        // exist.
        ReleaseLoadingScreen();
        if (s_system) s_system->Release(), s_system = nullptr;
        g_pD3DDevice = nullptr;
        DrawFixture::TearDown();
    }
};

TEST_F(LoadingScreen, FramesEvery100msDuringALongLoad) {
    // Static so that the lambda can read it without a capture and pass as a plain function. The
    // assignment below restarts the time on every run.
    static DWORD now = 0;
    now = 5000;
    SetLoadingScreenClock([] { return now; });
    CLoadingTimer::Start(nullptr);
    DWORD frames = GetLoadingFrameCount();
    std::vector<DWORD> at;
    for (int step = 0; step < 33; ++step) { // a load of 330 ms, the hook every 10 ms
        now += 10;
        DWORD before = GetLoadingFrameCount();
        LoadingScreenProgress();
        if (GetLoadingFrameCount() != before) at.push_back(now - 5000);
    }
    // Steps 10, 20 and 30 reach 100, 200 and 300 ms; the last three steps add only 30 ms, too
    // little for a fourth frame.
    EXPECT_EQ(at, (std::vector<DWORD>{100, 200, 300}));
    EXPECT_EQ(D3D8ForeignThreadCalls(), 0u);
    CLoadingTimer::Stop();
    // Only the picture goes through Free; the system texture does not, so one load gives one free.
    EXPECT_EQ(s_frees, 1);
    frames = GetLoadingFrameCount();
    // Far more than one 100 ms interval, so lack of time cannot be why no frame comes.
    now += 500;
    LoadingScreenProgress();
    EXPECT_EQ(GetLoadingFrameCount(), frames) << "no frame after Stop";
}

TEST_F(LoadingScreen, RealStartUpLongerThan100msDrawsAFrame) {
    CLoadingTimer::Start(nullptr);
    DWORD frames = GetLoadingFrameCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    LoadingScreenProgress();
    EXPECT_EQ(GetLoadingFrameCount(), frames + 1);
    EXPECT_EQ(D3D8ForeignThreadCalls(), 0u);
}

TEST_F(LoadingScreen, PictureAndSpinnersOnScreen) {
    CLoadingTimer::Start(nullptr);
    ASSERT_EQ(s_loads, 1);
    // Cleared after Start so that the count holds the draw calls of this one frame.
    ResetRenderStats();
    DrawLoadingFrame();
    EXPECT_EQ(g_RenderStats[RENDER_STAT_DRAW_CALLS], 4u); // two spinners, caption, picture
    auto px = Read();
    EXPECT_TRUE(Near(Pixel(px, 64, 64), 0x0000FF)); // the picture, 128 x 128 at the corner
    EXPECT_TRUE(Near(Pixel(px, 140, 8), 0xFFFFFF)); // the caption: x 32..144, y 0..16
    // One pixel past the caption's right edge, then one past its lower edge; both lie right of the
    // 128-pixel picture, so neither can be lit by it.
    EXPECT_FALSE(Lit(px, 145, 8));
    EXPECT_FALSE(Lit(px, 140, 17));
    EXPECT_FALSE(Lit(px, 200, 200));
}

TEST_F(LoadingScreen, PictureIndexFromTheClock) {
    std::set<std::string> names;
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(CLoadingTimer::Init());
        int index = CLoadingTimer::PictureIndex();
        ASSERT_GE(index, 0);
        ASSERT_LT(index, LOADING_PICTURE_COUNT);
        // The fake loader kept the last name asked for, which ties the reported index to the file
        // really loaded.
        EXPECT_EQ(s_lastName, GetLoadingPictureName(index));
        names.insert(s_lastName);
        CLoadingTimer::ReleasePicture();
        // Thirty waits of 3 ms spread the rounds over at least 90 ms, giving a choice made from
        // the clock time to change.
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    EXPECT_GT(names.size(), 1u);
    EXPECT_STREQ(GetLoadingPictureName(8), "C_LOAD11._CH");
    EXPECT_EQ(GetLoadingPictureName(9), nullptr);
}

TEST_F(LoadingScreen, NoDeviceOrLostDeviceDrawsNothing) {
    CLoadingTimer::Start(nullptr);
    DWORD frames = GetLoadingFrameCount();
    g_pD3DDevice = nullptr;
    DrawLoadingFrame();
    // Put back before the loss is forced, so that the second draw meets a lost device and not a
    // null pointer.
    g_pD3DDevice = dev;
    D3D8ForceDeviceLost(dev, false);
    DrawLoadingFrame();
    EXPECT_EQ(GetLoadingFrameCount(), frames);
}

TEST_F(LoadingScreen, ExtraDrawCallbackRunsFirst) {
    static int calls = 0, arg = -1;
    calls = 0;
    CLoadingTimer::Start([](int a) { ++calls, arg = a; });
    DrawLoadingFrame();
    // A count of one covers Start and the draw together, so Start itself must not run the
    // callback.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(arg, 0);
}

TEST_F(LoadingScreen, DeviceUseFromAnotherThreadIsCaught) {
    uint64_t before = D3D8ForeignThreadCalls();
    std::thread other([this] { dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0); });
    // Joined before the count is read, so that the other thread's Clear is already in it.
    other.join();
    EXPECT_GT(D3D8ForeignThreadCalls(), before);
}

} // namespace

namespace {

// The sample data set through the texture cache: the picture of the chosen index, its cell of
// the clock's second, and the system texture's spinners.
struct SampleLoadingScreen : DeviceFixture {
    void SetUp() override {
        DeviceFixture::SetUp();
        ASSERT_TRUE(OpenDevice());
        ASSERT_TRUE(CreateDeviceObjects());
        ASSERT_TRUE(AllocWorkAreas());
        ReleaseArchives();
        SetArchiveWorkAreas(g_pLibHeader, g_pTempBuff, 0x600000);
        std::string game = std::string(KT4_BIN_DIR) + "/game/";
        // Turns the build path into the backslash form before it becomes the archive folder; the
        // directories are read only after that.
        for (char& c : game)
            if (c == '/') c = '\\';
        SetArchiveFolder(game.c_str());
        LoadArchiveDirs();
        ASSERT_TRUE(LoadMouse());
    }
    void TearDown() override {
        ReleaseLoadingScreen();
        DeviceFixture::TearDown();
    }
};

TEST_F(SampleLoadingScreen, ShowsTheChosenPictureCellAndSpinners) {
    static DWORD now = 0;
    now = 2000; // cell 2
    SetLoadingScreenClock([] { return now; });
    CLoadingTimer::Start(nullptr);
    int index = CLoadingTimer::PictureIndex();
    ASSERT_GE(index, 0);
    DrawLoadingFrame();
    std::vector<uint32_t> px;
    UINT w = 0, h = 0;
    ASSERT_TRUE(D3D8ReadRenderTarget(g_pD3DDevice, &px, &w, &h));
    ASSERT_EQ(w, 640u);
    SResourcePicture pic;
    // The expected colour is taken from the source picture, so the test holds for whichever index
    // the clock chose.
    ASSERT_TRUE(MakeResourcePicture("loading" + std::to_string(index), &pic));
    // the ball of cell 2 (texels 0..127 x 128..255) at (74, 96) of the cell
    uint16_t t = pic.pixels[(128 + 96) * 256 + 74];
    // Widens each 4-bit channel to 8 bits: 15 * 17 = 255 and 8 * 17 = 136. The top four bits are
    // left out.
    uint32_t want = uint32_t((t >> 8 & 15) * 17) << 16 | uint32_t((t >> 4 & 15) * 17) << 8 |
                    uint32_t((t & 15) * 17);
    EXPECT_TRUE(Near(px[96 * w + 74], want, 8));
    // a spinner ring about (0, 0) shows through the transparent picture; nothing far away
    bool ring = false;
    for (int x = 18; x < 28; ++x)
        ring |= (px[5 * w + x] & 0xFFFFFF) != 0;
    EXPECT_TRUE(ring);
    EXPECT_EQ(px[300 * w + 300] & 0xFFFFFF, 0u);
    CLoadingTimer::Stop();
}

} // namespace

namespace {

// The real loads behind the loading screen, on the sample data, with every file read taking
// 100 ms of the screen's clock: frames keep coming inside the effect preload and the font
// set-up, about one a read, never a long wait between two.
struct SlowStartUp : SampleLoadingScreen {
    static inline DWORD s_now, s_lastFrameAt, s_frames, s_maxGap, s_reads;
    // Serves as both clock and probe. A frame is noticed at the next reading and dated with that
    // reading's time: noticed at 50100, with no new frame by a reading at 50300, it makes the gap
    // 200.
    static DWORD Clock() {
        if (GetLoadingFrameCount() != s_frames)
            s_frames = GetLoadingFrameCount(), s_lastFrameAt = s_now;
        s_maxGap = std::max(s_maxGap, s_now - s_lastFrameAt);
        return s_now;
    }
    void SetUp() override {
        SampleLoadingScreen::SetUp();
        ASSERT_TRUE(LoadResources());
        SetSoundLoadBuffer(g_pBuffWork, 0x1000000);
        SetSoundTableSource([](SoundTable t, uint32_t* bytes) -> const BYTE* {
            DWORD size = 0;
            const BYTE* p = GetTextTable(t == SoundTable::SeList ? TBL_SELIST : TBL_BGMTBL, &size);
            *bytes = size;
            return p;
        });
        // The loader receives the limit before the id, while LoadDataRaw takes the id first.
        SetSoundMemberLoader([](BYTE* buf, uint32_t limit, uint32_t id) -> uint32_t {
            return LoadDataRaw(buf, id, limit);
        });
        SetFontFileLoader([](const char* name, std::vector<BYTE>* out) {
            DWORD n = LoadDataNameBZ(g_pChipWork, 0x20, name, 0x400000);
            // Zero bytes or more than the buffer limit counts as failure. Otherwise the bytes are
            // copied out, so later use of g_pChipWork cannot change them.
            if (!n || n > 0x400000) return false;
            out->assign(g_pChipWork, g_pChipWork + n);
            return true;
        });
        DSoundSetManualMix(true);
        ASSERT_TRUE(DirectSoundEnable());
        g_bSoundOn = 1;
        // The starting time and frame count are set before the clock is installed, so that its
        // first reading measures no false gap.
        s_now = 50000;
        s_lastFrameAt = s_now;
        s_frames = GetLoadingFrameCount();
        s_maxGap = s_reads = 0;
        SetLoadingScreenClock(Clock);
        // Installed last, so that the reads made during set-up neither move the clock nor count in
        // s_reads.
        SetFileHooks({nullptr, [] { ++s_reads, s_now += 100; }, [] {}, nullptr});
    }
    void TearDown() override {
        // Removed first, so that nothing in the tear-down moves the clock.
        SetFileHooks({});
        ReleaseSoundEffect();
        g_bSoundOn = 0;
        ResetSoundEnv();
        SetFontFileLoader(nullptr);
        g_Font.Release();
        SampleLoadingScreen::TearDown();
    }
};

TEST_F(SlowStartUp, FramesKeepComingInsideTheLongLoads) {
    const DWORD before = GetLoadingFrameCount();
    const uint64_t foreign = D3D8ForeignThreadCalls();
    LoadBehindLoadingScreen();
    EXPECT_FALSE(CLoadingTimer::IsRunning());
    // three preloaded effects and six font files at least
    EXPECT_GE(s_reads, 9u);
    EXPECT_TRUE(g_pSeStatic[1] && g_pSeStatic[2] && g_pSeStatic[3]);
    EXPECT_TRUE(g_Font.HasSize(FONT_SIZE_COUNT - 1));
    // One frame fewer than reads is allowed: nine reads need at least eight frames.
    EXPECT_GE(GetLoadingFrameCount() - before, s_reads - 1);
    // At 100 ms a read, this allows two reads between noticed frames but not three.
    EXPECT_LE(s_maxGap, 200u) << "a stretch of loading without a frame";
    EXPECT_EQ(D3D8ForeignThreadCalls(), foreign);
}

} // namespace
