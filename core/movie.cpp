/*
 * Plays a movie file through a DirectShow multimedia stream: the stream writes a frame into a
 * DirectDraw surface, CopyFrame moves it to a Direct3D texture, and DrawMovieBand draws that as a
 * band across the screen. g_byMovieState ties the parts together: MovieStart leads from SLEEP to
 * PLAY, or straight to END when nothing can be played, StepMovie sets END when the stream stops,
 * and MovieEnd returns to SLEEP. PlayMovie runs the whole sequence as a modal loop. MovieRelease
 * and MovieRebuild drop and remake the surface, sample and texture while the stream itself stays
 * open.
 */
#include "core/movie.h"
#include "core/bgm.h"
#include "core/debug_log.h"
#include "core/frame_timer.h"
#include "core/globals.h"
#include "core/input.h"
#include "core/main_loop.h"
#include "core/pending.h"
#include "core/settings.h"
#include "core/system.h"
#include "platform/win32.h"
#include "render/device_mngr.h"
#include "render/device_objects.h"
#include "render/state_cache.h"
#include "render/texture_cache.h"
#include "ui/menu_loop.h"
#include "ui/pending.h"
#include "ui/shared_windows.h"
#include <algorithm>
#include <cstdio>
#include <cstring>

DShowStream g_DShowStream;
BYTE g_byMovieState = MOVIE_STATE_SLEEP;
// Copied from the stream by MovieStart once it opens; MovieEnd leaves them standing and
// ReleaseMovie clears them.
int g_nMovieWidth = 0, g_nMovieHeight = 0;
STREAM_TIME g_stMovieTimePerFrame = 0;

namespace {
// Largest movie side: its texture is the next power of two.
constexpr int MOVIE_MAX_SIDE = 2048;
bool s_bComStarted = false; // MovieStart's CoInitialize, undone by MovieEnd

// Takes the pointer by reference and nulls it, so a second release of the same member does
// nothing.
template <class T> void SafeRelease(T*& p) {
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// Hands hr back unchanged, so a caller can clean up, log and return in one comma expression. Steps
// 1 to 7 come from Open, apart from its last call, and 8 to 12 from OpenSample.
HRESULT OpenFailed(int step, HRESULT hr) {
    char line[48];
    std::snprintf(line, sizeof line, "failed: DShowStream::Open(%d)\n", step);
    OutputDebugStringA(line);
    return hr;
}

bool IsSixteenBitFormat(D3DFORMAT f) {
    return f == D3DFMT_R5G6B5 || f == D3DFMT_X1R5G5B5 || f == D3DFMT_A1R5G5B5;
}

void SetRgbFormat(DDPIXELFORMAT& pf, int bits) {
    pf.dwSize = sizeof(DDPIXELFORMAT);
    pf.dwFlags = DDPF_RGB;
    pf.dwFourCC = 0;
    pf.dwRGBBitCount = (DWORD)bits;
    pf.dwRGBAlphaBitMask = 0;
    // The 16-bit masks are 5, 6 and 5 bits, the layout of D3DFMT_R5G6B5, so such rows can be
    // copied to the texture without conversion.
    if (bits == 16) {
        pf.dwRBitMask = 0xF800;
        pf.dwGBitMask = 0x07E0;
        pf.dwBBitMask = 0x001F;
    } else {
        pf.dwRBitMask = 0xFF0000;
        pf.dwGBitMask = 0x00FF00;
        pf.dwBBitMask = 0x0000FF;
    }
}

// Whether the device takes X8R8G8B8 textures, asked of the adapter and device type in use.
bool AcceptsX8R8G8B8Texture() {
    // Without a Direct3D object the answer is no, which makes OpenSample fall back to an R5G6B5
    // texture.
    if (!g_pD3D) return false;
    UINT adapter = 0;
    D3DDEVTYPE type = D3DDEVTYPE_HAL;
    const SD3DDeviceList& list = g_D3DDeviceMngr.list;
    // Both indices are checked against their counts before use; when the device list is empty,
    // adapter 0 and the HAL type stand in.
    if (list.adapterCount > 0 && list.currentAdapter < list.adapterCount) {
        adapter = list.currentAdapter;
        const SD3DAdapterInfo& a = list.adapters[adapter];
        if (a.deviceCount > 0 && a.currentDevice < a.deviceCount)
            type = a.devices[a.currentDevice].type;
    }
    return SUCCEEDED(g_pD3D->CheckDeviceFormat(adapter, type, g_D3DDeviceMngr.backBufferDesc.Format,
                                               0, D3DRTYPE_TEXTURE, D3DFMT_X8R8G8B8));
}

// The member order must follow MOVIE_FVF: a transformed position of 16 bytes, a colour of 4 and
// one texture coordinate pair of 8, together the 28 bytes passed as the stride.
struct MovieVertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
    float u, v;
};
static_assert(sizeof(MovieVertex) == 28);
constexpr DWORD MOVIE_FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1; // 0x144

// The band: the whole viewport width, from height / 6 to height × 5 / 6.
void DrawMovieBand() {
    const DShowStream& s = g_DShowStream;
    if (!g_pD3DDevice || !s.m_pTexture || s.m_nTexWidth <= 0 || s.m_nTexHeight <= 0) return;
    D3DVIEWPORT8 vp{};
    if (FAILED(g_pD3DDevice->GetViewport(&vp))) return;
    const float w = (float)vp.Width, h = (float)vp.Height;
    // Direct3D 8 puts pixel centres at whole coordinates, so the quad is shifted by half a pixel
    // to line texels up with pixels. A viewport 480 high gives y from 79.5 to 399.5, a band of 320
    // rows.
    const float x0 = -0.5f, x1 = w - 0.5f;
    const float y0 = h / 6.0f - 0.5f, y1 = h * 5.0f / 6.0f - 0.5f;
    // The movie fills just the top left part of its power-of-two texture. At 640 x 480 in 1024 x
    // 512, u is 0.625 and v is 0.9375, which keeps the unused rest out of the picture.
    const float u = (float)s.m_nWidth / (float)s.m_nTexWidth;
    const float v = (float)s.m_nHeight / (float)s.m_nTexHeight;
    // Strip order is top left, top right, bottom left, bottom right; the first triangle is
    // clockwise and so survives the CCW culling set below. White vertices leave the movie's
    // colours as they are under modulation.
    const MovieVertex quad[4] = {{x0, y0, 0.0f, 1.0f, 0xFFFFFFFF, 0.0f, 0.0f},
                                 {x1, y0, 0.0f, 1.0f, 0xFFFFFFFF, u, 0.0f},
                                 {x0, y1, 0.0f, 1.0f, 0xFFFFFFFF, 0.0f, v},
                                 {x1, y1, 0.0f, 1.0f, 0xFFFFFFFF, u, v}};
    SetRenderStateCached(D3DRS_ZENABLE, FALSE);
    SetRenderStateCached(D3DRS_ZWRITEENABLE, FALSE);
    SetRenderStateCached(D3DRS_CULLMODE, D3DCULL_CCW);
    SetRenderStateCached(D3DRS_ALPHABLENDENABLE, TRUE);
    SetRenderStateCached(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    SetRenderStateCached(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    SetStageModulateCached(0);
    SetTextureStageStateCached(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    SetTextureStageStateCached(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    g_TextureMngr.SetTexture(0, s.m_pTexture);
    SetVertexShaderCached(MOVIE_FVF);
    g_pD3DDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(MovieVertex));
    ResetStreamCache(); // a UP draw leaves stream 0 unset
    // Unbound at once: the texture may go with a device reset, and no later texture made at
    // its address may be taken for it.
    g_TextureMngr.SetTexture(0, nullptr);
}

// The stream's step of a frame; false when the movie is not playing or has just ended.
static bool StepMovie() {
    if (g_byMovieState != MOVIE_STATE_PLAY) return false;
    // The end is tested before the update. When Update stops the stream, this step still returns
    // true and the picture is drawn once more; the next step sets END.
    if (g_DShowStream.IsEnd()) {
        g_byMovieState = MOVIE_STATE_END;
        DebugLogWrite("MovieMain() End of Movie\n");
        return false;
    }
    g_DShowStream.Update();
    return true;
}

// While the device cannot draw: the movie goes on (and can end) without a picture.
void SkipMovieFrame() {
    StepMovie();
}

// Sleep(0) and the message pump until the application is active (the frame timer pauses while
// it is not).
void WaitUntilActive() {
    for (;;) {
        Sleep(0);
        MessagePump();
        if (CheckAppActive()) return;
        // The pause applies just to an inactive window. When CheckAppActive returned false because
        // it was resuming the timer, the loop tries again at once.
        if (!g_bAppActive) Sleep(10);
    }
}
} // namespace

int NextPowerOfTwo(int n) {
    int p = 1;
    // 640 gives 1024, 512 stays 512, and zero or less gives 1. The bound at 1 << 30 keeps the
    // shift from overflowing a signed int.
    while (p < n && p < (1 << 30))
        p <<= 1;
    return p;
}

void ConvertRowToR5G6B5(const BYTE* src, WORD* dst, int pixels) {
    for (int x = 0; x < pixels; ++x) {
        // Source pixels are four bytes in the order blue, green, red, unused. Red 255, green 128
        // and blue 8 become 31, 32 and 1, packed as 0xFC01.
        const BYTE b = src[4 * x], g = src[4 * x + 1], r = src[4 * x + 2];
        dst[x] = (WORD)((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
    }
}

// ---- DShowStream

HRESULT DShowStream::Open(const char* path, bool audio) {
    // Releases an earlier movie first, so the interface pointers below are null before they are
    // filled. The later failure paths close again, so a failed Open leaves nothing half open.
    Close();
    HRESULT hr = CoCreateInstance(CLSID_AMMultiMediaStream, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IAMMultiMediaStream, (void**)&m_pMMStream);
    if (FAILED(hr)) return OpenFailed(1, hr);
    if (FAILED(hr = m_pMMStream->Initialize(STREAMTYPE_READ, 0, nullptr)))
        return Close(), OpenFailed(2, hr);
    // The streams have to be added before OpenFile, which connects the file to the streams that
    // exist by then.
    if (FAILED(hr = m_pMMStream->AddMediaStream(nullptr, &MSPID_PrimaryVideo, 0, nullptr)))
        return Close(), OpenFailed(3, hr);
    // The default renderer plays the sound by itself, so no audio sample is needed and Update
    // deals with video alone.
    if (audio && FAILED(hr = m_pMMStream->AddMediaStream(nullptr, &MSPID_PrimaryAudio,
                                                         AMMSF_ADDDEFAULTRENDERER, nullptr)))
        return Close(), OpenFailed(4, hr);
    WCHAR wide[MAX_PATH];
    // The conversion returns 0 when the path does not fit in MAX_PATH wide characters; that is
    // reported as step 5, like a file that cannot be opened.
    if (MultiByteToWideChar(CP_ACP, 0, path, -1, wide, MAX_PATH) <= 0)
        return Close(), OpenFailed(5, E_INVALIDARG);
    if (FAILED(hr = m_pMMStream->OpenFile(wide, 0))) return Close(), OpenFailed(5, hr);
    if (FAILED(hr = m_pMMStream->GetMediaStream(MSPID_PrimaryVideo, &m_pPrimaryVidStream)))
        return Close(), OpenFailed(6, hr);
    if (FAILED(hr = m_pPrimaryVidStream->QueryInterface(IID_IDirectDrawMediaStream,
                                                        (void**)&m_pDDStream)))
        return Close(), OpenFailed(7, hr);
    m_pDDStream->GetTimePerFrame(&m_stTimePerFrame);
    // OpenSample has already logged its own step number, so the code is passed on without another
    // line.
    if (FAILED(hr = OpenSample())) return Close(), hr;
    return S_OK;
}

// Makes everything that holds a picture: surface, sample and texture. It needs just the open
// m_pDDStream, which lets MovieRebuild call it again in mid-movie.
HRESULT DShowStream::OpenSample() {
    ReleaseSample();
    if (!m_pDDStream) return E_POINTER;
    DDSURFACEDESC current{}, preferred{};
    current.dwSize = preferred.dwSize = sizeof(DDSURFACEDESC);
    DWORD flags = 0;
    HRESULT hr = m_pDDStream->GetFormat(&current, nullptr, &preferred, &flags);
    if (FAILED(hr)) return OpenFailed(8, hr);
    IDirectDraw* dd = nullptr;
    if (FAILED(hr = m_pDDStream->GetDirectDraw(&dd))) return OpenFailed(9, hr);

    // The back buffer's depth wins over the stream's preferred one. A stream preferring 24 bits
    // goes to 32 here, then to 16 on an R5G6B5 back buffer; with other formats any depth but 16
    // ends as 32.
    int bits = (int)preferred.ddpfPixelFormat.dwRGBBitCount;
    if (bits == 24) bits = 32;
    const D3DFORMAT back = g_D3DDeviceMngr.backBufferDesc.Format;
    if (IsSixteenBitFormat(back))
        bits = 16;
    else if (back == D3DFMT_X8R8G8B8)
        bits = 32;
    if (bits != 16) bits = 32;
    m_nCopyBits = bits;
    // The surface is made in the layout that is copied: R5G6B5 rows for a 16-bit copy.
    SetRgbFormat(preferred.ddpfPixelFormat, bits);
    preferred.dwFlags |= DDSD_PIXELFORMAT;
    hr = dd->CreateSurface(&preferred, &m_pSurface, nullptr);
    // GetDirectDraw added a reference. Dropping it before the result is tested covers both
    // outcomes.
    dd->Release();
    if (FAILED(hr)) return OpenFailed(10, hr);
    if (FAILED(hr = m_pDDStream->CreateSample(m_pSurface, nullptr, 0, &m_pSample)))
        return ReleaseSample(), OpenFailed(11, hr);

    m_nWidth = (int)current.dwWidth;
    m_nHeight = (int)current.dwHeight;
    // Checked before the sizes are rounded up, so a texture side is at most 2048.
    if (m_nWidth < 1 || m_nHeight < 1 || m_nWidth > MOVIE_MAX_SIDE || m_nHeight > MOVIE_MAX_SIDE)
        return ReleaseSample(), OpenFailed(12, E_INVALIDARG);
    m_nTexWidth = NextPowerOfTwo(m_nWidth);
    m_nTexHeight = NextPowerOfTwo(m_nHeight);
    // A 32-bit copy to a device without X8R8G8B8 textures gets an R5G6B5 texture, and CopyFrame
    // then converts row by row. A 16-bit copy always uses R5G6B5.
    m_TextureFormat =
        m_nCopyBits == 32 && AcceptsX8R8G8B8Texture() ? D3DFMT_X8R8G8B8 : D3DFMT_R5G6B5;
    if (!g_pD3DDevice) return ReleaseSample(), OpenFailed(12, D3DERR_INVALIDCALL);
    hr = g_pD3DDevice->CreateTexture((UINT)m_nTexWidth, (UINT)m_nTexHeight, 1, 0, m_TextureFormat,
                                     D3DPOOL_MANAGED, &m_pTexture);
    if (FAILED(hr)) return ReleaseSample(), OpenFailed(12, hr);
    // Cleared whole, so the band's edge filters into black, never into old memory.
    D3DLOCKED_RECT lr{};
    if (SUCCEEDED(m_pTexture->LockRect(0, &lr, nullptr, 0))) {
        std::memset(lr.pBits, 0, (size_t)lr.Pitch * m_nTexHeight);
        m_pTexture->UnlockRect(0);
    }
    return S_OK;
}

void DShowStream::ReleaseSample() {
    // Reverse of the order of creation: the sample is released before the surface it writes into.
    SafeRelease(m_pTexture);
    SafeRelease(m_pSample);
    SafeRelease(m_pSurface);
}

void DShowStream::Close() {
    ReleaseSample();
    SafeRelease(m_pDDStream);
    SafeRelease(m_pPrimaryVidStream);
    SafeRelease(m_pMMStream);
}

void DShowStream::Run() {
    if (m_pMMStream) m_pMMStream->SetState(STREAMSTATE_RUN);
}

void DShowStream::Stop() {
    if (m_pMMStream) m_pMMStream->SetState(STREAMSTATE_STOP);
}

bool DShowStream::IsEnd() {
    if (!m_pMMStream) return true;
    // Starting from STOP means a failed GetState reads as the end, so a caller waiting for the
    // movie does not wait forever.
    STREAM_STATE state = STREAMSTATE_STOP;
    m_pMMStream->GetState(&state);
    return state == STREAMSTATE_STOP;
}

void DShowStream::Update() {
    if (!m_pSample || !m_pMMStream) return;
    STREAM_STATE state = STREAMSTATE_STOP;
    m_pMMStream->GetState(&state);
    if (state != STREAMSTATE_RUN) return;
    const HRESULT hr = m_pSample->Update(0, nullptr, nullptr, 0);
    // MS_S_ENDOFSTREAM is a success code, so FAILED alone would miss it. Stopping the stream is
    // what makes IsEnd return true on the next step.
    if (FAILED(hr) || hr == MS_S_ENDOFSTREAM)
        Stop();
    else
        m_pSample->CompletionStatus(COMPSTAT_WAIT, INFINITE);
}

void DShowStream::CopyFrame() {
    if (!m_pTexture || !m_pSurface) return;
    // Only the movie's rectangle is locked, so only it goes up to the device.
    const RECT movieRect{0, 0, std::min(m_nWidth, m_nTexWidth), std::min(m_nHeight, m_nTexHeight)};
    D3DLOCKED_RECT lr{};
    if (FAILED(m_pTexture->LockRect(0, &lr, &movieRect, 0))) return;
    DDSURFACEDESC sd{};
    sd.dwSize = sizeof sd;
    if (FAILED(m_pSurface->Lock(nullptr, &sd, DDLOCK_WAIT | DDLOCK_READONLY, nullptr))) {
        // The texture is already locked here and must be unlocked on this way out too.
        m_pTexture->UnlockRect(0);
        return;
    }
    const int surfaceBits = (int)sd.ddpfPixelFormat.dwRGBBitCount;
    // Rows and width are cut to the smallest of movie, surface and texture, so neither buffer is
    // overrun when the sizes differ.
    const int rows = std::min(std::min(m_nHeight, (int)sd.dwHeight), m_nTexHeight);
    const int width = std::min(std::min(m_nWidth, (int)sd.dwWidth), m_nTexWidth);
    const BYTE* src = static_cast<const BYTE*>(sd.lpSurface);
    BYTE* dst = static_cast<BYTE*>(lr.pBits);
    const bool toR5G6B5 = m_nCopyBits == 32 && m_TextureFormat == D3DFMT_R5G6B5;
    const size_t rowBytes = (size_t)width * (m_nCopyBits == 16 ? 2 : 4);
    // Both sides must hold a row of what is copied.
    const bool fits = surfaceBits == m_nCopyBits && (size_t)sd.lPitch >= rowBytes &&
                      (size_t)lr.Pitch >= (toR5G6B5 ? (size_t)width * 2 : rowBytes);
    // If the layouts do not fit, no row is copied and the texture keeps its earlier picture, but
    // both locks are still released below. Each side advances by its own pitch, which may be
    // longer than the row.
    for (int y = 0; fits && y < rows; ++y) {
        if (toR5G6B5)
            ConvertRowToR5G6B5(src, reinterpret_cast<WORD*>(dst), width);
        else
            std::memcpy(dst, src, rowBytes);
        src += sd.lPitch;
        dst += lr.Pitch;
    }
    m_pSurface->Unlock(nullptr);
    m_pTexture->UnlockRect(0);
}

// ---- the player

void MovieStart(const char* file, int audio, uint16_t music) {
    if (!g_Config.MoviePlay) {
        // END rather than SLEEP, so that a loop waiting for the movie's end leaves at once.
        g_byMovieState = MOVIE_STATE_END;
        return;
    }
    if (g_byMovieState != MOVIE_STATE_SLEEP) MovieEnd();
    char path[MAX_PATH];
    // Switching the music off also silences the movie's own sound track.
    const bool withSound = audio && !g_Config.BgmOff;
    // S_FALSE, returned when COM was already initialised on this thread, also counts as success
    // and needs its CoUninitialize; a failure must not be undone.
    if (CoInitialize(nullptr) >= 0) s_bComStarted = true;
    HRESULT hr = E_INVALIDARG;
    // snprintf returns the length the full path would have had, so a path cut short is refused and
    // hr stays E_INVALIDARG.
    if (file && std::snprintf(path, sizeof path, "%s%s", g_szExeDir, file) < (int)sizeof path)
        hr = g_DShowStream.Open(path, withSound);
    if (SUCCEEDED(hr)) {
        if (music != 0) PlayBgm(music, 0);
        g_DShowStream.Run();
        g_nMovieWidth = g_DShowStream.m_nWidth;
        g_nMovieHeight = g_DShowStream.m_nHeight;
        g_stMovieTimePerFrame = g_DShowStream.m_stTimePerFrame;
        g_byMovieState = MOVIE_STATE_PLAY;
    } else {
        // Not playable: the movie is over at once, so no caller waits on a black screen.
        DebugLogPrintf("MovieStart: %s cannot be played (%08X)\n", file ? file : "", (unsigned)hr);
        g_byMovieState = MOVIE_STATE_END;
    }
    // The floating-point unit would be set back to round-to-nearest, 24-bit precision here;
    // x86-64 arithmetic does not depend on that control word.
}

// Must run between BeginScene and EndScene, since it draws. On the step that finds the end nothing
// is drawn, and the cleared screen shows.
void MovieMain() {
    if (!StepMovie()) return;
    g_DShowStream.CopyFrame();
    DrawMovieBand();
}

void MovieEnd() {
    if (g_byMovieState == MOVIE_STATE_SLEEP) return;
    // The interfaces must be released before CoUninitialize, which may unload the code behind
    // them.
    g_DShowStream.Close();
    g_byMovieState = MOVIE_STATE_SLEEP;
    if (s_bComStarted) {
        CoUninitialize();
        s_bComStarted = false;
    }
    DebugLogWrite("MovieEnd() MOVIE_STATE_SLEEP\n");
}

// Returns true when the player cancelled, and false when the movie ended by itself or could not be
// played.
bool PlayMovie(const char* file, int audio, uint16_t music, BYTE fadeFirst) {
    DebugLogWrite("PlayMovie: Fadeout Start\n");
    if (fadeFirst) {
        StopBgm(500);
        FadeOut(0.5f, 255, 0);
        while (IsFadingOut()) {
            WaitUntilActive();
            g_FrameTimer.Update(true, true);
            g_FrameTimer.Step();
            DrawMenuScreen(&g_SystemWindow);
        }
        DebugLogWrite("PlayMovie: Fadeout End\n");
    }
    // Clears the level left by the fade-out, because DrawScreenFade is drawn over the movie in the
    // loop below.
    SetScreenFadeLevel(0);
    DebugLogWrite("PlayMovie: MovieStart 1\n");
    MovieStart(file, audio, music);
    DebugLogWrite("PlayMovie: MovieStart 2\n");

    bool cancelled = false;
    for (;;) {
        WaitUntilActive();
        g_FrameTimer.Update(true, true);
        g_FrameTimer.Step();
        UpdateMenuWait();
        g_dwButtonHold = GetInputButtons(nullptr);
        g_dwButtonTrig = GetRepeatButtons(g_dwButtonHold, g_anRepeatState);
        // Taken once: without the flag, another press or a button repeat would start the fade
        // again and put off the end.
        if (!cancelled && (g_dwButtonTrig & (BTN_MASK_DECIDE | BTN_MASK_CANCEL))) {
            DebugLogWrite("PlayMovie: Canceled\n");
            cancelled = true;
            FadeOut(0.5f, 255, 0);
        }
        if (CheckDeviceLost()) {
            g_pD3DDevice->BeginScene();
            SetRenderStateCached(D3DRS_LIGHTING, FALSE);
            g_pD3DDevice->LightEnable(0, FALSE);
            SetRenderStateCached(D3DRS_ZENABLE, FALSE);
            SetRenderStateCached(D3DRS_ZWRITEENABLE, FALSE);
            SetRenderStateCached(D3DRS_ALPHABLENDENABLE, TRUE);
            SetRenderStateCached(D3DRS_ALPHATESTENABLE, TRUE);
            SetRenderStateCached(D3DRS_ALPHAREF, 8);
            // Clears to black, which stays visible above and below the band.
            g_pD3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
            if (g_byMovieState != MOVIE_STATE_SLEEP) MovieMain();
            // The fade is drawn after the movie so that it covers the picture, which keeps running
            // while a cancel fades out.
            UpdateScreenFade(g_FrameTimer.m_fStepTime);
            DrawScreenFade(0);
            g_pD3DDevice->EndScene();
            g_pD3DDevice->Present(nullptr, nullptr, nullptr, nullptr);
        } else {
            // A lost device: the movie and the fade go on, nothing is drawn.
            SkipMovieFrame();
            UpdateScreenFade(g_FrameTimer.m_fStepTime);
        }
        // After a cancel the end of the fade alone ends the loop, even if the movie finishes
        // first. The fade advances in both branches above, so this also works while the device is
        // lost.
        if (cancelled) {
            if (!IsFadingOut()) break;
        } else if (g_byMovieState == MOVIE_STATE_END) {
            DebugLogWrite("PlayMovie: Movie Finshed\n");
            break;
        }
    }
    DebugLogWrite("PlayMovie: MovieEnd 1\n");
    MovieEnd();
    DebugLogWrite("PlayMovie: MovieEnd 2\n");
    return cancelled;
}

// The stream keeps running and the state stays PLAY, which tells MovieRebuild there is something
// to remake. Until then Update, CopyFrame and DrawMovieBand return early on the null pointers.
void MovieRelease() {
    if (g_byMovieState == MOVIE_STATE_PLAY) g_DShowStream.ReleaseSample();
}

void MovieRebuild() {
    if (g_byMovieState != MOVIE_STATE_PLAY) return;
    const HRESULT hr = g_DShowStream.OpenSample();
    if (FAILED(hr)) {
        DebugLogPrintf("MovieRebuild: %08X, the movie ends\n", (unsigned)hr);
        // Stops the stream as well, so its sound does not go on without a picture; the interfaces
        // stay until MovieEnd.
        g_DShowStream.Stop();
        g_byMovieState = MOVIE_STATE_END;
    }
}

void ReleaseMovie() {
    MovieEnd();
    // MovieEnd returns early in SLEEP, so the stream is closed here in that case too.
    g_DShowStream.Close();
    g_byMovieState = MOVIE_STATE_SLEEP;
    g_nMovieWidth = g_nMovieHeight = 0;
    g_stMovieTimePerFrame = 0;
}
