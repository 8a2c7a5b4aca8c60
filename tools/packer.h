// Packer for the game's packed-data format (the inverse of core/unpack): chunks in bit-stream
// or byte-code mode, with a hash-chain match finder, runs, and back references that reach into
// earlier chunks' output.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class PackMode { Bits, Bytes };

struct PackOptions {
    PackMode mode = PackMode::Bytes;
    size_t maxChunk = 65535; // chunk size field limit (2 size bytes + code bytes), 32 to 65535
    int chainDepth = 128;    // match candidates tried per position
};

// Packs size bytes into a complete stream (at least one chunk, continuation 0 on the last).
std::vector<uint8_t> PackBZ(const uint8_t* data, size_t size, const PackOptions& opt = {});
inline std::vector<uint8_t> PackBZ(const std::vector<uint8_t>& data, const PackOptions& opt = {}) {
    return PackBZ(data.data(), data.size(), opt);
}
// Unpacks a whole stream into out (sized by a first pass); false when it is malformed.
bool UnpackBZToVector(const uint8_t* src, size_t size, std::vector<uint8_t>& out);

// Reads and writes whole host files (the tool commands and fixtures). A write goes to a
// temporary file renamed over the old one: a failed write keeps the file it would replace.
bool ReadHostFile(const char* path, std::vector<uint8_t>& out);
bool WriteHostFile(const char* path, const void* data, size_t size);
inline bool WriteHostFile(const std::string& path, const std::vector<uint8_t>& data) {
    return WriteHostFile(path.c_str(), data.data(), data.size());
}
