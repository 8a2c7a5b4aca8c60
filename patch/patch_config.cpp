// The update installer's install-folder setting.
#include "patch/patch_config.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
bool IsBlank(char c) {
    // Counting '\r' as blank lets a file with CRLF line ends parse: lines are cut at '\n', and
    // Trim then drops the '\r' before it.
    return c == ' ' || c == '\t' || c == '\r';
}

std::string Trim(const char* b, const char* e) {
    while (b < e && IsBlank(*b))
        ++b;
    // The lower bound is the already advanced b, so a range of blanks alone gives an empty string.
    while (e > b && IsBlank(e[-1]))
        --e;
    return std::string(b, e);
}

bool UsablePath(const std::string& p) {
    if (p.empty() || p[0] != '/' || p.size() > INSTALL_PATH_MAX) return false;
    // The bytes are read as unsigned so that UTF-8 bytes from 0x80 up pass; as signed chars they
    // would be negative and fall below 0x20.
    for (unsigned char c : p)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}
} // namespace

bool ParseInstallConfig(const char* text, size_t size, std::string* folder) {
    if (!text || size > INSTALL_CONFIG_MAX_SIZE) return false;
    const char* p = text;
    const char* end = text + size;
    bool inSection = false;
    while (p < end) {
        const char* eol = p;
        while (eol < end && *eol != '\n')
            ++eol;
        std::string line = Trim(p, eol);
        // A last line without '\n' ends at end, which also ends the loop.
        p = eol < end ? eol + 1 : end;
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            size_t close = line.find(']');
            // A header without ']' closes the current section, and text after the ']' is ignored.
            inSection =
                close != std::string::npos &&
                strcasecmp(Trim(line.data() + 1, line.data() + close).c_str(), "Usrloc") == 0;
            continue;
        }
        if (!inSection) continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = Trim(line.data(), line.data() + eq);
        if (strcasecmp(key.c_str(), "KT_VELM2") != 0) continue;
        std::string value = Trim(line.data() + eq + 1, line.data() + line.size());
        // The first matching key decides: a bad value ends the search instead of trying a later
        // one, and folder stays untouched.
        if (!UsablePath(value)) return false;
        *folder = value;
        return true;
    }
    return false;
}

bool InstallConfigPath(std::string* path) {
    const char* xdg = getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') {
        *path = std::string(xdg) + "/Quorel/Usrloc.ini";
        return true;
    }
    const char* home = getenv("HOME");
    if (home && home[0] == '/') {
        *path = std::string(home) + "/.config/Quorel/Usrloc.ini";
        return true;
    }
    return false;
}

bool FindInstallFolder(std::string* folder) {
    std::string path;
    if (!InstallConfigPath(&path)) return false;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        (size_t)st.st_size > INSTALL_CONFIG_MAX_SIZE) {
        close(fd);
        return false;
    }
    std::string text((size_t)st.st_size, '\0');
    size_t got = 0;
    // read may return less than asked, so it is repeated. If the file shrank after fstat, the loop
    // ends early and the resize below cuts off the unfilled zeros.
    while (got < text.size()) {
        ssize_t n = read(fd, &text[got], text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += (size_t)n;
    }
    close(fd);
    text.resize(got);
    return ParseInstallConfig(text.data(), text.size(), folder);
}
