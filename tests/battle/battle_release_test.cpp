// The sample battle with two clones, a split and a summon, released: every copy owns its own
// models and special ranges, so each is freed once. CI builds this file alone in
// the AddressSanitizer build too (asan_battle_release), where a shared pointer is a double free.
#include "battle_fixture.h"

#include "battle/magic_algo.h"
#include "battle/monster_algo.h"
#include "battle/summon.h"
#include "battle/unit_display.h"
#include "field/camera.h"
#include "render/obj_file.h"
#include <set>

namespace {

struct BattleRelease : SampleBattle {
    // The unit's action through AlgoMagic, its script's signal given at once.
    bool Run(SBtObjWork* u) {
        u->wAlgoStep = 1;
        g_FrameTimer.m_fStepTime = 20.0f;
        for (int n = 0; n < 3000; ++n) {
            g_Battle.m_aBlock[u->wNo].thread[0].signals.Clear();
            g_Battle.m_aBlock[u->wNo].thread[0].signals.Push(2);
            g_FrameTimer.m_dwPlayTime += 20;
            g_Camera.UpdateCommands();
            g_Battle.RunScriptFrame();
            AlgoMagic(u);
            UpdateUnitFades(20.0f);
            if (u->wAlgoStep >= ALGO_FINISHED) return true;
        }
        return false;
    }
    // Gives a unit what a copy must not share: a model and a special range.
    static void Own(int slot) {
        static const BYTE range[6] = {0, 1, 0, 0, 7, 9};
        g_BtDispWork[slot].apModel[1] = new CObjFile;
        ChrWork[slot].aSpecialRange[0].Assign(range, sizeof range);
    }
};

TEST_F(BattleRelease, ClonesASplitAndASummonAreEachReleasedOnce) {
    ASSERT_TRUE(Enter()) << Log();
    SBtObjWork* green = &ChrWork[8];
    SBtObjWork* blue = &ChrWork[9];
    SBtObjWork* red = &ChrWork[10];
    for (int s : {8, 9, 10, BT_TEMPLATE_A})
        Own(s);

    SBtActionEntry clone{};
    clone.byCondKind = 24;
    clone.byChance = 100;
    clone.dwCond[1] = 1;
    // the sample's template stands hidden off the board: a cloning monster's is shown
    g_BtDispWork[BT_TEMPLATE_A].wDispFlags =
        static_cast<WORD>((g_BtDispWork[BT_TEMPLATE_A].wDispFlags | DISP_IN_USE) & ~DISP_HIDDEN);
    g_Battle.PrepareMoveMap(green, true, true); // as the AI's turn does first
    ASSERT_TRUE(Algo04530_Craft00_Check(green, &clone)) << Log();
    AlgoClone2(green);

    blue->wActType = 3;
    blue->wUseMagic = 1000; // own craft 0: the split
    blue->byActAnim2 = 9;
    ASSERT_TRUE(CheckSpecialAction(blue, 1000, nullptr)) << Log();
    const int split = g_SummonSlot;
    ASSERT_TRUE(Run(blue)) << "split step " << blue->wAlgoStep;

    red->wActType = 3;
    red->wUseMagic = 1001; // own craft 1: a green jelly from the template
    red->byActAnim2 = 1;
    ASSERT_TRUE(CheckSpecialAction(red, 1001, nullptr)) << Log();
    const int summon = g_SummonSlot;
    ASSERT_TRUE(Run(red));

    std::set<int> copies = {green->abyClone[0], green->abyClone[1], split, summon};
    ASSERT_EQ(copies.size(), 4u) << "four new units in four slots";
    std::set<const void*> owned;
    int present = 0;
    for (int s = 0; s < BT_UNIT_COUNT; ++s) {
        if (!IsUnitPresent(ChrWork[s])) continue;
        ++present;
        for (const CObjFile* m : g_BtDispWork[s].apModel) {
            if (m) {
                EXPECT_TRUE(owned.insert(m).second) << "a model shared by unit " << s;
            }
        }
        if (ChrWork[s].aSpecialRange[0].Size()) {
            EXPECT_TRUE(owned.insert(ChrWork[s].aSpecialRange[0].Data()).second)
                << "a special range shared by unit " << s;
        }
    }
    for (int s : copies)
        EXPECT_TRUE(IsUnitPresent(ChrWork[s])) << s;
    EXPECT_EQ(present, 4 + 3 + 4 + 1) << "party, enemies, copies and the template";

    g_Battle.Release();
    for (int s = 0; s < BT_UNIT_COUNT; ++s) {
        EXPECT_FALSE(IsUnitPresent(ChrWork[s])) << s;
        for (const CObjFile* m : g_BtDispWork[s].apModel)
            EXPECT_EQ(m, nullptr) << s;
    }
    // the fixture releases the battle once more: harmless
}

} // namespace
