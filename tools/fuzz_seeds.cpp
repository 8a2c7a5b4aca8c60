// Seeds for the fuzz targets whose inputs are written by kt4tool's own writers: each target's
// seeds go to <out>/<target>/, in the input layout the target reads (see fuzz/<target>.cpp).
#include "core/game_state.h"
#include "core/settings.h"
#include "platform/d3d8.h"
#include "platform/d3dx8.h"
#include "tools/font_writer.h"
#include "tools/packer.h"
#include "tools/sound_writer.h"
#include "tools/tool_command.h"
#include "ui/font.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// An error from creating the directory is not reported by itself; it shows up as the failed write
// that follows.
bool Put(const fs::path& dir, const char* name, const std::vector<uint8_t>& bytes) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!WriteHostFile((dir / name).string(), bytes)) {
        std::fprintf(stderr, "kt4tool fuzz-seeds: cannot write %s\n", (dir / name).c_str());
        return false;
    }
    return true;
}

// Short tones: the music code's open, layout check, reads and loop seek.
bool OggSeeds(const fs::path& dir) {
    // One file to encode. frames counts samples per channel, so 2205 at 11025 Hz lasts 0.2
    // seconds. keep is also the divisor of the cut: 3 keeps 2/3 of the bytes, and 0 must skip the
    // cut, as it would divide by zero.
    struct Track {
        const char* name;
        uint16_t channels;
        uint32_t rate, frames;
        std::vector<std::string> comments;
        size_t keep; // 0: whole
    };
    // The loop tags are in frames and lie inside the track: 1000 + 2000 ends at 3000 of 4410. One
    // track has a start without a length, and the truncated one carries tags although its data is
    // cut short.
    const Track tracks[] = {
        {"mono.ogg", 1, 11025, 2205, {}, 0},
        {"stereo.ogg", 2, 22050, 4410, {}, 0},
        {"loop.ogg", 2, 11025, 4410, {"LOOPSTART=1000", "LOOPLENGTH=2000"}, 0},
        {"loopstart.ogg", 1, 8000, 1600, {"LOOPSTART=400"}, 0},
        {"truncated.ogg", 2, 11025, 4410, {"LOOPSTART=100", "LOOPLENGTH=3000"}, 3},
    };
    for (const Track& t : tracks) {
        std::vector<uint8_t> ogg;
        if (!EncodeOggVorbis(MakeTone(t.frames, t.channels, t.rate, 440.0), t.channels, t.rate,
                             t.comments, ogg))
            return false;
        if (t.keep) ogg.resize(ogg.size() * 2 / t.keep); // two thirds: cut inside the audio
        if (!Put(dir, t.name, ogg)) return false;
    }
    return true;
}

// WAVE images: 16-bit stereo, 8-bit mono, and one with an extra chunk before "data".
bool WaveSeeds(const fs::path& dir) {
    const auto st = MakeTone(400, 2, 22050, 440.0);
    const auto mono = MakeTone(300, 1, 11025, 660.0);
    // The && chain stops at the first file that cannot be written. The extra chunk holds three
    // bytes, an odd length, which RIFF pads to an even one.
    return Put(dir, "stereo16.wav", BuildWaveImage(2, 22050, 16, PcmBytes16(st))) &&
           Put(dir, "mono8.wav", BuildWaveImage(1, 11025, 8, PcmBytes8(mono))) &&
           Put(dir, "chunk.wav",
               BuildWaveImage(1, 44100, 16, PcmBytes16(mono), {{{'L', 'I', 'S', 'T'}, {1, 2, 3}}}));
}

// Byte 0 size index and weight, bytes 1-2 pen, 32 bytes of text, then the smallest font file
// cut after 64 double-byte glyphs.
bool FontSeeds(const fs::path& dir) {
    // A system without a Japanese font skips these seeds and still counts as success, so the seeds
    // after them are made. A font that is found but cannot be rendered is a failure.
    const std::string font = FindJapaneseFontFile();
    if (font.empty()) {
        std::fprintf(stderr, "kt4tool fuzz-seeds: no Japanese font for the font seeds\n");
        return true; // the target still runs from its own inputs
    }
    std::vector<uint8_t> file;
    std::string error;
    if (!RenderFontFile(0, font, &file, &error)) {
        std::fprintf(stderr, "kt4tool fuzz-seeds: %s\n", error.c_str());
        return false;
    }
    // min keeps resize from growing the file with zeros should it be shorter than the cut.
    file.resize(std::min(file.size(), FONT_SINGLE_COUNT * GetFontSingleGlyphBytes(0) +
                                          64 * GetFontWideGlyphBytes(0)));
    // Mixes single-byte and double-byte characters. The text has 23 bytes, and the array's zero
    // fill brings it to the 32 that are copied, so the font data starts at byte 35.
    const char text[33] = "Ab \x82\xA0\x82\xA2 \x88\x9F\x88\xA0 xyz\x81\x40\x81\x41 !?";
    // Both seeds share the text and font data and differ in the first two bytes alone.
    for (int v = 0; v < 2; ++v) {
        std::vector<uint8_t> in = {uint8_t(v ? 0x80 : 0x00), uint8_t(v ? 250 : 2), 3};
        in.insert(in.end(), text, text + 32);
        in.insert(in.end(), file.begin(), file.end());
        if (!Put(dir, v ? "bold_left.bin" : "normal.bin", in)) return false;
    }
    return true;
}

// Patches (3-byte offset, 1-byte length, bytes) giving a party, items and money.
bool SaveSeeds(const fs::path& dir) {
    std::vector<uint8_t> in;
    // Appends one patch to in, which it holds by reference. The offset is stored low byte first,
    // so 0x1234 becomes 34 12 00. The length has a single byte, so a patch must not exceed 255
    // bytes.
    auto patch = [&](size_t off, const void* data, size_t len) {
        in.push_back(uint8_t(off));
        in.push_back(uint8_t(off >> 8));
        in.push_back(uint8_t(off >> 16));
        in.push_back(uint8_t(len));
        const uint8_t* p = static_cast<const uint8_t*>(data);
        in.insert(in.end(), p, p + len);
    };
    // Three members, with the other slots set to 255. The second seed below has two members, in an
    // order that doesn't start with 0.
    const DWORD party[MAX_PARTY] = {0, 1, 2, 255, 255, 255, 255, 255};
    patch(offsetof(SGameState, adwPartyOrder), party, sizeof party);
    const SItemEntry items[3] = {{1, 5}, {600, 1}, {100, 2}};
    patch(offsetof(SGameState, items), items, sizeof items);
    const DWORD money = 12345;
    patch(offsetof(SGameState, dwMoney), &money, sizeof money);
    if (!Put(dir, "party.bin", in)) return false;
    // The next patch call would otherwise add to the bytes of the first seed.
    in.clear();
    const DWORD two[MAX_PARTY] = {3, 0, 255, 255, 255, 255, 255, 255};
    patch(offsetof(SGameState, adwPartyOrder), two, sizeof two);
    return Put(dir, "two.bin", in);
}

// The settings file as SaveRegistry writes it from the defaults.
bool SettingsSeeds(const fs::path& dir) {
    std::error_code ec;
    // The file is written by SaveRegistryTo and not by Put, so the directory has to be made here.
    fs::create_directories(dir, ec);
    // SaveRegistryTo takes no settings argument, so the defaults are put into the global g_Config
    // first, replacing what it held.
    SetDefaultConfig(g_Config);
    const std::string path = (dir / "defaults.ini").string();
    if (!SaveRegistryTo(path.c_str())) {
        std::fprintf(stderr, "kt4tool fuzz-seeds: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

// Mode byte (0 declaration + vertex shader, 1 vertex shader, 2 pixel shader), then tokens.
bool ShaderTokenSeeds(const fs::path& dir) {
    const char* vs = "vs.1.1\nm4x4 oPos, v0, c0\nmov oD0, c4\nmov oT0.xy, v0\n"
                     "mov a0.x, c5.x\nadd r0, c[a0.x + 6], v0\nmov oFog.x, r0.x\n";
    const char* ps = "ps.1.1\ntex t0\nmul r0, t0, v0\nadd r0.rgb, r0, c0\n";
    struct Src {
        const char* name;
        uint8_t mode;
        const char* text;
    };
    // The same vertex shader is used twice, once behind a declaration and once alone.
    const Src srcs[] = {{"decl_vs.bin", 0, vs}, {"vs.bin", 1, vs}, {"ps.bin", 2, ps}};
    for (const Src& s : srcs) {
        LPD3DXBUFFER code = nullptr, errors = nullptr;
        if (FAILED(D3DXAssembleShader(s.text, (UINT)std::strlen(s.text), 0, nullptr, &code,
                                      &errors))) {
            if (errors) {
                // The message is printed with its buffer size as the limit, so it need not end in
                // a zero byte.
                std::fprintf(stderr, "kt4tool fuzz-seeds: %.*s\n", (int)errors->GetBufferSize(),
                             (const char*)errors->GetBufferPointer());
                errors->Release();
            }
            return false;
        }
        std::vector<uint8_t> in = {s.mode};
        if (s.mode == 0) {
            // Declares stream 0 with a three-float position in register 0, the v0 that the shader
            // reads. These are three DWORDs, so the shader tokens of this seed start at byte 13.
            const DWORD decl[] = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_END()};
            const uint8_t* p = reinterpret_cast<const uint8_t*>(decl);
            in.insert(in.end(), p, p + sizeof decl);
        }
        const uint8_t* p = static_cast<const uint8_t*>(code->GetBufferPointer());
        in.insert(in.end(), p, p + code->GetBufferSize());
        // The tokens have been copied, so the buffer is released before Put, whose failure leaves
        // the function.
        code->Release();
        if (!Put(dir, s.name, in)) return false;
    }
    return true;
}

// Each group gets a subdirectory named after its target. The first group that fails ends the run
// with 1, and seeds written before it stay on disk.
int CmdFuzzSeeds(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: kt4tool fuzz-seeds <out dir>\n");
        return 2;
    }
    const fs::path out = argv[1];
    const bool ok = OggSeeds(out / "ogg_stream") && WaveSeeds(out / "wave_member") &&
                    FontSeeds(out / "font_file") && SaveSeeds(out / "save_file") &&
                    SettingsSeeds(out / "settings_file") &&
                    ShaderTokenSeeds(out / "shader_tokens");
    return ok ? 0 : 1;
}

} // namespace

KT4TOOL_COMMAND("fuzz-seeds", "<out dir>   seeds of the fuzz targets that kt4tool's writers make",
                CmdFuzzSeeds);
