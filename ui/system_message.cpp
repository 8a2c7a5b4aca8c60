/*
 * Shows short notices in one global message box. Text is formatted into a fixed buffer, printed by
 * Prepare, positioned by Place and then opened. SystemMessageBox runs its own loop until a button
 * is pressed, while SystemMessagePrintf returns at once and leaves the caller to poll
 * UpdateSystemMessage each frame. Since there is a single box, a new message replaces the old one
 * together with its icons.
 */
#include "ui/system_message.h"
#include "ui/menu_loop.h"
#include "ui/message_markup.h"
#include "ui/shared_windows.h"
#include "ui/window_surface.h"
#include "core/common.h"
#include "core/frame_timer.h"
#include "core/input.h"
#include "core/system.h"
#include "platform/win32.h"
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

CSystemMessageWindow g_SystemMessage;

namespace {

// The one byte formatted beyond the box's room shows whether the element ending at the cut is
// whole; elements are read as the message copy reads them.
size_t FormatBoxText(char (&out)[SYSTEM_MESSAGE_TEXT_SIZE], const char* format, va_list ap) {
    // Ends the text first, so a null format or a formatting error gives an empty string.
    out[0] = 0;
    if (!format) return 0;
    char work[SYSTEM_MESSAGE_TEXT_SIZE + 1];
    // Returns the length the whole text would have had, which is how a cut is noticed.
    const int n = std::vsnprintf(work, sizeof work, format, ap);
    if (n < 0) return 0;
    const size_t room = SYSTEM_MESSAGE_TEXT_SIZE - 1;
    if ((size_t)n <= room) {
        std::memcpy(out, work, (size_t)n + 1);
        return (size_t)n;
    }
    SMarkupSource s{reinterpret_cast<const BYTE*>(work), std::min((size_t)n, room + 1)};
    size_t pos = 0;
    for (;;) {
        const SMarkupElement e = ReadMarkupElement(s, pos);
        // Stops before an element that would end beyond the room. If the room were 10, a two-byte
        // character at 9 would end at 11, so the text is cut at 9 and no half character remains.
        if (e.kind == MKUP_END || pos + (size_t)e.size > room) break;
        if (e.kind == MKUP_COMMAND && e.code == 'X' && e.n >= 0 && e.n < 256 &&
            s.At(pos + e.size) > 0) { // "#nX": the next byte is read as n
            s.subAt = pos + e.size;
            s.sub = BYTE(e.n);
        }
        pos += (size_t)e.size;
    }
    std::memcpy(out, work, pos);
    out[pos] = 0;
    DebugTrace("SystemMessagePrintf : text cut (%d bytes, %d kept)\n", n, (int)pos);
    return pos;
}

} // namespace

// Gives the number of bytes kept, without the terminator, after any cut.
size_t FormatSystemMessageText(char (&out)[SYSTEM_MESSAGE_TEXT_SIZE], const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    const size_t n = FormatBoxText(out, format, ap);
    va_end(ap);
    return n;
}

// ---- CSystemMessageWindow ----

int CSystemMessageWindow::Release() {
    ClearIcons();
    return CWindow::Release();
}

void CSystemMessageWindow::ClearIcons() {
    for (SSystemMessageIcon& icon : m_aIcon)
        icon = {};
}

// The rectangle is relative to the box corner. The entry keeps the address of the caller's texture
// pointer and reads it at each draw, so that pointer must outlive the icon, and the texture behind
// it may be replaced or set to null meanwhile.
bool CSystemMessageWindow::AddIcon(IDirect3DTexture8** texture, int16_t left, int16_t top,
                                   int16_t right, int16_t bottom, float u0, float v0, float u1,
                                   float v1) {
    for (SSystemMessageIcon& icon : m_aIcon) {
        if (icon.used) continue;
        icon = {1, left, top, right, bottom, u0, v0, u1, v1, texture};
        return true;
    }
    DebugTrace("AddSystemMessageIcon : no free icon entry\n");
    return false;
}

void CSystemMessageWindow::DrawFrame() {
    CMessageWindow::DrawFrame();
    for (const SSystemMessageIcon& icon : m_aIcon) {
        if (!icon.used || !icon.texture || !*icon.texture) continue;
        // Full size from the first frame: the icons do not take part in the open animation.
        AnimatedQuad(WTEX_TEXTURE, 0, *icon.texture, m_fX + icon.left, m_fY + icon.top,
                     m_fX + icon.right, m_fY + icon.bottom, icon.u0, icon.v0, icon.u1, icon.v1,
                     m_dwColor, 1.0f);
    }
    if (!(m_Markup.flags & MSGF_NOMARKER)) DrawWaitMarker(-1.0f, m_fY + m_nHeight - 32);
}

// Comes before Place, which centres by the box's size. It also drops the icons, so they have to be
// added after the message is printed.
void CSystemMessageWindow::Prepare(const char* text, int msPerChar) {
    m_bMessageSpacing = 1;
    m_Markup.spacing = 1;
    ClearIcons();
    m_Printer.SetColor(SYSTEM_MESSAGE_COLOR);
    PrintMessage(0, 0, 0, 1, text, msPerChar);
}

void CSystemMessageWindow::Place(int x, int y) {
    // -1 on an axis means centred on a 640 by 480 screen, so it can't serve as a real coordinate.
    // A box 200 by 100 goes to 220, 190.
    if (x == -1) x = 320 - m_nWidth / 2;
    if (y == -1) y = 240 - m_nHeight / 2;
    m_fX = (float)x;
    m_fY = (float)y;
    // The open animation grows from the box's middle line where the box now stands.
    m_afAnimOrigin[0] = m_fX;
    // Start and end share one height, so for that 200 by 100 box the line runs at y = 240 from x =
    // 220 to 404.
    m_afAnimOrigin[1] = m_afAnimOrigin[3] = m_fY + m_nHeight / 2;
    m_afAnimOrigin[2] = m_fX + m_nWidth - 16;
}

// ---- The box ----

void SystemMessageBox(const char* text, CWindow* background, int x, int y) {
    CSystemMessageWindow& box = g_SystemMessage;
    box.Prepare(text, SYSTEM_MESSAGE_MS_PER_CHAR);
    box.Place(x, y);
    box.Open(false, false);
    // Without a background window the system window is drawn as the screen.
    CWindow* screen = background ? background : &g_SystemWindow;
    for (;;) {
        Sleep(1);
        MessagePump();                     // WM_QUIT leaves through THROW_ABORT_PROGRAM
        if (!ResyncFrameTimer()) continue; // inactive: the timer pauses, nothing else runs
        // The caller's loop stands still meanwhile, so the buttons must be read here or the press
        // that ends the box would never be seen.
        g_dwButtonHold = GetInputButtons(nullptr);
        g_dwButtonTrig = GetRepeatButtons(g_dwButtonHold, g_anRepeatState);
        // Tested without asking whether the text is complete, so a press also closes a box that is
        // still printing.
        if (IsAnyButtonPressed()) {
            box.Close();
            return;
        }
        DrawMenuScreen(screen);
    }
}

void SystemMessagePrintf(const char* format, ...) {
    char text[SYSTEM_MESSAGE_TEXT_SIZE];
    va_list ap;
    va_start(ap, format);
    FormatBoxText(text, format, ap);
    va_end(ap);
    CSystemMessageWindow& box = g_SystemMessage;
    box.Prepare(text, 0);
    box.Place(-1, -1);
    box.Open(true, false);
}

// True means the caller may go on, either because no message is open or because this press closed
// it; false means it is still waiting.
bool UpdateSystemMessage() {
    if (!IsSystemMessageOpen()) return true;
    if (!IsAnyButtonPressed()) return false;
    g_SystemMessage.Close();
    return true;
}

bool IsSystemMessageOpen() {
    const WORD f = g_SystemMessage.m_wFlags;
    // Flags of 0 also count as not open, which covers a box that hasn't been opened yet.
    return f != 0 && !(f & CWND_CLOSED);
}

void CloseSystemMessage() {
    g_SystemMessage.Close();
}

void AddSystemMessageIcon(IDirect3DTexture8** texture, int16_t left, int16_t top, int16_t right,
                          int16_t bottom, float u0, float v0, float u1, float v1) {
    // The result is dropped: an icon that finds no free entry leaves a trace line and isn't shown.
    g_SystemMessage.AddIcon(texture, left, top, right, bottom, u0, v0, u1, v1);
}
