// Ogg streams through the music code: the decoder's open with its loop comments, the layout
// check, segment reads widened to 16-bit stereo and seeks.
// fuzz-max-len: 8192
#include "core/bgm.h"
#include <algorithm>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = g_OggVorbis.Init();
    (void)ready;
    if (!g_OggVorbis.OpenMemory(data, size)) return 0;
    CWave wave;
    g_bBgmSourceWav = 0;
    if (wave.AttachOgg()) {
        static BYTE segment[BGM_SEGMENT_SIZE];
        DWORD pos = 0;
        for (int i = 0; i < 8 && pos < wave.m_dwStreamLen; ++i) {
            const DWORD n = std::min(wave.m_dwStreamLen - pos, BGM_SEGMENT_SIZE);
            if (!wave.ReadSource(segment, n)) break;
            pos += n;
        }
        const uint64_t loop =
            g_OggVorbis.m_qwLoopStart / std::max<DWORD>(1, g_OggVorbis.m_dwFrameBytes) * 4;
        if (loop < wave.m_dwStreamLen && wave.SeekSource((DWORD)loop))
            wave.ReadSource(segment, std::min<DWORD>(4096, wave.m_dwStreamLen - (DWORD)loop));
    }
    wave.CloseSource();
    return 0;
}
