// The update installer without its toolkit: the instance locks, the install-folder checks, the
// all-or-nothing install of the payload and the program's flow over a small UI interface.
#pragma once
#include <string>

#include "patch/patch_payload.h"

constexpr const char* PATCH_TITLE = "Harnvale Orvanne ＲＭ 修正プログラム Ver1.0.2.1";
constexpr const char* PATCH_PRODUCT = "Harnvale Orvanne ＲＭ";
constexpr const char* GAME_LOCK_NAME = "Harnvale Orvanne TALVIEN"; // the game's instance lock
constexpr const char* TOOL_LOCK_NAME = "kt42_config";              // the settings tool's

// ---- instance locks (the same lock files as the game's named mutexes)

// The lock file of a name: $XDG_RUNTIME_DIR/kt4-<name>.lock, else /tmp/kt4-<uid>-<name>.lock,
// with every character but letters, digits, '-', '_' and '.' written as %XX.
std::string LockFilePath(const char* name);
// Takes the lock of a name for this process: the open descriptor, or -1 when another process
// holds it (holderPid then gets its pid when known, else -1) or the file cannot be used.
int TakeLock(const char* name, int* holderPid);
void DropLock(int fd);
// Another process holds the lock of this name.
bool IsLockHeld(const char* name);

// ---- install

// The folder holds an install of the game (the game program is there).
bool IsGameFolder(const std::string& folder);
// 2007-10-02 00:00:00 local time, as seconds since the epoch (the local time zone's rules).
long long PatchTimeStamp();

// The desktop entry installed in place of a game-definition file: the template with "@EXEC@"
// and "@PATH@" replaced by the game program and the folder, escaped as desktop entries want.
// False for a folder name with control characters.
bool MakeDesktopEntry(const std::string& tmpl, const std::string& folder, std::string* out);

// Test hook: the write of the file at this position (0-based) fails; -1 none.
extern int g_PatchFailAtFile;

// What the start of a run found in the folder.
enum ERecovery {
    RECOVERY_NONE,        // nothing left by an earlier run
    RECOVERY_CLEANED,     // hidden temporaries of an interrupted run were removed
    RECOVERY_ROLLED_BACK, // an install stopped during its renames was undone from its journal
    RECOVERY_DAMAGED,     // the journal cannot be read: nothing was touched
};
// Finishes what an interrupted run left in the folder before anything else is done there: an
// install stopped during its renames (its journal ".kt4_patch.journal" exists) is rolled back
// to the old version, byte for byte, and leftover temporaries are removed. report says what was
// done, or for RECOVERY_DAMAGED what to do.
ERecovery RecoverInstall(const std::string& folder, std::string* report);

// A stop request (from a signal handler): the install in progress removes its temporaries (or
// undoes its renames) and fails with the reason "stopped".
void RequestInstallStop(int signo);
bool InstallIsRunning();
int InstallStopSignal(); // the signal of the stop request; 0 none

typedef void (*PFNInstallStep)(int index, const char* name, void* context);
// Writes every file to a temporary name in the folder, checks its size and checksum, flushes it
// and gives it the time stamp; only when all of them succeeded are they renamed into place. The
// old files (and other-case variants of the names, which the install removes) are kept aside
// as hard links and listed in a journal before the first rename, so that a failure, a stop or
// a kill halfway is undone (RecoverInstall at the next start). On failure nothing of the old
// install changes, the temporaries are removed, and failedFile / reason say what failed. step
// (may be null) runs before each file. Test hook: the environment variable
// KT4_PATCH_TEST_STOP_AT=<n> stops the process with SIGSTOP before rename n ("w<n>": before
// the temporary of file n is written).
bool InstallFiles(const std::string& folder, const SPayloadFile* files, int count,
                  PFNInstallStep step, void* context, std::string* failedFile, std::string* reason);

// ---- the program's flow

struct SPatchUi {
    bool (*ask)(const char* text, void* ctx);             // yes/no question
    void (*info)(const char* text, void* ctx);            // message with OK
    bool (*chooseFolder)(std::string* folder, void* ctx); // false: cancelled
    void (*progressOpen)(int steps, void* ctx);
    void (*progressStep)(int index, const char* name, void* ctx);
    void (*progressClose)(void* ctx);
    void* ctx;
};

enum { PATCH_EXIT_OK = 0, PATCH_EXIT_FAILED = 1, PATCH_EXIT_CANCELLED = 2, PATCH_EXIT_STOPPED = 3 };
// Finishes an interrupted earlier run (RecoverInstall), asks, finds (or lets the user choose) the install folder, refuses while the game or the
// settings tool runs, installs and reports. The exit code.
int RunPatch(const SPatchUi& ui, const SPayloadFile* files, int count);
