// S-craft sheets: loaded above the NPC bases from the pools' fixed offsets, drawn from the unit's
// chip entry, refused without harm, given back by the reset and loaded again by the rebuild.
#include "render/device_fixture.h"

#include "battle/battle_load.h"
#include "battle/battle_unit.h"
#include "battle/scraft_chip.h"
#include "field/chr_sprite.h"

namespace {

constexpr int ARC = 9;

// uint16 n, then n blocks of the byte `seed`.
std::vector<uint8_t> Blocks(int n, uint8_t seed) {
    std::vector<uint8_t> d(2 + (size_t)n * CHR_BLOCK_BYTES, seed);
    d[0] = (uint8_t)n;
    d[1] = (uint8_t)(n >> 8);
    return d;
}

struct SCraftChips : DeviceFixture {
    SBtObjWork* u = nullptr;
    void SetUp() override {
        DeviceFixture::SetUp();
        ASSERT_TRUE(OpenDevice(0));
        ASSERT_TRUE(CreateWorkTextures());
        std::vector<uint8_t> zero(2 + CHR_BLOCK_BYTES, 0); // one pattern: every cell tile 0
        zero[0] = 1;
        WriteArchives({{ARC,
                        {PlainMember("A._CH", Blocks(2, 0x11)),
                         PlainMember("B._CH", Blocks(3, 0x22)), PlainMember("P._PT", zero)}}});
        ResetChrChipPool();
        InitChrChipPatLoadNPL(true);
        ResetAllDispWork();
        ResetAllUnits();
        u = &ChrWork[3];
        u->wFlags &= ~UNIT_EMPTY;
        u->pDisp->awChipIndex[1] = 7;
    }
    void TearDown() override {
        ResetSCraftChip();
        ResetRebuildSCraftChip();
        ResetAllDispWork();
        ResetAllUnits();
        DeviceFixture::TearDown();
    }
    static FILE_ID F(int i) { return MakeFileId(ARC, i); }
    enum { A, B, P, MISSING = 40 };
    std::vector<uint16_t> Drawn(int base) {
        return ReadTexture16(GetChrChipTexture(nullptr, (uint16_t)base, 0));
    }
};

TEST_F(SCraftChips, LoadAboveTheNpcBasesAndDrawFromTheUnitsEntry) {
    ASSERT_EQ(LoadChrChip(F(B), -1), 64);
    ASSERT_EQ(LoadChrPat(F(P), -1), 64);
    ASSERT_TRUE(LoadSCraftChip(u, 1, F(A), F(P)));
    SBtDispWork& d = *u->pDisp.v;
    EXPECT_EQ(GetBtChipBase(d.awChipIndex[1]), CHR_SCRAFT_FIRST_BASE);
    EXPECT_EQ(g_ChrChipPool.apStart[116], g_pChipWork + CHIP_SCRAFT_OFFSET);
    EXPECT_EQ(g_ChrPatPool.apStart[116], g_pPatWork + PAT_SCRAFT_OFFSET);
    EXPECT_EQ(d.adwSCraftChipId[1], F(A));
    EXPECT_EQ(d.adwSCraftPtnId[1], F(P));
    ASSERT_TRUE(LoadSCraftChip(u, 2, F(B), F(P)));
    EXPECT_EQ(GetBtChipBase(d.awChipIndex[2]), 117);
    EXPECT_EQ(g_ChrChipPool.apStart[117], g_pChipWork + CHIP_SCRAFT_OFFSET + 2 * CHR_BLOCK_BYTES);

    // What is drawn: base 116 shows file A's tiles, base 117 the same as NPC base 64 (file B).
    std::vector<uint16_t> a = Drawn(116), b = Drawn(117), npc = Drawn(64);
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a[0], 0x1111);
    EXPECT_EQ(b, npc);
    EXPECT_NE(a, b);

    // The NPC bases keep below the region while it holds sheets.
    EXPECT_EQ(LoadChrChip(F(B), 120), -1);
    EXPECT_EQ(LoadChrChip(F(B), -1), 65);
}

TEST_F(SCraftChips, RefusalsLeaveThePoolsAsTheyWere) {
    EXPECT_FALSE(LoadSCraftChip(u, 16, F(A), F(P))) << "16 entries";
    EXPECT_FALSE(LoadSCraftChip(u, 1, F(MISSING), F(P)));
    EXPECT_FALSE(LoadSCraftChip(u, 1, F(A), F(MISSING)));
    EXPECT_EQ(g_ChrChipPool.nSCraftCount, CHR_SCRAFT_FIRST_BASE)
        << "the chip goes with its pattern";
    EXPECT_EQ(g_ChrPatPool.nSCraftCount, CHR_SCRAFT_FIRST_BASE);
    EXPECT_EQ(u->pDisp->awChipIndex[1], 7);
    EXPECT_EQ(u->pDisp->adwSCraftChipId[1], 0xFFFFFFFFu);
    // Bases 116-127: the thirteenth sheet finds no base.
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(LoadSCraftChip(u, i, F(A), F(P))) << i;
    EXPECT_FALSE(LoadSCraftChip(u, 12, F(A), F(P)));
    EXPECT_EQ(g_ChrChipPool.nSCraftCount, CHR_POOL_BASES);
}

TEST_F(SCraftChips, ResetGivesBackTheEntriesAndTheRebuildLoadsTheRecordedOnes) {
    ASSERT_TRUE(LoadSCraftChip(u, 1, F(A), F(P)));
    ASSERT_TRUE(LoadSCraftChip(u, 1, F(B), F(P))) << "the same entry again";
    ResetSCraftChip();
    EXPECT_EQ(u->pDisp->awChipIndex[1], 7) << "the entry before the first sheet";
    EXPECT_EQ(g_ChrChipPool.nSCraftCount, CHR_SCRAFT_FIRST_BASE);
    EXPECT_TRUE(Drawn(116).empty());

    // A device reset: the pools emptied, the ids kept, the sheets loaded again; the entry
    // before the sheets is what the reset gives back even after it.
    InitChrChipPatLoadNPL(true);
    RebuildSCraftChip();
    EXPECT_EQ(GetBtChipBase(u->pDisp->awChipIndex[1]), 116);
    EXPECT_EQ(Drawn(116)[0], 0x2222) << "the last pair recorded for the entry";
    InitChrChipPatLoadNPL(true);
    RebuildSCraftChip();
    ResetSCraftChip();
    EXPECT_EQ(u->pDisp->awChipIndex[1], 7);
    RebuildSCraftChip();

    ResetSCraftChip();
    ResetRebuildSCraftChip();
    RebuildSCraftChip();
    EXPECT_EQ(g_ChrChipPool.nSCraftCount, CHR_SCRAFT_FIRST_BASE) << "nothing recorded";
    EXPECT_EQ(u->pDisp->awChipIndex[1], 7);
}

} // namespace
