/*
 * Runs the modal screen on which the player fills the party slots from a list of candidates, then
 * writes the chosen party to the game state. The caller resets both lists, enters fixed members
 * and candidates and sets the wanted size before RunPartySelect. From then on the panel's slots
 * and the candidates' enable flags are the shared state: choosing takes a candidate out of the
 * list, undoing gives it back. Once the slots are full a confirm window decides, and only a
 * confirmed choice reaches PartySelectApply, after the windows are gone.
 */
#include "menu/party_select.h"
#include "core/chr_status.h"
#include "core/common.h"
#include "core/debug_log.h"
#include "core/frame_timer.h"
#include "core/game_state.h"
#include "core/globals.h"
#include "core/input.h"
#include "menu/camp_menu.h"
#include "menu/caption_window.h"
#include "menu/menu_common.h"
#include "menu/pending.h"
#include "render/device_mngr.h"
#include "render/render_mode.h"
#include "render/screenshot.h"
#include "render/state_cache.h"
#include "render/texture_cache.h"
#include "script/expression.h"
#include "script/ops_party.h"
#include "field/frame_draw.h"
#include "ui/menu_loop.h"
#include "ui/message_window.h"
#include "ui/shared_windows.h"
#include "ui/window_surface.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

CPartyPanel g_PartyPanel;
CPartyCandidateList g_PartyCandidates;

namespace {

// Integer division gives 5 faces per sheet row (5 * 96 = 480), so the last 32 pixels of the
// sheet's width hold no face.
constexpr int kFaceW = 96, kFaceH = 128, kSheet = 512, kSheetColumns = kSheet / kFaceW;
constexpr int kColumn = 64;
const char kFaceSheet[] = "C_PASELE._CH";

CListWindow s_Confirm;
CWindow s_Help;
char s_szDecide[] = "　決　定";
char s_szRedo[] = " やり直す";
char* s_apConfirm[2] = {s_szDecide, s_szRedo};
char s_aszCandidate[PARTY_SELECT_CANDIDATES][8];
char* s_apCandidate[PARTY_SELECT_CANDIDATES];

// The cell of a character's face on the sheet.
void FaceCell(int chr, float* u0, float* v0, float* u1, float* v1) {
    // Id 7 gives column 2, row 1, so the cell starts at u 192/512 = 0.375, v 128/512 = 0.25. The
    // row wraps after 4, so id 20 lands on the first cell again.
    const int col = chr % kSheetColumns, row = chr / kSheetColumns % (kSheet / kFaceH);
    *u0 = float(col * kFaceW) / kSheet;
    *v0 = float(row * kFaceH) / kSheet;
    *u1 = *u0 + float(kFaceW) / kSheet;
    *v1 = *v0 + float(kFaceH) / kSheet;
}

void DrawFace(CWindow* w, IDirect3DTexture8* sheet, int chr, float x, float y, float width,
              float height, DWORD colour) {
    // A missing sheet or an id outside the character table draws nothing, so the screen also runs
    // without a device, when no sheet gets loaded.
    if (!sheet || chr < 0 || chr >= MAX_CHR_ID) return;
    float u0, v0, u1, v1;
    FaceCell(chr, &u0, &v0, &u1, &v1);
    w->AnimatedQuad(WTEX_TEXTURE, 0, sheet, x, y, x + width, y + height, u0, v0, u1, v1, colour,
                    w->m_fFadeFraction);
}

void SetHelp(const char* text) {
    s_Help.SetText("%s", text);
}

// The face sheet goes last because both the panel and the candidate list draw from it; it may be
// freed only after their windows are removed. With wait set, the panel's closing is waited for
// before the removal.
void CloseAll(bool wait) {
    CWindow* all[5] = {&g_PartyPanel, &g_PartyCandidates, &s_Confirm, &s_Help, &g_CaptionWindow};
    for (CWindow* w : all)
        w->Close();
    if (wait) WaitWindowClose(&g_PartyPanel);
    for (CWindow* w : all)
        RemoveWindow(w);
    if (g_PartyPanel.m_pFaces) FreeTexture(&g_PartyPanel.m_pFaces);
}

} // namespace

// ---- the panel ----

void CPartyPanel::Reset() {
    for (int i = 0; i < PARTY_SELECT_SLOTS; ++i) {
        m_awSlot[i] = m_awFixed[i] = PARTY_SELECT_EMPTY;
        m_abyRemovable[i] = 1;
    }
    m_bySize = 0;
}

// Takes the first empty slot and returns false when none is left; duplicates are not checked.
// RunPartySelect rebuilds the slots from the fixed list, so a member meant to stay from the start
// belongs in the fixed one.
bool CPartyPanel::SetMember(WORD chr, bool toFixed) {
    WORD* slots = toFixed ? m_awFixed : m_awSlot;
    for (int i = 0; i < PARTY_SELECT_SLOTS; ++i)
        if (slots[i] == PARTY_SELECT_EMPTY) {
            slots[i] = chr;
            return true;
        }
    return false;
}

int CPartyPanel::FilledCount() const {
    int n = 0;
    for (WORD s : m_awSlot)
        n += s != PARTY_SELECT_EMPTY;
    return n;
}

int CPartyPanel::FixedCount() const {
    int n = 0;
    for (WORD s : m_awFixed)
        n += s != PARTY_SELECT_EMPTY;
    return n;
}

void CPartyPanel::Draw() {
    CWindow::Draw();
    // The clamp keeps the loop inside m_awSlot whatever size is set, and a size of 0 after Reset
    // still shows one column.
    const int size = std::clamp<int>(m_bySize, 1, PARTY_SELECT_SLOTS);
    for (int i = 0; i < size; ++i)
        if (m_awSlot[i] != PARTY_SELECT_EMPTY)
            DrawFace(this, m_pFaces, m_awSlot[i], m_fX + 16 + kColumn * i, m_fY + 16 + 20, 48, 64,
                     m_dwColor);
}

void CPartyPanel::DrawContents() {
    if (!(m_wFlags & CWND_DIRTY)) return;
    LockSurface();
    ClearSurface();
    static const char* const kTitle[3] = {"     Party Member", "          Party Member",
                                          "               Party Member"};
    // Sizes 2, 3 and 4 pick titles 0, 1 and 2, whose growing indent follows the panel's width;
    // size 1 shares the title of size 2.
    DrawText(0, 0, kTitle[std::clamp<int>(m_bySize, 2, 4) - 2], 10, 0);
}

// ---- the candidates ----

void CPartyCandidateList::Reset() {
    for (int i = 0; i < PARTY_SELECT_CANDIDATES; ++i) {
        // The two enable arrays are kept in step: m_anEnable is handed to the list window through
        // its layout, while m_adwEnable steers the drawing and the choice here. Change both
        // together.
        m_awEntry[i] = m_awMaster[i] = PARTY_SELECT_EMPTY;
        m_adwEnable[i] = 0;
        m_anEnable[i] = 0;
    }
}

bool CPartyCandidateList::SetCandidate(WORD chr, bool toMaster) {
    WORD* list = toMaster ? m_awMaster : m_awEntry;
    for (int i = 0; i < PARTY_SELECT_CANDIDATES; ++i)
        if (list[i] == PARTY_SELECT_EMPTY) {
            list[i] = chr;
            return true;
        }
    return false;
}

// Counts up to the first empty entry. SetCandidate fills from the front, so the master list has no
// gaps as long as it is the one filling it.
int CPartyCandidateList::Count() const {
    int n = 0;
    while (n < PARTY_SELECT_CANDIDATES && m_awMaster[n] != PARTY_SELECT_EMPTY)
        ++n;
    return n;
}

// The list runs sideways: its rows are face columns 64 pixels apart. The level texts are blitted
// first, then the faces and the cursor go on top.
void CPartyCandidateList::Draw() {
    DrawFrame();
    CreateTextSurface();
    DrawContents();
    UnlockSurface();
    BlitContents(m_fX + 16, m_fY + 16);
    for (int i = 0; i < m_nRows && m_nScrollTop + i < m_nItems; ++i) {
        const int n = m_nScrollTop + i;
        // A candidate already taken is drawn white at half the window's alpha: alpha 0xFF shifted
        // right by 25 and left by 24 becomes 0x7F.
        const DWORD colour = m_adwEnable[n] ? m_dwColor : (m_dwColor >> 25 << 24) | 0xFFFFFF;
        DrawFace(this, g_PartyPanel.m_pFaces, m_awMaster[n], m_fX + 16 + kColumn * i + 8, m_fY + 16,
                 48, 64, colour);
    }
    // The cursor: a ring of four corners pulsing with the time.
    if (m_nCursor < 0 || m_nScrollTop + m_nCursor >= m_nItems) return;
    // Half the clock value is read as degrees, so one pulse takes 720 clock units and moves the
    // ring's radius between 30 and 34 pixels. Character 7 gets a base radius of 38.4.
    const float pulse = 2.0f * std::sin(float(g_FrameTimer.m_dwNow) / 2.0f * 3.14159265f / 180.0f);
    const float grow = m_awMaster[m_nScrollTop + m_nCursor] == 7 ? 1.2f : 1.0f;
    const float cx = m_fX + 16 + kColumn * m_nCursor + 32, cy = m_fY + 16 + 40;
    const float r = 32.0f * grow + pulse;
    DrawHighlight(cx - r, cy - r, cx + r, cy + r);
}

void CPartyCandidateList::DrawContents() {
    if (!(m_wFlags & CWND_DIRTY)) return;
    LockSurface();
    ClearSurface();
    char text[16];
    for (int i = 0; i < m_nRows && m_nScrollTop + i < m_nItems; ++i) {
        const SChrStatus* st = GetChrStatus(m_awMaster[m_nScrollTop + i]);
        std::snprintf(text, sizeof text, "Lv%d", st ? int(st->wLevel) : 0);
        DrawText(kColumn * i + 16, 72, text, m_adwEnable[m_nScrollTop + i] ? 0 : 6, 700);
    }
}

// ---- the steps ----

void ResetPartySelect() {
    g_PartyPanel.Reset();
    g_PartyCandidates.Reset();
}

// The wanted size is cut to what fixed members and candidates can fill, or the selection could
// never become complete. Size 4 with 1 fixed and 2 candidates gives 3. The inner max keeps the
// upper bound at 1 or more, as std::clamp needs.
int GetPartySelectSize() {
    const int most =
        std::min(PARTY_SELECT_SLOTS, g_PartyPanel.FixedCount() + g_PartyCandidates.Count());
    return std::clamp<int>(g_PartyPanel.m_bySize, 1, std::max(1, most));
}

// Packs the fixed members to the front and marks them as not removable, which PartySelectUndo
// relies on, then frees every candidate again. Both windows are marked dirty so that their
// contents are redrawn.
void PartySelectRestart() {
    CPartyPanel& p = g_PartyPanel;
    int n = 0;
    for (int i = 0; i < PARTY_SELECT_SLOTS; ++i) {
        p.m_awSlot[i] = PARTY_SELECT_EMPTY;
        p.m_abyRemovable[i] = 1;
    }
    for (WORD f : p.m_awFixed)
        if (f != PARTY_SELECT_EMPTY && n < PARTY_SELECT_SLOTS) {
            p.m_awSlot[n] = f;
            p.m_abyRemovable[n++] = 0;
        }
    CPartyCandidateList& c = g_PartyCandidates;
    for (int i = 0; i < PARTY_SELECT_CANDIDATES; ++i) {
        c.m_adwEnable[i] = c.m_awMaster[i] != PARTY_SELECT_EMPTY;
        c.m_anEnable[i] = int(c.m_adwEnable[i]);
    }
    p.m_wFlags |= CWND_DIRTY;
    c.m_wFlags |= CWND_DIRTY;
}

// The index counts from the start of the master list, not from the scroll position. Returns false,
// changing nothing, for an index out of range, a candidate already taken or a party already full.
bool PartySelectChoose(int candidate) {
    CPartyCandidateList& c = g_PartyCandidates;
    CPartyPanel& p = g_PartyPanel;
    if (candidate < 0 || candidate >= PARTY_SELECT_CANDIDATES || !c.m_adwEnable[candidate] ||
        c.m_awMaster[candidate] == PARTY_SELECT_EMPTY)
        return false;
    const int size = GetPartySelectSize();
    for (int i = 0; i < size; ++i)
        if (p.m_awSlot[i] == PARTY_SELECT_EMPTY) {
            p.m_awSlot[i] = c.m_awMaster[candidate];
            p.m_abyRemovable[i] = 1;
            c.m_adwEnable[candidate] = 0;
            c.m_anEnable[candidate] = 0;
            p.m_wFlags |= CWND_DIRTY;
            c.m_wFlags |= CWND_DIRTY;
            return true;
        }
    return false;
}

// Takes back the latest choice, since slots fill from front to back. With fixed member 1 and then
// 5 and 3 chosen, the calls remove 3, then 5, then return false.
bool PartySelectUndo() {
    CPartyPanel& p = g_PartyPanel;
    CPartyCandidateList& c = g_PartyCandidates;
    for (int i = PARTY_SELECT_SLOTS - 1; i >= 0; --i) {
        if (p.m_awSlot[i] == PARTY_SELECT_EMPTY) continue;
        if (!p.m_abyRemovable[i]) return false; // the last filled slot is a fixed member
        const WORD chr = p.m_awSlot[i];
        p.m_awSlot[i] = PARTY_SELECT_EMPTY;
        // Only a disabled entry is freed, and just the first match, so a character listed twice
        // gets back one entry per undo.
        for (int k = 0; k < PARTY_SELECT_CANDIDATES; ++k)
            if (c.m_awMaster[k] == chr && !c.m_adwEnable[k]) {
                c.m_adwEnable[k] = 1;
                c.m_anEnable[k] = 1;
                break;
            }
        p.m_wFlags |= CWND_DIRTY;
        c.m_wFlags |= CWND_DIRTY;
        return true;
    }
    return false;
}

// Replaces the whole party, so it must run only after a confirmed choice. Slot order becomes the
// order of joining, and the partner index is the slot number even if an earlier slot was skipped.
void PartySelectApply() {
    ClearParty();
    const CPartyPanel& p = g_PartyPanel;
    for (int i = 0; i < PARTY_SELECT_SLOTS; ++i) {
        const WORD chr = p.m_awSlot[i];
        if (chr == PARTY_SELECT_EMPTY || chr >= MAX_CHR_ID) continue;
        AddPartyMember(chr, PARTY_EMPTY);
        SetPartner(i, chr);
        ReviveChrStatus(chr);
    }
}

// ---- the screen ----

bool RunPartySelect(bool cancelLeaves) {
    // Read before the windows are closed, so that both ways out can bring the camp button back.
    const bool campButton = IsWindowOpen(&g_FieldCampButton);
    CloseMessageWindows();
    CloseScriptWindows();
    CloseLayerWindows();
    g_FrameTimer.Pause();
    CaptureSceneFrame(0);

    CPartyPanel& p = g_PartyPanel;
    CPartyCandidateList& c = g_PartyCandidates;
    const int size = GetPartySelectSize();
    // The cut size replaces the wanted one, so the panel's drawing and the loop below agree on the
    // number of slots.
    p.m_bySize = BYTE(size);
    p.SetFontSize(1);
    p.SetGeometry(0, 80, 8 * size, 5);
    p.Center(true, false);
    p.m_fFadeSpeed = 0.8f;
    p.m_pfnBackground = MenuBackground;
    bool ok = true;
    // A sheet still loaded is used again. Without a device the load is skipped and does not count
    // as a failure.
    if (g_pD3DDevice && !p.m_pFaces &&
        (FAILED(LoadTextureLB_G32(0, kFaceSheet, &p.m_pFaces, 0x20, D3DFMT_A4R4G4B4, kSheet,
                                  kSheet)) ||
         !p.m_pFaces)) {
        DebugLogPrintf("Party select: no face sheet %s\n", kFaceSheet);
        ok = false;
    }
    PartySelectRestart();
    if (ok && p.FixedCount() == 0) {
        DebugTrace("固定キャラリストが不正です。");
        ok = false;
    }
    const int count = c.Count();
    if (ok && count == 0) {
        DebugTrace("選択キャラリストが不正です。");
        ok = false;
    }
    // No window has been added yet, so only the sheet, the paused timer and the camp button need
    // putting back.
    if (!ok) {
        if (p.m_pFaces) FreeTexture(&p.m_pFaces);
        g_FrameTimer.Resume(0);
        if (campButton) OpenCampButton();
        return false;
    }
    AddWindow(&p, 0, 0);
    p.Open(false, false);
    p.m_wFlags |= CWND_DIRTY;
    for (int i = 0; i < count; ++i) {
        // The labels are blank because the list draws faces and levels itself; the layout just
        // needs one text per candidate.
        std::snprintf(s_aszCandidate[i], sizeof s_aszCandidate[i], " ");
        s_apCandidate[i] = s_aszCandidate[i];
    }
    c.SetFontSize(1);
    SWindowLayout l{0, 212, 1, 64, count, 0, 0, 0, s_apCandidate, c.m_anEnable};
    c.SetLayout(&l);
    // Set after SetLayout, to turn its plain text list into one line of up to 8 faces. The 96
    // pixel contents hold the 64 pixel face with the level at 72, and the 32 added are the 16
    // pixel borders.
    c.m_nRows = std::min(count, 8);
    c.m_nColumnCount = 1;
    c.m_nTextHeight = 96;
    c.m_nHeight = c.m_nTextHeight + 32;
    c.Center(true, false);
    c.m_pfnBackground = MenuBackground;
    AddWindow(&c, 0, 1);
    c.Open(true, false);
    g_CaptionWindow.Open("パーティ選択");
    s_Help.SetFontSize(1);
    s_Help.SetGeometry(96, 352, 55, 2);
    AddWindow(&s_Help, 0, 0);
    s_Help.Open(false, false);
    g_FrameTimer.Resume(0);
    StartScreenshotClock("party_select");
    DebugLogPrintf("Party select: size %d, %d fixed, %d candidates\n", size, p.FixedCount(), count);

    bool confirmed = false, mayLeave = cancelLeaves;
    for (;;) {
        SetHelp("パーティに追加するキャラを選択してください。");
        // Tested before the list runs, so a party whose fixed members already fill the size goes
        // straight to the confirm window.
        if (p.FilledCount() >= size) {
            SWindowLayout cl{32, 224, 2, 10, 2, 0, 0, 0, s_apConfirm, nullptr};
            s_Confirm.SetLayout(&cl);
            s_Confirm.m_pfnBackground = MenuBackground;
            AddWindow(&s_Confirm, 0, 1);
            s_Confirm.Open(true, false);
            SetHelp("[ 決　定 ]：パーティを確定します。\n[やり直す]：キャラ選択に戻ります。");
            const int r = RunModalWindow(&s_Confirm, 1, 0, 0, 0, 1);
            s_Confirm.Close();
            RemoveWindow(&s_Confirm);
            if (r == 0) {
                confirmed = true;
                break;
            }
            if (r == LIST_CANCEL) break;
            PartySelectRestart(); // start over: cancel no longer leaves
            mayLeave = false;
            c.Open(true, false);
            continue;
        }
        const int r = RunModalWindow(&c, 1, 0, 0, MODAL_KEEP_BRIGHT, 1);
        if (r >= 0) {
            PartySelectChoose(r);
        } else if (r == LIST_CANCEL) {
            // Cancel first takes back choices one at a time. It leaves only when none remains and
            // leaving is still allowed; otherwise the list simply opens again.
            if (!PartySelectUndo() && mayLeave) break;
        }
        c.Open(true, false);
    }
    CloseAll(true);
    // Leaving without confirming skips this, so the party in the game state stays as it was.
    if (confirmed) PartySelectApply();
    DebugLogPrintf("Party select: %s\n", confirmed ? "confirmed" : "left");
    if (campButton) OpenCampButton();
    return confirmed;
}
