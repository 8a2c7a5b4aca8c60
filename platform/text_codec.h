// CP932 (Shift-JIS with the NEC and IBM extensions) <-> UTF-8, for the edges of the program:
// window titles, message boxes, the terminal and the debug log.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// Bytes that cannot be converted become '?'; conversion never stops early.
std::string Cp932ToUtf8(std::string_view cp932);
std::string Utf8ToCp932(std::string_view utf8);
// Bounded form: writes at most dstSize - 1 bytes and a terminating zero, never splitting a
// character; returns the bytes written (without the zero).
size_t Cp932ToUtf8(const char* src, size_t srcLen, char* dst, size_t dstSize);
