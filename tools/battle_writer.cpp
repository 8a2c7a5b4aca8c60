/*
 * Builds status records and map hits from readable sources. For a status record, the text goes
 * through ParseBtText, its records fill the latest unit, and WriteBtStatus lays that unit out as
 * bytes: the fixed part, the use tables, the own crafts, the texts, and last the special ranges,
 * whose offsets are patched back into the crafts. For a map hit, ParseMapHitText fills a cell grid
 * that the two Make functions pack in different forms. The command functions read a source, run
 * these steps and write a host file.
 */
#include "tools/battle_writer.h"

#include "battle/battle_load.h"
#include "tools/packer.h"
#include "tools/tool_command.h"
#include <cstdio>
#include <cstring>
#include <sstream>

namespace {

bool Fail(std::string* why, const std::string& what) {
    if (why) *why = what;
    return false;
}

// Appends to the caller's vector, low byte first: U16(0x1234) adds 0x34, then 0x12. Wider values
// are cut to the width written.
struct SOut {
    std::vector<uint8_t>& b;
    void U8(uint32_t v) { b.push_back(static_cast<uint8_t>(v)); }
    void U16(uint32_t v) {
        U8(v);
        U8(v >> 8);
    }
    void U32(uint32_t v) {
        U16(v);
        U16(v >> 16);
    }
    void Bytes(const void* p, size_t n) {
        const uint8_t* s = static_cast<const uint8_t*>(p);
        b.insert(b.end(), s, s + n);
    }
    void Text(const std::string& s) {
        Bytes(s.data(), s.size());
        U8(0);
    }
};

} // namespace

// out is cleared first and written while the source is still being checked, so after a failure it
// may hold part of a record; use it only when the result is true.
bool WriteBtStatus(const BtStatusSource& src, std::vector<uint8_t>& out, std::string* why) {
    out.clear();
    // Each table's count is stored in a single byte ahead of its entries.
    if (src.arts.size() > 255 || src.crafts.size() > 255 || src.scrafts.size() > 255 ||
        src.own.size() > 255)
        return Fail(why, "a use table holds more than 255 entries");
    if (src.name.size() > 31) return Fail(why, "the unit name is longer than 31 bytes");
    SOut o{out};
    const SChrStatus& st = src.status;
    o.U32(src.motion);
    o.U16(st.wLevel);
    o.U32(st.dwHpMax);
    o.U32(st.dwHp);
    o.U16(st.wEpMax);
    o.U16(st.wEp);
    o.U16(st.wCpMax);
    o.U16(st.wCp);
    // The stat order here differs from the array's: index 7, then the travel speed, then index 6,
    // then 0 to 5.
    o.U16(static_cast<uint16_t>(st.anStat[7]));
    o.U16(src.travelSpeed);
    o.U16(static_cast<uint16_t>(st.anStat[6]));
    for (int i = 0; i < 6; ++i)
        o.U16(static_cast<uint16_t>(st.anStat[i]));
    o.U16(st.wRng);
    o.U16(src.param2);
    // Two bytes are stored, so higher bits would be lost; Unit limits exp to 0xFFFF.
    o.U16(st.dwExp);
    o.U16(src.param3);
    o.U16(src.aiType);
    o.U16(src.scale);
    o.U8(src.disp0);
    o.U8(src.disp1);
    o.U8(src.disp2);
    o.U16(src.flags);
    o.U16(src.flags2);
    o.U16(src.dispFlags);
    o.U16(src.dispFlags2);
    o.U16(src.param4);
    o.U8(src.aiClass);
    o.U32(static_cast<uint32_t>(src.radius));
    for (int32_t v : src.offset)
        o.U32(static_cast<uint32_t>(v));
    o.Bytes(src.disp3, 4);
    o.U32(src.symbol);
    o.U32(src.param6);
    o.U8(src.param7);
    o.Bytes(src.param8, 10);
    for (int16_t e : src.elementRate)
        o.U16(static_cast<uint16_t>(e));
    o.Bytes(src.sepith, 7);
    for (uint16_t d : src.drop)
        o.U16(d);
    o.Bytes(src.dropRate, 2);
    for (uint16_t e : src.equip)
        o.U16(e);
    for (uint16_t q : src.quartz)
        o.U16(q);
    // Action entries are copied as they lie in memory, so their struct layout is part of the file
    // format.
    o.Bytes(&src.attack, sizeof src.attack);
    // The fields ahead of the attack entry take 144 bytes. This check catches a field added,
    // dropped or written in another width, which would shift everything behind it.
    if (out.size() != BT_STATUS_FIXED) return Fail(why, "internal: fixed part size");
    for (const auto* table : {&src.arts, &src.crafts, &src.scrafts}) {
        o.U8(static_cast<uint32_t>(table->size()));
        for (const SBtActionEntry& e : *table)
            o.Bytes(&e, sizeof e);
    }
    o.U8(static_cast<uint32_t>(src.own.size()));
    std::vector<size_t> rangeAt; // where each own craft's fixed bytes start
    for (const BtOwnCraftSource& c : src.own) {
        if (c.name.size() > 31 || c.help.size() > 255)
            return Fail(why, "an own craft's name or text is too long");
        // The craft goes out before its range offset is known, since texts of variable length and
        // the later crafts still follow; the position kept here lets the last loop fill it in.
        rangeAt.push_back(out.size());
        o.Bytes(&c.craft, BT_CRAFT_FIXED_BYTES);
        o.Text(c.name);
        o.Text(c.help);
    }
    o.Bytes(src.escape, 4);
    o.Text(src.name);
    o.Text(src.note);
    // special ranges behind the record, their offsets in the craft's third parameter
    for (size_t i = 0; i < src.own.size(); ++i) {
        const BtOwnCraftSource& c = src.own[i];
        // Crafts of another range kind, or with number 0, get no range block and keep their third
        // parameter as given.
        if (c.craft.abyByte[1] != BT_RANGE_SPECIAL || c.craft.wAlgo == 0) continue;
        if (out.size() > 0x7FFF) return Fail(why, "the record is too long for a special range");
        uint16_t at = static_cast<uint16_t>(out.size());
        // awParam begins 8 bytes into the craft and its third word 4 bytes further. A block at
        // 0x0123 puts 0x23 here and 0x01 in the next byte, replacing any value the source gave.
        out[rangeAt[i] + 8 + 4] = static_cast<uint8_t>(at);
        out[rangeAt[i] + 8 + 5] = static_cast<uint8_t>(at >> 8);
        o.U32(static_cast<uint32_t>(c.range.size()));
        o.Bytes(c.range.data(), c.range.size());
    }
    return true;
}

namespace {

// Reads the fields shared by the four action kinds. Absent ones mean chance 100, target 0xFF and
// zero for the rest.
bool Entry(BtTextRecord& r, SBtActionEntry* e, std::string* why) {
    int64_t v;
    std::vector<int64_t> l;
    *e = SBtActionEntry{};
    if (!r.Number("cond", 0, 255, 0, &v, why)) return false;
    e->byCondKind = static_cast<uint8_t>(v);
    if (!r.Number("chance", 0, 255, 100, &v, why)) return false;
    e->byChance = static_cast<uint8_t>(v);
    if (!r.Number("target", 0, 255, 0xFF, &v, why)) return false;
    e->byTargetKind = static_cast<uint8_t>(v);
    if (!r.Number("own", 0, 255, 0, &v, why)) return false;
    e->byOwn = static_cast<uint8_t>(v);
    if (!r.Numbers("anim", 2, 0, 255, 0, &l, why)) return false;
    e->byAnim1 = static_cast<uint8_t>(l[0]);
    e->byAnim2 = static_cast<uint8_t>(l[1]);
    if (!r.Number("number", 0, 0xFFFF, 0, &v, why)) return false;
    e->wNumber = static_cast<uint16_t>(v);
    if (!r.Numbers("cparam", 2, 0, 0xFFFFFFFF, 0, &l, why)) return false;
    e->dwCond[0] = static_cast<uint32_t>(l[0]);
    e->dwCond[1] = static_cast<uint32_t>(l[1]);
    if (!r.Numbers("tparam", 2, 0, 0xFFFFFFFF, 0, &l, why)) return false;
    e->dwTarget[0] = static_cast<uint32_t>(l[0]);
    e->dwTarget[1] = static_cast<uint32_t>(l[1]);
    return true;
}

// T is deduced from both def and out, so the two must have the same type; hence the casts on the
// defaults in Unit. The range passed must fit T, as the cast does not check.
template <class T>
bool Put(BtTextRecord& r, const char* name, int64_t lo, int64_t hi, T def, T* out,
         std::string* why) {
    int64_t v;
    if (!r.Number(name, lo, hi, static_cast<int64_t>(def), &v, why)) return false;
    *out = static_cast<T>(v);
    return true;
}

// An absent list leaves out as it was, so the defaults in BtStatusSource survive. A shorter list
// zeroes the rest: drops=5 gives 5 and 0, not 5 and 0xFFFF.
template <class T, size_t N>
bool PutList(BtTextRecord& r, const char* name, int64_t lo, int64_t hi, T (&out)[N],
             std::string* why) {
    std::vector<int64_t> l;
    if (!r.Find(name)) return true;
    for (BtTextField& f : r.fields)
        if (f.name == name) f.used = false;
    if (!r.Numbers(name, N, lo, hi, 0, &l, why)) return false;
    for (size_t i = 0; i < N; ++i)
        out[i] = static_cast<T>(l[i]);
    return true;
}

bool Unit(BtTextRecord& r, BtStatusUnit& u, std::string* why) {
    BtStatusSource& s = u.src;
    SChrStatus& st = s.status;
    const BtTextField* key = r.Find("key");
    if (!key || !key->isText)
        return Fail(why, "line " + std::to_string(r.line) + ": unit key=\"...\"");
    u.key = key->text;
    constexpr int64_t U32 = 0xFFFFFFFF, I32 = 0x7FFFFFFF;
    // The order matters: hp defaults to the hpmax just read and ep to epmax, so each maximum comes
    // first. With hpmax=250 and no hp, both are 250. cp has its own default of 0.
    bool ok = Put(r, "motion", 0, U32, 0u, &s.motion, why) &&
              Put(r, "symbol", 0, U32, 0u, &s.symbol, why) &&
              Put(r, "level", 0, 0xFFFF, uint16_t(1), &st.wLevel, why) &&
              Put(r, "hpmax", 0, U32, 100u, &st.dwHpMax, why) &&
              Put(r, "hp", 0, U32, st.dwHpMax, &st.dwHp, why) &&
              Put(r, "epmax", 0, 0xFFFF, uint16_t(0), &st.wEpMax, why) &&
              Put(r, "ep", 0, 0xFFFF, st.wEpMax, &st.wEp, why) &&
              Put(r, "cpmax", 0, 0xFFFF, uint16_t(200), &st.wCpMax, why) &&
              Put(r, "cp", 0, 0xFFFF, uint16_t(0), &st.wCp, why) &&
              Put(r, "exp", 0, 0xFFFF, 0u, &st.dwExp, why) &&
              Put(r, "rng", 0, 0xFFFF, uint16_t(1), &st.wRng, why) &&
              Put(r, "travel", 0, 0xFFFF, uint16_t(1000), &s.travelSpeed, why) &&
              Put(r, "param2", 0, 0xFFFF, uint16_t(0), &s.param2, why) &&
              Put(r, "param3", 0, 0xFFFF, uint16_t(0), &s.param3, why) &&
              Put(r, "param4", 0, 0xFFFF, uint16_t(0), &s.param4, why) &&
              Put(r, "ai", 0, 0xFFFF, uint16_t(0), &s.aiType, why) &&
              Put(r, "scale", 0, 0xFFFF, uint16_t(1000), &s.scale, why) &&
              Put(r, "flags", 0, 0xFFFF, uint16_t(0), &s.flags, why) &&
              Put(r, "flags2", 0, 0xFFFF, uint16_t(0), &s.flags2, why) &&
              Put(r, "dispflags", 0, 0xFFFF, uint16_t(0), &s.dispFlags, why) &&
              Put(r, "dispflags2", 0, 0xFFFF, uint16_t(0), &s.dispFlags2, why) &&
              Put(r, "aiclass", 0, 255, uint8_t(0), &s.aiClass, why) &&
              Put(r, "radius", -I32, I32, 500, &s.radius, why) &&
              Put(r, "param6", 0, U32, 0u, &s.param6, why) &&
              Put(r, "param7", 0, 255, uint8_t(0), &s.param7, why);
    if (!ok) return false;
    // The names stand in anStat's order, the one WriteBtStatus rearranges.
    const char* stats[8] = {"str", "def", "ats", "adf", "dex", "agl", "mov", "spd"};
    const int16_t statDef[8] = {10, 10, 10, 10, 10, 10, 4, 10};
    for (int i = 0; i < 8; ++i)
        if (!Put(r, stats[i], -32768, 32767, statDef[i], &st.anStat[i], why)) return false;
    // The three bytes are separate members, so they pass through an array that starts with their
    // current values; without a disp field they come back unchanged.
    uint8_t disp[3] = {s.disp0, s.disp1, s.disp2};
    if (!PutList(r, "disp", 0, 255, disp, why) || !PutList(r, "offset", -I32, I32, s.offset, why) ||
        !PutList(r, "disp3", 0, 255, s.disp3, why) ||
        !PutList(r, "param8", 0, 255, s.param8, why) ||
        !PutList(r, "elements", -32768, 32767, s.elementRate, why) ||
        !PutList(r, "sepith", 0, 255, s.sepith, why) ||
        !PutList(r, "drops", 0, 0xFFFF, s.drop, why) ||
        !PutList(r, "droprates", 0, 255, s.dropRate, why) ||
        !PutList(r, "equip", 0, 0xFFFF, s.equip, why) ||
        !PutList(r, "quartz", 0, 0xFFFF, s.quartz, why) ||
        !PutList(r, "escape", 0, 255, s.escape, why))
        return false;
    s.disp0 = disp[0];
    s.disp1 = disp[1];
    s.disp2 = disp[2];
    return r.Text("name", &s.name, why) && r.Text("note", &s.note, why);
}

bool Own(BtTextRecord& r, BtOwnCraftSource& c, std::string* why) {
    c = BtOwnCraftSource{};
    if (!Put(r, "number", 0, 0xFFFF, uint16_t(0), &c.craft.wAlgo, why) ||
        !Put(r, "value", 0, 0xFFFF, uint16_t(0), &c.craft.wValue, why) ||
        !PutList(r, "bytes", 0, 255, c.craft.abyByte, why) ||
        !PutList(r, "params", 0, 0xFFFF, c.craft.awParam, why) || !r.Text("name", &c.name, why) ||
        !r.Text("help", &c.help, why))
        return false;
    // A range has no fixed length, so its numbers are taken straight from the field; each must fit
    // a byte.
    if (const BtTextField* f = r.Find("range")) {
        for (int64_t v : f->numbers) {
            if (v < 0 || v > 255)
                return Fail(why, "line " + std::to_string(r.line) + ": range bytes");
            c.range.push_back(static_cast<uint8_t>(v));
        }
    }
    return true;
}

} // namespace

// Units are appended to out, and the other kinds go to the unit read last, so a unit line must
// come first. On an error the units read so far stay in out.
bool ParseBtStatusSource(const std::string& text, std::vector<BtStatusUnit>& out,
                         std::string* why) {
    std::vector<BtTextRecord> recs;
    if (!ParseBtText(text, recs, why)) return false;
    for (BtTextRecord& r : recs) {
        const std::string at = "line " + std::to_string(r.line) + ": ";
        if (r.kind == "unit") {
            out.emplace_back();
            if (!Unit(r, out.back(), why)) return false;
        } else if (out.empty()) {
            return Fail(why, at + r.kind + " before any unit");
        } else if (r.kind == "own") {
            out.back().src.own.emplace_back();
            if (!Own(r, out.back().src.own.back(), why)) return false;
        } else if (r.kind == "attack" || r.kind == "art" || r.kind == "craft" ||
                   r.kind == "scraft") {
            // A second attack line replaces the first, while the other kinds add to their tables
            // in source order.
            SBtActionEntry e;
            if (!Entry(r, &e, why)) return false;
            BtStatusSource& s = out.back().src;
            if (r.kind == "attack")
                s.attack = e;
            else
                (r.kind == "art" ? s.arts : r.kind == "craft" ? s.crafts : s.scrafts).push_back(e);
        } else {
            return Fail(why, at + "unknown kind " + r.kind);
        }
        // Runs after the getters have marked their fields, so what is left is a misspelt name, a
        // field of another kind or a repeat of one already read.
        if (const BtTextField* f = r.Unused()) return Fail(why, at + "unknown field " + f->name);
    }
    return true;
}

bool ParseMapHitText(const std::string& text, uint8_t cells[BATTLE_GRID_CELLS], std::string* why) {
    std::istringstream in(text);
    std::string line;
    int y = 0, lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        // # is also a blocked cell, so only # followed by a space at the line's start is a
        // comment; ## begins a row.
        if (size_t h = line.find('#', 0); h == 0 && line.size() > 1 && line[1] == ' ') continue;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (line.empty()) continue;
        // Testing y here keeps an extra row from writing past the array.
        if (line.size() != BATTLE_GRID || y >= BATTLE_GRID)
            return Fail(why, "line " + std::to_string(lineNo) + ": 17 rows of 17 cells");
        for (int x = 0; x < BATTLE_GRID; ++x) {
            char c = line[x];
            // 255 marks a bad character; 0 as a digit is refused too, and # stores the same value
            // as 1.
            uint8_t v = c == '.'                 ? 0
                        : c == '#'               ? 1
                        : (c >= '1' && c <= '9') ? uint8_t(c - '0')
                                                 : 255;
            if (v == 255)
                return Fail(why, "line " + std::to_string(lineNo) + ": cells are . # 1-9");
            cells[y * BATTLE_GRID + x] = v;
        }
        ++y;
    }
    if (y != BATTLE_GRID) return Fail(why, "17 rows of 17 cells");
    return true;
}

// The cells keep their grid order; the rest of the record stays zero apart from the tag.
std::vector<uint8_t> MakeMapHitFile(const uint8_t cells[BATTLE_GRID_CELLS], uint16_t tag) {
    SBtMapHit hit{};
    hit.wTag = tag;
    std::memcpy(hit.abyCell, cells, BATTLE_GRID_CELLS);
    std::vector<uint8_t> out(sizeof hit);
    std::memcpy(out.data(), &hit, sizeof hit);
    return out;
}

// The lowest bit comes first: cell 10 is bit 2 of byte 1. A set bit says only that the cell is not
// 0, so digits 1 to 9 become alike.
std::vector<uint8_t> MakeMapHitBitmap(const uint8_t cells[BATTLE_GRID_CELLS]) {
    std::vector<uint8_t> out(BT_MAP_HIT_BITMAP_SIZE, 0);
    for (int b = 0; b < 8 * static_cast<int>(BT_MAP_HIT_BITMAP_SIZE); ++b)
        if (cells[b]) out[b / 8] |= static_cast<uint8_t>(1u << (b % 8));
    return out;
}

namespace {

// Returns 2 for wrong usage, 1 for a failure and 0 for success.
int CmdStatus(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: kt4tool battle-status <source.txt> <unit key> <out>\n");
        return 2;
    }
    std::string text, why;
    std::vector<BtStatusUnit> units;
    // why stays empty when the file could not be read, which tells that case from a parse error in
    // the message.
    if (!ReadBtTextFile(argv[1], &text) || !ParseBtStatusSource(text, units, &why)) {
        std::fprintf(stderr, "kt4tool battle-status: %s: %s\n", argv[1],
                     why.empty() ? "cannot read" : why.c_str());
        return 1;
    }
    for (const BtStatusUnit& u : units) {
        if (u.key != argv[2]) continue;
        std::vector<uint8_t> out;
        if (!WriteBtStatus(u.src, out, &why) || !WriteHostFile(argv[3], out)) {
            std::fprintf(stderr, "kt4tool battle-status: %s\n",
                         why.empty() ? "cannot write" : why.c_str());
            return 1;
        }
        return 0;
    }
    std::fprintf(stderr, "kt4tool battle-status: no unit %s in %s\n", argv[2], argv[1]);
    return 1;
}

int CmdMapHit(int argc, char** argv) {
    bool bitmap = argc == 5 && std::strcmp(argv[1], "--bitmap") == 0;
    if (argc != 3 && !bitmap) {
        std::fprintf(stderr, "usage: kt4tool battle-maphit [--bitmap] <grid.txt> <out>\n");
        return 2;
    }
    std::string text, why;
    uint8_t cells[BATTLE_GRID_CELLS];
    const char* in = argv[bitmap ? 2 : 1];
    if (!ReadBtTextFile(in, &text) || !ParseMapHitText(text, cells, &why)) {
        std::fprintf(stderr, "kt4tool battle-maphit: %s: %s\n", in,
                     why.empty() ? "cannot read" : why.c_str());
        return 1;
    }
    if (!WriteHostFile(argv[bitmap ? 3 : 2],
                       bitmap ? MakeMapHitBitmap(cells) : MakeMapHitFile(cells))) {
        std::fprintf(stderr, "kt4tool battle-maphit: cannot write the output\n");
        return 1;
    }
    return 0;
}

} // namespace

KT4TOOL_COMMAND("battle-status", "<source.txt> <unit key> <out>   a battle status data record",
                CmdStatus);
KT4TOOL_COMMAND("battle-maphit", "[--bitmap] <grid.txt> <out>   a battle map hit (.bmh)",
                CmdMapHit);
