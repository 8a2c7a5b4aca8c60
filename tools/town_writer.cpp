// The town services' data: the shop table (service records with their goods and names) and the
// books' text tables, from the text sources in sample/town.
#include "tools/town_writer.h"
#include "core/archive.h"
#include "menu/book_window.h"
#include "menu/cook_menu.h"
#include "menu/town_service.h"
#include "platform/text_codec.h"
#include "tools/archiver.h"
#include "tools/bitmap24.h"
#include "tools/packer.h"
#include "tools/tool_command.h"
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

constexpr DWORD AREA_MAP_PICTURE_ID = 0x240021; // the region map key item 863 opens

// One record after continuation lines are joined. number is the first physical line of the record,
// which the builders report; syntax errors found while parsing report the last line joined so far.
struct SLine {
    int number = 0;
    std::string kind;
    std::map<std::string, std::string> fields;
    std::vector<std::string> texts; // quoted words without a key
};

bool Fail(std::string* error, int line, const std::string& what) {
    if (error) *error = "line " + std::to_string(line) + ": " + what;
    return false;
}

// A quoted UTF-8 text with \n \" \\ \xNN escapes, stored as CP932.
bool ReadQuoted(const std::string& s, size_t& i, std::string& out) {
    std::string raw;
    for (++i; i < s.size() && s[i] != '"'; ++i) {
        if (s[i] != '\\' || i + 1 >= s.size()) {
            raw += s[i];
            continue;
        }
        const char e = s[++i];
        // The line break goes into the text as byte 0x01, not as 0x0A.
        if (e == 'n')
            raw += '\x01';
        else if (e == 'x' && i + 2 < s.size()) {
            // The two digits follow the x, and i is left on the second one for the loop's own step
            // to pass. The byte joins the text before the conversion to CP932, so it is read as
            // part of the UTF-8 input.
            raw += char(std::strtol(s.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else
            raw += e;
    }
    if (i >= s.size()) return false;
    ++i;
    out = Utf8ToCp932(raw);
    return true;
}

// Splits the source into records, one for each joined line that is neither blank nor a comment. It
// checks syntax alone; which kinds and values are valid is left to the builders. Records parsed
// before an error stay in out, so out counts only when the result is true.
bool ParseLines(const std::string& text, std::vector<SLine>& out, std::string* error) {
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        SLine l;
        l.number = number;
        // a trailing backslash continues the line
        std::string more;
        // A carriage return is dropped before the backslash is looked for, so continuation also
        // works in sources with CRLF line ends. A backslash on the very last line has nothing to
        // join, and the record ends there.
        while (!line.empty() && (line.back() == '\\' || line.back() == '\r')) {
            if (line.back() == '\r') {
                line.pop_back();
                continue;
            }
            line.pop_back();
            if (!std::getline(in, more)) break;
            ++number;
            line += more;
        }
        size_t i = 0;
        auto skip = [&] {
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
                ++i;
        };
        skip();
        if (i >= line.size() || line[i] == '#') continue;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            l.kind += line[i++];
        // A # opens a comment only where a token would start; inside a value or a quoted text it
        // is an ordinary character.
        for (;;) {
            skip();
            if (i >= line.size() || line[i] == '#') break;
            if (line[i] == '"') {
                std::string t;
                if (!ReadQuoted(line, i, t)) return Fail(error, number, "unterminated text");
                l.texts.push_back(t);
                continue;
            }
            std::string key;
            while (i < line.size() && line[i] != '=' && line[i] != ' ')
                key += line[i++];
            if (i >= line.size() || line[i] != '=') return Fail(error, number, "key=value expected");
            ++i;
            std::string value;
            if (i < line.size() && line[i] == '"') {
                if (!ReadQuoted(line, i, value)) return Fail(error, number, "unterminated text");
            } else {
                while (i < line.size() && line[i] != ' ' && line[i] != '\t')
                    value += line[i++];
            }
            // A key given twice in one record keeps its last value.
            l.fields[key] = value;
        }
        out.push_back(l);
    }
    return true;
}

// Base 0 lets the source write 16 or 0x10 alike, while a leading zero means octal. A missing
// optional field leaves *out as it was, so the caller's initial value is the default. A number too
// large for long is clamped by strtol and then fails the range check.
bool Number(const SLine& l, const char* key, long lo, long hi, long* out, std::string* error,
            bool required = true) {
    auto it = l.fields.find(key);
    if (it == l.fields.end()) {
        if (required) return Fail(error, l.number, std::string("missing ") + key);
        return true;
    }
    char* end = nullptr;
    const long v = std::strtol(it->second.c_str(), &end, 0);
    if (!end || *end || v < lo || v > hi)
        return Fail(error, l.number, std::string("bad ") + key + "=" + it->second);
    *out = v;
    return true;
}

// Appends the parts of a comma-separated list: 1,0x10 gives 1 and 16. A missing key is no error
// and adds nothing, while an empty part between two commas is refused.
bool Numbers(const SLine& l, const char* key, long lo, long hi, std::vector<long>& out,
             std::string* error) {
    auto it = l.fields.find(key);
    if (it == l.fields.end()) return true;
    std::stringstream ss(it->second);
    std::string part;
    while (std::getline(ss, part, ',')) {
        char* end = nullptr;
        const long v = std::strtol(part.c_str(), &end, 0);
        if (part.empty() || !end || *end || v < lo || v > hi)
            return Fail(error, l.number, std::string("bad ") + key);
        out.push_back(v);
    }
    return true;
}

// Writes the low 16 bits of v, low byte first: 0x1234 becomes 34 12. The buffer must already reach
// past at + 1, because nothing here grows it.
void Put16(std::vector<uint8_t>& b, size_t at, long v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

// Binary mode keeps carriage returns in the text; ParseLines strips them at the line ends. False
// means the file could not be opened, and out is then unchanged.
bool ReadFile(const std::string& path, std::string& out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::ostringstream s;
    s << f.rdbuf();
    out = s.str();
    return true;
}

} // namespace

// Works in three passes: records are gathered into slots by id, then every offset is fixed, then
// the bytes are written. The order of the source lines therefore does not matter. The offsets
// count from the start of the table.
bool BuildShopTable(const std::string& source, std::vector<uint8_t>& out, std::string* error) {
    std::vector<SLine> lines;
    if (!ParseLines(source, lines, error)) return false;
    struct SShop {
        long kind = 0, price = 0;
        std::vector<long> goods, rates;
        std::string name;
        // Tells a slot filled by a line from one that resize made to bridge a gap in the ids.
        bool set = false;
    };
    std::vector<SShop> shops;
    for (const SLine& l : lines) {
        if (l.kind != "shop") return Fail(error, l.number, "unknown kind " + l.kind);
        long id = 0, kind = 0, price = 0;
        if (!Number(l, "id", 0, 255, &id, error) || !Number(l, "kind", 0, 6, &kind, error) ||
            !Number(l, "price", 0, 65535, &price, error, false))
            return false;
        SShop s;
        s.kind = kind;
        s.price = price;
        if (!Numbers(l, "goods", 1, 65535, s.goods, error) ||
            !Numbers(l, "rates", 0, 255, s.rates, error))
            return false;
        if (s.goods.size() > size_t(SHOP_GOODS_MAX)) return Fail(error, l.number, "too many goods");
        if (s.rates.size() > size_t(SHOP_RATES)) return Fail(error, l.number, "too many rates");
        // The record has a single word for either the inn's price or the count of goods, so an inn
        // with goods could not be stored.
        if (kind == SHOP_KIND_INN && !s.goods.empty())
            return Fail(error, l.number, "an inn has a price, not goods");
        auto n = l.fields.find("name");
        s.name = n != l.fields.end() ? n->second : "";
        // The limit includes the closing zero, so the longest name has SHOP_NAME_BYTES - 1 bytes,
        // counted in CP932.
        if (s.name.size() >= size_t(SHOP_NAME_BYTES)) return Fail(error, l.number, "name too long");
        s.set = true;
        // Ids may come in any order. A first line with id=5 makes slots 0 to 5, and those never
        // given are still written, as records of kind 0 with no goods and an empty name.
        if (shops.size() <= size_t(id)) shops.resize(size_t(id) + 1);
        if (shops[size_t(id)].set) return Fail(error, l.number, "service given twice");
        shops[size_t(id)] = s;
    }
    if (shops.empty()) return Fail(error, 0, "no services");
    // index, records, goods lists, names
    const size_t index = shops.size() * 2;
    // With three services the index takes 6 bytes, so the first record starts at offset 6 and the
    // goods lists follow the third record.
    size_t at = index + shops.size() * sizeof(SShopRecord);
    std::vector<size_t> goodsAt(shops.size()), nameAt(shops.size());
    for (size_t i = 0; i < shops.size(); ++i) {
        // An empty goods list takes no room and shares its offset with whatever comes next; the
        // count in the record tells the reader that it is empty.
        goodsAt[i] = at;
        at += shops[i].goods.size() * 2;
    }
    for (size_t i = 0; i < shops.size(); ++i) {
        nameAt[i] = at;
        at += shops[i].name.size() + 1;
    }
    // Offsets are stored in 16 bits, so the size is checked before anything is written. The zero
    // fill below also supplies the rates a source leaves out.
    if (at > 0xFFFF) return Fail(error, 0, "the table passes 64 KB");
    out.assign(at, 0);
    for (size_t i = 0; i < shops.size(); ++i) {
        const SShop& s = shops[i];
        // The fields are placed by hand at byte offsets 0 to 17 of the record, so these numbers
        // must change together with SShopRecord.
        const size_t r = index + i * sizeof(SShopRecord);
        Put16(out, i * 2, long(r));
        Put16(out, r, long(i));
        Put16(out, r + 2, s.kind);
        Put16(out, r + 4, s.kind == SHOP_KIND_INN ? s.price : long(s.goods.size()));
        for (size_t k = 0; k < s.rates.size(); ++k)
            out[r + 6 + k] = uint8_t(s.rates[k]);
        Put16(out, r + 14, long(goodsAt[i]));
        Put16(out, r + 16, long(nameAt[i]));
        for (size_t k = 0; k < s.goods.size(); ++k)
            Put16(out, goodsAt[i] + 2 * k, s.goods[k]);
        // The extra byte copies the closing zero for which the layout pass left room.
        std::memcpy(out.data() + nameAt[i], s.name.c_str(), s.name.size() + 1);
    }
    return true;
}

// Builds an index of four bytes a text, its number and its offset, followed by the zero-terminated
// texts in source order. For AB and C the index takes 8 bytes, the texts start at 8 and 11, and
// the table ends at 13.
bool BuildBookTable(const std::string& source, std::vector<uint8_t>& out, std::string* error) {
    std::vector<SLine> lines;
    if (!ParseLines(source, lines, error)) return false;
    std::vector<std::string> texts;
    for (const SLine& l : lines) {
        if (l.kind != "text") return Fail(error, l.number, "unknown kind " + l.kind);
        std::string t;
        // Quoted parts of one record are joined with nothing between them, so a long text can be
        // split over continued lines.
        for (const std::string& part : l.texts)
            t += part;
        texts.push_back(t);
    }
    if (texts.empty()) return Fail(error, 0, "no texts");
    size_t at = texts.size() * 4;
    out.assign(at, 0);
    for (size_t i = 0; i < texts.size(); ++i) {
        // Each start must fit its 16-bit field. As the first start equals the size of the index,
        // 16384 texts or more fail at once.
        if (at > 0xFFFF) return Fail(error, 0, "the texts pass 64 KB");
        Put16(out, i * 4, long(i));
        Put16(out, i * 4 + 2, long(at));
        out.insert(out.end(), texts[i].begin(), texts[i].end());
        out.push_back(0);
        at = out.size();
    }
    return true;
}

namespace {

uint16_t Argb4(int a, int r, int g, int b) {
    return uint16_t((a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | (b >> 4));
}

// The pictures LoadVisual and LoadVisualSplit put into the A1R5G5B5 picture textures.
uint16_t Argb1555(bool opaque, int r, int g, int b) {
    return uint16_t((opaque ? 0x8000 : 0) | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
}

// The area map of the region (768 x 512): sea, the land with the village's square and the road
// north to the field.
std::vector<uint16_t> AreaMapPicture() {
    const int w = 768, h = 512;
    std::vector<uint16_t> p(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int dx = x - 330, dy = y - 250;
            // An ellipse about (330, 250) with half axes of about 445 and 297 pixels. It runs past
            // all four edges of the picture, so the sea shows in the corners.
            const bool land = dx * dx / 9 + dy * dy / 4 < 22000;
            uint16_t c = land ? Argb1555(true, 96, 160, 80) : Argb1555(true, 48, 96, 176);
            // The road is five pixels wide and leans east as it goes north: its middle is x = 300
            // at y = 260 and x = 311 at y = 171.
            if (land && std::abs(x - 300 - (260 - y) / 8) < 3 && y > 170 && y < 262)
                c = Argb1555(true, 200, 176, 120); // the road
            // The square, 19 pixels a side about (300, 262), is painted after the road and covers
            // its southern end.
            if (std::abs(x - 300) < 10 && std::abs(y - 262) < 10) c = Argb1555(true, 176, 96, 64);
            p[size_t(y) * w + x] = c;
        }
    return p;
}

// The book's page (768 x 480; drawn at 40 left of the reader's window, 464 x 400 at (112, 40)
// from a script): parchment with a darker border round the window, the scene around it left
// to show through.
std::vector<uint16_t> BookPagePicture() {
    const int w = 768, h = 480, pageW = 544, pageH = 440;
    // The whole picture starts with alpha clear, and the loops fill just the 544 x 440 page in its
    // top left corner.
    std::vector<uint16_t> p(size_t(w) * h, Argb1555(false, 0, 0, 0));
    for (int y = 0; y < pageH; ++y)
        for (int x = 0; x < pageW; ++x) {
            const bool edge = x < 12 || x >= pageW - 12 || y < 4 || y >= pageH - 12;
            p[size_t(y) * w + x] =
                edge ? Argb1555(true, 120, 80, 48) : Argb1555(true, 232, 216, 176);
        }
    return p;
}

// The recipe book (512 x 512): two pages of cream paper with a brown cover around them.
std::vector<uint16_t> CookBookPicture() {
    const int side = 512;
    std::vector<uint16_t> p(size_t(side) * side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const bool cover = x < 16 || x >= side - 16 || y < 16 || y >= side - 16;
            const bool spine = x >= 250 && x < 262;
            // The cover is tested before the spine, so the 12-pixel spine in the middle stops at
            // the border above and below.
            p[size_t(y) * side + x] =
                cover ? Argb4(255, 112, 64, 32) : spine ? Argb4(255, 176, 144, 96)
                                                        : Argb4(255, 240, 228, 196);
        }
    return p;
}

// The dish pictures (128 x 128, pure red where transparent): 0 the frame laid over every dish,
// n > 0 a plate with the dish of recipe n in its own colour.
std::vector<uint8_t> DishPicture(int n) {
    constexpr int side = 128;
    constexpr uint32_t KEY = 0xFF0000;
    static const uint32_t kDish[] = {0xE0A020, 0x40A040, 0xC06040};
    std::vector<uint32_t> px(size_t(side) * side, KEY);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const int dx = x - 64, dy = y - 64, d2 = dx * dx + dy * dy;
            uint32_t& c = px[size_t(y) * side + x];
            if (n == 0)
                c = (x < 4 || y < 4 || x >= side - 4 || y >= side - 4) ? 0x805030 : KEY;
            else if (d2 < 30 * 30)
                c = kDish[size_t(n) % 3];
            else if (d2 < 52 * 52)
                c = 0xF8F8F0; // the plate
            else
                c = 0x604830;
        }
    return Bitmap24(side, side, px);
}

constexpr int COOK_PICTURE_INDEX = 240; // after the sound effects and the casino's pictures

// Adds the shop table, the drawn pictures and then one table for each book source. The first
// source that cannot be read or built ends the step with false, after a message that names the
// file.
bool SampleTown(const SampleContext& ctx) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(ctx.sourceDir) / "town";
    std::string text, err;
    std::vector<uint8_t> img;
    if (!ReadFile((dir / "shops.txt").string(), text) || !BuildShopTable(text, img, &err)) {
        std::fprintf(stderr, "kt4tool sample: town/shops.txt: %s\n", err.c_str());
        return false;
    }
    ArchiveMember m;
    m.name = "T_SHOP._DT";
    m.data = img;
    m.store = MemberStore::Bytes;
    AddSampleArchiveMember(FileIdArchive(SHOP_TABLE_ID), FileIdIndex(SHOP_TABLE_ID), m);
    AddSampleArchiveMember(FileIdArchive(AREA_MAP_PICTURE_ID), FileIdIndex(AREA_MAP_PICTURE_ID),
                           PictureMember16("AREAMAP._CH", AreaMapPicture()));
    AddSampleArchiveMember(FileIdArchive(BOOK_PAGE_PICTURE), FileIdIndex(BOOK_PAGE_PICTURE),
                           PictureMember16("BOOKPAGE._CH", BookPagePicture()));
    AddSampleArchiveMember(FileIdArchive(COOK_BOOK_PICTURE), FileIdIndex(COOK_BOOK_PICTURE),
                           PictureMember16("COOKBOOK._CH", CookBookPicture()));
    // the frame and the sample recipes' dishes, found by name after the sound effects
    for (int n = 0; n <= 2; ++n) {
        ArchiveMember d;
        char member[16];
        std::snprintf(member, sizeof member, "COOK%02d._DS", n);
        d.name = member;
        d.data = DishPicture(n);
        AddSampleArchiveMember(COOK_ARCHIVE, COOK_PICTURE_INDEX + n, d);
    }
    // books: book_XXXXXX.txt, the file id in hex
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        // rfind with position 0 tests the start of the name alone, so other files in the folder,
        // shops.txt among them, are passed over.
        if (name.rfind("book_", 0) != 0 || e.path().extension() != ".txt") continue;
        // Parsing stops at the dot: book_240030.txt gives 0x240030. The place in the archive comes
        // from this id, so the unspecified order of the directory listing does not matter.
        const unsigned long id = std::strtoul(name.c_str() + 5, nullptr, 16);
        if (!ReadFile(e.path().string(), text) || !BuildBookTable(text, img, &err)) {
            std::fprintf(stderr, "kt4tool sample: town/%s: %s\n", name.c_str(), err.c_str());
            return false;
        }
        ArchiveMember b;
        char member[16];
        // The member name carries the low 16 bits of the id, so 0x240030 becomes BK0030._DT.
        std::snprintf(member, sizeof member, "BK%04lX._DT", id & 0xFFFF);
        b.name = member;
        b.data = img;
        b.store = MemberStore::Bytes;
        AddSampleArchiveMember(FileIdArchive(id), FileIdIndex(id), b);
    }
    return true;
}

// Returns 2 for wrong usage, 1 when reading, building or writing fails, and 0 on success. argc is
// 3 because argv[0] is the command name.
int CmdShops(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kt4tool shops <shops.txt> <out>\n");
        return 2;
    }
    std::string text, err;
    std::vector<uint8_t> img;
    if (!ReadFile(argv[1], text) || !BuildShopTable(text, img, &err)) {
        std::fprintf(stderr, "kt4tool shops: %s\n", err.c_str());
        return 1;
    }
    if (!WriteHostFile(std::string(argv[2]), img)) {
        std::fprintf(stderr, "kt4tool shops: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}

} // namespace

KT4TOOL_COMMAND("shops", "<shops.txt> <out>   the shop table from its source", CmdShops);
// Registration happens during static initialisation; 510 places this step after those with lower
// numbers, such as the title pictures at 41.
KT4TOOL_SAMPLE_STEP("town", 510, SampleTown);
