/*
 * Moves the live game state between memory and disk and keeps the thumbnail stored inside it.
 * Saving first draws the thumbnail and play time into g_GameState, then writes the whole block;
 * loading reads into a string, checks a separate copy and only then replaces the target. The
 * thumbnail goes through replaceable hooks, and SaveDataImageInit must have made a surface before
 * a capture can give anything but black. Automatic saves share g_nAutoSaveSlot, which
 * FindNextSaveSlot sets from the files on disk and AutoSave advances.
 */
#include "core/save_file.h"
#include "core/common.h"
#include "core/debug_log.h"
#include "core/game_state_links.h"
#include "core/mouse_cursor.h"
#include "core/settings.h"
#include "core/system.h"
#include "core/user_folder.h"
#include "field/pending.h"
#include "platform/atomic_file.h"
#include "platform/message_box.h"
#include "platform/text_codec.h"
#include "render/chip_texture.h"
#include "render/device_mngr.h"
#include "ui/capture.h"
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

BYTE g_nAutoSaveSlot = 0;
char g_szLoadFile[MAX_PATH];

namespace {

constexpr int kAutoSavePage = 100;
constexpr int kAutoSaveSlots = 10;
constexpr int kWriteTries = 5;
constexpr WORD kThumbnailBlack = 0xF000;

// The thumbnail on the device: an image surface of the back buffer's size and format, the
// scene copied into it and scaled down to 160 x 120 A4R4G4B4.
IDirect3DSurface8* s_pThumbSurface = nullptr;
// Size and format as they were when the surface was made; CaptureThumb compares the render target
// with them before copying.
UINT s_uThumbWidth = 0, s_uThumbHeight = 0;
D3DFORMAT s_ThumbFormat = D3DFMT_UNKNOWN;

bool CreateThumbSurface() {
    if (!g_pD3DDevice) return false;
    IDirect3DSurface8* bb = nullptr;
    if (FAILED(g_pD3DDevice->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb)) || !bb) return false;
    D3DSURFACE_DESC d;
    HRESULT hr = bb->GetDesc(&d);
    // GetBackBuffer adds a reference. It is given back on success and failure alike, since a held
    // back buffer would make a device reset fail; the description in d is all that is needed from
    // here on.
    bb->Release();
    if (FAILED(hr) ||
        FAILED(g_pD3DDevice->CreateImageSurface(d.Width, d.Height, d.Format, &s_pThumbSurface)))
        return s_pThumbSurface = nullptr, false;
    s_uThumbWidth = d.Width, s_uThumbHeight = d.Height, s_ThumbFormat = d.Format;
    return true;
}

void ReleaseThumbSurface() {
    if (s_pThumbSurface) s_pThumbSurface->Release();
    s_pThumbSurface = nullptr;
}

bool s_bFromCapture = false;

// The capture of the frame before the menu: a screen-sized surface in the back buffer's format.
bool CaptureThumbFromMenuCapture(WORD* pixels) {
    IDirect3DSurface8* s = g_psurfCaptureImg;
    D3DSURFACE_DESC d;
    if (!s || FAILED(s->GetDesc(&d))) return false;
    // The format is tested before the lock, so an unsupported one returns without leaving the
    // surface locked.
    const int bytes = GetFormatBytes(d.Format);
    D3DLOCKED_RECT lr;
    if (!bytes || FAILED(s->LockRect(&lr, nullptr, D3DLOCK_READONLY))) return false;
    StretchBlitTo4444(pixels, 0, 0, THUMB_WIDTH, THUMB_HEIGHT, THUMB_WIDTH, lr.pBits, 0, 0,
                      int(d.Width), int(d.Height), lr.Pitch / 2, d.Format);
    s->UnlockRect();
    return true;
}

// Device and thumbnail surface are required even when the menu capture is the source. If that
// capture is missing or cannot be read, the scene is drawn after all.
bool CaptureThumb(WORD* pixels) {
    if (!g_pD3DDevice || !s_pThumbSurface) return false;
    if (s_bFromCapture && CaptureThumbFromMenuCapture(pixels)) return true;
    DrawFrame(0, 0); // the scene only, not presented
    IDirect3DSurface8* target = nullptr;
    if (FAILED(g_pD3DDevice->GetRenderTarget(&target)) || !target) return false;
    D3DSURFACE_DESC d;
    // CopyRects neither scales nor converts, so size and format must match first. With a surface
    // made at 640 x 480 and a target of 800 x 600 the capture fails, and the caller fills the
    // thumbnail with black.
    bool ok = SUCCEEDED(target->GetDesc(&d)) && d.Width == s_uThumbWidth &&
              d.Height == s_uThumbHeight && d.Format == s_ThumbFormat &&
              SUCCEEDED(g_pD3DDevice->CopyRects(target, nullptr, 0, s_pThumbSurface, nullptr));
    // GetRenderTarget added a reference; it is dropped before ok is looked at, so the failing path
    // releases it too.
    target->Release();
    D3DLOCKED_RECT lr;
    if (!ok || FAILED(s_pThumbSurface->LockRect(&lr, nullptr, D3DLOCK_READONLY))) return false;
    // Zero marks a format that cannot be converted: the surface is still unlocked, and false tells
    // the caller that pixels was not filled.
    int bytes = GetFormatBytes(s_ThumbFormat);
    if (bytes)
        StretchBlitTo4444(pixels, 0, 0, THUMB_WIDTH, THUMB_HEIGHT, THUMB_WIDTH, lr.pBits, 0, 0,
                          int(s_uThumbWidth), int(s_uThumbHeight), lr.Pitch / 2, s_ThumbFormat);
    s_pThumbSurface->UnlockRect();
    return bytes != 0;
}

const SThumbnailHooks kDeviceThumbnail = {CreateThumbSurface, ReleaseThumbSurface, CaptureThumb};

// Starts with the device functions, so SaveDataImageInit works without an earlier call of
// SetThumbnailHooks.
SThumbnailHooks s_hooks = kDeviceThumbnail;
// True from a successful create to the matching release; it keeps the two hooks paired.
bool s_bSurface = false;
void (*s_pfnErrorBox)(const char*) = nullptr;
DWORD s_dwRetryDelayMs = 500;

// Up to five tries, the message pump running between them.
bool WriteSaveData(const char* path, const void* data, size_t size) {
    // A path that cannot be converted fails at once, since repeating would not change it.
    // Otherwise five failed tries include four waits, about 2 seconds at the default delay, during
    // which the caller is held up.
    std::string host;
    if (!GamePathToHostPath(path, host)) return false;
    for (int i = 0; i < kWriteTries; ++i) {
        if (i > 0) {
            MessagePump();
            // tv_nsec must stay below one second, hence the split: 1500 ms becomes 1 s and
            // 500,000,000 ns.
            struct timespec ts = {time_t(s_dwRetryDelayMs / 1000),
                                  long(s_dwRetryDelayMs % 1000) * 1000000L};
            // A signal ends nanosleep early and leaves the remaining time in ts, so the loop
            // sleeps only the rest.
            while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
            }
        }
        if (WriteFileAtomic(host.c_str(), data, size)) return true;
    }
    DebugLogPrintf("[%s]- FileCreate ERROR!\n", path);
    return false;
}

// Reads a whole file of at most limit bytes; LOAD_SAVE_BAD_SIZE for a larger one.
ELoadSaveResult ReadSave(const char* path, std::string& data, size_t limit) {
    std::string host;
    if (!GamePathToHostPath(path, host)) return LOAD_SAVE_BAD_PATH;
    // The limit catches only files that are too large. A shorter file comes back as LOAD_SAVE_OK,
    // so callers still have to compare the size.
    switch (ReadWholeFile(host.c_str(), data, limit)) {
    case READ_FILE_OK:
        return LOAD_SAVE_OK;
    case READ_FILE_TOO_BIG:
        return LOAD_SAVE_BAD_SIZE;
    default:
        return LOAD_SAVE_NO_FILE;
    }
}

// Last-write time of a file as local DOS date and time (2-second steps), -1 when missing.
long long SaveFileTime(const char* name) {
    char path[MAX_PATH];
    std::string host;
    struct stat st;
    // A directory or other non-regular entry of that name counts as missing.
    if (!GetSavePath(path, nullptr, name) || !GamePathToHostPath(path, host) ||
        stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    struct tm t;
    time_t secs = st.st_mtime;
    localtime_r(&secs, &t);
    // Larger units sit above smaller ones, each with room for its full range, so two times compare
    // as plain numbers. Minute 5, second 6 adds 5 * 32 + 3 = 163, and second 7 adds the same, so
    // files written within one step tie.
    return ((((t.tm_year + 1900LL) * 16 + t.tm_mon) * 32 + t.tm_mday) * 32 + t.tm_hour) * 64 * 32 +
           t.tm_min * 32 + t.tm_sec / 2;
}

} // namespace

// Page 0, index 0 gives SVDAT001.SAV and page 3, index 4 gives SVDAT035.SAV. Page 100 is reserved
// for the automatic names, such as Auto0.sav.
void MakeSaveFileName(char* out, int page, int index) {
    if (page == kAutoSavePage)
        snprintf(out, MAX_PATH, "Auto%01d.sav", index);
    else
        snprintf(out, MAX_PATH, "SVDAT%03d.SAV", page * 10 + index + 1);
}

bool SaveFile(const char* name) {
    FlushDebugWorkList();
    // The picture goes into g_GameState itself, so it has to be taken before the block is written.
    // The same holds for the play time below.
    SaveDataImageCapture();
    char path[MAX_PATH], folder[MAX_PATH];
    bool ok = GetSavePath(path, folder, name);
    if (ok) {
        CreateSaveDirectory(folder);
        g_GameState.dwPlayTime = GetFrameTimerPlayTime();
        ok = WriteSaveData(path, &g_GameState, sizeof(g_GameState));
    }
    DebugTrace("SaveFile %d %s %s\n", ok ? int(sizeof(g_GameState)) : -1, path, name);
    if (!ok) {
        // The path as the player knows it (~/.local/share/..., forward slashes).
        std::string host, shown = path[0] ? path : name;
        if (path[0] && GamePathToHostPath(path, host)) shown = Utf8ToCp932(UserFormPath(host));
        // snprintf cuts a path too long for this buffer instead of running past its end.
        char text[160 + 2 * MAX_PATH];
        snprintf(
            text, sizeof(text),
            "セーブに失敗しました。セーブフォルダを確認して下さい。\nセーブファイルのパスは以下"
            "の通り\n%s",
            shown.c_str());
        DebugLogPrintf("SaveFile: failed [%s]\n", path[0] ? path : name);
        (s_pfnErrorBox ? s_pfnErrorBox : ShowErrorMessageBox)(text);
    }
    return ok;
}

// The size is compared first because the copy below reads exactly that many bytes. The static
// block keeps about 160 KB off the stack, but it is shared by all calls, so two threads must not
// be in here together.
ELoadSaveResult CheckSaveImage(const void* data, size_t size, SGameState* out) {
    if (size != sizeof(SGameState)) return LOAD_SAVE_BAD_SIZE;
    static SGameState s_check; // checked before it replaces anything
    memcpy(&s_check, data, sizeof(s_check));
    char why[128];
    if (!ValidateGameState(s_check, why, sizeof(why))) {
        DebugLogPrintf("Save data refused: %s\n", why);
        return LOAD_SAVE_BAD_DATA;
    }
    // Reached only after validation. LoadSaveFile passes g_GameState as out, so a refused save
    // must return before this copy.
    memcpy(out, &s_check, sizeof(s_check));
    return LOAD_SAVE_OK;
}

ELoadSaveResult ReadSaveFile(const char* name, SGameState* out) {
    char path[MAX_PATH];
    if (!GetSavePath(path, nullptr, name)) return LOAD_SAVE_BAD_PATH;
    std::string data;
    // A larger file is turned away while reading, a shorter one by CheckSaveImage; both end as
    // LOAD_SAVE_BAD_SIZE and are logged below.
    ELoadSaveResult r = ReadSave(path, data, sizeof(SGameState));
    if (r == LOAD_SAVE_OK) r = CheckSaveImage(data.data(), data.size(), out);
    if (r == LOAD_SAVE_BAD_SIZE) DebugLogPrintf("Save file of the wrong size [%s]\n", path);
    return r;
}

ELoadSaveResult LoadSaveFile(const char* name) {
    ELoadSaveResult r = ReadSaveFile(name, &g_GameState);
    // A file that was read but refused does not return here: the timer, sorting and status steps
    // then run on the old block.
    if (r == LOAD_SAVE_NO_FILE || r == LOAD_SAVE_BAD_PATH) return r;
    // Done only when the block was really replaced, and before the sorting and status steps that
    // work on it.
    if (r == LOAD_SAVE_OK) RebuildChrActorRefs();
    SetFrameTimerPlayTime(g_GameState.dwPlayTime);
    SortItems();
    for (int c = 0; c < MAX_CHR_ID; ++c)
        RecalcChrStatus(BYTE(c));
    return r;
}

// The block has its own folder and layout, so CheckSaveImage does not apply. The size decides:
// ReadSave turns away a larger file, the comparison a shorter one, and out is written only on an
// exact match.
ELoadSaveResult ReadEbrSaveFile(const char* name, SEbrGameState* out) {
    char path[MAX_PATH];
    if (!GetEbrSavePath(path, nullptr, name)) return LOAD_SAVE_BAD_PATH;
    std::string data;
    ELoadSaveResult r = ReadSave(path, data, sizeof(SEbrGameState));
    if (r == LOAD_SAVE_OK && data.size() != sizeof(SEbrGameState)) r = LOAD_SAVE_BAD_SIZE;
    if (r == LOAD_SAVE_BAD_SIZE) DebugLogPrintf("Save file of the wrong size [%s]\n", path);
    if (r == LOAD_SAVE_OK) memcpy(out, data.data(), sizeof(*out));
    return r;
}

// Deleting a file that does not exist returns false, because unlink fails for it.
bool DeleteSaveFile(const char* name) {
    char path[MAX_PATH];
    std::string host;
    if (GetSavePath(path, nullptr, name) && GamePathToHostPath(path, host) &&
        unlink(host.c_str()) == 0)
        return true;
    DebugLogPrintf("[%s]- FileDelete ERROR!\n", path[0] ? path : name);
    return false;
}

void AutoSave() {
    // The slot is a global that other code can set; a value of 10 or more starts the rotation
    // again at 0.
    if (g_nAutoSaveSlot >= kAutoSaveSlots) g_nAutoSaveSlot = 0;
    char name[MAX_PATH];
    MakeSaveFileName(name, kAutoSavePage, g_nAutoSaveSlot);
    DebugTrace("--------------AutoSave( %s ) %d\n", name, g_nAutoSaveSlot);
    // The slot moves on before the write and whatever its result, so after a failed save the next
    // automatic save uses the following file. Slot 9 gives (9 + 1) % 10 = 0.
    g_nAutoSaveSlot = BYTE((g_nAutoSaveSlot + 1) % kAutoSaveSlots);
    SaveFile(name);
}

void FindNextSaveSlot() {
    int newest = 0;
    long long newestTime = -1;
    for (int i = 0; i < kAutoSaveSlots; ++i) {
        char name[MAX_PATH];
        MakeSaveFileName(name, kAutoSavePage, i);
        long long t = SaveFileTime(name);
        // The first gap wins at once, even when files with higher numbers exist. With Auto0 to
        // Auto3 present and Auto4 missing, slot 4 is next.
        if (t < 0) {
            g_nAutoSaveSlot = BYTE(i);
            return;
        }
        if (t >= newestTime) { // of equal times the higher slot
            newestTime = t;
            newest = i;
        }
    }
    // Reached only when all ten files exist. If Auto3 is the newest, slot 4 is overwritten next,
    // which is the oldest as long as the rotation ran in order.
    g_nAutoSaveSlot = BYTE((newest + 1) % kAutoSaveSlots);
}

// The struct is copied, so the caller's may be temporary; null brings back the device functions.
// Afterwards there is no surface until SaveDataImageInit is called again.
void SetThumbnailHooks(const SThumbnailHooks* hooks) {
    SaveDataImageRelease(); // the old hooks' surface goes with them
    s_hooks = hooks ? *hooks : kDeviceThumbnail;
    s_bSurface = false;
}

// A second call does nothing while a surface exists. After a failed create the flag stays false,
// so a later call tries again.
void SaveDataImageInit() {
    if (s_bSurface || !s_hooks.create || !s_hooks.create()) return;
    s_bSurface = true;
    DebugLogPrintf("SaveDataImageInit : CreateImageSurface is Success.\n");
}

void SaveDataImageRelease() {
    if (!s_bSurface) return;
    if (s_hooks.release) s_hooks.release();
    s_bSurface = false;
    DebugLogPrintf("SaveDataImageRelease : Release is Success.\n");
}

void SaveDataImageCapture() {
    WORD* pixels = g_GameState.awThumbnail;
    bool ok = false;
    if (s_bSurface && s_hooks.capture) {
        // Both settings are changed only around the hook and put back whether it succeeds or not,
        // so a failed capture does not cost the player the minimap or pointer.
        INT minimap = g_Config.MinimapMode; // the scene only, without the minimap
        int shape = GetCursorShape();       // and without the pointer
        g_Config.MinimapMode = 0;
        SetCursorShape(CURSOR_SHAPE_NONE);
        ok = s_hooks.capture(pixels);
        g_Config.MinimapMode = minimap;
        SetCursorShape(shape);
    }
    // No surface, no hook or a failed capture all end here. Every pixel is overwritten, so neither
    // a partly drawn picture nor the thumbnail of an earlier save remains in the block.
    if (!ok)
        for (int i = 0; i < THUMB_WIDTH * THUMB_HEIGHT; ++i)
            pixels[i] = kThumbnailBlack;
}

void SetThumbnailFromCapture(bool on) {
    s_bFromCapture = on;
}

bool IsThumbnailFromCapture() {
    return s_bFromCapture;
}

void SetSaveErrorBox(void (*box)(const char* text)) {
    s_pfnErrorBox = box;
}

void SetSaveRetryDelay(DWORD ms) {
    s_dwRetryDelayMs = ms;
}

void ReleaseSaveFileState() {
    g_nAutoSaveSlot = 0;
    g_szLoadFile[0] = 0;
    // Also releases an existing surface, through the hooks that made it.
    SetThumbnailHooks(nullptr);
    s_pfnErrorBox = nullptr;
    s_dwRetryDelayMs = 500;
}
