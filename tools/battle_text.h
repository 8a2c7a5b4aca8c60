// The line format of the battle sources (status data and the sample battle's manifest): one
// record a line (a trailing backslash continues it, '#' starts a comment), a kind word and
// fields "name=value". A value is an integer (decimal, 0x hex, negative), a list "1,2,3" or a
// double-quoted UTF-8 text (stored as CP932; escapes \n \" \\ \xNN). Unknown fields are errors.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct BtTextField {
    std::string name;
    std::vector<int64_t> numbers;
    std::string text; // CP932
    bool isText = false;
    bool used = false;
};

struct BtTextRecord {
    int line = 0;
    std::string kind;
    std::vector<BtTextField> fields;

    // The field, or null; marks it used.
    const BtTextField* Find(const char* name);
    // A number (the first of a list) or def; false (and why) when the field is no number or
    // lies outside lo..hi.
    bool Number(const char* name, int64_t lo, int64_t hi, int64_t def, int64_t* out,
                std::string* why);
    // Exactly n numbers (missing: all def).
    bool Numbers(const char* name, size_t n, int64_t lo, int64_t hi, int64_t def,
                 std::vector<int64_t>* out, std::string* why);
    bool Text(const char* name, std::string* out, std::string* why);
    // The first field that no getter asked for, or null.
    const BtTextField* Unused() const;
};

// Parses the whole source; false and "line N: why" on a syntax error.
bool ParseBtText(const std::string& source, std::vector<BtTextRecord>& out, std::string* why);
bool ReadBtTextFile(const std::string& path, std::string* out);
// A number in C syntax (decimal, 0x hex, negative); false when it is none.
bool ParseBtNumber(const std::string& s, int64_t* out);
