// The window framework: the root window class, CWindow with its fields, flags and virtual
// operations, the open/close fade, the pointer glide and the window table g_apWindow through
// which every open window is faded, moved, given input and drawn once per frame. Positions are
// on the 640 x 480 virtual screen; the window rectangle is the text area plus a 16-pixel border.
#pragma once
#include "platform/wintypes.h"

constexpr int MAX_WINDOW = 32;
constexpr int WINDOW_LINE_HEIGHTS = 1024;
constexpr int WINDOW_ITEM_LINES = 128;
constexpr int WINDOW_ITEM_BYTES = 80;
constexpr int WINDOW_LINE_TABLE = 1024;
// The largest text surface side in pixels; a layout asking for more is cut to it.
constexpr int MAX_TEXT_SURFACE_SIDE = 2048;

// Window flags.
constexpr WORD CWND_KEYMOVE = 0x0001;
constexpr WORD CWND_OPENING = 0x0002;
constexpr WORD CWND_OPEN = 0x0004;
constexpr WORD CWND_CLOSING = 0x0008;
constexpr WORD CWND_CLOSED = 0x0010;
constexpr WORD CWND_HSCROLL = 0x0020;
constexpr WORD CWND_GLIDE = 0x0040;
constexpr WORD CWND_INACTIVE = 0x0080;
constexpr WORD CWND_DIRTY = 0x0100;
constexpr WORD CWND_ANIMATE = 0x0200;
constexpr WORD CWND_NOCURSOR = 0x0400;
constexpr WORD CWND_REOPEN = 0x0800;
constexpr WORD CWND_CURSORICON = 0x1000;
constexpr WORD CWND_NOGREY = 0x2000;
constexpr WORD CWND_ACTIVE = 0x8000;

constexpr DWORD WINDOW_GREY = 0xFF888888;
constexpr DWORD WINDOW_WHITE = 0xFFFFFFFF;
constexpr int GLIDE_MS = 180;

class CWindow;
typedef void (*WindowCursorCallback)(int column, int item, CWindow* window);
typedef void (*WindowBackground)(CWindow* window);

// Layout handed to CWindow::SetLayout and filled by CWindow::GetLayout.
struct SWindowLayout {
    int x;
    int y;
    int rows;
    int width; // half-width characters
    int items;
    int cursor;
    int scrollTop;
    int spare;
    char** itemTable;
    int* enableTable;
};

// Root of every object in the window table (slots 0-6).
class CWindowBase {
  public:
    CWindowBase() = default;
    virtual ~CWindowBase();
    CWindowBase(const CWindowBase&) = delete;
    CWindowBase& operator=(const CWindowBase&) = delete;

    virtual int Release();                        // 0
    virtual void Tick();                          // 1
    virtual void Update() {}                      // 2
    virtual void Move() {}                        // 3
    virtual void Input() {}                       // 4
    virtual bool CreateSurface() { return true; } // 5
    virtual void ReleaseSurface() {}              // 6

    BYTE GetLayer() const { return m_bLayer; }
    void SetLayer(BYTE layer) { m_bLayer = layer; }
    BYTE GetCancelAllowed() const { return m_bCancelAllowed; }
    void SetCancelAllowed(BYTE allowed) { m_bCancelAllowed = allowed; }

    BYTE m_bUpdated = 0;
    BYTE m_bLayer = 0;
    BYTE m_bCancelAllowed = 0;
};

struct SWindowSurface; // the CPU text surface (ui/window_surface.h)
struct SWindowQuad;

class CWindow : public CWindowBase {
  public:
    CWindow();
    ~CWindow() override;

    // Slots 0-22.
    int Release() override;
    void Tick() override;
    void Update() override { UpdateFade(); }
    void Move() override { UpdatePointerGlide(); }
    bool CreateSurface() override;
    void ReleaseSurface() override;
    virtual int SetGeometry(int x, int y, int width, int rows);                  // 7
    virtual void Draw();                                                         // 8
    virtual void DrawFrameBox(float x, float y, int width, int rows, int style); // 9
    virtual void DrawFrameBand(float x, float y, int width, int rows, int band); // 10
    virtual void BlitContents(float x, float y);                                 // 11
    virtual void Close();                                                        // 12
    virtual void Remove();                                                       // 13
    virtual void DrawFrame();                                                    // 14
    virtual void DrawFrameBandAt();                                              // 15
    virtual void DrawContents();                                                 // 16
    virtual void DrawScrollBar();                                                // 17
    virtual bool HitTest(POINT pt);                                              // 18
    virtual POINT GetCursorPoint();                                              // 19
    virtual void CreateTextSurface();                                            // 20
    virtual void Disable();                                                      // 21
    virtual void Enable();                                                       // 22

    // Bodies that subclasses use as slots.
    void DrawSurfaceFirst();
    void UpdateFadeOnly() { UpdateFade(); }

    void Init();
    void SetFontSize(int index);
    int SetLayout(const SWindowLayout* layout);
    void GetLayout(SWindowLayout* out) const;
    void Open(bool withCursor, bool warpPointer);
    void Deactivate();
    void ResetFade() { m_fFadeLevel = 0.0f; }
    void Center(bool horizontally, bool vertically);
    void KeepOnScreen();
    void ClampScroll();
    void StartPointerGlide(int x, int y);
    void UpdateBlinkPhase();
    void UpdateFade();
    void UpdatePointerGlide();
    int GetCurrentRow() const { return m_nCursor < 0 ? -1 : m_nScrollTop + m_nCursor; }

    // Surfaces and text (ui/window_surface.cpp).
    bool CreateTiles();
    WORD* LockSurface();
    void UnlockSurface();
    void ClearSurface();
    void DrawLine(int column, int row, const char* text, int colour);
    void DrawText(int x, int y, const char* text, int colour, int weight);
    int DrawTextMarkup(int x, int y, const char* text, int colour, int weight);
    void SetText(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void ClearText();
    void DrawSystemIcon(int x, int y, int icon);
    void DrawImageIcon(const WORD* image, int x, int y, int icon, int flag);
    static void GetBandSegments(int width, int* left, int* middle, int* right);
    void DrawHighlight(float x0, float y0, float x1, float y1);
    void DrawWaitMarker(float x, float y);
    // Draws a quad of the bound texture through the open animation (fraction f).
    void AnimatedQuad(int texKind, int texIndex, const void* tex, float x0, float y0, float x1,
                      float y1, float u0, float v0, float u1, float v1, DWORD colour, float f);
    SWindowQuad MakeAnimatedQuad(int texKind, int texIndex, const void* tex, float x0, float y0,
                                 float x1, float y1, float u0, float v0, float u1, float v1,
                                 DWORD colour, float f) const;

    WindowCursorCallback m_pfnCursorChange = nullptr;
    WindowCursorCallback m_pfnColumnChange = nullptr;
    WindowBackground m_pfnBackground = nullptr;
    BYTE m_bTextShadow = 1;
    BYTE m_bMessageSpacing = 0;
    int m_anLineHeight[WINDOW_LINE_HEIGHTS];
    int m_nLineHeight = 0, m_nAdvance = 0, m_nPixelSize = 0;
    int m_nBlinkPhase = 0;
    float m_afAnimOrigin[4] = {0, 0, 0, 0}; // left, top, right, bottom
    float m_fFadeFraction = 0.0f;
    char m_btItemStr[WINDOW_ITEM_LINES][WINDOW_ITEM_BYTES];
    char* m_apLineTable[WINDOW_LINE_TABLE];
    int m_nUserA = 0;
    int m_nLastResult = 0;
    int m_nCursor = 0;
    int m_nPrevCursor = -1;
    int m_nPendingPage = -1;
    int m_nPrevPendingPage = -1;
    float m_fFadeLevel = 0.0f;
    float m_fFadeSpeed = 2.0f;
    int* m_pEnable = nullptr;
    int m_nPrevColumn = -1;
    int m_nColumn = 0;
    int m_nColumnCount = 1;
    int m_nPageSwitchDisabled = 0;
    int m_nUserB = 0;
    WORD m_wFlags = 0;
    int m_nPointerX = 0, m_nPointerY = 0, m_nPrevPointerX = 0, m_nPrevPointerY = 0;
    float m_fX = 0.0f, m_fY = 0.0f;
    int m_nRows = 0;
    int m_nScrollTop = 0;
    int m_nPrevScrollTop = 0;
    int m_nWidthChars = 0;
    int m_nItems = 0;
    int m_nSpare = 0;
    char** m_ppItems = nullptr;
    int m_nTextHeight = 0;
    int m_nTextWidth = 0;
    WORD* m_pLockBits = nullptr;
    int m_nLockPitch = 0;
    int m_nTileCount = 0;
    void** m_ppTiles = nullptr;
    SWindowSurface* m_pTextSurface = nullptr;
    int m_nTopMargin = 0;
    DWORD m_dwGlideStart = 0;
    int m_nGlideStartX = 0, m_nGlideStartY = 0, m_nGlideTargetX = 0, m_nGlideTargetY = 0;
    DWORD m_dwColor = WINDOW_WHITE;
    int m_nWidth = 0, m_nHeight = 0;
    int m_nFontSize = 2;
    struct {
        int count;
        DWORD time;
        int code;
        BYTE armed;
    } m_Action = {0, 0, 0, 0};
    struct {
        int startX, startY, startTop;
        BYTE dragging;
    } m_Drag = {0, 0, 0, 0};
    BYTE m_bDecideSound = 1;
    // The window's frame, text and icons are drawn scaled by this about its corner (x, y); the
    // pointer is measured back through it.
    float m_fDrawScale = 1.0f;
    float ScaledX(float x) const {
        return m_fDrawScale == 1.0f ? x : m_fX + (x - m_fX) * m_fDrawScale;
    }
    float ScaledY(float y) const {
        return m_fDrawScale == 1.0f ? y : m_fY + (y - m_fY) * m_fDrawScale;
    }
};

// The window table: drawing order, later entries over earlier ones. Not owning.
extern CWindowBase* g_apWindow[MAX_WINDOW];

void AddWindow(CWindowBase* window, BYTE layer, BYTE cancelAllowed);
void RemoveWindow(CWindowBase* window);
bool IsWindowOpen(const CWindowBase* window);
void CloseAllWindows();
void CloseLayerWindows();
void CompactWindowTable();
void BringWindowToFront(CWindowBase* window);
void UpdateAllWindows();
void DrawAllWindows();
void InputAllWindows();
void ReleaseAllWindowSurfaces();
bool CreateAllWindowSurfaces();

// Empties the table without touching the windows (start-up and tests).
void InitWindowTable();

// Virtual screen to screen pixels and back.
int VirtualToScreenX(int x);
int VirtualToScreenY(int y);
int ScreenToVirtualX(int x);
int ScreenToVirtualY(int y);
