#include "menu/pending.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>

// title screen
namespace {
int s_aTitleResults[16];
int s_nTitleCount = -1; // -1: not read yet
int s_nTitleNext = 0;
} // namespace

void SetTitleMenuResults(const int* results, int count) {
    s_nTitleCount = 0;
    s_nTitleNext = 0;
    for (int i = 0; i < count && i < 16; ++i)
        s_aTitleResults[s_nTitleCount++] = results[i];
}

int RunTitleMenu() {
    if (s_nTitleCount < 0) {
        int seq[16], n = 0;
        const char* env = std::getenv("KT4_STUB_TITLE");
        if (!env) env = "1";
        for (const char* p = env; *p && n < 16;) {
            seq[n++] = std::atoi(p);
            p = std::strchr(p, ',');
            if (!p) break;
            ++p;
        }
        SetTitleMenuResults(seq, n);
    }
    return s_nTitleNext < s_nTitleCount ? s_aTitleResults[s_nTitleNext++] : 2;
}
void CTitle::LoadTextures() {}
void CTitle::ReleaseTextures() {}

// camp menu
int RunCampMenu(int, bool, int) {
    return 0;
}
void OpenCampMenuWindows(bool) {}
void CloseCampMenuWindows() {}
void OpenCampButton() {}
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
void MakeSaveFileName(char* out, int page, int index, size_t outSize) {
    if (page == 100)
        std::snprintf(out, outSize, "Auto%01d.sav", index);
    else
        std::snprintf(out, outSize, "SVDAT%03d.SAV", page * 10 + index + 1);
}
CSaveSlotList::CSaveSlotList() {}
CSaveSlotList::~CSaveSlotList() {}
void CSaveSlotList::Layout(const SWindowLayout*) {}
