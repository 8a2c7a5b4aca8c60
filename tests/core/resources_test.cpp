/*
 * Tests how window frames, the system texture and the mini font travel from the game archive into
 * the work areas and on into the 16-bit work textures. The fixture opens a device, allocates the
 * work areas and then points the archive code at them. The good case reads the sample game folder
 * and compares the result with pictures built by MakeResourcePicture. The failing cases rewrite
 * archive 0x20 in a temporary folder with one member replaced or emptied.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "archiver.h"
#include "core/archive.h"
#include "core/resources.h"
#include "core/work_area.h"
#include "render/device_fixture.h"
#include "resource_writer.h"
#include "ui/window_surface.h"

namespace fs = std::filesystem;

namespace {

// Appends the closing separator before the slashes are turned, so "/tmp/a" comes out as "\tmp\a\".
std::string GamePath(const std::string& folder) {
    std::string s = folder + "/";
    for (char& c : s)
        if (c == '/') c = '\\';
    return s;
}

struct Resources : DeviceFixture {
    void SetUp() override {
        DeviceFixture::SetUp();
        ASSERT_TRUE(OpenDevice());
        ASSERT_TRUE(CreateDeviceObjects());
        ASSERT_TRUE(AllocWorkAreas());
        ReleaseArchives();
        // Both pointers are read at this call, so AllocWorkAreas has to run first.
        SetArchiveWorkAreas(g_pLibHeader, g_pTempBuff, 0x600000);
    }
    void TearDown() override {
        // Stays empty in a test that reads only the sample folder; there is nothing to remove
        // then.
        if (!tmp.empty()) fs::remove_all(tmp);
        for (int i = 0; i < WINDOW_SKIN_COUNT; ++i)
            SetWindowSkinImage(i, nullptr); // they point into the work area
        DeviceFixture::TearDown();
    }
    // Level 0 of a 256 x 256 16-bit work texture equals the picture.
    static bool TextureHolds(int index, const std::vector<uint16_t>& pixels) {
        return g_pWorkTexture[index] && ReadTexture16(g_pWorkTexture[index]) == pixels;
    }
    // The folder must be set before the directories are loaded, since LoadArchiveDirs takes no
    // folder of its own.
    void UseFolder(const std::string& folder) {
        SetArchiveFolder(GamePath(folder).c_str());
        LoadArchiveDirs();
    }
    // A copy of the sample archive 0x20 with one member replaced (an empty name drops it).
    void UseSampleWith(int index, const ArchiveMember& replacement) {
        char tmpl[] = "/tmp/kt4res.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        tmp = tmpl;
        std::string game = std::string(KT4_BIN_DIR) + "/game";
        std::vector<StoredMember> stored;
        ASSERT_TRUE(ReadArchivePair(ArchiveBasePath(game, 0x20), stored));
        std::vector<ArchiveMember> members;
        for (size_t i = 0; i < stored.size(); ++i) {
            ArchiveMember m;
            m.name = stored[i].name;
            // Unnamed entries are still pushed below, without data, so that later members keep
            // their index, which is part of the file id.
            if (!m.name.empty()) {
                std::vector<BYTE> out(0x40000);
                DWORD n = 0;
                UseFolder(game);
                // Reads through the game's own loader, up to 0x40000 bytes (256 KB), and then
                // keeps only the n bytes it returned.
                n = LoadDataBZ(out.data(), MakeFileId(0x20, int(i)), DWORD(out.size()));
                m.data.assign(out.begin(), out.begin() + n);
            }
            members.push_back(int(i) == index ? replacement : m);
        }
        ASSERT_TRUE(WriteArchivePair(ArchiveBasePath(tmp, 0x20), members));
        // The loader turns to the copy only now; during the loop it had to read the sample folder.
        UseFolder(tmp);
    }
    std::string tmp;
};

TEST_F(Resources, SampleSetLoadsFramesAndMiniFont) {
    UseFolder(std::string(KT4_BIN_DIR) + "/game");
    ASSERT_TRUE(LoadResources());
    for (int i = 0; i < WINDOW_FRAME_COUNT; ++i) {
        SResourcePicture pic;
        ASSERT_TRUE(MakeResourcePicture("frame" + std::to_string(i), &pic));
        EXPECT_EQ(
            std::memcmp(g_pGameWaku + i * WINDOW_FRAME_SLOT, pic.pixels.data(), WINDOW_FRAME_BYTES),
            0)
            << "frame " << i << " in its 128 KB slot";
        EXPECT_TRUE(TextureHolds(i, pic.pixels)) << "work texture " << i;
        // Compares addresses, not contents: the windows must draw from the slot itself.
        EXPECT_EQ(static_cast<const void*>(GetWindowSkinImage(i)),
                  g_pGameWaku + i * WINDOW_FRAME_SLOT)
            << "frame " << i << " handed to the windows";
    }
    SResourcePicture sys;
    ASSERT_TRUE(MakeResourcePicture("system", &sys));
    EXPECT_TRUE(TextureHolds(WORK_TEXTURE_SYSTEM, sys.pixels));
    SResourcePicture font;
    ASSERT_TRUE(MakeResourcePicture("minifont", &font));
    EXPECT_EQ(std::memcmp(g_pMiniFont, font.pixels.data(), 256 * 256 * 2), 0);
    EXPECT_TRUE(TextureHolds(WORK_TEXTURE_MINI_FONT, font.pixels));
}

TEST_F(Resources, MissingOrShortPicturesFail) {
    ArchiveMember shortFrame;
    shortFrame.name = "WAKU03._CH";
    shortFrame.data.assign(1000, 0x11);
    UseSampleWith(7, shortFrame); // 0x200007, the fourth frame
    // A non-null skin is planted first, so the null seen below must come from LoadWindow.
    SetWindowSkinImage(3, reinterpret_cast<const WORD*>(g_pGameWaku));
    EXPECT_FALSE(LoadWindow());
    EXPECT_EQ(GetWindowSkinImage(3), nullptr) << "a refused frame is not drawn";
    EXPECT_FALSE(LoadResources());

    // UseSampleWith overwrites tmp with a new folder, so the old one is removed here; TearDown
    // knows only the last.
    fs::remove_all(tmp), tmp.clear();
    UseSampleWith(1, ArchiveMember{}); // no mini font
    EXPECT_TRUE(LoadWindow());
    EXPECT_FALSE(LoadMiniFont());
    EXPECT_FALSE(LoadResources());

    fs::remove_all(tmp), tmp.clear();
    UseSampleWith(0, ArchiveMember{}); // no system texture
    EXPECT_FALSE(LoadMouse());
}

TEST_F(Resources, OversizedFrameStaysInItsSlot) {
    ArchiveMember big;
    big.name = "WAKU00._CH";
    big.data.assign(WINDOW_FRAME_SLOT + 4096, 0x5A);
    // the next slot holds frame 1 after a good load; an oversized frame 0 must not reach it
    UseSampleWith(2, big);
    // The member is filled with 0x5A, so an overrun of 4096 bytes would change this 0xEE mark.
    std::memset(g_pGameWaku + WINDOW_FRAME_SLOT, 0xEE, 16);
    EXPECT_FALSE(LoadWindow());
    EXPECT_EQ(g_pGameWaku[WINDOW_FRAME_SLOT], 0xEE);
}

} // namespace
