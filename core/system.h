// The message pump, the game's random generator, the script engine's small queue and stack,
// and the path, copy and text helpers every part of the program uses.
#pragma once
#include "platform/wintypes.h"
#include <type_traits>

// Sleep(0), then every waiting message; WM_QUIT throws THROW_ABORT_PROGRAM.
void MessagePump();

// The game's generator: seed × 22695477 + 1, result bits 16-30. Start seed 12345.
extern DWORD g_dwRandomSeed;
void SeedRandom(DWORD seed); // the game's seed and the C runtime copy's
void SetRandomSeed(DWORD seed);
int Random();         // 0..32767
WORD RandomN(WORD n); // 0 for n = 0, else Random() % n
// The Windows C runtime's rand(), for the places that called it: seed × 214013 + 2531011.
constexpr int CRT_RAND_MAX = 32767;
void CrtSrand(DWORD seed);
int CrtRand();
// KT4_RANDOM_SEED (recorded runs): the seed the game starts with and every battle starts from.
bool GetFixedRandomSeed(DWORD* seed);

// Script task stores, part of the save file: a count, then four entries.
// CScriptQueue hands back the entry pushed last first, as the original did.
struct CScriptQueue {
    BYTE m_nCount;
    SHORT m_anEntry[4];
    CScriptQueue() { Clear(); }
    void Clear();
    int Push(SHORT value); // throws THROW_ABORT_PROGRAM when full
    SHORT Pop();           // -1 when empty
};
static_assert(sizeof(CScriptQueue) == 10 && offsetof(CScriptQueue, m_anEntry) == 2);

struct CScriptStack {
    BYTE m_nCount;
    BYTE m_abEntry[4];
    CScriptStack() { Clear(); }
    void Clear();
    void Push(BYTE value); // throws THROW_ABORT_PROGRAM when full
    BYTE Pop();            // 255 when empty
};
static_assert(sizeof(CScriptStack) == 5);
static_assert(std::is_trivially_copyable_v<CScriptQueue> &&
              std::is_trivially_copyable_v<CScriptStack>);

// 0x80-0x9F and 0xE0-0xFF.
bool IsSjisLeadByte(BYTE c);
// The module's folder with its trailing backslash. False (and out empty) when it does not fit.
bool GetExeDir(HINSTANCE hInstance, char* out, size_t outSize = 256);
// The name up to its first dot, at most 260 characters and what out holds; returns the length.
int CopyFileTitle(char* out, const char* name, size_t outSize = MAX_PATH + 1);
// out = folder + file (out may be folder itself). False (and out empty) when it does not fit.
bool MakePath(char* out, const char* file, const char* folder, size_t outSize = MAX_PATH);
BYTE* CopyAdvanceDst(void* dst, const void* src, size_t n);
const BYTE* CopyAdvanceSrc(void* dst, const void* src, size_t n);
void* ReturnThis(void* object);
void DoNothing();
