// The settings file: the INI reader and writer on arbitrary text, then LoadRegistry on it.
// fuzz-max-len: 2048
#include "core/settings.h"
#include "platform/atomic_file.h"
#include "platform/profile.h"
#include "scratch.h"
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

static std::string s_dir;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    s_dir = MakeFuzzScratch("ini");
    setenv("XDG_DATA_HOME", s_dir.c_str(), 1);
    unsetenv("LOG_ID");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    CProfileImage image;
    image.Parse(text);
    std::string value;
    for (const std::string& s : image.SectionNames())
        for (const std::string& k : image.KeyNames(s.c_str()))
            image.Get(s.c_str(), k.c_str(), value);
    // A write reads back as written, whatever was there.
    if (image.Set("Control", "Keyboard", "00112233")) {
        CProfileImage again;
        again.Parse(image.Serialize());
        if (!again.Get("control", "KEYBOARD", value) || value != "00112233") abort();
    }

    LoadRegistry(); // makes the folder and g_szConfigPath
    std::string host;
    if (!GamePathToHostPath(g_szConfigPath, host)) abort();
    std::ofstream(host, std::ios::binary).write(text.data(), text.size());
    LoadRegistry();
    if (g_Config.SeVolume > MAX_VOLUME_LEVEL || g_Config.BgmVolume > MAX_VOLUME_LEVEL ||
        g_Config.TextureFilter > MAX_TEXTURE_FILTER || g_Config.WindowMode > 1)
        abort();
    for (BYTE b : g_Config.GamePad)
        if (b > MAX_PAD_BUTTON && b != PAD_NO_BUTTON) abort(); // 0xff: a slot without a button
    return 0;
}
