// The sample game as the build wrote it: every scenario file of the archives is walked, and every
// member it names (its map's model with the model's textures, the octrees and colour map, chip
// and pattern files, the minimap picture, the effect it loads, the music, the functions it
// calls, the maps its areas lead to, the party members it adds, the items and battles it
// gives) must be present in the sample archives. A missing member is this test's failure, not a
// black screen in the game.
#include "core/archive.h"
#include "core/bgm.h"
#include "core/data_tables.h"
#include "core/text_table.h"
#include "core/work_area.h"
#include "field/colour_map.h"
#include "field/map_cache.h"
#include "render/effect_data.h"
#include "render/obj_file.h"
#include "script/scenario.h"
#include "tools/scenario_asm.h"
#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kScenarioArchive = 0x21;
constexpr int kChipArchive = 0x18, kPatternArchive = 0x19;

class SampleMembers : public ::testing::Test {
  protected:
    std::vector<BYTE> header = std::vector<BYTE>(LIB_HEADER_AREA_SIZE);
    std::vector<BYTE> temp = std::vector<BYTE>(LIB_TEMP_BUFF_SIZE);
    std::vector<BYTE> tables = std::vector<BYTE>(TEXT_TABLE_SIZE);
    BYTE* savedTables = nullptr;

    void SetUp() override {
        ReleaseArchives();
        SetArchiveWorkAreas(header.data(), temp.data(), LIB_TEMP_BUFF_SIZE);
        std::string folder = std::string(KT4_BIN_DIR) + "/game/";
        std::replace(folder.begin(), folder.end(), '/', '\\');
        SetArchiveFolder(folder.c_str());
        LoadArchiveDirs();
        savedTables = g_pTextTable;
        g_pTextTable = tables.data();
        ASSERT_TRUE(LoadTextTable());
    }
    void TearDown() override {
        ReleaseTextTables();
        g_pTextTable = savedTables;
        ReleaseArchives();
    }

    // The unpacked bytes of a member (empty when it is missing, empty or does not unpack).
    static std::vector<uint8_t> Member(FILE_ID id) {
        std::vector<uint8_t> out(4 << 20);
        const DWORD n = LoadDataBZ(out.data(), id, DWORD(out.size()));
        out.resize(n);
        return out;
    }
    static std::vector<uint8_t> Member(int archive, const std::string& name) {
        const int index = FindDataName(archive, name.c_str());
        return index < 0 ? std::vector<uint8_t>{} : Member(MakeFileId(archive, index));
    }
};

std::string Upper(std::string s) {
    for (char& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string Hex(FILE_ID id) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%06x", unsigned(id));
    return b;
}

// "village.x" -> "VILLAGE"
std::string Base(const char* model) {
    std::string s = model;
    const size_t dot = s.find('.');
    return Upper(dot == std::string::npos ? s : s.substr(0, dot));
}

void CollectTextures(const CObjFrame& f, std::set<std::string>* out, int depth = 0) {
    if (depth > 64) return;
    for (const CObjMaterial& m : f.materials)
        for (const SObjLayer& l : m.layer) {
            const std::string name = l.szTexture;
            if (name.size() <= 4 || !strcasecmp(name.c_str(), "atari.bmp") ||
                !strcasecmp(name.c_str(), "screen.bmp") || !strcasecmp(name.c_str(), "null.bmp"))
                continue;
            out->insert(Upper(name.substr(0, name.find('.'))));
        }
    for (const CObjFrame& c : f.children)
        CollectTextures(c, out, depth + 1);
}

// Operand words of a disassembled line after its operation name.
std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string s; in >> s;)
        w.push_back(s);
    return w;
}

long Num(const std::string& s) {
    return std::strtol(s.c_str(), nullptr, 0);
}

uint32_t HexWord(const std::string& hex, size_t at) { // little-endian 32 bits at byte `at`
    uint32_t v = 0;
    for (int k = 3; k >= 0; --k)
        v = v << 8 | uint32_t(std::stoul(hex.substr((at + k) * 2, 2), nullptr, 16));
    return v;
}

} // namespace

TEST_F(SampleMembers, EveryMemberTheScenariosNameIsInTheArchives) {
    int scenarios = 0;
    std::set<std::string> maps;
    for (int index = 0; index < 0x400; ++index) {
        const FILE_ID id = MakeFileId(kScenarioArchive, index);
        const std::vector<uint8_t> file = Member(id);
        if (file.size() < sizeof(SScpHeader)) continue;
        ++scenarios;
        const std::string what = "scenario " + Hex(id);
        SScpHeader h;
        std::memcpy(&h, file.data(), sizeof h);
        std::string text, error;
        ASSERT_TRUE(DisassembleScenario(file, text, &error, false)) << what << ": " << error;

        // The map: model, its textures, octrees, colour map and area file.
        char folder[sizeof h.szMapFolder + 1] = {}, model[sizeof h.szMapModel + 1] = {};
        std::memcpy(folder, h.szMapFolder, sizeof h.szMapFolder);
        std::memcpy(model, h.szMapModel, sizeof h.szMapModel);
        const std::string map = Base(model);
        maps.insert(map);
        const std::vector<uint8_t> x3 = Member(MAP_MODEL_ARCHIVE, map + "._X3");
        ASSERT_FALSE(x3.empty()) << what << ": map model " << map << "._X3";
        CObjFile obj;
        ASSERT_TRUE(obj.Create(nullptr, x3.data(), x3.size(), model, true)) << map;
        std::set<std::string> textures;
        CollectTextures(obj.root, &textures);
        EXPECT_FALSE(textures.empty()) << map << " draws nothing";
        for (const std::string& t : textures)
            EXPECT_FALSE(Member(MODEL_TEXTURE_ARCHIVE, t + "._DS").empty())
                << map << ": texture " << t;
        for (const auto& [archive, ext] : {std::pair{MAP_MOVE_ARCHIVE, "._CT"},
                                           {MAP_SHADOW_ARCHIVE, "._HD"},
                                           {MAP_SCROLL_ARCHIVE, "._CL"},
                                           {COLORMAP_ARCHIVE, "._LM"}})
            EXPECT_FALSE(Member(archive, map + ext).empty()) << what << ": " << map << ext;
        EXPECT_FALSE(Member(ENT_ARCHIVE, map + "._EN").empty()) << what << ": areas of " << map;

        // Music: the track of the scenario's number, as a file of the game folder.
        if (h.wBgm) {
            DWORD bytes = 0;
            const BYTE* table = GetTextTable(TBL_BGMTBL, &bytes);
            std::string name;
            for (DWORD at = 0; table && at + sizeof(SBgmRecord) <= bytes;
                 at += sizeof(SBgmRecord)) {
                SBgmRecord r;
                std::memcpy(&r, table + at, sizeof r);
                if (r.no == 0) break;
                if (r.no == h.wBgm) name.assign(r.name, strnlen(r.name, sizeof r.name));
            }
            ASSERT_FALSE(name.empty()) << what << ": music " << h.wBgm;
            const std::string track = std::string(KT4_BIN_DIR) + "/game/BGM/" + name;
            EXPECT_TRUE(std::filesystem::exists(track + ".ogg") ||
                        std::filesystem::exists(track + ".WAV"))
                << what << ": " << track;
        }

        // Chips and patterns of the header, and the people's and symbols' chip numbers.
        for (int k = 0; k < h.wChipCount; ++k) {
            FILE_ID chip, pat;
            std::memcpy(&chip, file.data() + h.wChipOffset + 4 * k, 4);
            std::memcpy(&pat, file.data() + h.wPatOffset + 4 * k, 4);
            EXPECT_EQ(FileIdArchive(chip), kChipArchive) << what;
            EXPECT_EQ(FileIdArchive(pat), kPatternArchive) << what;
            EXPECT_FALSE(Member(chip).empty()) << what << ": chip " << Hex(chip);
            EXPECT_FALSE(Member(pat).empty()) << what << ": pattern " << Hex(pat);
        }
        EXPECT_EQ(h.wChipCount, h.wPatCount) << what;

        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            const std::vector<std::string> w = Words(line);
            if (w.empty()) continue;
            auto after = [&](const char* key) -> long {
                const auto at = std::find(w.begin(), w.end(), key);
                return at == w.end() || at + 1 == w.end() ? -1 : Num(*(at + 1));
            };
            // A function named by (script, function): this file's, within its table.
            auto function = [&](const char* key) {
                const auto at = std::find(w.begin(), w.end(), key);
                if (at == w.end() || at + 1 == w.end() || *(at + 1) == "none") return;
                ASSERT_NE(at + 2, w.end()) << line;
                EXPECT_EQ(Num(*(at + 1)), 0) << what << ": " << line;
                EXPECT_LT(Num(*(at + 2)), long(h.wFunctionCount)) << what << ": " << line;
            };
            if (w[0] == "npc" || w[0] == "monster") {
                EXPECT_LT(after("chip"), long(h.wChipCount)) << what << ": " << line;
                function("init");
                function("talk");
                if (w[0] == "monster") {
                    EXPECT_NE(GetBtlSetInfo(int(after("battle"))), nullptr) << what << ": " << line;
                }
            } else if (w[0] == "entry") {
                function("init");
                function("reinit");
            } else if (w[0] == "area" || w[0] == "trigger") {
                function("call");
            } else if (w[0] == "call_func") {
                EXPECT_EQ(Num(w[1]), 0) << what << ": " << line;
                EXPECT_LT(Num(w[2]), long(h.wFunctionCount)) << what << ": " << line;
            } else if (w[0] == "load_effect") {
                std::string name = w[2].substr(1, w[2].size() - 2);
                EXPECT_FALSE(Member(EFFECT_ARCHIVE, Upper(name) + "._EF").empty())
                    << what << ": " << line;
            } else if (w[0] == "item_add") {
                const SItemData* item = GetItemData(int(Num(w[1])));
                EXPECT_TRUE(item && item->maxCount > 0) << what << ": " << line;
            } else if (w[0] == "party_add") {
                const SNameData* who = GetNameData(int(Num(w[1])), 0);
                ASSERT_NE(who, nullptr) << what << ": " << line;
                for (int k = 0; k < 2; ++k) {
                    EXPECT_FALSE(Member(who->chipFile[k]).empty()) << what << ": " << line;
                    EXPECT_FALSE(Member(who->patFile[k]).empty()) << what << ": " << line;
                }
            } else if (w[0] == "bytes" && w[1].rfind("1602", 0) == 0 && w[1].size() >= 36) {
                // The minimap operation, mode 2: scale, origin x and z, then the picture.
                const FILE_ID picture = HexWord(w[1], 14);
                EXPECT_FALSE(Member(picture).empty()) << what << ": minimap " << Hex(picture);
            }
        }
    }
    EXPECT_GE(scenarios, 3) << "the village (twice) and the field";
    EXPECT_TRUE(maps.count("VILLAGE") && maps.count("FIELD"));

    // The areas lead to scenarios that are there.
    for (const std::string& map : maps) {
        const std::vector<uint8_t> ent = Member(ENT_ARCHIVE, map + "._EN");
        std::string text, error;
        ASSERT_TRUE(DisassembleScenario(ent, text, &error, false)) << map << ": " << error;
        std::istringstream lines(text);
        int areas = 0;
        for (std::string line; std::getline(lines, line);) {
            const std::vector<std::string> w = Words(line);
            const auto at = std::find(w.begin(), w.end(), "target");
            if (w.empty() || w[0] != "area" || at == w.end() || at + 1 == w.end()) continue;
            ++areas;
            const FILE_ID target = FILE_ID(Num(*(at + 1)));
            EXPECT_EQ(FileIdArchive(target), kScenarioArchive) << map << ": " << line;
            EXPECT_GE(Member(target).size(), sizeof(SScpHeader)) << map << ": " << line;
        }
        EXPECT_GT(areas, 0) << map;
    }

    // The leader of a new game (name record 30) has his chips too.
    const SNameData* leader = GetNameData(30, 0);
    ASSERT_NE(leader, nullptr);
    EXPECT_FALSE(Member(leader->chipFile[0]).empty());
    EXPECT_FALSE(Member(leader->patFile[0]).empty());
}

// The pictures the minigames and town screens load by name, and the region map by its fixed id:
// writers that put members at one place lose one of them (the cooking pictures once took the
// casino's cards, table and digits).
TEST_F(SampleMembers, TheMinigameAndTownPicturesAreAllThere) {
    constexpr int kPictures = 0x3a;
    for (const char* name :
         {"M02_0001._DS", "M02_0002._DS", "M02_0003._DS", "M02_0004._DS", "M04_0001._DS",
          "M01_0001._DS", "M00_0000._DS", "M00_0005._DS", "M03_0000._DS", "COOK00._DS",
          "COOK01._DS", "COOK02._DS", "FISH00._DS", "FISH25._DS"})
        EXPECT_FALSE(Member(kPictures, name).empty()) << name;
    EXPECT_FALSE(Member(0x240021).empty()) << "the region map";
    EXPECT_EQ(FindDataName(0x24, "AREAMAP._CH"), 0x21);
    EXPECT_GE(FindDataName(0x24, "PN_FIELD._CH"), 0) << "the field's place-name picture";
}
