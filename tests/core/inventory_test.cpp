/*
 * Drives the money, item list and equipment functions against the global g_GameState and checks
 * the state they leave behind. The tests write entries and worn items straight into the state,
 * call one function, then read counts, slots and return values back. Bought or removed items pass
 * through the list, worn ones through awEquip, and several functions consult both, so a change to
 * one side shows up in the other's tests. The party is characters 0, 1 and 2 from the fixture,
 * which decides whose equipment counts. Sounds and messages are compared as text through Joined().
 */
#include "item_fixture.h"

namespace {

using Inventory = ItemTest;

// A string of one character, the code that leads the system messages compared below.
const std::string kCode(1, ITEM_MSG_CODE);

// Additions stop at the cap and subtractions at 0, so amounts larger than the room or the balance
// are legal arguments.
TEST_F(Inventory, MoneyMedalsBpAndSepithStayWithinTheirCaps) {
    SGameState& gs = g_GameState;
    AddMoney(MONEY_MAX - 5);
    AddMoney(100);
    EXPECT_EQ(gs.dwMoney, MONEY_MAX);
    // A plain 32-bit sum of MONEY_MAX and 0xFFFFFFFF would come out as MONEY_MAX - 1, so the cap
    // has to be decided without relying on the wrapped sum.
    AddMoney(0xFFFFFFFFu);
    EXPECT_EQ(gs.dwMoney, MONEY_MAX) << "no wrap";
    SubMoney(MONEY_MAX + 1);
    EXPECT_EQ(gs.dwMoney, 0u);
    AddMedal(2000000);
    EXPECT_EQ(gs.dwMedals, MEDAL_MAX);
    SubMedal(1);
    EXPECT_EQ(gs.dwMedals, MEDAL_MAX - 1);
    AddBP(BP_MAX);
    AddBP(1);
    // BP has no field of its own name: it lives in adwGuild[1].
    EXPECT_EQ(gs.adwGuild[1], BP_MAX);
    SubBP(BP_MAX - 3);
    EXPECT_EQ(gs.adwGuild[1], 3u);
    // Kind 255 addresses all the kinds at once. Kind 2 then goes from 9000 to 14000 and is cut to
    // SEPITH_MAX, while kind 6 keeps its 9000.
    AddSepith(255, 9000);
    AddSepith(2, 5000);
    EXPECT_EQ(gs.adwSepith[2], SEPITH_MAX);
    EXPECT_EQ(gs.adwSepith[6], 9000u);
    SubSepith(6, 10000);
    EXPECT_EQ(gs.adwSepith[6], 0u);
    SubSepith(255, 1000);
    EXPECT_EQ(gs.adwSepith[0], 8000u);
    // Kinds 7 and -1 are ignored, and 255 is the one value outside 0-6 with a meaning.
    AddSepithOne(7, 5);
    AddSepith(-1, 5);
    EXPECT_EQ(gs.dw25370, 0u) << "no kind outside 0-6";
}

TEST_F(Inventory, AddItemResultsAtTheCaps) {
    // AddItem returns 0 when nothing was added, 1 when the count stays below the item's maximum
    // and 2 when it ends at the maximum. Result 2 also covers a partial add: 500 of item 300 store
    // 99 and the excess is dropped without another sign.
    const struct {
        WORD item;
        int start, n, result, after;
    } cases[] = {
        {300, 98, 1, 2, 99},  // maximum - 1 plus one fills it
        {300, 99, 1, 0, 99},  // at the maximum
        {300, 10, 5, 1, 15},  //
        {300, 0, 98, 1, 98},  // a new entry below the maximum
        {300, 0, 99, 2, 99},  // a new entry at the maximum
        {300, 0, 500, 2, 99}, //
        {520, 0, 3, 2, 1},    // a key item holds one
        {0, 0, 1, 0, 0},      // no item
        {7, 0, 1, 0, 0},      // an id with the empty record: kind 0
        {5000, 0, 1, 0, 0},   // no record at all
        {300, 0, 0, 0, 0},    // nothing to add
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.item << " from " << c.start << " + " << c.n);
        // The rows share one game state, so the list and dwLastItem are cleared before each of
        // them.
        std::memset(g_GameState.items, 0, sizeof g_GameState.items);
        g_GameState.dwLastItem = 0;
        // Written directly, not through AddItem, so that dwLastItem is still 0 when the call under
        // test runs.
        if (c.start) g_GameState.items[0] = {c.item, WORD(c.start)};
        EXPECT_EQ(AddItem(c.item, c.n), c.result);
        EXPECT_EQ(Count(c.item), c.after);
        if (c.result) {
            EXPECT_EQ(g_GameState.dwLastItem, c.item);
        }
    }
    // Each entry is occupied, by item 1 or item 2. Item 300 finds no free entry, whereas item 1
    // only raises a count it already has.
    for (int i = 0; i < MAX_ITEM_ENTRY; ++i) // a full list takes no new item
        g_GameState.items[i] = {WORD(i < 600 ? 1 : 2), 1};
    EXPECT_EQ(AddItem(300, 1), 0);
    EXPECT_EQ(AddItem(1, 1), 1);
}

TEST_F(Inventory, RemovalCompactsTheList) {
    // Slots 0 to 12 hold ids 300 to 305 in rotation with counts 1 to 13, so neighbouring entries
    // can be told apart after they move.
    for (int i = 0; i < 13; ++i)
        g_GameState.items[i] = {WORD(300 + (i % 6)), WORD(i + 1)};
    g_GameState.items[10] = {410, 11};
    g_GameState.items[MAX_ITEM_ENTRY - 1] = {411, 1}; // a stray last entry is cleared too
    // SubItemCount takes a list index, not an item id. It is all or nothing: 12 from a count of 11
    // fails and leaves 11.
    EXPECT_FALSE(SubItemCount(10, 12)) << "more than the count";
    EXPECT_EQ(g_GameState.items[10].wCount, 11);
    EXPECT_TRUE(SubItemCount(10, 4));
    EXPECT_EQ(g_GameState.items[10].wCount, 7);
    // Copied beforehand, because removing entry 10 shifts the ones behind it forward by one.
    SItemEntry e11 = g_GameState.items[11], e12 = g_GameState.items[12];
    // Takes the 7 left of 11 - 4, which empties the entry and triggers the compaction.
    EXPECT_TRUE(RemoveItem(410, 7));
    EXPECT_EQ(g_GameState.items[10].wItem, e11.wItem);
    EXPECT_EQ(g_GameState.items[11].wItem, e12.wItem);
    EXPECT_EQ(g_GameState.items[12].wItem, 0);
    EXPECT_EQ(g_GameState.items[MAX_ITEM_ENTRY - 1].wItem, 0);
    EXPECT_EQ(g_GameState.dwLastItem, 410u);
    // Counts occupied entries: 13 - 1 = 12, not the 6 different ids nor the 80 units they add up
    // to.
    EXPECT_EQ(CountItems(), 12);
    EXPECT_FALSE(SubItemCount(-1, 1));
    EXPECT_FALSE(SubItemCount(MAX_ITEM_ENTRY, 1));
}

TEST_F(Inventory, RemovalFallsBackOnTheEquipment) {
    // The test puts nothing into the list, so what RemoveItem finds has to come from worn
    // equipment.
    g_GameState.awEquip[0][0] = 1;
    g_GameState.awEquip[1][3] = 200;
    g_GameState.awEquip[2][3] = 200;
    EXPECT_TRUE(RemoveItem(1, 1));
    EXPECT_EQ(g_GameState.awEquip[0][0], ITEM_NO_WEAPON) << "slot 0 gets the no-weapon item";
    // There is no rollback: the call reports -1 for the missing third piece, yet the two it found
    // are gone. A caller that needs all or nothing has to count first.
    EXPECT_EQ(RemoveEquippedItem(200, 3), -1) << "only two are worn";
    EXPECT_EQ(g_GameState.awEquip[1][3], 0);
    EXPECT_EQ(g_GameState.awEquip[2][3], 0) << "those found stay removed";
    // Two pieces are worn, but character 4 is outside the party, so a request for two fails and
    // that character's piece stays.
    g_GameState.awEquip[2][1] = 100;
    g_GameState.awEquip[4][1] = 100; // not in the party
    EXPECT_FALSE(RemoveItem(100, 2));
    EXPECT_EQ(g_GameState.awEquip[4][1], 100);
    EXPECT_FALSE(RemoveItem(0, 1));
}

TEST_F(Inventory, CountsWithTheEquipmentAndTheRoomLeft) {
    g_GameState.items[0] = {600, 2};
    g_GameState.items[1] = {1, 5};
    g_GameState.orbment[1][4].wQuartz = 600;
    g_GameState.orbment[5][4].wQuartz = 600; // not in the party
    g_GameState.awEquip[0][0] = 1;
    g_GameState.awEquip[2][0] = 1;
    EXPECT_EQ(GetItemCount(600, false), 2);
    EXPECT_EQ(GetItemCount(600, true), 3) << "a quartz set in an orbment slot";
    // 5 in the list plus the weapons worn by characters 0 and 2 make 7.
    EXPECT_EQ(GetItemCount(1, true), 7);
    // Room is the maximum less what is held, worn and set pieces included: 99 - 3 = 96, and 99 - 7
    // = 92 for item 1.
    EXPECT_EQ(GetItemRoom(600), 96);
    EXPECT_EQ(GetItemRoom(1), 92);
    // A second entry for the same id. GetItemCount reports the later one, 99, while FindItem still
    // returns the first, index 1. With the two worn pieces the total is 101, above 99, and the
    // room stops at 0 instead of turning negative.
    g_GameState.items[2] = {1, 99};
    EXPECT_EQ(GetItemCount(1, false), 99) << "the last entry of the item counts";
    EXPECT_EQ(GetItemRoom(1), 0);
    EXPECT_EQ(FindItem(1), 1);
    EXPECT_EQ(FindItem(302), -1);
    // For an item not in the list FindItemSlot gives the first free entry, here 3 behind the three
    // filled ones, where FindItem gives -1.
    EXPECT_EQ(FindItemSlot(302), 3);
    EXPECT_EQ(GetItemSellPrice(300, 3), 3 * 12u);
    // The quarter is taken per piece before multiplying: 3 / 4 is 0, raised to 1, times 4 pieces
    // gives 4.
    EXPECT_EQ(CalcSellPrice(3, 4), 4u) << "a quarter of 0 counts as 1";
    EXPECT_EQ(CalcSellPrice(0, 2), 2u);
}

TEST_F(Inventory, SortOrderByKind) {
    // Mixed on purpose. The weapons arrive as 3, 6, 1, 5 and must leave as 1, 6, 3, 5, which
    // neither the input order nor plain id order would produce.
    const WORD items[] = {870, 400, 401, 604, 601, 600, 602, 150, 100, 101, 300,
                          305, 201, 200, 3,   6,   1,   5,   411, 410, 856, 897};
    int n = 0;
    for (WORD it : items)
        g_GameState.items[n++] = {it, 1};
    SortItems();
    // kind first; weapons by STR, body by DEF, consumables by SPD then id, accessories and
    // ingredients by +9, quartz by element then family, food by value descending
    const WORD order[] = {1,   6,   3,   5,   101, 100, 150, 200, 201, 300, 305,
                          897, 856, 601, 602, 600, 604, 401, 400, 410, 411, 870};
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(g_GameState.items[i].wItem, order[i]) << i;
}

TEST_F(Inventory, EquipmentSlotsAndPermissions) {
    // 255 means that the item has no equipment slot. Quartz such as 600 gets it too, since its
    // place is the orbment.
    const struct {
        int item, slot;
    } slots[] = {{1, 0}, {4, 0}, {100, 1}, {150, 2}, {200, 3}, {300, 255}, {600, 255}, {0, 255}};
    for (const auto& s : slots)
        EXPECT_EQ(GetEquipSlot(s.item), s.slot) << s.item;
    // Pairs a kind of slot with a kind of item. Kind 26 fits slot kind 1 but not 8, and slot kind
    // 9 takes nothing.
    const struct {
        int slotKind, itemKind;
        bool ok;
    } kinds[] = {{0, 17, true}, {1, 26, true}, {1, 10, false}, {2, 13, true},
                 {3, 22, true}, {4, 18, true}, {5, 16, true},  {6, 20, true},
                 {7, 21, true}, {8, 24, true}, {8, 26, false}, {9, 1, false}};
    for (const auto& k : kinds)
        EXPECT_EQ(CanEquipItemKind(k.slotKind, k.itemKind), k.ok) << k.slotKind << k.itemKind;
    // Character ids end at 13. Id 7 has a record of kind 0 and passes here although AddItem
    // refuses it, so a true result does not show that the item can be owned; 5000 has no record
    // and fails.
    const struct {
        int chr, item;
        bool ok;
    } who[] = {
        {0, 1, true},     {1, 1, false},  {3, 4, true},   {10, 4, true},
        {2, 4, false},    {13, 5, true},  {0, 101, true}, {1, 101, false},
        {12, 101, true},  {14, 5, false}, {-1, 5, false}, {5, 7, true} /* kind 0 */,
        {5, 5000, false},
    };
    for (const auto& w : who)
        EXPECT_EQ(CanEquipItem(w.chr, w.item), w.ok) << w.chr << " " << w.item;
    // Character 13 and slot 4 are the last valid pair; one step beyond either reads as 0.
    g_GameState.awEquip[13][4] = 201;
    EXPECT_EQ(GetEquipItem(13, 4), 201);
    EXPECT_EQ(GetEquipItem(14, 0), 0);
    EXPECT_EQ(GetEquipItem(0, 5), 0);
}

TEST_F(Inventory, ChangeEquipmentSwapsThroughTheList) {
    g_GameState.items[0] = {1, 1};
    // Slot -1 lets the function derive the slot from the item, here 0 for a weapon. The piece
    // leaves the list and the status is recalculated at once: the level 35 base plus 20 STR.
    ASSERT_TRUE(ChangeEquipment(0, 1, -1));
    EXPECT_EQ(g_GameState.awEquip[0][0], 1);
    EXPECT_EQ(Count(1), 0);
    EXPECT_EQ(Joined(), "sound 1\n");
    EXPECT_EQ(g_GameState.status[0].anStat[0], GetStatusData(0, 35)->v[3] + 20);

    g_GameState.items[0] = {6, 1};
    ASSERT_TRUE(ChangeEquipment(0, 6, 0));
    EXPECT_EQ(g_GameState.awEquip[0][0], 6);
    EXPECT_EQ(Count(1), 1) << "the old weapon went back";

    // Item 0 takes the piece off. The slot has to be given, because there is no item to derive it
    // from, and the weapon slot falls back to ITEM_NO_WEAPON instead of 0.
    ASSERT_TRUE(ChangeEquipment(0, 0, 0));
    EXPECT_EQ(g_GameState.awEquip[0][0], ITEM_NO_WEAPON);
    EXPECT_EQ(Count(6), 1);
    EXPECT_EQ(g_GameState.status[0].anStat[0], GetStatusData(0, 35)->v[3]);
    EXPECT_FALSE(ChangeEquipment(0, 0, -1)) << "no slot for item 0";
    EXPECT_FALSE(ChangeEquipment(0, 300, -1)) << "no slot for a potion";
}

TEST_F(Inventory, ChangeEquipmentRefusals) {
    // the old item cannot go back: the new one returns to the list
    g_GameState.awEquip[0][3] = 336;
    g_GameState.items[0] = {336, 1}; // a second lantern is already held, at its maximum
    g_GameState.items[1] = {200, 1};
    // The worn 336 has no room in the list, so the swap fails as a whole: 336 stays on and the 200
    // is counted in the list again.
    EXPECT_FALSE(ChangeEquipment(0, 200, 3));
    EXPECT_EQ(g_GameState.awEquip[0][3], 336);
    EXPECT_EQ(Count(200), 1);
    EXPECT_EQ(Joined(), "sound 3\n" +
                            Message(kCode + "現在の装備品をこれ以上持てないので、装備を"
                                            "変更できません。") +
                            "\n");
    Calls().clear();
    // Taking off fails for the same reason as swapping, but with a different ending to the
    // message.
    EXPECT_FALSE(ChangeEquipment(0, 0, 3));
    EXPECT_EQ(g_GameState.awEquip[0][3], 336);
    EXPECT_EQ(Joined(), "sound 3\n" +
                            Message(kCode + "現在の装備品をこれ以上持てないので、装備を"
                                            "はずせません。") +
                            "\n");

    // an item that neither the list nor the party holds is not created from nothing
    Calls().clear();
    // Here the refusal is the sound alone, without a message.
    EXPECT_FALSE(ChangeEquipment(1, 6, 0));
    EXPECT_EQ(g_GameState.awEquip[1][0], ITEM_NO_WEAPON);
    EXPECT_EQ(Count(6), 0);
    EXPECT_EQ(Joined(), "sound 3\n");
}

TEST_F(Inventory, EquipmentBonuses) {
    // CalcEquipStatus adds to what the structure already holds, so the caller supplies the values
    // without equipment: 5 + 16 = 21 STR and 1 + 3 = 4 ADF.
    SChrStatus st = {};
    st.anStat[0] = 5;
    st.anStat[3] = 1;
    g_GameState.awEquip[3][0] = 4;   // STR +16, RNG +2
    g_GameState.awEquip[3][1] = 300; // effect 3: no bonus
    g_GameState.awEquip[3][2] = 600; // a quartz: no bonus
    g_GameState.awEquip[3][3] = 200; // ADF +3
    CalcEquipStatus(3, &st);
    EXPECT_EQ(st.anStat[0], 21);
    EXPECT_EQ(st.anStat[1], 0);
    EXPECT_EQ(st.anStat[3], 4);
    EXPECT_EQ(st.wRng, 2);

    // Gives item 1 negative bonuses: 20 - 50 and 2 - 3 both fall below 0 and are stored as 0.
    ASSERT_TRUE(SampleTables::Load({{TBL_ITEM, "item id=1 kind=1 str=-50 def=-3 max=9\n"}}));
    g_GameState.awEquip[3][0] = 1;
    st.anStat[0] = 20;
    st.anStat[1] = 2;
    CalcEquipStatus(3, &st);
    EXPECT_EQ(st.anStat[0], 0) << "a sum below 0 becomes 0";
    EXPECT_EQ(st.anStat[1], 0);
}

TEST_F(Inventory, EquipItemPutsQuartzIntoTheOrbment) {
    // EquipItem writes the piece without asking for it in the list, unlike ChangeEquipment. The
    // fixture's slots have level 1, so setting 606 also raises slot 2 to level 2 and rebuilds the
    // character's arts.
    EquipItem(0, 606, 2); // needs slot level 2
    EXPECT_EQ(g_GameState.orbment[0][2].wQuartz, 606);
    EXPECT_EQ(g_GameState.orbment[0][2].wLevel, 2);
    EXPECT_EQ(g_GameState.arts[0][0].wArt, 15) << "fire 3 on the line gives the fire art";
    // A quartz needs a real orbment slot. Neither 255 nor 7 may end up in slot 6.
    EquipItem(0, 600, 255);
    EquipItem(0, 600, 7);
    EXPECT_EQ(g_GameState.orbment[0][6].wQuartz, 0);
    // For equipment 255 means the item's own slot, which is 1 for item 100.
    EquipItem(1, 100, 255);
    EXPECT_EQ(g_GameState.awEquip[1][1], 100);
    EquipItem(1, 200, 4);
    EXPECT_EQ(g_GameState.awEquip[1][4], 200) << "a given slot";
    // No slot exists for item 300 and no character 40, so both calls change nothing; the weapon
    // slot shows that neither fell through to slot 0.
    EquipItem(1, 300, 255);
    EquipItem(40, 100, 1);
    EXPECT_EQ(g_GameState.awEquip[1][0], ITEM_NO_WEAPON);
}

TEST_F(Inventory, EquippedChecksAndTheMapItem) {
    g_GameState.awEquip[1][3] = 336;
    int slot = -1, member = -1;
    EXPECT_TRUE(IsItemEquipped(1, 336, &slot));
    EXPECT_EQ(slot, 3);
    EXPECT_TRUE(IsItemEquippedParty(336, &member));
    EXPECT_EQ(member, 1);
    EXPECT_FALSE(CheckEquipItem336(255)) << "flag word 2 bit 0x1 is clear";
    g_GameState.dwFlags2 = 0x1 | 0x8;
    // 255 asks whether anyone in the party wears 336, another number asks about that character
    // alone. Bit 0x1 of the flags has to be set as well.
    EXPECT_TRUE(CheckEquipItem336(255));
    EXPECT_TRUE(CheckEquipItem336(1));
    EXPECT_FALSE(CheckEquipItem336(0));
    EXPECT_TRUE(CheckNoEquipItem337(1));
    g_GameState.awEquip[1][2] = 337;
    EXPECT_FALSE(CheckNoEquipItem337(1));
    // In battle the lookup goes to the battle units, not awEquip, so the 336 still stored there is
    // not found.
    g_GameState.dwState |= GS_FLAG_IN_BATTLE; // no battle unit copies: nothing is worn
    EXPECT_FALSE(IsItemEquipped(1, 336, nullptr));
    g_GameState.dwState = 0;

    EXPECT_EQ(GetOwnedMapItem(), 0);
    g_GameState.items[0] = {863, 1};
    EXPECT_EQ(GetOwnedMapItem(), 863);
    // 858 wins over 863 although it stands later in the list: the choice goes by item, not by
    // position.
    g_GameState.items[1] = {858, 1};
    EXPECT_EQ(GetOwnedMapItem(), 858);
}

TEST_F(Inventory, BackupAndRestore) {
    SGameState& gs = g_GameState;
    gs.items[0] = {300, 5};
    gs.items[1] = {520, 1};
    gs.dwMoney = 1234;
    gs.dwMedals = 56;
    gs.adwSepith[3] = 78;
    // Mode 0 moves the inventory aside: counts, money and sepith go to the backup and the live
    // values become 0.
    BackupInventory(0);
    EXPECT_EQ(gs.itemsBackup[0].wCount, 5);
    EXPECT_EQ(gs.items[0].wItem, 300) << "ids stay";
    EXPECT_EQ(gs.items[0].wCount, 0);
    EXPECT_EQ(gs.dwMoney, 0u);
    EXPECT_EQ(gs.dwMoneyBackup, 1234u);
    EXPECT_EQ(gs.adwSepith[3], 0u);
    gs.items[2] = {301, 9}; // bought meanwhile: lost on restore
    // Mode 1 moves it back and clears the backup. The list is replaced, not merged, so entry 2
    // disappears.
    BackupInventory(1);
    EXPECT_EQ(gs.items[0].wCount, 5);
    EXPECT_EQ(gs.items[1].wCount, 1);
    EXPECT_EQ(gs.items[2].wItem, 0);
    EXPECT_EQ(gs.dwMoney, 1234u);
    EXPECT_EQ(gs.dwMedals, 56u);
    EXPECT_EQ(gs.adwSepith[3], 78u);
    EXPECT_EQ(gs.dwMoneyBackup, 0u);
    EXPECT_EQ(gs.itemsBackup[0].wCount, 0);
    // Mode 2 leaves the money as it is.
    BackupInventory(2);
    EXPECT_EQ(gs.dwMoney, 1234u);
}

} // namespace
