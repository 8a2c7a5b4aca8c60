// A scratch folder of the target's own under $TMPDIR (or /tmp), removed with all it holds when
// the run ends.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>

inline std::string MakeFuzzScratch(const char* tag) {
    static std::string s_dir;
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/kt4_fuzz_" + tag + "_XXXXXX";
    if (!mkdtemp(tmpl.data())) std::abort();
    s_dir = tmpl;
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(s_dir, ec);
    });
    return s_dir;
}
