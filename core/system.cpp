/*
 * Pumps window messages, runs two separate random generators, implements the four-entry script
 * stores and builds path strings. The generators share no state: SeedRandom sets both seeds, while
 * Random and CrtRand each advance their own. A Push on a full store throws, but a Pop on an empty
 * one returns a marker value. GetExeDir and MakePath refuse what does not fit, whereas
 * CopyFileTitle cuts the name short.
 */
#include "core/system.h"
#include "core/common.h"
#include "core/globals.h"
#include "platform/win32.h"
#include <cstdlib>
#include <cstring>

void MessagePump() {
    Sleep(0);
    while (PeekMessage(&g_Msg, nullptr, 0, 0, PM_REMOVE)) {
        if (g_Msg.message == WM_QUIT) throw THROW_ABORT_PROGRAM;
        TranslateMessage(&g_Msg);
        DispatchMessage(&g_Msg);
    }
}

// ---- random numbers

DWORD g_dwRandomSeed = 12345;
static DWORD s_dwCrtSeed = 1;

void SeedRandom(DWORD seed) {
    g_dwRandomSeed = seed;
    CrtSrand(seed);
}

void SetRandomSeed(DWORD seed) {
    g_dwRandomSeed = seed;
}

int Random() {
    // The result comes from the product before 1 is added. Seed 1 gives 22695477, whose bits from
    // 16 up are 346, and leaves seed 22695478.
    DWORD p = g_dwRandomSeed * 22695477u;
    g_dwRandomSeed = p + 1;
    return (int)((p >> 16) & 0x7FFF);
}

WORD RandomN(WORD n) {
    if (n == 0) return 0;
    // For n above 32767 the remainder changes nothing, so such an n never yields more than 32767.
    return (WORD)(Random() % n);
}

void CrtSrand(DWORD seed) {
    s_dwCrtSeed = seed;
}

int CrtRand() {
    s_dwCrtSeed = s_dwCrtSeed * 214013u + 2531011u;
    return (int)((s_dwCrtSeed >> 16) & 0x7FFF);
}

bool GetFixedRandomSeed(DWORD* seed) {
    const char* s = std::getenv("KT4_RANDOM_SEED");
    if (!s || !*s) return false;
    char* end = nullptr;
    // Base 0 lets the prefix choose the radix: "0x10" is 16 and "010" is 8. Trailing characters
    // reject the whole value and leave *seed untouched.
    const unsigned long v = std::strtoul(s, &end, 0);
    if (!end || *end) return false;
    *seed = static_cast<DWORD>(v);
    return true;
}

// ---- script queue and stack

void CScriptQueue::Clear() {
    m_nCount = 0;
    for (SHORT& e : m_anEntry)
        e = -1;
}

int CScriptQueue::Push(SHORT value) {
    if (m_nCount >= 4) {
        DebugTrace("スクリプト内のキュー容量が不足！\n");
        throw THROW_ABORT_PROGRAM;
    }
    m_anEntry[m_nCount++] = value;
    return m_nCount;
}

SHORT CScriptQueue::Pop() {
    // A count above 4 is treated as empty too, so no index outside the array is read. A stored -1
    // looks the same to the caller as an empty queue.
    if (m_nCount == 0 || m_nCount > 4) {
        DebugTrace("デキューしすぎ！\n");
        return -1;
    }
    return m_anEntry[--m_nCount];
}

void CScriptStack::Clear() {
    m_nCount = 0;
    for (BYTE& e : m_abEntry)
        e = 255;
}

void CScriptStack::Push(BYTE value) {
    if (m_nCount >= 4) {
        DebugTrace("スタック容量が不足！\n");
        throw THROW_ABORT_PROGRAM;
    }
    m_abEntry[m_nCount++] = value;
}

BYTE CScriptStack::Pop() {
    if (m_nCount == 0 || m_nCount > 4) return 255;
    return m_abEntry[--m_nCount];
}

// ---- small helpers

bool IsSjisLeadByte(BYTE c) {
    return (c >= 0x80 && c <= 0x9F) || c >= 0xE0;
}

bool GetExeDir(HINSTANCE hInstance, char* out, size_t outSize) {
    if (!out || outSize == 0) return false;
    out[0] = 0;
    char path[MAX_PATH + 1];
    DWORD n = GetModuleFileName((HMODULE)hInstance, path, sizeof path);
    if (n == 0 || n >= sizeof path) return false;
    char* slash = std::strrchr(path, '\\');
    if (!slash) return false;
    // The length includes the backslash: for "C:\G\a.exe" it is 5, so out needs at least 6 bytes.
    size_t len = (size_t)(slash - path) + 1;
    if (len >= outSize) return false;
    std::memcpy(out, path, len);
    out[len] = 0;
    return true;
}

int CopyFileTitle(char* out, const char* name, size_t outSize) {
    if (!out || outSize == 0) return 0;
    size_t limit = outSize - 1 < MAX_PATH ? outSize - 1 : MAX_PATH;
    size_t n = 0;
    while (name && name[n] && name[n] != '.' && n < limit) {
        out[n] = name[n];
        ++n;
    }
    out[n] = 0;
    return (int)n;
}

bool MakePath(char* out, const char* file, const char* folder, size_t outSize) {
    if (!out || outSize == 0) return false;
    size_t fl = folder ? std::strlen(folder) : 0, nl = file ? std::strlen(file) : 0;
    if (fl + nl >= outSize) {
        out[0] = 0;
        return false;
    }
    // The folder is written first, so file must not lie in the part of out that it fills. No
    // separator is added between the two.
    if (out != folder && fl) std::memmove(out, folder, fl);
    if (nl) std::memmove(out + fl, file, nl);
    out[fl + nl] = 0;
    return true;
}

BYTE* CopyAdvanceDst(void* dst, const void* src, size_t n) {
    std::memcpy(dst, src, n);
    return static_cast<BYTE*>(dst) + n;
}

const BYTE* CopyAdvanceSrc(void* dst, const void* src, size_t n) {
    std::memcpy(dst, src, n);
    return static_cast<const BYTE*>(src) + n;
}

void* ReturnThis(void* object) {
    return object;
}
void DoNothing() {}
