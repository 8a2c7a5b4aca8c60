// The scripted model slots: colour fades, animation time running either way, slot numbers.
#include <gtest/gtest.h>

#include "render/effect_model.h"
#include "render/obj_file.h"

namespace {
// Slot 0 holds an empty model before each test. Teardown empties the slots through FreeXModel(-1),
// so the tests do not delete the models they put in.
struct XModels : ::testing::Test {
    CObjFile* m = nullptr;
    void SetUp() override {
        InitXModels();
        m = new CObjFile;
        g_XModelWork[0].model = m;
    }
    void TearDown() override {
        FreeXModel(-1);
        InitXModels();
    }
};
} // namespace

TEST_F(XModels, ColourFadesAndTimeRunsBothWays) {
    XModelWork& w = g_XModelWork[0];
    // The top byte, alpha, lands in color[0] and red in color[1]; a duration of 0 applies at once.
    SetXModelColor(0, 0x80FF0000u, 0);
    EXPECT_EQ(w.color[0], 0x80);
    EXPECT_EQ(w.color[1], 0xFF);
    SetXModelColor(0, 0x00FF0000u, 100);
    // 50 of 100 ms takes alpha from 0x80 to 0x40. The next 60 ms pass the end of the fade, and the
    // value must stop at 0.
    UpdateXModels(50);
    EXPECT_EQ(w.color[0], 0x40) << "half way";
    UpdateXModels(60);
    EXPECT_EQ(w.color[0], 0) << "the fade ends at its target: hidden";

    SetXModelTime(0, 10);
    SetXModelTargetTime(0, 4);
    EXPECT_TRUE(IsXModelAnimating(0, 1));
    EXPECT_FALSE(IsXModelAnimating(0, 2));
    UpdateXModels(100);
    EXPECT_DOUBLE_EQ(w.time, 7.0) << "0.03 frames a millisecond, backwards";
    // 150 ms would move 4.5 frames, from 7 to 2.5, but the time stops at its target of 4.
    UpdateXModels(150);
    EXPECT_DOUBLE_EQ(w.time, 4.0);
    EXPECT_FALSE(IsXModelAnimating(0, 1));
}

TEST_F(XModels, SlotNumbers) {
    g_XModelWork[1].model = new CObjFile;
    EXPECT_EQ(GetXModel(0), m);
    EXPECT_EQ(GetXModel(256), m) << "taken as a byte";
    EXPECT_EQ(GetXModel(5), nullptr);
    FreeXModel(5);
    EXPECT_NE(GetXModel(1), nullptr);
    FreeXModel(-1);
    EXPECT_EQ(GetXModel(0), nullptr);
    EXPECT_EQ(GetXModel(1), nullptr);
    SetXModelColor(0, 0xFFFFFFFF, 0); // empty slots: nothing happens
    EXPECT_FALSE(IsXModelAnimating(0, 1));
    EXPECT_FALSE(g_XModelWork[0].Load("", true));
}
