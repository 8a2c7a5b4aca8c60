/*
 * Works out where the saves live and creates their folders. The base folder is found as a host
 * path, converted to a game path with backslashes, then extended by a folder for each game and the
 * file name. If that fails, a SAVE folder under the fallback folder is used. The functions that
 * make or test directories convert the game path back to a host path first. Path results go into
 * caller buffers of MAX_PATH bytes.
 */
#include "core/user_folder.h"
#include "core/debug_log.h"
#include "core/game_state_links.h"
#include "platform/atomic_file.h"
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <strings.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

char s_szFallbackFolder[MAX_PATH];

bool Copy(char* out, size_t outSize, const std::string& s) {
    // The terminator must fit as well. On failure out is left untouched, which is why the save
    // path functions empty it beforehand.
    if (s.size() >= outSize) return false;
    memcpy(out, s.c_str(), s.size() + 1);
    return true;
}

bool IsAlnumText(const char* s) {
    if (!s || !*s) return false;
    for (; *s; ++s) {
        char c = *s;
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return false;
    }
    return true;
}

bool IsDir(const std::string& host) {
    struct stat st;
    // stat follows symbolic links, so a link to a directory counts as one.
    return stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

const char* FallbackFolder() {
    return s_szFallbackFolder[0] ? s_szFallbackFolder : GetProgramFolder();
}

// The folder of a game (KT_VELM2 or KT4) without the file name; false when nothing fits.
bool GameFolder(char* out, const char* sub) {
    char user[MAX_PATH];
    DWORD n = sizeof(user);
    if (!GetUserNameA(user, &n)) user[0] = 0;
    if (GetUserDataPath(out, user, sub, nullptr) >= 0) return true;
    if (GetUserDataPath(out, "", sub, nullptr) >= 0) return true;
    // sub is not added here, so both games share this folder. A folder given to
    // SetSaveFallbackFolder needs its own trailing backslash, because none is inserted.
    return Copy(out, MAX_PATH, std::string(FallbackFolder()) + "SAVE\\");
}

bool JoinName(char* out, const char* folder, const char* name) {
    char renamed[MAX_PATH];
    if (!name || !ApplyLogId(name, renamed, sizeof(renamed))) return false;
    return Copy(out, MAX_PATH, std::string(folder) + renamed);
}

} // namespace

bool ApplyLogId(const char* name, char* out, size_t outSize) {
    std::string s = name;
    const char* id = getenv("LOG_ID");
    // Only ASCII letters and digits are accepted, so the id cannot bring a separator into the
    // name. With LOG_ID "12345", "save.dat" becomes "save.123"; a shorter id shortens the name.
    if (IsAlnumText(id) && s.size() >= 3)
        s = s.substr(0, s.size() - 3) + std::string(id).substr(0, 3);
    return Copy(out, outSize, s);
}

int GetUserDataPathNT(char* out, const char*, const char*) {
    std::string base;
    const char* xdg = getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, as is a relative HOME, for which the password database
    // is asked instead.
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = getenv("HOME");
        if (!home || home[0] != '/') {
            const struct passwd* pw = getpwuid(getuid());
            home = pw ? pw->pw_dir : nullptr;
        }
        if (!home || home[0] != '/') return -1;
        base = std::string(home) + "/.local/share";
    }
    // Avoids a doubled slash: "/data/" leads to "/data/Quorel/".
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    std::string game;
    if (!HostPathToGamePath((base + "/Quorel/").c_str(), game)) return -1;
    return Copy(out, MAX_PATH, game) ? 1 : -1;
}

int GetUserDataPath9x(char* out, const char* user, const char* modulePath) {
    std::string path = modulePath ? modulePath : GetProgramFolder();
    for (;;) {
        size_t bs = path.rfind('\\');
        if (bs == std::string::npos) return -1;
        // Cuts trailing components until one begins with "quorel" in either case. "C:\Quorel\KT4\"
        // shrinks to "C:\Quorel" and ends as "C:\Quorel\USERS\". Seven characters are compared, so
        // a longer name with that start matches too.
        if (strncasecmp(path.c_str() + bs, "\\quorel", 7) == 0) break;
        path.resize(bs);
    }
    path += "\\USERS\\";
    if (user && *user) path += std::string(user) + "\\";
    return Copy(out, MAX_PATH, path) ? 0 : -1;
}

int GetUserDataPath(char* out, const char* user, const char* subFolder, const char* modulePath) {
    char base[MAX_PATH];
    if (GetUserDataPathNT(base, user, modulePath) < 0) return -1;
    return Copy(out, MAX_PATH, std::string(base) + (subFolder ? subFolder : "")) ? 0 : -1;
}

int CreateDirectoryTree(const char* path) {
    std::string host;
    if (!path || !GamePathToHostPath(path, host) || host.empty()) return -1;
    // Starting at 1 skips the root slash. For "/a/b" the loop makes "/a" and then "/a/b".
    for (size_t pos = 1; pos <= host.size(); ++pos) {
        if (pos < host.size() && host[pos] != '/') continue;
        std::string part = host.substr(0, pos);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) break;
    }
    // EEXIST also arises when a plain file has the name, so the final check decides the result
    // rather than the mkdir calls.
    return IsDir(host) ? 0 : -1;
}

bool GetSavePath(char* out, char* folder, const char* name) {
    char dir[MAX_PATH];
    out[0] = 0;
    if (!GameFolder(dir, "KT_VELM2\\")) return false;
    if (folder) memcpy(folder, dir, strlen(dir) + 1);
    std::string chain = dir;
    if (!chain.empty() && chain.back() == '\\') chain.pop_back();
    // The result is not used: a path is returned even if the folder could not be made.
    CreateDirectoryTree(chain.c_str());
    return JoinName(out, dir, name);
}

// Unlike GetSavePath, creates no folder. If given, folder is filled even when joining the name
// then fails.
bool GetEbrSavePath(char* out, char* folder, const char* name) {
    char dir[MAX_PATH];
    out[0] = 0;
    if (!GameFolder(dir, "KT4\\")) return false;
    if (folder) memcpy(folder, dir, strlen(dir) + 1);
    return JoinName(out, dir, name);
}

bool CreateSaveDirectory(const char* folder) {
    std::string host;
    if (!folder || !GamePathToHostPath(folder, host)) return false;
    while (host.size() > 1 && host.back() == '/')
        host.pop_back();
    // Makes the last level only, so the parent must exist. An existing folder gives false; true
    // means it was newly created.
    if (mkdir(host.c_str(), 0700) != 0) return false;
    DebugLogPrintf("CreateSaveDirectory: セーブフォルダ作成 [%s]\n", folder);
    return true;
}

void SetSaveFallbackFolder(const char* folder) {
    // Null or an overlong folder clears the setting, and FallbackFolder then returns the program
    // folder.
    if (!folder || !Copy(s_szFallbackFolder, sizeof(s_szFallbackFolder), folder))
        s_szFallbackFolder[0] = 0;
}
