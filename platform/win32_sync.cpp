// Named mutexes and handles. A named mutex exists across processes through an flock-held lock
// file (so a second copy of a program sees the first); ownership and waits are in-process,
// recursive and timed.
#include "platform/kernel_object.h"
#include "platform/win32_internal.h"
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
// Both tables are fixed arrays, so pointers to their slots stay valid for the whole run. Several
// handles may share one mutex, which is why there are more handle slots. When either table is
// full, creation fails with ERROR_NOT_ENOUGH_MEMORY.
constexpr int kMaxMutexes = 32;
constexpr int kMaxHandles = 64;

struct MutexObject {
    bool used = false;
    std::string name; // empty: unnamed
    // Counts the handles that point here. The slot is freed when CloseKernelObject brings it to 0.
    int refs = 0;
    // Stays -1 for an unnamed mutex, and for a named one whose lock file another process holds or
    // could not be opened.
    int lockFd = -1; // holds the cross-process existence of the name
    std::recursive_timed_mutex mutex;
    std::atomic<DWORD> owner{0};
    int depth = 0; // recursion of the owner
};

// The HANDLE given to callers is the address of one of these slots.
struct Handle {
    bool used = false;
    MutexObject* object = nullptr;
};

// Guards the two tables below. It is not recursive, so helpers that expect it held must not reach
// a function that takes it.
std::mutex g_tableLock;
MutexObject g_mutexes[kMaxMutexes];
Handle g_handles[kMaxHandles];
BOOL (*g_closeHook)(HANDLE) = nullptr;
thread_local DWORD t_lastError = 0;

void OnRaiseSignal(int) {
    win32::RequestRaiseFromSignal();
}

void InstallRaiseHandler() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    struct sigaction sa {};
    sa.sa_handler = OnRaiseSignal;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART lets restartable system calls resume after the signal instead of failing with
    // EINTR.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &sa, nullptr);
}

// Only compares addresses and never dereferences h, so a handle of another kind simply gives null.
// Call with g_tableLock held.
Handle* FindHandle(HANDLE h) {
    for (Handle& x : g_handles)
        if (x.used && &x == h) return &x;
    return nullptr;
}

HANDLE NewHandle(MutexObject* obj) {
    for (Handle& x : g_handles)
        if (!x.used) {
            x.used = true;
            x.object = obj;
            ++obj->refs;
            return &x;
        }
    return nullptr;
}

MutexObject* FindNamed(const char* name) {
    for (MutexObject& m : g_mutexes)
        if (m.used && !m.name.empty() && m.name == name) return &m;
    return nullptr;
}

// Returns a slot with no references yet: the caller must follow with NewHandle, or with FreeObject
// when that fails.
MutexObject* NewObject(const char* name) {
    for (MutexObject& m : g_mutexes)
        if (!m.used) {
            m.used = true;
            m.name = name ? name : "";
            m.refs = 0;
            m.lockFd = -1;
            m.owner = 0;
            m.depth = 0;
            return &m;
        }
    return nullptr;
}

void FreeObject(MutexObject* m) {
    // Closed while this thread still owns it: give it up so the slot is clean.
    if (m->depth > 0 && m->owner == (DWORD)syscall(SYS_gettid)) {
        // The mutex is recursive, so it needs one unlock for each successful wait. With depth 3
        // the loop unlocks three times.
        while (m->depth > 0) {
            --m->depth;
            m->mutex.unlock();
        }
        m->owner = 0;
    }
    if (m->lockFd >= 0) close(m->lockFd); // drops the flock
    m->lockFd = -1;
    m->used = false;
    m->name.clear();
}

int OpenLockFile(const char* name) {
    std::string path = win32::LockFilePath(name);
    // O_CLOEXEC keeps the descriptor, and with it the flock, from living on in a program started
    // by exec. O_NOFOLLOW refuses a symbolic link as the last part of the path. O_CREAT means that
    // a mere probe also creates the file.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return -1;
    struct stat st;
    // Accepts only a regular file that belongs to this user; anything else counts as a failure to
    // open.
    if (fstat(fd, &st) != 0 || st.st_uid != getuid() || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

// Takes the name's lock when no other process holds it; returns the fd, or -1.
int TakeNameLock(const char* name) {
    int fd = OpenLockFile(name);
    if (fd < 0) return -1;
    // The flock lasts as long as the open descriptor, so the kernel drops it even when the process
    // crashes. The file itself stays behind, and its existence says nothing about whether the name
    // is taken.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    char pid[32];
    int n = std::snprintf(pid, sizeof pid, "%d\n", (int)getpid());
    // The pid lets a second copy ask this one to raise its window.
    bool written = ftruncate(fd, 0) == 0 && pwrite(fd, pid, n, 0) == n;
    (void)written;
    return fd;
}

// With g_tableLock held.
int LockHolderPidLocked(const char* name) {
    MutexObject* m = FindNamed(name);
    if (m && m->lockFd >= 0) return 0; // we hold it ourselves
    int fd = OpenLockFile(name);
    if (fd < 0) return 0;
    int pid = 0;
    // The pid is read only when the flock is refused, because a file left by an ended process
    // still contains its old pid. If the probe does get the lock, closing fd below gives it back.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        char buf[32] = {};
        if (pread(fd, buf, sizeof buf - 1, 0) > 0) pid = std::atoi(buf);
        if (pid <= 0 || pid == (int)getpid()) pid = -1; // held, holder unknown
    }
    close(fd);
    return pid;
}

bool NameHeldElsewhere(const char* name) {
    return LockHolderPidLocked(name) != 0;
}
} // namespace

namespace win32 {
void SetError(DWORD code) {
    t_lastError = code;
}

std::string LockFilePath(const char* name) {
    std::string enc;
    // Each byte outside the plain set becomes % and two hex digits, so a slash cannot add a
    // directory: "a/b" gives "a%2Fb". The percent sign is encoded too, which keeps different names
    // in different files.
    for (const unsigned char* p = (const unsigned char*)name; *p; ++p) {
        if (std::isalnum(*p) || *p == '-' || *p == '_' || *p == '.') {
            enc += (char)*p;
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", *p);
            enc += hex;
        }
    }
    const char* run = std::getenv("XDG_RUNTIME_DIR");
    struct stat st;
    // The fallback in /tmp is shared between users, so its file name includes the user id.
    if (run && *run == '/' && stat(run, &st) == 0 && S_ISDIR(st.st_mode))
        return std::string(run) + "/kt4-" + enc + ".lock";
    return "/tmp/kt4-" + std::to_string(getuid()) + "-" + enc + ".lock";
}

int LockHolderPid(const char* name) {
    if (!name || !*name) return 0;
    std::lock_guard<std::mutex> lk(g_tableLock);
    return LockHolderPidLocked(name);
}

bool CloseKernelObject(HANDLE h) {
    std::lock_guard<std::mutex> lk(g_tableLock);
    Handle* x = FindHandle(h);
    if (!x) return false;
    MutexObject* m = x->object;
    x->used = false;
    x->object = nullptr;
    if (--m->refs <= 0) FreeObject(m);
    return true;
}
} // namespace win32

DWORD GetLastError() {
    return t_lastError;
}
void SetLastError(DWORD code) {
    t_lastError = code;
}
DWORD GetCurrentThreadId() {
    return (DWORD)syscall(SYS_gettid);
}
DWORD GetCurrentProcessId() {
    return (DWORD)getpid();
}

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCSTR name) {
    HANDLE h = nullptr;
    {
        std::lock_guard<std::mutex> lk(g_tableLock);
        bool existed = false;
        // An empty name is treated like none: the mutex is unnamed, gets no lock file and is never
        // found by FindNamed.
        MutexObject* m = (name && *name) ? FindNamed(name) : nullptr;
        if (m) {
            existed = true;
        } else {
            m = NewObject(name);
            if (!m) {
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                return nullptr;
            }
            if (name && *name) {
                m->lockFd = TakeNameLock(name);
                if (m->lockFd >= 0)
                    InstallRaiseHandler();
                else
                    existed = NameHeldElsewhere(name);
            }
        }
        h = NewHandle(m);
        if (!h) {
            // An object that was already there still has other handles and must survive; only one
            // just created has refs 0.
            if (m->refs == 0) FreeObject(m);
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
        // Ownership is granted only to the creator. A caller that gets ERROR_ALREADY_EXISTS has to
        // wait for the mutex itself.
        if (existed) initialOwner = FALSE;
    }
    // Done after the block has released g_tableLock, because WaitForSingleObject takes that lock
    // again through MutexOf.
    if (initialOwner) WaitForSingleObject(h, INFINITE);
    return h;
}

HANDLE OpenMutexA(DWORD, BOOL, LPCSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::lock_guard<std::mutex> lk(g_tableLock);
    MutexObject* m = FindNamed(name);
    if (!m) {
        if (!NameHeldElsewhere(name)) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return nullptr;
        }
        m = NewObject(name); // the other process's mutex: existence only
        if (!m) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
    }
    HANDLE h = NewHandle(m);
    if (!h && m->refs == 0) FreeObject(m);
    SetLastError(h ? ERROR_SUCCESS : ERROR_NOT_ENOUGH_MEMORY);
    return h;
}

// The mutex behind a live handle; null (and ERROR_INVALID_HANDLE) for any other value.
static MutexObject* MutexOf(HANDLE h) {
    MutexObject* m = nullptr;
    {
        // The table lock covers only the lookup. Holding it during a wait would block every other
        // thread that creates, closes or releases a mutex.
        std::lock_guard<std::mutex> lk(g_tableLock);
        Handle* x = FindHandle(h);
        if (x) m = x->object;
    }
    if (!m) SetLastError(ERROR_INVALID_HANDLE);
    return m;
}

DWORD WaitForSingleObject(HANDLE h, DWORD ms) {
    MutexObject* m = MutexOf(h);
    if (!m) return WAIT_FAILED;
    bool got;
    // INFINITE needs its own branch, since as a number it would be an ordinary timeout of about
    // 49.7 days. With ms 0 the timed branch tries without waiting.
    if (ms == INFINITE) {
        m->mutex.lock();
        got = true;
    } else {
        got = m->mutex.try_lock_for(std::chrono::milliseconds(ms));
    }
    if (!got) return WAIT_TIMEOUT;
    m->owner = GetCurrentThreadId();
    ++m->depth;
    return WAIT_OBJECT_0;
}

BOOL ReleaseMutex(HANDLE h) {
    MutexObject* m = MutexOf(h);
    if (!m) return FALSE;
    if (m->owner != GetCurrentThreadId() || m->depth <= 0) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    // The owner is cleared before the unlock; afterwards another thread may already have written
    // its own id there.
    if (--m->depth == 0) m->owner = 0;
    m->mutex.unlock();
    return TRUE;
}

BOOL CloseHandle(HANDLE h) {
    if (!h || h == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Mutex handles are tried first, then registered kernel objects, and the hook gets whatever
    // neither of them recognised.
    if (win32::CloseKernelObject(h)) return TRUE;
    if (CloseRegisteredKernelObject(h)) return TRUE;
    if (g_closeHook) return g_closeHook(h);
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

void SetCloseHandleHook(BOOL (*hook)(HANDLE)) {
    g_closeHook = hook;
}
