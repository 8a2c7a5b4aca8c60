// Window surfaces: the CPU text surface of a window (A4R4G4B4), its 256 x 256 tiles, the frame,
// band, scroll bar, highlight and wait-marker quads, and the icon copies into the text surface.
// Everything that reaches the device goes through CWindowRenderer, so the window code draws the
// same quads whichever renderer backs it; the memory renderer keeps tiles on the CPU and can
// record the quads of a frame.
#pragma once
#include "platform/wintypes.h"
#include "ui/font.h"
#include <vector>

class CWindow;

constexpr int WINDOW_TILE_SIZE = 256;
constexpr int WINDOW_SKIN_COUNT = 10;
constexpr int WINDOW_SKIN_FRAME = 0;
constexpr int WINDOW_SKIN_BALLOON = 2;
constexpr int WINDOW_SKIN_ICONS = 8;
constexpr int WINDOW_ICON_COLUMNS = 16;

struct SWindowSurface {
    int width = 0;
    int height = 0; // text height + 1
    std::vector<WORD> bits;
    int locks = 0;
};

// What a quad is textured with.
enum WindowTexKind : BYTE {
    WTEX_NONE,    // untextured (highlight)
    WTEX_SKIN,    // window-frame image index
    WTEX_TILE,    // a text tile
    WTEX_FACE,    // a face texture
    WTEX_TEXTURE, // a device texture its owner keeps (IDirect3DTexture8*)
};

// One screen quad (screen pixels, texels in 0-1). Colours: top-left, top-right, bottom-left,
// bottom-right.
struct SWindowQuad {
    BYTE kind = WTEX_NONE;
    int index = 0;
    const void* texture = nullptr;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    DWORD colour[4] = {0, 0, 0, 0};
};

class CWindowRenderer {
  public:
    virtual ~CWindowRenderer() = default;
    // 256 x 256 A4R4G4B4 texture; null when it can't be made.
    virtual void* CreateTile();
    virtual void ReleaseTile(void* tile);
    // Copies w x h pixels (pitch in pixels) into the tile's top-left corner.
    virtual void UploadTile(void* tile, const WORD* src, int pitch, int w, int h);
    virtual void DrawQuad(const SWindowQuad& q);
    // Texture-stage set-up before the windows are drawn.
    virtual void BeginWindows() {}
    // After them: the game's textured 2D states again, whatever quad was last.
    virtual void EndWindows() {}
    // A modal loop's frame: false when the device is lost (nothing is drawn this pass).
    virtual bool BeginFrame() { return true; }
    virtual void EndFrame() {}
    virtual void ClearScreen() {}
    // The last captured frame over the whole screen, tinted.
    virtual void DrawCapture(DWORD colour) { (void)colour; }
    // A modal loop's frame: the states before its fades, then the windows' render mode.
    virtual void SetMenuStates() {}
    virtual void SetMenuWindowMode() {}
    virtual void DrawMouseCursor() {}
    // A world position to the 640 x 480 screen; false when it can't be projected.
    virtual bool Project(const float pos[3], float out[2]);
    // 128 x 128 A1R5G5B5 face texture; null when it can't be made.
    virtual void* CreateFaceTexture();
    virtual void ReleaseFaceTexture(void* face);
    virtual void LoadFace(void* face, int id) { (void)face, (void)id; }

    // Quads drawn while recording (tests and the read-back).
    bool m_bRecord = false;
    std::vector<SWindowQuad> m_Quads;
};

// The renderer windows draw through (the memory renderer until another is set).
CWindowRenderer& WindowRenderer();
void SetWindowRenderer(CWindowRenderer* renderer); // null: back to the memory renderer
// Pixels of a tile of the memory renderer (256 x 256), null for another renderer's tile.
const WORD* GetMemoryTileBits(const void* tile);

// The ten window-frame images (256 x 256 16-bit, the caller keeps them alive); null clears.
void SetWindowSkinImage(int index, const WORD* bits);
const WORD* GetWindowSkinImage(int index);

// The default background callback: clears the render target.
void WindowClearScreen(CWindow* window);

// Icons into a locked text surface: DrawIconWork copies a cell of the icon sheet, DrawIconWorkEx
// blends a 16 x 16 cell of a 256-wide image by its alpha (BlendTexel4444, halve: the icon's
// colours halved). Outside the surface: a log line, nothing drawn.
void DrawIconWork(const STextBits& dst, int x, int y, int icon);
void DrawIconWorkEx(const STextBits& dst, const WORD* image, int sx, int sy, int dx, int dy,
                    int halve);

// Scroll-bar geometry of a list: track T, thumb S and maximum scroll M (items - rows).
struct SScrollBar {
    int track;
    int thumb;
    int maxScroll;
    float offset;
};
bool GetScrollBar(const CWindow* w, SScrollBar* out);
