// The town-name window: its size with and without a kind label, the widening for a long label,
// the hold and the fade away, and a town without a record.
#include "../core/table_fixture.h"
#include "core/text_table.h"
#include "ui/town_name.h"
#include "window_fixture.h"
#include <cstring>
#include <vector>

namespace {

// A TOWN table: a count, an offset per town, then the names, each followed by its kind byte.
struct TownNames : WindowTest {
    std::vector<BYTE> table;
    void SetUp() override {
        WindowTest::SetUp();
        const struct {
            const char* name;
            BYTE kind;
        } towns[] = {{"Hamlet", 0}, {"AB", 4}, {"", 1}};
        const int n = 3;
        table.assign(2 + 2 * n, 0);
        table[0] = n;
        for (int i = 0; i < n; ++i) {
            const size_t at = table.size();
            table[2 + 2 * i] = BYTE(at), table[3 + 2 * i] = BYTE(at >> 8);
            table.insert(table.end(), towns[i].name, towns[i].name + std::strlen(towns[i].name));
            table.push_back(0);
            table.push_back(towns[i].kind);
        }
        ASSERT_TRUE(SampleTables::Load());
        SampleTables::Current()[TBL_TOWN] = table;
        ASSERT_TRUE(SampleTables::LoadImages());
    }
    void TearDown() override {
        CloseTownNameWindow();
        SampleTables::Unload();
        WindowTest::TearDown();
    }
};

TEST_F(TownNames, KindLabelMakesTheWindowTallerAndWider) {
    CTownNameWindow& w = g_TownNameWindow;
    ASSERT_TRUE(w.Open(0)); // kind 0: one line, 4 pixels more than the line
    EXPECT_EQ(w.m_nTextHeight, w.m_nLineHeight + 4);
    EXPECT_EQ(w.m_nWidthChars, 6 + 2);
    EXPECT_EQ(int(w.m_fX), (640 - w.m_nWidth) / 2);
    EXPECT_EQ(int(w.m_fY), 58);
    const int plainHeight = w.m_nHeight;
    ASSERT_TRUE(w.Open(1)); // "AB" under "遊撃士協会" (10 bytes): 6 x 10 / 8 = 7 characters
    EXPECT_EQ(w.m_nWidthChars, 7 + 2);
    EXPECT_EQ(w.m_nTextHeight, w.m_nLineHeight + 12);
    EXPECT_EQ(w.m_nHeight, plainHeight + 6);
    EXPECT_TRUE(IsTownNameWindowOpen(1));
    EXPECT_FALSE(IsTownNameWindowOpen(0));
}

TEST_F(TownNames, EmptyOrMissingTownsShowNothing) {
    EXPECT_FALSE(g_TownNameWindow.Open(2)); // an empty name
    EXPECT_FALSE(g_TownNameWindow.Open(3)); // past the table
    EXPECT_FALSE(g_TownNameWindow.Open(-1));
    EXPECT_EQ(Slot(&g_TownNameWindow), -1);
}

TEST_F(TownNames, FadesInHoldsAndFadesAwayByItself) {
    CTownNameWindow& w = g_TownNameWindow;
    ASSERT_TRUE(w.Open(0));
    ASSERT_GE(Slot(&w), 0);
    // 16 ms frames at speed 2: 255 after 8 frames, 1.5 s held, then 8 frames out.
    int open = -1, closing = -1, closed = -1;
    for (int n = 1; n <= 200 && closed < 0; ++n) {
        w.Update();
        if (open < 0 && (w.m_wFlags & CWND_OPEN)) open = n;
        if (closing < 0 && (w.m_wFlags & CWND_CLOSING)) closing = n;
        if (w.m_wFlags & CWND_CLOSED) closed = n;
        if (n == 4) {
            EXPECT_EQ(w.m_dwColor >> 24, 128u);
        }
    }
    EXPECT_EQ(open, 8);
    EXPECT_EQ(closing - open, 94); // 3000 / (16 x 2) frames, rounded up
    EXPECT_EQ(closed - closing, 8);
    EXPECT_EQ(w.m_wFlags, CWND_CLOSED);
}

} // namespace
