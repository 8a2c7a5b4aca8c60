// Chain crafts: the CP each place pays, who may join, the targets every member reaches, the
// combination found by order or by set, the last member's action given back, and the cinematic
// patching only the chain's own copies of the craft record.
#include "battle/chain_craft.h"
#include "battle/cut_in.h"
#include "battle/effect_apply.h"
#include "battle/speech_bubble.h"
#include "core/frame_timer.h"
#include "field/camera.h"
#include "field/scene_color.h"
#include "render/effect_data.h"
#include "ui/screen_fade.h"
#include "tools/battle_script_asm.h"
#include "rules_fixture.h"

namespace {

struct ChainTest : RulesTest {
    void SetUp() override {
        InitGameStateBlocks();
        std::string chain = ReadSampleTable("t_chain.txt") +
                            "\ncombo list=1 members=2,3 magic=7 values=11,12 texts=\"a\",\"b\" "
                            "waits=600,700 voices=1100,0\n";
        std::string why;
        ASSERT_TRUE(SampleTables::Load({{TBL_CHAIN, chain}}, &why)) << why;
        g_Battle = CBattle();
        ResetAllDispWork();
        ResetAllUnits();
        ResetBtRuleState();
        ResetChain();
        SetRandomSeed(1);
        for (int k = 0; k < 4; ++k) {
            m[k] = MakeUnit(k, SIDE_PARTY);
            m[k]->wChrId = static_cast<WORD>(k);
            m[k]->stLive.wCp = 100;
        }
        g_Battle.m_nActor = 0;
        m[0]->wUseMagic = 140;
        m[0]->wActType = 9;
        InitCutIns();
    }
    void TearDown() override {
        ClearCutIns();
        RulesTest::TearDown();
    }
    SBtObjWork* m[4] = {};
};

TEST_F(ChainTest, CPByPlaceAndWhoMayJoin) {
    const SMagicData* rec = GetMagicData(140);
    ASSERT_NE(rec, nullptr);
    const WORD cost[5] = {20, 30, 40, 50, 20};
    for (int p = 0; p < 5; ++p)
        EXPECT_EQ(ChainCPCost(rec, p), cost[p]) << p;
    EXPECT_EQ(ChainCPCost(nullptr, 1), 0);
    g_BtRule.dwDebug = BT_DEBUG_NO_EP;
    EXPECT_EQ(ChainCPCost(rec, 3), 0) << "nobody pays";
    g_BtRule.dwDebug = 0;

    AddChainMember(0);
    m[1]->stLive.wCp = 29;
    EXPECT_FALSE(CanJoinChain(m[1], rec)) << "place 1 costs 30";
    m[1]->stLive.wCp = 30;
    EXPECT_TRUE(CanJoinChain(m[1], rec));
    SetCondition(m[1], 0, CONDITION_CRAFT_SEAL, 0, 0);
    EXPECT_FALSE(CanJoinChain(m[1], rec)) << "crafts sealed";
    m[2]->wFlags |= UNIT_GUEST;
    EXPECT_FALSE(CanJoinChain(m[2], rec)) << "acts by the AI";
    EXPECT_FALSE(CanJoinChain(&ChrWork[5], rec)) << "an empty unit";
}

TEST_F(ChainTest, MembersKeepTheirOwnActionToGetItBack) {
    m[2]->wActType = 2;
    m[2]->wUseMagic = 33;
    AddChainMember(0);
    AddChainMember(2);
    EXPECT_EQ(g_Battle.m_nChainCount, 2);
    EXPECT_TRUE(IsChainMember(2));
    EXPECT_EQ(m[2]->wActType, 9);
    EXPECT_EQ(m[2]->wUseMagic, 140);
    EXPECT_EQ(GetChainUnit(1), m[2]);
    EXPECT_EQ(GetChainUnit(2), nullptr);
    EXPECT_EQ(RemoveLastChainMember(), 2);
    EXPECT_EQ(m[2]->wActType, 2);
    EXPECT_EQ(m[2]->wUseMagic, 33);
    EXPECT_FALSE(IsChainMember(2));
    EXPECT_EQ(RemoveLastChainMember(), 0);
    EXPECT_EQ(RemoveLastChainMember(), 255);
}

TEST_F(ChainTest, CombinationsByOrderThenBySet) {
    const WORD ordered[4] = {0, 1, 255, 255};
    const SChainData* c = FindChainCombination(ordered);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->member[0], 0);
    const WORD reversed[4] = {1, 0, 255, 255};
    EXPECT_EQ(FindChainCombination(reversed), nullptr) << "the ordered list only in order";
    const WORD set[4] = {3, 2, 255, 255};
    c = FindChainCombination(set);
    ASSERT_NE(c, nullptr) << "the unordered list in any order";
    EXPECT_EQ(c->magicByte, 7);
    const WORD more[4] = {3, 2, 0, 255};
    EXPECT_EQ(FindChainCombination(more), nullptr) << "as many members as the record names";
}

TEST_F(ChainTest, TheTargetsAreThoseEveryMemberReaches) {
    // Reach 12 (craft 140): the leader at (0, 0) and the second member at (16, 16) both reach
    // (8, 8); (0, 11) is in the leader's reach only.
    auto place = [](SBtObjWork* u, float x, float z) {
        u->pDisp->vPos[0] = x, u->pDisp->vPos[2] = z;
        u->stLive.anStat[6] = 0; // no move: the reach alone
    };
    place(m[0], 0, 0);
    place(m[1], 16, 16);
    place(m[2], 0, 16);
    place(m[3], 16, 0);
    SBtObjWork* near = MakeUnit(8, SIDE_ENEMY);
    SBtObjWork* far = MakeUnit(9, SIDE_ENEMY);
    place(near, 8, 8);
    place(far, 0, 11);
    AddChainMember(0);
    AddChainMember(1);
    SBtObjWork* out[16];
    const int n = ChainTargets(out, 16);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(out[0], near);
}

TEST_F(ChainTest, TheCinematicPatchesTheChainsCopiesNotTheTable) {
    const SMagicData table = *GetMagicData(140);
    m[0]->pDisp->vPos[0] = 4, m[0]->pDisp->vPos[2] = 4;
    m[1]->pDisp->vPos[0] = 6, m[1]->pDisp->vPos[2] = 5;
    SBtObjWork* e = MakeUnit(8, SIDE_ENEMY);
    e->pDisp->vPos[0] = 5, e->pDisp->vPos[2] = 4;
    // The combination of characters 2 and 3 has values to write.
    m[0]->wChrId = 2, m[1]->wChrId = 3;
    AddChainMember(0);
    AddChainMember(1);
    g_Battle.m_nPhase = PHASE_CHAIN_CRAFT, g_Battle.m_nStep = 0;
    g_Battle.m_fStepTime = 33.3f;
    ExecuteChainCraft(); // the payments and the cinematic's set-up
    EXPECT_EQ(m[0]->stLive.wCp, 80);
    EXPECT_EQ(m[1]->stLive.wCp, 70);
    EXPECT_EQ(m[1]->awTarget[0], 8) << "the leader's target";
    ASSERT_EQ(g_Battle.m_nStep, 2);
    EXPECT_NE(g_Chain.pCombination, nullptr);
    for (int k = 0; k < 2; ++k) {
        const SMagicData* copy = GetActionRecordCopy(m[k]);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->effect2, 7);
        EXPECT_EQ(copy->effect2Value[0], 11);
        EXPECT_EQ(copy->effect2Value[1], 12);
    }
    const SMagicData* now = GetMagicData(140);
    EXPECT_EQ(std::memcmp(now, &table, sizeof table), 0) << "the shared table is untouched";
    EXPECT_STREQ(g_CutIn[0].m_szName, "CTI00120");
    EXPECT_EQ(g_CutIn[0].m_fY, 160);
    EXPECT_EQ(g_CutIn[1].m_fY, 260);
}

// The members stand round the first target facing 0 degrees; every target turns to 225 degrees.
TEST_F(ChainTest, EveryTargetFacesTheMembers) {
    SBtObjWork* t[2] = {MakeUnit(8, SIDE_ENEMY), MakeUnit(9, SIDE_ENEMY)};
    t[0]->pDisp->vPos[0] = 5, t[0]->pDisp->vPos[2] = 4;
    t[1]->pDisp->vPos[0] = 6, t[1]->pDisp->vPos[2] = 4;
    t[0]->pDisp->fFacing = t[1]->pDisp->fFacing = 90;
    AddChainMember(0);
    AddChainMember(1);
    g_Battle.m_nPhase = PHASE_CHAIN_CRAFT, g_Battle.m_nStep = 0;
    g_Battle.m_fStepTime = 33.3f;
    ExecuteChainCraft();
    // the set-up again, for a craft with two targets
    for (int k = 0; k < 2; ++k) {
        m[k]->byTargetCount = 2;
        m[k]->awTarget[0] = 8, m[k]->awTarget[1] = 9;
    }
    g_Battle.m_nStep = 1;
    ChainCraftCinematic();
    ASSERT_EQ(g_Battle.m_nStep, 2);
    for (SBtObjWork* u : t)
        EXPECT_FLOAT_EQ(u->pDisp->fFacing, 225) << u->wNo;
    const float want[2][3] = {{5, 0, 1}, {4, 0, 0}};
    for (int k = 0; k < 2; ++k) {
        EXPECT_FLOAT_EQ(m[k]->pDisp->fFacing, 0);
        for (int a = 0; a < 3; ++a)
            EXPECT_FLOAT_EQ(m[k]->pDisp->vPos[a], want[k][a]) << k << " " << a;
    }
}

// A member's combination motion is over only when its whole script block is: a thread it started
// beside thread 0 keeps it from the idle motion.
TEST_F(ChainTest, TheAttackWaitsForTheWholeScriptBlock) {
    std::vector<uint8_t> img;
    std::string why;
    ASSERT_TRUE(AssembleBtScript(".entries side, attack\nside:\n    wait_set 300\n    wait\n"
                                 "    end_thread\nattack:\n    end_thread\n",
                                 img, &why))
        << why;
    g_Battle.ClearScriptBlocks();
    SBtScpBlock& b = g_Battle.m_aBlock[0];
    std::memcpy(b.abyImage, img.data(), img.size());
    b.dwSize = static_cast<DWORD>(img.size());
    g_FrameTimer = CFrameTimer();
    g_FrameTimer.m_fStepTime = 100;
    m[0]->wUseMagic = 200; // no combination motion of its own: entry 1
    m[0]->wAlgoStep = 1;
    TogetherAttack(m[0]);
    ASSERT_EQ(m[0]->wAlgoStep, 2);
    g_Battle.StartUnitScript(0, 0, 0, 1); // beside it, on thread 1
    g_Battle.RunScriptBlock(0, 0);
    ASSERT_TRUE(g_Battle.IsScriptThreadIdle(0, 0));
    ASSERT_FALSE(g_Battle.IsScriptThreadIdle(0, -1));
    TogetherAttack(m[0]);
    EXPECT_EQ(m[0]->wAlgoStep, 2) << "thread 1 still runs";
    for (int f = 0; f < 5 && !g_Battle.IsScriptThreadIdle(0, -1); ++f)
        g_Battle.RunScriptBlock(0, 0);
    ASSERT_TRUE(g_Battle.IsScriptThreadIdle(0, -1));
    TogetherAttack(m[0]);
    EXPECT_EQ(m[0]->wAlgoStep, 100);
}

// The cinematic's camera looks at the members, then at the first one; an unordered combination
// names its characters in its own order: each line entry is said over the unit of the record's
// character, not over the member that joined in that place.
TEST_F(ChainTest, TheCameraFollowsTheMembersAndEachLineItsOwnCharacter) {
    m[0]->pDisp->vPos[0] = 4, m[0]->pDisp->vPos[2] = 4;
    m[1]->pDisp->vPos[0] = 6, m[1]->pDisp->vPos[2] = 5;
    SBtObjWork* e = MakeUnit(8, SIDE_ENEMY);
    e->pDisp->vPos[0] = 5, e->pDisp->vPos[2] = 4;
    m[0]->wChrId = 3, m[1]->wChrId = 2; // the record lists 2, then 3
    AddChainMember(0);
    AddChainMember(1);
    ResetBattlePopups();
    g_Battle.m_nPhase = PHASE_CHAIN_CRAFT, g_Battle.m_nStep = 0;
    g_Battle.m_fStepTime = 33.3f;
    ExecuteChainCraft();
    ASSERT_NE(g_Chain.pCombination, nullptr) << "found in the unordered list";
    auto said = [](const SBtObjWork* u) {
        std::string line;
        for (const CBattlePopupWindow& w : g_BattlePopupWindows)
            if (w.m_pAnchor && w.m_pAnchor == u->pDisp) line = w.m_szLine;
        return line;
    };
    // The camera looks at the members' mean point (a unit up) as the cut-ins begin, and at the
    // first member once they are done.
    g_Camera.Reset();
    const float* a = m[0]->pDisp->vPos;
    const float* b = m[1]->pDisp->vPos;
    ChainCraftCinematic();
    ASSERT_EQ(g_Battle.m_nStep, 3);
    D3DXVECTOR3 look;
    g_Camera.GetTarget(&look);
    EXPECT_FLOAT_EQ(look.x, (a[0] + b[0]) / 2);
    EXPECT_FLOAT_EQ(look.y, (a[1] + b[1]) / 2 + 1);
    EXPECT_FLOAT_EQ(look.z, (a[2] + b[2]) / 2);
    g_Battle.m_nStep = 4;
    g_Chain.fTimer = 1500;
    ChainCraftCinematic();
    ASSERT_EQ(g_Battle.m_nStep, 5);
    g_Camera.GetTarget(&look);
    EXPECT_EQ(look, D3DXVECTOR3(a[0], a[1], a[2])) << "the first member";

    g_Chain.nMember = 0; // the lines
    for (int k = 0; k < 2; ++k) {
        g_Chain.fWait = 0;
        ChainCraftCinematic();
    }
    // (the texts are "a" and "b" after the popup's colour codes)
    const std::string two = said(m[1]), three = said(m[0]);
    EXPECT_TRUE(two.size() > 1 && two.find("Aa") != std::string::npos) << "character 2: " << two;
    EXPECT_TRUE(three.size() > 1 && three.find("Ab") != std::string::npos) << "character 3: " << three;
}

// The partner choice leaves a gap where a member was dropped (slots 0, -1, 1): the chain closes
// it, so the second member keeps place 1 for its CP, its line and the lookups.
TEST_F(ChainTest, AMemberDroppedDuringTheChoiceLeavesNoGap) {
    m[0]->pDisp->vPos[0] = 4, m[0]->pDisp->vPos[2] = 4;
    m[1]->pDisp->vPos[0] = 6, m[1]->pDisp->vPos[2] = 5;
    MakeUnit(8, SIDE_ENEMY)->pDisp->vPos[0] = 5, ChrWork[8].pDisp->vPos[2] = 4;
    const int slots[4] = {0, -1, 1, -1};
    for (int k = 0; k < 4; ++k)
        g_Battle.m_anChainMember[k] = slots[k];
    g_Battle.m_nChainCount = 2;
    g_Battle.m_nPhase = PHASE_CHAIN_CRAFT, g_Battle.m_nStep = 0;
    g_Battle.m_fStepTime = 33.3f;
    ExecuteChainCraft();
    EXPECT_EQ(GetChainUnit(1), m[1]);
    EXPECT_TRUE(IsChainMember(1));
    EXPECT_EQ(g_Battle.m_anChainMember[2], -1);
    EXPECT_EQ(g_Battle.m_nChainCount, 2);
    EXPECT_EQ(m[1]->stLive.wCp, 70) << "place 1 pays 30";
    SChainCall call{};
    EXPECT_TRUE(GetChainCall(m[1], &call)) << "its line is found by its place";
}

// The cinematic cross-fades and dims the map as it starts and fades both back at its end, where
// the battle effect slots and the S-craft sheets are released; from chapter 7 on character 1's
// cut-in is its later picture (the name stays changed).
TEST_F(ChainTest, TheCinematicFadesInAndOutAndLaterChaptersUseTheLaterPicture) {
    m[0]->pDisp->vPos[0] = 4, m[0]->pDisp->vPos[2] = 4;
    m[1]->pDisp->vPos[0] = 6, m[1]->pDisp->vPos[2] = 5;
    SBtObjWork* e = MakeUnit(8, SIDE_ENEMY);
    e->pDisp->vPos[0] = 5, e->pDisp->vPos[2] = 4;
    AddChainMember(0);
    AddChainMember(1);
    const struct {
        DWORD chapter;
        const char* second; // the cut-in of character 1
    } cases[] = {{6, "CTI00111"}, {7, "CTI00112"}, {0, "CTI00112"}};
    for (const auto& c : cases) {
        std::memcpy(g_GameState.aby2537C, &c.chapter, sizeof c.chapter);
        EXPECT_EQ(GetChapterValue(), c.chapter);
        ResetMapFade();
        g_fMapBrightness = 1.0f;
        g_FadeWork.state = FADE_STATE_IDLE;
        g_Battle.m_nPhase = PHASE_CHAIN_CRAFT, g_Battle.m_nStep = 0;
        g_Battle.m_fStepTime = 33.3f;
        m[0]->stLive.wCp = m[1]->stLive.wCp = 100;
        ExecuteChainCraft();
        ASSERT_EQ(g_Battle.m_nStep, 2);
        EXPECT_STREQ(g_CutIn[0].m_szName, "CTI00100");
        EXPECT_STREQ(g_CutIn[1].m_szName, c.second) << c.chapter;
        EXPECT_EQ(g_MapFade.byPhase, 1) << "the map fades out";
        UpdateMapFade(500.0f);
        EXPECT_FLOAT_EQ(GetMapBrightness(), 0.4f) << "dimmed in half a second";
        EXPECT_EQ(g_FadeWork.kind, FADE_KIND_CROSS);
        EXPECT_EQ(g_FadeWork.state, FADE_STATE_IN);
        // what the members' S-craft motions leave behind: a battle effect and an S-craft sheet
        const int rec = EFFECT_CACHE_SLOTS - 1; // a held cache record, as an effect_load leaves it
        std::memset(static_cast<void*>(&g_EffectData[rec]), 0, sizeof g_EffectData[rec]);
        g_EffectDataRef[rec] = 1;
        g_SysEffect[2] = &g_EffectData[rec];
        m[1]->pDisp->adwSCraftChipId[0] = 0x100, m[1]->pDisp->adwSCraftPtnId[0] = 0x101;
        g_Battle.m_nStep = 7; // the end
        ChainCraftCinematic();
        EXPECT_EQ(g_SysEffect[2], nullptr) << "every battle effect slot is released";
        EXPECT_EQ(m[1]->pDisp->adwSCraftChipId[0], 0xffffffffu) << "the S-craft sheets too";
        EXPECT_EQ(m[1]->pDisp->adwSCraftPtnId[0], 0xffffffffu);
        EXPECT_EQ(g_Battle.m_nStep, 100);
        EXPECT_EQ(g_MapFade.byPhase, 2) << "the map fades in";
        UpdateMapFade(500.0f);
        EXPECT_FLOAT_EQ(GetMapBrightness(), 1.0f);
        EXPECT_EQ(g_SysEffect[CHAIN_EFFECT_SLOT], nullptr);
        EXPECT_EQ(g_SysEffect[CHAIN_EFFECT_SLOT + 1], nullptr);
        EXPECT_EQ(g_Chain.byCinematic, 0);
    }
    SetChrCutInName(1, "CTI00111");
}

// The per-character lists: header word 3 holds an offset per character to its first record.
TEST_F(ChainTest, EachCharacterHasItsOwnChainList) {
    const BYTE* list = GetCharacterChainList(m[0]);
    ASSERT_NE(list, nullptr) << "the sample gives character 0 a list";
    const SChainData* first = reinterpret_cast<const SChainData*>(list);
    EXPECT_EQ(first->member[0], 0);
    const SChainData* other = reinterpret_cast<const SChainData*>(GetCharacterChainList(m[3]));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->member[0], 2) << "character 3's list: the combination of 2 and 3";
    EXPECT_EQ(other->member[1], 3);
    EXPECT_EQ(other[1].member[0], 255) << "and the list ends";
    m[1]->wChrId = 15;
    EXPECT_EQ(GetCharacterChainList(m[1]), nullptr) << "none above 14";
    EXPECT_EQ(GetCharacterChainList(nullptr), nullptr);
}

// chain_call in a member's motion script: its line of the combination found is shown over it for
// the line's time, which the thread's timer takes for the following wait; a line without a voice,
// or a unit outside the chain, gives no call and a timer of 0.
TEST_F(ChainTest, ChainCallShowsTheMembersLineForItsTime) {
    std::vector<uint8_t> img;
    std::string why;
    ASSERT_TRUE(AssembleBtScript(".entries call\ncall:\n    chain_call 0\n    wait\n"
                                 "    work_set self, 0, 1\n",
                                 img, &why))
        << why;
    g_Battle.ClearScriptBlocks();
    ResetBattlePopups();
    g_FrameTimer = CFrameTimer();
    g_FrameTimer.m_fStepTime = 100;
    m[0]->wChrId = 2, m[1]->wChrId = 3;
    AddChainMember(0);
    AddChainMember(1);
    const WORD ids[4] = {2, 3, 255, 255};
    g_Chain.pCombination = FindChainCombination(ids);
    ASSERT_NE(g_Chain.pCombination, nullptr);
    const struct {
        int unit;
        float timer; // after the first frame's wait
        const char* shown;
    } cases[] = {
        {0, 500, "#6Aa\x02"}, // 600 ms, one frame of 100 spent
        {1, 0, nullptr},      // its line has no voice
        {2, 0, nullptr},      // no member
    };
    for (const auto& c : cases) {
        SBtScpBlock& b = g_Battle.m_aBlock[c.unit];
        std::memset(b.abyImage, 0, sizeof b.abyImage);
        std::memcpy(b.abyImage, img.data(), img.size());
        b.dwSize = static_cast<DWORD>(img.size());
        g_Battle.StartUnitScript(c.unit, 0, 0, 0);
        EXPECT_FLOAT_EQ(b.thread[0].fTimer, c.timer) << c.unit;
        EXPECT_EQ(ChrWork[c.unit].anScriptWork[0], 0) << c.unit << ": the wait yields first";
        const CBattlePopupWindow* shown = nullptr;
        for (const CBattlePopupWindow& w : g_BattlePopupWindows)
            if (w.m_pAnchor && w.m_pAnchor == ChrWork[c.unit].pDisp) shown = &w;
        if (!c.shown) {
            EXPECT_EQ(shown, nullptr) << c.unit;
            continue;
        }
        ASSERT_NE(shown, nullptr) << c.unit;
        EXPECT_NE(std::string(shown->m_szLine).find(c.shown), std::string::npos) << shown->m_szLine;
        for (int f = 0; f < 5; ++f)
            g_Battle.RunScriptBlock(c.unit, 0);
        EXPECT_EQ(ChrWork[c.unit].anScriptWork[0], 0) << "still waiting at 500 ms";
        g_Battle.RunScriptBlock(c.unit, 0);
        EXPECT_EQ(ChrWork[c.unit].anScriptWork[0], 1) << "the wait ends with the line's time";
    }
}

} // namespace
