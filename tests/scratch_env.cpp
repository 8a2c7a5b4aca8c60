// Every test program works in a scratch folder of its own: TMPDIR and XDG_RUNTIME_DIR (where
// named mutexes keep their lock files) point into it for the run and what it starts, and the
// folder goes with all it holds when the program ends.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

struct ScratchFolder {
    std::string dir;
    pid_t owner = getpid();
    ScratchFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/kt4_test_XXXXXX";
        if (!mkdtemp(tmpl.data())) return;
        dir = tmpl;
        setenv("TMPDIR", dir.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    }
    ~ScratchFolder() {
        if (dir.empty() || getpid() != owner) return; // not in a forked child
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};
ScratchFolder s_scratch;

} // namespace
