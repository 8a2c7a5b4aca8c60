/*
 * Builds, reads, lists and unpacks archive pairs: a .DIR file with the entries and a .DAT file
 * with the contents. The archive commands go straight to WriteArchivePair and ReadArchivePair.
 * Sample builds first collect members by archive and index in a shared map, from
 * AddSampleArchiveMember calls and a text manifest, and WriteSampleArchives then turns that map
 * into the full set of pairs. A member's index is its position in the directory, so gaps are kept
 * as nameless entries. Errors travel as false plus a message, which the commands print.
 */
#include "tools/archiver.h"
#include "core/unpack.h"
#include "tools/tool_command.h"
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Slot sizes are rounded up to this, but slot offsets need not be multiples of it, because the
// offset table before them varies in length.
constexpr uint32_t kSlotAlign = 16;
constexpr uint32_t kSampleTime = 1191283200; // 2007-10-02 00:00 UTC, so builds are reproducible

// Appends the value low byte first whatever the host's byte order is.
void Put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i)
        v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
// Overwrites four bytes that must already exist. It fills in offset table entries that were
// reserved before their values were known.
void Set32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i)
        v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}

// Returns false so that a caller can report and leave in one statement. A null error pointer just
// drops the message.
bool Fail(std::string* error, const std::string& what) {
    if (error) *error = what;
    return false;
}

// Created on first use and shared by the functions that collect sample members. The key is
// (archive, index), so iteration goes through an archive in rising index order.
std::map<std::pair<int, int>, ArchiveMember>& SampleMembers() {
    static std::map<std::pair<int, int>, ArchiveMember> m;
    return m;
}

// Judges packing by the data alone, since WriteArchivePair records no store mode in the entry. The
// first 16-bit little-endian word must be nonzero and no larger than the data, and the size pass
// must succeed.
bool WellFormedPacked(const std::vector<uint8_t>& d) {
    if (d.size() < 2) return false;
    uint32_t first = d[0] | d[1] << 8;
    return first != 0 && first <= d.size() && UnpackBZSize(d.data(), d.size()) >= 0;
}

} // namespace

// Produces exactly 12 characters without a terminator: "MAP.BIN" becomes "MAP     .BIN", and a
// name without an extension still gets the dot. The split is at the last dot, letter case is kept,
// and out is untouched on failure.
bool FormatDirName(const std::string& name, char out[12]) {
    size_t dot = name.rfind('.');
    std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
    // Spaces are refused because they are the padding: ParseDirName would strip them and return
    // another name.
    for (char c : name)
        if (c == ' ' || c == '\\' || c == '/' || static_cast<unsigned char>(c) < 0x20) return false;
    std::memset(out, ' ', 12);
    out[8] = '.';
    std::memcpy(out, base.data(), base.size());
    std::memcpy(out + 9, ext.data(), ext.size());
    return true;
}

// Skips the dot at position 8 and trims the padding of both parts. NULs are trimmed too, so the
// zero-filled name of a gap entry comes back as an empty string.
std::string ParseDirName(const char name[12]) {
    std::string base(name, 8), ext(name + 9, 3);
    while (!base.empty() && (base.back() == ' ' || base.back() == '\0'))
        base.pop_back();
    while (!ext.empty() && (ext.back() == ' ' || ext.back() == '\0'))
        ext.pop_back();
    return ext.empty() ? base : base + "." + ext;
}

// The number is written as two hex digits, so archive 10 ends in "0a". The extension is left for
// the callee to add.
std::string ArchiveBasePath(const std::string& folder, int archive) {
    char name[16];
    std::snprintf(name, sizeof(name), "KT4_DT%02x", archive);
    return (fs::path(folder) / name).string();
}

// The DIR is a 16-byte header followed by the entries. The DAT has a header of the same shape,
// count + 1 offsets, and then the padded slots. Both are built in memory before anything is
// written, so a refused member leaves existing files alone.
bool WriteArchivePair(const std::string& base, const std::vector<ArchiveMember>& members,
                      std::string* error) {
    if (members.size() > LIB_MAX_ENTRY) return Fail(error, "more than 3,200 members");
    const uint32_t count = static_cast<uint32_t>(members.size());
    std::vector<uint8_t> dir, dat;
    dir.insert(dir.end(), LIB_DIR_MAGIC, LIB_DIR_MAGIC + 8);
    Put32(dir, count);
    Put32(dir, 0);
    dat.insert(dat.end(), LIB_DAT_MAGIC, LIB_DAT_MAGIC + 8);
    Put32(dat, count);
    Put32(dat, 0);
    size_t offsetTable = dat.size();
    // Reserves the offsets as zeros, since a slot's place is known only once the earlier ones are
    // stored. With two members the table takes 12 bytes and the first slot starts at 28.
    dat.resize(dat.size() + 4 * (count + 1), 0);
    for (uint32_t i = 0; i < count; ++i) {
        const ArchiveMember& m = members[i];
        SLibDirEntry e{};
        std::memset(e.name, 0, sizeof(e.name));
        std::vector<uint8_t> stored;
        // A nameless member is a gap: it takes an entry and an offset but no data, so the members
        // after it keep their index.
        if (!m.name.empty()) {
            if (!FormatDirName(m.name, e.name))
                return Fail(error, "member name \"" + m.name + "\" is no 8.3 name");
            if (m.store == MemberStore::Plain)
                stored = m.data;
            else
                stored = PackBZ(m.data,
                                {m.store == MemberStore::Bits ? PackMode::Bits : PackMode::Bytes});
        }
        if (stored.size() > LIB_TEMP_BUFF_SIZE)
            return Fail(error, "member \"" + m.name + "\" is larger than the game's 6 MB buffer");
        // Must be taken before the data is appended. The slot size rounds up, so 17 bytes take 32
        // and an empty member takes 0.
        uint32_t offset = static_cast<uint32_t>(dat.size());
        uint32_t slot =
            static_cast<uint32_t>((stored.size() + kSlotAlign - 1) / kSlotAlign * kSlotAlign);
        Set32(dat, offsetTable + 4 * i, offset);
        dat.insert(dat.end(), stored.begin(), stored.end());
        dat.resize(offset + slot, 0);
        e.nameEnd = 0;
        e.size = static_cast<uint32_t>(stored.size());
        e.slotSize = slot;
        e.slotSize2 = slot;
        e.time = m.time;
        e.offset = offset;
        // The entry is written as it lies in memory, so the struct's layout is the file format.
        // ReadArchivePair copies it back the same way.
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&e);
        dir.insert(dir.end(), p, p + sizeof(e));
    }
    // The extra last offset is the end of the data, so a slot's length is the difference between
    // neighbouring offsets even for the last member.
    Set32(dat, offsetTable + 4 * count, static_cast<uint32_t>(dat.size()));
    if (dat.size() > 0xFFFFFFFFu) return Fail(error, "data file over 4 GB");
    if (!WriteHostFile((base + ".DIR").c_str(), dir.data(), dir.size()) ||
        !WriteHostFile((base + ".DAT").c_str(), dat.data(), dat.size()))
        return Fail(error, "cannot write " + base + ".DIR/.DAT");
    return true;
}

// Finds the contents through the directory entries alone and does not consult the DAT's header or
// offset table. On failure members may hold the entries read so far, so use it only when the
// result is true.
bool ReadArchivePair(const std::string& base, std::vector<StoredMember>& members,
                     std::string* error) {
    members.clear();
    std::vector<uint8_t> dir, dat;
    if (!ReadHostFile((base + ".DIR").c_str(), dir))
        return Fail(error, "cannot read " + base + ".DIR");
    if (!ReadHostFile((base + ".DAT").c_str(), dat))
        return Fail(error, "cannot read " + base + ".DAT");
    SLibFileHeader h;
    if (dir.size() < sizeof(h)) return Fail(error, "directory too short");
    std::memcpy(&h, dir.data(), sizeof(h));
    if (std::memcmp(h.magic, LIB_DIR_MAGIC, 8) != 0) return Fail(error, "no LB DIR magic");
    if (h.count > LIB_MAX_ENTRY) return Fail(error, "more than 3,200 entries");
    // Checked once before the loop, so the copies below stay inside the directory. The count was
    // limited first.
    if (dir.size() < sizeof(h) + static_cast<size_t>(h.count) * sizeof(SLibDirEntry))
        return Fail(error, "directory shorter than its entries");
    for (uint32_t i = 0; i < h.count; ++i) {
        StoredMember m;
        std::memcpy(&m.entry, dir.data() + sizeof(h) + i * sizeof(SLibDirEntry), sizeof(m.entry));
        m.name = ParseDirName(m.entry.name);
        // The sum is made in 64 bits: offset 0xFFFFFFF0 with size 0x20 would wrap to 0x10 in 32
        // bits and pass. The assign below relies on this check.
        if (static_cast<uint64_t>(m.entry.offset) + m.entry.size > dat.size())
            return Fail(error, "member " + std::to_string(i) + " lies past the end of the DAT");
        // Takes the stored size and not the slot size, so the zero padding is left out.
        m.stored.assign(dat.begin() + m.entry.offset, dat.begin() + m.entry.offset + m.entry.size);
        members.push_back(std::move(m));
    }
    return true;
}

// Stores pixels low byte first, so 0xF123 becomes 23 F1. The time is left at the type's default.
ArchiveMember PictureMember16(const std::string& name, const std::vector<uint16_t>& px) {
    ArchiveMember m;
    m.name = name;
    m.store = MemberStore::Bytes;
    m.data.resize(px.size() * 2);
    for (size_t i = 0; i < px.size(); ++i) {
        m.data[i * 2] = uint8_t(px[i]);
        m.data[i * 2 + 1] = uint8_t(px[i] >> 8);
    }
    return m;
}

namespace {
// Two writers that put different members at one place: the first would be lost unseen.
std::vector<std::string>& SampleClashes() {
    static std::vector<std::string> s;
    return s;
}
} // namespace

void AddSampleArchiveMember(int archive, int index, const ArchiveMember& member) {
    auto& members = SampleMembers();
    const auto at = members.find({archive, index});
    // The same name at the same place counts as a deliberate replacement and passes silently. A
    // different name is noted for WriteSampleArchives to print, but the new member still wins.
    if (at != members.end() && at->second.name != member.name) {
        char where[48];
        std::snprintf(where, sizeof where, "archive %02x index %d: ", archive, index);
        SampleClashes().push_back(where + member.name + " would replace " + at->second.name);
    }
    members[{archive, index}] = member;
}

void ClearSampleArchiveMembers() {
    SampleMembers().clear();
    SampleClashes().clear();
}

// A line such as "0a 12 MAP.BIN out:map.bin bits" puts outDir's map.bin at archive 10, index 12:
// the archive is hex and the index decimal. Reading stops at the first bad line, and members from
// earlier lines stay registered.
bool LoadArchiveManifest(const std::string& manifest, const std::string& sampleDir,
                         const std::string& outDir, std::string* error) {
    std::ifstream in(manifest);
    if (!in) return Fail(error, "cannot read " + manifest);
    std::string line;
    for (int lineNo = 1; std::getline(in, line); ++lineNo) {
        // The cut is made wherever the character stands, so a name or source cannot contain it. A
        // line left blank is skipped below.
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream ls(line);
        std::string arc, idx, name, source, store = "bytes";
        if (!(ls >> arc)) continue;
        std::string where = manifest + ":" + std::to_string(lineNo) + ": ";
        if (!(ls >> idx >> name >> source))
            return Fail(error, where + "expected ARCHIVE INDEX NAME SOURCE");
        // The fifth field is optional. If the line has ended, the extraction fails before it
        // touches store, and "bytes" stays.
        ls >> store;
        char* end = nullptr;
        long a = std::strtol(arc.c_str(), &end, 16);
        // Anything left after the digits makes *end nonzero, so "1g" is refused rather than read
        // as 1.
        if (*end || a < 0 || a >= LIB_ARCHIVE_COUNT)
            return Fail(error, where + "bad archive " + arc);
        long i = std::strtol(idx.c_str(), &end, 10);
        if (*end || i < 0 || i >= static_cast<long>(LIB_MAX_ENTRY))
            return Fail(error, where + "bad index " + idx);
        ArchiveMember m;
        m.name = name;
        m.time = kSampleTime;
        if (store == "plain")
            m.store = MemberStore::Plain;
        else if (store == "bits")
            m.store = MemberStore::Bits;
        else if (store == "bytes")
            m.store = MemberStore::Bytes;
        else
            return Fail(error, where + "store must be plain, bits or bytes");
        // Only the check matters and dirName is discarded. WriteArchivePair would refuse the name
        // as well, but could not say which manifest line it came from.
        char dirName[12];
        if (!FormatDirName(name, dirName)) return Fail(error, where + "no 8.3 name: " + name);
        std::string path;
        // "out:" selects a file produced by the build. A source with "sample:" and one with no
        // prefix both mean the sample directory.
        if (source.rfind("out:", 0) == 0)
            path = (fs::path(outDir) / source.substr(4)).string();
        else
            path = (fs::path(sampleDir) /
                    (source.rfind("sample:", 0) == 0 ? source.substr(7) : source))
                       .string();
        if (!ReadHostFile(path.c_str(), m.data)) return Fail(error, where + "cannot read " + path);
        AddSampleArchiveMember(static_cast<int>(a), static_cast<int>(i), m);
    }
    return true;
}

bool WriteSampleArchives(const std::string& outDir, std::string* error) {
    // Clashes are warnings: they are printed and the archives are still written.
    for (const std::string& c : SampleClashes())
        std::fprintf(stderr, "kt4tool sample: %s\n", c.c_str());
    std::vector<std::vector<ArchiveMember>> arcs(LIB_ARCHIVE_COUNT);
    for (const auto& [key, m] : SampleMembers()) {
        auto& list = arcs[key.first];
        // Growing to the index fills gaps with nameless members: indices 0 and 5 alone give six
        // entries, of which 1 to 4 are gaps.
        if (list.size() <= static_cast<size_t>(key.second)) list.resize(key.second + 1);
        list[key.second] = m;
    }
    // An archive without members is still written, as a pair with count 0. The first failure stops
    // the loop and leaves the earlier pairs on disk.
    for (int a = 0; a < LIB_ARCHIVE_COUNT; ++a)
        if (!WriteArchivePair(ArchiveBasePath(outDir, a), arcs[a], error)) return false;
    return true;
}

// --- kt4tool commands ---

namespace {

// Lets the user name either file of a pair, in any letter case. A bare ".dir" is kept, because
// cutting it would leave an empty base.
std::string StripPairExt(std::string base) {
    std::string lower = base;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.size() > 4 && (lower.ends_with(".dir") || lower.ends_with(".dat")))
        base.resize(base.size() - 4);
    return base;
}

// Options may stand anywhere after "create". Returns 2 for wrong usage and 1 for a failed
// operation, as the other two commands do.
int ArchiveCreate(int argc, char** argv) {
    MemberStore store = MemberStore::Plain;
    std::vector<std::string> args;
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--packed"))
            store = MemberStore::Bytes;
        else if (!std::strcmp(argv[i], "--packed=bits"))
            store = MemberStore::Bits;
        else
            args.push_back(argv[i]);
    }
    if (args.size() != 2) {
        std::fprintf(stderr,
                     "usage: kt4tool archive create [--packed|--packed=bits] DIR OUTBASE\n");
        return 2;
    }
    std::vector<std::string> files;
    std::error_code ec;
    // With the error code overload an unreadable directory gives an empty loop instead of an
    // exception, and ec is examined after it.
    for (const auto& e : fs::directory_iterator(args[0], ec))
        if (e.is_regular_file()) files.push_back(e.path().filename().string());
    if (ec) {
        std::fprintf(stderr, "kt4tool archive: cannot list %s\n", args[0].c_str());
        return 1;
    }
    // Directory order is unspecified, and the position in this list becomes the member's index.
    // Sorting precedes the upper-casing below, so "B.TXT" comes before "a.txt".
    std::sort(files.begin(), files.end());
    std::vector<ArchiveMember> members;
    for (const std::string& f : files) {
        ArchiveMember m;
        m.name = f;
        for (char& c : m.name)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        m.store = store;
        // Built from the original spelling, since the upper-cased member name may not exist on a
        // case-sensitive file system.
        fs::path p = fs::path(args[0]) / f;
        struct stat st;
        m.time = stat(p.c_str(), &st) == 0 ? static_cast<uint32_t>(st.st_mtim.tv_sec) : 0;
        if (!ReadHostFile(p.c_str(), m.data)) {
            std::fprintf(stderr, "kt4tool archive: cannot read %s\n", p.c_str());
            return 1;
        }
        members.push_back(std::move(m));
    }
    std::string err;
    // Names are checked only here, so one file without a valid 8.3 name makes the whole command
    // fail with nothing written.
    if (!WriteArchivePair(StripPairExt(args[1]), members, &err)) {
        std::fprintf(stderr, "kt4tool archive: %s\n", err.c_str());
        return 1;
    }
    return 0;
}

int ArchiveList(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kt4tool archive list BASE\n");
        return 2;
    }
    std::vector<StoredMember> members;
    std::string err;
    if (!ReadArchivePair(StripPairExt(argv[2]), members, &err)) {
        std::fprintf(stderr, "kt4tool archive: %s\n", err.c_str());
        return 1;
    }
    std::printf("%-5s %-12s %10s %10s %10s %10s  %s\n", "index", "name", "stored", "slot", "offset",
                "time", "contents");
    for (size_t i = 0; i < members.size(); ++i) {
        const StoredMember& m = members[i];
        // -1 stands for not packed, which leaves 0 free for packed data that unpacks to nothing.
        int plain =
            WellFormedPacked(m.stored) ? UnpackBZSize(m.stored.data(), m.stored.size()) : -1;
        // Size 0 is tested first so that gaps show as empty. The temporary string behind c_str()
        // lives until the printf call is finished.
        std::printf("%5zu %-12s %10u %10u %10u %10u  %s\n", i, m.name.c_str(), m.entry.size,
                    m.entry.slotSize, m.entry.offset, m.entry.time,
                    m.entry.size == 0 ? "empty"
                    : plain >= 0      ? ("packed, " + std::to_string(plain) + " bytes").c_str()
                                      : "plain");
    }
    return 0;
}

int ArchiveExtract(int argc, char** argv) {
    bool raw = false;
    std::vector<std::string> args;
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--raw"))
            raw = true;
        else
            args.push_back(argv[i]);
    }
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: kt4tool archive extract [--raw] BASE DIR\n");
        return 2;
    }
    std::vector<StoredMember> members;
    std::string err;
    if (!ReadArchivePair(StripPairExt(args[0]), members, &err)) {
        std::fprintf(stderr, "kt4tool archive: %s\n", err.c_str());
        return 1;
    }
    std::error_code ec;
    // The error code is not examined here: if the directory could not be made, the first file
    // write reports it.
    fs::create_directories(args[1], ec);
    for (const StoredMember& m : members) {
        if (m.name.empty() || m.entry.size == 0) continue;
        // These names come from the archive and have not passed through FormatDirName. One with a
        // separator, or a dot name, could lead outside DIR, so the member is skipped and the run
        // goes on.
        if (m.name.find('/') != std::string::npos || m.name.find('\\') != std::string::npos ||
            m.name == "." || m.name == "..") {
            std::fprintf(stderr, "kt4tool archive: skipping unsafe name %s\n", m.name.c_str());
            continue;
        }
        // Starts with the stored bytes, which is the result for --raw and for plain members. They
        // are copied again if unpacking fails, so no partial output is written.
        std::vector<uint8_t> out = m.stored;
        if (!raw && WellFormedPacked(m.stored) &&
            !UnpackBZToVector(m.stored.data(), m.stored.size(), out))
            out = m.stored;
        fs::path p = fs::path(args[1]) / m.name;
        if (!WriteHostFile(p.c_str(), out.data(), out.size())) {
            std::fprintf(stderr, "kt4tool archive: cannot write %s\n", p.c_str());
            return 1;
        }
    }
    return 0;
}

// argv[0] is the command's own name, so the subcommand is argv[1] and its arguments start at 2.
int CmdArchive(int argc, char** argv) {
    if (argc >= 2 && !std::strcmp(argv[1], "create")) return ArchiveCreate(argc, argv);
    if (argc >= 2 && !std::strcmp(argv[1], "list")) return ArchiveList(argc, argv);
    if (argc >= 2 && !std::strcmp(argv[1], "extract")) return ArchiveExtract(argc, argv);
    std::fprintf(stderr, "usage: kt4tool archive create [--packed|--packed=bits] DIR OUTBASE\n"
                         "       kt4tool archive list BASE\n"
                         "       kt4tool archive extract [--raw] BASE DIR\n");
    return 2;
}

bool SampleArchives(const SampleContext& ctx) {
    std::string err;
    std::string manifest = (fs::path(ctx.sourceDir) / "archives" / "archives.txt").string();
    // The manifest is optional; without it only members registered in code are written. Where both
    // fill one place the manifest wins, as it is loaded last.
    if (fs::exists(manifest) && !LoadArchiveManifest(manifest, ctx.sourceDir, ctx.outDir, &err)) {
        std::fprintf(stderr, "kt4tool sample: %s\n", err.c_str());
        return false;
    }
    if (!WriteSampleArchives(ctx.outDir, &err)) {
        std::fprintf(stderr, "kt4tool sample: %s\n", err.c_str());
        return false;
    }
    return true;
}

KT4TOOL_COMMAND("archive",
                "create [--packed|--packed=bits] DIR OUTBASE | list BASE | extract [--raw] BASE "
                "DIR   archive pairs",
                CmdArchive);
// The step writes whatever is registered when it runs, so a member added later does not reach the
// files.
KT4TOOL_SAMPLE_STEP("archives", 900, SampleArchives);

} // namespace
