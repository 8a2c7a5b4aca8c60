#include "menu/pending.h"
#include "ui/shared_windows.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// A sequence of least-screen results: set by a test or read once from an environment variable.
struct SStubResults {
    int values[16];
    int count = -1; // -1: not read yet
    int next = 0;
    void Set(const int* results, int n) {
        count = next = 0;
        for (int i = 0; i < n && i < 16; ++i)
            values[count++] = results[i];
    }
    int Next(const char* env, const char* fallback, int end) {
        if (count < 0) {
            int seq[16], n = 0;
            const char* text = std::getenv(env);
            if (!text) text = fallback;
            for (const char* p = text; *p && n < 16;) {
                seq[n++] = std::atoi(p);
                p = std::strchr(p, ',');
                if (!p) break;
                ++p;
            }
            Set(seq, n);
        }
        return next < count ? values[next++] : end;
    }
};
SStubResults s_TitleResults;
SStubResults s_CampResults;
} // namespace

// title screen
void SetTitleMenuResults(const int* results, int count) {
    s_TitleResults.Set(results, count);
}

int RunTitleMenu() {
    return s_TitleResults.Next("KT4_STUB_TITLE", "1", 2);
}
void CTitle::LoadTextures() {}
void CTitle::ReleaseTextures() {}

// camp menu
void SetCampMenuResults(const int* results, int count) {
    s_CampResults.Set(results, count);
}
int RunCampMenu(int, bool, int) {
    CloseCampMenuWindows();
    return s_CampResults.Next("KT4_STUB_CAMP", "", 0);
}
// The least band: the seven commands in one row at the top of the screen.
void OpenCampMenuWindows(bool glidePointer) {
    static char s_aszCommand[7][8] = {"STATUS", "EQUIP",  "ORBMENT", "ITEM",
                                      "FORM",   "OPTION", "SYSTEM"};
    static char* s_apCommand[7];
    if (g_CampWindow.m_nItems != 7) {
        for (int i = 0; i < 7; ++i)
            s_apCommand[i] = s_aszCommand[i];
        SWindowLayout band{16, 0, 1, 16, 7, 0, 0, 0, s_apCommand, nullptr};
        g_CampWindow.SetLayout(&band);
    }
    g_CampWindow.m_fFadeSpeed = 1.0f; // open once the pointer's glide onto it has ended
    AddWindow(&g_CampWindow, 0, 1);
    g_CampWindow.Open(true, !glidePointer);
}
void CloseCampMenuWindows() {
    g_CampWindow.Close();
}
CListWindow g_FieldCampButton;
void OpenCampButton() {
    AddWindow(&g_FieldCampButton, 0, 0);
    g_FieldCampButton.Open(false, false);
}
void CloseCampButton() {
    g_FieldCampButton.Close();
}
void DrawCampButton(CWindow*) {}
void OpenLabelWindows() {}
void CloseLabelWindows() {}
bool RefreshMenuScreen() {
    return true;
}

// field screens
void OpenNotebook(int) {}
void RunCookMenu(int, int) {}
void ShowTownMap(int) {}
void ShowAreaMap(DWORD) {}
void ShowPicture(DWORD, int, int) {}
void ReadBook(int, int, float, float, int, int) {}

// saves
CSaveSlotList::CSaveSlotList() {}
CSaveSlotList::~CSaveSlotList() {}
void CSaveSlotList::Layout(const SWindowLayout*) {}
