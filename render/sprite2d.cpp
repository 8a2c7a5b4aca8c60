/*
 * Draws rectangles as screen quads, with optional timed changes. CSprite2D keeps its place and
 * corners in virtual 640 x 480 units and works out pixels at each draw. CAnimSprite wraps one: its
 * setters record start, target and duration, and Update writes the values between into the sprite,
 * so it must be called with the elapsed time before Draw. CScreenRect instead stores finished
 * vertices. The texture and render mode are left to the caller.
 */
#include "render/sprite2d.h"
#include "core/globals.h"
#include "render/vec_math.h"
#include <cstring>

// ---- CSprite2D

void CSprite2D::Clear() {
    m_x = m_y = 0;
    m_nLeft = m_nTop = m_nRight = m_nBottom = 0;
    m_fU0 = m_fV0 = m_fU1 = m_fV1 = 0.f;
    // Zero scale folds a cleared sprite into a single point; Init sets it to 1.
    m_fScaleX = m_fScaleY = 0.f;
    m_fAngle = 0.f;
    m_dwDiffuse = m_dwSpecular = 0;
}

// The corners are relative to the sprite's position, which is also the point it scales and turns
// about: a rectangle from -16 to 16 turns round its centre, one from 0 to 32 round its top left
// corner.
void CSprite2D::Init(int16_t left, int16_t top, int16_t right, int16_t bottom, float u0, float v0,
                     float u1, float v1, DWORD diffuse, DWORD specular) {
    m_nLeft = left, m_nTop = top, m_nRight = right, m_nBottom = bottom;
    SetUV(u0, v0, u1, v1);
    m_dwDiffuse = diffuse, m_dwSpecular = specular;
    m_x = m_y = 0;
    m_fScaleX = m_fScaleY = 1.f;
    m_fAngle = 0.f;
}

void CSprite2D::SetUV(float u0, float v0, float u1, float v1) {
    m_fU0 = u0, m_fV0 = v0, m_fU1 = u1, m_fV1 = v1;
}

void CSprite2D::GetVertices(SScreenVertex v[4]) const {
    // The four arrays share the strip order top left, top right, bottom left, bottom right.
    const float cx[4] = {float(m_nLeft), float(m_nRight), float(m_nLeft), float(m_nRight)};
    const float cy[4] = {float(m_nTop), float(m_nTop), float(m_nBottom), float(m_nBottom)};
    const float uu[4] = {m_fU0, m_fU1, m_fU0, m_fU1};
    const float vv[4] = {m_fV0, m_fV0, m_fV1, m_fV1};
    for (int i = 0; i < 4; ++i) {
        // The order matters: scale, turn about the local origin, move, then convert to pixels.
        // With right 32, scale 2, no angle, position 100 and a screen 1280 wide, x is (64 + 100) *
        // 2 - 0.5 = 327.5.
        float p[2] = {cx[i] * m_fScaleX, cy[i] * m_fScaleY};
        Rotate2D(p, m_fAngle);
        v[i].x = VirtualToPixelX(p[0] + float(m_x)) - 0.5f;
        v[i].y = VirtualToPixelY(p[1] + float(m_y)) - 0.5f;
        v[i].z = 0.f;
        v[i].rhw = 1.f;
        v[i].diffuse = m_dwDiffuse;
        v[i].specular = m_dwSpecular;
        v[i].u = uu[i];
        v[i].v = vv[i];
    }
}

HRESULT CSprite2D::Draw() const {
    SScreenVertex v[4];
    GetVertices(v);
    return DrawScreenStrip(v);
}

// Takes device pixels and tests the rectangle as it lies without its angle. Edges count as inside:
// position 100 with corners 0 and 32 at scale 1 on a screen 1280 wide accepts x from 200 to 264.
bool CSprite2D::HitTest(int16_t px, int16_t py) const {
    float x0 = (float(m_x) + float(m_nLeft) * m_fScaleX) * float(g_nScreenWidth) / 640.f;
    float x1 = (float(m_x) + float(m_nRight) * m_fScaleX) * float(g_nScreenWidth) / 640.f;
    float y0 = (float(m_y) + float(m_nTop) * m_fScaleY) * float(g_nScreenHeight) / 480.f;
    float y1 = (float(m_y) + float(m_nBottom) * m_fScaleY) * float(g_nScreenHeight) / 480.f;
    return x0 <= px && px <= x1 && y0 <= py && py <= y1;
}

// ---- CAnimSprite

void CAnimSprite::Clear() {
    m_Sprite.Clear();
    // Drops ANIM_SHOWN too, so Draw does nothing until Init.
    m_wState = 0;
    m_fMoveStart[0] = m_fMoveStart[1] = m_fMoveTarget[0] = m_fMoveTarget[1] = 0.f;
    m_fScaleStart[0] = m_fScaleStart[1] = m_fScaleTarget[0] = m_fScaleTarget[1] = 0.f;
    m_fAngleStart = m_fAngleTarget = 0.f;
    std::memset(m_abColorStart, 0, sizeof(m_abColorStart));
    std::memset(m_abColorTarget, 0, sizeof(m_abColorTarget));
    for (int i = 0; i < 4; ++i)
        m_fElapsed[i] = m_fDuration[i] = 0.f;
}

void CAnimSprite::Init(int16_t left, int16_t top, int16_t right, int16_t bottom, float u0, float v0,
                       float u1, float v1, DWORD diffuse, DWORD specular) {
    // Plain assignment rather than adding a bit: changes still running from earlier use end here.
    m_wState = ANIM_SHOWN;
    m_Sprite.Init(left, top, right, bottom, u0, v0, u1, v1, diffuse, specular);
}

void CAnimSprite::SetAngle(float degrees, float durationMs) {
    // A zero duration applies the value at once and cancels a running change, which would
    // otherwise overwrite it at the next Update. The other timed setters follow the same rule.
    if (durationMs == 0.f) {
        m_Sprite.m_fAngle = degrees;
        m_wState &= WORD(~ANIM_ANGLE);
        return;
    }
    // Starts from the angle shown now, so a new call in the middle of a turn carries on without a
    // jump.
    m_fAngleStart = m_Sprite.m_fAngle;
    m_fAngleTarget = degrees;
    m_fElapsed[ANIM_SLOT_ANGLE] = 0.f;
    m_fDuration[ANIM_SLOT_ANGLE] = durationMs;
    m_wState |= ANIM_ANGLE;
}

void CAnimSprite::SetScale(float x, float y, float durationMs) {
    if (durationMs == 0.f) {
        m_Sprite.SetScale(x, y);
        m_wState &= WORD(~ANIM_SCALE);
        return;
    }
    // Both axes share one timer, so a new scale restarts them together.
    m_fScaleStart[0] = m_Sprite.m_fScaleX, m_fScaleStart[1] = m_Sprite.m_fScaleY;
    m_fScaleTarget[0] = x, m_fScaleTarget[1] = y;
    m_fElapsed[ANIM_SLOT_SCALE] = 0.f;
    m_fDuration[ANIM_SLOT_SCALE] = durationMs;
    m_wState |= ANIM_SCALE;
}

void CAnimSprite::SetColor(DWORD argb, float durationMs) {
    // Only reorders the bytes: 0x80FF0000 is passed on as r 255, g 0, b 0, a 128.
    SetColorRGBA(BYTE(argb >> 16), BYTE(argb >> 8), BYTE(argb), BYTE(argb >> 24), durationMs);
}

void CAnimSprite::SetColorRGBA(BYTE r, BYTE g, BYTE b, BYTE a, float durationMs) {
    if (durationMs == 0.f) {
        m_Sprite.m_dwDiffuse = DWORD(a) << 24 | DWORD(r) << 16 | DWORD(g) << 8 | b;
        m_wState &= WORD(~ANIM_COLOR);
        return;
    }
    DWORD d = m_Sprite.m_dwDiffuse;
    // Both colour arrays are kept as A, R, G, B, and Update packs them back in that order.
    m_abColorStart[0] = BYTE(d >> 24), m_abColorStart[1] = BYTE(d >> 16);
    m_abColorStart[2] = BYTE(d >> 8), m_abColorStart[3] = BYTE(d);
    m_abColorTarget[0] = a, m_abColorTarget[1] = r, m_abColorTarget[2] = g, m_abColorTarget[3] = b;
    m_fElapsed[ANIM_SLOT_COLOR] = 0.f;
    m_fDuration[ANIM_SLOT_COLOR] = durationMs;
    m_wState |= ANIM_COLOR;
}

void CAnimSprite::SetPos(float x, float y, float durationMs, bool eased) {
    if (durationMs == 0.f) {
        // The sprite holds whole units, so fractions are cut toward zero: 99.9 becomes 99.
        m_Sprite.SetPos(int16_t(x), int16_t(y));
        m_wState &= WORD(~(ANIM_MOVE | ANIM_EASED));
        return;
    }
    m_fMoveStart[0] = m_Sprite.m_x, m_fMoveStart[1] = m_Sprite.m_y;
    m_fMoveTarget[0] = x, m_fMoveTarget[1] = y;
    m_fElapsed[ANIM_SLOT_MOVE] = 0.f;
    m_fDuration[ANIM_SLOT_MOVE] = durationMs;
    // The old easing bit is cleared first, or a plain move started during an eased one would
    // inherit it.
    m_wState = WORD((m_wState & ~ANIM_EASED) | ANIM_MOVE | (eased ? ANIM_EASED : 0));
}

// Counts from the place shown now, not from the target of a running move: called at 40 on the way
// to 100 with dx 10, it heads for 50.
void CAnimSprite::MovePos(float dx, float dy, float durationMs, bool eased) {
    SetPos(float(m_Sprite.m_x) + dx, float(m_Sprite.m_y) + dy, durationMs, eased);
}

// Codes 0 to 3 ask for move, scale, angle and colour, 255 for any of them. The answer turns false
// in the same Update that sets the final value.
bool CAnimSprite::IsAnimating(BYTE which) const {
    switch (which) {
    case 0:
        return (m_wState & ANIM_MOVE) != 0;
    case 1:
        return (m_wState & ANIM_SCALE) != 0;
    case 2:
        return (m_wState & ANIM_ANGLE) != 0;
    case 3:
        return (m_wState & ANIM_COLOR) != 0;
    case 255:
        return (m_wState & (ANIM_MOVE | ANIM_SCALE | ANIM_ANGLE | ANIM_COLOR)) != 0;
    default:
        return false;
    }
}

namespace {
// Advances one change; false while it is not running.
bool Advance(WORD& state, WORD bit, float& elapsed, float duration, float step, float* t) {
    // The zero check guards the division below. On false, t is left unset and must not be read.
    if (!(state & bit) || duration == 0.f) return false;
    elapsed += step;
    *t = elapsed / duration;
    if (*t >= 1.f) {
        *t = 1.f;
        // Any time beyond the end is dropped. With a duration of 100 and steps of 16, the seventh
        // step reaches 112, t is held at 1 and the change stops.
        state &= WORD(~bit);
    }
    return true;
}
} // namespace

void CAnimSprite::Update(float stepMs) {
    // Shared by all four changes in turn; each reads it only after its own Advance returned true.
    float t;
    if (Advance(m_wState, ANIM_ANGLE, m_fElapsed[ANIM_SLOT_ANGLE], m_fDuration[ANIM_SLOT_ANGLE],
                stepMs, &t))
        m_Sprite.m_fAngle = Lerp(m_fAngleStart, m_fAngleTarget, t);
    if (Advance(m_wState, ANIM_SCALE, m_fElapsed[ANIM_SLOT_SCALE], m_fDuration[ANIM_SLOT_SCALE],
                stepMs, &t)) {
        m_Sprite.m_fScaleX = Lerp(m_fScaleStart[0], m_fScaleTarget[0], t);
        m_Sprite.m_fScaleY = Lerp(m_fScaleStart[1], m_fScaleTarget[1], t);
    }
    if (Advance(m_wState, ANIM_COLOR, m_fElapsed[ANIM_SLOT_COLOR], m_fDuration[ANIM_SLOT_COLOR],
                stepMs, &t)) {
        BYTE c[4];
        LerpColorBytes(c, m_abColorStart, m_abColorTarget, t);
        m_Sprite.m_dwDiffuse = DWORD(c[0]) << 24 | DWORD(c[1]) << 16 | DWORD(c[2]) << 8 | c[3];
    }
    if (Advance(m_wState, ANIM_MOVE, m_fElapsed[ANIM_SLOT_MOVE], m_fDuration[ANIM_SLOT_MOVE],
                stepMs, &t)) {
        // The end point is taken from the target itself, since interpolation could give 99.99999,
        // which the cut to whole units would turn into 99.
        if (t >= 1.f) {
            m_Sprite.SetPos(int16_t(m_fMoveTarget[0]), int16_t(m_fMoveTarget[1]));
            m_wState &= WORD(~ANIM_EASED);
        } else {
            bool eased = (m_wState & ANIM_EASED) != 0;
            auto f = eased ? CosLerp : Lerp;
            // Computed from the stored start each time, not from the last position, so the cut
            // fractions do not add up over a move.
            m_Sprite.SetPos(int16_t(f(m_fMoveStart[0], m_fMoveTarget[0], t)),
                            int16_t(f(m_fMoveStart[1], m_fMoveTarget[1], t)));
        }
    }
}

HRESULT CAnimSprite::Draw() const {
    // A hidden sprite counts as success, so callers need not treat it as a failed draw.
    if (!(m_wState & ANIM_SHOWN)) return D3D_OK;
    return m_Sprite.Draw();
}

// ---- CScreenRect

void CScreenRect::Set(int32_t tag, float x0, float y0, float x1, float y1, float u0, float v0,
                      float u1, float v1, DWORD diffuse, DWORD specular) {
    m_nTag = tag;
    const DWORD d[4] = {diffuse, diffuse, diffuse, diffuse};
    const DWORD s[4] = {specular, specular, specular, specular};
    // The corners are already device pixels, with no conversion from virtual units. The vertices
    // are fixed here, so a new screen size or colour needs another Set.
    MakeScreenQuad(m_Vertex, x0, y0, x1, y1, u0, v0, u1, v1, d, s);
    m_nPrimitives = 2;
}

HRESULT CScreenRect::Draw() const {
    return DrawScreenStrip(m_Vertex);
}
