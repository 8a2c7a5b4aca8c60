/*
 * Turns a window's text and state into screen quads, and supplies a memory renderer that stands in
 * when no other is installed. Text is drawn with the CPU into a 16-bit surface owned by the
 * window, then BlitContents cuts that surface into tiles, uploads them while CWND_DIRTY is set and
 * emits one quad per tile. Frames, bands, scroll bars and markers skip the surface and sample
 * shared skin images. DrawContents must run before BlitContents, because BlitContents clears the
 * dirty flag that DrawContents tests. The installed renderer, the skin image pointers and the list
 * of live memory tiles are shared by all windows.
 */
#include "ui/window_surface.h"
#include "core/common.h"
#include "core/debug_log.h"
#include "core/globals.h"
#include "render/chip_texture.h"
#include "ui/message_markup.h"
#include "ui/window.h"
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

struct SMemoryTile {
    WORD bits[WINDOW_TILE_SIZE * WINDOW_TILE_SIZE];
};
// Handles are looked up here before they are dereferenced, so a tile that is unknown or already
// released is ignored by upload and release and gives null from GetMemoryTileBits.
std::vector<const void*> s_MemoryTiles; // live tiles of the memory renderer
struct SMemoryFace {
    WORD bits[128 * 128];
};

CWindowRenderer s_MemoryRenderer;
// Null selects s_MemoryRenderer. The pointer is not owned, so the installed renderer must outlive
// its use here.
CWindowRenderer* s_pRenderer = nullptr;
// Borrowed pointers: the images are not copied, so whoever sets one must keep its memory alive
// until it is replaced.
const WORD* s_apSkin[WINDOW_SKIN_COUNT];

constexpr float TEX = 1.0f / 256.0f;

// Window coordinates are laid out for a 640x480 screen; at a screen width of 1280, x = 100 becomes
// 200.
float ScaleX(float x) {
    return x * (float)g_nScreenWidth / 640.0f;
}
float ScaleY(float y) {
    return y * (float)g_nScreenHeight / 480.0f;
}

STextBits SurfaceBits(CWindow* w) {
    STextBits b;
    // The lock comes first because LockSurface is what fills m_nLockPitch. Without a surface the
    // result keeps its default bits, which callers test before drawing.
    WORD* p = w->LockSurface();
    if (!p) return b;
    b.bits = p;
    b.pitch = w->m_nLockPitch;
    b.width = w->m_pTextSurface->width;
    b.height = w->m_pTextSurface->height;
    return b;
}

// Icons of the window dialect ("#nI") go into the window's text surface.
class CWindowIconHost : public CMarkupHost {
  public:
    explicit CWindowIconHost(const STextBits& b) : m_Bits(b) {}
    void DrawIcon(int x, int y, int icon) override { DrawIconWork(m_Bits, x, y, icon); }

  private:
    STextBits m_Bits;
};

float AnimFraction(const CWindow* w) {
    // The fade fraction counts only while CWND_ANIMATE is set; otherwise quads are drawn at full
    // size.
    return (w->m_wFlags & CWND_ANIMATE) ? w->m_fFadeFraction : 1.0f;
}

} // namespace

// ---- Renderer ----

void* CWindowRenderer::CreateTile() {
    SMemoryTile* t = new SMemoryTile;
    std::memset(t->bits, 0, sizeof t->bits);
    s_MemoryTiles.push_back(t);
    return t;
}

void CWindowRenderer::ReleaseTile(void* tile) {
    auto it = std::find(s_MemoryTiles.begin(), s_MemoryTiles.end(), tile);
    if (it == s_MemoryTiles.end()) return;
    s_MemoryTiles.erase(it);
    delete static_cast<SMemoryTile*>(tile);
}

void CWindowRenderer::UploadTile(void* tile, const WORD* src, int pitch, int w, int h) {
    if (std::find(s_MemoryTiles.begin(), s_MemoryTiles.end(), tile) == s_MemoryTiles.end()) return;
    WORD* d = static_cast<SMemoryTile*>(tile)->bits;
    // The copy is clipped to the tile, and pitch counts WORDs rather than bytes because it is
    // added to a WORD pointer.
    w = std::min(w, WINDOW_TILE_SIZE);
    h = std::min(h, WINDOW_TILE_SIZE);
    for (int y = 0; y < h; ++y)
        std::memcpy(d + y * WINDOW_TILE_SIZE, src + (size_t)y * pitch, (size_t)w * sizeof(WORD));
}

void CWindowRenderer::DrawQuad(const SWindowQuad& q) {
    // Quads are kept only while recording is on, and the cap stops the list growing without bound
    // if nobody empties it.
    if (m_bRecord && m_Quads.size() < 65536) m_Quads.push_back(q);
}

bool CWindowRenderer::Project(const float*, float*) {
    return false;
}

void* CWindowRenderer::CreateFaceTexture() {
    return new SMemoryFace;
}

void CWindowRenderer::ReleaseFaceTexture(void* face) {
    // Faces are not tracked in a list as tiles are, so the handle must come from CreateFaceTexture
    // of this renderer and be released once; null is harmless.
    delete static_cast<SMemoryFace*>(face);
}

CWindowRenderer& WindowRenderer() {
    return s_pRenderer ? *s_pRenderer : s_MemoryRenderer;
}

void SetWindowRenderer(CWindowRenderer* renderer) {
    s_pRenderer = renderer;
}

const WORD* GetMemoryTileBits(const void* tile) {
    if (std::find(s_MemoryTiles.begin(), s_MemoryTiles.end(), tile) == s_MemoryTiles.end())
        return nullptr;
    return static_cast<const SMemoryTile*>(tile)->bits;
}

void SetWindowSkinImage(int index, const WORD* bits) {
    if (index >= 0 && index < WINDOW_SKIN_COUNT) s_apSkin[index] = bits;
}

const WORD* GetWindowSkinImage(int index) {
    return index >= 0 && index < WINDOW_SKIN_COUNT ? s_apSkin[index] : nullptr;
}

void WindowClearScreen(CWindow*) {
    WindowRenderer().ClearScreen();
}

// ---- Icons ----

static const char ICON_OUTSIDE[] = "DrawIconWork() : イメージサーフェイス外に描画しようとした\n";

void DrawIconWork(const STextBits& dst, int x, int y, int icon) {
    if (!dst.bits) return;
    // An icon starting outside the surface is logged and dropped whole, while one that only runs
    // over the right or bottom edge is clipped below: at x = 90 on a surface 100 wide, 10 columns
    // are copied.
    if (x < 0 || y < 0 || x >= dst.width || y >= dst.height) {
        DebugLogPrintf("%s", ICON_OUTSIDE);
        return;
    }
    const WORD* sheet = GetWindowSkinImage(WINDOW_SKIN_ICONS);
    if (!sheet || icon < 0 || icon >= 256) return;
    // Icons lie row by row in 16x16 cells, so the remainder gives the column and the quotient the
    // row.
    const int sx = icon % WINDOW_ICON_COLUMNS * 16, sy = icon / WINDOW_ICON_COLUMNS * 16;
    const int w = std::min(16, dst.width - x), h = std::min(16, dst.height - y);
    // Whole rows are copied, so transparent texels of the icon replace what was there;
    // DrawIconWorkEx blends instead.
    for (int r = 0; r < h; ++r)
        std::memcpy(dst.bits + (size_t)(y + r) * dst.pitch + x,
                    sheet + (size_t)(sy + r) * WINDOW_TILE_SIZE + sx, (size_t)w * sizeof(WORD));
}

void DrawIconWorkEx(const STextBits& dst, const WORD* image, int sx, int sy, int dx, int dy,
                    int halve) {
    if (!dst.bits) return;
    if (dx < 0 || dy < 0 || dx >= dst.width || dy >= dst.height) {
        DebugLogPrintf("%s", ICON_OUTSIDE);
        return;
    }
    // The source cell must lie wholly inside the image, so the loops below need clipping against
    // the destination only.
    if (!image || sx < 0 || sy < 0 || sx > WINDOW_TILE_SIZE - 16 || sy > WINDOW_TILE_SIZE - 16)
        return;
    const int w = std::min(16, dst.width - dx), h = std::min(16, dst.height - dy);
    for (int r = 0; r < h; ++r) {
        WORD* d = dst.bits + (size_t)(dy + r) * dst.pitch + dx;
        const WORD* s = image + (size_t)(sy + r) * WINDOW_TILE_SIZE + sx;
        for (int c = 0; c < w; ++c)
            d[c] = BlendTexel4444(d[c], s[c], halve != 0);
    }
}

void CWindow::DrawSystemIcon(int x, int y, int icon) {
    // An icon number out of range falls back to icon 0 here, whereas DrawImageIcon draws nothing
    // for it.
    if (icon < 0 || icon >= 256) icon = 0;
    DrawImageIcon(GetWindowSkinImage(WINDOW_SKIN_ICONS), x, y, icon, 0);
}

void CWindow::DrawImageIcon(const WORD* image, int x, int y, int icon, int flag) {
    if (icon < 0 || icon >= 256) return;
    STextBits b = SurfaceBits(this);
    DrawIconWorkEx(b, image, icon % WINDOW_ICON_COLUMNS * 16, icon / WINDOW_ICON_COLUMNS * 16, x,
                   y + m_nTopMargin, flag);
}

// ---- Surfaces ----

bool CWindow::CreateSurface() {
    if (!CreateTiles()) return false;
    // New tiles hold none of the window's text yet, so the dirty flag makes the next BlitContents
    // upload them.
    m_wFlags |= CWND_DIRTY;
    return true;
}

bool CWindow::CreateTiles() {
    // Existing tiles are kept, which lets BlitContents call this on every draw.
    if (!m_ppTiles && m_nTextWidth > 0 && m_nTextHeight > 0) {
        // Rounds up so that a partly filled tile covers the remainder: with tiles of 256, a text
        // area of 300x100 needs 2 columns and 1 row.
        const int cols = (m_nTextWidth + WINDOW_TILE_SIZE - 1) / WINDOW_TILE_SIZE;
        const int rows = (m_nTextHeight + WINDOW_TILE_SIZE - 1) / WINDOW_TILE_SIZE;
        m_nTileCount = cols * rows;
        // The parentheses zero the array, so if a tile cannot be created the later entries are
        // null, and ReleaseSurface and BlitContents skip them.
        m_ppTiles = new void*[m_nTileCount]();
        for (int i = 0; i < m_nTileCount; ++i) {
            m_ppTiles[i] = WindowRenderer().CreateTile();
            if (!m_ppTiles[i]) return false;
        }
    }
    CreateTextSurface();
    return true;
}

void CWindow::CreateTextSurface() {
    if (m_pTextSurface || m_nTextWidth <= 0 || m_nTextHeight <= 0) return;
    // An oversized text area gets no surface; the text and icon methods then find null bits and
    // return without drawing.
    if (m_nTextWidth > MAX_TEXT_SURFACE_SIDE || m_nTextHeight > MAX_TEXT_SURFACE_SIDE) return;
    SWindowSurface* s = new SWindowSurface;
    s->width = m_nTextWidth;
    // One spare row lies below the text area. BlitContents uploads m_nTextHeight rows at most, so
    // the spare row does not reach the screen.
    s->height = m_nTextHeight + 1;
    s->bits.assign((size_t)s->width * s->height, 0);
    m_pTextSurface = s;
}

void CWindow::ReleaseSurface() {
    if (m_ppTiles) {
        for (int i = 0; i < m_nTileCount; ++i)
            if (m_ppTiles[i]) WindowRenderer().ReleaseTile(m_ppTiles[i]);
        delete[] m_ppTiles;
        m_ppTiles = nullptr;
    }
    m_nTileCount = 0;
    // Drops the cached pointer before the surface it points into is deleted.
    UnlockSurface();
    delete m_pTextSurface;
    m_pTextSurface = nullptr;
}

WORD* CWindow::LockSurface() {
    if (!m_pTextSurface) return nullptr;
    // Repeated locks return the same pointer. It stays valid because the bits are sized once, in
    // CreateTextSurface, and ReleaseSurface unlocks before deleting them.
    if (!m_pLockBits) {
        m_pLockBits = m_pTextSurface->bits.data();
        m_nLockPitch = m_pTextSurface->width;
    }
    return m_pLockBits;
}

void CWindow::UnlockSurface() {
    m_pLockBits = nullptr;
}

void CWindow::ClearSurface() {
    if (!m_pTextSurface) return;
    const size_t n = (size_t)m_nTextWidth * m_nTextHeight;
    std::fill_n(m_pTextSurface->bits.begin(), std::min(n, m_pTextSurface->bits.size()), WORD(0));
}

// ---- Text ----

void CWindow::DrawLine(int column, int row, const char* text, int colour) {
    STextBits b = SurfaceBits(this);
    if (!b.bits || !text) return;
    const int x = column * m_nPixelSize;
    // Centres the glyphs in the line: a line height of 20 and an advance of 16 leave 2 pixels
    // above the text.
    const int y = m_nTopMargin + row * m_nLineHeight + (m_nLineHeight - m_nAdvance) / 2;
    if (m_wFlags & CWND_DIRTY) {
        // m_nWidthChars counts half cells, and the column is taken off on both sides. With 20 half
        // cells, column 2 and a pixel size of 16, the cleared strip is (20 - 4) * 16 / 2 = 128
        // pixels wide.
        const int w = (m_nWidthChars - 2 * column) * m_nPixelSize / 2;
        for (int r = std::max(0, y); r < std::min(b.height, y + m_nAdvance + 1); ++r)
            for (int c = std::max(0, x); c < std::min(b.width, x + w); ++c)
                b.bits[(size_t)r * b.pitch + c] = 0;
    }
    g_Font.SetSize(m_nFontSize);
    g_Font.DrawString(text, b, x, y, colour);
}

void CWindow::DrawText(int x, int y, const char* text, int colour, int weight) {
    STextBits b = SurfaceBits(this);
    if (!b.bits || !text) return;
    // The font object is shared, so the weight is put back after drawing. The size is not
    // restored; DrawLine and DrawText each set it before they draw.
    const int oldWeight = g_Font.GetWeight();
    g_Font.SetSize(m_nFontSize);
    g_Font.SetWeight(weight);
    g_Font.DrawString(text, b, x, m_nTopMargin + y, colour);
    g_Font.SetWeight(oldWeight);
}

int CWindow::DrawTextMarkup(int x, int y, const char* text, int colour, int weight) {
    STextBits b = SurfaceBits(this);
    if (!b.bits || !text) return 0;
    SWindowMarkup wm;
    wm.x = x;
    // Markup works in surface coordinates, so the top margin is added here, as in DrawText and
    // DrawImageIcon.
    wm.y = m_nTopMargin + y;
    wm.fontSize = m_nFontSize;
    wm.lineHeight = m_nLineHeight;
    wm.colour = colour;
    wm.weight = weight;
    CWindowIconHost host(b);
    return DrawWindowMarkup(g_Font, b, text, wm, &host);
}

void CWindow::SetText(const char* format, ...) {
    char buf[WINDOW_TEXT_BUFFER];
    va_list ap;
    va_start(ap, format);
    const int n = std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    // vsnprintf returns the length the full text would need, so a result equal to the buffer size
    // already means truncation. The window is left as it was.
    if (n < 0 || n >= WINDOW_TEXT_BUFFER) {
        DebugTrace("CWindow::SetText buffer overflow.");
        return;
    }
    const int lines = SplitWindowText(buf, (size_t)n, m_btItemStr);
    if (lines < 0) {
        DebugTrace("CWindow::SetText m_btItemStr is not enought\n");
        return;
    }
    for (int i = 0; i < lines; ++i)
        m_apLineTable[i] = m_btItemStr[i];
    // The item list points at the window's own line storage, so the caller's format and arguments
    // need not outlive the call.
    m_ppItems = m_apLineTable;
    m_nItems = lines;
    m_wFlags |= CWND_DIRTY | CWND_OPENING;
    m_nLastResult = -1;
}

void CWindow::ClearText() {
    std::memset(m_apLineTable, 0, sizeof m_apLineTable);
    m_ppItems = nullptr;
    LockSurface();
    ClearSurface();
    UnlockSurface();
}

void CWindow::DrawContents() {
    // Leaves CWND_DIRTY set: DrawLine uses it to clear behind the text, and BlitContents needs it
    // to upload the result.
    if (!(m_wFlags & CWND_DIRTY) || !m_ppItems) return;
    LockSurface();
    ClearSurface();
    for (int i = 0; i < m_nRows; ++i) {
        const char* item = m_ppItems[m_nScrollTop + i];
        // A null entry ends the list, so a window may show fewer items than it has rows.
        if (!item) break;
        DrawLine(0, i, item, 0);
    }
}

// ---- Quads ----

void CWindow::AnimatedQuad(int kind, int index, const void* tex, float x0, float y0, float x1,
                           float y1, float u0, float v0, float u1, float v1, DWORD colour,
                           float f) {
    WindowRenderer().DrawQuad(
        MakeAnimatedQuad(kind, index, tex, x0, y0, x1, y1, u0, v0, u1, v1, colour, f));
}

SWindowQuad CWindow::MakeAnimatedQuad(int kind, int index, const void* tex, float x0, float y0,
                                      float x1, float y1, float u0, float v0, float u1, float v1,
                                      DWORD colour, float f) const {
    // The sine makes the movement fast at first and slow at the end: a fraction of 0.5 already
    // gives about 0.71 of the way, and 1 gives the final position.
    const float s = (float)std::sin(f * 3.14159265358979 / 2.0);
    auto ax = [&](float p) {
        // Each coordinate starts from the nearest point of the origin rectangle and moves out to
        // its final place. With an origin from 100 to 200, p = 300 and s = 0.5, q is 200 and the
        // result 250; a point inside the origin does not move. The inner max keeps the upper bound
        // from falling below the lower one, which std::clamp requires.
        const float q =
            std::clamp(p, m_afAnimOrigin[0], std::max(m_afAnimOrigin[0], m_afAnimOrigin[2]));
        return q + (p - q) * s;
    };
    auto ay = [&](float p) {
        const float q =
            std::clamp(p, m_afAnimOrigin[1], std::max(m_afAnimOrigin[1], m_afAnimOrigin[3]));
        return q + (p - q) * s;
    };
    SWindowQuad q;
    q.kind = (BYTE)kind;
    q.index = index;
    q.texture = tex;
    // The order matters: animation first, then the window's own scale, then the conversion to
    // screen pixels.
    q.x0 = ScaleX(ScaledX(ax(x0)));
    q.y0 = ScaleY(ScaledY(ay(y0)));
    q.x1 = ScaleX(ScaledX(ax(x1)));
    q.y1 = ScaleY(ScaledY(ay(y1)));
    q.u0 = u0;
    q.v0 = v0;
    q.u1 = u1;
    q.v1 = v1;
    for (DWORD& c : q.colour)
        c = colour;
    return q;
}

void CWindow::DrawFrameBox(float x, float y, int, int, int style) {
    // A 3x3 grid with fixed 16-pixel borders and a stretched middle. The size comes from the text
    // area and the two unnamed size arguments are ignored: x = 10 with a text width of 200 gives
    // edges at 10, 26, 226 and 242.
    const float xs[4] = {x, x + 16, x + 16 + m_nTextWidth, x + 32 + m_nTextWidth};
    const float ys[4] = {y, y + 16, y + 16 + m_nTextHeight, y + 32 + m_nTextHeight};
    const float f = AnimFraction(this);
    // Each style takes a block 48 texels wide, three cells of 16, so style 2 starts at texel 96.
    const float u = 48.0f * style;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            AnimatedQuad(WTEX_SKIN, WINDOW_SKIN_FRAME, nullptr, xs[c], ys[r], xs[c + 1], ys[r + 1],
                         (u + 16 * c) * TEX, 16 * r * TEX, (u + 16 * c + 16) * TEX,
                         (16 * r + 16) * TEX, m_dwColor, f);
}

void CWindow::GetBandSegments(int width, int* left, int* middle, int* right) {
    // All widths here are in half cells. The three parts add up to width + 4: a width of 20 gives
    // 10, 4 and 10, and a width of 60 gives 24, 16 and 24. A width under 4 gives three zeros,
    // which DrawFrameBand takes as nothing to draw.
    const int w = width - 4;
    if (w < 0) {
        *left = *middle = *right = 0;
        return;
    }
    if (w / 2 > 21) {
        *left = 24;
        *middle = width - 44;
        *right = 24;
    } else {
        *left = w / 2 + 2;
        *right = w - w / 2 + 2;
        *middle = 4;
    }
}

void CWindow::DrawFrameBand(float x, float y, int width, int rows, int band) {
    int l, m, r;
    GetBandSegments(width, &l, &m, &r);
    if (l + m + r == 0) return;
    const float h = m_nPixelSize / 2.0f, f = AnimFraction(this);
    // Bands are 32 texels apart and 20 high, so band 1 samples rows 32 to 52, stretched to the
    // line height.
    const float v0 = band * 32.0f * TEX, v1 = (band * 32.0f + 20) * TEX;
    for (int i = 0; i < rows; ++i) {
        const float y0 = y + (float)i * m_nLineHeight, y1 = y0 + m_nLineHeight;
        float cx = x;
        // The left piece samples from the left edge of the image, the middle one symmetrically
        // about texel 128 and the right one up to texel 256. Each spans as many texels as its
        // unscaled width, so the pattern is not stretched sideways.
        AnimatedQuad(WTEX_SKIN, WINDOW_SKIN_FRAME, nullptr, cx, y0, cx + l * h, y1, 0, v0,
                     l * h * TEX, v1, m_dwColor, f);
        cx += l * h;
        AnimatedQuad(WTEX_SKIN, WINDOW_SKIN_FRAME, nullptr, cx, y0, cx + m * h, y1,
                     (128 - m * h / 2) * TEX, v0, (128 + m * h / 2) * TEX, v1, m_dwColor, f);
        cx += m * h;
        AnimatedQuad(WTEX_SKIN, WINDOW_SKIN_FRAME, nullptr, cx, y0, cx + r * h, y1,
                     (256 - r * h) * TEX, v0, 1.0f, v1, m_dwColor, f);
    }
}

void CWindow::BlitContents(float x, float y) {
    if (!m_pTextSurface || !CreateTiles()) return;
    const int cols = (m_nTextWidth + WINDOW_TILE_SIZE - 1) / WINDOW_TILE_SIZE;
    const float f = AnimFraction(this);
    for (int i = 0; i < m_nTileCount; ++i) {
        void* tile = m_ppTiles[i];
        if (!tile) continue;
        const int r = i / cols, c = i % cols;
        const int sx = c * WINDOW_TILE_SIZE, sy = r * WINDOW_TILE_SIZE;
        // The last column and row may be partly filled; the quad and its texture coordinates
        // shrink with them, so leftover texels of the tile are not shown.
        const int w = std::min(sx + WINDOW_TILE_SIZE, m_nTextWidth) - sx;
        const int h = std::min(sy + WINDOW_TILE_SIZE, m_nTextHeight) - sy;
        if (w <= 0 || h <= 0) continue;
        if (m_wFlags & CWND_DIRTY)
            WindowRenderer().UploadTile(
                tile, m_pTextSurface->bits.data() + (size_t)sy * m_pTextSurface->width + sx,
                m_pTextSurface->width, w, h);
        const float qx = x + (float)sx, qy = y + (float)sy;
        const float u1 = (float)w * TEX, v1 = (float)h * TEX;
        // Direct3D's half-pixel offset keeps every texel on one pixel.
        auto draw = [&](float off, DWORD colour) {
            SWindowQuad q = MakeAnimatedQuad(WTEX_TILE, i, tile, qx, qy, qx + w, qy + h, 0, 0, u1,
                                             v1, colour, f);
            // Applied after MakeAnimatedQuad, so the shadow offset and the half pixel are in
            // screen pixels and do not grow with the resolution or the window scale.
            q.x0 += off - 0.5f;
            q.x1 += off - 0.5f;
            q.y0 += off - 0.5f;
            q.y1 += off - 0.5f;
            WindowRenderer().DrawQuad(q);
        };
        // The shadow is the same tile in black with the window's alpha, one pixel right and down,
        // and is drawn first so that the text covers it.
        if (m_bTextShadow) draw(1.0f, m_dwColor & 0xFF000000);
        draw(0.0f, m_dwColor);
    }
    // Cleared after the loop, since every tile has to see the flag to be uploaded.
    m_wFlags &= ~CWND_DIRTY;
}

bool GetScrollBar(const CWindow* w, SScrollBar* out) {
    // No bar when everything fits. Past this test maxScroll is at least 1, so the division below
    // is defined.
    if (w->m_nRows >= w->m_nItems || w->m_nItems <= 0) return false;
    out->track = w->m_nRows * w->m_nLineHeight;
    // The thumb is at least its two 16-pixel ends. With 4 rows of 16 pixels and 16 items the track
    // is 64 and the proportional size 16, so the thumb becomes 32; at scroll position 6 of 12 its
    // offset is 16.
    out->thumb = std::max(32, out->track * w->m_nRows / w->m_nItems);
    out->maxScroll = w->m_nItems - w->m_nRows;
    out->offset = (float)(out->track - out->thumb) * (float)w->m_nScrollTop / (float)out->maxScroll;
    return true;
}

void CWindow::DrawScrollBar() {
    SScrollBar sb;
    if (!GetScrollBar(this, &sb)) return;
    const float f = AnimFraction(this);
    // Three pieces (16, stretched, 16) along the bar.
    auto bar = [&](float start, float length, bool horizontal, float across, float uv0, float uv1,
                   const float pieces[4]) {
        const float at[4] = {start, start + 16, start + 16 + length, start + 32 + length};
        for (int p = 0; p < 3; ++p) {
            if (horizontal)
                AnimatedQuad(WTEX_SKIN, WINDOW_SKIN_ICONS, nullptr, at[p], across, at[p + 1],
                             across + 16, pieces[p] * TEX, uv0 * TEX, pieces[p + 1] * TEX,
                             uv1 * TEX, m_dwColor, f);
            else
                AnimatedQuad(WTEX_SKIN, WINDOW_SKIN_ICONS, nullptr, across, at[p], across + 16,
                             at[p + 1], uv0 * TEX, pieces[p] * TEX, uv1 * TEX, pieces[p + 1] * TEX,
                             m_dwColor, f);
        }
    };
    if (m_wFlags & CWND_HSCROLL) {
        static const float pieces[4] = {96, 112, 128, 144};
        const float y = m_fY + 16 + m_nTextHeight;
        bar(m_fX + 16, (float)sb.track, true, y, 192, 208, pieces);
        bar(m_fX + 16 + sb.offset, (float)(sb.thumb - 32), true, y, 176, 192, pieces);
    } else {
        static const float pieces[4] = {208, 224, 240, 256};
        const float x = m_fX + 16 + m_nTextWidth;
        bar(m_fY + m_nTopMargin, (float)sb.track, false, x, 16, 32, pieces);
        // The extra 16 starts the thumb below the track's upper end piece, and thumb - 32 is what
        // remains for the middle after the two ends.
        bar(m_fY + 16 + m_nTopMargin + sb.offset, (float)(sb.thumb - 32), false, x, 0, 16, pieces);
    }
}

void CWindow::DrawHighlight(float x0, float y0, float x1, float y1) {
    if (m_wFlags & CWND_NOCURSOR) return;
    if (m_fDrawScale != 1.0f) { // screen pixels, about the window's corner
        const float cx = ScaleX(m_fX), cy = ScaleY(m_fY), s = m_fDrawScale;
        // The rectangle arrives in screen pixels, so it is scaled about the window's corner in
        // screen pixels too: with the corner at 100 and a scale of 0.5, 140 becomes 120.
        x0 = cx + (x0 - cx) * s, x1 = cx + (x1 - cx) * s;
        y0 = cy + (y0 - cy) * s, y1 = cy + (y1 - cy) * s;
    }
    auto quad = [](float a0, float b0, float a1, float b1, DWORD tl, DWORD tr, DWORD bl, DWORD br) {
        SWindowQuad q;
        q.x0 = a0;
        q.y0 = b0;
        q.x1 = a1;
        q.y1 = b1;
        q.colour[0] = tl;
        q.colour[1] = tr;
        q.colour[2] = bl;
        q.colour[3] = br;
        WindowRenderer().DrawQuad(q);
    };
    quad(x0, y0, x1, y1, 0x884444FF, 0x332222DD, 0x332222DD, 0x884444FF);
    // The four edges lie one pixel outside the fill. The horizontal ones fade from a to b
    // rightwards and the vertical ones downwards.
    const DWORD a = 0xCCAAAAFF, b = 0xCC6666CC;
    quad(x0 - 1, y0 - 1, x1 + 1, y0, a, b, a, b);
    quad(x0 - 1, y1, x1 + 1, y1 + 1, a, b, a, b);
    quad(x0 - 1, y0 - 1, x0, y1 + 1, a, a, b, b);
    quad(x1, y0 - 1, x1 + 1, y1 + 1, a, a, b, b);
}

void CWindow::DrawWaitMarker(float x, float y) {
    if (!(m_wFlags & CWND_OPEN)) return;
    // A coordinate of -1 asks for the default place, centred on the window's bottom edge; half the
    // marker's 16 pixels is taken off to centre it.
    if (x == -1.0f) x = m_fX + m_nWidth / 2 - 8;
    if (y == -1.0f) y = m_fY + m_nHeight - 16;
    // The blink phase is added after the default is chosen, so the marker bobs at either kind of
    // position.
    y += (float)m_nBlinkPhase;
    AnimatedQuad(WTEX_SKIN, WINDOW_SKIN_ICONS, nullptr, x, y, x + 16, y + 16, 240 * TEX, 32 * TEX,
                 1.0f, 48 * TEX, m_dwColor, AnimFraction(this));
}
