// The system message box: one global message window for the notices, errors and confirmations
// of the menus and town services, shown modally (SystemMessageBox blocks until a decide or
// cancel press) or without blocking (SystemMessagePrintf, polled with UpdateSystemMessage),
// with up to four picture icons drawn over its frame.
#pragma once
#include "ui/message_window.h"
#include <cstddef>
#include <cstdint>

struct IDirect3DTexture8;

constexpr int SYSTEM_MESSAGE_ICONS = 4;
constexpr int SYSTEM_MESSAGE_TEXT_SIZE = 256; // the formatted text, terminator included
constexpr int SYSTEM_MESSAGE_COLOR = 5;       // printer colour of the box's text
constexpr int SYSTEM_MESSAGE_MS_PER_CHAR = 5; // typing speed of the modal box

// A picture over the frame: its rectangle relative to the window's top-left corner (virtual
// pixels), its texels, and the variable that holds its texture (read at every draw).
struct SSystemMessageIcon {
    uint8_t used;
    int16_t left, top, right, bottom;
    float u0, v0, u1, v1;
    IDirect3DTexture8** texture;
};

class CSystemMessageWindow : public CMessageWindow {
  public:
    CSystemMessageWindow() { ClearIcons(); }
    ~CSystemMessageWindow() override = default;

    int Release() override;    // 0: icons cleared, then the window release
    void DrawFrame() override; // 14: message frame, icons, wait marker

    void ClearIcons();
    // Fills the first free entry; false when all four are taken (the icon is dropped).
    bool AddIcon(IDirect3DTexture8** texture, int16_t left, int16_t top, int16_t right,
                 int16_t bottom, float u0, float v0, float u1, float v1);
    // A new text: spacing 1, no icons, colour 5; laid out and entered into the window table.
    void Prepare(const char* text, int msPerChar);
    // Position without clamping; -1 centres that axis on the 640 x 480 screen.
    void Place(int x, int y);

    SSystemMessageIcon m_aIcon[SYSTEM_MESSAGE_ICONS];
};

extern CSystemMessageWindow g_SystemMessage;

// Modal: shows the marked-up text at (x, y) (-1 centres) and returns at the first decide or
// cancel press, while the box fades out. Each pass draws the menu screen with background, or
// with g_SystemWindow when it is null. WM_QUIT unwinds through THROW_ABORT_PROGRAM.
void SystemMessageBox(const char* text, CWindow* background, int x, int y);
// Non-blocking: formats into 256 bytes, shows the text centred and typed at once, the pointer
// gliding to the box. Data text belongs in an argument ("%s"), never in the format.
void SystemMessagePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// While the box is open: false, or true after closing it on a decide or cancel press of this
// frame. True when it is not open.
bool UpdateSystemMessage();
bool IsSystemMessageOpen();
void CloseSystemMessage();
void AddSystemMessageIcon(IDirect3DTexture8** texture, int16_t left, int16_t top, int16_t right,
                          int16_t bottom, float u0, float v0, float u1, float v1);

// Formats into the box's 256 bytes. A text that does not fit is cut before the message element
// that would be split (a double-byte character, a control byte with its parameters, a '#'
// command). Returns the bytes kept.
size_t FormatSystemMessageText(char (&out)[SYSTEM_MESSAGE_TEXT_SIZE], const char* format, ...)
    __attribute__((format(printf, 2, 3)));
