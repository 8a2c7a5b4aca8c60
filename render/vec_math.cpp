// Geometry helpers, interpolation, angle arithmetic and the path spline.
#include "render/vec_math.h"
#include "render/device_objects.h"

#include <cmath>
#include <cstring>

// Outside state read here (owned by the device manager, the program globals, the random
// generator and the camera).
extern int g_nScreenWidth;
extern int g_nScreenHeight;
int Random();
float GetActiveCameraYaw();

namespace {
constexpr float kPi = 3.1415927f;
}

// ---------------------------------------------------------------------------------------------
// Scalars and vectors

float GetLength(float x, float y, float z) {
    return std::sqrt(x * x + y * y + z * z);
}

D3DXVECTOR3* NormalizeVec3(D3DXVECTOR3* out, float x, float y, float z) {
    float len = GetLength(x, y, z);
    *out = D3DXVECTOR3(x / len, y / len, z / len);
    return out;
}

float Dot3(float ax, float ay, float az, float bx, float by, float bz) {
    return ax * bx + ay * by + az * bz;
}

float GetDistance(float ax, float ay, float az, float bx, float by, float bz) {
    return GetLength(bx - ax, by - ay, bz - az);
}

// Both operands are read before the result is stored (a is a copy), so out may point at either
// source vector.
D3DXVECTOR3* SubVec3(D3DXVECTOR3 a, D3DXVECTOR3* out, const D3DXVECTOR3* b) {
    *out = a - *b;
    return out;
}

// Leaves out the square root; compare the result with a squared radius.
float GetDistanceSq2D(float x1, float y1, float x2, float y2) {
    return (x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1);
}

float GetDistance2D(float x1, float y1, float x2, float y2) {
    return std::sqrt(GetDistanceSq2D(x1, y1, x2, y2));
}

float GetCosAngle(const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
    float la = D3DXVec3Length(a), lb = D3DXVec3Length(b);
    if (la == 0.0f || lb == 0.0f) return 1.0f;
    // The quotient is not clamped, and rounding can take it slightly past 1 or -1. Pass it through
    // ClampedAcos, not std::acos, to get an angle.
    return D3DXVec3Dot(a, b) / (la * lb);
}

// Rounding can push a computed ratio just past 1, where std::asin would return NaN, so such values
// give a quarter turn instead. A NaN input passes both tests and comes back as NaN.
float ClampedAsin(double x) {
    if (x > 1.0) return 1.5707964f;
    if (x < -1.0) return -1.5707964f;
    return (float)std::asin(x);
}

float ClampedAcos(double x) {
    if (x > 1.0) return 0.0f;
    if (x < -1.0) return 3.141593f;
    return (float)std::acos(x);
}

// The mask keeps the value non-negative before the remainder, which is 0 to 99, so b itself is not
// reached. With a = 2 and b = 4, a remainder of 50 gives 3 and the largest, 99, gives 3.98.
static float RandomStep(float a, float b) {
    return a + (b - a) * (float)((Random() & 0xFFFF) % 100) * 0.01f;
}

D3DXVECTOR3* GetRandomPointBetween(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
    // Three separate statements fix the order of the Random calls. As constructor arguments they
    // could run in any order, and one seed could then give different points.
    float x = RandomStep(a->x, b->x);
    float y = RandomStep(a->y, b->y);
    float z = RandomStep(a->z, b->z);
    *out = D3DXVECTOR3(x, y, z);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Interpolation

float Lerp(float a, float b, float t) {
    return a + (b - a) * t;
}

float CosLerp(float a, float b, float t) {
    // The cosine runs from -1 at t = 0 to 1 at t = 1, so the weight runs from 0 to 1: t = 0.25
    // gives about 0.146, t = 0.5 gives 0.5. Past 1 the weight falls again, and t = 2 is back at a.
    return a + (std::cos((t + 1.0f) * kPi) + 1.0f) * 0.5f * (b - a);
}

float InverseLerp(float a, float b, float v) {
    if (a == b) return 0.0f;
    // The clamp takes a as the lower bound and b as the upper one; callers must pass them in that
    // order. With a = 10 and b = 20, v = 15 gives 0.5 and v = 25 gives 1.
    float c = v < a ? a : v;
    if (c > b) c = b;
    return (c - a) / (b - a);
}

DWORD LerpColor(DWORD a, DWORD b, float t) {
    DWORD out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        float ca = (float)((a >> shift) & 0xFF), cb = (float)((b >> shift) & 0xFF);
        // The mask keeps a channel that leaves 0..255 (t outside 0..1) from spilling into its
        // neighbours. The sum is truncated: 0 to 255 at t = 0.5 gives 127.
        out |= ((DWORD)(int)((1.0f - t) * ca + t * cb) & 0xFF) << shift;
    }
    return out;
}

// Truncates the signed step rather than the sum, so falling bytes can differ from LerpColor: from
// 10 to 5 at t = 0.5 the step -2.5 becomes -2 and the result is 8, where LerpColor gives 7.
BYTE* LerpColorBytes(BYTE* out, const BYTE* a, const BYTE* b, float t) {
    for (int i = 0; i < 4; ++i)
        out[i] = (BYTE)(a[i] + (int)(t * (float)(b[i] - a[i])));
    return out;
}

// ---------------------------------------------------------------------------------------------
// Angles

float GetAngle(double c, double s) {
    if (c == 0.0 && s == 0.0) return 0.0f;
    // acos covers only 0 to 180 degrees; the sign of s selects the other half. For c = 0, s = -1
    // it gives 90, which becomes 270.
    double d = std::acos(c / std::sqrt(c * c + s * s)) * RAD_TO_DEG;
    if (s < 0.0) d = 360.0 - d;
    // A tiny negative s can make 360 - d round to exactly 360 as a float; the wrap turns that into
    // 0.
    return WrapAngle((float)d);
}

float GetAngleTo(const D3DXVECTOR3* from, const D3DXVECTOR3* to) {
    return GetAngle(to->z - from->z, to->x - from->x);
}

float GetVecAngle(const D3DXVECTOR3* v) {
    return GetAngle(v->z, v->x);
}

int GetCameraAngle(double c, double s) {
    if (c == 0.0 && s == 0.0) return 0;
    float a = WrapAngle(GetAngle(c, s) + GetActiveCameraYaw());
    // Rounding follows the wrap, so 359.6 comes out as 360, not 0.
    return (int)std::floor(a + 0.5f);
}

float WrapAngle(float a) {
    // Must come before the loops: infinity minus 360 is still infinity, and the first loop would
    // not end. NaN fails every comparison below and is returned unchanged.
    if (std::isinf(a)) return 0.0f;
    // Far outside one turn the steps below would not move the value (or take too long).
    if (a >= 360.0f * 64 || a < -360.0f * 64) a = std::fmod(a, 360.0f);
    while (a >= 360.0f)
        a -= 360.0f;
    // fmod keeps the sign, so reduced negative angles are also lifted here: -730 goes to -370, -10
    // and then 350.
    while (a < 0.0f)
        a += 360.0f;
    return a;
}

int WrapAngleInt(int a) {
    if (a > 359) return a % 360;
    if (a < 0) {
        // 64 bits, because 359 - a would overflow an int for the lowest values.
        int64_t v = a;
        // Adds the smallest number of whole turns that makes the value non-negative: -1 gives 359,
        // -360 gives 0 and -361 gives 359.
        return (int)(v + (359 - v) / 360 * 360);
    }
    return a;
}

// Corrects by one turn at most, so both headings should already be wrapped to [0, 360). From 350
// to 10 the result is 370 - 350 = 20; from 10 to 350 it is 350 - 370 = -20.
float GetAngleDiff(float from, float to, BYTE positive) {
    float d = std::fabs(to - from);
    if (d < 180.0f) return to - from;
    if (d > 180.0f) return from < to ? to - (from + 360.0f) : (to + 360.0f) - from;
    return positive ? 180.0f : -180.0f;
}

D3DXVECTOR3* RotateY(D3DXVECTOR3* v, float deg) {
    float r = deg * DEG_TO_RAD, c = std::cos(r), s = std::sin(r);
    // Both results are formed from the old x and z before either is stored. The turn lowers a
    // heading: 90 degrees takes +x (heading 90) to +z (heading 0).
    float x = c * v->x - s * v->z, z = c * v->z + s * v->x;
    v->x = x;
    v->z = z;
    return v;
}

float* Rotate2D(float* p, float deg) {
    float r = deg * DEG_TO_RAD, c = std::cos(r), s = std::sin(r);
    float x = c * p[0] - s * p[1], y = c * p[1] + s * p[0];
    p[0] = x;
    p[1] = y;
    return p;
}

// ---------------------------------------------------------------------------------------------
// Tests

D3DXVECTOR3* GetNearestPointOnSegment(D3DXVECTOR3* out, float ax, float ay, float az, float bx,
                                      float by, float bz, float px, float py, float pz) {
    D3DXVECTOR3 a(ax, ay, az), ab(bx - ax, by - ay, bz - az), u;
    D3DXVec3Normalize(&u, &ab); // zero for a zero-length segment, so t = 0 gives a
    float t = Dot3(u.x, u.y, u.z, px - ax, py - ay, pz - az);
    // u has unit length, so t is a distance along the segment, not a fraction, and is compared
    // with the segment's length. For a = (0,0,0), b = (10,0,0), p = (4,3,0), t is 4 and the point
    // (4,0,0).
    if (t <= 0.0f)
        *out = a;
    else if (t >= D3DXVec3Length(&ab))
        *out = D3DXVECTOR3(bx, by, bz);
    else
        *out = a + u * t;
    return out;
}

// Measures the distance to the outline alone: a point deep inside a large polygon is not near it.
// The remainder in the index joins the last corner to the first. With n = 0 the answer is false.
bool IsNearPolygonEdge(const D3DXVECTOR3* p, const D3DXVECTOR3* corners, int n, float dist) {
    for (int i = 0; i < n; ++i) {
        const D3DXVECTOR3& a = corners[i];
        const D3DXVECTOR3& b = corners[(i + 1) % n];
        D3DXVECTOR3 q;
        GetNearestPointOnSegment(&q, a.x, a.y, a.z, b.x, b.y, b.z, p->x, p->y, p->z);
        if (GetDistance(q.x, q.y, q.z, p->x, p->y, p->z) < dist) return true;
    }
    return false;
}

bool IsInTriangle2D(float ax, float ay, float bx, float by, float cx, float cy, float px,
                    float py) {
    // Each value is the cross product of one edge with the line to the point, going round a, c, b;
    // its sign tells the side. For (0,0), (4,0), (0,4) and the point (1,1) they are -4, -8 and -4:
    // one sign, so inside.
    float f1 = (py - ay) * (cx - ax) - (cy - ay) * (px - ax);
    float f2 = (py - cy) * (bx - cx) - (px - cx) * (by - cy);
    float f3 = (py - by) * (ax - bx) - (px - bx) * (ay - by);
    return (f1 <= 0.0f && f2 <= 0.0f && f3 <= 0.0f) || (f1 >= 0.0f && f2 >= 0.0f && f3 >= 0.0f);
}

bool IsInQuad2D(float ax, float ay, float bx, float by, float cx, float cy, float dx, float dy,
                float px, float py) {
    // Splits the quad along the diagonal a-c, so the corners must come in order around a convex
    // shape.
    return IsInTriangle2D(ax, ay, bx, by, cx, cy, px, py) ||
           IsInTriangle2D(ax, ay, cx, cy, dx, dy, px, py);
}

bool HitSegmentSphere(float r, const D3DXVECTOR3* centre, const D3DXVECTOR3* a,
                      const D3DXVECTOR3* b) {
    D3DXVECTOR3 ca = *centre - *a, cb = *centre - *b;
    if (D3DXVec3Length(&ca) <= r || D3DXVec3Length(&cb) <= r) return true;
    D3DXVECTOR3 ab = *b - *a;
    float len = D3DXVec3Length(&ab);
    // A zero-length segment is the point a, which lies outside.
    if (len == 0.0f) return false;
    D3DXVECTOR3 cr;
    // The length of this cross product over the segment's length is the centre's distance from the
    // infinite line. For a = (0,0,0), b = (10,0,0) and a centre at (5,2,0) it is 20 / 10 = 2.
    D3DXVec3Cross(&cr, &ab, &ca);
    if (D3DXVec3Length(&cr) / len > r) return false;
    D3DXVECTOR3 ba = *a - *b;
    // The line test ignores where the segment stops. Angles of at most 90 degrees at both ends
    // mean that the point nearest the centre lies between a and b.
    return GetCosAngle(&ab, &ca) >= 0.0f && GetCosAngle(&ba, &cb) >= 0.0f;
}

bool IsOutOfViewCone(const D3DXVECTOR3* centre, float r, const D3DXVECTOR3* eye, float halfAngle,
                     const D3DXVECTOR3* dir, float dirLength) {
    D3DXVECTOR3 v = *centre - *eye;
    float d = D3DXVec3Length(&v);
    if (d == 0.0f) return true;
    // With the eye inside the sphere some of it is in view in any direction. Past this line r / d
    // is below 1.
    if (d <= r) return false;
    // asin(r / d) is the sphere's angular radius. At d = 10 and r = 5 it is 30 degrees, so a
    // 45-degree half angle keeps the sphere until its centre is 75 degrees off the axis. dirLength
    // must be the length of dir.
    float off =
        ClampedAcos(D3DXVec3Dot(&v, dir) / (d * dirLength)) - halfAngle - ClampedAsin(r / d);
    // Written as a negation so that a NaN angle counts as outside.
    return !(off < 0.0f);
}

// ---------------------------------------------------------------------------------------------
// Matrices

static D3DXMATRIX ScaleRotate(const D3DXVECTOR3* scale, float yawDeg, float pitchDeg,
                              float rollDeg) {
    D3DXMATRIX s, r;
    D3DXMatrixScaling(&s, scale->x, scale->y, scale->z);
    D3DXMatrixRotationYawPitchRoll(&r, yawDeg * DEG_TO_RAD, pitchDeg * DEG_TO_RAD,
                                   rollDeg * DEG_TO_RAD);
    // Row vectors take the left matrix first: the scale acts along the model's own axes, before
    // the turn.
    return s * r;
}

// The 3×3 rotation of m transposed, with pos as the translation.
static D3DXMATRIX TransposedRotationAt(const D3DXMATRIX& m, const D3DXVECTOR3* pos) {
    // The transpose of a pure rotation is its inverse, so a view matrix passed here yields the
    // camera's axes in world space. Any translation in m is dropped.
    return D3DXMATRIX(m._11, m._21, m._31, 0.0f, m._12, m._22, m._32, 0.0f, m._13, m._23, m._33,
                      0.0f, pos->x, pos->y, pos->z, 1.0f);
}

void MakeWorldMatrix(D3DXMATRIX* out, const D3DXVECTOR3* pos, const D3DXVECTOR3* scale,
                     const D3DXVECTOR3* deg) {
    D3DXMATRIX t;
    D3DXMatrixTranslation(&t, pos->x, pos->y, pos->z);
    *out = ScaleRotate(scale, deg->x, deg->y, deg->z) * t;
}

void MakeBillboardMatrix(D3DXMATRIX* out, const D3DXVECTOR3* pos, const D3DXVECTOR3* scale,
                         const D3DXVECTOR3* deg) {
    *out = ScaleRotate(scale, deg->x, deg->y, deg->z) * TransposedRotationAt(g_mView, pos);
}

void MakeRolledBillboardMatrix(D3DXMATRIX* out, const D3DXVECTOR3* pos, const D3DXVECTOR3* scale,
                               float roll) {
    *out = ScaleRotate(scale, 0.0f, 0.0f, roll) * TransposedRotationAt(g_mView, pos);
}

void MakeStreakBillboardMatrix(D3DXMATRIX* out, const D3DXVECTOR3* pos, const D3DXVECTOR3* scale,
                               const D3DXVECTOR3* p, const D3DXVECTOR3* q) {
    D3DXVECTOR3 sp, sq;
    ProjectToScreen(p, &sp, nullptr);
    ProjectToScreen(q, &sq, nullptr);
    // Screen y goes down and is passed as the cosine part: a streak to the right gives 90 + 180 =
    // 270. The roll may pass 360, which the rotation takes as it is.
    float roll = GetAngle(sq.y - sp.y, sq.x - sp.x) + 180.0f;
    MakeRolledBillboardMatrix(out, pos, scale, roll);
}

void MakeDirectionMatrix(D3DXMATRIX* out, const D3DXVECTOR3* pos, const D3DXVECTOR3* scale,
                         const D3DXVECTOR3* deg, const D3DXVECTOR3* dir) {
    D3DXMATRIX look;
    // A zero direction defines no frame to look along; the identity makes the result the same as
    // MakeWorldMatrix.
    if (dir->x == 0.0f && dir->y == 0.0f && dir->z == 0.0f) {
        D3DXMatrixIdentity(&look);
    } else {
        D3DXVECTOR3 origin(0.0f, 0.0f, 0.0f), up(0.0f, 1.0f, 0.0f);
        D3DXMatrixLookAtLH(&look, &origin, dir, &up);
    }
    *out = ScaleRotate(scale, deg->x, deg->y, deg->z) * TransposedRotationAt(look, pos);
}

void MakeTiltedMatrix(D3DXMATRIX* inout, const D3DXVECTOR3* pos, const D3DXVECTOR3* scale,
                      const D3DXVECTOR3* deg) {
    // The translation can be set first because ScaleRotate has none of its own: the product leaves
    // this row as it is. The rest of the incoming matrix still turns the model, and deg->x is not
    // used.
    inout->_41 = pos->x;
    inout->_42 = pos->y;
    inout->_43 = pos->z;
    *inout = ScaleRotate(scale, 0.0f, deg->y + 10.0f, deg->z) * *inout;
}

void ProjectToScreen(const D3DXVECTOR3* in, D3DXVECTOR3* out, const D3DXMATRIX* world) {
    // Declared outside the test because world may point at it until the projection below.
    D3DXMATRIX id;
    if (!world) world = D3DXMatrixIdentity(&id);
    D3DXVec3Project(out, in, &g_Viewport, &g_mProjection, &g_mView, world);
}

// ---------------------------------------------------------------------------------------------
// Screen scaling

static void ScaleScreen(float* first, unsigned n, size_t strideFloats) {
    float sx = (float)g_nScreenWidth, sy = (float)g_nScreenHeight;
    for (unsigned i = 0; i < n; ++i) {
        float* p = first + i * strideFloats;
        // The factors are 1/640 and 1/480: on a 1280-wide screen x = 320 becomes 639.5. The values
        // are changed in place, so scale each array once.
        p[0] = p[0] * sx * 0.0015625f - 0.5f;
        p[1] = p[1] * sy * 0.0020833334f - 0.5f;
    }
}

void ScaleScreenVertices(float* first, unsigned n) {
    ScaleScreen(first, n, 28 / sizeof(float));
}

void ScaleScreenPoints(float* first, unsigned n) {
    ScaleScreen(first, n, 2);
}

// ---------------------------------------------------------------------------------------------
// Path spline

static float SegmentLength(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    return GetDistance(a.x, a.y, a.z, b.x, b.y, b.z);
}

void MakeArcLengthTable(float* table, const D3DXVECTOR3* points, int n) {
    if (!table || n <= 0) return;
    float total = 0.0f;
    for (int k = 0; k + 1 < n; ++k)
        total += SegmentLength(points[k], points[k + 1]);
    // Points that all coincide have no length to divide by. With an all-zero table GetHermitePoint
    // returns the last point for any t from 0 up.
    if (n == 1 || total == 0.0f) {
        for (int k = 0; k < n; ++k)
            table[k] = 0.0f;
        return;
    }
    float sum = 0.0f;
    table[0] = 0.0f;
    for (int k = 1; k < n; ++k) {
        // Segments of length 3 and 1 give the table 0, 0.75, 1.
        sum += SegmentLength(points[k - 1], points[k]) / total;
        table[k] = sum;
    }
    table[n - 1] = 1.0f; // exact, whatever the rounding of the sum
}

void GetHermitePoint(D3DXVECTOR3* out, const D3DXVECTOR3* points, int n, const float* table,
                     float t) {
    if (n < 2) return;
    int k;
    float s;
    if (table) {
        k = n - 1;
        // Finds the last point whose fraction is not above t. With the table 0, 0.75, 1 and t =
        // 0.9, k is 1 and s is 0.15 / 0.25 = 0.6. The negated test also takes NaN down to segment
        // 0.
        while (k > 0 && !(table[k] <= t))
            --k;
        if (k == n - 1) {
            *out = points[n - 1];
            return;
        }
        float span = table[k + 1] - table[k];
        s = span == 0.0f ? 0.0f : (t - table[k]) / span;
    } else {
        // Without a table each segment gets an equal share of t: four points at t = 0.5 give x =
        // 1.5, halfway along segment 1.
        float x = (float)(n - 1) * t;
        if (x >= (float)(n - 1)) {
            *out = points[n - 1];
            return;
        }
        // Before the start (or NaN) the first segment extrapolates.
        k = x >= 0.0f ? (int)x : 0;
        s = x - (float)k;
    }
    D3DXVECTOR3 t0, t1;
    // The tangent at a segment's end is the next segment's chord, which is also that segment's
    // start tangent, so the path has no kink at the joint. The last segment has no next chord and
    // uses its own twice, which makes it a straight line.
    if (k + 2 < n) {
        t0 = points[k + 1] - points[k];
        t1 = points[k + 2] - points[k + 1];
    } else {
        t0 = t1 = points[n - 1] - points[n - 2];
    }
    D3DXVec3Hermite(out, &points[k], &t0, &points[k + 1], &t1, s);
}

void CSplinePath::AddPoint(const D3DXVECTOR3* p) {
    // Further points are dropped silently once four are stored; a negative count is refused before
    // it can index the array.
    if (count < 0 || count >= 4) return;
    points[count++] = *p;
}

float CSplinePath::GetLength() const {
    float len = 0.0f;
    for (int k = 0; k + 1 < count && k + 1 < 4; ++k)
        len += SegmentLength(points[k], points[k + 1]);
    return len;
}

// Call after the last AddPoint and before GetPoint, which reads the table whatever its state.
void CSplinePath::MakeTable() {
    MakeArcLengthTable(table, points, count > 4 ? 4 : count);
}

void CSplinePath::GetPoint(D3DXVECTOR3* out, float t) const {
    GetHermitePoint(out, points, count > 4 ? 4 : count, table, t);
}
