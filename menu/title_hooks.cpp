#include "menu/title_hooks.h"
#include "core/debug_log.h"
#include "platform/text_codec.h"
#include "render/screenshot.h"
#include "ui/font.h"
#include "ui/menu_loop.h"
#include "ui/message_window.h"
#include "ui/window_renderer_d3d.h"
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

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
            if (!text || !*text) text = fallback;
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
} // namespace

// title screen
void SetTitleMenuResults(const int* results, int count) {
    s_TitleResults.Set(results, count);
}

// KT4_STUB_TITLE_MESSAGE (UTF-8 message markup): a balloon from the pool, centred, types the
// text and waits at its end for decide; the title goes on once the balloon has closed.
void ShowStubTitleMessage() {
    static bool s_bShown = false; // once a run, not on every return to the title
    const char* utf8 = std::getenv("KT4_STUB_TITLE_MESSAGE");
    if (s_bShown || !utf8 || !*utf8) return;
    s_bShown = true;
    std::string text = Utf8ToCp932(utf8);
    size_t keep = 0; // whole characters only, with room for the wait and the terminator
    while (keep < text.size()) {
        const size_t len = IsFontLeadByte((BYTE)text[keep]) ? 2 : 1;
        if (keep + len > size_t(MESSAGE_TEXT_SIZE - 2)) break;
        keep += len;
    }
    text.resize(std::min(keep, text.size()));
    if (text.empty() || text.back() != (char)MSG_WAIT) text += (char)MSG_WAIT;
    CMessageWindow* w = nullptr;
    for (CMessageWindow& m : g_MessageWindowPool)
        if (!IsWindowOpen(&m)) {
            w = &m;
            break;
        }
    if (!w) return;
    w->OpenSpeech(nullptr, "", text.c_str(), 20, false);
    w->SetPosition((float)((640 - w->m_nWidth) / 2), (float)((480 - w->m_nHeight) / 2));
    const float cx = w->m_fX + w->m_nWidth / 2, cy = w->m_fY + w->m_nHeight / 2;
    w->m_afAnimOrigin[0] = w->m_afAnimOrigin[2] = cx; // opens from its own centre
    w->m_afAnimOrigin[1] = w->m_afAnimOrigin[3] = cy;
    const WindowBackground oldBackground = w->m_pfnBackground;
    w->m_pfnBackground = [](CWindow*) { WindowRenderer().ClearScreen(); }; // black behind it
    DebugLogPrintf("Stub title message: window %d %d %d %d\n", (int)w->m_fX, (int)w->m_fY,
                   w->m_nWidth, w->m_nHeight);
    StartScreenshotClock("title_message");
    while (IsWindowOpen(w)) {
        if (!BeginMenuPass(nullptr)) continue;
        UpdateAllWindows();
        DrawMenuScreen(w);
    }
    w->m_pfnBackground = oldBackground;
    DebugLogPrintf("Stub title message: closed\n");
}

// Scripted title results for headless runs: KT4_STUB_TITLE ("1,0,2") or SetTitleMenuResults
// answer the title without a screen.
bool TakeScriptedTitleResult(int* result) {
    const char* scripted = std::getenv("KT4_STUB_TITLE");
    if (s_TitleResults.count < 0 && (!scripted || !*scripted)) return false;
    *result = s_TitleResults.Next("KT4_STUB_TITLE", "1", 2);
    return true;
}
