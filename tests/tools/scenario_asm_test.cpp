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

std::vector<uint8_t> Asm(const std::string& text) {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(AssembleScenario(text, out, &error)) << error;
    return out;
}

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
    EXPECT_EQ(h.adwScriptFile[1], 0xFFFFFFFFu);
    EXPECT_EQ(h.wNpcCount, 1);
    EXPECT_EQ(h.wChipCount, 2);
    // The fork's length byte: the block runs from its command + 6 to Skip.
    const size_t code = h.wFunctionOffset + 2u * h.wFunctionCount;
    size_t fork = code;
    while (file[fork] != 0x45)
        ++fork;
    size_t newScene = fork;
    while (file[newScene] != 0x06 || file[newScene + 1] != 0x9f)
        ++newScene;
    EXPECT_EQ(fork + file[fork + 5] + 7, newScene);
    // A function named in call_func and task_run assembles to its index.
    const uint8_t calls[] = {0x05, 0, 1, 0, 0x43, 254, 0, 1, 0, 0, 0};
    EXPECT_NE(std::search(file.begin(), file.end(), std::begin(calls), std::end(calls)),
              file.end());
}

// Damaged files: the disassembler refuses them or gives text that assembles to the same bytes.
TEST(ScenarioAsm, DamagedFilesRefuseOrComeBack) {
    std::vector<uint8_t> src;
    ASSERT_TRUE(
        ReadHostFile((std::string(KT4_SOURCE_DIR) + "/sample/scenario/village.scn").c_str(), src));
    const std::vector<uint8_t> good = Asm(std::string(src.begin(), src.end()));
    uint32_t seed = 12345;
    auto next = [&]() { return seed = seed * 1103515245u + 12345u, seed >> 16; };
    int back = 0;
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> f = good;
        const size_t code = sizeof(SScpHeader) + 2 * sizeof(SScpEntry) / 2;
        for (int k = 0; k < 4; ++k)
            f[code + next() % (f.size() - code)] = uint8_t(next());
        if (round % 3 == 0) f.resize(code + next() % (f.size() - code));
        std::string text, error;
        if (!DisassembleScenario(f, text, &error)) {
            EXPECT_EQ(error.find("does not assemble"), std::string::npos) << error << "\n" << text;
            continue;
        }
        std::vector<uint8_t> again;
        ASSERT_TRUE(AssembleScenario(text, again, &error)) << error << "\n" << text;
        ++back;
        size_t diff = 0;
        while (diff < f.size() && diff < again.size() && f[diff] == again[diff])
            ++diff;
        EXPECT_TRUE(diff == f.size() && again.size() == f.size())
            << "round " << round << ": first difference at " << diff << " of " << f.size() << "/"
            << again.size() << "\n"
            << text;
    }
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
        {"scenario\nfunctions F\nF:\n    minimap 0\n", "bytes"},
        {"ent\narea min 1 2\n", "operand missing"},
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
    EXPECT_STREQ(ScenarioOpLayout(0x45), "wwK");
    EXPECT_STREQ(ScenarioOpName(0xda), "system_message_close");
    EXPECT_EQ(ScenarioOpName(0xdb), nullptr);
}

} // namespace
