// Portrait order, replacement, moves and removal on pictures loaded from loose files, the
// refused ids and names, and the draw order read back from the frame.
#include "../render/draw_fixture.h"
#include "core/globals.h"
#include "render/default_state.h"
#include "render/render_mode.h"
#include "tools/model_writer.h"
#include "ui/portrait.h"
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

// Points the global data folder at a fresh temporary folder holding one picture, face.bmp, so each
// test can make portraits from a loose file. The portrait list, the texture manager and the data
// path are globals that outlive a test, so TearDown must empty or restore them.
struct Portraits : DrawFixture {
    std::string dir;
    char savedDataDir[GAME_PATH_SIZE] = {};
    void SetUp() override {
        DrawFixture::SetUp();
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/kt4portrait.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        const std::vector<uint8_t> bmp = MakeCheckerBmp(255, 255, 255);
        FILE* f = std::fopen((dir + "/face.bmp").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bmp.data(), 1, bmp.size(), f);
        std::fclose(f);
        std::memcpy(savedDataDir, g_szDataDir, sizeof savedDataDir);
        std::snprintf(g_szDataDir, sizeof g_szDataDir, "%s/", dir.c_str());
        CPortraitMngr::Init();
    }
    void TearDown() override {
        // The globals are emptied before DrawFixture::TearDown, which comes last.
        CPortraitMngr::Remove(PORTRAIT_ALL);
        g_TextureMngr.ReleaseAll();
        g_TextureMngr.ClearEntries();
        std::memcpy(g_szDataDir, savedDataDir, sizeof savedDataDir);
        // With an error code, a failed removal does not throw out of TearDown.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        DrawFixture::TearDown();
    }
    // A 200 x 200 portrait centred at (x, y) in colour argb.
    static bool Make(BYTE id, int16_t x, int16_t y, DWORD argb, const char* name = "face.bmp") {
        return CPortraitMngr::Create(id, -100, -100, 100, 100, x, y, 16, 16, 0, 0, 16, 16, argb, -1,
                                     D3DFMT_A8R8G8B8, name);
    }
    // An empty slot reads as 0xEE, which is no usable id here: 10 is already refused.
    static BYTE OrderId(int i) {
        return g_PortraitMngr.m_pOrder[i] ? g_PortraitMngr.m_pOrder[i]->m_byId : 0xEE;
    }
};

TEST_F(Portraits, OrderReplacementAndFront) {
    ASSERT_TRUE(Make(0, 200, 200, 0xFFFF0000));
    ASSERT_TRUE(Make(1, 260, 200, 0xFF00FF00));
    ASSERT_TRUE(Make(2, 320, 200, 0xFF0000FF));
    EXPECT_EQ(OrderId(0), 2); // the last made is at the front
    EXPECT_EQ(OrderId(2), 0);
    // The order 2, 1, 0 becomes 0, 2, 1. The empty fourth slot shows that the old portrait 0 was
    // not left in the list.
    ASSERT_TRUE(Make(0, 200, 200, 0xFFFF0000)); // again: replaced, and at the front
    EXPECT_EQ(OrderId(0), 0);
    EXPECT_EQ(OrderId(1), 2);
    EXPECT_EQ(OrderId(2), 1);
    EXPECT_EQ(OrderId(3), 0xEE);
    // From 0, 2, 1 to 1, 0, 2: the others keep their order among themselves.
    CPortraitMngr::BringToFront(1);
    EXPECT_EQ(OrderId(0), 1);
    EXPECT_EQ(OrderId(1), 0);

    // The front one is drawn last: where 1 (green) overlaps 0 (red), green shows.
    SetDefaultRenderStates();
    // Without a depth test the draw order alone decides what shows in the overlap.
    SetRenderMode(RENDER_MODE_ALPHA | RENDER_MODE_NOZTEST, false);
    SetStageModulateCached(0);
    CPortraitMngr::Draw();
    const auto px = Finish();
    // Portrait 0 spans x 100 to 300, portrait 1 160 to 360 and portrait 2 220 to 420, so all three
    // cover x = 230.
    const uint32_t c = Pixel(px, 230, 200);
    EXPECT_GT(c >> 8 & 0xFF, 0x60u) << std::hex << c;
    EXPECT_EQ(c >> 16 & 0xFF, 0u) << std::hex << c;

    // The list closes the gap: 1, 0, 2 becomes 1, 2.
    CPortraitMngr::Remove(0);
    EXPECT_EQ(CPortraitMngr::Find(0, nullptr), nullptr);
    EXPECT_EQ(OrderId(1), 2);
    CPortraitMngr::Remove(PORTRAIT_ALL);
    EXPECT_EQ(OrderId(0), 0xEE);
}

TEST_F(Portraits, AnimateMovesAndIsBusy) {
    ASSERT_TRUE(Make(4, 0, 0, 0xFFFFFFFF));
    EXPECT_FALSE(CPortraitMngr::IsBusy(PORTRAIT_ALL, 255));
    // The target is in thousandths of a pixel: 320000 ends as m_x 320. The two updates of 250 use
    // up the 500.
    CPortraitMngr::Animate(4, 0, 320000, 240000, 500);
    EXPECT_TRUE(CPortraitMngr::IsBusy(4, 0));
    // The second argument is matched against Animate's 0; 255 matches it too, 1 does not.
    EXPECT_FALSE(CPortraitMngr::IsBusy(4, 1));
    EXPECT_TRUE(CPortraitMngr::IsBusy(PORTRAIT_ALL, 255));
    EXPECT_FALSE(CPortraitMngr::IsBusy(5, 255)); // not listed
    CPortraitMngr::Update(250);
    CPortraitMngr::Update(250);
    EXPECT_FALSE(CPortraitMngr::IsBusy(PORTRAIT_ALL, 255));
    const CPortrait* p = CPortraitMngr::Find(4, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_Sprite.m_x, 320);
    EXPECT_EQ(p->m_Sprite.m_y, 240);
    CPortraitMngr::Animate(9, 0, 1, 1, 1); // none listed: nothing
}

TEST_F(Portraits, RefusedIdsNamesAndPictures) {
    EXPECT_FALSE(Make(10, 0, 0, 0xFFFFFFFF));
    // Parent steps with either slash, at the start or further in, rooted names, a drive letter, an
    // empty name and one too long.
    const char* bad[] = {"..\\face.bmp",
                         "../face.bmp",
                         "sub\\..\\..\\x.bmp",
                         "\\face.bmp",
                         "/face.bmp",
                         "c:face.bmp",
                         "",
                         "a_name_that_is_far_too_long_for_its_field.bmp"};
    for (const char* name : bad)
        EXPECT_FALSE(Make(1, 0, 0, 0xFFFFFFFF, name)) << name;
    // A plain name whose file does not exist: Create fails and must leave no entry behind.
    EXPECT_FALSE(Make(1, 0, 0, 0xFFFFFFFF, "missing.bmp"));
    EXPECT_EQ(OrderId(0), 0xEE); // nothing listed
    // From here only the name check is asked, as these files are not in the folder.
    EXPECT_TRUE(IsPortraitNameSafe("FACE01._DS"));
    // Loose names inside a sub-folder of the data folder are kept.
    for (const char* good : {"face\\f01.bmp", "face/f01.bmp", "a\\b\\f..01.bmp"})
        EXPECT_TRUE(IsPortraitNameSafe(good)) << good;
}

} // namespace
