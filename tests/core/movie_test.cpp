#include "core/frame_timer.h"
#include "core/globals.h"
#include "core/input.h"
#include "core/movie.h"
#include "core/settings.h"
#include "platform/d3d8_test.h"
#include "platform/dsound.h"
#include "platform/files.h"
#include "platform/win32.h"
#include "platform/window_handle.h"
#include "render/device_mngr.h"
#include "render/state_cache.h"
#include "tools/movie_writer.h"
#include "ui/pending.h"
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The decide key (Enter) goes down at this timeGetTime (never by default).
std::atomic<DWORD> g_dwPressAt{0xFFFFFFFF};
SHORT FakeAsyncKey(int vk) {
    return vk == VK_RETURN && timeGetTime() >= g_dwPressAt.load() ? (SHORT)0x8000 : 0;
}
BOOL FakeCursor(LPPOINT pt) {
    *pt = {0, 0};
    return TRUE;
}
BOOL FakeSetCursor(int, int) {
    return TRUE;
}

bool Near(uint32_t a, uint32_t b, int tol) {
    for (int s = 0; s < 24; s += 8)
        if (std::abs((int)((a >> s) & 255) - (int)((b >> s) & 255)) > tol) return false;
    return true;
}

class MovieTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir = fs::temp_directory_path() / ("kt4_movie_" + std::to_string(getpid()));
        fs::create_directories(dir);
        MovieParams movie;
        movie.width = 160;
        movie.height = 120;
        movie.frames = 8;
        std::string error;
        ASSERT_TRUE(WriteMovie((dir / "blocks.avi").string(), movie, &error)) << error;
        movie.frames = 50; // 5 s at 10 frames a second
        ASSERT_TRUE(WriteMovie((dir / "long.avi").string(), movie, &error)) << error;
        movie.frames = 4;
        movie.toneHz = 440;
        ASSERT_TRUE(WriteMovie((dir / "tone.avi").string(), movie, &error)) << error;
        std::ofstream((dir / "broken.avi").string(), std::ios::binary) << "RIFF\x10\0\0\0AVI junk";
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    void SetUp() override { ASSERT_TRUE(OpenDevice(320, 240, D3DFMT_X8R8G8B8)); }
    void TearDown() override {
        ReleaseMovie();
        EXPECT_EQ(DShowLiveStreamCount(), 0);
        CloseDevice();
        g_InputPlatform = m_savedInput;
        g_dwPressAt = 0xFFFFFFFF;
        DShowSetFreeRunning(false);
    }

    bool OpenDevice(UINT w, UINT h, D3DFORMAT format) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
        m_window = SDL_CreateWindow("movie test", 0, 0, (int)w, (int)h,
                                    SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!m_window) return false;
        m_hwnd.sdl = m_window;
        g_pD3D = Direct3DCreate8(D3D_SDK_VERSION);
        if (!g_pD3D) return false;
        m_pp = {};
        m_pp.BackBufferWidth = w;
        m_pp.BackBufferHeight = h;
        m_pp.BackBufferFormat = format;
        m_pp.BackBufferCount = 1;
        m_pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        m_pp.hDeviceWindow = &m_hwnd;
        m_pp.Windowed = TRUE;
        m_pp.EnableAutoDepthStencil = TRUE;
        m_pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        if (FAILED(g_pD3D->CreateDevice(0, D3DDEVTYPE_HAL, &m_hwnd,
                                        D3DCREATE_HARDWARE_VERTEXPROCESSING, &m_pp, &g_pD3DDevice)))
            return false;
        g_D3DDeviceMngr.list = {};
        g_D3DDeviceMngr.backBufferDesc.Format = format;
        InitStateCache(g_pD3DDevice);

        SetDefaultConfig(g_Config);
        InitFadeWork();
        m_savedInput = g_InputPlatform;
        g_InputPlatform = {FakeCursor, FakeSetCursor, FakeAsyncKey};
        InitInputState();
        ApplyKeyConfig();
        g_bAppActive = 1;
        char gameDir[GAME_PATH_SIZE];
        if (!HostPathToGamePath((dir.string() + "/").c_str(), gameDir, sizeof gameDir))
            return false;
        std::strcpy(g_szExeDir, gameDir);
        g_FrameTimer.Start();
        g_FrameTimer.Resume(0);
        DShowSetFreeRunning(true);
        return true;
    }
    void CloseDevice() {
        ReleaseStateCache();
        if (g_pD3DDevice) {
            EXPECT_EQ(g_pD3DDevice->Release(), 0u);
        }
        g_pD3DDevice = nullptr;
        if (g_pD3D) g_pD3D->Release();
        g_pD3D = nullptr;
        if (m_window) SDL_DestroyWindow(m_window);
        m_window = nullptr;
    }

    std::vector<uint32_t> Frame() {
        std::vector<uint32_t> px;
        UINT w = 0, h = 0;
        EXPECT_TRUE(D3D8ReadRenderTarget(g_pD3DDevice, &px, &w, &h));
        m_nFrameWidth = w;
        return px;
    }
    uint32_t At(const std::vector<uint32_t>& px, int x, int y) const {
        return px[(size_t)y * m_nFrameWidth + x] & 0xFFFFFF;
    }
    // One frame as a field loop draws it: clear to magenta, MovieMain.
    std::vector<uint32_t> DrawOne() {
        g_pD3DDevice->BeginScene();
        g_pD3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFF00FF, 1.0f, 0);
        MovieMain();
        g_pD3DDevice->EndScene();
        return Frame();
    }

    static inline fs::path dir;
    SDL_Window* m_window = nullptr;
    HWND__ m_hwnd;
    D3DPRESENT_PARAMETERS m_pp = {};
    SInputPlatform m_savedInput = {};
    UINT m_nFrameWidth = 0;
};

// The movie is drawn over the whole width in the band from 1/6 to 5/6 of the height, frame by
// frame, until it ends; a 16-bit back buffer gets 16-bit copies into an R5G6B5 texture.
TEST_F(MovieTest, DrawsEveryFrameInTheBand) {
    struct Case {
        D3DFORMAT back;
        bool refuseX8R8G8B8; // the device takes no X8R8G8B8 textures: 32-bit rows converted
        D3DFORMAT texture;
        int bits, tol;
    } cases[] = {{D3DFMT_X8R8G8B8, false, D3DFMT_X8R8G8B8, 32, 14},
                 {D3DFMT_R5G6B5, false, D3DFMT_R5G6B5, 16, 20},
                 {D3DFMT_X8R8G8B8, true, D3DFMT_R5G6B5, 32, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits * 10 + c.refuseX8R8G8B8);
        ReleaseMovie();
        CloseDevice();
        ASSERT_TRUE(OpenDevice(320, 240, c.back));
        if (c.refuseX8R8G8B8) {
            // An adapter the Direct3D object does not have: every format check fails.
            g_D3DDeviceMngr.list.adapterCount = D3D_MAX_ADAPTERS;
            g_D3DDeviceMngr.list.currentAdapter = D3D_MAX_ADAPTERS - 1;
        }
        MovieStart("blocks.avi", 0, 0);
        ASSERT_EQ(g_byMovieState, MOVIE_STATE_PLAY);
        EXPECT_EQ(g_nMovieWidth, 160);
        EXPECT_EQ(g_nMovieHeight, 120);
        EXPECT_EQ(g_stMovieTimePerFrame, 1000000);
        EXPECT_EQ(g_DShowStream.m_nTexWidth, 256);
        EXPECT_EQ(g_DShowStream.m_nTexHeight, 128);
        EXPECT_EQ(g_DShowStream.m_TextureFormat, c.texture);
        EXPECT_EQ(g_DShowStream.m_nCopyBits, c.bits);

        int frames = 0;
        while (g_byMovieState == MOVIE_STATE_PLAY) {
            const std::vector<uint32_t> px = DrawOne();
            // The pass that meets the end stops the stream and shows the last frame again.
            if (g_byMovieState != MOVIE_STATE_PLAY || g_DShowStream.IsEnd()) continue;
            const int g = MovieFrameGrey(frames);
            // Band rows 40-199 of 240; the movie's quadrants land scaled by 2 × 4/3.
            EXPECT_TRUE(Near(At(px, 40, 60), 0xC82828, c.tol)) << std::hex << At(px, 40, 60);
            EXPECT_TRUE(Near(At(px, 280, 60), 0x28C828, c.tol));
            EXPECT_TRUE(Near(At(px, 40, 180), 0x2828C8, c.tol));
            EXPECT_TRUE(Near(At(px, 280, 180), (uint32_t)(g << 16 | g << 8 | g), c.tol))
                << "frame " << frames << std::hex << " " << At(px, 280, 180);
            EXPECT_TRUE(Near(At(px, 160, 38), 0xFF00FF, 8));  // above the band
            EXPECT_TRUE(Near(At(px, 160, 201), 0xFF00FF, 8)); // below it
            ++frames;
            ASSERT_LT(frames, 20);
        }
        EXPECT_EQ(frames, 8);
        EXPECT_EQ(g_byMovieState, MOVIE_STATE_END);
        MovieEnd();
        EXPECT_EQ(g_byMovieState, MOVIE_STATE_SLEEP);
        EXPECT_EQ(DShowLiveStreamCount(), 0);
    }
}

TEST_F(MovieTest, LogoTextureAndTexCoords) {
    // The sample set's logo: 640 × 480 into 1024 × 512, coordinates 0.625 and 0.9375.
    char gameDir[GAME_PATH_SIZE];
    ASSERT_TRUE(HostPathToGamePath(KT4_BIN_DIR "/game/", gameDir, sizeof gameDir));
    std::strcpy(g_szExeDir, gameDir);
    MovieStart("kt4_2_logo.avi", 0, 0);
    ASSERT_EQ(g_byMovieState, MOVIE_STATE_PLAY);
    EXPECT_EQ(g_DShowStream.m_nWidth, 640);
    EXPECT_EQ(g_DShowStream.m_nHeight, 480);
    EXPECT_EQ(g_DShowStream.m_nTexWidth, 1024);
    EXPECT_EQ(g_DShowStream.m_nTexHeight, 512);
    EXPECT_FLOAT_EQ((float)g_DShowStream.m_nWidth / g_DShowStream.m_nTexWidth, 0.625f);
    EXPECT_FLOAT_EQ((float)g_DShowStream.m_nHeight / g_DShowStream.m_nTexHeight, 0.9375f);
    EXPECT_EQ(g_stMovieTimePerFrame, 500000); // 20 frames a second
}

TEST_F(MovieTest, Conversions) {
    const BYTE px[] = {0x00, 0x00, 0xFF, 0x12, // red (blue, green, red, ignored)
                       0x00, 0xFF, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00,
                       0x07, 0x03, 0xF8, 0xAA, 0xFF, 0xFF, 0xFF, 0xFF};
    WORD out[5];
    ConvertRowToR5G6B5(px, out, 5);
    EXPECT_EQ(out[0], 0xF800);
    EXPECT_EQ(out[1], 0x07E0);
    EXPECT_EQ(out[2], 0x001F);
    EXPECT_EQ(out[3], (WORD)(0x1F << 11 | 0x00 << 5 | 0x00)); // low bits fall away
    EXPECT_EQ(out[4], 0xFFFF);
    const int pow2[][2] = {{1, 1}, {2, 2}, {3, 4}, {480, 512}, {640, 1024}, {1024, 1024}};
    for (const auto& p : pow2)
        EXPECT_EQ(NextPowerOfTwo(p[0]), p[1]) << p[0];
}

// A missing or undecodable movie is over at once (not left asleep on a black screen), and
// PlayMovie returns after a frame; with MoviePlay off nothing is opened at all.
TEST_F(MovieTest, UnplayableOrSwitchedOffEndsAtOnce) {
    for (const char* name : {"missing.avi", "broken.avi"}) {
        SCOPED_TRACE(name);
        MovieStart(name, 1, 0);
        EXPECT_EQ(g_byMovieState, MOVIE_STATE_END);
        EXPECT_EQ(g_DShowStream.m_pMMStream, nullptr);
        EXPECT_EQ(DShowLiveStreamCount(), 0);
        MovieEnd();
        EXPECT_EQ(g_byMovieState, MOVIE_STATE_SLEEP);
        const DWORD t0 = timeGetTime();
        EXPECT_FALSE(PlayMovie(name, 0, 0, 0));
        EXPECT_LT(timeGetTime() - t0, 2000u);
        EXPECT_EQ(g_byMovieState, MOVIE_STATE_SLEEP);
    }
    g_Config.MoviePlay = 0;
    MovieStart("blocks.avi", 0, 0);
    EXPECT_EQ(g_byMovieState, MOVIE_STATE_END);
    EXPECT_EQ(DShowLiveStreamCount(), 0);
    MovieEnd();
    // The start-up call: the logo is skipped.
    const uint64_t calls = D3D8GLCallCount();
    EXPECT_FALSE(PlayMovie("blocks.avi", 0, 70, 1));
    EXPECT_EQ(g_byMovieState, MOVIE_STATE_SLEEP);
    EXPECT_GT(D3D8GLCallCount(), calls); // one frame was drawn
}

// Decide during the movie: a 0.5 s fade-out to black, then the end; the result says skipped.
TEST_F(MovieTest, DecideSkipsWithAFade) {
    DShowSetFreeRunning(false);
    const DWORD t0 = timeGetTime();
    g_dwPressAt = t0 + 300;
    EXPECT_TRUE(PlayMovie("long.avi", 0, 0, 0));
    const DWORD took = timeGetTime() - t0;
    EXPECT_GE(took, 300u + 480u);
    EXPECT_LT(took, 3000u); // well before the movie's 5 s
    EXPECT_FALSE(IsFadingOut());
    EXPECT_EQ(GetScreenFadeLevel(), 255.0f);
    EXPECT_EQ(g_byMovieState, MOVIE_STATE_SLEEP);
    const std::vector<uint32_t> px = Frame(); // the last frame shown: black all over
    EXPECT_TRUE(Near(At(px, 40, 60), 0x000000, 4)) << std::hex << At(px, 40, 60);
    EXPECT_TRUE(Near(At(px, 280, 180), 0x000000, 4));

    // Played to its end without a press: not skipped.
    g_dwPressAt = 0xFFFFFFFF;
    InitFadeWork();
    DShowSetFreeRunning(true);
    EXPECT_FALSE(PlayMovie("blocks.avi", 0, 0, 1));
}

// The movie's own sound only with audio asked for and music on.
TEST_F(MovieTest, SoundFollowsBgmOff) {
    DSoundSetManualMix(true);
    LPDIRECTSOUND ds = nullptr;
    ASSERT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DS_OK);
    const int base = DSoundLiveBufferCount();
    struct Case {
        int audio;
        BYTE bgmOff;
        int buffers;
    } cases[] = {{1, 0, 1}, {1, 1, 0}, {0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.audio * 10 + c.bgmOff);
        g_Config.BgmOff = c.bgmOff;
        MovieStart("tone.avi", c.audio, 0);
        ASSERT_EQ(g_byMovieState, MOVIE_STATE_PLAY);
        EXPECT_EQ(DSoundLiveBufferCount(), base + c.buffers);
        MovieEnd();
        EXPECT_EQ(DSoundLiveBufferCount(), base);
    }
    ds->Release();
    DSoundSetManualMix(false);
}

// Across a device reset the movie keeps playing on a new surface, sample and texture; a rebuild
// that fails ends the movie; while the device is lost PlayMovie draws nothing and still ends.
TEST_F(MovieTest, DeviceLossAndRebuild) {
    MovieStart("blocks.avi", 0, 0);
    ASSERT_EQ(g_byMovieState, MOVIE_STATE_PLAY);
    DrawOne();
    MovieRelease();
    EXPECT_EQ(g_DShowStream.m_pTexture, nullptr);
    EXPECT_EQ(g_DShowStream.m_pSample, nullptr);
    MovieRebuild();
    ASSERT_NE(g_DShowStream.m_pTexture, nullptr);
    EXPECT_EQ(g_byMovieState, MOVIE_STATE_PLAY);
    const std::vector<uint32_t> px = DrawOne();
    EXPECT_TRUE(Near(At(px, 40, 60), 0xC82828, 14)) << std::hex << At(px, 40, 60);

    MovieRelease();
    IDirect3DDevice8* dev = g_pD3DDevice;
    g_pD3DDevice = nullptr; // the texture cannot be made
    MovieRebuild();
    g_pD3DDevice = dev;
    EXPECT_EQ(g_byMovieState, MOVIE_STATE_END);
    EXPECT_TRUE(g_DShowStream.IsEnd());
    MovieEnd();

    uint64_t calls = D3D8GLCallCount();
    EXPECT_FALSE(PlayMovie("blocks.avi", 0, 0, 0));
    const uint64_t drawn = D3D8GLCallCount() - calls;
    D3D8ForceDeviceLost(g_pD3DDevice, false);
    calls = D3D8GLCallCount();
    EXPECT_FALSE(PlayMovie("blocks.avi", 0, 0, 0));
    const uint64_t lost = D3D8GLCallCount() - calls;
    EXPECT_GT(drawn, 8u * 10u);
    EXPECT_LT(lost, 12u) << "only the texture is made, no frame is drawn";
    D3D8ForceDeviceLost(g_pD3DDevice, true);
    ASSERT_EQ(g_pD3DDevice->Reset(&m_pp), D3D_OK);
    InitStateCache(g_pD3DDevice);
}

} // namespace
