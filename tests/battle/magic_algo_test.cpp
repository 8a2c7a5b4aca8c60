// The magic algorithms through their runners on a fixture board: the table and the entry
// arithmetic of crafts and S-crafts, empty acts (no function, numbers past the table, crafts
// without a motion entry), and each runner from its set-up to the end state with its cost, its
// caption, the scripts it plays and the effect on the target.
#include "battle_fixture.h"
#include "grid_fixture.h"

#include "battle/action_state.h"
#include "battle/battle_command.h"
#include "battle/damage_apply.h"
#include "battle/info_window.h"
#include "battle/magic_algo.h"
#include "battle/summon.h"
#include "battle/unit_display.h"
#include "core/inventory.h"
#include "field/camera.h"
#include "field/scene_color.h"
#include "ui/screen_fade.h"
#include "ui/window.h"

namespace {

constexpr int ART_HEAL = 12; // sample art: HP + 300, EP 8
constexpr int CRAFT_AXE = 175; // character 2's stronger first craft, CP 20
constexpr int SCRAFT_EDGE = 230; // character 0's S-craft

// A motion script whose entries (0-27) all end at once but for the ones given.
std::string MotionScript(const std::vector<std::pair<int, std::string>>& code) {
    // Builds the entry table first, then one body per label. {16, code} makes entry 16 point to
    // e16 and leaves the other 27 on stand. An entry number past 27 would get a body but no place
    // in the table.
    std::string entries = ".entries";
    for (int e = 0; e < 28; ++e) {
        std::string label = "stand";
        for (const auto& [n, c] : code)
            if (n == e) label = "e" + std::to_string(n);
        entries += (e ? ", " : " ") + label;
    }
    std::string src = entries + "\nstand:\n    end_thread\n";
    // The code is pasted as it is, so it must end with a newline or the next label would join its
    // last line.
    for (const auto& [n, c] : code)
        src += "e" + std::to_string(n) + ":\n" + c;
    return src;
}

// A caster with a friend and an enemy in the cells beside it, in a live battle. Act fills in the
// order, RunAction runs frames until the order is done, and the tests then compare HP, points, log
// and caption.
struct MagicTest : GridTest {
    TempLog log;
    void SetUp() override {
        GridTest::SetUp();
        g_Camera.Reset();
        g_GameState.dwState = 0;
        InitFadeWork();
        InitSceneColor();
        // Must follow GridTest::SetUp, which replaces g_Battle as a whole and would wipe the flag.
        g_Battle.m_dwFlags = BATTLE_FLAG_LIVE;
        ResetMagicState();
        ResetSummonState();
        a = Unit(0, SIDE_PARTY, 4.0f, 4.0f);
        f = Unit(1, SIDE_PARTY, 5.0f, 4.0f);
        e = Unit(8, SIDE_ENEMY, 4.0f, 5.0f);
        a->stLive.wEpMax = a->stLive.wEp = 100;
        a->stLive.wCp = 150;
        a->stLive.wCpMax = 200;
        a->stLive.anStat[0] = 200; // STR: physical hits do damage
        e->stLive.anStat[5] = 0;   // AGL: and never miss
        g_Battle.m_nActor = 0;
    }
    void TearDown() override {
        CloseCaption();
        g_Camera.Reset();
        GridTest::TearDown();
    }
    // Sets up an order without starting it. The default character 0xFF is the one Unit gives;
    // craft tests pass a real number, since the motion entry depends on the character.
    void Act(WORD type, int number, int target, WORD chr = 0xFF) {
        a->wActType = type;
        a->wUseMagic = static_cast<WORD>(number);
        a->wChrId = chr;
        // Motion entries 6 and 7; the art test puts its magic_start into entry 7 for the release.
        a->byActAnim1 = 6;
        a->byActAnim2 = 7;
        // Cleared before the one target is written, so no target of an earlier order stays in the
        // list.
        for (WORD& t : a->awTarget)
            t = BT_NO_UNIT;
        a->awTarget[0] = static_cast<WORD>(target);
        a->byTargetCount = 1;
        a->nTargetX = static_cast<SHORT>(UnitPos(&ChrWork[target])[0]);
        a->nTargetY = static_cast<SHORT>(UnitPos(&ChrWork[target])[2]);
    }
    // Battle frames of 20 ms (actions, scripts, fades, camera) until the actor's action is over.
    // A runner already started goes on from where it is.
    int RunAction(WORD state, int limit = 1500) {
        // A test may have set the state and called the runner once by hand; setting it again would
        // start the action over.
        if (a->wActState != state) SetActionState(state, a);
        // Returns the number of frames used, counted from 1, or -1 when the action is not over in
        // time. The default 1500 frames are 30 seconds of battle.
        for (int n = 1; n <= limit; ++n) {
            g_FrameTimer.m_dwPlayTime += 20;
            g_Camera.UpdateCommands();
            g_Battle.RunScriptFrame(true);
            UpdateUnitFades(20.0f);
            UpdateScreenFade(20.0f);
            UpdateSceneColor();
            if (a->wActState == ACT_STATE_AFTER) return n;
        }
        return -1;
    }
    std::string Caption() const { return g_BtCaptionWindow.m_szText; }
    SBtObjWork* a = nullptr;
    SBtObjWork* f = nullptr;
    SBtObjWork* e = nullptr;
};

TEST_F(MagicTest, TableAndEntryArithmetic) {
    // The numbers sit on both sides of range borders, such as 229 and 230 or 283 and 284; numbers
    // outside the table, -1 included, give null.
    struct {
        int n;
        MagicAlgoFn fn;
    } table[] = {{0, nullptr},         {1, AlgoAttack},        {2, AlgoAttack},
                 {3, nullptr},         {5, AlgoCraftStep},     {7, AlgoMotionOnly},
                 {9, AlgoAttack},      {10, MagScript0},       {129, MagScript0},
                 {130, AlgoCraftMotion}, {229, AlgoCraftMotion}, {230, AlgoSCraftMotion},
                 {283, AlgoSCraftMotion}, {284, nullptr},       {303, AlgoCloneUnits},
                 {304, AlgoSplitUnit}, {305, nullptr},         {308, AlgoChangeUnit},
                 {309, nullptr},       {310, AlgoCraftMotion}, {379, AlgoCraftMotion},
                 {380, nullptr},       {-1, nullptr},          {1003, nullptr}};
    int filled = 0;
    for (int n = 0; n < MAGIC_ALGO_COUNT; ++n)
        filled += GetMagicAlgo(n) != nullptr;
    EXPECT_EQ(filled, 352);
    for (const auto& t : table)
        EXPECT_EQ(GetMagicAlgo(t.n), t.fn) << t.n;

    // Numbers from 1000 up stand for the unit's own crafts: 1003 takes the algorithm of aCraft[3].
    // 1016 would be index 16, past the last one at 15, and gives -1, for which GetMagicAlgo has no
    // function.
    a->wUseMagic = 1003;
    a->aCraft[3].wAlgo = 120;
    EXPECT_EQ(GetAlgoNumber(a), 120);
    EXPECT_EQ(GetMagicAlgo(GetAlgoNumber(a)), MagScript0);
    a->wUseMagic = 1016; // past the 16 own crafts
    EXPECT_EQ(GetAlgoNumber(a), -1);

    // Each row is algorithm, character and expected motion entry, -1 for none. The character
    // matters: 150 gives 16 for character 0 and none for 15.
    const int crafts[][3] = {{175, 2, 16}, {170, 2, 16}, {159, 0, 20}, {150, 0, 16},
                             {130, 0, -1}, {133, 0, -1}, {134, 0, 0}, {315, 8, 16}, {150, 15, -1}};
    for (const auto& t : crafts)
        EXPECT_EQ(CraftMotionEntry(t[0], t[1]), t[2]) << t[0] << " " << t[1];
    const int scrafts[][3] = {{273, 9, 27}, {272, 9, 26}, {233, 0, 26}, {230, 0, 26},
                              {282, 14, 26}, {230, 99, -1}};
    for (const auto& t : scrafts)
        EXPECT_EQ(SCraftMotionEntry(t[0], t[1]), t[2]) << t[0] << " " << t[1];
}

// Empty acts end in the frame they start, with a line in the log, and play nothing.
TEST_F(MagicTest, EmptyActsEndAtOnceWithALogLine) {
    // Entry 16 would strike, so that a craft motion played by mistake shows in the target's HP.
    PutScript(0, Asm(MotionScript({{16, "    hit -4\n    end_thread\n"}})));
    struct {
        WORD type;
        int number;
        WORD chr;
        WORD ownAlgo;
        const char* line;
    } cases[] = {
        {0, 0, 0xFF, 0, "algorithm 0 has no function"},
        {3, 1000, 0xFF, 400, "algorithm 400 is outside the table"},
        {3, 131, 0, 0, "algorithm 131 has no motion entry"},
        {4, 230, 99, 0, "algorithm 230 has no S-craft motion"},
    };
    for (const auto& c : cases) {
        Act(c.type, c.number, 8, c.chr);
        // Number 1000 reads this slot, which sends the lookup to algorithm 400, outside the table.
        a->aCraft[0].wAlgo = c.ownAlgo;
        const DWORD hp = e->stLive.dwHp;
        const int frames = c.type == 4 ? RunAction(ACT_STATE_SCRAFT, 200) : RunAction(9, 200);
        EXPECT_GE(frames, 1) << c.line;
        if (c.type != 4) {
            EXPECT_EQ(frames, 1) << c.line;
        }
        EXPECT_EQ(e->stLive.dwHp, hp) << c.line;
        EXPECT_EQ(TempLog::Count(log.Text(), c.line), 1) << c.line;
    }
}

TEST_F(MagicTest, ArtReleasePaysEpShowsItsNameAndAppliesTheMagicScript) {
    // Two scripts work together: the caster's motion entry 7 starts the magic script and waits for
    // it. The heal stands at entry 12, the art's number, after twelve that do nothing.
    PutScript(0, Asm(MotionScript({{7, "    magic_start 65535\n    magic_wait\n    end_thread\n"}})));
    const std::string magic = ".entries x, x, x, x, x, x, x, x, x, x, x, x, heal\n"
                              "x:\n    end_thread\n"
                              "heal:\n    wait_set 200\n    wait\n    hit -4\n    end_thread\n";
    PutScript(BT_BLOCK_MAGIC, Asm(magic));
    // 500 + 300 stays below the maximum of 1000, so the full amount can be seen.
    f->stLive.dwHp = 500;
    Act(2, ART_HEAL, 1);
    const int frames = RunAction(7);
    ASSERT_GT(frames, 0);
    EXPECT_GE(frames, 500 / 20) << "the 500 ms before the release";
    EXPECT_EQ(f->stLive.dwHp, 800u) << "healed by the art's 300 through the magic script's hit";
    EXPECT_EQ(a->stLive.wEp, 100 - 8) << "the art's EP";
    EXPECT_EQ(Caption(), "　アクアヒール　");
    EXPECT_EQ(g_MagicState.dwRuns, 1u);
    EXPECT_EQ(TempLog::Count(log.Text(), "MagScript0 ----- END"), 1);
}

TEST_F(MagicTest, CraftPaysCpAndPlaysTheCharactersMotionEntry) {
    // Character 2's craft 175 plays entry 16; entry 17 would hit twice.
    PutScript(0, Asm(MotionScript({{16, "    hit -4\n    end_thread\n"},
                                   {17, "    hit -4\n    hit -4\n    end_thread\n"}})));
    Act(3, CRAFT_AXE, 8, 2);
    const DWORD hp = e->stLive.dwHp;
    // State and runner are started by hand to see the price before later frames, as a hit can give
    // CP back. RunAction then goes on from this point.
    SetActionState(9, a);
    RunAttackAction(a);
    EXPECT_EQ(a->stLive.wCp, 150 - 20) << "paid at the set-up";
    ASSERT_GT(RunAction(9), 0);
    EXPECT_EQ(Caption(), "　アクスクラッシュ改　");
    EXPECT_LT(e->stLive.dwHp, hp) << "the craft's hit did damage";
    EXPECT_EQ(e->abyHitRecord[0] & 0x1, 0x1);
    EXPECT_EQ(g_MagicState.wActiveAction, ACTIVE_ACTION_NONE);

    // A craft after its preparation (state 13) pays and plays the same way.
    const DWORD hp2 = e->stLive.dwHp;
    Act(3, CRAFT_AXE, 8, 2);
    // Read anew rather than taken as 130, since the first craft's hit may have added CP.
    const WORD cp = a->stLive.wCp;
    SetActionState(13, a);
    RunCraftAction(a);
    EXPECT_EQ(a->stLive.wCp, cp - 20);
    ASSERT_GT(RunAction(13), 0);
    EXPECT_LT(e->stLive.dwHp, hp2);
}

TEST_F(MagicTest, SCraftSpendsAllCpSetsTheGradeAndShowsTheUnitsAgain) {
    PutScript(0, Asm(MotionScript({{26, "    hit -4\n    end_thread\n"}})));
    Act(4, SCRAFT_EDGE, 8, 0);
    // The enemy's place before the act; at the end it must stand there again, whatever the S-craft
    // did with it.
    const float home[2] = {UnitPos(e)[0], UnitPos(e)[2]};
    const DWORD hp = e->stLive.dwHp;
    SetActionState(ACT_STATE_SCRAFT, a);
    RunSCraftAction(a);
    EXPECT_EQ(a->bySCraftGrade, 1) << "150 CP";
    EXPECT_LT(a->stLive.wCp, 20) << "all 150 spent; the hit in the same frame gains a few";
    ASSERT_GT(RunAction(ACT_STATE_SCRAFT), 0) << a->wAlgoStep;
    EXPECT_LT(e->stLive.dwHp, hp);
    EXPECT_EQ(a->pDisp->wDispFlags & 0x2000, 0);
    EXPECT_EQ(e->pDisp->wDispFlags & 0x2000, 0);
    EXPECT_EQ(f->pDisp->wDispFlags & DISP_HIDDEN, 0) << "an onlooker is shown again";
    EXPECT_FLOAT_EQ(UnitPos(e)[0], home[0]);
    EXPECT_FLOAT_EQ(UnitPos(e)[2], home[1]);
    EXPECT_EQ(g_GameState.dwState & 0x20000000u, 0u);
}

TEST_F(MagicTest, ItemRunsTheItemScriptWhichAppliesTheItem) {
    // Item 300 runs entry 0, the only one in this script; its hit applies the item to the target.
    PutScript(BT_BLOCK_ITEM, Asm(".entries use\nuse:\n    hit -4\n    end_thread\n"));
    f->stLive.dwHp = 400;
    Act(5, 300, 1); // medicine: HP + 300
    ASSERT_GT(RunAction(ACT_STATE_ITEM), 0);
    EXPECT_EQ(f->stLive.dwHp, 700u);
    EXPECT_EQ(TempLog::Count(log.Text(), "uses item 300 (item script entry 0)"), 1);
}

TEST_F(MagicTest, CraftBeginAndEndRestoreWhatAnActionMoved) {
    Act(3, CRAFT_AXE, 8, 2);
    // CraftBegin keeps the units' positions, facings and display flags. CraftEnd(false) gives back
    // the flags and empties slot 17; positions and facings come back with true.
    CraftBegin(a);
    SetUnitPos(e, 9.0f, 0.0f, 9.0f);
    e->pDisp->fFacing = 90.0f;
    a->pDisp->wDispFlags |= DISP_NOT_DRAWN;
    ChrWork[17].wFlags = SIDE_PARTY; // a craft temporary
    CraftEnd(false);
    EXPECT_FLOAT_EQ(UnitPos(e)[0], 9.0f) << "kept without restore";
    EXPECT_EQ(a->pDisp->wDispFlags & DISP_NOT_DRAWN, 0) << "flags come back either way";
    EXPECT_TRUE(ChrWork[17].wFlags & UNIT_EMPTY);
    // A new snapshot, taken with the enemy at (9, 9) facing 90, so the end with restore returns it
    // there and not to its first place at (4, 5).
    CraftBegin(a);
    SetUnitPos(e, 2.0f, 0.0f, 2.0f);
    e->pDisp->fFacing = 0.0f;
    CraftEnd(true);
    EXPECT_FLOAT_EQ(UnitPos(e)[0], 9.0f);
    EXPECT_FLOAT_EQ(e->pDisp->fFacing, 90.0f);
}

} // namespace
