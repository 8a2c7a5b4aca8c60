// D3DX8 as the game calls it: vectors, matrices and quaternions with row vectors in a
// left-handed frame (a point is transformed as p × M), the shader assembler, and textures from
// image files. All math is in float.
#pragma once
#include "platform/wintypes.h"
#include <cmath>
#include <string>
#include "platform/d3d8.h"

#define D3DX_PI ((float)3.141592654f)
#define D3DX_1BYPI ((float)0.318309886f)
#define D3DXToRadian(degree) ((degree) * (D3DX_PI / 180.0f))
#define D3DXToDegree(radian) ((radian) * (180.0f / D3DX_PI))
#define D3DX_DEFAULT ((UINT)-1)

#define _FACDD 0x876
#define MAKE_DDHRESULT(code) MAKE_HRESULT(1, _FACDD, code)
#define D3DXERR_CANNOTMODIFYINDEXBUFFER MAKE_DDHRESULT(2900)
#define D3DXERR_INVALIDMESH MAKE_DDHRESULT(2901)
#define D3DXERR_CANNOTATTRSORT MAKE_DDHRESULT(2902)
#define D3DXERR_SKINNINGNOTSUPPORTED MAKE_DDHRESULT(2903)
#define D3DXERR_TOOMANYINFLUENCES MAKE_DDHRESULT(2904)
#define D3DXERR_INVALIDDATA MAKE_DDHRESULT(2905)
#define D3DXERR_LOADEDMESHASNODATA MAKE_DDHRESULT(2906)

// ---------------------------------------------------------------------------------------------
// Vectors

struct D3DXVECTOR2 {
    float x, y;

    D3DXVECTOR2() = default;
    constexpr D3DXVECTOR2(float fx, float fy) : x(fx), y(fy) {}
    explicit D3DXVECTOR2(const float* f) : x(f[0]), y(f[1]) {}
    operator float*() { return &x; }
    operator const float*() const { return &x; }

    D3DXVECTOR2& operator+=(const D3DXVECTOR2& v) {
        x += v.x, y += v.y;
        return *this;
    }
    D3DXVECTOR2& operator-=(const D3DXVECTOR2& v) {
        x -= v.x, y -= v.y;
        return *this;
    }
    D3DXVECTOR2& operator*=(float f) {
        x *= f, y *= f;
        return *this;
    }
    D3DXVECTOR2& operator/=(float f) {
        float r = 1.0f / f;
        x *= r, y *= r;
        return *this;
    }
    D3DXVECTOR2 operator+() const { return *this; }
    D3DXVECTOR2 operator-() const { return D3DXVECTOR2(-x, -y); }
    D3DXVECTOR2 operator+(const D3DXVECTOR2& v) const { return D3DXVECTOR2(x + v.x, y + v.y); }
    D3DXVECTOR2 operator-(const D3DXVECTOR2& v) const { return D3DXVECTOR2(x - v.x, y - v.y); }
    D3DXVECTOR2 operator*(float f) const { return D3DXVECTOR2(x * f, y * f); }
    D3DXVECTOR2 operator/(float f) const {
        float r = 1.0f / f;
        return D3DXVECTOR2(x * r, y * r);
    }
    friend D3DXVECTOR2 operator*(float f, const D3DXVECTOR2& v) { return v * f; }
    bool operator==(const D3DXVECTOR2& v) const { return x == v.x && y == v.y; }
    bool operator!=(const D3DXVECTOR2& v) const { return !(*this == v); }
};
static_assert(sizeof(D3DXVECTOR2) == 8);

struct D3DXVECTOR3 : D3DVECTOR {
    D3DXVECTOR3() = default;
    constexpr D3DXVECTOR3(float fx, float fy, float fz) : D3DVECTOR{fx, fy, fz} {}
    constexpr D3DXVECTOR3(const D3DVECTOR& v) : D3DVECTOR(v) {}
    explicit D3DXVECTOR3(const float* f) : D3DVECTOR{f[0], f[1], f[2]} {}
    operator float*() { return &x; }
    operator const float*() const { return &x; }

    D3DXVECTOR3& operator+=(const D3DXVECTOR3& v) {
        x += v.x, y += v.y, z += v.z;
        return *this;
    }
    D3DXVECTOR3& operator-=(const D3DXVECTOR3& v) {
        x -= v.x, y -= v.y, z -= v.z;
        return *this;
    }
    D3DXVECTOR3& operator*=(float f) {
        x *= f, y *= f, z *= f;
        return *this;
    }
    D3DXVECTOR3& operator/=(float f) {
        float r = 1.0f / f;
        x *= r, y *= r, z *= r;
        return *this;
    }
    D3DXVECTOR3 operator+() const { return *this; }
    D3DXVECTOR3 operator-() const { return D3DXVECTOR3(-x, -y, -z); }
    D3DXVECTOR3 operator+(const D3DXVECTOR3& v) const {
        return D3DXVECTOR3(x + v.x, y + v.y, z + v.z);
    }
    D3DXVECTOR3 operator-(const D3DXVECTOR3& v) const {
        return D3DXVECTOR3(x - v.x, y - v.y, z - v.z);
    }
    D3DXVECTOR3 operator*(float f) const { return D3DXVECTOR3(x * f, y * f, z * f); }
    D3DXVECTOR3 operator/(float f) const {
        float r = 1.0f / f;
        return D3DXVECTOR3(x * r, y * r, z * r);
    }
    friend D3DXVECTOR3 operator*(float f, const D3DXVECTOR3& v) { return v * f; }
    bool operator==(const D3DXVECTOR3& v) const { return x == v.x && y == v.y && z == v.z; }
    bool operator!=(const D3DXVECTOR3& v) const { return !(*this == v); }
};
static_assert(sizeof(D3DXVECTOR3) == 12);

struct D3DXVECTOR4 {
    float x, y, z, w;

    D3DXVECTOR4() = default;
    constexpr D3DXVECTOR4(float fx, float fy, float fz, float fw) : x(fx), y(fy), z(fz), w(fw) {}
    explicit D3DXVECTOR4(const float* f) : x(f[0]), y(f[1]), z(f[2]), w(f[3]) {}
    operator float*() { return &x; }
    operator const float*() const { return &x; }

    D3DXVECTOR4 operator-() const { return D3DXVECTOR4(-x, -y, -z, -w); }
    D3DXVECTOR4 operator+(const D3DXVECTOR4& v) const {
        return D3DXVECTOR4(x + v.x, y + v.y, z + v.z, w + v.w);
    }
    D3DXVECTOR4 operator-(const D3DXVECTOR4& v) const {
        return D3DXVECTOR4(x - v.x, y - v.y, z - v.z, w - v.w);
    }
    D3DXVECTOR4 operator*(float f) const { return D3DXVECTOR4(x * f, y * f, z * f, w * f); }
    bool operator==(const D3DXVECTOR4& v) const {
        return x == v.x && y == v.y && z == v.z && w == v.w;
    }
    bool operator!=(const D3DXVECTOR4& v) const { return !(*this == v); }
};
static_assert(sizeof(D3DXVECTOR4) == 16);

// ---------------------------------------------------------------------------------------------
// Matrices, quaternions, planes and colours

struct D3DXMATRIX : D3DMATRIX {
    D3DXMATRIX() = default;
    constexpr D3DXMATRIX(const D3DMATRIX& mat) : D3DMATRIX(mat) {}
    explicit D3DXMATRIX(const float* f) {
        for (int i = 0; i < 16; ++i)
            m[i / 4][i % 4] = f[i];
    }
    D3DXMATRIX(float f11, float f12, float f13, float f14, float f21, float f22, float f23,
               float f24, float f31, float f32, float f33, float f34, float f41, float f42,
               float f43, float f44) {
        _11 = f11, _12 = f12, _13 = f13, _14 = f14;
        _21 = f21, _22 = f22, _23 = f23, _24 = f24;
        _31 = f31, _32 = f32, _33 = f33, _34 = f34;
        _41 = f41, _42 = f42, _43 = f43, _44 = f44;
    }
    float& operator()(UINT row, UINT col) { return m[row][col]; }
    float operator()(UINT row, UINT col) const { return m[row][col]; }
    operator float*() { return &_11; }
    operator const float*() const { return &_11; }

    D3DXMATRIX& operator*=(const D3DXMATRIX& mat);
    D3DXMATRIX operator*(const D3DXMATRIX& mat) const;
    D3DXMATRIX operator+(const D3DXMATRIX& mat) const;
    D3DXMATRIX operator-(const D3DXMATRIX& mat) const;
    D3DXMATRIX operator*(float f) const;
    bool operator==(const D3DXMATRIX& mat) const;
    bool operator!=(const D3DXMATRIX& mat) const { return !(*this == mat); }
};
static_assert(sizeof(D3DXMATRIX) == 64);

struct D3DXQUATERNION {
    float x, y, z, w;

    D3DXQUATERNION() = default;
    constexpr D3DXQUATERNION(float fx, float fy, float fz, float fw) : x(fx), y(fy), z(fz), w(fw) {}
    explicit D3DXQUATERNION(const float* f) : x(f[0]), y(f[1]), z(f[2]), w(f[3]) {}
    operator float*() { return &x; }
    operator const float*() const { return &x; }

    D3DXQUATERNION operator-() const { return D3DXQUATERNION(-x, -y, -z, -w); }
    D3DXQUATERNION operator+(const D3DXQUATERNION& q) const {
        return D3DXQUATERNION(x + q.x, y + q.y, z + q.z, w + q.w);
    }
    D3DXQUATERNION operator-(const D3DXQUATERNION& q) const {
        return D3DXQUATERNION(x - q.x, y - q.y, z - q.z, w - q.w);
    }
    D3DXQUATERNION operator*(float f) const { return D3DXQUATERNION(x * f, y * f, z * f, w * f); }
    // D3DX order: the left rotation first, then the right one.
    D3DXQUATERNION operator*(const D3DXQUATERNION& q) const;
    bool operator==(const D3DXQUATERNION& q) const {
        return x == q.x && y == q.y && z == q.z && w == q.w;
    }
    bool operator!=(const D3DXQUATERNION& q) const { return !(*this == q); }
};
static_assert(sizeof(D3DXQUATERNION) == 16);

// Plane a·x + b·y + c·z + d = 0.
struct D3DXPLANE {
    float a, b, c, d;

    D3DXPLANE() = default;
    constexpr D3DXPLANE(float fa, float fb, float fc, float fd) : a(fa), b(fb), c(fc), d(fd) {}
    bool operator==(const D3DXPLANE& p) const {
        return a == p.a && b == p.b && c == p.c && d == p.d;
    }
};
static_assert(sizeof(D3DXPLANE) == 16);

// Colour with float channels 0..1 (r, g, b, a in memory).
struct D3DXCOLOR {
    float r, g, b, a;

    D3DXCOLOR() = default;
    constexpr D3DXCOLOR(float fr, float fg, float fb, float fa) : r(fr), g(fg), b(fb), a(fa) {}
    D3DXCOLOR(DWORD argb)
        : r(((argb >> 16) & 0xFF) * (1.0f / 255.0f)), g(((argb >> 8) & 0xFF) * (1.0f / 255.0f)),
          b((argb & 0xFF) * (1.0f / 255.0f)), a((argb >> 24) * (1.0f / 255.0f)) {}
    constexpr D3DXCOLOR(const D3DCOLORVALUE& c) : r(c.r), g(c.g), b(c.b), a(c.a) {}
    // Channels clamped to 0..1 and rounded to the nearest byte.
    operator DWORD() const;
    operator D3DCOLORVALUE() const { return D3DCOLORVALUE{r, g, b, a}; }

    D3DXCOLOR operator+(const D3DXCOLOR& o) const {
        return D3DXCOLOR(r + o.r, g + o.g, b + o.b, a + o.a);
    }
    D3DXCOLOR operator-(const D3DXCOLOR& o) const {
        return D3DXCOLOR(r - o.r, g - o.g, b - o.b, a - o.a);
    }
    D3DXCOLOR operator*(float f) const { return D3DXCOLOR(r * f, g * f, b * f, a * f); }
    bool operator==(const D3DXCOLOR& o) const {
        return r == o.r && g == o.g && b == o.b && a == o.a;
    }
};
static_assert(sizeof(D3DXCOLOR) == 16);

// ---------------------------------------------------------------------------------------------
// Vector functions

inline float D3DXVec2Length(const D3DXVECTOR2* v) {
    return std::sqrt(v->x * v->x + v->y * v->y);
}
inline float D3DXVec2LengthSq(const D3DXVECTOR2* v) {
    return v->x * v->x + v->y * v->y;
}
inline float D3DXVec2Dot(const D3DXVECTOR2* a, const D3DXVECTOR2* b) {
    return a->x * b->x + a->y * b->y;
}
// z of the 3D cross product.
inline float D3DXVec2CCW(const D3DXVECTOR2* a, const D3DXVECTOR2* b) {
    return a->x * b->y - a->y * b->x;
}
D3DXVECTOR2* D3DXVec2Normalize(D3DXVECTOR2* out, const D3DXVECTOR2* v);
D3DXVECTOR2* D3DXVec2Lerp(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b, float s);
D3DXVECTOR4* D3DXVec2Transform(D3DXVECTOR4* out, const D3DXVECTOR2* v, const D3DXMATRIX* m);
D3DXVECTOR2* D3DXVec2TransformCoord(D3DXVECTOR2* out, const D3DXVECTOR2* v, const D3DXMATRIX* m);

inline float D3DXVec3Length(const D3DXVECTOR3* v) {
    return std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
}
inline float D3DXVec3LengthSq(const D3DXVECTOR3* v) {
    return v->x * v->x + v->y * v->y + v->z * v->z;
}
inline float D3DXVec3Dot(const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
    return a->x * b->x + a->y * b->y + a->z * b->z;
}
D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b);
D3DXVECTOR3* D3DXVec3Add(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b);
D3DXVECTOR3* D3DXVec3Subtract(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b);
D3DXVECTOR3* D3DXVec3Scale(D3DXVECTOR3* out, const D3DXVECTOR3* v, float s);
D3DXVECTOR3* D3DXVec3Minimize(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b);
D3DXVECTOR3* D3DXVec3Maximize(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b);
D3DXVECTOR3* D3DXVec3Lerp(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b, float s);
// A zero vector stays zero.
D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v);
// Hermite curve from v1 (tangent t1) to v2 (tangent t2) at s in 0..1.
D3DXVECTOR3* D3DXVec3Hermite(D3DXVECTOR3* out, const D3DXVECTOR3* v1, const D3DXVECTOR3* t1,
                             const D3DXVECTOR3* v2, const D3DXVECTOR3* t2, float s);
// (x, y, z, 1) × m.
D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* out, const D3DXVECTOR3* v, const D3DXMATRIX* m);
// (x, y, z, 1) × m, divided by w.
D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m);
// (x, y, z, 0) × m.
D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m);
// Object space to viewport pixels; null matrices count as identities.
D3DXVECTOR3* D3DXVec3Project(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DVIEWPORT8* viewport,
                             const D3DXMATRIX* proj, const D3DXMATRIX* view,
                             const D3DXMATRIX* world);
// Viewport pixels (and depth) back to object space; null when the matrices are singular.
D3DXVECTOR3* D3DXVec3Unproject(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DVIEWPORT8* viewport,
                               const D3DXMATRIX* proj, const D3DXMATRIX* view,
                               const D3DXMATRIX* world);

inline float D3DXVec4Dot(const D3DXVECTOR4* a, const D3DXVECTOR4* b) {
    return a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
}
inline float D3DXVec4Length(const D3DXVECTOR4* v) {
    return std::sqrt(D3DXVec4Dot(v, v));
}
D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* out, const D3DXVECTOR4* v, const D3DXMATRIX* m);

// ---------------------------------------------------------------------------------------------
// Matrix functions

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out);
bool D3DXMatrixIsIdentity(const D3DXMATRIX* m);
// out = a × b (a applied first); out may be a or b.
D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b);
float D3DXMatrixDeterminant(const D3DXMATRIX* m);
// Null (out untouched) when m is singular; det may be null.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* det, const D3DXMATRIX* m);
D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m);
D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z);
D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float sx, float sy, float sz);
// Angles in radians, clockwise looking down the axis toward the origin (left-handed).
D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, float angle);
D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, float angle);
D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, float angle);
D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* out, const D3DXVECTOR3* axis, float angle);
D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* out, const D3DXQUATERNION* q);
// Roll about z, then pitch about x, then yaw about y.
D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* out, float yaw, float pitch, float roll);
D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up);
D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovy, float aspect, float zn,
                                       float zf);
D3DXMATRIX* D3DXMatrixOrthoLH(D3DXMATRIX* out, float w, float h, float zn, float zf);
D3DXMATRIX* D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* out, float l, float r, float b, float t,
                                       float zn, float zf);

// ---------------------------------------------------------------------------------------------
// Quaternions, planes, colours

inline float D3DXQuaternionDot(const D3DXQUATERNION* a, const D3DXQUATERNION* b) {
    return a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
}
inline float D3DXQuaternionLength(const D3DXQUATERNION* q) {
    return std::sqrt(D3DXQuaternionDot(q, q));
}
D3DXQUATERNION* D3DXQuaternionIdentity(D3DXQUATERNION* out);
D3DXQUATERNION* D3DXQuaternionNormalize(D3DXQUATERNION* out, const D3DXQUATERNION* q);
D3DXQUATERNION* D3DXQuaternionConjugate(D3DXQUATERNION* out, const D3DXQUATERNION* q);
// Rotation a, then rotation b.
D3DXQUATERNION* D3DXQuaternionMultiply(D3DXQUATERNION* out, const D3DXQUATERNION* a,
                                       const D3DXQUATERNION* b);
D3DXQUATERNION* D3DXQuaternionRotationAxis(D3DXQUATERNION* out, const D3DXVECTOR3* axis,
                                           float angle);
D3DXQUATERNION* D3DXQuaternionRotationMatrix(D3DXQUATERNION* out, const D3DXMATRIX* m);
D3DXQUATERNION* D3DXQuaternionRotationYawPitchRoll(D3DXQUATERNION* out, float yaw, float pitch,
                                                   float roll);
// Spherical interpolation along the shorter arc.
D3DXQUATERNION* D3DXQuaternionSlerp(D3DXQUATERNION* out, const D3DXQUATERNION* a,
                                    const D3DXQUATERNION* b, float t);

inline float D3DXPlaneDotCoord(const D3DXPLANE* p, const D3DXVECTOR3* v) {
    return p->a * v->x + p->b * v->y + p->c * v->z + p->d;
}
inline float D3DXPlaneDotNormal(const D3DXPLANE* p, const D3DXVECTOR3* v) {
    return p->a * v->x + p->b * v->y + p->c * v->z;
}
D3DXPLANE* D3DXPlaneFromPointNormal(D3DXPLANE* out, const D3DXVECTOR3* point,
                                    const D3DXVECTOR3* normal);
// Normal (b − a) × (c − a), normalised.
D3DXPLANE* D3DXPlaneFromPoints(D3DXPLANE* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b,
                               const D3DXVECTOR3* c);
D3DXPLANE* D3DXPlaneNormalize(D3DXPLANE* out, const D3DXPLANE* p);
// Point where the line a→b meets the plane; null when they are parallel.
D3DXVECTOR3* D3DXPlaneIntersectLine(D3DXVECTOR3* out, const D3DXPLANE* p, const D3DXVECTOR3* a,
                                    const D3DXVECTOR3* b);

D3DXCOLOR* D3DXColorLerp(D3DXCOLOR* out, const D3DXCOLOR* a, const D3DXCOLOR* b, float s);
D3DXCOLOR* D3DXColorModulate(D3DXCOLOR* out, const D3DXCOLOR* a, const D3DXCOLOR* b);
D3DXCOLOR* D3DXColorScale(D3DXCOLOR* out, const D3DXCOLOR* c, float s);

// ---------------------------------------------------------------------------------------------
// Vertex helpers

// Bytes per vertex of an FVF code.
UINT D3DXGetFVFVertexSize(DWORD fvf);
// Corners of the box around the positions of n vertices laid out by fvf.
HRESULT D3DXComputeBoundingBox(const void* points, DWORD n, DWORD fvf, D3DXVECTOR3* min,
                               D3DXVECTOR3* max);
// Centre (the mean position) and radius (the farthest vertex from it).
HRESULT D3DXComputeBoundingSphere(const void* points, DWORD n, DWORD fvf, D3DXVECTOR3* centre,
                                  float* radius);

// ---------------------------------------------------------------------------------------------
// Textures from image files

#define D3DX_FILTER_NONE (1 << 0)
#define D3DX_FILTER_POINT (2 << 0)
#define D3DX_FILTER_LINEAR (3 << 0)
#define D3DX_FILTER_TRIANGLE (4 << 0)
#define D3DX_FILTER_BOX (5 << 0)
#define D3DX_FILTER_MIRROR_U (1 << 16)
#define D3DX_FILTER_MIRROR_V (2 << 16)
#define D3DX_FILTER_MIRROR_W (4 << 16)
#define D3DX_FILTER_MIRROR (7 << 16)
#define D3DX_FILTER_DITHER (8 << 16)

enum D3DXIMAGE_FILEFORMAT : uint32_t {
    D3DXIFF_BMP = 0,
    D3DXIFF_JPG = 1,
    D3DXIFF_TGA = 2,
    D3DXIFF_PNG = 3,
    D3DXIFF_DDS = 4,
    D3DXIFF_PPM = 5,
    D3DXIFF_DIB = 6,
    D3DXIFF_FORCE_DWORD = 0x7fffffff
};

// What a file holds: its size, mip levels, pixel format and kind.
struct D3DXIMAGE_INFO {
    UINT Width;
    UINT Height;
    UINT Depth;
    UINT MipLevels;
    D3DFORMAT Format;
    D3DRESOURCETYPE ResourceType;
    D3DXIMAGE_FILEFORMAT ImageFileFormat;
};

struct PALETTEENTRY {
    BYTE peRed, peGreen, peBlue, peFlags;
};

// A texture from an image file (BMP, DIB, TGA, PNG, JPEG, DDS, PPM, told apart by content).
// width, height 0 or D3DX_DEFAULT: the file's; mipLevels 0 or D3DX_DEFAULT: the full chain;
// format D3DFMT_UNKNOWN: the file's (R8G8B8 becomes X8R8G8B8); filter and mipFilter D3DX_FILTER_
// values or D3DX_DEFAULT; colorKey 0 or the A8R8G8B8 value that becomes transparent black.
// On failure *texture is null and the result is the device's error, D3DERR_INVALIDCALL for bad
// arguments or D3DXERR_INVALIDDATA for a file that cannot be read or decoded. The palette is
// never written (no palettised textures).
HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice8* device, LPCVOID data, UINT size,
                                            UINT width, UINT height, UINT mipLevels, DWORD usage,
                                            D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                            DWORD mipFilter, D3DCOLOR colorKey,
                                            D3DXIMAGE_INFO* srcInfo, PALETTEENTRY* palette,
                                            IDirect3DTexture8** texture);
// The same from a game path (backslashes, any letter case).
HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice8* device, LPCSTR path, UINT width, UINT height,
                                     UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                     DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                     D3DXIMAGE_INFO* srcInfo, PALETTEENTRY* palette,
                                     IDirect3DTexture8** texture);
// Defaults: the file's size and format, full chain, managed pool, default filters, no key.
HRESULT D3DXCreateTextureFromFileA(IDirect3DDevice8* device, LPCSTR path,
                                   IDirect3DTexture8** texture);
HRESULT D3DXCreateTextureFromFileInMemory(IDirect3DDevice8* device, LPCVOID data, UINT size,
                                          IDirect3DTexture8** texture);

// ---------------------------------------------------------------------------------------------
// Buffers and the shader assembler

struct ID3DXBuffer : IUnknown {
    virtual LPVOID GetBufferPointer() = 0;
    virtual DWORD GetBufferSize() = 0;
};
typedef ID3DXBuffer* LPD3DXBUFFER;

// A zero-filled buffer of size bytes, one reference.
HRESULT D3DXCreateBuffer(DWORD size, LPD3DXBUFFER* out);

// Assembles vs.1.0/1.1 or ps.1.0/1.1 text into Direct3D 8 shader tokens (version token,
// instructions, end token 0x0000FFFF). A vertex shader's "def" constants go to *constants as
// D3DVSD_CONST declaration tokens (to be appended to the declaration) when constants is not null.
// On failure the result is D3DXERR_INVALIDDATA (E_INVALIDARG for bad arguments), *code is null
// and *errors, when asked for, holds the messages as text: "(line): error: what\n" per error.
HRESULT D3DXAssembleShader(LPCVOID text, UINT length, DWORD flags, LPD3DXBUFFER* constants,
                           LPD3DXBUFFER* code, LPD3DXBUFFER* errors);

// ---------------------------------------------------------------------------------------------
// Meshes (system memory only: the import of .x sources reads them on the CPU)

#define D3DXMESH_32BIT 0x001
#define D3DXMESH_VB_SYSTEMMEM 0x010
#define D3DXMESH_IB_SYSTEMMEM 0x100
#define D3DXMESH_SYSTEMMEM 0x110
#define D3DXMESHOPT_COMPACT 0x01000000
#define D3DXMESHOPT_ATTRSORT 0x02000000
#define D3DXMESHOPT_VERTEXCACHE 0x04000000

struct D3DXATTRIBUTERANGE {
    DWORD AttribId, FaceStart, FaceCount, VertexStart, VertexCount;
};
struct D3DXMATERIAL {
    D3DMATERIAL8 MatD3D;
    char* pTextureFilename;
};
struct D3DXBONECOMBINATION {
    DWORD AttribId, FaceStart, FaceCount, VertexStart, VertexCount;
    DWORD* BoneId; // palette slots; UINT_MAX for an unused slot
};

struct ID3DXMesh;
struct ID3DXBaseMesh : IUnknown {
    virtual DWORD GetNumFaces() = 0;
    virtual DWORD GetNumVertices() = 0;
    virtual DWORD GetFVF() = 0;
    virtual DWORD GetOptions() = 0;
    virtual HRESULT LockVertexBuffer(DWORD flags, BYTE** data) = 0;
    virtual HRESULT UnlockVertexBuffer() = 0;
    virtual HRESULT LockIndexBuffer(DWORD flags, BYTE** data) = 0;
    virtual HRESULT UnlockIndexBuffer() = 0;
    // With table null, *size gets the number of ranges.
    virtual HRESULT GetAttributeTable(D3DXATTRIBUTERANGE* table, DWORD* size) = 0;
    // Elements present in both formats are copied, new ones are zero.
    virtual HRESULT CloneMeshFVF(DWORD options, DWORD fvf, IDirect3DDevice8* device,
                                 ID3DXMesh** out) = 0;
};
struct ID3DXMesh : ID3DXBaseMesh {
    virtual HRESULT LockAttributeBuffer(DWORD flags, DWORD** data) = 0;
    virtual HRESULT UnlockAttributeBuffer() = 0;
    // COMPACT drops unused vertices; ATTRSORT orders the faces by attribute (stable) and gives
    // each attribute its own run of vertices, in order of first use (a vertex shared by two
    // attributes is stored for each); VERTEXCACHE keeps that first-use order.
    virtual HRESULT OptimizeInplace(DWORD flags, const DWORD* adjacencyIn, DWORD* adjacencyOut,
                                    DWORD* faceRemap, LPD3DXBUFFER* vertexRemap) = 0;
};
typedef ID3DXMesh* LPD3DXMESH;

// A mesh with bone influences as the .x file gave them.
struct ID3DXSkinMesh : IUnknown {
    virtual DWORD GetNumBones() = 0;
    virtual HRESULT GetOriginalMesh(ID3DXMesh** mesh) = 0;
    virtual HRESULT GetMaxVertexInfluences(DWORD* n) = 0;
    virtual HRESULT GetMaxFaceInfluences(DWORD* n) = 0;
    virtual DWORD GetNumBoneInfluences(DWORD bone) = 0;
    virtual HRESULT GetBoneInfluence(DWORD bone, DWORD* vertices, float* weights) = 0;
    // Faces grouped per attribute into combinations of at most paletteSize bones, each with its
    // own run of vertices; the vertices get one blend weight and four palette-slot bytes
    // (D3DFVF_XYZB2 | D3DFVF_LASTBETA_UBYTE4), keeping each vertex's two strongest bones.
    virtual HRESULT ConvertToIndexedBlendedMesh(DWORD options, const DWORD* adjacencyIn,
                                                DWORD paletteSize, DWORD* adjacencyOut,
                                                DWORD* combinationCount,
                                                LPD3DXBUFFER* boneCombinations,
                                                ID3DXMesh** out) = 0;
};

HRESULT D3DXCreateMeshFVF(DWORD faces, DWORD vertices, DWORD options, DWORD fvf,
                          IDirect3DDevice8* device, ID3DXMesh** out);
// Vertex normals: the normalised sum of the face normals of the faces that use each vertex.
HRESULT D3DXComputeNormals(ID3DXBaseMesh* mesh, const DWORD* adjacency);
// Byte offsets of the elements of an FVF code; -1 for an element it lacks.
struct SFVFLayout {
    int position, weights, indices, normal, diffuse, specular, tex0;
    int weightCount, size;
};
SFVFLayout D3DXGetFVFLayout(DWORD fvf);

// ---------------------------------------------------------------------------------------------
// DirectX File: text and binary .x files as a tree of data objects

#define DXFILELOAD_FROMFILE 0
#define DXFILE_OK 0
#define DXFILEERR_BADVALUE MAKE_HRESULT(1, _FACDD, 851)
#define DXFILEERR_BADFILETYPE MAKE_HRESULT(1, _FACDD, 852)
#define DXFILEERR_BADFILE MAKE_HRESULT(1, _FACDD, 855)
#define DXFILEERR_NOMOREOBJECTS MAKE_HRESULT(1, _FACDD, 868)
#define DXFILEERR_NOTFOUND MAKE_HRESULT(1, _FACDD, 869)

// Template identities (compared by address through GetType).
extern const GUID TID_D3DRMFrame, TID_D3DRMFrameTransformMatrix, TID_D3DRMMesh,
    TID_D3DRMAnimationSet, TID_D3DRMAnimation, TID_D3DRMAnimationKey, TID_D3DRMMaterial,
    TID_D3DRMMeshMaterialList, TID_D3DRMMeshNormals, TID_D3DRMMeshTextureCoords,
    TID_D3DRMMeshVertexColors, TID_D3DRMTextureFilename, TID_D3DRMAnimationOptions,
    TID_DXSkinWeights, TID_DXSkinMeshHeader, TID_D3DRMUnknown;
extern const GUID IID_IDirectXFileData, IID_IDirectXFileDataReference;
extern const char D3DRM_XTEMPLATES[];
constexpr DWORD D3DRM_XTEMPLATE_BYTES = 1;

struct IDirectXFileData;
struct IDirectXFileObject : IUnknown {
    // name gets at most *size bytes with the terminator; *size the length needed.
    virtual HRESULT GetName(char* name, DWORD* size) = 0;
};
struct IDirectXFileData : IDirectXFileObject {
    virtual HRESULT GetType(const GUID** type) = 0;
    // member null: the whole object's data packed as its template lays it out (strings as
    // char* pointers that live as long as the object).
    virtual HRESULT GetData(const char* member, DWORD* size, void** data) = 0;
    // Children (data objects and references) in file order; DXFILEERR_NOMOREOBJECTS at the end.
    virtual HRESULT GetNextObject(IDirectXFileObject** child) = 0;
};
struct IDirectXFileDataReference : IDirectXFileObject {
    virtual HRESULT Resolve(IDirectXFileData** data) = 0;
};
struct IDirectXFileEnumObject : IUnknown {
    virtual HRESULT GetNextDataObject(IDirectXFileData** data) = 0;
};
struct IDirectXFile : IUnknown {
    // source: a game path (DXFILELOAD_FROMFILE).
    virtual HRESULT CreateEnumObject(const void* source, DWORD options,
                                     IDirectXFileEnumObject** out) = 0;
    virtual HRESULT RegisterTemplates(const void* templates, DWORD size) = 0;
};
HRESULT DirectXFileCreate(IDirectXFile** out);
// The same parse from memory (the import's fuzz target and tests).
HRESULT DirectXFileParseMemory(const void* data, size_t size, IDirectXFileEnumObject** out);
// Why the last parse or D3DXLoadSkinMeshFromXof failed, in words ("line 12: ..."); empty when
// nothing did.
const std::string& GetXFileError();

// Every mesh of a .x file (a game path) in one system-memory mesh, each through its frames'
// matrices, attributes numbered through the materials of all meshes in file order.
HRESULT D3DXLoadMeshFromX(const char* path, DWORD options, IDirect3DDevice8* device,
                          LPD3DXBUFFER* adjacency, LPD3DXBUFFER* materials, DWORD* materialCount,
                          ID3DXMesh** mesh);
// A mesh data object with its materials, bone names (char*), bone offset matrices and skin.
HRESULT D3DXLoadSkinMeshFromXof(IDirectXFileData* mesh, DWORD options, IDirect3DDevice8* device,
                                LPD3DXBUFFER* adjacency, LPD3DXBUFFER* materials,
                                DWORD* materialCount, LPD3DXBUFFER* boneNames,
                                LPD3DXBUFFER* boneTransforms, ID3DXSkinMesh** skin);
