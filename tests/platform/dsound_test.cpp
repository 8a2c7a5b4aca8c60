/*
 * Drives a DirectSound implementation through its public interface and checks the samples it
 * mixes, its cursors, status flags and error codes. The fixture turns on manual mixing, so sound
 * advances only when a test calls `Mix`, and cursor positions and samples can be predicted
 * exactly. `Make` creates and fills a buffer and records it in `made`; teardown releases those
 * buffers, compares the live count with `baseline`, and only then releases the device. The last
 * test hands mixing back to the audio thread for a while.
 */
#include "platform/dsound.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

// The literals do not fit a signed 32-bit integer, so they are cast to `HRESULT` to compare like
// with like.
static_assert(DSERR_BUFFERLOST == (HRESULT)0x88780096);
static_assert(DSERR_CONTROLUNAVAIL == (HRESULT)0x8878001E);
static_assert(DSERR_BADFORMAT == (HRESULT)0x88780064);
static_assert(DSERR_INVALIDCALL == (HRESULT)0x88780032);
static_assert(DSBCAPS_GETCURRENTPOSITION2 == 0x10000 && DSBCAPS_STATIC == 2);

namespace {

std::vector<uint8_t> Bytes16(const std::vector<int16_t>& s) {
    std::vector<uint8_t> b(s.size() * 2);
    std::memcpy(b.data(), s.data(), b.size());
    return b;
}

// Distinct, non-periodic samples: left rises, right falls.
std::vector<int16_t> Ramp(uint32_t frames, int channels) {
    std::vector<int16_t> s;
    for (uint32_t i = 0; i < frames; ++i) {
        // Left starts at -10000 and climbs 37 a frame, so frame 1 is -9963. At frame 541 the
        // product 20017 wraps to 17, giving -9983, which is off the first pass's values. A
        // misplaced read therefore shows up as a wrong sample.
        s.push_back((int16_t)((int)(i * 37 % 20000) - 10000));
        if (channels == 2) s.push_back((int16_t)(9000 - (int)(i * 53 % 18000)));
    }
    return s;
}

class DSoundTest : public ::testing::Test {
  protected:
    void SetUp() override {
        DSoundSetManualMix(true);
        ASSERT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DS_OK);
        // Counted after the device exists and before any test buffer, so teardown compares only
        // what the test itself created.
        baseline = DSoundLiveBufferCount();
    }
    void TearDown() override {
        for (LPDIRECTSOUNDBUFFER b : made)
            b->Release();
        EXPECT_EQ(DSoundLiveBufferCount(), baseline);
        ds->Release();
    }
    // Returns a PCM buffer already holding `bytes`. The reference belongs to `made`, so a test
    // that releases the buffer early must also erase it there. The block size comes from the
    // format: 2 channels of 16 bits give 4 bytes a frame, and 44100 frames a second give 176400
    // bytes.
    LPDIRECTSOUNDBUFFER Make(WORD ch, DWORD rate, WORD bits, const std::vector<uint8_t>& bytes,
                             DWORD flags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN |
                                           DSBCAPS_CTRLFREQUENCY) {
        WAVEFORMATEX wf{WAVE_FORMAT_PCM,       ch,   rate, rate * ch * bits / 8,
                        (WORD)(ch * bits / 8), bits, 0};
        DSBUFFERDESC d{};
        d.dwSize = sizeof(d);
        d.dwFlags = flags;
        d.dwBufferBytes = (DWORD)bytes.size();
        d.lpwfxFormat = &wf;
        LPDIRECTSOUNDBUFFER b = nullptr;
        EXPECT_EQ(ds->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
        // gtest's fatal ASSERT macros cannot be used in a function that returns a value, so a
        // failed creation is recorded above and leaves here by hand.
        if (!b) return nullptr;
        void *p1, *p2;
        DWORD n1, n2;
        EXPECT_EQ(b->Lock(0, (DWORD)bytes.size(), &p1, &n1, &p2, &n2, 0), DS_OK);
        // A lock that starts at 0 and spans the buffer cannot wrap, so the first region holds
        // everything and the second needs no copy.
        std::memcpy(p1, bytes.data(), n1);
        b->Unlock(p1, n1, p2, n2);
        made.push_back(b);
        return b;
    }
    // Output is interleaved stereo: frame `i` has its left sample at `2 * i` and its right at `2 *
    // i + 1`. Each call also moves every playing buffer forward, so consecutive calls continue the
    // sound.
    static std::vector<int16_t> Mix(uint32_t frames) {
        std::vector<int16_t> out(frames * 2);
        DSoundMix(out.data(), frames);
        return out;
    }
    // The cursor is a byte offset, so tests on 16-bit stereo multiply frames by 4.
    static DWORD PlayPos(LPDIRECTSOUNDBUFFER b) {
        DWORD p = 0, w = 0;
        b->GetCurrentPosition(&p, &w);
        return p;
    }

    LPDIRECTSOUND ds = nullptr;
    std::vector<LPDIRECTSOUNDBUFFER> made;
    int baseline = 0;
};

TEST_F(DSoundTest, PlaysSamplesAtTheVolumeAsked) {
    const auto src = Ramp(600, 2);
    struct Case {
        LONG volume;
        // Volume is in hundredths of a decibel, so the gain is 10^(volume / 2000): -600 is -6 dB,
        // or 0.501187, and -2000 is 0.1. The lowest setting, -10000, is expected to be silent.
        double gain;
    } cases[] = {{0, 1.0}, {-600, 0.501187}, {-2000, 0.1}, {-4000, 0.01}, {-10000, 0.0}};
    for (const Case& c : cases) {
        LPDIRECTSOUNDBUFFER b = Make(2, 44100, 16, Bytes16(src));
        ASSERT_EQ(b->SetVolume(c.volume), DS_OK);
        ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
        const auto out = Mix(600);
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_NEAR(out[i], src[i] * c.gain, 1.0) << "volume " << c.volume << " sample " << i;
        // The buffer lives on in `made` until teardown; stopping it keeps it out of the next
        // case's mix.
        b->Stop();
    }
}

TEST_F(DSoundTest, PanAttenuatesTheOtherSide) {
    const auto src = Ramp(100, 2);
    LPDIRECTSOUNDBUFFER b = Make(2, 44100, 16, Bytes16(src));
    b->SetPan(-2000); // right down by 20 dB
    b->Play(0, 0, 0);
    auto out = Mix(100);
    for (size_t i = 0; i < 100; ++i) {
        EXPECT_EQ(out[2 * i], src[2 * i]);
        EXPECT_NEAR(out[2 * i + 1], src[2 * i + 1] * 0.1, 1.0);
    }
    // The first mix used up all 100 frames, so the second pass sets its start explicitly. At full
    // right the left side must be exactly zero, not merely quiet.
    b->SetCurrentPosition(0);
    b->SetPan(DSBPAN_RIGHT);
    b->Play(0, 0, 0);
    out = Mix(100);
    for (size_t i = 0; i < 100; ++i) {
        EXPECT_EQ(out[2 * i], 0);
        EXPECT_EQ(out[2 * i + 1], src[2 * i + 1]);
    }
}

// Every source frame lands on an output frame exactly when the rate divides 44,100; frames in
// between are interpolated.
TEST_F(DSoundTest, ConvertsEveryPcmLayout) {
    struct Case {
        WORD ch, bits;
        DWORD rate;
    } cases[] = {{1, 16, 22050}, {2, 16, 11025}, {1, 8, 22050}, {2, 8, 44100}, {1, 16, 44100}};
    for (const Case& c : cases) {
        // Output frames per source frame: 22050 Hz gives 2, 11025 Hz gives 4. Source frame `f` is
        // then found at output frame `f * ratio`.
        const uint32_t frames = 64, ratio = 44100 / c.rate;
        const auto s16 = Ramp(frames, c.ch);
        std::vector<uint8_t> bytes;
        std::vector<int> expect; // per source sample, as 16-bit
        if (c.bits == 16) {
            bytes = Bytes16(s16);
            for (int16_t v : s16)
                expect.push_back(v);
        } else {
            for (int16_t v : s16) {
                // 8-bit PCM is unsigned with its middle at 128. A sample of -10000 shifts down to
                // -40 and is stored as 88; scaled back up it is expected as -10240, the low byte
                // being lost.
                bytes.push_back((uint8_t)((v >> 8) + 128));
                expect.push_back(((v >> 8)) * 256);
            }
        }
        LPDIRECTSOUNDBUFFER b = Make(c.ch, c.rate, c.bits, bytes);
        b->Play(0, 0, 0);
        // Stops short of the last source frame, so every output frame that is checked has a real
        // following frame to interpolate towards.
        const auto out = Mix((frames - 1) * ratio);
        for (uint32_t f = 0; f + 1 < frames; ++f) {
            // For mono, `c.ch - 1` is 0, so both output sides are expected to carry the same
            // sample.
            const int l = expect[f * c.ch], r = expect[f * c.ch + (c.ch - 1)];
            ASSERT_EQ(out[2 * f * ratio], l) << c.ch << "ch " << c.bits << "bit frame " << f;
            ASSERT_EQ(out[2 * f * ratio + 1], r);
            // Only at a ratio of 2 does the frame in between lie exactly half-way, which makes the
            // plain average the right expectation.
            if (ratio == 2) {
                const int next = expect[(f + 1) * c.ch];
                ASSERT_NEAR(out[2 * (f * ratio + 1)], (l + next) / 2.0, 1.0);
            }
        }
        b->Stop();
    }
}

TEST_F(DSoundTest, DuplicatesShareDataButNotPositionOrVolume) {
    const auto src = Ramp(400, 2);
    LPDIRECTSOUNDBUFFER a = Make(2, 44100, 16, Bytes16(src));
    LPDIRECTSOUNDBUFFER d = nullptr;
    ASSERT_EQ(ds->DuplicateSoundBuffer(a, &d), DS_OK);
    made.push_back(d);
    // Data written through the original after duplication is heard through the duplicate.
    void *p1, *p2;
    DWORD n1, n2;
    ASSERT_EQ(a->Lock(0, 4, &p1, &n1, &p2, &n2, 0), DS_OK);
    const int16_t first[2] = {1234, -4321};
    std::memcpy(p1, first, 4);
    a->Unlock(p1, n1, p2, n2);
    // Frame 200 is sample 400 of the interleaved data, which is where the `400 + i` below comes
    // from. The duplicate stays at 0, so the mix holds two different parts of the same data.
    a->SetCurrentPosition(200 * 4);
    d->SetVolume(-2000);
    a->Play(0, 0, 0);
    d->Play(0, 0, 0);
    const auto out = Mix(100);
    std::vector<int16_t> data = src;
    data[0] = 1234;
    data[1] = -4321;
    for (size_t i = 0; i < 200; ++i)
        ASSERT_NEAR(out[i], data[400 + i] + data[i] * 0.1, 1.0) << i;
    // The original went from frame 200 to 300 while the duplicate went from 0 to 100: each has its
    // own cursor.
    EXPECT_EQ(PlayPos(a), 300u * 4);
    EXPECT_EQ(PlayPos(d), 100u * 4);
    LONG va = 1, vd = 1;
    a->GetVolume(&va);
    d->GetVolume(&vd);
    EXPECT_EQ(va, 0);
    EXPECT_EQ(vd, -2000);
    // The duplicate outlives the original.
    a->Release();
    // The original was made first, so it is the front entry. Without the erase, teardown would
    // release it a second time.
    made.erase(made.begin());
    const auto rest = Mix(50);
    for (size_t i = 0; i < 100; ++i)
        ASSERT_NEAR(rest[i], data[200 + i] * 0.1, 1.0);
}

TEST_F(DSoundTest, SumsAndClips) {
    std::vector<int16_t> loud(200, 30000), quiet(200, -30000);
    LPDIRECTSOUNDBUFFER a = Make(2, 44100, 16, Bytes16(loud));
    LPDIRECTSOUNDBUFFER b = Make(2, 44100, 16, Bytes16(loud));
    LPDIRECTSOUNDBUFFER c = Make(2, 44100, 16, Bytes16(quiet));
    a->Play(0, 0, 0);
    b->Play(0, 0, 0);
    auto out = Mix(10);
    for (int16_t v : out)
        EXPECT_EQ(v, 32767);
    // Clipping must happen after the whole sum: 30000 + 30000 - 30000 is 30000, whereas clipping
    // after the second buffer would leave 32767 - 30000 = 2767.
    c->Play(0, 0, 0);
    out = Mix(10);
    for (int16_t v : out)
        EXPECT_EQ(v, 30000);
}

TEST_F(DSoundTest, LockReturnsTwoRegionsAtTheWrap) {
    LPDIRECTSOUNDBUFFER b = Make(2, 44100, 16, std::vector<uint8_t>(1000, 0));
    void *p1 = nullptr, *p2 = nullptr, *base = nullptr;
    DWORD n1 = 0, n2 = 0, nb = 0;
    // Locking the whole buffer gives the start address that the wrapped pointers are compared
    // with.
    ASSERT_EQ(b->Lock(0, 1000, &base, &nb, nullptr, nullptr, 0), DS_OK);
    b->Unlock(base, nb, nullptr, 0);
    // Only 100 bytes lie between offset 900 and the end at 1000, so the other 100 come from the
    // start of the buffer.
    ASSERT_EQ(b->Lock(900, 200, &p1, &n1, &p2, &n2, 0), DS_OK);
    EXPECT_EQ(p1, static_cast<BYTE*>(base) + 900);
    EXPECT_EQ(n1, 100u);
    EXPECT_EQ(p2, base);
    EXPECT_EQ(n2, 100u);
    // Both regions are heard: a looping buffer plays the wrapped bytes after the tail.
    std::memset(p1, 0x11, n1);
    std::memset(p2, 0x22, n2);
    EXPECT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
    b->SetCurrentPosition(900);
    b->Play(0, 0, DSBPLAY_LOOPING);
    // The 100-byte tail holds 50 samples, so `out[49]` is the last one before the wrap and
    // `out[50]` the first after it.
    const auto out = Mix(50);
    EXPECT_EQ(out[0], 0x1111);
    EXPECT_EQ(out[49], 0x1111);
    EXPECT_EQ(out[50], 0x2222);
    // Without a second pointer only the first region comes back.
    ASSERT_EQ(b->Lock(900, 200, &p1, &n1, nullptr, &n2, 0), DS_OK);
    EXPECT_EQ(n1, 100u);
    EXPECT_EQ(n2, 0u);
    b->Unlock(p1, n1, nullptr, 0);
    // An offset equal to the size is already outside, as is a length one byte over it, and a
    // length of zero is refused too. The unlock below fails because 990 + 20 passes the end.
    EXPECT_EQ(b->Lock(1000, 4, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Lock(0, 1001, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Unlock(static_cast<BYTE*>(base) + 990, 20, nullptr, 0), DSERR_INVALIDPARAM);
}

TEST_F(DSoundTest, CursorsAdvanceWrapAndStop) {
    const DWORD size = 4000 * 4;
    LPDIRECTSOUNDBUFFER b = Make(2, 44100, 16, Bytes16(Ramp(4000, 2)));
    DWORD play = 1, write = 1;
    b->GetCurrentPosition(&play, &write);
    EXPECT_EQ(play, 0u);
    EXPECT_EQ(write, 0u);
    b->Play(0, 0, DSBPLAY_LOOPING);
    Mix(1500);
    b->GetCurrentPosition(&play, &write);
    EXPECT_EQ(play, 1500u * 4);
    // Adding `size` before subtracting keeps the unsigned distance right when the write cursor has
    // wrapped: play 15000 and write 1000 give (1000 + 16000 - 15000) % 16000 = 2000.
    EXPECT_GT((write + size - play) % size, 0u); // ahead of the play cursor
    EXPECT_LE((write + size - play) % size, 4096u * 4);
    // Frame 1500 plus 3000 is 4500, which wraps at 4000 to 500.
    Mix(3000); // wraps
    EXPECT_EQ(PlayPos(b), 500u * 4);
    DWORD st = 0;
    b->GetStatus(&st);
    EXPECT_EQ(st, (DWORD)(DSBSTATUS_PLAYING | DSBSTATUS_LOOPING));
    // Half the rate: half the distance.
    b->SetFrequency(22050);
    Mix(1000);
    EXPECT_EQ(PlayPos(b), 1000u * 4);
    // A one-shot buffer stops at its end, rewinds, and is silent after it.
    b->Stop();
    // Back at the buffer's own rate, the last 10 frames fill exactly 10 output frames. At half
    // rate they would stretch over all 20 and the silence check would fail.
    b->SetFrequency(DSBFREQUENCY_ORIGINAL);
    b->SetCurrentPosition(3990 * 4);
    b->Play(0, 0, 0);
    const auto out = Mix(20);
    for (size_t i = 20; i < 40; ++i)
        EXPECT_EQ(out[i], 0);
    b->GetStatus(&st);
    EXPECT_EQ(st, 0u);
    EXPECT_EQ(PlayPos(b), 0u);
}

TEST_F(DSoundTest, LostBuffersRefuseUntilRestored) {
    LPDIRECTSOUNDBUFFER b = Make(2, 44100, 16, std::vector<uint8_t>(400, 0));
    b->Play(0, 0, DSBPLAY_LOOPING);
    DSoundLoseBuffers();
    DWORD st = 0;
    b->GetStatus(&st);
    // Equality, not a bit test: losing the buffer must also clear the playing and looping flags.
    EXPECT_EQ(st, (DWORD)DSBSTATUS_BUFFERLOST);
    void *p1, *p2;
    DWORD n1, n2;
    EXPECT_EQ(b->Lock(0, 4, &p1, &n1, &p2, &n2, 0), DSERR_BUFFERLOST);
    EXPECT_EQ(b->Play(0, 0, 0), DSERR_BUFFERLOST);
    EXPECT_EQ(b->Restore(), DS_OK);
    EXPECT_EQ(b->Play(0, 0, 0), DS_OK);
    b->GetStatus(&st);
    EXPECT_EQ(st, (DWORD)DSBSTATUS_PLAYING);
}

TEST_F(DSoundTest, RefusesWhatDirectSoundRefuses) {
    // Created without any of the control flags that `Make` passes by default, so each setter below
    // must be refused.
    LPDIRECTSOUNDBUFFER plain = Make(2, 44100, 16, std::vector<uint8_t>(400, 0), DSBCAPS_STATIC);
    EXPECT_EQ(plain->SetVolume(-100), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(plain->SetPan(100), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(plain->SetFrequency(22050), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(plain->SetFormat(nullptr), DSERR_INVALIDCALL);
    LPDIRECTSOUNDBUFFER full = Make(2, 44100, 16, std::vector<uint8_t>(400, 0));
    // These probe just past the limits: volume runs from -10000 to 0, the lowest frequency is 100,
    // and the last valid position in 400 bytes is 399.
    EXPECT_EQ(full->SetVolume(1), DSERR_INVALIDPARAM);
    EXPECT_EQ(full->SetVolume(-10001), DSERR_INVALIDPARAM);
    EXPECT_EQ(full->SetFrequency(99), DSERR_INVALIDPARAM);
    EXPECT_EQ(full->SetCurrentPosition(400), DSERR_INVALIDPARAM);

    // Each row breaks one thing: a tag that is not PCM, three channels, 12 bits, a block size of 2
    // where 2 channels of 16 bits need 4, and a rate of 50.
    struct Bad {
        WORD tag, ch, bits, align;
        DWORD rate;
    } bad[] = {{2, 2, 16, 4, 44100},
               {1, 3, 16, 6, 44100},
               {1, 2, 12, 3, 44100},
               {1, 2, 16, 2, 44100},
               {1, 1, 16, 2, 50}};
    for (const Bad& f : bad) {
        WAVEFORMATEX wf{f.tag, f.ch, f.rate, f.rate * f.align, f.align, f.bits, 0};
        DSBUFFERDESC d{};
        d.dwSize = sizeof(d);
        d.dwBufferBytes = 400;
        d.lpwfxFormat = &wf;
        LPDIRECTSOUNDBUFFER b = nullptr;
        EXPECT_EQ(ds->CreateSoundBuffer(&d, &b, nullptr), DSERR_BADFORMAT) << f.tag << f.ch;
        EXPECT_EQ(b, nullptr);
    }

    // The primary buffer is described without size or format; its format is set afterwards through
    // `SetFormat`, which the secondary buffer above refuses.
    DSBUFFERDESC pd{};
    pd.dwSize = sizeof(pd);
    pd.dwFlags = DSBCAPS_PRIMARYBUFFER;
    LPDIRECTSOUNDBUFFER primary = nullptr;
    ASSERT_EQ(ds->CreateSoundBuffer(&pd, &primary, nullptr), DS_OK);
    made.push_back(primary);
    WAVEFORMATEX wf{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    EXPECT_EQ(primary->SetFormat(&wf), DS_OK);
    EXPECT_EQ(primary->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    void *p1, *p2;
    DWORD n1, n2;
    EXPECT_EQ(primary->Lock(0, 4, &p1, &n1, &p2, &n2, 0), DSERR_PRIOLEVELNEEDED);
    LPDIRECTSOUNDBUFFER dup = nullptr;
    EXPECT_EQ(ds->DuplicateSoundBuffer(primary, &dup), DSERR_INVALIDCALL);
    EXPECT_EQ(ds->SetCooperativeLevel(nullptr, DSSCL_EXCLUSIVE), DS_OK);
}

// The SDL audio thread (the dummy driver here) mixes on its own.
TEST_F(DSoundTest, TheAudioThreadAdvancesBuffers) {
    LPDIRECTSOUNDBUFFER b = Make(2, 44100, 16, std::vector<uint8_t>(44100 * 4, 0));
    b->Play(0, 0, DSBPLAY_LOOPING);
    DSoundSetManualMix(false);
    DWORD pos = 0;
    // Polls for up to 300 × 10 ms, about three seconds, and leaves as soon as the cursor moves, so
    // a slow machine does not fail and a fast one does not wait.
    for (int i = 0; i < 300 && pos == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        pos = PlayPos(b);
    }
    DSoundSetManualMix(true);
    EXPECT_GT(pos, 0u);
}

} // namespace
