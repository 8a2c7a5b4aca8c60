// kt4tool's battle writers: assemble -> disassemble -> assemble gives the same bytes, for the
// sample scripts and for every operation shape; the assembler's refusals; status sources.
#include "battle_fixture.h"

#include <filesystem>

namespace {

// Builds one script that uses each operation in g_BtScpOpInfo once, choosing a sample operand for
// each letter of its shape. A new table entry is covered without a change here; a shape letter
// with no case of its own gets a plain number.
std::string EveryOp() {
    std::string s = ".chip 0x180000 0x190000\n.chip 1 2\n.model jelly\n.entries start, -, L\n";
    s += ".pairs 1,2 3,4\nstart:\n";
    for (int op = 0; op < BT_SCRIPT_OPS; ++op) {
        s += std::string("    ") + g_BtScpOpInfo[op].name;
        std::string ops;
        for (const char* c = g_BtScpOpInfo[op].shape; *c; ++c) {
            std::string v;
            switch (*c) {
            case 'j':
                v = "L";
                break;
            case 's':
                // The doubled backslash leaves the escape as four characters in the script text,
                // so the assembler has to decode it beside multi-byte text.
                v = "\"文字 \\x01\"";
                break;
            case 't':
                // One shape letter gives two quoted strings here, with their own comma.
                v = "\"一\", \"two\"";
                break;
            case 'x':
                v = "\"model.x\"";
                break;
            case 'u':
                v = "self";
                break;
            case 'c':
            case 'h':
            case 'i':
                v = "-2";
                break;
            default:
                v = std::to_string(op == 0x8E ? 1 : 3);
            }
            // A shape of "jt" gives ` L, "一", "two"`; an empty shape leaves the bare name.
            ops += (ops.empty() ? " " : ", ") + v;
        }
        s += ops + "\n";
    }
    // L is defined after all the operations, so each 'j' operand and the third entry are forward
    // references.
    s += "L:\n    xmodel 2, 0, 1, -2, 3, 4\n    .byte 0xFF, 0\n";
    return s;
}

// Compares bytes, not text, because the disassembler's text need not match the source it came
// from.
TEST(BattleTools, AssembleDisassembleAssembleGivesTheSameBytes) {
    // The generated script comes first, so the loop below has work even if the folder holds no
    // .bas file.
    std::vector<std::string> sources = {EveryOp()};
    for (const auto& e : std::filesystem::directory_iterator(KT4_SOURCE_DIR "/sample/battle")) {
        if (e.path().extension() != ".bas") continue;
        std::string text;
        ASSERT_TRUE(ReadBtTextFile(e.path().string(), &text));
        sources.push_back(text);
    }
    for (const std::string& src : sources) {
        std::vector<uint8_t> a, b;
        std::string text, why;
        ASSERT_TRUE(AssembleBtScript(src, a, &why)) << why << "\n" << src.substr(0, 200);
        ASSERT_TRUE(DisassembleBtScript(a.data(), a.size(), text, &why)) << why;
        ASSERT_TRUE(AssembleBtScript(text, b, &why)) << why << "\n" << text;
        EXPECT_EQ(a, b) << text;
        EXPECT_TRUE(CheckScriptImage(a.data(), DWORD(a.size()), true));
    }
}

TEST(BattleTools, AssemblerLayoutAndRefusals) {
    std::vector<uint8_t> img =
        Asm(".chip 0x180000 0x190000\n.model m1\n.entries a, -\n.pairs 7,8\na:\n    goto a\n");
    WORD table, pairs, res;
    ASSERT_TRUE(ReadBtScpHeader(img.data(), DWORD(img.size()), &table, &pairs, &res));
    EXPECT_EQ(res, BT_SCRIPT_HEADER) << "the resource list right after the header";
    EXPECT_EQ(ReadU32(img.data() + res), 0x180000u);
    // One .chip line with two ids takes 8 bytes, so the end mark follows at +8.
    EXPECT_EQ(ReadU32(img.data() + res + 8), BT_CHIP_LIST_END);
    EXPECT_EQ(img[pairs], 7);
    // A pair is two bytes: 7,8 fills offsets 0 and 1, and the second pair starts at 2.
    EXPECT_EQ(img[pairs + 2], 0x80) << "missing pairs take the reset values";
    WORD a = GetBtScpEntry(img.data(), DWORD(img.size()), 0);
    // The code starts after 8 pairs of 2 bytes, however few the source gives.
    EXPECT_EQ(a, pairs + 16);
    // An entry written "-" has no code, but it keeps its index and is counted below.
    EXPECT_EQ(GetBtScpEntry(img.data(), DWORD(img.size()), 1), 0xFFFF);
    EXPECT_EQ(CountBtScpEntries(img.data(), DWORD(img.size())), 2);
    EXPECT_EQ(img[a], 0x01);
    // The goto targets itself, so its operand must equal its own offset; a relative jump would not
    // give this value.
    EXPECT_EQ(ReadU16(img.data() + a + 1), a) << "labels are image offsets";

    // Each case needs only a fragment of the message, so the rest of the wording can change. The
    // model name has 24 characters and the pairs line has nine pairs, each one over its limit.
    struct Case {
        const char* src;
        const char* why;
    } cases[] = {
        {"    jump 1\n", "unknown operation"},
        {"    goto nowhere\n", "no label"},
        {"a:\na:\n", "defined twice"},
        {"    wait_set\n", "too few"},
        {"    nop 1\n", "too many"},
        {"    loop_set 300\n", "out of range"},
        {"    popup_text 1, nothing, 5\n", "quoted text"},
        {".entries ghost\n", "no label"},
        {".model 012345678901234567890123\n", "1-23"},
        {".pairs 1,2 1,2 1,2 1,2 1,2 1,2 1,2 1,2 1,2\n", "8 pairs"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        std::string why;
        EXPECT_FALSE(AssembleBtScript(c.src, out, &why)) << c.src;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.src << ": " << why;
    }
    // 20,000 bytes over 4000 passes is about 5 bytes a pass; if these two operations were encoded
    // shorter, the count would have to rise.
    std::string big = ".entries a\na:\n";
    for (int i = 0; i < 4000; ++i)
        big += "    wait_set 1\n    wait\n";
    std::vector<uint8_t> out;
    std::string why;
    EXPECT_FALSE(AssembleBtScript(big, out, &why));
    EXPECT_NE(why.find("over 20,000"), std::string::npos) << why;
}

// Follows one unit from source text to BtStatusSource, to the binary record, and into ChrWork
// through the game's own loader, so writer and loader must agree on the layout.
TEST(BattleTools, StatusSourcesAndMapHitText) {
    std::vector<BtStatusUnit> units;
    std::string why;
    EXPECT_FALSE(ParseBtStatusSource("unit key=\"a\" colour=3\n", units, &why));
    EXPECT_NE(why.find("unknown field colour"), std::string::npos) << why;
    // Cleared so that nothing left from a refused source can upset the count of one unit checked
    // below.
    units.clear();
    EXPECT_FALSE(ParseBtStatusSource("art number=3\n", units, &why)) << "an entry before a unit";
    units.clear();
    ASSERT_TRUE(ParseBtStatusSource("unit key=\"a\" hpmax=90 spd=33 drops=5 name=\"名\"\n"
                                    "art number=12 anim=4,5\nart number=13\n",
                                    units, &why))
        << why;
    ASSERT_EQ(units.size(), 1u);
    const BtStatusSource& s = units[0].src;
    EXPECT_EQ(s.status.dwHpMax, 90u);
    EXPECT_EQ(s.status.dwHp, 90u) << "HP defaults to HP max";
    EXPECT_EQ(s.status.anStat[7], 33);
    EXPECT_EQ(s.drop[0], 5);
    EXPECT_EQ(s.drop[1], 0) << "a short list fills with 0";
    ASSERT_EQ(s.arts.size(), 2u);
    EXPECT_EQ(s.arts[0].byAnim2, 5);
    std::vector<uint8_t> rec;
    ASSERT_TRUE(WriteBtStatus(s, rec, &why));
    // Both work areas of unit 8 are reset first, so the values checked afterwards come from the
    // record.
    ResetUnit(8);
    ResetDispWork(8);
    ASSERT_TRUE(ParseStatusData(rec.data(), DWORD(rec.size()), 8));
    // The second art line lands in slot 1: the order of the source is kept.
    EXPECT_EQ(ChrWork[8].aMagicUse[1].wNumber, 13);
    EXPECT_EQ(ChrWork[8].awDrop[1], 0) << "0xffff is stored as 0";
    ReleaseUnit(8);

    // The grid is 17 lines of 17 characters, stored row by row as y * 17 + x. In row 4, '#' at
    // column 2 becomes 1 in cell 70, and the digit at column 16 becomes 3 in cell 84.
    uint8_t cells[BATTLE_GRID_CELLS];
    std::string grid;
    for (int y = 0; y < 17; ++y)
        grid += std::string(y == 4 ? "..#.............3" : ".................") + "\n";
    ASSERT_TRUE(ParseMapHitText(grid, cells, &why)) << why;
    EXPECT_EQ(cells[4 * 17 + 2], 1);
    EXPECT_EQ(cells[4 * 17 + 16], 3);
    // A single row of five cells is refused, not padded out.
    EXPECT_FALSE(ParseMapHitText(".....\n", cells, &why));
}

} // namespace
