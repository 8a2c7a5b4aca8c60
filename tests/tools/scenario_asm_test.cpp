// The scenario assembler and disassembler: the sample set and a file with every kind of
// operand go text -> bytes -> text -> the same bytes; layouts and errors.
#include "script/expression.h"
#include "script/scenario.h"
#include "tools/packer.h"
#include "tools/scenario_asm.h"
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

// Checks with EXPECT_TRUE because ASSERT_TRUE cannot be used in a function that returns a value.
// After a failure the test goes on with whatever bytes were produced.
std::vector<uint8_t> Asm(const std::string& text) {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(AssembleScenario(text, out, &error)) << error;
    return out;
}

// Compares bytes rather than texts, so the disassembler may word or space things differently from
// the source. ASSERT_TRUE leaves only this helper, not the calling test.
void RoundTrip(const std::vector<uint8_t>& file, const std::string& what) {
    std::string text, error;
    ASSERT_TRUE(DisassembleScenario(file, text, &error)) << what << ": " << error;
    std::vector<uint8_t> again;
    ASSERT_TRUE(AssembleScenario(text, again, &error)) << what << ": " << error << "\n" << text;
    EXPECT_EQ(again, file) << what << "\n" << text;
}

TEST(ScenarioAsm, SampleFilesComeBackByteForByte) {
    for (const char* name : {"village.scn", "village.ent", "field.scn", "field.ent"}) {
        std::vector<uint8_t> src;
        ASSERT_TRUE(
            ReadHostFile((std::string(KT4_SOURCE_DIR) + "/sample/scenario/" + name).c_str(), src));
        RoundTrip(Asm(std::string(src.begin(), src.end())), name);
    }
}

TEST(ScenarioAsm, EveryOperandKindComesBack) {
    // UTF-8 as a text file holds it (plain literals are CP932 here).
    const std::string text = reinterpret_cast<const char*>(u8R"(scenario
folder "f"
model "m.x"
bgm 3
item_event 0 Main
subscript 2 0x210009
x64 5
chips 1 2
patterns 3
entry 2 pos -1.5 0.001 2 dir 90 init 0 Main reinit none
  raw 12 0102
npc "名前" pos 1 2 3 init -1 -1 talk 0 1
  raw 16 ff
monster pos 0 0 0 init 0 Main battle 3
area box 1 2 3 4 5 6 flags 0x41 call 1 2
trigger pos 1 1 1 call 0 Main
  raw 0 aabb
functions Main Other=@100
Main:
    jump_if (1 2 + flag:3 work:4 sys:5 attr:254:4 global:1 rand ~ ! neg op20 op40 {item_count 1 0} ==) Skip
    jump_switch (work:1) 2 -1 Skip 7 @150 Skip
    task_fork 254 1 Skip
    set_work 0 (0)
    task_fork_long 254 2 Skip
    speech 254 "テキスト\x01#5C色\"\\x"
    no_op2 0102
    play_effect 00010203040506070809101112131415161718192021222324252627282930313233343536373839404142434445464748495051
    spline 0 254
    spline 1 1000 0 -2000
    spline 2 254 1500 2
    call_func 0 Other
    task_run 254 1 0 Main
Skip:
    new_scene 0x21019f 100 1 0
    op 0x55
    bytes 16 01 ff
    end
)");
    std::vector<uint8_t> file = Asm(text);
    RoundTrip(file, "all kinds");
    SScpHeader h;
    std::memcpy(&h, file.data(), sizeof h);
    EXPECT_EQ(h.wItemEventFunction, 0);
    EXPECT_EQ(h.adwScriptFile[2], 0x210009u);
    // The text names only subscript 2; a slot it leaves out reads as all ones.
    EXPECT_EQ(h.adwScriptFile[1], 0xFFFFFFFFu);
    // The text has one npc and one monster, and the monster is not counted here.
    EXPECT_EQ(h.wNpcCount, 1);
    EXPECT_EQ(h.wChipCount, 2);
    // The fork's length byte: the block runs from its command + 6 to Skip.
    const size_t code = h.wFunctionOffset + 2u * h.wFunctionCount;
    // Code starts after the function table of 2-byte entries. The search takes the first byte
    // 0x45, the code of task_fork, so nothing placed before that operation in the text may contain
    // this value.
    size_t fork = code;
    while (file[fork] != 0x45)
        ++fork;
    // Skip labels new_scene, whose operand 0x21019f starts with its low byte 9f. Matching 06 alone
    // would stop too early, since the play_effect data holds 06 followed by 07.
    size_t newScene = fork;
    while (file[newScene] != 0x06 || file[newScene + 1] != 0x9f)
        ++newScene;
    // The command byte and two 16-bit operands fill offsets 0 to 4, the length is at 5 and the
    // block starts at 6. The stored length is one less than the distance from there to Skip, hence
    // 7 and not 6.
    EXPECT_EQ(fork + file[fork + 5] + 7, newScene);
    // A function named in call_func and task_run assembles to its index.
    const uint8_t calls[] = {0x05, 0, 1, 0, 0x43, 254, 0, 1, 0, 0, 0};
    // Other is second in the functions list and becomes 1; Main becomes 0. The pattern matches
    // only if the two operations lie next to each other.
    EXPECT_NE(std::search(file.begin(), file.end(), std::begin(calls), std::end(calls)),
              file.end());
}

// Operations whose operands follow a leading mode are written by name: each form gives the
// bytes the engine reads, and the disassembler gives it back by name (the code after it too).
TEST(ScenarioAsm, ModeOperationsAreWrittenByName) {
    struct {
        const char* text;
        // Operation code first, then the operands, low byte first: 20000 is 0x4e20 and appears as
        // 20 4e 00 00. A quest_board list shorter than twelve ends with ff ff, the full twelve
        // have no end mark.
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"minimap 1", {0x16, 1}},
        {"minimap 2 20000 -25000 -25000 2097248",
         {0x16, 2, 0x20, 0x4e, 0, 0, 0x58, 0x9e, 0xff, 0xff, 0x58, 0x9e, 0xff, 0xff, 0x60, 0, 0x20, 0}},
        {"quest_set 101 1 5", {0x28, 101, 0, 1, 5, 0}},
        {"quest_set 101 3 7", {0x28, 101, 0, 3, 7}},
        {"quest_set 101 0", {0x28, 101, 0, 0}},
        {"quest_get 101 1 3", {0x29, 101, 0, 1, 3, 0}},
        {"quest_get 101 2 3", {0x29, 101, 0, 2, 3}},
        {"quest_board 100 101", {0x2a, 100, 0, 101, 0, 0xff, 0xff}},
        {"quest_board 1 2 3 4 5 6 7 8 9 10 11 12",
         {0x2a, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0, 9, 0, 10, 0, 11, 0, 12, 0}},
        {"orbment_slot 2 3", {0x37, 2, 3}},
        {"orbment_slot 2 127 4", {0x37, 2, 127, 4}},
        {"orbment_slot 2 130 1", {0x37, 2, 130, 1}},
        {"party_select 1 2 0 255 5 6", {0xc9, 1, 2, 0, 0, 255, 0, 5, 0, 6, 0, 0xff, 0xff}},
        {"party_select 0 0", {0xc9, 0, 0, 0xff, 0xff}},
        {"MenuOpen 0 1 100 200 1", {0xcc, 0, 1, 100, 0, 200, 0, 1}},
        {"MenuOpen 1 1 \"ab\"", {0xcc, 1, 1, 0x61, 0x62, 0}},
        {"MenuOpen 2 1", {0xcc, 2, 1}},
        {"cut_in 1", {0xd9, 1}},
        {"cut_in 0 \"ci01\"", {0xd9, 0, 'c', 'i', '0', '1', 0}},
    };
    for (const auto& c : cases) {
        // The set_work after the tested operation shows that the disassembler took the right
        // number of operand bytes; otherwise it would decode the next operation from the wrong
        // place.
        const std::string text = std::string("scenario\nfunctions F\nF:\n    ") + c.text +
                                 "\n    set_work 0 (1)\n    end\n";
        std::vector<uint8_t> file = Asm(text);
        const SScpHeader* h = reinterpret_cast<const SScpHeader*>(file.data());
        ASSERT_EQ(h->wFunctionCount, 1) << c.text;
        uint16_t at;
        // A table entry is the 2-byte position of a function in the file, and F begins with the
        // operation under test.
        std::memcpy(&at, file.data() + h->wFunctionOffset, 2);
        ASSERT_LE(at + c.bytes.size(), file.size()) << c.text;
        EXPECT_EQ(std::vector<uint8_t>(file.begin() + at, file.begin() + at + c.bytes.size()),
                  c.bytes)
            << c.text;
        std::string back, error;
        ASSERT_TRUE(DisassembleScenario(file, back, &error)) << error;
        // The name ends at the first space, so each case needs at least one operand: without a
        // space strchr returns null.
        const std::string name(c.text, std::strchr(c.text, ' ') - c.text);
        EXPECT_NE(back.find("    " + name), std::string::npos) << back;
        EXPECT_NE(back.find("set_work 0"), std::string::npos) << "the code after it\n" << back;
        RoundTrip(file, c.text);
    }
}

// The name table starts with its tag even in a file without people.
TEST(ScenarioAsm, TheNameTableIsTaggedWithoutPeople) {
    std::vector<uint8_t> file = Asm("scenario\nfunctions F\nF:\n    end\n");
    const SScpHeader* h = reinterpret_cast<const SScpHeader*>(file.data());
    ASSERT_LE(h->wNameOffset + sizeof SCP_NAME_TABLE_TAG, file.size());
    EXPECT_EQ(std::memcmp(file.data() + h->wNameOffset, SCP_NAME_TABLE_TAG,
                          sizeof SCP_NAME_TABLE_TAG),
              0);
}

// Damaged files: the disassembler refuses them or gives text that assembles to the same bytes.
TEST(ScenarioAsm, DamagedFilesRefuseOrComeBack) {
    std::vector<uint8_t> src;
    ASSERT_TRUE(
        ReadHostFile((std::string(KT4_SOURCE_DIR) + "/sample/scenario/village.scn").c_str(), src));
    const std::vector<uint8_t> good = Asm(std::string(src.begin(), src.end()));
    // A fixed seed damages the same bytes in each run, so a failing round can be repeated.
    uint32_t seed = 12345;
    auto next = [&]() { return seed = seed * 1103515245u + 12345u, seed >> 16; };
    int back = 0;
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> f = good;
        // The product comes to one SScpEntry, so damage and cuts begin one entry past the header
        // and leave the header's own bytes alone.
        const size_t code = sizeof(SScpHeader) + 2 * sizeof(SScpEntry) / 2;
        // The right side of the assignment is evaluated first since C++17, so the new value is
        // drawn before its position.
        for (int k = 0; k < 4; ++k)
            f[code + next() % (f.size() - code)] = uint8_t(next());
        // Every third round also cuts the file, to a length from code up to one byte less than the
        // whole.
        if (round % 3 == 0) f.resize(code + next() % (f.size() - code));
        std::string text, error;
        if (!DisassembleScenario(f, text, &error)) {
            // A refusal is a valid outcome, except when its message says that the text does not
            // assemble.
            EXPECT_EQ(error.find("does not assemble"), std::string::npos) << error << "\n" << text;
            continue;
        }
        std::vector<uint8_t> again;
        ASSERT_TRUE(AssembleScenario(text, again, &error)) << error << "\n" << text;
        ++back;
        size_t diff = 0;
        // Stops at the first difference or at the end of the shorter file, so the check below has
        // to compare both sizes as well.
        while (diff < f.size() && diff < again.size() && f[diff] == again[diff])
            ++diff;
        EXPECT_TRUE(diff == f.size() && again.size() == f.size())
            << "round " << round << ": first difference at " << diff << " of " << f.size() << "/"
            << again.size() << "\n"
            << text;
    }
    // Without this a disassembler that refused every file would pass; more than half of the 300
    // rounds must get as far as a text.
    EXPECT_GT(back, 150) << "most damaged files still have a text";
}

TEST(ScenarioAsm, ErrorsNameTheLine) {
    struct {
        const char* text;
        const char* want;
    } cases[] = {
        {"scenario\nfunctions F\nF:\n    jump Nowhere\n", "no label Nowhere"},
        {"scenario\n\n    no_such_op 1\n", "line 3"},
        {"scenario\nfunctions F\nF:\n    sleep\n", "operand missing"},
        {"scenario\nfunctions F\nF:\n    call_func 300 0\n", "out of range"},
        {"scenario\nnpc \"a\" init 0 Missing\n", "no function Missing"},
        {"scenario\nmodel \"0123456789abcdef\"\n", "model"},
        {"scenario\nfunctions F\nF:\n    party_select 0 2 1\n", "operand missing"},
        {"ent\narea min 1 2\n", "operand missing"},
        {"scenario\nfunctions F\nF:\n    quest_board 1 2 3 4 5 6 7 8 9 10 11 12 13\n", "at most 12"},
    };
    for (auto c : cases) {
        std::vector<uint8_t> out;
        std::string error;
        EXPECT_FALSE(AssembleScenario(c.text, out, &error)) << c.text;
        EXPECT_NE(error.find(c.want), std::string::npos) << error;
    }
}

TEST(ScenarioAsm, TheOperationTableMatchesTheEngine) {
    EXPECT_STREQ(ScenarioOpName(0x4d), "set_work");
    // Two 16-bit operands, then the length byte that EveryOperandKindComesBack reads at offset 5.
    EXPECT_STREQ(ScenarioOpLayout(0x45), "wwK");
    EXPECT_STREQ(ScenarioOpName(0xda), "system_message_close");
    EXPECT_EQ(ScenarioOpName(0xdb), nullptr);
}

} // namespace
