/*
 * Turns a line-based text description of a map into a packed binary image, either for a file named
 * on the command line or for the built-in samples. The parser cuts each line into words, picks a
 * statement by the first word and lets a small cursor class feed the remaining words to the
 * statement's own parser. Everything parsed collects in one OpsSource, which the writer then
 * copies out record by record. Parsing must succeed before anything is written, so a bad source
 * leaves no output; the first error stops the work with its line number.
 */
#include "tools/ops_writer.h"
#include "tools/archiver.h"
#include "tools/packer.h"
#include "tools/tool_command.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

// One word usable in a flags value and the bits it sets; Flags() searches a table of these from
// front to back.
struct FlagName {
    const char* name;
    uint32_t bit;
};
const FlagName kObjectFlags[] = {
    {"billboard", MAPOBJ_BILLBOARD},
    {"open", MAPOBJ_OPEN},
    {"hidden", MAPOBJ_HIDDEN},
    {"animating", MAPOBJ_ANIMATING},
    {"touch", MAPOBJ_TOUCH},
    {"loop", MAPOBJ_LOOP},
    {"solid", MAPOBJ_SOLID},
    {"near", MAPOBJ_NEAR_TEST},
    {"cullwhole", MAPOBJ_CULL_WHOLE},
    {"frame0", MAPOBJ_BUMP_FRAME0},
    {"collision", MAPOBJ_COLLISION},
    {"sound", MAPOBJ_SOUND},
    {"nomeshcull", MAPOBJ_NO_MESH_CULL},
    {"unlit", MAPOBJ_UNLIT},
    {"turnriders", MAPOBJ_TURN_RIDERS},
    {"sky", MAPOBJ_SKY},
};

const FlagName kSceneFlags[] = {{"fog", GS_FLAG_FOG}, {"nosunshadow", GS_FLAG_NO_SUN_SHADOW}};

// Accepts a word only if it is a number to its last character, so "12abc" and an empty word fail.
// Hex goes through strtoull; a double holds 32-bit values such as 0xFFFFFFFF exactly, so one
// return type serves colours, flags and coordinates.
bool Number(const std::string& s, double* out) {
    char* end = nullptr;
    const char* p = s.c_str();
    double v = (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
                   ? (double)std::strtoull(p, &end, 16)
                   : std::strtod(p, &end);
    if (end == p || *end) return false;
    *out = v;
    return true;
}

// ORs together the parts between '|' characters. Numbers and names mix freely: "fog|0x40" with the
// scene table gives the fog bit plus 0x40. An unknown name, or an empty part as in "a||b", fails,
// and *out is written only on success.
template <size_t N> bool Flags(const std::string& s, const FlagName (&names)[N], uint32_t* out) {
    uint32_t v = 0;
    std::stringstream parts(s);
    std::string part;
    while (std::getline(parts, part, '|')) {
        double n;
        if (Number(part, &n)) {
            v |= (uint32_t)n;
            continue;
        }
        bool found = false;
        for (const FlagName& f : names)
            if (part == f.name) v |= f.bit, found = true;
        if (!found) return false;
    }
    *out = v;
    return true;
}

// The words of a statement after its keyword: KEY VALUE... pairs, each key with a fixed count.
class Words {
  public:
    Words(std::vector<std::string> w, size_t at) : m_w(std::move(w)), m_at(at) {}
    bool Done() const { return m_at >= m_w.size(); }
    // Does no range check, so Done() must have returned false just before. The value readers below
    // check for themselves, because a key can be the last word of its line.
    std::string Key() { return m_w[m_at++]; }
    // Reads exactly n numbers. A missing or bad one fails after the earlier elements have been
    // stored, so the caller has to drop the whole statement.
    bool Floats(float* out, int n) {
        for (int i = 0; i < n; ++i) {
            double v;
            if (m_at >= m_w.size() || !Number(m_w[m_at++], &v)) return false;
            out[i] = (float)v;
        }
        return true;
    }
    // Goes through int64_t so that both -1 and 0xFFFFFFFF arrive in a uint32_t as all bits set. A
    // fraction is cut off.
    template <class T> bool Int(T* out) {
        double v;
        if (m_at >= m_w.size() || !Number(m_w[m_at++], &v)) return false;
        *out = (T)(int64_t)v;
        return true;
    }
    bool FlagWord(uint32_t* out) {
        return m_at < m_w.size() && Flags(m_w[m_at++], kObjectFlags, out);
    }
    bool SceneWord(uint32_t* out) {
        return m_at < m_w.size() && Flags(m_w[m_at++], kSceneFlags, out);
    }

  private:
    std::vector<std::string> m_w;
    size_t m_at;
};

// Changes only the fields whose keys appear; the rest keep what the block already holds. Several
// sun lines therefore add up, and a repeated key takes its last value.
bool ParseSun(Words& w, SSunLight& sun) {
    while (!w.Done()) {
        const std::string k = w.Key();
        // Each key fixes how many words are consumed, which is what puts the cursor on the next
        // key. Flags here are numbers only, not names.
        bool ok = k == "flags"    ? w.Int(&sun.dwFlags)
                  : k == "scale"  ? w.Floats(sun.scale, 3)
                  : k == "gain"   ? w.Floats(&sun.fGain, 1)
                  : k == "dir"    ? w.Floats(sun.dir, 3)
                  : k == "shadow" ? w.Int(&sun.byShadow)
                                  : false;
        if (!ok) return false;
    }
    return true;
}

// The position comes first and has no key, so it is read before the key loop. The caller presets
// the defaults for keys that are left out.
bool ParseLight(Words& w, SMapLight& l) {
    if (!w.Floats(l.pos, 3)) return false;
    while (!w.Done()) {
        const std::string k = w.Key();
        bool ok = false;
        if (k == "colour" || k == "color")
            ok = w.Int(&l.colour[1]) && w.Int(&l.colour[2]) && w.Int(&l.colour[3]);
        else if (k == "intensity")
            ok = w.Floats(&l.fIntensity, 1);
        else if (k == "radius")
            ok = w.Floats(&l.fRadius, 1);
        else if (k == "flags")
            ok = w.Int(&l.wFlags);
        if (!ok) return false;
    }
    return true;
}

// Expects a record already cleared and named. Here flags go through FlagWord, so names such as
// "open|touch" work, unlike in the sun and light statements.
bool ParseObject(Words& w, SOpsObject& o) {
    while (!w.Done()) {
        const std::string k = w.Key();
        bool ok = false;
        if (k == "pos")
            ok = w.Floats(o.vPos, 3);
        else if (k == "yaw")
            ok = w.Floats(&o.fYaw, 1);
        else if (k == "flags")
            ok = w.FlagWord(&o.dwFlags);
        else if (k == "frames")
            ok = w.Int(&o.nFrameA) && w.Int(&o.nFrameB);
        else if (k == "frame")
            ok = w.Int(&o.dwFrame);
        else if (k == "start")
            ok = w.Int(&o.nStartFrame);
        else if (k == "target")
            ok = w.Int(&o.nTargetFrame);
        else if (k == "fps")
            ok = w.Int(&o.byFps);
        else if (k == "sound")
            ok = w.Int(&o.wSound);
        else if (k == "elapsed")
            ok = w.Int(&o.nElapsed);
        else if (k == "duration")
            ok = w.Int(&o.nDuration);
        if (!ok) return false;
    }
    return true;
}

int CmdOps(int argc, char** argv) {
    // argv[0] is counted too, so two file names make three. Wrong usage returns 2, a failed read,
    // parse or write returns 1.
    if (argc != 3) {
        std::fprintf(stderr, "usage: kt4tool ops <source.ops> <out.ops>\n");
        return 2;
    }
    std::vector<uint8_t> text;
    if (!ReadHostFile(argv[1], text)) {
        std::fprintf(stderr, "kt4tool ops: cannot read %s\n", argv[1]);
        return 1;
    }
    OpsSource src;
    std::string error;
    if (!ParseOpsSource(std::string(text.begin(), text.end()), &src, &error)) {
        std::fprintf(stderr, "kt4tool ops: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    if (!WriteHostFile(argv[2], WriteOpsImage(src))) {
        std::fprintf(stderr, "kt4tool ops: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}

// The sample maps' object files: sample/map/NAME.ops becomes NAME._OP of archive 50.
struct SSampleOps {
    // File name below the map folder of the sample sources.
    const char* source;
    int index;
    const char* member;
};
const SSampleOps kSampleOps[] = {{"village.ops", 32, "VILLAGE._OP"}};

// Runs the same parse and write path as the command, but hands the image to the sample archive
// instead of a file. The first unreadable or malformed source ends the step with false.
bool SampleOps(const SampleContext& ctx) {
    for (const SSampleOps& s : kSampleOps) {
        const std::string path = ctx.sourceDir + "/map/" + s.source;
        std::vector<uint8_t> text;
        if (!ReadHostFile(path.c_str(), text)) {
            std::fprintf(stderr, "kt4tool: ops: cannot read %s\n", path.c_str());
            return false;
        }
        OpsSource src;
        std::string error;
        if (!ParseOpsSource(std::string(text.begin(), text.end()), &src, &error)) {
            std::fprintf(stderr, "kt4tool: ops: %s: %s\n", path.c_str(), error.c_str());
            return false;
        }
        ArchiveMember m;
        m.name = s.member;
        m.data = WriteOpsImage(src);
        m.store = MemberStore::Bytes;
        // A constant rather than the current time, so repeated runs give the member the same time.
        m.time = 1262304000;
        AddSampleArchiveMember(OPS_ARCHIVE, s.index, m);
    }
    return true;
}

} // namespace

// The member initialiser has already zeroed the sun block, so fields not set here, such as
// dwFlags, start at 0.
OpsSource::OpsSource() {
    sun.scale[0] = sun.scale[1] = sun.scale[2] = 1.f;
    sun.f16 = 1.f;
    sun.fGain = 1.f;
    sun.dir[0] = -0.5f, sun.dir[1] = -1.1f, sun.dir[2] = 0.5f;
    sun.byShadow = 128;
}

SOpsObject MakeOpsObject(const char* name, float x, float y, float z) {
    SOpsObject o;
    // Records are later copied out as raw bytes, so the unused tail of the name and all unset
    // fields must be zero for repeatable output.
    std::memset(&o, 0, sizeof o);
    std::snprintf(o.szName, sizeof o.szName, "%s", name);
    o.vPos[0] = x, o.vPos[1] = y, o.vPos[2] = z;
    return o;
}

// Resets *out first, then fills it statement by statement; after a failure it holds the statements
// parsed so far. Lights and objects append in source order, while a second scene or fog line
// replaces the first. A null error pointer is allowed.
bool ParseOpsSource(const std::string& text, OpsSource* out, std::string* error) {
    *out = OpsSource();
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    auto fail = [&](const std::string& why) {
        if (error) *error = "line " + std::to_string(lineNo) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        ++lineNo;
        // The cut applies anywhere in the line, so a name cannot contain '#' or ';'. Carriage
        // returns count as white space in the word split below and need no handling.
        const size_t cut = line.find_first_of("#;");
        if (cut != std::string::npos) line.resize(cut);
        std::istringstream ws(line);
        std::vector<std::string> w;
        for (std::string s; ws >> s;)
            w.push_back(s);
        if (w.empty()) continue;
        const std::string& kw = w[0];
        if (kw == "scene") {
            Words words(w, 1);
            if (w.size() != 2 || !words.SceneWord(&out->scene)) return fail("scene FLAGS");
        } else if (kw == "fog") {
            Words words(w, 1);
            uint32_t fourth = 0;
            if ((w.size() != 4 && w.size() != 5) || !words.Int(&out->fog.dwColor) ||
                !words.Floats(&out->fog.fStart, 1) || !words.Floats(&out->fog.fEnd, 1) ||
                (w.size() == 5 && !words.Int(&fourth)))
                return fail("fog COLOUR START END [WORD]");
            // The fourth word is stored as a bit pattern, not converted: 0x3F800000 becomes 1.0f.
            // If left out, it is zero.
            std::memcpy(&out->fog.fDensity, &fourth, 4);
        } else if (kw == "sun") {
            Words words(w, 1);
            if (!ParseSun(words, out->sun)) return fail("sun: unknown key or missing value");
        } else if (kw == "light") {
            SMapLight l;
            std::memset(&l, 0, sizeof l);
            l.fIntensity = 1.f;
            Words words(w, 1);
            if (!ParseLight(words, l)) return fail("light X Y Z [colour R G B] [intensity I] ...");
            out->lights.push_back(l);
        } else if (kw == "object") {
            // The limit leaves room for the terminating zero, so a long name is refused here
            // instead of being cut by MakeOpsObject.
            if (w.size() < 2 || w[1].size() >= MAP_OBJECT_NAME_SIZE)
                return fail("object NAME: a name of at most 255 bytes");
            SOpsObject o = MakeOpsObject(w[1].c_str(), 0, 0, 0);
            // Starts at 2 to skip the keyword and the name.
            Words words(w, 2);
            if (!ParseObject(words, o)) return fail("object: unknown key or missing value");
            out->objects.push_back(o);
        } else {
            return fail("unknown statement \"" + kw + "\"");
        }
    }
    return true;
}

// Layout: 16-bit object count, objects, scene word, fog, sun, 16-bit light count, lights. The
// buffer is sized up front by OpsFileSize, so that sum must match the copies below exactly. Each
// list may hold at most 65535 records, and numbers go out in the host's byte order.
std::vector<uint8_t> WriteOpsImage(const OpsSource& src) {
    std::vector<uint8_t> b(OpsFileSize(src.objects.size(), src.lights.size()));
    uint8_t* p = b.data();
    const uint16_t n = (uint16_t)src.objects.size(), m = (uint16_t)src.lights.size();
    std::memcpy(p, &n, 2), p += 2;
    for (const SOpsObject& o : src.objects)
        std::memcpy(p, &o, sizeof o), p += sizeof o;
    std::memcpy(p, &src.scene, 4), p += 4;
    std::memcpy(p, &src.fog, sizeof src.fog), p += sizeof src.fog;
    std::memcpy(p, &src.sun, sizeof src.sun), p += sizeof src.sun;
    std::memcpy(p, &m, 2), p += 2;
    for (const SMapLight& l : src.lights)
        std::memcpy(p, &l, sizeof l), p += sizeof l;
    return b;
}

KT4TOOL_COMMAND("ops", "<source.ops> <out.ops>   a map's objects, fog, sun and lights (OPS file)",
                CmdOps);
KT4TOOL_SAMPLE_STEP("ops", 79, SampleOps);
