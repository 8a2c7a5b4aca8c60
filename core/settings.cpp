/*
 * Keeps the settings record and its file in step through one table, kKeys, which ties each file
 * key to a field of SConfig; defaults, loading and saving all walk it. Loading fills a local
 * record with defaults, overlays the file's values, clamps them and then copies the result to
 * g_Config and s_Stored. Saving compares g_Config with s_Stored to find what changed. The write
 * helpers take their target from g_szConfigPath, so it must be set before they are called. Reads
 * and writes of many keys are bracketed by BeginProfileUpdate and EndProfileUpdate.
 */
#include "core/settings.h"
#include "core/common.h"
#include "core/debug_log.h"
#include "core/user_folder.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "platform/text_codec.h"
#include <cerrno>
#include <cstdio>
#include <cstring>

SConfig g_Config;
char g_szConfigPath[MAX_PATH];

namespace {

constexpr char kConfigName[] = "kt4_main.ini";
constexpr int kMaxProfileData = 10240;

// The kind sets both field size and text form: KEY_INT is a four-byte number, KEY_BOOL one byte
// written as 0 or 1, KEY_BYTE one byte written as a number, KEY_BYTES an array written as
// hexadecimal digits.
enum EKind { KEY_INT, KEY_BOOL, KEY_BYTE, KEY_BYTES };

// The field is reached by its offset, so one loop can serve every kind. A new setting needs an
// entry in kKeys, or it is neither given a default nor read nor saved.
struct SKey {
    const char* section;
    const char* key;
    EKind kind;
    size_t offset;
    int def;          // KEY_INT, KEY_BOOL, KEY_BYTE
    const BYTE* defs; // KEY_BYTES
    int length;       // KEY_BYTES
    // False for a key that is read from the file but skipped when saving, as EnvMapOn is.
    bool written;
};

constexpr BYTE kKeyboard[15] = {0x20, 0x11, 0x1B, 0x41, 0x58, 0x5A, 0x26, 0x28,
                                0x25, 0x27, 0x42, 0x43, 0x4D, 0x10, 0x56};
// Also the replacement values when ClampConfig rejects a button number.
constexpr BYTE kGamePad[10] = {1, 2, 4, 7, 6, 0, 3, 5, 8, 9};
constexpr BYTE kMouse[2] = {1, 2};

// The field name becomes the key in the file, so renaming a field of SConfig would lose the value
// users have stored under the old name.
#define KT4_KEY(sec, name, kind, def)                                                              \
    { sec, #name, kind, offsetof(SConfig, name), def, nullptr, 0, true }
// The length comes from the default array, so that array must have exactly as many bytes as the
// field; a longer one would write over the fields behind it.
#define KT4_ARRAY(sec, name, defs)                                                                 \
    { sec, #name, KEY_BYTES, offsetof(SConfig, name), 0, defs, int(sizeof(defs)), true }

// Every key in the order in which SaveRegistry writes them.
const SKey kKeys[] = {
    KT4_KEY("Video", Adapter, KEY_INT, -1),
    KT4_KEY("Video", Device, KEY_INT, -1),
    KT4_KEY("Video", ScreenMode, KEY_INT, -1),
    KT4_KEY("Video", VendorID, KEY_INT, 0),
    KT4_KEY("Video", DeviceID, KEY_INT, 0),
    KT4_KEY("Video", HardwareVertexShader, KEY_BOOL, 1),
    KT4_KEY("Video", WindowMode, KEY_BOOL, 0),
    KT4_KEY("Video", UseMipmap, KEY_BOOL, 1),
    KT4_KEY("Video", WaitVSync, KEY_BOOL, 1),
    KT4_KEY("Video", LowTexture, KEY_BOOL, 0),
    KT4_KEY("Video", TextureFilter, KEY_BYTE, 2),
    KT4_KEY("Video", FpsMode, KEY_BYTE, 0),
    KT4_KEY("Video", FullAntiAlias, KEY_BYTE, 0),
    KT4_KEY("Video", LowEffect, KEY_BOOL, 0),
    KT4_KEY("Video", ShadowQuality, KEY_BYTE, 2),
    KT4_KEY("Video", MinimapMode, KEY_INT, 1),
    KT4_KEY("Video", StatusMode, KEY_BOOL, 1),
    KT4_KEY("Video", Menu, KEY_BOOL, 0),
    KT4_KEY("Video", MoviePlay, KEY_BOOL, 1),
    KT4_KEY("Sound", BgmOff, KEY_BOOL, 0),
    KT4_KEY("Sound", SeOff, KEY_BOOL, 0),
    KT4_KEY("Sound", BgmVolume, KEY_BYTE, 6),
    KT4_KEY("Sound", SeVolume, KEY_BYTE, 6),
    KT4_KEY("Sound", NotUseDirectSound, KEY_BOOL, 0),
    KT4_KEY("Sound", BtVoiceOff, KEY_BOOL, 0),
    KT4_KEY("Sound", SoftwareSoundBuffer, KEY_BOOL, 0),
    KT4_KEY("Control", Camera45Deg, KEY_BOOL, 1),
    KT4_KEY("Control", UseGamaPad, KEY_BOOL, 1),
    KT4_KEY("Control", KeyboardUseDI, KEY_BOOL, 1),
    KT4_KEY("Control", MouseUseDI, KEY_BOOL, 1),
    KT4_KEY("Control", DefaultRun, KEY_BOOL, 0),
    KT4_KEY("Control", ChrTrans, KEY_BOOL, 0),
    KT4_KEY("Control", Analog, KEY_BOOL, 1),
    KT4_KEY("Control", LastAccessFile, KEY_INT, 0),
    KT4_KEY("Control", ButtonMode, KEY_INT, 1),
    KT4_ARRAY("Control", Keyboard, kKeyboard),
    KT4_ARRAY("Control", GamePad, kGamePad),
    KT4_KEY("Control", PadDeviceNo, KEY_BYTE, 0),
    KT4_KEY("Control", PadSensitivity, KEY_BYTE, 60),
    KT4_ARRAY("Control", Mouse, kMouse),
    KT4_KEY("Control", UseWheel, KEY_BOOL, 1),
    KT4_KEY("Control", WheelReverse, KEY_BOOL, 0),
    {"Video", "EnvMapOn", KEY_BOOL, offsetof(SConfig, EnvMapOn), 1, nullptr, 0, false},
};

#undef KT4_KEY
#undef KT4_ARRAY

// The result is a plain byte pointer; four-byte values are moved through it with memcpy, whatever
// the field's own type.
BYTE* Field(SConfig& c, const SKey& k) {
    return reinterpret_cast<BYTE*>(&c) + k.offset;
}

// The -1 lets ReadProfileData refuse a text, while HexToByte turns it into 0.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A byte array is taken only from a text of exactly two hexadecimal digits per byte.
void ReadProfileData(const SKey& k, BYTE* dst, const char* file) {
    // Room for 63 characters, so an array of at most 31 bytes. One of 32 bytes would be cut to 63
    // digits and never match the length test; the longest now, Keyboard, needs 30.
    char text[64];
    DWORD n = GetPrivateProfileStringA(k.section, k.key, "", text, sizeof(text), file);
    // A missing key gives length 0 and also ends here, leaving the default in dst. Mouse, with two
    // bytes, needs exactly four characters, such as 0102.
    if (n != DWORD(2 * k.length)) return;
    // All digits are checked before the first byte is stored, so a bad text cannot leave the array
    // half replaced.
    for (int i = 0; i < 2 * k.length; ++i)
        if (HexDigit(text[i]) < 0) return;
    for (int i = 0; i < k.length; ++i)
        dst[i] = HexToByte(text + 2 * i);
}

// Values that index tables are kept inside them.
void ClampConfig(SConfig& c) {
    // Bytes have no sign, so only the upper end needs a test: -1 in the file has already become
    // 255 and ends up as max.
    auto clamp = [](BYTE& v, int max, const char* name) {
        if (v <= max) return;
        DebugLogPrintf("LoadRegistry: %s %d out of range, %d used\n", name, v, max);
        v = BYTE(max);
    };
    clamp(c.BgmVolume, MAX_VOLUME_LEVEL, "BgmVolume");
    clamp(c.SeVolume, MAX_VOLUME_LEVEL, "SeVolume");
    clamp(c.TextureFilter, MAX_TEXTURE_FILTER, "TextureFilter");
    for (int i = 0; i < 10; ++i) {
        // A button number has no nearest sensible value, so a bad one goes back to the default of
        // its own function: 40 in GamePad[2] becomes 4. PAD_NO_BUTTON lies above the range but is
        // allowed.
        if (c.GamePad[i] <= MAX_PAD_BUTTON || c.GamePad[i] == PAD_NO_BUTTON) continue;
        DebugLogPrintf("LoadRegistry: GamePad[%d] %d ignored\n", i, c.GamePad[i]);
        c.GamePad[i] = kGamePad[i];
    }
}

// Sets g_szConfigPath as a side effect and empties it on failure, so no earlier path stays in use.
// folder may be null when the caller does not need to create it.
bool ConfigPath(char* folder) {
    if (GetSavePath(g_szConfigPath, folder, kConfigName)) return true;
    g_szConfigPath[0] = 0;
    DebugLogPrintf("Settings file path does not fit\n");
    return false;
}

} // namespace

// A settings file that cannot be written is said once on stderr in a run.
static bool s_bWriteFailureTold = false;
// The values as last read from or written to the file: the game writes back only what differs.
static SConfig s_Stored;
// While false, s_Stored means nothing and SaveKeys writes every key.
static bool s_bStoredValid = false;

namespace {
// Number of bytes to compare for a change; it must agree with what loading stores for each kind.
size_t KeySize(const SKey& k) {
    return k.kind == KEY_INT ? sizeof(INT) : k.kind == KEY_BYTES ? (size_t)k.length : 1;
}
} // namespace

// 4f gives 4 * 16 + 15 = 79, and G7 gives 7. Both characters must be readable.
BYTE HexToByte(const char* two) {
    int hi = HexDigit(two[0]), lo = HexDigit(two[1]);
    return BYTE((hi < 0 ? 0 : hi) << 4 | (lo < 0 ? 0 : lo));
}

// The record becomes all zeros, not the defaults. With s_bStoredValid cleared, the next save does
// not compare against values from before.
void ReleaseConfig() {
    memset(&g_Config, 0, sizeof(g_Config));
    g_szConfigPath[0] = 0;
    s_bStoredValid = false;
    s_bWriteFailureTold = false;
}

void SetDefaultConfig(SConfig& config) {
    // Clears the reserved and spare fields too, which have no key and would otherwise hold
    // whatever was in memory.
    memset(&config, 0, sizeof(config));
    for (const SKey& k : kKeys) {
        BYTE* f = Field(config, k);
        if (k.kind == KEY_INT)
            memcpy(f, &k.def, sizeof(INT));
        else if (k.kind == KEY_BYTES)
            memcpy(f, k.defs, k.length);
        else
            *f = BYTE(k.def);
    }
    // MipLevel has no key of its own; it is derived again here and after loading, when UseMipmap
    // may have changed.
    config.MipLevel = config.UseMipmap ? -1 : 1;
}

// The work is done in a local record, so g_Config never shows a half-loaded or unclamped state.
bool LoadRegistryFrom(const char* file) {
    SConfig c;
    SetDefaultConfig(c); // the arrays keep these unless their text is right
    bool batch = BeginProfileUpdate(file) != FALSE; // one read of the file for all keys
    for (const SKey& k : kKeys) {
        BYTE* f = Field(c, k);
        if (k.kind == KEY_BYTES) {
            ReadProfileData(k, f, file);
            continue;
        }
        // A default of -1 passes through as 0xFFFFFFFF and is -1 again once its bytes are copied
        // into the INT field. For KEY_BOOL only exactly 1 means on; 2 reads as off.
        UINT v = GetPrivateProfileIntA(k.section, k.key, k.def, file);
        if (k.kind == KEY_INT)
            memcpy(f, &v, sizeof(v));
        else if (k.kind == KEY_BOOL)
            *f = v == 1;
        else
            *f = BYTE(v);
    }
    if (batch) EndProfileUpdate(); // nothing changed: nothing is written
    c.MipLevel = c.UseMipmap ? -1 : 1;
    // Clamping comes before both copies, so a corrected value does not count as a change. With
    // BgmVolume=12 in the file both records hold 9, and SaveRegistry leaves the 12 until the
    // volume is altered.
    ClampConfig(c);
    g_Config = c;
    s_Stored = c;
    s_bStoredValid = true;
    return true;
}

bool LoadRegistry() {
    memset(&g_Config, 0, sizeof(g_Config));
    ConfigPath(nullptr);
    return LoadRegistryFrom(g_szConfigPath);
}

bool WriteProfileInt(const char* section, const char* key, int value) {
    char text[16];
    snprintf(text, sizeof(text), "%d", value);
    return WritePrivateProfileStringA(section, key, text, g_szConfigPath) != FALSE;
}

// The text is built in a static buffer of 20,481 bytes, two digits per byte and the end mark, so
// calls must not overlap. A length of 0 writes an empty value.
bool WRITE_PROFILE_DATA(const char* section, const char* key, const BYTE* data, int length) {
    if (length < 0 || length >= kMaxProfileData) {
        DebugTrace("WRITE_PROFILE_DATA is Size over\n");
        return false;
    }
    static const char kHex[] = "0123456789abcdef";
    static char text[2 * kMaxProfileData + 1];
    for (int i = 0; i < length; ++i) {
        // 0x1B gives 1 from the upper four bits and b from the lower four.
        text[2 * i] = kHex[data[i] >> 4];
        text[2 * i + 1] = kHex[data[i] & 15];
    }
    text[2 * length] = 0;
    return WritePrivateProfileStringA(section, key, text, g_szConfigPath) != FALSE;
}

namespace {
// Writes the keys into the file as it is now (read afresh): every key, or only those whose value
// differs from what was read or written last and those the file lacks, so that what another
// program (the settings tool) saved meanwhile stays.
bool SaveKeys(const char* file, bool all) {
    // SaveRegistry passes g_szConfigPath itself, which must not be copied onto itself. Another
    // path is taken over because the write helpers know no other target, and it stays set
    // afterwards.
    if (file != g_szConfigPath) {
        if (!file || strlen(file) >= sizeof(g_szConfigPath)) return false;
        memcpy(g_szConfigPath, file, strlen(file) + 1);
    }
    BeginProfileUpdate(g_szConfigPath); // without it every key rewrites the file by itself
    bool ok = true;
    for (const SKey& k : kKeys) {
        if (!k.written) continue;
        const BYTE* f = Field(g_Config, k);
        if (!all && s_bStoredValid && memcmp(f, Field(s_Stored, k), KeySize(k)) == 0) {
            // The default is a character no setting is written with: getting exactly it back means
            // that the file lacks the key, which is then written although unchanged. Four bytes
            // are enough, since a longer value only has to differ.
            char probe[4];
            if (GetPrivateProfileStringA(k.section, k.key, "\x01", probe, sizeof probe,
                                         g_szConfigPath) != 1 ||
                probe[0] != '\x01')
                continue; // unchanged and in the file
        }
        // In each branch the write stands before && ok, so one failed key does not stop the others
        // from being tried.
        if (k.kind == KEY_BYTES) {
            ok = WRITE_PROFILE_DATA(k.section, k.key, f, k.length) && ok;
        } else if (k.kind == KEY_INT) {
            INT v;
            memcpy(&v, f, sizeof(v));
            ok = WriteProfileInt(k.section, k.key, v) && ok;
        } else if (k.kind == KEY_BOOL) {
            ok = WriteProfileInt(k.section, k.key, *f ? 1 : 0) && ok;
        } else {
            ok = WriteProfileInt(k.section, k.key, *f) && ok;
        }
    }
    // Cleared so that a reason reported below comes from ending the update and not from an earlier
    // call.
    errno = 0;
    // Called before ok is considered, so the update is closed even after a key has failed.
    ok = EndProfileUpdate() != FALSE && ok;
    if (!ok) {
        // The old file stays whole. The log has every failure, the terminal hears of the first.
        const char* why = errno ? std::strerror(errno) : "the file cannot be replaced";
        DebugLogPrintf("SaveRegistry: writing '%s' failed: %s\n", g_szConfigPath, why);
        if (!s_bWriteFailureTold) {
            std::string host = ConfigHostPath();
            std::fprintf(stderr,
                         "kt4: the settings file %s cannot be written: %s. It keeps the settings "
                         "from before.\n",
                         host.c_str(), why);
            s_bWriteFailureTold = true;
        }
    }
    // After a failure s_Stored keeps the old values, so the changed keys still differ and the next
    // save tries them again.
    if (ok) s_Stored = g_Config, s_bStoredValid = true;
    return ok;
}
} // namespace

bool SaveRegistryTo(const char* file) {
    return SaveKeys(file, true);
}

std::string ConfigHostPath() {
    std::string host;
    // When the path cannot be mapped, its own text converted to UTF-8 is returned, so a message
    // still has something to show.
    if (!MapGamePath(nullptr, g_szConfigPath, host))
        host = Cp932ToUtf8(std::string_view(g_szConfigPath));
    return host;
}

// The path is worked out anew on each call, so a file chosen earlier through SaveRegistryTo is not
// written here. The folder is created first because it may not exist yet.
bool SaveRegistry() {
    char folder[MAX_PATH];
    if (!ConfigPath(folder)) return false;
    CreateSaveDirectory(folder);
    DebugLogPrintf("SaveRegistry: Save Config '%s'\n", g_szConfigPath);
    return SaveKeys(g_szConfigPath, false);
}

bool SaveRegistryAll() {
    char folder[MAX_PATH];
    if (!ConfigPath(folder)) return false;
    CreateSaveDirectory(folder);
    DebugLogPrintf("SaveRegistry: Save Config '%s'\n", g_szConfigPath);
    return SaveKeys(g_szConfigPath, true);
}
