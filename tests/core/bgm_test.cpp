/*
 * Checks background music by playing generated tones and comparing the sound buffer with
 * separately decoded data. The suite writes its Ogg and WAV files once; each test then plays a
 * track by number through PlayBgm. In most tests time moves only by hand: Advance mixes sound and
 * so moves the play position, and Tick runs the timer procedure that refills the ring of segments
 * and works the fades. Two tests use real threads instead. The driver, decoder and buffer are
 * globals, so setup and release order matters.
 */
#include "core/bgm.h"
#include "core/sound_effect.h"
#include "core/sound_env.h"
#include "tools/sound_writer.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <map>
#include <cstring>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Music numbers of the fixture's table.
enum Track {
    T_LOOP_BOTH = 1, // Ogg, LOOPSTART=1000 LOOPLENGTH=20000, 30,000 frames
    T_LOOP_START,    // Ogg, LOOPSTART=1000 only
    T_LOOP_SHORT,    // Ogg, LOOPSTART=100 LOOPLENGTH=1000: shorter than a segment
    T_ONCE,          // Ogg, 20,000 frames, not looping
    T_WAV_ONLY,      // WAV only, looping
    T_BOTH,          // .ogg and .WAV: the Ogg plays
    T_BAD_OGG,       // a damaged .ogg beside a good .WAV: nothing plays
    T_MONO8,         // WAV, mono 8-bit 22,050 Hz
    T_MONO_OGG,      // Ogg, mono 22,050 Hz
    T_THREE,         // WAV of 3 channels: refused
    T_FIELD,         // Ogg, 5 s
    T_BATTLE,        // Ogg, 3 s
    T_EVIL,          // a name with a path in it
};

std::string g_dir;
std::vector<SBgmRecord> g_table;
BYTE g_bgmOff;
// Set while the fake timer is running and null otherwise, which lets the fixture check that the
// driver started and stopped it.
SoundTimerProc g_timerProc;
std::map<std::string, std::vector<int16_t>> g_pcm; // per file: what it decodes to, 16-bit

// The music table is the one table supplied; for others the source returns null and leaves the
// byte count untouched.
const BYTE* Tables(SoundTable t, uint32_t* bytes) {
    if (t != SoundTable::BgmTable) return nullptr;
    *bytes = (uint32_t)(g_table.size() * sizeof(SBgmRecord));
    return reinterpret_cast<const BYTE*>(g_table.data());
}
// Starts no thread, it just remembers the procedure. 77 is the timer id that Tick later passes
// along.
UINT FakeTimerStart(UINT, UINT, SoundTimerProc proc, DWORD_PTR, UINT) {
    g_timerProc = proc;
    return 77;
}
UINT FakeTimerKill(UINT) {
    g_timerProc = nullptr;
    return 0;
}

// Decodes a whole file to signed 16-bit little-endian samples, apart from the player's own
// decoder. ov_read returns a count of bytes, hence n / 2 samples; 0 at the end and negative errors
// both stop the loop. A file that cannot be opened gives an empty result.
std::vector<int16_t> DecodeAll(const std::string& path) {
    OggVorbis_File vf;
    std::vector<int16_t> out;
    if (ov_fopen(path.c_str(), &vf) != 0) return out;
    char buf[8192];
    int sec;
    long n;
    while ((n = ov_read(&vf, buf, sizeof(buf), 0, 2, 1, &sec)) > 0) {
        size_t at = out.size();
        out.resize(at + n / 2);
        std::memcpy(out.data() + at, buf, n);
    }
    ov_clear(&vf);
    return out;
}

// Vorbis is lossy, so the tone that went in is no reference for a byte comparison. The file is
// decoded again and that result is kept. The decoded length must still equal the frames encoded,
// because the loop positions are worked out from it.
void AddOgg(const std::string& file, uint32_t frames, uint16_t ch, uint32_t rate, double hz,
            std::vector<std::string> comments) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(EncodeOggVorbis(MakeTone(frames, ch, rate, hz), ch, rate, comments, bytes));
    const std::string path = g_dir + "/bgm/" + file;
    ASSERT_TRUE(WriteHostFile(path, bytes));
    g_pcm[file] = DecodeAll(path);
    ASSERT_EQ(g_pcm[file].size(), (size_t)frames * ch);
}
// A WAV keeps its samples unchanged, so the caller hands in the tone itself; pcm stays empty where
// a test makes its own reference or the track does not play.
void AddWav(const std::string& file, std::vector<uint8_t> image, std::vector<int16_t> pcm = {}) {
    ASSERT_TRUE(WriteHostFile(g_dir + "/bgm/" + file, image));
    g_pcm[file] = std::move(pcm);
}

// 16-bit stereo bytes of a decoded file (mono widened).
std::vector<uint8_t> StereoBytes(const std::vector<int16_t>& pcm, int ch) {
    std::vector<int16_t> s;
    for (size_t i = 0; i < pcm.size(); i += ch) {
        s.push_back(pcm[i]);
        // For stereo this is the right sample. For mono, ch - 1 is 0 and the same sample is
        // written twice.
        s.push_back(pcm[i + ch - 1]);
    }
    return PcmBytes16(s);
}

class BgmTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The process id keeps runs at the same time out of each other's folder.
        g_dir = ::testing::TempDir() + "bgm_" + std::to_string(getpid());
        fs::create_directories(g_dir + "/bgm"); // found as "BGM\" without regard to case
        // The second comment is in mixed case on purpose: the names of the loop comments are
        // matched without regard to case.
        AddOgg("LOOP2.ogg", 30000, 2, 44100, 300, {"LOOPSTART=1000", "LoopLength=20000"});
        AddOgg("LOOP1.OGG", 30000, 2, 44100, 310, {"LOOPSTART=1000"});
        AddOgg("SHORT.ogg", 5000, 2, 44100, 320, {"LOOPSTART=100", "LOOPLENGTH=1000"});
        AddOgg("ONCE.ogg", 20000, 2, 44100, 330, {});
        auto tone = MakeTone(30000, 2, 44100, 340);
        AddWav("WAVONLY.WAV", BuildWaveImage(2, 44100, 16, PcmBytes16(tone)), tone);
        // 350 Hz here and 340 Hz in the WAV of the same name, so the bytes show which of the two
        // is playing.
        AddOgg("BOTH.ogg", 20000, 2, 44100, 350, {});
        AddWav("BOTH.WAV", BuildWaveImage(2, 44100, 16, PcmBytes16(tone)), tone);
        // Starts like an Ogg page but breaks off after seven bytes, so it exists and cannot be
        // opened.
        AddWav("BADOGG.ogg", {'O', 'g', 'g', 'S', 1, 2, 3});
        AddWav("BADOGG.WAV", BuildWaveImage(2, 44100, 16, PcmBytes16(tone)), tone);
        auto mono = MakeTone(9000, 1, 22050, 360);
        AddWav("MONO8.WAV", BuildWaveImage(1, 22050, 8, PcmBytes8(mono)));
        AddOgg("MONOOGG.ogg", 9000, 1, 22050, 370, {});
        AddWav("THREE.WAV", BuildWaveImage(3, 44100, 16, PcmBytes16(MakeTone(3000, 3, 44100, 1))));
        AddOgg("FIELD.ogg", 44100 * 5, 2, 44100, 380, {});
        AddOgg("BATTLE.ogg", 44100 * 3, 2, 44100, 390, {});
        const struct {
            uint32_t no;
            const char* name;
            uint32_t flags;
        } rows[] = {
            {T_LOOP_BOTH, "LOOP2", 1}, {T_LOOP_START, "LOOP1", 1}, {T_LOOP_SHORT, "SHORT", 1},
            {T_ONCE, "ONCE", 0},       {T_WAV_ONLY, "WAVONLY", 1}, {T_BOTH, "BOTH", 1},
            {T_BAD_OGG, "BADOGG", 1},  {T_MONO8, "MONO8", 1},      {T_MONO_OGG, "MONOOGG", 1},
            {T_THREE, "THREE", 1},     {T_FIELD, "FIELD", 1},      {T_BATTLE, "BATTLE", 1},
            {T_EVIL, "..\\LOOP", 1}};
        for (const auto& r : rows) {
            // Zeroed first, so a short name is followed by zeros. A name that fills the field has
            // no terminator and must be read with its length.
            SBgmRecord rec{};
            rec.no = r.no;
            std::memcpy(rec.name, r.name, std::min(sizeof(rec.name), std::strlen(r.name)));
            rec.flags = r.flags;
            g_table.push_back(rec);
        }
        g_table.push_back(SBgmRecord{}); // the end
    }
    static void TearDownTestSuite() { fs::remove_all(g_dir); }

    void SetUp() override {
        // The environment is reset before the sources and timer functions are set, and these come
        // before InitBgmDriver, which starts the timer. DirectSound has to be up before the driver
        // makes its buffer.
        ResetSoundEnv();
        SetSoundGameDir(g_dir.c_str());
        SetSoundTableSource(Tables);
        g_bgmOff = 0;
        SetSoundSettingBytes(&g_bgmOff, nullptr, nullptr);
        SetSoundTimerFunctions(FakeTimerStart, FakeTimerKill);
        DSoundSetManualMix(true);
        // Taken before DirectSound starts, so TearDown can show that every buffer made since has
        // been released.
        baseline = DSoundLiveBufferCount();
        ASSERT_TRUE(DirectSoundEnable());
        g_OggVorbis.Init();
        InitBgmDriver();
        ASSERT_EQ(g_pBgmDriver, &g_Wave);
        ASSERT_NE(g_timerProc, nullptr);
        // Volume 6 sets the buffer to -500, the level from which the fade tests count.
        SetBgmVolume(6);
    }
    void TearDown() override {
        // The driver goes first, as it owns a timer and a buffer that need DirectSound.
        ReleaseBgmDriver();
        EXPECT_EQ(g_timerProc, nullptr);
        EXPECT_FALSE(g_OggVorbis.IsOpen());
        ReleaseDirectSound();
        EXPECT_EQ(DSoundLiveBufferCount(), baseline);
        ResetSoundEnv();
    }

    // Calls the timer procedure directly; one call stands for 100 ms of fading.
    static void Tick(int n = 1) {
        for (int i = 0; i < n; ++i)
            BgmTimerProc(77, 0, 0, 0, 0);
    }
    // Mixes the given number of stereo frames and drops the result; the moved play position is
    // what counts.
    static void Advance(uint32_t frames) {
        std::vector<int16_t> out(frames * 2);
        DSoundMix(out.data(), frames);
    }
    // Copies one segment out of the ring. A segment lies wholly inside the buffer, so the lock
    // does not wrap and the first part holds all of it. If the lock fails, the empty result trips
    // the caller's size check.
    static std::vector<uint8_t> Segment(int s) {
        void *p1, *p2;
        DWORD n1, n2;
        std::vector<uint8_t> v;
        if (FAILED(g_Wave.m_pBuffer->Lock(s * BGM_SEGMENT_SIZE, BGM_SEGMENT_SIZE, &p1, &n1, &p2,
                                          &n2, 0)))
            return v;
        v.assign(static_cast<BYTE*>(p1), static_cast<BYTE*>(p1) + n1);
        g_Wave.m_pBuffer->Unlock(p1, n1, p2, n2);
        return v;
    }
    static LONG BufferVolume() {
        // 1 lies above the highest DirectSound volume, 0, so a failed call cannot look like a real
        // volume.
        LONG v = 1;
        g_Wave.m_pBuffer->GetVolume(&v);
        return v;
    }
    // Plays `track` and checks `count` consecutive segment fills against the stream `expect`
    // gives for each byte position of the music (looped as the track loops).
    template <class F> void CheckFills(int track, int count, F expect) {
        // PlayBgm has already filled segment 0 when it returns, so that one is checked without a
        // tick.
        PlayBgm(track, 0);
        ASSERT_EQ(g_Wave.IsPlaying(), 1);
        int filled = 0, lastNext = -1;
        auto check = [&](int ringSeg) {
            const auto seg = Segment(ringSeg);
            ASSERT_EQ(seg.size(), BGM_SEGMENT_SIZE);
            // filled counts segments of music since the start, while ringSeg is the place in the
            // ring, which repeats. The byte position of the music comes from the first.
            for (DWORD i = 0; i < BGM_SEGMENT_SIZE; ++i)
                ASSERT_EQ(seg[i], expect((uint64_t)filled * BGM_SEGMENT_SIZE + i))
                    << "fill " << filled << " byte " << i;
            ++filled;
        };
        check(0);
        lastNext = g_Wave.m_nNextSegment;
        while (filled < count) {
            Advance(4410); // 0.1 s
            Tick();
            ASSERT_EQ(g_Wave.IsPlaying(), 1);
            // A changed m_nNextSegment means that the segment it pointed to before has just been
            // filled, so lastNext is the one to check.
            if (g_Wave.m_nNextSegment != lastNext) {
                check(lastNext);
                lastNext = g_Wave.m_nNextSegment;
            }
        }
    }

    int baseline = 0;
};

TEST_F(BgmTest, RingFollowsBothLoopComments) {
    const auto ref = StereoBytes(g_pcm["LOOP2.ogg"], 2);
    // Positions are bytes of 16-bit stereo, 4 per frame. The loop ends at 1,000 + 20,000 = 21,000
    // frames, byte 84,000, which maps back to byte 4,000. The 16 fills cover 564,480 bytes and
    // cross the loop end seven times; the last 9,000 frames of the file are not heard.
    const uint64_t end = 21000 * 4, start = 1000 * 4;
    CheckFills(T_LOOP_BOTH, 16,
               [&](uint64_t p) { return ref[p < end ? p : start + (p - end) % (end - start)]; });
    EXPECT_EQ(g_Wave.m_dwStreamLen, end);
}

TEST_F(BgmTest, LoopStartAloneLoopsToTheEnd) {
    const auto ref = StereoBytes(g_pcm["LOOP1.OGG"], 2);
    // Without a length the loop runs to the last frame. Ten fills, 352,800 bytes, pass byte
    // 120,000 and jump back three times.
    const uint64_t end = 30000 * 4, start = 1000 * 4;
    CheckFills(T_LOOP_START, 10,
               [&](uint64_t p) { return ref[p < end ? p : start + (p - end) % (end - start)]; });
}

TEST_F(BgmTest, ALoopShorterThanASegmentRepeatsWithinOneFill) {
    const auto ref = StereoBytes(g_pcm["SHORT.ogg"], 2);
    // The loop is 4,000 bytes and a segment 35,280, so the first fill alone has to jump back eight
    // times: at byte 4,400 and every 4,000 bytes after it.
    const uint64_t end = 1100 * 4, start = 100 * 4;
    CheckFills(T_LOOP_SHORT, 3,
               [&](uint64_t p) { return ref[p < end ? p : start + (p - end) % (end - start)]; });
}

TEST_F(BgmTest, WavTracksAndConversions) {
    const auto wav = PcmBytes16(g_pcm["WAVONLY.WAV"]);
    // A WAV has no loop comments here and repeats from its first byte. Its 120,000 bytes end
    // inside the fourth fill.
    CheckFills(T_WAV_ONLY, 4, [&](uint64_t p) { return wav[p % wav.size()]; });
    EXPECT_EQ(g_bBgmSourceWav, 1);
    StopBgm(0);

    // Mono 8-bit at 22,050 Hz: widened to 16-bit stereo, played at its own rate.
    const auto mono = MakeTone(9000, 1, 22050, 360);
    const auto bytes8 = PcmBytes8(mono);
    std::vector<int16_t> wide;
    // 8-bit WAV samples are unsigned with silence at 128: 128 becomes 0, 0 becomes -32,768 and 255
    // becomes 32,512. Each value is inserted twice, for left and right.
    for (uint8_t b : bytes8)
        wide.insert(wide.end(), 2, (int16_t)((b - 128) * 256));
    const auto wideBytes = PcmBytes16(wide);
    CheckFills(T_MONO8, 2, [&](uint64_t p) { return wideBytes[p % wideBytes.size()]; });
    DWORD freq = 0;
    g_Wave.m_pBuffer->GetFrequency(&freq);
    EXPECT_EQ(freq, 22050u);
    StopBgm(0);

    const auto monoOgg = StereoBytes(g_pcm["MONOOGG.ogg"], 1);
    CheckFills(T_MONO_OGG, 2, [&](uint64_t p) { return monoOgg[p % monoOgg.size()]; });
    StopBgm(0);

    // Back at 44,100 Hz for a track of that rate.
    const auto both = StereoBytes(g_pcm["BOTH.ogg"], 2);
    // One fill is 35,280 of the track's 80,000 bytes, so no wrap is needed.
    CheckFills(T_BOTH, 1, [&](uint64_t p) { return both[p]; });
    EXPECT_EQ(g_bBgmSourceWav, 0);
    g_Wave.m_pBuffer->GetFrequency(&freq);
    EXPECT_EQ(freq, 44100u);
}

TEST_F(BgmTest, RefusedTracksPlayNothing) {
    // A damaged file, an unsupported channel count, a name with a path in it and a number that is
    // not in the table must end alike, with no current number and no open decoder.
    for (int t : {(int)T_BAD_OGG, (int)T_THREE, (int)T_EVIL, 99}) {
        PlayBgm(t, 0);
        EXPECT_EQ(g_Wave.IsPlaying(), 0) << t;
        EXPECT_EQ(GetBgmNo(), -1) << t;
        EXPECT_FALSE(g_OggVorbis.IsOpen());
    }
    char path[256];
    EXPECT_FALSE(SelectBgmFile(path, sizeof(path), T_EVIL));
    // Selecting a file looks at names, not contents, so the damaged Ogg is chosen although PlayBgm
    // cannot play it.
    ASSERT_TRUE(SelectBgmFile(path, sizeof(path), T_BAD_OGG));
    EXPECT_EQ(g_bBgmSourceWav, 0); // the .ogg exists, so the WAV is not taken
    EXPECT_NE(std::strstr(path, "BADOGG.ogg"), nullptr);
}

TEST_F(BgmTest, ATrackWithoutLoopStopsInItsLastSegment) {
    SetBgmVolume(8); // full volume: the mixer's output is the data itself
    const auto ref = StereoBytes(g_pcm["ONCE.ogg"], 2);
    PlayBgm(T_ONCE, 0);
    std::vector<int16_t> out(4410 * 2);
    DSoundMix(out.data(), 4410);
    EXPECT_EQ(0, std::memcmp(out.data(), ref.data(), out.size() * 2));
    // 80,000 bytes end inside segment 2, zeros after them.
    Tick(3);
    const auto seg2 = Segment(2);
    // 20,000 frames are 80,000 bytes and two segments are 70,560, so 9,440 bytes of music lie in
    // segment 2.
    EXPECT_EQ(0, std::memcmp(seg2.data(), ref.data() + 2 * BGM_SEGMENT_SIZE, 80000 - 70560));
    EXPECT_EQ(seg2[80000 - 70560], 0);
    EXPECT_EQ(g_Wave.m_nEndSegment, 2);
    // The play position is read before the tick, because the tick decides on it: the track must
    // stop at the first tick that finds it in segment 2 and at none before. The bound of 20 keeps
    // a track that does not stop from hanging the test.
    for (int i = 0; i < 20 && g_Wave.IsPlaying(); ++i) {
        DWORD play = 0, write = 0;
        g_Wave.m_pBuffer->GetCurrentPosition(&play, &write);
        Tick();
        EXPECT_EQ(g_Wave.IsPlaying() == 0, play / BGM_SEGMENT_SIZE == 2);
        Advance(4410);
    }
    EXPECT_EQ(g_Wave.IsPlaying(), 0);
    EXPECT_EQ(GetBgmNo(), -1);
    EXPECT_TRUE(CheckBgmWait());
}

TEST_F(BgmTest, PlayingTheCurrentNumberDoesNothing) {
    PlayBgm(T_FIELD, 0);
    Advance(4410);
    Tick(3);
    // A restart would move the read position, so an equal value shows that the second call left
    // the track alone.
    const DWORD pos = g_Wave.m_dwReadPos;
    PlayBgm(T_FIELD, 0);
    EXPECT_EQ(g_Wave.m_dwReadPos, pos);
    EXPECT_EQ(GetBgmNo(), T_FIELD);
    // A lost buffer is restored by the next fill, and the track goes on.
    DSoundLoseBuffers();
    Tick();
    DWORD st = 0;
    g_Wave.m_pBuffer->GetStatus(&st);
    EXPECT_EQ(st, (DWORD)(DSBSTATUS_PLAYING | DSBSTATUS_LOOPING));
    EXPECT_EQ(g_Wave.IsPlaying(), 1);
}

TEST_F(BgmTest, BgmOffPlaysNothingButLooksUp) {
    // The driver was given the address of this byte in SetUp, so the change takes effect without
    // another call.
    g_bgmOff = 1;
    PlayBgm(T_FIELD, 0);
    EXPECT_EQ(g_Wave.IsPlaying(), 0);
    EXPECT_EQ(GetBgmNo(), -1);
    ASSERT_NE(GetBgmTableEntry(T_FIELD), nullptr);
    EXPECT_EQ(std::string(GetBgmTableEntry(T_FIELD)->name, 5), "FIELD");
}

TEST_F(BgmTest, FadeOutReachesTheFloorAndStops) {
    PlayBgm(T_FIELD, 0);
    EXPECT_EQ(BufferVolume(), -500);
    StopBgm(1000); // 10 ticks of -350
    // From -500 to the floor at -4,000 is 3,500, or 350 for each of the 10 ticks: -850 after the
    // first and -3,650 after the ninth. The tenth reaches the floor and stops the track.
    for (int i = 1; i < 10; ++i) {
        Tick();
        EXPECT_EQ(BufferVolume(), -500 - 350 * i);
        EXPECT_EQ(g_Wave.IsPlaying(), 1);
    }
    Tick();
    EXPECT_EQ(g_Wave.IsPlaying(), 0);
    EXPECT_EQ(BufferVolume(), -4000);
    EXPECT_FALSE(g_OggVorbis.IsOpen());

    PlayBgm(T_FIELD, 0);
    // Less than one 100 ms tick still takes a whole tick and does not divide by zero.
    StopBgm(50); // one tick
    Tick();
    EXPECT_EQ(g_Wave.IsPlaying(), 0);

    // With nothing playing a fade starts the new track at once; to the current one it does
    // nothing.
    FadeOutBgmSwap(T_BATTLE, 500, 0);
    EXPECT_EQ(g_Wave.IsPlaying(), 1);
    EXPECT_EQ(GetBgmNo(), T_BATTLE);
    FadeOutBgmSwap(T_BATTLE, 500, 0);
    EXPECT_EQ(g_Wave.m_bFadeDown, 0);
}

TEST_F(BgmTest, FadeSwitchesTrackAndTheBattleSwapResumes) {
    PlayBgm(T_FIELD, 0);
    for (int i = 0; i < 6; ++i) {
        Advance(4410);
        Tick();
    }
    // The position in the field track at the moment of the swap; the call below returns it so that
    // the track can be taken up again there.
    const DWORD fieldPos = g_Wave.m_dwReadPos;
    ASSERT_GT(fieldPos, 0u);
    const uint32_t kept = FadeOutBgmSwap(T_BATTLE, 500, 0);
    EXPECT_EQ(kept, fieldPos);
    // The number is already that of the new track, although the old one is still fading.
    EXPECT_EQ(GetBgmNo(), T_BATTLE);
    // A second fade during the fade-down only changes what starts at its end.
    FadeOutBgmSwap(T_LOOP_BOTH, 500, 0);
    FadeOutBgmSwap(T_BATTLE, 500, 0);
    Tick(4);
    EXPECT_EQ(g_Wave.IsPlaying(), 1);
    // 3,500 over 5 ticks is 700 each. The two extra calls did not restart the fade, or the volume
    // would be off this line.
    EXPECT_EQ(BufferVolume(), -500 - 700 * 4);
    Tick();
    ASSERT_EQ(g_Wave.IsPlaying(), 1);
    EXPECT_EQ(GetBgmNo(), T_BATTLE);
    const auto battle = StereoBytes(g_pcm["BATTLE.ogg"], 2);
    // The new track starts from its beginning and at the normal volume, as its start position was
    // 0.
    EXPECT_EQ(Segment(0), std::vector<uint8_t>(battle.begin(), battle.begin() + BGM_SEGMENT_SIZE));
    EXPECT_EQ(BufferVolume(), -500);

    // Back to the field track where it was, fading in from half volume over 15 ticks.
    FadeOutBgmSwap(T_FIELD, 100, kept);
    Tick();
    ASSERT_EQ(GetBgmNo(), T_FIELD);
    const auto field = StereoBytes(g_pcm["FIELD.ogg"], 2);
    EXPECT_EQ(Segment(0),
              std::vector<uint8_t>(field.begin() + kept, field.begin() + kept + BGM_SEGMENT_SIZE));
    // Half of the range between -500 and -4,000: -500 - 1,750.
    EXPECT_EQ(BufferVolume(), -2250);
    Tick(15); // the step of 1,750 / 15 is cut to 116
    // 15 steps of 116 make 1,740 and leave the volume at -510; the sixteenth tick covers the last
    // 10 without going past -500.
    EXPECT_LT(BufferVolume(), -500);
    Tick();
    EXPECT_EQ(BufferVolume(), -500);
    EXPECT_EQ(g_Wave.m_bFadeUp, 0);
}

TEST_F(BgmTest, VolumeFadesAlwaysArrive) {
    PlayBgm(T_FIELD, 0);
    FadeBgmVolume(99, 5000); // 35 hundredths over 50 ticks
    int ticks = 0;
    // The limit of 100 makes a fade that does not arrive fail instead of hanging.
    while ((g_Wave.m_bFadeDown || g_Wave.m_bFadeUp) && ticks < 100) {
        Tick();
        ++ticks;
    }
    // 35 / 50 is 0 in whole numbers, so the step has to be at least 1. The fade therefore takes 35
    // ticks, not the 50 asked for.
    EXPECT_EQ(ticks, 35);
    EXPECT_EQ(BufferVolume(), PercentVolume(6, 99));
    FadeBgmVolume(50, 300);
    // One tick more than the 300 ms need, for the rest that a step cut to a whole number leaves
    // over.
    Tick(4);
    EXPECT_EQ(BufferVolume(), PercentVolume(6, 50));
    EXPECT_EQ(g_Wave.IsPlaying(), 1); // a volume fade does not stop the track
    SetBgmVolume(12);
    // 12 is above the range and is cut to 9, which is full volume.
    EXPECT_EQ(g_nBgmVolume, 9);
    EXPECT_EQ(BufferVolume(), 0);
}

TEST(BgmTable, LookupsStopAtTheEndRecord) {
    // More than 200 records, so that the search limit can be checked below. Number 0 marks the
    // end: number 9 lies behind it and is out of reach, and 0 itself cannot be looked up.
    std::vector<SBgmRecord> t(202);
    t[0] = {5, "A", 0};
    t[1] = {7, "B", 1};
    t[2] = {0, "", 0};
    t[3] = {9, "C", 0};
    // Static, because the lambda below has to become a plain function pointer and cannot capture a
    // local.
    static std::vector<SBgmRecord>* s_table;
    s_table = &t;
    ResetSoundEnv();
    SetSoundTableSource([](SoundTable, uint32_t* bytes) {
        *bytes = (uint32_t)(s_table->size() * sizeof(SBgmRecord));
        return reinterpret_cast<const BYTE*>(s_table->data());
    });
    EXPECT_EQ(GetBgmTableEntry(7), &t[1]);
    EXPECT_EQ(GetBgmTableEntry(9), nullptr); // behind the end record
    EXPECT_EQ(GetBgmTableEntry(0), nullptr);
    for (int i = 0; i < 202; ++i)
        t[i] = {(uint32_t)(100 + i), "X", 0};
    // Number 299 is record 199, the last of the first 200. The table now has no end record, so the
    // limit is what stops the search for 300.
    EXPECT_NE(GetBgmTableEntry(299), nullptr);
    EXPECT_EQ(GetBgmTableEntry(300), nullptr); // only the first 200 records
    ResetSoundEnv();
}

TEST(BgmTable, ReplaceBgmNoAppliesTheScenarioRules) {
    static std::vector<int> s_set;
    ResetSoundEnv();
    SetSoundFlagTest([](int f) { return std::find(s_set.begin(), s_set.end(), f) != s_set.end(); });
    // The flags that are set, the number asked for and the number expected. A second flag can
    // cancel a replacement: 11 becomes 26 under 6675 but stays 11 once 6683 is set too, and 8705
    // does the same for 28 under 7197. ReplaceBgmNo changes the number in place.
    struct Case {
        std::vector<int> flags;
        uint16_t in, out;
    } cases[] = {{{}, 11, 11},          {{6675}, 11, 26},       {{6675, 6683}, 11, 11},
                 {{7197}, 28, 113},     {{7197, 8705}, 28, 28}, {{8192}, 10, 26},
                 {{8192}, 14, 26},      {{8192}, 15, 15},       {{6675, 8192}, 11, 26},
                 {{7197, 8192}, 12, 26}};
    for (const Case& c : cases) {
        s_set = c.flags;
        uint16_t n = c.in;
        ReplaceBgmNo(&n);
        EXPECT_EQ(n, c.out) << c.in;
    }
    ResetSoundEnv();
}

// Stop, fade, volume and play from the main thread while the timer thread refills and the
// audio thread mixes: every one of them holds "BgmMutex" around the decoder.
TEST_F(BgmTest, MainThreadCallsDuringRefills) {
    std::atomic<bool> done{false};
    // Shows at the end that the timer thread did run beside the calls.
    std::atomic<int> ticks{0};
    std::thread timer([&] {
        while (!done) {
            // Every 200 microseconds instead of every 100 ms, to make the calls meet as often as
            // possible.
            BgmTimerProc(77, 0, 0, 0, 0);
            ++ticks;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // The audio thread at its real pace: 1,024 frames per 23 ms callback. (Faster than real
    // time it would overtake the refill, which then writes where the mixer reads, a glitch on
    // DirectSound as well.)
    std::thread audio([&] {
        std::vector<int16_t> out(2048);
        while (!done) {
            DSoundMix(out.data(), 1024);
            std::this_thread::sleep_for(std::chrono::milliseconds(23));
        }
    });
    const int tracks[] = {T_FIELD, T_BATTLE, T_WAV_ONLY, T_LOOP_SHORT, T_ONCE};
    for (int i = 0; i < 60; ++i) {
        // The start positions grow to 236,000 bytes, past the end of the shorter tracks: at i =
        // 24, T_ONCE is asked to start at 96,000 of its 80,000 bytes.
        PlayBgm(tracks[i % 5], (uint32_t)(i * 4000));
        SetBgmVolume(i % 10);
        FadeBgmVolume(i % 100, 200);
        if (i % 3 == 0)
            StopBgm(0);
        else if (i % 3 == 1)
            StopBgm(100);
        else
            FadeOutBgmSwap(tracks[(i + 1) % 5], 100, 0);
    }
    // Stopped while both threads are still running; the state is checked after they have been
    // joined.
    StopBgm(0);
    done = true;
    timer.join();
    audio.join();
    EXPECT_GT(ticks.load(), 0);
    EXPECT_EQ(g_Wave.IsPlaying(), 0);
    EXPECT_FALSE(g_OggVorbis.IsOpen());
}

// The real timer thread: a fade ends by itself and WaitBgmFade returns.
TEST_F(BgmTest, WaitFadeReturnsWithTheRealTimer) {
    // The driver takes its timer functions when it starts, so the one made by SetUp with the fake
    // timer has to go first. Null selects the real timer.
    ReleaseBgmDriver();
    SetSoundTimerFunctions(nullptr, nullptr);
    InitBgmDriver();
    PlayBgm(T_FIELD, 0);
    ASSERT_EQ(g_Wave.IsPlaying(), 1);
    StopBgm(200);
    // Blocks until the timer thread has finished the fade; under the fake timer nothing would tick
    // and it would not return.
    WaitBgmFade();
    EXPECT_EQ(g_Wave.IsPlaying(), 0);
    ReleaseBgmDriver();
    SetSoundTimerFunctions(FakeTimerStart, FakeTimerKill);
    // Puts the fixture's state back, so that TearDown finds no driver and no timer.
    g_timerProc = nullptr;
}

} // namespace

namespace {

TEST(BgmSample, TheSampleTracksCarryTheirLoopPoints) {
    const auto tracks = SampleBgmTracks();
    ASSERT_EQ(tracks.size(), 4u);
    g_OggVorbis.Init();
    ASSERT_TRUE(g_OggVorbis.OpenMemory(tracks[0].bytes.data(), tracks[0].bytes.size()));
    // The decoder keeps positions in bytes, 4 per stereo frame: the loop runs from second 1 to
    // second 3 of a track of 4 seconds.
    EXPECT_EQ(g_OggVorbis.m_qwLoopStart, 44100u * 4);
    EXPECT_EQ(g_OggVorbis.m_qwLoopEnd, (44100 + 88200) * 4);
    EXPECT_EQ(g_OggVorbis.m_qwPcmLength, 44100u * 4 * 4);
    // Opened without closing the first track, so the values below must come from the new one.
    ASSERT_TRUE(g_OggVorbis.OpenMemory(tracks[1].bytes.data(), tracks[1].bytes.size()));
    EXPECT_EQ(g_OggVorbis.m_qwLoopStart, 22050u * 4);
    EXPECT_EQ(g_OggVorbis.m_qwLoopEnd, -1); // to the end
    g_OggVorbis.Close();
    MMIOINFO info{};
    // FOURCC_MEM makes mmio read from the buffer in memory instead of a file. The const is cast
    // away just to fit the field's type, as the handle is opened for reading.
    info.fccIOProc = FOURCC_MEM;
    info.pchBuffer = reinterpret_cast<char*>(const_cast<uint8_t*>(tracks[2].bytes.data()));
    info.cchBuffer = (LONG)tracks[2].bytes.size();
    CWave wave;
    ASSERT_TRUE(wave.OpenWaveHandle(mmioOpen(nullptr, &info, MMIO_READ)));
    EXPECT_EQ(wave.m_dwStreamLen, 88200u * 4);
    wave.CloseSource();
}

} // namespace

namespace {

TEST(BgmDriver, WithoutDirectSoundNothingHappens) {
    // Needs a state without DirectSound and driver; the fixture of the tests above leaves it so.
    ASSERT_EQ(g_pDirectSound, nullptr);
    EXPECT_FALSE(g_Wave.Init());
    ASSERT_EQ(g_pBgmDriver, nullptr);
    PlayBgm(3, 0);
    StopBgm(100);
    EXPECT_EQ(FadeOutBgmSwap(3, 100, 5), 0u);
    // Without a driver the number is 0, not the -1 of a driver that has nothing playing.
    EXPECT_EQ(GetBgmNo(), 0);
    EXPECT_TRUE(CheckBgmWait());
    // The null driver keeps only the number.
    EXPECT_TRUE(SelectBgmDriver(0));
    // With the null driver the number counts as playing, so CheckBgmWait stays false although
    // there is no sound.
    PlayBgm(3, 0);
    EXPECT_EQ(GetBgmNo(), 3);
    EXPECT_FALSE(CheckBgmWait());
    ReleaseBgmDriver();
    EXPECT_EQ(g_pBgmDriver, nullptr);
}

} // namespace
