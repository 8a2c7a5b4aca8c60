// D3DX math against values worked out by hand from the row-vector, left-handed conventions.
#include "platform/d3dx8.h"

#include <gtest/gtest.h>

namespace {

constexpr float kEps = 1e-5f;
const float kHalfPi = D3DX_PI / 2;

// Treats p as a point with w = 1 and divides the result by w, so perspective matrices can be
// checked with it too.
D3DXVECTOR3 Xform(const D3DXVECTOR3& p, const D3DXMATRIX& m) {
    D3DXVECTOR3 r;
    D3DXVec3TransformCoord(&r, &p, &m);
    return r;
}

void ExpectVec(const D3DXVECTOR3& v, float x, float y, float z, float eps = kEps) {
    EXPECT_NEAR(v.x, x, eps);
    EXPECT_NEAR(v.y, y, eps);
    EXPECT_NEAR(v.z, z, eps);
}

void ExpectMatNear(const D3DXMATRIX& a, const D3DXMATRIX& b, float eps = kEps) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(a.m[i][j], b.m[i][j], eps) << i << "," << j;
}

// Compares signs as well: q and −q are the same rotation but do not match here, which the slerp
// test relies on.
void ExpectQuat(const D3DXQUATERNION& q, float x, float y, float z, float w) {
    EXPECT_NEAR(q.x, x, kEps);
    EXPECT_NEAR(q.y, y, kEps);
    EXPECT_NEAR(q.z, z, kEps);
    EXPECT_NEAR(q.w, w, kEps);
}

TEST(D3DXMath, RotationsTurnTheAxesClockwiseLeftHanded) {
    D3DXMATRIX m;
    // About y: +z (heading 0) turns toward +x (heading 90).
    D3DXMatrixRotationY(&m, kHalfPi);
    // With row vectors the image of a unit axis is simply that row of the matrix, so each of these
    // checks reads one row.
    ExpectVec(Xform({0, 0, 1}, m), 1, 0, 0);
    ExpectVec(Xform({1, 0, 0}, m), 0, 0, -1);
    D3DXMatrixRotationX(&m, kHalfPi);
    ExpectVec(Xform({0, 1, 0}, m), 0, 0, 1);
    D3DXMatrixRotationZ(&m, kHalfPi);
    ExpectVec(Xform({1, 0, 0}, m), 0, 1, 0);
    // An unnormalised axis; 120 degrees about (1, 1, 1) cycles x → y → z.
    D3DXVECTOR3 axis(2, 2, 2);
    // The axis has length 2√3, so the function must normalise it itself; otherwise the result
    // would be scaled or skewed.
    D3DXMatrixRotationAxis(&m, &axis, D3DXToRadian(120.0f));
    ExpectVec(Xform({1, 0, 0}, m), 0, 1, 0);
    ExpectVec(Xform({0, 1, 0}, m), 0, 0, 1);
}

TEST(D3DXMath, YawPitchRollAppliesRollThenPitchThenYaw) {
    D3DXMATRIX m;
    // Three quarter turns send axes onto axes, so a wrong order shows up as a different axis or
    // sign rather than a small error.
    D3DXMatrixRotationYawPitchRoll(&m, kHalfPi, kHalfPi, kHalfPi);
    // x: roll → y, pitch → z, yaw → x.  y: roll → −x, pitch keeps it, yaw → z.
    ExpectVec(Xform({1, 0, 0}, m), 1, 0, 0);
    ExpectVec(Xform({0, 1, 0}, m), 0, 0, 1);
    // z: roll keeps it, pitch → −y, yaw keeps it.
    ExpectVec(Xform({0, 0, 1}, m), 0, -1, 0);
    D3DXMATRIX ry;
    D3DXMatrixRotationYawPitchRoll(&m, 0.7f, 0, 0);
    // Yaw is the first angle argument. The D3DX matrix functions return their output pointer,
    // which allows the dereference here.
    ExpectMatNear(m, *D3DXMatrixRotationY(&ry, 0.7f));
}

TEST(D3DXMath, MultiplyAppliesTheLeftFactorFirst) {
    D3DXMATRIX t, s, ts, st;
    D3DXMatrixTranslation(&t, 1, 2, 3);
    D3DXMatrixScaling(&s, 2, 2, 2);
    D3DXMatrixMultiply(&ts, &t, &s);
    D3DXMatrixMultiply(&st, &s, &t);
    // ts moves the origin to (1, 2, 3) and then doubles it; st scales first, so its translation
    // stays as it was.
    ExpectVec(Xform({0, 0, 0}, ts), 2, 4, 6);
    ExpectVec(Xform({0, 0, 0}, st), 1, 2, 3);
    // 1 doubled is 2, plus the offsets 1, 2, 3.
    ExpectVec(Xform({1, 1, 1}, st), 3, 4, 5);
    // In place, as the game multiplies into one of the factors.
    D3DXMatrixMultiply(&t, &t, &s);
    // The output overlaps an input, so elements of t must not be overwritten while later products
    // still need them. The inputs are the same as for ts, hence the exact comparison.
    EXPECT_EQ(t, ts);
    // This overwrites s with the identity; it is no longer the scaling from here on.
    EXPECT_EQ(t * D3DXMATRIX(*D3DXMatrixIdentity(&s)), ts);
}

TEST(D3DXMath, InverseTransposeAndDeterminant) {
    D3DXMATRIX t, r, s, m, inv, prod, id;
    D3DXMatrixTranslation(&t, 5, -3, 2);
    D3DXMatrixRotationYawPitchRoll(&r, 0.3f, -1.1f, 2.0f);
    D3DXMatrixScaling(&s, 2, 0.5f, 4);
    // Scale first, then rotate, then translate; the uneven scale keeps the 3x3 part from being a
    // pure rotation, for which a transpose would do as inverse.
    m = s * r * t;
    float det = 0;
    // Null means singular, so the assertion guards the use of inv below.
    ASSERT_NE(D3DXMatrixInverse(&inv, &det, &m), nullptr);
    EXPECT_NEAR(det, 4.0f, 1e-4f); // rotation 1 × scale 2 · 0.5 · 4
    EXPECT_NEAR(D3DXMatrixDeterminant(&m), 4.0f, 1e-4f);
    D3DXMatrixMultiply(&prod, &m, &inv);
    ExpectMatNear(prod, *D3DXMatrixIdentity(&id), 1e-5f);
    // Singular: null, output untouched, determinant 0.
    D3DXMatrixScaling(&s, 1, 0, 1);
    // inv still holds the good inverse, and the copy shows whether the failing call wrote to it.
    D3DXMATRIX keep = inv;
    EXPECT_EQ(D3DXMatrixInverse(&inv, &det, &s), nullptr);
    EXPECT_EQ(det, 0.0f);
    EXPECT_EQ(inv, keep);

    D3DXMATRIX a(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16), at;
    D3DXMatrixTranspose(&at, &a);
    // The constructor takes its values row by row, so _12 was 2 and _21 was 5 before the swap.
    EXPECT_EQ(at._12, 5.0f);
    EXPECT_EQ(at._41, 4.0f);
    EXPECT_EQ(at._34, 15.0f);
    // The rows are linearly dependent. Exact zero is a fair demand for sums of products of small
    // integers, which float holds without rounding; an elimination with divisions could leave a
    // residue.
    EXPECT_EQ(D3DXMatrixDeterminant(&a), 0.0f);
}

TEST(D3DXMath, LookAtAndPerspective) {
    D3DXMATRIX v;
    D3DXVECTOR3 eye(10, 0, 0), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&v, &eye, &at, &up);
    // Looking down −x: +z is to the right, the target 10 ahead.
    ExpectVec(Xform({0, 0, 5}, v), 5, 0, 10);
    ExpectVec(Xform({0, 3, 0}, v), 0, 3, 10);
    // The translation row holds minus the eye's dot product with each view axis. Forward is (−1,
    // 0, 0), so _43 is 10; right is (0, 0, 1), so _41 is 0.
    EXPECT_FLOAT_EQ(v._41, 0.0f);
    EXPECT_FLOAT_EQ(v._43, 10.0f);

    D3DXMATRIX p;
    D3DXMatrixPerspectiveFovLH(&p, kHalfPi, 2.0f, 1.0f, 101.0f);
    // The field of view is vertical: _22 is cot 45° = 1, and _11 is that divided by the aspect
    // ratio of 2.
    EXPECT_NEAR(p._11, 0.5f, kEps);
    EXPECT_NEAR(p._22, 1.0f, kEps);
    // far / (far − near) = 101 / 100; _43 is the same times −near, so depth 0 falls on the near
    // plane.
    EXPECT_FLOAT_EQ(p._33, 1.01f);
    // _34 = 1 and _44 = 0 make w equal to the view-space z, which gives the perspective divide.
    EXPECT_FLOAT_EQ(p._34, 1.0f);
    EXPECT_FLOAT_EQ(p._43, -1.01f);
    EXPECT_EQ(p._44, 0.0f);
    ExpectVec(Xform({2, 1, 1}, p), 1, 1, 0);   // near plane corner
    // (101 · 1.01 − 1.01) / 101 = 1.
    ExpectVec(Xform({0, 0, 101}, p), 0, 0, 1); // far plane
}

TEST(D3DXMath, VectorTransformsAndHelpers) {
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, 1, 2, 3);
    m._14 = 1; // w picks up x
    D3DXVECTOR3 v(2, 0, 0), n;
    D3DXVECTOR4 r;
    D3DXVec3Transform(&r, &v, &m);
    // w = 2 · 1 + 1 = 3, and the plain transform leaves it undivided; Xform in the next check
    // divides by it.
    EXPECT_EQ(r, D3DXVECTOR4(3, 2, 3, 3));
    ExpectVec(Xform(v, m), 1, 2.0f / 3, 1);
    // Normals are directions: neither the translation nor the w column may affect them.
    D3DXVec3TransformNormal(&n, &v, &m);
    EXPECT_EQ(n, D3DXVECTOR3(2, 0, 0));

    D3DXVECTOR3 x(1, 0, 0), y(0, 1, 0), z;
    D3DXVec3Cross(&z, &x, &y);
    EXPECT_EQ(z, D3DXVECTOR3(0, 0, 1));
    D3DXVECTOR3 a(3, 4, 12);
    EXPECT_FLOAT_EQ(D3DXVec3Length(&a), 13.0f);
    EXPECT_FLOAT_EQ(D3DXVec3Dot(&a, &x), 3.0f);
    D3DXVec3Normalize(&n, &a);
    ExpectVec(n, 3.0f / 13, 4.0f / 13, 12.0f / 13);
    D3DXVECTOR3 zero(0, 0, 0);
    // A zero vector has no direction; the result must be zero, not the NaN of a division by its
    // length.
    D3DXVec3Normalize(&n, &zero);
    EXPECT_EQ(n, zero);
}

TEST(D3DXMath, HermiteMeetsItsEndsAndFollowsTangents) {
    // t0 is the zero tangent and t1 the unit one, not start and end. The calls pass start point,
    // start tangent, end point, end tangent and the parameter.
    D3DXVECTOR3 v1(0, 0, 0), v2(1, 0, 0), t0(0, 0, 0), t1(1, 0, 0), out;
    D3DXVec3Hermite(&out, &v1, &t1, &v2, &t0, 0.0f);
    EXPECT_EQ(out, v1);
    D3DXVec3Hermite(&out, &v1, &t1, &v2, &t0, 1.0f);
    EXPECT_EQ(out, v2);
    // Without tangents, both end points weigh 0.5 at the middle.
    D3DXVec3Hermite(&out, &v1, &t0, &v2, &t0, 0.5f);
    ExpectVec(out, 0.5f, 0, 0);
    // Start tangent weight at 0.5 is 0.125; end tangent weight −0.125.
    D3DXVec3Hermite(&out, &v1, &t1, &v2, &t0, 0.5f);
    ExpectVec(out, 0.625f, 0, 0);
    D3DXVec3Hermite(&out, &v1, &t0, &v2, &t1, 0.5f);
    ExpectVec(out, 0.375f, 0, 0);
}

TEST(D3DXMath, ProjectMapsToViewportPixelsAndUnprojectInverts) {
    D3DVIEWPORT8 vp{10, 20, 640, 480, 0.2f, 0.6f};
    D3DXVECTOR3 out, in(0, 0, 0.5f);
    // Null matrices count as identity, leaving just the viewport step: x = 10 + 320, y = 20 + 240,
    // z = 0.2 + 0.5 · (0.6 − 0.2).
    D3DXVec3Project(&out, &in, &vp, nullptr, nullptr, nullptr);
    ExpectVec(out, 330, 260, 0.4f);
    in = D3DXVECTOR3(-1, 1, 0);
    D3DXVec3Project(&out, &in, &vp, nullptr, nullptr, nullptr);
    // y = +1 is the top of clip space but the smallest pixel row, so (−1, 1) lands on the
    // viewport's own origin.
    ExpectVec(out, 10, 20, 0.2f);

    D3DXMATRIX world, view, proj;
    D3DXMatrixRotationY(&world, 0.4f);
    D3DXVECTOR3 eye(3, 9.5f, -10), at(0, 1, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&proj, 0.2617994f, 4.0f / 3, 5.0f, 10000.0f);
    D3DVIEWPORT8 full{0, 0, 640, 480, 0, 1};
    D3DXVECTOR3 p(1, 2, 3), s, back;
    D3DXVec3Project(&s, &p, &full, &proj, &view, &world);
    ASSERT_NE(D3DXVec3Unproject(&back, &s, &full, &proj, &view, &world), nullptr);
    // The tolerance is wider because inverting the combined matrix with a depth range of 5 to
    // 10000 magnifies rounding.
    ExpectVec(back, 1, 2, 3, 2e-3f);
    // The screen centre at depth 0.85 lies on the line of sight.
    D3DXVECTOR3 c(320, 240, 0.85f);
    D3DXVec3Unproject(&back, &c, &full, &proj, &view, nullptr);
    D3DXVECTOR3 d1 = back - eye, d2 = at - eye, cr;
    D3DXVec3Cross(&cr, &d1, &d2);
    // The cross product over the product of the lengths is the sine of the angle between the two
    // directions, so the distance along the line does not matter.
    EXPECT_LT(D3DXVec3Length(&cr) / (D3DXVec3Length(&d1) * D3DXVec3Length(&d2)), 1e-4f);
    D3DXMATRIX flat;
    D3DXMatrixScaling(&flat, 1, 0, 1);
    // Flattening y loses information, so the matrix has no inverse and the call reports that with
    // null.
    EXPECT_EQ(D3DXVec3Unproject(&back, &c, &full, &flat, nullptr, nullptr), nullptr);
}

TEST(D3DXMath, QuaternionsAgreeWithMatrices) {
    D3DXVECTOR3 axis(1, -2, 0.5f);
    D3DXQUATERNION q, back;
    D3DXMATRIX mq, ma;
    D3DXQuaternionRotationAxis(&q, &axis, 1.3f);
    D3DXMatrixRotationQuaternion(&mq, &q);
    ExpectMatNear(mq, *D3DXMatrixRotationAxis(&ma, &axis, 1.3f));
    D3DXQuaternionRotationYawPitchRoll(&q, 0.5f, -0.8f, 2.1f);
    D3DXMatrixRotationQuaternion(&mq, &q);
    ExpectMatNear(mq, *D3DXMatrixRotationYawPitchRoll(&ma, 0.5f, -0.8f, 2.1f));
    // Matrix back to quaternion, also for half turns where the trace is −1.
    for (float angle : {1.3f, D3DX_PI}) {
        // At a half turn w is 0, so the conversion cannot divide by it and must start from the
        // largest of x, y and z. Each single axis makes a different one the largest; the last is a
        // mixed case.
        for (D3DXVECTOR3 ax : {D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(0, 0, 1),
                               D3DXVECTOR3(1, -2, 0.5f)}) {
            D3DXMatrixRotationAxis(&ma, &ax, angle);
            D3DXQuaternionRotationMatrix(&back, &ma);
            D3DXMatrixRotationQuaternion(&mq, &back);
            // Compared as matrices because q and −q, either of which the conversion may return,
            // give the same one.
            ExpectMatNear(mq, ma);
        }
    }
    // Multiply: a then b, as the matrices.
    D3DXQUATERNION qa, qb, qab;
    D3DXQuaternionRotationAxis(&qa, &axis, 0.6f);
    D3DXVECTOR3 yAxis(0, 1, 0);
    D3DXQuaternionRotationAxis(&qb, &yAxis, -1.0f);
    D3DXQuaternionMultiply(&qab, &qa, &qb);
    D3DXMATRIX m1, m2;
    D3DXMatrixRotationQuaternion(&m1, &qa);
    D3DXMatrixRotationQuaternion(&m2, &qb);
    D3DXMatrixRotationQuaternion(&mq, &qab);
    // The two axes differ, so the product depends on the order and a swapped multiply would fail.
    ExpectMatNear(mq, m1 * m2);
}

TEST(D3DXMath, SlerpTakesTheShortestArc) {
    // Quaternions store half the angle: the quarter turn uses sin and cos of 45°, and the
    // midpoint, a turn of 45°, those of 22.5°.
    const float s45 = std::sin(D3DX_PI / 4), c45 = std::cos(D3DX_PI / 4);
    const float s22 = std::sin(D3DX_PI / 8), c22 = std::cos(D3DX_PI / 8);
    D3DXQUATERNION id(0, 0, 0, 1), quarter(0, s45, 0, c45), out;
    D3DXQuaternionSlerp(&out, &id, &quarter, 0.5f);
    ExpectQuat(out, 0, s22, 0, c22);
    D3DXQuaternionSlerp(&out, &id, &quarter, 0.0f);
    ExpectQuat(out, 0, 0, 0, 1);
    D3DXQuaternionSlerp(&out, &id, &quarter, 1.0f);
    ExpectQuat(out, 0, s45, 0, c45);
    // −q is the same rotation: the half-way point is still 22.5 degrees, not the long way round.
    D3DXQUATERNION negated = -quarter;
    // The dot product with id is now −c45, so one input has to be negated before blending. The
    // expected signs follow id, the first input.
    D3DXQuaternionSlerp(&out, &id, &negated, 0.5f);
    ExpectQuat(out, 0, s22, 0, c22);
    // Nearly equal inputs fall back to a straight blend without dividing by sin 0.
    D3DXQuaternionSlerp(&out, &quarter, &quarter, 0.3f);
    ExpectQuat(out, 0, s45, 0, c45);
}

TEST(D3DXMath, FvfVertexSizes) {
    // The size adds up the parts named by the flags, 12 + 4 + 8 = 24 for position, diffuse and one
    // UV. A texture set without a size macro counts as two floats.
    struct {
        DWORD fvf;
        UINT size;
    } cases[] = {
        {0x002, 12},
        {0x044, 20},
        {0x142, 24},
        {0x144, 28},
        {0x1C2, 28},
        {0x1C4, 32},
        {0x1D2, 40},
        {0x2C4, 40},
        {0x11D8, 48},
        {0x006, 16},
        {0x00E, 32},
        {0x022, 16},
        // Texture sets of 1, 3 and 4 floats.
        {0x202 | D3DFVF_TEXCOORDSIZE1(0) | D3DFVF_TEXCOORDSIZE3(1), 12 + 4 + 12},
        {0x102 | D3DFVF_TEXCOORDSIZE4(0), 12 + 16},
    };
    // Flags are printed in hex on failure, to match the table.
    for (auto& c : cases)
        EXPECT_EQ(D3DXGetFVFVertexSize(c.fvf), c.size) << std::hex << c.fvf;
}

TEST(D3DXMath, BoundingBoxAndSphereUseTheFvfStride) {
    // FVF 0x142: position, diffuse, one UV: 24 bytes; the colour and UVs must not be read as
    // positions.
    struct Vtx {
        // 12 + 4 + 8 bytes without padding, the stride computed from the FVF.
        float x, y, z;
        DWORD c;
        float u, v;
    } vs[3] = {{1, -2, 3, 0xFFFFFFFF, 99, 99}, {-4, 5, 0, 0, -99, 99}, {2, 1, -6, 0, 0, 0}};
    D3DXVECTOR3 lo, hi;
    ASSERT_EQ(D3DXComputeBoundingBox(vs, 3, 0x142, &lo, &hi), D3D_OK);
    // Each vertex supplies one minimum and one maximum, so skipping any of the three changes both
    // corners. Reading a UV as a position would bring in 99.
    EXPECT_EQ(lo, D3DXVECTOR3(-4, -2, -6));
    EXPECT_EQ(hi, D3DXVECTOR3(2, 5, 3));
    EXPECT_TRUE(FAILED(D3DXComputeBoundingBox(nullptr, 3, 0x142, &lo, &hi)));

    float pts[2][3] = {{-1, 0, 0}, {3, 0, 0}};
    D3DXVECTOR3 c;
    float r = 0;
    ASSERT_EQ(D3DXComputeBoundingSphere(pts, 2, D3DFVF_XYZ, &c, &r), D3D_OK);
    // The centre is midway between −1 and 3, with both points on the sphere at distance 2.
    EXPECT_EQ(c, D3DXVECTOR3(1, 0, 0));
    EXPECT_FLOAT_EQ(r, 2.0f);
}

TEST(D3DXMath, PlanesAndColours) {
    D3DXVECTOR3 a(0, 2, 0), b(0, 2, 1), c(1, 2, 0), hit;
    D3DXPLANE p;
    D3DXPlaneFromPoints(&p, &a, &b, &c); // (b − a) × (c − a) = z × x = +y
    // The last component is −(normal · a) = −2, so points on the plane give 0.
    EXPECT_EQ(p, D3DXPLANE(0, 1, 0, -2));
    D3DXVECTOR3 from(1, 5, 1), to(1, -1, 1);
    ASSERT_NE(D3DXPlaneIntersectLine(&hit, &p, &from, &to), nullptr);
    // y runs from 5 to −1 and meets 2 halfway along the segment.
    ExpectVec(hit, 1, 2, 1);
    // Same height as the start: the line is parallel to the plane and never meets it, hence null.
    D3DXVECTOR3 level(4, 5, 1);
    EXPECT_EQ(D3DXPlaneIntersectLine(&hit, &p, &from, &level), nullptr);

    // The DWORD is read as A, R, G, B from the top byte, each divided by 255.
    D3DXCOLOR col(0x80FF4000u);
    EXPECT_FLOAT_EQ(col.r, 1.0f);
    EXPECT_FLOAT_EQ(col.g, 64.0f / 255);
    EXPECT_FLOAT_EQ(col.a, 128.0f / 255);
    EXPECT_EQ((DWORD)col, 0x80FF4000u);
    // Converting back clamps to 0..1 first, so 1.5 becomes 0xFF and −0.2 becomes 0; 0.5 · 255 =
    // 127.5 rounds up to 0x80.
    EXPECT_EQ((DWORD)D3DXCOLOR(1.5f, -0.2f, 0.5f, 1.0f), 0xFFFF0080u);
}

} // namespace
