/*
 * Checks the error box, the start of a new game, camera turning and the debug text, counters and
 * lines. The fixture sets the services up before each test and releases them after it. In between,
 * tests put hooks in place of the message box, the inputs, the clock or the drawing, then compare
 * what the hooks recorded or what the services wrote into the test's own buffers.
 */
#include "core/field_services.h"
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string g_text, g_caption;
void CaptureBox(const char* text, const char* caption) {
    g_text = text;
    g_caption = caption;
}

class FieldServicesTest : public ::testing::Test {
  protected:
    void SetUp() override { InitFieldServices(); }
    void TearDown() override { ReleaseFieldServices(); }
};

TEST_F(FieldServicesTest, ErrorMessageBoxShowsUtf8AndCuts) {
    SetErrorMessageBoxHook(CaptureBox);
    ErrorMessageBox("セーブに失敗しました。\n%s", "C:\\save");
    EXPECT_EQ(g_caption, "Harnvale Orvanne TALVIEN");
    EXPECT_EQ(g_text, reinterpret_cast<const char*>(u8"セーブに失敗しました。\nC:\\save"));
    // 300 bytes of double-byte text: cut at 255 bytes, the half character at the cut dropped.
    std::string longText;
    for (int i = 0; i < 150; ++i)
        longText += "あ";
    ErrorMessageBox("%s", longText.c_str());
    std::string expect;
    // Characters take two bytes in the input, so 127 of them fill 254 of the 255 bytes; the last
    // byte would be half a character.
    for (int i = 0; i < 127; ++i)
        expect += reinterpret_cast<const char*>(u8"あ");
    EXPECT_EQ(g_text, expect);
}

TEST_F(FieldServicesTest, NewGameStartRequestsTheFirstMap) {
    std::vector<BYTE> gs(160800, 0);
    DWORD state = 0x80;
    // The 0x80 set here must survive beside the new bit 0x1000, and the 7 stored below must turn
    // to 0.
    std::memcpy(&gs[0x24], &state, 4);
    DWORD entry = 7;
    std::memcpy(&gs[0x25378], &entry, 4);
    SetFieldServicesGameState(gs.data());
    EXPECT_TRUE(SetNewGameStart());
    DWORD v;
    std::memcpy(&v, &gs[0x25374], 4);
    EXPECT_EQ(v, 0x210002u);
    std::memcpy(&v, &gs[0x25378], 4);
    EXPECT_EQ(v, 0u);
    std::memcpy(&v, &gs[0x24], 4);
    EXPECT_EQ(v, 0x1080u) << "other state bits are kept";
}

std::vector<float> g_turns;
TEST_F(FieldServicesTest, CameraRotationByButtonsAndWheel) {
    DWORD hold = 0;
    int wheel = 0;
    BYTE reverse = 0;
    // The hooks hold the addresses of these variables, so each case only changes their values. The
    // turns go to a global because the lambda captures nothing.
    SetCameraInputHooks({&hold, &wheel, &reverse, [](float d) { g_turns.push_back(d); }});
    // Buttons come before the wheel: one button turns by 0.08 times the step, 25 * 0.08 = 2, and
    // both together cancel out and still shut the wheel out. The wheel alone turns by 12, and
    // reverse flips the sign.
    struct Case {
        DWORD hold;
        BYTE reverse;
        std::vector<float> turns;
    } cases[] = {
        {0, 0, {}},
        {BTN_CAMERA_INC_BIT | BTN_CAMERA_DEC_BIT, 0, {}},
        {BTN_CAMERA_INC_BIT | BTN_CAMERA_DEC_BIT | BTN_WHEEL_UP_BIT, 0, {}},
        {BTN_CAMERA_INC_BIT, 0, {25.0f * 0.08f}},
        {BTN_CAMERA_DEC_BIT, 1, {25.0f * -0.08f}},
        {BTN_CAMERA_INC_BIT | BTN_WHEEL_UP_BIT, 0, {25.0f * 0.08f}},
        {BTN_WHEEL_UP_BIT, 0, {12.0f}},
        {BTN_WHEEL_UP_BIT, 1, {-12.0f}},
        {BTN_WHEEL_DOWN_BIT, 0, {-12.0f}},
        {BTN_WHEEL_DOWN_BIT, 1, {12.0f}},
    };
    for (const Case& c : cases) {
        g_turns.clear();
        hold = c.hold;
        reverse = c.reverse;
        // A wheel step is pending in every case; it is used up only when the wheel did the
        // turning.
        wheel = 1;
        UpdateCameraRotateInput(25.0f);
        EXPECT_EQ(g_turns, c.turns) << std::hex << c.hold << " reverse " << int(c.reverse);
        bool wheelUsed = !(c.hold & (BTN_CAMERA_INC_BIT | BTN_CAMERA_DEC_BIT)) &&
                         (c.hold & (BTN_WHEEL_UP_BIT | BTN_WHEEL_DOWN_BIT));
        EXPECT_EQ(wheel, wheelUsed ? 0 : 1) << std::hex << c.hold;
    }
}

TEST_F(FieldServicesTest, DebugScreenWrapsAndScrolls) {
    SDebugTextScreen s;
    ClearDebugScreen(&s);
    DebugScreenPrintf(&s, "Not Enough Particle Work\n");
    // Rows hold 64 characters: 70 fill row 1 and carry 6 over to row 2.
    DebugScreenPrintf(&s, "%s", std::string(70, 'x').c_str());
    EXPECT_STREQ(std::string(s.text[0], 24).c_str(), "Not Enough Particle Work");
    EXPECT_EQ(std::string(s.text[1], 64), std::string(64, 'x'));
    EXPECT_EQ(std::string(s.text[2], 6), std::string(6, 'x'));
    EXPECT_EQ(s.lines, 3);
    for (int i = 0; i < 60; ++i)
        DebugScreenPrintf(&s, "\nline %d", i);
    EXPECT_EQ(s.lines, 60);
    EXPECT_STREQ(s.text[59], "line 59");
    EXPECT_STREQ(s.text[0], "line 0") << "the oldest lines scrolled out";
    ClearDebugScreen(&s);
    EXPECT_EQ(s.lines, 0);
    EXPECT_EQ(s.text[0][0], 0);
}

DWORD g_now = 0;
TEST_F(FieldServicesTest, FpsCounterCountsFramesOfTheLastSecond) {
    float step = 16.5f;
    SetDebugHooks({[] { return g_now; }, &step, nullptr, nullptr});
    g_now = 5000;
    ResetFpsCounter();
    // 59 frames of 16 ms reach 5944, short of a full second, so the rate is still 0. The draw at
    // 6000 is the 60th and closes the second.
    for (int i = 0; i < 59; ++i) {
        g_now += 16;
        DrawFps();
    }
    EXPECT_EQ(GetFpsRate(), 0);
    g_now = 6000;
    DrawFps();
    EXPECT_EQ(GetFpsRate(), 60);
    EXPECT_STREQ(g_DebugText[0], "FPS 60 16.500000");
}

TEST_F(FieldServicesTest, WorkListAndDebugLines) {
    FlushDebugWorkList(); // empty: nothing happens
    // The filler 0xEE shows what the flush writes: zeros at both ends of each record and 0x80 at
    // offset 0x20.
    std::vector<BYTE> a(200, 0xEE), b(200, 0xEE);
    EXPECT_TRUE(AddDebugWorkRecord(a.data()));
    EXPECT_TRUE(AddDebugWorkRecord(b.data()));
    FlushDebugWorkList();
    EXPECT_EQ(GetDebugWorkCount(), 0);
    for (const auto* r : {&a, &b}) {
        WORD flags;
        std::memcpy(&flags, r->data() + 0x20, 2);
        EXPECT_EQ(flags, 0x80);
        EXPECT_EQ((*r)[0], 0);
        EXPECT_EQ((*r)[199], 0);
    }
    // The same record goes in every time: repeats are taken, and each one uses up a place.
    for (int i = 0; i < DEBUG_WORK_LIST_MAX; ++i)
        AddDebugWorkRecord(a.data());
    EXPECT_FALSE(AddDebugWorkRecord(a.data())) << "the list holds 64";

    static int drawn = 0;
    SetDebugHooks({nullptr, nullptr, nullptr, [](const float*, const float* to, DWORD c) {
                       EXPECT_EQ(to[2], 3.0f);
                       EXPECT_EQ(c, 0xFF00FF00u);
                       ++drawn;
                   }});
    float p0[3] = {0, 0, 0}, p1[3] = {1, 2, 3};
    EXPECT_TRUE(AddDebugLine(p0, p1, 0xFF00FF00u));
    EXPECT_TRUE(AddDebugLine(p0, p1, 0xFF00FF00u));
    DrawDebugLines();
    EXPECT_EQ(drawn, 2);
    EXPECT_EQ(GetDebugLineCount(), 0);
}

} // namespace
