/*
 * Types marked-up text into balloons and boxes and draws them with their frame, face, name and
 * wait marker. OpenSpeech and PrintMessage lay the text out through MarkupLayout, size the window
 * from the result and hand over to StartText, which makes the surface and rewinds the print
 * position. From then on Tick runs PrintStep, which feeds MarkupPrint at the typing speed, and
 * DrawWindow, while Update moves the fade. The layout and print passes call back into the window
 * as their CMarkupHost, and both sides share m_Markup. Its flags carry waits, the end of the text
 * and the tail and face sides between printing, placement and drawing.
 */
#include "ui/message_window.h"
#include "core/data_tables.h"
#include "core/debug_log.h"
#include "ui/item_icons.h"
#include "core/common.h"
#include "core/frame_timer.h"
#include "core/game_state.h"
#include "core/input.h"
#include "core/sound_effect.h"
#include "render/screenshot.h"
#include "ui/system_message.h"
#include "ui/window_surface.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

CMessageWindow g_MessageWindowPool[MESSAGE_POOL_SIZE];
CMessageWindow g_MessageWindow;

namespace {

// Turns skin pixels into texture coordinates on a 256-pixel sheet: pixel 48 becomes 0.1875.
constexpr float TEX = 1.0f / 256.0f;

// The text surface carries the 18-pixel name row above the text: the tiles and the copy cover it.
struct SNameRow {
    // The extra height lasts for the guard's scope, so the base method sees the taller surface and
    // the frame arithmetic elsewhere sees the text height alone.
    CWindow& w;
    explicit SNameRow(CWindow& win) : w(win) { w.m_nTextHeight += MESSAGE_NAME_ROW; }
    ~SNameRow() { w.m_nTextHeight -= MESSAGE_NAME_ROW; }
};

} // namespace

// Global windows are built before g_Font may be: the printer takes the font when a text starts.
CMessageWindow::CMessageWindow() {
    // The layout writes its copy through this binding, so it has to stand before a text is opened.
    MarkupBindBuffer(m_Markup, m_szText, MESSAGE_TEXT_SIZE);
    m_bTextShadow = 1;
    m_bMessageSpacing = 1;
    m_Markup.spacing = 1;
    SetFontSize(2);
    m_fX = m_fY = 0.0f;
    m_Markup.face = -1;
    m_Markup.flags = 0;
    m_szName[0] = 0;
    m_szText[0] = 0;
    m_fFadeSpeed = 1.2f;
    m_Markup.placement = 0;
}

// The window leaves the window list before its surfaces go.
CMessageWindow::~CMessageWindow() {
    RemoveWindow(this);
    Reset();
}

void CMessageWindow::Reset() {
    Release();
    m_bReading = 0;
    m_Markup.flags = 0;
    m_szName[0] = 0;
    m_Markup.nameLen = 0;
    // The null check lets this run after ReleaseSurface has already given the face back.
    if (m_pFace) WindowRenderer().ReleaseFaceTexture(m_pFace);
    m_pFace = nullptr;
    m_Markup.face = -1;
    m_nLoadedFace = -1;
}

// The new surface holds just the name, so the print position goes back to the start and a text
// still being printed is typed again. A wait left over from the old position is dropped with it.
// The inner scope ends the name row before DrawName runs.
bool CMessageWindow::CreateSurface() {
    {
        SNameRow row(*this);
        CWindow::CreateSurface();
    }
    DrawName();
    m_wFlags |= CWND_DIRTY;
    m_Markup.flags &= ~MSGF_WAIT;
    m_Markup.pos = 0;
    m_Markup.pen = m_Markup.lineTop = m_Markup.charsInLine = m_Markup.lineIndex = 0;
    m_Markup.charCount = 0;
    m_dwInput = 0;
    return true;
}

void CMessageWindow::ReleaseSurface() {
    CWindow::ReleaseSurface();
    if (m_pFace) WindowRenderer().ReleaseFaceTexture(m_pFace);
    m_pFace = nullptr;
    // With -1 here DrawWindow sees a face it has not loaded and fetches it again.
    m_nLoadedFace = -1;
}

void CMessageWindow::CreateTextSurface() {
    SNameRow row(*this);
    CWindow::CreateTextSurface();
}

void CMessageWindow::BlitContents(float x, float y) {
    SNameRow row(*this);
    CWindow::BlitContents(x, y);
}

// Locks the text surface and describes its pixels. When the lock fails, bits stays null and
// callers must test it before drawing. The pitch is read after the lock, which sets it.
STextBits CMessageWindow::Bits() {
    STextBits b;
    WORD* p = LockSurface();
    if (!p) return b;
    b.bits = p;
    b.pitch = m_nLockPitch;
    b.width = m_pTextSurface->width;
    b.height = m_pTextSurface->height;
    return b;
}

// Three holders keep the size: the printer draws with it, the markup state measures with it, and
// the base window takes its own copy. Setting one alone would make measured and drawn text
// disagree.
void CMessageWindow::SetFontSize(int index) {
    m_Printer.SetFontSize(index);
    m_Markup.fontSize = index;
    CWindow::SetFontSize(index);
}

void CMessageWindow::SetSpeakerName(const char* name) {
    const size_t n = CopySjisText(m_szName, sizeof m_szName, name);
    // The stored length is one more than the bytes copied, so 0 can mean no name: a 6-byte name
    // gives 7. DrawBalloonFrame takes the one off again.
    m_Markup.nameLen = n ? (int)n + 1 : 0;
}

// Wipes the whole surface, text included, and puts the name in the row at the top. It therefore
// also serves as the page clear. g_Font is shared, so its size and weight are put back afterwards.
void CMessageWindow::DrawName() {
    STextBits b = Bits();
    if (!b.bits) return;
    std::fill(m_pTextSurface->bits.begin(), m_pTextSurface->bits.end(), WORD(0));
    if (!m_szName[0]) return;
    const int size = g_Font.GetSize(), weight = g_Font.GetWeight();
    g_Font.SetSize(m_nFontSize);
    g_Font.SetWeight(FONT_WEIGHT_NORMAL);
    g_Font.DrawString(m_szName, b, 0, 0, 1);
    g_Font.SetSize(size);
    g_Font.SetWeight(weight);
}

const char* CMessageWindow::ItemName(int id) {
    return GetItemName(id);
}

int CMessageWindow::ItemIcon(int id) {
    return GetItemIconNo(id);
}

void CMessageWindow::DrawIcon(int x, int y, int icon) {
    DrawIconWork(Bits(), x, y, icon);
}

void CMessageWindow::OnTextEnd(bool close) {
    m_fFadeSpeed = 2.4f;
    if (close) Close();
}

void CMessageWindow::OnAutoWait(int ms) {
    // A negative time is raised to 0, because the cast to DWORD would turn -1 into a wait of
    // weeks. PrintStep polls the same interval.
    g_FrameTimer.SetInterval(MESSAGE_TIMER, (DWORD)std::max(ms, 0));
    SuppressMouseDecide();
}

void CMessageWindow::SetPosition(float x, float y) {
    // Fractions are cut off, then KeepOnScreen may move the window, so m_fX and m_fY can differ
    // from the arguments.
    m_fX = (float)(int)x;
    m_fY = (float)(int)y;
    KeepOnScreen();
}

// These values apply where PrintMessage gets -1. Centring is asked for with MESSAGE_DEFAULT, which
// is 65535; a -1 stored here would not compare equal to it.
void CMessageWindow::SetDefaultPlacement(int x, int y, int width, int rows) {
    m_nDefaultX = x;
    m_nDefaultY = y;
    m_nDefaultWidth = width;
    m_nDefaultRows = rows;
}

// OpenSpeech step 3 from the name on: the text starts at once.
void CMessageWindow::StartText(DWORD msPerChar) {
    if (m_Printer.GetFont() != &g_Font) m_Printer.SetFont(&g_Font);
    m_Printer.SetFontSize(m_nFontSize);
    // The surface comes first, since DrawName clears it and writes into it.
    CreateTextSurface();
    DrawName();
    m_bReading = 1;
    m_Markup.pos = 0;
    m_fFadeLevel = 0.0f;
    m_Markup.pen = m_Markup.lineTop = m_Markup.charsInLine = m_Markup.lineIndex = 0;
    m_Markup.charCount = 0;
    m_nBlinkPhase = 0;
    m_Markup.msPerChar = (int)msPerChar;
    // Starting one step in the past makes the first character due at once: at 20 ms the first
    // PrintStep already sees 20 ms elapsed.
    m_dwTimeBase = g_FrameTimer.m_dwNow - msPerChar;
    m_fFadeSpeed = 2.0f;
}

// Opens a balloon for the speaker and returns the position behind the text used, so the caller can
// go on from there; null text gives null. With an empty name the speaker's own name is used.
const char* CMessageWindow::OpenSpeech(SActorRecord* speaker, const char* name, const char* text,
                                       int msPerChar, bool follow) {
    const float oldX = m_fX, oldY = m_fY;
    if (msPerChar < 0) msPerChar = 0;
    m_Markup.textHeight = m_Markup.textWidth = 1;
    m_szText[0] = 0;
    m_Markup.flags = MSGF_SOUND | MSGF_AUTOCLOSE;
    // Zero means neither open nor closed, which is the state in which UpdateFade fades the window
    // in.
    m_wFlags = 0;
    m_Printer.ResetMode();
    SetFontSize(2);
    m_pSpeaker = speaker;
    m_Markup.face = -1;
    if (name && name[0])
        SetSpeakerName(name);
    else
        SetSpeakerName(speaker ? speaker->szName : ""); // no speaker and no name: no name
    if (!(m_Markup.nameLen)) m_Markup.flags &= ~MSGF_NAME;
    const size_t srcSize = text ? std::strlen(text) + 1 : 0;
    const size_t used = MarkupLayout(m_Markup, text, srcSize, true, this);
    m_nTextWidth = std::clamp(m_Markup.textWidth, 0, MAX_TEXT_SURFACE_SIDE);
    m_nTextHeight = std::clamp(m_Markup.textHeight, 0, MAX_TEXT_SURFACE_SIDE);
    m_nWidthChars = m_Markup.widthChars;
    m_nRows = m_Markup.rows;
    m_nHeight = m_nTextHeight + 48;
    m_nWidth = m_nTextWidth + ((m_Markup.flags & MSGF_NAME) ? 49 : 32);
    // Placement centres the balloon and picks its side from m_nWidth and m_nHeight, so both must
    // be set by now.
    UpdatePlacement(0);
    AddWindow(this, 1, 0);
    m_wFlags |= CWND_ANIMATE;
    StartText((DWORD)msPerChar);
    if (follow) {
        // UpdateFade then keeps the colour fully opaque while the fade fraction still grows.
        m_Markup.flags |= MSGF_OPAQUE;
        if (m_Markup.face == -1) {
            m_afAnimOrigin[0] = m_afAnimOrigin[2] = oldX;
            m_afAnimOrigin[1] = m_afAnimOrigin[3] = oldY;
        }
    }
    SuppressMouseDecide();
    // The press that brought up this text would otherwise be collected by PrintStep and hurry it.
    g_dwButtonTrig = 0;
    return text ? text + used : nullptr;
}

// Shows text in a box whose width and rows are minimums that the layout may exceed. x and y count
// when the text surface has to be built; a box that keeps its size also keeps its place and skips
// the fade-in. Returns the position behind the text used, or null for null text.
const char* CMessageWindow::PrintMessage(float x, float y, int width, int rows, const char* text,
                                         int msPerChar) {
    if (msPerChar < 0) msPerChar = 0;
    if (width == -1) width = m_nDefaultWidth == MESSAGE_DEFAULT ? 0 : m_nDefaultWidth;
    if (rows == -1) rows = m_nDefaultRows == MESSAGE_DEFAULT ? 0 : m_nDefaultRows;
    m_Printer.ResetMode();
    SetFontSize(2);
    m_Markup.textHeight = m_nLineHeight * m_nRows;
    // The width is in half-width characters, each half a pixel size wide: 56 characters at a pixel
    // size of 16 give 448.
    m_Markup.textWidth = width * m_nPixelSize / 2;
    m_Markup.rows = m_nRows;
    m_Markup.widthChars = width;
    m_szText[0] = 0;
    m_Markup.flags = MSGF_SOUND;
    m_Markup.face = -1;
    size_t used = 0;
    if (text) used = MarkupLayout(m_Markup, text, std::strlen(text) + 1, true, this);
    // The layout may have stored smaller values than the caller asked for, so the larger of the
    // two wins.
    m_Markup.widthChars = std::max(m_Markup.widthChars, width);
    m_Markup.rows = std::max(m_Markup.rows, rows);
    m_Markup.textHeight = std::max(m_Markup.textHeight, m_nLineHeight * m_Markup.rows);
    const int oldW = m_nWidth, oldH = m_nHeight;
    m_nTextWidth = std::clamp(m_Markup.textWidth, 0, MAX_TEXT_SURFACE_SIDE);
    m_nTextHeight = std::clamp(m_Markup.textHeight, 0, MAX_TEXT_SURFACE_SIDE);
    m_nWidthChars = m_Markup.widthChars;
    m_nRows = m_Markup.rows;
    m_nHeight = m_nTextHeight + 64;
    m_nWidth = m_nTextWidth + ((m_Markup.flags & MSGF_NAME) ? 65 : 48);
    if (oldW != m_nWidth || oldH != m_nHeight) {
        // The layout has already set flags for this text, such as the name bit that widened the
        // box, so they are saved around the release.
        const WORD keep = m_Markup.flags;
        Release(); // the surfaces are rebuilt at the new size
        m_Markup.flags = keep;
    }
    if (m_pTextSurface) {
        m_wFlags = CWND_OPEN;
        m_fFadeFraction = 1.0f;
        m_dwColor = WINDOW_WHITE;
    } else {
        m_wFlags = 0;
        AddWindow(this, 1, 0);
        // Example for centring: a 448-pixel text without a name makes the box 496 wide, so x is
        // (640 - 496) / 2 = 72.
        if (x == -1.0f)
            x = m_nDefaultX == MESSAGE_DEFAULT ? (float)((640 - m_nWidth) / 2) : (float)m_nDefaultX;
        if (y == -1.0f)
            y = m_nDefaultY == MESSAGE_DEFAULT ? (float)((480 - m_nHeight) / 2 - 16)
                                               : (float)m_nDefaultY;
        SetPosition(x, y);
        CreateTextSurface();
        m_fFadeLevel = 0.0f;
    }
    // Without text the box still appears and fades in from nothing; its buffer was emptied above,
    // so there is just a terminator to print.
    if (!text) {
        m_wFlags = 0;
        m_fFadeLevel = 0.0f;
    }
    m_wFlags |= CWND_DIRTY | CWND_ANIMATE;
    // Both y origins are the box's middle, so the animation starts from a horizontal line across
    // it.
    m_afAnimOrigin[0] = m_fX;
    m_afAnimOrigin[1] = m_afAnimOrigin[3] = m_fY + m_nHeight / 2;
    m_afAnimOrigin[2] = m_fX + m_nWidth - 16;
    StartText((DWORD)msPerChar);
    SuppressMouseDecide();
    g_dwButtonTrig = 0;
    return text ? text + used : nullptr;
}

// Advances the typing by the time passed since the last step. Input is gathered over the frames
// between steps, so a press that falls between two characters is not lost, and is dropped once a
// step has used it.
void CMessageWindow::PrintStep() {
    if (!m_bReading || (m_Markup.flags & MSGF_DONE)) return;
    // A reference, because MarkupPrint changes the flags during the loop below and the tests must
    // see the new values.
    WORD& mf = m_Markup.flags;
    if ((m_wFlags & CWND_OPEN) && !(mf & MSGF_NOSKIP) && IsCancelPressed())
        m_dwInput |= MESSAGE_HURRY_KEYS;
    m_dwInput |= g_dwButtonTrig;
    const DWORD now = g_FrameTimer.m_dwNow;
    if (mf & MSGF_WAIT) {
        // While the page waits, presses belong to this window and are hidden from code that runs
        // later in the frame.
        g_dwButtonTrig = 0;
        // A held page is not ended here by a key or by time.
        if (mf & MSGF_HOLD) return;
        // A timed page ends by time alone; keys pressed meanwhile are discarded below.
        if (mf & MSGF_TIMER) {
            if (!g_FrameTimer.IsIntervalOver(MESSAGE_TIMER)) return;
            mf &= ~(MSGF_WAIT | MSGF_AUTO | MSGF_TIMER);
        } else {
            if (!(m_dwInput & MESSAGE_KEYS)) return;
            mf &= ~(MSGF_WAIT | MSGF_TIMER);
            SoundEffectPlay(0, 1, 0, 0, 0);
        }
        mf |= MSGF_PLAYSOUND;
        SuppressMouseDecide();
        // With a typing speed set, elapsed is now 0, so the next page starts one step later.
        // MSGF_PLAYSOUND stays set until then.
        m_dwTimeBase = now;
        m_dwInput = 0; // the press that ended the wait does not hurry the next page
    }
    const int ms = m_Markup.msPerChar;
    const DWORD elapsed = now - m_dwTimeBase;
    if (ms > 0 && elapsed < (DWORD)ms) return;
    // A slow frame catches up: 50 ms at 20 ms per character gives 2 steps, the base moves on 40 ms
    // and the other 10 count towards the next frame. Speed 0 allows up to 1000 steps in one frame.
    const DWORD steps = ms > 0 ? elapsed / (DWORD)ms : 1000;
    if (ms > 0) m_dwTimeBase += steps * (DWORD)ms;
    m_wFlags |= CWND_DIRTY;
    const STextBits b = Bits();
    const bool mayHurry = (g_GameState.dwState & 0x8000) != 0;
    // Each print pass clears this bit, so it is read before the loop and gathered after each pass.
    // However many characters appear, one sound is played.
    bool sound = (mf & MSGF_PLAYSOUND) != 0;
    for (DWORD i = 0; i < steps && b.bits; ++i) {
        // Three ways to print: without the game-state bit, input has no effect; with MSGF_SOUND,
        // text goes character by character and input hurries it unless MSGF_NOSKIP is set;
        // otherwise a whole page is printed per pass.
        if (!mayHurry)
            MarkupPrint(m_Markup, m_Printer, b, 0, false, this);
        else if (mf & MSGF_SOUND)
            MarkupPrint(m_Markup, m_Printer, b, (mf & MSGF_NOSKIP) ? 0 : m_dwInput, false, this);
        else
            MarkupPrint(m_Markup, m_Printer, b, m_dwInput, true, this);
        sound = sound || (mf & MSGF_PLAYSOUND);
        // Another pass would clear the wait or end bit before it could be acted on.
        if (mf & (MSGF_WAIT | MSGF_DONE)) break;
    }
    UnlockSurface();
    if (sound) SoundEffectPlay(5, 1, 0, 0, 0);
    m_dwInput = 0;
}

// Moves the window from opening through open and closing to closed. The level changes by elapsed
// time times speed: at speed 2.0 a frame of 16 adds 32, so 255 is reached in the eighth frame.
void CMessageWindow::UpdateFade() {
    const float t = (float)g_FrameTimer.m_dwLastElapsed;
    if (m_wFlags & CWND_OPEN) {
        if (m_wFlags & CWND_CLOSING) {
            m_fFadeLevel -= t * m_fFadeSpeed;
            if (m_fFadeLevel <= 0.0f) {
                m_Markup.flags &= ~MSGF_NAME;
                // This assignment drops the other window bits too; Tick then takes the window off
                // the list.
                m_wFlags = CWND_CLOSED;
                m_fFadeLevel = 0.0f;
                m_szName[0] = 0;
                m_Markup.nameLen = 0;
                m_Markup.face = -1;
            }
            // The level becomes the alpha byte over white. It was held at 0 or more above, so the
            // cast cannot go negative.
            m_dwColor = ((DWORD)(int)m_fFadeLevel << 24) | 0xFFFFFF;
        }
    } else if (!(m_wFlags & CWND_CLOSED)) {
        m_fFadeLevel += t * m_fFadeSpeed;
        if (m_fFadeLevel >= 255.0f) {
            m_fFadeLevel = 255.0f;
            m_wFlags |= CWND_OPEN;
        }
        m_dwColor = ((DWORD)(int)m_fFadeLevel << 24) | 0xFFFFFF;
        m_fFadeFraction = m_fFadeLevel / 256.0f;
        if (m_Markup.flags & MSGF_OPAQUE) m_dwColor = WINDOW_WHITE;
    }
    UpdateBlinkPhase();
}

// Printing comes before drawing, so characters typed in this frame are shown in it.
void CMessageWindow::Tick() {
    PrintStep();
    DrawWindow();
    if (m_wFlags & CWND_CLOSED) RemoveWindow(this);
}

void CMessageWindow::DrawWindow() {
    if (m_wFlags & CWND_CLOSED) {
        m_bReading = 0;
        RemoveWindow(this);
        return;
    }
    if (!m_wFlags) return;
    const bool face = m_Markup.face != -1;
    // The frame is drawn 96 pixels wider to hold the face, and moved left by half of that to stay
    // centred.
    if (face) {
        m_nWidthChars += 12;
        m_nTextWidth += 96;
        m_nWidth += 96;
        m_fX -= 48;
    }
    // Balloons are placed anew each frame to follow the speaker. This must come after the
    // widening, which it measures, and before the face and text are drawn, since it chooses the
    // side of the face.
    if (m_Markup.flags & MSGF_AUTOCLOSE) UpdatePlacement(0);
    DrawFrame();
    if (face) {
        if (m_Markup.face != m_nLoadedFace) LoadFace();
        DrawFace();
    }
    // Worked out while the window is still widened: a face on the left pushes the text 96 pixels
    // further, from 24 to 120.
    const float bx = m_fX + ((face && !(m_Markup.flags & MSGF_FACERIGHT)) ? 120 : 24);
    const float by = m_fY + 14;
    if (face) { // the text surface keeps its own size
        m_nWidthChars -= 12;
        m_nTextWidth -= 96;
        m_nWidth -= 96;
        m_fX += 48;
    }
    BlitContents(bx, by);
    if (m_Markup.flags & MSGF_WAIT) DrawWaitArrow();
}

void CMessageWindow::DrawWaitArrow() {
    if (m_wFlags & (CWND_NOCURSOR | CWND_INACTIVE)) return;
    // The face's 96 pixels have been taken off the width by now, so they are added back here: 96 +
    // 8 = 104.
    const int w = m_nWidth + (m_Markup.face != -1 ? 104 : 8);
    DrawWaitMarker(m_fX + w / 2 - 8, m_fY + m_nHeight - 16);
}

void CMessageWindow::LoadFace() {
    if (!m_pFace) m_pFace = WindowRenderer().CreateFaceTexture();
    // m_nLoadedFace stays unchanged on this path, so DrawWindow tries again next frame.
    if (!m_pFace) return; // no face texture: the face is left out
    WindowRenderer().LoadFace(m_pFace, m_Markup.face);
    m_nLoadedFace = m_Markup.face;
}

void CMessageWindow::DrawFace() {
    if (!m_pFace) return;
    const bool right = (m_Markup.flags & MSGF_FACERIGHT) != 0;
    // The right-hand position counts from the widened width, so this has to run before DrawWindow
    // restores it.
    const float x = right ? m_fX + m_nWidth - 112 : m_fX + 16;
    const float y = m_fY + m_nTextHeight - 92;
    // The middle 96 columns of the 128-pixel texture are used. On the left side the two are
    // swapped, which mirrors the face.
    const float u0 = 16.0f / 128, u1 = 112.0f / 128;
    AnimatedQuad(WTEX_FACE, 0, m_pFace, x, y, x + 96, y + 128, right ? u0 : u1, 0, right ? u1 : u0,
                 1.0f, m_dwColor, (m_wFlags & CWND_ANIMATE) ? m_fFadeFraction : 1.0f);
}

void CMessageWindow::DrawFrame() {
    DrawBalloonFrame();
}

// Builds the balloon from three bands of five columns: left edge, filler, tail, filler, right
// edge. The two fillers share the width the tail leaves over, and e is the width of the first.
void CMessageWindow::DrawBalloonFrame() {
    const float x = m_fX, y = m_fY;
    const int f = m_nTextWidth;
    const WORD mf = m_Markup.flags;
    const bool flip = (mf & MSGF_TAILFLIP) != 0;
    int e;
    if (mf & MSGF_AUTOCLOSE) {
        e = flip ? (int)m_fTailX - (int)x - 24 - 48 : (int)m_fTailX - (int)x - 24 + 16;
        // At most f - 48, where the second filler shrinks to nothing. With f = 200, x = 100 and a
        // tail x of 200, a flipped tail gets e = 28 and an unflipped one 92. The inner max keeps
        // the bounds in order for text narrower than 48.
        e = std::clamp(e, 0, std::max(0, f - 48));
    } else {
        e = std::max(0, (f - 16) / 2 - 16);
    }
    const float fa = (m_wFlags & CWND_ANIMATE) ? m_fFadeFraction : 1.0f;
    const float top = (mf & MSGF_NAME) ? y - 17 : y;
    const float xs[6] = {x, x + 32, x + 32 + e, x + 64 + e, x + f + 16, x + f + 48};
    const float us[5][2] = {{0, 32}, {32, 48}, {48, 80}, {112, 128}, {128, 160}};
    const float bottom = y + 16 + m_nTextHeight;
    const float ys[4] = {top, top + 48, bottom, bottom + 48};
    const float vs[3][2] = {{0, 48}, {48, 80}, {80, 128}};
    for (int band = 0; band < 3; ++band) {
        const bool tail = (band == 0 && m_wTailKind == 1) || (band == 2 && m_wTailKind == 2);
        for (int c = 0; c < 5; ++c) {
            float u0 = us[c][0], u1 = us[c][1];
            // In a band without the tail this column takes the plain filler, so the edge runs
            // through.
            if (c == 2) {
                if (!tail) {
                    u0 = 32;
                    u1 = 48;
                } else if (flip) {
                    u0 = 80;
                    u1 = 112;
                }
            }
            // For a text lower than about 32 pixels the bottom band would begin above the end of
            // the top one; the max makes the middle band empty instead of upside down.
            AnimatedQuad(WTEX_SKIN, WINDOW_SKIN_BALLOON, nullptr, xs[c], ys[band], xs[c + 1],
                         std::max(ys[band], ys[band + 1]), u0 * TEX, vs[band][0] * TEX, u1 * TEX,
                         vs[band][1] * TEX, m_dwColor, fa);
        }
    }
    if (mf & MSGF_NAME) { // the name tab over the top left
        // The tab allows 8 pixels per name byte: a 6-byte name gives 48.
        const float nw = (float)std::max(0, m_Markup.nameLen - 1) * 8;
        const float tx[4] = {x, x + 32, x + 32 + nw, x + 64 + nw};
        const float tu[4] = {0, 32, 64, 96};
        for (int c = 0; c < 3; ++c)
            AnimatedQuad(WTEX_SKIN, WINDOW_SKIN_BALLOON, nullptr, tx[c], top, tx[c + 1], top + 48,
                         tu[c] * TEX, 128 * TEX, tu[c + 1] * TEX, 176 * TEX, m_dwColor, fa);
    }
}

// Picks a side of the speaker, then sets the position, tail and face side from it. Without a
// speaker the window stays where it is.
void CMessageWindow::UpdatePlacement(int) {
    if (!m_pSpeaker) return;
    const float* pos = m_pSpeaker->vPos;
    auto project = [](const float p[3], float out[2]) {
        if (!WindowRenderer().Project(p, out)) {
            out[0] = 320.0f; // nothing to project with: the middle of the screen
            out[1] = 240.0f;
        }
    };
    const float head[3] = {pos[0], pos[1] + 2.2f, pos[2]};
    // A placement set by the text is used as it is; 0 chooses one from where the speaker stands on
    // screen.
    int code = m_Markup.placement;
    if (code == 0) {
        float F[2], H[2];
        project(pos, F);
        project(head, H);
        int c;
        if (F[0] < 32)
            c = 7;
        else if (F[0] > 608)
            c = 8;
        else if (F[0] < 304)
            c = 1;
        else if (F[0] <= 336)
            c = 3;
        else
            c = 2;
        // Turns the horizontal zone into a pair of codes: 1 gives 1 or 3, 2 gives 2 or 4, and the
        // middle zone 3 gives 5 or 6. The 3 in c is thus not the final code 3.
        const int above = c == 3 ? 5 : c, below = c == 3 ? 6 : c + 2;
        // The first test that holds decides. For a height of 108, feet at 240 and head at 140
        // choose above, since 140 is more than 76; feet at 300 and head at 200 pass through to
        // below.
        if (H[1] > 480)
            code = below;
        else if (H[1] < 32)
            code = above;
        else if (F[1] < 248 && H[1] > m_nHeight - 32)
            code = above;
        else if (F[1] > 496 - m_nHeight)
            code = above;
        else
            code = below;
    }
    const bool up = code == 1 || code == 2 || code == 5;
    float S[2];
    project(up ? head : pos, S);
    float x = S[0] - m_nWidth / 2;
    const float y = up ? S[1] - m_nTextHeight - 48 : S[1] + 20;
    WORD& mf = m_Markup.flags;
    switch (code) {
    case 1:
    case 3:
        // Together with the centring this gives S[0] - m_nWidth + 32: for a speaker at 300 and a
        // width of 232, x is 100. Codes 2 and 4 give S[0] - 32, which is 268.
        x -= m_nWidth / 2 - 32;
        mf = WORD((mf | MSGF_TAILFLIP) & ~MSGF_FACERIGHT);
        break;
    case 2:
    case 4:
        x += m_nWidth / 2 - 32;
        mf = WORD((mf & ~MSGF_TAILFLIP) | MSGF_FACERIGHT);
        break;
    case 5:
    case 6:
        mf = WORD((mf | MSGF_TAILFLIP) & ~MSGF_FACERIGHT);
        break;
    case 7:
    case 9:
        mf &= ~(MSGF_TAILFLIP | MSGF_FACERIGHT);
        break;
    default:
        mf |= MSGF_TAILFLIP | MSGF_FACERIGHT;
        break;
    }
    SetPosition(x, y);
    // Taken from the speaker and not from the window, which KeepOnScreen may have moved, so the
    // tail still points at the speaker.
    m_fTailX = S[0] - 8;
    const bool head2 = code == 1 || code == 2 || code == 5 || code == 9 || code == 10;
    m_wTailKind = head2 ? 2 : 1;
    // Both corners of the origin lie at the speaker, so the balloon opens out from there.
    m_afAnimOrigin[0] = m_afAnimOrigin[2] = S[0];
    m_afAnimOrigin[1] = m_afAnimOrigin[3] = head2 ? S[1] + 48 : S[1];
    m_nUserA = code; // the code chosen last (for the tests and the debug display)
}

// Chooses a balloon from the pool: the one this speaker already has open, else the first that is
// not open, else the last one, taken over from its text. Returns what OpenSpeech returns.
const char* OpenSpeechWindow(SActorRecord* speaker, const char* name, const char* text) {
    StartScreenshotClock("speech"); // headless runs can shoot the first balloon
    // KT4_TRACE_SPEECH: each balloon opened goes to the debug log, numbered (scripted runs
    // wait for them).
    static const bool trace = std::getenv("KT4_TRACE_SPEECH") != nullptr;
    static int s_nOpened = 0;
    if (trace) DebugLogPrintf("Speech: balloon %d opens\n", ++s_nOpened);
    if (speaker)
        for (CMessageWindow& w : g_MessageWindowPool)
            if (IsWindowOpen(&w) && w.m_pSpeaker == speaker) {
                // OpenSpeech adds the window again, so it is taken off the list first.
                RemoveWindow(&w);
                return w.OpenSpeech(speaker, name, text, 20, false);
            }
    for (CMessageWindow& w : g_MessageWindowPool)
        if (!IsWindowOpen(&w)) return w.OpenSpeech(speaker, name, text, 20, false);
    DebugTrace("not find free message window\n");
    CMessageWindow& last = g_MessageWindowPool[MESSAGE_POOL_SIZE - 1];
    RemoveWindow(&last);
    // Speed 0 prints the page without the typing delay.
    return last.OpenSpeech(speaker, name, text, 0, false);
}

void ClearMessageWindowFades() {
    g_MessageWindow.SetMessageFlags(MSGF_CLEARED);
    // A window that is closing ends at its next update, and one still opening starts its fade
    // over; a fully open one keeps its colour.
    g_MessageWindow.m_fFadeLevel = 0.0f;
    for (CMessageWindow& w : g_MessageWindowPool) {
        w.SetMessageFlags(MSGF_CLEARED);
        w.m_fFadeLevel = 0.0f;
    }
}

// Takes the windows off at once, without the closing fade of UpdateFade.
void CloseMessageWindows() {
    RemoveWindow(&g_MessageWindow);
    for (CMessageWindow& w : g_MessageWindowPool)
        RemoveWindow(&w);
    CloseSystemMessage();
}
