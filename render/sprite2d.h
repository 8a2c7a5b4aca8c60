// Sprites on the 640 x 480 virtual screen: CSprite2D (a textured, scaled and turned rectangle),
// CAnimSprite (timed moves, scaling, turning and colour changes) and CScreenRect (a screen quad
// kept ready as four vertices). The caller binds the texture and sets the render mode first.
#pragma once
#include "render/render_mode.h"

class CSprite2D {
  public:
    CSprite2D() { Clear(); }
    void Clear();
    void Init(int16_t left, int16_t top, int16_t right, int16_t bottom, float u0, float v0,
              float u1, float v1, DWORD diffuse, DWORD specular);
    void SetPos(int16_t x, int16_t y) { m_x = x, m_y = y; }
    void SetScale(float x, float y) { m_fScaleX = x, m_fScaleY = y; }
    void SetAngle(float degrees) { m_fAngle = degrees; }
    void SetUV(float u0, float v0, float u1, float v1);
    // The four corners in device pixels (half-pixel offset included), strip order.
    void GetVertices(SScreenVertex v[4]) const;
    HRESULT Draw() const;
    // Pixel coordinates, bounds included; angle and half-pixel offset ignored.
    bool HitTest(int16_t px, int16_t py) const;

    int16_t m_x, m_y;
    int16_t m_nLeft, m_nTop, m_nRight, m_nBottom;
    float m_fU0, m_fV0, m_fU1, m_fV1;
    float m_fScaleX, m_fScaleY;
    float m_fAngle;
    DWORD m_dwDiffuse, m_dwSpecular;
};

// CAnimSprite state bits.
constexpr WORD ANIM_SHOWN = 0x2;
constexpr WORD ANIM_ANGLE = 0x10;
constexpr WORD ANIM_SCALE = 0x20;
constexpr WORD ANIM_COLOR = 0x40;
constexpr WORD ANIM_MOVE = 0x80;
constexpr WORD ANIM_EASED = 0x100;

// Change slots of the elapsed and duration arrays.
enum { ANIM_SLOT_ANGLE, ANIM_SLOT_SCALE, ANIM_SLOT_COLOR, ANIM_SLOT_MOVE };

class CAnimSprite {
  public:
    CAnimSprite() { Clear(); }
    virtual ~CAnimSprite() = default;
    virtual void Init(int16_t left, int16_t top, int16_t right, int16_t bottom, float u0, float v0,
                      float u1, float v1, DWORD diffuse, DWORD specular);
    void Clear();
    void SetAngle(float degrees, float durationMs);
    void SetScale(float x, float y, float durationMs);
    void SetColor(DWORD argb, float durationMs);
    void SetColorRGBA(BYTE r, BYTE g, BYTE b, BYTE a, float durationMs);
    void SetPos(float x, float y, float durationMs, bool eased);
    void MovePos(float dx, float dy, float durationMs, bool eased);
    // 0 move, 1 scale, 2 angle, 3 colour, 255 any; other values false.
    bool IsAnimating(BYTE which) const;
    void Update(float stepMs);
    HRESULT Draw() const;

    CSprite2D m_Sprite;
    WORD m_wState;
    float m_fMoveStart[2], m_fMoveTarget[2];
    float m_fScaleStart[2], m_fScaleTarget[2];
    float m_fAngleStart, m_fAngleTarget;
    BYTE m_abColorStart[4], m_abColorTarget[4]; // alpha, red, green, blue
    float m_fElapsed[4];                        // angle, scale, colour, move
    float m_fDuration[4];
};

class CScreenRect {
  public:
    void Set(int32_t tag, float x0, float y0, float x1, float y1, float u0, float v0, float u1,
             float v1, DWORD diffuse, DWORD specular);
    HRESULT Draw() const;

    int32_t m_nTag = 0;
    SScreenVertex m_Vertex[4] = {};
    int32_t m_nPrimitives = 2;
};
