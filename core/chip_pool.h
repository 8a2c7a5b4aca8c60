// Character chips and patterns, faces and pictures.
//
// Chips (16 x 16 cells of 16-bit pixels, 512 bytes each) and patterns (512-byte blocks that lay
// chips out into poses) live in two compacting pools, chipWork (32 MB) and patWork (4 MB). The
// party fills each pool from its top down (bases 0-63); the people and monsters of the map fill
// it from the bottom up as numbered NPC bases (64-127). A file of either kind is uint16 n, then
// n blocks of 512 bytes. Faces (128 x 128) come through a small file cache; the large pictures
// are copied into their work textures.
#pragma once
#include "core/archive.h"
#include "platform/d3d8.h"
#include "platform/wintypes.h"

constexpr int CHR_POOL_BASES = 128;
constexpr int CHR_POOL_PARTY_BASES = 64; // 0-63 party, 64-127 NPC
constexpr DWORD CHR_BLOCK_BYTES = 512;
constexpr int CHR_BASE_NEXT = -1; // also 255: the next NPC base
// S-craft sheets: bases 116-127 written from a fixed offset of each pool, above the NPC bases.
constexpr int CHR_SCRAFT_FIRST_BASE = 116;
constexpr DWORD CHIP_SCRAFT_OFFSET = 0x1C00000;
constexpr DWORD PAT_SCRAFT_OFFSET = 0x3B0000;

constexpr int FACE_SIZE = 128;
constexpr DWORD FACE_CACHE_SLOTS = 16;
constexpr DWORD FACE_SLOT_BYTES = 0x8000;
constexpr DWORD PICTURE_CACHE_SLOTS = 2;
constexpr DWORD PICTURE_SLOT_BYTES = 0x200000;

struct SChrPool {
    BYTE* pArea;                   // the work area
    DWORD dwArea;                  // its size
    const char* szName;            // "Chip" or "Pat" in the log lines
    BYTE* apStart[CHR_POOL_BASES]; // start of each base's blocks
    DWORD adwSize[CHR_POOL_BASES]; // bytes of each base
    int nNpcCount;                 // next NPC base (64 when empty)
    BYTE* pNpcEnd;                 // first free byte above the NPC bases
    int nPartyCount;               // party entries loaded
    BYTE* pPartyLow;               // lowest byte of the party region
    int nSCraftCount;              // next S-craft base (CHR_SCRAFT_FIRST_BASE when none)
    BYTE* pSCraftEnd;              // first free byte of the S-craft region
};

extern SChrPool g_ChrChipPool;
extern SChrPool g_ChrPatPool;
extern CFileCache g_FaceCache;
extern CFileCache g_PictureCache; // set up by the minimap; the area-map picture uses it too

// NPC bases: the base loaded (or -1). A reload of an existing base moves the later bases; a
// load that would not fit changes nothing and gives -1.
int LoadChrChip(FILE_ID file, int base);
int LoadChrPat(FILE_ID file, int base);
// Removes a base's blocks and closes the gap; -1 (or 255) = the last base. Nothing when no NPC
// base is loaded.
void ReleaseChrChip(int base);
void ReleaseChrPat(int base);
// Party entries, below the party region: the entry index, or -1.
int LoadChrChipParty(FILE_ID file);
int LoadChrPatParty(FILE_ID file);
void LoadPartyChipPat();
void ResetChrChipPool();
void ReloadPartyChipPat();
void InitChrChipPatLoadNPL(bool clear);
// Drops the last NPC base of both pools; nothing when none is loaded.
void PopChrChipPool();
// S-craft sheets of unit `slot` (for the log lines): the base taken, or -1 (logged) when the
// file fails, the region is full or its bases are used up. While any is loaded the NPC bases
// keep below the region. ResetChrChipSCraft empties the region (the NPC reset does too).
int LoadChrChipSCraft(FILE_ID file, int slot);
int LoadChrPatSCraft(FILE_ID file, int slot);
// Drops the last S-craft base of one pool (a chip whose pattern failed).
void PopChrChipSCraft();
void PopChrPatSCraft();
void ResetChrChipSCraft();

// The blocks of a loaded base and their count (null / 0 when the base holds nothing).
const uint16_t* GetChrChipData(int base, DWORD* blocks = nullptr);
const uint16_t* GetChrPatData(int base, DWORD* blocks = nullptr);

void InitFaceCache();
// The face list (one 32-bit file id per face): the FACELIST text table unless set here.
extern const BYTE* g_pFaceList;
extern DWORD g_dwFaceListSize;
// The FACELIST entry of a face, or 0xFFFFFFFF when the table has none.
FILE_ID GetFaceFileId(int face);
const uint16_t* GetFaceData(int face);
bool LoadFaceTexture(int face, IDirect3DTexture8* texture, int cell);

bool LoadBack(FILE_ID file);
bool LoadVisual(FILE_ID file, const RECT* src);
bool LoadVisualSplit(FILE_ID file);
bool LoadVisualCached(FILE_ID file);

// Pools and caches back to the state of a new process (tests start clean).
void InitChrPools();
