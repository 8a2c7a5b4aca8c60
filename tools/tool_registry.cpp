/*
 * Holds the registered commands and sample steps in function-local statics, built on first use, so
 * registrars in other source files may run in any static-initialisation order.
 */
#include "tools/tool_command.h"

static std::vector<ToolCommand>& CommandTable() {
    static std::vector<ToolCommand> t;
    return t;
}
static std::vector<SampleStep>& StepTable() {
    static std::vector<SampleStep> t;
    return t;
}
void RegisterToolCommand(const ToolCommand& cmd) {
    CommandTable().push_back(cmd);
}
void RegisterSampleStep(const SampleStep& step) {
    StepTable().push_back(step);
}
const std::vector<ToolCommand>& ToolCommands() {
    return CommandTable();
}
const std::vector<SampleStep>& SampleSteps() {
    return StepTable();
}
