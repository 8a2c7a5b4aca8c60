// Message windows: marked-up text typed out in speech balloons beside the speaker, with name,
// face and wait marker, and plain message boxes. The scenario shows a character's line through
// OpenSpeechWindow (a pool of 16 balloons assigned by speaker); battle, shops and the system
// message box use PrintMessage on windows of their own.
#pragma once
#include "core/game_state.h"
#include "ui/message_markup.h"
#include "ui/text_printer.h"
#include "ui/window.h"

constexpr int MESSAGE_POOL_SIZE = 16;
constexpr int MESSAGE_NAME_BYTES = 56;      // 55 bytes and the terminator
constexpr int MESSAGE_TIMER = 5;            // frame-timer interval of the auto-advance
constexpr DWORD MESSAGE_KEYS = 0x0C0001F0;  // presses that end a page wait
constexpr DWORD MESSAGE_HURRY_KEYS = 0x1F0; // added by a cancel press while typing
constexpr WORD MESSAGE_DEFAULT = 0xFFFF;    // default x or y: centred; width or rows: 0

class CMessageWindow : public CWindow, public CMarkupHost {
  public:
    CMessageWindow();
    ~CMessageWindow() override;

    void Tick() override;                    // 1
    void Update() override { UpdateFade(); } // 2
    bool CreateSurface() override;           // 5
    void ReleaseSurface() override;          // 6
    void BlitContents(float x, float y) override;
    void DrawFrame() override;                // 14
    void CreateTextSurface() override;        // 20
    virtual void UpdatePlacement(int unused); // 23

    const char* OpenSpeech(SActorRecord* speaker, const char* name, const char* text, int msPerChar,
                           bool follow);
    const char* PrintMessage(float x, float y, int width, int rows, const char* text,
                             int msPerChar);
    void PrintStep();
    void DrawWindow();
    void UpdateFade();
    void SetSpeakerName(const char* name);
    WORD GetMessageFlags() const { return m_Markup.flags; }
    void SetMessageFlags(WORD bits) { m_Markup.flags |= bits; }
    void ResetPrinterMode() { m_Printer.ResetMode(); }
    void SetFontSize(int index) override; // the markup host's
    void DrawName();
    void DrawWaitArrow();
    void LoadFace();
    void DrawFace();
    void DrawBalloonFrame();
    void SetPosition(float x, float y);
    void SetDefaultPlacement(int x, int y, int width, int rows);
    void Reset();
    bool IsReading() const { return m_bReading != 0; }

    // Markup hooks: item names and icons from the item tables.
    const char* ItemName(int id) override;
    int ItemIcon(int id) override;
    void RequestFace(int face) override { m_Markup.face = face; }
    void DrawIcon(int x, int y, int icon) override;
    void ClearPage() override { DrawName(); }
    void ClearInput() override { m_dwInput = 0; }
    void OnTextEnd(bool close) override;
    void OnAutoWait(int ms) override;

    CTextPrinter m_Printer;
    BYTE m_bReading = 0; // a text is being shown (the read position is m_Markup.pos)
    float m_fTailX = 0.0f;
    SActorRecord* m_pSpeaker = nullptr;
    WORD m_wTailKind = 0; // 0 none, 1 up to the feet, 2 down to the head
    DWORD m_dwInput = 0;
    DWORD m_dwTimeBase = 0;
    char m_szText[MESSAGE_TEXT_SIZE];
    char m_szName[MESSAGE_NAME_BYTES];
    void* m_pFace = nullptr;
    int m_nLoadedFace = -1;
    int m_nDefaultX = 72, m_nDefaultY = 320, m_nDefaultWidth = 56, m_nDefaultRows = 3;
    SMarkupState m_Markup; // flags, placement, face, speed, pen and line of the text

  protected: // the book window prints pages of its own
    STextBits Bits();
    void StartText(DWORD msPerChar);
};

extern CMessageWindow g_MessageWindowPool[MESSAGE_POOL_SIZE];
extern CMessageWindow g_MessageWindow;

const char* OpenSpeechWindow(SActorRecord* speaker, const char* name, const char* text);
void ClearMessageWindowFades();
void CloseMessageWindows();
