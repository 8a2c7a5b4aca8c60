// Files and paths: the Win32 file calls the game makes, on POSIX, through one path mapper.
//
// Game paths are CP932 text with backslashes and any letter case ("BGM\x.ogg",
// "\home\u\game\KT4_DT3e.DIR"). MapGamePath turns one into a host path (UTF-8, slashes) by
// matching each component without regard to case against cached directory listings. A ".."
// component or a drive letter is refused, so no mapped path climbs above its base folder.
#pragma once
#include "platform/atomic_file.h"
#include "platform/kernel_object.h"
#include "platform/wintypes.h"
#include <cstdio>
#include <string>

// CreateFile access, share and disposition values (Win32 numbers).
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000u

#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_SYSTEM 0x00000004u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu

#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu
#define INVALID_FILE_SIZE 0xFFFFFFFFu

#define MOVEFILE_REPLACE_EXISTING 0x00000001u

struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    CHAR cFileName[MAX_PATH];
    CHAR cAlternateFileName[14];
};
static_assert(sizeof(WIN32_FIND_DATAA) == 320);
typedef WIN32_FIND_DATAA* LPWIN32_FIND_DATAA;

// --- The path mapper ---

// Maps gamePath to a host path. With a base (a host folder, taken as it is), gamePath must be
// relative to it; without one, an absolute game path starts at the host root and a relative one
// at the current folder. Missing components are kept as given (so a file or folder can be
// created there); an existing component in another case is used as found. False for a refused
// path (drive letter, "..", an absolute path under a base) or one that does not fit outSize.
bool MapGamePath(const char* base, const char* gamePath, std::string& out);
bool MapGamePath(const char* base, const char* gamePath, char* out, size_t outSize);
// True for a name read from data that may be joined under a folder: not empty, no drive letter,
// no leading separator, no "." or ".." component; separators only when allowFolders is set.
bool IsSafeGameName(const char* name, bool allowFolders);
// Drops every cached directory listing (tests; also frees the memory at shutdown).
void ReleasePathCache();

// The game folder as a host path with a trailing slash: $KT4_GAME_DIR when set, else the folder
// of the running executable.
const char* GetGameFolder();
// Overrides the game folder (tests, tools); null goes back to the default.
void SetGameFolder(const char* hostDir);
// Converts a host path (UTF-8, slashes) to its game form (CP932, backslashes). False when it does
// not fit, has a backslash of its own or a character CP932 lacks.
bool HostPathToGamePath(const char* hostPath, char* out, size_t outSize);
// The game folder in game form with its trailing backslash: what GetModuleFileName's folder is.
bool GetGameFolderGamePath(char* out, size_t outSize);

// --- Win32 file calls ---

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                   DWORD disposition, DWORD flags, HANDLE templateFile);
BOOL ReadFile(HANDLE h, LPVOID buf, DWORD toRead, LPDWORD read, void* overlapped);
BOOL WriteFile(HANDLE h, LPCVOID buf, DWORD toWrite, LPDWORD written, void* overlapped);
DWORD SetFilePointer(HANDLE h, LONG distance, LONG* distanceHigh, DWORD method);
DWORD GetFileSize(HANDLE h, LPDWORD sizeHigh);
BOOL FlushFileBuffers(HANDLE h);
BOOL GetFileTime(HANDLE h, FILETIME* creation, FILETIME* access, FILETIME* write);
BOOL SetFileTime(HANDLE h, const FILETIME* creation, const FILETIME* access, const FILETIME* write);
BOOL DeleteFileA(LPCSTR name);
BOOL CreateDirectoryA(LPCSTR name, LPSECURITY_ATTRIBUTES sa);
BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags);
DWORD GetFileAttributesA(LPCSTR name);
BOOL SetFileAttributesA(LPCSTR name, DWORD attributes);
HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data);
BOOL FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data);
BOOL FindClose(HANDLE find);

inline HANDLE CreateFile(LPCSTR n, DWORD a, DWORD s, LPSECURITY_ATTRIBUTES sa, DWORD d, DWORD f,
                         HANDLE t) {
    return CreateFileA(n, a, s, sa, d, f, t);
}
inline BOOL DeleteFile(LPCSTR n) {
    return DeleteFileA(n);
}
inline BOOL CreateDirectory(LPCSTR n, LPSECURITY_ATTRIBUTES sa) {
    return CreateDirectoryA(n, sa);
}
inline DWORD GetFileAttributes(LPCSTR n) {
    return GetFileAttributesA(n);
}
inline BOOL SetFileAttributes(LPCSTR n, DWORD a) {
    return SetFileAttributesA(n, a);
}
inline HANDLE FindFirstFile(LPCSTR p, LPWIN32_FIND_DATAA d) {
    return FindFirstFileA(p, d);
}
inline BOOL FindNextFile(HANDLE h, LPWIN32_FIND_DATAA d) {
    return FindNextFileA(h, d);
}

// --- Times ---

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, FILETIME* ft);
BOOL FileTimeToSystemTime(const FILETIME* ft, SYSTEMTIME* st);
LONG CompareFileTime(const FILETIME* a, const FILETIME* b);
BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local);
BOOL FileTimeToDosDateTime(const FILETIME* ft, WORD* dosDate, WORD* dosTime);
// Seconds since 1970 <-> FILETIME.
FILETIME UnixTimeToFileTime(int64_t seconds, uint32_t nanoseconds = 0);
int64_t FileTimeToUnixTime(const FILETIME& ft);

// --- Helpers over the mapper ---

// Size and last-write time of a game path's file without opening it; false when missing.
bool GetGameFileInfo(const char* gamePath, uint64_t* size, FILETIME* lastWrite);
// Last-write time of a game path's folder (it changes when a file is made, renamed or removed
// in it); false when it is no folder.
bool GetGameFolderTime(const char* gamePath, FILETIME* lastWrite);
// Last-write time of a game path in seconds since 1970, -1 when missing.
int64_t GetGameFileMTime(const char* gamePath);
// fopen of a game path (the music readers' stdio calls).
FILE* OpenGameFileStdio(const char* gamePath, const char* mode);
// WriteFileAtomic on a game path (mapped as every other file call maps it). False on any
// failure; result, when given, tells a temporary file that could not be made from a failed write.
bool WriteGameFileAtomic(const char* gamePath, const void* data, size_t size,
                         EWriteFileResult* result = nullptr);
