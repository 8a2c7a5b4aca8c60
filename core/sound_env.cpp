/*
 * Connects the sound code to the rest of the program through replaceable hooks. Each setter stores
 * a function or data pointer in a file-level variable, and the matching call forwards to it; where
 * a default function exists, passing null restores it. The larger defaults are a single thread
 * that runs up to eight timers and a path mapper that ignores case. Only the timer thread guards
 * its state with a lock.
 */
#include "core/sound_env.h"
// <chrono> itself cannot be compiled with -fexec-charset=CP932; <thread> and <mutex> bring
// the clocks and durations.
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <mutex>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

// One thread for every periodic timer, as winmm has.
class TimerThread {
  public:
    ~TimerThread() {
        {
            std::lock_guard<std::mutex> lk(m_lock);
            // Set under the lock so that Run can't miss it between testing the flag and going to
            // sleep.
            m_quit = true;
        }
        m_cv.notify_all();
        if (m_thread.joinable()) m_thread.join();
    }
    // Returns the timer id, or 0 without a callback or with all eight slots taken.
    UINT Start(UINT delay, SoundTimerProc proc, DWORD_PTR user, UINT flags) {
        if (!proc) return 0;
        std::lock_guard<std::mutex> lk(m_lock);
        for (Slot& s : m_slots) {
            if (s.id) continue;
            s.id = m_nextId++;
            // Id 0 marks a free slot, so the counter skips it when it wraps.
            if (m_nextId == 0) m_nextId = 1;
            // A delay of 0 becomes 1 ms; a period of zero would leave a periodic timer due on
            // every pass.
            s.period = std::chrono::milliseconds(delay ? delay : 1);
            s.periodic = (flags & SOUND_TIME_PERIODIC) != 0;
            s.proc = proc;
            s.user = user;
            s.next = Clock::now() + s.period;
            // The thread starts with the first timer. It can't look at the slots until this call
            // gives up the lock.
            if (!m_thread.joinable()) m_thread = std::thread([this] { Run(); });
            // The new timer may be due sooner than the one Run is waiting for.
            m_cv.notify_all();
            return s.id;
        }
        return 0;
    }
    // Frees the slot, then waits until a callback running under this id has returned, so the
    // caller may afterwards discard what the callback uses.
    UINT Kill(UINT id) {
        std::unique_lock<std::mutex> lk(m_lock);
        for (Slot& s : m_slots) {
            if (!id || s.id != id) continue;
            s.id = 0;
            // A callback that kills its own timer must not wait, or it would wait for itself
            // forever.
            if (std::this_thread::get_id() != m_thread.get_id())
                m_cv.wait(lk, [&] { return m_running != id; });
            return 0;
        }
        return 97; // TIMERR_NOCANDO
    }

  private:
    using Clock = std::chrono::steady_clock;
    struct Slot {
        UINT id = 0;
        Clock::duration period{};
        bool periodic = false;
        SoundTimerProc proc = nullptr;
        DWORD_PTR user = 0;
        Clock::time_point next{};
    };
    // Holds the lock except while waiting or inside a callback. Callbacks run one at a time, so a
    // slow one delays the other timers.
    void Run() {
        std::unique_lock<std::mutex> lk(m_lock);
        while (!m_quit) {
            Slot* due = nullptr;
            for (Slot& s : m_slots)
                if (s.id && (!due || s.next < due->next)) due = &s;
            if (!due) {
                m_cv.wait(lk);
                continue;
            }
            if (Clock::now() < due->next) {
                // After any wake-up the slots are searched again, since timers may have been added
                // or killed meanwhile.
                m_cv.wait_until(lk, due->next);
                continue;
            }
            // Copied out because the slot may be killed and reused once the lock is released.
            const UINT id = due->id;
            SoundTimerProc proc = due->proc;
            DWORD_PTR user = due->user;
            if (due->periodic) {
                due->next += due->period;
                // Ticks missed by a late thread are dropped, not caught up: with a 10 ms period
                // due at 100 and the time now 125, 110 has passed, so the next tick is at 135.
                if (due->next < Clock::now()) due->next = Clock::now() + due->period;
            } else {
                // The slot is freed before the callback runs, so the callback can start a new
                // timer in it; killing the old id from then on returns 97.
                due->id = 0;
            }
            // Published before the lock is released, so that Kill sees the callback as running.
            m_running = id;
            lk.unlock();
            // Called without the lock, which lets the callback start and kill timers itself.
            proc(id, 0, user, 0, 0);
            lk.lock();
            m_running = 0;
            m_cv.notify_all();
        }
    }
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::thread m_thread;
    Slot m_slots[8];
    UINT m_nextId = 1;
    UINT m_running = 0;
    bool m_quit = false;
};

TimerThread& Timers() {
    // Built on first use; its destructor joins the thread at program exit.
    static TimerThread t;
    return t;
}
UINT DefaultTimerStart(UINT delay, UINT, SoundTimerProc proc, DWORD_PTR user, UINT flags) {
    return Timers().Start(delay, proc, user, flags);
}
UINT DefaultTimerKill(UINT id) {
    return Timers().Kill(id);
}

std::string g_gameDir;
bool g_gameDirSet = false;

// Adds one name to path. An exact match wins; failing that, the first directory entry equal apart
// from case is taken, so "BGM" finds "bgm".
bool AppendComponent(std::string& path, const std::string& comp) {
    std::string exact = path + "/" + comp;
    struct stat st;
    if (stat(exact.c_str(), &st) == 0) {
        path = exact;
        return true;
    }
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d)) {
            if (strcasecmp(e->d_name, comp.c_str()) == 0) {
                path += "/";
                path += e->d_name;
                closedir(d);
                return true;
            }
        }
        closedir(d);
    }
    path = exact; // missing: keep the name as given
    return true;
}

// Splits the game path at either slash and resolves it one component at a time, since each
// directory must be known before the next can be searched. "BGM\x.ogg" under "." becomes
// "./BGM/x.ogg" if both names exist as written.
bool DefaultMapPath(const char* gamePath, char* out, size_t size) {
    if (!gamePath || !out || size == 0) return false;
    if (gamePath[0] == '\\' || gamePath[0] == '/' || std::strchr(gamePath, ':')) return false;
    std::string path;
    if (g_gameDirSet)
        path = g_gameDir;
    else if (const char* env = std::getenv("KT4_GAME_DIR"); env && *env)
        path = env;
    else
        path = ".";
    // Trailing slashes go, but a lone "/" stays as the root.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    std::string comp;
    for (const char* p = gamePath;; ++p) {
        // The terminating zero ends the last component just as a slash would; empty components
        // from doubled slashes are skipped.
        if (*p == '\\' || *p == '/' || *p == 0) {
            if (comp == "." || comp == "..") return false;
            if (!comp.empty()) AppendComponent(path, comp);
            comp.clear();
            if (*p == 0) break;
        } else {
            comp += *p;
        }
    }
    // The extra byte is for the terminating zero. A path that doesn't fit is refused rather than
    // cut short.
    if (path.size() + 1 > size) return false;
    std::memcpy(out, path.c_str(), path.size() + 1);
    return true;
}

void DefaultLeader(float* x, float* y, float* z) {
    *x = *y = *z = 0.0f;
}
bool DefaultFlag(int) {
    return false;
}
HWND DefaultWindow() {
    return nullptr;
}

SoundMemberLoader g_loader = nullptr;
BYTE* g_loadBuf = nullptr;
uint32_t g_loadBufSize = 0;
std::vector<BYTE> g_ownLoadBuf;
SoundTableSource g_tables = nullptr;
const BYTE* g_bgmOff = nullptr;
const BYTE* g_seOff = nullptr;
const BYTE* g_softBuf = nullptr;
SoundTimerStartFn g_timerStart = DefaultTimerStart;
SoundTimerKillFn g_timerKill = DefaultTimerKill;
SoundPathMapper g_mapper = DefaultMapPath;
SoundLeaderSource g_leader = DefaultLeader;
SoundFlagTest g_flag = DefaultFlag;
SoundWindowSource g_window = DefaultWindow;

} // namespace

void SetSoundMemberLoader(SoundMemberLoader fn) {
    g_loader = fn;
}
uint32_t SoundLoadMember(BYTE* buf, uint32_t limit, uint32_t fileId) {
    if (!g_loader || !buf) return 0;
    uint32_t n = g_loader(buf, limit, fileId);
    // A size above the limit can't have fitted the buffer, so it is reported as a failed load.
    return n <= limit ? n : 0;
}

// The buffer stays the caller's and must outlive its use here. Null goes back to the own block.
void SetSoundLoadBuffer(BYTE* buf, uint32_t size) {
    g_loadBuf = buf;
    g_loadBufSize = buf ? size : 0;
}
BYTE* SoundLoadBuffer(uint32_t* size) {
    if (!g_loadBuf) {
        // 8u << 20 is 8388608 bytes, allocated once and kept.
        if (g_ownLoadBuf.empty()) g_ownLoadBuf.resize(8u << 20);
        *size = (uint32_t)g_ownLoadBuf.size();
        return g_ownLoadBuf.data();
    }
    *size = g_loadBufSize;
    return g_loadBuf;
}

void SetSoundTableSource(SoundTableSource fn) {
    g_tables = fn;
}
const BYTE* SoundTableData(SoundTable table, uint32_t* bytes) {
    *bytes = 0;
    if (!g_tables) return nullptr;
    const BYTE* p = g_tables(table, bytes);
    // A source may have set a length without a table; callers see 0 whenever the pointer is null.
    if (!p) *bytes = 0;
    return p;
}

// Keeps the pointers and reads the bytes at every query, so a changed setting takes effect at
// once. The bytes must stay valid while they are registered.
void SetSoundSettingBytes(const BYTE* bgmOff, const BYTE* seOff, const BYTE* softwareBuffer) {
    g_bgmOff = bgmOff;
    g_seOff = seOff;
    g_softBuf = softwareBuffer;
}
bool SoundBgmOff() {
    return g_bgmOff && *g_bgmOff;
}
bool SoundSeOff() {
    return g_seOff && *g_seOff;
}
bool SoundSoftwareBuffer() {
    return g_softBuf && *g_softBuf;
}

// Each null falls back on its own, so pass both or neither: an id must be killed by the same
// implementation that started it.
void SetSoundTimerFunctions(SoundTimerStartFn start, SoundTimerKillFn kill) {
    g_timerStart = start ? start : DefaultTimerStart;
    g_timerKill = kill ? kill : DefaultTimerKill;
}
UINT SoundTimerStart(UINT delay, UINT resolution, SoundTimerProc proc, DWORD_PTR user, UINT flags) {
    return g_timerStart(delay, resolution, proc, user, flags);
}
UINT SoundTimerKill(UINT id) {
    return g_timerKill(id);
}

void SoundSleep(DWORD ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void SetSoundPathMapper(SoundPathMapper fn) {
    g_mapper = fn ? fn : DefaultMapPath;
}
void SetSoundGameDir(const char* hostDir) {
    // Null unsets the folder, and DefaultMapPath then turns to the environment variable or the
    // current directory. The string is copied.
    g_gameDirSet = hostDir != nullptr;
    g_gameDir = hostDir ? hostDir : "";
}
bool SoundMapPath(const char* gamePath, char* hostPath, size_t size) {
    return g_mapper(gamePath, hostPath, size);
}

void SetSoundLeaderSource(SoundLeaderSource fn) {
    g_leader = fn ? fn : DefaultLeader;
}
void SoundLeaderPosition(float* x, float* y, float* z) {
    g_leader(x, y, z);
}

void SetSoundFlagTest(SoundFlagTest fn) {
    g_flag = fn ? fn : DefaultFlag;
}
bool SoundTestFlag(int flag) {
    return g_flag(flag);
}

void SetSoundWindowSource(SoundWindowSource fn) {
    g_window = fn ? fn : DefaultWindow;
}
HWND SoundWindow() {
    return g_window();
}

// Running timers are not stopped, and the own load block stays allocated for reuse.
void ResetSoundEnv() {
    g_loader = nullptr;
    SetSoundLoadBuffer(nullptr, 0);
    g_tables = nullptr;
    SetSoundSettingBytes(nullptr, nullptr, nullptr);
    SetSoundTimerFunctions(nullptr, nullptr);
    SetSoundPathMapper(nullptr);
    SetSoundGameDir(nullptr);
    SetSoundLeaderSource(nullptr);
    SetSoundFlagTest(nullptr);
    SetSoundWindowSource(nullptr);
}
