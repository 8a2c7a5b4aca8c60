// Battle action scripts: the script image, the 22 blocks of four threads each, and the table of
// the 158 operations (0x00-0x9D) with their operand shapes, shared by the engine and kt4tool's
// assembler and disassembler.
//
// Script image (little-endian, at most 20,000 bytes, offsets from the image start):
//   +0 uint16  offset of the entry table (uint16 code offsets, 0xFFFF = no such entry)
//   +2 uint16  offset of the 8 motion byte pairs
//   +4 uint16  offset of the resource list: chip pairs {uint32 chip, uint32 pattern} ended by a
//              chip id of 0xFFFFFFFF (no pattern follows), then up to 16 zero-ended model names
//              (at most 23 characters) ended by an empty name. Motion scripts carry it right
//              after the 6-byte header, so a loader that reads it from +6 and one that follows
//              the offset agree; the loaders here follow the offset and refuse one that points
//              outside the image. The shared magic, item and control images have an empty
//              list. The number of entries is (motion pairs offset - entry table offset) / 2
//              when the pairs follow the table, else up to the first code byte.
//   code: an op byte, then its operands, packed.
//
// Threads run cooperatively, once per battle frame until they yield. Unlike the scripts'
// first engine, every fault of a script stops only its thread, with a line in the debug log:
// an op byte above 0x9D, an operand or a jump or call target outside the loaded image, a unit
// operand past the units, a return with no call, a fifth nested call or a fifth unread
// signal, and more than BT_SCRIPT_OPS_PER_RUN operations without a yield (a loop that never
// waits; the threads a thread starts count towards its run).
#pragma once
#include "core/system.h"
#include "platform/wintypes.h"
#include <cstddef>
#include <cstdint>

constexpr DWORD BT_SCRIPT_SIZE = 20000;
constexpr int BT_SCRIPT_BLOCKS = 22;
constexpr int BT_SCRIPT_THREADS = 4;
constexpr int BT_BLOCK_MAGIC = 19;
constexpr int BT_BLOCK_CONTROL = 20;
constexpr int BT_BLOCK_ITEM = 21;
constexpr DWORD BT_SCRIPT_HEADER = 6;
constexpr int BT_SCRIPT_OPS = 0x9E;
constexpr int BT_SCRIPT_OPS_PER_RUN = 4096;
constexpr int BT_SCRIPT_MODEL_NAME = 24; // 23 characters and the terminator
constexpr DWORD BT_CHIP_LIST_END = 0xFFFFFFFF;

// Unit operands.
constexpr BYTE BT_UNIT_SELF = 255;
constexpr BYTE BT_UNIT_TARGET = 254; // the self unit's current target
constexpr BYTE BT_UNIT_NONE = 253;
constexpr BYTE BT_UNIT_EACH_TARGET = 252;
constexpr BYTE BT_UNIT_ALL_SHOWN = 247; // unit_show / unit_hide: units 0-18

// Thread flags.
constexpr WORD BT_THREAD_TIMED = 0x0001;
constexpr WORD BT_THREAD_TRAVEL = 0x0002;
constexpr WORD BT_THREAD_RUNNING = 0x0004;
constexpr WORD BT_THREAD_OPTION = 0x0010;

struct SBtScpThread {
    DWORD dwCursor; // offset of the next op byte from the base image's start
    float vFrom[3];
    float vTo[3];
    float fTimer; // ms
    int32_t nDuration;
    WORD wFlags;
    BYTE byLoop;
    BYTE byBase; // block whose image the thread runs
    CScriptQueue calls;
    CScriptStack signals;
};

struct SBtScpBlock {
    BYTE abyImage[BT_SCRIPT_SIZE];
    DWORD dwSize; // bytes loaded; 0 = no image
    SBtScpThread thread[BT_SCRIPT_THREADS];
};

// Operand shapes, one character per operand:
//   b uint8   c int8   w uint16   h int16   d uint32   i int32
//   u unit operand (uint8)   j code offset (uint16; a label in the assembler)
//   s zero-ended text   t texts ended by an empty text
//   x the tail of xmodel: sub-command 1 a zero-ended name, any other four int32
struct SBtOpInfo {
    const char* name;
    const char* shape;
};
extern const SBtOpInfo g_BtScpOpInfo[BT_SCRIPT_OPS];
// The op of a name, -1 when none.
int FindBtScpOp(const char* name);
// Bytes of the operation at pos (op byte included), 0 when it is not a known op or runs past
// size.
DWORD GetBtScpOpLength(const BYTE* image, DWORD size, DWORD pos);

// Header fields of an image of size bytes; false when the header does not fit.
bool ReadBtScpHeader(const BYTE* image, DWORD size, WORD* entryTable, WORD* motionPairs,
                     WORD* resources);
// The code offset of entry n, 0xFFFF when there is none or it lies outside the image.
WORD GetBtScpEntry(const BYTE* image, DWORD size, WORD n);
// The number of entries in the entry table (see above).
int CountBtScpEntries(const BYTE* image, DWORD size);

// if subject 1 (a byte of the unit's status data) reads the unit's AI class byte.

// Debug: the ops run since the last ResetBtScpCounters (benchmarks and tests).
extern uint64_t g_nBtScpOpsRun;
void ResetBtScpCounters();
