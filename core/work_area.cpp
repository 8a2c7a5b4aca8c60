/*
 * Allocates and frees the program's fixed set of large work buffers from one table. Each row of
 * kWorkAreas pairs a global pointer with a size and log label, and the CMemoryBlock with the same
 * index in g_aWorkBlock owns the memory behind it. The global pointers are therefore only views,
 * valid between AllocWorkAreas and FreeWorkAreas. Each block adds its size to g_nMemoryTotal and
 * takes it off again on release.
 */
#include "core/work_area.h"
#include "core/debug_log.h"
#include "platform/win32.h"
#include <cstdio>

DWORD g_nMemoryTotal = 0;

CMemoryBlock::CMemoryBlock() : m_hMem(nullptr), m_bAllocated(0), m_pData(nullptr), m_nSize(0) {}

CMemoryBlock::~CMemoryBlock() {
    if (m_bAllocated) Free();
}

// A block holds one allocation at a time: a second call returns null and leaves the first
// untouched. Moveable memory has no usable address until GlobalLock, so the lock is held until
// Free.
void* CMemoryBlock::Alloc(DWORD bytes) {
    if (m_bAllocated) return nullptr;
    m_hMem = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!m_hMem) return nullptr;
    m_pData = GlobalLock(m_hMem);
    if (!m_pData) {
        // Nothing is counted yet, so undoing the allocation leaves g_nMemoryTotal unchanged.
        GlobalFree(m_hMem);
        m_hMem = nullptr;
        return nullptr;
    }
    m_bAllocated = 1;
    m_nSize = bytes;
    g_nMemoryTotal += bytes;
    char line[80];
    std::snprintf(line, sizeof line, "メモリ確保[今回%8xh][合計%8xh]\n", bytes, g_nMemoryTotal);
    DebugLogWrite(line);
    return m_pData;
}

void CMemoryBlock::Free() {
    if (!m_bAllocated) return;
    GlobalUnlock(m_hMem);
    GlobalFree(m_hMem);
    g_nMemoryTotal -= m_nSize;
    char line[80];
    std::snprintf(line, sizeof line, "メモリ開放[今回%8xh][残り%8xh]\n", m_nSize, g_nMemoryTotal);
    DebugLogWrite(line);
    m_hMem = nullptr;
    m_pData = nullptr;
    m_bAllocated = 0;
    m_nSize = 0;
}

BYTE* g_pLibHeader = nullptr;
BYTE* g_pBuffWork = nullptr;
BYTE* g_pTempBuff = nullptr;
BYTE* g_pTexWork = nullptr;
BYTE* g_pChipWork = nullptr;
BYTE* g_pPatWork = nullptr;
BYTE* g_pGameWaku = nullptr;
BYTE* g_pMiniFont = nullptr;
BYTE* g_pFaceWork = nullptr;
BYTE* g_pTextTable = nullptr;
BYTE* g_pMinimapWork = nullptr;

namespace {
struct WorkArea {
    BYTE** pointer;
    const char* label; // null: no label line
    bool plainWrite;   // the label goes out with DebugLogWrite, not DebugLogPrintf
    DWORD size;
};

const WorkArea kWorkAreas[] = {
    {&g_pLibHeader, "LibHeader   : ", false, LIB_HEADER_SIZE},
    {&g_pBuffWork, "BuffWork    : ", false, BUFF_WORK_SIZE},
    {&g_pTexWork, nullptr, false, TEX_WORK_SIZE},
    {&g_pChipWork, "chipWork    : ", false, CHIP_WORK_SIZE},
    {&g_pPatWork, "patWork     : ", false, PAT_WORK_SIZE},
    {&g_pGameWaku, "gameWaku    : ", false, GAME_WAKU_SIZE},
    {&g_pMiniFont, "MiniFont    : ", false, MINI_FONT_SIZE},
    {&g_pFaceWork, "faceWork    : ", false, FACE_WORK_SIZE},
    {&g_pTextTable, "texttable   : ", false, TEXT_TABLE_SIZE},
    {&g_pMinimapWork, "minimapWork    : ", true, MINIMAP_WORK_SIZE},
};
constexpr int kWorkAreaCount = sizeof kWorkAreas / sizeof kWorkAreas[0];
static_assert(kWorkAreaCount == 10);

// Changing one area's size breaks the build until WORK_AREA_TOTAL is changed with it.
static_assert(LIB_HEADER_SIZE + BUFF_WORK_SIZE + TEX_WORK_SIZE + CHIP_WORK_SIZE + PAT_WORK_SIZE +
                  GAME_WAKU_SIZE + MINI_FONT_SIZE + FACE_WORK_SIZE + TEXT_TABLE_SIZE +
                  MINIMAP_WORK_SIZE ==
              WORK_AREA_TOTAL);

CMemoryBlock g_aWorkBlock[kWorkAreaCount];
} // namespace

bool AllocWorkAreas() {
    for (int i = 0; i < kWorkAreaCount; ++i) {
        const WorkArea& a = kWorkAreas[i];
        if (a.label) {
            if (a.plainWrite)
                DebugLogWrite(a.label);
            else
                DebugLogPrintf("%s", a.label);
        }
        *a.pointer = static_cast<BYTE*>(g_aWorkBlock[i].Alloc(a.size));
        // Areas allocated before the failure stay allocated; FreeWorkAreas releases them and skips
        // blocks that hold nothing.
        if (!*a.pointer) return false;
        // g_pTempBuff has no block of its own: it points 0xA00000 bytes into g_pBuffWork, so
        // writes to BuffWork past that offset overwrite it.
        if (a.pointer == &g_pBuffWork) g_pTempBuff = g_pBuffWork + TEMP_BUFF_OFFSET;
    }
    return true;
}

void FreeWorkAreas() {
    for (int i = 0; i < kWorkAreaCount; ++i) {
        g_aWorkBlock[i].Free();
        *kWorkAreas[i].pointer = nullptr;
    }
    g_pTempBuff = nullptr;
}
