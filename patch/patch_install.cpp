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
            snprintf(hex, sizeof hex, "%%%02X", *p);
            enc += hex;
        }
    }
    const char* run = getenv("XDG_RUNTIME_DIR");
    struct stat st;
    if (run && *run == '/' && stat(run, &st) == 0 && S_ISDIR(st.st_mode))
        return std::string(run) + "/kt4-" + enc + ".lock";
    return "/tmp/kt4-" + std::to_string(getuid()) + "-" + enc + ".lock";
}

namespace {
int OpenLockFile(const char* name, bool create) {
    std::string path = LockFilePath(name);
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
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (holderPid) *holderPid = ReadHolder(fd);
        close(fd);
        return -1;
    }
    char pid[32];
    int n = snprintf(pid, sizeof pid, "%d\n", (int)getpid());
    if (ftruncate(fd, 0) != 0 || pwrite(fd, pid, n, 0) != n) {
        // The lock holds without the pid; a second start then cannot raise this one.
    }
    return fd;
}

void DropLock(int fd) {
    if (fd >= 0) close(fd);
}

bool IsLockHeld(const char* name) {
    int fd = OpenLockFile(name, false);
    if (fd < 0) return false; // no lock file: nobody ever held it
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
    t.tm_mon = 9;
    t.tm_mday = 2;
    t.tm_isdst = -1; // the zone's rules decide whether daylight saving applies
    return (long long)mktime(&t);
}

namespace {
bool WriteAll(int fd, const unsigned char* data, size_t size) {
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
        size_t at = out->find(key);
        if (at == std::string::npos) return false;
        out->replace(at, strlen(key), *value);
    }
    return true;
}

namespace {
struct SPending {
    std::string temp, target, backup;
    bool hadOld = false, renamed = false;
};

void SyncFolder(const std::string& folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// Renames temp over target; a read-only target that refuses is made writable and tried once more.
bool RenameIntoPlace(const SPending& p) {
    if (rename(p.temp.c_str(), p.target.c_str()) == 0) return true;
    struct stat st;
    if ((errno == EACCES || errno == EPERM) && lstat(p.target.c_str(), &st) == 0 &&
        S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) {
        chmod(p.target.c_str(), (st.st_mode & 07777) | S_IWUSR);
        return rename(p.temp.c_str(), p.target.c_str()) == 0;
    }
    return false;
}
} // namespace

bool InstallFiles(const std::string& folder, const SPayloadFile* files, int count,
                  PFNInstallStep step, void* context, std::string* failedFile,
                  std::string* reason) {
    std::vector<SPending> pending;
    auto fail = [&](const char* name, const std::string& why) {
        for (SPending& p : pending)
            unlink(p.temp.c_str());
        if (failedFile) *failedFile = name;
        if (reason) *reason = why;
        return false;
    };
    const long long stamp = PatchTimeStamp();
    for (int i = 0; i < count; ++i) {
        const SPayloadFile& f = files[i];
        if (step) step(i, f.name, context);
        if (!f.name[0] || strchr(f.name, '/') || !strcmp(f.name, ".") || !strcmp(f.name, ".."))
            return fail(f.name, "bad file name");
        // What goes into the file: the payload as it is, or a desktop entry made from it.
        const unsigned char* data = f.data;
        size_t size = f.size;
        std::string sum = f.sha256, entry;
        if (f.desktopEntry) {
            if (Sha256(f.data, f.size) != f.sha256) return fail(f.name, "Failed verify file");
            if (!MakeDesktopEntry(std::string((const char*)f.data, f.size), folder, &entry))
                return fail(f.name, "Failed create file: the folder name cannot be written");
            data = (const unsigned char*)entry.data();
            size = entry.size();
            sum = Sha256(data, size);
        }
        SPending p;
        p.target = folder + "/" + f.name;
        p.temp = folder + "/." + f.name + ".patch-XXXXXX";
        int fd = mkostemp(&p.temp[0], O_CLOEXEC);
        if (fd < 0) return fail(f.name, std::string("Failed create file: ") + strerror(errno));
        pending.push_back(p);
        bool ok = i != g_PatchFailAtFile && WriteAll(fd, data, size);
        int err = i == g_PatchFailAtFile ? EIO : errno;
        if (ok && fchmod(fd, f.executable ? 0755 : 0644) != 0) ok = false, err = errno;
        if (ok && fsync(fd) != 0) ok = false, err = errno;
        struct timespec times[2] = {{0, UTIME_OMIT}, {(time_t)stamp, 0}};
        if (ok && futimens(fd, times) != 0) ok = false, err = errno;
        if (close(fd) != 0 && ok) ok = false, err = errno;
        if (!ok) return fail(f.name, std::string("Failed write file: ") + strerror(err));
        if (!Verify(p.temp, size, sum)) return fail(f.name, "Failed verify file");
    }
    // Every file is written: keep the old ones aside, rename the new ones in, and put the old
    // ones back if any rename fails.
    for (SPending& p : pending) {
        struct stat st;
        p.hadOld = lstat(p.target.c_str(), &st) == 0;
        if (!p.hadOld) continue;
        p.backup = p.temp + ".old";
        if (link(p.target.c_str(), p.backup.c_str()) != 0) p.backup.clear();
    }
    for (size_t i = 0; i < pending.size(); ++i) {
        if (RenameIntoPlace(pending[i])) {
            pending[i].renamed = true;
            continue;
        }
        std::string why = std::string("Failed create file: ") + strerror(errno);
        for (size_t j = 0; j < i; ++j) {
            SPending& p = pending[j];
            if (!p.hadOld)
                unlink(p.target.c_str());
            else if (!p.backup.empty())
                rename(p.backup.c_str(), p.target.c_str());
        }
        for (SPending& p : pending)
            if (!p.backup.empty()) unlink(p.backup.c_str());
        SyncFolder(folder);
        return fail(files[i].name, why);
    }
    for (SPending& p : pending)
        if (!p.backup.empty()) unlink(p.backup.c_str());
    SyncFolder(folder);
    return true;
}

// ---- flow

namespace {
std::string Format(const char* fmt, const std::string& arg) {
    char buf[1024];
    snprintf(buf, sizeof buf, fmt, arg.c_str());
    return buf;
}
} // namespace

int RunPatch(const SPatchUi& ui, const SPayloadFile* files, int count) {
    if (!ui.ask(Format("\n「%s」をインストールしますか？", PATCH_TITLE).c_str(), ui.ctx))
        return PATCH_EXIT_CANCELLED;
    std::string folder;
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
    if (IsLockHeld(GAME_LOCK_NAME) || IsLockHeld(TOOL_LOCK_NAME)) {
        ui.info("ゲームまたは環境設定ツールが起動中です。\n終了してから、もう一度実行してください。"
                "\nインストールを中止しました。",
                ui.ctx);
        return PATCH_EXIT_FAILED;
    }
    ui.progressOpen(count, ui.ctx);
    std::string failed, reason;
    bool ok = InstallFiles(folder, files, count, ui.progressStep, ui.ctx, &failed, &reason);
    ui.progressClose(ui.ctx);
    if (!ok) {
        ui.info(Format("\"%s\"の更新に失敗しました", failed).append("(" + reason + ")").c_str(),
                ui.ctx);
        ui.info("インストールを中止しました。", ui.ctx);
        return PATCH_EXIT_FAILED;
    }
    ui.info("インストールが終了しました。", ui.ctx);
    return PATCH_EXIT_OK;
}
