// Geometry helpers in the program's conventions: y up, headings in degrees on the ground (0 faces
// +z, 90 faces +x), row-vector matrices, 32-bit A8R8G8B8 colours; and the Hermite path spline.
#pragma once
#include "platform/d3dx8.h"

#include <cstddef>

// Degrees to radians and back, as the game converts them.
constexpr float DEG_TO_RAD = 0.017453292f;
constexpr double RAD_TO_DEG = 57.29577791868205;

// ---------------------------------------------------------------------------------------------
// Scalars and vectors

float GetLength(float x, float y, float z);
// No test for a zero vector.
D3DXVECTOR3* NormalizeVec3(D3DXVECTOR3* out, float x, float y, float z);
float Dot3(float ax, float ay, float az, float bx, float by, float bz);
float GetDistance(float ax, float ay, float az, float bx, float by, float bz);
// out = a − b.
D3DXVECTOR3* SubVec3(D3DXVECTOR3 a, D3DXVECTOR3* out, const D3DXVECTOR3* b);
float GetDistance2D(float x1, float y1, float x2, float y2);
float GetDistanceSq2D(float x1, float y1, float x2, float y2);
// Cosine of the angle between a and b; 1 when either is a zero vector.
float GetCosAngle(const D3DXVECTOR3* a, const D3DXVECTOR3* b);
float ClampedAsin(double x);
float ClampedAcos(double x);
// A random point of the box a..b in steps of 1/100 per axis (x, y, z: one Random each).
D3DXVECTOR3* GetRandomPointBetween(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b);

// ---------------------------------------------------------------------------------------------
// Interpolation

float Lerp(float a, float b, float t);
// Eases in and out: a at t = 0, b at t = 1.
float CosLerp(float a, float b, float t);
// Where v lies between a and b, clamped to 0..1; 0 when a = b.
float InverseLerp(float a, float b, float v);
DWORD LerpColor(DWORD a, DWORD b, float t);
// Four bytes in memory order: a + truncate(t · (b − a)).
BYTE* LerpColorBytes(BYTE* out, const BYTE* a, const BYTE* b, float t);

// ---------------------------------------------------------------------------------------------
// Angles, in degrees

// Heading of the direction with cosine part c and sine part s, in [0, 360); 0 for (0, 0).
// GetAngle(dz, dx) is the heading of (dx, dz).
float GetAngle(double c, double s);
float GetAngleTo(const D3DXVECTOR3* from, const D3DXVECTOR3* to);
float GetVecAngle(const D3DXVECTOR3* v);
// GetAngle plus the active camera's yaw, wrapped, rounded to a whole degree; 0 for (0, 0).
int GetCameraAngle(double c, double s);
// Into [0, 360); an infinite angle gives 0.
float WrapAngle(float a);
int WrapAngleInt(int a);
// Signed shortest turn from `from` to `to`; a half turn is +180 when positive is non-zero.
float GetAngleDiff(float from, float to, BYTE positive);
// x' = cos·x − sin·z, z' = cos·z + sin·x.
D3DXVECTOR3* RotateY(D3DXVECTOR3* v, float deg);
float* Rotate2D(float* p, float deg);

// ---------------------------------------------------------------------------------------------
// Tests

// The point of segment a–b nearest p (a for a zero-length segment).
D3DXVECTOR3* GetNearestPointOnSegment(D3DXVECTOR3* out, float ax, float ay, float az, float bx,
                                      float by, float bz, float px, float py, float pz);
// Whether some edge of the closed polygon passes closer than dist to p.
bool IsNearPolygonEdge(const D3DXVECTOR3* p, const D3DXVECTOR3* corners, int n, float dist);
// Either winding; edges and corners count as inside.
bool IsInTriangle2D(float ax, float ay, float bx, float by, float cx, float cy, float px, float py);
bool IsInQuad2D(float ax, float ay, float bx, float by, float cx, float cy, float dx, float dy,
                float px, float py);
bool HitSegmentSphere(float r, const D3DXVECTOR3* centre, const D3DXVECTOR3* a,
                      const D3DXVECTOR3* b);
// Whether a sphere lies outside a view cone (half angle in radians); true for a centre at the eye.
bool IsOutOfViewCone(const D3DXVECTOR3* centre, float r, const D3DXVECTOR3* eye, float halfAngle,
                     const D3DXVECTOR3* dir, float dirLength);

// ---------------------------------------------------------------------------------------------
// Matrices (angles in degrees; deg = yaw, pitch, roll)

// Scaling × YPR × Translation.
void MakeWorldMatrix(D3DXMATRIX* out, const D3DXVECTOR3* pos, const D3DXVECTOR3* scale,
                     const D3DXVECTOR3* deg);
// Scaling × YPR × (the view's rotation transposed, at pos): turned toward the camera.
void MakeBillboardMatrix(D3DXMATRIX* out, const D3DXVECTOR3* pos, const D3DXVECTOR3* scale,
                         const D3DXVECTOR3* deg);
void MakeRolledBillboardMatrix(D3DXMATRIX* out, const D3DXVECTOR3* pos, const D3DXVECTOR3* scale,
                               float roll);
// A billboard rolled along the on-screen direction from p to q.
void MakeStreakBillboardMatrix(D3DXMATRIX* out, const D3DXVECTOR3* pos, const D3DXVECTOR3* scale,
                               const D3DXVECTOR3* p, const D3DXVECTOR3* q);
// Scaling × YPR × (the frame looking along dir, at pos).
void MakeDirectionMatrix(D3DXMATRIX* out, const D3DXVECTOR3* pos, const D3DXVECTOR3* scale,
                         const D3DXVECTOR3* deg, const D3DXVECTOR3* dir);
// Puts pos in the matrix's translation row, then prepends Scaling × YPR(0, deg.y + 10, deg.z).
void MakeTiltedMatrix(D3DXMATRIX* inout, const D3DXVECTOR3* pos, const D3DXVECTOR3* scale,
                      const D3DXVECTOR3* deg);
// Through the current viewport, projection and view; a null world counts as the identity.
void ProjectToScreen(const D3DXVECTOR3* in, D3DXVECTOR3* out, const D3DXMATRIX* world);

// ---------------------------------------------------------------------------------------------
// 640 × 480 design coordinates to the screen, with Direct3D's half-pixel offset

// n vertices of 28 bytes, x and y first.
void ScaleScreenVertices(float* first, unsigned n);
// n points of two floats.
void ScaleScreenPoints(float* first, unsigned n);

// ---------------------------------------------------------------------------------------------
// Path spline through up to four points

// table[k]: the fraction of the path's length before point k (0 at the start, 1 at the end).
void MakeArcLengthTable(float* table, const D3DXVECTOR3* points, int n);
// Hermite point at t (0 the first point, 1 the last); with a table t is the fraction of the length.
// out is untouched with fewer than two points.
void GetHermitePoint(D3DXVECTOR3* out, const D3DXVECTOR3* points, int n, const float* table,
                     float t);

// Plain record embedded in its users; clear count to 0 before adding points.
struct CSplinePath {
    D3DXVECTOR3 points[4];
    float table[4];
    int32_t count;

    void AddPoint(const D3DXVECTOR3* p);
    float GetLength() const;
    void MakeTable();
    void GetPoint(D3DXVECTOR3* out, float t) const;
};
static_assert(sizeof(CSplinePath) == 68);
static_assert(offsetof(CSplinePath, table) == 48 && offsetof(CSplinePath, count) == 64);
