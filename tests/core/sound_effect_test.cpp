/*
 * Runs the effect player against a software DirectSound that advances when the tests mix frames,
 * so play positions and volumes can be checked exactly. The fixture points the sound environment
 * at in-memory data: a map of wave images, a byte image of the effect table, a leader position and
 * a mute byte. A test registers effects, plays them, mixes some frames and then reads the player's
 * own voice, slot and ambient state. Each fixture test ends by releasing the player and comparing
 * the live buffer count with the one taken before DirectSound was enabled. The wave parser is
 * tested separately on images built chunk by chunk.
 */
#include "core/bgm.h"
#include "core/sound_effect.h"
#include "core/sound_env.h"
#include "tools/sound_writer.h"
#include <gtest/gtest.h>
#include <cstring>
#include <map>
#include <string>
#include <utility>

namespace {

std::map<uint32_t, std::vector<uint8_t>> g_members;
// The effect table as raw bytes. Tables() hands out this vector's current pointer and size, so a
// test that shrinks it changes what the player can look up.
std::vector<uint8_t> g_selist;
float g_leader[3];
BYTE g_seOff;

// Returns the number of bytes copied. An unknown id and a member larger than limit both give 0
// with buf untouched, which is how the tests produce a failed load.
uint32_t LoadMember(BYTE* buf, uint32_t limit, uint32_t id) {
    auto it = g_members.find(id);
    if (it == g_members.end() || it->second.size() > limit) return 0;
    std::memcpy(buf, it->second.data(), it->second.size());
    return (uint32_t)it->second.size();
}
const BYTE* Tables(SoundTable t, uint32_t* bytes) {
    if (t != SoundTable::SeList) return nullptr;
    *bytes = (uint32_t)g_selist.size();
    return g_selist.data();
}
void Leader(float* x, float* y, float* z) {
    *x = g_leader[0];
    *y = g_leader[1];
    *z = g_leader[2];
}

// A null buffer and a failed status query both count as not playing, so callers can pass a voice
// or slot that holds nothing.
bool Playing(LPDIRECTSOUNDBUFFER b) {
    DWORD st = 0;
    return b && SUCCEEDED(b->GetStatus(&st)) && (st & DSBSTATUS_PLAYING);
}
LONG Volume(LPDIRECTSOUNDBUFFER b) {
    // DirectSound volumes run from -10000 to 0, so 1 cannot be mistaken for a real result if
    // GetVolume leaves v unset.
    LONG v = 1;
    b->GetVolume(&v);
    return v;
}
// The play cursor is in bytes. The waves here are 16-bit stereo, 4 bytes a frame, hence the
// "frames * 4" in the tests.
DWORD Position(LPDIRECTSOUNDBUFFER b) {
    DWORD p = 0, w = 0;
    b->GetCurrentPosition(&p, &w);
    return p;
}
// Moves playing buffers forward by this many frames. The output is thrown away; it needs two
// samples per frame.
void MixFrames(uint32_t frames) {
    std::vector<int16_t> out(frames * 2);
    DSoundMix(out.data(), frames);
}

// A constant-valued 16-bit stereo effect of `frames` frames.
std::vector<uint8_t> Wave(int16_t value, uint32_t frames = 1000) {
    return BuildWaveImage(2, 44100, 16, PcmBytes16(std::vector<int16_t>(frames * 2, value)));
}

class SoundEffectTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetSoundEnv();
        // These sources must be in place before InitSoundEffect below, which reads the table and
        // loads the effects marked for preloading.
        SetSoundMemberLoader(LoadMember);
        SetSoundTableSource(Tables);
        SetSoundLeaderSource(Leader);
        g_seOff = 0;
        SetSoundSettingBytes(nullptr, &g_seOff, nullptr);
        g_members.clear();
        // Zeroed records have preload 0, so the InitSoundEffect call in SetUp preloads nothing and
        // each test starts with just the effects it adds.
        g_selist.assign(MAX_EFFECT * sizeof(SSeRecord), 0);
        g_leader[0] = g_leader[1] = g_leader[2] = 0.0f;
        DSoundSetManualMix(true);
        // Taken before DirectSoundEnable, so buffers created by enabling also have to be gone by
        // the check in TearDown.
        baseline = DSoundLiveBufferCount();
        ASSERT_TRUE(DirectSoundEnable());
        g_bSoundOn = 1;
        InitSoundEffect();
    }
    void TearDown() override {
        // The release has to come before the count is compared, since the player still owns its
        // voices, slots and preloaded buffers until then.
        EXPECT_TRUE(ReleaseSoundEffect());
        g_bSoundOn = 0;
        EXPECT_EQ(DSoundLiveBufferCount(), baseline);
        ResetSoundEnv();
    }
    // Effect n in the table with its member (file id 0x230000 + n).
    void Effect(int n, uint16_t maxVoices, bool preload, bool loop, std::vector<uint8_t> wave) {
        // n must be below MAX_EFFECT, as the record is copied to byte offset n * sizeof(r) without
        // a check. SetUp has already run InitSoundEffect, so a preloaded effect is loaded here
        // explicitly, after its record and member are stored. A failed ASSERT leaves this helper
        // but not the calling test.
        SSeRecord r{0, maxVoices, 0x230000u + n, (uint16_t)(preload ? 1 : 0),
                    (uint16_t)(loop ? 1 : 0)};
        std::memcpy(&g_selist[n * sizeof(r)], &r, sizeof(r));
        g_members[r.fileId] = std::move(wave);
        if (preload) {
            ASSERT_TRUE(PreloadSoundEffect(n));
        }
    }
    // Counts voices that belong to effect n and are audible in progress. A voice that is assigned
    // but not started, as with effects switched off, is not counted.
    int VoicesPlaying(int n) {
        int c = 0;
        for (const SSeVoice& v : g_SeVoice)
            c += v.no == n && Playing(v.buffer);
        return c;
    }
    std::vector<int> Ages() {
        std::vector<int> a;
        for (const SSeSlot& s : g_SeSlot)
            a.push_back(s.age);
        return a;
    }
    int baseline = 0;
};

// Each chunk is written as its id, a little-endian 32-bit size and its bytes. A size of 301
// (0x12D) becomes 2D 01 00 00. The outer RIFF size covers the form type and all chunks.
std::vector<uint8_t> Riff(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& chunks,
                          const char* form = "WAVE") {
    std::vector<uint8_t> body(form, form + 4);
    for (const auto& [id, bytes] : chunks) {
        body.insert(body.end(), id.begin(), id.end());
        const uint32_t n = (uint32_t)bytes.size();
        for (int i = 0; i < 4; ++i)
            body.push_back((uint8_t)(n >> (8 * i)));
        body.insert(body.end(), bytes.begin(), bytes.end());
        // RIFF chunks start at even offsets. The pad byte is not part of the size written above,
        // so a walker has to skip it on its own.
        if (n & 1) body.push_back(0);
    }
    std::vector<uint8_t> out = {'R', 'I', 'F', 'F'};
    const uint32_t n = (uint32_t)body.size();
    for (int i = 0; i < 4; ++i)
        out.push_back((uint8_t)(n >> (8 * i)));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

TEST(ParseWaveChunks, FindsFormatAndDataWithinTheImage) {
    // PCM, mono, 22050 Hz (0x5622), 44100 bytes a second (0xAC44), 2 bytes a frame, 16 bits. The
    // 14-byte cut ends just before the bits per sample.
    const std::vector<uint8_t> fmt16 = {1,    0,    1, 0, 0x22, 0x56, 0,  0,
                                        0x44, 0xAC, 0, 0, 2,    0,    16, 0};
    const std::vector<uint8_t> fmt14(fmt16.begin(), fmt16.begin() + 14);
    const std::vector<uint8_t> fmt12(fmt16.begin(), fmt16.begin() + 12);
    // The odd length forces a pad byte. In the "data first" case the format chunk is found only if
    // the walk steps over it.
    const std::vector<uint8_t> pcm(301, 7);
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
        bool wantFmt, ok;
    } cases[] = {
        {"intact", Riff({{"fmt ", fmt16}, {"LIST", {'I', 'N', 'F', 'O'}}, {"data", pcm}}), true,
         true},
        {"data first", Riff({{"data", pcm}, {"fmt ", fmt16}}), true, true},
        {"14-byte format", Riff({{"fmt ", fmt14}, {"data", pcm}}), true, true},
        {"12-byte format stops the walk", Riff({{"fmt ", fmt12}, {"data", pcm}}), true, false},
        {"no format, data only asked", Riff({{"data", pcm}}), false, true},
        {"no format", Riff({{"data", pcm}}), true, false},
        {"not WAVE", Riff({{"fmt ", fmt16}, {"data", pcm}}, "AVI "), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WAVEFORMATEX f{};
        const BYTE* data = nullptr;
        DWORD size = 0;
        // A null format pointer means the caller does not want the format, and then an image
        // without a format chunk is still accepted.
        EXPECT_EQ(ParseWaveChunks(c.image.data(), (DWORD)c.image.size(), c.wantFmt ? &f : nullptr,
                                  &data, &size),
                  c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(size, 301u);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data[0], 7);
        // The returned pointer refers into the image itself, so it is valid only as long as the
        // image is.
        EXPECT_TRUE(data >= c.image.data() && data + size <= c.image.data() + c.image.size());
        if (c.wantFmt) {
            EXPECT_EQ(f.nSamplesPerSec, 22050u);
            // The short format has no bits field, so the zero from the initialiser of f stays.
            EXPECT_EQ(f.wBitsPerSample, std::string(c.what) == "14-byte format" ? 0 : 16);
        }
    }
    // A data chunk that claims more than the image holds is refused, read nowhere past it.
    auto image = Riff({{"fmt ", fmt16}, {"data", pcm}});
    // Removes the pad byte and 99 data bytes: the chunk still claims 301 bytes but 202 remain.
    const std::vector<uint8_t> cut(image.begin(), image.end() - 100);
    const BYTE* data = nullptr;
    DWORD size = 0;
    EXPECT_FALSE(ParseWaveChunks(cut.data(), (DWORD)cut.size(), nullptr, &data, &size));
    // 11 bytes is one short of the 12 that the RIFF id, size and form type take.
    EXPECT_FALSE(ParseWaveChunks(image.data(), 11, nullptr, &data, &size));
}

// The second argument of SoundEffectPlay allows overlap: with 0 a call is refused while the effect
// plays, with 1 it takes another voice up to the effect's maximum.
TEST_F(SoundEffectTest, PreloadedVoicesFollowTheMaximum) {
    Effect(5, 2, true, false, Wave(100));
    EXPECT_TRUE(SoundEffectPlay(5, 1, 0, 0, 0));
    MixFrames(100);
    EXPECT_FALSE(SoundEffectPlay(5, 0, 0, 0, 0)); // no overlap while one plays
    EXPECT_TRUE(SoundEffectPlay(5, 1, 0, 0, 0));
    EXPECT_EQ(VoicesPlaying(5), 2);
    MixFrames(100);
    // Voice 0 has been through both mixes, 200 frames or 800 bytes; voice 1 started between them
    // and stands at 400.
    EXPECT_EQ(Position(g_SeVoice[0].buffer), 200u * 4);
    // At the maximum the first voice of the effect starts over.
    EXPECT_TRUE(SoundEffectPlay(5, 1, 0, 0, 0));
    EXPECT_EQ(VoicesPlaying(5), 2);
    EXPECT_EQ(Position(g_SeVoice[0].buffer), 0u);
    EXPECT_EQ(Position(g_SeVoice[1].buffer), 100u * 4);
    EXPECT_EQ(g_SeVoice[2].no, -1);
}

// All effects share 16 voices. Effect 6 loops, so its voices stay busy for the whole test.
// Restarting applies to an effect's own voices, so effect 7, with none playing, has nothing to
// restart and is refused.
TEST_F(SoundEffectTest, TheSeventeenthVoiceReplacesOnlyAtTheMaximum) {
    Effect(6, 16, true, true, Wave(10));
    Effect(7, 4, true, false, Wave(20));
    for (int i = 0; i < 16; ++i)
        ASSERT_TRUE(SoundEffectPlay(6, 1, 0, 0, 0));
    EXPECT_EQ(VoicesPlaying(6), 16);
    EXPECT_FALSE(SoundEffectPlay(7, 1, 0, 0, 0)); // no free voice, 7 below its maximum
    // Moves every voice off position 0, so that the restart of voice 0 can be told from the
    // others.
    MixFrames(10);
    EXPECT_TRUE(SoundEffectPlay(6, 1, 0, 0, 0)); // 6 at its maximum: voice 0 restarts
    EXPECT_EQ(Position(g_SeVoice[0].buffer), 0u);
    EXPECT_EQ(Position(g_SeVoice[1].buffer), 10u * 4);
}

TEST_F(SoundEffectTest, SeOffOccupiesAVoiceSilently) {
    Effect(5, 2, true, false, Wave(1000));
    // SetUp gave the player the address of this byte, so the change takes effect without another
    // call. The play still reports success and claims voice 0.
    g_seOff = 1;
    EXPECT_TRUE(SoundEffectPlay(5, 1, 0, 0, 0));
    EXPECT_EQ(g_SeVoice[0].no, 5);
    EXPECT_FALSE(Playing(g_SeVoice[0].buffer));
    std::vector<int16_t> out(200);
    DSoundMix(out.data(), 100);
    for (int16_t v : out)
        EXPECT_EQ(v, 0);
}

TEST_F(SoundEffectTest, StopEndsOneVoiceOfTheEffect) {
    Effect(5, 3, true, true, Wave(1000));
    SoundEffectPlay(5, 1, 0, 0, 0);
    SoundEffectPlay(5, 1, 0, 0, 0);
    // Both positions are now non-zero, so the 0 expected for voice 0 after the stop shows that it
    // was rewound.
    MixFrames(50);
    EXPECT_TRUE(SoundEffectStop(5));
    EXPECT_EQ(g_SeVoice[0].no, -1);
    EXPECT_FALSE(Playing(g_SeVoice[0].buffer));
    EXPECT_EQ(Position(g_SeVoice[0].buffer), 0u);
    EXPECT_TRUE(Playing(g_SeVoice[1].buffer));
    EXPECT_EQ(VoicesPlaying(5), 1);
}

TEST_F(SoundEffectTest, OnDemandSlotsAreReusedByAge) {
    for (int n = 10; n < 30; ++n)
        Effect(n, 2, false, false, Wave((int16_t)n, 100));
    for (int n = 10; n < 13; ++n)
        ASSERT_TRUE(SoundEffectPlay(n, 1, 0, 0, 0));
    // A play sets its slot's age to 100 and lowers the other occupied slots by 1, while empty
    // slots stay at 0. After three plays the first slot has dropped twice, to 98.
    std::vector<int> expect(16, 0);
    expect[0] = 98, expect[1] = 99, expect[2] = 100;
    EXPECT_EQ(Ages(), expect);
    MixFrames(200); // every one has ended
    for (int n = 13; n < 26; ++n)
        ASSERT_TRUE(SoundEffectPlay(n, 1, 0, 0, 0));
    MixFrames(200);
    // Full: the oldest slot that does not play (slot 0, effect 10) takes effect 26.
    ASSERT_TRUE(SoundEffectPlay(26, 1, 0, 0, 0));
    EXPECT_EQ(g_SeSlot[0].no, 26);
    EXPECT_EQ(g_SeSlot[0].age, 100);
    // Before effect 26, slot i held effect 10 + i at age 85 + i. That play lowers the rest by one,
    // so slot 1 is at 85 and slot 15 at 99.
    for (int i = 1; i < 16; ++i)
        EXPECT_EQ(g_SeSlot[i].age, 84 + i) << i;
    // A slot holding the effect and not playing is taken again.
    ASSERT_TRUE(SoundEffectPlay(15, 1, 0, 0, 0));
    EXPECT_EQ(g_SeSlot[5].no, 15);
    EXPECT_EQ(g_SeSlot[5].age, 100);
    EXPECT_EQ(g_SeSlot[0].age, 99);
    // A member that cannot be loaded leaves its slot free.
    Effect(27, 2, false, false, {'R', 'I', 'F', 'F'});
    // Ends effects 26 and 15 too, so no slot is protected by playing and effect 27 gets as far as
    // its failing load. One slot is given up for it; the other fifteen keep their effects.
    MixFrames(200);
    EXPECT_FALSE(SoundEffectPlay(27, 1, 0, 0, 0));
    int freeSlots = 0;
    for (const SSeSlot& s : g_SeSlot)
        freeSlots += s.no == -1 && s.age == 0 && !s.buffer;
    EXPECT_EQ(freeSlots, 1);
}

TEST_F(SoundEffectTest, ASingleVoiceEffectRestartsWhenPlayedAgain) {
    // 2000 frames, so the effect is still playing after the 500 mixed below.
    Effect(30, 1, false, false, Wave(3, 2000));
    ASSERT_TRUE(SoundEffectPlay(30, 1, 0, 0, 0));
    MixFrames(500);
    EXPECT_FALSE(SoundEffectPlay(30, 0, 0, 0, 0)); // no overlap: refused, it plays on
    EXPECT_EQ(Position(g_SeSlot[0].buffer), 500u * 4);
    EXPECT_TRUE(SoundEffectPlay(30, 1, 0, 0, 0));
    EXPECT_EQ(Position(g_SeSlot[0].buffer), 0u);
    EXPECT_TRUE(Playing(g_SeSlot[0].buffer));
    EXPECT_EQ(g_SeSlot[1].no, -1); // no second copy
}

// The third number f fades linearly from the level's own volume at 0 to -4000 at 256. Level 6
// gives -500, so f = 128 lands halfway at -2250; level 0 gives -3500, so f = 64 adds a quarter of
// the remaining 500, -3625. Levels out of range are clamped first.
TEST_F(SoundEffectTest, VolumesFollowLevelAndAttenuation) {
    Effect(5, 4, true, true, Wave(1));
    struct Case {
        int level, f;
        LONG expect;
    } cases[] = {{6, 0, -500}, {6, 256, -4000}, {6, 128, -2250}, {0, 64, -3625},
                 {12, 0, 0},   {-3, 0, -3500},  {9, 256, -4000}};
    for (const Case& c : cases) {
        InitSeVolume(c.level);
        EXPECT_EQ(g_nSeVolume, ClampVolumeLevel(c.level));
        EXPECT_EQ(Volume(g_pSeStatic[5]), FullVolume(c.level));
        // Frees the looping voice of the previous case. Otherwise the next play would take voice
        // 1, and the check on voice 0 would read an old volume.
        SoundEffectStopAll();
        ASSERT_TRUE(SoundEffectPlay(5, 1, 0, c.f, 0));
        EXPECT_EQ(Volume(g_SeVoice[0].buffer), c.expect) << c.level << "/" << c.f;
    }
    // The level is still 9 from the last case, whose full volume is 0, so half the fade is -2000.
    EXPECT_TRUE(SoundEffectSetVolume(5, 128));
    EXPECT_EQ(Volume(g_SeVoice[0].buffer), 0 - 128 * 4000 / 256);
}

// The source is at x = 10 with near 2 and far 12. A leader at x = 3 is 7 away, so t = (7 - 2) / 10
// = 0.5. The expected volumes fit -500 - 3500 * t * t, here -1375. A percent below 100 moves t
// towards 1 by the part left out, so 0 percent gives -4000 at every distance.
TEST_F(SoundEffectTest, AmbientLoopFollowsTheLeadersDistance) {
    Effect(40, 1, false, true, Wave(1, 500));
    struct Case {
        int percent;
        float x, y; // leader
        LONG expect;
    } cases[] = {
        {100, 10, 0, -500},   {100, 8.5f, 0, -500}, // within near
        {100, 3, 0, -1375},                         // halfway: t = 0.5
        {100, 3, 900, -1375},                       // y ignored
        {100, -5, 0, -4000},                        // beyond far
        {50, 10, 0, -1375},                         // t = 0 + 1 * 0.5
        {0, 10, 0, -4000},    {0, 3, 0, -4000},
    };
    for (const Case& c : cases) {
        SetAmbientSound(10, 255, 0, 2, 12, c.percent, 40);
        g_leader[0] = c.x;
        g_leader[1] = c.y;
        UpdateAmbientSound();
        ASSERT_NE(g_Ambient.buffer, nullptr);
        EXPECT_EQ(Volume(g_Ambient.buffer), c.expect) << c.percent << " at " << c.x;
        EXPECT_TRUE(Playing(g_Ambient.buffer));
        EXPECT_EQ(g_Ambient.flags, AMBIENT_PLAYING);
    }
    // The pause outlasts UpdateAmbientSound, which normally keeps the loop going. It takes
    // ResumeAmbientSound and a further update before the loop is expected to play again.
    EXPECT_TRUE(SoundEffectStop(40)); // pauses the loop
    EXPECT_FALSE(Playing(g_Ambient.buffer));
    UpdateAmbientSound();
    EXPECT_FALSE(Playing(g_Ambient.buffer));
    ResumeAmbientSound();
    UpdateAmbientSound();
    EXPECT_TRUE(Playing(g_Ambient.buffer));
    StopAmbientSound();
    EXPECT_EQ(g_Ambient.buffer, nullptr);
    EXPECT_EQ(g_Ambient.no, -1);
}

TEST_F(SoundEffectTest, NumbersOutsideTheTableAreRefused) {
    Effect(5, 2, true, false, Wave(1));
    EXPECT_FALSE(SoundEffectPlay(MAX_EFFECT, 1, 0, 0, 0));
    EXPECT_FALSE(SoundEffectPlay(-1, 1, 0, 0, 0));
    EXPECT_EQ(GetSeData(MAX_EFFECT), nullptr);
    // Number 19 is now the last record. Effect 25 is below MAX_EFFECT but past the end of the
    // table, so the table's real size has to be checked as well as the constant.
    g_selist.resize(20 * sizeof(SSeRecord)); // a short table
    EXPECT_EQ(GetSeData(20), nullptr);
    EXPECT_NE(GetSeData(19), nullptr);
    EXPECT_FALSE(SoundEffectPlay(25, 1, 0, 0, 0));
    EXPECT_TRUE(SoundEffectPlay(5, 1, 0, 0, 0));
    g_bSoundOn = 0;
    EXPECT_FALSE(SoundEffectPlay(5, 1, 0, 0, 0));
    g_bSoundOn = 1;
}

TEST_F(SoundEffectTest, InitPreloadsAndReleaseFreesEveryBuffer) {
    Effect(3, 16, false, false, Wave(1));
    Effect(4, 16, false, false, {'R', 'I', 'F', 'F', 0, 0, 0, 0}); // damaged member
    SSeRecord* rec = reinterpret_cast<SSeRecord*>(g_selist.data());
    // The effects were added without preloading, so setting the flags here leaves the loading to
    // the second InitSoundEffect. The damaged member leaves its own entry null and does not stop
    // the others.
    rec[3].preload = rec[4].preload = 1;
    InitSoundEffect();
    ASSERT_NE(g_pSeStatic[3], nullptr);
    EXPECT_EQ(g_pSeStatic[4], nullptr);
    Effect(8, 1, false, true, Wave(1));
    for (int i = 0; i < 16; ++i)
        ASSERT_TRUE(SoundEffectPlay(3, 1, 0, 0, 0));
    ASSERT_TRUE(SoundEffectPlay(8, 1, 0, 0, 0));
    SetAmbientSound(0, 0, 0, 1, 2, 100, 8);
    // The preloaded buffer of effect 3, its 16 voices and the slot of effect 8 make 18; the strict
    // comparison asks for at least one buffer beyond those.
    EXPECT_GT(DSoundLiveBufferCount(), baseline + 18);
    // TearDown checks that ReleaseSoundEffect leaves no buffer behind, the 16 voices included.
}

} // namespace

namespace {

TEST_F(SoundEffectTest, TheSampleEffectsLoadAndPlay) {
    const auto fx = SampleSoundEffects();
    ASSERT_EQ(fx.size(), 4u);
    for (size_t i = 0; i < fx.size(); ++i) {
        // Not preloaded, so each sample is loaded and parsed by the play call itself.
        Effect(100 + (int)i, 2, false, false, fx[i].bytes);
        EXPECT_TRUE(SoundEffectPlay(100 + (int)i, 1, 0, 0, 0)) << fx[i].name;
    }
    WAVEFORMATEX f{};
    // Null data and size pointers are allowed when only the format is wanted. The checks below
    // rely on the second sample being the mono one at 22050 Hz.
    ASSERT_TRUE(
        ParseWaveChunks(fx[1].bytes.data(), (DWORD)fx[1].bytes.size(), &f, nullptr, nullptr));
    EXPECT_EQ(f.nChannels, 1);
    EXPECT_EQ(f.nSamplesPerSec, 22050u);
}

} // namespace
