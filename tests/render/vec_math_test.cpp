// Vector math, angle arithmetic, tests, matrices and the path spline.
#include "render/vec_math.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

// Globals that the view and screen functions read. They are declared by hand here, so the types
// must match their definitions.
extern D3DXMATRIX g_mView;
extern D3DXMATRIX g_mProjection;
extern D3DVIEWPORT8 g_Viewport;
extern int g_nScreenWidth;
extern int g_nScreenHeight;

namespace {

// Default tolerance for results that pass through float trigonometry or matrix products.
constexpr float kEps = 1e-4f;

void ExpectVec(const D3DXVECTOR3& v, float x, float y, float z, float eps = kEps) {
    EXPECT_NEAR(v.x, x, eps);
    EXPECT_NEAR(v.y, y, eps);
    EXPECT_NEAR(v.z, z, eps);
}

// Transforms p as a point, so the translation part of m applies as well.
D3DXVECTOR3 Xform(const D3DXVECTOR3& p, const D3DXMATRIX& m) {
    D3DXVECTOR3 r;
    D3DXVec3TransformCoord(&r, &p, &m);
    return r;
}

TEST(VecMath, HeadingsAndAngleArithmetic) {
    // The first argument is the cosine part and the second the sine part. Results run from 0 up to
    // but not including 360, and (0, 0) gives 0 rather than an error.
    struct {
        double c, s;
        float deg;
    } angles[] = {{0, 0, 0},    {1, 0, 0},  {0, 1, 90},   {0, -1, 270},
                  {-1, 0, 180}, {1, 1, 45}, {2, -2, 315}, {-3, -3, 225}};
    for (auto& a : angles)
        EXPECT_NEAR(GetAngle(a.c, a.s), a.deg, kEps) << a.c << "," << a.s;
    // Just below a full turn wraps to 0 rather than reaching 360.
    float tiny = GetAngle(1, -1e-12);
    EXPECT_TRUE(tiny >= 0.0f && tiny < 360.0f);

    // Headings start at +z and turn towards +x. From (1, 0, 1) to (2, 5, 1) the step is +x, so 90;
    // the height difference of 5 plays no part.
    D3DXVECTOR3 from(1, 0, 1), east(2, 5, 1), v(0, 0, -3);
    EXPECT_NEAR(GetAngleTo(&from, &east), 90.0f, kEps);
    EXPECT_NEAR(GetVecAngle(&v), 180.0f, kEps);
    EXPECT_EQ(GetCameraAngle(0, 0), 0);
    EXPECT_EQ(GetCameraAngle(1, 1), 45);

    // With the flag at 0 the result is the shorter way round with its sign, and an exact half turn
    // comes out as -180. With the flag at 1 a negative difference gets a full turn added: 10 - 200
    // + 360 = 170.
    struct {
        float from, to;
        BYTE positive;
        float diff;
    } diffs[] = {{350, 10, 0, 20}, {10, 350, 0, -20}, {0, 180, 0, -180},
                 {0, 180, 1, 180}, {90, 30, 0, -60},  {200, 10, 1, 170}};
    for (auto& d : diffs)
        EXPECT_FLOAT_EQ(GetAngleDiff(d.from, d.to, d.positive), d.diff);

    struct {
        int in, out;
    } ints[] = {{-1, 359}, {-360, 0}, {720, 0}, {359, 359}, {360, 0}, {-361, 359}, {725, 5}};
    for (auto& i : ints)
        EXPECT_EQ(WrapAngleInt(i.in), i.out) << i.in;
    // INT_MIN has no positive counterpart, so code that negates its input would overflow here.
    int w = WrapAngleInt(INT_MIN);
    EXPECT_TRUE(w >= 0 && w < 360);
}

TEST(VecMath, WrapAngleStaysInOneTurnAndAlwaysReturns) {
    EXPECT_FLOAT_EQ(WrapAngle(360.0f), 0.0f);
    EXPECT_FLOAT_EQ(WrapAngle(-0.5f), 359.5f);
    EXPECT_FLOAT_EQ(WrapAngle(725.0f), 5.0f);
    EXPECT_FLOAT_EQ(WrapAngle(-1080.0f), 0.0f);
    // Values the subtraction loop could never bring down.
    for (float big : {1e30f, -1e30f, 3e7f}) {
        float r = WrapAngle(big);
        EXPECT_TRUE(r >= 0.0f && r < 360.0f) << big;
    }
    EXPECT_EQ(WrapAngle(INFINITY), 0.0f);
    EXPECT_EQ(WrapAngle(-INFINITY), 0.0f);
    // NaN is passed through, so a caller cannot count on a result between 0 and 360 for every
    // input.
    EXPECT_TRUE(std::isnan(WrapAngle(NAN)));
}

TEST(VecMath, ScalarsAndVectors) {
    EXPECT_FLOAT_EQ(GetLength(3, 4, 12), 13.0f);
    EXPECT_FLOAT_EQ(GetDistance(1, 1, 1, 4, 5, 13), 13.0f);
    EXPECT_FLOAT_EQ(Dot3(1, 2, 3, 4, 5, 6), 32.0f);
    EXPECT_FLOAT_EQ(GetDistanceSq2D(1, 1, 4, 5), 25.0f);
    EXPECT_FLOAT_EQ(GetDistance2D(1, 1, 4, 5), 5.0f);
    D3DXVECTOR3 out, b(1, 2, 3);
    // The result is the first argument minus the last; the output sits in the middle.
    SubVec3(D3DXVECTOR3(5, 5, 5), &out, &b);
    EXPECT_EQ(out, D3DXVECTOR3(4, 3, 2));
    NormalizeVec3(&out, 0, -2, 0);
    EXPECT_EQ(out, D3DXVECTOR3(0, -1, 0));

    D3DXVECTOR3 x(2, 0, 0), y(0, 3, 0), diag(1, 1, 0), zero(0, 0, 0);
    EXPECT_NEAR(GetCosAngle(&x, &y), 0.0f, kEps);
    EXPECT_NEAR(GetCosAngle(&x, &diag), std::sqrt(0.5f), kEps);
    // A zero-length vector has no direction. The result is 1, as for parallel vectors, instead of
    // a division by zero.
    EXPECT_EQ(GetCosAngle(&x, &zero), 1.0f);

    // Rounding can push a sine slightly past 1, where std::asin returns NaN, so the input is
    // clamped first.
    EXPECT_FLOAT_EQ(ClampedAsin(2.0), 1.5707964f);
    EXPECT_FLOAT_EQ(ClampedAsin(-1.5), -1.5707964f);
    EXPECT_FLOAT_EQ(ClampedAsin(0.5), (float)std::asin(0.5));
    EXPECT_EQ(ClampedAcos(1.0001), 0.0f);
    EXPECT_FLOAT_EQ(ClampedAcos(-7.0), 3.141593f);
    EXPECT_FLOAT_EQ(ClampedAcos(0.0), (float)std::acos(0.0));

    // Every axis on the 1/100 grid of the box (here whole units of 0..100).
    D3DXVECTOR3 lo(0, 0, 0), hi(100, 100, 100), p;
    // One grid step is 1 unit in this box and the steps run from 0 to 99, so the upper corner is
    // never reached. The points are random, hence 50 draws and a check of ranges instead of
    // values.
    for (int i = 0; i < 50; ++i) {
        GetRandomPointBetween(&p, &lo, &hi);
        for (float c : {p.x, p.y, p.z}) {
            EXPECT_TRUE(c >= 0.0f && c <= 99.0f) << c;
            EXPECT_NEAR(c, std::round(c), 1e-4f);
        }
    }
}

TEST(VecMath, Interpolation) {
    EXPECT_FLOAT_EQ(Lerp(2, 6, 0.25f), 3.0f);
    EXPECT_FLOAT_EQ(CosLerp(2, 6, 0), 2.0f);
    EXPECT_NEAR(CosLerp(2, 6, 0.5f), 4.0f, 1e-5f);
    EXPECT_FLOAT_EQ(CosLerp(2, 6, 1), 6.0f);
    // (1 - cos(18 degrees)) / 2 is about 0.024, well below the linear 0.1.
    EXPECT_LT(CosLerp(0, 1, 0.1f), 0.1f); // eases in
    // Equal ends would divide by zero; the result is 0 even though the value lies far above them.
    EXPECT_EQ(InverseLerp(2, 2, 100), 0.0f);
    EXPECT_FLOAT_EQ(InverseLerp(2, 6, 3), 0.25f);
    EXPECT_EQ(InverseLerp(2, 6, -5), 0.0f);
    EXPECT_EQ(InverseLerp(2, 6, 9), 1.0f);

    // Here the finished channel is truncated: alpha 255 - 127.5 = 127.5 gives 0x7F. LerpColorBytes
    // below truncates the step instead, so the two can differ by one when a channel falls.
    EXPECT_EQ(LerpColor(0xFF000000u, 0x00FF00FFu, 0.5f), 0x7F7F007Fu);
    EXPECT_EQ(LerpColor(0x10203040u, 0x90A0B0C0u, 0.0f), 0x10203040u);
    EXPECT_EQ(LerpColor(0x10203040u, 0x90A0B0C0u, 1.0f), 0x90A0B0C0u);
    // Truncation of the step toward zero, in both directions.
    BYTE a[4] = {0, 3, 200, 10}, b[4] = {3, 0, 100, 10}, out[4];
    LerpColorBytes(out, a, b, 0.5f);
    EXPECT_EQ(out[0], 1);
    // From 3 to 0 the step is -1.5, truncated to -1, which leaves 2.
    EXPECT_EQ(out[1], 2);
    EXPECT_EQ(out[2], 150);
    EXPECT_EQ(out[3], 10);
}

TEST(VecMath, Rotations) {
    D3DXVECTOR3 v(0, 7, 1);
    // Takes +z to -x and keeps the height. This is the opposite sense to the yaw in
    // MakeWorldMatrix, which takes +z to +x.
    RotateY(&v, 90);
    ExpectVec(v, -1, 7, 0);
    float p[2] = {1, 0};
    Rotate2D(p, 90);
    EXPECT_NEAR(p[0], 0, kEps);
    EXPECT_NEAR(p[1], 1, kEps);
}

TEST(VecMath, SegmentsAndPolygons) {
    D3DXVECTOR3 q;
    // For a segment from the origin to x = 10, points beyond an end snap to that end, and (4, 3)
    // drops straight down to x = 4.
    struct {
        float px, pz, qx, qz;
    } seg[] = {{-5, 1, 0, 0}, {15, -1, 10, 0}, {4, 3, 4, 0}, {10, 2, 10, 0}};
    for (auto& s : seg) {
        GetNearestPointOnSegment(&q, 0, 0, 0, 10, 0, 0, s.px, 0, s.pz);
        ExpectVec(q, s.qx, 0, s.qz);
    }
    // Both ends are the same point, so there is no direction to project on and that point is the
    // answer.
    GetNearestPointOnSegment(&q, 2, 2, 2, 2, 2, 2, 9, 9, 9);
    ExpectVec(q, 2, 2, 2);

    D3DXVECTOR3 square[4] = {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 10}};
    D3DXVECTOR3 nearClosing(0.5f, 0, 5), centre(5, 0, 5), onDist(5, 0, 1);
    // The point is 0.5 from the edge that joins the last corner to the first, so leaving out the
    // closing edge would fail here.
    EXPECT_TRUE(IsNearPolygonEdge(&nearClosing, square, 4, 1)); // edge 3 → 0
    EXPECT_FALSE(IsNearPolygonEdge(&centre, square, 4, 1));
    EXPECT_FALSE(IsNearPolygonEdge(&onDist, square, 4, 1)); // exactly dist: not closer
    EXPECT_FALSE(IsNearPolygonEdge(&nearClosing, square, 0, 1));

    // The long side is x + y = 4: (2, 2) lies on it and counts as inside, while (3, 1.5) adds up
    // to 4.5 and is out.
    struct {
        float px, py;
        bool in;
    } tri[] = {{1, 1, true},     {0, 0, true},      {2, 0, true},    {2, 2, true},
               {3, 1.5f, false}, {-0.1f, 0, false}, {1, 3.5f, false}};
    for (auto& t : tri) {
        EXPECT_EQ(IsInTriangle2D(0, 0, 4, 0, 0, 4, t.px, t.py), t.in) << t.px << "," << t.py;
        EXPECT_EQ(IsInTriangle2D(0, 0, 0, 4, 4, 0, t.px, t.py), t.in) << "reversed winding";
    }
    // The quad is split along the diagonal from (0, 0) to (4, 4), and (1, 3) lies in the half that
    // holds corner (0, 4).
    EXPECT_TRUE(IsInQuad2D(0, 0, 4, 0, 4, 4, 0, 4, 1, 3)); // second triangle
    EXPECT_TRUE(IsInQuad2D(0, 0, 4, 0, 4, 4, 0, 4, 3, 1)); // first triangle
    EXPECT_FALSE(IsInQuad2D(0, 0, 4, 0, 4, 4, 0, 4, 5, 1));
}

TEST(VecMath, SegmentSphereHits) {
    D3DXVECTOR3 c(0, 0, 0);
    struct {
        D3DXVECTOR3 a, b;
        bool hit;
    } cases[] = {
        {{0.5f, 0, 0}, {9, 9, 9}, true},     // an end inside
        {{-5, 0.5f, 0}, {5, 0.5f, 0}, true}, // passes through
        {{-5, 2, 0}, {5, 2, 0}, false},      // passes beside
        {{2, 0, 0}, {5, 0, 0}, false},       // on the line, but the sphere lies behind a
        {{3, 3, 3}, {3, 3, 3}, false},       // a point outside is no hit
        {{0, 1, 0}, {0, 1, 0}, true},        // on the surface
    };
    // The radius is 1 around the origin, so the line at y = 0.5 cuts the sphere and the one at y =
    // 2 misses it.
    for (auto& k : cases)
        EXPECT_EQ(HitSegmentSphere(1.0f, &c, &k.a, &k.b), k.hit);
}

TEST(VecMath, ViewConeCulling) {
    // The direction is not normalized; its length, 2, is passed as the last argument below.
    D3DXVECTOR3 eye(0, 0, 0), dir(0, 0, 2);
    const float half = 30 * DEG_TO_RAD;
    struct {
        D3DXVECTOR3 centre;
        float r;
        bool culled;
    } cases[] = {
        {{0, 0, 0}, 5, true},    // centre at the eye
        {{0, 0, 1}, 5, false},   // eye inside the sphere
        {{0, 0, 10}, 1, false},  // straight ahead
        {{0, 0, -10}, 1, true},  // behind
        {{10, 0, 10}, 1, true},  // 45 degrees off, small sphere
        {{10, 0, 10}, 6, false}, // 45 degrees off, large enough to reach the cone
    };
    // The sphere at (10, 0, 10) is about 14.1 away and 15 degrees outside the cone. Its centre is
    // therefore about 3.7 from the cone's side, so radius 1 is culled and radius 6 reaches in.
    for (auto& k : cases)
        EXPECT_EQ(IsOutOfViewCone(&k.centre, k.r, &eye, half, &dir, 2.0f), k.culled)
            << k.centre.x << "," << k.centre.z << " r " << k.r;
}

// Saves the global view, projection, viewport and screen size and restores them after each test,
// also after a failed one, so tests do not depend on their order.
class VecMathView : public ::testing::Test {
  protected:
    void SetUp() override {
        savedView = g_mView, savedProj = g_mProjection, savedVp = g_Viewport;
        savedW = g_nScreenWidth, savedH = g_nScreenHeight;
    }
    void TearDown() override {
        g_mView = savedView, g_mProjection = savedProj, g_Viewport = savedVp;
        g_nScreenWidth = savedW, g_nScreenHeight = savedH;
    }
    D3DXMATRIX savedView, savedProj;
    D3DVIEWPORT8 savedVp;
    int savedW, savedH;
};

TEST_F(VecMathView, WorldBillboardDirectionAndTiltedMatrices) {
    D3DXMATRIX m;
    // The angle vectors hold yaw, pitch and roll in degrees, in x, y and z.
    D3DXVECTOR3 pos(1, 2, 3), two(2, 2, 2), one(1, 1, 1), yaw90(90, 0, 0), none(0, 0, 0);
    MakeWorldMatrix(&m, &pos, &two, &yaw90);
    ExpectVec(Xform({0, 0, 1}, m), 3, 2, 3); // scaled to 2, turned to +x, moved

    // Camera at (10, 0, 0) looking at the origin: the billboard takes the camera's axes.
    D3DXVECTOR3 eye(10, 0, 0), at(0, 0, 0), up(0, 1, 0);
    // The billboard functions read g_mView, so it has to be set before they are called.
    D3DXMatrixLookAtLH(&g_mView, &eye, &at, &up);
    MakeBillboardMatrix(&m, &pos, &one, &none);
    ExpectVec(Xform({1, 0, 0}, m), 1, 2, 4); // right = +z
    ExpectVec(Xform({0, 0, 1}, m), 0, 2, 3); // forward = −x
    D3DXMATRIX inView = m * g_mView;         // no rotation left in view space
    EXPECT_NEAR(inView._11, 1, kEps);
    EXPECT_NEAR(inView._22, 1, kEps);
    EXPECT_NEAR(inView._33, 1, kEps);
    EXPECT_NEAR(inView._13, 0, kEps);

    D3DXMATRIX rolled, viaDeg;
    D3DXVECTOR3 roll30(0, 0, 30);
    MakeRolledBillboardMatrix(&rolled, &pos, &two, 30);
    MakeBillboardMatrix(&viaDeg, &pos, &two, &roll30);
    // Compared exactly, which works because both ways should run the same arithmetic on the same
    // angle.
    EXPECT_EQ(rolled, viaDeg);

    D3DXVECTOR3 dirX(3, 0, 0), zeroDir(0, 0, 0);
    MakeDirectionMatrix(&m, &pos, &one, &none, &dirX);
    // dirX has length 3 but the point moves by 1, so the length of the direction must not scale
    // the result.
    ExpectVec(Xform({0, 0, 1}, m), 2, 2, 3); // +z follows dir
    ExpectVec(Xform({1, 0, 0}, m), 1, 2, 2);
    D3DXMATRIX world;
    // A zero direction gives nothing to align to, so the result is the plain world matrix, with
    // its scale and yaw.
    MakeDirectionMatrix(&m, &pos, &two, &yaw90, &zeroDir);
    MakeWorldMatrix(&world, &pos, &two, &yaw90);
    EXPECT_EQ(m, world);

    D3DXMATRIX t;
    D3DXMatrixIdentity(&t);
    D3DXVECTOR3 tilt(0, 80, 0); // pitch 80 + 10 = 90
    MakeTiltedMatrix(&t, &pos, &one, &tilt);
    ExpectVec(Xform({0, 1, 0}, t), 1, 2, 4);
    ExpectVec(Xform({0, 0, 0}, t), 1, 2, 3);
}

TEST_F(VecMathView, ProjectionAndStreakBillboard) {
    // With identity matrices the inputs are already clip-space positions: x = 0.5 maps to 320 +
    // 0.5 * 320 = 480.
    D3DXMatrixIdentity(&g_mView);
    D3DXMatrixIdentity(&g_mProjection);
    g_Viewport = {0, 0, 640, 480, 0, 1};
    D3DXVECTOR3 p(0, 0, 0), q(0.5f, 0, 0), sp, sq;
    ProjectToScreen(&p, &sp, nullptr);
    ProjectToScreen(&q, &sq, nullptr);
    ExpectVec(sp, 320, 240, 0);
    ExpectVec(sq, 480, 240, 0);
    D3DXMATRIX w;
    D3DXMatrixTranslation(&w, 0, 1, 0);
    ProjectToScreen(&p, &sp, &w);
    // Moved up by 1, the point is at the top of clip space, which is row 0 because screen y runs
    // down.
    ExpectVec(sp, 320, 0, 0);

    // From p to q runs along +x on screen: heading 90, rolled by 180 more.
    D3DXVECTOR3 pos(4, 5, 6), one(1, 1, 1);
    D3DXMATRIX streak, rolled;
    MakeStreakBillboardMatrix(&streak, &pos, &one, &p, &q);
    MakeRolledBillboardMatrix(&rolled, &pos, &one, 270);
    EXPECT_EQ(streak, rolled);
}

TEST_F(VecMathView, ScreenScaling) {
    g_nScreenWidth = 1280;
    g_nScreenHeight = 960;
    float pts[4] = {640, 480, 0, 0};
    // The count is in points, so 2 covers all four floats. At scale 2, 640 becomes 1280 - 0.5.
    ScaleScreenPoints(pts, 2);
    EXPECT_FLOAT_EQ(pts[0], 1279.5f);
    EXPECT_FLOAT_EQ(pts[1], 959.5f);
    EXPECT_FLOAT_EQ(pts[2], -0.5f);
    // 28-byte vertices: only x and y of each are scaled.
    float vtx[14] = {320, 240, 0.5f, 1, 7, 8, 9, 640, 0, 0.25f, 1, 7, 8, 9};
    ScaleScreenVertices(vtx, 2);
    EXPECT_FLOAT_EQ(vtx[0], 639.5f);
    EXPECT_FLOAT_EQ(vtx[1], 479.5f);
    EXPECT_FLOAT_EQ(vtx[2], 0.5f);
    // The second vertex starts at float 7, since 28 bytes are seven floats.
    EXPECT_FLOAT_EQ(vtx[7], 1279.5f);
    EXPECT_FLOAT_EQ(vtx[8], -0.5f);
    EXPECT_FLOAT_EQ(vtx[9], 0.25f);
}

TEST(VecMath, SplineWithFewPoints) {
    CSplinePath path{};
    D3DXVECTOR3 a(1, 2, 3), out(9, 9, 9);
    path.AddPoint(&a);
    EXPECT_EQ(path.GetLength(), 0.0f);
    // A leftover value shows that MakeTable writes the first entry even with a single point.
    path.table[0] = 5;
    path.MakeTable();
    EXPECT_EQ(path.table[0], 0.0f);
    path.GetPoint(&out, 0.5f);
    // With fewer than two points the output is not written, so the caller must give it a usable
    // value beforehand.
    EXPECT_EQ(out, D3DXVECTOR3(9, 9, 9));
    for (int i = 0; i < 4; ++i)
        path.AddPoint(&a);
    // Five points were added but four fit; the extra one is dropped without an error.
    EXPECT_EQ(path.count, 4);
    EXPECT_EQ(path.points[3], a);
    float table[2] = {7, 7};
    D3DXVECTOR3 same[2] = {a, a};
    // Dividing by the zero total would give NaN, so the entries are set to 0.
    MakeArcLengthTable(table, same, 2); // zero length
    EXPECT_EQ(table[0], 0.0f);
    EXPECT_EQ(table[1], 0.0f);
    // A null table must be accepted without a write.
    MakeArcLengthTable(nullptr, same, 2);
}

TEST(VecMath, SplineFollowsThePath) {
    CSplinePath path{};
    D3DXVECTOR3 p0(0, 0, 0), p1(1, 0, 0), p2(3, 0, 0), out;
    path.AddPoint(&p0);
    path.AddPoint(&p1);
    path.AddPoint(&p2);
    EXPECT_FLOAT_EQ(path.GetLength(), 3.0f);
    path.MakeTable();
    EXPECT_EQ(path.table[0], 0.0f);
    // The segments are 1 and 2 long, so the middle point lies at a third of the total.
    EXPECT_FLOAT_EQ(path.table[1], 1.0f / 3);
    EXPECT_EQ(path.table[2], 1.0f);

    struct {
        float t, x;
    } withTable[] = {{0, 0}, {1.0f / 3, 1}, {1, 3}, {2, 3}, {-0.1f, -0.417f}};
    for (auto& c : withTable) {
        path.GetPoint(&out, c.t);
        ExpectVec(out, c.x, 0, 0, 1e-3f);
    }
    // Without a table: even speed per segment; the last segment uses its own direction twice.
    struct {
        float t, x;
    } noTable[] = {{0.25f, 0.375f}, {0.5f, 1}, {0.75f, 2}, {1, 3}, {7, 3}};
    for (auto& c : noTable) {
        GetHermitePoint(&out, path.points, 3, nullptr, c.t);
        ExpectVec(out, c.x, 0, 0);
    }
}

TEST(VecMath, SplineBeforeTheStartStaysOnTheFirstSegment) {
    // A point far before the start used to select the segment before the first point.
    D3DXVECTOR3 guarded[4] = {{1000, 1000, 1000}, {0, 0, 0}, {1, 0, 0}, {3, 0, 0}}, out;
    // The array is passed from its second element, so a read at index -1 would hit the 1000s and
    // show. With two segments -0.6 becomes -1.2 of the first one.
    GetHermitePoint(&out, guarded + 1, 3, nullptr, -0.6f);
    ExpectVec(out, -4.368f, 0, 0, 1e-3f);
    // NaN must not pick a segment index; it just carries through to the result.
    GetHermitePoint(&out, guarded + 1, 3, nullptr, NAN);
    EXPECT_TRUE(std::isnan(out.x));
    GetHermitePoint(&out, guarded + 1, 3, nullptr, 1e30f);
    EXPECT_EQ(out, D3DXVECTOR3(3, 0, 0));
}

} // namespace
