// Collision octrees: the collision triangle with its geometric tests, the node boxes, the nodes
// and the read-only queries of the move, shadow and scroll octrees. Building and the file form
// are in field/octree_build.cpp; the model meshes call the triangle tests directly.
//
// The tests rely on IEEE comparisons: a segment lying in a triangle's plane gives a point that is
// not a number, which fails every inside test.
#pragma once
#include "platform/d3dx8.h"
#include <cstddef>
#include <cstdint>

// --- Collision triangle: 104 bytes, the same in memory and in the octree files ---

struct SOctreeTri {
    D3DXVECTOR3 A, B, C; // vertices
    D3DXVECTOR3 n;       // unit face normal, normalize((A - B) x (B - C))
    D3DXVECTOR3 eBC;     // unit normals of the edge planes, pointing into the triangle
    D3DXVECTOR3 eCA;
    D3DXVECTOR3 eAB;
    uint32_t reserved; // 0 in leaves; never read
    float d;           // n . A
    float dBC;         // eBC . B
    float dCA;         // eCA . C
    float dAB;         // eAB . B

    // Vertices, face normal and plane constant; then Build and the reserved word 0.
    void Set(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c);
    // The edge normals and constants of a triangle whose vertices, normal and d are set.
    void Build();
    // Signed distance from the plane.
    float Side(const D3DXVECTOR3& p) const { return n.x * p.x + n.y * p.y + n.z * p.z - d; }
    // Inside all three edge planes (on a plane counts as inside).
    bool IsInsideEdges(const D3DXVECTOR3& p) const;

    bool SweepSphere(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, float r,
                     D3DXVECTOR3* contact) const;
    bool HitSegment(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1) const;
    bool HitRadius(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, float r) const;
    // The crossing, when strictly higher than floor->y, replaces *floor.
    bool HitFloor(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, D3DXVECTOR3* floor) const;
    // running->y is the running distance; foot gets the accepted foot point.
    bool GetNearestHit(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, D3DXVECTOR3* running,
                       D3DXVECTOR3* foot) const;
};
static_assert(sizeof(SOctreeTri) == 104);
static_assert(offsetof(SOctreeTri, n) == 36 && offsetof(SOctreeTri, eBC) == 48);
static_assert(offsetof(SOctreeTri, eAB) == 72 && offsetof(SOctreeTri, reserved) == 84);
static_assert(offsetof(SOctreeTri, d) == 88 && offsetof(SOctreeTri, dAB) == 100);

// n = normalize((A - B) x (B - C)); a degenerate triangle gets (0, 0, 0).
void CalcTriNormal(const D3DXVECTOR3* a, const D3DXVECTOR3* b, const D3DXVECTOR3* c,
                   D3DXVECTOR3* n);
// a + t (b - a), t = (n . (q - a)) / (n . (b - a)): where the line a-b meets the plane through q.
D3DXVECTOR3 IntersectLinePlane(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& n,
                               const D3DXVECTOR3& q);
// A contact of exactly (0, 0, 0) is empty and is replaced; any other is averaged with c.
void AccumulateContact(D3DXVECTOR3* contact, const D3DXVECTOR3& c);

// --- Source triangle of a build ---

struct SOctreeSrcTri {
    D3DXVECTOR3 v[3];
    uint8_t placed; // set when a flagged build has put the triangle into a leaf
};

// --- Node box: min, max and the 12 face triangles (normals out of the box) ---

struct SOctreeBox {
    D3DXVECTOR3 min, max;
    SOctreeTri face[12]; // z-min, x-max, z-max, x-min, y-max, y-min; two a face

    // Stores min and max as they are and rebuilds the faces; true when the extents are equal.
    bool Set(const D3DXVECTOR3& mn, const D3DXVECTOR3& mx);
    // The bounds of the triangles grown by 1.0, made a cube from the minimum corner. No triangles:
    // the cube (-1, -1, -1)..(1, 1, 1).
    void FitToTriangles(const SOctreeSrcTri* tris, int count);
    void MakeCube();
    void BuildFaces();
    // Quad q0..q3 into the face triangles (q0, q1, q2) and (q0, q2, q3).
    static void SplitQuad(SOctreeTri* out, const D3DXVECTOR3& q0, const D3DXVECTOR3& q1,
                          const D3DXVECTOR3& q2, const D3DXVECTOR3& q3);
    // Child box 4i + 2j + k: the octant (i, j, k) of a cube of the x extent.
    void Split8(SOctreeBox* out) const;
    bool TouchesTriangle(const SOctreeSrcTri& t) const;

    // Whether the 12 faces are exactly those BuildFaces makes from min and max, within the range
    // where MissesBounds is safe.
    bool HasOwnFaces() const;
    // A quick refusal for boxes with their own faces: both ends lie beyond one side of the box
    // grown by m (when m > 0), by more than rounding in the face tests can bridge. True only
    // when HitSegmentWithin (and for m <= 0 HitSegment) is false.
    bool MissesBounds(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, float m) const;

    // HitSegmentWithin for a box with its own faces: the two triangles of a face share their
    // plane and first corner, so each plane's sides and crossing point are reckoned once. The
    // same arithmetic as the triangle by triangle test, so the same answers.
    bool HitSegmentOwnFaces(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, float m) const;

    bool ContainsPoint(const D3DXVECTOR3& p) const;
    bool ContainsPointWithin(const D3DXVECTOR3& p, float m) const;
    bool HitSegment(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1) const;
    bool HitSegmentWithin(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, float m) const;
};
static_assert(sizeof(SOctreeBox) == 24 + 12 * 104);

// --- Node ---

struct SOctreeWriteCursor;

struct SOctreeNode {
    SOctreeSrcTri* src = nullptr; // copied for a leaf while it is built
    int srcCount = 0;
    int lastHit = 0;                 // index of the triangle the last query hit in this leaf
    SOctreeNode* children = nullptr; // exactly 8, or none
    SOctreeNode* parent = nullptr;   // set only by the shadow-leaf search
    SOctreeTri* tris = nullptr;      // a leaf's triangles
    int triCount = 0;
    SOctreeBox box;
    bool ownFaces = false; // box.HasOwnFaces(), kept when the box is set

    SOctreeNode() = default;
    ~SOctreeNode();
    SOctreeNode(const SOctreeNode&) = delete;
    SOctreeNode& operator=(const SOctreeNode&) = delete;
    void Clear();

    bool IsInner() const { return children != nullptr; }
    bool IsLeaf() const { return tris != nullptr; }

    bool SweepSphere(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, float r, D3DXVECTOR3* contact);
    bool HitRadius(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, float r);
    bool GetFloor(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, D3DXVECTOR3* floor);
    bool GetNearestHit(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, D3DXVECTOR3* running,
                       D3DXVECTOR3* foot);
    // Drop shadows (field/shadow_project.cpp): the first leaf, in child order, one of whose
    // triangles raises *floor under the segment, skipping the 8 entries of list; and the copy of
    // this leaf's triangles near p into the shadow mesh, textured through the shadow matrix m.
    SOctreeNode* FindFloorLeaf(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, D3DXVECTOR3* floor,
                               SOctreeNode* const* list);
    void ProjectShadow(uint8_t alpha, const D3DXVECTOR3* p, const D3DXMATRIX* m);

    // Build and serialisation (field/octree_build.cpp).
    void Write(SOctreeSrcTri* s, int n, const SOctreeBox* b, bool flagged, SOctreeWriteCursor* w,
               int depth);
    // False when the bytes do not hold a whole node within the depth limit.
    bool Read(const BYTE** cursor, const BYTE* end, int depth);
    void RefitBox();
    void MakeTriangles();
};

// --- Octree ---

constexpr int OCTREE_BUILD_SAVE = 1;         // a triangle in every leaf it touches
constexpr int OCTREE_LOAD = 2;               // from a serialised octree
constexpr int OCTREE_BUILD_SAVE_FLAGGED = 3; // a triangle in its first leaf only, leaves fitted

class COctree {
  public:
    const SOctreeSrcTri* m_pSrc = nullptr; // as passed to Create; not used after it
    int m_nSrc = 0;
    SOctreeNode m_Root;
    SOctreeNode* m_pLeaves[8] = {}; // the shadow leaves
    uint16_t m_nLeaves = 0;
    // Of a build: the bytes the tree serialises to, whether they fit the buffer given to Create
    // (a build that does not fit keeps its tree and writes nothing) and went to the file.
    DWORD m_dwBytes = 0;
    bool m_bFits = false;
    bool m_bSaved = false;

    // Modes 1 and 3 build from the triangles, serialise into buffer (at most size bytes) and
    // write the file when one is named and the bytes fit (temporary file and rename). Mode 2 reads
    // size bytes of buffer, and gives null for bytes that are not exactly one octree.
    static COctree* Create(SOctreeSrcTri* src, int count, BYTE* buffer, DWORD size, int mode,
                           const char* fileName);

    float GetLowestHeight() const { return m_Root.box.min.y; }

    bool SweepSphere(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, float r, D3DXVECTOR3* contact,
                     bool clearContact);
    bool HitRadius(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, float r);
    // p1 below the lowest height is raised (in the caller's vector) to it + 0.01.
    bool GetFloor(const D3DXVECTOR3* p0, D3DXVECTOR3* p1, D3DXVECTOR3* floor);
    // p1 below the lowest height is raised to it + 0.1; running->y starts at the lowest height.
    bool GetNearestHit(const D3DXVECTOR3* p0, D3DXVECTOR3* p1, D3DXVECTOR3* running,
                       D3DXVECTOR3* foot);
    // Drop shadows (field/shadow_project.cpp): the leaf list emptied before each character; one
    // more leaf under r (searched 2.0 straight down) projected around p, at most 8.
    void ResetShadowLeaves();
    void CollectShadowLeaves(uint8_t alpha, const D3DXVECTOR3* p, const D3DXVECTOR3* r,
                             const D3DXMATRIX* m);
};
