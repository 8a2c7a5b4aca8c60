/*
 * Keeps character chip and pattern sheets in two pools of the same layout, and copies faces and
 * pictures into textures. In each pool, NPC sheets grow up from the start of the work area, party
 * sheets grow down from its end, and S-craft sheets grow up from a fixed offset between them. A
 * base number indexes the tables of starts and sizes, and PoolData turns it back into a pointer.
 * Sheets are unpacked into the shared load buffer and checked before they are copied in, so a
 * failed load leaves the pool unchanged. Reloading or releasing an NPC base can move later ones,
 * which makes pointers fetched earlier stale.
 */
#include "core/chip_pool.h"
#include "core/text_table.h"
#include "core/debug_log.h"
#include "core/game_state.h"
#include "core/game_state_links.h"
#include "core/pending.h"
#include "core/work_area.h"
#include "render/chip_texture.h"
#include "render/device_objects.h"
#include <cstring>

SChrPool g_ChrChipPool;
SChrPool g_ChrPatPool;
CFileCache g_FaceCache;
CFileCache g_PictureCache;

namespace {
constexpr DWORD BACK_WIDTH = 768, BACK_HEIGHT = 512;
constexpr DWORD VISUAL_PITCH = 768;
constexpr DWORD CACHED_SIDE = 1024;

// Sizes of the dropped sheets stay in adwSize; PoolData checks a party base against nPartyCount,
// so they can't be reached.
void ResetParty(SChrPool& p) {
    p.nPartyCount = 0;
    p.pPartyLow = p.pArea ? p.pArea + p.dwArea : nullptr;
}

// The pool is told apart by its address, so a copy of g_ChrChipPool would get the pattern offset.
DWORD SCraftOffset(const SChrPool& p) {
    return &p == &g_ChrChipPool ? CHIP_SCRAFT_OFFSET : PAT_SCRAFT_OFFSET;
}

// pSCraftEnd is null when the area does not reach past the offset, and LoadSCraft then refuses
// every sheet. Sizes below nNpcCount are kept, because NPC bases may have taken those numbers
// while no S-craft sheet was loaded.
void ResetSCraft(SChrPool& p) {
    p.nSCraftCount = CHR_SCRAFT_FIRST_BASE;
    p.pSCraftEnd = p.pArea && p.dwArea > SCraftOffset(p) ? p.pArea + SCraftOffset(p) : nullptr;
    for (int i = CHR_SCRAFT_FIRST_BASE; i < CHR_POOL_BASES; ++i)
        if (i >= p.nNpcCount) p.adwSize[i] = 0;
}

// The count starts at the first S-craft base number, not at 0, so equality means that none is
// loaded.
bool SCraftInUse(const SChrPool& p) {
    return p.nSCraftCount > CHR_SCRAFT_FIRST_BASE;
}

// NPC numbers start after those set aside for the party. The S-craft sheets are dropped along with
// the NPC ones, while the party's stay.
void ResetNpc(SChrPool& p) {
    p.nNpcCount = CHR_POOL_PARTY_BASES;
    p.pNpcEnd = p.pArea;
    for (int i = CHR_POOL_PARTY_BASES; i < CHR_POOL_BASES; ++i) {
        p.apStart[i] = p.pArea;
        p.adwSize[i] = 0;
    }
    ResetSCraft(p);
}

// Binds the pool to its work area; a new area empties both regions.
SChrPool& Pool(SChrPool& p, BYTE* area, DWORD size, const char* name) {
    p.szName = name;
    // Runs on each access, so a work area that was allocated or replaced since the last call is
    // picked up here. With the same area and size the contents are kept. A null area leaves dwArea
    // at 0 and the region pointers null.
    if (p.pArea != area || p.dwArea != size) {
        std::memset(p.apStart, 0, sizeof p.apStart);
        std::memset(p.adwSize, 0, sizeof p.adwSize);
        p.pArea = area;
        p.dwArea = area ? size : 0;
        ResetParty(p);
        ResetNpc(p);
    }
    return p;
}
SChrPool& ChipPool() {
    return Pool(g_ChrChipPool, g_pChipWork, CHIP_WORK_SIZE, "Chip");
}
SChrPool& PatPool() {
    return Pool(g_ChrPatPool, g_pPatWork, PAT_WORK_SIZE, "Pat");
}

// Unpacks a chip or pattern file into the load buffer: its blocks and their size, or null.
const BYTE* UnpackBlocks(FILE_ID file, DWORD* bytes) {
    if (!g_pBuffWork) return nullptr;
    DWORD size = LoadDataBZ(g_pBuffWork, file, BUFF_WORK_SIZE);
    if (size < 2) return nullptr;
    // The file starts with a 16-bit little-endian block count: bytes 03 01 give 0x0103, or 259
    // blocks. The blocks follow at offset 2.
    DWORD n = (DWORD)g_pBuffWork[0] | (DWORD)g_pBuffWork[1] << 8;
    if (2 + n * CHR_BLOCK_BYTES > size) {
        DebugLogPrintf("LoadChrChip:file[%x] : %u blocks in %u bytes\n", (unsigned)file,
                       (unsigned)n, (unsigned)size);
        return nullptr;
    }
    *bytes = n * CHR_BLOCK_BYTES;
    // Points into the load buffer, so the caller has to copy the blocks out before anything else
    // is unpacked there.
    return g_pBuffWork + 2;
}

// Appends a sheet or replaces the one at an existing base. Returns the base used, or -1 with the
// pool unchanged.
int LoadNpc(SChrPool& p, FILE_ID file, int base) {
    const char* fn = p.szName[0] == 'C' ? "LoadChrChip" : "LoadChrPat";
    if (base == CHR_BASE_NEXT || base == 255) base = p.nNpcCount;
    if (base < CHR_POOL_PARTY_BASES || base >= CHR_POOL_BASES) {
        DebugLogPrintf("%s( base[%d] file[%x] ): 登録数オーバー\n",
                       p.szName[0] == 'C' ? "LoadChrChp" : "LoadChrPat", base, (unsigned)file);
        return -1;
    }
    // Once a single S-craft sheet is loaded, its whole range of numbers is closed to NPCs,
    // including numbers not yet taken.
    if (SCraftInUse(p) && base >= CHR_SCRAFT_FIRST_BASE) {
        DebugLogPrintf("%s:file[%x] base[%d] : the S-craft sheets hold it\n", fn, (unsigned)file,
                       base);
        return -1;
    }
    DWORD size = 0;
    const BYTE* data = p.pArea ? UnpackBlocks(file, &size) : nullptr;
    if (!data) {
        DebugLogPrintf("%s:file[%x] base[%d] : LoadDataBZ() is Failed\n", fn, (unsigned)file, base);
        return -1;
    }
    DebugLogPrintf("%s:file[%x] base[%d]\n", fn, (unsigned)file, base);
    // the S-craft region, while it holds sheets, is the top of the NPC room
    BYTE* top = SCraftInUse(p) ? p.pArea + SCraftOffset(p) : p.pPartyLow;
    // The NPC end may already lie above the S-craft offset. Room is then 0 instead of a wrapped
    // difference.
    const DWORD room = top > p.pNpcEnd ? (DWORD)(top - p.pNpcEnd) : 0;
    if (base >= p.nNpcCount) {
        // A sheet of exactly the free size is refused too, so the NPC end never meets the limit.
        if (size >= room) {
            DebugLogPrintf("%s:file[%x] base[%d] : pool full\n", fn, (unsigned)file, base);
            return -1;
        }
        // Bases skipped over stay empty at the NPC end, so that later reloads find them.
        for (int i = p.nNpcCount; i < base; ++i) {
            p.apStart[i] = p.pNpcEnd;
            p.adwSize[i] = 0;
        }
        p.apStart[base] = p.pNpcEnd;
        std::memcpy(p.pNpcEnd, data, size);
        p.adwSize[base] = size;
        p.nNpcCount = base + 1;
        p.pNpcEnd += size;
        return base;
    }
    // An existing base: the later ones move by the difference; check the room first.
    const DWORD old = p.adwSize[base];
    // Only the growth has to fit: going from 1000 to 1600 bytes needs more than 600 free. A sheet
    // of equal or smaller size passes even with no room.
    if (size > old && size - old >= room) {
        DebugLogPrintf("%s:file[%x] base[%d] : pool full\n", fn, (unsigned)file, base);
        return -1;
    }
    BYTE* tail = p.apStart[base] + old;
    // The later sheets move before the new one is copied, or a larger sheet would overwrite the
    // start of the next base. The ranges can overlap, hence memmove.
    std::memmove(p.apStart[base] + size, tail, (size_t)(p.pNpcEnd - tail));
    // Adding size before subtracting old keeps the pointer right when a sheet shrinks. From 1600
    // to 1000 bytes, size - old on its own would wrap as an unsigned value.
    for (int i = base + 1; i < p.nNpcCount; ++i)
        p.apStart[i] = p.apStart[i] + size - old;
    p.pNpcEnd = p.pNpcEnd + size - old;
    std::memcpy(p.apStart[base], data, size);
    p.adwSize[base] = size;
    return base;
}

// Closes the gap by moving later sheets down. A base in the middle keeps its number with size 0,
// so the numbers above it stay valid; only the last base lowers the count. CHR_BASE_NEXT or 255
// means the last base here, not the next free one.
void ReleaseNpc(SChrPool& p, int base) {
    if (base == CHR_BASE_NEXT || base == 255) base = p.nNpcCount - 1;
    if (base < CHR_POOL_PARTY_BASES || base >= p.nNpcCount) return;
    const DWORD size = p.adwSize[base];
    BYTE* tail = p.apStart[base] + size;
    std::memmove(p.apStart[base], tail, (size_t)(p.pNpcEnd - tail));
    for (int i = base + 1; i < p.nNpcCount; ++i)
        p.apStart[i] -= size;
    p.adwSize[base] = 0;
    if (base == p.nNpcCount - 1) --p.nNpcCount;
    const int last = p.nNpcCount - 1;
    // Taken from the last remaining base after the starts were moved. With no NPC base left, the
    // end returns to the start of the area.
    p.pNpcEnd = last >= CHR_POOL_PARTY_BASES ? p.apStart[last] + p.adwSize[last] : p.pArea;
    DebugLogPrintf("ReleaseChr%s %x %d\n", p.szName, base, (int)size);
}

// The last base lies on top of the NPC region, so dropping it moves no data: its start becomes the
// new end.
void PopNpc(SChrPool& p) {
    if (p.nNpcCount <= CHR_POOL_PARTY_BASES) return;
    --p.nNpcCount;
    p.pNpcEnd = p.apStart[p.nNpcCount];
    p.adwSize[p.nNpcCount] = 0;
}

void LogPartyOver(const SChrPool& p, FILE_ID file) {
    if (&p == &g_ChrChipPool)
        DebugLogPrintf("PARTYチップの読みこみ限界オーバー %x\n", (unsigned)file);
    else
        DebugLogPrintf("PARTYパターンの読みこみ限界オーバー %x\n", (unsigned)file);
}

// Party bases are numbered from 0 in load order, while their addresses fall: entry 1 lies directly
// below entry 0. There is no release of a single entry; ResetParty empties them together.
int LoadParty(SChrPool& p, FILE_ID file) {
    if (p.nPartyCount >= CHR_POOL_PARTY_BASES) {
        LogPartyOver(p, file);
        return -1;
    }
    DWORD size = 0;
    const BYTE* data = p.pArea ? UnpackBlocks(file, &size) : nullptr;
    if (!data) return -1;
    if (size >= (DWORD)(p.pPartyLow - p.pNpcEnd)) {
        LogPartyOver(p, file);
        return -1;
    }
    p.pPartyLow -= size;
    std::memcpy(p.pPartyLow, data, size);
    int entry = p.nPartyCount++;
    p.apStart[entry] = p.pPartyLow;
    p.adwSize[entry] = size;
    return entry;
}

int LoadSCraft(SChrPool& p, FILE_ID file, int slot) {
    const bool chip = &p == &g_ChrChipPool;
    DWORD size = 0;
    const BYTE* data = p.pArea ? UnpackBlocks(file, &size) : nullptr;
    if (!data || !p.pSCraftEnd) {
        DebugLogPrintf("LoadSCraftChip : LoadDataBZ Failed\n");
        return -1;
    }
    BYTE* start = p.pSCraftEnd;
    if (chip)
        DebugLogPrintf("LoadSCraftChip  MaxAddress[%x] NowAddress[%x] ChipAddress[%x]\n",
                       (unsigned)p.dwArea, (unsigned)(start - p.pArea),
                       (unsigned)(start - p.pArea + size));
    // Never over the party's sheets at the top nor the NPC bases below.
    if (start < p.pNpcEnd || start >= p.pPartyLow || size >= (DWORD)(p.pPartyLow - start)) {
        DebugLogPrintf(chip ? "LoadSCraftChip: チップの読みこみ限界オーバー chr[%d]\n"
                            : "LoadSCraftChip: パターンの読みこみ限界オーバー chr[%d]\n",
                       slot);
        return -1;
    }
    // While no S-craft sheet is loaded, NPC bases may run into these numbers. A next number below
    // nNpcCount is therefore already an NPC's, and taking it would replace that base's start and
    // size.
    if (p.nSCraftCount >= CHR_POOL_BASES || p.nSCraftCount < p.nNpcCount) {
        DebugLogPrintf(chip ? "LoadSCraftChip: チップの読み込み個数オーバーchr[%d] %d/%d\n"
                            : "LoadSCraftChip: パターンの読み込み個数オーバーchr[%d] %d/%d)\n",
                       slot, p.nSCraftCount, CHR_POOL_BASES);
        return -1;
    }
    std::memcpy(start, data, size);
    const int base = p.nSCraftCount++;
    p.apStart[base] = start;
    p.adwSize[base] = size;
    p.pSCraftEnd = start + size;
    return base;
}

// Last in, first out: the region ends again where the dropped sheet began.
void PopSCraft(SChrPool& p) {
    if (!SCraftInUse(p)) return;
    const int base = --p.nSCraftCount;
    p.pSCraftEnd = p.apStart[base];
    p.adwSize[base] = 0;
}

// Each of the three number ranges is checked against its own count. A base that was skipped over
// or released has size 0 and gives null, with *blocks at 0.
const uint16_t* PoolData(SChrPool& p, int base, DWORD* blocks) {
    if (blocks) *blocks = 0;
    bool loaded = base >= 0 && base < CHR_POOL_BASES &&
                  (base < CHR_POOL_PARTY_BASES ? base < p.nPartyCount : base < p.nNpcCount);
    if (base >= CHR_SCRAFT_FIRST_BASE && base < p.nSCraftCount) loaded = true;
    if (!loaded || !p.adwSize[base]) return nullptr;
    if (blocks) *blocks = p.adwSize[base] / CHR_BLOCK_BYTES;
    return (const uint16_t*)p.apStart[base];
}

DWORD ReadLE32(const BYTE* p) {
    return (DWORD)p[0] | (DWORD)p[1] << 8 | (DWORD)p[2] << 16 | (DWORD)p[3] << 24;
}

// A picture by file id into the load buffer: its pixels when it holds at least `bytes`.
const uint16_t* UnpackPicture(FILE_ID file, DWORD bytes, DWORD* got = nullptr) {
    if (!g_pBuffWork) return nullptr;
    DWORD size = LoadDataBZ(g_pBuffWork, file, BUFF_WORK_SIZE);
    if (got) *got = size;
    return size && size >= bytes ? (const uint16_t*)g_pBuffWork : nullptr;
}

bool CopyToWork(const uint16_t* image, int pitch, RECT rc, int texture) {
    POINT at{0, 0};
    return CopyImageToTexture(image, &rc, pitch, g_pWorkTexture[texture], &at);
}
} // namespace

void InitChrPools() {
    g_ChrChipPool = SChrPool{};
    g_ChrPatPool = SChrPool{};
    g_FaceCache.Clear();
    g_PictureCache.Clear();
}

int LoadChrChip(FILE_ID file, int base) {
    return LoadNpc(ChipPool(), file, base);
}
int LoadChrPat(FILE_ID file, int base) {
    return LoadNpc(PatPool(), file, base);
}
void ReleaseChrChip(int base) {
    ReleaseNpc(ChipPool(), base);
}
void ReleaseChrPat(int base) {
    ReleaseNpc(PatPool(), base);
}
int LoadChrChipParty(FILE_ID file) {
    return LoadParty(ChipPool(), file);
}
int LoadChrPatParty(FILE_ID file) {
    return LoadParty(PatPool(), file);
}

void LoadPartyChipPat() {
    DebugLogPrintf("LoadPartyChipPat\n");
    ResetParty(ChipPool());
    ResetParty(PatPool());
    for (int i = 0; i < MAX_PARTY; ++i) {
        DWORD id = g_GameState.adwPartyOrder[i];
        // An empty place uses up no pool entries. With places 0 and 2 filled and all loads
        // succeeding, their chip sheets become entries 0, 1 and 2, 3.
        if (id == PARTY_EMPTY || id >= MAX_CHR_ID) continue;
        WORD key = id <= 14 ? g_GameState.awNameIndex[id] : (WORD)id;
        const BYTE* rec = reinterpret_cast<const BYTE*>(GetNameData(key, 0));
        if (!rec) continue;
        // Bytes 4 to 19 of the name record hold four little-endian file ids: two chip files, then
        // two pattern files.
        LoadChrChipParty(ReadLE32(rec + 4));
        LoadChrChipParty(ReadLE32(rec + 8));
        LoadChrPatParty(ReadLE32(rec + 12));
        LoadChrPatParty(ReadLE32(rec + 16));
    }
}

void ResetChrChipPool() {
    ResetChipTextureSlots();
    ResetParty(ChipPool());
    ResetParty(PatPool());
}

void ReloadPartyChipPat() {
    ResetChrChipPool();
    LoadPartyChipPat();
}

void InitChrChipPatLoadNPL(bool clear) {
    ResetChipTextureSlots();
    SChrPool& chip = ChipPool();
    // The fill stops at pPartyLow, so the party's sheets survive. It covers the S-craft region
    // too, whose sheets ResetNpc drops next.
    if (clear && chip.pArea) std::memset(chip.pArea, 0xFF, (size_t)(chip.pPartyLow - chip.pArea));
    ResetNpc(chip);
    ResetNpc(PatPool());
}

void PopChrChipPool() {
    PopNpc(ChipPool());
    PopNpc(PatPool());
}

int LoadChrChipSCraft(FILE_ID file, int slot) {
    return LoadSCraft(ChipPool(), file, slot);
}
int LoadChrPatSCraft(FILE_ID file, int slot) {
    return LoadSCraft(PatPool(), file, slot);
}
void PopChrChipSCraft() {
    PopSCraft(ChipPool());
}
void PopChrPatSCraft() {
    PopSCraft(PatPool());
}

void ResetChrChipSCraft() {
    ResetChipTextureSlots();
    ResetSCraft(ChipPool());
    ResetSCraft(PatPool());
}

const uint16_t* GetChrChipData(int base, DWORD* blocks) {
    return PoolData(ChipPool(), base, blocks);
}
const uint16_t* GetChrPatData(int base, DWORD* blocks) {
    return PoolData(PatPool(), base, blocks);
}

// ---- faces

void InitFaceCache() {
    if (g_pFaceWork) g_FaceCache.Init(FACE_SLOT_BYTES, FACE_CACHE_SLOTS, g_pFaceWork);
}

const BYTE* g_pFaceList = nullptr;
DWORD g_dwFaceListSize = 0;

// A list set in g_pFaceList takes precedence over the text table. Entries are 4 bytes and a
// partial one at the end is ignored: 10 bytes hold faces 0 and 1. 0xFFFFFFFF means no such face.
FILE_ID GetFaceFileId(int face) {
    const BYTE* list = g_pFaceList;
    DWORD size = g_dwFaceListSize;
    if (!list) list = GetTextTable(TBL_FACELIST, &size);
    if (face < 0 || !list || (DWORD)face >= size / 4) return 0xFFFFFFFF;
    return ReadLE32(list + (size_t)face * 4);
}

const uint16_t* GetFaceData(int face) {
    FILE_ID id = GetFaceFileId(face);
    if (id == 0xFFFFFFFF) return nullptr;
    DWORD size = 0;
    const BYTE* data = g_FaceCache.Load(id, &size);
    if (data && size < DWORD(FACE_SIZE * FACE_SIZE * 2)) {
        DebugLogPrintf("GetFaceData( %d ): face file %x is short\n", face, id);
        return nullptr;
    }
    return (const uint16_t*)data;
}

bool LoadFaceTexture(int face, IDirect3DTexture8* texture, int cell) {
    if (!texture || cell < 0 || cell > 3) return false;
    const uint16_t* data = GetFaceData(face);
    if (!data) return false;
    RECT rc{0, 0, FACE_SIZE, FACE_SIZE};
    // The texture holds two by two faces. Bit 0 of the cell picks the column and bit 1 the row, so
    // cell 2 is at the lower left.
    POINT at{(cell & 1) * FACE_SIZE, (cell >> 1) * FACE_SIZE};
    return CopyImageToTexture(data, &rc, FACE_SIZE, texture, &at);
}

// ---- pictures

bool LoadBack(FILE_ID file) {
    const uint16_t* image = UnpackPicture(file, BACK_WIDTH * BACK_HEIGHT * 2);
    bool ok = image != nullptr;
    // Cuts the 768x512 picture into six 256x256 tiles, row by row: k = 4 gives x = 256, y = 256.
    // The first failed copy ends the loop.
    for (int k = 0; k < 6 && ok; ++k) {
        LONG x = (k % 3) * 256, y = (k / 3) * 256;
        ok = CopyToWork(image, BACK_WIDTH, RECT{x, y, x + 256, y + 256},
                        WORK_TEXTURE_BACK_FIRST + k);
    }
    if (!ok) DebugLogPrintf("LoadBack Err\n");
    return ok;
}

bool LoadVisual(FILE_ID file, const RECT* src) {
    RECT rc = src ? *src : RECT{0, 0, 640, 480};
    bool ok = rc.left >= 0 && rc.top >= 0 && rc.right <= (LONG)VISUAL_PITCH && rc.left < rc.right &&
              rc.top < rc.bottom;
    const uint16_t* image = nullptr;
    if (ok) {
        // The last row is needed only up to the right edge. The default 640x480 at a pitch of 768
        // takes (479 * 768 + 640) * 2 = 737,024 bytes.
        DWORD need = ((DWORD)(rc.bottom - 1) * VISUAL_PITCH + (DWORD)rc.right) * 2;
        image = UnpackPicture(file, need);
    }
    ok = image && CopyToWork(image, VISUAL_PITCH, rc, WORK_TEXTURE_VISUAL);
    if (!ok) DebugLogPrintf("LoadVisual Err\n");
    return ok;
}

bool LoadVisualSplit(FILE_ID file) {
    DWORD size = 0;
    const uint16_t* image = UnpackPicture(file, VISUAL_PITCH * 2, &size);
    // Only whole rows count: 737,280 bytes at 1536 per row give 480. One row is enough to succeed,
    // and rows past 512 are dropped.
    LONG rows = image ? (LONG)(size / (VISUAL_PITCH * 2)) : 0;
    if (rows > 512) rows = 512;
    bool ok = image &&
              CopyToWork(image, VISUAL_PITCH, RECT{0, 0, 512, rows}, WORK_TEXTURE_VISUAL) &&
              CopyToWork(image, VISUAL_PITCH, RECT{512, 0, 768, rows}, WORK_TEXTURE_VISUAL2);
    if (!ok) DebugLogPrintf("LoadVisual Err\n");
    return ok;
}

bool LoadVisualCached(FILE_ID file) {
    // Each cache slot must hold a full 1024x1024 picture at 2 bytes per pixel, 2,097,152 bytes;
    // with smaller slots the load is refused before the cache is asked.
    if (g_PictureCache.m_dwSlotSize < CACHED_SIDE * CACHED_SIDE * 2) return false;
    DWORD size = 0;
    const uint16_t* image = (const uint16_t*)g_PictureCache.Load(file, &size);
    if (image && size < CACHED_SIDE * CACHED_SIDE * 2) image = nullptr; // a short picture
    return image &&
           CopyToWork(image, CACHED_SIDE, RECT{0, 0, 1024, 512}, WORK_TEXTURE_CACHED_TOP) &&
           CopyToWork(image, CACHED_SIDE, RECT{0, 512, 1024, 1024}, WORK_TEXTURE_CACHED_BOTTOM);
}
