/*
 * Carries out Win32 file, search and file-time calls with POSIX ones. A game path goes through
 * MapGamePath, which refuses drives and "..", turns CP932 components into UTF-8 and finds them on
 * disk without regard to ASCII case; folder listings for this are cached under s_pathLock. The
 * calls by name then work on the host path, while open files and searches live in kernel objects
 * that later calls look up by handle. Relative paths start at the process's working directory, not
 * at the folder GetGameFolder reports. Times travel as 100 ns ticks since 1601 and are converted
 * at the edges.
 */
#include "platform/files.h"
#include <cerrno>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

// --- CP932 <-> UTF-8 for path components ---

bool IsCp932Lead(unsigned char c) {
    // The gap from 0xA0 to 0xDF holds the single-byte half-width katakana, which must not swallow
    // the byte after them.
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// Plain ASCII is the same in both encodings, so callers skip iconv when this is false.
bool HasHighBytes(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80) return true;
    return false;
}

// Converts the whole string or fails; on failure out holds leftovers and must not be used. Each
// call opens its own iconv descriptor, so threads share no conversion state.
bool Convert(const char* to, const char* from, const std::string& in, std::string& out) {
    iconv_t cd = iconv_open(to, from);
    if (cd == (iconv_t)-1) return false;
    // Four bytes per input byte are enough both ways; a one-byte half-width katakana, for
    // instance, takes three in UTF-8.
    out.assign(in.size() * 4 + 4, '\0');
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    // Input left over means the string did not convert completely, which counts as failure too.
    if (r == (size_t)-1 || srcLeft != 0) return false;
    out.resize(out.size() - dstLeft);
    return true;
}

// A game component in CP932 becomes UTF-8; bytes that are no CP932 are kept as they are.
std::string ComponentToHost(const std::string& c) {
    if (!HasHighBytes(c)) return c;
    std::string u;
    return Convert("UTF-8", "CP932", c, u) ? u : c;
}

// Splits a game path on '\' and '/', skipping the trail byte of a double-byte character.
std::vector<std::string> SplitGamePath(const char* p) {
    // Empty parts are dropped, so "\a\\b\" gives a and b. Callers that care about a leading or
    // trailing separator must look at the original string.
    std::vector<std::string> parts;
    std::string cur;
    for (size_t i = 0; p[i]; ++i) {
        unsigned char c = static_cast<unsigned char>(p[i]);
        // Keeps a pair such as 0x83 0x5C together, although 0x5C alone is a backslash. A lead byte
        // at the very end has no partner and is taken as a plain byte.
        if (IsCp932Lead(c) && p[i + 1]) {
            cur += p[i];
            cur += p[++i];
        } else if (c == '\\' || c == '/') {
            if (!cur.empty()) parts.push_back(cur);
            cur.clear();
        } else {
            cur += p[i];
        }
    }
    if (!cur.empty()) parts.push_back(cur);
    return parts;
}

bool IsSep(char c) {
    return c == '\\' || c == '/';
}
// True for "C:name" as well as "C:\name". An empty string is fine, since p[1] is read only after a
// letter.
bool HasDrive(const char* p) {
    return ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':';
}
// The last byte alone can rule a separator out but not prove one, because it may be the second
// half of a character. That shows only when scanning from the start.
bool EndsWithSep(const char* p) {
    size_t n = std::strlen(p);
    if (!n || !IsSep(p[n - 1])) return false;
    // A 0x5C that is the trail byte of a double-byte character is no separator.
    size_t i = 0;
    bool lastWasSep = false;
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(p[i]);
        if (IsCp932Lead(c) && i + 1 < n) {
            i += 2;
            lastWasSep = false;
        } else {
            lastWasSep = IsSep(p[i]);
            ++i;
        }
    }
    return lastWasSep;
}

// Folds ASCII letters and nothing else. UTF-8 bytes from 0x80 up pass unchanged, so full-width
// letters that differ in case do not match each other.
std::string Lower(const std::string& s) {
    std::string r = s;
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

// --- Directory listing cache, invalidated by the directory's change time ---

struct Listing {
    // With dev and ino this identifies the state that was read: mtime shows that entries changed,
    // the other two that another folder now has this path.
    timespec mtime{};
    dev_t dev = 0;
    ino_t ino = 0;
    std::unordered_map<std::string, std::string> byLower; // lower-case name -> name on disk
};
// When this many folders are cached, the whole table is dropped and fills again on demand.
constexpr size_t kMaxListings = 512;
std::mutex s_pathLock;
// Built on first use, so it is ready even for a call made during static initialisation.
std::unordered_map<std::string, Listing>& Listings() {
    static std::unordered_map<std::string, Listing> t;
    return t;
}

// The listing of host folder dir (under s_pathLock), or null when it is not a readable folder.
const Listing* GetListing(const std::string& dir) {
    // The returned pointer is good only while s_pathLock is held; a later call may rebuild the
    // listing or clear the table.
    struct stat st;
    // Taken before the folder is read: if an entry is added meanwhile, the stored time is older
    // than the real one and the next call reads again.
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
    auto& table = Listings();
    auto it = table.find(dir);
    if (it != table.end() && it->second.dev == st.st_dev && it->second.ino == st.st_ino &&
        it->second.mtime.tv_sec == st.st_mtim.tv_sec &&
        it->second.mtime.tv_nsec == st.st_mtim.tv_nsec)
        return &it->second;
    DIR* d = opendir(dir.c_str());
    if (!d) return nullptr;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
        names.push_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end()); // the same pick among case variants on every run
    // Must happen before the reference l is taken, which clearing would leave dangling.
    if (table.size() >= kMaxListings) table.clear();
    Listing& l = table[dir];
    l = Listing{};
    l.mtime = st.st_mtim;
    l.dev = st.st_dev;
    l.ino = st.st_ino;
    for (const std::string& n : names) {
        // emplace keeps the first name: with "A.TXT" and "a.txt" in one folder, "A.TXT" sorts
        // first and is the one found.
        l.byLower.emplace(Lower(n), n);
    }
    return &l;
}

// An empty dir gives the bare name, not "/name", which would point at the root.
std::string Join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

// Resolves host components under a host base folder.
std::string ResolveUnder(const std::string& base, const std::vector<std::string>& parts) {
    // Tries the complete path as spelt first, which costs a single lstat when the case is right.
    // Otherwise it goes component by component: "Data\New\a.txt" with "data" on disk and no "New"
    // gives "data/New/a.txt" under the base, so new files land in the existing folder.
    std::string cur = base;
    std::string direct = base;
    for (const std::string& p : parts)
        direct = Join(direct, p);
    struct stat st;
    // lstat, so a symbolic link counts as present even when its target is missing.
    if (!parts.empty() && lstat(direct.c_str(), &st) == 0) return direct;
    bool missing = false;
    for (const std::string& p : parts) {
        if (!missing) {
            // The name as given first; a listing only when it is not there in that case.
            std::string exact = Join(cur, p);
            if (lstat(exact.c_str(), &st) == 0) {
                cur = exact;
                continue;
            }
            // Held for the rest of this pass, because l and it point into the shared cache.
            std::lock_guard<std::mutex> g(s_pathLock);
            const Listing* l = GetListing(cur.empty() ? "." : cur);
            if (l) {
                auto it = l->byLower.find(Lower(p));
                if (it != l->byLower.end()) {
                    cur = Join(cur, it->second);
                    continue;
                }
            }
            // Nothing below a missing component can exist, so the rest is appended as given
            // without further lookups.
            missing = true;
        }
        cur = Join(cur, p);
    }
    return cur;
}

// With no base, both absolute paths and paths relative to the working directory are accepted.
bool MapToHost(const char* path, std::string& out) {
    return MapGamePath(nullptr, path, out);
}

// --- Handles ---

struct FileObject : KernelObject {
    // Owned by this object and closed with it; -1 means none.
    int fd = -1;
    ~FileObject() override {
        if (fd >= 0) close(fd);
    }
};

// A snapshot of a search: FindFirstFileA collects the names once, so files created or deleted
// later do not disturb the walk. next is the index FindNextFileA gives out.
struct FindObject : KernelObject {
    std::string dir;
    std::vector<std::string> names;
    size_t next = 0;
};

constexpr int64_t kEpochDiff = 11644473600LL; // seconds from 1601 to 1970
constexpr int64_t kTicks = 10000000LL;        // FILETIME ticks per second

uint64_t FtValue(const FILETIME& ft) {
    return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
FILETIME FtMake(uint64_t v) {
    return FILETIME{static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)};
}

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Counts years from March, which puts the leap day at the end of the year. For 1970-01-01 this
    // gives y = 1969, era 4, yoe 369, doy 306 and doe 135080; 4 × 146097 + 135080 is 719468, so
    // the result is 0.
    y -= m <= 2;
    // Rounds down for negative years as well; plain division would round towards zero.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // March to July have 153 days, and the 31-30-31-30-31 pattern repeats from August, so this
    // gives the days before a month without a table.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    // The inverse of DaysFromCivil: moves the origin to 0000-03-01, the start of a 400-year era of
    // 146097 days.
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out before dividing by 365. Day 1460, the first leap day of the era,
    // gives 1459 / 365 = 3 and so stays in year 3 instead of opening year 4.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    // mp counts from March = 0, so 10 and 11 are January and February; they belong to the next
    // calendar year, which the line below adds.
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}
bool IsLeap(int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}
// m must be 1 to 12, as it indexes the table.
unsigned DaysInMonth(int64_t y, unsigned m) {
    static const unsigned k[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : k[m - 1];
}

void FillFindData(const std::string& dir, const std::string& name, WIN32_FIND_DATAA* fd) {
    // Also provides the terminator of cFileName and the zero size that folders keep.
    std::memset(fd, 0, sizeof(*fd));
    std::memcpy(fd->cFileName, name.data(), std::min(name.size(), sizeof(fd->cFileName) - 1));
    struct stat st;
    std::string host = Join(dir, name);
    // An entry that vanished since the listing, or a link without a target, is still reported,
    // with plain attributes and no times or size.
    if (stat(host.c_str(), &st) != 0) {
        fd->dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
        return;
    }
    DWORD a = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    // The owner's write bit alone decides; GetFileAttributesA uses the same rule.
    if (!(st.st_mode & S_IWUSR)) a |= FILE_ATTRIBUTE_READONLY;
    fd->dwFileAttributes = a;
    fd->ftLastWriteTime = UnixTimeToFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    fd->ftLastAccessTime = UnixTimeToFileTime(st.st_atim.tv_sec, st.st_atim.tv_nsec);
    fd->ftCreationTime = fd->ftLastWriteTime;
    if (!S_ISDIR(st.st_mode)) {
        uint64_t size = static_cast<uint64_t>(st.st_size);
        fd->nFileSizeLow = static_cast<DWORD>(size);
        fd->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    }
}

// Case-insensitive match of a Windows pattern with '*' and '?'.
bool WildMatch(const char* pat, const char* s) {
    // Remembers the last '*' and retries from there. For "*.txt" against "a.b.txt", the first dot
    // matches, "b" fails against "t", and the star then takes in more until the second dot fits.
    // Going back to the latest star is enough, so no recursion is needed.
    auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*s) {
        if (*pat == '*') {
            star = pat++;
            resume = s;
        } else if (*pat == '?' || (*pat && fold(*pat) == fold(*s))) {
            ++pat;
            ++s;
        } else if (star) {
            // Lets the star cover one more character and tries the rest of the pattern again after
            // it.
            pat = star + 1;
            s = ++resume;
        } else {
            return false;
        }
    }
    // The name is used up, so what remains of the pattern must be able to match nothing.
    while (*pat == '*')
        ++pat;
    // "*.*" matches names without a dot too, as on Windows.
    if (pat[0] == '.' && pat[1] == '*' && !pat[2]) return true;
    return !*pat;
}

// Empty means not determined yet; GetGameFolder then works it out.
std::string& GameFolderStore() {
    static std::string s;
    return s;
}

} // namespace

// --- The path mapper ---

bool IsSafeGameName(const char* name, bool allowFolders) {
    // Accepts relative names without "." or ".." components. Without allowFolders it must be a
    // single component with no separator after it: "a.dat" passes, "a.dat\" and "d\a.dat" do not.
    if (!name || !*name || HasDrive(name) || IsSep(name[0])) return false;
    std::string s(name);
    std::vector<std::string> parts = SplitGamePath(name);
    if (parts.empty()) return false;
    if (!allowFolders && parts.size() != 1) return false;
    if (!allowFolders && EndsWithSep(name)) return false;
    for (const std::string& p : parts)
        if (p == "." || p == "..") return false;
    return true;
}

// Maps a path whether or not it exists, so true says nothing about a file being there; on false,
// out is empty. With a base the path has to be relative.
bool MapGamePath(const char* base, const char* gamePath, std::string& out) {
    out.clear();
    if (!gamePath || HasDrive(gamePath)) return false;
    bool absolute = IsSep(gamePath[0]);
    if (base && absolute) return false;
    std::vector<std::string> parts;
    for (const std::string& p : SplitGamePath(gamePath)) {
        // Refused instead of resolved, so no component can climb above the root chosen below.
        if (p == "..") return false;
        if (p == ".") continue;
        parts.push_back(ComponentToHost(p));
    }
    std::string root;
    if (base && *base)
        root = base;
    else if (absolute)
        root = "/";
    else
        root = ".";
    // Covers "", "." and a lone separator, which mean the root folder itself.
    if (parts.empty()) {
        out = root;
        return true;
    }
    out = ResolveUnder(root, parts);
    // Drops the prefix that came from the "." root, so "data\a" gives "data/a".
    if (!base && !absolute && out.compare(0, 2, "./") == 0) out.erase(0, 2);
    // SplitGamePath lost the trailing separator; it is put back so that the path still names a
    // folder.
    if (EndsWithSep(gamePath)) out += '/';
    return true;
}

// Never cuts a path short: one that does not fit, terminator included, fails and leaves out as an
// empty string.
bool MapGamePath(const char* base, const char* gamePath, char* out, size_t outSize) {
    std::string s;
    if (!out || !outSize) return false;
    out[0] = '\0';
    if (!MapGamePath(base, gamePath, s) || s.size() + 1 > outSize) return false;
    std::memcpy(out, s.c_str(), s.size() + 1);
    return true;
}

void ReleasePathCache() {
    std::lock_guard<std::mutex> g(s_pathLock);
    Listings().clear();
}

// Null or empty forgets the folder, so the next GetGameFolder works it out again. Changing the
// string invalidates a pointer GetGameFolder returned earlier.
void SetGameFolder(const char* hostDir) {
    std::string& s = GameFolderStore();
    s.clear();
    if (hostDir && *hostDir) {
        s = hostDir;
        if (s.back() != '/') s += '/';
    }
}

// Uses the folder set earlier, then the environment variable, then the folder of the executable,
// then the working directory. The answer is stored and ends in a slash. The pointer stays good
// until SetGameFolder is called.
const char* GetGameFolder() {
    std::string& s = GameFolderStore();
    if (!s.empty()) return s.c_str();
    std::string dir;
    const char* env = std::getenv("KT4_GAME_DIR");
    if (env && *env) {
        dir = env;
    } else {
        char buf[PATH_MAX];
        ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
        if (n > 0) {
            // readlink writes no terminator; the size passed above leaves room for one.
            buf[n] = '\0';
            dir = buf;
            size_t slash = dir.rfind('/');
            dir = slash == std::string::npos ? std::string(".") : dir.substr(0, slash + 1);
        } else {
            dir = ".";
        }
    }
    // Made absolute now, so a later change of working directory does not move the game folder.
    if (dir[0] != '/') {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof(cwd))) dir = Join(cwd, dir);
    }
    if (dir.back() != '/') dir += '/';
    s = dir;
    return s.c_str();
}

// Goes from a host path to the form MapGamePath reads. Fails, with out empty, when a character has
// no CP932 form or the result does not fit.
bool HostPathToGamePath(const char* hostPath, char* out, size_t outSize) {
    if (!hostPath || !out || !outSize) return false;
    out[0] = '\0';
    std::string in(hostPath);
    // On the host a backslash is an ordinary character, but in a game path it would split the name
    // in two.
    if (in.find('\\') != std::string::npos) return false;
    std::string conv = in;
    if (HasHighBytes(in) && !Convert("CP932", "UTF-8", in, conv)) return false;
    // Slashes become backslashes; a 0x2F never occurs as a CP932 trail byte.
    for (char& c : conv)
        if (c == '/') c = '\\';
    if (conv.size() + 1 > outSize) return false;
    std::memcpy(out, conv.c_str(), conv.size() + 1);
    return true;
}

bool GetGameFolderGamePath(char* out, size_t outSize) {
    return HostPathToGamePath(GetGameFolder(), out, outSize);
}

// --- Win32 file calls ---

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition,
                   DWORD flags, HANDLE) {
    // Every failure gives INVALID_HANDLE_VALUE, not null. The share mode has no effect: two opens
    // of one file do not exclude each other.
    std::string host;
    if (!name || !*name || !MapToHost(name, host)) return INVALID_HANDLE_VALUE;
    int oflags = O_CLOEXEC;
    bool rd = access & GENERIC_READ, wr = access & GENERIC_WRITE;
    // With neither access bit the file is opened for reading, which is enough to query its size
    // and times.
    oflags |= rd && wr ? O_RDWR : wr ? O_WRONLY : O_RDONLY;
    switch (disposition) {
    case CREATE_NEW:
        // O_EXCL makes the call fail when the file exists, with no gap between test and creation.
        oflags |= O_CREAT | O_EXCL;
        break;
    case CREATE_ALWAYS:
        oflags |= O_CREAT | O_TRUNC;
        break;
    case OPEN_EXISTING:
        break;
    case OPEN_ALWAYS:
        oflags |= O_CREAT;
        break;
    case TRUNCATE_EXISTING:
        // Truncating requires write access; POSIX leaves O_TRUNC on a read-only open unspecified.
        if (!wr) return INVALID_HANDLE_VALUE;
        oflags |= O_TRUNC;
        break;
    default:
        return INVALID_HANDLE_VALUE;
    }
    (void)share;
    int fd = open(host.c_str(), oflags, 0666);
    if (fd < 0) return INVALID_HANDLE_VALUE;
    struct stat st;
    // open succeeds on a folder when it is opened for reading, so folders have to be turned away
    // here.
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return INVALID_HANDLE_VALUE;
    }
    // A read-ahead hint; its result is ignored because reading works without it.
    if (flags & FILE_FLAG_SEQUENTIAL_SCAN) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    FileObject* f = new FileObject;
    f->fd = fd;
    return RegisterKernelObject(f);
}

// Reads until the request is filled or the file ends. The end is no error: it returns TRUE with a
// smaller count, 0 when already there.
BOOL ReadFile(HANDLE h, LPVOID buf, DWORD toRead, LPDWORD read, void*) {
    if (read) *read = 0;
    FileObject* f = LookupHandle<FileObject>(h);
    if (!f || (!buf && toRead)) return FALSE;
    DWORD total = 0;
    while (total < toRead) {
        ssize_t n = ::read(f->fd, static_cast<char*>(buf) + total, toRead - total);
        // A signal arrived before any data did; the same part is asked for again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (read) *read = total;
            return FALSE;
        }
        if (n == 0) break;
        total += static_cast<DWORD>(n);
    }
    if (read) *read = total;
    return TRUE;
}

// Repeats after partial writes and interruptions until everything is written, so a full count goes
// with TRUE.
BOOL WriteFile(HANDLE h, LPCVOID buf, DWORD toWrite, LPDWORD written, void*) {
    if (written) *written = 0;
    FileObject* f = LookupHandle<FileObject>(h);
    if (!f || (!buf && toWrite)) return FALSE;
    DWORD total = 0;
    while (total < toWrite) {
        ssize_t n = ::write(f->fd, static_cast<const char*>(buf) + total, toWrite - total);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (written) *written = total;
            // A short write after progress reports the count; no progress or a full disk fails.
            return total > 0 && errno != ENOSPC ? TRUE : FALSE;
        }
        total += static_cast<DWORD>(n);
    }
    if (written) *written = total;
    return TRUE;
}

DWORD SetFilePointer(HANDLE h, LONG distance, LONG* distanceHigh, DWORD method) {
    FileObject* f = LookupHandle<FileObject>(h);
    if (!f) return INVALID_SET_FILE_POINTER;
    // With distanceHigh the two halves form one 64-bit offset: high 1 and low 0 mean 4294967296.
    // The low half is cast to unsigned so that its top bit does not spread into the high half.
    // Without it, distance is a signed 32-bit offset.
    int64_t d = distanceHigh
                    ? (static_cast<int64_t>(*distanceHigh) << 32) | static_cast<uint32_t>(distance)
                    : distance;
    int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : SEEK_END;
    // Must come before lseek, since the line above turns an unknown method into SEEK_END.
    if (method > FILE_END) return INVALID_SET_FILE_POINTER;
    off_t pos = lseek(f->fd, static_cast<off_t>(d), whence);
    if (pos < 0) return INVALID_SET_FILE_POINTER;
    if (distanceHigh) *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(pos) >> 32);
    return static_cast<DWORD>(pos);
}

// The return value is the low half; a file of 4 GB or more needs sizeHigh to be read correctly.
DWORD GetFileSize(HANDLE h, LPDWORD sizeHigh) {
    FileObject* f = LookupHandle<FileObject>(h);
    struct stat st;
    if (!f || fstat(f->fd, &st) != 0) return INVALID_FILE_SIZE;
    uint64_t size = static_cast<uint64_t>(st.st_size);
    if (sizeHigh) *sizeHigh = static_cast<DWORD>(size >> 32);
    return static_cast<DWORD>(size);
}

BOOL FlushFileBuffers(HANDLE h) {
    FileObject* f = LookupHandle<FileObject>(h);
    return f && fsync(f->fd) == 0 ? TRUE : FALSE;
}

BOOL GetFileTime(HANDLE h, FILETIME* creation, FILETIME* access, FILETIME* write) {
    FileObject* f = LookupHandle<FileObject>(h);
    struct stat st;
    if (!f || fstat(f->fd, &st) != 0) return FALSE;
    FILETIME m = UnixTimeToFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    if (creation) *creation = m; // no creation time here: the last write stands in
    if (access) *access = UnixTimeToFileTime(st.st_atim.tv_sec, st.st_atim.tv_nsec);
    if (write) *write = m;
    return TRUE;
}

// The creation time is ignored, as there is nowhere to store it.
BOOL SetFileTime(HANDLE h, const FILETIME*, const FILETIME* access, const FILETIME* write) {
    FileObject* f = LookupHandle<FileObject>(h);
    if (!f) return FALSE;
    timespec ts[2];
    auto toTs = [](const FILETIME* ft, timespec& t) {
        if (!ft) {
            t.tv_sec = 0;
            // Leaves this time of the file unchanged, which is what a null pointer asks for.
            t.tv_nsec = UTIME_OMIT;
            return;
        }
        uint64_t v = FtValue(*ft);
        // Whole seconds move to the 1970 epoch, and the rest becomes nanoseconds: 5,000,000 ticks
        // are 500,000,000 ns. The rest is below one second, as futimens demands.
        t.tv_sec = static_cast<time_t>(static_cast<int64_t>(v / kTicks) - kEpochDiff);
        t.tv_nsec = static_cast<long>((v % kTicks) * 100);
    };
    toTs(access, ts[0]);
    toTs(write, ts[1]);
    return futimens(f->fd, ts) == 0 ? TRUE : FALSE;
}

BOOL DeleteFileA(LPCSTR name) {
    std::string host;
    if (!name || !*name || !MapToHost(name, host)) return FALSE;
    struct stat st;
    // lstat looks at the entry itself, so a link to a folder can be deleted; the link goes and its
    // target stays.
    if (lstat(host.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return FALSE;
    return unlink(host.c_str()) == 0 ? TRUE : FALSE;
}

BOOL CreateDirectoryA(LPCSTR name, LPSECURITY_ATTRIBUTES) {
    std::string host;
    if (!name || !*name || !MapToHost(name, host)) return FALSE;
    // MapGamePath keeps a trailing separator; it is removed here, but a lone "/" is left.
    while (host.size() > 1 && host.back() == '/')
        host.pop_back();
    return mkdir(host.c_str(), 0777) == 0 ? TRUE : FALSE;
}

BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
    std::string a, b;
    if (!from || !to || !MapToHost(from, a) || !MapToHost(to, b)) return FALSE;
    // rename replaces an existing target in one step. RENAME_NOREPLACE below makes the kernel
    // refuse one, which leaves no gap between a check and the move. Other flags are ignored.
    if (flags & MOVEFILE_REPLACE_EXISTING) return rename(a.c_str(), b.c_str()) == 0 ? TRUE : FALSE;
    return renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_NOREPLACE) == 0 ? TRUE
                                                                                      : FALSE;
}

DWORD GetFileAttributesA(LPCSTR name) {
    std::string host;
    struct stat st;
    if (!name || !*name || !MapToHost(name, host) || stat(host.c_str(), &st) != 0)
        return INVALID_FILE_ATTRIBUTES;
    // stat followed links, so a link reports the attributes of its target.
    DWORD a = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    if (!(st.st_mode & S_IWUSR)) a |= FILE_ATTRIBUTE_READONLY;
    return a;
}

BOOL SetFileAttributesA(LPCSTR name, DWORD attributes) {
    std::string host;
    struct stat st;
    if (!name || !*name || !MapToHost(name, host) || stat(host.c_str(), &st) != 0) return FALSE;
    // Only the read-only attribute has an effect. Setting it clears the write bits for everyone,
    // clearing it gives back the owner's alone: 0664 becomes 0444 and then 0644.
    mode_t mode = st.st_mode & 07777;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    else
        mode |= S_IWUSR;
    return chmod(host.c_str(), mode) == 0 ? TRUE : FALSE;
}

HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data) {
    if (!pattern || !*pattern || !data) return INVALID_HANDLE_VALUE;
    // Split off the last component (the pattern), minding double-byte characters.
    std::string p(pattern);
    // Position of the last real separator: "data\*.dat" splits into "data\" and "*.dat". Wildcards
    // in the folder part are not expanded.
    size_t cut = std::string::npos;
    for (size_t i = 0; i < p.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(p[i]);
        if (IsCp932Lead(c) && i + 1 < p.size())
            ++i;
        else if (IsSep(p[i]))
            cut = i;
    }
    // Keeps its separator, so that a lone "\" still maps to the root folder.
    std::string dirPart = cut == std::string::npos ? std::string() : p.substr(0, cut + 1);
    // The names on disk are UTF-8, so the pattern has to be as well before they are compared.
    std::string pat = ComponentToHost(cut == std::string::npos ? p : p.substr(cut + 1));
    if (pat.empty() || pat == "..") return INVALID_HANDLE_VALUE;
    std::string dir;
    if (dirPart.empty())
        dir = ".";
    else if (!MapToHost(dirPart.c_str(), dir))
        return INVALID_HANDLE_VALUE;
    DIR* d = opendir(dir.c_str());
    if (!d) return INVALID_HANDLE_VALUE;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        // The root folder lists no "." or ".." entries, as on Windows.
        if (!std::strcmp(e->d_name, "..") && dir == "/") continue;
        if (!std::strcmp(e->d_name, ".") && dir == "/") continue;
        if (std::strlen(e->d_name) >= MAX_PATH) continue;
        if (WildMatch(pat.c_str(), e->d_name)) names.push_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end(), [&pat](const std::string& a, const std::string& b) {
        // "." and ".." first, as Windows lists them; a name spelt exactly as asked before its
        // case variants.
        bool da = a == "." || a == "..", db = b == "." || b == "..";
        if (da != db) return da;
        if ((a == pat) != (b == pat)) return a == pat;
        return a < b;
    });
    // No match is a failure, not an empty search, so a FindObject always has at least one name.
    if (names.empty()) return INVALID_HANDLE_VALUE;
    FindObject* f = new FindObject;
    f->dir = dir;
    f->names = std::move(names);
    FillFindData(f->dir, f->names[0], data);
    // Name 0 has just been handed out.
    f->next = 1;
    return RegisterKernelObject(f);
}

// FALSE also marks the normal end of the search; data is then left unchanged.
BOOL FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data) {
    FindObject* f = LookupHandle<FindObject>(find);
    if (!f || !data || f->next >= f->names.size()) return FALSE;
    FillFindData(f->dir, f->names[f->next++], data);
    return TRUE;
}

BOOL FindClose(HANDLE find) {
    // Checks the type first, so the handle of an open file is refused and stays open.
    if (!LookupHandle<FindObject>(find)) return FALSE;
    return CloseHandle(find);
}

// --- Times ---

FILETIME UnixTimeToFileTime(int64_t seconds, uint32_t nanoseconds) {
    // Unix time 0 becomes 116444736000000000 ticks. Moments before 1601 cannot be expressed and
    // become 0.
    int64_t s = seconds + kEpochDiff;
    if (s < 0) return FtMake(0);
    return FtMake(static_cast<uint64_t>(s) * kTicks + nanoseconds / 100);
}

int64_t FileTimeToUnixTime(const FILETIME& ft) {
    // Drops the part below a second.
    return static_cast<int64_t>(FtValue(ft) / kTicks) - kEpochDiff;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, FILETIME* ft) {
    if (!st || !ft) return FALSE;
    // The month is checked before DaysInMonth uses it as an index, so the order matters.
    // wDayOfWeek is not looked at.
    if (st->wYear < 1601 || st->wYear > 30827 || st->wMonth < 1 || st->wMonth > 12 ||
        st->wDay < 1 || st->wDay > DaysInMonth(st->wYear, st->wMonth) || st->wHour > 23 ||
        st->wMinute > 59 || st->wSecond > 59 || st->wMilliseconds > 999)
        return FALSE;
    int64_t days = DaysFromCivil(st->wYear, st->wMonth, st->wDay);
    int64_t secs = days * 86400 + st->wHour * 3600 + st->wMinute * 60 + st->wSecond + kEpochDiff;
    *ft = FtMake(static_cast<uint64_t>(secs) * kTicks +
                 static_cast<uint64_t>(st->wMilliseconds) * 10000);
    return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* ft, SYSTEMTIME* st) {
    if (!ft || !st) return FALSE;
    uint64_t v = FtValue(*ft);
    // Values with the top bit set are refused, as on Windows.
    if (v >> 63) return FALSE;
    int64_t secs = static_cast<int64_t>(v / kTicks) - kEpochDiff;
    // Rounds down, so times before 1970 fall on the right day: -1 second gives day -1 and a rest
    // of 86399, which is 23:59:59 on 1969-12-31.
    int64_t days = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
    int64_t rem = secs - days * 86400;
    int64_t y;
    unsigned m, d;
    CivilFromDays(days, y, m, d);
    st->wYear = static_cast<WORD>(y);
    st->wMonth = static_cast<WORD>(m);
    st->wDay = static_cast<WORD>(d);
    st->wDayOfWeek = static_cast<WORD>(((days % 7) + 7 + 4) % 7); // 1970-01-01 was a Thursday
    st->wHour = static_cast<WORD>(rem / 3600);
    st->wMinute = static_cast<WORD>(rem / 60 % 60);
    st->wSecond = static_cast<WORD>(rem % 60);
    st->wMilliseconds = static_cast<WORD>((v % kTicks) / 10000);
    return TRUE;
}

// Compares the joined 64-bit values. Neither pointer may be null.
LONG CompareFileTime(const FILETIME* a, const FILETIME* b) {
    uint64_t x = FtValue(*a), y = FtValue(*b);
    return x < y ? -1 : x > y ? 1 : 0;
}

BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local) {
    if (!utc || !local) return FALSE;
    // Uses the zone offset in force at that moment, so a summer date gets summer time even in
    // winter. At UTC+9 it adds 32400 seconds.
    time_t t = static_cast<time_t>(FileTimeToUnixTime(*utc));
    tm lt;
    if (!localtime_r(&t, &lt)) return FALSE;
    int64_t v = static_cast<int64_t>(FtValue(*utc)) + static_cast<int64_t>(lt.tm_gmtoff) * kTicks;
    if (v < 0) return FALSE;
    *local = FtMake(static_cast<uint64_t>(v));
    return TRUE;
}

BOOL FileTimeToDosDateTime(const FILETIME* ft, WORD* dosDate, WORD* dosTime) {
    SYSTEMTIME st;
    if (!dosDate || !dosTime || !FileTimeToSystemTime(ft, &st)) return FALSE;
    // The year has seven bits counted from 1980, which ends at 2107. 2000-03-05 packs to 20 × 512
    // + 3 × 32 + 5 = 10341. Seconds are stored in steps of two, so an odd second is lost.
    if (st.wYear < 1980 || st.wYear > 2107) return FALSE;
    *dosDate = static_cast<WORD>(((st.wYear - 1980) << 9) | (st.wMonth << 5) | st.wDay);
    *dosTime = static_cast<WORD>((st.wHour << 11) | (st.wMinute << 5) | (st.wSecond / 2));
    return TRUE;
}

// --- Helpers ---

bool GetGameFileInfo(const char* gamePath, uint64_t* size, FILETIME* lastWrite) {
    // Files only; a folder gives false. size and lastWrite are optional and stay untouched on
    // failure.
    std::string host;
    struct stat st;
    if (!gamePath || !*gamePath || !MapToHost(gamePath, host) || stat(host.c_str(), &st) != 0 ||
        S_ISDIR(st.st_mode))
        return false;
    if (size) *size = static_cast<uint64_t>(st.st_size);
    if (lastWrite) *lastWrite = UnixTimeToFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    return true;
}

bool GetGameFolderTime(const char* gamePath, FILETIME* lastWrite) {
    // The counterpart of GetGameFileInfo for folders: a file gives false.
    std::string host;
    struct stat st;
    if (!gamePath || !*gamePath || !MapToHost(gamePath, host) || stat(host.c_str(), &st) != 0 ||
        !S_ISDIR(st.st_mode))
        return false;
    if (lastWrite) *lastWrite = UnixTimeToFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    return true;
}

int64_t GetGameFileMTime(const char* gamePath) {
    // Works for files and folders; -1 means not found or not mappable.
    std::string host;
    struct stat st;
    if (!gamePath || !*gamePath || !MapToHost(gamePath, host) || stat(host.c_str(), &st) != 0)
        return -1;
    return static_cast<int64_t>(st.st_mtim.tv_sec);
}

FILE* OpenGameFileStdio(const char* gamePath, const char* mode) {
    // Mapping first means that writing "SAVE.DAT" reuses an existing "save.dat" instead of adding
    // a second file. The caller closes the stream.
    std::string host;
    if (!gamePath || !*gamePath || !mode || !MapToHost(gamePath, host)) return nullptr;
    return std::fopen(host.c_str(), mode);
}

bool WriteGameFileAtomic(const char* gamePath, const void* data, size_t size,
                         EWriteFileResult* result) {
    // An empty path gives WRITE_FILE_FAILED. result may be null when the yes or no is enough.
    std::string host;
    EWriteFileResult r = WRITE_FILE_NO_TEMP; // an unmappable path: its folder is not there
    if (!gamePath || !*gamePath)
        r = WRITE_FILE_FAILED;
    else if (MapToHost(gamePath, host))
        r = WriteFileAtomicResult(host.c_str(), data, size);
    if (result) *result = r;
    return r == WRITE_FILE_OK;
}
