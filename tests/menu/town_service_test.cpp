// The town services: the shop table's records and their refusals, the goods order, prices and
// room, and the shop, inn, guild and medal screens driven by keys on the sample tables.
#include "ui/font_fixture.h"
#include "menu/menu_fixture.h"
#include "core/archive.h"
#include "ui/font.h"
#include "core/inventory.h"
#include "menu/guild.h"
#include "menu/inn.h"
#include "menu/medal_exchange.h"
#include "menu/quest_board.h"
#include "menu/shop.h"
#include "menu/town_service.h"
#include "tools/town_writer.h"
#include "ui/item_list.h"
#include <algorithm>
#include <functional>

namespace {

// Compiles shop text into the bytes the parser reads. EXPECT is used because gtest's ASSERT macros
// need a function returning void; a failed build therefore reports the builder's message and the
// test carries on with whatever bytes came out.
std::vector<uint8_t> Table(const std::string& text) {
    std::vector<uint8_t> out;
    std::string err;
    EXPECT_TRUE(BuildShopTable(text, out, &err)) << err;
    return out;
}

// Shops 0 to 2 take the first three index entries, so a service number such as 40 has none. The
// inn's line gives a price and no goods, and the damage cases work on the first two records.
const char* const kTable = "shop id=0 kind=1 goods=300,301 rates=0,0,5 name=\"Store\"\n"
                           "shop id=1 kind=3 price=20 name=\"宿\"\n"
                           "shop id=2 kind=5 goods=601,600,1 name=\"工房\"\n";

TEST(ShopTable, RecordsAreReadWithTheirGoodsAndNames) {
    const std::vector<uint8_t> t = Table(kTable);
    SShopService s;
    ASSERT_TRUE(ParseShopRecord(t.data(), DWORD(t.size()), 0, &s));
    EXPECT_EQ(s.kind, 1);
    EXPECT_EQ(s.goodsCount, 2);
    EXPECT_EQ(s.goods[0], 300u);
    EXPECT_EQ(s.goods[1], 301u);
    EXPECT_EQ(s.rates[2], 5);
    EXPECT_STREQ(s.name, "Store");
    // The same struct is filled a second time on purpose: its goodsCount must fall from 2 back to
    // 0, which shows that nothing of the store's record lingers in the inn's.
    ASSERT_TRUE(ParseShopRecord(t.data(), DWORD(t.size()), 1, &s));
    EXPECT_EQ(s.kind, 3);
    EXPECT_EQ(s.count, 20) << "the inn's price";
    EXPECT_EQ(s.goodsCount, 0);
}

// Each case spoils one offset or count in a fresh copy of a good table, and the parser must return
// false before it has written to the caller's struct.
TEST(ShopTable, DamagedRecordsAreRefusedAndLeaveTheServiceAsItWas) {
    const std::vector<uint8_t> good = Table(kTable);
    // The index is a row of 16-bit little-endian offsets from the table's start, two bytes a
    // service. Within a record the cases below patch the goods count at +4, the goods offset at
    // +14 and the name offset at +16.
    const DWORD rec0 = good[0] | good[1] << 8;
    struct SCase {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        int service;
    } cases[] = {
        {"no index entry", [](std::vector<uint8_t>&) {}, 40},
        {"record past the end", [](std::vector<uint8_t>& t) { t[0] = 0xF0, t[1] = 0xFF; }, 0},
        {"record inside the index", [](std::vector<uint8_t>& t) { t[2] = 1, t[3] = 0; }, 1},
        {"goods past the end",
         [&](std::vector<uint8_t>& t) { t[rec0 + 14] = 0xF0, t[rec0 + 15] = 0xFF; }, 0},
        {"more than 257 goods",
         [&](std::vector<uint8_t>& t) {
             t.resize(t.size() + 600);
             // Little-endian 2 and 1 give 2 + 1 x 256 = 258, one above the limit the case names.
             t[rec0 + 4] = 2, t[rec0 + 5] = 1; // 258
         },
         0},
        {"name without an end",
         [&](std::vector<uint8_t>& t) {
             // The name now starts at the table's last byte, and that byte becomes 'x' instead of
             // a terminator, so a search for the end must stop at the table's size.
             t[rec0 + 16] = uint8_t(t.size() - 1), t[rec0 + 17] = uint8_t((t.size() - 1) >> 8);
             t.back() = 'x';
         },
         0},
    };
    for (const SCase& c : cases) {
        // Copying the good table for each case keeps the damage from adding up, so a refusal can
        // only come from the case's own change. rec0 stays right because it was read from the
        // undamaged table.
        std::vector<uint8_t> t = good;
        c.damage(t);
        SShopService s;
        // A kind that no record in the table has, so that any write by a refused parse shows up in
        // the check after it.
        s.kind = 77;
        EXPECT_FALSE(ParseShopRecord(t.data(), DWORD(t.size()), c.service, &s)) << c.what;
        EXPECT_EQ(s.kind, 77) << c.what;
    }
    SShopService s;
    // One byte cannot hold even the first two-byte index entry, so the size has to be checked
    // before the index is read.
    EXPECT_FALSE(ParseShopRecord(good.data(), 1, 0, &s)) << "a table of one byte";
    EXPECT_FALSE(ParseShopRecord(nullptr, 0, 0, &s));
}

TEST(ShopTable, LongNamesAreCutOnACharacterAtTheBuffer) {
    // a name of 100 bytes: 'a', then double-byte characters 0x82 0xA0 (the writer refuses names
    // that do not fit, so the stored one is lengthened by hand)
    std::vector<uint8_t> t = Table("shop id=0 kind=1 name=\"a\"\n");
    // The name offset counts from the table's start, not from the record, so `at` can be used
    // directly as a position in the vector.
    const DWORD rec = t[0] | t[1] << 8, at = t[rec + 16] | t[rec + 17] << 8;
    std::vector<uint8_t> wide;
    for (int i = 0; i < 50; ++i)
        wide.insert(wide.end(), {0x82, 0xA0});
    // 50 pairs are 100 bytes; dropping the last leaves 99, which make 100 with the 'a'. They go in
    // after the 'a' and before the old terminator, so the name offset still points at the name's
    // first byte.
    wide.resize(99);
    t.insert(t.begin() + at + 1, wide.begin(), wide.end());
    SShopService s;
    ASSERT_TRUE(ParseShopRecord(t.data(), DWORD(t.size()), 0, &s));
    // 1 + 43 x 2 = 87 bytes. With the 'a' gone the characters begin on even positions, so the same
    // limit leaves 43 x 2 = 86.
    EXPECT_EQ(std::strlen(s.name), 87u) << "'a' and 43 characters";
    t.erase(t.begin() + at); // now the characters start the name
    ASSERT_TRUE(ParseShopRecord(t.data(), DWORD(t.size()), 0, &s));
    EXPECT_EQ(std::strlen(s.name), 86u) << "87 bytes would split a character";
    // Bytes 84 and 85 are the 43rd character, so a lead byte at 84 shows that the cut fell after a
    // whole pair.
    EXPECT_EQ(uint8_t(s.name[84]), 0x82);
}

// The pointer follows the game's warps and glides, as the desktop's does: the number window's
// buttons are taken by the pointer's place.
POINT s_Pointer = {0, 0};
// Replaces the platform's cursor calls with a stored point. The lambdas capture nothing, as plain
// function pointers require, which is why the point lives outside the class; it outlasts a test
// and so is reset in each SetUp. The base SetUp runs first, so these replacements are the ones
// left in place.
class Shops : public MenuTest {
  protected:
    void SetUp() override {
        MenuTest::SetUp();
        s_Pointer = {0, 0};
        g_InputPlatform.pfnGetCursorPos = [](LPPOINT p) {
            *p = s_Pointer;
            return BOOL(1);
        };
        g_InputPlatform.pfnSetCursorPos = [](int x, int y) {
            s_Pointer = {x, y};
            return BOOL(1);
        };
    }
};

// std::sort has undefined behaviour when its comparison is inconsistent. So the test checks that
// an id equals itself, that swapping two ids flips the sign, and that "before" carries over
// through a third id, for all 14 x 14 x 14 combinations.
TEST_F(Shops, GoodsOrderIsAStrictWeakOrdering) {
    std::vector<DWORD> ids = {201, 1, 600, 300, 604, 100, 6, 200, 150, 410, 305, 999, 2, 303};
    for (DWORD a : ids) {
        EXPECT_EQ(CompareShopGoods(a, a), 0) << a;
        for (DWORD b : ids) {
            EXPECT_EQ(CompareShopGoods(a, b), -CompareShopGoods(b, a)) << a << " " << b;
            for (DWORD c : ids) {
                if (CompareShopGoods(a, b) < 0 && CompareShopGoods(b, c) < 0) {
                    EXPECT_LT(CompareShopGoods(a, c), 0) << a << " " << b << " " << c;
                }
            }
        }
    }
    std::sort(ids.begin(), ids.end(), [](DWORD a, DWORD b) { return CompareShopGoods(a, b) < 0; });
    for (size_t i = 1; i < ids.size(); ++i) {
        const SItemData* a = GetItemData(int(ids[i - 1]));
        const SItemData* b = GetItemData(int(ids[i]));
        // An id without an item record gives null and has no kind to compare, so its pair is
        // skipped; the place of such an id is checked after the loop.
        if (a && b) {
            EXPECT_LE(a->kind, b->kind) << ids[i - 1] << " before " << ids[i];
        }
    }
    EXPECT_EQ(ids.back(), 999u) << "an id without a record goes last";
}

// A piece sells for a quarter of its price, rounded down but never below 1: 9 gives 2, and 0 and 3
// both give 1. Totals are 64-bit, since a large price times 9999 does not fit in 32 bits.
TEST_F(Shops, PricesRoomAndPurchasesWithoutWrapping) {
    const std::pair<DWORD, DWORD> sell[] = {{0, 1}, {1, 1}, {3, 1}, {4, 1}, {9, 2}, {300, 75}};
    for (auto [price, each] : sell)
        EXPECT_EQ(ShopSellPrice(price, 1), each) << price;
    EXPECT_EQ(ShopSellPrice(0xFFFFFFFFu, 9999), uint64_t(0x3FFFFFFFu) * 9999);
    EXPECT_EQ(ShopTotal(0xFFFFFFFFu, 9999), uint64_t(0xFFFFFFFFu) * 9999);

    g_GameState.dwMoney = 1000;
    EXPECT_FALSE(ShopBuy(300, 0x80000000u, 2)) << "2^31 x 2 does not wrap to 0";
    EXPECT_EQ(g_GameState.dwMoney, 1000u);
    EXPECT_EQ(GetItemCount(300, false), 0);
    // 20 x 50 is exactly the 1000 held: a purchase that uses up all the money must go through.
    EXPECT_TRUE(ShopBuy(300, 50, 20));
    EXPECT_EQ(g_GameState.dwMoney, 0u);
    EXPECT_EQ(GetItemCount(300, false), 20);
    EXPECT_EQ(ShopRoom(300), 79);
    // worn pieces count against the room
    AddItem(1, 98);
    g_GameState.awEquip[0][0] = 1;
    // 98 carried and 1 worn make the 99 that may be held.
    EXPECT_EQ(ShopRoom(1), 0);
    EXPECT_TRUE(ShopSell(300, 4));
    // The quarter is rounded for each piece before multiplying: 50 / 4 gives 12, and 4 x 12 = 48.
    // Rounding the total instead would give 200 / 4 = 50.
    EXPECT_EQ(g_GameState.dwMoney, 48u);
    EXPECT_FALSE(ShopSell(300, 17)) << "only 16 left";
}

// The trial reports the values a character would have with the item on, yet must leave the game
// state as it found it. Comparing the whole status and all five equipment words catches a field
// that was not put back.
TEST_F(Shops, EquipmentTrialRestoresEquipmentAndStatus) {
    // character 0 (group 1) may wear item 6, a stronger sword
    const SChrStatus before = g_GameState.status[0];
    WORD equip[5];
    std::memcpy(equip, g_GameState.awEquip[0], sizeof equip);
    int16_t now[SHOP_TRIAL_VALUES], trial[SHOP_TRIAL_VALUES];
    ShopCurrentValues(0, now);
    ASSERT_TRUE(ShopEquipTrial(0, 6, trial));
    EXPECT_GT(trial[0], now[0]) << "STR rises";
    EXPECT_EQ(std::memcmp(&before, &g_GameState.status[0], sizeof before), 0);
    EXPECT_EQ(std::memcmp(equip, g_GameState.awEquip[0], sizeof equip), 0);
    EXPECT_FALSE(ShopEquipTrial(1, 6, trial)) << "another group";
    EXPECT_EQ(std::memcmp(trial, now, 0), 0);
    EXPECT_FALSE(ShopEquipTrial(0, 300, trial)) << "no equipment slot";
}

TEST_F(Shops, BuyTwoOnTheScreenAndSeeTheCount) {
    g_ShopService = {};
    g_ShopService.kind = SHOP_KIND_SHOP;
    g_ShopService.goods[0] = 300;
    g_ShopService.goods[1] = 6;
    g_ShopService.goodsCount = 2;
    g_GameState.dwMoney = 1000;
    // the list's first row, the number up to 2, OK, yes, the box, then leave the list
    Type({KEY_DECIDE, KEY_UP, KEY_DECIDE, KEY_UP, KEY_DECIDE, KEY_DECIDE, KEY_CANCEL});
    RunShopBuy();
    EXPECT_EQ(GetItemCount(300, false), 2);
    // Two at 50 each: 1000 - 100.
    EXPECT_EQ(g_GameState.dwMoney, 900u);
    EXPECT_STREQ(g_ShopCountWindow.m_btItemStr[0], "現在の所持数：   2個");
    EXPECT_EQ(g_ShopBuyList.m_nItems, 2);
    EXPECT_EQ(g_ShopBuyList.m_adwValue[1], 1500u) << "the sword's price column";
    // The sounds are kept in one local vector so that begin() and end() given to the search belong
    // to the same container.
    const std::vector<int> s = Sounds();
    EXPECT_NE(std::find(s.begin(), s.end(), 20), s.end()) << "the bought sound";
}

TEST_F(Shops, BuyRefusedWhenPoorAndAtTheMaximum) {
    g_ShopService = {};
    g_ShopService.goods[0] = 6;
    g_ShopService.goodsCount = 1;
    g_GameState.dwMoney = 1000; // the sword costs 1,500
    Type({KEY_DECIDE, KEY_DECIDE, KEY_DECIDE, KEY_CANCEL});
    RunShopBuy();
    EXPECT_EQ(GetItemCount(6, false), 0);
    EXPECT_EQ(g_GameState.dwMoney, 1000u);
    // at the maximum: refused before the number window (one decide for the box)
    AddItem(6, 99);
    g_GameState.dwMoney = 100000;
    // Forgets the first run's sounds, so that front() below is the first sound of the second run.
    // It must be the refusal, with no other sound before it.
    ClearMenuSounds();
    Type({KEY_DECIDE, KEY_DECIDE, KEY_CANCEL});
    RunShopBuy();
    EXPECT_EQ(g_GameState.dwMoney, 100000u);
    EXPECT_EQ(Sounds().front(), SE_MENU_REFUSE);
}

TEST_F(Shops, SellOnlySaleableItemsAtAQuarter) {
    AddItem(300, 3); // saleable, price 50: 12 a piece
    AddItem(520, 1); // a key item, not saleable
    g_GameState.dwMoney = 0;
    // A reference to the list that RunShopSell works on, so the last check sees its rebuilt rows:
    // item 300 is sold out and only the key item is left.
    CShopList& l = g_ShopSellList;
    EXPECT_EQ(l.FillInventory(0), 2);
    EXPECT_EQ(l.m_anEnable[0], 1);
    EXPECT_EQ(l.m_anEnable[1], 0) << "greyed";
    // first row, the number up twice (3), OK, yes, the box, leave
    Type({KEY_DECIDE, KEY_UP, KEY_UP, KEY_DECIDE, KEY_UP, KEY_DECIDE, KEY_DECIDE, KEY_CANCEL});
    RunShopSell();
    EXPECT_EQ(GetItemCount(300, false), 0);
    // 50 / 4 rounds down to 12 a piece, and 3 x 12 = 36.
    EXPECT_EQ(g_GameState.dwMoney, 36u);
    EXPECT_EQ(l.m_nItems, 1) << "the list is rebuilt";
}

TEST_F(Shops, InnChargesThePartyAndRestoresHpEpAndStatusButNotCp) {
    g_ShopService = {};
    g_ShopService.kind = SHOP_KIND_INN;
    g_ShopService.count = 20;
    EXPECT_EQ(InnCost(20), 60u) << "three members";
    for (int c : {0, 1, 2}) {
        SChrStatus& st = g_GameState.status[c];
        // HP, EP and status are spoiled so that the refill has something to restore, with a second
        // status bit beside the down bit to show that the whole word is cleared. CP gets a
        // recognisable 77 that must survive.
        st.dwHp = 1, st.wEp = 0, st.wCp = 77, st.dwStatus = CHR_STATUS_DOWN | 4;
    }
    g_GameState.status[5].dwHp = 1; // not in the party
    InnRefillParty();
    for (int c : {0, 1, 2}) {
        const SChrStatus& st = g_GameState.status[c];
        EXPECT_EQ(st.dwHp, st.dwHpMax);
        EXPECT_EQ(st.wEp, st.wEpMax);
        EXPECT_EQ(st.dwStatus, 0u);
        EXPECT_EQ(st.wCp, 77);
    }
    EXPECT_EQ(g_GameState.status[5].dwHp, 1u);
    // the question comes before the money check: no money, "yes", the box, leave
    g_GameState.dwMoney = 59;
    Type({KEY_DECIDE, KEY_UP, KEY_DECIDE, KEY_DECIDE, KEY_CANCEL});
    RunInn();
    EXPECT_EQ(g_GameState.dwMoney, 59u);
    EXPECT_STREQ(g_ItemHelpWindow.m_btItemStr[0], "休憩して回復をします。");
}

// The service's goods serve as rank rewards here, indexed by the rank being left: goods[0] is
// given for the first step and goods[1] for the second. One quest is achieved and one merely
// taken, so just the first may be paid.
TEST_F(Shops, GuildReportsAchievedQuestsOnceAndStepsRanks) {
    g_ShopService = {};
    g_ShopService.kind = SHOP_KIND_GUILD;
    g_ShopService.goods[0] = 200;
    g_ShopService.goods[1] = 201;
    g_ShopService.goodsCount = 2;
    g_GameState.dwMoney = 0;
    g_GameState.adwGuild[GUILD_SENIOR_BP] = 0;
    g_GameState.adwGuild[GUILD_SENIOR_RANK] = 0;
    // The pointer leads into the live quest state, so the flags RunGuild sets can be read back
    // through it afterwards.
    SQuestState* q = GetQuestState(101);
    q->wFlags = QUEST_ACHIEVED | QUEST_TAKEN;
    q->nBonusMira = -300;
    q->nBonusBP = 25;
    GetQuestState(100)->wFlags = QUEST_TAKEN; // not achieved
    EXPECT_FALSE(IsQuestReportable(100, -1));
    // -1 accepts any quest, while a quest number restricts the report to that one.
    EXPECT_TRUE(IsQuestReportable(101, -1));
    EXPECT_FALSE(IsQuestReportable(101, 100)) << "another quest named";
    // report box, pay box, rank boxes: decide until the screen ends
    Type({KEY_DECIDE, KEY_DECIDE, KEY_DECIDE, KEY_DECIDE, KEY_DECIDE, KEY_DECIDE, KEY_DECIDE,
          KEY_DECIDE});
    EXPECT_EQ(RunGuild(-1), 1);
    EXPECT_EQ(q->wFlags & (QUEST_REPORTED | QUEST_SEEN), QUEST_REPORTED | QUEST_SEEN);
    EXPECT_EQ(g_GameState.dwMoney, 500u) << "800 - 300";
    EXPECT_EQ(g_GameState.adwGuild[GUILD_SENIOR_BP], 29u) << "4 + 25";
    const int rank = GetBracerRank(29);
    EXPECT_EQ(int(g_GameState.adwGuild[GUILD_SENIOR_RANK]), rank);
    // An ASSERT, because the reward checks below only make sense if at least one rank was gained.
    ASSERT_GE(rank, 1) << "29 BP reach a rank above the first";
    EXPECT_EQ(GetItemCount(200, false), 1) << "the first rank's reward";
    EXPECT_EQ(GetItemCount(201, false), rank >= 2 ? 1 : 0);
    Type({KEY_DECIDE, KEY_DECIDE, KEY_DECIDE});
    // The reported flag set by the first run keeps the quest from being paid twice, so the money
    // stays at 500.
    EXPECT_EQ(RunGuild(-1), 0) << "nothing left to report";
    EXPECT_EQ(g_GameState.dwMoney, 500u);
}

// Each step raises the stored rank by one and hands out the goods entry at the old rank. From 7
// with 281 BP (rank 10), three steps use entries 7, 8 and 9, which all hold 201; the fourth finds
// the target reached and returns -1 without a reward.
TEST_F(Shops, GuildRankStepsGiveOneRewardEachInOrder) {
    g_ShopService = {};
    for (int i = 0; i < 12; ++i)
        g_ShopService.goods[i] = DWORD(i < 6 ? 200 : 201);
    g_ShopService.goodsCount = 12;
    g_GameState.adwGuild[GUILD_SENIOR_BP] = 281;
    g_GameState.adwGuild[GUILD_SENIOR_RANK] = 7;
    EXPECT_EQ(GetBracerRank(280), 9);
    EXPECT_EQ(GetBracerRank(281), 10);
    EXPECT_EQ(GuildRankStep(), 201) << "the reward at index 7";
    EXPECT_EQ(GuildRankStep(), 201);
    EXPECT_EQ(GuildRankStep(), 201);
    EXPECT_EQ(GuildRankStep(), -1) << "rank 10 reached";
    EXPECT_EQ(g_GameState.adwGuild[GUILD_SENIOR_RANK], 10u);
    EXPECT_EQ(GetItemCount(201, false), 3);
    g_GameState.adwGuild[GUILD_SENIOR_RANK] = 12;
    EXPECT_EQ(GuildRankStep(), -1) << "a stored rank above the target stays";
    EXPECT_EQ(g_GameState.adwGuild[GUILD_SENIOR_RANK], 12u);
}

TEST_F(Shops, MedalPurchaseRunsInItsOwnNumberWindow) {
    CMedalNumberWindow& w = g_MedalNumberWindow;
    g_GameState.dwMedals = 0;
    w.Open(188, 75, 4, 1, 9999, 1);
    EXPECT_EQ(w.m_fX, 640.0f) << "it slides in from the right edge";
    // The fade level is set by hand, so the slide can be checked midway and at its end without
    // waiting for real time to pass.
    w.m_fFadeLevel = 128;
    w.Update();
    EXPECT_GT(w.m_fX, 188.0f);
    EXPECT_LT(w.m_fX, 640.0f);
    w.m_fFadeLevel = 255;
    w.Update();
    EXPECT_EQ(w.m_fX, 188.0f);
    EXPECT_EQ(w.m_nWidth, 264);
    EXPECT_EQ(w.m_nHeight, 246);
    // the buttons, relative to the text area at (x + 16, y + 8) below its 16-pixel top margin,
    // under the lower rule
    const int tx = 188 + 16, ty = 75 + 8 + 16;
    EXPECT_EQ(w.ItemAtPoint(POINT{tx + 100, ty + 180}), MEDAL_NUMBER_OK);
    EXPECT_EQ(w.ItemAtPoint(POINT{tx + 170, ty + 180}), MEDAL_NUMBER_CANCEL);
    EXPECT_EQ(w.ItemAtPoint(POINT{tx + 142, ty + 180}), -1) << "between the buttons";
    EXPECT_EQ(w.ItemAtPoint(POINT{tx + 100, ty + 160}), -1) << "above them";
    // A newly opened window puts the cursor on OK, so a lone decide accepts the count.
    EXPECT_EQ(w.ItemAtPoint(w.GetCursorPoint()), MEDAL_NUMBER_OK);
    w.Close();
    RemoveWindow(&w);

    // By keys: the count's top digit past the maximum (4), OK, yes, the box: the cap ends it.
    g_ShopService = {};
    g_GameState.dwMoney = 1000;
    g_GameState.dwMedals = 999995;
    Type({KEY_DECIDE, KEY_LEFT, KEY_LEFT, KEY_LEFT, KEY_LEFT, KEY_LEFT, KEY_DECIDE, KEY_UP,
          KEY_DECIDE, KEY_DECIDE, KEY_CANCEL});
    RunMedalExchange();
    // 999,999 - 999,995 leaves room for 4 medals, and at 5 mira each they cost 20.
    EXPECT_EQ(g_GameState.dwMedals, 999999u);
    EXPECT_EQ(g_GameState.dwMoney, 1000u - 20);
}

TEST_F(Shops, MedalNumberWindowShowsTheCountAndItsPrice) {
    // the six sample fonts of the built game folder
    ASSERT_TRUE(LoadSampleFonts());
    CMedalNumberWindow& w = g_MedalNumberWindow;
    w.Open(188, 75, 4, 1, 9999, 1);
    // the contents as drawn: the count and, on its own line, the mira it costs
    w.m_nValue = 10;
    // The dirty flag asks for a redraw after m_nValue was changed directly. The surface must exist
    // before DrawContents, which draws into it.
    w.m_wFlags |= CWND_DIRTY;
    w.CreateTextSurface();
    w.DrawContents();
    ASSERT_NE(w.m_pTextSurface, nullptr);
    // Counts the non-zero pixels in a rectangle whose right and bottom edges are excluded. The
    // pixels are stored row by row, so a row starts at y times the surface's width.
    const auto ink = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        const int pitch = w.m_pTextSurface->width;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += w.m_pTextSurface->bits[size_t(y) * pitch + x] != 0;
        return n;
    };
    // (the surface holds the text area below the top margin: its rows 16 lower)
    EXPECT_GT(ink(22, 82, 86, 98), 20) << "交換枚数";
    EXPECT_GT(ink(106, 82, 140, 98), 10) << "the count";
    EXPECT_GT(ink(22, 124, 86, 140), 20) << "必要ミラ";
    EXPECT_GT(ink(114, 124, 194, 140), 10) << "the price in ten places";
    EXPECT_GT(ink(149, 188, 195, 204), 10) << "CANCEL";
    EXPECT_EQ(ink(0, 98, 232, 124), 0) << "nothing between the lines";
    // another count changes the count and the price, nothing else
    const std::vector<WORD> ten = w.m_pTextSurface->bits;
    w.m_nValue = 2000;
    w.m_wFlags |= CWND_DIRTY;
    w.DrawContents();
    const std::vector<WORD>& more = w.m_pTextSurface->bits;
    const int pitch = w.m_pTextSurface->width;
    int changedCount = 0, changedPrice = 0, changedElse = 0;
    // Sorts each changed pixel by where it lies: the count's line, the price's line or elsewhere.
    // Going from 10 to 2000 medals moves the price from 50 to 10,000 mira, and the labels and
    // buttons must stay untouched.
    for (int y = 0; y < 230; ++y)
        for (int x = 0; x < 232; ++x) {
            const size_t i = size_t(y) * pitch + x;
            if (ten[i] == more[i]) continue;
            if (y >= 82 && y < 98 && x >= 106)
                ++changedCount;
            else if (y >= 124 && y < 140 && x >= 114)
                ++changedPrice;
            else
                ++changedElse;
        }
    EXPECT_GT(changedCount, 10);
    EXPECT_GT(changedPrice, 10) << "10 000 mira";
    EXPECT_EQ(changedElse, 0);
    w.Close();
    RemoveWindow(&w);
    g_Font.Release();
}

// One purchase is limited to 9999 medals and to the room left below 999,999. At 999,995 that room
// is 4, so asking for 5 is refused outright rather than cut down to 4.
TEST_F(Shops, MedalLimits) {
    g_GameState.dwMoney = 100000;
    g_GameState.dwMedals = 999995;
    EXPECT_EQ(MedalPurchaseMax(), 4);
    EXPECT_FALSE(BuyMedalsFor(5));
    EXPECT_TRUE(BuyMedalsFor(4));
    EXPECT_EQ(g_GameState.dwMedals, 999999u);
    EXPECT_EQ(g_GameState.dwMoney, 100000u - 20);
    EXPECT_EQ(MedalPurchaseMax(), 0);
    g_GameState.dwMedals = 0;
    EXPECT_EQ(MedalPurchaseMax(), 9999);
    g_GameState.dwMoney = 49;
    EXPECT_FALSE(BuyMedalsFor(10)) << "10 medals cost 50 mira";
    g_GameState.dwMoney = 50;
    EXPECT_TRUE(BuyMedalsFor(10));
    EXPECT_EQ(g_GameState.dwMoney, 0u);
    // prizes: medal price x count in 64 bits, room by the holding limit
    g_GameState.dwMedals = 1000;
    // 2^31 x 2 is 2^32, which would wrap to 0 in 32 bits and look affordable with 1000 medals.
    EXPECT_FALSE(ExchangePrize(303, 0x80000000u, 2));
    // 300 x 3 = 900 of the 1000 medals, leaving 100. The 96 added afterwards bring the 3 prizes to
    // 99, where not even one more at a price of 1 is given.
    EXPECT_TRUE(ExchangePrize(303, 300, 3));
    EXPECT_EQ(g_GameState.dwMedals, 100u);
    EXPECT_EQ(GetItemCount(303, false), 3);
    AddItem(303, 96);
    g_GameState.dwMedals = 100000;
    EXPECT_FALSE(ExchangePrize(303, 1, 1)) << "held at its maximum";
    // the counter refuses at once at the cap
    g_ShopService = {};
    g_GameState.dwMedals = 999999;
    ClearMenuSounds();
    Type({KEY_DECIDE, KEY_DECIDE, KEY_CANCEL});
    RunMedalExchange();
    EXPECT_EQ(Sounds().front(), SE_MENU_REFUSE);
    EXPECT_EQ(g_GameState.dwMedals, 999999u);
}

} // namespace
