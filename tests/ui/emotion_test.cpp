// Balloon timing on the frame timer's clock, the full table, ending all, and the hover balloons.
#include "core/frame_timer.h"
#include "script/scenario.h"
#include "script/script.h"
#include "ui/emotion.h"
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

struct Emotion : ::testing::Test {
    void SetUp() override {
        CEmotion::Init();
        g_FrameTimer.m_dwNow = 1000;
    }
    void TearDown() override {
        CEmotion::Clear();
        g_Script.m_pHeader = g_Script.m_pActorTriggers = nullptr;
    }
    // The running clock; the play time stands still (a paused timer) and changes nothing.
    static void At(uint32_t ms) {
        g_FrameTimer.m_dwNow = 1000 + ms;
        g_FrameTimer.m_dwPlayTime = 777;
    }
};

TEST_F(Emotion, FadesInPlaysItsLoopsAndFadesOut) {
    CEmotion::Add(3, 0, 2, 0, 3, 100, 2);
    SEmotionSlot* s = &g_Emotion.m_Slots[0];
    const struct {
        uint32_t ms;
        BYTE pattern, state;
        int alpha;
    } steps[] = {
        {100, 0, EMOTION_APPEARING, 100},
        {255, 0, EMOTION_PLAYING, 255},
        {255 + 50, 0, EMOTION_PLAYING, 255},
        {255 + 150, 1, EMOTION_PLAYING, 255},
        {255 + 399, 3, EMOTION_PLAYING, 255},
        {255 + 400, 3, EMOTION_PLAYING, 255}, // loop 1 ends
        {255 + 650, 2, EMOTION_PLAYING, 255},
        {255 + 800, 3, EMOTION_ENDING, 255}, // loop 2 ends
        {255 + 800 + 55, 3, EMOTION_ENDING, 200},
        {255 + 800 + 255, 3, EMOTION_FREE, 0},
    };
    for (const auto& st : steps) {
        At(st.ms);
        EXPECT_EQ(CEmotion::UpdateSlot(s), st.pattern) << st.ms;
        EXPECT_EQ(s->byState, st.state) << st.ms;
        EXPECT_EQ(s->nAlpha, st.alpha) << st.ms;
    }
}

TEST_F(Emotion, FullTableDropsTheNewBalloonAndEndAllFadesEvenEndless) {
    for (int i = 0; i < EMOTION_SLOTS; ++i)
        CEmotion::Add((uint16_t)i, 0, 0, 1, 2, 100, 0);
    CEmotion::Add(999, 0, 0, 5, 6, 100, 1);
    for (const SEmotionSlot& s : g_Emotion.m_Slots)
        EXPECT_NE(s.wChr, 999);
    EXPECT_EQ(g_Emotion.m_Slots[EMOTION_SLOTS - 1].wChr, EMOTION_SLOTS - 1);

    At(5000);
    CEmotion::End(7);
    EXPECT_EQ(g_Emotion.m_Slots[7].byState, EMOTION_ENDING);
    EXPECT_EQ(g_Emotion.m_Slots[8].byState, EMOTION_APPEARING);
    CEmotion::End(EMOTION_NO_CHR);
    for (SEmotionSlot& s : g_Emotion.m_Slots) {
        EXPECT_EQ(s.byState, EMOTION_ENDING);
        s.nAlpha = 255;
    }
    At(5000 + 255);
    for (SEmotionSlot& s : g_Emotion.m_Slots)
        CEmotion::UpdateSlot(&s);
    for (const SEmotionSlot& s : g_Emotion.m_Slots)
        EXPECT_EQ(s.byState, EMOTION_FREE);
    CEmotion::Add(42, 0, 0, 5, 6, 100, 1); // room again
    EXPECT_EQ(g_Emotion.m_Slots[0].wChr, 42);
    // A script's pattern time so long that the loop's length overflows is held at the limit.
    CEmotion::End(EMOTION_NO_CHR);
    for (SEmotionSlot& s : g_Emotion.m_Slots)
        s.byState = EMOTION_FREE;
    CEmotion::Add(43, 0, 0, 0, 9, 1601401697, 1);
    EXPECT_EQ(g_Emotion.m_Slots[0].nLoopTime, INT32_MAX);
}

TEST_F(Emotion, HoverBalloonsKeepTheirAnimationAndCheckTriggers) {
    // A scenario with three actor triggers; trigger 2 at (1.5, 2, -3).
    std::vector<BYTE> header(sizeof(SScpHeader)), triggers(3 * sizeof(SScpActorTrigger));
    reinterpret_cast<SScpHeader*>(header.data())->wTriggerCount = 3;
    const int32_t pos[3] = {1500, 2000, -3000};
    std::memcpy(&triggers[2 * sizeof(SScpActorTrigger) + offsetof(SScpActorTrigger, anPos)], pos,
                sizeof(pos));
    std::memset(&triggers[2 * sizeof(SScpActorTrigger)], 0x55, 16); // not the position
    g_Script.m_pHeader = header.data();
    g_Script.m_pActorTriggers = triggers.data();

    SetHoverBalloon(0, 130, 58, 59, 200);
    EXPECT_EQ(g_Emotion.m_anHoverTarget[0], 0);
    EXPECT_FLOAT_EQ(g_Emotion.m_Hover[0].vOffset[1], 2.1f);
    EXPECT_EQ(g_Emotion.m_anHoverTarget[1], 130);
    EXPECT_FLOAT_EQ(g_Emotion.m_Hover[1].vOffset[1], 0.5f);
    EXPECT_FLOAT_EQ(g_Emotion.m_vHoverPos[0], 1.5f);
    EXPECT_FLOAT_EQ(g_Emotion.m_vHoverPos[2], -3.0f);

    At(300);
    CEmotion::UpdateSlot(&g_Emotion.m_Hover[1]); // playing now
    const uint32_t start = g_Emotion.m_Hover[1].dwStart;
    At(400);
    SetHoverBalloon(0, 130, 58, 59, 200); // the same every frame: no restart
    EXPECT_EQ(g_Emotion.m_Hover[1].dwStart, start);
    EXPECT_EQ(g_Emotion.m_Hover[1].byState, EMOTION_PLAYING);
    SetHoverBalloon(0, 130, 60, 61, 200); // other patterns restart it
    EXPECT_EQ(g_Emotion.m_Hover[1].byState, EMOTION_APPEARING);

    // A trigger the scenario does not have is no target: the balloon ends.
    SetHoverBalloon(0, 128 + 3, 58, 59, 200);
    EXPECT_EQ(g_Emotion.m_Hover[1].byState, EMOTION_ENDING);
    At(400 + 255);
    CEmotion::UpdateSlot(&g_Emotion.m_Hover[1]);
    SetHoverBalloon(-1, -1, 58, 59, 200);
    EXPECT_EQ(g_Emotion.m_anHoverTarget[1], -1);
    EXPECT_EQ(g_Emotion.m_Hover[0].byState, EMOTION_ENDING);
}

} // namespace
