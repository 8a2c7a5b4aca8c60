/*
 * Exercises using items, food, key items and arts outside battle, from the effect on a character's
 * status to the sounds, messages and screens it causes. A use passes its checks first, then
 * applies the effect and reports it, and a refusal costs neither item nor EP and plays sound 3.
 * The tests set HP, EP and the list directly in g_GameState and compare the recorded calls
 * afterwards. Those calls accumulate, so the record is cleared between steps of a test.
 */
#include "item_fixture.h"

namespace {

class ItemUse : public ItemTest {
  protected:
    void SetUp() override {
        ItemTest::SetUp();
        // A round maximum for the three party members keeps the expected heals easy to work out.
        for (int c = 0; c < 3; ++c)
            g_GameState.status[c].dwHpMax = 1000;
    }
    static SChrStatus& St(int c) { return g_GameState.status[c]; }
};

const std::string kCode(1, ITEM_MSG_CODE);
// "%c%8sのＨＰを、%4d回復した。" for アルト (6 bytes, so two blanks) and リーネ
std::string HealLine(const char* name, const char* gain) {
    // The two blanks suit names of 6 bytes only, and the gain must arrive already padded to four
    // characters, as in " 300".
    return kCode + "  " + name + "のＨＰを、" + gain + "回復した。";
}

TEST_F(ItemUse, EffectsOnOneCharacter) {
    St(0).dwHp = 100;
    ApplyItemEffect(&St(0), EFFECT_HP, 300, 0, false);
    EXPECT_EQ(St(0).dwHp, 400u);
    // With 30 EP missing a charge of 50 fills up, and the message names the 30 gained, not the 50
    // offered. CP works alike: 190 + 50 stops at 200 and reports 10.
    St(0).wEp = St(0).wEpMax - 30;
    ApplyItemEffect(&St(0), EFFECT_EP, 50, 0, false);
    EXPECT_EQ(St(0).wEp, St(0).wEpMax);
    St(0).wCp = 190;
    ApplyItemEffect(&St(0), EFFECT_CP, 50, 0, false);
    EXPECT_EQ(St(0).wCp, 200);
    ApplyItemEffect(&St(0), 77, 50, 0, false); // no such effect
    EXPECT_EQ(Joined(), "sound 11\n" + Message(HealLine("アルト", " 300")) + "\nsound 11\n" +
                            Message("30ＥＰをチャージした。") + "\nsound 11\n" +
                            Message("10ＣＰが上昇した。") + "\n");

    Calls().clear();
    St(1).dwHp = 0;
    St(1).dwStatus = CHR_STATUS_DOWN;
    // Plain revival clears the down state but leaves HP at 0; EFFECT_REVIVE_HP does both and
    // reports the HP.
    ApplyItemEffect(&St(1), EFFECT_REVIVE, 0, 0, false);
    EXPECT_FALSE(IsChrDown(&St(1)));
    EXPECT_EQ(St(1).dwHp, 0u);
    EXPECT_EQ(Joined(), "") << "revival alone says nothing";
    St(1).dwStatus = CHR_STATUS_DOWN;
    ApplyItemEffect(&St(1), EFFECT_REVIVE_HP, 500, 0, false);
    EXPECT_FALSE(IsChrDown(&St(1)));
    EXPECT_EQ(St(1).dwHp, 500u);
    EXPECT_EQ(Joined(), "sound 11\n" + Message(HealLine("リーネ", " 500")) + "\n");
}

TEST_F(ItemUse, UseItemRefusesWhatWouldBeWasted) {
    // An item is refused when its effect could do nothing, with food as the exception: it is eaten
    // even at full HP. Ordinary healing does not work on a character who is down, revival does.
    const struct {
        const char* what;
        int item;
        DWORD hp;
        bool down, epFull, owned, used;
        DWORD hpAfter;
    } cases[] = {
        {"potion", 300, 100, false, false, true, true, 400},
        {"potion at full HP", 300, 1000, false, false, true, false, 1000},
        {"food at full HP (kind 19)", 400, 1000, false, false, true, true, 1000},
        {"potion on a character who is down", 300, 0, true, false, true, false, 0},
        {"revival on a character who is down", 302, 0, true, false, true, true, 500},
        {"EP cube at full EP", 301, 100, false, true, true, false, 100},
        {"a potion not in the list", 300, 100, false, false, false, false, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(g_GameState.items, 0, sizeof g_GameState.items);
        // Two are held, so a use shows as 2 to 1 and a refusal as 2.
        if (c.owned) g_GameState.items[0] = {WORD(c.item), 2};
        SChrStatus& st = St(0);
        st.dwHp = c.hp;
        st.dwStatus = c.down ? CHR_STATUS_DOWN : 0;
        st.wEp = c.epFull ? st.wEpMax : 0;
        Calls().clear();
        EXPECT_EQ(UseItem(c.item, &st), c.used);
        EXPECT_EQ(st.dwHp, c.hpAfter);
        EXPECT_EQ(Count(c.item), c.owned ? (c.used ? 1 : 2) : 0);
        if (c.used) {
            EXPECT_FALSE(IsChrDown(&st));
        } else {
            // The comparison covers the whole record, so a refusal may add no message to its
            // sound.
            EXPECT_EQ(Joined(), "sound 3\n");
        }
    }
    // both effects: HP from +14, EP from +18
    g_GameState.items[0] = {305, 1};
    St(1).dwHp = 1;
    St(1).wEp = 0;
    // One item runs both effects and is still consumed once. HP stops at the maximum of 1000.
    ASSERT_TRUE(UseItem(305, &St(1)));
    EXPECT_EQ(St(1).dwHp, 1000u);
    EXPECT_EQ(St(1).wEp, 50);
    EXPECT_EQ(Count(305), 0);
    EXPECT_FALSE(UseItem(5000, &St(1)));
    EXPECT_FALSE(UseItem(300, nullptr));
}

TEST_F(ItemUse, WholePartyHeal) {
    SetParty({0, 1, 2});
    St(0).dwHp = 100;
    St(1).dwHp = 1000; // full
    St(2).dwHp = 950;
    // With the party flag set, the status pointer is not needed and may be null. The members share
    // one sound and one message with a line each, and a full member is listed with a gain of 0.
    ApplyItemEffect(nullptr, EFFECT_HP, 200, 0, true);
    EXPECT_EQ(St(0).dwHp, 300u);
    EXPECT_EQ(St(1).dwHp, 1000u);
    EXPECT_EQ(St(2).dwHp, 1000u);
    EXPECT_EQ(Joined(), "sound 11\n" +
                            Message(HealLine("アルト", " 200") + "\n" + HealLine("リーネ", "   0") +
                                    "\n" + HealLine("ガレス", "  50")) +
                            "\n");

    // a member who is down is not healed but listed; a member above 14 is skipped
    Calls().clear();
    SetParty({20, 2});
    // HP of 0 is enough to count as down here; the status flag is not set. Even the reviving
    // effect gives such a member nothing in a party heal.
    St(2).dwHp = 0;
    ApplyItemEffect(nullptr, EFFECT_REVIVE_HP, 200, 0, true);
    EXPECT_EQ(St(2).dwHp, 0u);
    EXPECT_EQ(Joined(), "sound 11\n" + Message(HealLine("ガレス", "   0")) + "\n");

    Calls().clear();
    // Five members would need five lines, so neither sound nor message appears although the HP
    // changes.
    SetParty({0, 1, 2, 3, 4});
    St(0).dwHp = 10;
    ApplyItemEffect(nullptr, EFFECT_HP, 200, 0, true);
    EXPECT_EQ(St(0).dwHp, 210u) << "healed, though more than four lines print nothing";
    EXPECT_EQ(Joined(), "");
    // The only member is skipped, which leaves no line to show and so no sound either.
    SetParty({20});
    ApplyItemEffect(nullptr, EFFECT_HP, 200, 0, true);
    ApplyItemEffect(nullptr, EFFECT_EP, 200, 0, true);
    EXPECT_EQ(Joined(), "");
}

TEST_F(ItemUse, EatingADishTeachesItsRecipeWithTheBook) {
    g_GameState.items[0] = {400, 2};
    St(0).dwHp = 10;
    ASSERT_TRUE(UseItem(400, &St(0)));
    EXPECT_EQ(St(0).dwHp, 210u) << "the effect applies without the recipe book";
    EXPECT_FALSE(IsRecipeLearned(1));

    // Holding the book is what allows the dish to teach. The heal is reported first, then the
    // screen is captured before the recipe's own sound and message.
    g_GameState.items[1] = {RECIPE_BOOK_ITEM, 1};
    Calls().clear();
    ASSERT_TRUE(UseItem(400, &St(0)));
    EXPECT_TRUE(IsRecipeLearned(1));
    EXPECT_FALSE(IsRecipeLearned(2));
    EXPECT_EQ(Joined(), "sound 11\n" + Message(HealLine("アルト", " 200")) +
                            "\ncapture\nsound 17\n" + Message("『野菜スープ』のレシピを覚えた。") +
                            "\n");
    Calls().clear();
    LearnRecipe(400);
    EXPECT_EQ(Joined(), "") << "a learned recipe is not taught again";
    LearnRecipe(300);
    EXPECT_EQ(Joined(), "") << "only food teaches";
}

TEST_F(ItemUse, KeyItemsOpenTheirScreens) {
    // The expected text holds the call and its arguments in decimal; the trailing comments give
    // the picture ids in hexadecimal.
    const struct {
        int item;
        const char* calls;
    } cases[] = {
        {520, "notebook 0\n"},
        {522, "notebook 1\n"},
        {525, "cook 200 88\n"},
        {526, "fishbook 155 48\n"},
        {855, "picture 2359334 0 0\n"}, // 0x240026
        {857, "picture 2359333 0 0\n"}, // 0x240025
        {858, "picture 2359342 0 0\n"}, // 0x24002E
        {867, "picture 2359456 0 0\n"}, // 0x2400A0
        {863, "areamap 2359329\n"},     // 0x240021
        {870, "book 870 1 192 40 50 14\n"},
        {856, "picture 2359332 0 0\n"}, // 0x240024
        {859, "picture 2359327 190 100\n"},
        {860, "picture 2359330 190 100\n"},
        {861, "picture 2359331 190 100\n"},
        {897, "picture 2359442 0 0\nmessage 何も起こらなかった……\n"},
        {600, ""},
    };
    for (const auto& c : cases) {
        Calls().clear();
        UseKeyItem(c.item, CHR_TARGET_NONE);
        EXPECT_EQ(Joined(), c.calls) << c.item;
        // dwLastItem is set even for 600, which opens nothing.
        EXPECT_EQ(g_GameState.dwLastItem, DWORD(c.item));
    }
    // with a map item event the event runs instead of the message
    HasEvent() = true;
    Calls().clear();
    UseKeyItem(897, CHR_TARGET_NONE);
    EXPECT_EQ(Joined(), "picture 2359442 0 0\nitemevent\n");

    g_GameState.items[0] = {300, 1};
    St(1).dwHp = 1;
    // An ordinary item with a character takes the normal path of use: 1 + 300 = 301 HP. Without a
    // character it is refused.
    EXPECT_TRUE(UseKeyItem(300, 1));
    EXPECT_EQ(St(1).dwHp, 301u);
    EXPECT_FALSE(UseKeyItem(300, CHR_TARGET_NONE)) << "no character";
}

TEST_F(ItemUse, ScriptUse) {
    // Used from a script, the book is preceded by a refresh and opens with mode 0 at x 112,
    // against mode 1 at x 192 from UseKeyItem.
    EXPECT_TRUE(UseItemScript(870, CHR_TARGET_NONE));
    EXPECT_EQ(Joined(), "refresh\nbook 870 0 112 40 50 14\n");
    Calls().clear();
    // The key items that open screens through UseKeyItem stay silent here.
    for (int item : {520, 525, 526, 855, 858, 861, 863, 600})
        UseItemScript(item, CHR_TARGET_NONE);
    EXPECT_EQ(Joined(), "");
    g_GameState.items[0] = {400, 1};
    St(2).dwHp = 1;
    EXPECT_TRUE(UseItemScript(400, 2));
    EXPECT_EQ(St(2).dwHp, 201u);
}

TEST_F(ItemUse, ArtsInTheField) {
    // A reference into g_GameState, so EP spent by the call is visible through it.
    SChrStatus& caster = St(1);
    caster.wEp = 20;
    St(0).dwHp = 100;
    // The arguments are the art, the caster and the target: 20 - 8 leaves the caster 12 EP.
    ASSERT_TRUE(UseMagicInField(12, 1, 0)); // heal 300 for 8 EP
    EXPECT_EQ(St(0).dwHp, 400u);
    EXPECT_EQ(caster.wEp, 12);
    EXPECT_EQ(Joined(), "sound 11\n" + Message(HealLine("アルト", " 300")) + "\n");

    // The cut is rounded down: 10 % of 8 EP is 0, so the cheap heal gains nothing from it.
    g_GameState.orbment[1][3].wQuartz = 712; // 10 % off: 8 - 0
    g_GameState.orbment[1][4].wQuartz = 714;
    Calls().clear();
    St(0).dwHp = 1000;
    EXPECT_FALSE(UseMagicInField(12, 1, 0)) << "a heal on full HP";
    St(0).dwHp = 0;
    St(0).dwStatus = CHR_STATUS_DOWN;
    EXPECT_FALSE(UseMagicInField(12, 1, 0)) << "a heal on a character who is down";
    St(2).wEp = St(2).wEpMax;
    EXPECT_FALSE(UseMagicInField(18, 1, 2)) << "a charge on full EP";
    // Three refusals give three sounds, and the caster still has 12 EP.
    EXPECT_EQ(Joined(), "sound 3\nsound 3\nsound 3\n");
    EXPECT_EQ(caster.wEp, 12);

    // revival works on the fallen; the EP the art costs must be there
    Calls().clear();
    EXPECT_FALSE(UseMagicInField(14, 1, 0)) << "30 EP, 12 held";
    EXPECT_EQ(caster.wEp, 12);
    EXPECT_TRUE(IsChrDown(&St(0)));
    EXPECT_EQ(Joined(), "sound 3\n");
    // Quartz 712 takes 10 % of 30, which is 3, and 714 another 2. The art costs 25 and leaves 5.
    caster.wEp = 30; // 30 - 3 - 2 = 25 after the cuts
    ASSERT_TRUE(UseMagicInField(14, 1, 0));
    EXPECT_EQ(caster.wEp, 5);
    EXPECT_FALSE(IsChrDown(&St(0)));
    EXPECT_EQ(St(0).dwHp, 500u);

    // the whole party
    SetParty({0, 1});
    St(0).dwHp = 900;
    St(1).dwHp = 100;
    caster.wEp = 100;
    Calls().clear();
    // The caster is healed as a member too. The gain is capped per member, 100 for the one at 900
    // HP, and the cost of 17 is charged once, not per target.
    ASSERT_TRUE(UseMagicInField(13, 1, TARGET_PARTY));
    EXPECT_EQ(St(0).dwHp, 1000u);
    EXPECT_EQ(St(1).dwHp, 300u);
    EXPECT_EQ(caster.wEp, 100 - 17);
    EXPECT_EQ(Joined(),
              "sound 11\n" +
                  Message(HealLine("アルト", " 100") + "\n" + HealLine("リーネ", " 200")) + "\n");
    // An unknown art and a caster id out of range are both refused.
    EXPECT_FALSE(UseMagicInField(999, 1, 0));
    EXPECT_FALSE(UseMagicInField(12, 40, 0));
}

} // namespace
