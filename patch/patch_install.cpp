// The update installer: locks, folder checks, the install and the flow.
#include "patch/patch_install.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <dirent.h>
#include <strings.h>
#include <vector>

#include "patch/patch_config.h"

int g_PatchFailAtFile = -1;

// ---- locks

std::string LockFilePath(const char* name) {
    std::string enc;
    for (const unsigned char* p = (const unsigned char*)name; *p; ++p) {
        if (isalnum(*p) || *p == '-' || *p == '_' || *p == '.') {
            enc += (char)*p;
        } else {
            char hex[4];
            // A space becomes "%20" and a '/' becomes "%2F", so the result is one file name
            // whatever the lock is called. '%' itself is encoded too, which keeps two different
            // names from sharing a file.
            snprintf(hex, sizeof hex, "%%%02X", *p);
            enc += hex;
        }
    }
    // A run directory that is relative or does not exist is passed over. The fallback carries the
    // user id because /tmp is shared by all users.
    const char* run = getenv("XDG_RUNTIME_DIR");
    struct stat st;
    if (run && *run == '/' && stat(run, &st) == 0 && S_ISDIR(st.st_mode))
        return std::string(run) + "/kt4-" + enc + ".lock";
    return "/tmp/kt4-" + std::to_string(getuid()) + "-" + enc + ".lock";
}

namespace {
int OpenLockFile(const char* name, bool create) {
    std::string path = LockFilePath(name);
    // A mere query opens read-only without O_CREAT, so asking about a lock leaves no file behind.
    // O_NOFOLLOW makes a symbolic link in the file's place fail.
    int fd =
        open(path.c_str(), (create ? O_RDWR | O_CREAT : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_uid != getuid() || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

int ReadHolder(int fd) {
    // At most 31 bytes are read into the zeroed buffer, so the text is terminated for atoi. Text
    // that is no number gives 0, which is reported as -1.
    char buf[32] = {};
    if (pread(fd, buf, sizeof buf - 1, 0) <= 0) return -1;
    int pid = atoi(buf);
    return pid > 0 ? pid : -1;
}
} // namespace

int TakeLock(const char* name, int* holderPid) {
    if (holderPid) *holderPid = -1;
    int fd = OpenLockFile(name, true);
    if (fd < 0) return -1;
    // The lock belongs to the open descriptor, not to the file's existence: the kernel drops it
    // when the descriptor is closed, also when the process dies. A lock file left on disk
    // therefore blocks nobody.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (holderPid) *holderPid = ReadHolder(fd);
        close(fd);
        return -1;
    }
    char pid[32];
    int n = snprintf(pid, sizeof pid, "%d\n", (int)getpid());
    // The old text is cut first; otherwise "99" written over "12345" would leave digits of the
    // former holder behind.
    if (ftruncate(fd, 0) != 0 || pwrite(fd, pid, n, 0) != n) {
        // The lock holds without the pid; a second start then cannot raise this one.
    }
    return fd;
}

void DropLock(int fd) {
    // Closing releases the lock and the file stays. If it were deleted, one process could hold the
    // deleted file while another locks a new one of the same name.
    if (fd >= 0) close(fd);
}

bool IsLockHeld(const char* name) {
    int fd = OpenLockFile(name, false);
    if (fd < 0) return false; // no lock file: nobody ever held it
    // A shared lock is enough for the test: it collides with the exclusive one of TakeLock but not
    // with another query. If it is granted, the close below gives it back at once. An flock error
    // other than EWOULDBLOCK counts as not held.
    bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return held;
}

// ---- install

bool IsGameFolder(const std::string& folder) {
    struct stat st;
    return !folder.empty() && stat((folder + "/kt4_main").c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

long long PatchTimeStamp() {
    struct tm t = {};
    t.tm_year = 2007 - 1900;
    // tm_mon counts from 0, so 9 is October.
    t.tm_mon = 9;
    t.tm_mday = 2;
    t.tm_isdst = -1; // the zone's rules decide whether daylight saving applies
    return (long long)mktime(&t);
}

namespace {
bool WriteAll(int fd, const unsigned char* data, size_t size) {
    // write may take only part of the data; the pointer and the rest move on by what was taken.
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= (size_t)n;
    }
    return true;
}

std::string Sha256(const unsigned char* data, size_t size) {
    gchar* hex = g_compute_checksum_for_data(G_CHECKSUM_SHA256, data, size);
    std::string s = hex ? hex : "";
    g_free(hex);
    return s;
}

// Size and SHA-256 of the file as it is on disk.
bool Verify(const std::string& path, size_t size, const std::string& sha256) {
    // The file is opened again by name, so the check covers what a later reader gets and not the
    // buffer that was written.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
    unsigned char buf[65536];
    size_t total = 0;
    bool ok = true;
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        g_checksum_update(sum, buf, n);
        total += (size_t)n;
    }
    close(fd);
    // The string belongs to the checksum object, so it must be compared before the object is
    // freed.
    ok = ok && total == size && sha256 == g_checksum_get_string(sum);
    g_checksum_free(sum);
    return ok;
}

// A desktop-entry string value: backslashes and control characters escaped.
bool EntryString(const std::string& in, std::string* out) {
    for (unsigned char c : in) {
        if (c < 0x20 || c == 0x7F) return false; // no folder name holds these
        if (c == '\\') *out += '\\';
        *out += (char)c;
    }
    return true;
}
} // namespace

bool MakeDesktopEntry(const std::string& tmpl, const std::string& folder, std::string* out) {
    // Exec: the program as one quoted argument ("`$\ escaped, % doubled), then the string
    // escapes of the file.
    std::string arg = "\"";
    // Two layers of escapes follow each other. For the folder /g/50%$x this loop gives
    // "/g/50%%\$x/kt4_main" with its quotes; EntryString then doubles the backslash, so the file
    // holds "/g/50%%\\$x/kt4_main".
    for (char c : folder + "/kt4_main") {
        if (c == '"' || c == '`' || c == '$' || c == '\\') arg += '\\';
        if (c == '%') arg += '%';
        arg += c;
    }
    arg += '"';
    std::string exec, path;
    if (!EntryString(arg, &exec) || !EntryString(folder, &path)) return false;
    *out = tmpl;
    for (auto [key, value] :
         {std::pair<const char*, const std::string*>{"@EXEC@", &exec}, {"@PATH@", &path}}) {
        // Each marker must occur in the template and only its first occurrence is replaced. On
        // failure out already holds the template, so callers must go by the return value.
        size_t at = out->find(key);
        if (at == std::string::npos) return false;
        out->replace(at, strlen(key), *value);
    }
    return true;
}

namespace {

constexpr const char* JOURNAL_NAME = ".kt4_patch.journal";
constexpr const char* JOURNAL_MAGIC = "KT4PATCH-JOURNAL 1";

// One change of the rename step. A target replaced by temp (temp set), or a case variant of a
// target that goes (temp empty); backup keeps the old file (a hard link) until the end.
struct SPending {
    // Full paths. An empty backup together with hadOld false means that the target did not exist
    // before the install.
    std::string temp, target, backup;
    bool hadOld = false;
};

// A signal handler may write this type. InstallFiles polls the value between its steps, and
// nothing here resets it, so a stop request also holds for later installs of the process.
volatile sig_atomic_t s_stopSignal = 0;
volatile sig_atomic_t s_installing = 0;

// Renames and deletions change the folder, not the files, so only a flush of the folder brings
// them to disk in the order the journal relies on. It is best effort: a failure is not reported.
void SyncFolder(const std::string& folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

std::string Base(const std::string& path) {
    size_t at = path.rfind('/');
    return at == std::string::npos ? path : path.substr(at + 1);
}

// A name the journal may hold: a plain file name in the folder.
bool PlainName(const std::string& n) {
    // A '/' would lead out of the folder, while tab and newline separate the journal's fields and
    // entries.
    return !n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos &&
           n.find('\t') == std::string::npos && n.find('\n') == std::string::npos;
}

// Written whole (temporary, flush, rename) before the first rename: what is replaced and where
// the old files are kept.
bool WriteJournal(const std::string& folder, const std::vector<SPending>& pending) {
    // One line for each entry: target, temporary, backup, hadOld, parted by tabs, with "-" for an
    // empty path. A case variant to be removed reads like "kt4_dt21.dat", "-",
    // ".kt4_dt21.dat.patch-a1B2c3.old", "1". Only base names are stored; RecoverInstall puts the
    // folder in front again.
    std::string text = std::string(JOURNAL_MAGIC) + "\n";
    for (const SPending& p : pending)
        text += Base(p.target) + "\t" + (p.temp.empty() ? "-" : Base(p.temp)) + "\t" +
                (p.backup.empty() ? "-" : Base(p.backup)) + "\t" + (p.hadOld ? "1" : "0") + "\n";
    // The closing line proves that the journal is complete; RecoverInstall takes one without it as
    // damaged.
    text += "end\n";
    std::string tmp = folder + "/" + JOURNAL_NAME + ".tmp";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, (const unsigned char*)text.data(), text.size()) && fsync(fd) == 0;
    // close stands first so that it also runs after a failed write.
    ok = close(fd) == 0 && ok;
    ok = ok && rename(tmp.c_str(), (folder + "/" + JOURNAL_NAME).c_str()) == 0;
    if (!ok) unlink(tmp.c_str());
    SyncFolder(folder);
    return ok;
}

// Puts back what the journal's entries changed: each old file from its backup, each new file
// that had no old one removed, and the temporaries removed. Safe to repeat after a stop halfway.
void RollBack(const std::string& folder, const std::vector<SPending>& pending) {
    for (const SPending& p : pending) {
        struct stat st;
        // When a backup is gone although hadOld is set, an earlier pass has already put it back,
        // and the target is left alone. hadOld thus keeps a repeated rollback from deleting
        // restored files.
        if (!p.backup.empty() && lstat(p.backup.c_str(), &st) == 0) {
            // If the target was not replaced yet, both names are hard links to one file; rename
            // then does nothing and succeeds, and the unlink below removes the second name.
            rename(p.backup.c_str(), p.target.c_str());
            unlink(p.backup.c_str()); // left when both names were one file already
        } else if (!p.hadOld && !p.temp.empty())
            unlink(p.target.c_str());
        if (!p.temp.empty()) unlink(p.temp.c_str());
    }
    SyncFolder(folder);
}

// Hidden temporaries of this installer: ".<name>.patch-XXXXXX", with ".old" for a backup.
bool IsLeftover(const char* n) {
    if (n[0] != '.') return false;
    if (!strcmp(n, ".kt4_patch.journal.tmp")) return true;
    const char* at = strstr(n, ".patch-");
    if (!at || at == n) return false;
    // ".patch-" has 7 characters. ".kt4_main.patch-a1B2c3" leaves a tail of 6, its backup
    // ".kt4_main.patch-d4E5f6.old" one of 10. This pattern must match the names InstallFiles
    // builds, since RecoverInstall deletes by it and checks journal entries with it.
    const char* tail = at + 7;
    size_t len = strlen(tail);
    return len == 6 || (len == 10 && !strcmp(tail + 6, ".old"));
}

// Test hook: KT4_PATCH_TEST_STOP_AT=<n> stops the process (SIGSTOP) before rename n, "w<n>"
// before the temporary of file n is written.
void TestStop(int index, bool writing = false) {
    const char* at = getenv("KT4_PATCH_TEST_STOP_AT");
    // "w3" applies only to the calls before writing, "3" only to those before renaming. Below,
    // writing adds 1 to the pointer and so skips the 'w'.
    if (!at || !*at || (*at == 'w') != writing) return;
    if (atoi(at + writing) == index) raise(SIGSTOP);
}

// The case variants of a name in the folder ("kt4_dt21.dat" beside "KT4_DT21.DAT").
std::vector<std::string> CaseVariants(const std::string& folder, const char* name) {
    std::vector<std::string> out;
    DIR* d = opendir(folder.c_str());
    if (!d) return out;
    // The exact name is left out because the rename itself replaces that file.
    while (dirent* e = readdir(d))
        if (strcmp(e->d_name, name) != 0 && strcasecmp(e->d_name, name) == 0)
            out.push_back(e->d_name);
    closedir(d);
    return out;
}

} // namespace

void RequestInstallStop(int signo) {
    // Nothing but a store happens here, as this runs inside a signal handler; the cleaning up is
    // left to InstallFiles.
    s_stopSignal = signo;
}

bool InstallIsRunning() {
    return s_installing != 0;
}

int InstallStopSignal() {
    return s_stopSignal;
}

ERecovery RecoverInstall(const std::string& folder, std::string* report) {
    if (folder.empty()) return RECOVERY_NONE;
    const std::string journal = folder + "/" + JOURNAL_NAME;
    ERecovery result = RECOVERY_NONE;
    std::string text;
    int fd = open(journal.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char buf[4096];
        for (;;) {
            ssize_t n = read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || text.size() > 65536) break;
            text.append(buf, (size_t)n);
        }
        close(fd);
        std::vector<SPending> pending;
        // The first line and the last one are checked before any entry is read. A journal that
        // fails this ends as RECOVERY_DAMAGED.
        bool ok = text.rfind(std::string(JOURNAL_MAGIC) + "\n", 0) == 0 && text.size() >= 4 &&
                  text.compare(text.size() - 4, 4, "end\n") == 0;
        size_t at = strlen(JOURNAL_MAGIC) + 1;
        // The bound stops before the 4 bytes of "end\n". As the text ends in a newline, the search
        // for one below cannot fail.
        while (ok && at < text.size() - 4) {
            size_t eol = text.find('\n', at);
            std::string line = text.substr(at, eol - at);
            at = eol + 1;
            std::string field[4];
            size_t from = 0;
            for (int i = 0; i < 4 && ok; ++i) {
                // The first three fields need a tab after them; the fourth takes the rest, so a
                // surplus tab lands in it and fails the test for "0" or "1".
                size_t tab = i < 3 ? line.find('\t', from) : line.size();
                if (tab == std::string::npos) {
                    ok = false;
                    break;
                }
                field[i] = line.substr(from, tab - from);
                from = tab + 1;
            }
            if (!ok) break;
            SPending p;
            // RollBack renames and deletes by these names, so the target must lie in the folder
            // itself, and temporary and backup must have the installer's own name pattern.
            ok = PlainName(field[0]) && (field[3] == "0" || field[3] == "1");
            for (int i = 1; i < 3 && ok; ++i)
                ok = field[i] == "-" || (PlainName(field[i]) && IsLeftover(field[i].c_str()));
            if (!ok) break;
            p.target = folder + "/" + field[0];
            if (field[1] != "-") p.temp = folder + "/" + field[1];
            if (field[2] != "-") p.backup = folder + "/" + field[2];
            p.hadOld = field[3] == "1";
            pending.push_back(p);
        }
        // All entries are parsed before the first change, so a damaged journal changes nothing.
        // The journal is removed only after the rollback: a stop in between just repeats it at the
        // next start.
        if (ok) {
            RollBack(folder, pending);
            unlink(journal.c_str());
            SyncFolder(folder);
            result = RECOVERY_ROLLED_BACK;
            if (report)
                *report = "前回中断したインストールを元に戻しました（以前の版のままです）。";
        } else {
            if (report)
                *report = journal + " が壊れています。フォルダをゲームの控えと比べてから、"
                                    "このファイルを削除してください。";
            // Returning here skips the sweep below, which would delete the backups the damaged
            // journal refers to.
            return RECOVERY_DAMAGED;
        }
    }
    // With no journal nothing was renamed: temporaries and backups are leftovers.
    if (DIR* d = opendir(folder.c_str())) {
        // The names are collected first and deleted after closedir, so the folder does not change
        // while it is being read.
        std::vector<std::string> gone;
        while (dirent* e = readdir(d))
            if (IsLeftover(e->d_name)) gone.push_back(e->d_name);
        closedir(d);
        // Sweeping does not lower a result of RECOVERY_ROLLED_BACK; RECOVERY_CLEANED is reported
        // only when nothing else happened.
        for (const std::string& n : gone)
            if (unlink((folder + "/" + n).c_str()) == 0 && result == RECOVERY_NONE)
                result = RECOVERY_CLEANED;
    }
    return result;
}

bool InstallFiles(const std::string& folder, const SPayloadFile* files, int count,
                  PFNInstallStep step, void* context, std::string* failedFile,
                  std::string* reason) {
    std::vector<SPending> pending;
    std::vector<std::string> variants; // names, for the renames of the case variants
    s_installing = 1;
    // Removes temporaries and backups but restores nothing, so it may run only before the first
    // rename, or after RollBack with the paths cleared. A stop request takes precedence over any
    // other reason.
    auto fail = [&](const char* name, const std::string& why) {
        for (SPending& p : pending) {
            if (!p.temp.empty()) unlink(p.temp.c_str());
            if (!p.backup.empty()) unlink(p.backup.c_str());
        }
        if (failedFile) *failedFile = name;
        if (reason) *reason = s_stopSignal ? "stopped" : why;
        s_installing = 0;
        return false;
    };
    const long long stamp = PatchTimeStamp();
    for (int i = 0; i < count; ++i) {
        const SPayloadFile& f = files[i];
        TestStop(i, true);
        if (s_stopSignal) return fail(f.name, "stopped");
        if (step) step(i, f.name, context);
        if (!f.name[0] || strchr(f.name, '/') || !strcmp(f.name, ".") || !strcmp(f.name, ".."))
            return fail(f.name, "bad file name");
        // What goes into the file: the payload as it is, or a desktop entry made from it.
        const unsigned char* data = f.data;
        size_t size = f.size;
        std::string sum = f.sha256, entry;
        if (f.desktopEntry) {
            // f.sha256 covers the template, so that is checked before use. The finished entry
            // differs with each folder and gets a sum of its own for Verify.
            if (Sha256(f.data, f.size) != f.sha256) return fail(f.name, "Failed verify file");
            if (!MakeDesktopEntry(std::string((const char*)f.data, f.size), folder, &entry))
                return fail(f.name, "Failed create file: the folder name cannot be written");
            data = (const unsigned char*)entry.data();
            size = entry.size();
            sum = Sha256(data, size);
        }
        SPending p;
        p.target = folder + "/" + f.name;
        // The temporary lies in the target folder because rename works only within one file
        // system. Dot and ".patch-" make it recognizable to IsLeftover.
        p.temp = folder + "/." + f.name + ".patch-XXXXXX";
        int fd = mkostemp(&p.temp[0], O_CLOEXEC);
        if (fd < 0) return fail(f.name, std::string("Failed create file: ") + strerror(errno));
        // Listed before the first byte is written, so that fail removes the temporary after any
        // later error.
        pending.push_back(p);
        bool ok = i != g_PatchFailAtFile;
        int err = EIO;
        // Written in slices of 1 MiB so that a stop request is noticed between them: 2.5 MiB takes
        // three rounds, the last with 0.5 MiB.
        for (size_t done = 0; ok && done < size; done += 1u << 20) {
            if (s_stopSignal)
                ok = false;
            else if (!WriteAll(fd, data + done, std::min(size - done, (size_t)1 << 20)))
                ok = false, err = errno;
        }
        // mkostemp creates the file readable and writable for its owner only, so the final mode
        // must be set here.
        if (ok && fchmod(fd, f.executable ? 0755 : 0644) != 0) ok = false, err = errno;
        if (ok && fsync(fd) != 0) ok = false, err = errno;
        // The access time is left as it is and the modification time becomes the stamp. This has
        // to follow the writing, which would set the time anew.
        struct timespec times[2] = {{0, UTIME_OMIT}, {(time_t)stamp, 0}};
        if (ok && futimens(fd, times) != 0) ok = false, err = errno;
        if (close(fd) != 0 && ok) ok = false, err = errno;
        if (!ok) return fail(f.name, std::string("Failed write file: ") + strerror(err));
        if (!Verify(pending.back().temp, size, sum)) return fail(f.name, "Failed verify file");
        // Variants are listed after the file that replaces them, so in the rename loop the new
        // file is in place before the old spelling goes.
        for (const std::string& v : CaseVariants(folder, f.name)) {
            SPending gone;
            gone.target = folder + "/" + v;
            gone.hadOld = true;
            pending.push_back(gone);
        }
    }
    // Every file is written: keep the old ones aside (hard links), record the change, and only
    // then rename. A stop from here on is undone from the journal at the next start.
    for (SPending& p : pending) {
        struct stat st;
        // lstat looks at the name itself, so a symbolic link also counts as an old file, even one
        // that points nowhere.
        p.hadOld = lstat(p.target.c_str(), &st) == 0;
        if (!p.hadOld) continue;
        p.backup = folder + "/." + Base(p.target) + ".patch-XXXXXX";
        // mkostemp serves only to find a free name. link needs a name that does not exist, so
        // ".old" is appended and the empty placeholder without these 4 characters is deleted.
        int fd = mkostemp(&p.backup[0], O_CLOEXEC);
        if (fd < 0)
            return fail(files[0].name, std::string("Failed create file: ") + strerror(errno));
        close(fd);
        p.backup += ".old";
        unlink(p.backup.substr(0, p.backup.size() - 4).c_str());
        // The link gives the old file a second name without copying. When the rename takes the
        // target name away, the old content lives on under the backup name.
        if (link(p.target.c_str(), p.backup.c_str()) != 0)
            return fail(Base(p.target).c_str(),
                        std::string("Failed create file: cannot keep the old file: ") +
                            strerror(errno));
    }
    // The last point where stopping needs no rollback: only temporaries and links exist so far.
    if (s_stopSignal) return fail(files[0].name, "stopped");
    if (!WriteJournal(folder, pending))
        return fail(files[0].name,
                    std::string("Failed create file: ") + JOURNAL_NAME + ": " + strerror(errno));
    std::string why;
    const char* failedName = nullptr;
    // The target names change only in this loop. A stop or an error leaves it with failedName set,
    // which triggers the rollback below; a kill leaves the journal for RecoverInstall.
    for (size_t i = 0; i < pending.size(); ++i) {
        TestStop((int)i);
        if (s_stopSignal) {
            failedName = files[0].name;
            why = "stopped";
            break;
        }
        SPending& p = pending[i];
        // rename swaps the new file in with one step, so the target name is at no time missing. An
        // entry without a temporary is a case variant and is deleted.
        int rc =
            p.temp.empty() ? unlink(p.target.c_str()) : rename(p.temp.c_str(), p.target.c_str());
        if (rc != 0) {
            why = std::string("Failed create file: ") + strerror(errno);
            failedName = nullptr;
            // The failing target may be a case variant, so the payload's own name is looked up
            // without regard to case.
            for (int k = 0; k < count; ++k)
                if (strcasecmp(files[k].name, Base(p.target).c_str()) == 0)
                    failedName = files[k].name;
            if (!failedName) failedName = files[0].name;
            break;
        }
    }
    if (failedName) {
        // Same order as in RecoverInstall: restore first, then drop the journal, so that a kill in
        // between can still be undone.
        RollBack(folder, pending);
        unlink((folder + "/" + JOURNAL_NAME).c_str());
        SyncFolder(folder);
        for (SPending& p : pending)
            p.temp.clear(), p.backup.clear(); // already undone
        return fail(failedName, why);
    }
    // The renames must be on disk before the journal goes; otherwise a power loss could leave a
    // mixed folder with no record for undoing it.
    SyncFolder(folder);
    TestStop((int)pending.size());
    // This deletion decides the outcome: up to here the next start goes back to the old version,
    // after it the new one stays and the backups are mere leftovers.
    unlink((folder + "/" + JOURNAL_NAME).c_str()); // the new version is whole: done
    // The journal's removal must reach the disk before the backups are deleted. If it came back
    // after a power loss with some backups gone, the rollback would mix old and new files.
    SyncFolder(folder);
    for (SPending& p : pending)
        if (!p.backup.empty()) unlink(p.backup.c_str());
    s_installing = 0;
    return true;
}

// ---- flow

namespace {
std::string Format(const char* fmt, const std::string& arg) {
    // Longer results are cut at 1023 bytes, so callers append texts such as the report or the
    // reason afterwards. fmt must hold exactly one %s.
    char buf[1024];
    snprintf(buf, sizeof buf, fmt, arg.c_str());
    return buf;
}
} // namespace

int RunPatch(const SPatchUi& ui, const SPayloadFile* files, int count) {
    std::string folder;
    // An interrupted earlier run is finished before anything else.
    auto recover = [&](const std::string& where) {
        std::string report;
        ERecovery r = RecoverInstall(where, &report);
        // Mere removal of leftovers is not reported. Only a damaged journal stops the run.
        if (r == RECOVERY_ROLLED_BACK || r == RECOVERY_DAMAGED)
            ui.info(Format("「%s」: ", where).append(report).c_str(), ui.ctx);
        return r != RECOVERY_DAMAGED;
    };
    // This runs before the question, so the configured folder is repaired even if the user then
    // declines. Having no configured folder is no error here.
    if (FindInstallFolder(&folder) && !recover(folder)) return PATCH_EXIT_FAILED;
    // FindInstallFolder leaves the string alone when it fails, so an earlier value would otherwise
    // remain.
    folder.clear();
    if (!ui.ask(Format("\n「%s」をインストールしますか？", PATCH_TITLE).c_str(), ui.ctx))
        return PATCH_EXIT_CANCELLED;
    if (!FindInstallFolder(&folder) || !IsGameFolder(folder)) {
        ui.info(Format("「%s」が見つかりませんでした。", PATCH_PRODUCT).c_str(), ui.ctx);
        for (;;) {
            if (!ui.chooseFolder(&folder, ui.ctx)) {
                ui.info("インストールを中止しました。", ui.ctx);
                return PATCH_EXIT_CANCELLED;
            }
            if (IsGameFolder(folder)) break;
            ui.info(Format("「%s」にはゲームがありません。\nゲームをインストールしたフォルダを"
                           "選んでください。",
                           folder)
                        .c_str(),
                    ui.ctx);
        }
    }
    // Asked only after the dialogs, so a program started while they were open is noticed too.
    if (IsLockHeld(GAME_LOCK_NAME) || IsLockHeld(TOOL_LOCK_NAME)) {
        ui.info("ゲームまたは環境設定ツールが起動中です。\n終了してから、もう一度実行してください。"
                "\nインストールを中止しました。",
                ui.ctx);
        return PATCH_EXIT_FAILED;
    }
    // A folder chosen by hand was not covered by the first recovery. In the configured one this
    // second call normally finds nothing.
    if (!recover(folder)) return PATCH_EXIT_FAILED;
    ui.progressOpen(count, ui.ctx);
    std::string failed, reason;
    bool ok = InstallFiles(folder, files, count, ui.progressStep, ui.ctx, &failed, &reason);
    ui.progressClose(ui.ctx);
    // Matches the exact text that fail sets in InstallFiles; if the two differed, a stop would be
    // shown as an error and end with another exit code.
    if (!ok && reason == "stopped") return PATCH_EXIT_STOPPED;
    if (!ok) {
        ui.info(Format("\"%s\"の更新に失敗しました", failed).append("(" + reason + ")").c_str(),
                ui.ctx);
        ui.info("インストールを中止しました。", ui.ctx);
        return PATCH_EXIT_FAILED;
    }
    ui.info("インストールが終了しました。", ui.ctx);
    return PATCH_EXIT_OK;
}
