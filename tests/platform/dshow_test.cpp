/*
 * Plays generated AVI movies through the DirectShow multimedia stream interfaces and checks
 * pixels, frame times, sound and result codes. The fixture starts COM, turns on free running so a
 * test need not wait for real time, and checks after each test that no multimedia stream is left
 * alive. WriteMovie puts a movie in a temporary folder, Player carries it through creation,
 * Initialize, AddMediaStream, OpenFile and sample creation, and the test then sets the run state
 * and calls Update until the end. Free running and manual mixing are global switches, so a test
 * that changes one has to leave it restored for the next.
 */
#include "platform/dshow.h"
#include "platform/dsound.h"
#include "platform/win32.h"
#include "tools/movie_writer.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// Pins these constants to their numeric values, so a header edit that changes one stops the build.
static_assert(MS_S_ENDOFSTREAM == (HRESULT)0x00040003 && MS_S_PENDING == (HRESULT)0x00040001);
static_assert(MS_E_NOTRUNNING == (HRESULT)0x8004040A);
static_assert(DDLOCK_WAIT == 1 && DDLOCK_READONLY == 0x10 && AMMSF_ADDDEFAULTRENDERER == 1);
// Eight 32-bit fields; the brace initialisers in the surface tests fill them by position.
static_assert(sizeof(DDPIXELFORMAT) == 32);

namespace fs = std::filesystem;

namespace {

// Converts a path for OpenFile. One byte gives at most one wide character, so size + 1 slots are
// enough for the text and its terminator even when double-byte characters make the result shorter.
std::vector<WCHAR> Wide(const std::string& s) {
    std::vector<WCHAR> w(s.size() + 1);
    const int n = MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, w.data(), (int)w.size());
    // With length -1 the count n includes the terminator. A failed conversion leaves one zero,
    // which is an empty string and not an unterminated one.
    w.resize(n > 0 ? n : 1);
    if (n <= 0) w[0] = 0;
    return w;
}

// The call sequence of the movie player, kept open for a test.
struct Player {
    // Each pointer owns one reference and stays null until Open reaches its step, so Close can
    // clean up after an Open that returned half way.
    IAMMultiMediaStream* mms = nullptr;
    IMediaStream* video = nullptr;
    IDirectDrawMediaStream* dd = nullptr;
    IDirectDrawSurface* surface = nullptr;
    IDirectDrawStreamSample* sample = nullptr;
    DDSURFACEDESC format{};
    HRESULT openResult = E_FAIL;

    // bits: the surface's bit count (32, or 16 for R5G6B5).
    HRESULT Open(const std::string& path, bool audio, int bits = 32) {
        // The order matters: AddMediaStream before Initialize and OpenFile before a video stream
        // both give MS_E_NOTINIT, as ComObjectsAndCalls checks. Any failure returns at once and
        // leaves the pointers obtained so far to Close.
        HRESULT hr = CoCreateInstance(CLSID_AMMultiMediaStream, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IAMMultiMediaStream, (void**)&mms);
        if (FAILED(hr)) return hr;
        if (FAILED(hr = mms->Initialize(STREAMTYPE_READ, 0, nullptr))) return hr;
        if (FAILED(hr = mms->AddMediaStream(nullptr, &MSPID_PrimaryVideo, 0, nullptr))) return hr;
        // The default renderer flag is required for sound; an audio stream added without it is
        // answered with E_NOTIMPL.
        if (audio && FAILED(hr = mms->AddMediaStream(nullptr, &MSPID_PrimaryAudio,
                                                     AMMSF_ADDDEFAULTRENDERER, nullptr)))
            return hr;
        // The temporary vector lives until the end of this statement, so its data stays valid for
        // the whole call.
        openResult = mms->OpenFile(Wide(path).data(), 0);
        if (FAILED(openResult)) return openResult;
        if (FAILED(hr = mms->GetMediaStream(MSPID_PrimaryVideo, &video))) return hr;
        if (FAILED(hr = video->QueryInterface(IID_IDirectDrawMediaStream, (void**)&dd))) return hr;
        // GetFormat fills two descriptions: format is kept for the tests to read, desired becomes
        // the request for the surface. Both need dwSize set before the call.
        DDSURFACEDESC desired{};
        format.dwSize = desired.dwSize = sizeof(DDSURFACEDESC);
        if (FAILED(hr = dd->GetFormat(&format, nullptr, &desired, nullptr))) return hr;
        // Only the depth and masks change; the size from GetFormat stays. Red takes bits 11 to 15,
        // green 5 to 10 and blue 0 to 4.
        if (bits == 16) {
            desired.ddpfPixelFormat.dwRGBBitCount = 16;
            desired.ddpfPixelFormat.dwRBitMask = 0xF800;
            desired.ddpfPixelFormat.dwGBitMask = 0x07E0;
            desired.ddpfPixelFormat.dwBBitMask = 0x001F;
        }
        IDirectDraw* ddraw = nullptr;
        if (FAILED(hr = dd->GetDirectDraw(&ddraw))) return hr;
        hr = ddraw->CreateSurface(&desired, &surface, nullptr);
        // Released before hr is tested, so a failed CreateSurface does not leak the reference.
        ddraw->Release();
        if (FAILED(hr)) return hr;
        return dd->CreateSample(surface, nullptr, 0, &sample);
    }
    // Gives the references back in reverse order of acquisition. Clearing the pointers makes a
    // second call harmless, which matters because tests call Close early to check live counts and
    // the destructor calls it again.
    void Close() {
        if (sample) sample->Release();
        if (surface) surface->Release();
        if (dd) dd->Release();
        if (video) video->Release();
        if (mms) mms->Release();
        sample = nullptr;
        surface = nullptr;
        dd = nullptr;
        video = nullptr;
        mms = nullptr;
    }
    ~Player() { Close(); }

    // 0xRRGGBB at (x, y) of the surface.
    uint32_t Pixel(int x, int y) {
        DDSURFACEDESC d{};
        d.dwSize = sizeof d;
        EXPECT_EQ(surface->Lock(nullptr, &d, DDLOCK_WAIT | DDLOCK_READONLY, nullptr), DD_OK);
        // Rows are lPitch bytes apart, which can be more than the width times the pixel size.
        const BYTE* row = static_cast<const BYTE*>(d.lpSurface) + (size_t)y * d.lPitch;
        uint32_t c;
        if (d.ddpfPixelFormat.dwRGBBitCount == 16) {
            // The low byte comes first. Each channel is shifted up to eight bits with zeros below,
            // so white 0xFFFF reads back as 0xF8FCF8; callers allow for that in their tolerance.
            const uint16_t v = (uint16_t)(row[2 * x] | row[2 * x + 1] << 8);
            c = (uint32_t)((v >> 11) << 3) << 16 | (uint32_t)(((v >> 5) & 63) << 2) << 8 |
                (uint32_t)((v & 31) << 3);
        } else {
            // A 32-bit pixel lies in memory as blue, green, red and a fourth byte that is ignored.
            const BYTE* p = row + 4 * x;
            c = (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
        }
        surface->Unlock(nullptr);
        return c;
    }
};

// Compares the three low bytes one by one, so the tolerance applies per channel: 0xC42A28 matches
// 0xC82828 with tol 12, the differences being 4, 2 and 0. The top byte is ignored.
bool Near(uint32_t a, uint32_t b, int tol) {
    for (int s = 0; s < 24; s += 8)
        if (std::abs((int)((a >> s) & 255) - (int)((b >> s) & 255)) > tol) return false;
    return true;
}

class DShowTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The process id keeps test runs at the same time out of each other's folder.
        dir = fs::temp_directory_path() / ("kt4_dshow_" + std::to_string(getpid()));
        fs::create_directories(dir);
    }
    static void TearDownTestSuite() {
        // With an error code, remove_all reports a failure there and does not throw out of the
        // teardown.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void SetUp() override {
        // S_FALSE, meaning COM was already started on this thread, is also non-negative and
        // passes.
        ASSERT_GE(CoInitialize(nullptr), 0);
        DShowSetFreeRunning(true);
    }
    void TearDown() override {
        DShowSetFreeRunning(false);
        // The test body's locals are destroyed before TearDown runs, so each Player has closed by
        // now and a count above zero is a leaked reference.
        EXPECT_EQ(DShowLiveStreamCount(), 0);
        CoUninitialize();
    }
    static std::string Make(const std::string& name, const MovieParams& movie) {
        const std::string path = (dir / name).string();
        std::string error;
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns a string. The path is returned even when writing failed.
        EXPECT_TRUE(WriteMovie(path, movie, &error)) << error;
        return path;
    }
    static std::string WriteBytes(const std::string& name, const std::string& bytes) {
        const std::string path = (dir / name).string();
        // The temporary stream closes at the end of the statement, so the file is complete before
        // anyone opens it. The string's length is used, so zero bytes are written too.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    static inline fs::path dir;
};

// Every frame comes out once, in order, with its colours, in both encodings and both surface
// depths; the movie's size and frame time come from the file.
TEST_F(DShowTest, DecodesEveryFrameWithItsColours) {
    // tol is the allowed error per channel. It is wider at 16 bits because a five-bit channel can
    // lose up to 7 levels on top of the codec's own error.
    struct Case {
        const char* codec;
        int bits;
        int tol;
    } cases[] = {{"mjpeg", 32, 12}, {"mpeg4", 32, 12}, {"mjpeg", 16, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.codec) + " " + std::to_string(c.bits));
        MovieParams movie;
        movie.width = 176;
        movie.height = 96;
        movie.fps = 12;
        movie.frames = 13;
        movie.codec = c.codec;
        const std::string path = Make(std::string("blocks_") + c.codec + ".avi", movie);
        Player p;
        ASSERT_EQ(p.Open(path, false, c.bits), S_OK);
        EXPECT_EQ(p.format.dwWidth, 176u);
        EXPECT_EQ(p.format.dwHeight, 96u);
        STREAM_TIME tpf = 0;
        ASSERT_EQ(p.dd->GetTimePerFrame(&tpf), S_OK);
        // Stream times count units of 100 ns, and the division drops the fraction: 833333 for 12
        // frames a second.
        EXPECT_EQ(tpf, 10000000 / 12);
        ASSERT_EQ(p.mms->SetState(STREAMSTATE_RUN), S_OK);
        int frames = 0;
        HRESULT hr;
        // Any result but S_OK ends the loop, so the check after it tells a normal end from an
        // error.
        while ((hr = p.sample->Update(0, nullptr, nullptr, 0)) == S_OK) {
            // The grey value depends on the frame number, so a skipped, repeated or swapped frame
            // shows up as a wrong colour here.
            const int g = MovieFrameGrey(frames);
            EXPECT_TRUE(Near(p.Pixel(130, 70), (uint32_t)(g << 16 | g << 8 | g), c.tol))
                << "frame " << frames << std::hex << " " << p.Pixel(130, 70);
            // Red top left, green top right and blue bottom left: together they reveal swapped
            // channels and a mirrored or upside-down picture.
            if (frames == 5) {
                EXPECT_TRUE(Near(p.Pixel(20, 20), 0xC82828, c.tol)) << std::hex << p.Pixel(20, 20);
                EXPECT_TRUE(Near(p.Pixel(150, 20), 0x28C828, c.tol));
                EXPECT_TRUE(Near(p.Pixel(20, 80), 0x2828C8, c.tol));
            }
            STREAM_TIME start = -1, end = -1;
            p.sample->GetSampleTimes(&start, &end, nullptr);
            // Frame 5 starts at 4166666.67 units; the tolerance of one unit covers rounding to a
            // whole number.
            EXPECT_NEAR((double)start, frames * 1e7 / 12, 1.0);
            ++frames;
        }
        EXPECT_EQ(hr, MS_S_ENDOFSTREAM);
        EXPECT_EQ(frames, 13);
        // The end is lasting: another Update reports it again.
        EXPECT_EQ(p.sample->Update(0, nullptr, nullptr, 0), MS_S_ENDOFSTREAM);
    }
}

// A sample on a rectangle of a larger surface writes only there.
TEST_F(DShowTest, SampleRectangleOfALargerSurface) {
    MovieParams movie;
    movie.frames = 2;
    const std::string path = Make("rect.avi", movie);
    Player p;
    ASSERT_EQ(p.Open(path, false), S_OK);
    IDirectDraw* ddraw = nullptr;
    ASSERT_EQ(p.dd->GetDirectDraw(&ddraw), S_OK);
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    // No pixel format is given, so the four bytes per pixel read further down depend on the
    // default depth being 32 bits.
    d.dwFlags = DDSD_WIDTH | DDSD_HEIGHT;
    d.dwWidth = 256;
    d.dwHeight = 128;
    IDirectDrawSurface* big = nullptr;
    ASSERT_EQ(ddraw->CreateSurface(&d, &big, nullptr), DD_OK);
    ddraw->Release();
    // Covers x 16 to 175 and y 4 to 123, which leaves a border on every side of the 256 by 128
    // surface.
    const RECT r{16, 4, 16 + 160, 4 + 120};
    IDirectDrawStreamSample* s = nullptr;
    ASSERT_EQ(p.dd->CreateSample(big, &r, 0, &s), S_OK);
    // The right edge, 300, lies beyond the width of 256. The call must fail and leave the output
    // pointer null.
    const RECT outside{200, 0, 300, 100};
    IDirectDrawStreamSample* bad = nullptr;
    EXPECT_EQ(p.dd->CreateSample(big, &outside, 0, &bad), E_INVALIDARG);
    EXPECT_EQ(bad, nullptr);
    ASSERT_EQ(p.mms->SetState(STREAMSTATE_RUN), S_OK);
    ASSERT_EQ(s->Update(0, nullptr, nullptr, 0), S_OK);
    DDSURFACEDESC l{};
    l.dwSize = sizeof l;
    ASSERT_EQ(big->Lock(nullptr, &l, DDLOCK_WAIT, nullptr), DD_OK);
    // A surface takes one lock at a time. The reads below still use l, so the refused call must
    // not disturb what the first lock stored.
    EXPECT_EQ(big->Lock(nullptr, &l, DDLOCK_WAIT, nullptr), DDERR_SURFACEBUSY);
    auto at = [&](int x, int y) {
        const BYTE* q = static_cast<const BYTE*>(l.lpSurface) + (size_t)y * l.lPitch + 4 * x;
        return (uint32_t)q[2] << 16 | (uint32_t)q[1] << 8 | q[0];
    };
    EXPECT_EQ(at(8, 8), 0u); // outside the rectangle: untouched
    EXPECT_EQ(at(200, 60), 0u);
    // Surface point (26, 14) is point (10, 10) of the movie, inside its red block.
    EXPECT_TRUE(Near(at(16 + 10, 4 + 10), 0xC82828, 12)) << std::hex << at(26, 14);
    EXPECT_EQ(big->Unlock(nullptr), DD_OK);
    EXPECT_EQ(big->Unlock(nullptr), DDERR_NOTLOCKED);
    s->Release();
    big->Release();
}

// Whatever the movie's width and the surface's depth, a sample writes inside its rectangle
// only: nothing past a row's end, nor past the surface's memory after the last row (kept here
// as a spare row below the rectangle).
TEST_F(DShowTest, SampleWritesNothingOutsideItsRectangle) {
    // None of the widths is a multiple of 16: 162, 170 and 174 leave 2, 10 and 14 pixels over.
    // Code that converts in whole blocks would therefore run past the row's end unless it treats
    // the last pixels separately.
    struct Case {
        const char* codec;
        int width;
        DWORD bits, rMask;
        int left;
    } cases[] = {
        {"mpeg4", 162, 32, 0xFF0000, 8}, {"mpeg4", 162, 24, 0xFF0000, 8},
        {"mpeg4", 162, 16, 0xF800, 8},   {"mjpeg", 162, 16, 0x7C00, 8},
        {"mpeg4", 170, 24, 0xFF0000, 0}, {"mpeg4", 174, 16, 0xF800, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.codec) + " " + std::to_string(c.width) + " " +
                     std::to_string(c.bits) + " at " + std::to_string(c.left));
        MovieParams movie;
        movie.width = c.width;
        movie.height = 30;
        movie.frames = 1;
        movie.codec = c.codec;
        Player p;
        ASSERT_EQ(p.Open(Make("edge_" + std::to_string(c.width) + c.codec + ".avi", movie), false),
                  S_OK);
        IDirectDraw* ddraw = nullptr;
        ASSERT_EQ(p.dd->GetDirectDraw(&ddraw), S_OK);
        DDSURFACEDESC d{};
        d.dwSize = sizeof d;
        d.dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        d.dwWidth = (DWORD)(c.left + c.width);
        d.dwHeight = 31;
        // Of the masks only red is filled in; at 16 bits it tells the layouts apart, 0xF800 for
        // five-six-five and 0x7C00 for five-five-five.
        d.ddpfPixelFormat = {sizeof(DDPIXELFORMAT), DDPF_RGB, 0, c.bits, c.rMask, 0, 0, 0};
        IDirectDrawSurface* surface = nullptr;
        ASSERT_EQ(ddraw->CreateSurface(&d, &surface, nullptr), DD_OK);
        ddraw->Release();
        const RECT r{c.left, 0, c.left + c.width, 30};
        IDirectDrawStreamSample* s = nullptr;
        ASSERT_EQ(p.dd->CreateSample(surface, &r, 0, &s), S_OK);
        ASSERT_EQ(p.mms->SetState(STREAMSTATE_RUN), S_OK);
        EXPECT_EQ(s->Update(0, nullptr, nullptr, 0), S_OK);
        DDSURFACEDESC l{};
        l.dwSize = sizeof l;
        ASSERT_EQ(surface->Lock(nullptr, &l, DDLOCK_WAIT, nullptr), DD_OK);
        const int bytes = (int)c.bits / 8;
        int outside = 0, inside = 0;
        for (int y = 0; y <= 30; ++y) {
            const BYTE* row = static_cast<const BYTE*>(l.lpSurface) + (size_t)y * l.lPitch;
            for (int x = 0; x < l.lPitch; ++x) {
                // The scan covers whole rows with their padding. With left 8, width 162 and 24
                // bits, bytes 24 to 509 are inside, and whatever follows up to the pitch counts as
                // outside, as does the entire spare row.
                const bool in = y < 30 && x >= c.left * bytes && x < (c.left + c.width) * bytes;
                (in ? inside : outside) += row[x] != 0;
            }
        }
        surface->Unlock(nullptr);
        EXPECT_EQ(outside, 0);
        // Half the bytes is a loose floor, since dark channels and the fourth byte of a 32-bit
        // pixel may be zero.
        EXPECT_GT(inside, c.width * 30 * bytes / 2); // the picture is there
        s->Release();
        surface->Release();
    }
}

// Missing, empty, foreign and cut files fail at OpenFile and leave nothing open; a movie whose
// data stops part way plays what it has and ends.
TEST_F(DShowTest, RefusesFilesThatCannotPlay) {
    MovieParams movie;
    movie.frames = 12;
    const std::string good = Make("good.avi", movie);
    std::ifstream in(good, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // Makes sure the cuts and the scrambling from byte 2048 on have enough data to work on.
    ASSERT_GT(bytes.size(), 4000u);

    std::string garbage(20000, '\0');
    // The noise is computed from the index, so it is the same on every run and a failure can be
    // repeated.
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = (char)(i * 2654435761u >> 13);
    std::string scrambled = bytes; // the header survives, every frame is noise
    for (size_t i = 2048; i < scrambled.size(); ++i)
        scrambled[i] = (char)(i * 40503u >> 7);
    // E_FAIL in expect stands for any failure; the other codes must match exactly. The text case
    // is a playlist naming another file, which must be refused by its type and not followed.
    struct Case {
        const char* name;
        std::string path;
        HRESULT expect;
    } cases[] = {
        {"missing", (dir / "no_such.avi").string(), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
        {"folder", dir.string(), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
        {"empty", WriteBytes("empty.avi", ""), VFW_E_UNKNOWN_FILE_TYPE},
        {"noise", WriteBytes("noise.dat", garbage), VFW_E_UNKNOWN_FILE_TYPE},
        {"text", WriteBytes("text.avi", "#EXTM3U\n/etc/passwd\n"), VFW_E_UNKNOWN_FILE_TYPE},
        {"header only", WriteBytes("head.avi", bytes.substr(0, 200)), E_FAIL},
        {"scrambled", WriteBytes("scrambled.avi", scrambled), E_FAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Player p;
        const HRESULT hr = p.Open(c.path, true);
        EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
        if (c.expect != E_FAIL) {
            EXPECT_EQ(hr, c.expect) << std::hex << hr;
        }
        IMediaStream* v = nullptr;
        // Open stopped at OpenFile, so p.mms is set but p.video is still null; the stream is
        // fetched here to look at its state after the failure.
        EXPECT_EQ(p.mms->GetMediaStream(MSPID_PrimaryVideo, &v), S_OK); // the stream, no file
        if (v) {
            IDirectDrawMediaStream* dd = nullptr;
            ASSERT_EQ(v->QueryInterface(IID_IDirectDrawMediaStream, (void**)&dd), S_OK);
            STREAM_TIME t;
            EXPECT_EQ(dd->GetTimePerFrame(&t), MS_E_NOSTREAM);
            dd->Release();
            v->Release();
        }
        EXPECT_EQ(p.mms->SetState(STREAMSTATE_RUN), MS_E_NOTINIT);
        // Closed by hand because p is still in scope when the count is checked.
        p.Close();
        EXPECT_EQ(DShowLiveStreamCount(), 0);
    }

    // Cut in the middle: the frames before the cut, then the end.
    Player p;
    ASSERT_EQ(p.Open(WriteBytes("cut.avi", bytes.substr(0, bytes.size() / 2)), false), S_OK);
    ASSERT_EQ(p.mms->SetState(STREAMSTATE_RUN), S_OK);
    int frames = 0;
    HRESULT hr;
    while ((hr = p.sample->Update(0, nullptr, nullptr, 0)) == S_OK)
        ++frames;
    EXPECT_EQ(hr, MS_S_ENDOFSTREAM);
    // The exact number depends on how the encoded bytes are spread, so only the limits are
    // checked: something plays, but not all 12 frames.
    EXPECT_GE(frames, 1);
    EXPECT_LT(frames, 12);
}

// The ".dat" names of the gallery hold AVI data: found by content. Game paths go through the
// path mapper: backslashes, any letter case.
TEST_F(DShowTest, FindsTheFormatByContentAndTheFileInAnyCase) {
    MovieParams movie;
    movie.frames = 3;
    const std::string avi = Make("gallery.avi", movie);
    fs::copy_file(avi, dir / "kt4_dt40.dat", fs::copy_options::overwrite_existing);
    std::string gameDir = dir.string();
    // Turns the native path into the backslash form used by game paths.
    for (char& c : gameDir)
        if (c == '/') c = '\\';
    for (const std::string& name : {std::string("\\kt4_dt40.dat"), std::string("\\KT4_DT40.DAT")}) {
        Player p;
        ASSERT_EQ(p.Open(gameDir + name, false), S_OK) << name;
        ASSERT_EQ(p.mms->SetState(STREAMSTATE_RUN), S_OK);
        EXPECT_EQ(p.sample->Update(0, nullptr, nullptr, 0), S_OK);
    }
    // A path that climbs with ".." is answered as not found, although this one leads back to a
    // file that exists.
    Player up;
    EXPECT_EQ(up.Open(gameDir + "\\..\\" + dir.filename().string() + "\\gallery.avi", false),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

// In real time frames come at the movie's pace, late frames are skipped rather than shown late,
// and a stopped stream neither hands out frames nor lets its clock run.
TEST_F(DShowTest, RealTimePacingAndStop) {
    DShowSetFreeRunning(false);
    MovieParams movie;
    movie.fps = 25;
    movie.frames = 13;
    const std::string path = Make("pace.avi", movie);
    Player p;
    ASSERT_EQ(p.Open(path, false), S_OK);
    EXPECT_EQ(p.sample->Update(0, nullptr, nullptr, 0), MS_E_NOTRUNNING);
    ASSERT_EQ(p.mms->SetState(STREAMSTATE_RUN), S_OK);
    // 40 ms at 25 frames a second, in units of 100 ns. The 13th and last frame starts at 4800000,
    // which is 480 ms.
    constexpr STREAM_TIME kFrame = 400000;
    constexpr STREAM_TIME kLast = 12 * kFrame;
    // Taken just after the stream clock started, so the measured time can be slightly short; the 5
    // ms below allow for that and for the timer's steps.
    const DWORD t0 = timeGetTime();
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(p.sample->Update(0, nullptr, nullptr, 0), S_OK);
    EXPECT_GE(timeGetTime() - t0, 3u * 40u - 5u); // frame 3 is due at 120 ms
    // Never early; later than frame 3 only when this thread came back too late for it.
    STREAM_TIME start = 0, now = 0;
    p.sample->GetSampleTimes(&start, nullptr, &now);
    EXPECT_EQ(start % kFrame, 0);
    EXPECT_GE(start, 3 * kFrame);
    EXPECT_LE(start, now);

    // A pause unused: the next frame is the one due now, not frame 4. Once the decoder has
    // reached the end (it may have been starved), the choice depends on the clock alone.
    Sleep(200);
    // Waits up to about 10 seconds, so a stuck decoder fails the assertion below and does not hang
    // the test.
    for (int i = 0; i < 2000 && !DShowDecodersIdle(); ++i)
        Sleep(5);
    ASSERT_TRUE(DShowDecodersIdle());
    // Read before Update, so it is a lower bound for the clock at the moment the frame is chosen.
    STREAM_TIME before = 0;
    p.mms->GetTime(&before);
    ASSERT_EQ(p.sample->Update(0, nullptr, nullptr, 0), S_OK);
    p.sample->GetSampleTimes(&start, nullptr, &now);
    EXPECT_GT(start, 4 * kFrame);
    EXPECT_EQ(start % kFrame, 0);
    EXPECT_LE(start, now);
    // The frame due when the call began or later: none that was already over is shown, except
    // the last one, which stays due until the end.
    EXPECT_GE(start, std::min(before / kFrame * kFrame, kLast)) << "clock " << before;

    ASSERT_EQ(p.mms->SetState(STREAMSTATE_STOP), S_OK);
    STREAM_TIME a = 0, b = 0;
    p.mms->GetTime(&a);
    Sleep(30);
    p.mms->GetTime(&b);
    EXPECT_EQ(a, b);
    EXPECT_EQ(p.sample->Update(0, nullptr, nullptr, 0), MS_E_NOTRUNNING);
    STREAM_STATE st;
    p.mms->GetState(&st);
    EXPECT_EQ(st, STREAMSTATE_STOP);

    // Asynchronous form: pending until due, then completed by CompletionStatus.
    ASSERT_EQ(p.mms->SetState(STREAMSTATE_RUN), S_OK);
    EXPECT_EQ(p.sample->Update(SSUPDATE_ASYNC, nullptr, nullptr, 0), MS_S_PENDING);
    // A sample holds one request at a time; the second is refused while the first is pending.
    EXPECT_EQ(p.sample->Update(SSUPDATE_ASYNC, nullptr, nullptr, 0), MS_E_BUSY);
    HRESULT hr = p.sample->CompletionStatus(COMPSTAT_WAIT, INFINITE);
    EXPECT_TRUE(hr == S_OK || hr == MS_S_ENDOFSTREAM) << std::hex << hr;
    while (p.sample->Update(0, nullptr, nullptr, 0) == S_OK) {
    }
    EXPECT_EQ(p.sample->Update(0, nullptr, nullptr, 0), MS_S_ENDOFSTREAM);
}

// The movie's sound plays through the DirectSound mixer, resampled to 44.1 kHz stereo at its
// own pitch; without the audio stream the mixer stays silent.
TEST_F(DShowTest, SoundGoesIntoTheMixer) {
    // In manual mode sound is consumed only when DSoundMix is called, so the result does not
    // depend on an audio device or on timing.
    DSoundSetManualMix(true);
    LPDIRECTSOUND ds = nullptr;
    ASSERT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DS_OK);
    // Counts are compared with this starting value, so buffers that exist already do not matter.
    const int buffersBefore = DSoundLiveBufferCount();
    MovieParams movie;
    movie.fps = 10;
    movie.frames = 6; // 0.6 s: all of it fits the movie's sound buffer
    // At 44100 Hz one period of 441 Hz is exactly 100 samples, which makes the crossings easy to
    // predict.
    movie.toneHz = 441;
    movie.sampleRate = 22050;
    const std::string path = Make("tone.avi", movie);
    for (bool audio : {true, false}) {
        SCOPED_TRACE(audio ? "with sound" : "without");
        Player p;
        ASSERT_EQ(p.Open(path, audio), S_OK);
        EXPECT_EQ(DSoundLiveBufferCount(), buffersBefore + (audio ? 1 : 0));
        ASSERT_EQ(p.mms->SetState(STREAMSTATE_RUN), S_OK);
        int frames = 0;
        while (p.sample->Update(0, nullptr, nullptr, 0) == S_OK)
            ++frames;
        EXPECT_EQ(frames, 6);
        // The pictures can be finished before the sound is. Mixing waits for the decoders, or the
        // output could have gaps.
        for (int i = 0; i < 1000 && !DShowDecodersIdle(); ++i)
            Sleep(5);
        ASSERT_TRUE(DShowDecodersIdle());
        std::vector<int16_t> out(2 * 44100);
        DSoundMix(out.data(), 44100);
        // Left channel: loudness and rising zero crossings from 0.1 s to 0.5 s, silence after.
        double energy = 0;
        int crossings = 0;
        // Samples 4410 to 22049 are 0.1 s to 0.5 s, clear of the tone's start and end. Starting
        // above zero also keeps i - 1 valid.
        for (size_t i = 4410; i < 22050; ++i) {
            const int16_t l = out[2 * i], prev = out[2 * (i - 1)];
            energy += (double)l * l;
            if (prev < 0 && l >= 0) ++crossings;
            ASSERT_EQ(out[2 * i], out[2 * i + 1]); // mono to both sides
        }
        const double rms = std::sqrt(energy / (22050 - 4410));
        if (audio) {
            EXPECT_GT(rms, 3000.0);
            // One rising crossing per period gives 176.4 in 0.4 s. A wrong resampling ratio would
            // change the pitch and miss this: at double speed it would be about 353.
            EXPECT_NEAR(crossings, 441 * 0.4, 4);
        } else {
            EXPECT_EQ(rms, 0.0);
        }
        // i counts single samples, two per frame. Frame 28000 is about 0.635 s, a little after the
        // sound's end at 0.6 s or frame 26460, which leaves room for the resampler's tail.
        for (size_t i = 2 * 28000; i < out.size(); ++i)
            ASSERT_EQ(out[i], 0) << i / 2;
        p.Close();
        EXPECT_EQ(DSoundLiveBufferCount(), buffersBefore);
    }
    ds->Release();
    DSoundSetManualMix(false);
}

// A mixer that takes no sound (here: nobody mixes) never holds up the pictures.
TEST_F(DShowTest, StalledMixerDoesNotStopThePictures) {
    DSoundSetManualMix(true);
    MovieParams movie;
    movie.fps = 10;
    movie.frames = 40; // 4 s of sound: more than the buffer and the queue hold
    movie.toneHz = 300;
    Player p;
    ASSERT_EQ(p.Open(Make("long_tone.avi", movie), true), S_OK);
    ASSERT_EQ(p.mms->SetState(STREAMSTATE_RUN), S_OK);
    int frames = 0;
    // Would hang here if decoding waited for room in the full sound buffer.
    while (p.sample->Update(0, nullptr, nullptr, 0) == S_OK)
        ++frames;
    EXPECT_EQ(frames, 40);
    // Closing has to work with sound still waiting, so it is done before manual mixing is switched
    // off.
    p.Close();
    DSoundSetManualMix(false);
}

TEST_F(DShowTest, ComObjectsAndCalls) {
    IAMMultiMediaStream* mms = nullptr;
    const CLSID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(CoCreateInstance(other, nullptr, CLSCTX_INPROC_SERVER, IID_IAMMultiMediaStream,
                               (void**)&mms),
              REGDB_E_CLASSNOTREG);
    std::thread([] {
        // COM is started per thread.
        IAMMultiMediaStream* m = nullptr;
        EXPECT_EQ(CoCreateInstance(CLSID_AMMultiMediaStream, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IAMMultiMediaStream, (void**)&m),
                  CO_E_NOTINITIALIZED);
        EXPECT_EQ(m, nullptr);
    }).join();
    // A nested start succeeds with S_FALSE and needs its own CoUninitialize; the fixture's start
    // stays in force.
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE); // nested
    CoUninitialize();

    ASSERT_EQ(CoCreateInstance(CLSID_AMMultiMediaStream, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IAMMultiMediaStream, (void**)&mms),
              S_OK);
    EXPECT_EQ(DShowLiveStreamCount(), 1);
    EXPECT_EQ(mms->AddMediaStream(nullptr, &MSPID_PrimaryVideo, 0, nullptr), MS_E_NOTINIT);
    // A refused Initialize leaves the object unset, so the valid call after it still succeeds.
    EXPECT_EQ(mms->Initialize(STREAMTYPE_WRITE, 0, nullptr), MS_E_INVALIDSTREAMTYPE);
    ASSERT_EQ(mms->Initialize(STREAMTYPE_READ, 0, nullptr), S_OK);
    EXPECT_EQ(mms->OpenFile(Wide("x.avi").data(), 0), MS_E_NOTINIT); // no video stream yet
    IMediaStream* v = nullptr;
    ASSERT_EQ(mms->AddMediaStream(nullptr, &MSPID_PrimaryVideo, 0, &v), S_OK);
    EXPECT_EQ(mms->AddMediaStream(nullptr, &MSPID_PrimaryVideo, 0, nullptr), MS_E_PURPOSEID);
    EXPECT_EQ(mms->AddMediaStream(nullptr, &MSPID_PrimaryAudio, 0, nullptr), E_NOTIMPL);
    IUnknown* u = nullptr;
    ASSERT_EQ(v->QueryInterface(IID_IUnknown, (void**)&u), S_OK);
    IDirectDrawMediaStream* dd = nullptr;
    ASSERT_EQ(u->QueryInterface(IID_IDirectDrawMediaStream, (void**)&dd), S_OK);
    // Stricter than COM's identity rule: the interface pointer itself must equal the IUnknown
    // pointer, not just lead to it through QueryInterface.
    EXPECT_EQ(static_cast<IUnknown*>(dd), u);
    IDirectDraw* notHere = nullptr;
    EXPECT_EQ(v->QueryInterface(IID_IDirectDraw, (void**)&notHere), E_NOINTERFACE);
    // The failed call sets v to null although v still owned the reference from AddMediaStream.
    // From here that reference can be given back only through u, which points to the same object.
    EXPECT_EQ(mms->GetMediaStream(MSPID_PrimaryAudio, &v), MS_E_NOSTREAM);
    EXPECT_EQ(v, nullptr);
    dd->Release();
    // Two releases: one for the QueryInterface that filled u, one for the reference v held before
    // it was cleared.
    u->Release();
    u->Release();
    // A stream object outlives its multimedia stream.
    ASSERT_EQ(mms->GetMediaStream(MSPID_PrimaryVideo, &v), S_OK);
    mms->Release();
    // The count covers multimedia streams, not the media streams inside them, so it drops to zero
    // while v is still held.
    EXPECT_EQ(DShowLiveStreamCount(), 0);
    ASSERT_EQ(v->QueryInterface(IID_IDirectDrawMediaStream, (void**)&dd), S_OK);
    STREAM_TIME t;
    // The stream object still answers calls, but with its owner gone it has no movie to take a
    // frame time from.
    EXPECT_EQ(dd->GetTimePerFrame(&t), MS_E_NOSTREAM);
    dd->Release();
    v->Release();
}

TEST_F(DShowTest, SurfaceFormats) {
    // Rows are padded to a multiple of four bytes. The width of 33 shows it: 99 bytes become 100
    // at 24 bits, and 66 become 68 at 16 bits. Red in the low bits and 8-bit surfaces are refused.
    struct Case {
        DWORD bits, rMask;
        HRESULT expect;
        LONG pitch;
    } cases[] = {
        {32, 0xFF0000, DD_OK, 4 * 33},
        {24, 0xFF0000, DD_OK, 100},
        {16, 0xF800, DD_OK, 68},
        {16, 0x7C00, DD_OK, 68},
        {16, 0x001F, DDERR_INVALIDPIXELFORMAT, 0},
        {8, 0, DDERR_INVALIDPIXELFORMAT, 0},
    };
    IAMMultiMediaStream* mms = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_AMMultiMediaStream, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IAMMultiMediaStream, (void**)&mms),
              S_OK);
    mms->Initialize(STREAMTYPE_READ, 0, nullptr);
    IMediaStream* v = nullptr;
    mms->AddMediaStream(nullptr, &MSPID_PrimaryVideo, 0, &v);
    IDirectDrawMediaStream* dd = nullptr;
    v->QueryInterface(IID_IDirectDrawMediaStream, (void**)&dd);
    IDirectDraw* ddraw = nullptr;
    // The surface factory is available with no file opened.
    ASSERT_EQ(dd->GetDirectDraw(&ddraw), S_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        DDSURFACEDESC d{};
        d.dwSize = sizeof d;
        d.dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        d.dwWidth = 33;
        d.dwHeight = 5;
        d.ddpfPixelFormat = {sizeof(DDPIXELFORMAT), DDPF_RGB, 0, c.bits, c.rMask, 0, 0, 0};
        IDirectDrawSurface* s = nullptr;
        EXPECT_EQ(ddraw->CreateSurface(&d, &s, nullptr), c.expect);
        // A refused format leaves s null, so there is nothing to lock or release.
        if (!s) continue;
        DDSURFACEDESC l{};
        l.dwSize = sizeof l;
        ASSERT_EQ(s->Lock(nullptr, &l, DDLOCK_WAIT, nullptr), DD_OK);
        EXPECT_EQ(l.lPitch, c.pitch);
        EXPECT_EQ(l.dwWidth, 33u);
        s->Unlock(nullptr);
        s->Release();
    }
    DDSURFACEDESC wrongSize{};
    // dwSize must be the size of the structure; any other value is refused as a bad parameter.
    wrongSize.dwSize = 12;
    IDirectDrawSurface* s = nullptr;
    EXPECT_EQ(ddraw->CreateSurface(&wrongSize, &s, nullptr), DDERR_INVALIDPARAMS);
    ddraw->Release();
    dd->Release();
    v->Release();
    mms->Release();
}

// Uses no fixture, as the conversion needs neither COM nor a movie.
TEST(DShowCodePage, MultiByteToWideChar) {
    // "ムービー\a.avi" in CP932: a trail byte 0x5C must not end up as a separator.
    const char text[] = "\x83\x80\x81\x5B\x83\x72\x81\x5B\\a.avi";
    const WCHAR expect[] = {0x30E0, 0x30FC, 0x30D3, 0x30FC, '\\', 'a', '.', 'a', 'v', 'i', 0};
    // Without an output buffer the call only counts: four double-byte characters, six single-byte
    // ones and the terminator make 11.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0), 11);
    WCHAR out[16];
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, text, -1, out, 16), 11);
    EXPECT_EQ(0, std::memcmp(out, expect, sizeof expect));
    // With an explicit length of two bytes just the first character is converted, and no
    // terminator is added or counted.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text, 2, out, 16), 1); // no terminator
    EXPECT_EQ(out[0], 0x30E0);
    // Five slots cannot hold 11 characters: the result is 0 and the reason is in GetLastError.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text, -1, out, 5), 0);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
    // An unknown code page also gives 0.
    EXPECT_EQ(MultiByteToWideChar(12345, 0, text, -1, out, 16), 0);
}

} // namespace
