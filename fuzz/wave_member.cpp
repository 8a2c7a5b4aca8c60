// WAVE images as effect members (ParseWaveChunks) and as WAV music (the mmio walk, the format
// check and the widening reads of the streaming driver).
// fuzz-max-len: 4096
#include "core/bgm.h"
#include "core/sound_effect.h"
#include "platform/mmio.h"
#include <algorithm>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x7FFFFFFF) return 0;
    WAVEFORMATEX fmt;
    const BYTE* pcm = nullptr;
    DWORD bytes = 0;
    if (ParseWaveChunks(data, (DWORD)size, &fmt, &pcm, &bytes) && bytes) {
        volatile BYTE edge = pcm[0] ^ pcm[bytes - 1]; // inside the image, or ASan says so
        (void)edge;
    }

    MMIOINFO info{};
    info.fccIOProc = FOURCC_MEM;
    info.pchBuffer = reinterpret_cast<char*>(const_cast<uint8_t*>(data));
    info.cchBuffer = (LONG)size;
    HMMIO h = mmioOpen(nullptr, &info, MMIO_READ);
    if (!h) return 0;
    CWave wave;
    g_bBgmSourceWav = 1;
    if (wave.OpenWaveHandle(h)) {
        static BYTE segment[BGM_SEGMENT_SIZE];
        DWORD pos = 0;
        for (int i = 0; i < 8 && pos < wave.m_dwStreamLen; ++i) {
            const DWORD n = std::min(wave.m_dwStreamLen - pos, BGM_SEGMENT_SIZE);
            if (!wave.ReadSource(segment, n)) break;
            pos += n;
        }
        if (wave.SeekSource(wave.m_dwStreamLen / 2 & ~3u)) wave.ReadSource(segment, 64);
    }
    wave.CloseSource();
    return 0;
}
