// kt4tool: writers for the game's data formats and the sample data set.
#include "tools/tool_command.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

// The exit status follows the stream: 0 when help was asked for on stdout, 2 when the text goes to
// stderr after a wrong call. Callers can return the result as it is.
static int Usage(FILE* out) {
    std::fprintf(out, "usage: kt4tool <command> [args]\n"
                      "  sample <source dir> <output dir>   build the sample data set\n");
    std::vector<ToolCommand> cmds = ToolCommands();
    std::sort(cmds.begin(), cmds.end(), [](const ToolCommand& a, const ToolCommand& b) {
        return std::strcmp(a.name, b.name) < 0;
    });
    for (const ToolCommand& c : cmds)
        std::fprintf(out, "  %s %s\n", c.name, c.usage);
    std::fprintf(out, "  --help                             this text\n");
    return out == stdout ? 0 : 2;
}

static int RunSample(int argc, char** argv) {
    // argv is still the whole command line here, so four entries are the program, "sample" and the
    // two folders.
    if (argc != 4) return Usage(stderr);
    SampleContext ctx{argv[2], argv[3]};
    std::error_code ec;
    std::filesystem::create_directories(ctx.outDir, ec);
    if (ec) {
        std::fprintf(stderr, "kt4tool: cannot create %s: %s\n", ctx.outDir.c_str(),
                     ec.message().c_str());
        return 1;
    }
    std::vector<SampleStep> steps = SampleSteps();
    // Steps with equal order, such as the two at 40, keep the sequence SampleSteps() gave them; a
    // plain sort could swap them.
    std::stable_sort(steps.begin(), steps.end(),
                     [](const SampleStep& a, const SampleStep& b) { return a.order < b.order; });
    for (const SampleStep& s : steps) {
        if (!s.run(ctx)) {
            std::fprintf(stderr, "kt4tool: sample step %s failed\n", s.name);
            return 1;
        }
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 2) return Usage(stderr);
    if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) return Usage(stdout);
    if (!std::strcmp(argv[1], "sample")) return RunSample(argc, argv);
    // The command gets argv moved on by one, so its own name is argv[0] and its first argument
    // argv[1]. The built-in names are tested first and win over a registered command of the same
    // name.
    for (const ToolCommand& c : ToolCommands())
        if (!std::strcmp(argv[1], c.name)) return c.run(argc - 1, argv + 1);
    std::fprintf(stderr, "kt4tool: unknown command %s\n", argv[1]);
    return Usage(stderr);
}
