// Whole-file reads with a size limit, whole-file writes that replace a file atomically, and the
// conversion between game paths (CP932, backslashes) and host paths (UTF-8, slashes) that the
// settings file and the saves use.
#pragma once
#include <cstddef>
#include <string>

enum EReadFileResult {
    READ_FILE_OK = 0,
    READ_FILE_MISSING, // no such file
    READ_FILE_TOO_BIG, // larger than the limit
    READ_FILE_ERROR,   // exists but cannot be read (a folder, no permission, an I/O error)
};

// Reads the whole file into out (cleared first). Files larger than limit are refused unread.
EReadFileResult ReadWholeFile(const char* hostPath, std::string& out, size_t limit);

enum EWriteFileResult {
    WRITE_FILE_OK = 0,
    WRITE_FILE_NO_TEMP, // no temporary file could be made (no such folder, no permission)
    WRITE_FILE_FAILED,  // writing, flushing or the rename failed, or the target is not a file
};

// Writes data to a temporary file in the same folder, flushes it to the disk and renames it over
// hostPath. Any failure removes the temporary file and leaves the old file as it was. An existing
// file's permission bits are kept; a new file gets 0644.
EWriteFileResult WriteFileAtomicResult(const char* hostPath, const void* data, size_t size);
inline bool WriteFileAtomic(const char* hostPath, const void* data, size_t size) {
    return WriteFileAtomicResult(hostPath, data, size) == WRITE_FILE_OK;
}

// Test hook: from now on every atomic write stops after failAfterBytes bytes as if the disk were
// full (-1 switches the fault off).
void SetAtomicWriteFault(long long failAfterBytes);

// A game path to a host path: CP932 to UTF-8, backslashes to slashes. False for text that is not
// CP932 or a path with a ".." component.
bool GamePathToHostPath(const char* gamePath, std::string& out);
// A host path to its game form: UTF-8 to CP932, slashes to backslashes. False when a character
// has no CP932 form or the path holds a backslash of its own.
bool HostPathToGamePath(const char* hostPath, std::string& out);
// CP932 text to UTF-8 for the edges (messages, the terminal); undecodable bytes become '?'.
std::string Cp932ToUtf8(const char* text);
