// The sample battle: status data, action scripts, the battle map hit and the battle pictures of
// sample/battle/battle.txt, added to the sample archives.
#include "tools/battle_sample.h"

#include "tools/archiver.h"
#include "tools/battle_screen_pictures.h"
#include "tools/battle_pictures.h"
#include "tools/battle_script_asm.h"
#include "tools/battle_writer.h"
#include "tools/tool_command.h"
#include <cstdio>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace {

// Turns the text sources under sample/battle into archive members held in memory. The status units
// are parsed first and indexed by key, then each battle.txt record names an archive slot and a
// kind that selects how its bytes are built. Errors travel up as a false return with one message,
// which the sample step prints; a null message pointer is allowed and drops the text.
bool Fail(std::string* why, const std::string& what) {
    if (why) *why = what;
    return false;
}

ArchiveMember Member(const std::string& name, std::vector<uint8_t> data) {
    ArchiveMember m;
    m.name = name;
    m.data = std::move(data);
    m.store = MemberStore::Bytes;
    return m;
}

// A width x height 16-bit picture of one colour with a frame of another.
std::vector<uint8_t> Fill(int w, int h, uint16_t colour, uint16_t frame) {
    // Two bytes a pixel, rows from the top without padding: in a picture 4 wide, the pixel x 1, y
    // 2 starts at byte (2 * 4 + 1) * 2 = 18.
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // A picture with a side of 1 or 2 is all frame, since each of its pixels lies on an
            // edge.
            bool edge = x == 0 || y == 0 || x == w - 1 || y == h - 1;
            uint16_t v = edge ? frame : colour;
            size_t at = (static_cast<size_t>(y) * w + x) * 2;
            // Low byte first, the pixel order that 16-bit picture members use.
            out[at] = static_cast<uint8_t>(v);
            out[at + 1] = static_cast<uint8_t>(v >> 8);
        }
    return out;
}

} // namespace

// Adds the members of sample/battle to the sample archives; false (and why) on a source error.
bool AddBattleSampleMembers(const std::string& sampleDir, std::string* why) {
    const fs::path dir = fs::path(sampleDir) / "battle";
    std::string text, err;
    if (!ReadBtTextFile((dir / "status.txt").string(), &text))
        return Fail(why, "cannot read " + (dir / "status.txt").string());
    std::vector<BtStatusUnit> units;
    if (!ParseBtStatusSource(text, units, &err)) return Fail(why, "status.txt: " + err);
    // The map points into units, so units must stay unchanged while the records are handled. When
    // a key occurs twice, the later unit wins.
    std::map<std::string, const BtStatusSource*> byKey;
    for (const BtStatusUnit& u : units)
        byKey[u.key] = &u.src;

    const std::string manifest = (dir / "battle.txt").string();
    if (!ReadBtTextFile(manifest, &text)) return Fail(why, "cannot read " + manifest);
    std::vector<BtTextRecord> recs;
    if (!ParseBtText(text, recs, &err)) return Fail(why, "battle.txt: " + err);
    for (BtTextRecord& r : recs) {
        const std::string at = "battle.txt: line " + std::to_string(r.line) + ": ";
        int64_t arc, index;
        std::string name, source;
        // The default -1 lies outside the accepted range, so a field left out can be told from a
        // real 0 by the check below.
        if (!r.Number("arc", 0, LIB_ARCHIVE_COUNT - 1, -1, &arc, &err) ||
            !r.Number("index", 0, LIB_MAX_ENTRY - 1, -1, &index, &err) ||
            !r.Text("name", &name, &err) || !r.Text("source", &source, &err))
            return Fail(why, "battle.txt: " + err);
        if (arc < 0 || index < 0 || name.empty())
            return Fail(why, at + "arc, index and name needed");
        std::vector<uint8_t> data;
        if (r.kind == "status") {
            auto it = byKey.find(source);
            if (it == byKey.end()) return Fail(why, at + "no unit " + source + " in status.txt");
            if (!WriteBtStatus(*it->second, data, &err)) return Fail(why, at + err);
        } else if (r.kind == "script") {
            if (!ReadBtTextFile((dir / source).string(), &text))
                return Fail(why, at + "cannot read " + source);
            if (!AssembleBtScript(text, data, &err)) return Fail(why, source + ": " + err);
        } else if (r.kind == "maphit") {
            if (!ReadBtTextFile((dir / source).string(), &text))
                return Fail(why, at + "cannot read " + source);
            uint8_t cells[BATTLE_GRID_CELLS];
            if (!ParseMapHitText(text, cells, &err)) return Fail(why, source + ": " + err);
            data = MakeMapHitFile(cells);
        } else if (r.kind == "fill") {
            // Both fields hold two numbers: width and height, then inner and frame colour. With
            // sides up to 1024, a member takes at most 1024 * 1024 * 2 = 2097152 bytes.
            std::vector<int64_t> size, colour;
            if (!r.Numbers("size", 2, 1, 1024, 0, &size, &err) ||
                !r.Numbers("colour", 2, 0, 0xFFFF, 0, &colour, &err))
                return Fail(why, "battle.txt: " + err);
            data = Fill(static_cast<int>(size[0]), static_cast<int>(size[1]),
                        static_cast<uint16_t>(colour[0]), static_cast<uint16_t>(colour[1]));
        } else if (r.kind == "picture") {
            const std::vector<uint16_t> px = MakeBattlePicture(source);
            if (px.empty()) return Fail(why, at + "no battle picture " + source);
            // Only the bytes are kept; name and store are set again by Member, as for the other
            // kinds.
            data = PictureMember16(name, px).data;
        } else {
            return Fail(why, at + "unknown kind " + r.kind);
        }
        // This has to follow the branches, because which fields a record may have depends on what
        // its kind has read.
        if (const BtTextField* f = r.Unused()) return Fail(why, at + "unknown field " + f->name);
        // Members are added record by record, so those of earlier records stay added when a later
        // one fails.
        AddSampleArchiveMember(static_cast<int>(arc), static_cast<int>(index),
                               Member(name, std::move(data)));
    }
    // Added last, so these pictures replace a manifest record that uses the same archive and
    // index, for example index 0 of archive 0x2F.
    AddBattlePictureMembers();
    return true;
}

namespace {
bool SampleBattle(const SampleContext& ctx) {
    std::string err;
    if (!AddBattleSampleMembers(ctx.sourceDir, &err)) {
        std::fprintf(stderr, "kt4tool: battle: %s\n", err.c_str());
        return false;
    }
    return true;
}
} // namespace

// Order 75 puts this step before the archive step at 900, which writes out the members added here.
KT4TOOL_SAMPLE_STEP("battle", 75, SampleBattle);
