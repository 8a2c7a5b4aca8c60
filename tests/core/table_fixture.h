// The text tables of the sample set for tests: built from sample/tables with the table writer
// (once per process), some tables optionally from other sources, and loaded through
// LoadTextTableFrom into a texttable area of the fixture's own.
#pragma once
#include "core/data_tables.h"
#include "core/game_state.h"
#include "core/work_area.h"
#include "tools/table_writer.h"
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

class SampleTables {
  public:
    using Sources = std::map<int, std::string>;

    // Builds the sample tables with the given sources in place of some; false (and why) when a
    // source does not build or the tables do not load.
    static bool Load(const Sources& replace = {}, std::string* why = nullptr) {
        std::vector<std::vector<uint8_t>>& imgs = Current();
        if (Base().empty()) {
            std::string err;
            if (!BuildTextTables(std::string(KT4_SOURCE_DIR) + "/sample/tables", Base(), &err)) {
                if (why) *why = err;
                return false;
            }
        }
        imgs = Base();
        for (const auto& [table, text] : replace)
            if (!BuildTextTable(table, text, imgs[table], why)) return false;
        return LoadImages();
    }
    // Loads the current images as they stand (tests may have changed their bytes).
    static bool LoadImages() {
        if (!s_saved) {
            s_saved = true;
            s_savedArea = g_pTextTable;
        }
        Area().assign(TEXT_TABLE_SIZE, 0);
        g_pTextTable = Area().data();
        return LoadTextTableFrom(FromMemory);
    }
    static void Unload() {
        ReleaseTextTables();
        if (s_saved) g_pTextTable = s_savedArea;
        s_saved = false;
    }
    // The images the last Load used, by table.
    static std::vector<std::vector<uint8_t>>& Current() {
        static std::vector<std::vector<uint8_t>> v;
        return v;
    }
    static std::vector<uint8_t>& Area() {
        static std::vector<uint8_t> v;
        return v;
    }

  private:
    static std::vector<std::vector<uint8_t>>& Base() {
        static std::vector<std::vector<uint8_t>> v;
        return v;
    }
    static bool FromMemory(BYTE** cursor, FILE_ID id, const BYTE* end) {
        for (int t = 0; t < TEXT_TABLE_COUNT; ++t) {
            if (g_TextTableInfo[t].fileId != id) continue;
            const std::vector<uint8_t>& img = Current()[t];
            if (img.size() > static_cast<size_t>(end - *cursor)) return false;
            if (!img.empty()) std::memcpy(*cursor, img.data(), img.size());
            *cursor += img.size();
            return true;
        }
        return false;
    }
    static inline bool s_saved = false;
    static inline BYTE* s_savedArea = nullptr;
};

// A clean game state with the sample tables loaded.
class TablesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        InitGameStateBlocks();
        std::string why;
        ASSERT_TRUE(SampleTables::Load({}, &why)) << why;
    }
    void TearDown() override {
        SampleTables::Unload();
        ReleaseGameStateBlocks();
    }
};
