/*
 * Tests each archive pair against the directory table in memory, and keeps the first member
 * failure as text until it is asked for. CheckArchivePairs compares file sizes with what g_LibDir
 * says the data file must hold, so LoadArchiveDirs has to run first; without it every complete
 * pair is reported as damaged. The failure record is separate: WatchMemberFailures arms it,
 * NoteMemberFailure fills it once, and TakeMemberFailure hands it out and clears it. These three
 * share the file-level flags and text.
 */
#include "core/archive_check.h"
#include "core/debug_log.h"
#include <cstdio>
#include <cstring>

namespace {
bool s_bWatching = false;
bool s_bFailed = false;
char s_szFailure[256];

// "T_NAME  ._DT" as stored: the blanks of the padding dropped.
void TrimEntryName(const char* stored, char* out) {
    int n = 0;
    for (int i = 0; i < 12 && stored[i]; ++i)
        if (stored[i] != ' ') out[n++] = stored[i];
    out[n] = 0;
}
} // namespace

bool CheckArchivePairs(const char* folder, char* problem, size_t size, int* missing) {
    if (problem && size) problem[0] = 0;
    int absent = 0;
    bool ok = true;
    char text[256];
    // Only the first problem reaches the caller. The loop goes on after it so that the count of
    // absent pairs is complete.
    auto fail = [&]() {
        if (ok && problem && size) std::snprintf(problem, size, "%s", text);
        ok = false;
    };
    for (int a = 0; a < LIB_ARCHIVE_COUNT; ++a) {
        char dir[MAX_PATH], dat[MAX_PATH];
        std::snprintf(dir, sizeof dir, "%sKT4_DT%02x.DIR", folder, a);
        std::snprintf(dat, sizeof dat, "%sKT4_DT%02x.DAT", folder, a);
        uint64_t dirSize = 0, datSize = 0;
        FILETIME t;
        bool hasDir = GetGameFileInfo(dir, &dirSize, &t);
        bool hasDat = GetGameFileInfo(dat, &datSize, &t);
        if (!hasDir || !hasDat) {
            if (!hasDir && !hasDat) ++absent;
            std::snprintf(text, sizeof text, "KT4_DT%02x.%s is missing", a,
                          !hasDir && !hasDat ? "DIR (and .DAT)"
                          : !hasDir          ? "DIR"
                                             : "DAT");
            fail();
            continue;
        }
        const SLibDir& d = g_LibDir[a];
        if (!d.entries) {
            std::snprintf(text, sizeof text,
                          "KT4_DT%02x.DIR is damaged: it is no archive directory, or shorter "
                          "than its entries",
                          a);
            fail();
            continue;
        }
        // Finds the furthest end of any non-empty member, in 64 bits so that offset + size cannot
        // wrap. A member of 50 bytes at offset 100 needs 150 bytes; an archive without members
        // still needs its 16-byte header.
        uint64_t need = sizeof(SLibFileHeader);
        for (DWORD i = 0; i < d.count; ++i) {
            uint64_t end = (uint64_t)d.entries[i].offset + d.entries[i].size;
            if (d.entries[i].size && end > need) need = end;
        }
        if (datSize < need) {
            std::snprintf(text, sizeof text,
                          "KT4_DT%02x.DAT is damaged: it has %llu bytes, its directory needs %llu",
                          a, (unsigned long long)datSize, (unsigned long long)need);
            fail();
            continue;
        }
        SLibFileHeader h{};
        if (!ReadArchiveData(&h, a, 0, sizeof h) || std::memcmp(h.magic, LIB_DAT_MAGIC, 8)) {
            std::snprintf(text, sizeof text,
                          "KT4_DT%02x.DAT is damaged: it is no archive data file", a);
            fail();
        }
    }
    if (missing) *missing = absent;
    if (!ok) DebugLogPrintf("CheckArchivePairs: %s\n", problem ? problem : "");
    return ok;
}

void WatchMemberFailures(bool on) {
    s_bWatching = on;
    // Switching the watch off also drops a failure that was not taken yet, so TakeMemberFailure
    // has to be called before that.
    s_bFailed = false;
}

void NoteMemberFailure(FILE_ID id, const char* name, const char* why) {
    if (!s_bWatching || s_bFailed) return;
    int a = FileIdArchive(id), i = FileIdIndex(id);
    char member[16] = "";
    if (name) {
        std::snprintf(member, sizeof member, "%s", name);
    } else if (a < LIB_ARCHIVE_COUNT && g_LibDir[a].entries && (DWORD)i < g_LibDir[a].count) {
        TrimEntryName(g_LibDir[a].entries[i].name, member);
    }
    // A search by name through all archives has no archive number: MakeFileId(-1, 0) comes back
    // from FileIdArchive as 65535, so the text names only the member.
    if (a >= LIB_ARCHIVE_COUNT)
        std::snprintf(s_szFailure, sizeof s_szFailure, "member %s (any archive): %s", member, why);
    else if (member[0])
        std::snprintf(s_szFailure, sizeof s_szFailure, "KT4_DT%02x.DAT, member %s: %s", a, member,
                      why);
    else
        std::snprintf(s_szFailure, sizeof s_szFailure, "KT4_DT%02x.DAT, entry %d: %s", a, i, why);
    s_bFailed = true;
}

bool TakeMemberFailure(char* out, size_t size) {
    if (!s_bFailed) return false;
    if (out && size) std::snprintf(out, size, "%s", s_szFailure);
    s_bFailed = false;
    return true;
}
