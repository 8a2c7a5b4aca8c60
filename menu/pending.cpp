#include "menu/pending.h"
#include "core/pending.h"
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
void OpenCampMenuWindows(bool) {
    AddWindow(&g_CampWindow);
    g_CampWindow.Open();
}
void CloseCampMenuWindows() {
    g_CampWindow.Close();
}
CListWindow g_FieldCampButton;
void OpenCampButton() {
    AddWindow(&g_FieldCampButton);
    g_FieldCampButton.Open();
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
