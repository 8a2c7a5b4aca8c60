// The ten work areas: large buffers allocated once at start-up in moveable global memory,
// each a CMemoryBlock that logs its allocation and release with the running total.
#pragma once
#include "platform/wintypes.h"

class CMemoryBlock {
  public:
    HGLOBAL m_hMem;
    INT m_bAllocated;
    void* m_pData;
    DWORD m_nSize;

    CMemoryBlock();
    ~CMemoryBlock();
    CMemoryBlock(const CMemoryBlock&) = delete;
    CMemoryBlock& operator=(const CMemoryBlock&) = delete;
    // Null when already allocated or when memory runs out.
    void* Alloc(DWORD bytes);
    void Free();
};

// Sum of the sizes of all allocated blocks.
extern DWORD g_nMemoryTotal;

constexpr DWORD LIB_HEADER_SIZE = 0x6EBE00; // 63 archives × 3,200 entries × 36 bytes
constexpr DWORD BUFF_WORK_SIZE = 0x1000000;
constexpr DWORD TEMP_BUFF_OFFSET = 0xA00000; // g_pTempBuff inside g_pBuffWork: 6 MB
constexpr DWORD TEMP_BUFF_SIZE = BUFF_WORK_SIZE - TEMP_BUFF_OFFSET;
constexpr DWORD TEX_WORK_SIZE = 0x401000;
constexpr DWORD CHIP_WORK_SIZE = 0x2000000;
constexpr DWORD PAT_WORK_SIZE = 0x400000;
constexpr DWORD GAME_WAKU_SIZE = 0x140000;
constexpr DWORD MINI_FONT_SIZE = 0x30000;
constexpr DWORD FACE_WORK_SIZE = 0x80000;
constexpr DWORD TEXT_TABLE_SIZE = 0x85000;
constexpr DWORD MINIMAP_WORK_SIZE = 0x400000;
constexpr DWORD WORK_AREA_TOTAL = 72752640;

extern BYTE* g_pLibHeader;
extern BYTE* g_pBuffWork;
extern BYTE* g_pTempBuff;
extern BYTE* g_pTexWork;
extern BYTE* g_pChipWork;
extern BYTE* g_pPatWork;
extern BYTE* g_pGameWaku;
extern BYTE* g_pMiniFont;
extern BYTE* g_pFaceWork;
extern BYTE* g_pTextTable;
extern BYTE* g_pMinimapWork;

// Allocates the ten areas in order, each after its log label; false at the first failure.
bool AllocWorkAreas();
// Frees every area and sets every work-area pointer (g_pTempBuff too) to null.
void FreeWorkAreas();
