// The casino tables' shared pieces: the screen loop every game runs, the medal helpers, the
// count-up of shown values, the direction decoding of the button groups, the sprite button group,
// the bet window and the digit strings drawn from the glyph strip.
#pragma once
#include "core/common.h"
#include "render/sprite2d.h"
#include "ui/number_window.h"
#include <vector>

constexpr int CASINO_ARCHIVE = 58;
constexpr DWORD CASINO_COLOR_KEY = 0xFFFF0000;
constexpr DWORD CASINO_GREY = 0xFF888888;
constexpr int CASINO_MEDAL_MAX = 999999;
constexpr const char* CASINO_DIGIT_TEXTURE = "m02_0003";
constexpr const char* CASINO_NO_MEDALS =
    "メダルがありません。\n交換所でメダルとミラを交換してください。%c";

// ---- medals

// The medal counter moved by a signed amount, kept within 0 .. 999,999.
void CasinoAddMedals(int amount);
DWORD CasinoMedals();
int ClampMedalValue(long long v); // 0 .. 999,999

// ---- count-up

// One frame of a count-up: moves the remainder into the target by int(step × 0.15), at least 1
// for a positive step; what is left when the remainder is small moves at once. True when the
// frame moved a full step (the caller plays the count sound).
bool CasinoCountUp(int* target, int* remainder, float stepMs);

// ---- direction decoding

// Direction code of the low four pulse bits: 0 left, 2 up, 4 right, 6 down, 8 none.
int CasinoDirectionCode(DWORD pulses);
// -1 previous, +1 next, 0 no move: slot machine and card tables read the codes differently.
int SlotDirectionMove(int code);
int CardDirectionMove(int code);

// ---- drawing

// Texture by member name (name + "._DS" in the casino archive), null when not found.
IDirect3DTexture8* LoadCasinoTexture(const char* name);
void ReleaseCasinoTexture(IDirect3DTexture8** tex);
void SetCasinoTexture(IDirect3DTexture8* tex, int id);

// What the screens draw, as the player sees it: a record per drawn sprite (for read-backs).
struct SCasinoDraw {
    int texture; // the id given to SetCasinoTexture
    float x, y, w, h, angle;
    float u0, v0, u1, v1;
    DWORD colour;
};
struct SCasinoDrawLog {
    bool record = false;
    std::vector<SCasinoDraw> items;
};
extern SCasinoDrawLog g_CasinoDrawLog;
void CasinoDrawSprite(const CSprite2D& s);
// A rectangle of a texture in texels (w × h texels of a side-texel texture) at centre (x, y).
// texW × texH: the texture's size in texels.
void CasinoDrawCell(float x, float y, float w, float h, int u, int v, int uw, int vh, int texW,
                    int texH, DWORD colour, float angle = 0.0f, float scaleX = 1.0f,
                    float scaleY = 1.0f);

// The glyph of a digit-strip character: u and width in texels, -1 for a character without one.
int DigitGlyph(char c, int* width);
// The characters of text in 20-unit slots centred on (x + 20·i, y), alpha opacity × 255; with
// scales, each glyph its own scale growing from its bottom line.
void DrawDigitString(float x, float y, float opacity, const float* scales, const char* text,
                     IDirect3DTexture8* tex);

// ---- button group

constexpr WORD CBTN_SHOWN = 0x1, CBTN_DISABLED = 0x2, CBTN_SELECTABLE = 0x4, CBTN_PARKED = 0x10;
constexpr WORD CGRP_ACTIVE = 0x1, CGRP_HIDDEN = 0x2, CGRP_SLIDE_IN = 0x4, CGRP_SLIDE_OUT = 0x8,
               CGRP_CANCEL = 0x10;
constexpr int CASINO_CHOSEN_NONE = -1, CASINO_CHOSEN_CANCEL = -2;

struct SCasinoButton {
    CSprite2D sprite;
    WORD flags = 0;
    WORD id = 0;
    float timer = 0.0f;
    float pulse = 1.0f;
    BYTE anim = 0; // 0 idle, 1 opening, 2 open, 3 highlighted, 5 closing
    // Texture cell of the button: normal at (u, v), highlighted at (u + hiU, v).
    int u = 0, v = 0, w = 0, h = 0, hiU = 0;
    int restX = 0, restY = 0;
};

class CCasinoButtonGroup {
  public:
    virtual ~CCasinoButtonGroup() = default;
    virtual int MoveByDirection(int code) { return SlotDirectionMove(code); }
    // Whether the buttons slide in from the right (card tables) or stand in place (slot).
    virtual bool Slides() const { return false; }
    // The chosen index once the slide in ends (blackjack: 0, HIT).
    virtual int ChosenAfterSlideIn() const { return CASINO_CHOSEN_NONE; }
    virtual void PlaceSliding(float a, bool in);
    // The button a move of -1 or +1 leads to from cur (wrapping round the group).
    virtual int StepFrom(int cur, int move) const { return (cur + move + m_nCount) % m_nCount; }

    void Setup(int count);
    void Open();
    void Close();
    void Update(float stepMs);
    // True when a decide or cancel took; m_bPicked tells whether it set the chosen index.
    bool Input(DWORD pulses);
    void Draw(IDirect3DTexture8* tex, int texId, int texW, int texH) const;
    void SetCursor(int index, bool warp);
    void Enable(int i, bool on);
    bool Active() const { return (m_wFlags & CGRP_ACTIVE) != 0; }

    float m_fSlide = 0.0f;
    WORD m_wFlags = CGRP_HIDDEN;
    int m_nChosen = CASINO_CHOSEN_NONE;
    bool m_bPicked = false; // the last Input set m_nChosen (a decide on a live button, a cancel)
    int m_nCursor = -1, m_nPrevCursor = -1;
    int m_nCount = 0;
    SCasinoButton m_aButton[8];
    bool m_bHighlightSound = false; // the card tables sound 4 on a new highlight
    POINT m_ptPointer = {-1, -1};   // where the pointer was at the last input step
};

// ---- bet window

class CQuantityWindow : public CNumberInputWindow {
  public:
    CQuantityWindow();
    int Open(int x, int y, int shownDigits, int minimum, int maximum, int defaultValue);
    void Draw() override;
    void DrawFrame() override;
    void DrawContents() override;
    POINT GetCursorPoint() override;
    void DrawCursorBar() override;
    void DrawCursorIcon() override;
    int ItemAtPoint(POINT pt) override;
    int ClickArea(POINT pt) override;
    int ProcessInput(DWORD pulses, int px, int py) override;
    void DrawQuantityArrows();

    int m_nRemembered = 1;
    int m_nValueX = 122, m_nFirstY = 74, m_nOkX = 50, m_nOkY = 164;

  private:
    void ToClient(POINT pt, int* px, int* py) const;
};
extern CQuantityWindow g_QuantityWindow;

// ---- screen loop

struct SCasinoGame {
    const char* name;
    void (*start)();
    bool (*run)(); // false: leave
    void (*update)();
    void (*draw)();
    void (*end)();
    BYTE* loopMode;
};
// The nested loop of a casino game: fade-in 0.3 s, the game's state machine while it returns
// true, fade-out 0.3 s, then its end routine.
void RunCasinoScreen(const SCasinoGame& game);
// The frame of a casino screen: scene, the table, fades, pointer.
void DrawCasinoFrame(void (*drawTable)());
// A "%c" in a casino message is filled with the byte 2. The tables speak through the scenario's
// message window; the roulette has a window of its own.
class CMessageWindow;
void CasinoSay(const char* speaker, const char* text, float x = -1, float y = -1, int width = -1,
               int rows = -1);
void CasinoSay(CMessageWindow& w, const char* speaker, const char* text, float x, float y,
               int width, int rows);
void CasinoCloseMessage();
void CasinoCloseMessage(CMessageWindow& w);
bool CasinoMessageDone(); // the text is shown in full
// Opens a casino list window (items, at x, y).
void CasinoOpenList(class CListWindow& list, int x, int y, int width, char** items, int n);

class CCasinoInfoWindow;
// A card table's windows closed as it ends: its menu, medal and pay windows, the bet window, its
// buttons hidden, and the dealer's message window with the speaker's name cleared.
void CloseCasinoTableWindows(class CListWindow& menu, CCasinoInfoWindow& medals,
                             CCasinoInfoWindow& pay, CCasinoButtonGroup& buttons);

// The medal window and the pay-table window of a table: a plain window whose contents a
// callback draws (dirty every frame, so a changing value shows at once).
class CCasinoInfoWindow : public CWindow {
  public:
    void (*m_pfnContents)(CCasinoInfoWindow* w) = nullptr;
    void OpenAt(int x, int y, int widthChars, int rows);
    void DrawContents() override;
};
