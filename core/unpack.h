// The packed-data format of archive members: chunks of two LZ variants (bit stream, byte code)
// that write into one output run. Every call is bounded on its source, its destination and the
// back-reference distance; a malformed stream fails and writes nothing beyond the limit.
#pragma once
#include "platform/wintypes.h"
#include <cstddef>

constexpr int UNPACK_FAILED = -1;
constexpr int UNPACK_MAX_OFFSET = 8191;

// State handed to the chunk decoders. `src` starts on the chunk's first code byte and ends on its
// continuation byte; `dst` and `written` advance with the output.
struct SUnpackState {
    BYTE* dst;            // destination cursor
    const BYTE* src;      // source cursor
    DWORD written;        // bytes written so far by every chunk of the stream
    DWORD chunkSize;      // the current chunk's size field (2 size bytes + code bytes)
    BYTE* dstStart;       // output start: no back reference reaches before it
    BYTE* dstEnd;         // output limit
    const BYTE* chunkEnd; // end of the chunk's code bytes
};

// Decode one chunk; false for a malformed chunk or output past dstEnd (nothing written past it).
bool UnpackBZChunkBits(SUnpackState& s);
bool UnpackBZChunkBytes(SUnpackState& s);

// Decodes a whole stream of at most srcSize bytes into at most dstLimit bytes. Returns the bytes
// written and advances both cursors (past the output, past the last continuation byte), or
// UNPACK_FAILED with the cursors unchanged.
int UnpackBZ(BYTE** dst, const BYTE** src, size_t srcSize, size_t dstLimit);
// The unpacked size of a stream without writing it, or UNPACK_FAILED when it is malformed.
int UnpackBZSize(const BYTE* src, size_t srcSize);
