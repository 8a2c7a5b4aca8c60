#include "menu_fixture.h"
#include "core/data_tables.h"
#include "core/save_file.h"
#include "menu/camp_menu.h"
#include "menu/save_menu.h"
#include "menu/status_menu.h"
#include "ui/screen_fade.h"
#include <algorithm>
#include <cstring>
#include <vector>

namespace {

class Camp : public MenuTest {
  protected:
    void SetUp() override {
        MenuTest::SetUp();
        g_GameState.dwMapFileId = 0x21019F;
        g_GameState.dwState |= GS_FLAG_CAMP_MENU;
        g_CampPartyIndex = 0;
        g_CampCommandBand.m_nCursor = 0;
        g_CampItemList.m_nColumn = 0;
        g_CampItemList.m_nCursor = 0;
        g_CampItemList.m_nScrollTop = 0;
    }
    static void SetFlag(WORD flag, bool on) {
        if (on)
            SetScenarioFlag(flag);
        else
            ResetScenarioFlag(flag);
    }
    // The item's record flags (the sample table has none for use and discard).
    static void SetItemFlags(int item, BYTE flags) {
        const_cast<SItemData*>(GetItemData(item))->flags = flags;
    }
};

TEST_F(Camp, NotAllowedWithoutTheStateBitAndOpensNothing) {
    g_GameState.dwState &= ~GS_FLAG_CAMP_MENU;
    EXPECT_EQ(RunCampMenu(-1, true, 0), CAMP_NOT_ALLOWED);
    EXPECT_EQ(typer.frames, 0) << "nothing drawn";
    EXPECT_FALSE(IsWindowOpen(&g_CampCommandBand));
}

TEST_F(Camp, DisabledCommandsByFlagsAndTheInitialPage) {
    EXPECT_EQ(GetCampDisabledMask(0), 0);
    SetFlag(4098, true);
    EXPECT_EQ(GetCampDisabledMask(0), 0x14) << "orbment and formation";
    SetFlag(4100, true);
    SetFlag(4102, true);
    EXPECT_EQ(GetCampDisabledMask(0x40), 0x40) << "the caller's bits stay";
    SetFlag(6167, true);
    EXPECT_EQ(GetCampDisabledMask(0), 0x1F) << "only options and system";
    SetFlag(6172, true);
    EXPECT_EQ(GetCampDisabledMask(0), 0);

    const struct {
        int page, mask, to;
    } cases[] = {{-1, 0, -1},   {7, 0, 0},    {-5, 1, -1}, {99, 0x1F, -1},
                 {3, 0x08, -1}, {3, 0x10, 3}, {6, 0x1F, 6}};
    for (const auto& c : cases)
        EXPECT_EQ(ChooseInitialCampPage(c.page, c.mask), c.to) << c.page << " " << c.mask;
}

TEST_F(Camp, BandRefusesADisabledCommandAndCancelClosesTheMenu) {
    SetFlag(6167, true); // status to formation disabled
    // Decide on STATUS is refused; right five times to OPTIONS, its page, cancel back to the
    // band, then cancel closes the menu.
    Type({KEY_DECIDE, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_DECIDE, KEY_CANCEL,
          KEY_CANCEL});
    EXPECT_EQ(RunCampMenu(-1, true, 0), -1);
    EXPECT_EQ(g_CampCommandBand.m_nCursor, CAMP_PAGE_OPTIONS);
    EXPECT_EQ(g_CampMenu.previousPage, CAMP_PAGE_OPTIONS);
    EXPECT_EQ(g_CampMenu.page, -1);
    EXPECT_FALSE(IsWindowOpen(&g_CampCommandBand));
    // Left from the first cell wraps to the last.
    g_CampCommandBand.m_nCursor = 0;
    g_CampCommandBand.MoveLeft();
    EXPECT_EQ(g_CampCommandBand.m_nCursor, 6);
    g_CampCommandBand.MoveRight();
    EXPECT_EQ(g_CampCommandBand.m_nCursor, 0);
}

TEST_F(Camp, BandAndCampButtonGeometry) {
    CCampCommandBand& b = g_CampCommandBand;
    const struct {
        int x, y, cell;
    } band[] = {{31, 10, -1}, {32, 0, 0},    {111, 39, 0}, {112, 20, 1},
                {591, 20, 6}, {592, 20, -1}, {100, 40, -1}};
    for (const auto& c : band)
        EXPECT_EQ(b.ItemAtPoint(POINT{c.x, c.y}), c.cell) << c.x << "," << c.y;
    b.m_nCursor = 3;
    EXPECT_EQ(b.GetCursorPoint().x, 96 + 240);
    EXPECT_EQ(b.GetCursorPoint().y, 20);

    // Drawn open: its frame spans 640 x 40 (the height of its cells), the cursor bar stands on
    // the cell, and no list scroll bar is drawn (its seven cells never scroll; a bar stood at
    // x 624-639).
    OpenCampMenuWindows(false);
    b.m_wFlags = CWND_OPENING | CWND_OPEN | CWND_ACTIVE | CWND_DIRTY;
    b.m_fFadeLevel = 255.0f;
    b.m_fFadeFraction = 1.0f;
    b.m_nCursor = 2;
    typer.m_bRecord = true;
    typer.m_Quads.clear();
    b.Draw();
    typer.m_bRecord = false;
    float frameRight = 0, frameBottom = 0;
    int bars = 0, cursor = 0;
    for (const SWindowQuad& q : typer.m_Quads) {
        if (q.kind == WTEX_SKIN && q.index == WINDOW_SKIN_FRAME)
            frameRight = std::max(frameRight, q.x1), frameBottom = std::max(frameBottom, q.y1);
        bars += q.kind == WTEX_SKIN && q.index == WINDOW_SKIN_ICONS;
        cursor += q.kind == WTEX_NONE && q.x0 >= 190 && q.x1 <= 274 && q.y0 >= 14 && q.y1 <= 38;
    }
    EXPECT_FLOAT_EQ(frameRight, 640.0f);
    EXPECT_FLOAT_EQ(frameBottom, 40.0f);
    EXPECT_EQ(bars, 0) << "scroll bar pieces";
    EXPECT_GT(cursor, 0) << "the cursor bar on ORBMENT";
    CloseCampMenuWindows();
    RemoveWindow(&b);

    int all[CAMP_AREAS] = {1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1};
    int none[CAMP_AREAS] = {1};
    const struct {
        int x, y, area, areaHidden;
    } areas[] = {{584, 416, 0, 0},  {631, 463, 0, 0},  {583, 420, -1, -1}, {579, 420, 7, -1},
                 {532, 416, 7, -1}, {500, 440, 8, -1}, {610, 20, 9, -1},   {580, 30, 10, -1},
                 {600, 30, -1, -1}, {584, 464, -1, -1}};
    for (const auto& c : areas) {
        EXPECT_EQ(CampButtonAreaAt(c.x, c.y, all, false), c.area) << c.x << "," << c.y;
        EXPECT_EQ(CampButtonAreaAt(c.x, c.y, none, false), c.areaHidden) << c.x << "," << c.y;
    }
    EXPECT_EQ(CampButtonAreaAt(600, 440, none, true), CAMP_AREA_ITEM_522) << "the menu's button";

    // Shortcut icons: by the items owned, none while flag 6167 is set without 6172.
    AddItem(ITEM_NOTEBOOK_SHORTCUT, 1);
    AddItem(ITEM_SHORTCUT_525, 1);
    OpenCampButton();
    EXPECT_EQ(g_FieldCampButton.m_anArea[CAMP_AREA_ITEM_522], 1);
    EXPECT_EQ(g_FieldCampButton.m_anArea[CAMP_AREA_ITEM_525], 1);
    EXPECT_EQ(g_FieldCampButton.m_anArea[CAMP_AREA_ITEM_863], 0);
    SetFlag(6167, true);
    OpenCampButton();
    EXPECT_EQ(g_FieldCampButton.m_anArea[CAMP_AREA_ITEM_522], 0);
    EXPECT_EQ(g_FieldCampButton.m_anArea[CAMP_AREA_BUTTON], 1);
    RemoveWindow(&g_FieldCampButton);
}

TEST_F(Camp, ItemPageListsByCategoryAndUsesAnItemOnAMember) {
    AddItem(300, 3); // a medicine: HP 300
    AddItem(1, 1);   // a weapon
    AddItem(520, 1); // a key item
    SetItemFlags(300, 0x06);
    CCampItemList& l = g_CampItemList;
    EXPECT_EQ(l.Fill(0), 3) << "all";
    EXPECT_EQ(l.Fill(1), 1) << "weapons";
    EXPECT_EQ(l.m_awItem[0], 1);
    EXPECT_EQ(l.m_anEnable[0], 0) << "neither use nor discard";
    EXPECT_EQ(l.Fill(3), 1) << "consumables";
    EXPECT_EQ(l.m_anEnable[0], 1);
    EXPECT_EQ(l.Fill(7), 1) << "key items";

    // The second member is hurt; the item page on consumables, use, the second member.
    SChrStatus* st = GetChrStatus(1);
    st->dwHp = 10;
    l.m_nColumn = 3;
    Type({KEY_DECIDE, KEY_DECIDE, KEY_DOWN, KEY_DECIDE, KEY_CANCEL, KEY_CANCEL});
    EXPECT_EQ(RunCampMenu(CAMP_PAGE_ITEMS, true, 0), -1);
    EXPECT_EQ(Count(300), 2);
    EXPECT_GT(st->dwHp, 10u);
    EXPECT_EQ(g_CampPartyIndex, 1) << "the target's slot is kept";
}

// Flag 0x40 on an item aimed at the own side (0x10) is the battle's "the user too": the camp menu
// still asks for the member. Without 0x10 the item is used without a chosen member.
TEST_F(Camp, UserTooMedicinesStillAskForTheirMember) {
    AddItem(300, 2);
    SChrStatus* st = GetChrStatus(1);
    st->dwHp = 10;
    SetItemFlags(300, 0x5F); // the sample medicine's flags
    g_CampItemList.m_nColumn = 3;
    // Use, then the second member of the party list.
    Type({KEY_DECIDE, KEY_DECIDE, KEY_DOWN, KEY_DECIDE, KEY_CANCEL, KEY_CANCEL});
    EXPECT_EQ(RunCampMenu(CAMP_PAGE_ITEMS, true, 0), -1);
    EXPECT_EQ(Count(300), 1);
    EXPECT_GT(st->dwHp, 10u) << "the member chosen second";
    st->dwHp = 10;
    GetChrStatus(0)->dwHp = 10;
    SetItemFlags(300, 0x46); // aimed at no side: used at once, no member is chosen
    Type({KEY_DECIDE, KEY_DECIDE, KEY_CANCEL, KEY_CANCEL});
    RunCampMenu(CAMP_PAGE_ITEMS, true, 0);
    EXPECT_EQ(Count(300), 0);
    EXPECT_GT(GetChrStatus(0)->dwHp, 10u) << "the item's own target";
    EXPECT_EQ(st->dwHp, 10u) << "no member was chosen";
}

// The rows as drawn: each item's icon stands on the row the cursor bar and the pointer give it.
TEST_F(Camp, ItemRowsStandWhereTheBarAndTheClickPutThem) {
    // Every icon a line along its top edge.
    std::vector<WORD> sheet(256 * 256, 0);
    for (int y = 0; y < 256; y += 16)
        std::fill(sheet.begin() + y * 256, sheet.begin() + y * 256 + 256, WORD(0xFFFF));
    SetWindowSkinImage(WINDOW_SKIN_ICONS, sheet.data());
    AddItem(300, 1);
    AddItem(301, 1);
    AddItem(302, 1);
    CCampItemList& l = g_CampItemList;
    l.m_nColumn = 3;
    OpenScriptItemList();
    ASSERT_EQ(l.m_nItems, 3);
    l.CreateTextSurface();
    l.m_wFlags |= CWND_DIRTY;
    l.DrawContents();
    l.UnlockSurface();
    const SWindowSurface& surf = *l.m_pTextSurface;
    // The icon's top line nearest to where the row's text area starts.
    auto iconTop = [&](int row) {
        const int from = l.m_nTopMargin + row * l.m_nLineHeight;
        for (int y = from - l.m_nLineHeight + 1; y < from + 2 * l.m_nLineHeight; ++y)
            if (y >= 0 && y < surf.height && surf.bits[size_t(y) * surf.width + 4]) return y;
        return -1;
    };
    for (int row = 0; row < 3; ++row) {
        const int top = iconTop(row);
        ASSERT_GE(top, 0) << row;
        // The cursor bar of this row covers the icon; a click on the icon picks this row.
        l.m_nCursor = row;
        const float bar = l.m_fY + 16 + l.m_nTopMargin + row * l.m_nLineHeight;
        const float icon = l.m_fY + 16 + top;
        EXPECT_GE(icon, bar) << row;
        EXPECT_LT(icon + 8, bar + l.m_nLineHeight) << row;
        EXPECT_EQ(l.ItemAtPoint(POINT{LONG(l.m_fX) + 60, LONG(icon) + 4}), row) << row;
    }
    SetWindowSkinImage(WINDOW_SKIN_ICONS, nullptr);
    RemoveWindow(&l);
}

TEST_F(Camp, DiscardAsksFirstAndRemovesExactlyOne) {
    AddItem(300, 3);
    SetItemFlags(300, 0x06);
    // Discard, no: back to the action list; discard, yes: one less; then cancel out.
    Type({KEY_DOWN, KEY_DECIDE, KEY_DECIDE, KEY_DECIDE, KEY_UP, KEY_DECIDE});
    UseItemFromMenu(320, 240, 300);
    EXPECT_EQ(Count(300), 2);
    EXPECT_FALSE(IsWindowOpen(&g_ItemActionList));
}

TEST_F(Camp, KeyItemGoesStraightToUse) {
    AddItem(520, 1);
    Calls().clear();
    Type({KEY_DECIDE});             // whatever the key item shows
    UseItemFromMenu(320, 240, 520); // kind 21: no action list, no target choice
    EXPECT_FALSE(Calls().empty()) << "the key item was used";
    EXPECT_FALSE(IsWindowOpen(&g_ItemActionList));
}

TEST_F(Camp, ArtOfTargetKind5HealsTheWholeParty) {
    // A healing art for the whole party, usable in the field.
    SMagicData* m = nullptr;
    for (int id = 1; id < 200 && !m; ++id) {
        const SMagicData* d = GetMagicData(id);
        if (d && d->effect1 == EFFECT_HP) m = const_cast<SMagicData*>(d);
    }
    ASSERT_NE(m, nullptr) << "the sample has a healing art";
    m->target = 5;
    m->flags |= 1;
    for (int c : {0, 1, 2})
        GetChrStatus(c)->dwHp = 1;
    GetChrStatus(0)->wEp = 999;
    g_CampPartyIndex = 0;
    Type({KEY_DECIDE});
    UseArtFromMenu(m->id);
    for (int c : {0, 1, 2})
        EXPECT_GT(GetChrStatus(c)->dwHp, 1u) << c;
}

TEST_F(Camp, SystemPageLoadAndExit) {
    // A save in slot 1 to load.
    std::string b(reinterpret_cast<const char*>(&g_GameState), sizeof g_GameState);
    WriteFile(SaveDir() + "SVDAT001.SAV", b);
    // LOAD, the first slot, yes.
    Type({KEY_DOWN, KEY_DECIDE, KEY_DECIDE, KEY_UP, KEY_DECIDE});
    EXPECT_EQ(RunCampMenu(CAMP_PAGE_SYSTEM, true, 0), CAMP_LOAD);
    EXPECT_TRUE(g_GameState.dwState & GS_FLAG_LOAD_GAME);
    EXPECT_STREQ(g_szLoadFile, "SVDAT001.SAV");
    EXPECT_EQ(g_Config.LastAccessFile, 0);
    EXPECT_FALSE(IsFadingOut()) << "the menu waits for its fade to black";
    g_GameState.dwState &= ~GS_FLAG_LOAD_GAME;

    // EXIT: the question starts on its second item (quit); up is the title.
    Type({KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DECIDE, KEY_DECIDE});
    EXPECT_EQ(RunCampMenu(CAMP_PAGE_SYSTEM, true, 0), CAMP_QUIT);
    Type({KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DECIDE, KEY_UP, KEY_DECIDE});
    EXPECT_EQ(RunCampMenu(CAMP_PAGE_SYSTEM, true, 0), CAMP_TITLE);

    // ERASE on an empty slot is refused; on the save, yes removes it.
    Type({KEY_DOWN, KEY_DOWN, KEY_DECIDE, KEY_DOWN, KEY_DECIDE, KEY_UP, KEY_DECIDE, KEY_UP,
          KEY_DECIDE, KEY_CANCEL, KEY_CANCEL, KEY_CANCEL});
    EXPECT_EQ(RunCampMenu(CAMP_PAGE_SYSTEM, true, 0), -1);
    EXPECT_FALSE(std::filesystem::exists(SaveDir() + "SVDAT001.SAV"));
    int refusals = 0, erased = 0;
    for (int s : Sounds())
        refusals += s == SE_MENU_REFUSE, erased += s == SE_MENU_ERASED;
    EXPECT_EQ(refusals, 1);
    EXPECT_EQ(erased, 1);
}

} // namespace
