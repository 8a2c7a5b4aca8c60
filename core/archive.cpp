/*
 * Loads members of numbered archives, each a DIR file of entries and a DAT file of data, and wraps
 * plain file access and a small member cache. A load first refreshes the archive's directory if
 * its file changed, finds the entry by index or by name, reads the stored bytes and, for packed
 * members, unpacks them from the shared temporary buffer to the caller's. SetArchiveWorkAreas and
 * SetArchiveFolder must come first; until then there is no place for directories. The work areas
 * belong to the caller, and the state here is static and has no lock, so loads must not overlap.
 */
#include "core/archive.h"
#include "core/archive_check.h"
#include "core/common.h"
#include "core/debug_log.h"
#include "core/system.h"
#include "core/unpack.h"
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

// entries points into the caller's header area. ForgetDir sets count to 0 but leaves entries, so
// an index has to be checked against count as well as entries against null.
SLibDir g_LibDir[LIB_ARCHIVE_COUNT];
BYTE g_bLibDirLoaded = 0;

namespace {

// Both areas are borrowed. Each packed load overwrites the temporary buffer, so nothing in it
// lasts past the next one.
BYTE* s_pLibHeader = nullptr;
BYTE* s_pTempBuff = nullptr;
DWORD s_dwTempSize = 0;
char s_szExeDir[MAX_PATH] = "";
char s_szDataDir[MAX_PATH] = "";
SFileHooks s_hooks = {};

// What the directory slot holds, so an unchanged DIR file is not read again. A missing DIR file
// is looked for again only when the folder changed (a file made, renamed or removed in it).
struct SDirStamp {
    // Not valid: nothing is known and the disk is asked. Valid and missing: write is the folder's
    // time. Valid and not missing: size and write describe the DIR file last read or refused.
    bool valid;
    bool missing;
    uint64_t size;
    FILETIME write; // the DIR file's, or the folder's when missing
};
SDirStamp s_stamp[LIB_ARCHIVE_COUNT];

// Each directory's names as FindDataName compares them (13 bytes, upper case), sorted by name
// and then index, so the first entry of a repeated name is found first.
struct SNameKey {
    char name[13];
    DWORD index;
};
std::vector<SNameKey> s_names[LIB_ARCHIVE_COUNT];

// Folds plain ASCII letters byte by byte, whatever the locale. The index and the searched key go
// through the same folding, so they compare equal.
unsigned char FoldName(unsigned char c) {
    return c >= 'a' && c <= 'z' ? c - 32 : c;
}

bool NameLess(const SNameKey& a, const SNameKey& b) {
    const int c = std::memcmp(a.name, b.name, sizeof a.name);
    return c < 0 || (c == 0 && a.index < b.index);
}

// Must follow a change of the archive's entries, since FindKey searches this sorted copy and not
// the table itself.
void IndexNames(int archive) {
    std::vector<SNameKey>& v = s_names[archive];
    v.clear();
    const SLibDir& dir = g_LibDir[archive];
    if (!dir.entries) return;
    v.resize(dir.count);
    for (DWORD i = 0; i < dir.count; ++i) {
        const char* n = dir.entries[i].name;
        for (int k = 0; k < 13; ++k)
            v[i].name[k] = static_cast<char>(FoldName(static_cast<unsigned char>(n[k])));
        v[i].index = i;
    }
    std::sort(v.begin(), v.end(), NameLess);
}

void WaitMs(DWORD ms) {
    if (s_hooks.sleep)
        s_hooks.sleep(ms);
    else {
        // <chrono> does not build with the CP932 execution character set (its "µs" suffix).
        timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
        // An interrupted nanosleep leaves the remaining time in ts, so the loop sleeps the rest
        // and not the full time again.
        while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
        }
    }
}

// Archive 0x20 with DIR gives the folder followed by KT4_DT20.DIR. A path that does not fit is
// emptied, so no cut-off name can be opened.
bool ArchivePath(char* out, size_t size, int archive, const char* ext) {
    int n = std::snprintf(out, size, "%sKT4_DT%02x.%s", s_szExeDir, archive, ext);
    if (n < 0 || static_cast<size_t>(n) >= size) {
        out[0] = '\0';
        return false;
    }
    return true;
}

// Opens the file anew for each read; CFile's destructor closes it on every way out. A short read
// counts as failure, though out may then hold part of the data.
bool ReadArchiveFile(void* out, int archive, const char* ext, DWORD offset, DWORD bytes) {
    char path[MAX_PATH];
    if (archive < 0 || archive >= LIB_ARCHIVE_COUNT ||
        !ArchivePath(path, sizeof(path), archive, ext))
        return false;
    CFile f;
    if (!f.Open(path)) return false;
    if (!f.Seek(offset)) return false;
    DWORD got = f.Read(out, bytes);
    if (got != bytes) {
        DebugLogPrintf("[KT4_DT%02x.%s] read %u of %u bytes at %u: file too short\n", archive, ext,
                       got, bytes, offset);
        return false;
    }
    return true;
}

void ForgetDir(int archive) {
    g_LibDir[archive].count = 0;
    s_stamp[archive].valid = false;
    s_names[archive].clear();
}

// The folder's time for the missing-directory test; one look serves a whole search. A folder
// changed in the last two seconds gives none: file times are coarser than the clock, so a file
// made just after the look could leave that time as it was.
bool FolderTime(FILETIME* out) {
    if (!GetGameFolderTime(s_szExeDir, out)) return false;
    // File times count 100 ns units, so 2 * 10000000 is two seconds. now has whole seconds: at 100
    // s, a folder time of 98 s is refused and 97.9 s is accepted. A time in the future is refused
    // too.
    const FILETIME now = UnixTimeToFileTime(static_cast<int64_t>(std::time(nullptr)));
    const uint64_t t = (uint64_t)out->dwHighDateTime << 32 | out->dwLowDateTime;
    const uint64_t n = (uint64_t)now.dwHighDateTime << 32 | now.dwLowDateTime;
    return n > t + 2 * 10000000ull;
}

void RefreshDir(int archive, const FILETIME* folder);

const char* EntryName(FILE_ID id, char* buf) {
    int a = FileIdArchive(id), i = FileIdIndex(id);
    buf[0] = '\0';
    if (a < LIB_ARCHIVE_COUNT && g_LibDir[a].entries && static_cast<DWORD>(i) < g_LibDir[a].count) {
        std::memcpy(buf, g_LibDir[a].entries[i].name, 12);
        buf[12] = '\0';
    }
    return buf;
}

// A quick test on the first two bytes, read low byte first: 10 02 is 0x0210 = 528, accepted when
// at least 528 bytes are stored. A failed load arrives as n = 0 and is turned away before data is
// touched.
bool IsPacked(const BYTE* data, DWORD n) {
    if (n < 2) return false;
    DWORD first = data[0] | data[1] << 8;
    return first != 0 && first <= n;
}

// Unpacks n stored bytes from the temporary buffer: the size, or -1 (logged) on failure.
int UnpackMember(void* out, DWORD n, DWORD limit, FILE_ID id, const char* who) {
    DWORD cap = limit ? limit : LOADBZ_DEFAULT_LIMIT;
    BYTE* d = static_cast<BYTE*>(out);
    // The output never runs into the packed bytes it is decoded from (the temporary buffer lies
    // inside the general load buffer).
    uintptr_t o = reinterpret_cast<uintptr_t>(d), t = reinterpret_cast<uintptr_t>(s_pTempBuff);
    if (o >= t && o < t + n) {
        DebugLogPrintf("%s( %x ): output inside the packed data: refused\n", who, id);
        return -1;
    }
    // Output that starts below the temporary buffer may grow up to it: 4,096 bytes before it, a
    // limit of 8,192 becomes 4,096.
    if (o < t && t - o < cap) cap = static_cast<DWORD>(t - o);
    const BYTE* s = s_pTempBuff;
    int r = UnpackBZ(&d, &s, n, cap);
    if (r >= 0) return r;
    // Measures the size without output to tell the two failures apart: a valid stream that is
    // larger than cap, or data that is damaged.
    int size = UnpackBZSize(s_pTempBuff, n);
    if (size >= 0) {
        if (!std::strcmp(who, "LoadDataNameBZ"))
            DebugTrace("LoadDataNameBZ:BufferSize[%d] UnpackSize[%d] \n多分メモリ壊しました。", cap,
                       size);
        else
            DebugTrace("%s( %x ):BufferSize[%d] UnpackSize[%d] \n多分メモリ壊しました。", who, id,
                       cap, size);
        DebugLogPrintf("%s( %x ): BufferSize[%u] UnpackSize[%d]: refused\n", who, id, cap, size);
    } else {
        DebugLogPrintf("%s( %x ): damaged packed data refused\n", who, id);
    }
    return -1;
}

void NotPacked(FILE_ID id, const char* who) {
    char name[13];
    DebugTrace("%s : [kt4_dt%02x.dat] [%s] がエラーです。", who, FileIdArchive(id),
               EntryName(id, name));
    DebugLogPrintf("%s Error: not BZ DATA?\n", who);
    DebugTrace("%s Error: not BZ DATA?\n", who);
}

} // namespace

// --- Set-up ---

void SetArchiveWorkAreas(BYTE* libHeader, BYTE* tempBuff, DWORD tempSize) {
    // The old directories are forgotten because their entries point into the previous header area.
    // With a null header RefreshDir does nothing, which is how ReleaseArchives shuts loading down.
    s_pLibHeader = libHeader;
    s_pTempBuff = tempBuff;
    s_dwTempSize = tempBuff ? tempSize : 0;
    for (int a = 0; a < LIB_ARCHIVE_COUNT; ++a) {
        g_LibDir[a] = SLibDir{0, nullptr};
        s_stamp[a].valid = false;
        s_names[a].clear();
    }
    g_bLibDirLoaded = 0;
}

static void CopyFolder(char* dst, const char* src) {
    dst[0] = '\0';
    if (!src) return;
    size_t n = std::strlen(src);
    // A name that is too long leaves the folder empty; cutting it would point at some other
    // folder.
    if (n >= MAX_PATH) {
        DebugLogPrintf("folder name too long (%zu bytes): ignored\n", n);
        return;
    }
    std::memcpy(dst, src, n + 1);
}

void SetArchiveFolder(const char* exeDir) {
    CopyFolder(s_szExeDir, exeDir);
    // The new folder's DIR file could match the old one in size and time, so the stamps are
    // dropped and the next use reads it.
    for (SDirStamp& s : s_stamp)
        s.valid = false;
}

void SetLooseDataFolder(const char* dataDir) {
    CopyFolder(s_szDataDir, dataDir);
}

void ReleaseArchives() {
    SetArchiveWorkAreas(nullptr, nullptr, 0);
    s_szExeDir[0] = '\0';
    s_szDataDir[0] = '\0';
    s_hooks = SFileHooks{};
}

void SetFileHooks(const SFileHooks& hooks) {
    s_hooks = hooks;
}

// --- The directory table ---

bool ReadArchiveData(void* out, int archive, DWORD offset, DWORD bytes) {
    MessagePump();
    return ReadArchiveFile(out, archive, "DAT", offset, bytes);
}

bool ReadArchiveDir(void* out, int archive, DWORD offset, DWORD bytes) {
    return ReadArchiveFile(out, archive, "DIR", offset, bytes);
}

void LoadArchiveDir(int archive) {
    RefreshDir(archive, nullptr);
}

namespace {
// LoadArchiveDir with the folder's time already looked up (null: looked up when needed).
void RefreshDir(int archive, const FILETIME* folder) {
    if (archive < 0 || archive >= LIB_ARCHIVE_COUNT || !s_pLibHeader) return;
    SDirStamp& st = s_stamp[archive];
    FILETIME now{};
    if (st.valid && st.missing) {
        // When no usable folder time is at hand, folder stays null and the file is looked for
        // again.
        if (!folder && FolderTime(&now)) folder = &now;
        if (folder && CompareFileTime(folder, &st.write) == 0) return; // still missing
        st.valid = false;
    }
    char path[MAX_PATH];
    if (!ArchivePath(path, sizeof(path), archive, "DIR")) return;
    // An unchanged directory file is not read again: its size and time stamp are compared first.
    uint64_t fileSize = 0;
    FILETIME write{};
    if (!GetGameFileInfo(path, &fileSize, &write)) {
        // Missing: what was read before stays; the folder's time says when to look again.
        if (!folder && FolderTime(&now)) folder = &now;
        // Only an archive without a valid stamp is marked missing. One read earlier keeps its
        // stamp and entries, so its file coming back unchanged needs no new read.
        if (folder && !st.valid) st = SDirStamp{true, true, 0, *folder};
        return;
    }
    if (st.valid && !st.missing && st.size == fileSize && CompareFileTime(&st.write, &write) == 0)
        return;
    CFile f;
    if (!f.Open(path)) return;
    // Size and time are taken again from the open file, because it may have been replaced since
    // the check; the stamp then describes the bytes that are read.
    DWORD high = 0;
    DWORD low = GetFileSize(f.m_hFile, &high);
    fileSize = (static_cast<uint64_t>(high) << 32) | low;
    GetFileTime(f.m_hFile, nullptr, nullptr, &write);

    // From here the old entries are gone, so a refusal below leaves the archive empty rather than
    // with a half-overwritten slot.
    ForgetDir(archive);
    // This version of the file is read (or refused, and logged) once.
    st = SDirStamp{true, false, fileSize, write};
    SLibFileHeader h;
    if (f.Read(&h, sizeof(h)) != sizeof(h) || std::memcmp(h.magic, LIB_DIR_MAGIC, 8) != 0) {
        DebugLogPrintf("[KT4_DT%02x.DIR] is no archive directory: refused\n", archive);
        return;
    }
    DWORD count = h.count;
    if (count > LIB_MAX_ENTRY) {
        DebugTrace("Entry数が大きすぎます : [%d] がエラーです。", archive);
        DebugLogPrintf("[KT4_DT%02x.DIR] holds %u entries: only the first %u are used\n", archive,
                       count, LIB_MAX_ENTRY);
        count = LIB_MAX_ENTRY;
    }
    // Checked before the read, so a short file does not overwrite the slot with part of a
    // directory.
    if (fileSize < sizeof(h) + static_cast<uint64_t>(count) * sizeof(SLibDirEntry)) {
        DebugLogPrintf("[KT4_DT%02x.DIR] is shorter than its %u entries: refused\n", archive,
                       count);
        return;
    }
    SLibDirEntry* slot =
        reinterpret_cast<SLibDirEntry*>(s_pLibHeader + archive * LIB_DIR_SLOT_SIZE);
    DWORD bytes = count * static_cast<DWORD>(sizeof(SLibDirEntry));
    if (f.Read(slot, bytes) != bytes) {
        DebugLogPrintf("[KT4_DT%02x.DIR] cannot be read: refused\n", archive);
        return;
    }
    g_LibDir[archive].entries = slot;
    g_LibDir[archive].count = count;
    IndexNames(archive);
}
} // namespace

void LoadArchiveDirs() {
    FILETIME folder{};
    const bool haveFolder = FolderTime(&folder);
    for (int a = 0; a < LIB_ARCHIVE_COUNT; ++a) {
        g_LibDir[a] = SLibDir{0, nullptr};
        s_stamp[a].valid = false;
        s_names[a].clear();
        RefreshDir(a, haveFolder ? &folder : nullptr);
    }
    g_bLibDirLoaded = 1;
}

// --- Members ---

DWORD LoadDataRaw(void* out, FILE_ID id, DWORD limit) {
    int a = FileIdArchive(id), i = FileIdIndex(id);
    if (!out || a >= LIB_ARCHIVE_COUNT) return 0;
    // Checked at each load, so a DIR file replaced on disk is noticed; an unchanged one costs a
    // size and time query.
    LoadArchiveDir(a);
    if (!g_LibDir[a].entries || static_cast<DWORD>(i) >= g_LibDir[a].count) {
        NoteMemberFailure(id, nullptr, "not in the archive directory");
        return 0;
    }
    const SLibDirEntry& e = g_LibDir[a].entries[i];
    // An empty member returns 0 like a failure, but is not noted as one.
    if (e.size == 0) return 0;
    DWORD cap = limit ? limit : LIB_TEMP_BUFF_SIZE;
    if (s_pTempBuff && s_dwTempSize < cap) cap = s_dwTempSize;
    if (e.size > cap) {
        DebugLogPrintf("LoadDataRaw( %x ): stored size %u exceeds the buffer (%u): refused\n", id,
                       e.size, cap);
        NoteMemberFailure(id, nullptr, "larger than the load buffer");
        return 0;
    }
    if (!ReadArchiveData(out, a, e.offset, e.size)) {
        NoteMemberFailure(id, nullptr, "cannot be read (the data file is too short)");
        return 0;
    }
    return e.size;
}

DWORD LoadDataBZ(void* out, FILE_ID id, DWORD limit) {
    if (!s_pTempBuff || !out) {
        DebugLogPrintf("LoadDataBZ( %x ): no work area\n", id);
        return 0;
    }
    // The stored bytes go to the temporary buffer first, so a member must fit there packed, and
    // fit limit unpacked.
    DWORD n = LoadDataRaw(s_pTempBuff, id, s_dwTempSize);
    if (!IsPacked(s_pTempBuff, n)) {
        NotPacked(id, "LoadDataBZ");
        NoteMemberFailure(id, nullptr, "damaged (not packed data)");
        return 0;
    }
    int r = UnpackMember(out, n, limit, id, "LoadDataBZ");
    if (r < 0) NoteMemberFailure(id, nullptr, "damaged (its packed data does not unpack)");
    return r < 0 ? 0 : static_cast<DWORD>(r);
}

bool LoadDataBZnext(BYTE** cursor, FILE_ID id, const BYTE* end) {
    if (!cursor || !*cursor || !s_pTempBuff || (end && end <= *cursor)) {
        if (end && cursor && *cursor && end <= *cursor)
            DebugLogPrintf("LoadDataBZnext( %x ): no room left\n", id);
        return false;
    }
    DWORD n = LoadDataRaw(s_pTempBuff, id, s_dwTempSize);
    if (!IsPacked(s_pTempBuff, n)) {
        NotPacked(id, "LoadDataBZnext");
        NoteMemberFailure(id, nullptr, "damaged (not packed data)");
        return false;
    }
    // Room is end - *cursor: with 300 bytes left a member that unpacks to 400 is refused. A null
    // end means the default limit, so the caller has to know that much is free.
    size_t room = end ? static_cast<size_t>(end - *cursor) : LOADBZ_DEFAULT_LIMIT;
    if (room > LOADBZ_DEFAULT_LIMIT) room = LOADBZ_DEFAULT_LIMIT;
    int r = UnpackMember(*cursor, n, static_cast<DWORD>(room), id, "LoadDataBZnext");
    // The cursor moves on success alone, so a caller can go on with the next member at the same
    // place.
    if (r < 0) {
        NoteMemberFailure(id, nullptr, "damaged (its packed data does not unpack)");
        return false;
    }
    *cursor += r;
    return true;
}

namespace {
// The 13-byte key of a name: base blank-padded to 8, the extension (with its dot) over position
// 8, blank-padded, a zero; upper case. False when the base or the extension is too long.
bool NameKey(const char* name, SNameKey* key) {
    // m5._dt becomes M5, six blanks, ._DT and a zero, 13 bytes in all. A name without a dot gets a
    // lone dot and three blanks in place of the extension.
    const char* dot = std::strrchr(name, '.');
    size_t baseLen = dot ? static_cast<size_t>(dot - name) : std::strlen(name);
    size_t extLen = dot ? std::strlen(dot) : 0;
    if (baseLen > 8 || extLen > 4) return false;
    std::memset(key->name, ' ', 12);
    key->name[8] = '.';
    key->name[12] = '\0';
    std::memcpy(key->name, name, baseLen);
    if (extLen) std::memcpy(key->name + 8, dot, extLen);
    for (char& c : key->name)
        c = static_cast<char>(FoldName(static_cast<unsigned char>(c)));
    key->index = 0;
    return true;
}

int FindKey(int archive, const SNameKey& key, const FILETIME* folder) {
    RefreshDir(archive, folder);
    if (!g_LibDir[archive].entries) return -1;
    const std::vector<SNameKey>& v = s_names[archive];
    auto it = std::lower_bound(v.begin(), v.end(), key, NameLess); // index 0 sorts first
    // lower_bound gives the first key not below the wanted one, which may belong to another name,
    // so the name is compared again.
    if (it == v.end() || std::memcmp(it->name, key.name, sizeof key.name) != 0) return -1;
    return static_cast<int>(it->index);
}
} // namespace

int FindDataName(int archive, const char* name) {
    if (archive < 0 || archive >= LIB_ARCHIVE_COUNT || !name) return -1;
    SNameKey key;
    if (!NameKey(name, &key)) {
        LoadArchiveDir(archive);
        return -1;
    }
    return FindKey(archive, key, nullptr);
}

int LoadDataName(void* out, int archive, const char* name, DWORD limit) {
    if (!out || !name) return -1;
    int a = archive, idx = -1;
    if (archive == -1) {
        SNameKey key;
        FILETIME folder{};
        const bool haveFolder = FolderTime(&folder);
        // Archives are tried from 0 up and the first match wins; a is left at that archive for the
        // read below. A name that makes no key leaves idx at -1.
        if (NameKey(name, &key))
            for (a = 0; a < LIB_ARCHIVE_COUNT; ++a)
                if ((idx = FindKey(a, key, haveFolder ? &folder : nullptr)) >= 0) break;
    } else {
        idx = FindDataName(archive, name);
    }
    if (idx < 0) {
        DebugTrace("LoadDataName Error: file not found [%s]\n", name);
        NoteMemberFailure(archive < 0 ? FILE_ID(~0u) : MakeFileId(archive, 0), name,
                          "not in the archive directory");
        return -1;
    }
    const SLibDirEntry& e = g_LibDir[a].entries[idx];
    // Empty gives 0 here and a failure -1, a difference LoadDataRaw does not make.
    if (e.size == 0) {
        DebugTrace("LoadDataName : file size is 0 [%s]\n", name);
        return 0;
    }
    DWORD cap = limit ? limit : LIB_TEMP_BUFF_SIZE;
    // The size is returned as int, hence the second bound. limit must not exceed the room at out,
    // as no other check covers it.
    if (e.size > cap || e.size > 0x7FFFFFFFu) {
        DebugLogPrintf("LoadDataName [%s]: stored size %u exceeds the buffer (%u): refused\n", name,
                       e.size, cap);
        NoteMemberFailure(MakeFileId(a, idx), name, "larger than the load buffer");
        return -1;
    }
    if (!ReadArchiveData(out, a, e.offset, e.size)) {
        NoteMemberFailure(MakeFileId(a, idx), name, "cannot be read (the data file is too short)");
        return -1;
    }
    return static_cast<int>(e.size);
}

DWORD LoadDataNameBZ(void* out, int archive, const char* name, DWORD limit) {
    if (!s_pTempBuff || !out) {
        DebugLogPrintf("LoadDataNameBZ [%s]: no work area\n", name ? name : "");
        return 0;
    }
    int n = LoadDataName(s_pTempBuff, archive, name, s_dwTempSize);
    if (n <= 0) return 0;
    if (!IsPacked(s_pTempBuff, static_cast<DWORD>(n))) {
        DebugLogPrintf("LoadDataNameBZ [%s] Error: not BZ DATA?\n", name);
        NoteMemberFailure(archive < 0 ? FILE_ID(~0u) : MakeFileId(archive, 0), name,
                          "damaged (not packed data)");
        return 0;
    }
    int r = UnpackMember(out, static_cast<DWORD>(n), limit, 0, "LoadDataNameBZ");
    if (r < 0)
        NoteMemberFailure(archive < 0 ? FILE_ID(~0u) : MakeFileId(archive, 0), name,
                          "damaged (its packed data does not unpack)");
    return r < 0 ? 0 : static_cast<DWORD>(r);
}

// --- Plain files ---

int LoadFile(void* buf, const char* path, DWORD size) {
    CFile f;
    bool open = false;
    // Three tries, with a wait after the failed third too, so a missing file takes about 1.5 s to
    // report -1.
    for (int tryNo = 0; tryNo < 3 && !open; ++tryNo) {
        open = f.Open(path);
        if (!open) {
            MessagePump();
            WaitMs(500);
        }
    }
    if (!open) {
        DebugLogPrintf("[%s]- FileOpen ERROR!\n", path ? path : "");
        return -1;
    }
    DWORD fileSize = f.GetSize();
    // GetSize reports 0xFFFFFFFF for files of 4 GB and more, which the second test refuses
    // whatever size the caller gave. Too large returns 0, not -1.
    if (fileSize > size || fileSize > 0x7FFFFFFFu) {
        DebugTrace("LoadFile( %s ): サイズが大きすぎます。", path);
        return 0;
    }
    return static_cast<int>(f.Read(buf, fileSize));
}

int LoadLooseFile(void* buf, const char* name, DWORD size) {
    char path[MAX_PATH];
    if (!JoinGamePath(path, sizeof(path), s_szDataDir, name)) {
        DebugLogPrintf("[%s]- FileOpen ERROR! (refused name)\n", name ? name : "");
        return -1;
    }
    return LoadFile(buf, path, size);
}

int WriteFileData(const void* data, const char* path, DWORD size) {
    // Through a temporary file in the same folder: the file is replaced only when written whole.
    EWriteFileResult r = WRITE_FILE_NO_TEMP;
    for (int tryNo = 0; tryNo < 5; ++tryNo) {
        WriteGameFileAtomic(path, data, size, &r);
        // Failing to make the temporary file is the one result that is tried again, up to five
        // times 500 ms apart; a failed write ends the loop at once.
        if (r != WRITE_FILE_NO_TEMP) break;
        MessagePump();
        WaitMs(500);
    }
    if (r == WRITE_FILE_NO_TEMP) {
        DebugLogPrintf("[%s]- FileCreate ERROR!\n", path ? path : "");
        return -1;
    }
    if (r != WRITE_FILE_OK) {
        DebugLogPrintf("[%s]- FileWrite ERROR!\n", path ? path : "");
        return 0;
    }
    return static_cast<int>(size);
}

bool DeleteFileData(const char* path) {
    if (CFile::Delete(path)) return true;
    DebugLogPrintf("[%s]- FileDelete ERROR!\n", path ? path : "");
    return false;
}

int64_t GetFileModifiedTime(const char* path) {
    return GetGameFileMTime(path);
}

// Has no bound of its own: the caller must know that this many bytes are left at the cursor.
void ReadMemStream(void* out, const BYTE** cursor, DWORD bytes) {
    std::memcpy(out, *cursor, bytes);
    *cursor += bytes;
}

// Joins without adding a separator, so folder must end in one. On failure out is left empty, given
// that it has room at all.
bool JoinGamePath(char* out, size_t outSize, const char* folder, const char* name,
                  bool allowFolders) {
    if (!out || !outSize) return false;
    out[0] = '\0';
    if (!folder || !IsSafeGameName(name, allowFolders)) return false;
    int n = std::snprintf(out, outSize, "%s%s", folder, name);
    if (n < 0 || static_cast<size_t>(n) >= outSize) {
        out[0] = '\0';
        return false;
    }
    return true;
}

// --- CFile ---

CFile::CFile() : m_hFile(INVALID_HANDLE_VALUE) {
    m_szPath[0] = '\0';
}
CFile::~CFile() {
    Close();
}

bool CFile::Open(const char* path) {
    // An open object refuses a second file; otherwise the first handle would be lost unclosed.
    if (IsOpen() || !path) return false;
    m_hFile = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    return IsOpen();
}

bool CFile::Create(const char* path) {
    if (IsOpen() || !path) return false;
    m_hFile = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                          FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    return IsOpen();
}

bool CFile::Close() {
    if (!IsOpen()) return false;
    CloseHandle(m_hFile);
    m_hFile = INVALID_HANDLE_VALUE;
    return true;
}

bool CFile::Delete(const char* path) {
    return path && DeleteFileA(path);
}

DWORD CFile::Read(void* buf, DWORD bytes) {
    // Reading is no play time: the frame timer stands still meanwhile.
    bool pause = s_hooks.pauseTimer && s_hooks.resumeTimer &&
                 !(s_hooks.timerPaused && s_hooks.timerPaused());
    // Both hooks are needed, and a timer already paused is left alone: resuming here would start a
    // timer that someone else had stopped.
    if (pause) s_hooks.pauseTimer();
    DWORD got = 0;
    if (!ReadFile(m_hFile, buf, bytes, &got, nullptr)) got = 0;
    if (pause) s_hooks.resumeTimer();
    return got;
}

DWORD CFile::Write(const void* buf, DWORD bytes) {
    DWORD put = 0;
    if (!WriteFile(m_hFile, buf, bytes, &put, nullptr)) return 0;
    return put;
}

bool CFile::Seek(DWORD offset) {
    // With high passed, the low part counts as unsigned, so an offset of 0x80000000 or more is not
    // taken for a step backwards.
    LONG high = 0;
    return SetFilePointer(m_hFile, static_cast<LONG>(offset), &high, FILE_BEGIN) == offset;
}

bool CFile::Flush() {
    return FlushFileBuffers(m_hFile) != FALSE;
}

DWORD CFile::GetSize() {
    DWORD high = 0;
    DWORD low = GetFileSize(m_hFile, &high);
    if (low == INVALID_FILE_SIZE && !IsOpen()) return 0;
    return high ? 0xFFFFFFFFu : low;
}

bool CFile::GetTime(SYSTEMTIME* out, FILETIME* raw) {
    FILETIME write, local;
    WORD date, time;
    if (!GetFileTime(m_hFile, nullptr, nullptr, &write) ||
        !FileTimeToLocalFileTime(&write, &local) || !FileTimeToDosDateTime(&local, &date, &time))
        return false;
    if (out) {
        std::memset(out, 0, sizeof(*out));
        // DOS fields: seven bits of years since 1980, four of month, five of day; the time counts
        // seconds in twos. 0x6C2F unpacks to 13:33:30. Weekday and milliseconds stay 0, and raw
        // keeps the exact time.
        out->wYear = static_cast<WORD>((date >> 9) + 1980);
        out->wMonth = static_cast<WORD>((date >> 5) & 15);
        out->wDay = static_cast<WORD>(date & 31);
        out->wHour = static_cast<WORD>(time >> 11);
        out->wMinute = static_cast<WORD>((time >> 5) & 63);
        out->wSecond = static_cast<WORD>((time & 31) * 2);
    }
    if (raw) *raw = write;
    return true;
}

bool CFile::FindFile(const char* folder, const char* name, bool recurse) {
    m_szPath[0] = '\0';
    if (!folder || !name) return false;
    return FindIn(folder, name, recurse, 0);
}

bool CFile::FindIn(const char* folder, const char* name, bool recurse, int depth) {
    char path[MAX_PATH];
    WIN32_FIND_DATAA fd;
    if (JoinGamePath(path, sizeof(path), folder, name)) {
        HANDLE h = FindFirstFileA(path, &fd);
        if (h != INVALID_HANDLE_VALUE) {
            FindClose(h);
            if (JoinGamePath(m_szPath, sizeof(m_szPath), folder, fd.cFileName)) return true;
        }
    }
    if (!recurse || depth >= 16) return false; // deep enough for the game's folders, no loops
    int n = std::snprintf(path, sizeof(path), "%s*", folder);
    if (n < 0 || static_cast<size_t>(n) >= sizeof(path)) return false;
    HANDLE h = FindFirstFileA(path, &fd);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool found = false;
    do {
        // Without skipping these two the search would enter the same folder again until the depth
        // limit.
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !std::strcmp(fd.cFileName, ".") ||
            !std::strcmp(fd.cFileName, ".."))
            continue;
        char sub[MAX_PATH];
        n = std::snprintf(sub, sizeof(sub), "%s%s\\", folder, fd.cFileName);
        if (n < 0 || static_cast<size_t>(n) >= sizeof(sub)) continue;
        found = FindIn(sub, name, true, depth + 1);
    } while (!found && FindNextFileA(h, &fd));
    FindClose(h);
    return found;
}

// --- CFileCache ---

void CFileCache::Clear() {
    m_dwSlotSize = 0;
    m_dwCount = 0;
    for (DWORD i = 0; i < MAX_SLOTS; ++i) {
        m_Key[i] = 0;
        m_Age[i] = 0;
        m_pBuff[i] = nullptr;
        m_dwSize[i] = 0;
    }
}

// base stays the caller's and must hold count * slotSize bytes. Key 0xFFFFFFFF marks an empty
// slot, and age 0 puts it first in line for use.
bool CFileCache::Init(DWORD slotSize, DWORD count, BYTE* base) {
    if (count > MAX_SLOTS || (count && !base)) return false;
    m_dwSlotSize = slotSize;
    m_dwCount = count;
    for (DWORD i = 0; i < count; ++i) {
        m_Key[i] = 0xFFFFFFFFu;
        m_Age[i] = 0;
        m_pBuff[i] = base + static_cast<size_t>(i) * slotSize;
    }
    return true;
}

int CFileCache::Find(FILE_ID key) const {
    for (DWORD i = 0; i < m_dwCount; ++i)
        if (m_Key[i] == key) return static_cast<int>(i);
    return -1;
}

// Ties go to the lowest slot, so empty slots fill in order.
int CFileCache::GetOldest() const {
    int best = 0;
    for (DWORD i = 1; i < m_dwCount; ++i)
        if (m_Age[i] < m_Age[best]) best = static_cast<int>(i);
    return best;
}

// Ages below the freed one move up by one, which the next Store takes back. With ages 98, 99, 100,
// a hit on the middle slot gives 99, 1, 100 here and 98, 100, 99 after Store.
void CFileCache::Forget(int slot) {
    if (slot < 0 || static_cast<DWORD>(slot) >= m_dwCount) return;
    int a = m_Age[slot];
    m_Key[slot] = 0xFFFFFFFFu;
    m_Age[slot] = 0;
    for (DWORD i = 0; i < m_dwCount; ++i)
        if (m_Age[i] < a) ++m_Age[i];
}

int CFileCache::Store(int slot, FILE_ID key) {
    if (slot < 0 || static_cast<DWORD>(slot) >= m_dwCount) return -1;
    for (DWORD i = 0; i < m_dwCount; ++i)
        if (m_Age[i] > 0) --m_Age[i];
    m_Key[slot] = key;
    m_Age[slot] = 100;
    return slot;
}

BYTE* CFileCache::Load(FILE_ID id, DWORD* size) {
    if (size) *size = 0;
    if (id == FILE_ID_NONE) return nullptr;
    if (m_dwCount == 0) {
        DebugLogPrintf("CFileCache::Load( %x ): cache not set up\n", id);
        return nullptr;
    }
    int slot = Find(id);
    if (slot >= 0) {
        // Forget then Store makes the slot the newest without changing the order of the others.
        Forget(slot);
        Store(slot, id);
        if (size) *size = m_dwSize[slot];
        return m_pBuff[slot];
    }
    slot = GetOldest();
    // The load below can overwrite this slot's buffer even when it fails part-way, so its old key
    // must be gone first. After a failure the slot stays empty and the next request tries the disk
    // again.
    Forget(slot);
    const DWORD n = LoadDataBZ(m_pBuff[slot], id, m_dwSlotSize);
    if (n == 0) return nullptr;
    Store(slot, id);
    m_dwSize[slot] = n;
    if (size) *size = n;
    // Valid until this slot is reused by a later load.
    return m_pBuff[slot];
}
