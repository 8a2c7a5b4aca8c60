// Archive pair writer and reader for kt4tool: "KT4_DT%02x.DIR" / ".DAT" from named members, with
// the record layouts of core/archive.h.
#pragma once
#include "core/archive.h"
#include "tools/packer.h"
#include <cstdint>
#include <string>
#include <vector>

enum class MemberStore { Plain, Bits, Bytes };

struct ArchiveMember {
    std::string name;          // 8.3 name; empty for an empty entry
    std::vector<uint8_t> data; // plain bytes (Store says how they are stored)
    MemberStore store = MemberStore::Bytes;
    uint32_t time = 0; // seconds since 1970
};

// A member as read back: its stored bytes and directory fields.
struct StoredMember {
    std::string name; // as in the directory, blanks dropped ("T_NAME._DT")
    SLibDirEntry entry;
    std::vector<uint8_t> stored;
};

// "T_NAME._DT" -> "T_NAME  ._DT"; false for a base over 8 or an extension over 3 characters.
bool FormatDirName(const std::string& name, char out[12]);
std::string ParseDirName(const char name[12]);
// "out/KT4_DT3e" -> the two paths ".DIR" and ".DAT".
std::string ArchiveBasePath(const std::string& folder, int archive);

// Writes base + ".DIR" and base + ".DAT"; members are entries 0, 1, ... in order.
bool WriteArchivePair(const std::string& base, const std::vector<ArchiveMember>& members,
                      std::string* error = nullptr);
bool ReadArchivePair(const std::string& base, std::vector<StoredMember>& members,
                     std::string* error = nullptr);

// Members that writer steps of the sample data set add for the archive step (which runs last,
// at order 900). A later add for the same archive and index replaces the earlier one.
void AddSampleArchiveMember(int archive, int index, const ArchiveMember& member);
// A stored member holding a raw 16-bit picture (pixels little-endian, as the game loads them).
ArchiveMember PictureMember16(const std::string& name, const std::vector<uint16_t>& px);
void ClearSampleArchiveMembers();
// Reads a manifest (see sample/archives/README) and adds its members; sampleDir and outDir
// resolve the "sample:" and "out:" sources.
bool LoadArchiveManifest(const std::string& manifest, const std::string& sampleDir,
                         const std::string& outDir, std::string* error = nullptr);
// Writes all 63 pairs into outDir from the members added so far.
bool WriteSampleArchives(const std::string& outDir, std::string* error = nullptr);
