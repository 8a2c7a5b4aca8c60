// kt4tool's command table. Each tool file registers its commands and its part of the sample
// data set with static registrars, so adding a writer never touches the dispatcher.
#pragma once
#include <string>
#include <vector>

struct ToolCommand {
    const char* name;
    const char* usage;                 // one line: "<args>   what it does"
    int (*run)(int argc, char** argv); // argv[0] is the command name
};

// Context of one sample-set build: text sources in, game folder out.
struct SampleContext {
    std::string sourceDir; // sample/
    std::string outDir;    // the game folder to write (archives, BGM, movies)
};
struct SampleStep {
    const char* name;
    int order; // steps run in ascending order
    bool (*run)(const SampleContext& ctx);
};

void RegisterToolCommand(const ToolCommand& cmd);
void RegisterSampleStep(const SampleStep& step);
const std::vector<ToolCommand>& ToolCommands();
const std::vector<SampleStep>& SampleSteps();

struct ToolCommandRegistrar {
    explicit ToolCommandRegistrar(const ToolCommand& c) { RegisterToolCommand(c); }
};
struct SampleStepRegistrar {
    explicit SampleStepRegistrar(const SampleStep& s) { RegisterSampleStep(s); }
};
#define KT4TOOL_CAT2(a, b) a##b
#define KT4TOOL_CAT(a, b) KT4TOOL_CAT2(a, b)
#define KT4TOOL_COMMAND(name, usage, fn)                                                           \
    static ToolCommandRegistrar KT4TOOL_CAT(s_toolCmd, __LINE__)(ToolCommand{name, usage, fn})
#define KT4TOOL_SAMPLE_STEP(name, order, fn)                                                       \
    static SampleStepRegistrar KT4TOOL_CAT(s_sampleStep, __LINE__)(SampleStep{name, order, fn})
