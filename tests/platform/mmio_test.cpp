/*
 * Builds small wave images in memory and walks their RIFF chunks through the mmio calls, once from
 * a file on disk and once from a memory block, expecting the same offsets, sizes and bytes from
 * both. The position in the handle is shared state: descending enters a chunk, ascending moves
 * behind it, and reads and seeks move it too, so the order of the calls matters. Damaged copies of
 * the image then show which chunks are still found, and a last test covers opens that must fail.
 */
#include "platform/mmio.h"
#include "tools/sound_writer.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

const FOURCC kWave = mmioFOURCC('W', 'A', 'V', 'E');
const FOURCC kFmt = mmioFOURCC('f', 'm', 't', ' ');
const FOURCC kData = mmioFOURCC('d', 'a', 't', 'a');

// Byte i holds i * 7 modulo 256. As 7 is odd, the pattern repeats only after 256 bytes, so data
// read from a slightly wrong offset fails the comparison.
std::vector<uint8_t> Pcm() {
    std::vector<uint8_t> p(1001); // odd: padded in the file
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = (uint8_t)(i * 7);
    return p;
}

// Layout the tests count on: RIFF header 12 bytes, "fmt " 8 + 16 = 24, "junk" 8 + 3 + 1 pad = 12,
// "data" header 8, then 1001 + 1 pad. That makes 1058 bytes.
std::vector<uint8_t> Image() {
    return BuildWaveImage(2, 44100, 16, Pcm(), {{{'j', 'u', 'n', 'k'}, {1, 2, 3}}});
}

// The info holds a pointer into the vector, so callers keep the vector alive and unresized until
// the handle is closed. The const_cast only satisfies the field's type; the handle is opened for
// reading.
HMMIO OpenMemory(const std::vector<uint8_t>& bytes) {
    MMIOINFO info{};
    info.fccIOProc = FOURCC_MEM;
    info.pchBuffer = reinterpret_cast<char*>(const_cast<uint8_t*>(bytes.data()));
    info.cchBuffer = (LONG)bytes.size();
    return mmioOpen(nullptr, &info, MMIO_READ);
}

// The name depends on the process id alone, so a second call in the same process writes to the
// same path. Each caller removes the file when it is done.
std::string TempFile(const std::vector<uint8_t>& bytes) {
    std::string path = ::testing::TempDir() + "mmio_" + std::to_string(getpid()) + ".wav";
    EXPECT_TRUE(WriteHostFile(path, bytes));
    return path;
}

// The same walk over a file and over memory.
TEST(Mmio, WalksAWaveFileAndAMemoryBlockAlike) {
    const auto image = Image();
    const std::string path = TempFile(image);
    for (int fromFile = 0; fromFile < 2; ++fromFile) {
        SCOPED_TRACE(fromFile ? "file" : "memory");
        HMMIO h = fromFile ? mmioOpen(const_cast<char*>(path.c_str()), nullptr, MMIO_READ)
                           : OpenMemory(image);
        ASSERT_NE(h, nullptr);
        MMCKINFO riff{};
        riff.fccType = kWave;
        ASSERT_EQ(mmioDescend(h, &riff, nullptr, MMIO_FINDRIFF), MMSYSERR_NOERROR);
        EXPECT_EQ(riff.ckid, FOURCC_RIFF);
        // The RIFF size leaves out its own id and size fields: 1058 - 8 = 1050.
        EXPECT_EQ(riff.cksize, image.size() - 8);
        EXPECT_EQ(riff.dwDataOffset, 8u);
        // The data offset 8 points at the form type "WAVE", but the descent also steps over those
        // four bytes, so the next descent starts at the first inner chunk.
        EXPECT_EQ(mmioSeek(h, 0, SEEK_CUR), 12);

        MMCKINFO ck{};
        ck.ckid = kFmt;
        ASSERT_EQ(mmioDescend(h, &ck, &riff, MMIO_FINDCHUNK), MMSYSERR_NOERROR);
        EXPECT_EQ(ck.cksize, 16u);
        char fmt[16];
        ASSERT_EQ(mmioRead(h, fmt, 16), 16);
        // The format bytes start at 12 + 8 = 20, behind the RIFF header and the chunk's own
        // header.
        EXPECT_EQ(0, std::memcmp(fmt, image.data() + 20, 16));
        mmioAscend(h, &ck, 0);

        ck.ckid = kData; // found behind the odd-sized "junk" chunk
        ASSERT_EQ(mmioDescend(h, &ck, &riff, MMIO_FINDCHUNK), MMSYSERR_NOERROR);
        EXPECT_EQ(ck.cksize, 1001u);
        EXPECT_EQ(ck.dwDataOffset, 12u + 24 + 12 + 8);
        std::vector<char> got(2000);
        // Reading is bounded by the end of the image and not by the chunk: 2000 bytes are asked
        // for, and 1058 - 56 = 1002 are left.
        ASSERT_EQ(mmioRead(h, got.data(), 2000), 1002); // the data and its pad byte, no further
        EXPECT_EQ(0, std::memcmp(got.data(), Pcm().data(), 1001));
        EXPECT_EQ(mmioRead(h, got.data(), 10), 0);

        EXPECT_EQ(mmioSeek(h, -4, SEEK_END), (LONG)image.size() - 4);
        // Seeks past the end or before the start return -1; the next two good seeks are absolute
        // and relative, and leave the position at 12, where the walk below begins.
        EXPECT_EQ(mmioSeek(h, 1, SEEK_END), -1);
        EXPECT_EQ(mmioSeek(h, -1, SEEK_SET), -1);
        EXPECT_EQ(mmioSeek(h, 8, SEEK_SET), 8);
        EXPECT_EQ(mmioSeek(h, 4, SEEK_CUR), 12);

        // Plain walk: every chunk in turn, then nothing more.
        const FOURCC order[] = {kFmt, mmioFOURCC('j', 'u', 'n', 'k'), kData};
        for (FOURCC id : order) {
            // With no search flag the id left in ck is not a filter; the call overwrites it with
            // the id of the chunk it meets.
            ASSERT_EQ(mmioDescend(h, &ck, &riff, 0), MMSYSERR_NOERROR);
            EXPECT_EQ(ck.ckid, id);
            mmioAscend(h, &ck, 0);
        }
        // Ascending from "data" skips the pad byte and lands on 1058, which is also the parent's
        // end, 8 + 1050.
        EXPECT_EQ(mmioDescend(h, &ck, &riff, 0), (MMRESULT)MMIOERR_CHUNKNOTFOUND);
        EXPECT_EQ(mmioClose(h, 0), MMSYSERR_NOERROR);
    }
    std::remove(path.c_str());
}

// Stores x lowest byte first, as RIFF sizes are: 0x7FFFFFF0 becomes F0 FF FF 7F. The four bytes
// must lie inside v.
void Poke32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i)
        v[at + i] = (uint8_t)(x >> (8 * i));
}

// A chunk that claims more than its parent or the data holds is not found.
TEST(Mmio, ChunksAreBoundedByParentAndData) {
    // This is 48. A RIFF size of 48 - 8 = 40 therefore ends the parent exactly where the "data"
    // header begins, which hides the chunk although its bytes are still there.
    const size_t dataHead = 12 + 24 + 12; // offset of the "data" header
    struct Case {
        const char* what;
        void (*damage)(std::vector<uint8_t>&);
        bool riffFound, dataFound;
    } cases[] = {
        {"intact", [](std::vector<uint8_t>&) {}, true, true},
        {"data longer than the file",
         [](std::vector<uint8_t>& v) { Poke32(v, dataHead + 4, 0x7FFFFFF0); }, true, false},
        {"RIFF longer than the file", [](std::vector<uint8_t>& v) { Poke32(v, 4, 0xFFFFFFF0); },
         false, false},
        {"data outside the RIFF",
         [](std::vector<uint8_t>& v) { Poke32(v, 4, (uint32_t)(dataHead - 8)); }, true, false},
        {"cut inside the data header",
         [](std::vector<uint8_t>& v) {
             // 53 bytes remain, so only five of the eight header bytes exist. The RIFF size is set
             // to match, 45, so that the RIFF is still found and the cut header alone decides the
             // case.
             v.resize(dataHead + 5);
             Poke32(v, 4, (uint32_t)v.size() - 8);
         },
         true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto image = Image();
        c.damage(image);
        HMMIO h = OpenMemory(image);
        ASSERT_NE(h, nullptr);
        MMCKINFO riff{};
        riff.fccType = kWave;
        const bool riffFound = mmioDescend(h, &riff, nullptr, MMIO_FINDRIFF) == MMSYSERR_NOERROR;
        EXPECT_EQ(riffFound, c.riffFound);
        MMCKINFO ck{};
        ck.ckid = kData;
        const bool dataFound =
            riffFound && mmioDescend(h, &ck, &riff, MMIO_FINDCHUNK) == MMSYSERR_NOERROR;
        EXPECT_EQ(dataFound, c.dataFound);
        mmioClose(h, 0);
    }
}

TEST(Mmio, RefusesMissingFilesAndWriting) {
    MMIOINFO info{};
    char missing[] = "/nonexistent/dir/x.wav";
    EXPECT_EQ(mmioOpen(missing, &info, MMIO_READ), nullptr);
    EXPECT_EQ(info.wErrorRet, (UINT)MMIOERR_FILENOTFOUND);
    // This file does exist, so the refusal below comes from the write mode and not from a missing
    // path.
    const std::string path = TempFile(Image());
    EXPECT_EQ(mmioOpen(const_cast<char*>(path.c_str()), nullptr, MMIO_WRITE), nullptr);
    MMIOINFO mem{};
    mem.fccIOProc = FOURCC_MEM; // no block
    EXPECT_EQ(mmioOpen(nullptr, &mem, MMIO_READ), nullptr);
    std::remove(path.c_str());
}

} // namespace
