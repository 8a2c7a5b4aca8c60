/*
 * Formats debug messages, converts them from CP932 to UTF-8 and passes each to the input script,
 * an optional hook and the log file. Callers set g_bLogOn before OpenDebugLog, since every write
 * is dropped while it is 0. The mutex guards the file handle alone; the hook pointer is atomic and
 * needs no lock.
 */
#include "core/debug_log.h"
#include "core/system.h"
#include "platform/input_script.h"
#include "platform/text_codec.h"
#include "platform/win32.h"
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unistd.h>

BYTE g_bLogOn = 0;

namespace {
// The timer thread logs too.
std::mutex g_logLock;
FILE* g_logFile = nullptr;
std::atomic<void (*)(const char*)> g_lineHook{nullptr};

bool IsAlnumText(const char* s) {
    if (!s || !*s) return false;
    for (; *s; ++s)
        if (!std::isalnum(static_cast<unsigned char>(*s))) return false;
    return true;
}

// Cuts a trailing lead byte that lost its trail byte to the 255-byte limit.
void TrimSplitCharacter(char* s) {
    size_t n = std::strlen(s), i = 0;
    while (i < n) {
        // The scan must start at the front: a trail byte can have a lead byte's value, so the last
        // byte alone does not tell whether a pair was split.
        if (IsSjisLeadByte((BYTE)s[i])) {
            if (i + 1 >= n) {
                s[i] = 0;
                return;
            }
            i += 2;
        } else {
            ++i;
        }
    }
}
} // namespace

void GetDebugLogName(char* out, size_t outSize) {
    std::snprintf(out, outSize, "KT42TXT.LOG");
    const char* id = std::getenv("LOG_ID");
    if (!IsAlnumText(id) || outSize < 8) return;
    size_t n = std::strlen(id);
    // Up to three characters replace the TXT part: LOG_ID "abcd" gives KT42abc.LOG, "7" gives
    // KT427XT.LOG.
    std::memcpy(out + 4, id, n < 3 ? n : 3);
}

bool OpenDebugLog() {
    if (!g_bLogOn) return false;
    char name[32];
    GetDebugLogName(name, sizeof name);
    {
        // The lock ends with this block because the header lines below take the same non-recursive
        // mutex in DebugLogWrite.
        std::lock_guard<std::mutex> lk(g_logLock);
        if (g_logFile) std::fclose(g_logFile);
        g_logFile = std::fopen(name, "wb");
        if (!g_logFile) {
            // The one place this can be said: the run goes on without a log.
            const int err = errno;
            char cwd[1024];
            if (!getcwd(cwd, sizeof cwd)) std::snprintf(cwd, sizeof cwd, ".");
            std::fprintf(stderr,
                         "kt4: /LOG: the debug log %s cannot be created in %s: %s. The game runs "
                         "without it; start it in a folder you can write to.\n",
                         name, cwd, std::strerror(err));
            // Later calls now return at once, so the script marks and the hook stop too.
            g_bLogOn = 0;
            return false;
        }
    }
    char exeDir[MAX_PATH] = {};
    GetExeDir(nullptr, exeDir, sizeof exeDir);
    const char* user = std::getenv("LOGNAME");
    DebugLogPrintf("Harnvale Orvanne Talvien for Windows. Version[%s]. LogFile\n\n",
                   GetProductVersionString());
    DebugLogPrintf("起動ディレクトリ[%s]\n", exeDir);
    DebugLogPrintf("ユーザー名[%s]\n\n", user ? user : "");
    return true;
}

void CloseDebugLog() {
    if (!g_bLogOn) return;
    DebugLogWrite(";--- End of debug log ------------------------------\n");
    std::lock_guard<std::mutex> lk(g_logLock);
    if (g_logFile) std::fclose(g_logFile);
    g_logFile = nullptr;
}

bool DebugLogWrite(const char* text) {
    if (!g_bLogOn || !text) return false;
    std::string utf8 = Cp932ToUtf8(text);
    InputScriptMark(utf8.c_str()); // scripted input may wait for a line
    // Called before the lock is taken, so a hook that logs does not deadlock on the mutex.
    if (auto hook = g_lineHook.load(std::memory_order_relaxed)) hook(utf8.c_str());
    std::lock_guard<std::mutex> lk(g_logLock);
    // After CloseDebugLog the flag is still set: text reaches the script and hook, but the result
    // is false.
    if (!g_logFile) return false;
    bool ok = std::fwrite(utf8.data(), 1, utf8.size(), g_logFile) == utf8.size();
    return std::fflush(g_logFile) == 0 && ok;
}

void SetDebugLogLineHook(void (*hook)(const char* utf8)) {
    g_lineHook = hook;
}

bool DebugLogPrintf(const char* fmt, ...) {
    if (!g_bLogOn || !fmt) return false;
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n <= 0) return false;
    // n is the untruncated length, so 256 already means one byte was lost.
    if ((size_t)n >= sizeof buf) TrimSplitCharacter(buf);
    if (!buf[0]) return false;
    return DebugLogWrite(buf);
}
