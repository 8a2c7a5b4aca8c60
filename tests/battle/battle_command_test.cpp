// The player's commands: the command menu's disable rules, slide and memory, the action lists,
// the cursor phases by key and by mouse, S-break availability and its AT insertion.
#include "grid_fixture.h"

#include "battle/action_state.h"
#include "battle/battle_command.h"
#include "battle/command_menu.h"
#include "battle/info_window.h"
#include "battle/sbreak_buttons.h"
#include "battle/screen_geometry.h"
#include "battle/status_plates.h"
#include "battle/target_cursor.h"
#include "core/input.h"
#include "core/inventory.h"
#include "core/mouse_cursor.h"
#include "field/camera.h"
#include "platform/d3dx8.h"
#include "render/device_objects.h"
#include "ui/item_list.h"
#include "ui/window.h"
#include "platform/virtual_clock.h"
#include <algorithm>
#include <set>

namespace {

struct CommandTest : GridTest {
    void SetUp() override {
        GridTest::SetUp();
        InitWindowTable();
        g_Camera.Reset();
        g_dwButtonTrig = 0;
        g_bCursorInUse = 0;
        g_BattleCmdMenu.Init();
        SetupSBreakButtons();
        for (int k = 0; k < 4; ++k)
            g_GameState.adwPartyOrder[k] = 255;
        Look(640, 480);
    }
    void TearDown() override {
        ClosePlayerHud();
        CloseAllWindows();
        g_dwButtonTrig = 0;
        g_bCursorInUse = 0;
        g_Camera.Reset();
        GridTest::TearDown();
    }
    // A party member: character chr, 500 HP, 100 EP, cp CP.
    static SBtObjWork* Member(int slot, int chr, float x, float z, WORD cp = 0) {
        SBtObjWork* u = Unit(slot, SIDE_PARTY, x, z);
        u->wChrId = static_cast<WORD>(chr);
        u->stLive.wEpMax = u->stLive.wEp = 100;
        u->stLive.wCp = cp;
        u->stLive.wCpMax = 200;
        u->AttackUse.wNumber = ACT_MELEE;
        return u;
    }
    // The board seen from above the south edge, on a w x h screen.
    static void Look(UINT w, UINT h) {
        g_nScreenWidth = static_cast<int>(w), g_nScreenHeight = static_cast<int>(h);
        g_Viewport = D3DVIEWPORT8{0, 0, w, h, 0.0f, 1.0f};
        // The camera itself looks so (the battle camera's presets update it): eye (8, 30, -16).
        g_Camera.SetTarget(8, 0, 8);
        g_Camera.SetEyeOffset(0, 30, -24);
        g_Camera.SetZoom(1.0f);
        g_Camera.SetYaw(0.0f);
        g_Camera.SetRoll(0.0f);
        g_Camera.SetFov(0.8f);
        g_Camera.Update(true, 0);
    }
    static POINT Screen(float x, float y, float z) {
        D3DXVECTOR3 in(x, y, z), s;
        ProjectToScreen(&in, &s, nullptr);
        return POINT{static_cast<LONG>(s.x), static_cast<LONG>(s.y)};
    }
    // One frame of a phase with this frame's presses.
    static void Step(DWORD pulses = 0) {
        g_dwButtonTrig = pulses;
        CBattle& b = g_Battle;
        switch (b.m_nPhase) {
        case PHASE_COMMAND_MENU:
            b.PhaseCommandMenu();
            break;
        case PHASE_TARGET_SETUP:
            b.PhaseTargetSetup();
            break;
        case PHASE_TARGET_CURSOR:
            b.PhaseTargetCursor();
            break;
        case PHASE_ACTION_LIST:
            b.PhaseActionList();
            break;
        case PHASE_MOVE_CURSOR:
            b.PhaseMoveCursor();
            break;
        case PHASE_CHAIN_PARTNERS:
            b.PhaseChainPartners();
            break;
        default:
            break;
        }
        g_BattleCmdMenu.Update(20.0f);
        g_ActTurnWindow.Update(20.0f);
        g_dwButtonTrig = 0;
    }
    // The actor's turn up to the open command menu.
    static void OpenMenuFor(int actor) {
        CBattle& b = g_Battle;
        b.m_nActor = actor;
        b.m_nPhase = PHASE_COMMAND_MENU;
        b.m_nStep = 0;
        for (int i = 0; i < 30 && b.m_nStep < 3; ++i)
            Step();
        ASSERT_EQ(b.m_nStep, 3);
        ASSERT_TRUE(g_BattleCmdMenu.IsOpen());
    }
    static std::set<int> Disabled() {
        std::set<int> s;
        for (int i = 0; i < CMD_ICONS; ++i)
            if (g_BattleCmdMenu.IsDisabled(i)) s.insert(i);
        return s;
    }
    static std::vector<std::string> ListRows() {
        std::vector<std::string> r;
        for (int i = 0; i < g_ItemListWindow.m_nItems; ++i)
            r.push_back(g_ItemListWindow.m_ppItems[i]);
        return r;
    }
};

TEST_F(CommandTest, MenuDisablesCommandsByConditionAndBattle) {
    struct Case {
        const char* what;
        DWORD cond;
        DWORD flags;
        DWORD setNo;
        DWORD flags2;
        int chr;
        std::set<int> off;
    };
    const Case cases[] = {
        {"nothing", 0, 0, 1, 0, 0, {}},
        {"craft seal", CONDITION_CRAFT_SEAL, 0, 1, 0, 0, {0, 3}},
        {"arts seal", CONDITION_ARTS_SEAL, 0, 1, 0, 0, {2}},
        {"both seals", CONDITION_CRAFT_SEAL | CONDITION_ARTS_SEAL, 0, 1, 0, 0, {0, 2, 3}},
        {"no escape", 0, 0x4, 1, 0, 0, {5}},
        {"set 17", 0, 0, 17, 0, 0, {2, 3}},
        {"set 18", 0, 0, 18, 0, 0, {3}},
        {"demonstration", 0, BATTLE_FLAG_DEMO, 1, 0, 0, {2}},
        {"dark map, no lantern", 0, 0, 1, 0x1, 0, {0, 1, 2, 3, 4}},
        {"story rule, character 6", 0, 0, 1, 0x8, 6, {0, 2}},
        {"story rule, another", 0, 0, 1, 0x8, 0, {2}},
    };
    for (const Case& c : cases) {
        SBtObjWork* u = Member(0, c.chr, 4, 4);
        ClearAllConditions(u);
        if (c.cond) SetCondition(u, 0, c.cond, 0xFFFF, 0);
        g_Battle.m_dwFlags = c.flags;
        g_Battle.m_dwSetNo = c.setNo;
        g_GameState.dwFlags2 = c.flags2;
        g_BattleCmdMenu.Open(0);
        EXPECT_EQ(Disabled(), c.off) << c.what;
    }
}

TEST_F(CommandTest, MenuSlidesInOverAQuarterSecondAndRemembersTheSlotsCommand) {
    Member(1, 1, 4, 4);
    g_BattleCmdMenu.Open(1);
    EXPECT_EQ(g_BattleCmdMenu.m_nSelected, 0) << "a first turn starts on attack";
    g_BattleCmdMenu.Update(125.0f);
    EXPECT_FALSE(g_BattleCmdMenu.IsOpen());
    EXPECT_EQ(g_BattleCmdMenu.m_anPos[0], 575) << "half way from 700 to 450";
    g_BattleCmdMenu.Update(125.0f);
    EXPECT_TRUE(g_BattleCmdMenu.IsOpen());
    EXPECT_EQ(g_BattleCmdMenu.m_anPos[0], 450);
    const float want[CMD_ICONS][2] = {{530, 120}, {556, 152}, {530, 184},
                                      {556, 216}, {530, 248}, {556, 280}};
    for (int i = 0; i < CMD_ICONS; ++i) {
        EXPECT_EQ(g_BattleCmdMenu.m_aIcon[i].m_fX, want[i][0]) << i;
        EXPECT_EQ(g_BattleCmdMenu.m_aIcon[i].m_fY, want[i][1]) << i;
    }
    // Down twice: item 2 (arts); decide.
    g_BattleCmdMenu.Input(BTN_DOWN);
    g_BattleCmdMenu.Input(BTN_DOWN);
    g_BattleCmdMenu.Input(BTN_DECIDE);
    EXPECT_EQ(g_nBattleMenuChoice, CMD_ARTS);
    g_BattleCmdMenu.Close();
    g_BattleCmdMenu.Update(249.0f);
    EXPECT_NE(g_BattleCmdMenu.m_wFlags, 0);
    g_BattleCmdMenu.Update(1.0f);
    EXPECT_EQ(g_BattleCmdMenu.m_wFlags, 0) << "closed after 250 ms";
    EXPECT_EQ(g_BattleCmdMenu.m_anRemembered[1], CMD_ARTS);
    g_BattleCmdMenu.Open(1);
    EXPECT_EQ(g_BattleCmdMenu.m_nSelected, CMD_ARTS) << "slot 1 reopens on arts";
    g_BattleCmdMenu.Open(2);
    EXPECT_EQ(g_BattleCmdMenu.m_nSelected, 0) << "slot 2 has its own memory";
}

TEST_F(CommandTest, MenuKeysSkipDisabledIconsAndThePointerPicksAtTwoSizes) {
    SBtObjWork* u = Member(0, 0, 4, 4);
    SetCondition(u, 0, CONDITION_ARTS_SEAL, 0xFFFF, 0);
    g_BattleCmdMenu.Open(0);
    g_BattleCmdMenu.Update(250.0f);
    g_BattleCmdMenu.Input(BTN_DOWN);
    g_BattleCmdMenu.Input(BTN_DOWN);
    EXPECT_EQ(g_BattleCmdMenu.m_nSelected, CMD_CRAFT) << "arts skipped";
    g_BattleCmdMenu.Input(BTN_UP);
    EXPECT_EQ(g_BattleCmdMenu.m_nSelected, CMD_MOVE);
    for (UINT w : {640u, 1280u}) {
        Look(w, w * 3 / 4);
        g_nBattleMenuChoice = -1;
        g_bCursorInUse = 1;
        const CBattleCmdIcon& item = g_BattleCmdMenu.m_aIcon[CMD_ITEM];
        g_ptLastCursor = {VirtualToScreenX(static_cast<int>(item.m_fX - 24)),
                          VirtualToScreenY(static_cast<int>(item.m_fY))};
        g_BattleCmdMenu.Input(0);
        EXPECT_EQ(g_BattleCmdMenu.m_nSelected, CMD_ITEM) << w;
        EXPECT_EQ(g_nBattleMenuChoice, -1) << "hovering does not decide";
        const CBattleCmdIcon& arts = g_BattleCmdMenu.m_aIcon[CMD_ARTS];
        g_ptLastCursor = {VirtualToScreenX(static_cast<int>(arts.m_fX - 24)),
                          VirtualToScreenY(static_cast<int>(arts.m_fY))};
        g_BattleCmdMenu.Input(BTN_MOUSE_DECIDE);
        EXPECT_EQ(g_nBattleMenuChoice, -1) << "a click on a disabled icon is refused";
        g_ptLastCursor = {VirtualToScreenX(static_cast<int>(item.m_fX - 24)),
                          VirtualToScreenY(static_cast<int>(item.m_fY))};
        g_BattleCmdMenu.Input(BTN_MOUSE_DECIDE);
        EXPECT_EQ(g_nBattleMenuChoice, CMD_ITEM) << w;
    }
}

TEST_F(CommandTest, ArtsListShowsCostsAndRemembersTheCursorPerMember) {
    SBtObjWork* u = Member(0, 0, 4, 4);
    // Three arts of the table with their costs: the cheapest, a middle one, the dearest.
    std::vector<std::pair<int, WORD>> byCost;
    for (WORD a = 1; a < 100; ++a)
        if (const SMagicData* m = GetMagicData(a); m && m->epCost && GetMagicName(a))
            byCost.emplace_back(m->epCost, a);
    std::sort(byCost.begin(), byCost.end());
    ASSERT_GE(byCost.size(), 3u);
    ASSERT_LT(byCost[byCost.size() / 2].first, byCost.back().first);
    const WORD arts[] = {byCost[0].second, byCost[byCost.size() / 2].second,
                         byCost.back().second, 0};
    const int cost[] = {byCost[0].first, byCost[byCost.size() / 2].first, byCost.back().first};
    for (int i = 0; i < 4; ++i)
        g_GameState.arts[0][i].wArt = arts[i];
    g_GameState.arts[0][4].wArt = arts[0]; // behind the end mark
    for (int i = 0; i < 3; ++i) { // the use entries as a party member's set-up makes them
        u->aMagicUse[i].wNumber = arts[i];
        u->aMagicUse[i].byAnim1 = 6;
        u->aMagicUse[i].byAnim2 = 7;
    }
    u->stLive.wEp = static_cast<WORD>(cost[1]);
    OpenMenuFor(0);
    g_BattleCmdMenu.m_nSelected = CMD_ARTS;
    Step(BTN_DECIDE);
    ASSERT_EQ(g_Battle.m_nPhase, PHASE_ACTION_LIST);
    EXPECT_EQ(g_Battle.m_byLastList, LIST_ARTS);
    EXPECT_EQ(g_BtCaptionWindow.m_szText, std::string("   アーツ   "));
    const CItemListWindow& w = g_ItemListWindow;
    ASSERT_EQ(w.m_nItems, 3);
    EXPECT_EQ(ListRows(), (std::vector<std::string>{GetMagicName(arts[0]), GetMagicName(arts[1]),
                                                    GetMagicName(arts[2])}));
    EXPECT_EQ(w.Mode(), ITEM_COLUMN_EP);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(w.m_anValue[i], cost[i]) << i;
    EXPECT_EQ(w.m_pEnable[0], 1);
    EXPECT_EQ(w.m_pEnable[1], 1) << "EP just enough";
    EXPECT_EQ(w.m_pEnable[2], 0);
    EXPECT_EQ(static_cast<int>(w.m_fX), 92);
    EXPECT_EQ(static_cast<int>(w.m_fY), 288);
    // The highlight takes the art and previews it.
    w.m_pfnCursorChange(0, 1, nullptr);
    EXPECT_EQ(u->wUseMagic, arts[1]);
    // A disabled entry is refused; cancel keeps the cursor for member 0.
    g_ItemListWindow.m_nCursor = 1;
    g_ItemListWindow.m_nScrollTop = 1;
    g_ItemListWindow.m_nLastResult = 2;
    Step();
    EXPECT_EQ(g_Battle.m_nPhase, PHASE_ACTION_LIST);
    g_ItemListWindow.m_nLastResult = LIST_CANCEL;
    Step();
    EXPECT_EQ(g_Battle.m_nPhase, PHASE_COMMAND_MENU);
    EXPECT_EQ(g_Battle.m_anListCursor[0], 1);
    EXPECT_EQ(g_Battle.m_anListScroll[0], 1);
    g_Battle.OpenActionList(LIST_ARTS);
    EXPECT_EQ(g_ItemListWindow.GetCurrentRow(), 2) << "the remembered cursor";
    AddItem(300, 1);
    g_Battle.OpenActionList(LIST_ITEMS);
    EXPECT_EQ(g_ItemListWindow.GetCurrentRow(), 0) << "another list kind starts at the top";
    // Choosing the first art: chant after the target is decided.
    g_Battle.OpenActionList(LIST_ARTS);
    g_ItemListWindow.m_nLastResult = 0;
    g_Battle.m_nPhase = PHASE_ACTION_LIST;
    Step();
    EXPECT_EQ(u->wActType, ACT_TYPE_ARTS);
    EXPECT_EQ(u->wUseMagic, arts[0]);
    EXPECT_EQ(g_Battle.m_nPhase, PHASE_TARGET_SETUP);
    // The chant plays the use entry's motion (the aria entry, whose script signals the chant's
    // end), not the record's effect codes.
    EXPECT_EQ(u->byActAnim1, u->aMagicUse[0].byAnim1);
    EXPECT_EQ(u->byActAnim2, u->aMagicUse[0].byAnim2);
}

TEST_F(CommandTest, CraftListOrdersGradedCraftsCraftsAndSCraftsWithTheirIcons) {
    SBtObjWork* u = Member(0, 0, 4, 4, 30);
    u->aCraftUse[0].wNumber = 151; // CP 30
    u->aCraftUse[1].wNumber = 140; // graded, CP 20
    u->aCraftUse[2].wNumber = 150; // CP 20
    u->aCraftUse[4].wNumber = 152; // CP 40
    u->aSCraftUse[0].wNumber = 230;
    g_GameState.crafts[0][0].wCraft = 150;
    g_GameState.crafts[0][1].wCraft = 151;
    g_GameState.crafts[0][2].wCraft = 152;
    g_Battle.m_nActor = 0;
    g_Battle.OpenActionList(LIST_CRAFTS);
    const CItemListWindow& w = g_ItemListWindow;
    ASSERT_EQ(w.m_nItems, 5);
    const int number[] = {140, 150, 151, 152, 230}, icon[] = {46, 44, 44, 44, 42},
              cost[] = {20, 20, 30, 40, 0}, on[] = {1, 1, 1, 0, 0};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(g_Battle.m_anListNumber[i], number[i]) << i;
        EXPECT_EQ(w.m_anIcon[i], icon[i]) << i;
        EXPECT_EQ(w.m_anValue[i], cost[i]) << i;
        EXPECT_EQ(w.m_pEnable[i], on[i]) << i;
    }
    // The graded craft becomes a chain craft with the actor as its first member.
    g_ItemListWindow.m_nLastResult = 0;
    g_Battle.m_nPhase = PHASE_ACTION_LIST;
    Step();
    EXPECT_EQ(u->wActType, ACT_TYPE_CHAIN);
    EXPECT_EQ(g_Battle.m_anChainMember[0], 0);
}

TEST_F(CommandTest, ItemListHoldsTheBattleItemsAndUsingOneSpendsIt) {
    SBtObjWork* u = Member(0, 0, 4, 4);
    Member(1, 1, 5, 4);
    AddItem(300, 3);
    AddItem(200, 1); // an accessory: not for battle
    AddItem(301, 1);
    OpenMenuFor(0);
    g_BattleCmdMenu.m_nSelected = CMD_ITEM;
    Step(BTN_DECIDE);
    ASSERT_EQ(g_Battle.m_nPhase, PHASE_ACTION_LIST);
    const CItemListWindow& w = g_ItemListWindow;
    ASSERT_EQ(w.m_nItems, 2);
    EXPECT_EQ(w.ItemOfRow(0), 300);
    EXPECT_EQ(w.ItemOfRow(1), 301);
    EXPECT_EQ(w.m_anValue[0], 3);
    EXPECT_EQ(w.Mode(), ITEM_COLUMN_COUNT);
    g_ItemListWindow.m_nLastResult = 0;
    Step();
    ASSERT_EQ(g_Battle.m_nPhase, PHASE_TARGET_SETUP);
    Step();
    ASSERT_EQ(g_Battle.m_nPhase, PHASE_TARGET_CURSOR);
    // The sample medicine has the "user too" flag: the nearest candidate is the user itself.
    EXPECT_EQ(g_Battle.m_nCursorUnit, 0) << "the user among the own side";
    Step(BTN_DECIDE);
    EXPECT_EQ(g_Battle.m_nPhase, PHASE_ACTION_RUN);
    EXPECT_EQ(u->wActState, ACT_STATE_ITEM);
    EXPECT_EQ(GetItemCount(300, false), 2);
}

TEST_F(CommandTest, AttackInReachStrikesAndOutOfReachApproaches) {
    SBtObjWork* u = Member(0, 0, 4, 4);
    Unit(8, SIDE_ENEMY, 5, 4);
    Unit(9, SIDE_ENEMY, 8, 4);
    g_ActTurnWindow.Init(true);
    OpenMenuFor(0);
    Step(BTN_DECIDE); // attack
    EXPECT_EQ(g_BtCaptionWindow.m_szText, std::string("　 攻　撃 　"));
    ASSERT_EQ(g_Battle.m_nPhase, PHASE_TARGET_SETUP);
    for (int i = 0; i < 100 && g_Battle.m_nPhase == PHASE_TARGET_SETUP; ++i)
        Step();
    ASSERT_EQ(g_Battle.m_nPhase, PHASE_TARGET_CURSOR);
    EXPECT_EQ(g_Battle.m_nCursorUnit, 8) << "the nearest enemy";
    Step(BTN_DECIDE);
    EXPECT_EQ(u->wActState, ACT_STATE_ATTACK);
    EXPECT_EQ(u->wActType, ACT_TYPE_ATTACK);
    EXPECT_EQ(g_Battle.m_abyPrevTarget[0], 8);

    // The previous first target comes first; when it is out of reach by the time the attack
    // is decided (the unit's MOV fell), the attack turns into a move toward it.
    SBtObjWork* v = Member(1, 1, 4, 8);
    g_Battle.m_abyPrevTarget[1] = 9;
    OpenMenuFor(1);
    g_BattleCmdMenu.m_nSelected = CMD_ATTACK;
    Step(BTN_DECIDE);
    for (int i = 0; i < 100 && g_Battle.m_nPhase == PHASE_TARGET_SETUP; ++i)
        Step();
    ASSERT_EQ(g_Battle.m_nCursorUnit, 9);
    v->stLive.anStat[6] = 0;
    Step(BTN_DECIDE);
    EXPECT_EQ(v->wActType, ACT_TYPE_MOVE);
    EXPECT_EQ(v->wActState, ACT_STATE_MOVE);
    EXPECT_EQ(g_Battle.m_nPhase, PHASE_ACTION_RUN) << "the turn is spent";
}

TEST_F(CommandTest, WithoutATargetTheCursorFallsBackToTheMoveCursor) {
    SBtObjWork* u = Member(0, 0, 4, 4);
    OpenMenuFor(0);
    Step(BTN_DECIDE); // attack, no enemy on the board
    for (int i = 0; i < 100 && g_Battle.m_nPhase == PHASE_TARGET_SETUP; ++i)
        Step();
    EXPECT_EQ(g_Battle.m_nPhase, PHASE_MOVE_CURSOR);
    EXPECT_EQ(g_Battle.m_nCursorUnit, CURSOR_NONE);
    EXPECT_EQ(g_Battle.m_anCursorCell[0], 4);
    EXPECT_EQ(g_Battle.m_anCursorCell[1], 4);
    // Cancel goes back to the menu; a move decided by keys walks to the cell.
    Step(BTN_CANCEL);
    EXPECT_EQ(g_Battle.m_nPhase, PHASE_COMMAND_MENU);
    OpenMenuFor(0);
    g_BattleCmdMenu.m_nSelected = CMD_MOVE;
    Step(BTN_DECIDE);
    EXPECT_EQ(g_BtCaptionWindow.m_szText, std::string("   移  動   "));
    Step();
    ASSERT_EQ(g_Battle.m_nPhase, PHASE_MOVE_CURSOR);
    g_Camera.m_pParam->fYaw = 0;
    Step(BTN_UP);
    Step(BTN_DECIDE);
    EXPECT_EQ(u->wActState, ACT_STATE_MOVE);
    EXPECT_EQ(g_Battle.m_nPhase, PHASE_ACTION_RUN);
    EXPECT_EQ(u->vTravelEnd[0], 4.0f);
    EXPECT_EQ(u->vTravelEnd[2], 5.0f) << "up leads away from the camera";
}

TEST_F(CommandTest, MousePicksUnitsAndCellsAtTwoWindowSizes) {
    SBtObjWork* u = Member(0, 0, 4, 4);
    Unit(8, SIDE_ENEMY, 5, 4);
    Unit(9, SIDE_ENEMY, 10, 9);
    g_ActTurnWindow.Init(true);
    for (UINT w : {640u, 1280u}) {
        Look(w, w * 3 / 4);
        g_bCursorInUse = 0;
        OpenMenuFor(0);
        g_BattleCmdMenu.m_nSelected = CMD_ATTACK;
        Step(BTN_DECIDE);
        for (int i = 0; i < 100 && g_Battle.m_nPhase == PHASE_TARGET_SETUP; ++i)
            Step();
        ASSERT_EQ(g_Battle.m_nPhase, PHASE_TARGET_CURSOR);
        g_bCursorInUse = 1;
        Look(w, w * 3 / 4); // the preset of the target cursor moved the camera
        const float* m = ChrWork[9].pDisp->vModelPos;
        g_ptLastCursor = Screen(m[0], m[1], m[2]);
        Step();
        EXPECT_EQ(g_Battle.m_nCursorUnit, 9) << w;
        EXPECT_EQ(g_Battle.m_nTargetInfoShown, 9) << "the info window follows";
        EXPECT_TRUE(IsWindowOpen(&g_MonsterInfoWindow));
        Step(BTN_CANCEL);
        EXPECT_EQ(g_Battle.m_nPhase, PHASE_COMMAND_MENU);
        // The move cursor takes the cell under the pointer.
        OpenMenuFor(0);
        g_BattleCmdMenu.m_nSelected = CMD_MOVE;
        Step(BTN_DECIDE);
        Step();
        ASSERT_EQ(g_Battle.m_nPhase, PHASE_MOVE_CURSOR);
        Look(w, w * 3 / 4);
        g_ptLastCursor = Screen(6, 0, 7);
        Step();
        EXPECT_EQ(g_Battle.m_anCursorCell[0], 6) << w;
        EXPECT_EQ(g_Battle.m_anCursorCell[1], 7) << w;
        Step(BTN_MOUSE_DECIDE);
        EXPECT_EQ(u->wActState, ACT_STATE_MOVE);
        EXPECT_EQ(u->vTravelEnd[0], 6.0f);
        EXPECT_EQ(u->vTravelEnd[2], 7.0f);
        SetActionState(ACT_STATE_IDLE, u);
    }
}

// A target cursor opened by a click on the menu: the pointer is put onto the default target, and
// that warp is no mouse move. The battle camera's preset moves the board before the pointer is
// read again (here the desktop refuses the warp, so the system pointer stays over the menu, then
// holds it off the board), and decide still takes the target the cursor opened on.
TEST_F(CommandTest, ATargetCursorOpenedByAClickDecidesItsTarget) {
    // The pointer's glide and the preset's camera move by the clock: a clock that only the
    // test moves gives every run the same frames.
    struct Clock {
        Clock() { SetVirtualClockForTest(true); }
        ~Clock() { SetVirtualClockForTest(false); }
    } clock;
    SBtObjWork* u = Member(0, 0, 4, 4);
    Unit(8, SIDE_ENEMY, 5, 4);
    g_ActTurnWindow.Init(true);
    const SInputPlatform saved = g_InputPlatform;
    static POINT s_system;
    s_system = POINT{506, 120}; // over the menu's attack icon
    g_InputPlatform.pfnGetCursorPos = [](POINT* p) {
        *p = s_system;
        return BOOL(1);
    };
    g_InputPlatform.pfnSetCursorPos = [](int, int) { return BOOL(0); };
    g_bAppActive = 1, g_bFullScreen = 1;
    OpenMenuFor(0);
    g_bCursorInUse = 1;
    ShowMouseCursor();
    g_ptLastCursor = GetCursorPosition();
    g_BattleCmdMenu.m_nSelected = CMD_ATTACK;
    Step(BTN_MOUSE_DECIDE);
    for (int i = 0; i < 100 && g_Battle.m_nPhase == PHASE_TARGET_SETUP; ++i) {
        g_ptLastCursor = GetCursorPosition(); // each frame's read of the pointer
        Step();
    }
    ASSERT_EQ(g_Battle.m_nPhase, PHASE_TARGET_CURSOR);
    ASSERT_EQ(g_Battle.m_nCursorUnit, 8);
    const POINT warped = GetCursorPosition();
    EXPECT_NE(warped.x, 506) << "the game's pointer stands on the target";
    // The preset's camera looks far past the board: nobody stands under the warped point, and
    // unit 8 is off the screen. The move is timed by the clock, so the view is set at once.
    g_Camera.ResetCommands();
    g_Camera.SetTarget(5, 0, 20);
    g_Camera.Update(true, 0);
    ASSERT_LT(PickBtlUnit(static_cast<float>(warped.x), static_cast<float>(warped.y)), 0);
    ASSERT_FALSE(IsBtlUnitOnScreen(ChrWork[8].pDisp));
    for (int i = 0; i < 3; ++i) {
        g_ptLastCursor = GetCursorPosition();
        Step();
        EXPECT_EQ(g_Battle.m_nCursorUnit, 8) << "frame " << i;
    }
    // The desktop then holds the pointer at the window's corner, off the board: it chooses
    // nothing new.
    s_system = POINT{0, 0};
    g_ptLastCursor = GetCursorPosition();
    Step();
    EXPECT_EQ(g_Battle.m_nCursorUnit, 8) << "off the board";
    g_ptLastCursor = GetCursorPosition();
    Step(BTN_DECIDE);
    EXPECT_EQ(u->wActState, ACT_STATE_ATTACK);
    EXPECT_EQ(u->awTarget[0], 8);
    SetActionState(ACT_STATE_IDLE, u);
    HideMouseCursor();
    g_bCursorInUse = 0;
    g_InputPlatform = saved;
}

TEST_F(CommandTest, EscapeRunsThePartyAway) {
    Member(0, 0, 4, 4);
    Member(1, 1, 5, 4);
    OpenMenuFor(0);
    g_BattleCmdMenu.m_nSelected = CMD_ESCAPE;
    Step(BTN_DECIDE);
    EXPECT_EQ(g_Battle.m_nPhase, PHASE_ACTION_RUN);
    EXPECT_EQ(ChrWork[0].wActState, ACT_STATE_RUN_AWAY);
    EXPECT_EQ(ChrWork[1].wActState, ACT_STATE_RUN_AWAY);
    EXPECT_EQ(g_Battle.m_bPartyEscaped, 1);
}

TEST_F(CommandTest, SBreakNeedsAHundredCPAKnownSCraftAndARegisteredOne) {
    struct Case {
        const char* what;
        WORD cp;
        WORD set;
        WORD known;
        DWORD cond;
        BYTE request;
        DWORD flags2;
        bool want;
    };
    const Case cases[] = {
        {"99 CP", 99, 230, 230, 0, 0, 0, false},
        {"100 CP", 100, 230, 230, 0, 0, 0, true},
        {"none registered", 200, 0, 230, 0, 0, 0, false},
        {"none known", 200, 230, 0, 0, 0, 0, false},
        {"stopped", 200, 230, 230, CONDITION_STOP, 0, 0, false},
        {"already asked", 200, 230, 230, 0, 1, 0, false},
        {"dark map, no lantern", 200, 230, 230, 0, 0, 0x1, false},
    };
    for (const Case& c : cases) {
        SBtObjWork* u = Member(0, 0, 4, 4, c.cp);
        ClearAllConditions(u);
        if (c.cond) SetCondition(u, 0, c.cond, 0xFFFF, 0);
        g_GameState.awSCraftSel[0] = c.set;
        g_GameState.awSCraft[0][0] = c.known;
        g_Battle.m_abSBreakRequest[0] = c.request;
        g_GameState.dwFlags2 = c.flags2;
        EXPECT_EQ(CanSBreak(0), c.want) << c.what;
    }
    EXPECT_FALSE(CanSBreak(8)) << "enemies never";
}

TEST_F(CommandTest, SBreakButtonsShowTheLevelAndAPressJumpsTheQueue) {
    SBtObjWork* a = Member(0, 0, 4, 4, 99);
    SBtObjWork* b = Member(1, 1, 5, 4, 150);
    Unit(8, SIDE_ENEMY, 10, 10);
    for (int k = 0; k < 2; ++k) // a registered S-craft with a melee reach
        g_GameState.awSCraftSel[k] = ACT_MELEE, g_GameState.awSCraft[k][0] = ACT_MELEE;
    a->dwATDelay = 10, b->dwATDelay = 500, ChrWork[8].dwATDelay = 20;
    g_ActTurnWindow.Init(true);
    RefreshAllSBreakButtons();
    const SSBreakButton* btn = g_SBreakButtons.m_aButton;
    EXPECT_FALSE(btn[0].wFlags & SBREAK_VISIBLE) << "99 CP: no button";
    EXPECT_TRUE(btn[1].wFlags & SBREAK_VISIBLE);
    EXPECT_EQ(btn[1].nLevel, 1);
    EXPECT_EQ(btn[1].nEffectNo, 58);
    EXPECT_EQ(btn[0].afPos[0], 80.0f);
    EXPECT_EQ(btn[1].afPos[0], 240.0f);
    EXPECT_EQ(btn[1].afPos[1], 398.0f);
    b->stLive.wCp = 200;
    BtRefreshSBreak(b);
    EXPECT_EQ(btn[1].nEffectNo, 10) << "level 2";
    for (int i = 0; i < 15; ++i)
        UpdateSBreakButtons(20.0f);
    EXPECT_EQ(btn[1].byShow, SBREAK_SHOWN);
    // Key 2 while unit 1 casts: the cast stops, the S-break goes to the head of the bar.
    SetActionState(ACT_STATE_ARIA, b);
    ReadSBreakInput(BTN_NUM2);
    ProcessSBreakInput();
    EXPECT_EQ(b->wActState, ACT_STATE_AFTER);
    EXPECT_EQ(b->dwATDelay, 0u);
    EXPECT_EQ(g_Battle.m_abSBreakRequest[1], 1);
    EXPECT_EQ(g_Battle.m_nSBreakNext, 1);
    g_ActTurnWindow.Sort(true);
    EXPECT_EQ(g_ActTurnWindow.GetCurrentUnit(), 1);
    EXPECT_EQ(btn[1].byShow, SBREAK_VANISHING);
    // A second press before it runs does nothing; key 1 (99 CP) does nothing either.
    g_Battle.m_nSBreakNext = -1;
    ReadSBreakInput(BTN_NUM2 | BTN_NUM1);
    ProcessSBreakInput();
    EXPECT_EQ(g_Battle.m_nSBreakNext, -1);
    // Its turn: the command phase runs the S-break at once.
    g_Battle.m_nActor = 1;
    g_Battle.m_nPhase = PHASE_COMMAND_MENU;
    g_Battle.m_nStep = 0;
    Step();
    EXPECT_EQ(b->wActType, ACT_TYPE_SCRAFT);
    EXPECT_EQ(b->wUseMagic, ACT_MELEE);
    EXPECT_EQ(g_Battle.m_nPhase, PHASE_TARGET_SETUP);
    EXPECT_TRUE(g_Battle.m_dwFlags & BATTLE_FLAG_SBREAK);
    EXPECT_EQ(g_Battle.m_abSBreakRequest[1], 0);
    for (int i = 0; i < 100 && g_Battle.m_nPhase == PHASE_TARGET_SETUP; ++i)
        Step();
    ASSERT_EQ(g_Battle.m_nPhase, PHASE_TARGET_CURSOR);
    Step(BTN_CANCEL);
    EXPECT_EQ(g_Battle.m_nPhase, PHASE_TARGET_CURSOR) << "an S-break's target choice stays";
    Step(BTN_DECIDE);
    EXPECT_EQ(b->wActState, ACT_STATE_SCRAFT);
    EXPECT_FALSE(g_Battle.m_dwFlags & BATTLE_FLAG_SBREAK);
}

TEST_F(CommandTest, RunningAwayDisablesEveryButton) {
    Member(0, 0, 4, 4, 200);
    g_GameState.awSCraftSel[0] = 230, g_GameState.awSCraft[0][0] = 230;
    RefreshAllSBreakButtons();
    for (int i = 0; i < 15; ++i)
        UpdateSBreakButtons(20.0f);
    EXPECT_TRUE(IsSBreakButtonUsable(0));
    g_Battle.m_nActor = 0;
    SetActionState(ACT_STATE_RUN_AWAY, &ChrWork[0]);
    UpdateSBreakGroupState();
    EXPECT_FALSE(IsSBreakButtonUsable(0));
}

TEST_F(CommandTest, TargetsAreTintedRedOnlyWithAModel) {
    SBtObjWork* u = Member(0, 0, 4, 4);
    Unit(8, SIDE_ENEMY, 5, 4);
    Unit(9, SIDE_ENEMY, 6, 4);
    g_BtDispWork[8].apModel[0] = reinterpret_cast<CObjFile*>(&g_BtDispWork[8]); // any model
    ClearTargetList(u);
    AddTarget(u, 8);
    AddTarget(u, 9);
    TintTargets(0);
    EXPECT_EQ(GetUnitTint(8), TINT_TARGET);
    EXPECT_EQ(GetUnitTint(9), 0u) << "no model in its slot";
    UntintTargets(0);
    EXPECT_EQ(GetUnitTint(8), 0u);
    g_BtDispWork[8].apModel[0] = nullptr;
}

TEST_F(CommandTest, ListRowsArePickedByKeysAndByPointer) {
    SBtObjWork* u = Member(0, 0, 4, 4);
    std::vector<WORD> arts;
    for (WORD a = 1; a < 100 && arts.size() < 3; ++a)
        if (GetMagicData(a) && GetMagicName(a)) arts.push_back(a);
    ASSERT_EQ(arts.size(), 3u);
    for (int i = 0; i < 3; ++i)
        g_GameState.arts[0][i].wArt = arts[i];
    u->stLive.wEp = 999;
    g_Battle.m_nActor = 0;
    g_FrameTimer.m_dwLastElapsed = 16;
    auto open = [&] {
        g_Battle.OpenActionList(LIST_ARTS);
        g_Battle.m_nPhase = PHASE_ACTION_LIST;
        for (int i = 0; i < 60 && !(g_ItemListWindow.m_wFlags & CWND_OPEN); ++i)
            UpdateAllWindows();
        ASSERT_TRUE(g_ItemListWindow.m_wFlags & CWND_OPEN);
    };
    auto input = [](DWORD pulses) {
        g_dwButtonTrig = pulses;
        InputAllWindows();
        g_dwButtonTrig = 0;
    };
    open();
    input(BTN_DECIDE);
    Step();
    EXPECT_EQ(u->wUseMagic, arts[0]) << "decide alone takes the row the cursor starts on";
    open();
    input(BTN_DOWN);
    input(BTN_DECIDE);
    Step();
    EXPECT_EQ(u->wUseMagic, arts[1]) << "the second row by keys";
    EXPECT_EQ(g_Battle.m_nPhase, PHASE_TARGET_SETUP);
    // By pointer: a click on the first row.
    open();
    g_bCursorInUse = 1;
    const CItemListWindow& w = g_ItemListWindow;
    g_ptLastCursor = {VirtualToScreenX(static_cast<int>(w.m_fX) + 16 + 40),
                      VirtualToScreenY(static_cast<int>(w.m_fY) + 16 + w.m_nLineHeight / 2)};
    input(0);
    input(BTN_MOUSE_DECIDE);
    Step();
    EXPECT_EQ(u->wUseMagic, arts[0]) << "the first row by pointer";
    // The battle shows its pointer, and a desktop may refuse the warp onto the keys' row: the
    // resting pointer must not take the row back in the frames between the presses.
    {
        const auto warp = g_InputPlatform.pfnSetCursorPos;
        g_InputPlatform.pfnSetCursorPos = [](int, int) { return BOOL(0); };
        ShowMouseCursor();
        open(); // on the remembered first row
        input(BTN_DOWN);
        input(0);
        input(0);
        input(BTN_DECIDE);
        Step();
        HideMouseCursor();
        g_InputPlatform.pfnSetCursorPos = warp;
        EXPECT_EQ(u->wUseMagic, arts[1]) << "the second row by keys under a resting pointer";
    }
    // Cancel by the right button goes back to the menu.
    open();
    input(BTN_MOUSE_CANCEL);
    Step();
    EXPECT_EQ(g_Battle.m_nPhase, PHASE_COMMAND_MENU);
}

TEST_F(CommandTest, ChainPartnersToggleAndNeedOneBesideTheActor) {
    SBtObjWork* u = Member(0, 0, 4, 4, 100);
    Member(1, 1, 5, 4, 30); // the second place costs 30 CP
    Member(2, 2, 6, 4, 29);
    u->aCraftUse[0].wNumber = 140;
    g_ActTurnWindow.Init(true);
    g_Battle.m_nActor = 0;
    g_Battle.OpenActionList(LIST_CRAFTS);
    g_ItemListWindow.m_nLastResult = 0;
    g_Battle.m_nPhase = PHASE_ACTION_LIST;
    Step();
    for (int i = 0; i < 100 && g_Battle.m_nPhase == PHASE_TARGET_SETUP; ++i)
        Step();
    ASSERT_EQ(g_Battle.m_nPhase, PHASE_CHAIN_PARTNERS);
    EXPECT_EQ(g_BtCaptionWindow.m_szText, std::string("チェインクラフト"));
    for (int i = 0; i < 100 && g_Battle.m_nStep < 2; ++i)
        Step();
    Step(BTN_DECIDE); // the start entry with the actor alone
    EXPECT_EQ(g_Battle.m_nPhase, PHASE_CHAIN_PARTNERS) << "nobody chosen to join";
    Step(BTN_RIGHT); // to unit 1
    Step(BTN_RIGHT); // to unit 2: too little CP to join
    EXPECT_EQ(g_Battle.m_nChainCursor, 2);
    Step(BTN_DECIDE);
    EXPECT_EQ(g_Battle.ChainMemberCount(), 1);
    Step(BTN_LEFT);
    EXPECT_EQ(g_Battle.m_nChainCursor, 1);
    Step(BTN_DECIDE);
    EXPECT_EQ(g_Battle.ChainMemberCount(), 2);
    Step(BTN_DECIDE); // again: out
    EXPECT_EQ(g_Battle.ChainMemberCount(), 1);
    Step(BTN_DECIDE);
    Step(BTN_CANCEL); // the last member leaves again
    EXPECT_EQ(g_Battle.ChainMemberCount(), 1);
    EXPECT_EQ(g_Battle.m_nPhase, PHASE_CHAIN_PARTNERS);
    Step(BTN_DECIDE);
    Step(BTN_LEFT); // back to the start entry
    EXPECT_EQ(g_Battle.m_nChainCursor, CHAIN_START_ENTRY);
    Step(BTN_DECIDE);
    EXPECT_EQ(g_Battle.m_nPhase, PHASE_CHAIN_CRAFT);
    EXPECT_EQ(g_Battle.m_nChainCount, 2);
    // With only the actor, cancel goes back to the craft list.
    g_Battle.ResetChainLists();
    g_Battle.m_anChainMember[0] = 0;
    g_Battle.m_nPhase = PHASE_CHAIN_PARTNERS, g_Battle.m_nStep = 2;
    Step(BTN_CANCEL);
    EXPECT_EQ(g_Battle.m_nPhase, PHASE_ACTION_LIST);
    EXPECT_EQ(g_Battle.m_byLastList, LIST_CRAFTS);
}

TEST_F(CommandTest, TheTargetInfoWindowStandsOppositeTheUnit) {
    Member(0, 0, 8, 8);
    Unit(8, SIDE_ENEMY, 2, 8);  // left of the screen
    Unit(9, SIDE_ENEMY, 14, 8); // right of it
    g_Battle.m_nActor = 0;
    g_Battle.m_nTargetInfoWanted = 8;
    g_Battle.UpdateTargetInfo();
    EXPECT_EQ(static_cast<int>(g_MonsterInfoWindow.m_fX), 460);
    EXPECT_EQ(static_cast<int>(g_MonsterInfoWindow.m_fY), 48);
    EXPECT_EQ(g_MonsterInfoWindow.m_dwInfo, 0x09u);
    g_Battle.m_nTargetInfoWanted = 9;
    g_Battle.UpdateTargetInfo();
    EXPECT_EQ(static_cast<int>(g_MonsterInfoWindow.m_fX), 64);
    EXPECT_EQ(g_Battle.m_nTargetInfoShown, 9);
}

} // namespace
