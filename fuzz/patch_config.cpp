// The update installer's install-folder setting: any text is either refused or gives an
// absolute folder without control characters, read in place and from a file.
// fuzz-max-len: 70000
#include "patch/patch_config.h"
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Set once at start-up and rewritten for every input; FindInstallFolder is given no path, so the
// folder reaches it through XDG_CONFIG_HOME.
static std::string s_file;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A writable array, because mkdtemp replaces the X's in place.
    char tmpl[] = "/tmp/kt4_fuzz_usrloc_XXXXXX";
    if (!mkdtemp(tmpl)) abort();
    setenv("XDG_CONFIG_HOME", tmpl, 1);
    std::string dir = std::string(tmpl) + "/Quorel";
    if (mkdir(dir.c_str(), 0700) != 0) abort();
    s_file = dir + "/Usrloc.ini";
    return 0;
}

static void Check(bool ok, const std::string& folder) {
    if (!ok) return;
    if (folder.empty() || folder[0] != '/' || folder.size() > INSTALL_PATH_MAX) abort();
    // Unsigned, since a byte such as 0xC3 would be negative in a signed char and pass for one
    // below 0x20.
    for (unsigned char c : folder)
        if (c < 0x20 || c == 0x7F) abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string folder;
    // Check takes the folder by reference, so it sees what the parser stored.
    Check(ParseInstallConfig(reinterpret_cast<const char*>(data), size, &folder), folder);
    {
        // The block's end closes the stream, so the text is flushed before FindInstallFolder reads
        // it.
        std::ofstream f(s_file, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data), (std::streamsize)size);
    }
    std::string fromFile;
    bool ok = FindInstallFolder(&fromFile);
    Check(ok, fromFile);
    // Text over the size limit is left out of the comparison of the two verdicts.
    if (size <= INSTALL_CONFIG_MAX_SIZE &&
        ok != ParseInstallConfig((const char*)data, size, &folder))
        abort();
    return 0;
}
