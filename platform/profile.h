// The INI profile-string calls (Windows semantics) over our own reader and writer.
//
// Section and key names match without regard to ASCII case; blanks around names and values are
// trimmed; a value in matching quotes loses them; a missing file, section or key gives the
// default; the file is created on the first write; lines and keys the writer does not touch are
// kept; CRLF and LF files are read, and a rewritten file keeps its line ends (CRLF when new).
// Every write reads the file again and replaces it whole through an atomic rename.
// File names are game paths (CP932, backslashes), as the game passes them.
#pragma once
#include "platform/wintypes.h"
#include <string>
#include <vector>

// Larger settings files are not read (the defaults hold) and not rewritten.
constexpr size_t PROFILE_MAX_FILE_SIZE = 1u << 20;

UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT def, LPCSTR file);
// With a null section: every section name, each zero-terminated, then one more zero; with a null
// key: every key of the section the same way. Returns the characters copied without the final
// zero; a value cut to the buffer returns size - 1, a cut list size - 2.
DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR out, DWORD size,
                               LPCSTR file);
// A null value removes the key, a null key the whole section. Names and values holding a line
// break are refused. FALSE when the file could not be written (the old file is then unchanged).
BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file);

inline UINT GetPrivateProfileInt(LPCSTR s, LPCSTR k, INT d, LPCSTR f) {
    return GetPrivateProfileIntA(s, k, d, f);
}
inline DWORD GetPrivateProfileString(LPCSTR s, LPCSTR k, LPCSTR d, LPSTR o, DWORD n, LPCSTR f) {
    return GetPrivateProfileStringA(s, k, d, o, n, f);
}
inline BOOL WritePrivateProfileString(LPCSTR s, LPCSTR k, LPCSTR v, LPCSTR f) {
    return WritePrivateProfileStringA(s, k, v, f);
}

// Gathers the writes to one file: from here on writes to that file change a copy in memory
// (read now), and EndProfileUpdate writes it once. Reads of that file see the copy.
// FALSE when the file exists but cannot be read; the writes then go to the file one by one.
BOOL BeginProfileUpdate(LPCSTR file);
// Writes the gathered copy when anything changed; FALSE when that write or a gathered write
// failed.
BOOL EndProfileUpdate();

// The parsed form of one file (the reader and writer behind the calls above).
class CProfileImage {
  public:
    void Parse(const std::string& text);
    std::string Serialize() const;
    // The trimmed value, quotes removed; false when the section or key is missing.
    bool Get(const char* section, const char* key, std::string& value) const;
    std::vector<std::string> SectionNames() const;
    std::vector<std::string> KeyNames(const char* section) const;
    // A null value removes the key, a null key the section. False for names with line breaks.
    bool Set(const char* section, const char* key, const char* value);

  private:
    enum ELineKind { LINE_OTHER, LINE_SECTION, LINE_KEY };
    struct SLine {
        std::string text; // without the line end
        ELineKind kind;
        std::string name; // trimmed section or key name
    };
    std::vector<SLine> m_lines;
    std::string m_bom;
    bool m_bLf = false; // LF line ends (else CRLF)

    static SLine MakeLine(const std::string& text);
    int FindSection(const char* section, int from) const; // index of the header line or -1
    int SectionEnd(int header) const;                     // index after the section's lines
    int FindKey(const char* section, const char* key) const;
};
