// Input script text of any content: the parser, then every event it took through the recorder's
// line format and back, which must give the same event (a wait or a "move to" line, which the
// recorder never writes, keeps its text instead).
// fuzz-max-len: 4096
#include "platform/input_script.h"
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > INPUT_SCRIPT_MAX_FILE) return 0;
    static SInputScript script, again;
    char error[64];
    ParseInputScript(reinterpret_cast<const char*>(data), size, &script, error, sizeof error);
    if (script.count < 0 || script.count > INPUT_SCRIPT_MAX_EVENTS) abort();
    for (int i = 0; i < script.count; ++i) {
        const SInputScriptEvent& ev = script.events[i];
        if (ev.kind == ISK_WAIT || ev.kind == ISK_MOVE_TO) { // not recorded: the text is held
            if (ev.code < 0 || ev.code >= script.markCount ||
                !std::memchr(script.marks[ev.code], 0, INPUT_SCRIPT_MARK_SIZE) ||
                !script.marks[ev.code][0])
                abort();
            continue;
        }
        char line[256];
        FormatInputScriptEvent(ev, line, sizeof line);
        if (!ParseInputScript(line, std::strlen(line), &again, error, sizeof error) ||
            again.count != 1)
            abort();
        const SInputScriptEvent& back = again.events[0];
        if (back.time != ev.time || back.kind != ev.kind || back.down != ev.down ||
            back.code != ev.code || back.x != ev.x || back.y != ev.y)
            abort();
    }
    return 0;
}
