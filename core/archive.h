// Archives, file ids, plain-file access and the caches of unpacked members.
//
// The game data ship in 63 pairs "KT4_DT%02x.DIR" / "KT4_DT%02x.DAT" in the program folder. A
// member is addressed by a FILE_ID (archive << 16 | entry index) or by its 8.3 name and is stored
// packed (core/unpack.h). The record layouts below are shared with kt4tool's archive writer.
#pragma once
#include "platform/files.h"
#include "platform/wintypes.h"
#include <cstddef>
#include <cstdint>

typedef uint32_t FILE_ID;

constexpr int LIB_ARCHIVE_COUNT = 63;
constexpr DWORD LIB_MAX_ENTRY = 3200;
constexpr WORD FILE_ID_NONE = 0xFFFF;                   // "none" in 16-bit id fields of data tables
constexpr DWORD LIB_DIR_SLOT_SIZE = LIB_MAX_ENTRY * 36; // one archive's slot
constexpr DWORD LIB_HEADER_AREA_SIZE = LIB_ARCHIVE_COUNT * LIB_DIR_SLOT_SIZE; // g_pLibHeader
constexpr DWORD LIB_TEMP_BUFF_SIZE = 0x600000;    // g_pTempBuff: no stored member may be larger
constexpr DWORD LOADBZ_DEFAULT_LIMIT = 0x1000000; // limit 0: at most the general load buffer
static_assert(LIB_HEADER_AREA_SIZE == 0x6EBE00);

inline constexpr FILE_ID MakeFileId(int archive, int index) {
    return (static_cast<FILE_ID>(archive) << 16) | (static_cast<FILE_ID>(index) & 0xFFFF);
}
inline constexpr int FileIdArchive(FILE_ID id) {
    return static_cast<int>(id >> 16);
}
inline constexpr int FileIdIndex(FILE_ID id) {
    return static_cast<int>(id & 0xFFFF);
}

// --- Stored records (little-endian) ---

constexpr char LIB_DIR_MAGIC[8] = {'L', 'B', ' ', 'D', 'I', 'R', 0x1A, 0x00};
constexpr char LIB_DAT_MAGIC[8] = {'L', 'B', ' ', 'D', 'A', 'T', 0x1A, 0x00};

// Header of both files of a pair.
struct SLibFileHeader {
    char magic[8];
    uint32_t count;
    uint32_t reserved; // 0
};
static_assert(sizeof(SLibFileHeader) == 16);

struct SLibDirEntry {
    char name[12];     // "T_NAME  ._DT": base blank-padded to 8, ".", extension padded to 3
    uint32_t nameEnd;  // 0 (ends the name)
    uint32_t size;     // stored size; 0 = empty entry
    uint32_t slotSize; // the member's slot in the data file
    uint32_t slotSize2;
    uint32_t time;   // seconds since 1970
    uint32_t offset; // of the member in the data file
};
static_assert(sizeof(SLibDirEntry) == 36);
static_assert(offsetof(SLibDirEntry, size) == 16 && offsetof(SLibDirEntry, offset) == 32);

// --- Set-up ---

// The work areas: the directory slots (LIB_HEADER_AREA_SIZE bytes) and the temporary buffer of
// the packed loaders. Until they are set every archive load fails.
void SetArchiveWorkAreas(BYTE* libHeader, BYTE* tempBuff, DWORD tempSize);
// The program folder (game form with its trailing backslash) that holds the pairs, and the data
// folder of the loose files ("/NOLIB").
void SetArchiveFolder(const char* exeDir);
void SetLooseDataFolder(const char* dataDir);
// Back to the state before start-up: no directories, no work areas, no hooks.
void ReleaseArchives();

// Hooks into the frame timer (CFile::Read pauses it) and the wait between retries.
struct SFileHooks {
    bool (*timerPaused)();
    void (*pauseTimer)();
    void (*resumeTimer)();
    void (*sleep)(DWORD ms); // null: the thread sleeps
};
void SetFileHooks(const SFileHooks& hooks);

// --- The directory table ---

struct SLibDir {
    DWORD count;           // entries read
    SLibDirEntry* entries; // the archive's slot in g_pLibHeader, null while it is missing
};
extern SLibDir g_LibDir[LIB_ARCHIVE_COUNT];
extern BYTE g_bLibDirLoaded;

bool ReadArchiveData(void* out, int archive, DWORD offset, DWORD bytes);
bool ReadArchiveDir(void* out, int archive, DWORD offset, DWORD bytes);
void LoadArchiveDirs();
void LoadArchiveDir(int archive);

// --- Members ---

// Stored bytes of a member (at most limit; 0 = the temporary buffer's size): the stored size, or
// 0 for an empty, missing or refused entry.
DWORD LoadDataRaw(void* out, FILE_ID id, DWORD limit = 0);
// Unpacks a member into out (at most limit bytes; 0 = LOADBZ_DEFAULT_LIMIT): the unpacked size,
// 0 on failure.
DWORD LoadDataBZ(void* out, FILE_ID id, DWORD limit);
// Unpacks at *cursor (never past end) and advances the cursor past the output.
bool LoadDataBZnext(BYTE** cursor, FILE_ID id, const BYTE* end);
int FindDataName(int archive, const char* name);
// Stored bytes by name (archive -1: the lowest archive that holds it): the stored size, 0 for
// an empty member, -1 when it is not found or cannot be read.
int LoadDataName(void* out, int archive, const char* name, DWORD limit = 0);
DWORD LoadDataNameBZ(void* out, int archive, const char* name, DWORD limit);

// --- Plain files ---

// A whole file into buf: bytes read, 0 when larger than size, -1 when it cannot be opened.
int LoadFile(void* buf, const char* path, DWORD size);
// A loose file of the data folder ("/NOLIB"); name may hold sub-folders but never climbs out.
int LoadLooseFile(void* buf, const char* name, DWORD size);
// Writes a whole file: bytes written, 0 when the write failed (the old file stays), -1 when it
// cannot be created.
int WriteFileData(const void* data, const char* path, DWORD size);
bool DeleteFileData(const char* path);
int64_t GetFileModifiedTime(const char* path);
void ReadMemStream(void* out, const BYTE** cursor, DWORD bytes);
// Bounded folder + name: false (and an empty out) when it does not fit or name is unsafe.
bool JoinGamePath(char* out, size_t outSize, const char* folder, const char* name,
                  bool allowFolders = true);

class CFile {
  public:
    CFile();
    ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    bool Open(const char* path);
    bool Create(const char* path);
    bool Close();
    static bool Delete(const char* path);
    DWORD Read(void* buf, DWORD bytes);
    DWORD Write(const void* buf, DWORD bytes);
    bool Seek(DWORD offset);
    bool Flush();
    DWORD GetSize();
    // Last write as local DOS date and time (year, month, day, hour, minute, second; 2-second
    // resolution); raw gets the last-write FILETIME.
    bool GetTime(SYSTEMTIME* out, FILETIME* raw = nullptr);
    bool FindFile(const char* folder, const char* name, bool recurse);
    bool IsOpen() const { return m_hFile != INVALID_HANDLE_VALUE; }
    const char* GetPath() const { return m_szPath; }

    HANDLE m_hFile;
    char m_szPath[MAX_PATH];

  private:
    bool FindIn(const char* folder, const char* name, bool recurse, int depth);
};

// Least-recently-used cache of unpacked members keyed by FILE_ID.
class CFileCache {
  public:
    static constexpr DWORD MAX_SLOTS = 256;

    CFileCache() { Clear(); }
    void Clear();
    bool Init(DWORD slotSize, DWORD count, BYTE* base);
    int Find(FILE_ID key) const;
    int GetOldest() const;
    void Forget(int slot);
    int Store(int slot, FILE_ID key);
    // The slot holding the file (loaded when not cached); size, when given, gets the bytes it
    // holds, which may be fewer than the slot size.
    BYTE* Load(FILE_ID id, DWORD* size = nullptr);

    DWORD m_dwSlotSize;
    DWORD m_dwCount;
    FILE_ID m_Key[MAX_SLOTS]; // 0xFFFFFFFF = empty
    int m_Age[MAX_SLOTS];     // 0-100, 100 = used last
    BYTE* m_pBuff[MAX_SLOTS];
    DWORD m_dwSize[MAX_SLOTS]; // bytes the slot holds
};
