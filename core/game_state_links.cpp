#include "core/globals.h"
// Least bodies of the operations named in game_state_links.h, each replaced when its owner lands.
// They keep the game-state block's bytes where they can without the data tables.
#include "core/game_state_links.h"
#include "core/debug_log.h"
#include "core/game_state.h"
#include "platform/atomic_file.h"
#include <climits>
#include <cstdio>
#include <cstring>
#include <pwd.h>
#include <string>
#include <unistd.h>

// Without the level table: the level, the character number and the EXP of the level; stats,
// HP and EP stay as they are.
void InitChrStatus(BYTE chr, WORD level, bool refill) {
    if (chr >= MAX_CHR_ID) return;
    SChrStatus& st = g_GameState.status[chr];
    st.wChrNo = chr;
    if (st.wLevel < level) st.dwExp = GetLevelExp(level);
    if (level >= st.wLevel) {
        st.wLevel = level;
        st.wCpMax = 200;
        st.wRng = 0;
    }
    if (refill) {
        st.dwHp = st.dwHpMax;
        st.wEp = st.wEpMax;
    }
}

// Without the tables there is nothing to add.
void RecalcChrStatus(BYTE) {}

// AddItem as the inventory does it; without the ITEM table every item's maximum is 65,535.
int AddItem(WORD item, int count) {
    if (item == 0 || count <= 0) return 0;
    const BYTE* rec = GetItemData(item);
    int max = 65535;
    if (rec) max = rec[30] | rec[31] << 8;
    if (max == 0) return 0;
    SItemEntry* found = nullptr;
    SItemEntry* free = nullptr;
    for (SItemEntry& e : g_GameState.items) {
        if (e.wItem == item) {
            found = &e;
            break;
        }
        if (e.wItem == 0 && !free) free = &e;
    }
    SItemEntry* e = found ? found : free;
    if (!e) return 0;
    g_GameState.dwLastItem = item;
    if (!found) {
        e->wItem = item;
        e->wCount = 0;
    } else if (e->wCount >= max) {
        return 0;
    }
    if (e->wCount + count < max) {
        e->wCount = WORD(e->wCount + count);
        return 1;
    }
    e->wCount = WORD(max);
    return 2;
}

void ClearItemCounts(bool backup) {
    for (SItemEntry& e : backup ? g_GameState.itemsBackup : g_GameState.items)
        e.wCount = 0;
}

void BackupInventory(int mode) {
    SGameState& gs = g_GameState;
    if (mode == 0) {
        memcpy(gs.itemsBackup, gs.items, sizeof(gs.items));
        gs.dwMoneyBackup = gs.dwMoney;
        gs.dwMedalsBackup = gs.dwMedals;
        memcpy(gs.adwSepithBackup, gs.adwSepith, sizeof(gs.adwSepith));
        gs.dwMoney = gs.dwMedals = 0;
        memset(gs.adwSepith, 0, sizeof(gs.adwSepith));
        ClearItemCounts(false);
    } else if (mode == 1) {
        memcpy(gs.items, gs.itemsBackup, sizeof(gs.items));
        gs.dwMoney = gs.dwMoneyBackup;
        gs.dwMedals = gs.dwMedalsBackup;
        memcpy(gs.adwSepith, gs.adwSepithBackup, sizeof(gs.adwSepith));
        gs.dwMoneyBackup = gs.dwMedalsBackup = 0;
        memset(gs.adwSepithBackup, 0, sizeof(gs.adwSepithBackup));
        ClearItemCounts(true);
    }
}

// The order depends on the ITEM records.
void SortItems() {}

// Without the EXP table.
DWORD GetLevelExp(int) {
    return 0;
}
const BYTE* GetNameData(WORD, BYTE) {
    return nullptr;
}
const char* GetNameStr(WORD, BYTE) {
    return nullptr;
}
const BYTE* GetItemData(WORD) {
    return nullptr;
}

void ClearFishRecords() {
    for (SFishRecord& f : g_GameState.fish)
        memset(&f, 0, offsetof(SFishRecord, aby76));
}

void RemovePartner(WORD id) {
    for (WORD& p : g_GameState.awPartner)
        if (p == id) p = PARTY_EMPTY;
}

// Writes the new-game values into the block's record, which the camera uses once start-up has
// selected it.
void InitNewGameCamera() {
    SCameraParam& c = g_GameState.camera;
    c.vTarget[0] = c.vTarget[1] = c.vTarget[2] = 0.0f;
    c.vEyeOffset[0] = 0.0f;
    c.vEyeOffset[1] = 9.5f;
    c.vEyeOffset[2] = -10.0f;
    c.fYaw = 0.0f;
    c.fZoom = 2.8f;
    c.fFov = 0.2617994f;
}

static DWORD s_dwPlayTime;
DWORD GetFrameTimerPlayTime() {
    return s_dwPlayTime;
}
void SetFrameTimerPlayTime(DWORD ms) {
    s_dwPlayTime = ms;
}


// The program folder in game form with its trailing backslash.
const char* GetProgramFolder() {
    return g_szExeDir;
}


// Until the message boxes land: the text goes to the terminal and the debug log.
void ShowErrorMessageBox(const char* text) {
    DebugLogWrite(text);
    ErrorMessageBox("%s", text);
}
