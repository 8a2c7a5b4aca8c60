// D3DX8 vector, matrix, quaternion, plane and colour functions (row vectors, left-handed).
#include "platform/d3dx8.h"

#include <cfloat>
#include <cstring>

// ---------------------------------------------------------------------------------------------
// Operators

D3DXMATRIX& D3DXMATRIX::operator*=(const D3DXMATRIX& mat) {
    // Passing this as both input and output works because D3DXMatrixMultiply finishes its sums in
    // a local before storing.
    D3DXMatrixMultiply(this, this, &mat);
    return *this;
}

// With row vectors, A * B applies A first and B second.
D3DXMATRIX D3DXMATRIX::operator*(const D3DXMATRIX& mat) const {
    D3DXMATRIX r;
    D3DXMatrixMultiply(&r, this, &mat);
    return r;
}

D3DXMATRIX D3DXMATRIX::operator+(const D3DXMATRIX& mat) const {
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = m[i][j] + mat.m[i][j];
    return r;
}

D3DXMATRIX D3DXMATRIX::operator-(const D3DXMATRIX& mat) const {
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = m[i][j] - mat.m[i][j];
    return r;
}

D3DXMATRIX D3DXMATRIX::operator*(float f) const {
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = m[i][j] * f;
    return r;
}

// Exact comparison without tolerance: matrices that differ by rounding are unequal, and so is a
// matrix holding a NaN compared with itself.
bool D3DXMATRIX::operator==(const D3DXMATRIX& mat) const {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (m[i][j] != mat.m[i][j]) return false;
    return true;
}

// As with matrices, the left operand's rotation is applied first.
D3DXQUATERNION D3DXQUATERNION::operator*(const D3DXQUATERNION& q) const {
    D3DXQUATERNION r;
    D3DXQuaternionMultiply(&r, this, &q);
    return r;
}

// Maps 0..1 to 0..255, rounding to nearest: 0.5 gives 127.5 + 0.5 = 128. The clamps at both ends
// keep the result within one byte, so a channel cannot spill into its neighbour when the DWORD is
// packed.
static DWORD ColorByte(float f) {
    if (!(f > 0.0f)) return 0; // also NaN
    if (f >= 1.0f) return 0xFF;
    return (DWORD)(f * 255.0f + 0.5f);
}

D3DXCOLOR::operator DWORD() const {
    return (ColorByte(a) << 24) | (ColorByte(r) << 16) | (ColorByte(g) << 8) | ColorByte(b);
}

// ---------------------------------------------------------------------------------------------
// Vectors

D3DXVECTOR2* D3DXVec2Normalize(D3DXVECTOR2* out, const D3DXVECTOR2* v) {
    float len = D3DXVec2Length(v);
    // A zero vector stays zero instead of being divided by 0, so a caller cannot count on a
    // unit-length result.
    if (len == 0.0f) {
        out->x = out->y = 0.0f;
    } else {
        out->x = v->x / len;
        out->y = v->y / len;
    }
    return out;
}

// s is not clamped, so values outside 0..1 extrapolate. Each component reads just its own inputs,
// which lets out be a or b.
D3DXVECTOR2* D3DXVec2Lerp(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b, float s) {
    out->x = a->x + s * (b->x - a->x);
    out->y = a->y + s * (b->y - a->y);
    return out;
}

// Treats v as (x, y, 0, 1): the third matrix row drops out and the fourth, the translation, is
// added whole.
D3DXVECTOR4* D3DXVec2Transform(D3DXVECTOR4* out, const D3DXVECTOR2* v, const D3DXMATRIX* m) {
    D3DXVECTOR4 r;
    r.x = v->x * m->_11 + v->y * m->_21 + m->_41;
    r.y = v->x * m->_12 + v->y * m->_22 + m->_42;
    r.z = v->x * m->_13 + v->y * m->_23 + m->_43;
    r.w = v->x * m->_14 + v->y * m->_24 + m->_44;
    *out = r;
    return out;
}

D3DXVECTOR2* D3DXVec2TransformCoord(D3DXVECTOR2* out, const D3DXVECTOR2* v, const D3DXMATRIX* m) {
    D3DXVECTOR4 r;
    D3DXVec2Transform(&r, v, m);
    // w is 1 for an affine matrix, so the division matters for projections; the point must not
    // land on w = 0.
    out->x = r.x / r.w;
    out->y = r.y / r.w;
    return out;
}

// (1,0,0) × (0,1,0) gives (0,0,1), and swapping the arguments flips the sign. The local result
// lets out be a or b, since each component needs the other two of both inputs.
D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
    D3DXVECTOR3 r(a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x);
    *out = r;
    return out;
}

D3DXVECTOR3* D3DXVec3Add(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
    *out = D3DXVECTOR3(a->x + b->x, a->y + b->y, a->z + b->z);
    return out;
}

D3DXVECTOR3* D3DXVec3Subtract(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
    *out = D3DXVECTOR3(a->x - b->x, a->y - b->y, a->z - b->z);
    return out;
}

D3DXVECTOR3* D3DXVec3Scale(D3DXVECTOR3* out, const D3DXVECTOR3* v, float s) {
    *out = D3DXVECTOR3(v->x * s, v->y * s, v->z * s);
    return out;
}

// Works per component, so the result can mix a and b. When the comparison is false, as on a tie or
// a NaN, the value comes from b.
D3DXVECTOR3* D3DXVec3Minimize(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
    *out = D3DXVECTOR3(a->x < b->x ? a->x : b->x, a->y < b->y ? a->y : b->y,
                       a->z < b->z ? a->z : b->z);
    return out;
}

D3DXVECTOR3* D3DXVec3Maximize(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
    *out = D3DXVECTOR3(a->x > b->x ? a->x : b->x, a->y > b->y ? a->y : b->y,
                       a->z > b->z ? a->z : b->z);
    return out;
}

D3DXVECTOR3* D3DXVec3Lerp(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b, float s) {
    *out =
        D3DXVECTOR3(a->x + s * (b->x - a->x), a->y + s * (b->y - a->y), a->z + s * (b->z - a->z));
    return out;
}

D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v) {
    float len = D3DXVec3Length(v);
    if (len == 0.0f)
        *out = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    else
        *out = D3DXVECTOR3(v->x / len, v->y / len, v->z / len);
    return out;
}

D3DXVECTOR3* D3DXVec3Hermite(D3DXVECTOR3* out, const D3DXVECTOR3* v1, const D3DXVECTOR3* t1,
                             const D3DXVECTOR3* v2, const D3DXVECTOR3* t2, float s) {
    // Cubic weights for two end points and their tangents. At s = 0 h1 is 1 and the others 0,
    // giving v1; at s = 1 h3 is 1, giving v2. h2 and h4 vanish at both ends and set the slope
    // there. At s = 0.5 the weights are 0.5, 0.125, 0.5 and -0.125.
    float s2 = s * s, s3 = s2 * s;
    float h1 = 2.0f * s3 - 3.0f * s2 + 1.0f;
    float h2 = s3 - 2.0f * s2 + s;
    float h3 = -2.0f * s3 + 3.0f * s2;
    float h4 = s3 - s2;
    *out = D3DXVECTOR3(h1 * v1->x + h2 * t1->x + h3 * v2->x + h4 * t2->x,
                       h1 * v1->y + h2 * t1->y + h3 * v2->y + h4 * t2->y,
                       h1 * v1->z + h2 * t1->z + h3 * v2->z + h4 * t2->z);
    return out;
}

// Takes v as (x, y, z, 1), so the fourth row is added as translation. w is returned undivided;
// D3DXVec3TransformCoord does the division.
D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
    D3DXVECTOR4 r;
    r.x = v->x * m->_11 + v->y * m->_21 + v->z * m->_31 + m->_41;
    r.y = v->x * m->_12 + v->y * m->_22 + v->z * m->_32 + m->_42;
    r.z = v->x * m->_13 + v->y * m->_23 + v->z * m->_33 + m->_43;
    r.w = v->x * m->_14 + v->y * m->_24 + v->z * m->_34 + m->_44;
    *out = r;
    return out;
}

// Transforms a point and divides by w. Perspective matrices need this: D3DXMatrixPerspectiveFovLH
// sets _34 to 1, which puts the view-space z into w.
D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
    D3DXVECTOR4 r;
    D3DXVec3Transform(&r, v, m);
    *out = D3DXVECTOR3(r.x / r.w, r.y / r.w, r.z / r.w);
    return out;
}

// Uses just the upper 3×3 part, so translation has no effect on a direction. The result is not
// renormalised, and under uneven scaling a surface normal needs the inverse transpose passed as m.
D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
    D3DXVECTOR3 r(v->x * m->_11 + v->y * m->_21 + v->z * m->_31,
                  v->x * m->_12 + v->y * m->_22 + v->z * m->_32,
                  v->x * m->_13 + v->y * m->_23 + v->z * m->_33);
    *out = r;
    return out;
}

// world × view × proj, null factors left out.
static D3DXMATRIX CombinedTransform(const D3DXMATRIX* proj, const D3DXMATRIX* view,
                                    const D3DXMATRIX* world) {
    D3DXMATRIX m;
    // Starting from identity makes view or proj work without a world matrix, and three nulls leave
    // the point unchanged.
    D3DXMatrixIdentity(&m);
    if (world) m = *world;
    if (view) D3DXMatrixMultiply(&m, &m, view);
    if (proj) D3DXMatrixMultiply(&m, &m, proj);
    return m;
}

D3DXVECTOR3* D3DXVec3Project(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DVIEWPORT8* viewport,
                             const D3DXMATRIX* proj, const D3DXMATRIX* view,
                             const D3DXMATRIX* world) {
    D3DXMATRIX m = CombinedTransform(proj, view, world);
    D3DXVECTOR3 p;
    D3DXVec3TransformCoord(&p, v, &m);
    // Maps x and y from -1..1 to pixels and z from 0..1 to MinZ..MaxZ. y is flipped because screen
    // rows run downwards: in a 640 × 480 viewport at the origin, (0, 0) goes to (320, 240) and
    // (-1, 1) to (0, 0). Without a viewport the result stays in normalised coordinates.
    if (viewport) {
        p.x = (float)viewport->X + (1.0f + p.x) * (float)viewport->Width * 0.5f;
        p.y = (float)viewport->Y + (1.0f - p.y) * (float)viewport->Height * 0.5f;
        p.z = viewport->MinZ + p.z * (viewport->MaxZ - viewport->MinZ);
    }
    *out = p;
    return out;
}

D3DXVECTOR3* D3DXVec3Unproject(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DVIEWPORT8* viewport,
                               const D3DXMATRIX* proj, const D3DXMATRIX* view,
                               const D3DXMATRIX* world) {
    D3DXMATRIX m = CombinedTransform(proj, view, world);
    // Inverting m onto itself works because D3DXMatrixInverse builds its result in a local. If the
    // combined matrix has no inverse, the caller gets null and out is untouched.
    if (!D3DXMatrixInverse(&m, nullptr, &m)) return nullptr;
    D3DXVECTOR3 p = *v;
    if (viewport) {
        // Undoes the viewport step of D3DXVec3Project before the inverse matrix is applied: for
        // width 640 at X = 0, 320 becomes 2 × 320 / 640 - 1 = 0. Width, Height and MaxZ - MinZ
        // must be nonzero.
        p.x = 2.0f * (p.x - (float)viewport->X) / (float)viewport->Width - 1.0f;
        p.y = 1.0f - 2.0f * (p.y - (float)viewport->Y) / (float)viewport->Height;
        p.z = (p.z - viewport->MinZ) / (viewport->MaxZ - viewport->MinZ);
    }
    D3DXVec3TransformCoord(out, &p, &m);
    return out;
}

// w comes from v instead of being taken as 1, so a vector with w = 0 picks up no translation. The
// local result allows out to be v.
D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* out, const D3DXVECTOR4* v, const D3DXMATRIX* m) {
    D3DXVECTOR4 r;
    r.x = v->x * m->_11 + v->y * m->_21 + v->z * m->_31 + v->w * m->_41;
    r.y = v->x * m->_12 + v->y * m->_22 + v->z * m->_32 + v->w * m->_42;
    r.z = v->x * m->_13 + v->y * m->_23 + v->z * m->_33 + v->w * m->_43;
    r.w = v->x * m->_14 + v->y * m->_24 + v->z * m->_34 + v->w * m->_44;
    *out = r;
    return out;
}

// ---------------------------------------------------------------------------------------------
// Matrices

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out) {
    std::memset(out->m, 0, sizeof(out->m));
    out->_11 = out->_22 = out->_33 = out->_44 = 1.0f;
    return out;
}

// An exact test: a product that should be identity but is off by rounding returns false.
bool D3DXMatrixIsIdentity(const D3DXMATRIX* m) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (m->m[i][j] != (i == j ? 1.0f : 0.0f)) return false;
    return true;
}

// Each element needs a whole row of a and a whole column of b, so the sums go to a local first.
// CombinedTransform and the yaw-pitch-roll builder rely on this when they pass the same matrix as
// input and output.
D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b) {
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] +
                        a->m[i][2] * b->m[2][j] + a->m[i][3] * b->m[3][j];
    *out = r;
    return out;
}

// Cofactors of the first row's expansion and the 2×2 minors they share.
float D3DXMatrixDeterminant(const D3DXMATRIX* mat) {
    const float(*m)[4] = mat->m;
    // s0 to s5 take the bottom two rows with column pairs 23, 13, 12, 03, 02 and 01. Each one
    // serves two of the four cofactors below.
    float s0 = m[2][2] * m[3][3] - m[2][3] * m[3][2];
    float s1 = m[2][1] * m[3][3] - m[2][3] * m[3][1];
    float s2 = m[2][1] * m[3][2] - m[2][2] * m[3][1];
    float s3 = m[2][0] * m[3][3] - m[2][3] * m[3][0];
    float s4 = m[2][0] * m[3][2] - m[2][2] * m[3][0];
    float s5 = m[2][0] * m[3][1] - m[2][1] * m[3][0];
    return m[0][0] * (m[1][1] * s0 - m[1][2] * s1 + m[1][3] * s2) -
           m[0][1] * (m[1][0] * s0 - m[1][2] * s3 + m[1][3] * s4) +
           m[0][2] * (m[1][0] * s1 - m[1][1] * s3 + m[1][3] * s5) -
           m[0][3] * (m[1][0] * s2 - m[1][1] * s4 + m[1][2] * s5);
}

D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* det, const D3DXMATRIX* mat) {
    const float(*m)[4] = mat->m;
    // 2×2 minors of the upper and the lower two rows.
    float a0 = m[0][0] * m[1][1] - m[0][1] * m[1][0];
    float a1 = m[0][0] * m[1][2] - m[0][2] * m[1][0];
    float a2 = m[0][0] * m[1][3] - m[0][3] * m[1][0];
    float a3 = m[0][1] * m[1][2] - m[0][2] * m[1][1];
    float a4 = m[0][1] * m[1][3] - m[0][3] * m[1][1];
    float a5 = m[0][2] * m[1][3] - m[0][3] * m[1][2];
    // b0 to b5 use the same column pairs as a0 to a5: 01, 02, 03, 12, 13, 23. That makes a0 and
    // b5, a1 and b4 and so on cover complementary columns, which is how the determinant sum pairs
    // them.
    float b0 = m[2][0] * m[3][1] - m[2][1] * m[3][0];
    float b1 = m[2][0] * m[3][2] - m[2][2] * m[3][0];
    float b2 = m[2][0] * m[3][3] - m[2][3] * m[3][0];
    float b3 = m[2][1] * m[3][2] - m[2][2] * m[3][1];
    float b4 = m[2][1] * m[3][3] - m[2][3] * m[3][1];
    float b5 = m[2][2] * m[3][3] - m[2][3] * m[3][2];
    float d = a0 * b5 - a1 * b4 + a2 * b3 + a3 * b2 - a4 * b1 + a5 * b0;
    // Stored before the singularity test, so the caller receives the determinant even when the
    // function returns null.
    if (det) *det = d;
    // Refuses just an exact zero, an infinity or a NaN. A tiny determinant is accepted because it
    // can belong to a good matrix: scaling by 0.001 on three axes gives about 1e-9. Out is left
    // unchanged on failure.
    if (d == 0.0f || !std::isfinite(d)) return nullptr;
    float r = 1.0f / d;
    // Transposed cofactors divided by the determinant: the left two columns use the b minors, the
    // right two the a minors. For scaling by (2, 4, 5), d is 40 and the first element is 4 × 5 /
    // 40 = 0.5. The inputs are read until the last element, so a local is needed when out and mat
    // are the same matrix.
    D3DXMATRIX inv;
    inv.m[0][0] = (m[1][1] * b5 - m[1][2] * b4 + m[1][3] * b3) * r;
    inv.m[0][1] = (-m[0][1] * b5 + m[0][2] * b4 - m[0][3] * b3) * r;
    inv.m[0][2] = (m[3][1] * a5 - m[3][2] * a4 + m[3][3] * a3) * r;
    inv.m[0][3] = (-m[2][1] * a5 + m[2][2] * a4 - m[2][3] * a3) * r;
    inv.m[1][0] = (-m[1][0] * b5 + m[1][2] * b2 - m[1][3] * b1) * r;
    inv.m[1][1] = (m[0][0] * b5 - m[0][2] * b2 + m[0][3] * b1) * r;
    inv.m[1][2] = (-m[3][0] * a5 + m[3][2] * a2 - m[3][3] * a1) * r;
    inv.m[1][3] = (m[2][0] * a5 - m[2][2] * a2 + m[2][3] * a1) * r;
    inv.m[2][0] = (m[1][0] * b4 - m[1][1] * b2 + m[1][3] * b0) * r;
    inv.m[2][1] = (-m[0][0] * b4 + m[0][1] * b2 - m[0][3] * b0) * r;
    inv.m[2][2] = (m[3][0] * a4 - m[3][1] * a2 + m[3][3] * a0) * r;
    inv.m[2][3] = (-m[2][0] * a4 + m[2][1] * a2 - m[2][3] * a0) * r;
    inv.m[3][0] = (-m[1][0] * b3 + m[1][1] * b1 - m[1][2] * b0) * r;
    inv.m[3][1] = (m[0][0] * b3 - m[0][1] * b1 + m[0][2] * b0) * r;
    inv.m[3][2] = (-m[3][0] * a3 + m[3][1] * a1 - m[3][2] * a0) * r;
    inv.m[3][3] = (m[2][0] * a3 - m[2][1] * a1 + m[2][2] * a0) * r;
    *out = inv;
    return out;
}

D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m) {
    // Writing straight to out would overwrite elements still to be read when transposing in place.
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = m->m[j][i];
    *out = r;
    return out;
}

D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z) {
    // Translation goes in the fourth row, where a row vector with w = 1 picks it up; in the fourth
    // column it would change w instead.
    D3DXMatrixIdentity(out);
    out->_41 = x;
    out->_42 = y;
    out->_43 = z;
    return out;
}

D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float sx, float sy, float sz) {
    D3DXMatrixIdentity(out);
    out->_11 = sx;
    out->_22 = sy;
    out->_33 = sz;
    return out;
}

// The angle is in radians. A positive one turns +Y towards +Z: at a quarter turn (0,1,0) becomes
// (0,0,1).
D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, float angle) {
    float c = std::cos(angle), s = std::sin(angle);
    D3DXMatrixIdentity(out);
    out->_22 = c;
    out->_23 = s;
    out->_32 = -s;
    out->_33 = c;
    return out;
}

// A positive angle turns +Z towards +X. That cyclic order puts the minus sign on _13, above the
// diagonal, whereas the X and Z builders have it below.
D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, float angle) {
    float c = std::cos(angle), s = std::sin(angle);
    D3DXMatrixIdentity(out);
    out->_11 = c;
    out->_13 = -s;
    out->_31 = s;
    out->_33 = c;
    return out;
}

// A positive angle turns +X towards +Y: at a quarter turn (1,0,0) becomes (0,1,0).
D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, float angle) {
    float c = std::cos(angle), s = std::sin(angle);
    D3DXMatrixIdentity(out);
    out->_11 = c;
    out->_12 = s;
    out->_21 = -s;
    out->_22 = c;
    return out;
}

// Rodrigues' formula: t times the axis products, c on the diagonal and s times the cross-product
// terms. The axis (0,0,1) reduces it to D3DXMatrixRotationZ. The axis may have any length except
// zero, which would leave c on the diagonal instead of a rotation.
D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* out, const D3DXVECTOR3* axis, float angle) {
    D3DXVECTOR3 v;
    D3DXVec3Normalize(&v, axis);
    float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
    D3DXMatrixIdentity(out);
    out->_11 = t * v.x * v.x + c;
    out->_12 = t * v.x * v.y + s * v.z;
    out->_13 = t * v.x * v.z - s * v.y;
    out->_21 = t * v.x * v.y - s * v.z;
    out->_22 = t * v.y * v.y + c;
    out->_23 = t * v.y * v.z + s * v.x;
    out->_31 = t * v.x * v.z + s * v.y;
    out->_32 = t * v.y * v.z - s * v.x;
    out->_33 = t * v.z * v.z + c;
    return out;
}

// Expects a unit quaternion, as the diagonal terms rest on the squares summing to 1, and does no
// normalising itself. For a quarter turn about Z, z and w are both 0.7071, so zz and wz are 0.5,
// _11 is 0 and _12 is 1, as in D3DXMatrixRotationZ.
D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* out, const D3DXQUATERNION* q) {
    float xx = q->x * q->x, yy = q->y * q->y, zz = q->z * q->z;
    float xy = q->x * q->y, xz = q->x * q->z, yz = q->y * q->z;
    float wx = q->w * q->x, wy = q->w * q->y, wz = q->w * q->z;
    D3DXMatrixIdentity(out);
    out->_11 = 1.0f - 2.0f * (yy + zz);
    out->_12 = 2.0f * (xy + wz);
    out->_13 = 2.0f * (xz - wy);
    out->_21 = 2.0f * (xy - wz);
    out->_22 = 1.0f - 2.0f * (xx + zz);
    out->_23 = 2.0f * (yz + wx);
    out->_31 = 2.0f * (xz + wy);
    out->_32 = 2.0f * (yz - wx);
    out->_33 = 1.0f - 2.0f * (xx + yy);
    return out;
}

D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* out, float yaw, float pitch, float roll) {
    D3DXMATRIX rz, rx, ry;
    D3DXMatrixRotationZ(&rz, roll);
    D3DXMatrixRotationX(&rx, pitch);
    D3DXMatrixRotationY(&ry, yaw);
    // A row vector meets the left factor first, so rz × rx × ry rolls, then pitches, then yaws.
    // Changing the order gives a different rotation. rz doubles as the running product.
    D3DXMatrixMultiply(&rz, &rz, &rx);
    D3DXMatrixMultiply(out, &rz, &ry);
    return out;
}

D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up) {
    // Builds the camera axes: z points from eye to at, and x is up × z. up may have any nonzero
    // length and need not be perpendicular to the view, but it must not be parallel to it, and eye
    // must differ from at; otherwise an axis collapses to zero.
    D3DXVECTOR3 z = *at - *eye, x, y;
    D3DXVec3Normalize(&z, &z);
    D3DXVec3Cross(&x, up, &z);
    D3DXVec3Normalize(&x, &x);
    // z and x are already perpendicular unit vectors, so y needs no normalising. The axes become
    // the columns of the matrix, so a point is dotted with each one, and the last row shifts eye
    // to the origin.
    D3DXVec3Cross(&y, &z, &x);
    *out = D3DXMATRIX(x.x, y.x, z.x, 0.0f, x.y, y.y, z.y, 0.0f, x.z, y.z, z.z, 0.0f,
                      -D3DXVec3Dot(&x, eye), -D3DXVec3Dot(&y, eye), -D3DXVec3Dot(&z, eye), 1.0f);
    return out;
}

D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovy, float aspect, float zn,
                                       float zf) {
    // The cotangent of half the vertical angle, in radians: a 90 degree view gives ys = 1. aspect
    // is width over height, so 16:9 gives xs = 0.5625.
    float ys = 1.0f / std::tan(fovy * 0.5f);
    float xs = ys / aspect;
    // Cleared to zero rather than identity because _44 must be 0 for w to be exactly the
    // view-space z.
    std::memset(out->m, 0, sizeof(out->m));
    out->_11 = xs;
    out->_22 = ys;
    // Together with _43 and the divide by w, maps zn to 0 and zf to 1, so the two must differ.
    // With zn = 1 and zf = 101, _33 is 1.01 and _43 is -1.01: z = 1 gives 0, and z = 101 gives
    // (102.01 - 1.01) / 101 = 1.
    out->_33 = zf / (zf - zn);
    out->_34 = 1.0f;
    out->_43 = -zn * zf / (zf - zn);
    return out;
}

D3DXMATRIX* D3DXMatrixOrthoLH(D3DXMATRIX* out, float w, float h, float zn, float zf) {
    D3DXMatrixIdentity(out);
    // A w by h box centred on the view axis maps to -1..1. The fourth column stays as in identity,
    // so w remains 1 and size does not depend on depth.
    out->_11 = 2.0f / w;
    out->_22 = 2.0f / h;
    out->_33 = 1.0f / (zf - zn);
    // Equals -zn times _33. With zn = 1 and zf = 5, z = 1 gives 0.25 - 0.25 = 0 and z = 5 gives
    // 1.25 - 0.25 = 1.
    out->_43 = zn / (zn - zf);
    return out;
}

D3DXMATRIX* D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* out, float l, float r, float b, float t,
                                       float zn, float zf) {
    D3DXMatrixIdentity(out);
    out->_11 = 2.0f / (r - l);
    out->_22 = 2.0f / (t - b);
    out->_33 = 1.0f / (zf - zn);
    // The offsets move the centre of the box to 0. With l = 0 and r = 800, _11 is 0.0025 and _41
    // is -1, so x = 0 goes to -1 and x = 800 to 1. Passing b = 600 and t = 0 puts y = 0 at the
    // top.
    out->_41 = (l + r) / (l - r);
    out->_42 = (t + b) / (b - t);
    out->_43 = zn / (zn - zf);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Quaternions

D3DXQUATERNION* D3DXQuaternionIdentity(D3DXQUATERNION* out) {
    *out = D3DXQUATERNION(0.0f, 0.0f, 0.0f, 1.0f);
    return out;
}

D3DXQUATERNION* D3DXQuaternionNormalize(D3DXQUATERNION* out, const D3DXQUATERNION* q) {
    float len = D3DXQuaternionLength(q);
    // A zero quaternion stays zero; it does not become the identity rotation.
    if (len == 0.0f)
        *out = D3DXQUATERNION(0.0f, 0.0f, 0.0f, 0.0f);
    else
        *out = *q * (1.0f / len);
    return out;
}

// For a unit quaternion this is the inverse rotation; other lengths would also need dividing by
// the squared length.
D3DXQUATERNION* D3DXQuaternionConjugate(D3DXQUATERNION* out, const D3DXQUATERNION* q) {
    *out = D3DXQUATERNION(-q->x, -q->y, -q->z, q->w);
    return out;
}

// The Hamilton product b·a: rotating by the result is rotating by a, then by b.
D3DXQUATERNION* D3DXQuaternionMultiply(D3DXQUATERNION* out, const D3DXQUATERNION* a,
                                       const D3DXQUATERNION* b) {
    // Each component reads all of both inputs, so the local is what allows out to be a or b.
    D3DXQUATERNION r;
    r.w = b->w * a->w - b->x * a->x - b->y * a->y - b->z * a->z;
    r.x = b->w * a->x + b->x * a->w + b->y * a->z - b->z * a->y;
    r.y = b->w * a->y - b->x * a->z + b->y * a->w + b->z * a->x;
    r.z = b->w * a->z + b->x * a->y - b->y * a->x + b->z * a->w;
    *out = r;
    return out;
}

D3DXQUATERNION* D3DXQuaternionRotationAxis(D3DXQUATERNION* out, const D3DXVECTOR3* axis,
                                           float angle) {
    D3DXVECTOR3 v;
    D3DXVec3Normalize(&v, axis);
    // Half the angle is used because the rotation formulas are quadratic in the quaternion, which
    // doubles it again: a half turn about Z gives (0, 0, 1, 0).
    float s = std::sin(angle * 0.5f);
    *out = D3DXQUATERNION(v.x * s, v.y * s, v.z * s, std::cos(angle * 0.5f));
    return out;
}

// Finds one component from the diagonal, then divides sums or differences of mirrored elements by
// s, which is four times that component. The branches pick a component well away from zero so the
// divisions stay accurate. The upper 3×3 part must be a pure rotation, without scaling.
D3DXQUATERNION* D3DXQuaternionRotationMatrix(D3DXQUATERNION* out, const D3DXMATRIX* m) {
    float trace = m->_11 + m->_22 + m->_33;
    D3DXQUATERNION q;
    // For a rotation the trace is 4w² - 1, so a positive one means |w| is above 0.5 and s above 2.
    // Identity has trace 3, giving s = 4 and w = 1.
    if (trace > 0.0f) {
        float s = std::sqrt(trace + 1.0f) * 2.0f;
        q.w = 0.25f * s;
        q.x = (m->_23 - m->_32) / s;
        q.y = (m->_31 - m->_13) / s;
        q.z = (m->_12 - m->_21) / s;
    } else if (m->_11 >= m->_22 && m->_11 >= m->_33) {
        // x is the largest vector part here. A half turn about X has the diagonal 1, -1, -1: s is
        // 4, x is 1 and w is 0, a case where the trace formula would divide by zero.
        float s = std::sqrt(1.0f + m->_11 - m->_22 - m->_33) * 2.0f;
        q.x = 0.25f * s;
        q.w = (m->_23 - m->_32) / s;
        q.y = (m->_12 + m->_21) / s;
        q.z = (m->_13 + m->_31) / s;
    } else if (m->_22 >= m->_33) {
        float s = std::sqrt(1.0f + m->_22 - m->_11 - m->_33) * 2.0f;
        q.y = 0.25f * s;
        q.w = (m->_31 - m->_13) / s;
        q.x = (m->_12 + m->_21) / s;
        q.z = (m->_23 + m->_32) / s;
    } else {
        float s = std::sqrt(1.0f + m->_33 - m->_11 - m->_22) * 2.0f;
        q.z = 0.25f * s;
        q.w = (m->_12 - m->_21) / s;
        q.x = (m->_13 + m->_31) / s;
        q.y = (m->_23 + m->_32) / s;
    }
    *out = q;
    return out;
}

D3DXQUATERNION* D3DXQuaternionRotationYawPitchRoll(D3DXQUATERNION* out, float yaw, float pitch,
                                                   float roll) {
    // Same order as the matrix: roll, then pitch, then yaw.
    D3DXQUATERNION qz(0.0f, 0.0f, std::sin(roll * 0.5f), std::cos(roll * 0.5f));
    D3DXQUATERNION qx(std::sin(pitch * 0.5f), 0.0f, 0.0f, std::cos(pitch * 0.5f));
    D3DXQUATERNION qy(0.0f, std::sin(yaw * 0.5f), 0.0f, std::cos(yaw * 0.5f));
    D3DXQuaternionMultiply(&qz, &qz, &qx);
    D3DXQuaternionMultiply(out, &qz, &qy);
    return out;
}

// Expects unit quaternions, since the dot product is used as the cosine of the angle between them.
// t is not clamped; 0 gives a, and 1 gives b or its negative, which is the same rotation.
D3DXQUATERNION* D3DXQuaternionSlerp(D3DXQUATERNION* out, const D3DXQUATERNION* a,
                                    const D3DXQUATERNION* b, float t) {
    float cosom = D3DXQuaternionDot(a, b);
    float sign = 1.0f;
    if (cosom < 0.0f) { // q and −q are the same rotation: take the nearer one
        cosom = -cosom;
        sign = -1.0f;
    }
    float w0, w1;
    // Nearly equal inputs would make sinom almost 0, so plain linear weights take over. The test
    // also catches a cosine that rounding has pushed above 1, for which acos would return NaN.
    if (1.0f - cosom > 1e-5f) {
        float omega = std::acos(cosom);
        float sinom = std::sin(omega);
        // For inputs at right angles omega is π/2, and at t = 0.5 both weights are 0.7071, which
        // keeps the result at unit length.
        w0 = std::sin((1.0f - t) * omega) / sinom;
        w1 = std::sin(t * omega) / sinom;
    } else {
        w0 = 1.0f - t;
        w1 = t;
    }
    // Applied after the branch so that both kinds of weight get the sign flip.
    w1 *= sign;
    *out = D3DXQUATERNION(w0 * a->x + w1 * b->x, w0 * a->y + w1 * b->y, w0 * a->z + w1 * b->z,
                          w0 * a->w + w1 * b->w);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Planes and colours

D3DXPLANE* D3DXPlaneFromPointNormal(D3DXPLANE* out, const D3DXVECTOR3* point,
                                    const D3DXVECTOR3* normal) {
    *out = D3DXPLANE(normal->x, normal->y, normal->z, -D3DXVec3Dot(point, normal));
    return out;
}

// The normal is (b - a) × (c - a), so swapping b and c turns the plane round. Points (0,0,0),
// (1,0,0) and (0,1,0) give the normal (0,0,1). Points on one line give a zero normal and hence a
// zero plane.
D3DXPLANE* D3DXPlaneFromPoints(D3DXPLANE* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b,
                               const D3DXVECTOR3* c) {
    D3DXVECTOR3 e1 = *b - *a, e2 = *c - *a, n;
    D3DXVec3Cross(&n, &e1, &e2);
    D3DXVec3Normalize(&n, &n);
    return D3DXPlaneFromPointNormal(out, a, &n);
}

D3DXPLANE* D3DXPlaneNormalize(D3DXPLANE* out, const D3DXPLANE* p) {
    // The length covers the normal alone, yet d is divided by it too. That keeps the same set of
    // points on the plane and turns the plane equation into a true signed distance.
    float len = std::sqrt(p->a * p->a + p->b * p->b + p->c * p->c);
    if (len == 0.0f)
        *out = D3DXPLANE(0.0f, 0.0f, 0.0f, 0.0f);
    else
        *out = D3DXPLANE(p->a / len, p->b / len, p->c / len, p->d / len);
    return out;
}

// a and b define an endless line, not a segment: t may fall outside 0..1, so the hit can lie
// beyond either point.
D3DXVECTOR3* D3DXPlaneIntersectLine(D3DXVECTOR3* out, const D3DXPLANE* p, const D3DXVECTOR3* a,
                                    const D3DXVECTOR3* b) {
    D3DXVECTOR3 d = *b - *a;
    float denom = D3DXPlaneDotNormal(p, &d);
    // The line runs parallel to the plane, or lies in it; out is left unchanged.
    if (denom == 0.0f) return nullptr;
    // Solves the plane equation for a + t × d. For the plane z = 5, stored as (0, 0, 1, -5), and a
    // line from z = 0 to z = 10, denom is 10 and t is 5 / 10 = 0.5.
    float t = -D3DXPlaneDotCoord(p, a) / denom;
    *out = *a + d * t;
    return out;
}

// Alpha is blended like the other channels. Nothing is clamped here; that happens on conversion to
// DWORD.
D3DXCOLOR* D3DXColorLerp(D3DXCOLOR* out, const D3DXCOLOR* a, const D3DXCOLOR* b, float s) {
    *out = D3DXCOLOR(a->r + s * (b->r - a->r), a->g + s * (b->g - a->g), a->b + s * (b->b - a->b),
                     a->a + s * (b->a - a->a));
    return out;
}

D3DXCOLOR* D3DXColorModulate(D3DXCOLOR* out, const D3DXCOLOR* a, const D3DXCOLOR* b) {
    *out = D3DXCOLOR(a->r * b->r, a->g * b->g, a->b * b->b, a->a * b->a);
    return out;
}

// Alpha is scaled too, so a caller that wants to dim the colour alone must restore it.
D3DXCOLOR* D3DXColorScale(D3DXCOLOR* out, const D3DXCOLOR* c, float s) {
    *out = D3DXCOLOR(c->r * s, c->g * s, c->b * s, c->a * s);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Vertex helpers

UINT D3DXGetFVFVertexSize(DWORD fvf) {
    // Sums the bytes of each component the format names. XYZ with a normal and one default texture
    // set is 12 + 12 + 8 = 32.
    UINT size = 0;
    switch (fvf & D3DFVF_POSITION_MASK) {
    case D3DFVF_XYZ:
        size = 12;
        break;
    case D3DFVF_XYZRHW:
        size = 16;
        break;
    // Each blend value adds 4 bytes to the 12 of the position, from 16 here up to 32 for five.
    // D3DFVF_LASTBETA_UBYTE4 needs no case, as four packed bytes take the same room as a float.
    case D3DFVF_XYZB1:
        size = 16;
        break;
    case D3DFVF_XYZB2:
        size = 20;
        break;
    case D3DFVF_XYZB3:
        size = 24;
        break;
    case D3DFVF_XYZB4:
        size = 28;
        break;
    case D3DFVF_XYZB5:
        size = 32;
        break;
    // Just code 0 gets here, as the mask leaves even values and the others have cases. The
    // bounding functions reject such a format.
    default:
        break;
    }
    if (fvf & D3DFVF_NORMAL) size += 12;
    if (fvf & D3DFVF_PSIZE) size += 4;
    if (fvf & D3DFVF_DIFFUSE) size += 4;
    if (fvf & D3DFVF_SPECULAR) size += 4;
    UINT sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    // The count field can hold 15, but the upper 16 bits have size codes for eight sets; a ninth
    // would shift a 32-bit value by 32, which is undefined.
    if (sets > 8) sets = 8;
    for (UINT i = 0; i < sets; ++i) {
        // Set i has its code at bit 16 + 2i: for 0x30100 the first set reads 3, one float, and
        // adds 4 bytes.
        switch ((fvf >> (16 + 2 * i)) & 3) {
        case D3DFVF_TEXTUREFORMAT1:
            size += 4;
            break;
        case D3DFVF_TEXTUREFORMAT2:
            size += 8;
            break;
        case D3DFVF_TEXTUREFORMAT3:
            size += 12;
            break;
        case D3DFVF_TEXTUREFORMAT4:
            size += 16;
            break;
        }
    }
    return size;
}

static const D3DXVECTOR3* VertexPosition(const void* points, DWORD i, UINT stride,
                                         D3DXVECTOR3* tmp) {
    // Relies on the position being at the start of each vertex. memcpy copes with unaligned data,
    // and widening i first keeps the offset from wrapping at 32 bits on 64-bit builds.
    std::memcpy(tmp, (const BYTE*)points + (size_t)i * stride, sizeof(D3DXVECTOR3));
    return tmp;
}

HRESULT D3DXComputeBoundingBox(const void* points, DWORD n, DWORD fvf, D3DXVECTOR3* min,
                               D3DXVECTOR3* max) {
    UINT stride = D3DXGetFVFVertexSize(fvf);
    if (!points || !min || !max || (fvf & D3DFVF_POSITION_MASK) == 0) return D3DERR_INVALIDCALL;
    // The bounds start inside out so that the first point replaces both. With n = 0 they are
    // returned that way with D3D_OK, so min above max marks an empty box.
    D3DXVECTOR3 lo(FLT_MAX, FLT_MAX, FLT_MAX), hi(-FLT_MAX, -FLT_MAX, -FLT_MAX), p;
    for (DWORD i = 0; i < n; ++i) {
        VertexPosition(points, i, stride, &p);
        D3DXVec3Minimize(&lo, &lo, &p);
        D3DXVec3Maximize(&hi, &hi, &p);
    }
    *min = lo;
    *max = hi;
    return D3D_OK;
}

HRESULT D3DXComputeBoundingSphere(const void* points, DWORD n, DWORD fvf, D3DXVECTOR3* centre,
                                  float* radius) {
    UINT stride = D3DXGetFVFVertexSize(fvf);
    // Unlike the box, an empty set is refused, because the centre is a division by n.
    if (!points || !centre || !radius || (fvf & D3DFVF_POSITION_MASK) == 0 || n == 0)
        return D3DERR_INVALIDCALL;
    D3DXVECTOR3 sum(0.0f, 0.0f, 0.0f), p;
    for (DWORD i = 0; i < n; ++i)
        sum += *VertexPosition(points, i, stride, &p);
    // The centre is the mean of the points, so the sphere encloses them but need not be the
    // smallest. Points at x = 0, 0 and 3 give centre 1 and radius 2, though radius 1.5 would do.
    D3DXVECTOR3 c = sum / (float)n;
    // Distances are compared squared, leaving a single square root for the end.
    float r2 = 0.0f;
    for (DWORD i = 0; i < n; ++i) {
        D3DXVECTOR3 d = *VertexPosition(points, i, stride, &p) - c;
        float l2 = D3DXVec3LengthSq(&d);
        if (l2 > r2) r2 = l2;
    }
    *centre = c;
    *radius = std::sqrt(r2);
    return D3D_OK;
}
