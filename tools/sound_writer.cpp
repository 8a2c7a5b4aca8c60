/*
 * Makes test tones and turns them into RIFF WAVE or Ogg Vorbis bytes in memory. Samples leave
 * MakeTone as interleaved 16-bit values; PcmBytes16 or PcmBytes8 then feeds them to
 * BuildWaveImage, while EncodeOggVorbis takes them directly. The builders only return bytes, and
 * the two commands and the "bgm" sample step do the file writing. No state is kept between calls,
 * so equal arguments build equal sounds.
 */
#include "tools/sound_writer.h"
#include "tools/tool_command.h"
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <vorbis/vorbisenc.h>

namespace {

// Low byte first whatever the host's byte order, as RIFF fields are little-endian.
void Put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back((uint8_t)x);
    v.push_back((uint8_t)(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
    Put16(v, x & 0xFFFF);
    Put16(v, x >> 16);
}
// The size field counts the body without its pad byte. An odd body gets one zero after it so that
// the next chunk starts on an even offset: 2205 bytes are stored as size 2205 and take 2206.
void PutChunk(std::vector<uint8_t>& v, const char* id, const std::vector<uint8_t>& body) {
    v.insert(v.end(), id, id + 4);
    Put32(v, (uint32_t)body.size());
    v.insert(v.end(), body.begin(), body.end());
    if (body.size() & 1) v.push_back(0);
}

} // namespace

std::vector<uint8_t> BuildWaveImage(uint16_t channels, uint32_t rate, uint16_t bits,
                                    const std::vector<uint8_t>& pcm,
                                    const std::vector<WaveChunk>& extra) {
    std::vector<uint8_t> fmt;
    // Bytes of one frame over all channels: 2 channels of 16 bits give 4, so 44100 Hz makes a byte
    // rate of 176400.
    const uint16_t align = (uint16_t)(channels * bits / 8);
    // Format tag 1 is plain PCM.
    Put16(fmt, 1);
    Put16(fmt, channels);
    Put32(fmt, rate);
    Put32(fmt, rate * align);
    Put16(fmt, align);
    Put16(fmt, bits);
    // The form type belongs to the RIFF body, so its four bytes count in the outer size.
    std::vector<uint8_t> body = {'W', 'A', 'V', 'E'};
    PutChunk(body, "fmt ", fmt);
    for (const WaveChunk& c : extra)
        PutChunk(body, c.id, c.bytes);
    PutChunk(body, "data", pcm);
    std::vector<uint8_t> out;
    PutChunk(out, "RIFF", body);
    return out;
}

std::vector<int16_t> MakeTone(uint32_t frames, uint16_t channels, uint32_t rate, double freq,
                              double amplitude) {
    std::vector<int16_t> s((size_t)frames * channels);
    const double pi2 = 6.283185307179586;
    for (uint32_t i = 0; i < frames; ++i) {
        for (uint16_t c = 0; c < channels; ++c) {
            // The first channel keeps freq and each further one gets 1.5 times it: 440 Hz beside
            // 660 Hz.
            double f = freq * (c == 0 ? 1.0 : 1.5);
            // The phase comes from the frame number, not from a running sum, so rounding does not
            // build up over a long tone. Amplitude 0.5 peaks near 16384; above 1.0 the value would
            // no longer fit 16 bits.
            s[(size_t)i * channels + c] =
                (int16_t)std::lrint(32767.0 * amplitude * std::sin(pi2 * f * i / rate));
        }
    }
    return s;
}

std::vector<uint8_t> PcmBytes16(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> b(samples.size() * 2);
    std::memcpy(b.data(), samples.data(), b.size());
    return b;
}

// Keeps the high byte and moves the zero line to 128, as 8-bit WAVE is unsigned: -32768 gives 0, 0
// gives 128 and 32767 gives 255.
std::vector<uint8_t> PcmBytes8(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> b(samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
        b[i] = (uint8_t)((samples[i] >> 8) + 128);
    return b;
}

bool EncodeOggVorbis(const std::vector<int16_t>& samples, uint16_t channels, uint32_t rate,
                     const std::vector<std::string>& comments, std::vector<uint8_t>& out,
                     float quality) {
    // Cleared first because callers reuse one buffer for several tracks, and a refused setup then
    // leaves it empty.
    out.clear();
    if (channels == 0) return false;
    vorbis_info vi;
    vorbis_info_init(&vi);
    // The library refuses channel, rate and quality mixes it has no mode for. Only vi exists at
    // this point, so only vi is cleared.
    if (vorbis_encode_init_vbr(&vi, channels, (long)rate, quality) != 0) {
        vorbis_info_clear(&vi);
        return false;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    for (const std::string& c : comments)
        vorbis_comment_add(&vc, c.c_str());
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 0x4B54); // fixed serial: the same input gives the same bytes
    ogg_packet h0, h1, h2;
    // A Vorbis stream opens with three header packets (identification, comments, setup), which
    // must go in before any audio.
    vorbis_analysis_headerout(&vd, &vc, &h0, &h1, &h2);
    ogg_stream_packetin(&os, &h0);
    ogg_stream_packetin(&os, &h1);
    ogg_stream_packetin(&os, &h2);
    ogg_page og;
    auto append = [&out](const ogg_page& p) {
        out.insert(out.end(), p.header, p.header + p.header_len);
        out.insert(out.end(), p.body, p.body + p.body_len);
    };
    // Forces the headers out on pages of their own, since the first audio packet has to begin a
    // fresh page.
    while (ogg_stream_flush(&os, &og))
        append(og);
    const size_t frames = samples.size() / channels;
    size_t done = 0;
    bool eos = false;
    while (!eos) {
        // Feeds up to 1024 frames a turn: 4410 frames go in as four full turns and one of 314,
        // then a turn with n = 0 ends the input.
        const size_t n = std::min<size_t>(1024, frames - done);
        if (n == 0) {
            // Zero frames tell the encoder that the input is over, so it releases what it still
            // holds and marks the last packet.
            vorbis_analysis_wrote(&vd, 0);
        } else {
            // The encoder wants one float array per channel in -1 to 1, so the interleaved samples
            // are split and scaled here.
            float** buf = vorbis_analysis_buffer(&vd, (int)n);
            for (size_t i = 0; i < n; ++i)
                for (uint16_t c = 0; c < channels; ++c)
                    buf[c][i] = samples[(done + i) * channels + c] / 32768.0f;
            vorbis_analysis_wrote(&vd, (int)n);
            done += n;
        }
        // A turn may yield no block or several, so blocks, packets and pages are each drained
        // until none is left.
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                while (ogg_stream_pageout(&os, &og)) {
                    append(og);
                    if (ogg_page_eos(&og)) eos = true;
                }
            }
        }
        // After the end of input the part-filled last page is pushed out, and the loop ends even
        // if no page carried the end mark.
        if (n == 0) {
            while (ogg_stream_flush(&os, &og))
                append(og);
            eos = true;
        }
    }
    // Torn down in reverse order of setup; vi goes last because the encoder state refers to it.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return !out.empty();
}

// The order counts: SampleTables stores each effect under its position in this list.
std::vector<SampleSound> SampleSoundEffects() {
    std::vector<SampleSound> v;
    v.push_back(
        {"SE_BEEP.WAV", BuildWaveImage(2, 44100, 16, PcmBytes16(MakeTone(4410, 2, 44100, 880)))});
    v.push_back(
        {"SE_MONO.WAV", BuildWaveImage(1, 22050, 16, PcmBytes16(MakeTone(4410, 1, 22050, 440)))});
    v.push_back(
        {"SE_LOW8.WAV", BuildWaveImage(1, 22050, 8, PcmBytes8(MakeTone(2205, 1, 22050, 330)))});
    v.push_back(
        {"SE_LOOP.WAV", BuildWaveImage(2, 44100, 16, PcmBytes16(MakeTone(22050, 2, 44100, 220)))});
    return v;
}

std::vector<SampleSound> SampleBgmTracks() {
    std::vector<SampleSound> v;
    std::vector<uint8_t> ogg;
    // The loop tags are in sample frames: at 44100 Hz the loop starts after 1 second and runs for
    // 2, leaving 1 second of the 4-second track behind it.
    if (!EncodeOggVorbis(MakeTone(44100 * 4, 2, 44100, 262), 2, 44100,
                         {"TITLE=Sample 1", "LOOPSTART=44100", "LOOPLENGTH=88200"}, ogg))
        return {};
    v.push_back({"KTBGM01.ogg", ogg});
    if (!EncodeOggVorbis(MakeTone(44100 * 3, 2, 44100, 330), 2, 44100,
                         {"TITLE=Sample 2", "LOOPSTART=22050"}, ogg))
        return {};
    v.push_back({"KTBGM02.ogg", ogg});
    v.push_back({"KTBGM03.WAV",
                 BuildWaveImage(2, 44100, 16, PcmBytes16(MakeTone(44100 * 2, 2, 44100, 392)))});
    // The logo movie's music: still playing when start-up fades it out behind the loading screen.
    if (!EncodeOggVorbis(MakeTone(44100 * 3, 2, 44100, 523), 2, 44100, {"TITLE=Sample logo"}, ogg))
        return {};
    v.push_back({"KTBGM70.ogg", ogg});
    return v;
}

namespace {

int CmdWav(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: kt4tool wav <out> <rate> <channels> <bits> <ms> <hz>\n");
        return 2;
    }
    const uint32_t rate = (uint32_t)std::atoi(argv[2]);
    const int ch = std::atoi(argv[3]), bits = std::atoi(argv[4]);
    // The product is taken in 64 bits: 44100 Hz times 120000 ms is 5292000000, which 32 bits
    // cannot hold.
    const uint32_t frames = (uint32_t)((uint64_t)rate * (uint32_t)std::atoi(argv[5]) / 1000);
    if (rate == 0 || (ch != 1 && ch != 2) || (bits != 8 && bits != 16)) {
        std::fprintf(stderr, "kt4tool wav: 1 or 2 channels of 8 or 16 bits\n");
        return 2;
    }
    auto tone = MakeTone(frames, (uint16_t)ch, rate, std::atof(argv[6]));
    auto pcm = bits == 16 ? PcmBytes16(tone) : PcmBytes8(tone);
    if (!WriteHostFile(argv[1], BuildWaveImage((uint16_t)ch, rate, (uint16_t)bits, pcm))) {
        std::fprintf(stderr, "kt4tool wav: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

int CmdOgg(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr,
                     "usage: kt4tool ogg <out> <rate> <channels> <ms> <hz> [TAG=value]...\n");
        return 2;
    }
    const uint32_t rate = (uint32_t)std::atoi(argv[2]);
    const int ch = std::atoi(argv[3]);
    const uint32_t frames = (uint32_t)((uint64_t)rate * (uint32_t)std::atoi(argv[4]) / 1000);
    if (rate == 0 || ch < 1 || ch > 8) {
        std::fprintf(stderr, "kt4tool ogg: bad rate or channel count\n");
        return 2;
    }
    // argv[0] is the command's own name, so tags start at argv[6]; with none given the range is
    // empty.
    std::vector<std::string> comments(argv + 6, argv + argc);
    std::vector<uint8_t> ogg;
    if (!EncodeOggVorbis(MakeTone(frames, (uint16_t)ch, rate, std::atof(argv[5])), (uint16_t)ch,
                         rate, comments, ogg)) {
        std::fprintf(stderr, "kt4tool ogg: the encoder refused %d ch at %u Hz\n", ch, rate);
        return 1;
    }
    if (!WriteHostFile(argv[1], ogg)) {
        std::fprintf(stderr, "kt4tool ogg: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

bool SampleBgm(const SampleContext& ctx) {
    std::error_code ec;
    const std::filesystem::path dir = std::filesystem::path(ctx.outDir) / "BGM";
    std::filesystem::create_directories(dir, ec);
    if (ec) return false;
    // Every track is encoded before the first is written, so an encoder refusal leaves no music
    // files behind.
    const std::vector<SampleSound> tracks = SampleBgmTracks();
    if (tracks.empty()) return false; // the encoder refused one
    for (const SampleSound& t : tracks)
        if (!WriteHostFile((dir / t.name).string(), t.bytes)) return false;
    return true;
}

} // namespace

KT4TOOL_COMMAND("wav", "<out> <rate> <channels> <bits> <ms> <hz>   write a WAVE tone", CmdWav);
KT4TOOL_COMMAND("ogg",
                "<out> <rate> <channels> <ms> <hz> [TAG=value]...   write an Ogg Vorbis tone",
                CmdOgg);
KT4TOOL_SAMPLE_STEP("bgm", 60, SampleBgm);
