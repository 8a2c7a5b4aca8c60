// Music streaming. Every call that touches the ring, the decoder or the fade fields holds
// "BgmMutex" (recursive: a refill may stop and start a track), so a refill on the timer thread
// never meets a decoder that the main thread is closing.
#include "core/bgm.h"
#include "core/debug_log.h"
#include "core/loading_screen.h"
#include "core/sound_effect.h"
#include "core/sound_env.h"
#include "core/system.h"
#include <algorithm>
#include <cstring>
#include <sys/stat.h>

const int g_nFullVolume[10] = {-3500, -2700, -2000, -1500, -1000, -750, -500, -450, 0, 0};
const int g_nFloorVolume[10] = {-8000, -7000, -6000, -5000, -4500,
                                -4500, -4000, -4000, -4000, -4000};

int ClampVolumeLevel(int level) {
    return level < 0 ? 0 : level > 9 ? 9 : level;
}
int FullVolume(int level) {
    return g_nFullVolume[ClampVolumeLevel(level)];
}
int FloorVolume(int level) {
    return g_nFloorVolume[ClampVolumeLevel(level)];
}
// Interpolates linearly between the two tables, in hundredths of a decibel. At level 6 the range
// is -500 to -4000, so 50 percent gives -500 - 3500 * 50 / 100 = -2250. Zero percent is the floor
// of the level, which is still above DSBVOLUME_MIN.
int PercentVolume(int level, int percent) {
    percent = std::clamp(percent, 0, 100);
    int full = FullVolume(level), floor = FloorVolume(level);
    return full - (full - floor) * (100 - percent) / 100;
}

CSoundDriver g_NullSoundDriver;
CWave g_Wave;
COggVorbis g_OggVorbis;
// Null before SelectBgmDriver and after ReleaseBgmDriver; the free functions below test it before
// they use it.
CSoundDriver* g_pBgmDriver = nullptr;
// Tells which source feeds the ring: 1 for the RIFF file in m_hWave, 0 for g_OggVorbis.
// SelectBgmFile sets it, and reading, seeking and stopping branch on it.
BYTE g_bBgmSourceWav = 0;
int g_nBgmVolume = 6;
std::recursive_timed_mutex g_BgmMutex;

namespace {

using BgmLock = std::unique_lock<std::recursive_timed_mutex>;

#if defined(__SANITIZE_THREAD__)
#define KT4_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KT4_TSAN 1
#endif
#endif

// Waits at most 1000 ms, as every user of "BgmMutex" does; check owns_lock().
BgmLock TakeBgmMutex() {
    BgmLock lk(g_BgmMutex, std::defer_lock);
#ifdef KT4_TSAN
    // ThreadSanitizer does not see pthread_mutex_clocklock, the steady-clock wait.
    (void)lk.try_lock_until(std::chrono::system_clock::now() + std::chrono::milliseconds(1000));
#else
    (void)lk.try_lock_for(std::chrono::milliseconds(1000));
#endif
    return lk;
}

size_t OggRead(void* p, size_t size, size_t n, void* src) {
    return std::fread(p, size, n, static_cast<FILE*>(src));
}
int OggSeek(void* src, ogg_int64_t off, int whence) {
    return fseeko(static_cast<FILE*>(src), (off_t)off, whence);
}
int OggClose(void* src) {
    return std::fclose(static_cast<FILE*>(src));
}
long OggTell(void* src) {
    return (long)ftello(static_cast<FILE*>(src));
}

bool FileExists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// Widens `frames` frames at the start of buf to 16-bit stereo in place, working from the end.
void WidenToStereo16(BYTE* buf, DWORD frames, WORD channels, WORD bits) {
    if (channels == 2 && bits == 16) return;
    const DWORD srcFrame = channels * bits / 8;
    // An output frame takes 4 bytes and a source frame fewer, so going forwards would overwrite
    // frames not read yet. With 8-bit mono, frame 10 is read from byte 10 and written to bytes 40
    // to 43.
    for (DWORD i = frames; i-- > 0;) {
        const BYTE* s = buf + (size_t)i * srcFrame;
        int16_t l, r;
        if (bits == 16) {
            std::memcpy(&l, s, 2);
            if (channels == 2)
                std::memcpy(&r, s + 2, 2);
            else
                r = l;
        } else {
            // 8-bit samples are unsigned with silence at 128: 0 becomes -32768, 128 becomes 0 and
            // 255 becomes 32512.
            l = (int16_t)((s[0] - 128) * 256);
            r = channels == 2 ? (int16_t)((s[1] - 128) * 256) : l;
        }
        BYTE* d = buf + (size_t)i * 4;
        std::memcpy(d, &l, 2);
        std::memcpy(d + 2, &r, 2);
    }
}

int FadeStep(int diff, int ms) {
    // Refill applies one step per 100 ms timer tick. A change of -1750 over 1000 ms gives 10 ticks
    // of -175; a time below 100 ms is done in one tick.
    int ticks = std::max(1, ms / 100);
    int step = diff / ticks;
    if (step == 0 && diff != 0) step = diff > 0 ? 1 : -1; // a fade always arrives
    return step;
}

// Digits after a tag, as frames; -1 when there are none.
int64_t ParseFrames(const char* p) {
    while (*p == ' ')
        ++p;
    if (*p < '0' || *p > '9') return -1;
    int64_t v = 0;
    // The cap of 2^40 keeps a long run of digits from overflowing, both here and when Attach
    // multiplies the frames into bytes. Text after the digits is ignored.
    for (; *p >= '0' && *p <= '9'; ++p)
        v = std::min<int64_t>(v * 10 + (*p - '0'), 1LL << 40);
    return v;
}

} // namespace

// --- COggVorbis ---

bool COggVorbis::Init() {
    m_bAvailable = true; // libvorbisfile is linked
    DebugLogPrintf("COggVorbis::Init %s\\%s\n", "system", "libvorbisfile");
    return true;
}

// Takes over fp: once open, the decoder closes it through its callback, and each path that returns
// 0 has closed it already. Lengths and loop points are stored in bytes of decoded 16-bit samples
// in the file's own channel count, not in the ring's format.
int COggVorbis::Attach(FILE* fp) {
    ov_callbacks cb = {OggRead, OggSeek, OggClose, OggTell};
    if (ov_open_callbacks(fp, &m_vf, nullptr, 0, cb) < 0) {
        std::fclose(fp); // a failed open leaves the file to us
        return 0;
    }
    m_bOpen = true;
    m_fp = fp;
    vorbis_info* vi = ov_info(&m_vf, -1);
    ogg_int64_t total = ov_pcm_total(&m_vf, -1);
    if (!vi || vi->channels < 1 || total < 0) {
        Close();
        return 0;
    }
    m_nChannels = vi->channels;
    m_nRate = vi->rate;
    m_dwFrameBytes = (DWORD)m_nChannels * 2;
    m_qwPcmLength = (uint64_t)total * m_dwFrameBytes;
    // Reset for each file, because a file without loop tags must not inherit those of the one
    // before. A length of -1 means that no tag gave one.
    m_nLoopStartFrames = 0;
    m_nLoopLengthFrames = -1;
    if (vorbis_comment* vc = ov_comment(&m_vf, -1)) {
        for (int i = 0; i < vc->comments; ++i) {
            if (!vc->user_comments || !vc->user_comments[i]) continue;
            char text[256];
            size_t n = std::min<size_t>(vc->comment_lengths ? vc->comment_lengths[i] : 0, 255);
            std::memcpy(text, vc->user_comments[i], n);
            text[n] = 0;
            ParseLoopComment(text);
        }
    }
    // A stereo file with LOOPSTART=1000 and LOOPLENGTH=5000 gets a start of 4000 and an end of
    // 24000 bytes.
    m_qwLoopStart = (uint64_t)m_nLoopStartFrames * m_dwFrameBytes;
    // A start without a length loops to the end of the track.
    m_qwLoopEnd = m_nLoopLengthFrames < 0
                      ? -1
                      : (int64_t)(m_nLoopStartFrames + m_nLoopLengthFrames) * m_dwFrameBytes;
    return 1;
}

int COggVorbis::Open(const char* hostPath) {
    Close();
    if (!m_bAvailable || !hostPath) return 0;
    FILE* fp = std::fopen(hostPath, "rb");
    if (!fp) return 0;
    return Attach(fp);
}

// The stream reads straight from data without copying it, so the memory has to stay valid until
// Close.
int COggVorbis::OpenMemory(const void* data, size_t size) {
    Close();
    if (!m_bAvailable || !data || size == 0) return 0;
    FILE* fp = fmemopen(const_cast<void*>(data), size, "rb");
    if (!fp) return 0;
    return Attach(fp);
}

void COggVorbis::Close() {
    if (m_bOpen) ov_clear(&m_vf); // closes the file through OggClose
    m_bOpen = false;
    m_fp = nullptr;
}

// Delivers exactly n bytes or fails; after a failure the buffer may be partly written. The decoder
// hands out small pieces, hence the loop, and its end of stream (0) and its errors (negative) both
// count as failure. Callers therefore limit n to what the stream still holds.
bool COggVorbis::Read(BYTE* buffer, DWORD n) {
    if (!m_bOpen) return false;
    DWORD got = 0;
    while (got < n) {
        int section = 0;
        long r = ov_read(&m_vf, reinterpret_cast<char*>(buffer) + got,
                         (int)std::min<DWORD>(n - got, 1u << 20), 0, 2, 1, &section);
        if (r <= 0 || (DWORD)r > n - got) return false;
        vorbis_info* vi = ov_info(&m_vf, section);
        if (!vi || vi->channels != m_nChannels) return false; // a chained part of another layout
        got += (DWORD)r;
    }
    return true;
}

bool COggVorbis::Seek(DWORD bytePos) {
    if (!m_bOpen || !m_dwFrameBytes) return false;
    // The byte position is rounded down to a whole frame, since the decoder seeks by frames.
    return ov_pcm_seek(&m_vf, bytePos / m_dwFrameBytes) == 0;
}

void COggVorbis::ParseLoopComment(const char* text) {
    char up[256];
    size_t n = 0;
    // Upper-casing a copy makes the tag search case-insensitive. Each call takes at most one of
    // the two tags, so Attach calls this for each comment of the file.
    for (; n < 255 && text[n]; ++n) {
        char c = text[n];
        up[n] = (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c;
    }
    up[n] = 0;
    if (const char* p = std::strstr(up, "LOOPSTART=")) {
        int64_t v = ParseFrames(p + 10);
        if (v >= 0) m_nLoopStartFrames = v;
    } else if (const char* q = std::strstr(up, "LOOPLENGTH=")) {
        int64_t v = ParseFrames(q + 11);
        if (v >= 0) m_nLoopLengthFrames = v;
    }
}

// --- CWave ---

void CWave::ApplyVolume(int v) {
    // SetVolume refuses values outside its range, so they are clamped here rather than lost.
    if (m_pBuffer) m_pBuffer->SetVolume(std::clamp(v, DSBVOLUME_MIN, DSBVOLUME_MAX));
}

bool CWave::Init() {
    if (!g_pDirectSound) return false;
    if (m_pBuffer || m_uTimerId) Close();
    // The ring has one fixed format, 16-bit stereo with 4 bytes per frame; sources are widened to
    // it. Their sample rate is not converted: Setup changes the playback frequency instead, which
    // is why DSBCAPS_CTRLFREQUENCY is requested.
    WAVEFORMATEX wf{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof(desc);
    desc.dwFlags =
        DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY;
    if (SoundSoftwareBuffer()) {
        desc.dwFlags |= DSBCAPS_LOCSOFTWARE;
        DebugLogWrite("CWave::Init(): SoundBuffer is Software.\n");
    }
    desc.dwBufferBytes = BGM_BUFFER_SIZE;
    desc.lpwfxFormat = &wf;
    if (FAILED(g_pDirectSound->CreateSoundBuffer(&desc, &m_pBuffer, nullptr))) {
        m_pBuffer = nullptr;
        return false;
    }
    m_nNo = -1;
    m_nPlaying = 0;
    m_bBusy = 0;
    m_bFadeDown = m_bFadeUp = m_bStopAfterFade = 0;
    m_nEndSegment = -1;
    m_nVolumePercent = 100;
    // Started last, when the fields that Refill reads are set. The 100 ms period is the unit in
    // which FadeStep and Setup count their fades, so a change here changes the length of each
    // fade.
    m_uTimerId = SoundTimerStart(100, 16, BgmTimerProc, 0, SOUND_TIME_PERIODIC);
    if (!m_uTimerId) {
        DebugLogWrite("CWave::Init(): no timer\n");
        // Without the timer nothing would refill the ring and it would repeat its old contents, so
        // the buffer is given up too.
        m_pBuffer->Release();
        m_pBuffer = nullptr;
        return false;
    }
    return true;
}

void CWave::Close() {
    // Kill first: the kill waits for a running refill, which may itself wait for the mutex.
    if (m_uTimerId) SoundTimerKill(m_uTimerId);
    m_uTimerId = 0;
    BgmLock lk = TakeBgmMutex();
    m_bBusy = 1;
    CloseSource();
    if (m_pBuffer) {
        m_pBuffer->Stop();
        m_pBuffer->Release();
        m_pBuffer = nullptr;
    }
    m_nPlaying = 0;
    m_nNo = -1;
    m_bFadeDown = m_bFadeUp = m_bStopAfterFade = 0;
    m_bBusy = 0;
}

bool CWave::OpenWave(const char* hostPath) {
    HMMIO h = mmioOpen(const_cast<char*>(hostPath), nullptr, MMIO_READ);
    if (!h) return false;
    return OpenWaveHandle(h);
}

// Takes over h: it stays in m_hWave on success and is closed on failure. The fields that describe
// the stream are set only after every check has passed.
bool CWave::OpenWaveHandle(HMMIO h) {
    if (m_hWave) mmioClose(m_hWave, 0);
    m_hWave = h;
    auto fail = [this](const char* why) {
        DebugLogPrintf("CWave::OpenWave(): %s\n", why);
        mmioClose(m_hWave, 0);
        m_hWave = nullptr;
        return false;
    };
    MMCKINFO riff{};
    riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    if (mmioDescend(h, &riff, nullptr, MMIO_FINDRIFF) != MMSYSERR_NOERROR)
        return fail("not a RIFF WAVE file");
    MMCKINFO fmt{};
    fmt.ckid = mmioFOURCC('f', 'm', 't', ' ');
    if (mmioDescend(h, &fmt, &riff, MMIO_FINDCHUNK) != MMSYSERR_NOERROR || fmt.cksize < 16)
        return fail("no format chunk");
    BYTE f[16];
    if (mmioRead(h, reinterpret_cast<char*>(f), 16) != 16) return fail("short format chunk");
    // The fields are little-endian and are put together byte by byte: 44 AC 00 00 gives a rate of
    // 44100. Bytes 8 to 11, the data rate, are not used.
    const WORD tag = f[0] | f[1] << 8, ch = f[2] | f[3] << 8;
    const DWORD rate = f[4] | f[5] << 8 | f[6] << 16 | (DWORD)f[7] << 24;
    const WORD align = f[12] | f[13] << 8, bits = f[14] | f[15] << 8;
    // The alignment has to match channels and bits because ReadSource and SeekSource compute the
    // frame size from those two. The rate has to be one that the buffer's SetFrequency accepts.
    if (tag != WAVE_FORMAT_PCM || ch < 1 || ch > 2 || (bits != 8 && bits != 16) ||
        align != ch * bits / 8 || rate < DSBFREQUENCY_MIN || rate > DSBFREQUENCY_MAX) {
        DebugLogPrintf("CWave::OpenWave(): format %u, %u ch, %u Hz, %u bit not supported\n", tag,
                       ch, rate, bits);
        return fail("refused");
    }
    // "data" may come before or after "fmt ": search from the start of the form.
    if (mmioSeek(h, (LONG)riff.dwDataOffset + 4, SEEK_SET) < 0) return fail("bad RIFF chunk");
    MMCKINFO data{};
    data.ckid = mmioFOURCC('d', 'a', 't', 'a');
    if (mmioDescend(h, &data, &riff, MMIO_FINDCHUNK) != MMSYSERR_NOERROR)
        return fail("no data chunk");
    // The stream length is counted in ring bytes, 4 per frame: 1000 bytes of 8-bit mono are 1000
    // frames, thus 4000. An incomplete last frame is dropped, and 64 bits keep the growth from
    // wrapping.
    uint64_t out = (uint64_t)(data.cksize / align) * 4;
    if (out > 0xFFFFFFF0u) return fail("too long");
    m_ckRiff = riff;
    m_dwStreamLen = (DWORD)out;
    m_dwDataOffset = data.dwDataOffset;
    m_wSrcChannels = ch;
    m_wSrcBits = bits;
    m_dwSrcRate = rate;
    return true;
}

bool CWave::AttachOgg() {
    COggVorbis& o = g_OggVorbis;
    if (!o.IsOpen()) return false;
    if (o.m_nChannels > 2 || o.m_nRate < (long)DSBFREQUENCY_MIN ||
        o.m_nRate > (long)DSBFREQUENCY_MAX) {
        DebugLogPrintf("CWave::Setup(): Ogg of %d ch, %ld Hz not supported\n", o.m_nChannels,
                       o.m_nRate);
        o.Close();
        return false;
    }
    // Converts the decoder's bytes into ring bytes: 2000 bytes of mono are 1000 frames, thus 4000.
    uint64_t out = o.m_qwPcmLength / o.m_dwFrameBytes * 4;
    if (out > 0xFFFFFFF0u) {
        o.Close();
        return false;
    }
    m_dwStreamLen = (DWORD)out;
    m_dwDataOffset = 0;
    m_wSrcChannels = (WORD)o.m_nChannels;
    m_wSrcBits = 16;
    m_dwSrcRate = (DWORD)o.m_nRate;
    return true;
}

// Takes a count of ring bytes, reads the matching source frames to the start of dst and widens
// them there. For 400 bytes of 8-bit mono it reads 100. It leaves m_dwReadPos alone; the caller
// advances it.
bool CWave::ReadSource(BYTE* dst, DWORD bytes) {
    const DWORD frames = bytes / 4;
    if (frames == 0) return true;
    const DWORD srcBytes = frames * m_wSrcChannels * m_wSrcBits / 8;
    bool ok;
    if (g_bBgmSourceWav)
        ok = m_hWave &&
             mmioRead(m_hWave, reinterpret_cast<char*>(dst), (LONG)srcBytes) == (LONG)srcBytes;
    else
        ok = g_OggVorbis.Read(dst, srcBytes);
    if (ok) WidenToStereo16(dst, frames, m_wSrcChannels, m_wSrcBits);
    return ok;
}

bool CWave::SeekSource(DWORD pos) {
    const uint64_t frame = pos / 4;
    if (g_bBgmSourceWav) {
        // Converts ring bytes to a file offset: position 400 is frame 100, which in 16-bit mono
        // lies 200 bytes into the data chunk. The limit is there because mmioSeek takes a signed
        // 32-bit offset.
        uint64_t at = m_dwDataOffset + frame * (m_wSrcChannels * m_wSrcBits / 8);
        return m_hWave && at <= 0x7FFFFFFF && mmioSeek(m_hWave, (LONG)at, SEEK_SET) >= 0;
    }
    return g_OggVorbis.Seek((DWORD)(frame * g_OggVorbis.m_dwFrameBytes));
}

// Closes both kinds of source whatever g_bBgmSourceWav says: when Setup calls this, SelectBgmFile
// has already set the flag for the new track.
void CWave::CloseSource() {
    if (m_hWave) mmioClose(m_hWave, 0);
    m_hWave = nullptr;
    g_OggVorbis.Close();
}

// Opens track n, works out its loop and starting volume, and fills the first segment. It does not
// start the buffer; Play does that and holds the mutex meanwhile. m_dwStartPos must be set
// beforehand.
bool CWave::Setup(int n) {
    char path[1024];
    if (!m_pBuffer || !SelectBgmFile(path, sizeof(path), n)) return false;
    CloseSource();
    bool ok = g_bBgmSourceWav ? OpenWave(path) : (g_OggVorbis.Open(path) && AttachOgg());
    if (!ok) {
        DebugLogPrintf("CWave::Setup(): cannot play %s\n", path);
        CloseSource();
        return false;
    }
    DebugLogWrite("CWave::Setup 01\n");
    m_nNo = n;
    m_bLoop = 0;
    m_dwLoopStart = 0;
    const SBgmRecord* rec = GetBgmTableEntry(n);
    // Bit 0 of the record's flags makes the track loop. A WAV loops as a whole; an Ogg file uses
    // its tags.
    if (rec && (rec->flags & 1)) {
        if (!g_bBgmSourceWav) {
            const COggVorbis& o = g_OggVorbis;
            uint64_t start = o.m_qwLoopStart / o.m_dwFrameBytes * 4;
            if (o.m_qwLoopEnd > 0) {
                uint64_t end = (uint64_t)o.m_qwLoopEnd / o.m_dwFrameBytes * 4;
                // The loop end becomes the end of the stream, so FillSegment needs to know only
                // one end. In a mono file a loop end of 12000 decoded bytes is frame 6000, thus
                // 24000 ring bytes.
                if (end < m_dwStreamLen) m_dwStreamLen = (DWORD)end;
            }
            if (start >= m_dwStreamLen) {
                DebugLogPrintf("CWave::Setup(): loop start %llu past the end\n",
                               (unsigned long long)start);
                start = 0;
            }
            m_dwLoopStart = (DWORD)start;
        }
        m_bLoop = 1;
    }
    DebugLogWrite("CWave::Setup 02\n");
    SetVolume(g_nBgmVolume);
    DebugLogWrite("CWave::Setup 03\n");
    DebugLogPrintf("SetPointer %d\n", (int)m_dwStartPos);
    m_bStopAfterFade = 0;
    const int full = FullVolume(g_nBgmVolume);
    if (m_dwStartPos != 0) { // a resumed track fades in from half volume over 1.5 s
        // At level 6 this starts at (-500 - 4000) / 2 = -2250 with a step of 1750 / 15 = 116.
        // Fifteen ticks reach -510; the sixteenth passes -500 and Refill sets it to exactly that.
        m_nVolume = (full + FloorVolume(g_nBgmVolume)) / 2;
        m_nTargetVolume = full;
        m_nVolumeStep = (m_nTargetVolume - m_nVolume) / 15;
        m_bFadeUp = 1;
        m_bFadeDown = 0;
        m_nVolumePercent = 0;
    } else {
        m_nVolume = m_nTargetVolume = full;
        m_nVolumeStep = 0;
        m_bFadeUp = m_bFadeDown = 0;
        m_nVolumePercent = 100;
    }
    ApplyVolume(m_nVolume);
    m_pBuffer->SetFrequency(m_dwSrcRate);
    DebugLogWrite("CWave::Setup 04\n");
    // Rounded down to a whole 4-byte frame. A start at or past the end of the stream begins at 0
    // instead.
    m_dwReadPos = m_dwStartPos & ~3u;
    if (m_dwReadPos >= m_dwStreamLen) m_dwReadPos = 0;
    m_pBuffer->SetCurrentPosition(0);
    DebugLogWrite("CWave::Setup 05\n");
    if (!SeekSource(m_dwReadPos)) {
        CloseSource();
        m_nNo = -1;
        return false;
    }
    DebugLogWrite("CWave::Setup 06\n");
    // Playback begins in segment 0, so only that one is filled now; Refill adds the others one per
    // tick, starting with segment 1. An end segment of -1 means that the end has not been reached.
    m_nEndSegment = -1;
    m_nNextSegment = 0;
    FillSegment(0);
    m_nNextSegment = 1;
    DebugLogWrite("CWave::Setup 07\n");
    return true;
}

bool CWave::Play(int n) {
    BgmLock lk = TakeBgmMutex();
    if (!lk.owns_lock()) return false;
    m_bBusy = 1;
    SoundSleep(1);
    bool ok = false;
    // Numbers 0 and -1 stand for no music, and the track that m_nNo already names is not
    // restarted; in these cases the result is false.
    if (!SoundBgmOff() && g_pDirectSound && m_pBuffer && n != m_nNo && n != -1 && n != 0) {
        if (m_nPlaying) Stop();
        if (Setup(n)) {
            // The buffer loops for every track because it is a ring. The end of a track that does
            // not loop is found by Refill through m_nEndSegment.
            m_pBuffer->Play(0, 0, DSBPLAY_LOOPING);
            m_nPlaying = 1;
            DebugLogWrite("CWave::Play 01\n");
            DebugLogWrite("CWave::Play 02\n");
            ok = true;
        }
    }
    m_bBusy = 0;
    return ok;
}

// Leaves m_dwStartPos as it is, so that a Play right after it, as in Refill, still finds the start
// position of the next track.
void CWave::Stop() {
    BgmLock lk = TakeBgmMutex();
    if (!lk.owns_lock() || !m_pBuffer || !m_nPlaying) return;
    DebugLogWrite("CWave::Stop 01\n");
    m_pBuffer->Stop();
    SoundSleep(1);
    if (g_bBgmSourceWav) {
        if (m_hWave) mmioClose(m_hWave, 0);
        m_hWave = nullptr;
    } else {
        DebugLogWrite("CWave::Stop 02\n");
        g_OggVorbis.Close();
        DebugLogWrite("CWave::Stop 03\n");
    }
    m_bFadeDown = m_bFadeUp = m_bStopAfterFade = 0;
    m_nNo = -1;
    m_nEndSegment = -1;
    m_nVolumePercent = 100;
    m_nPlaying = 0;
}

// Fades the current track out and then plays n; -1 plays nothing afterwards. When nothing is
// playing, n starts at once.
void CWave::FadeOut(int n, int ms) {
    BgmLock lk = TakeBgmMutex();
    if (!lk.owns_lock()) return;
    if (m_bFadeDown) {
        m_nNo = n;
        return;
    }
    if (n == m_nNo) return;
    if (!m_nPlaying) {
        Play(n);
        return;
    }
    // From here on m_nNo names the track to come while the old one is still heard, so GetBgmNo
    // already reports the new number. Refill takes it from here when the fade ends.
    m_nNo = n;
    m_nTargetVolume = BGM_FADE_FLOOR;
    m_nVolumePercent = 0;
    m_nVolumeStep = FadeStep(BGM_FADE_FLOOR - m_nVolume, ms);
    m_bFadeDown = 1;
    m_bStopAfterFade = 1;
    // Saves how far the old track has been read, in ring bytes, for FadeOutBgmSwap to return. This
    // is ahead of what is heard, by the part that waits in the ring.
    m_dwStartPos = m_dwReadPos;
    DebugLogWrite("CWave::FadeOut 01\n");
}

void CWave::FadeVolume(int percent, int ms) {
    BgmLock lk = TakeBgmMutex();
    if (!lk.owns_lock() || !m_nPlaying) return;
    percent = std::clamp(percent, 0, 100);
    // A fade to a level keeps the track playing, so the stop of an earlier FadeOut is cancelled.
    m_bStopAfterFade = 0;
    // From 100 to 50 percent at level 6 in 1000 ms, the target is -2250 and the step (-2250 + 500)
    // / 10 = -175.
    m_nTargetVolume = PercentVolume(g_nBgmVolume, percent);
    m_nVolumeStep = FadeStep(m_nTargetVolume - m_nVolume, ms);
    if (m_nVolumePercent < percent) {
        m_bFadeUp = 1;
        m_bFadeDown = 0;
    } else {
        m_bFadeDown = 1;
        m_bFadeUp = 0;
    }
    m_nVolumePercent = percent;
}

// Must be called without holding the mutex: the lock is dropped before each sleep so that the
// timer thread can run the Refill that ends the fade. If the fade leads to a resumed track, its
// fade-in is waited for as well, because Refill switches tracks under one lock.
void CWave::WaitFade() {
    for (;;) {
        {
            BgmLock lk = TakeBgmMutex();
            // Without the timer no fade can end.
            if (!(m_bFadeDown || m_bFadeUp) || !m_uTimerId || !m_nPlaying) return;
        }
        SoundSleep(10);
        MessagePump();
        LoadingScreenProgress(); // start-up waits here behind the loading screen
    }
}

// Does not wait: it tells at once whether the music has ended.
bool CWave::WaitBgm() {
    BgmLock lk = TakeBgmMutex();
    if (m_nPlaying) return false;
    DebugLogWrite("CWave::WaitBgm OK\n");
    return true;
}

void CWave::SetVolume(int level) {
    BgmLock lk = TakeBgmMutex();
    if (!lk.owns_lock()) return;
    m_nVolume = FullVolume(level);
    ApplyVolume(m_nVolume);
}

// Writes one segment of the ring from m_dwReadPos. With a segment of 1000 bytes, a stream of 480,
// a loop start of 80 and a read position of 80, it copies 400 bytes, then the whole loop of 400,
// then 200 more, and leaves the read position at 280. False makes Refill stop the track.
bool CWave::FillSegment(int s) {
    if (!m_pBuffer || m_dwReadPos > m_dwStreamLen || s < 0 || s >= BGM_SEGMENTS) return false;
    const DWORD seg = m_dwSegmentSize;
    const DWORD n = std::min(m_dwStreamLen - m_dwReadPos, seg);
    DWORD status = 0;
    if (SUCCEEDED(m_pBuffer->GetStatus(&status)) && (status & DSBSTATUS_BUFFERLOST)) {
        m_pBuffer->Restore();
        if (m_nPlaying) m_pBuffer->Play(0, 0, DSBPLAY_LOOPING); // a lost buffer has stopped
    }
    void *p1 = nullptr, *p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    if (FAILED(m_pBuffer->Lock((DWORD)s * seg, seg, &p1, &n1, &p2, &n2, 0))) return false;
    // ReadSource needs one unbroken piece of a full segment, so a lock that comes back split or
    // short is given up.
    if (p2 || n1 < seg) {
        m_pBuffer->Unlock(p1, n1, p2, n2);
        return false;
    }
    BYTE* p = static_cast<BYTE*>(p1);
    bool ok = ReadSource(p, n);
    if (ok) {
        m_dwReadPos += n;
        DWORD filled = n;
        // A loop shorter than the rest of the segment repeats as often as it takes.
        while (ok && filled < seg) {
            const DWORD loopLen =
                m_bLoop && m_dwStreamLen > m_dwLoopStart ? m_dwStreamLen - m_dwLoopStart : 0;
            if (!loopLen) {
                // Only the first segment that runs out is marked; later ones are filled with
                // silence and leave the mark alone. Refill stops the track when the play cursor is
                // in the marked segment.
                if (m_nEndSegment < 0) m_nEndSegment = s;
                std::memset(p + filled, 0, seg - filled);
                break;
            }
            const DWORD k = std::min(loopLen, seg - filled);
            ok = SeekSource(m_dwLoopStart) && ReadSource(p + filled, k);
            if (ok) {
                filled += k;
                m_dwReadPos = m_dwLoopStart + k;
            }
        }
    }
    m_pBuffer->Unlock(p1, n1, p2, n2);
    return ok;
}

// The work of one timer tick: stop at the end of the track, fill at most one segment, and move a
// fade by one step.
void CWave::Refill() {
    BgmLock lk = TakeBgmMutex();
    if (!lk.owns_lock() || !m_pBuffer || !m_nPlaying || m_bBusy) return;
    m_bBusy = 1;
    DWORD play = 0, write = 0;
    m_pBuffer->GetCurrentPosition(&play, &write);
    const int playSeg = (int)(play / m_dwSegmentSize), writeSeg = (int)(write / m_dwSegmentSize);
    if (playSeg == m_nEndSegment) {
        Stop();
        m_bBusy = 0;
        return;
    }
    // A segment that holds the play or write cursor is in use and must not be overwritten. After
    // Setup the ticks fill 1, 2 and so on; back at 0 they wait until the cursors have left it.
    if (m_nNextSegment != playSeg && m_nNextSegment != writeSeg) {
        if (!FillSegment(m_nNextSegment)) {
            Stop();
            m_bBusy = 0;
            return;
        }
        m_nNextSegment = (m_nNextSegment + 1) % BGM_SEGMENTS;
    }
    if (m_bFadeDown || m_bFadeUp) {
        m_nVolume += m_nVolumeStep;
        // The step rarely divides the distance evenly, so the volume may pass its target and is
        // then set to it.
        if (m_bFadeDown && m_nVolume <= m_nTargetVolume) {
            m_nVolume = m_nTargetVolume;
            ApplyVolume(m_nVolume);
            if (m_bStopAfterFade) {
                // Copied first because Stop sets m_nNo to -1. That reset is needed too: Play
                // refuses the number that m_nNo already holds.
                const int next = m_nNo;
                Stop();
                Play(next); // starts nothing for -1
            }
            m_bFadeDown = 0;
        } else if (m_bFadeUp && m_nVolume >= m_nTargetVolume) {
            m_nVolume = m_nTargetVolume;
            ApplyVolume(m_nVolume);
            m_bFadeUp = 0;
        } else {
            ApplyVolume(m_nVolume);
        }
    }
    m_bBusy = 0;
}

// --- free functions ---

void InitBgmDriver() {
    SelectBgmDriver(1);
}

bool SelectBgmDriver(int type) {
    {
        BgmLock lk = TakeBgmMutex();
        // Any type other than 1 selects the null driver.
        g_pBgmDriver = type == 1 ? static_cast<CSoundDriver*>(&g_Wave) : &g_NullSoundDriver;
    }
    // Runs without the mutex: a repeated Init closes first, and killing the timer waits for a
    // refill that may itself want the mutex.
    return g_pBgmDriver->Init();
}

void ReleaseBgmDriver() {
    if (!g_pBgmDriver) return;
    StopBgm(0);
    // Also outside the mutex, for the same reason as Init. The pointer is cleared only after the
    // driver has closed.
    g_pBgmDriver->Close();
    BgmLock lk = TakeBgmMutex();
    g_pBgmDriver = nullptr;
}

void PlayBgm(int n, uint32_t startPos) {
    BgmLock lk = TakeBgmMutex();
    if (!lk.owns_lock() || !g_pBgmDriver) return;
    DebugLogPrintf("PlayBgm(%d, %d) \n", n, (int)startPos);
    // Set before Play, since Setup reads it there. It counts ring bytes, and any value but 0 also
    // makes the track fade in.
    g_pBgmDriver->m_dwStartPos = startPos;
    g_pBgmDriver->Play(n);
}

void StopBgm(int ms) {
    BgmLock lk = TakeBgmMutex();
    if (!lk.owns_lock() || !g_pBgmDriver) return;
    if (ms == 0) {
        g_pBgmDriver->m_bBusy = 1;
        g_pBgmDriver->Stop();
        g_pBgmDriver->m_bBusy = 0;
    } else {
        g_pBgmDriver->FadeOut(-1, ms);
    }
}

uint32_t FadeOutBgmSwap(int n, int ms, uint32_t newStartPos) {
    BgmLock lk = TakeBgmMutex();
    if (!lk.owns_lock() || !g_pBgmDriver) return 0;
    g_pBgmDriver->FadeOut(n, ms);
    // FadeOut has just put the old track's position into m_dwStartPos. It is fetched before the
    // start of the new track replaces it, and one lock covers both so that no refill comes
    // between. The result can be given to PlayBgm later to resume the old track.
    const uint32_t prev = g_pBgmDriver->m_dwStartPos;
    g_pBgmDriver->m_dwStartPos = newStartPos;
    return prev;
}

void SetBgmVolume(int level) {
    BgmLock lk = TakeBgmMutex();
    if (!lk.owns_lock()) return;
    g_nBgmVolume = ClampVolumeLevel(level);
    if (g_pBgmDriver) g_pBgmDriver->SetVolume(g_nBgmVolume);
}

void FadeBgmVolume(int percent, int ms) {
    BgmLock lk = TakeBgmMutex();
    if (lk.owns_lock() && g_pBgmDriver) g_pBgmDriver->FadeVolume(percent, ms);
}

void WaitBgmFade() {
    // No lock is taken here: the timer thread could not get the mutex, and WaitFade would never
    // see the fade end.
    if (g_pBgmDriver) g_pBgmDriver->WaitFade();
}

bool CheckBgmWait() {
    return g_pBgmDriver ? g_pBgmDriver->WaitBgm() : true;
}

int GetBgmNo() {
    BgmLock lk = TakeBgmMutex();
    return g_pBgmDriver ? g_pBgmDriver->m_nNo : 0;
}

const SBgmRecord* GetBgmTableEntry(int n) {
    if (n <= 0) return nullptr;
    uint32_t bytes = 0;
    const BYTE* table = SoundTableData(SoundTable::BgmTable, &bytes);
    if (!table) return nullptr;
    // Only whole records within the table's bytes are searched, and a record numbered 0 ends the
    // list early. The result points into the table itself.
    const uint32_t count = std::min<uint32_t>(BGM_TABLE_MAX, bytes / sizeof(SBgmRecord));
    for (uint32_t i = 0; i < count; ++i) {
        const auto* rec = reinterpret_cast<const SBgmRecord*>(table + i * sizeof(SBgmRecord));
        if (rec->no == 0) break;
        if (rec->no == (uint32_t)n) return rec;
    }
    return nullptr;
}

// Prefers the Ogg file and falls back to the WAV. When neither exists it still returns true with
// the .WAV path and the flag at 0, so that the open in Setup fails and logs that path.
bool SelectBgmFile(char* path, size_t size, int n) {
    g_bBgmSourceWav = 0;
    if (!path || size == 0) return false;
    path[0] = 0;
    const SBgmRecord* rec = GetBgmTableEntry(n);
    if (!rec) return false;
    char name[9];
    size_t len = 0;
    // A name of 8 characters has no zero byte, so the length is limited here. Separators, colons,
    // control characters and dot names are refused, which keeps the path inside the BGM folder.
    for (; len < 8 && rec->name[len]; ++len) {
        const char c = rec->name[len];
        if (c == '\\' || c == '/' || c == ':' || (BYTE)c < 0x20) return false;
        name[len] = c;
    }
    name[len] = 0;
    if (len == 0 || !std::strcmp(name, ".") || !std::strcmp(name, "..")) return false;
    char rel[32];
    std::snprintf(rel, sizeof(rel), "BGM\\%s.ogg", name);
    if (SoundMapPath(rel, path, size) && FileExists(path)) return true;
    std::snprintf(rel, sizeof(rel), "BGM\\%s.WAV", name);
    if (!SoundMapPath(rel, path, size)) {
        path[0] = 0;
        return false;
    }
    if (FileExists(path)) g_bBgmSourceWav = 1;
    return true;
}

void ReplaceBgmNo(uint16_t* n) {
    if (!n) return;
    // No line produces a number that another one replaces, so at most one applies. With flag 7197
    // set and 8705 clear, 28 becomes 113.
    if (SoundTestFlag(6675) && !SoundTestFlag(6683) && *n == 11) *n = 26;
    if (SoundTestFlag(7197) && !SoundTestFlag(8705) && *n == 28) *n = 113;
    if (SoundTestFlag(8192) && *n >= 10 && *n <= 14) *n = 26;
}

void BgmTimerProc(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
    BgmLock lk = TakeBgmMutex();
    if (!lk.owns_lock()) return; // this tick is skipped
    // The pointer is tested under the mutex, so ReleaseBgmDriver cannot clear it between the test
    // and the call.
    if (g_pBgmDriver) g_pBgmDriver->Refill();
}
