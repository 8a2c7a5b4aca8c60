/*
 * Reads whole files up to a size limit, replaces files so that a reader sees either the old
 * content or the new, and converts names between game and host form. A replacement is written to a
 * hidden temporary in the target's folder, flushed, and renamed over the target; the folder is
 * flushed last. The conversions share one iconv loop, strict for paths and lossy for text. A byte
 * limit set from outside makes writes fail on purpose and stays in force until it is changed.
 */
#include "platform/atomic_file.h"
#include "platform/files.h"
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

long long s_nFailAfter = -1;

// iconv over a whole string; false on an invalid or unconvertible sequence.
bool Convert(const char* from, const char* to, const char* text, std::string& out, bool lossy) {
    out.clear();
    iconv_t cd = iconv_open(to, from);
    if (cd == (iconv_t)-1) return false;
    size_t inLeft = strlen(text);
    char* in = const_cast<char*>(text);
    char buf[256];
    bool ok = true;
    while (inLeft > 0) {
        char* o = buf;
        size_t outLeft = sizeof(buf);
        // iconv advances in and inLeft itself. E2BIG only means that buf is full, so the loop goes
        // on with an emptied buffer.
        size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
        out.append(buf, o - buf);
        if (r == (size_t)-1 && errno != E2BIG) {
            if (!lossy) {
                ok = false;
                break;
            }
            // One byte is replaced and skipped, then conversion resumes at the next, so a broken
            // character can give more than one '?'.
            out += '?';
            ++in;
            --inLeft;
        }
    }
    iconv_close(cd);
    return ok;
}

bool WriteAll(int fd, const char* p, size_t n) {
    size_t done = 0;
    while (done < n) {
        size_t chunk = n - done;
        if (s_nFailAfter >= 0) {
            if ((long long)done >= s_nFailAfter) {
                errno = ENOSPC;
                return false;
            }
            // With a limit of 100 and 250 bytes to write, the first chunk is cut to 100 and the
            // next round fails with ENOSPC, leaving a partial file as a full disk does.
            if ((long long)(done + chunk) > s_nFailAfter) chunk = (size_t)(s_nFailAfter - done);
        }
        ssize_t w = write(fd, p + done, chunk);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (w == 0) {
            // A write of 0 bytes sets no errno, and retrying it could loop forever.
            errno = ENOSPC;
            return false;
        }
        done += (size_t)w;
    }
    return true;
}

} // namespace

EReadFileResult ReadWholeFile(const char* hostPath, std::string& out, size_t limit) {
    out.clear();
    // Non-blocking, so that a FIFO in the file's place cannot stall the program.
    int fd = open(hostPath, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? READ_FILE_MISSING : READ_FILE_ERROR;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return READ_FILE_ERROR;
    }
    // The file is known to be regular by now, so the flag has done its work and reads go back to
    // normal.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if ((unsigned long long)st.st_size > limit) {
        close(fd);
        return READ_FILE_TOO_BIG;
    }
    char buf[65536];
    for (;;) {
        ssize_t r = read(fd, buf, sizeof(buf));
        if (r < 0) {
            if (errno == EINTR) continue;
            close(fd);
            out.clear();
            return READ_FILE_ERROR;
        }
        if (r == 0) break;
        if (out.size() + (size_t)r > limit) { // grew while read
            close(fd);
            out.clear();
            return READ_FILE_TOO_BIG;
        }
        out.append(buf, (size_t)r);
    }
    close(fd);
    return READ_FILE_OK;
}

EWriteFileResult WriteFileAtomicResult(const char* hostPath, const void* data, size_t size) {
    // Null data is accepted with size 0 and gives an empty file.
    if (!hostPath || (!data && size)) return WRITE_FILE_FAILED;
    std::string path = hostPath;
    if (path.empty() || path.back() == '/') return WRITE_FILE_FAILED;
    size_t slash = path.rfind('/');
    // "a" gives the folder ".", "/a" gives "/" and "/x/a" gives "/x". The root is special-cased
    // below so that the temporary becomes "/.a.XXXXXX" without a doubled slash.
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string tmp = (dir == "/" ? "" : dir) + "/." + base + ".XXXXXX";

    mode_t mode = 0644;
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return WRITE_FILE_FAILED; // never replace a folder or a device
        // The old file's permissions carry over, since the rename puts a new file in its place.
        mode = st.st_mode & 07777;
    }
    int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return WRITE_FILE_NO_TEMP;
    // The content is flushed before the rename; otherwise a power loss could leave the final name
    // on an incomplete file.
    bool ok = fchmod(fd, mode) == 0 && WriteAll(fd, static_cast<const char*>(data), size) &&
              fsync(fd) == 0;
    if (close(fd) != 0) ok = false;
    if (ok && rename(tmp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) {
        // unlink may overwrite errno, and the caller should see the cause of the failure.
        int e = errno;
        unlink(tmp.c_str());
        errno = e;
        return WRITE_FILE_FAILED;
    }
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) { // the rename itself reaches the disk
        fsync(dfd);
        close(dfd);
    }
    return WRITE_FILE_OK;
}

void SetAtomicWriteFault(long long failAfterBytes) {
    s_nFailAfter = failAfterBytes;
}

// The one path mapper: existing components are matched without regard to case.
bool GamePathToHostPath(const char* gamePath, std::string& out) {
    return gamePath && MapGamePath(nullptr, gamePath, out);
}

bool HostPathToGamePath(const char* hostPath, std::string& out) {
    // A backslash is legal in a host name but would turn into a separator in the game path.
    if (strchr(hostPath, '\\')) return false;
    std::string s = hostPath;
    for (char& c : s)
        if (c == '/') c = '\\';
    // The separators are exchanged while the text is still UTF-8, where no byte of a longer
    // character equals '/'. A name that CP932 cannot express gives false.
    return Convert("UTF-8", "CP932", s.c_str(), out, false);
}

std::string Cp932ToUtf8(const char* text) {
    std::string out;
    Convert("CP932", "UTF-8", text, out, true);
    return out;
}
