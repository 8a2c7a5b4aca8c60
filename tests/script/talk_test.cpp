// Conversations: a talk of two pages with a choice, the answer in a work integer, the input locks,
// the choice rows cut to their slots, and the event end that does not hang on a boxed follower.
#include "script/script_fixture.h"
#include "core/inventory.h"
#include "core/table_fixture.h"
#include "core/globals.h"
#include "core/input.h"
#include "core/mouse_cursor.h"
#include "menu/town_service.h"
#include "tools/town_writer.h"
#include "ui/message_window.h"
#include "ui/shared_windows.h"
#include "ui/window_surface.h"
#include <algorithm>
#include <fstream>
#include <sstream>

namespace {

class Talk : public ScriptFixture {
  protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        InitWindowTable();
        g_nScreenWidth = 640;
        g_nScreenHeight = 480;
        g_bAppActive = 1;
        g_FrameTimer.m_dwLastElapsed = 16;
        g_FrameTimer.m_dwNow = 100000;
        rec.m_bRecord = true;
        SetWindowRenderer(&rec);
        g_dwButtonTrig = 0;
        g_MouseCursor.m_bShown = 0; // keyboard play: the pointer follows the list cursor
        for (CMessageWindow& w : g_MessageWindowPool)
            w.Reset();
        g_MessageWindow.Reset();
    }
    void TearDown() override {
        CloseAllWindows();
        SetWindowRenderer(nullptr);
        ScriptFixture::TearDown();
    }
    // One frame as the main loop runs it: window input, the script, the windows.
    static void Frame(DWORD trig = 0) {
        g_FrameTimer.m_dwNow += 33;
        g_dwButtonTrig = trig;
        InputAllWindows();
        g_Script.RunFrame();
        UpdateAllWindows();
        DrawAllWindows();
    }
    // Frames until pred holds (at most limit); the count, or -1.
    template <class P> static int Until(P pred, int limit = 300) {
        for (int n = 1; n <= limit; ++n) {
            Frame();
            if (pred()) return n;
        }
        return -1;
    }
    static bool SpeechWaiting() {
        for (CMessageWindow& w : g_MessageWindowPool)
            if (IsWindowOpen(&w) && (w.GetMessageFlags() & MSGF_WAIT)) return true;
        return false;
    }
    // Open; the pointer's glide onto it (180 ms of real time) is cut short: it takes input.
    static bool ChoiceReady() {
        CListWindow& w = g_ScriptMsgWindows[g_Script.m_nChoiceWindow];
        if (!(w.m_wFlags & CWND_OPEN)) return false;
        SetCursorPosition(w.m_nGlideTargetX, w.m_nGlideTargetY);
        w.m_wFlags &= WORD(~CWND_GLIDE);
        return true;
    }
    static const CListWindow& Choice() { return g_ScriptMsgWindows[g_Script.m_nChoiceWindow]; }
    CWindowRenderer rec;
};

const char* kTalk = R"(scenario
functions Talk
Talk:
    event_begin 0
    talk_begin 255
    speech 0 "First page.\x02"
    wait_key 1
    speech 0 "Second page.\x02"
    wait_key 1
    choice 0 200 200 1 "Buy\x01Leave\x01Ask"
    wait_choice 2
    choice_close 0
    talk_end 255
    event_end 1
    set_work 3 (1)
    end
)";

} // namespace

TEST_F(Talk, TwoPagesAndTheSecondAnswerLandInTheWorkInteger) {
    Load(kTalk);
    Start(0);
    Frame();
    EXPECT_TRUE(g_GameState.dwState & 0x80) << "an event runs";
    EXPECT_TRUE(g_GameState.dwState & 0x100) << "a talk runs";
    ASSERT_GT(Until(SpeechWaiting), 0) << "the first page waits";
    Frame(BTN_DECIDE); // turns the page
    ASSERT_GT(Until(SpeechWaiting), 0) << "the second page waits";
    EXPECT_EQ(g_EventTask.byState, SCP_TASK_RUN);
    EXPECT_FALSE(IsWindowOpen(&Choice())) << "no choice before the last page is read";
    Frame(BTN_DECIDE);
    ASSERT_GT(Until(ChoiceReady), 0);
    EXPECT_EQ(Choice().m_nItems, 3);
    EXPECT_STREQ(Choice().m_btItemStr[1], "Leave");
    Frame(BTN_DOWN);
    Frame();
    Frame(BTN_DECIDE);
    ASSERT_GT(Until([] { return Work(3) == 1; }, 200), 0) << "the event ends";
    EXPECT_EQ(Work(2), 1) << "the second answer";
    EXPECT_FALSE(g_GameState.dwState & (0x80 | 0x100));
    EXPECT_EQ(g_GameState.dwInputLock, 200u) << "the event end's lock follows the talk end's";
}

// A talk turns the people to the speaker in their actor and character records; the speaker's
// own direction is kept in its character record (so a save made during the talk keeps it) and
// comes back at the talk's end.
TEST_F(Talk, TheSpeakersDirectionIsKeptInItsRecordAndComesBack) {
    Load(R"(scenario
npc "a" pos 0 0 4 dir 90
npc "b" pos 3 0 4 dir 0
functions T
T:
    talk_begin 8
    halt
)");
    g_Script.PlayerSection();
    SGameState& gs = g_GameState;
    gs.chr[0].wFlags = CHR_FLAG_PARTY;
    gs.actor[0].wFlags = 0;
    gs.actor[0].vPos[0] = 0, gs.actor[0].vPos[2] = 0;
    gs.actor[8].fDirection = gs.chr[8].fDirection = 90.0f;
    EventStart(&g_EventTask, 0, 0, 0xFFFF);
    g_Script.RunFrame();
    EXPECT_FLOAT_EQ(gs.chr[8].fTalkDirection, 90.0f);
    EXPECT_FLOAT_EQ(gs.actor[8].fDirection, 180.0f) << "the speaker faces the leader";
    EXPECT_FLOAT_EQ(gs.actor[9].fDirection, 270.0f) << "the others face the speaker";
    EXPECT_FLOAT_EQ(gs.chr[9].fDirection, 270.0f) << "in the character record too";
    Load(R"(scenario
npc "a" pos 0 0 4 dir 90
npc "b" pos 3 0 4 dir 0
functions T
T:
    talk_end 8
    end
)");
    EventStart(&g_EventTask, 0, 0, 0xFFFF);
    g_Script.RunFrame();
    EXPECT_FLOAT_EQ(gs.actor[8].fDirection, 90.0f);
    EXPECT_FLOAT_EQ(gs.chr[8].fDirection, 90.0f);
}

TEST_F(Talk, CancelStoresMinusTwoAndTheTalkEndLocksInputForHalfASecond) {
    Load(R"(scenario
functions Talk
Talk:
    talk_begin 255
    choice 1 10 0 1 "Yes\nNo"
    wait_choice 4
    talk_end 255
    end
)");
    Start(0);
    ASSERT_GT(Until(ChoiceReady), 0);
    EXPECT_EQ(g_Script.m_nChoiceWindow, 1);
    EXPECT_EQ(Choice().m_nItems, 2);
    // x 10 centres the list both ways: width 3, two rows.
    EXPECT_EQ(int(Choice().m_fX), 320 - (3 * 8 + 32) / 2);
    EXPECT_EQ(int(Choice().m_fY), 120 - (2 * 20 + 32) / 2);
    Frame(BTN_CANCEL);
    Frame();
    EXPECT_EQ(Work(4), -2);
    EXPECT_EQ(g_GameState.dwInputLock, 500u);
    EXPECT_FALSE(g_GameState.dwState & 0x80);
}

TEST_F(Talk, OverlongRowsAreCutToTheirSlotsAndThePcStillFindsTheTerminator) {
    std::string row(200, 'A');
    Load("scenario\nfunctions Talk\nTalk:\n    choice 2 0xFFFF 0xFFFF 0 \"" + row +
         "\\x01B\"\n    speaker_name \"" + std::string(120, 'N') +
         "\"\n    set_work 5 (7)\n    end\n");
    Start(0);
    Frame();
    const CListWindow& w = g_ScriptMsgWindows[2];
    EXPECT_EQ(w.m_nItems, 2);
    EXPECT_EQ(std::string(w.m_btItemStr[0]), std::string(WINDOW_ITEM_BYTES - 1, 'A'));
    EXPECT_STREQ(w.m_btItemStr[1], "B");
    EXPECT_EQ(std::strlen(g_MessageWindow.m_szName), size_t(MESSAGE_NAME_BYTES - 1));
    EXPECT_EQ(Work(5), 7) << "the commands after the long texts run";
}

TEST_F(Talk, TheSameChoiceTwiceIsNotRebuilt) {
    Load(R"(scenario
functions Talk
Talk:
    choice 0 100 100 0 "One\x01Two"
    sleep 1000
    set_work 1 (1)
    choice 0 100 100 0 "One\x01Two"
    sleep 1000
    set_work 1 (2)
    sleep 500
    choice 0 100 100 0 "One\x01Three"
    end
)");
    Start(0);
    ASSERT_GT(Until(ChoiceReady), 0);
    const CListWindow& w = g_ScriptMsgWindows[0];
    // A rebuild removes the window and fades it in from nothing; a re-activation keeps it lit.
    bool faded = false;
    ASSERT_EQ(Work(1), 0);
    while (Work(1) != 2 && Until([] { return true; }, 1) > 0)
        faded |= w.m_fFadeLevel < 255.0f;
    EXPECT_FALSE(faded) << "the same list is only re-activated";
    EXPECT_GT(Until([&] { return w.m_fFadeLevel < 255.0f; }, 30), 0) << "a new text rebuilds it";
    EXPECT_STREQ(w.m_btItemStr[1], "Three");
}

TEST_F(Talk, EventEndPlacesAFollowerThatCannotArrive) {
    Load(R"(scenario
functions Ev
Ev:
    event_begin 3
    event_end 3
    set_work 6 (1)
    end
)");
    g_GameState.adwPartyOrder[0] = 0;
    g_GameState.adwPartyOrder[1] = 1;
    g_GameState.chr[1].wMoveState = 4; // boxed in: never arrives
    Start(0);
    for (int i = 0; i < 60; ++i)
        Frame();
    EXPECT_EQ(Work(6), 0) << "waits for the follower first";
    ASSERT_GT(Until([] { return Work(6) == 1; }, 120), 0) << "then places it and goes on";
    EXPECT_EQ(g_GameState.chr[1].wMoveState, 0);
}

// --- The sample village's people, their scripts as the sample set has them ---

namespace {

std::string VillageSource() {
    std::ifstream f(std::string(KT4_SOURCE_DIR) + "/sample/scenario/village.scn");
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}
// A function's number: its place among the "function" lines.
WORD VillageFunction(const std::string& text, const std::string& name) {
    std::istringstream in(text);
    WORD n = 0;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("function ", 0) == 0) {
            if (line.substr(9) == name) return n;
            ++n;
        }
    ADD_FAILURE() << name;
    return 0;
}
// A page waits for the player (a balloon fading out does not).
bool PageWaiting() {
    for (CMessageWindow& w : g_MessageWindowPool)
        if (IsWindowOpen(&w) && (w.m_wFlags & (CWND_OPENING | CWND_OPEN)) &&
            !(w.m_wFlags & CWND_CLOSING) && (w.GetMessageFlags() & MSGF_WAIT))
            return true;
    return false;
}
int OpenBalloons() {
    int n = 0;
    for (CMessageWindow& w : g_MessageWindowPool)
        n += IsWindowOpen(&w) && !(w.m_wFlags & CWND_CLOSING);
    return n;
}

class SampleVillage : public Talk {
  protected:
    void SetUp() override {
        Talk::SetUp();
        std::string why;
        ASSERT_TRUE(SampleTables::Load({}, &why)) << why;
        text = VillageSource();
        Load(text);
    }
    void TearDown() override {
        SampleTables::Unload();
        Talk::TearDown();
    }
    // Pages until the event ends: each waiting page is turned with decide, a choice is
    // answered with its first row (or cancelled); the pages read are counted.
    int Play(bool cancelChoice = false, int limit = 2000) {
        int pages = 0;
        for (int n = 0; n < limit && g_EventTask.byState == SCP_TASK_RUN; ++n) {
            if (PageWaiting()) {
                ++pages;
                Frame(BTN_DECIDE);
                Until([] { return !PageWaiting(); }, 60); // closing, or the next page typing
            } else if (!(Choice().m_wFlags & (CWND_CLOSING | CWND_INACTIVE)) && ChoiceReady()) {
                Frame(cancelChoice ? BTN_CANCEL : BTN_DECIDE);
            } else {
                Frame();
            }
        }
        // The last page's balloon closes too (none is left waiting on screen).
        EXPECT_GT(Until([] { return OpenBalloons() == 0; }, 120), 0) << "a balloon stays open";
        return pages;
    }
    std::string text;
};

} // namespace

TEST_F(SampleVillage, TheElderGivesOnceAndEveryPageCloses) {
    const WORD elder = VillageFunction(text, "TalkElder");
    Start(elder, 0);
    EXPECT_EQ(Play(), 2);
    EXPECT_EQ(g_GameState.dwMoney, 100u);
    EXPECT_EQ(GetItemCount(522, false), 1);
    EXPECT_FALSE(g_GameState.dwState & 0x80) << "the event is over";
    // Again: one page of advice, nothing more given.
    Start(elder, 0);
    EXPECT_EQ(Play(), 1);
    EXPECT_EQ(g_GameState.dwMoney, 100u);
    EXPECT_EQ(GetItemCount(522, false), 1);
}

TEST_F(SampleVillage, TheMerchantsBuyOpensTheStoreThatSellsHisHerb) {
    const WORD merchant = VillageFunction(text, "TalkMerchant");
    // "買う" hands over to the general store (here without a shop table it opens nothing): the
    // script itself gives and takes nothing, and no farewell page follows.
    g_GameState.dwMoney = 50;
    Start(merchant, 0);
    EXPECT_EQ(Play(), 1);
    EXPECT_EQ(GetItemCount(306, false), 0);
    EXPECT_EQ(GetItemCount(1, false), 0) << "never the sword";
    EXPECT_EQ(g_GameState.dwMoney, 50u);
    // "やめる": his farewell page, nothing changes hands.
    SCOPED_TRACE("cancel");
    Start(merchant, 0);
    EXPECT_EQ(Play(true), 2);
    EXPECT_EQ(g_GameState.dwMoney, 50u);
    // The store he opens (service 0 of the sample shop table) sells the herb at the 20 mira his
    // words name.
    EXPECT_NE(text.find("MerchantBuy:\n    town_service 0\n"), std::string::npos);
    std::ifstream f(std::string(KT4_SOURCE_DIR) + "/sample/town/shops.txt");
    std::stringstream ss;
    ss << f.rdbuf();
    std::vector<uint8_t> table;
    std::string err;
    ASSERT_TRUE(BuildShopTable(ss.str(), table, &err)) << err;
    SShopService s;
    ASSERT_TRUE(ParseShopRecord(table.data(), DWORD(table.size()), 0, &s));
    EXPECT_TRUE(s.kind == SHOP_KIND_SHOP || s.kind == SHOP_KIND_SHOP2) << s.kind;
    EXPECT_NE(std::find(s.goods, s.goods + s.goodsCount, 306u), s.goods + s.goodsCount);
    EXPECT_EQ(GetItemPrice(306), 20u);
}

TEST_F(SampleVillage, ThreeTalksMakeTheNewGamesPartyOfFour) {
    ASSERT_EQ(g_GameState.adwPartyOrder[1], PARTY_EMPTY) << "a new game starts alone";
    const struct {
        const char* talk;
        DWORD id;
        WORD flag;
    } joins[] = {{"TalkRiene", 1, 0x110}, {"TalkMio", 3, 0x112}, {"TalkGareth", 2, 0x111}};
    for (size_t k = 0; k < std::size(joins); ++k) {
        Start(VillageFunction(text, joins[k].talk), 0);
        EXPECT_EQ(Play(), 1) << joins[k].talk;
        EXPECT_EQ(g_GameState.adwPartyOrder[k + 1], joins[k].id) << joins[k].talk;
        EXPECT_TRUE(IsScenarioFlagSet(joins[k].flag)) << joins[k].talk;
    }
    EXPECT_EQ(g_GameState.adwPartyOrder[0], 0u);
    EXPECT_EQ(g_GameState.adwPartyOrder[4], PARTY_EMPTY);
    // Every member has its actor; the event's end gathered them at the leader.
    const float* lead = g_GameState.actor[0].vPos;
    for (int slot = 1; slot < 4; ++slot) {
        EXPECT_FALSE(g_GameState.chr[slot].wFlags & CHR_FLAG_FREE) << slot;
        const float dx = g_GameState.actor[slot].vPos[0] - lead[0];
        const float dz = g_GameState.actor[slot].vPos[2] - lead[2];
        EXPECT_LT(dx * dx + dz * dz, 9.0f) << slot;
    }
}
