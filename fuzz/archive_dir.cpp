// Archive directories and members: LoadArchiveDir, FindDataName and the loaders on a damaged
// pair never read or write out of bounds.
// fuzz-max-len: 4096
#include "core/archive.h"
#include "scratch.h"
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
std::string s_dir, s_game;
std::vector<BYTE> s_lib(LIB_HEADER_AREA_SIZE), s_temp(LIB_TEMP_BUFF_SIZE);

void Put(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Every input is written as a pair of files.
    s_dir = MakeFuzzScratch("archive");
    s_game = s_dir + "/";
    for (char& c : s_game)
        if (c == '/') c = '\\';
    SetArchiveWorkAreas(s_lib.data(), s_temp.data(), LIB_TEMP_BUFF_SIZE);
    SetArchiveFolder(s_game.c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Bytes 0-1: length of the DIR part; then the DIR file, then the DAT file.
    if (size < 2) return 0;
    size_t dirLen = data[0] | data[1] << 8;
    if (dirLen > size - 2) dirLen = size - 2;
    Put(s_dir + "/KT4_DT05.DIR", data + 2, dirLen);
    Put(s_dir + "/KT4_DT05.DAT", data + 2 + dirLen, size - 2 - dirLen);
    SetArchiveFolder(s_game.c_str()); // forgets the directory stamps: the files are new
    LoadArchiveDir(5);
    if (g_LibDir[5].count > LIB_MAX_ENTRY) std::abort();
    static std::vector<BYTE> out(0x10000);
    for (int i = 0; i < 4; ++i) {
        DWORD n = LoadDataBZ(out.data(), MakeFileId(5, i), static_cast<DWORD>(out.size()));
        if (n > out.size()) std::abort();
    }
    FindDataName(5, "T_NAME._DT");
    LoadDataNameBZ(out.data(), 5, "a.b", static_cast<DWORD>(out.size()));
    BYTE* cur = out.data();
    LoadDataBZnext(&cur, MakeFileId(5, 0), out.data() + out.size());
    if (cur > out.data() + out.size()) std::abort();
    return 0;
}
