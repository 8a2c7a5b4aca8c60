// The fish record book: its rows (caught fish by their items' order byte, question marks for
// the rest), the detail page's texts from a fish record, and leaving it.
#include "core/table_fixture.h"
#include "core/input.h"
#include "minigame/fish_book.h"
#include "minigame/fishing.h"
#include "ui/window.h"
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Runs the record book's row builder, detail page and step function on the sample tables, with
// fish records written into g_GameState either through SetFishRecord or field by field.
// BuildFishBookRows fills the three arrays below in parallel, so one index gives a row's fish,
// text and enabled state. MakeFishDetail reads the same records for a single fish. The window
// table must be set up before a test opens the book, and the windows are closed before the base
// fixture is torn down.
class FishBook : public TablesTest {
  protected:
    void SetUp() override {
        TablesTest::SetUp();
        InitWindowTable();
    }
    void TearDown() override {
        CloseAllWindows();
        TablesTest::TearDown();
    }
    int16_t fish[FISH_BOOK_ROWS];
    char text[FISH_BOOK_ROWS][64];
    int enable[FISH_BOOK_ROWS];
};

// Marks a bait as used in the record's bit field, keeping the bits already set. Bait 985 is bit
// 35: byte 4, mask 8. A bait below FISH_BAIT_FIRST would give a negative index.
void SetBait(SFishRecord& r, int bait) {
    const int bit = bait - FISH_BAIT_FIRST;
    r.abyPlaces[bit / 8] |= BYTE(1u << (bit % 8));
}

} // namespace

TEST_F(FishBook, NothingCaughtShowsQuestionMarksOnly) {
    EXPECT_EQ(BuildFishBookRows(fish, text, enable), 0);
    for (int i = 0; i < FISH_BOOK_ROWS; ++i) {
        EXPECT_STREQ(text[i], " ？？？？？？？？？") << i;
        EXPECT_EQ(enable[i], 0);
        EXPECT_EQ(fish[i], -1);
    }
    SFishDetail d;
    MakeFishDetail(0, &d);
    EXPECT_FALSE(d.caught);
    EXPECT_STREQ(d.name, "");
}

TEST_F(FishBook, CaughtFishSortByTheirItemsOrderByte) {
    SetFishRecord(0, 150, 35, 1, true);
    SetFishRecord(1, 120, 35, 1, true);
    SetFishRecord(25, 900, 39, 1, true);
    g_GameState.fish[27].abyCount[1] = 3; // records past 25 are not in the book
    EXPECT_EQ(BuildFishBookRows(fish, text, enable), 3);
    // Recorded as 0, 1, 25 and expected as 25, 1, 0, so rows left in record order fail.
    const struct {
        int fish;
        const char* row;
    } want[] = {{25, " ヌシ"}, {1, " フナ"}, {0, " ヤマメ"}}; // order bytes 1, 2, 3
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(fish[i], want[i].fish) << i;
        EXPECT_STREQ(text[i], want[i].row) << i;
        EXPECT_EQ(enable[i], 1);
    }
    EXPECT_EQ(enable[3], 0);
    EXPECT_EQ(fish[3], -1);
}

TEST_F(FishBook, TheDetailPageShowsTheRecord) {
    SFishRecord& r = g_GameState.fish[2];
    r.wLargest = 612;
    for (int spot = 0; spot < 50; ++spot)
        r.abyCount[spot] = 255; // every counter full: 50 x 255
    // Six of these tags name spot 1, one more than the page shows, so the count of five below also
    // checks the limit.
    const BYTE tags[16] = {1, 0, 60, 1, 1, 1, 1, 1};
    std::memcpy(r.abyTags, tags, sizeof tags);
    for (int bait : {950, 951, 952, 975, 985, 986, 989})
        SetBait(r, bait);
    SFishDetail d;
    MakeFishDetail(2, &d);
    ASSERT_TRUE(d.caught);
    EXPECT_STREQ(d.name, "コイ");
    EXPECT_STREQ(d.text, "大きく育つ池の魚。");
    EXPECT_STREQ(d.best, "612");
    EXPECT_STREQ(d.count, "12750");
    EXPECT_EQ(GetFishCatchCount(2), 12750);
    // in bait number order, three to a line, 989 shown as well
    auto cell = [](const char* name) {
        // The width counts bytes, not characters: a three-character name takes 6 bytes in the
        // game's encoding and gets 5 spaces before it. With the closing space a cell is 12 bytes.
        char c[40];
        std::snprintf(c, sizeof c, "%11s ", name);
        return std::string(c);
    };
    // A break stands between lines only; the seventh cell has none after it.
    const std::string baits = cell("ヤマメ") + cell("フナ") + cell("コイ") + "\n" + cell("ヌシ") +
                              cell("ミミズ") + cell("練り餌") + "\n" + cell("金の疑似餌");
    EXPECT_EQ(std::string(d.baits), baits);
    // the five latest places, spot 0 and spots past the 50 left out
    EXPECT_EQ(d.nPlaces, 5);
    char place[48];
    std::snprintf(place, sizeof place, "%34s ", "ロベルタ村");
    for (int i = 0; i < d.nPlaces; ++i)
        EXPECT_STREQ(d.places[i], place) << i;
}

TEST_F(FishBook, AtMostNineBaits) {
    SFishRecord& r = g_GameState.fish[0];
    r.abyCount[1] = 1;
    for (int bait = 950; bait <= 989; ++bait)
        SetBait(r, bait);
    SFishDetail d;
    MakeFishDetail(0, &d);
    // baits 950 to 958 (those without a name as blank cells): 9 cells of 12 bytes, two breaks
    const std::string b(d.baits);
    EXPECT_EQ(b.size(), 9u * 12 + 2);
    // Three cells fill bytes 0 to 35; the second break follows 36 more bytes, at 36 + 1 + 36 = 73.
    EXPECT_EQ(b[36], '\n');
    EXPECT_EQ(b[73], '\n');
    EXPECT_EQ(b.find("ヌシ"), std::string::npos) << "bait 975 is the 26th";
    EXPECT_EQ(b.find("金の疑似餌"), std::string::npos);
}

TEST_F(FishBook, CancelClearsTheSelectionAndLeavesOnTheNextFrame) {
    g_FishBook.x = 155, g_FishBook.y = 48;
    SetFishRecord(0, 150, 35, 1, true);
    OpenFishBook();
    EXPECT_EQ(g_FishBook.anRowFish[0], 0);
    // Sets the list's flags by hand, so that it takes input at once instead of after its opening
    // glide.
    g_FishBookList.m_wFlags = CWND_OPEN | CWND_NOGREY;
    g_dwButtonTrig = 0;
    EXPECT_EQ(FishBookStep(), 0);
    g_dwButtonTrig = BTN_CANCEL;
    EXPECT_EQ(FishBookStep(), 0);
    // The cancelling step still returns 0 and only clears the selection; the step after it,
    // without any button, reports the end.
    EXPECT_EQ(g_FishBook.nSelection, -1);
    g_dwButtonTrig = 0;
    EXPECT_EQ(FishBookStep(), 1);
    CloseFishBook();
}

TEST_F(FishBook, LongNamesAreCutAtAWholeCharacter) {
    std::ifstream f(std::string(KT4_SOURCE_DIR) + "/sample/tables/item2.txt");
    std::stringstream ss;
    ss << f.rdbuf();
    std::string src = ss.str();
    std::string longName;
    for (int i = 0; i < 40; ++i)
        longName += reinterpret_cast<const char*>(u8"魚"); // the source is UTF-8; 80 bytes in game
    // The table file is read as raw UTF-8, so the search text must be UTF-8 too. The cast is
    // needed where u8 literals have type char8_t, as in C++20.
    const std::string from = reinterpret_cast<const char*>(u8"item id=950 name=\"ヤマメ\"");
    ASSERT_NE(src.find(from), std::string::npos);
    src.replace(src.find(from), from.size(), "item id=950 name=\"" + longName + "\"");
    std::string why;
    ASSERT_TRUE(SampleTables::Load({{TBL_ITEM2, src}}, &why)) << why;
    SetFishRecord(0, 150, 35, 1, true);
    BuildFishBookRows(fish, text, enable);
    SFishDetail d;
    MakeFishDetail(0, &d);
    // 1 + 31 x 2 = 63 bytes, which with the terminator fill the 64 of a row.
    EXPECT_EQ(std::strlen(text[0]), 63u) << "a space and 31 characters";
    EXPECT_EQ(std::strlen(d.name), 62u) << "31 characters, none split";
}
