// The fishing game's rules and step machine on the sample tables (and small T_FISH fixtures):
// baits, the weighted choice of the fish, sizes, the bite timing, the hook window, the catch
// and its record, and what a fish spits out.
#include "core/table_fixture.h"
#include "core/frame_timer.h"
#include "core/input.h"
#include "core/inventory.h"
#include "core/system.h"
#include "minigame/fish_screen.h"
#include "minigame/fishing.h"
#include "ui/window.h"
#include <map>

namespace {

// Drives the fishing step machine without a running game: a test puts g_Fishing into the step it
// wants, then calls StepAt with a chosen time and button and checks the step that follows. Clock,
// buttons, visit, inventory and records are all globals, so SetUp gives each test a fresh visit at
// spot 1 with rod 590. Draws bypasses the steps and samples DecideFish directly for the
// statistical tests. Those, and the tests that foretell a random time, set the seed first so that
// their results repeat.
class Fishing : public TablesTest {
  protected:
    void SetUp() override {
        TablesTest::SetUp();
        InitWindowTable();
        g_Fishing = {};
        // -1 means that no banner is running; the 0 left by the reset would read as a start time.
        g_Fishing.nBannerStart = -1;
        g_Fishing.bySpot = 1;
        g_Fishing.nRod = 590;
        g_FrameTimer.m_dwNow = 10000;
        g_FrameTimer.m_fStepTime = 16;
        g_dwButtonTrig = 0;
    }
    void TearDown() override {
        CloseAllWindows();
        g_FishingAngler.Reset();
        TablesTest::TearDown();
    }
    // One step at `now` with the given pulses.
    bool StepAt(DWORD now, DWORD pulses = 0) {
        // The pulses last for this one call, so a press cannot leak into the next step. The result
        // is false once the visit is over.
        g_FrameTimer.m_dwNow = now;
        g_dwButtonTrig = pulses;
        const bool r = FishingStep();
        g_dwButtonTrig = 0;
        return r;
    }
    // Counts the fish numbers of n draws, with -1 for a draw that gives no fish; fish and size are
    // read only after a success. The spot must be set beforehand, and the bait stays set
    // afterwards.
    static std::map<int, int> Draws(int bait, int n) {
        g_Fishing.nBait = bait;
        std::map<int, int> seen;
        for (int i = 0; i < n; ++i) {
            int16_t fish, size;
            seen[DecideFish(&fish, &size) ? fish : -1]++;
        }
        return seen;
    }
};

// A T_FISH of two fish and one bait; spot 0 lists fish 0 twice.
constexpr const char* kTwiceTable = "fish item=950 bite=100 min=5 max=7\n"
                                    "fish item=951 bite=100 min=9 max=3\n"
                                    "bait item=985 catch=950,50,951,50\n"
                                    "bait item=986 catch=951,10,990,10\n"
                                    "rod bite=200 bait=985\n"
                                    "spot town=0 fish=950,950,951,990\n";

} // namespace

TEST_F(Fishing, BaitsAreKind23OrKind24WithByte5InTheirRange) {
    // 949 and 990 lie just outside the bait range 950 to 989; 950 and 975 are fish that serve as
    // bait.
    const struct {
        int item;
        bool bait;
    } cases[] = {{985, true},  {989, true},  {950, true},  {975, true},
                 {460, false}, {590, false}, {990, false}, {949, false}};
    for (const auto& c : cases)
        EXPECT_EQ(IsBaitItem(c.item), c.bait) << c.item;
    EXPECT_FALSE(HasAnyRod());
    EXPECT_FALSE(HasAnyBait());
    AddItem(590, 1);
    AddItem(460, 3); // kind 24 without byte 5 and outside 950-989: no bait
    EXPECT_TRUE(HasAnyRod());
    EXPECT_FALSE(HasAnyBait());
    AddItem(986, 1);
    EXPECT_TRUE(HasAnyBait());
}

TEST_F(Fishing, FishAreDrawnByTheBaitsWeightsAgainstTheSpot) {
    SetRandomSeed(1234);
    // bait 986 at spot 1: 951, 952, 975 weighted 50, 40, 10
    std::map<int, int> seen = Draws(986, 3000);
    EXPECT_EQ(seen[-1], 0);
    // With 3,000 draws the standard deviation of a share of one half is about 0.009, so 0.04
    // leaves more than four of them.
    EXPECT_NEAR(seen[1] / 3000.0, 0.5, 0.04);
    EXPECT_NEAR(seen[2] / 3000.0, 0.4, 0.04);
    EXPECT_NEAR(seen[25] / 3000.0, 0.1, 0.03);
    // Uses count because seen[0] would insert the key it looks for.
    EXPECT_EQ(seen.count(0), 0u);
    // bait 989 at spot 0 (fish 950 only): no common code, no fish
    g_Fishing.bySpot = 0;
    seen = Draws(989, 50);
    EXPECT_EQ(seen[-1], 50);
}

TEST_F(Fishing, ACodeTwiceInTheSpotDoublesItsChance) {
    std::string why;
    ASSERT_TRUE(SampleTables::Load({{TBL_FISH, kTwiceTable}}, &why)) << why;
    SetRandomSeed(77);
    g_Fishing.bySpot = 0;
    // Fish 0 is listed twice and fish 1 once, each at weight 50, so the shares are 100 and 50 of
    // 150. Code 990 is in the spot but not among this bait's catches.
    std::map<int, int> seen = Draws(985, 3000);
    EXPECT_NEAR(seen[0] / 3000.0, 2.0 / 3.0, 0.04);
    // fish 1 has its maximum below its minimum: refused, no fish
    EXPECT_NEAR(seen[-1] / 3000.0, 1.0 / 3.0, 0.04);
    EXPECT_EQ(seen.count(1), 0u);
}

TEST_F(Fishing, FishNumbersAndSpotsOutsideTheRecordsAreRefused) {
    std::string why;
    ASSERT_TRUE(SampleTables::Load({{TBL_FISH, kTwiceTable}}, &why)) << why;
    g_Fishing.bySpot = 0;
    // bait 986: fish 1 (refused, max < min) or code 990, fish number 40 (no record)
    std::map<int, int> seen = Draws(986, 200);
    EXPECT_EQ(seen[-1], 200);
    g_Fishing.bySpot = 60; // past the 50 spots the records count
    seen = Draws(985, 20);
    EXPECT_EQ(seen[-1], 20);
}

TEST_F(Fishing, SizesRollFromMinimumToMaximum) {
    std::string why;
    ASSERT_TRUE(SampleTables::Load({{TBL_FISH, kTwiceTable}}, &why)) << why;
    g_Fishing.bySpot = 0;
    g_Fishing.nBait = 985;
    SetRandomSeed(5);
    std::map<int, int> sizes;
    for (int i = 0; i < 600; ++i) {
        int16_t fish, size;
        // Draws of fish 1 are refused and add no size, so the sizes left are fish 0's 5, 6 and 7,
        // both ends included.
        if (DecideFish(&fish, &size)) sizes[size]++;
    }
    ASSERT_EQ(sizes.size(), 3u);
    EXPECT_EQ(sizes.begin()->first, 5);
    EXPECT_EQ(sizes.rbegin()->first, 7);
}

TEST_F(Fishing, TheMasterIsCaughtOnlyOnce) {
    g_Fishing.nBait = 989; // at spot 1: fish 25 (80) or 952 (20)
    SetRandomSeed(9);
    std::map<int, int> seen = Draws(989, 500);
    EXPECT_GT(seen[FISH_MASTER], 300);
    SetScenarioFlag(FLAG_FISH_MASTER);
    seen = Draws(989, 500);
    EXPECT_EQ(seen.count(FISH_MASTER), 0u);
    EXPECT_GT(seen[2], 50);
    // The refused draw is not repeated with the other fish: about 400 of 500 draws still pick fish
    // 25 and come back empty, while fish 2 keeps its 100 or so.
    EXPECT_GT(seen[-1], 300) << "a draw of fish 25 is no fish now";
}

TEST_F(Fishing, TheBiteComesAfterTheWaitAndAnEarlyPressDelaysIt) {
    g_Fishing.byStep = 43;
    g_Fishing.nT0 = 10000;
    SetRandomSeed(4242);
    // Foretells the step machine's own draws: the first sets the bite, between 15000 and 17999,
    // and the second the delay. Setting the same seed again rewinds the sequence, so the machine
    // must draw in this order with nothing in between.
    const int32_t bite = 11500 + 3500 + Random() % 3000;
    const int delay = 500 + Random() % 1000;
    SetRandomSeed(4242);
    EXPECT_TRUE(StepAt(11499));
    EXPECT_EQ(g_Fishing.byStep, 43) << "1,500 ms after the float lands";
    ASSERT_TRUE(StepAt(11500));
    EXPECT_EQ(g_Fishing.byStep, 44);
    EXPECT_EQ(g_Fishing.nBiteTime, bite);
    // a press more than 500 ms before the bite changes nothing
    StepAt(DWORD(bite - 501), BTN_DECIDE);
    EXPECT_EQ(g_Fishing.nBiteTime, bite);
    EXPECT_EQ(g_Fishing.byStep, 44);
    // within the last 500 ms it delays the bite by 500 + Random % 1000
    StepAt(DWORD(bite - 500), BTN_DECIDE);
    EXPECT_EQ(g_Fishing.nBiteTime, bite + delay);
    EXPECT_EQ(g_Fishing.byStep, 44);
    // at the bite: the fish is decided at once; the bait is used up
    AddItem(985, 2);
    g_Fishing.nBait = 985;
    StepAt(DWORD(bite + delay));
    // The bait count falls from 2 to 1 in this same step, before the player has tried to hook the
    // fish.
    EXPECT_EQ(g_Fishing.byStep, 50);
    EXPECT_GE(g_Fishing.nFish, 0);
    EXPECT_EQ(GetItemCount(985, false), 1);
}

TEST_F(Fishing, NoFishLeavesTheBaitAndReturnsToTheBaitChoice) {
    AddItem(989, 1);
    g_Fishing.bySpot = 0;
    g_Fishing.nBait = 989;
    // Starts at the bite itself. Spot 0 and bait 989 share no fish, so the machine takes the
    // branch through 100, waits in 199 for a button, and passes 200 and 202 on its way back to the
    // bait choice at 22.
    g_Fishing.byStep = 45;
    StepAt(20000);
    EXPECT_EQ(g_Fishing.byStep, 100);
    EXPECT_EQ(GetItemCount(989, false), 1);
    StepAt(20016);
    EXPECT_EQ(g_Fishing.byStep, 199);
    StepAt(20032, BTN_DECIDE);
    EXPECT_EQ(g_Fishing.byStep, 200);
    StepAt(20048);
    EXPECT_EQ(g_Fishing.byStep, 202) << "nothing spat out";
    StepAt(20064);
    EXPECT_EQ(g_Fishing.byStep, 22);
}

TEST_F(Fishing, TheHookWindowIsTheRodsPlusTheFishs) {
    EXPECT_EQ(GetBiteWindow(0, 0), 300 + 600);
    EXPECT_EQ(GetBiteWindow(25, 0), 300 + 400);
    EXPECT_EQ(GetBiteWindow(0, 9), 600) << "no such rod";
    const struct {
        int pressAt;
        // Rod 590 and fish 0 give 300 + 600 = 900 ms from nT0: a press at 899 hooks the fish, one
        // at exactly 900 is too late.
        int state;
    } cases[] = {{899, 60}, {900, 120}};
    for (const auto& c : cases) {
        g_Fishing.byStep = 51;
        g_Fishing.nFish = 0;
        g_Fishing.nT0 = 30000;
        StepAt(30100);
        EXPECT_EQ(g_Fishing.byStep, 51);
        StepAt(DWORD(30000 + c.pressAt), BTN_DECIDE);
        EXPECT_EQ(g_Fishing.byStep, c.state) << c.pressAt;
    }
    // the missed fish is lost: no record, nothing caught
    StepAt(31000);
    // Follows from the second case, which ended in step 120; one more step clears the fish.
    EXPECT_EQ(g_Fishing.nFish, -1);
    EXPECT_EQ(g_GameState.fish[0].wLargest, 0);
}

TEST_F(Fishing, AHookedFishIsRecordedAndGiven) {
    g_Fishing.byStep = 60;
    g_Fishing.nFish = 2;
    g_Fishing.nSize = 400;
    g_Fishing.nBait = 989;
    DWORD t = 40000;
    StepAt(t);
    EXPECT_EQ(g_Fishing.byStep, 61);
    EXPECT_EQ(g_Fishing.nBannerStart, int32_t(t));
    StepAt(t + 1500);
    EXPECT_EQ(g_Fishing.byStep, 61) << "acted on 1,500 ms later, strictly";
    // t is still 40000 here, since the call before did not change it, so this step runs at 41501,
    // the first millisecond past the wait.
    StepAt(t += 1501);
    EXPECT_EQ(g_Fishing.byStep, 70);
    StepAt(t += 151);
    EXPECT_EQ(g_Fishing.byStep, 71);
    StepAt(t += 1001);
    EXPECT_EQ(g_Fishing.byStep, 72);
    // The record is complete by step 72, while the message for the catch is still to come.
    const SFishRecord& r = g_GameState.fish[2];
    EXPECT_EQ(r.wLargest, 400);
    EXPECT_EQ(r.abyTags[0], 1) << "spot 1 the latest";
    EXPECT_EQ(r.abyCount[1], 1);
    // Bit 39 is byte 4, mask 128: the top bit of the fifth byte.
    EXPECT_TRUE(r.abyPlaces[(989 - 950) / 8] & (1 << ((989 - 950) % 8))) << "bait 989's bit";
    StepAt(t += 251);
    StepAt(t += 16);
    EXPECT_EQ(g_Fishing.byStep, 199);
    EXPECT_EQ(GetItemCount(952, false), 1);
    EXPECT_EQ(g_Fishing.byCaught, 1);
    StepAt(t += 16, BTN_DECIDE);
    StepAt(t += 16);
    EXPECT_EQ(g_Fishing.byStep, 201) << "size 400 = minimum 300 + threshold 100: band 0";
    EXPECT_EQ(g_GameState.adwSepith[0], 3u);
    StepAt(t += 16, BTN_DECIDE);
    StepAt(t += 16);
    EXPECT_EQ(g_Fishing.byStep, 22);
    // What the fish spits out does not count as a catch.
    EXPECT_EQ(g_Fishing.byCaught, 1);
}

TEST_F(Fishing, SpitOutBandsByTheSizeAboveTheMinimum) {
    // SpitOutItem gives the item as well as returning its number. Fish 2 starts at 300, so 401 is
    // 101 above it and just misses band 0, whose limit of 100 is included.
    EXPECT_EQ(SpitOutItem(2, 401), 411) << "past band 0: band 1, an ingredient";
    EXPECT_EQ(GetItemCount(411, false), 2);
    EXPECT_EQ(SpitOutItem(2, 701), -1) << "past every band";
    EXPECT_EQ(SpitOutItem(-1, 10), -1);
    EXPECT_EQ(SpitOutItem(0, 150), -1) << "fish 0 has no bands";
    // This result stands for no single item: each of the seven sepith counters rises by 2.
    EXPECT_EQ(SpitOutItem(25, 900), FISH_SEPITH_ALL);
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(g_GameState.adwSepith[k], 2u) << k;
}

TEST_F(Fishing, CatchingTheMasterSetsItsFlagAndEndsTheVisit) {
    // Step 202 leads back to the bait choice for other fish; for the master it goes to 255, and
    // the call after that returns false.
    g_Fishing.byStep = 202;
    g_Fishing.nFish = FISH_MASTER;
    EXPECT_TRUE(StepAt(50000));
    EXPECT_TRUE(IsScenarioFlagSet(FLAG_FISH_MASTER));
    EXPECT_EQ(g_Fishing.byStep, 255);
    EXPECT_FALSE(StepAt(50016));
}

TEST_F(Fishing, NoRodOrNoBaitEndsTheVisitAfterAButton) {
    // The first pass has no rod; the second has one but no bait. Both show a message in step 9 and
    // stay there until a button is pressed.
    for (int haveRod = 0; haveRod < 2; ++haveRod) {
        if (haveRod) AddItem(590, 1);
        g_Fishing.byStep = 0;
        StepAt(60000);
        EXPECT_EQ(g_Fishing.byStep, 9);
        StepAt(60016);
        EXPECT_EQ(g_Fishing.byStep, 9);
        StepAt(60032, BTN_CANCEL);
        EXPECT_EQ(g_Fishing.byStep, 255);
    }
}

TEST_F(Fishing, RecordsAreNewOnlyAboveTheBestSize) {
    EXPECT_TRUE(IsNewFishRecord(0, 1));
    SetFishRecord(0, 200, 35, 1, true);
    EXPECT_FALSE(IsNewFishRecord(0, 200));
    EXPECT_TRUE(IsNewFishRecord(0, 201));
    // Fish 30 has nothing stored, yet no size counts as new for it.
    EXPECT_FALSE(IsNewFishRecord(30, 999));
}

TEST_F(Fishing, ARecordedRunSeedsEachVisitFromItsFixedSeed) {
    setenv("KT4_RANDOM_SEED", "777", 1);
    int first[2];
    for (int visit = 0; visit < 2; ++visit) {
        // A different seed before each visit's start shows that InitFishing itself sets 777.
        SetRandomSeed(1);
        InitFishing();
        EXPECT_EQ(g_dwRandomSeed, 777u) << visit;
        first[visit] = Random();
        Random(); // the visit draws on; the next one starts from the seed again
        ReleaseFishing();
    }
    // The variable would otherwise reach later tests in this process; the checks above are
    // EXPECTs, so a failure does not skip this line.
    unsetenv("KT4_RANDOM_SEED");
    EXPECT_EQ(first[0], first[1]);
}
