// The settings record g_Config and its file "kt4_main.ini" (sections Video, Sound, Control) in
// the user's save folder. The game and the settings tool read and write it with this code.
#pragma once
#include "platform/wintypes.h"
#include <cstddef>
#include <string>

struct SConfig {
    INT Adapter;
    INT Device;
    INT ScreenMode;
    BYTE abyReserved[1044]; // not kept in the file
    DWORD VendorID;
    DWORD DeviceID;
    BYTE TextureFilter;
    BYTE FpsMode;
    INT MipLevel; // texture mip levels: -1 (full chain) with UseMipmap, else 1
    BYTE FullAntiAlias;
    BYTE HardwareVertexShader;
    BYTE WindowMode;
    BYTE WaitVSync;
    BYTE LowTexture;
    BYTE UseMipmap;
    BYTE LowEffect;
    BYTE ShadowQuality;
    INT MinimapMode;
    BYTE StatusMode;
    BYTE Menu;
    BYTE bySpare1;
    BYTE EnvMapOn;
    BYTE MoviePlay;
    BYTE BgmVolume;
    BYTE SeVolume;
    BYTE BgmOff;
    BYTE SeOff;
    BYTE BtVoiceOff;
    BYTE NotUseDirectSound;
    BYTE SoftwareSoundBuffer;
    BYTE bySpare2;
    BYTE Camera45Deg;
    BYTE MouseUseDI;
    BYTE KeyboardUseDI;
    BYTE UseGamaPad;
    BYTE DefaultRun;
    BYTE ChrTrans;
    BYTE Analog;
    INT ButtonMode;
    INT LastAccessFile;
    BYTE Keyboard[15]; // virtual keys of the assignable functions
    BYTE PadDeviceNo;
    BYTE PadSensitivity;
    BYTE GamePad[10]; // pad button (0-31) of each pad function
    BYTE UseWheel;
    BYTE WheelReverse;
    BYTE Mouse[2];
};
static_assert(offsetof(SConfig, VendorID) == 1056 && offsetof(SConfig, MipLevel) == 1068);
static_assert(offsetof(SConfig, MinimapMode) == 1080 && offsetof(SConfig, BgmVolume) == 1089);
static_assert(offsetof(SConfig, ButtonMode) == 1104 && offsetof(SConfig, Keyboard) == 1112);
static_assert(offsetof(SConfig, GamePad) == 1129 && offsetof(SConfig, Mouse) == 1141);

extern SConfig g_Config;
extern char g_szConfigPath[MAX_PATH]; // the full path of the settings file in use

constexpr int MAX_VOLUME_LEVEL = 9;   // volume levels index the 10-entry volume tables
constexpr int MAX_TEXTURE_FILTER = 3; // NONE, POINT, LINEAR, ANISOTROPIC
constexpr int MAX_PAD_BUTTON = 31;
constexpr BYTE PAD_NO_BUTTON = 0xFF; // a pad function without a button

// Clears g_Config and reads every key with its default from the settings file in the save folder
// (a missing or unreadable file gives the defaults). Always true.
bool LoadRegistry();
// The same from a given settings file (game path); the settings tool and tests use it.
bool LoadRegistryFrom(const char* file);
// The game's write: into the settings file of the save folder as it is now (read afresh), the
// keys whose values changed since they were read or last written, and those the file lacks; every
// other key, unknown keys, comments and lines stay as they are, so that what the settings tool
// saved while the game ran is kept. One atomic rewrite (none when nothing changed). False when
// the file could not be written.
bool SaveRegistry();
// The settings tool's write: every key in its order, the same way.
bool SaveRegistryAll();
bool SaveRegistryTo(const char* file); // every key, into this file
// The settings file in use as the user's own path (host form, forward slashes).
std::string ConfigHostPath();
// Zeroes g_Config and the settings path (a clean start for tests and the settings tool).
void ReleaseConfig();
// The settings record as a missing file gives it.
void SetDefaultConfig(SConfig& config);

bool WriteProfileInt(const char* section, const char* key, int value);
// Two lower-case hexadecimal digits per byte; a length of 10,240 or more writes nothing.
bool WRITE_PROFILE_DATA(const char* section, const char* key, const BYTE* data, int length);
// The first character gives the high, the second the low digit (0-9, A-F, a-f; others count 0).
BYTE HexToByte(const char* two);
