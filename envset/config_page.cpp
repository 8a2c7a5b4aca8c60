// Controls of the settings tool's pages; the screen and sound pages.
#include "envset/config_page.h"

#include <cstdio>
#include <cstring>

#include "envset/config_devices.h"

// ---- controls

const SCtl* CConfigPage::Ctl(int id) const {
    for (const SCtl& c : m_ctls)
        if (c.id == id) return &c;
    return nullptr;
}

// Unknown ids get a shared scratch control, wiped on each call, so callers can write without a
// null check and nothing written there is seen later.
SCtl& CConfigPage::At(int id) {
    for (SCtl& c : m_ctls)
        if (c.id == id) return c;
    static SCtl none;
    none = SCtl{}; // an unknown id changes nothing that is shown
    return none;
}

// An unknown id gives 0, while a list with nothing selected gives -1.
int CConfigPage::Value(int id) const {
    const SCtl* c = Ctl(id);
    return c ? c->value : 0;
}

bool CConfigPage::Enabled(int id) const {
    const SCtl* c = Ctl(id);
    return c && c->enabled;
}

SCtl& CConfigPage::Add(int id, ECtlKind kind) {
    SCtl c{};
    c.id = id;
    c.kind = kind;
    c.enabled = true;
    // For a list 0 would mean the first item, so "nothing selected" has to be -1.
    c.value = kind == CTL_LIST ? -1 : 0;
    m_ctls.push_back(c);
    return m_ctls.back();
}

// Both buttons start off; the first SetValue on either one establishes that exactly one is on.
void CConfigPage::AddRadioPair(int first, int second) {
    Add(first, CTL_RADIO).partner = second;
    Add(second, CTL_RADIO).partner = first;
}

// Brings the value into the range its control kind allows. For a radio button it also sets the
// partner to the opposite state: switching IDC_TEX_LOW off switches IDC_TEX_NORMAL on. The
// partner's value is written directly, because a nested SetValue would come back to this button
// without end.
void CConfigPage::SetValue(int id, int value) {
    SCtl& c = At(id);
    switch (c.kind) {
    case CTL_RADIO:
        c.value = value ? 1 : 0;
        if (value && c.partner)
            At(c.partner).value = 0;
        else if (!value && c.partner)
            At(c.partner).value = 1;
        break;
    case CTL_CHECK:
        c.value = value ? 1 : 0;
        break;
    case CTL_LIST:
        // The index is checked against the items present now, so a list must be filled before its
        // selection is set; otherwise the selection becomes -1.
        c.value = value >= 0 && value < (int)c.items.size() ? value : -1;
        break;
    case CTL_SLIDER:
        c.value = Clamp(value, c.min, c.max);
        break;
    default:
        c.value = value;
        break;
    }
}

// Hands out a pending request once: it is cleared here, and 0 means there is none.
int CConfigPage::TakeFocusRequest() {
    int id = m_focusRequest;
    m_focusRequest = 0;
    return id;
}

void CConfigPage::Enable(int id, bool on) {
    At(id).enabled = on;
}
void CConfigPage::Check(int id, bool on) {
    SetValue(id, on ? 1 : 0);
}
void CConfigPage::SetText(int id, const std::string& text) {
    At(id).text = text;
}
void CConfigPage::SetSlider(int id, int min, int max, int pos) {
    SCtl& c = At(id);
    c.min = min;
    c.max = max;
    // Clamped to the new limits, so a stored value out of range shows as the nearest end: 7 on a 0
    // to 2 slider becomes 2.
    c.value = Clamp(pos, min, max);
}

// Filled on the first call and shared afterwards; callers get a const reference and copy single
// fields from it.
const SConfig& DefaultConfig() {
    static SConfig config;
    static bool made = false;
    if (!made) SetDefaultConfig(config), made = true;
    return config;
}

// ---- screen page

namespace {
enum {
    IDC_ADAPTER = 1000,
    IDC_DEVICE = 1001,
    IDC_MODE = 1002,
    IDC_FILTER = 1003,
    IDC_TEX_LOW = 1006,
    IDC_TEX_NORMAL = 1008,
    IDC_MIP_OFF = 1013,
    IDC_MIP_ON = 1016,
    IDC_FPS_30 = 1025,
    IDC_FPS_AUTO = 1020,
    IDC_VSYNC = 1009,
    IDC_EFFECT_OFF = 1024,
    IDC_EFFECT_ON = 1027,
    IDC_MOVIE_OFF = 1026,
    IDC_MOVIE_ON = 1028,
    IDC_SHADOW = 1086,
    IDC_HW_SHADER = 1010,
    IDC_WINDOW = 1007,
    IDC_PRESET_STANDARD = 1011,
    IDC_PRESET_LIGHT = 1032,
    IDC_PRESET_HIGH = 1035,
};

// Turns a list selection into a pointer, with null for -1 or a position beyond the list. DeviceAt
// builds on it, so a bad adapter gives a null device too.
const SD3DAdapterInfo* AdapterAt(int a) {
    return a >= 0 && (UINT)a < g_ConfigDevices.adapterCount ? &g_ConfigDevices.adapters[a]
                                                            : nullptr;
}
const SD3DDeviceInfo* DeviceAt(int a, int d) {
    const SD3DAdapterInfo* ai = AdapterAt(a);
    return ai && d >= 0 && (UINT)d < ai->deviceCount ? &ai->devices[d] : nullptr;
}
} // namespace

CScreenPage::CScreenPage() {
    Add(IDC_ADAPTER, CTL_LIST);
    Add(IDC_DEVICE, CTL_LIST);
    Add(IDC_MODE, CTL_LIST);
    AddRadioPair(IDC_TEX_LOW, IDC_TEX_NORMAL);
    Add(IDC_FILTER, CTL_LIST);
    AddRadioPair(IDC_MIP_OFF, IDC_MIP_ON);
    AddRadioPair(IDC_FPS_30, IDC_FPS_AUTO);
    Add(IDC_VSYNC, CTL_CHECK);
    AddRadioPair(IDC_EFFECT_OFF, IDC_EFFECT_ON);
    AddRadioPair(IDC_MOVIE_OFF, IDC_MOVIE_ON);
    // SetValue clamps to this limit, so it is needed even before Init sets the slider's range.
    Add(IDC_SHADOW, CTL_SLIDER).max = 2;
    Add(IDC_HW_SHADER, CTL_CHECK);
    Add(IDC_WINDOW, CTL_CHECK);
    Add(IDC_PRESET_STANDARD, CTL_BUTTON);
    Add(IDC_PRESET_LIGHT, CTL_BUTTON);
    Add(IDC_PRESET_HIGH, CTL_BUTTON);
}

void CScreenPage::FillAdapters(int selected) {
    SCtl& c = At(IDC_ADAPTER);
    c.items.clear();
    for (UINT a = 0; a < g_ConfigDevices.adapterCount; ++a)
        c.items.emplace_back(g_ConfigDevices.adapters[a].identifier.Description,
                             strnlen(g_ConfigDevices.adapters[a].identifier.Description,
                                     sizeof(g_ConfigDevices.adapters[a].identifier.Description)));
    SetValue(IDC_ADAPTER, selected);
}

void CScreenPage::FillDevices(int adapter, int selected) {
    SCtl& c = At(IDC_DEVICE);
    c.items.clear();
    if (const SD3DAdapterInfo* ai = AdapterAt(adapter))
        for (UINT d = 0; d < ai->deviceCount; ++d)
            c.items.push_back(ai->devices[d].description);
    SetValue(IDC_DEVICE, selected);
}

// Items are added in the order of the device's modes, so the selected index is itself the mode
// position that Save stores. A 1024x768 X8R8G8B8 mode reads "1024 x 768 x 32".
void CScreenPage::FillModes(int adapter, int device, int selected) {
    SCtl& c = At(IDC_MODE);
    c.items.clear();
    if (const SD3DDeviceInfo* di = DeviceAt(adapter, device))
        for (UINT m = 0; m < di->modeCount; ++m) {
            char text[48];
            snprintf(text, sizeof text, "%u x %u x %d", di->modes[m].width, di->modes[m].height,
                     GetFormatBitCount(di->modes[m].format));
            c.items.push_back(text);
        }
    SetValue(IDC_MODE, selected);
}

// Offers only filters the device reports. Unlike the other lists, the index is not the stored
// value: itemValues runs parallel to items and holds it. If only Bilinear and Anisotropy are
// offered, wanted 3 selects index 1.
void CScreenPage::FillFilters(int adapter, int device, int wanted) {
    SCtl& c = At(IDC_FILTER);
    c.items.clear();
    c.itemValues.clear();
    if (const SD3DDeviceInfo* di = DeviceAt(adapter, device)) {
        DWORD caps = di->caps.TextureFilterCaps;
        if (caps & 0x1010100) c.items.push_back("Point"), c.itemValues.push_back(1);
        if (caps & 0x2020200) c.items.push_back("Bilinear"), c.itemValues.push_back(2);
        if (di->caps.MaxAnisotropy > 1 && (caps & 0x4000400))
            c.items.push_back("Anisotropy"), c.itemValues.push_back(3);
    }
    // The search below treats a negative value as "not found yet", so the old selection must be
    // cleared first.
    c.value = -1;
    // If the wanted filter is not offered, Bilinear, Anisotropy and Point are tried in that order.
    // Without a device the list is empty and the value stays -1.
    for (int want : {wanted, 2, 3, 1}) {
        for (size_t i = 0; i < c.itemValues.size() && c.value < 0; ++i)
            if (c.itemValues[i] == want) c.value = (int)i;
        if (c.value >= 0) break;
    }
}

void CScreenPage::UpdateWindowMode(int adapter, int device) {
    const SD3DDeviceInfo* di = DeviceAt(adapter, device);
    // Only greys the box out; its tick is kept, and Save stores it whether or not the box is
    // enabled.
    Enable(IDC_WINDOW, di && di->canRenderWindowed);
}

void CScreenPage::Init(SConfig& config) {
    // Unset or invalid positions take the default choice of their level; unset ones are stored.
    SDeviceChoice c = ResolveDeviceChoice(config.Adapter, config.Device, config.ScreenMode);
    // Only -1 counts as unset. A position such as 9 on a shorter list is shown as the default
    // choice, but config keeps the 9 until Save writes the selection.
    if (config.Adapter == -1) config.Adapter = c.adapter;
    if (config.Device == -1) config.Device = c.device;
    if (config.ScreenMode == -1) config.ScreenMode = c.mode;
    FillAdapters(c.adapter);
    FillDevices(c.adapter, c.device);
    FillModes(c.adapter, c.device, c.mode);
    FillFilters(c.adapter, c.device, config.TextureFilter);
    Check(config.LowTexture ? IDC_TEX_LOW : IDC_TEX_NORMAL, true);
    Check(config.UseMipmap ? IDC_MIP_ON : IDC_MIP_OFF, true);
    // Any nonzero FpsMode selects the 30 button, and Save writes it back as 1.
    Check(config.FpsMode == 0 ? IDC_FPS_AUTO : IDC_FPS_30, true);
    Check(IDC_HW_SHADER, config.HardwareVertexShader);
    Check(IDC_WINDOW, config.WindowMode);
    Check(IDC_VSYNC, config.WaitVSync);
    Check(config.LowEffect ? IDC_EFFECT_OFF : IDC_EFFECT_ON, true);
    Check(config.MoviePlay ? IDC_MOVIE_ON : IDC_MOVIE_OFF, true);
    SetSlider(IDC_SHADOW, 0, 2, config.ShadowQuality);
    UpdateWindowMode(c.adapter, c.device);
}

// Rebuilds the lists that depend on the adapter or device. The fills run from device to mode to
// filter because each uses the selection made before it. With devices false, the device list and
// its selection stay as they are.
void CScreenPage::Refill(bool devices) {
    int adapter = Value(IDC_ADAPTER);
    const SD3DAdapterInfo* ai = AdapterAt(adapter);
    if (devices) {
        int d = Value(IDC_DEVICE);
        // A device position the new adapter also has is kept; otherwise that adapter's current
        // device is taken, or -1 without an adapter.
        if (!ai || d < 0 || (UINT)d >= ai->deviceCount) d = ai ? (int)ai->currentDevice : -1;
        FillDevices(adapter, d);
    }
    int device = Value(IDC_DEVICE);
    const SD3DDeviceInfo* di = DeviceAt(adapter, device);
    int m = Value(IDC_MODE);
    // The mode is kept by position, not by resolution, so the same index can name a different size
    // on another device.
    if (!di || m < 0 || (UINT)m >= di->modeCount) m = di ? (int)di->currentMode : -1;
    FillModes(adapter, device, m);
    UpdateWindowMode(adapter, device);
    const SCtl* f = Ctl(IDC_FILTER);
    // Read before FillFilters empties itemValues. The filter carries over by value, so it survives
    // a change of its place in the list.
    int wanted = f->value >= 0 ? f->itemValues[f->value] : 2;
    FillFilters(adapter, device, wanted);
}

// Acts on the selection already in the controls, so the new value must be set before the call. Ids
// without dependent controls fall through to default and do nothing.
void CScreenPage::Command(int id) {
    switch (id) {
    case IDC_ADAPTER:
        Refill(true);
        break;
    case IDC_DEVICE:
        Refill(false);
        break;
    case IDC_PRESET_STANDARD:
        ApplyPreset(PRESET_STANDARD);
        break;
    case IDC_PRESET_LIGHT:
        ApplyPreset(PRESET_LIGHT);
        break;
    case IDC_PRESET_HIGH:
        ApplyPreset(PRESET_HIGH);
        break;
    default:
        break;
    }
}

// Moves the defaults in g_ConfigDevices to the preset's mode, then refills the page from them.
// Those defaults stay, so a later Refill falls back to them as well. Settings reach the config
// only through Save.
void CScreenPage::ApplyPreset(int preset) {
    SelectPresetDisplayMode(preset);
    // Passing -1 at each level asks for the defaults just chosen, or 0, 0, 0 if no device offers
    // the wanted mode.
    SDeviceChoice c = ResolveDeviceChoice(-1, -1, -1);
    FillAdapters(c.adapter);
    FillDevices(c.adapter, c.device);
    FillModes(c.adapter, c.device, c.mode);
    UpdateWindowMode(c.adapter, c.device);
    FillFilters(c.adapter, c.device, preset == PRESET_HIGH ? 3 : 2);
    Check(preset == PRESET_LIGHT ? IDC_TEX_LOW : IDC_TEX_NORMAL, true);
    Check(IDC_MIP_ON, true);
    Check(IDC_FPS_AUTO, true);
    Check(IDC_VSYNC, true);
    // The other two presets leave this tick as the user had it; the same goes for movie playback
    // below. No preset changes the window box.
    if (preset == PRESET_STANDARD) Check(IDC_HW_SHADER, true);
    Check(preset == PRESET_LIGHT ? IDC_EFFECT_OFF : IDC_EFFECT_ON, true);
    SetValue(IDC_SHADOW, preset == PRESET_LIGHT ? 0 : 2);
    if (preset == PRESET_STANDARD) Check(IDC_MOVIE_ON, true);
}

void CScreenPage::Save(SConfig& config) const {
    // With empty lists -1 is stored, which the next Init reads as unset.
    config.Adapter = Value(IDC_ADAPTER);
    config.Device = Value(IDC_DEVICE);
    config.ScreenMode = Value(IDC_MODE);
    // The adapter's identifiers are replaced only along with a real mode selection; otherwise the
    // previously stored ones remain.
    if (config.ScreenMode >= 0) {
        if (const SD3DAdapterInfo* ai = AdapterAt(config.Adapter)) {
            config.VendorID = ai->identifier.VendorId;
            config.DeviceID = ai->identifier.DeviceId;
        }
    }
    const SCtl* f = Ctl(IDC_FILTER);
    // Stores the filter's value, not its list index. With no filter offered, the earlier setting
    // is kept.
    if (f->value >= 0) config.TextureFilter = (BYTE)f->itemValues[f->value];
    config.UseMipmap = Checked(IDC_MIP_ON);
    config.HardwareVertexShader = Checked(IDC_HW_SHADER);
    config.WindowMode = Checked(IDC_WINDOW);
    config.LowTexture = Checked(IDC_TEX_LOW);
    config.WaitVSync = Checked(IDC_VSYNC);
    config.LowEffect = Checked(IDC_EFFECT_OFF);
    config.MoviePlay = Checked(IDC_MOVIE_ON);
    config.FpsMode = Checked(IDC_FPS_AUTO) ? 0 : 1;
    // The page has no control for this field, so each save resets it to 0.
    config.FullAntiAlias = 0;
    config.ShadowQuality = (BYTE)Value(IDC_SHADOW);
}

// ---- sound page

namespace {
// Ids are unique only within a page: 1026, 1028 and 1035 also occur on the screen page. Lookups
// search the page's own m_ctls, so the two sets must not be mixed in one page.
enum {
    IDC_BGM_OFF = 1026,
    IDC_BGM_VOLUME = 1017,
    IDC_SE_OFF = 1028,
    IDC_SE_VOLUME = 1021,
    IDC_NO_DSOUND = 1034,
    IDC_NO_VOICE = 1035,
    IDC_SOFT_BUFFER = 1036,
    IDC_SOUND_DEFAULTS = 1030,
};
}

CSoundPage::CSoundPage() {
    Add(IDC_BGM_OFF, CTL_CHECK);
    Add(IDC_BGM_VOLUME, CTL_SLIDER).max = MAX_VOLUME_LEVEL;
    Add(IDC_SE_OFF, CTL_CHECK);
    Add(IDC_SE_VOLUME, CTL_SLIDER).max = MAX_VOLUME_LEVEL;
    Add(IDC_NO_DSOUND, CTL_CHECK);
    Add(IDC_NO_VOICE, CTL_CHECK);
    Add(IDC_SOFT_BUFFER, CTL_CHECK);
    Add(IDC_SOUND_DEFAULTS, CTL_BUTTON);
}

void CSoundPage::Init(const SConfig& config) {
    Check(IDC_BGM_OFF, config.BgmOff);
    SetSlider(IDC_BGM_VOLUME, 0, MAX_VOLUME_LEVEL, config.BgmVolume);
    Check(IDC_SE_OFF, config.SeOff);
    SetSlider(IDC_SE_VOLUME, 0, MAX_VOLUME_LEVEL, config.SeVolume);
    Check(IDC_NO_DSOUND, config.NotUseDirectSound);
    Check(IDC_NO_VOICE, config.BtVoiceOff);
    Check(IDC_SOFT_BUFFER, config.SoftwareSoundBuffer);
    // Must follow the checks above, because it reads the IDC_NO_DSOUND tick.
    UpdateEnable();
}

// Greys out the other sound settings while DirectSound is switched off. IDC_NO_DSOUND is left out
// of the list so that it can be unticked again. Greyed controls keep their values, and Save still
// stores them.
void CSoundPage::UpdateEnable() {
    bool on = !Checked(IDC_NO_DSOUND);
    for (int id :
         {IDC_BGM_VOLUME, IDC_SE_VOLUME, IDC_BGM_OFF, IDC_SE_OFF, IDC_NO_VOICE, IDC_SOFT_BUFFER})
        Enable(id, on);
}

// Resets the controls only; the config is unchanged until Save. The sliders keep their range, so
// SetValue is enough here.
void CSoundPage::Defaults() {
    const SConfig& d = DefaultConfig();
    Check(IDC_BGM_OFF, d.BgmOff);
    SetValue(IDC_BGM_VOLUME, d.BgmVolume);
    Check(IDC_SE_OFF, d.SeOff);
    SetValue(IDC_SE_VOLUME, d.SeVolume);
    Check(IDC_NO_DSOUND, d.NotUseDirectSound);
    Check(IDC_NO_VOICE, d.BtVoiceOff);
    Check(IDC_SOFT_BUFFER, d.SoftwareSoundBuffer);
    UpdateEnable();
}

void CSoundPage::Command(int id) {
    // The box must already hold its new state, since UpdateEnable reads it from the control.
    if (id == IDC_NO_DSOUND) UpdateEnable();
    if (id == IDC_SOUND_DEFAULTS) Defaults();
}

void CSoundPage::Save(SConfig& config) const {
    config.BgmOff = Checked(IDC_BGM_OFF);
    config.SeOff = Checked(IDC_SE_OFF);
    config.NotUseDirectSound = Checked(IDC_NO_DSOUND);
    config.BtVoiceOff = Checked(IDC_NO_VOICE);
    config.SoftwareSoundBuffer = Checked(IDC_SOFT_BUFFER);
    // The slider was clamped to 0 to MAX_VOLUME_LEVEL when it was set, so no negative value
    // reaches the cast.
    config.BgmVolume = (BYTE)Value(IDC_BGM_VOLUME);
    config.SeVolume = (BYTE)Value(IDC_SE_VOLUME);
}
