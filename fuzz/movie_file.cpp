// Movie files of any content through the multimedia stream as the player drives it: open with
// sound, a 32-bit and a 16-bit sample, a few frames each, then the end and the release.
// fuzz-max-len: 32768
#include "platform/dshow.h"
#include "scratch.h"
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {
std::string g_path;

// Asks the stream for its own format, changes only the pixel depth, and pulls frames into a
// surface of that kind. Each early return comes before anything is left to release.
void Play(IDirectDrawMediaStream* dd, int bits) {
    DDSURFACEDESC desired{};
    desired.dwSize = sizeof desired;
    if (FAILED(dd->GetFormat(nullptr, nullptr, &desired, nullptr))) return;
    desired.ddpfPixelFormat.dwRGBBitCount = (DWORD)bits;
    // The 16-bit case needs its own 5-6-5 masks; the 32-bit case keeps those GetFormat supplied.
    if (bits == 16) {
        desired.ddpfPixelFormat.dwRBitMask = 0xF800;
        desired.ddpfPixelFormat.dwGBitMask = 0x07E0;
        desired.ddpfPixelFormat.dwBBitMask = 0x001F;
    }
    IDirectDraw* ddraw = nullptr;
    if (FAILED(dd->GetDirectDraw(&ddraw))) return;
    IDirectDrawSurface* surface = nullptr;
    HRESULT hr = ddraw->CreateSurface(&desired, &surface, nullptr);
    // Released before the result is tested, so success and failure both drop the reference.
    ddraw->Release();
    if (FAILED(hr)) return;
    IDirectDrawStreamSample* sample = nullptr;
    if (SUCCEEDED(dd->CreateSample(surface, nullptr, 0, &sample))) {
        // Compared with S_OK because the end of the stream is reported by another success code,
        // which SUCCEEDED would let through. With no event, callback or flags each update is
        // synchronous, so the next begins after the last has finished.
        for (int i = 0; i < 24 && sample->Update(0, nullptr, nullptr, 0) == S_OK; ++i) {
        }
        sample->Release();
    }
    surface->Release();
}
} // namespace

// libFuzzer calls this once before the first input, so the dummy audio driver is in place before a
// movie opens sound.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    g_path = MakeFuzzScratch("movie") + "/input.avi";
    DShowSetFreeRunning(true);
    CoInitialize(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(g_path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    // Closing flushes the data to disk, which must happen before OpenFile reads the same path.
    std::fclose(f);

    IAMMultiMediaStream* mms = nullptr;
    if (FAILED(CoCreateInstance(CLSID_AMMultiMediaStream, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IAMMultiMediaStream, (void**)&mms)))
        return 0;
    mms->Initialize(STREAMTYPE_READ, 0, nullptr);
    // Both streams are added before OpenFile, which connects the file to the streams already
    // present. The default renderer plays the audio, so only video is fetched below.
    mms->AddMediaStream(nullptr, &MSPID_PrimaryVideo, 0, nullptr);
    mms->AddMediaStream(nullptr, &MSPID_PrimaryAudio, AMMSF_ADDDEFAULTRENDERER, nullptr);
    WCHAR wide[MAX_PATH];
    IMediaStream* video = nullptr;
    IDirectDrawMediaStream* dd = nullptr;
    // The chain stops at its first failure, leaving the later pointers null for the tests before
    // release.
    if (MultiByteToWideChar(CP_ACP, 0, g_path.c_str(), -1, wide, MAX_PATH) > 0 &&
        SUCCEEDED(mms->OpenFile(wide, 0)) &&
        SUCCEEDED(mms->GetMediaStream(MSPID_PrimaryVideo, &video)) &&
        SUCCEEDED(video->QueryInterface(IID_IDirectDrawMediaStream, (void**)&dd))) {
        mms->SetState(STREAMSTATE_RUN);
        Play(dd, 32);
        // Nothing seeks back in between, so this pass goes on from where the 32-bit one stopped
        // and may meet the end at once.
        Play(dd, 16);
        mms->SetState(STREAMSTATE_STOP);
    }
    if (dd) dd->Release();
    if (video) video->Release();
    mms->Release();
    return 0;
}
