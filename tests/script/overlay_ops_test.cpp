// The overlay operations of events through assembled scripts: balloons over characters, the
// portrait wait, the place name, the minimap's set-up and the script-built menu.
#include "script/script_fixture.h"
#include "core/globals.h"
#include "core/input.h"
#include "core/mouse_cursor.h"
#include "ui/emotion.h"
#include "ui/item_list.h"
#include "ui/minimap.h"
#include "ui/place_name.h"
#include "ui/portrait.h"
#include "ui/shared_windows.h"
#include "ui/window_surface.h"

namespace {

// Runs scripts assembled from text and checks what each overlay operation leaves in the global
// emotion, portrait, place name, minimap and window state. A test loads a script, starts function
// 0 and steps it with Frames; a set_work placed behind an operation shows whether the script got
// past it. Time stands still unless the test moves it, through g_FrameTimer or the portrait
// manager's Update. SetUp installs a recording renderer and resets the overlays, and TearDown
// closes the windows before taking that renderer away, since those globals outlive a test.
class OverlayOps : public ScriptFixture {
  protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        InitWindowTable();
        g_nScreenWidth = 640, g_nScreenHeight = 480;
        g_bAppActive = 1;
        rec.m_bRecord = true;
        SetWindowRenderer(&rec);
        CEmotion::Init();
        CPortraitMngr::Init();
        InitPlaceName();
        InitMinimap();
    }
    void TearDown() override {
        CloseAllWindows();
        // rec is a member of the fixture and dies with it, so the global renderer must stop
        // pointing at it here.
        SetWindowRenderer(nullptr);
        CPortraitMngr::Init();
        CEmotion::Init();
        InitMinimap();
        ScriptFixture::TearDown();
    }
    // Finds the first slot in use for a character, or null if there is none. The state is tested
    // as well because a free slot's wChr means nothing. The result points into the live table, so
    // it shows later changes too.
    static const SEmotionSlot* Balloon(uint16_t chr) {
        for (const SEmotionSlot& s : g_Emotion.m_Slots)
            if (s.byState != EMOTION_FREE && s.wChr == chr) return &s;
        return nullptr;
    }
    CWindowRenderer rec;
};

TEST_F(OverlayOps, BalloonOverACharacterAndItsEnd) {
    Load(R"(scenario
functions Run
Run:
    emotion 3 500 2100 4 7 120 2
    sleep 100
    emotion_end 3
    set_work 1 (1)
    end
)");
    Start(0);
    Frames(1);
    const SEmotionSlot* s = Balloon(3);
    ASSERT_NE(s, nullptr);
    // The script gives offsets in thousandths: 500 becomes 0.5 and 2100 becomes 2.1.
    EXPECT_FLOAT_EQ(s->vOffset[0], 0.5f);
    EXPECT_FLOAT_EQ(s->vOffset[1], 2.1f);
    EXPECT_EQ(s->byFirst, 4);
    EXPECT_EQ(s->byLast, 7);
    EXPECT_EQ(s->byLoops, 2);
    // Pictures 4 to 7 are four steps of 120 each, so one loop lasts 480.
    EXPECT_EQ(s->nLoopTime, 4 * 120);
    // Moves the three clocks together, 33 per pass, until the sleep is over. The limit of 20
    // passes (660) turns a script that never wakes into a failed check instead of a hang.
    for (int i = 0; i < 20 && Work(1) != 1; ++i) {
        g_FrameTimer.m_dwNow += 33;
        g_FrameTimer.m_dPlayTime += 33;
        g_FrameTimer.m_dwPlayTime += 33;
        Frames(1);
    }
    EXPECT_EQ(Work(1), 1);
    // emotion_end does not free the slot at once: the balloon is still found, now in its ending
    // state.
    ASSERT_NE(Balloon(3), nullptr);
    EXPECT_EQ(Balloon(3)->byState, EMOTION_ENDING);
}

TEST_F(OverlayOps, PortraitWaitYieldsWhileItMovesAndRemoveTakesItAway) {
    // A listed portrait (the picture load needs a device; the slot is filled as Create does).
    CPortrait& p = g_PortraitMngr.m_Portraits[3];
    p.Init(-10, -10, 10, 10, 0, 0, 1, 1, 0xFFFFFFFF, 0);
    p.m_byId = 3;
    ASSERT_TRUE(CPortraitMngr::AddToOrder(3));
    // With first operand 0, portrait_wait holds the script until portrait 3 stops moving; with 1
    // it removes the portrait. The last portrait command carries a name with a path in it, and
    // set_work 2 behind it shows that a refusal does not stop the script.
    Load(R"(scenario
functions Run
Run:
    portrait_anim 3 0 320000 240000 300
    portrait_wait 0 3 255
    set_work 1 (1)
    portrait_wait 1 3 0
    portrait 4 0 0 0 0 0 0 0 0 0 0 0 0xFFFFFFFF 1 "bad/../name"
    set_work 2 (1)
    end
)");
    Start(0);
    Frames(1);
    EXPECT_EQ(Work(1), 0) << "waits while the portrait moves";
    int updates = 0;
    // Each pass moves the portrait by 100 ms and then gives the script one frame to notice. The
    // 300 ms move therefore takes exactly three passes; the limit of 10 only keeps a stuck wait
    // from looping forever.
    while (Work(1) == 0 && updates < 10) {
        CPortraitMngr::Update(100);
        ++updates;
        Frames(1);
    }
    EXPECT_EQ(updates, 3) << "the 300 ms move";
    EXPECT_EQ(Work(2), 1);
    EXPECT_EQ(CPortraitMngr::Find(3, nullptr), nullptr) << "removed";
    EXPECT_EQ(CPortraitMngr::Find(4, nullptr), nullptr) << "an unsafe name is refused";
}

TEST_F(OverlayOps, PlaceNameAndMinimapSetUp) {
    Load(R"(scenario
functions Run
Run:
    place_name 320 100 "" 5 1500
    bytes 16 02 204e0000 589effff 589effff 60002000
    set_work 1 (1)
    bytes 16 01
    sleep 1
    bytes 16 00
    set_work 2 (1)
    end
)");
    Start(0);
    Frames(1);
    EXPECT_EQ(g_PlaceName.m_byState, 1) << "an empty name runs the timeline without a picture";
    EXPECT_FLOAT_EQ(g_PlaceName.m_fTimer, 1500);
    EXPECT_FLOAT_EQ(g_PlaceName.m_SubLine.m_Sprite.m_fV1, 240.0f / 256) << "row 5 taken as 2";
    EXPECT_EQ(Work(1), 1);
    EXPECT_TRUE(g_MinimapWork.dwFlags & MINIMAP_HAS_PICTURE);
    // The raw operands are little-endian 32-bit values in thousandths: 204e0000 is 20000, giving
    // 20.0, and 589effff is -25000, giving -25. The last one, 60002000, is the file id 0x200060
    // and is not scaled.
    EXPECT_FLOAT_EQ(g_MinimapWork.fScale, 20.0f);
    EXPECT_EQ(g_MinimapWork.nOriginX, -25);
    EXPECT_EQ(g_MinimapWork.nOriginZ, -25);
    EXPECT_EQ(g_MinimapWork.dwFileId, 0x200060u);
    // The first frame runs through the set-up and the 16 01 command and stops at the sleep, so the
    // opening state can be seen before 16 00 starts the closing.
    EXPECT_EQ(g_MinimapWork.dwState, MINIMAP_OPENING);
    for (int i = 0; i < 5 && Work(2) != 1; ++i) {
        g_FrameTimer.m_dwNow += 33;
        g_FrameTimer.m_dPlayTime += 33;
        g_FrameTimer.m_dwPlayTime += 33;
        Frames(1);
    }
    EXPECT_EQ(Work(2), 1);
    EXPECT_EQ(g_MinimapWork.dwState, MINIMAP_CLOSING);
}

TEST_F(OverlayOps, ScriptBuiltMenuOpensAndItsAnswerIsRead) {
    // MenuOpen: mode 0 (x 200, y 200, cancel 1), two rows, mode 2; a row past its slot is cut.
    std::string longRow;
    // One hundred letters "A" in hex, meant to be longer than a row's slot.
    for (int i = 0; i < 100; ++i)
        longRow += "41";
    Load("scenario\nfunctions Run\nRun:\n"
         "    bytes cc 00 02 c800 c800 01\n"
         "    bytes cc 01 02 59657300\n"
         "    bytes cc 01 02 " +
         longRow +
         "00\n"
         "    bytes cc 02 02\n"
         "    set_work 1 (1)\n"
         "    wait_choice 5\n"
         "    end\n");
    Start(0);
    Frames(1);
    EXPECT_EQ(Work(1), 1) << "the pc moved past every row's terminator";
    EXPECT_EQ(g_Script.m_nChoiceWindow, 2);
    const CListWindow& w = g_ScriptMsgWindows[2];
    EXPECT_EQ(w.m_nItems, 2);
    EXPECT_STREQ(w.m_btItemStr[0], "Yes");
    // The cut row keeps its last byte for the terminator. The script still has to skip all 100
    // letters, which the set_work behind the menu commands confirms.
    EXPECT_EQ(std::strlen(w.m_btItemStr[1]), size_t(WINDOW_ITEM_BYTES - 1));
    EXPECT_EQ(int(w.m_fX), 200);
    EXPECT_EQ(int(w.m_fY), 200);
    // Stands in for the player: the window is made active and given row 1 as its result, which
    // wait_choice then stores in work 5.
    g_ScriptMsgWindows[2].m_wFlags &= WORD(~CWND_INACTIVE);
    g_ScriptMsgWindows[2].m_nLastResult = 1;
    Frames(1);
    EXPECT_EQ(Work(5), 1);
}

TEST_F(OverlayOps, ItemChoiceStoresTheChosenRowsItem) {
    Load(R"(scenario
functions Run
Run:
    wait_item_choice 6
    set_work 1 (1)
    end
)");
    CItemListWindow& w = g_ItemListWindow;
    // The list window only borrows this local array, so m_pIds has to be cleared before the test
    // returns.
    const int32_t ids[3] = {501, 502, 503};
    w.m_pIds = ids;
    w.m_nItems = 3;
    const struct {
        int result, stored;
    } cases[] = {{2, 503}, {-2, -2}}; // a row's item; a cancel stores the list's code
    AddWindow(&w, 0, 1);
    for (const auto& c : cases) {
        // Work integers survive a new Start, so the marker is cleared for each case; a last result
        // of -1 means nothing is chosen yet.
        g_GameState.anWork[1] = 0;
        w.m_nLastResult = -1;
        Start(0);
        Frames(2);
        EXPECT_EQ(Work(1), 0) << "waits while nothing is chosen";
        w.m_nLastResult = c.result;
        Frames(1);
        EXPECT_EQ(Work(1), 1);
        EXPECT_EQ(Work(6), c.stored);
    }
    // With no list open nothing will choose: the wait ends as a cancel.
    RemoveWindow(&w);
    // Work 6 starts at 7 so that the -2 checked below can only come from the script.
    g_GameState.anWork[1] = 0, g_GameState.anWork[6] = 7;
    w.m_nLastResult = -1;
    Start(0);
    Frames(1);
    EXPECT_EQ(Work(1), 1);
    EXPECT_EQ(Work(6), -2);
    w.m_pIds = nullptr;
    w.m_nItems = 0;
}

} // namespace
