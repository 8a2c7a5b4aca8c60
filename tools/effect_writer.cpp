/*
 * Compiles line-based text into binary effect records and placement sets, and draws a small glow
 * bitmap to go with them. The parsers fill the structs themselves on zeroed memory, so the Make
 * functions just copy the struct bytes out and the struct layout is the file layout. The two
 * commands write the results as files, while the sample step hands the same bytes to the sample
 * archive. Both parsers append to the caller's vector and stop at the first error, so the vector
 * is complete when they return true.
 */
#include "tools/effect_writer.h"
#include "tools/archiver.h"
#include "tools/tool_command.h"
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

enum FieldType { F32, U8, U16, U32 };
// One emitter statement: its word, where its values start in SEffectEmitter, and how many of which
// type follow. The values are written back to back from offset, so a count above 1 can run past
// the named member into the ones behind it, and those must stay adjacent and of the same type. A
// count of 0 marks the model name, which takes a word in place of numbers.
struct EmitterField {
    const char* name;
    size_t offset;
    FieldType type;
    int count;
};
// offsetof keeps the offsets right when members move, but the type and count are typed by hand and
// must be changed together with the struct.
#define EF(n, member, t, c)                                                                        \
    { n, offsetof(SEffectEmitter, member), t, c }
const EmitterField kFields[] = {
    EF("model", szModel, U8, 0),
    EF("texture", texIndex, U8, 1),
    EF("p", p, F32, 6),
    EF("uv", uv, F32, 4),
    EF("listkey", listKey, U8, 1),
    EF("draw", drawFlags, U16, 1),
    EF("flags", flags, U8, 1),
    EF("behave", behave, U32, 1),
    EF("kind", kind, U8, 1),
    EF("cycle", cycle, F32, 1),
    EF("traillife", trailLife, F32, 1),
    EF("baserot", baseRot, F32, 3),
    EF("swaylimit", swayLimit, F32, 3),
    EF("swayphase", swayPhase, U16, 3),
    EF("swaymin", swayPeriodMin, F32, 3),
    EF("swaymax", swayPeriodMax, F32, 3),
    EF("vspeed", vSpeedMin, F32, 2),
    EF("gravity", gravity, F32, 1),
    EF("fade", fadeThreshold, F32, 1),
    EF("motion", motion, U8, 1),
    EF("bounce", bounce, F32, 1),
    EF("touch", touchRadius, F32, 1),
    EF("shake", shakeH, F32, 3),
    EF("sound", sound, U16, 1),
    EF("list", dispList, U8, 1),
    EF("behave2", behave2, U16, 1),
    EF("texanim", texAnim, U16, 1),
    EF("scroll", scrollU, F32, 2),
    EF("interval", frameInterval, U32, 1),
    EF("frames", lastFrame, U8, 2),
};
#undef EF

// Refuses a name that would leave no room for the terminator: a 16-byte field takes at most 15
// characters. The whole field is cleared first, so no bytes of an earlier, longer name remain in
// the file. On failure dst is untouched.
bool Name(char* dst, size_t size, const std::string& s) {
    if (s.size() >= size) return false;
    std::memset(dst, 0, size);
    std::memcpy(dst, s.data(), s.size());
    return true;
}

// Reads one whitespace-separated word and requires all of it to be a number: "0x10" gives 16,
// "1.5" gives 1.5, and "12x" fails because end stops at the x. When the line has no word left, *v
// keeps its old value, which the optional last numbers of "spawn" and "place" rely on.
bool Num(std::istringstream& in, double* v) {
    std::string t;
    if (!(in >> t)) return false;
    char* end = nullptr;
    *v = t.rfind("0x", 0) == 0 ? double(std::strtoul(t.c_str(), &end, 16))
                               : std::strtod(t.c_str(), &end);
    return end && *end == '\0';
}

// Reads f.count numbers and stores each in the field's own width. Values stored before a missing
// or bad number stay in the emitter, so the caller has to give up the parse on false. Numbers
// beyond the count are not looked at.
bool SetField(SEffectEmitter& e, const EmitterField& f, std::istringstream& in) {
    uint8_t* base = reinterpret_cast<uint8_t*>(&e) + f.offset;
    for (int i = 0; i < f.count; ++i) {
        double v;
        if (!Num(in, &v)) return false;
        switch (f.type) {
        case F32: {
            float x = float(v);
            // base is a plain byte pointer, so the wider types go through memcpy, which needs
            // neither alignment nor a matching pointer type.
            std::memcpy(base + 4 * i, &x, 4);
            break;
        }
        case U8:
            base[i] = uint8_t(v);
            break;
        case U16: {
            uint16_t x = uint16_t(v);
            std::memcpy(base + 2 * i, &x, 2);
            break;
        }
        case U32: {
            uint32_t x = uint32_t(v);
            std::memcpy(base + 4 * i, &x, 4);
            break;
        }
        }
    }
    return true;
}

// Returns false so that a parser can report and leave in one statement. why may be null when the
// caller doesn't want the text.
bool Fail(std::string* why, int line, const std::string& what) {
    if (why) *why = "line " + std::to_string(line) + ": " + what;
    return false;
}

} // namespace

// Works as a small state machine: "effect" selects the record in cur, "emitter" selects em inside
// it, and later lines fill whichever is selected. Records are appended to out without clearing it,
// so several sources can be gathered by repeated calls. A failed call leaves the records read so
// far in out.
bool ParseEffectSource(const std::string& text, std::vector<EffectSourceFile>& out,
                       std::string* why) {
    std::istringstream all(text);
    std::string raw;
    int line = 0;
    EffectSourceFile* cur = nullptr;
    SEffectEmitter* em = nullptr;
    int emIndex = -1;
    while (std::getline(all, raw)) {
        ++line;
        // The cut is made before any word is read, so a '#' ends the line even in the middle of a
        // name. Lines left blank are skipped below but still counted.
        if (size_t h = raw.find('#'); h != std::string::npos) raw.resize(h);
        std::istringstream in(raw);
        std::string word;
        if (!(in >> word)) continue;
        double a, b;
        std::string s;
        if (word == "effect") {
            if (!(in >> s)) return Fail(why, line, "effect needs a name");
            out.push_back({s, {}});
            // push_back may move the earlier records, so cur is taken afresh after each one.
            cur = &out.back();
            // Clears padding as well as members, because MakeEffectFile copies the struct byte for
            // byte.
            std::memset(&cur->data, 0, sizeof(cur->data));
            // em still points into the previous record, which may have moved. Clearing it also
            // makes the new effect name an emitter before any emitter statement.
            em = nullptr;
            continue;
        }
        if (!cur) return Fail(why, line, "statement before the first effect");
        SEffectData& d = cur->data;
        if (word == "flags" || word == "cull") {
            if (!Num(in, &a)) return Fail(why, line, word + " needs a number");
            if (word == "flags")
                d.flags = uint16_t(a);
            else
                d.cullRadius = uint8_t(a);
        } else if (word == "name") {
            if (!(in >> s) || !Name(d.szName, sizeof(d.szName), s))
                return Fail(why, line, "bad name");
        } else if (word == "texture" || word == "child") {
            int n = word == "texture" ? EFFECT_TEXTURES : EFFECT_CHILDREN;
            // The range is checked while the index is still a double, before the cast to int, and
            // the file name is read last, once the index is accepted.
            if (!Num(in, &a) || a < 0 || a >= n || !(in >> s))
                return Fail(why, line, word + " needs an index and a file");
            char* dst = word == "texture" ? d.szTexture[int(a)] : d.szChild[int(a)];
            if (!Name(dst, EFFECT_NAME_SIZE, s)) return Fail(why, line, "name too long: " + s);
        } else if (word == "emitter") {
            if (!Num(in, &a) || a < 0 || a >= EFFECT_EMITTERS)
                return Fail(why, line, "emitter needs 0-15");
            // The index is kept beside the pointer because spawn slots live in the record, in
            // d.spawn[emIndex], and not in the emitter.
            emIndex = int(a);
            em = &d.emitter[emIndex];
            // Naming an emitter is enough to enable it. Naming it again later selects it once
            // more, and its key lists go on from where they stopped.
            em->flags |= EMITTER_ENABLED;
        } else if (!em) {
            return Fail(why, line, "emitter statement outside an emitter: " + word);
        } else if (word == "key") {
            std::string g;
            in >> g;
            // The four groups share one key layout, so the group word just picks the array and its
            // counter.
            SEffectKey* keys = g == "pos"     ? em->pos
                               : g == "rot"   ? em->rot
                               : g == "scale" ? em->scale
                               : g == "orbit" ? em->orbit
                                              : nullptr;
            // An unknown group also ends up at orbitCount, which does no harm because keys is null
            // then and is tested before count is used.
            uint8_t* count = g == "pos"     ? &em->posCount
                             : g == "rot"   ? &em->rotCount
                             : g == "scale" ? &em->scaleCount
                                            : &em->orbitCount;
            if (!keys) return Fail(why, line, "key group pos, rot, scale or orbit");
            if (*count >= EFFECT_KEYS) return Fail(why, line, "at most 4 keys");
            // Keys are appended in source order, and the counter doubles as the next free slot.
            // The slot is taken before its numbers are read, but a bad number ends the parse
            // anyway.
            SEffectKey& k = keys[(*count)++];
            double v[8];
            for (double& x : v)
                if (!Num(in, &x)) return Fail(why, line, "key: TIME FLAGS and six numbers");
            // v holds time, flags, three minimums, then three maximums. "key pos 0 1 -1 0 -1 1 2
            // 1" gives time 0, flags 1, vMin {-1, 0, -1} and vMax {1, 2, 1}.
            k.time = uint32_t(v[0]), k.flags = uint8_t(v[1]);
            for (int i = 0; i < 3; ++i)
                k.vMin[i] = float(v[2 + i]), k.vMax[i] = float(v[5 + i]);
        } else if (word == "color1" || word == "color2") {
            SEffectColorKey* keys = word == "color1" ? em->color1 : em->color2;
            uint8_t* count = word == "color1" ? &em->color1Count : &em->color2Count;
            if (*count >= EFFECT_KEYS) return Fail(why, line, "at most 4 keys");
            double v[6];
            for (double& x : v)
                if (!Num(in, &x)) return Fail(why, line, "colour: TIME EXTRA A R G B");
            SEffectColorKey& k = keys[(*count)++];
            // v[2] to v[5] go into argb in the order written, alpha first.
            k.time = uint32_t(v[0]), k.randomExtra = uint16_t(v[1]);
            for (int i = 0; i < 4; ++i)
                k.argb[i] = uint8_t(v[2 + i]);
        } else if (word == "spawn") {
            // Ten numbers are required and the eleventh, the initial timer, is optional, so the
            // zeroed array supplies 0 for it.
            double v[11] = {};
            for (int i = 0; i < 10; ++i)
                if (!Num(in, &v[i])) return Fail(why, line, "spawn needs ten numbers");
            Num(in, &v[10]);
            if (v[0] < 0 || v[0] >= EFFECT_SPAWNS) return Fail(why, line, "spawn slot 0-7");
            // The slot is chosen by the source, so a second "spawn" with the same slot number
            // replaces the first, whereas keys add up.
            SEffectSpawn& sp = d.spawn[emIndex][int(v[0])];
            sp.what = uint8_t(v[1]), sp.index = uint8_t(v[2]), sp.limit = uint8_t(v[3]);
            sp.perFiring = uint8_t(v[4]), sp.start = float(v[5]), sp.interval = float(v[6]);
            sp.extraInterval = float(v[7]), sp.trigger = uint8_t(v[8]);
            sp.placement = uint8_t(v[9]), sp.initialTimer = float(v[10]);
        } else {
            const EmitterField* f = nullptr;
            // The scan doesn't stop at a match, which makes no difference as long as the names in
            // the table are unique.
            for (const EmitterField& x : kFields)
                if (word == x.name) f = &x;
            if (!f) return Fail(why, line, "unknown statement " + word);
            if (f->count == 0) {
                if (!(in >> s) || !Name(em->szModel, sizeof(em->szModel), s))
                    return Fail(why, line, "bad model name");
            } else if (!SetField(*em, *f, in)) {
                return Fail(why, line, word + " needs " + std::to_string(f->count) + " numbers");
            }
        }
        (void)b;
    }
    // Validation waits for the end of the text, since statements for a record may come in any
    // order. By now line is the last line of the source, so the effect's name in the message tells
    // which record is meant. Records that were in out before the call are checked again too.
    for (const EffectSourceFile& f : out) {
        const char* w = nullptr;
        if (!ValidateEffectData(f.data, &w)) return Fail(why, line, f.name + ": " + w);
    }
    return true;
}

// The file is the record's memory image, sizeof(SEffectData) bytes with no header.
std::vector<uint8_t> MakeEffectFile(const SEffectData& d) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&d);
    return std::vector<uint8_t>(p, p + sizeof(d));
}

// Each line is complete in itself, so no state is carried from one to the next. Records are
// appended to out in source order.
bool ParsePlacementSource(const std::string& text, std::vector<SEffectPlaceRecord>& out,
                          std::string* why) {
    std::istringstream all(text);
    std::string raw;
    int line = 0;
    while (std::getline(all, raw)) {
        ++line;
        if (size_t h = raw.find('#'); h != std::string::npos) raw.resize(h);
        std::istringstream in(raw);
        std::string word, name;
        if (!(in >> word)) continue;
        if (word != "place" || !(in >> name)) return Fail(why, line, "place NAME ... expected");
        SEffectPlaceRecord r;
        // Zeroes padding too, as the records are later copied out as raw bytes.
        std::memset(&r, 0, sizeof(r));
        if (!Name(r.szName, sizeof(r.szName), name)) return Fail(why, line, "name too long");
        // Nine numbers are required and the tenth, the flags, stays 0 when left out. "place lamp
        // 10 0 5 0 90 0 1 1 1" gives pos {10, 0, 5}, rot {0, 90, 0}, scale {1, 1, 1} and flags 0.
        double v[10] = {};
        for (int i = 0; i < 9; ++i)
            if (!Num(in, &v[i])) return Fail(why, line, "place needs nine numbers");
        Num(in, &v[9]);
        for (int i = 0; i < 3; ++i)
            r.pos[i] = float(v[i]), r.rot[i] = float(v[3 + i]), r.scale[i] = float(v[6 + i]);
        r.flags = uint8_t(v[9]);
        out.push_back(r);
    }
    return true;
}

// A 32-bit record count, then the records back to back. An empty set gives four zero bytes, and
// the copy is skipped because data() of an empty vector may be null.
std::vector<uint8_t> MakePlacementFile(const std::vector<SEffectPlaceRecord>& recs) {
    std::vector<uint8_t> out(4 + recs.size() * sizeof(SEffectPlaceRecord));
    uint32_t n = uint32_t(recs.size());
    std::memcpy(out.data(), &n, 4);
    if (!recs.empty()) std::memcpy(out.data() + 4, recs.data(), recs.size() * sizeof(recs[0]));
    return out;
}

std::vector<uint8_t> MakeGlowBitmap(int size) {
    // BMP rows are padded to a multiple of four bytes: 5 pixels need 15 bytes and take 16, while
    // 32 pixels take exactly 96.
    int row = (size * 3 + 3) & ~3;
    std::vector<uint8_t> out(54 + size_t(row) * size_t(size));
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&out[at], &v, 4); };
    out[0] = 'B', out[1] = 'M';
    put32(2, uint32_t(out.size()));
    // The pixels start at byte 54, after the 14-byte file header and the 40-byte info header.
    // Header fields not set here stay 0, which for the compression field means plain uncompressed
    // pixels.
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(size));
    put32(22, uint32_t(size));
    out[26] = 1, out[28] = 24;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Maps pixel centres to -1..1, so the picture is symmetric and the bottom-up row order
            // of BMP makes no difference. At size 32, pixel (15, 15) has dx = dy = -0.03125, f is
            // about 0.998 and c is 254; in the corner f is negative and c is 0.
            float dx = (float(x) + 0.5f) / float(size) * 2 - 1,
                  dy = (float(y) + 0.5f) / float(size) * 2 - 1;
            float f = 1 - (dx * dx + dy * dy);
            uint8_t c = f <= 0 ? 0 : uint8_t(f * 255);
            uint8_t* p = &out[54 + size_t(y) * size_t(row) + size_t(x) * 3];
            p[0] = p[1] = p[2] = c;
        }
    return out;
}

namespace {

// Binary mode keeps the bytes as they are; a '\r' at a line's end does no harm, since the parsers
// split at whitespace. An empty file counts as read and gives an empty string.
bool ReadText(const std::string& path, std::string* out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::ostringstream s;
    s << f.rdbuf();
    *out = s.str();
    return true;
}

bool WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& data) {
    std::filesystem::create_directories(path.parent_path());
    // The data goes to a neighbouring ".tmp" file that is then renamed over the target, so a write
    // that fails midway leaves an existing target as it was.
    std::filesystem::path tmp = path;
    tmp += ".tmp";
    {
        // The enclosing block closes the stream before the rename.
        std::ofstream f(tmp, std::ios::binary);
        if (!f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size())))
            return false;
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    return !ec;
}

// Accepts both separators, since source names are written with backslashes: "battle\damage0" gives
// "damage0".
std::string BaseName(const std::string& n) {
    size_t s = n.find_last_of("\\/");
    return s == std::string::npos ? n : n.substr(s + 1);
}

std::string Slashes(std::string n) {
    for (char& c : n)
        if (c == '\\') c = '/';
    return n;
}

// Returns 2 for wrong usage, 1 for a failure and 0 for success. Nothing is written until the whole
// source has parsed and validated; if a write fails, the files before it remain.
int CmdEffect(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kt4tool effect <source.txt> <out dir>\n");
        return 2;
    }
    std::string text, err;
    std::vector<EffectSourceFile> files;
    if (!ReadText(argv[1], &text)) {
        std::fprintf(stderr, "kt4tool: cannot read %s\n", argv[1]);
        return 1;
    }
    if (!ParseEffectSource(text, files, &err)) {
        std::fprintf(stderr, "kt4tool: %s: %s\n", argv[1], err.c_str());
        return 1;
    }
    for (const EffectSourceFile& f : files) {
        // Folders in the effect name become folders below the output directory: "battle\damage0"
        // goes to battle/damage0.eff.
        std::filesystem::path p = std::filesystem::path(argv[2]) / (Slashes(f.name) + ".eff");
        if (!WriteBytes(p, MakeEffectFile(f.data))) {
            std::fprintf(stderr, "kt4tool: cannot write %s\n", p.c_str());
            return 1;
        }
    }
    return 0;
}

int CmdEps(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kt4tool eps <source.txt> <out.eps>\n");
        return 2;
    }
    std::string text, err;
    std::vector<SEffectPlaceRecord> recs;
    if (!ReadText(argv[1], &text) || !ParsePlacementSource(text, recs, &err)) {
        // The parser fills err whenever it fails, so an empty err means the source could not be
        // read.
        std::fprintf(stderr, "kt4tool: %s: %s\n", argv[1],
                     err.empty() ? "cannot read" : err.c_str());
        return 1;
    }
    if (!WriteBytes(argv[2], MakePlacementFile(recs))) {
        std::fprintf(stderr, "kt4tool: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}

ArchiveMember Member(const std::string& name, std::vector<uint8_t> data) {
    ArchiveMember m;
    m.name = name;
    m.data = std::move(data);
    return m;
}

// The cast matters because toupper is undefined for negative char values.
std::string Upper(std::string s) {
    for (char& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool SampleEffects(const SampleContext& ctx) {
    std::filesystem::path dir = std::filesystem::path(ctx.sourceDir) / "effects";
    std::string text, err;
    std::vector<EffectSourceFile> files;
    // The system and map effects, then the title screen's.
    for (const char* source : {"effects.txt", "title.txt"}) {
        // files collects both sources because the parser appends, so the title effects come after
        // those of effects.txt.
        if (!ReadText((dir / source).string(), &text) || !ParseEffectSource(text, files, &err)) {
            std::fprintf(stderr, "kt4tool: %s: %s\n", source,
                         err.empty() ? "cannot read" : err.c_str());
            return false;
        }
    }
    int index = 512; // after the model textures of the same archive
    // Indices are handed out in source order, with the glow picture and the placement set after
    // the last effect, so adding an effect shifts both. Member names drop the folders, so
    // "battle\damage0" becomes "DAMAGE0._EF" and base names should differ between folders.
    for (const EffectSourceFile& f : files)
        AddSampleArchiveMember(EFFECT_ARCHIVE, index++,
                               Member(Upper(BaseName(f.name)) + "._EF", MakeEffectFile(f.data)));
    AddSampleArchiveMember(EFFECT_ARCHIVE, index++, Member("GLOW._DS", MakeGlowBitmap(32)));
    std::vector<SEffectPlaceRecord> recs;
    if (!ReadText((dir / "village.eps.txt").string(), &text) ||
        !ParsePlacementSource(text, recs, &err)) {
        std::fprintf(stderr, "kt4tool: village.eps.txt: %s\n",
                     err.empty() ? "cannot read" : err.c_str());
        return false;
    }
    AddSampleArchiveMember(EFFECT_ARCHIVE, index++, Member("VILLAGE._EP", MakePlacementFile(recs)));
    return true;
}

} // namespace

KT4TOOL_COMMAND("effect", "<source.txt> <out dir>   effect files (.eff) of an effect source",
                CmdEffect);
KT4TOOL_COMMAND("eps", "<source.txt> <out.eps>   an effect placement set", CmdEps);
KT4TOOL_SAMPLE_STEP("effects", 78, SampleEffects);
