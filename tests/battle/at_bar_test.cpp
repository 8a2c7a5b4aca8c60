// The AT bar beyond its first fill: order ties across sorts, the S-break insertion, the action
// preview with its undo history and commit, and the AT bonus markers.
#include "grid_fixture.h"

namespace {

// Works on the global bar, since the preview and commit functions called below use that one and
// not a bar of the test's own. SetUp leaves a settled, sorted bar with one saved state, which the
// undo tests return to.
struct ATBarTest : GridTest {
    CActTurnWindow& bar = g_ActTurnWindow;
    // Units 0 (delay 0), 1 (30), 8 (60), 9 (90) on the bar, unit 0 acting (entry 0).
    void SetUp() override {
        GridTest::SetUp();
        const int slots[] = {0, 1, 8, 9};
        for (int k = 0; k < 4; ++k) {
            SBtObjWork* u = Unit(slots[k], k < 2 ? SIDE_PARTY : SIDE_ENEMY, 2.0f + 3 * k, 8.0f);
            u->dwATDelay = 30u * k;
        }
        bar.Init(true);
        Settle();
        bar.Sort(true);
        bar.SaveState(255);
    }
    // Gives the icons 40 frames of 20 ms, 800 ms, to finish moving or leaving, so that the checks
    // see their final places.
    void Settle() {
        for (int f = 0; f < 40; ++f)
            bar.Update(20.0f);
    }
    // Lists unit numbers from the front of the bar. Unused entries and icons without a unit are
    // skipped, but a unit with two icons, as during a preview, would appear twice.
    std::vector<int> Order() const {
        std::vector<int> r;
        for (const SATIcon* i : bar.m_apOrder)
            if ((i->wFlags & AT_ICON_IN_USE) && i->pUnit) r.push_back(i->pUnit->wNo);
        return r;
    }
    // Looks only at preview icons, so the unit's normal icon is ignored; -1 means that no preview
    // is shown for it.
    int PreviewPlace(int unit) const {
        for (const SATIcon& i : bar.m_aIcon)
            if ((i.wFlags & AT_ICON_IN_USE) && (i.wFlags & AT_ICON_PREVIEW) &&
                i.pUnit == &ChrWork[unit])
                return i.byPlace;
        return -1;
    }
};

TEST_F(ATBarTest, EqualDelaysKeepThePreviousOrder) {
    EXPECT_EQ(Order(), (std::vector<int>{0, 1, 8, 9}));
    EXPECT_EQ(bar.GetCurrentUnit(), 0);
    ChrWork[9].dwATDelay = 30; // ties with unit 1, came after it
    bar.Refresh(true, false);
    EXPECT_EQ(Order(), (std::vector<int>{0, 1, 9, 8}));
    // A delay of 10 puts unit 9 ahead of unit 1. When both have 30 again it stays ahead, so a tie
    // is settled by the previous order and not by slot number.
    ChrWork[9].dwATDelay = 10;
    bar.Refresh(true, false);
    ChrWork[9].dwATDelay = 30; // ties again: now it was ahead
    bar.Refresh(true, false);
    EXPECT_EQ(Order(), (std::vector<int>{0, 9, 1, 8})) << "not by unit slot";
    // Places have to run from 0 upward without gaps, in the same order as the entries.
    int place = 0;
    for (const SATIcon* i : bar.m_apOrder)
        if (i->wFlags & AT_ICON_IN_USE) {
            EXPECT_EQ(i->byPlace, place++);
        }
}

TEST_F(ATBarTest, TheClockOrdersTheNextActor) {
    bar.EndActor();
    ChrWork[0].dwATDelay = 100; // it acted
    bar.Add(&ChrWork[0]);
    bar.Sort(false); // entry 0 still the leaving icon
    // The smallest waiting delay is unit 1's 30, and it is taken from every unit: 100 becomes 70,
    // 60 becomes 30 and unit 1 reaches 0.
    EXPECT_EQ(bar.AdvanceClock(), 30u);
    Settle();
    bar.Refresh(true, false);
    EXPECT_EQ(bar.GetCurrentUnit(), 1);
    EXPECT_EQ(Order(), (std::vector<int>{1, 8, 9, 0}));
    EXPECT_EQ(ChrWork[0].dwATDelay, 70u);
    EXPECT_EQ(ChrWork[8].dwATDelay, 30u);
}

TEST_F(ATBarTest, SBreakGoesToTheFront) {
    ChrWork[9].dwATDelay = 0; // the S-break costs no wait
    bar.InsertSBreak(&ChrWork[9], 0);
    Settle();
    // Unit 0 also has a delay of 0 and was there first, so the ordinary tie rule would keep it
    // ahead. The front mark is what puts the S-break before it.
    EXPECT_EQ(Order(), (std::vector<int>{9, 0, 1, 8}));
    EXPECT_EQ(bar.m_apOrder[0]->byFront, 1);
    // A second one queues behind the first.
    ChrWork[8].dwATDelay = 0;
    bar.InsertSBreak(&ChrWork[8], 0);
    Settle();
    EXPECT_EQ(Order(), (std::vector<int>{9, 8, 0, 1}));
    EXPECT_EQ(bar.m_byHistoryDepth, 1) << "the history restarts";
}

TEST_F(ATBarTest, PreviewShowsThePlannedPlaceAndUndoRestoresIt) {
    // The action costs unit 0 a wait of 75 that puts it behind unit 8.
    PreviewInit(&ChrWork[0], 2, ACT_LONG);
    const DWORD planned = bar.m_aPlan[0].dwDelay;
    EXPECT_EQ(planned, 75u);
    // The wait of 75 falls between unit 8's 60 and unit 9's 90. The old icon keeps place 0 and
    // units 1 and 8 hold 1 and 2, so the preview gets 3.
    EXPECT_EQ(PreviewPlace(0), 3) << "after units 1 and 8 (and its own old icon at the top)";
    const SATIcon* old = bar.FindIcon(&ChrWork[0], false);
    ASSERT_NE(old, nullptr);
    EXPECT_TRUE(old->wFlags & AT_ICON_OLD_PLACE);
    EXPECT_EQ(old->byNumber, 255);
    bar.UndoPreview(-1);
    EXPECT_EQ(PreviewPlace(0), -1);
    EXPECT_EQ(Order(), (std::vector<int>{0, 1, 8, 9}));
    // Commit: the preview icon is the unit's icon, the old place leaves.
    PreviewInit(&ChrWork[0], 2, ACT_LONG);
    FixTurnt();
    Settle();
    // Settling lets the old icon leave. Exactly one icon must remain, with the planned delay and
    // neither temporary flag, or the unit would have two turns on the bar.
    int icons = 0;
    for (const SATIcon& i : bar.m_aIcon)
        if ((i.wFlags & AT_ICON_IN_USE) && i.pUnit == &ChrWork[0]) {
            ++icons;
            EXPECT_EQ(i.dwDelay, planned);
            EXPECT_FALSE(i.wFlags & (AT_ICON_PREVIEW | AT_ICON_OLD_PLACE));
        }
    EXPECT_EQ(icons, 1);
}

TEST_F(ATBarTest, APreviewOnItsOldNumberShowsNoArrow) {
    // With the others at 5000, a wait of 75 still leaves unit 0 first. Its number does not change,
    // so there is no move for an arrow to show.
    for (int u : {1, 8, 9})
        ChrWork[u].dwATDelay = 5000;
    bar.Refresh(true, false);
    bar.SaveState(255);
    PreviewInit(&ChrWork[0], 2, ACT_LONG);
    const SATIcon* pv = bar.FindIcon(&ChrWork[0], true);
    ASSERT_NE(pv, nullptr);
    EXPECT_TRUE(pv->wFlags & AT_ICON_NO_ARROW);
    EXPECT_EQ(pv->byNumber, 1);
}

TEST_F(ATBarTest, HistoryHoldsEightStates) {
    // Ten saves follow the one from SetUp, more than the history holds. In each of them unit 9 has
    // a delay of 0 to 9 and stands second.
    for (int k = 0; k < 10; ++k) {
        ChrWork[9].dwATDelay = static_cast<DWORD>(k);
        bar.Refresh(true, false);
        bar.SaveState(0);
    }
    EXPECT_EQ(bar.m_byHistoryDepth, AT_HISTORY);
    for (int k = 0; k < 12; ++k)
        bar.UndoPreview(0);
    EXPECT_EQ(bar.m_byHistoryDepth, 0);
    // Twelve undos are more than the stored depth, and the extra ones must do no harm. Only the
    // state from SetUp has unit 9 last, so the overflow did not push that one out.
    EXPECT_EQ(Order(), (std::vector<int>{0, 1, 8, 9})) << "the state at depth 0";
    bar.m_bShown = 0;
    ChrWork[9].dwATDelay = 0;
    bar.Refresh(true, false);
    EXPECT_EQ(Order(), (std::vector<int>{0, 1, 8, 9})) << "a hidden bar does nothing";
}

TEST_F(ATBarTest, ScriptedBonusMarkersFollowTheCounterAcrossBattles) {
    g_dwATBonusCounter = 0;
    g_ATBonus.bScripted = 1;
    InitATBonus(1, 0);
    for (int p = 0; p < AT_BONUS_MARKERS; ++p) {
        const BYTE kind = g_ATBonus.aMarker[p].byKind;
        // The first ten markers have counts 1 to 10, and a bonus falls where the count leaves 2
        // when divided by 3: at p = 1, 4 and 7.
        if ((p + 1) % 3 == 2)
            EXPECT_TRUE(kind == 1 || kind == 11) << p;
        else
            EXPECT_EQ(kind, 0) << p;
    }
    EXPECT_EQ(GetCurrentATBonus(), 0);
    NextATBonus(); // marker 1 (count 2) moves to the top
    for (int f = 0; f < 40; ++f)
        UpdateATBonus(20.0f);
    EXPECT_NE(GetCurrentATBonus(), 0);
    EXPECT_FALSE(IsATBonusAnimating());
    // NextATBonus used count 11, so this battle goes on at 12 instead of starting over. The
    // bonuses now fall at p = 2, 5 and 8, for counts 14, 17 and 20.
    InitATBonus(1, 0); // the next battle: counts 12 to 21
    for (int p = 0; p < AT_BONUS_MARKERS; ++p) {
        const BYTE kind = g_ATBonus.aMarker[p].byKind;
        EXPECT_EQ(kind != 0, (p + 12) % 3 == 2) << p;
    }
    // The bonus block is global, so the scripted mode is switched off again for the tests that
    // follow.
    g_ATBonus.bScripted = 0;
}

} // namespace
