/*
 * Checks the menu's logic and drawing by calling menu functions and window methods directly, and
 * by running some nested screen loops with keys queued through Type. The tests share the globals
 * g_GameState and g_Config and the global window objects, so a test sets up the party, slots or
 * settings it relies on and takes its windows out of the table when done. Drawing is checked in
 * two ways: by reading ink from a window's text surface, or by recording the quads sent to the
 * renderer, which is the key typer itself. Expected results come from the fixture's sample tables,
 * with a few values written over them.
 */
#include <string>
#include "menu_fixture.h"
#include "ui/font_fixture.h"
#include "core/chr_status.h"
#include "core/data_tables.h"
#include "core/inventory.h"
#include "core/orbment.h"
#include "menu/caption_window.h"
#include "menu/factory.h"
#include "menu/formation_menu.h"
#include "menu/options_menu.h"
#include "menu/orbment_menu.h"
#include "menu/camp_menu.h"
#include "menu/pending.h"
#include "menu/question.h"
#include "menu/status_menu.h"
#include <cstring>
#include <functional>

namespace {

// ---- options ----

using Options = MenuTest;

// Each row starts from the default set in SetUp and is stepped through its whole cycle. Each value
// is checked twice, once in memory and once after a reload from the file.
TEST_F(Options, EveryRowChangesItsSettingAndTheFileKeepsIt) {
    const struct {
        int row;
        std::function<int()> value;
        std::vector<int> cycle; // the values after each decide from the start value
    } cases[] = {
        {0, [] { return (int)g_Config.StatusMode; }, {0, 1}},
        {1, [] { return g_Config.MinimapMode; }, {2, 0, 1}},
        {2, [] { return (int)g_Config.Camera45Deg; }, {0, 1}},
        {3, [] { return g_Config.ButtonMode; }, {2, 0, 1}},
        {5, [] { return (int)g_Config.FpsMode; }, {1, 0}},
        {6, [] { return (int)g_Config.ChrTrans; }, {1, 0}},
        {8, [] { return (int)g_Config.BgmOff; }, {1, 0}},
        {10, [] { return (int)g_Config.SeOff; }, {1, 0}},
    };
    // Rows 4 and 7 are separators and rows 9 and 11 are the volumes, which are changed by
    // StepVolume and by dragging instead, so the table leaves them out.
    for (const auto& c : cases)
        for (int expected : c.cycle) {
            SetOptionByRow(c.row, true);
            EXPECT_EQ(c.value(), expected) << "row " << c.row;
            // The live settings are put aside because the reload replaces g_Config; putting them
            // back lets the next decide go on from the value just reached.
            const SConfig live = g_Config;
            ReleaseConfig();
            LoadRegistry();
            EXPECT_EQ(c.value(), expected) << "row " << c.row << " as the file keeps it";
            g_Config = live;
        }
}

// The second argument tells whether the options were opened from the title. The button needs both
// a call from outside the title and item 522 in the party.
TEST_F(Options, CampButtonRowReopensTheMenusOwnButtonOnlyWithItem522) {
    g_Config.ButtonMode = 0;
    SetOptionByRow(3, true);
    EXPECT_FALSE(IsWindowOpen(&g_MenuCampButton)) << "nothing on the title";
    // Each call moves the mode on by one, so it is set back to 0 to make every attempt the same
    // step, 0 to 1.
    g_Config.ButtonMode = 0;
    SetOptionByRow(3, false);
    EXPECT_FALSE(IsWindowOpen(&g_MenuCampButton)) << "the party lacks item 522";
    AddItem(ITEM_CAMP_BUTTON, 1);
    g_Config.ButtonMode = 0;
    SetOptionByRow(3, false);
    EXPECT_TRUE(IsWindowOpen(&g_MenuCampButton));
    EXPECT_TRUE(g_MenuCampButton.m_bMenu) << "the menu's button, the notebook cell only";
    EXPECT_FALSE(IsWindowOpen(&g_FieldCampButton)) << "not the field's";
    SetOptionByRow(3, false); // 1 -> 2: nothing on screen changes
    EXPECT_TRUE(g_MenuCampButton.m_wFlags & CWND_OPENING);
    EXPECT_FALSE(g_MenuCampButton.m_wFlags & CWND_CLOSING);
    SetOptionByRow(3, false); // 2 -> 0 closes it
    EXPECT_TRUE(g_MenuCampButton.m_wFlags & CWND_CLOSING);
}

TEST_F(Options, TheHelpLineShowsTheRowsText) {
    // The help text goes into the camp menu's help window, so the camp windows are opened before
    // the list's cursor callback is run.
    OpenCampMenuWindows(false);
    OpenOptionsList(true);
    g_OptionsList.m_pfnCursorChange(0, 3, &g_OptionsList);
    ASSERT_GT(g_CampHelpWindow.m_nItems, 0);
    EXPECT_STREQ(g_CampHelpWindow.m_ppItems[0], "キャンプボタンの切り替えをします。");
    g_OptionsList.m_pfnCursorChange(0, 4, &g_OptionsList);
    EXPECT_STREQ(g_CampHelpWindow.m_ppItems[0], " ") << "the separator has none";
    CloseCampMenuWindows();
    RemoveWindow(&g_OptionsList);
}

// Covers both ways of reaching a row: the cursor keys, which jump over rows 4 and 7 and stop at
// rows 0 and 11 without wrapping, and the pointer.
TEST_F(Options, SeparatorsNeverTakeTheCursor) {
    OpenOptionsList(true);
    COptionsList& l = g_OptionsList;
    const struct {
        int from;
        bool down;
        int to;
    } moves[] = {{3, true, 5},   {6, true, 8},  {5, false, 3}, {8, false, 6},
                 {11, true, 11}, {0, false, 0}, {1, true, 2}};
    for (const auto& m : moves) {
        l.m_nCursor = m.from;
        m.down ? l.MoveDown() : l.MoveUp();
        EXPECT_EQ(l.m_nCursor, m.to) << m.from << (m.down ? " down" : " up");
    }
    // The position is set by hand so that the points below match: rows begin at y 48 + 16 = 64 and
    // are 20 high, which puts twelve rows in the 240 pixels up to y 304.
    l.m_fX = 192, l.m_fY = 48;
    for (int y = 48; y < 48 + 16 + 240; ++y) {
        const int row = l.ItemAtPoint(POINT{260, y});
        EXPECT_TRUE(row != 4 && row != 7) << y;
    }
    // The point lies at y 169, and (169 - 64) / 20 gives row 5: the separator above still takes up
    // its 20 pixels.
    EXPECT_EQ(l.ItemAtPoint(POINT{260, 48 + 16 + 20 * 5 + 5}), 5);
}

// Takes the volumes through the pointer's gauge arithmetic, the single steps, the list's left and
// right keys and a mouse drag, and reloads the file to see that the changes were kept.
TEST_F(Options, VolumesByKeysAndByDrag) {
    // The bar starts 160 pixels into the window and a level is 9 pixels wide, fractions dropped:
    // 45 gives 5 and 79 gives 8. From 80 on the level is 9, though 80 / 9 is still 8, and left of
    // the bar it is 0.
    const struct {
        int dx, level;
    } gauge[] = {{-30, 0}, {0, 0}, {8, 0}, {9, 1}, {45, 5}, {79, 8}, {80, 9}, {200, 9}};
    for (const auto& g : gauge)
        EXPECT_EQ(GaugeLevelAt(192.0f, 192 + 160 + g.dx), g.level) << g.dx;

    g_Config.BgmVolume = 8;
    StepVolume(9, 1);
    StepVolume(9, 1);
    EXPECT_EQ(g_Config.BgmVolume, 9) << "not above 9";
    g_Config.SeVolume = 1;
    for (int i = 0; i < 3; ++i)
        StepVolume(11, -1);
    EXPECT_EQ(g_Config.SeVolume, 0) << "not below 0";
    ReleaseConfig();
    LoadRegistry();
    EXPECT_EQ(g_Config.BgmVolume, 9);
    EXPECT_EQ(g_Config.SeVolume, 0);

    // Keys on row 9 through the list.
    OpenOptionsList(true);
    COptionsList& l = g_OptionsList;
    l.m_nCursor = 9;
    l.MoveLeft();
    EXPECT_EQ(g_Config.BgmVolume, 8);
    l.MoveRight();
    EXPECT_EQ(g_Config.BgmVolume, 9);

    // A decide with the mouse on the effect gauge starts a drag that follows the pointer.
    l.m_wFlags = CWND_OPEN | CWND_ACTIVE;
    // With the window at y 48 the point y 290 is 226 pixels below the first row's top, and 226 /
    // 20 gives row 11, the effect volume.
    l.m_fX = 192, l.m_fY = 48;
    const int y = 48 + 238 + 4;
    l.ProcessInput(0, 192 + 160 + 30, y); // the pointer moves the cursor onto row 11
    // The drag lasts as long as the button is held, so the held state is set before the decide
    // that starts it. At 30 pixels into the bar the level is 30 / 9 = 3.
    g_dwButtonHold = BTN_MOUSE_LEFT;
    EXPECT_EQ(l.ProcessInput(BTN_MOUSE_DECIDE, 192 + 160 + 30, y), 11);
    EXPECT_EQ(g_Config.SeVolume, 3);
    l.ProcessInput(0, 192 + 160 + 62, y + 40); // the drag ignores the pointer's y
    EXPECT_EQ(g_Config.SeVolume, 6);
    l.ProcessInput(0, 192 + 160 - 50, y);
    EXPECT_EQ(g_Config.SeVolume, 0);
    g_dwButtonHold = 0;
    // The pointer is now at a place worth level 9, so a drag still going on would show as a change
    // from 0.
    l.ProcessInput(0, 192 + 160 + 90, y);
    EXPECT_EQ(g_Config.SeVolume, 0) << "released: the drag is over";
    ReleaseConfig();
    LoadRegistry();
    EXPECT_EQ(g_Config.SeVolume, 0);
}

// ---- status and equipment ----

using Status = MenuTest;

// CompareStatus has to change the equipment for a moment to work out the values, so the whole game
// state is compared byte for byte with a copy taken before the call.
TEST_F(Status, ComparisonRestoresTheGameStateExactly) {
    AddItem(6, 1);
    RecalcChrStatus(0);
    static SGameState before;
    std::memcpy(&before, &g_GameState, sizeof before);
    int was[STATUS_VALUES + 2], now[STATUS_VALUES + 2];
    ASSERT_TRUE(CompareStatus(0, 0, 0, 6, was, now));
    EXPECT_GT(now[6], was[6]) << "a stronger weapon raises STR";
    EXPECT_EQ(std::memcmp(&before, &g_GameState, sizeof before), 0);

    // The unequip row of the weapon slot compares against item 1000.
    g_GameState.awEquip[0][0] = 6;
    // The weapon was written straight into the slot, so the derived values are worked out again
    // before the copy is taken; the comparison then starts from a consistent state.
    RecalcChrStatus(0);
    std::memcpy(&before, &g_GameState, sizeof before);
    ASSERT_TRUE(CompareStatus(0, 0, 0, EQUIP_UNEQUIP_ROW, was, now));
    EXPECT_LT(now[6], was[6]);
    EXPECT_EQ(std::memcmp(&before, &g_GameState, sizeof before), 0);

    // A quartz in an orbment slot (mode 2) is put back too.
    ASSERT_TRUE(CompareStatus(0, 2, 1, 606, was, now));
    EXPECT_EQ(std::memcmp(&before, &g_GameState, sizeof before), 0);
    EXPECT_FALSE(CompareStatus(40, 0, 0, 6, was, now)) << "no such character";
}

// Numbers outside the character tables must give a harmless answer: icon 1 for the weapon kind, 0
// for the picture and no rows in the orbment window.
TEST_F(Status, WeaponIconsAndOrbmentPicturesAreBoundChecked) {
    EXPECT_EQ(GetWeaponKindIcon(0), 1);
    EXPECT_EQ(GetWeaponKindIcon(11), 195);
    EXPECT_EQ(GetWeaponKindIcon(13), 26);
    for (int id : {14, 31, -1, 255})
        EXPECT_EQ(GetWeaponKindIcon(id), 1) << id;
    // Picture ids run on from 0x24006B by character: 0x6B + 13 = 0x78 for the last one, and
    // character 14 has none.
    EXPECT_EQ(GetOrbmentPictureId(0), 0x24006Bu);
    EXPECT_EQ(GetOrbmentPictureId(13), 0x240078u);
    EXPECT_EQ(GetOrbmentPictureId(14), 0u);
    g_OrbmentWindow.m_nChr = 200;
    g_OrbmentWindow.BuildRows();
    EXPECT_EQ(g_OrbmentWindow.m_nItems, 0);
}

// The count includes the unequip row at index 0, so the checks on real items start at 1; item 5
// must not get through them.
TEST_F(Status, CandidatesAreTheUnequipRowThenFittingItems) {
    AddItem(1, 2);
    AddItem(6, 1);
    AddItem(5, 1); // another kind
    const int n = FillEquipCandidates(0, 0);
    ASSERT_GE(n, 1);
    EXPECT_EQ(g_EquipCandidateList.m_awItem[0], EQUIP_UNEQUIP_ROW);
    for (int i = 1; i < n; ++i) {
        EXPECT_EQ(GetEquipSlot(g_EquipCandidateList.m_awItem[i]), 0);
        EXPECT_TRUE(CanEquipItem(0, g_EquipCandidateList.m_awItem[i]));
    }
}

// Runs the screen's own loop with queued keys. Down must leave the cursor on the only member, and
// cancel is what ends the loop.
TEST_F(Status, StatusScreenOfAOneMemberParty) {
    SetParty({0});
    Type({KEY_DOWN, KEY_CANCEL});
    RunStatusScreen();
    EXPECT_EQ(g_CampPartyList.m_nItems, 1);
    EXPECT_EQ(g_CampPartyList.GetCurrentItem(), 0) << "the cursor cannot leave the one panel";
    EXPECT_FALSE(IsWindowOpen(&g_StatusWindow));
}

// The status window's name row: the member's name centred in the window's 12 characters (it
// was drawn from the left edge).
TEST_F(Status, NameIsCentredInTheWindow) {
    ASSERT_TRUE(LoadSampleFonts());
    const char* name = GetNameStr(0);
    ASSERT_NE(name, nullptr);
    const int bytes = int(std::strlen(name));
    ASSERT_LT(bytes, 12);
    OpenStatusWindow(1, 0, -1);
    CStatusWindow& w = g_StatusWindow;
    // The surface is made and drawn by hand here, as no frame loop runs; the dirty flag asks
    // DrawContents for a full redraw.
    w.m_wFlags |= CWND_DIRTY;
    w.CreateTextSurface();
    w.DrawContents();
    ASSERT_NE(w.m_pTextSurface, nullptr);
    const int half = w.m_nPixelSize / 2, pitch = w.m_pTextSurface->width;
    // The two start values stand for no ink at all: if nothing is drawn, last stays -1 and the
    // final check on it fails.
    int first = pitch, last = -1;
    for (int y = 17; y < 32; ++y) // the name's row, between the two heading lines
        for (int x = 0; x < pitch; ++x)
            if (w.m_pTextSurface->bits[size_t(y) * pitch + x] >> 12) { // ink: not clear alpha
                first = std::min(first, x);
                last = std::max(last, x);
            }
    // One byte of the name is taken as half a character's width. A name of 8 bytes leaves 4 of the
    // 12 free, so with a half width of 8 the margin is 4 / 2 * 8 = 16 pixels.
    const int pad = (12 - bytes) / 2 * half;
    EXPECT_GE(first, pad - 2) << "left margin";
    EXPECT_LE(last, pad + bytes * half + 2);
    EXPECT_GE(last, pad + bytes * half - half) << "the whole name";
    // The window is a global and outlives the test, so it is taken out of the table and the
    // surface made above is given back.
    RemoveWindow(&w);
    w.ReleaseSurface();
}

// The panels as drawn: the cursor row's gradient, and the target frames of a choice (every
// panel for the whole party).
TEST_F(Status, PartyPanelsGradientsAndTargetFrames) {
    SetParty({0, 1, 2});
    CCampPartyList& p = g_CampPartyList;
    OpenCampPartyList(1, true);
    ASSERT_EQ(p.m_nItems, 3);
    // Setting the flags and a full colour by hand skips the fade, so the quads are recorded in
    // their final colours.
    p.m_wFlags = CWND_OPEN | CWND_ACTIVE;
    p.m_dwColor = 0xFFFFFFFF;
    p.m_nCursor = 1;
    // Records one drawing of the list. The old quads are cleared first, since the same typer
    // collects every pass and counts would add up.
    auto draw = [&] {
        typer.m_bRecord = true;
        typer.m_Quads.clear();
        p.Draw();
        typer.m_bRecord = false;
    };
    // Counts the plain quads in the frame colour that lie wholly inside a row's 64-pixel panel;
    // the alpha is masked out. A full frame is 4 of them, one for each side.
    auto framed = [&](int row) {
        int n = 0;
        const float y0 = p.m_fY + 16 + 64.0f * row;
        for (const SWindowQuad& q : typer.m_Quads)
            n += q.kind == WTEX_NONE && (q.colour[0] & 0xFFFFFF) == 0xE0C040 && q.y0 >= y0 &&
                 q.y1 <= y0 + 64;
        return n;
    };
    draw();
    // The row is worked out from the quad's height in the window: 80 pixels below the window's top
    // gives (80 - 16) / 64 = 1. It stays -1 if no panel has the gradient.
    int bright = -1;
    for (const SWindowQuad& q : typer.m_Quads)
        if (q.kind == WTEX_NONE && (q.colour[0] & 0xFFFFFF) == 0x555555 &&
            (q.colour[2] & 0xFFFFFF) == 0x444444)
            bright = int((q.y0 - p.m_fY - 16) / 64);
    EXPECT_EQ(bright, 1) << "the cursor row's gradient";
    EXPECT_EQ(framed(1), 0) << "no frame outside a target choice";
    p.m_bTarget = 1;
    draw();
    EXPECT_EQ(framed(0) + framed(2), 0);
    EXPECT_EQ(framed(1), 4) << "the chosen member";
    p.m_bAllMembers = 1;
    draw();
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(framed(row), 4) << "the whole party: " << row;
    // Both flags belong to the global list, so they are cleared here to keep a later screen from
    // opening as a target choice.
    p.m_bTarget = p.m_bAllMembers = 0;
    RemoveWindow(&p);
}

// ---- formation ----

using Formation = MenuTest;

// Swapping the order must also set up the actors again, so the leader is checked in the actor
// table as well as in the party order. With the lock flag set the call is refused and the order
// stays.
TEST_F(Formation, WalkOrderSwapsRebuildTheParty) {
    SetParty({0, 1, 2, 3});
    ASSERT_TRUE(SwapWalkOrder(0, 3));
    EXPECT_EQ(g_GameState.adwPartyOrder[0], 3u) << "a new leader";
    EXPECT_EQ(g_GameState.adwPartyOrder[3], 0u);
    EXPECT_EQ(GetChrActor(0)->wChrId, 3) << "the field party was set up again";
    g_GameState.dwState |= GS_FLAG_WALK_ORDER_LOCKED;
    EXPECT_FALSE(SwapWalkOrder(0, 1));
    EXPECT_EQ(g_GameState.adwPartyOrder[0], 3u);
}

// Moving onto a taken cell swaps the two members, and moving onto a free one leaves the old cell
// empty, which is why the last move from 20 fails.
TEST_F(Formation, BattleCellsMoveSwapAndWrap) {
    SetParty({0, 1});
    SetBattleCell(0, 10);
    SetBattleCell(1, 20);
    EXPECT_TRUE(MoveBattleCell(10, 20));
    EXPECT_EQ(GetBattleCell(0), 20);
    EXPECT_EQ(GetBattleCell(1), 10);
    EXPECT_TRUE(MoveBattleCell(20, 5));
    EXPECT_EQ(GetBattleCell(0), 5);
    EXPECT_FALSE(MoveBattleCell(20, 6)) << "nobody stands there";
    EXPECT_EQ(g_GameState.abyFormation[0], 5) << "column";
    EXPECT_EQ(g_GameState.abyFormation[1], 0) << "row";
    EXPECT_EQ(GetBattleCell(15), -1);

    // Seven cells make a row. Leaving the top or bottom wraps by 34: 3 - 7 + 34 = 30 and 28 + 7 -
    // 34 = 1, so the column shifts by one. Left raises the number and right lowers it, running on
    // across row ends (6 to 7, 7 to 6) and stopping at 34 and 0.
    const struct {
        int (*move)(int);
        int from, to;
    } keys[] = {{BattleCellUp, 3, 30},    {BattleCellUp, 0, 27},   {BattleCellUp, 10, 3},
                {BattleCellDown, 28, 1},  {BattleCellDown, 34, 7}, {BattleCellDown, 3, 10},
                {BattleCellLeft, 34, 34}, {BattleCellLeft, 6, 7},  {BattleCellRight, 0, 0},
                {BattleCellRight, 7, 6}};
    for (const auto& k : keys)
        EXPECT_EQ(k.move(k.from), k.to) << k.from;
}

TEST_F(Formation, SBreakRegistrationByTheList) {
    SetParty({0});
    g_GameState.awSCraft[0][0] = 0;
    OpenFormationPage(true);
    // The notice runs its own loop inside OpenSCraftChoice, so its key has to be queued before the
    // call.
    Type({KEY_DECIDE}); // the notice for a member without S-crafts
    EXPECT_FALSE(OpenSCraftChoice(0));
    // The craft is put in the third entry, yet the list has one row: empty entries take up no
    // rows.
    g_GameState.awSCraft[0][2] = 1001;
    EXPECT_TRUE(OpenSCraftChoice(0));
    EXPECT_EQ(g_SCraftChoiceList.m_nItems, 1);
    SetSBreak(0, 1001);
    EXPECT_EQ(g_GameState.awSCraftSel[0], 1001);
}

// ---- workshop ----

class Workshop : public MenuTest {
  protected:
    // Gives the workshop tests known prices and slots, so that their sums do not depend on the
    // sample table.
    void SetUp() override {
        MenuTest::SetUp();
        // Character 1: lines 0-1-2-3 and 0-4-5-6. Every step of character 1's SLTGET record
        // costs 5 earth and 2 water (the loaded table belongs to the fixture).
        SSltGetData* g = const_cast<SSltGetData*>(GetSltGetData(1));
        ASSERT_NE(g, nullptr);
        for (int s = 0; s < 7; ++s)
            for (int l = 0; l < 3; ++l) {
                // The byte offset 4 + 16 * l is halved into a word index: earth and water land in
                // words 3 and 4 for l = 0, 11 and 12 for l = 1, and 19 and 20 for l = 2.
                g->w[s][(4 + 16 * l) / 2 + 1] = 5;
                g->w[s][(4 + 16 * l) / 2 + 2] = 2;
            }
        // All seven slots start empty and open at level 1; the tests then seal or raise single
        // ones.
        for (int s = 0; s < 7; ++s)
            g_GameState.orbment[1][s] = {0, 1};
    }
};

// The slot upgrade's help line by the hovered row.
TEST_F(Workshop, SlotHelpLines) {
    g_GameState.orbment[1][0].wLevel = 1;
    g_GameState.orbment[1][1].wLevel = 0;
    g_GameState.orbment[1][5].wLevel = 2; // the top before flag 7757
    // The texts number the slots from 1, so slot 1 reads as 2. Whether a sealed slot can be opened
    // is handed in by the caller, which is why slot 1 appears with both answers; -1 means no slot
    // is hovered.
    const struct {
        int slot;
        bool enabled;
        const char* text;
    } cases[] = {{1, true, "スロット[ 2 ]の開封を行えます。"},
                 {1, false, "スロット[ 2 ]は動力回路が接続していないため、\n開封できません。"},
                 {5, false, "スロット[ 6 ]はこれ以上強化出来ません。"},
                 {0, true, "スロット[ 1 ]はレベル2に強化可能です。"},
                 {-1, false, "開封したいスロットを選択してください。"}};
    char text[160];
    for (const auto& c : cases) {
        FactorySlotHelp(1, c.slot, c.enabled, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.slot;
    }
}

// Follows slot 1 from sealed to open: the row states before it, a refusal for lack of sepith, the
// paid unsealing, and the states that result.
TEST_F(Workshop, UpgradeWalksALineAndRefusesSealedSlotsPastTheFirst) {
    g_GameState.orbment[1][1].wLevel = 0; // line 0-1-2-3: slot 1 sealed
    g_GameState.orbment[1][2].wLevel = 0;
    g_GameState.orbment[1][5].wLevel = 2; // at the top before flag 7757
    BYTE st[7];
    BuildFactorySlotStates(1, st);
    EXPECT_EQ(st[0], SLOT_ROW_UPGRADE);
    EXPECT_EQ(st[1], SLOT_ROW_UNSEAL);
    EXPECT_EQ(st[2], SLOT_ROW_NONE) << "behind the sealed slot";
    // Slot 3 is itself open at level 1, but the walk along 0-1-2-3 ended at the sealed slot 1, so
    // it gets no row either.
    EXPECT_EQ(st[3], SLOT_ROW_NONE);
    EXPECT_EQ(st[5], SLOT_ROW_MAX);
    EXPECT_EQ(UpgradeOrbmentSlot(1, 2), UPGRADE_NOTHING);
    EXPECT_EQ(UpgradeOrbmentSlot(1, 5), UPGRADE_NOTHING);

    // A step costs 5 earth and 2 water. Earth would be enough, but one short element must refuse
    // the whole step without taking the other.
    g_GameState.adwSepith[0] = 7;
    g_GameState.adwSepith[1] = 1; // short of water
    Type({KEY_DECIDE});
    EXPECT_EQ(UpgradeOrbmentSlot(1, 1), UPGRADE_SHORT);
    EXPECT_EQ(g_GameState.orbment[1][1].wLevel, 0);
    EXPECT_EQ(g_GameState.adwSepith[0], 7u) << "nothing is taken";
    // The sound log was cleared in SetUp, so this also shows that the two earlier calls with
    // nothing to do made no sound.
    EXPECT_EQ(Sounds(), std::vector<int>{SE_MENU_REFUSE});

    g_GameState.adwSepith[1] = 2;
    Type({KEY_DECIDE});
    EXPECT_EQ(UpgradeOrbmentSlot(1, 1), UPGRADE_DONE);
    EXPECT_EQ(g_GameState.orbment[1][1].wLevel, 1);
    // The price is taken from both elements: 7 - 5 = 2 earth and 2 - 2 = 0 water.
    EXPECT_EQ(g_GameState.adwSepith[0], 2u);
    EXPECT_EQ(g_GameState.adwSepith[1], 0u);
    // The states are a copy made at the time of the call, so they are built again after every
    // change to the slots or the flag.
    BuildFactorySlotStates(1, st);
    EXPECT_EQ(st[2], SLOT_ROW_UNSEAL) << "the line goes on to the next sealed slot";

    // The flag lifts the top level to 3, so slot 5 at level 2 turns from finished to upgradable.
    SetScenarioFlag(SCENARIO_FLAG_WORKSHOP_LEVEL3);
    EXPECT_EQ(MaxSlotLevel(), 3);
    BuildFactorySlotStates(1, st);
    EXPECT_EQ(st[5], SLOT_ROW_UPGRADE);
}

TEST_F(Workshop, ExchangeOfThreePiecesAtRate20) {
    g_FactoryService.rates[2] = 20;
    g_GameState.adwSepith[2] = 10;
    g_GameState.dwMoney = 100;
    ResetSepithExchange();
    SetSepithExchangeCount(2, 3);
    EXPECT_EQ(g_aSepithExchange[2].value, 60);
    EXPECT_EQ(GetSepithExchangeTotal(), 60);
    SetSepithExchangeCount(2, 50);
    EXPECT_EQ(g_aSepithExchange[2].chosen, 10) << "no more than owned";
    // The count was just capped at the 10 pieces owned; back at 3, confirming pays 3 * 20 = 60 and
    // leaves 7 pieces.
    SetSepithExchangeCount(2, 3);
    ConfirmSepithExchange();
    EXPECT_EQ(g_GameState.dwMoney, 160u);
    EXPECT_EQ(g_GameState.adwSepith[2], 7u);
    EXPECT_EQ(GetSepithExchangeTotal(), 0);
    // The service record with its rates is a global, so it is emptied for the tests that follow.
    g_FactoryService = {};
}

// ---- orbment screens ----

using Orbment = MenuTest;

TEST_F(Orbment, LineSumsStopAtASealedSlotButNotAtAnEmptyOne) {
    // Character 1: lines 0-1-2-3 and 0-4-5-6; quartz 602 gives water 1, 606 fire 3.
    for (int s = 0; s < 7; ++s)
        g_GameState.orbment[1][s] = {602, 1};
    g_GameState.orbment[1][1] = {0, 1};   // open, empty: the line goes on
    g_GameState.orbment[1][5] = {606, 0}; // sealed: the line ends before it
    int sums[ORBTREE_MAX_LINES][7];
    ASSERT_EQ(BuildOrbmentLineSums(1, sums), 2);
    EXPECT_EQ(sums[0][1], 3) << "slots 0, 2 and 3";
    EXPECT_EQ(sums[1][1], 2) << "slots 0 and 4";
    EXPECT_EQ(sums[1][2], 0) << "the sealed slot's quartz counts for nothing";
    g_ArtsLineWindow.Open(1);
    EXPECT_EQ(g_ArtsLineWindow.m_nLines, 2);
    g_ArtsLineWindow.Open(1); // open again: at once, without a fade
    EXPECT_TRUE(g_ArtsLineWindow.m_wFlags & CWND_OPEN);
    EXPECT_EQ(BuildOrbmentLineSums(40, sums), 0);
}

// Every line's seven sums stand under their element icons (16 wide, 18 apart from x 36); drawn
// as one row in the window's font they ran 24 apart and the seventh fell past the window.
TEST_F(Orbment, LineSumsStandUnderTheirElementIcons) {
    ASSERT_TRUE(LoadSampleFonts());
    for (int s = 0; s < 7; ++s)
        g_GameState.orbment[1][s] = {602, 1};
    CArtsLineWindow& w = g_ArtsLineWindow;
    w.Open(1);
    ASSERT_EQ(w.m_nLines, 2);
    w.m_wFlags |= CWND_DIRTY;
    w.CreateTextSurface();
    w.DrawContents();
    ASSERT_NE(w.m_pTextSurface, nullptr);
    const int pitch = w.m_pTextSurface->width;
    // Counts the inked pixels of a column range in one text row. Columns past the surface are cut
    // off, so a sum drawn beyond the window counts as missing and no memory outside the surface is
    // read.
    auto ink = [&](int x0, int x1, int row) {
        int n = 0;
        const int y0 = w.m_nTopMargin + row * w.m_nLineHeight;
        for (int y = y0; y < y0 + w.m_nLineHeight; ++y)
            for (int x = x0; x < std::min(x1, pitch); ++x)
                n += (w.m_pTextSurface->bits[size_t(y) * pitch + x] >> 12) != 0;
        return n;
    };
    for (int l = 1; l <= 2; ++l) {
        // The seventh sum covers x 36 + 18 * 6 = 144 to 160, the place that shows whether the
        // spacing is right.
        for (int e = 0; e < 7; ++e)
            EXPECT_GT(ink(36 + 18 * e, 52 + 18 * e, l), 6) << "line " << l << " sum " << e;
        EXPECT_EQ(ink(0, 36, l), 0) << "nothing left of the first icon's column";
    }
    RemoveWindow(&w);
    w.ReleaseSurface();
}

TEST_F(Orbment, SocketsAndConnectionsByTheSlotLevels) {
    for (int s = 0; s < 7; ++s)
        g_GameState.orbment[1][s] = {0, 1};
    g_GameState.orbment[1][2].wLevel = 0; // sealed: a closed socket, its connections unlit
    g_GameState.orbment[1][3].wQuartz = 602;
    g_OrbmentWindow.Open(1);
    g_OrbmentWindow.m_dwColor = 0xFFFFFFFF;
    typer.m_bRecord = true;
    typer.m_Quads.clear();
    g_OrbmentWindow.Draw();
    // Tells whether a recorded quad of the given kind covers the slot's centre. The colour only
    // matters for plain quads; icons from the skin are matched by place alone.
    auto at = [&](int slot, DWORD rgb, BYTE kind) {
        const float x = (float)g_aOrbmentSlotPos[slot].x, y = (float)g_aOrbmentSlotPos[slot].y;
        for (const SWindowQuad& q : typer.m_Quads)
            if (q.kind == kind && (kind != WTEX_NONE || (q.colour[0] & 0xFFFFFF) == rgb) &&
                q.x0 < x && q.x1 > x && q.y0 < y && q.y1 > y)
                return true;
        return false;
    };
    EXPECT_TRUE(at(2, 0x202020, WTEX_NONE)) << "the sealed slot";
    EXPECT_TRUE(at(0, 0x606878, WTEX_NONE)) << "an open empty slot";
    EXPECT_TRUE(at(3, 0, WTEX_SKIN)) << "the quartz icon";
    int lit = 0, dark = 0;
    // Connections are told apart from the other plain quads by their width of 3, and each is made
    // of 11 such pieces. Both of slot 2's connections are dark, so the six connections of the two
    // lines split into 22 dark and 44 lit.
    for (const SWindowQuad& q : typer.m_Quads)
        if (q.kind == WTEX_NONE && q.x1 - q.x0 == 3.0f) {
            lit += (q.colour[0] & 0xFFFFFF) == 0xE0E0FF;
            dark += (q.colour[0] & 0xFFFFFF) == 0x404050;
        }
    EXPECT_EQ(dark, 2 * 11) << "1-2 and 2-3 of line 0-1-2-3";
    EXPECT_EQ(lit, 4 * 11) << "0-1, 0-4, 4-5, 5-6";
    RemoveWindow(&g_OrbmentWindow);
}

// The slot rows the list shows and the help line its hover fills.
TEST_F(Orbment, SlotRowsShowSealedEmptyAndSetSlotsAndTheHelpFollowsTheHover) {
    for (int s = 0; s < 7; ++s)
        g_GameState.orbment[1][s] = {0, 1};
    g_GameState.orbment[1][2].wLevel = 0;
    g_GameState.orbment[1][3].wQuartz = 602;
    const SOrbTreeData* tree = GetOrbmentTreeData(OrbmentTreeIndex(1));
    ASSERT_NE(tree, nullptr);
    COrbmentWindow& w = g_OrbmentWindow;
    w.Open(1);
    const int e0 = std::min<int>(tree->slotElement[0], 7);
    EXPECT_EQ(w.m_anIcon[0], 32 + e0) << "open and empty: the slot's element";
    EXPECT_STREQ(w.m_apRow[0], GetSlotElementName(e0));
    EXPECT_EQ(w.m_anIcon[2], 40) << "sealed";
    // Quartz data is indexed from item 600, so item 602 is entry 2.
    EXPECT_EQ(w.m_anIcon[3], 89 + GetQuartzData(2)->element) << "the quartz's element";
    EXPECT_STREQ(w.m_apRow[3], GetItemName(602));
    OpenCampMenuWindows(false); // the band and its help line
    // A help text may run over several lines and the window keeps them as separate items, so only
    // the part before the first line break is compared.
    auto firstLine = [](const char* t) {
        return std::string(t).substr(0, std::string(t).find('\n'));
    };
    auto shown = [] {
        return g_CampHelpWindow.m_nItems > 0 ? std::string(g_CampHelpWindow.m_ppItems[0]) : "";
    };
    w.m_pfnCursorChange(0, 3, &w);
    EXPECT_EQ(shown(), firstLine(GetItemHelp(602)));
    w.m_pfnCursorChange(0, 0, &w);
    EXPECT_EQ(shown(), GetSlotElementName(e0));
    CloseCampMenuWindows();
    RemoveWindow(&g_OrbmentWindow);
}

// Choosing a quartz: the art rows show what the quartz would give, the arts held now stand back,
// and the game state is what it was.
TEST_F(Orbment, CompareModeTriesTheQuartzAndPutsTheStateBack) {
    for (int s = 0; s < 7; ++s)
        g_GameState.orbment[1][s] = {0, 1};
    g_GameState.orbment[1][1].wQuartz = 602;
    RebuildChrArts(1);
    // What the arts would be with 606 in slot 0, worked out here.
    g_GameState.orbment[1][0].wQuartz = 606;
    RebuildChrArts(1);
    std::vector<WORD> tried;
    for (const SArtEntry& a : g_GameState.arts[1])
        if (a.wArt) tried.push_back(a.wArt);
    g_GameState.orbment[1][0].wQuartz = 0;
    RebuildChrArts(1);
    const SGameState before = g_GameState;
    COrbmentWindow& w = g_OrbmentWindow;
    w.Open(1);
    CompareOrbmentArts(1, 0, 606);
    EXPECT_EQ(std::memcmp(&before, &g_GameState, sizeof before), 0) << "the state put back";
    std::vector<WORD> rows;
    // The rows before ORBMENT_ARTS_FIRST are the slots. The arts are gathered in row order, so the
    // final comparison checks their order as well as their set.
    for (int r = ORBMENT_ARTS_FIRST; r < w.m_nItems; ++r) {
        rows.push_back(w.m_awArt[r]);
        bool held = false;
        for (const SArtEntry& a : before.arts[1])
            held = held || (a.wArt && a.wArt == w.m_awArt[r]);
        if (held) {
            EXPECT_EQ(w.m_anEnable[r], 0) << "art " << w.m_awArt[r] << " is held already";
        }
    }
    EXPECT_EQ(rows, tried);
    RemoveWindow(&g_OrbmentWindow);
}

// The level 2 marker changes with the flag that brings in level 3. A slot is hit up to and
// including 16 pixels from its centre: for slot 1 at (448, 320), 16 to the right counts and 17
// does not.
TEST_F(Orbment, LevelMarkersAndSlotHits) {
    EXPECT_EQ(GetSlotLevelIcon(2), 134);
    SetScenarioFlag(SCENARIO_FLAG_SLOT_LEVEL3);
    EXPECT_EQ(GetSlotLevelIcon(2), 130);
    EXPECT_EQ(OrbmentSlotAtPoint(528, 270), 0);
    EXPECT_EQ(OrbmentSlotAtPoint(448 + 16, 320 - 16), 1);
    EXPECT_EQ(OrbmentSlotAtPoint(448 + 17, 320), -1);
    EXPECT_EQ(OrbmentSlotAtPoint(100, 100), -1);
}

// ---- question, member choice and the small windows ----

using Question = MenuTest;

// The cursor starts on no, so a decide alone refuses and yes takes a step up first.
TEST_F(Question, AskYesNoDefaultsToNo) {
    Type({KEY_DECIDE});
    EXPECT_FALSE(AskYesNo(1, "よろしいですか？"));
    Type({KEY_UP, KEY_DECIDE});
    EXPECT_TRUE(AskYesNo(1, "よろしいですか？"));
    Type({KEY_CANCEL});
    EXPECT_FALSE(AskYesNo(1, "よろしいですか？")) << "cancel is no";
}

TEST_F(Question, MemberChoiceOnAnEmptyPartyIsACancel) {
    SetParty({});
    EXPECT_EQ(SelectPartyMember(140, 78, true, true), -2);
    // Character 20 is not offered, so an immediate decide picks character 2; the result is the
    // place in the party order, 1, and not the list row.
    SetParty({20, 2});
    Type({KEY_DECIDE});
    EXPECT_EQ(SelectPartyMember(140, 78, false, true), 1) << "the party slot of character 2";
}

TEST_F(Question, QuestionBoxWithoutItsOwnLoop) {
    OpenQuestionBox(1, "");
    EXPECT_TRUE(IsWindowOpen(&g_SystemWindow));
    EXPECT_EQ(g_SystemWindow.m_nCursor, 1) << "on no";
    EXPECT_EQ(g_SystemWindow.m_fY, (float)(240 - g_SystemWindow.m_nHeight / 2))
        << "centred on the screen without a text";
    g_SystemWindow.m_wFlags = CWND_OPEN | CWND_ACTIVE; // faded in, the pointer glide over
    // No input is sampled without the loop, so the pressed button is written straight into the
    // trigger word and cleared again after the reading.
    g_dwButtonTrig = BTN_CANCEL;
    EXPECT_EQ(GetQuestionChoice(), LIST_CANCEL);
    g_dwButtonTrig = 0;
    CloseQuestionBox();
    EXPECT_FALSE(IsWindowOpen(&g_SystemWindow));
}

TEST_F(Question, PictureEndsOnTheFirstPressEvenWhileFadingIn) {
    Type({});
    // Set directly because queued keys wait until no window is fading, and this test needs the
    // press during the fade.
    typer.down = KEY_DECIDE; // held from the first pass
    ShowPicture(0x3E0000, 0, 0);
    EXPECT_TRUE(g_PictureWindow.m_wFlags & CWND_CLOSING);
    EXPECT_LT(typer.frames, 5);
    EXPECT_EQ(g_PictureWindow.m_fFadeSpeed, 0.8f);
    RemoveWindow(&g_PictureWindow);
}

TEST_F(Question, PlayTimeRedrawsOncePerSecond) {
    CMoneyWindow m;
    m.Open(16, 16, 0);
    m.CreateSurface();
    SetFrameTimerPlayTime(5000);
    g_FrameTimer.m_dwPlayTime = 5000;
    m.DrawContents();
    const int first = m.m_nRedraws;
    // With the dirty flag cleared, only a change of the shown second can cause a redraw: 5999 ms
    // is still second 5, and 6000 ms is second 6.
    m.m_wFlags &= ~CWND_DIRTY;
    g_FrameTimer.m_dwPlayTime = 5999;
    m.DrawContents();
    EXPECT_EQ(m.m_nRedraws, first) << "the same second";
    g_FrameTimer.m_dwPlayTime = 6000;
    m.DrawContents();
    EXPECT_EQ(m.m_nRedraws, first + 1);
    m.ReleaseSurface();
    // This window is a local object, so it must leave the window table before it goes out of
    // scope, or the table would keep a pointer to it.
    RemoveWindow(&m);
}

TEST_F(Question, MoneyWindowKeepsItsPlaceWhenOpenedAgain) {
    CMoneyWindow m;
    m.Open(29, 372, 1);
    // A second opening with another place and mode must change nothing: x stays 29 and the mode
    // stays 1.
    m.Open(100, 100, 2);
    EXPECT_EQ(m.m_wMode, 1);
    EXPECT_EQ(m.m_fX, 29.0f);
    RemoveWindow(&m);
    g_CaptionWindow.Open("工房");
    EXPECT_EQ(g_CaptionWindow.m_fX, (float)(320 - g_CaptionWindow.m_nWidth / 2));
    EXPECT_EQ(g_CaptionWindow.m_fY, 16.0f);
    RemoveWindow(&g_CaptionWindow);
}

} // namespace
