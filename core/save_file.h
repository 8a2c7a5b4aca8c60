// Save files: the game-state block written raw (160,800 bytes, no header) into this game's save
// folder, the automatic saves in a rotation of ten, and the thumbnail each save carries.
#pragma once
#include "core/game_state.h"
#include "platform/wintypes.h"

extern BYTE g_nAutoSaveSlot;        // the auto-save number 0-9 the next automatic save uses
extern char g_szLoadFile[MAX_PATH]; // the file name the save and load screens chose

enum ELoadSaveResult {
    LOAD_SAVE_OK = 0,
    LOAD_SAVE_NO_FILE,  // missing or cannot be opened
    LOAD_SAVE_BAD_SIZE, // not exactly the block's size
    LOAD_SAVE_BAD_DATA, // the right size, but indices out of range
    LOAD_SAVE_BAD_PATH, // the path does not fit
};

// page 100: "Auto%01d.sav" with index; other pages "SVDAT%03d.SAV" with page * 10 + index + 1.
// out holds MAX_PATH bytes.
void MakeSaveFileName(char* out, int page, int index);

// Writes the live block (with the thumbnail and the play time) to the save folder. The file is
// replaced atomically, so a failed write leaves the old save whole; a failure shows the error
// message box with the path and returns false.
bool SaveFile(const char* name);
// Replaces the live block by the save when it has the right size and passes ValidateGameState;
// then (whenever the file could be opened) the play time goes to the frame timer and the items
// and statuses are brought up to date. Anything but LOAD_SAVE_OK leaves the live block as it was.
ELoadSaveResult LoadSaveFile(const char* name);
// Reads and checks a save into another block (the screens' preview).
ELoadSaveResult ReadSaveFile(const char* name, SGameState* out);
// Reads a save of the previous game (195,776 bytes) from its folder.
ELoadSaveResult ReadEbrSaveFile(const char* name, SEbrGameState* out);
// The checks of a save's bytes, then the copy into out (LOAD_SAVE_OK only).
ELoadSaveResult CheckSaveImage(const void* data, size_t size, SGameState* out);
bool DeleteSaveFile(const char* name);

// SaveFile of the auto-save name of g_nAutoSaveSlot; the slot advances (after 9: 0).
void AutoSave();
// Chooses g_nAutoSaveSlot: the first auto slot without a file, else the one after the newest.
void FindNextSaveSlot();

// The thumbnail surface and its capture. Until the renderer hands in its hooks the capture fills
// the block's thumbnail with opaque black (0xF000).
struct SThumbnailHooks {
    bool (*create)();              // makes the surface
    void (*release)();             // releases it
    bool (*capture)(WORD* pixels); // draws the scene into 160 x 120 A4R4G4B4 pixels
};
void SetThumbnailHooks(const SThumbnailHooks* hooks);
void SaveDataImageInit();
void SaveDataImageRelease();
void SaveDataImageCapture();
// While a menu stands over the scene, the thumbnail comes from the capture taken before the
// menu opened (the scene drawn now would carry the menu's windows or nothing at all).
void SetThumbnailFromCapture(bool on);
bool IsThumbnailFromCapture();

// Back to the start values: slot 0, no load-file name, no thumbnail hooks, the error message box,
// 500 ms between tries.
void ReleaseSaveFileState();

// Test hooks: where the save error message goes (null: the error message box), and the wait
// between two tries of a failed write (500 ms).
void SetSaveErrorBox(void (*box)(const char* text));
void SetSaveRetryDelay(DWORD ms);
