/*
 * Converts text between CP932 and UTF-8 through iconv. Both string forms hand a per-thread
 * converter to Convert, which loops until the input is used up; the bounded form calls the string
 * form and cuts its result to the buffer.
 */
#include "platform/text_codec.h"
#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace {
// One converter per thread and direction (iconv_t is not thread-safe).
struct Converter {
    iconv_t cd = (iconv_t)-1;
    Converter(const char* to, const char* from) { cd = iconv_open(to, from); }
    ~Converter() {
        if (cd != (iconv_t)-1) iconv_close(cd);
    }
};

std::string Convert(iconv_t cd, std::string_view in) {
    std::string out;
    // Without a converter, ASCII passes through and each other byte becomes '?'.
    if (cd == (iconv_t)-1) {
        for (char c : in)
            out += (static_cast<unsigned char>(c) < 0x80) ? c : '?';
        return out;
    }
    // The converter is reused between calls, so any state left by the last one is cleared first.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char buf[512];
    while (srcLeft > 0) {
        char* dst = buf;
        size_t dstLeft = sizeof buf;
        size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buf, dst - buf);
        if (r == (size_t)-1) {
            // Just the output buffer is full; src and srcLeft have already advanced, so the loop
            // carries on from there.
            if (errno == E2BIG) continue;
            // Invalid or truncated sequence: one '?' for the byte, then go on.
            out += '?';
            ++src;
            --srcLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    char* dst = buf;
    size_t dstLeft = sizeof buf;
    iconv(cd, nullptr, nullptr, &dst, &dstLeft);
    out.append(buf, dst - buf);
    return out;
}
} // namespace

std::string Cp932ToUtf8(std::string_view cp932) {
    thread_local Converter c("UTF-8", "CP932");
    return Convert(c.cd, cp932);
}

std::string Utf8ToCp932(std::string_view utf8) {
    thread_local Converter c("CP932", "UTF-8");
    return Convert(c.cd, utf8);
}

size_t Cp932ToUtf8(const char* src, size_t srcLen, char* dst, size_t dstSize) {
    if (!dst || dstSize == 0) return 0;
    std::string s = Cp932ToUtf8(std::string_view(src ? src : "", src ? srcLen : 0));
    size_t n = s.size();
    if (n > dstSize - 1) {
        n = dstSize - 1;
        // Back up to the start of a UTF-8 sequence so no character is split.
        while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
            --n;
    }
    std::memcpy(dst, s.data(), n);
    dst[n] = 0;
    return n;
}
