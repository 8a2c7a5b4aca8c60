/*
 * Reads chunked RIFF data from a file or a caller's memory block through one handle type. The
 * handle holds its own position, and seeking, descending and ascending only change that number;
 * file reads move the stream to it first. A caller descends into a chunk, reads its data, then
 * ascends with the same chunk record to reach the next sibling.
 */
#include "platform/mmio.h"
#include <cstdio>
#include <cstring>
#include <string>

// Either fp or mem is the source. Every function keeps pos <= size, so size - pos cannot wrap
// below zero.
struct HMMIO__ {
    FILE* fp = nullptr;
    const BYTE* mem = nullptr;
    uint32_t size = 0;
    uint32_t pos = 0;
};

namespace {

// Reads exactly n bytes at the current position; false at the end of the data.
bool ReadAt(HMMIO h, void* out, uint32_t n) {
    // Compared by subtraction because pos + n could overflow 32 bits.
    if (n > h->size - h->pos) return false;
    if (h->mem) {
        std::memcpy(out, h->mem + h->pos, n);
    } else {
        if (fseeko(h->fp, (off_t)h->pos, SEEK_SET) != 0) return false;
        if (std::fread(out, 1, n, h->fp) != n) return false;
    }
    h->pos += n;
    return true;
}

// Little-endian whatever the host: the bytes 'R' 'I' 'F' 'F' give 0x46464952, the value of
// FOURCC_RIFF. The last byte is cast first because shifting it as an int could reach the sign bit.
uint32_t Le32(const BYTE* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24;
}

} // namespace

HMMIO mmioOpen(LPSTR path, LPMMIOINFO info, DWORD flags) {
    auto fail = [info](UINT err) -> HMMIO {
        if (info) info->wErrorRet = err;
        return nullptr;
    };
    if (flags & (MMIO_WRITE | MMIO_READWRITE | MMIO_CREATE)) return fail(MMIOERR_CANNOTOPEN);
    if (!path) {
        if (!info || info->fccIOProc != FOURCC_MEM || !info->pchBuffer || info->cchBuffer < 0)
            return fail(MMIOERR_CANNOTOPEN);
        HMMIO h = new HMMIO__;
        h->mem = reinterpret_cast<const BYTE*>(info->pchBuffer);
        h->size = (uint32_t)info->cchBuffer;
        info->wErrorRet = MMSYSERR_NOERROR;
        return h;
    }
    std::string host(path);
    for (char& c : host)
        if (c == '\\') c = '/';
    FILE* fp = std::fopen(host.c_str(), "rb");
    if (!fp) return fail(MMIOERR_FILENOTFOUND);
    off_t end = -1;
    if (fseeko(fp, 0, SEEK_END) == 0) end = ftello(fp);
    // The limit keeps every position within the signed LONG that mmioSeek returns.
    if (end < 0 || end > 0x7FFFFFFF) {
        std::fclose(fp);
        return fail(MMIOERR_CANNOTOPEN);
    }
    HMMIO h = new HMMIO__;
    h->fp = fp;
    h->size = (uint32_t)end;
    if (info) info->wErrorRet = MMSYSERR_NOERROR;
    return h;
}

MMRESULT mmioClose(HMMIO h, UINT) {
    if (!h) return MMIOERR_CANNOTCLOSE;
    MMRESULT r = MMSYSERR_NOERROR;
    if (h->fp && std::fclose(h->fp) != 0) r = MMIOERR_CANNOTCLOSE;
    delete h;
    return r;
}

LONG mmioRead(HMMIO h, char* buffer, LONG bytes) {
    if (!h || bytes < 0 || (!buffer && bytes > 0)) return -1;
    uint32_t n = (uint32_t)bytes;
    // A read across the end is cut short, and one at the end gives 0, unlike the -1 of an error.
    if (n > h->size - h->pos) n = h->size - h->pos;
    if (n == 0) return 0;
    if (h->mem) {
        std::memcpy(buffer, h->mem + h->pos, n);
    } else {
        if (fseeko(h->fp, (off_t)h->pos, SEEK_SET) != 0) return -1;
        n = (uint32_t)std::fread(buffer, 1, n, h->fp);
        if (n == 0) return -1;
    }
    h->pos += n;
    return (LONG)n;
}

LONG mmioSeek(HMMIO h, LONG offset, int origin) {
    if (!h) return -1;
    int64_t base;
    switch (origin) {
    case SEEK_SET:
        base = 0;
        break;
    case SEEK_CUR:
        base = h->pos;
        break;
    case SEEK_END:
        base = h->size;
        break;
    default:
        return -1;
    }
    // Summed in 64 bits so that a large offset cannot wrap; the position just past the last byte
    // is allowed.
    int64_t to = base + offset;
    if (to < 0 || to > (int64_t)h->size) return -1;
    h->pos = (uint32_t)to;
    return (LONG)to;
}

MMRESULT mmioDescend(HMMIO h, LPMMCKINFO ck, LPCMMCKINFO parent, UINT flags) {
    if (!h || !ck) return MMIOERR_CHUNKNOTFOUND;
    // Taken before the search because a match overwrites both fields with what was found.
    const FOURCC wantId = ck->ckid, wantType = ck->fccType;
    uint64_t end = h->size;
    if (parent) {
        uint64_t pend = (uint64_t)parent->dwDataOffset + parent->cksize;
        if (pend < end) end = pend;
    }
    const uint32_t start = h->pos;
    uint64_t pos = h->pos;
    // Steps from header to header among siblings, starting at the current position, which must
    // therefore be on a chunk boundary. Nested chunks are not entered.
    while (pos + 8 <= end) {
        h->pos = (uint32_t)pos;
        BYTE head[8];
        if (!ReadAt(h, head, 8)) break;
        const FOURCC id = Le32(head);
        const uint32_t size = Le32(head + 4);
        const uint64_t data = pos + 8;
        if (size > end - data) break; // claims more than its parent holds
        const bool form = id == FOURCC_RIFF || id == FOURCC_LIST;
        FOURCC type = 0;
        if (form) {
            BYTE t[4];
            if (size < 4 || !ReadAt(h, t, 4)) break;
            type = Le32(t);
        }
        bool match;
        if (flags & MMIO_FINDRIFF)
            match = id == FOURCC_RIFF && type == wantType;
        else if (flags & MMIO_FINDLIST)
            match = id == FOURCC_LIST && type == wantType;
        else if (flags & MMIO_FINDCHUNK)
            match = id == wantId;
        else
            match = true;
        if (match) {
            ck->ckid = id;
            ck->cksize = size;
            if (form) ck->fccType = type;
            // The offset is just after the 8-byte header even for RIFF and LIST, whose size
            // includes the form type; offset plus size is thus the chunk's end, as the parent
            // bound and mmioAscend need.
            ck->dwDataOffset = (DWORD)data;
            ck->dwFlags = 0;
            h->pos = (uint32_t)(data + (form ? 4 : 0));
            return MMSYSERR_NOERROR;
        }
        // Chunks start on even offsets: data at 20 with size 5 puts the next header at 26.
        pos = data + size + (size & 1);
    }
    // A failed search leaves the position unchanged, so the caller can look for another id from
    // the same place.
    h->pos = start;
    return MMIOERR_CHUNKNOTFOUND;
}

MMRESULT mmioAscend(HMMIO h, LPMMCKINFO ck, UINT) {
    if (!h || !ck) return MMIOERR_CANNOTSEEK;
    uint64_t to = (uint64_t)ck->dwDataOffset + ck->cksize + (ck->cksize & 1);
    // The pad byte of a last odd-sized chunk may be absent, so the target is held to the end of
    // the data.
    if (to > h->size) to = h->size;
    h->pos = (uint32_t)to;
    return MMSYSERR_NOERROR;
}
