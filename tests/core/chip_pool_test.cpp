// The chip and pattern pools (NPC bases from the bottom, the party from the top, compaction and
// its room checks), the face cache and the picture loaders.
#include "render/device_fixture.h"
#include "ui/font_fixture.h"

#include "core/pending.h"
#include <cstring>

namespace {

constexpr int ARC = 9;

// A chip or pattern file: uint16 n, then n blocks whose bytes start at `seed`.
std::vector<uint8_t> BlockFile(int n, uint8_t seed) {
    // Every byte of block k holds seed + k, so BlockFile(3, 20) gives blocks of 20, 21 and 22. One
    // byte then tells the tests which file a block came from and whether it was moved whole.
    std::vector<uint8_t> d(2 + (size_t)n * CHR_BLOCK_BYTES);
    d[0] = (uint8_t)n;
    d[1] = (uint8_t)(n >> 8);
    for (size_t i = 2; i < d.size(); ++i)
        d[i] = (uint8_t)(seed + (i - 2) / CHR_BLOCK_BYTES);
    return d;
}

// Used by F() as member numbers of the archive, so the order must match the member list in
// ChipPool::SetUp. A member inserted there without its enumerator shifts the ids after it.
enum {
    F_SMALL1,
    F_SMALL2,
    F_SMALL3,
    F_BIG,
    F_HUGE,
    F_LARGE,
    F_BROKEN,
    F_FACE,
    F_BACK,
    F_VISUAL,
    F_CACHED,
    F_SHORT,
    F_SHORTFACE
};

struct ChipPool : DeviceFixture {
    void SetUp() override {
        DeviceFixture::SetUp();
        std::vector<uint8_t> broken = BlockFile(4, 1);
        // The header still says four blocks but the last one lacks a byte, the smallest shortfall
        // a loader can meet.
        broken.resize(broken.size() - 1);
        WriteArchives(
            {{ARC,
              {PlainMember("S1._CH", BlockFile(2, 10)), PlainMember("S2._CH", BlockFile(3, 20)),
               PlainMember("S3._CH", BlockFile(1, 30)),
               PlainMember("BIG._CH", BlockFile(3000, 40)),  // 1.5 MB
               PlainMember("HUGE._CH", BlockFile(6000, 50)), // 3 MB
               PlainMember("LARGE._CH", BlockFile(5, 60)), PlainMember("BAD._CH", broken),
               PlainMember("FACE._FC", Picture16(128, 128, 7)),
               PlainMember("BACK._PC", Picture16(768, 512)),
               PlainMember("VIS._PC", Picture16(768, 480, 3)),
               PlainMember("MAP._PC", Picture16(1024, 1024, 5)),
               PlainMember("SHORT._PC", Picture16(768, 100)),
               PlainMember("SHORTF._FC", Picture16(128, 64))}}});
        // The reset comes first because InitChrChipPatLoadNPL keeps the party region. Without it,
        // party members loaded by an earlier test would stay in the global pools.
        ResetChrChipPool();
        InitChrChipPatLoadNPL(true);
    }
    static FILE_ID F(int i) { return MakeFileId(ARC, i); }
    // For loaded bases; an empty base may have no start address to read through.
    static BYTE FirstByte(const SChrPool& p, int base) { return p.apStart[base][0]; }
};

::testing::AssertionResult SamePool(const SChrPool& a, const SChrPool& b) {
    // Compares addresses and sizes, not the stored bytes. A copied SChrPool still points into the
    // same work area, so callers that care about contents check them through FirstByte.
    if (a.nNpcCount != b.nNpcCount || a.pNpcEnd != b.pNpcEnd || a.nPartyCount != b.nPartyCount ||
        a.pPartyLow != b.pPartyLow)
        return ::testing::AssertionFailure() << "counts or ends differ";
    for (int i = 0; i < CHR_POOL_BASES; ++i)
        if (a.apStart[i] != b.apStart[i] || a.adwSize[i] != b.adwSize[i])
            return ::testing::AssertionFailure() << "base " << i << " differs";
    return ::testing::AssertionSuccess();
}

TEST_F(ChipPool, NpcBasesFillUpwardAndReleaseClosesTheGap) {
    SChrPool& p = g_ChrChipPool;
    EXPECT_EQ(LoadChrChip(F(F_SMALL1), -1), 64);
    EXPECT_EQ(LoadChrChip(F(F_SMALL2), -1), 65);
    EXPECT_EQ(LoadChrChip(F(F_SMALL3), 255), 66) << "255 is the next base too";
    EXPECT_EQ(p.apStart[64], g_pChipWork);
    EXPECT_EQ(p.apStart[66], g_pChipWork + 5 * CHR_BLOCK_BYTES);
    // Saved before the release, since the release is what changes where base 65 and the ones above
    // it start.
    BYTE* start65 = p.apStart[65];

    ReleaseChrChip(65);
    EXPECT_EQ(p.apStart[66], start65) << "66 moves down to where 65 started";
    EXPECT_EQ(FirstByte(p, 66), 30);
    EXPECT_EQ(p.adwSize[65], 0u);
    // The count is the highest used base plus one, so a hole in the middle leaves it at 67 and the
    // next free base is 67, not 65. The bytes do close up: 2 blocks of 64 plus 1 of 66 put the end
    // at 3.
    EXPECT_EQ(p.nNpcCount, 67) << "only the last base lowers the count";
    EXPECT_EQ(p.pNpcEnd, g_pChipWork + 3 * CHR_BLOCK_BYTES);
    EXPECT_EQ(LoadChrChip(F(F_SMALL1), -1), 67);
    EXPECT_EQ(GetChrChipData(65), nullptr);
    DWORD blocks = 0;
    ASSERT_NE(GetChrChipData(67, &blocks), nullptr);
    EXPECT_EQ(blocks, 2u);

    // -1 releases the last base, here the 67 just loaded, and the count falls from 68 to 67.
    ReleaseChrChip(-1);
    EXPECT_EQ(p.nNpcCount, 67);
    EXPECT_EQ(p.pNpcEnd, p.apStart[66] + CHR_BLOCK_BYTES);
}

// A base can be reloaded with a file of another size, and the bases above it must slide by the
// difference while keeping their contents and order.
TEST_F(ChipPool, ReloadingABaseMovesTheLaterOnes) {
    SChrPool& p = g_ChrChipPool;
    LoadChrChip(F(F_SMALL1), -1); // 64: 2 blocks
    LoadChrChip(F(F_SMALL2), -1); // 65: 3 blocks
    LoadChrChip(F(F_SMALL3), -1); // 66: 1 block
    // From 2 to 5 blocks. Bases 65 and 66 together are 4 blocks moving up by 3, so source and
    // target overlap. Copying from the low end would overwrite 66 before it was moved, which the
    // check for 30 catches.
    EXPECT_EQ(LoadChrChip(F(F_LARGE), 64), 64);
    EXPECT_EQ(p.apStart[65], g_pChipWork + 5 * CHR_BLOCK_BYTES) << "up by three blocks";
    EXPECT_EQ(FirstByte(p, 65), 20);
    EXPECT_EQ(FirstByte(p, 66), 30);
    EXPECT_EQ(FirstByte(p, 64), 60);
    EXPECT_EQ(p.pNpcEnd, g_pChipWork + 9 * CHR_BLOCK_BYTES);
    EXPECT_EQ(LoadChrChip(F(F_SMALL3), 64), 64);
    EXPECT_EQ(p.apStart[65], g_pChipWork + 1 * CHR_BLOCK_BYTES) << "down by four";
    // The third block of 65 (20 + 2), which shows that the whole base moved and not just its first
    // block.
    EXPECT_EQ(p.apStart[65][2 * CHR_BLOCK_BYTES], 22);
    EXPECT_EQ(p.nNpcCount, 67);
}

TEST_F(ChipPool, LoadsThatDoNotFitChangeNothing) {
    SChrPool& p = g_ChrPatPool; // 4 MB
    EXPECT_EQ(LoadChrPat(F(F_BIG), -1), 64);
    EXPECT_EQ(LoadChrPat(F(F_BIG), -1), 65);
    // Two files of 1.5 MB take about 3 MB of the 4, so a third does not fit.
    EXPECT_EQ(LoadChrPat(F(F_BIG), -1), -1) << "would reach the party region";
    EXPECT_EQ(p.nNpcCount, 66);
    SChrPool before = p;
    // The 3 MB file would fit in the pool alone; with the 1.5 MB of base 65 above it the total is
    // about 4.5 MB. The room check must count the later bases and run before anything is moved, or
    // a refusal would leave the pool half shifted.
    EXPECT_EQ(LoadChrPat(F(F_HUGE), 64), -1) << "growing 64 would push 65 past the party";
    EXPECT_TRUE(SamePool(before, p));
    EXPECT_EQ(FirstByte(p, 65), 40);
    EXPECT_EQ(p.apStart[64][0], 40);

    // About 1 MB is still free, enough for this two-block file, so these two loads are refused for
    // their base number and not for lack of room.
    EXPECT_EQ(LoadChrPat(F(F_SMALL1), 128), -1);
    EXPECT_EQ(LoadChrPat(F(F_SMALL1), 3), -1) << "party bases are not NPC bases";
    EXPECT_EQ(LoadChrPat(F(F_BROKEN), -1), -1) << "fewer bytes than its count says";
    EXPECT_EQ(LoadChrPat(MakeFileId(ARC, 99), -1), -1);
    EXPECT_EQ(p.nNpcCount, 66);
}

TEST_F(ChipPool, BasesSkippedOverStayEmptyAndConsistent) {
    SChrPool& p = g_ChrChipPool;
    // Loading straight to 70 raises the count to 71 although 64 to 69 hold nothing. The skipped
    // bases take no bytes, which is why 70 later starts right behind the two blocks of 64.
    EXPECT_EQ(LoadChrChip(F(F_SMALL2), 70), 70);
    EXPECT_EQ(p.nNpcCount, 71);
    EXPECT_EQ(GetChrChipData(64), nullptr);
    EXPECT_EQ(LoadChrChip(F(F_SMALL1), 64), 64);
    EXPECT_EQ(FirstByte(p, 64), 10);
    EXPECT_EQ(FirstByte(p, 70), 20) << "70 moved up past the new 64";
    EXPECT_EQ(p.apStart[70], g_pChipWork + 2 * CHR_BLOCK_BYTES);
}

TEST_F(ChipPool, ReleasingWithoutNpcBasesDoesNothing) {
    // A party member is present so that a release which ran below the first NPC base would show up
    // as a changed party region.
    ASSERT_EQ(LoadChrChipParty(F(F_SMALL1)), 0);
    SChrPool before = g_ChrChipPool;
    ReleaseChrChip(-1);
    ReleaseChrChip(64);
    PopChrChipPool();
    EXPECT_TRUE(SamePool(before, g_ChrChipPool));
    EXPECT_EQ(g_ChrChipPool.pPartyLow[0], 10);

    LoadChrChip(F(F_SMALL1), -1);
    LoadChrPat(F(F_SMALL2), -1);
    LoadChrChip(F(F_SMALL3), -1);
    // Takes the last NPC base off both pools at once: the chip pool goes from two bases to one and
    // the pattern pool from one to none.
    PopChrChipPool();
    EXPECT_EQ(g_ChrChipPool.nNpcCount, 65);
    EXPECT_EQ(g_ChrChipPool.pNpcEnd, g_pChipWork + 2 * CHR_BLOCK_BYTES);
    EXPECT_EQ(g_ChrPatPool.nNpcCount, 64);
    EXPECT_EQ(g_ChrPatPool.pNpcEnd, g_pPatWork);
}

TEST_F(ChipPool, PartyFillsFromTheTopAndStopsAtTheNpcEnd) {
    SChrPool& p = g_ChrPatPool;
    EXPECT_EQ(LoadChrPatParty(F(F_SMALL1)), 0);
    EXPECT_EQ(LoadChrPatParty(F(F_SMALL2)), 1);
    // Later members lie lower: member 0 takes the top 2 blocks and member 1 the 3 below it.
    EXPECT_EQ(p.pPartyLow, g_pPatWork + PAT_WORK_SIZE - 5 * CHR_BLOCK_BYTES);
    // Pattern data is read as 16-bit cells, so two bytes of 20 give 0x1414.
    EXPECT_EQ(GetChrPatData(1)[0], 20 | 20 << 8);
    LoadChrPat(F(F_BIG), -1);
    LoadChrPat(F(F_BIG), -1);
    // The same limit seen from the other side: about 3 MB of NPC patterns leave roughly 1 MB below
    // the party, too little for 1.5 MB.
    EXPECT_EQ(LoadChrPatParty(F(F_BIG)), -1);
    EXPECT_EQ(p.nPartyCount, 2);
    ResetChrChipPool();
    EXPECT_EQ(p.nPartyCount, 0);
    EXPECT_EQ(p.pPartyLow, g_pPatWork + PAT_WORK_SIZE);
    EXPECT_EQ(GetChrPatData(0), nullptr);
}

TEST_F(ChipPool, ClearFillsTheNpcRegionWithFF) {
    LoadChrChipParty(F(F_SMALL1));
    LoadChrChip(F(F_SMALL2), -1);
    InitChrChipPatLoadNPL(true);
    // Held 20 from the NPC file before the clear. The fill has to stop exactly at pPartyLow: the
    // byte below it is 0xFF and the byte on it still belongs to the party.
    EXPECT_EQ(g_pChipWork[0], 0xFF);
    EXPECT_EQ(g_ChrChipPool.pPartyLow[-1], 0xFF);
    EXPECT_EQ(g_ChrChipPool.pPartyLow[0], 10) << "the party region is kept";
    EXPECT_EQ(g_ChrChipPool.nNpcCount, 64);
}

// ---- faces and pictures

struct Pictures : ChipPool {
    uint32_t faceList[2] = {MakeFileId(ARC, F_FACE), 0};
    void SetUp() override {
        ChipPool::SetUp();
        ASSERT_TRUE(OpenDevice(0));
        ASSERT_TRUE(CreateWorkTextures());
        // The list is handed over as raw bytes with a size in bytes: 8 bytes make two entries, so
        // face 2 is the first one past the end.
        g_pFaceList = (const BYTE*)faceList;
        g_dwFaceListSize = sizeof faceList;
        InitFaceCache();
    }
    void TearDown() override {
        // The list is a member of the fixture and is destroyed with it, so the globals must not
        // keep its address.
        g_pFaceList = nullptr;
        g_dwFaceListSize = 0;
        ChipPool::TearDown();
    }
};

TEST_F(Pictures, FacesComeThroughTheCache) {
    const uint16_t* face = GetFaceData(0);
    ASSERT_NE(face, nullptr);
    // Pixel i of Picture16(128, 128, 7) holds i + 7.
    EXPECT_EQ(face[1], 8);
    EXPECT_EQ(GetFaceData(2), nullptr) << "past the face list";
    EXPECT_EQ(GetFaceData(-1), nullptr);
    ReleaseArchives(); // the second request must not need the archive
    EXPECT_EQ(GetFaceData(0), face);

    IDirect3DTexture8* tex = nullptr;
    ASSERT_EQ(CreateTexture(256, 256, 1, 0, D3DFMT_A1R5G5B5, D3DPOOL_MANAGED, &tex), D3D_OK);
    // Quarter 3 is the lower right 128 x 128 of the texture, so the face's first pixel lands on
    // (128, 128) and its last on (255, 255). Quarter 4 does not exist, and pixel 0 lies outside
    // the quarter and stays 0.
    EXPECT_TRUE(LoadFaceTexture(0, tex, 3));
    EXPECT_FALSE(LoadFaceTexture(0, tex, 4));
    std::vector<uint16_t> px = ReadTexture16(tex);
    EXPECT_EQ(px[128 * 256 + 128], 7);
    EXPECT_EQ(px[255 * 256 + 255], (uint16_t)(128 * 128 - 1 + 7));
    EXPECT_EQ(px[0], 0);
}

TEST_F(Pictures, BackgroundInSixTiles) {
    ASSERT_TRUE(LoadBack(F(F_BACK)));
    // Tile 4 is (256, 256) of the picture; pixel (x, y) holds y * 768 + x.
    std::vector<uint16_t> t4 = ReadTexture16(g_pWorkTexture[WORK_TEXTURE_BACK_FIRST + 4]);
    // Pixel values wrap at 16 bits, so the expected sums are cast too: 256 * 768 + 256 = 196864
    // becomes 256.
    EXPECT_EQ(t4[0], (uint16_t)(256 * 768 + 256));
    EXPECT_EQ(t4[10 * 256 + 3], (uint16_t)((256 + 10) * 768 + 256 + 3));
    std::vector<uint16_t> t2 = ReadTexture16(g_pWorkTexture[WORK_TEXTURE_BACK_FIRST + 2]);
    // Tiles run three across and two down, so tile 2 ends the first row and its column 255 is
    // picture column 512 + 255 = 767.
    EXPECT_EQ(t2[255], (uint16_t)767);
    EXPECT_FALSE(LoadBack(F(F_SHORT)));
    EXPECT_FALSE(LoadBack(MakeFileId(ARC, 99)));
}

TEST_F(Pictures, VisualsWholeSplitAndCached) {
    ASSERT_TRUE(LoadVisual(F(F_VISUAL), nullptr));
    std::vector<uint16_t> v = ReadTexture16(g_pWorkTexture[WORK_TEXTURE_VISUAL]);
    EXPECT_EQ(v[479 * 1024 + 639], (uint16_t)(479 * 768 + 639 + 3));
    EXPECT_EQ(v[640], 0) << "columns past the rectangle stay as they were";
    EXPECT_FALSE(LoadVisual(F(F_SHORT), nullptr));
    // One column wider than the 768 of the picture.
    RECT wide{0, 0, 769, 10};
    EXPECT_FALSE(LoadVisual(F(F_VISUAL), &wide));

    ASSERT_TRUE(LoadVisualSplit(F(F_VISUAL)));
    std::vector<uint16_t> right = ReadTexture16(g_pWorkTexture[WORK_TEXTURE_VISUAL2]);
    // The second texture takes over at picture column 512, so its column 255 is the picture's
    // last, 767.
    EXPECT_EQ(right[2 * 1024 + 0], (uint16_t)(2 * 768 + 512 + 3));
    EXPECT_EQ(right[479 * 1024 + 255], (uint16_t)(479 * 768 + 767 + 3));

    EXPECT_FALSE(LoadVisualCached(F(F_CACHED))) << "the picture cache is not set up";
    std::vector<BYTE> cache(PICTURE_CACHE_SLOTS * PICTURE_SLOT_BYTES);
    ASSERT_TRUE(g_PictureCache.Init(PICTURE_SLOT_BYTES, PICTURE_CACHE_SLOTS, cache.data()));
    ASSERT_TRUE(LoadVisualCached(F(F_CACHED)));
    std::vector<uint16_t> bottom = ReadTexture16(g_pWorkTexture[WORK_TEXTURE_CACHED_BOTTOM]);
    EXPECT_EQ(bottom[0], (uint16_t)(512 * 1024 + 5));
    g_PictureCache.Clear();
}

// A short member is refused, not shown with the rest of its slot left from an older picture.
TEST_F(Pictures, ShortFacesAndCachedPicturesAreRefused) {
    const uint32_t list[1] = {MakeFileId(ARC, F_SHORTFACE)};
    g_pFaceList = (const BYTE*)list;
    g_dwFaceListSize = sizeof list;
    EXPECT_EQ(GetFaceData(0), nullptr);
    // A failed load must not leave its slot marked as holding this face, or the second request
    // would return the incomplete data.
    EXPECT_EQ(GetFaceData(0), nullptr) << "nor from the cache afterwards";
    std::vector<BYTE> cache(PICTURE_CACHE_SLOTS * PICTURE_SLOT_BYTES);
    ASSERT_TRUE(g_PictureCache.Init(PICTURE_SLOT_BYTES, PICTURE_CACHE_SLOTS, cache.data()));
    EXPECT_FALSE(LoadVisualCached(F(F_SHORT)));
    EXPECT_TRUE(LoadVisualCached(F(F_CACHED)));
    g_PictureCache.Clear();
}

} // namespace

namespace {

// The sample set's party, as kt4tool wrote it from sample/chips.
struct SampleParty : DeviceFixture {
    void SetUp() override {
        DeviceFixture::SetUp();
        ASSERT_TRUE(AllocWorkAreas());
        OpenSampleGameArchives(g_pLibHeader, g_pTempBuff);
        ResetChrChipPool();
        InitChrChipPatLoadNPL(true);
    }
};

TEST_F(SampleParty, ChipsPatternsAndFacesOfFourMembers) {
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(LoadChrChipParty(0x180000 + i), i);
        ASSERT_EQ(LoadChrPatParty(0x190000 + i), i);
        DWORD tiles = 0, patterns = 0;
        ASSERT_NE(GetChrChipData(i, &tiles), nullptr);
        const uint16_t* grid = GetChrPatData(i, &patterns);
        ASSERT_EQ(patterns, 4u) << "four poses, one page each";
        int used = 0;
        // A page is 16 x 16 cells of 16 pixels, so c % 16 is the column and c / 16 the row. The
        // pose is 96 pixels wide and high, covering 80 to 175 both ways, which is cells 5 to 10.
        for (int c = 0; c < 256; ++c) {
            if (grid[c] == CHIP_CELL_EMPTY) continue;
            ++used;
            EXPECT_LT(grid[c], tiles);
            // A 32 x 32 pose enlarged 3 times stands on (128, 176): cells 5-10 across and down.
            EXPECT_GE(c % 16, 5);
            EXPECT_LE(c % 16, 10);
            EXPECT_GE(c / 16, 5);
            EXPECT_LE(c / 16, 10);
        }
        // An empty page would pass the loop above without a single check, so a minimum of used
        // cells is required.
        EXPECT_GT(used, 8);
    }
    for (FILE_ID people : {0x180010u, 0x180011u, 0x180020u})
        EXPECT_GE(LoadChrChip(people, -1), 64) << std::hex << people;

    // The walking sheet of the first member as the field draws it: the face at (16, 8) of the
    // first pose, three times enlarged from (80, 80).
    ASSERT_TRUE(OpenDevice(0));
    ASSERT_TRUE(CreateWorkTextures());
    DWORD tiles = 0;
    const uint16_t* data = GetChrChipData(0, &tiles);
    int slot = GetChipTextureSlot(0, 0, data, GetChrPatData(0), tiles);
    ASSERT_GE(slot, 0);
    std::vector<uint16_t> px = ReadTexture16(g_pWorkTexture[CHIP_TEXTURE_FIRST + slot]);
    // Pixel (128, 104). Four bits are kept per channel: 250, 210 and 170 divided by 16 give F, D
    // and A, behind a full alpha of F.
    EXPECT_EQ(px[(80 + 3 * 8) * 256 + 80 + 3 * 16], 0xFFDA) << "skin (250, 210, 170) in A4R4G4B4";
    EXPECT_EQ(px[0], 0) << "transparent corner";

    uint32_t faces[4] = {0x1A0000, 0x1A0001, 0x1A0002, 0x1A0003};
    g_pFaceList = (const BYTE*)faces;
    g_dwFaceListSize = sizeof faces;
    InitFaceCache();
    for (int f = 0; f < 4; ++f) {
        const uint16_t* face = GetFaceData(f);
        ASSERT_NE(face, nullptr) << f;
        EXPECT_EQ(face[60 * 128 + 64] & 0x8000, 0x8000) << "opaque A1R5G5B5";
    }
    // The list is a local array, so the globals let go of it before the test returns.
    g_pFaceList = nullptr;
    g_dwFaceListSize = 0;

    ASSERT_TRUE(LoadBack(0x240001));
}

} // namespace
