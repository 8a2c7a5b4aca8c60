/*
 * Drives message windows with a hand-moved clock and button word, and checks typing, page waits,
 * placement, speaker names and closing. Typing tests call PrintStep directly, either bare or
 * through Frame, which first advances the time and sets the buttons. The balloon test instead goes
 * through UpdateAllWindows for the fade and DrawAllWindows for the typing. The clock, the buttons,
 * the game state and the window pool are globals shared by the tests, so the fixture resets them
 * before each one.
 */
#include "window_fixture.h"
#include "core/game_state.h"
#include "core/input.h"
#include "ui/message_window.h"
#include <cstring>

namespace {

// Projects a world point to (x, 400 - 100 y): the speaker's feet at y 0, the head 220 higher.
struct CFlatProjection : CWindowRenderer {
    // Depth is ignored and the call succeeds for every point, so a speaker's world x is directly
    // its screen x in pixels.
    bool Project(const float p[3], float out[2]) override {
        out[0] = p[0];
        out[1] = 400.0f - 100.0f * p[1];
        return true;
    }
};

class MessageWindowTest : public WindowTest {
  protected:
    // The base fixture is set up first. The fixed clock value makes elapsed times independent of
    // earlier tests, and the pool windows are reset because, as globals, they would keep an
    // earlier test's speaker and text.
    void SetUp() override {
        WindowTest::SetUp();
        g_FrameTimer.m_dwNow = 100000;
        g_GameState.dwState = 0;
        g_dwButtonTrig = 0;
        for (CMessageWindow& w : g_MessageWindowPool)
            w.Reset();
        g_MessageWindow.Reset();
    }
    // One 16 ms frame of typing.
    static void Frame(CMessageWindow& w, DWORD trig = 0) {
        // Time and buttons must be in place before PrintStep reads them. The button word is
        // overwritten on every call, so a press lasts one frame unless it is passed again.
        g_FrameTimer.m_dwNow += 16;
        g_dwButtonTrig = trig;
        w.PrintStep();
    }
};

} // namespace

TEST_F(MessageWindowTest, TypesAtTwentyMillisecondsAndWaitsAtThePageEnd) {
    CMessageWindow w;
    w.PrintMessage(100, 100, 20, 2, "ABCDEFGHIJ\x02Z", 20);
    ASSERT_TRUE(IsWindowOpen(&w));
    ASSERT_NE(w.m_pTextSurface, nullptr);
    w.PrintStep(); // the first character at once
    EXPECT_EQ(w.m_Markup.charCount, 1);
    int frames = 0, previous = 1;
    // The frame limit turns a page that never reaches its wait into a failed test instead of an
    // endless loop.
    while (!(w.GetMessageFlags() & MSGF_WAIT) && frames < 100) {
        Frame(w);
        ++frames;
        EXPECT_LE(w.m_Markup.charCount - previous, 1) << frames;
        // The added 20 stands for the first character, already printed at time 0. Time left over
        // carries on to the next frame: after 5 frames 80 ms have passed, giving (80 + 20) / 20 =
        // 5 characters, and after 6 frames 116 / 20 is still 5. The page is full at frame 12.
        EXPECT_EQ(w.m_Markup.charCount, std::min(10, (16 * frames + 20) / 20)) << frames;
        previous = w.m_Markup.charCount;
    }
    EXPECT_EQ(w.m_Markup.charCount, 10);
    // These 80 ms would be enough for further characters if the wait did not hold the typing.
    for (int i = 0; i < 5; ++i)
        Frame(w); // waiting: nothing more
    EXPECT_EQ(w.m_Markup.charCount, 10);
    Frame(w, BTN_DECIDE); // a decide press ends the wait
    EXPECT_FALSE(w.GetMessageFlags() & MSGF_WAIT);
    EXPECT_EQ(g_dwButtonTrig, 0u); // the press is consumed
    for (int i = 0; i < 5; ++i)
        Frame(w);
    // The count runs on across pages and leaves out the page code: 10 letters before it and the Z
    // after it.
    EXPECT_EQ(w.m_Markup.charCount, 11);
    EXPECT_TRUE(w.GetMessageFlags() & MSGF_DONE);
}

TEST_F(MessageWindowTest, ZeroMillisecondsPrintsThePageAtOnce) {
    CMessageWindow w;
    w.PrintMessage(100, 100, 20, 2, "ABCDEFGH\x02XY", 0);
    w.PrintStep();
    EXPECT_EQ(w.m_Markup.charCount, 8);
    EXPECT_TRUE(w.GetMessageFlags() & MSGF_WAIT);
}

TEST_F(MessageWindowTest, CancelHurriesThePageUnlessTheTextForbidsIt) {
    g_GameState.dwState = 0x8000; // the player may hurry
    for (bool noSkip : {false, true}) {
        CMessageWindow w;
        w.PrintMessage(100, 100, 20, 2, "ABCDEFGH\x02XY", 20);
        // Set by hand, since this test never runs the window updates that fade a window in.
        w.m_wFlags |= CWND_OPEN;
        if (noSkip) w.SetMessageFlags(MSGF_NOSKIP);
        w.PrintStep();
        Frame(w, BTN_CANCEL); // collected until the next character is due
        Frame(w);
        // At 16 ms the second character is not yet due, at 32 ms it is. The remembered press then
        // prints all 8 letters of the page; with MSGF_NOSKIP only that second character appears.
        EXPECT_EQ(w.m_Markup.charCount, noSkip ? 2 : 8) << noSkip;
        if (!noSkip) {
            EXPECT_TRUE(w.GetMessageFlags() & MSGF_WAIT);
            Frame(w, BTN_MOUSE_DECIDE); // ends the wait, but does not hurry the next page
            Frame(w);
            Frame(w);
            // Two frames are 32 ms, time for one character at normal speed. A hurry carried over
            // from the first page would have printed both X and Y, making 10.
            EXPECT_EQ(w.m_Markup.charCount, 9);
        }
    }
}

TEST_F(MessageWindowTest, DefaultPlacementCentresTheBox) {
    CMessageWindow w;
    w.SetDefaultPlacement(MESSAGE_DEFAULT, MESSAGE_DEFAULT, 30, 2);
    // Each -1 takes the value from SetDefaultPlacement, and MESSAGE_DEFAULT as a position there
    // means centred.
    w.PrintMessage(-1, -1, -1, -1, "AB", 20);
    EXPECT_EQ(w.m_nWidthChars, 30);
    EXPECT_EQ(w.m_nWidth, w.m_nTextWidth + 48);
    EXPECT_EQ(w.m_fX, (float)((640 - w.m_nWidth) / 2));
    // The box sits 16 pixels above the middle: a height of 100 would give 190 - 16 = 174.
    EXPECT_EQ(w.m_fY, (float)((480 - w.m_nHeight) / 2 - 16));
}

TEST_F(MessageWindowTest, SpeechNamesAndThePool) {
    SActorRecord a{};
    std::strcpy(a.szName, "Rem");
    OpenSpeechWindow(&a, "", "Hi");
    CMessageWindow& first = g_MessageWindowPool[0];
    EXPECT_TRUE(IsWindowOpen(&first));
    EXPECT_STREQ(first.m_szName, "Rem"); // an empty name takes the speaker's
    EXPECT_TRUE(first.GetMessageFlags() & MSGF_NAME);
    EXPECT_EQ(first.m_Markup.msPerChar, 20);
    OpenSpeechWindow(&a, "Guide", "Again");
    EXPECT_FALSE(IsWindowOpen(&g_MessageWindowPool[1])); // the same speaker keeps the window
    EXPECT_STREQ(first.m_szName, "Guide");

    CMessageWindow& second = g_MessageWindowPool[1];
    // Opened directly on the second slot, without the pool's choice of a window.
    second.OpenSpeech(nullptr, "", "Text", 20, false); // no speaker and no name: no name
    EXPECT_EQ(second.m_szName[0], 0);
    EXPECT_EQ(second.m_Markup.nameLen, 0);
    EXPECT_FALSE(second.GetMessageFlags() & MSGF_NAME);
    EXPECT_EQ(second.m_nWidth, second.m_nTextWidth + 32);

    // One speaker more than there are windows. Speakers are told apart by address, as these
    // records are otherwise identical. The surplus speaker takes over the last window, whose text
    // is then printed without delay.
    SActorRecord many[MESSAGE_POOL_SIZE + 1]{};
    CloseMessageWindows();
    for (SActorRecord& s : many)
        OpenSpeechWindow(&s, "n", "line");
    EXPECT_EQ(g_MessageWindowPool[MESSAGE_POOL_SIZE - 1].m_pSpeaker, &many[MESSAGE_POOL_SIZE]);
    EXPECT_EQ(g_MessageWindowPool[MESSAGE_POOL_SIZE - 1].m_Markup.msPerChar, 0);
    CloseMessageWindows();
    for (CMessageWindow& w : g_MessageWindowPool)
        EXPECT_FALSE(IsWindowOpen(&w));
}

TEST_F(MessageWindowTest, OpenSpeechReturnsTheTextBehindTheTerminator) {
    static const char text[] = "Hi\0Next";
    CMessageWindow w;
    // "Hi" and its terminator take 3 bytes, so the result points at "Next", where a caller can go
    // on reading.
    EXPECT_EQ(w.OpenSpeech(nullptr, "x", text, 20, false), text + 3);
}

TEST_F(MessageWindowTest, PlacementFollowsTheSpeaker) {
    CFlatProjection proj;
    SetWindowRenderer(&proj);
    // Screen positions from the middle to both edges, each with the expected placement code, tail
    // mirroring and facing.
    struct {
        float x;
        int code;
        bool flip, faceRight;
    } cases[] = {{320, 6, true, false},
                 {100, 3, true, false},
                 {500, 4, false, true},
                 {10, 9, false, false},
                 {630, 10, true, true}};
    for (auto c : cases) {
        SActorRecord s{};
        s.vPos[0] = c.x;
        CMessageWindow w;
        w.OpenSpeech(&s, "n", "line", 20, false);
        EXPECT_EQ(w.m_nUserA, c.code) << c.x;
        EXPECT_EQ((w.GetMessageFlags() & MSGF_TAILFLIP) != 0, c.flip) << c.x;
        EXPECT_EQ((w.GetMessageFlags() & MSGF_FACERIGHT) != 0, c.faceRight) << c.x;
        // The tail's x is 8 pixels left of the speaker: 312 for a speaker at 320.
        EXPECT_FLOAT_EQ(w.m_fTailX, c.x - 8) << c.x;
    }
    // Feet low on the screen: the balloon goes above the head, the tail down to it.
    SActorRecord low{};
    low.vPos[0] = 320;
    low.vPos[1] = -0.9f; // feet at y 490, head at 270
    CMessageWindow w;
    w.OpenSpeech(&low, "n", "line", 20, false);
    EXPECT_EQ(w.m_nUserA, 5);
    EXPECT_EQ(w.m_wTailKind, 2);
    // The projection is a local object, so the fixture's renderer must be put back before it goes
    // out of scope.
    SetWindowRenderer(&rec);
}

TEST_F(MessageWindowTest, BalloonFadesInTypesAndClosesItself) {
    CMessageWindow w;
    w.OpenSpeech(nullptr, "n", "AB", 0, false);
    int frames = 0;
    while (!(w.m_wFlags & CWND_OPEN) && frames < 50) {
        UpdateAllWindows();
        ++frames;
    }
    EXPECT_EQ(frames, 8); // fade speed 2.0
    // At 0 ms per character a single draw prints the whole text.
    DrawAllWindows();     // types the text; its end closes the balloon
    EXPECT_TRUE(w.GetMessageFlags() & MSGF_DONE);
    EXPECT_TRUE(w.m_wFlags & CWND_CLOSING);
    // Closing also takes several frames, so updates and draws go on until the window is gone, 20
    // rounds at most.
    for (int i = 0; i < 20 && IsWindowOpen(&w); ++i) {
        UpdateAllWindows();
        DrawAllWindows();
    }
    EXPECT_FALSE(IsWindowOpen(&w));
    EXPECT_EQ(w.m_szName[0], 0);
}

TEST_F(MessageWindowTest, AHugeLayoutIsCutToTheLargestTextSurface) {
    // A script may ask for any width and row count; the surface stays bounded.
    CMessageWindow w;
    w.PrintMessage(100, 100, 100000, 100000, "AB", 0);
    EXPECT_LE(w.m_nTextWidth, MAX_TEXT_SURFACE_SIDE);
    EXPECT_LE(w.m_nTextHeight, MAX_TEXT_SURFACE_SIDE);
}
