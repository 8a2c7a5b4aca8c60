// DirectSound stand-in: buffers in memory, summed by the SDL audio thread.
//
// One lock guards the bookkeeping (play state, cursors, volumes, the list of playing buffers). The
// mixer holds it while it mixes one callback's worth; callers hold it only to read or change a
// field. Buffer bytes are not under it: between Lock and Unlock the writer owns the region it
// locked, and the streaming code never writes where the mixer reads.
#include "platform/dsound.h"
#include <SDL.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace {

// Limit on buffers mixed at once, not on buffers created: with 256 in the list, starting one more
// fails with DSERR_GENERIC.
constexpr int MAX_PLAYING = 256;
// Output frames mixed per pass. DSoundMix keeps its accumulator on the stack, 2 floats per frame,
// so this sets its size: 1024 floats.
constexpr uint32_t MIX_CHUNK = 512;
constexpr uint32_t DEFAULT_LOOKAHEAD = 1024; // output frames the device mixes ahead

// Sample bytes shared by a buffer and its duplicates, and freed with the last of them. The vector
// keeps its size after creation, because every DsBuffer holds a raw pointer into it.
struct SharedData {
    std::vector<BYTE> bytes;
};

class DsBuffer;
class DsObject;

// The entries playing[0] to playing[nPlaying - 1] are packed without gaps, and each one's playSlot
// equals its index. Play and StopLocked must keep both facts true.
struct DsDevice {
    std::mutex lock;
    DsBuffer* playing[MAX_PLAYING] = {};
    int nPlaying = 0;
    DsBuffer* all = nullptr; // every live buffer, intrusive list
    int live = 0;
    SDL_AudioDeviceID dev = 0;
    uint32_t lookahead = DEFAULT_LOOKAHEAD;
    // Kept apart from dev, so it can be set before the device is opened; DirectSoundCreate then
    // leaves the device paused.
    bool manual = false;
    // Not counted as a reference. The last Release clears it, and the next DirectSoundCreate opens
    // a new device.
    DsObject* object = nullptr;
};
DsDevice g_ds;

// Also ties nBlockAlign to the other fields (2 channels × 16 bits / 8 = 4), since cursor and frame
// arithmetic divide by it. nAvgBytesPerSec is not checked.
bool ValidPcm(const WAVEFORMATEX& f) {
    if (f.wFormatTag != WAVE_FORMAT_PCM) return false;
    if (f.nChannels != 1 && f.nChannels != 2) return false;
    if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16) return false;
    if (f.nSamplesPerSec < DSBFREQUENCY_MIN || f.nSamplesPerSec > DSBFREQUENCY_MAX) return false;
    return f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8;
}

// Turns hundredths of a decibel into a factor: -600 gives 10^-0.3, about 0.5. The minimum is made
// exactly 0, where the formula would still leave 0.00001.
float GainOf(LONG hundredthsDb) {
    if (hundredthsDb <= DSBVOLUME_MIN) return 0.0f;
    return (float)std::pow(10.0, hundredthsDb / 2000.0);
}

class DsBuffer final : public IDirectSoundBuffer {
  public:
    // A primary buffer comes with null data, so mem stays null and size and frames stay 0. The
    // reference count starts at 1 and belongs to the caller.
    DsBuffer(bool isPrimary, DWORD capFlags, const WAVEFORMATEX& format,
             std::shared_ptr<SharedData> shared)
        : primary(isPrimary), flags(capFlags), fmt(format), data(std::move(shared)) {
        if (data) {
            mem = data->bytes.data();
            size = (DWORD)data->bytes.size();
            // Rounds down, so a partial frame at the end of the memory is not played.
            frames = fmt.nBlockAlign ? size / fmt.nBlockAlign : 0;
        }
        SetRate(fmt.nSamplesPerSec);
        std::lock_guard<std::mutex> lk(g_ds.lock);
        next = g_ds.all;
        if (next) next->prev = this;
        g_ds.all = this;
        ++g_ds.live;
    }
    // Taking the lock waits for a mix in progress, and StopLocked takes the buffer off the playing
    // list, so the mixer cannot meet a deleted pointer.
    ~DsBuffer() override {
        std::lock_guard<std::mutex> lk(g_ds.lock);
        StopLocked();
        if (prev)
            prev->next = next;
        else
            g_ds.all = next;
        if (next) next->prev = prev;
        --g_ds.live;
    }

    HRESULT QueryInterface(REFIID, void** ppv) override {
        if (ppv) *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
        ULONG n = --refs;
        if (n == 0) delete this;
        return n;
    }

    // The write cursor leads the play cursor by what the device mixes ahead, converted to source
    // frames and rounded up: 1024 output frames at 8000 Hz are 185.8, so 186. For a stopped buffer
    // both cursors are equal.
    HRESULT GetCurrentPosition(LPDWORD play, LPDWORD write) override {
        std::lock_guard<std::mutex> lk(g_ds.lock);
        DWORD p = 0, w = 0;
        if (!primary && frames) {
            p = posFrame * fmt.nBlockAlign;
            w = p;
            if (playing) {
                uint64_t ahead =
                    ((uint64_t)g_ds.lookahead * rate + DSOUND_OUTPUT_RATE - 1) / DSOUND_OUTPUT_RATE;
                // The lead wraps at the buffer end. The result is a byte offset on a frame
                // boundary.
                w = (DWORD)((posFrame + ahead) % frames) * fmt.nBlockAlign;
            }
        }
        if (play) *play = p;
        if (write) *write = w;
        return DS_OK;
    }
    // With a null out it answers just the size needed. A smaller sizeAllocated gets a truncated
    // copy, and sizeWritten tells how much was copied.
    HRESULT GetFormat(LPWAVEFORMATEX out, DWORD sizeAllocated, LPDWORD sizeWritten) override {
        if (!out && !sizeWritten) return DSERR_INVALIDPARAM;
        DWORD n = sizeof(WAVEFORMATEX);
        if (out) {
            n = std::min<DWORD>(n, sizeAllocated);
            std::memcpy(out, &fmt, n);
        }
        if (sizeWritten) *sizeWritten = n;
        return DS_OK;
    }
    HRESULT GetVolume(LPLONG out) override {
        if (!out) return DSERR_INVALIDPARAM;
        if (!(flags & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
        std::lock_guard<std::mutex> lk(g_ds.lock);
        *out = volume;
        return DS_OK;
    }
    HRESULT GetPan(LPLONG out) override {
        if (!out) return DSERR_INVALIDPARAM;
        if (!(flags & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
        std::lock_guard<std::mutex> lk(g_ds.lock);
        *out = pan;
        return DS_OK;
    }
    HRESULT GetFrequency(LPDWORD out) override {
        if (!out) return DSERR_INVALIDPARAM;
        if (primary || !(flags & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
        std::lock_guard<std::mutex> lk(g_ds.lock);
        *out = rate;
        return DS_OK;
    }
    HRESULT GetStatus(LPDWORD out) override {
        if (!out) return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> lk(g_ds.lock);
        DWORD s = 0;
        // Looping is reported while playing; after a stop the flag may still be set inside but
        // stays hidden.
        if (playing) s |= DSBSTATUS_PLAYING | (looping ? DSBSTATUS_LOOPING : 0);
        if (lost) s |= DSBSTATUS_BUFFERLOST;
        *out = s;
        return DS_OK;
    }
    // Hands out the region in two parts when it crosses the end: size 1000, offset 900, bytes 300
    // gives 100 bytes at 900 and 200 at the start. A caller without ptr2 gets the first part
    // alone.
    HRESULT Lock(DWORD offset, DWORD bytes, LPVOID* ptr1, LPDWORD bytes1, LPVOID* ptr2,
                 LPDWORD bytes2, DWORD lockFlags) override {
        if (primary) return DSERR_PRIOLEVELNEEDED;
        if (!ptr1 || !bytes1) return DSERR_INVALIDPARAM;
        {
            // The scope must end here: GetCurrentPosition below takes the same lock, and
            // std::mutex is not recursive.
            std::lock_guard<std::mutex> lk(g_ds.lock);
            if (lost) return DSERR_BUFFERLOST;
        }
        if (lockFlags & DSBLOCK_FROMWRITECURSOR) GetCurrentPosition(nullptr, &offset);
        // Replaces the length but keeps the offset, so a non-zero offset still gives two parts.
        if (lockFlags & DSBLOCK_ENTIREBUFFER) bytes = size;
        if (offset >= size || bytes == 0 || bytes > size) return DSERR_INVALIDPARAM;
        DWORD n1 = std::min(bytes, size - offset);
        *ptr1 = mem + offset;
        *bytes1 = n1;
        if (ptr2) *ptr2 = bytes > n1 ? mem : nullptr;
        if (bytes2) *bytes2 = ptr2 ? bytes - n1 : 0;
        return DS_OK;
    }
    // Starts from the current cursor, so Stop followed by Play resumes. On a buffer already
    // playing it changes just the looping flag.
    HRESULT Play(DWORD, DWORD, DWORD playFlags) override {
        std::lock_guard<std::mutex> lk(g_ds.lock);
        if (lost) return DSERR_BUFFERLOST;
        looping = (playFlags & DSBPLAY_LOOPING) != 0;
        // The primary has no samples and stays out of the mixer's list; its flag serves GetStatus.
        if (primary) {
            playing = true;
            return DS_OK;
        }
        if (frames == 0) return DS_OK;
        // A buffer that already has a slot must not get a second one, or it would be mixed twice
        // and run at double speed.
        if (playSlot < 0) {
            if (g_ds.nPlaying >= MAX_PLAYING) return DSERR_GENERIC;
            playSlot = g_ds.nPlaying;
            g_ds.playing[g_ds.nPlaying++] = this;
        }
        playing = true;
        return DS_OK;
    }
    // Rounds down to a whole frame: with 4-byte frames, byte 10 gives frame 2. A position inside a
    // partial last frame goes back to 0.
    HRESULT SetCurrentPosition(DWORD position) override {
        if (primary) return DSERR_INVALIDCALL;
        if (position >= size) return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> lk(g_ds.lock);
        posFrame = position / fmt.nBlockAlign;
        if (posFrame >= frames) posFrame = 0;
        frac = 0;
        return DS_OK;
    }
    // The format is stored for GetFormat; the device keeps its own fixed output format.
    HRESULT SetFormat(LPCWAVEFORMATEX format) override {
        if (!primary) return DSERR_INVALIDCALL;
        if (!format) return DSERR_INVALIDPARAM;
        if (!ValidPcm(*format)) return DSERR_BADFORMAT;
        std::lock_guard<std::mutex> lk(g_ds.lock);
        fmt = *format;
        fmt.cbSize = 0;
        return DS_OK;
    }
    HRESULT SetVolume(LONG v) override {
        if (!(flags & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
        if (v < DSBVOLUME_MIN || v > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> lk(g_ds.lock);
        volume = v;
        UpdateGains();
        return DS_OK;
    }
    HRESULT SetPan(LONG p) override {
        if (!(flags & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
        if (p < DSBPAN_LEFT || p > DSBPAN_RIGHT) return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> lk(g_ds.lock);
        pan = p;
        UpdateGains();
        return DS_OK;
    }
    HRESULT SetFrequency(DWORD f) override {
        if (primary || !(flags & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
        // Must come before the range check, because DSBFREQUENCY_ORIGINAL is 0 and lies below the
        // minimum.
        if (f == DSBFREQUENCY_ORIGINAL) f = fmt.nSamplesPerSec;
        if (f < DSBFREQUENCY_MIN || f > DSBFREQUENCY_MAX) return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> lk(g_ds.lock);
        SetRate(f);
        return DS_OK;
    }
    // Leaves the cursor where it is; rewinding takes SetCurrentPosition(0).
    HRESULT Stop() override {
        std::lock_guard<std::mutex> lk(g_ds.lock);
        StopLocked();
        return DS_OK;
    }
    HRESULT Unlock(LPVOID ptr1, DWORD bytes1, LPVOID ptr2, DWORD bytes2) override {
        // A null pointer passes with a zero count, which is what Lock returns for an unused second
        // part. The bounds on b are tested first, so the subtraction cannot go negative.
        auto inside = [this](LPVOID p, DWORD n) {
            if (!p) return n == 0;
            auto* b = static_cast<BYTE*>(p);
            return b >= mem && b <= mem + size && n <= (DWORD)(mem + size - b);
        };
        if (primary) return DSERR_INVALIDCALL;
        if (!inside(ptr1, bytes1) || !inside(ptr2, bytes2)) return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> lk(g_ds.lock); // publishes the written bytes to the mixer
        return DS_OK;
    }
    // Clears the flag alone. The bytes are as they were, and playback stays off until Play is
    // called.
    HRESULT Restore() override {
        std::lock_guard<std::mutex> lk(g_ds.lock);
        lost = false;
        return DS_OK;
    }

    // Called with g_ds.lock held.
    void StopLocked() {
        // The last entry fills the freed slot: with A, B, C playing, stopping A leaves C, B. When
        // this buffer is itself the last one, moved is this, so playSlot = -1 has to come after
        // the assignment to moved->playSlot.
        playing = false;
        if (playSlot >= 0) {
            int last = --g_ds.nPlaying;
            DsBuffer* moved = g_ds.playing[last];
            g_ds.playing[playSlot] = moved;
            moved->playSlot = playSlot;
            g_ds.playing[last] = nullptr;
            playSlot = -1;
        }
    }
    // At 22,050 Hz step is 2^31, half a source frame per output frame. The cursor is untouched, so
    // a change while playing causes no jump.
    void SetRate(DWORD f) {
        rate = f;
        step = ((uint64_t)f << 32) / DSOUND_OUTPUT_RATE;
    }
    // Pan lowers the opposite side and never raises one: pan 600 keeps the right channel at full
    // volume and halves the left. Call it after any change to volume or pan.
    void UpdateGains() {
        float g = GainOf(volume);
        gainL = g * (pan > 0 ? GainOf(-pan) : 1.0f);
        gainR = g * (pan < 0 ? GainOf(pan) : 1.0f);
    }

    // Brings both sample widths to the 16-bit scale: an 8-bit sample is unsigned around 128, so
    // 255 becomes 127 × 256 = 32512. Mono goes to both sides. The memcpy avoids relying on aligned
    // memory.
    template <int BITS, int CH> void FrameAt(uint32_t f, float& l, float& r) const {
        const BYTE* p = mem + (size_t)f * (CH * BITS / 8);
        if constexpr (BITS == 16) {
            int16_t s[2];
            std::memcpy(s, p, sizeof(int16_t) * CH);
            l = s[0];
            r = CH == 2 ? s[1] : s[0];
        } else {
            l = (float)((int)p[0] - 128) * 256.0f;
            r = CH == 2 ? (float)((int)p[1] - 128) * 256.0f : l;
        }
    }
    // Adds n output frames into acc; false when a one-shot buffer ran out.
    template <int BITS, int CH> bool MixInto(float* acc, uint32_t n) {
        // 2^-32, which turns frac into a weight between 0 and 1.
        const float scale = 1.0f / 4294967296.0f;
        for (uint32_t i = 0; i < n; ++i) {
            // The neighbour used for interpolation. At the end a looping buffer blends into its
            // first frame, so the seam does not click; a one-shot holds its last frame.
            uint32_t f1 = posFrame + 1;
            if (f1 >= frames) f1 = looping ? 0 : posFrame;
            float l0, r0, l1, r1;
            FrameAt<BITS, CH>(posFrame, l0, r0);
            FrameAt<BITS, CH>(f1, l1, r1);
            float t = (float)frac * scale;
            acc[2 * i] += (l0 + (l1 - l0) * t) * gainL;
            acc[2 * i + 1] += (r0 + (r1 - r0) * t) * gainR;
            // The low 32 bits stay as the fraction, the high ones move the cursor. With a step of
            // 2^31 the cursor moves on every second output frame.
            uint64_t adv = (uint64_t)frac + step;
            frac = (uint32_t)adv;
            posFrame += (uint32_t)(adv >> 32);
            if (posFrame >= frames) {
                if (looping) {
                    // A modulo, because one step can pass a tiny buffer more than once: 4 bytes of
                    // 16-bit stereo are one frame, and at 100,000 Hz the step is about 2.27
                    // frames.
                    posFrame %= frames;
                } else {
                    // Rewinds, so that the next Play starts the sound from its beginning.
                    posFrame = 0;
                    frac = 0;
                    return false;
                }
            }
        }
        return true;
    }
    // Chooses the format once per chunk, which keeps the inner loop free of format tests. ValidPcm
    // has limited the formats to these four.
    bool Mix(float* acc, uint32_t n) {
        if (fmt.wBitsPerSample == 16)
            return fmt.nChannels == 2 ? MixInto<16, 2>(acc, n) : MixInto<16, 1>(acc, n);
        return fmt.nChannels == 2 ? MixInto<8, 2>(acc, n) : MixInto<8, 1>(acc, n);
    }

    std::atomic<ULONG> refs{1};
    const bool primary;
    const DWORD flags;
    WAVEFORMATEX fmt;
    std::shared_ptr<SharedData> data;
    BYTE* mem = nullptr;
    DWORD size = 0;
    DWORD frames = 0;
    // Under g_ds.lock.
    DWORD posFrame = 0;
    // Position between posFrame and the next frame, in units of 2^-32.
    uint32_t frac = 0;
    uint64_t step = 0; // source frames per output frame, 32.32 fixed point
    DWORD rate = 0;
    bool playing = false, looping = false, lost = false;
    LONG volume = 0, pan = 0;
    float gainL = 1.0f, gainR = 1.0f;
    // Index in g_ds.playing, or -1 when not in the list.
    int playSlot = -1;
    DsBuffer* prev = nullptr;
    DsBuffer* next = nullptr;
};

void SDLCALL AudioCallback(void*, Uint8* stream, int len) {
    // One output frame is 4 bytes (two 16-bit samples), so 4096 bytes ask for 1024 frames.
    DSoundMix(reinterpret_cast<int16_t*>(stream), (uint32_t)len / 4);
}

class DsObject final : public IDirectSound {
  public:
    HRESULT QueryInterface(REFIID, void** ppv) override {
        if (ppv) *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
        ULONG n = --refs;
        if (n == 0) {
            // Closing waits for a running callback to finish, and that callback takes g_ds.lock,
            // so the lock must not be held here. The device is closed before its subsystem is shut
            // down.
            if (g_ds.dev) SDL_CloseAudioDevice(g_ds.dev);
            g_ds.dev = 0;
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            g_ds.object = nullptr;
            delete this;
        }
        return n;
    }
    HRESULT CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* out,
                              LPUNKNOWN outer) override {
        if (outer) return DSERR_NOAGGREGATION;
        // Accepts a shorter descriptor that ends before the GUID, which is not read here.
        if (!desc || !out || desc->dwSize < offsetof(DSBUFFERDESC, guid3DAlgorithm))
            return DSERR_INVALIDPARAM;
        *out = nullptr;
        if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) {
            if (desc->dwBufferBytes || desc->lpwfxFormat) return DSERR_INVALIDPARAM;
            WAVEFORMATEX f{WAVE_FORMAT_PCM, 2, 22050, 44100, 2, 8, 0};
            *out = new DsBuffer(true, desc->dwFlags, f, nullptr);
            return DS_OK;
        }
        if (!desc->lpwfxFormat) return DSERR_INVALIDPARAM;
        WAVEFORMATEX f = *desc->lpwfxFormat;
        f.cbSize = 0;
        if (!ValidPcm(f)) return DSERR_BADFORMAT;
        if (desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX)
            return DSERR_INVALIDPARAM;
        std::shared_ptr<SharedData> shared;
        try {
            shared = std::make_shared<SharedData>();
            // Silence is the midpoint of the range: 0x80 for unsigned 8-bit samples, 0 for signed
            // 16-bit ones.
            shared->bytes.assign(desc->dwBufferBytes, f.wBitsPerSample == 8 ? 0x80 : 0);
        } catch (const std::bad_alloc&) {
            return DSERR_OUTOFMEMORY;
        }
        *out = new DsBuffer(false, desc->dwFlags, f, std::move(shared));
        return DS_OK;
    }
    // The duplicate plays the same bytes with a cursor of its own, so one sound can overlap
    // itself. It starts stopped at frame 0, with the volume, pan and rate of the original.
    HRESULT DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER original,
                                 LPDIRECTSOUNDBUFFER* duplicate) override {
        if (!original || !duplicate) return DSERR_INVALIDPARAM;
        *duplicate = nullptr;
        auto* src = static_cast<DsBuffer*>(original);
        if (src->primary) return DSERR_INVALIDCALL;
        // Created before the lock is taken, because the constructor locks g_ds.lock itself.
        auto* d = new DsBuffer(false, src->flags, src->fmt, src->data);
        std::lock_guard<std::mutex> lk(g_ds.lock);
        d->volume = src->volume;
        d->pan = src->pan;
        d->SetRate(src->rate);
        d->UpdateGains();
        *duplicate = d;
        return DS_OK;
    }
    HRESULT SetCooperativeLevel(HWND, DWORD level) override {
        if (level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY) return DSERR_INVALIDPARAM;
        return DS_OK;
    }

    std::atomic<ULONG> refs{1};
};

} // namespace

HRESULT WINAPI DirectSoundCreate(const GUID*, LPDIRECTSOUND* ds, LPUNKNOWN outer) {
    if (!ds) return DSERR_INVALIDPARAM;
    *ds = nullptr;
    if (outer) return DSERR_NOAGGREGATION;
    if (g_ds.object) {
        g_ds.object->AddRef();
        *ds = g_ds.object;
        return DS_OK;
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return DSERR_NODRIVER;
    SDL_AudioSpec want{}, have{};
    want.freq = (int)DSOUND_OUTPUT_RATE;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = (Uint16)DEFAULT_LOOKAHEAD;
    want.callback = AudioCallback;
    // With no allowed changes SDL converts for the hardware, so the callback can count on 44,100
    // Hz 16-bit stereo.
    SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!dev) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return DSERR_NODRIVER;
    }
    g_ds.dev = dev;
    // The size SDL really chose, since the write cursor is derived from it.
    g_ds.lookahead = have.samples ? have.samples : DEFAULT_LOOKAHEAD;
    g_ds.object = new DsObject;
    if (!g_ds.manual) SDL_PauseAudioDevice(dev, 0);
    *ds = g_ds.object;
    return DS_OK;
}

// Sums in float and clamps at the end, so loud buffers that cancel each other out are not clipped
// on the way. With nothing playing it writes silence.
void DSoundMix(int16_t* out, uint32_t frames) {
    float acc[MIX_CHUNK * 2];
    std::lock_guard<std::mutex> lk(g_ds.lock);
    for (uint32_t done = 0; done < frames;) {
        uint32_t n = std::min(MIX_CHUNK, frames - done);
        std::fill(acc, acc + 2 * n, 0.0f);
        // The index moves on only when the buffer stays; otherwise the one moved into slot i would
        // miss this chunk.
        for (int i = 0; i < g_ds.nPlaying;) {
            DsBuffer* b = g_ds.playing[i];
            if (b->Mix(acc, n)) {
                ++i;
            } else {
                b->StopLocked(); // the last playing buffer moves into slot i
            }
        }
        for (uint32_t j = 0; j < 2 * n; ++j) {
            // Rounds to nearest and limits the sum: 40000 becomes 32767 instead of wrapping to a
            // negative value.
            long v = std::lrint(acc[j]);
            out[2 * done + j] = (int16_t)std::clamp(v, -32768L, 32767L);
        }
        done += n;
    }
}

void DSoundSetManualMix(bool manual) {
    g_ds.manual = manual;
    if (g_ds.dev) SDL_PauseAudioDevice(g_ds.dev, manual ? 1 : 0);
}

int DSoundLiveBufferCount() {
    std::lock_guard<std::mutex> lk(g_ds.lock);
    return g_ds.live;
}

// StopLocked changes the playing list but not the list walked here, so b->next stays valid.
void DSoundLoseBuffers() {
    std::lock_guard<std::mutex> lk(g_ds.lock);
    for (DsBuffer* b = g_ds.all; b; b = b->next) {
        if (b->primary) continue;
        b->StopLocked();
        b->lost = true;
    }
}
