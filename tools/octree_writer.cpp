/*
 * Turns small text descriptions and model files into octree files and colour maps, for single
 * commands and for the sample set. Triangle lists are parsed into three sets, or collected from a
 * model's collision meshes, and BuildOctreeFile has COctree lay a set out as file bytes. Colour
 * maps take a separate path: the gradient text is read whole, then both colour grids are computed
 * and written behind a header. The commands write their result to a host file, while the sample
 * step walks maps.txt and adds archive members, whose entry numbers come from counters shared by
 * the whole run. Failures travel up as false with a message, which callers prefix with the file or
 * map concerned.
 */
#include "tools/octree_writer.h"
#include "field/colour_map.h"
#include "field/map_cache.h"
#include "field/octree_build.h"
#include "render/obj_file.h"
#include "tools/archiver.h"
#include "tools/model_writer.h"
#include "tools/packer.h"
#include "tools/tool_command.h"
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>

// The pointer leads into this object, so it stays good while the lists grow but not after the
// object is gone. An unknown name gives null, which callers use as their check of user input.
std::vector<SOctreeSrcTri>* STriangleLists::Set(const std::string& name) {
    if (name == "move") return &move;
    if (name == "shadow") return &shadow;
    if (name == "scroll") return &scroll;
    return nullptr;
}

namespace {

using V = D3DXVECTOR3;

struct SRect {
    float x0, z0, x1, z1;
};

// The parser's running state. The pointers in sets lead into *out and name the lists that receive
// the next triangles; holes collects rectangles and is not emptied by a set statement.
struct SListBuilder {
    STriangleLists* out;
    std::vector<std::vector<SOctreeSrcTri>*> sets;
    std::vector<SRect> holes;

    void Add(const V& a, const V& b, const V& c) {
        SOctreeSrcTri t{{a, b, c}, 0};
        for (auto* s : sets)
            s->push_back(t);
    }
    // The triangle with its winding turned, when needed, so that its normal faces `facing`.
    void AddFacing(const V& a, const V& b, const V& c, const V& facing) {
        // A negative dot product means the normal points away from `facing`, and swapping b and c
        // reverses it. A product of zero keeps the order given.
        V n;
        CalcTriNormal(&a, &b, &c, &n);
        if (n.x * facing.x + n.y * facing.y + n.z * facing.z < 0.0f)
            Add(a, c, b);
        else
            Add(a, b, c);
    }
    // The corners must go round the outline, since the quad is split along the diagonal q0-q2. The
    // halves are turned one by one, so the caller need not care about the direction of travel.
    void QuadFacing(const V& q0, const V& q1, const V& q2, const V& q3, const V& facing) {
        AddFacing(q0, q1, q2, facing);
        AddFacing(q0, q2, q3, facing);
    }
    // An upright wall on the segment (x0, z0)-(x1, z1) between heights y0 and y1.
    void Wall(float x0, float z0, float x1, float z1, float y0, float y1, const V& facing) {
        QuadFacing(V(x0, y0, z0), V(x0, y1, z0), V(x1, y1, z1), V(x1, y0, z1), facing);
    }
};

bool Fail(std::string* error, int line, const std::string& what) {
    if (error) *error = "line " + std::to_string(line) + ": " + what;
    return false;
}

// Succeeds when the rest of the line is exactly n numbers. A word must be consumed whole, so
// "1.5x" fails, as do infinities, NaN and magnitudes above a million. After a failure v may be
// partly filled.
bool ReadFloats(std::istringstream& in, float* v, int n) {
    for (int i = 0; i < n; ++i) {
        std::string word;
        if (!(in >> word)) return false;
        char* end = nullptr;
        v[i] = std::strtof(word.c_str(), &end);
        if (!end || *end || !std::isfinite(v[i]) || std::fabs(v[i]) > 1.0e6f) return false;
    }
    std::string rest;
    return !(in >> rest);
}

// An empty result has two meanings, told apart by *needed: 0 when Create gave no octree, otherwise
// the size that did not fit in cap, with which the caller can try again.
std::vector<uint8_t> BuildBytes(std::vector<SOctreeSrcTri>& tris, int mode, size_t cap,
                                size_t* needed) {
    std::vector<uint8_t> buf(cap);
    std::unique_ptr<COctree> o(COctree::Create(tris.data(), static_cast<int>(tris.size()),
                                               buf.data(), static_cast<DWORD>(cap), mode, nullptr));
    *needed = o ? o->m_dwBytes : 0;
    if (!o || !o->m_bFits) return {};
    // The buffer was allocated at the full capacity, so the unused tail is cut off here.
    buf.resize(o->m_dwBytes);
    return buf;
}

// The word must be six characters that strtoul consumes to the end, so "FFF" is refused. *out is
// written only on success.
bool ParseColour(const std::string& word, uint32_t* out) {
    char* end = nullptr;
    unsigned long v = std::strtoul(word.c_str(), &end, 16);
    if (word.size() != 6 || !end || *end) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

} // namespace

// Works one line at a time and stops at the first bad one; *out then still holds the triangles of
// the lines before it. Line numbers in messages start at 1 and count blank and comment lines too.
bool ParseTriangleList(const std::string& text, STriangleLists* out, std::string* error) {
    *out = STriangleLists{};
    SListBuilder b{out, {&out->move}, {}};
    std::istringstream lines(text);
    std::string line;
    int no = 0;
    while (std::getline(lines, line)) {
        ++no;
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream in(line);
        std::string op;
        if (!(in >> op)) continue;
        float v[12];
        if (op == "set") {
            // A set statement replaces the current sets instead of adding to them. Naming a set
            // twice in it would store the following triangles twice.
            b.sets.clear();
            std::string name;
            while (in >> name) {
                auto* s = out->Set(name);
                if (!s) return Fail(error, no, "unknown set " + name);
                b.sets.push_back(s);
            }
            if (b.sets.empty()) return Fail(error, no, "set without a name");
        } else if (op == "include") {
            std::string name, rest;
            auto* s = (in >> name) ? out->Set(name) : nullptr;
            if (!s || (in >> rest)) return Fail(error, no, "include needs one set name");
            // This is a snapshot: triangles added to the source set later do not follow. A current
            // set that is itself the source is passed over, so it does not double.
            std::vector<SOctreeSrcTri> copy = *s;
            for (auto* dst : b.sets)
                if (dst != s) dst->insert(dst->end(), copy.begin(), copy.end());
        } else if (op == "tri") {
            if (!ReadFloats(in, v, 9)) return Fail(error, no, "tri needs 9 numbers");
            b.Add(V(v), V(v + 3), V(v + 6));
        } else if (op == "quad") {
            // Unlike grid, box, basin and fan, tri and quad keep the winding as written, so the
            // order of the corners decides which way the surface faces.
            if (!ReadFloats(in, v, 12)) return Fail(error, no, "quad needs 12 numbers");
            b.Add(V(v), V(v + 3), V(v + 6));
            b.Add(V(v), V(v + 6), V(v + 9));
        } else if (op == "hole") {
            // A hole affects grids further down the text, whichever sets are current by then;
            // grids already laid keep their tiles.
            if (!ReadFloats(in, v, 4)) return Fail(error, no, "hole needs 4 numbers");
            b.holes.push_back(SRect{v[0], v[1], v[2], v[3]});
        } else if (op == "grid") {
            if (!ReadFloats(in, v, 6) || !(v[5] > 0.0f) || v[2] <= v[0] || v[3] <= v[1])
                return Fail(error, no, "grid needs x0 z0 x1 z1 y step with x0 < x1, z0 < z1");
            float step = v[5], y = v[4];
            // The tile count is estimated before anything is stored, so a tiny step cannot fill
            // memory: 100 x 100 units with a step of 0.05 would be about four million tiles and is
            // refused.
            if ((v[2] - v[0]) / step * ((v[3] - v[1]) / step) > 1.0e6f)
                return Fail(error, no, "grid of more than a million tiles");
            for (float x = v[0]; x < v[2]; x += step)
                for (float z = v[1]; z < v[3]; z += step) {
                    // The last row and column are cut at the bounds: from 0 to 10 with a step of 4
                    // the tiles are 0-4, 4-8 and 8-10.
                    float x1 = std::fmin(x + step, v[2]), z1 = std::fmin(z + step, v[3]);
                    bool skip = false;
                    // A tile is dropped only when it lies wholly inside a single hole. With tiles
                    // 0-4 and 4-8, a hole from 1 to 7 removes neither, so holes should follow the
                    // tile edges.
                    for (const SRect& h : b.holes)
                        if (x >= h.x0 && x1 <= h.x1 && z >= h.z0 && z1 <= h.z1) skip = true;
                    if (!skip)
                        b.QuadFacing(V(x, y, z), V(x, y, z1), V(x1, y, z1), V(x1, y, z),
                                     V(0, 1, 0));
                }
        } else if (op == "box") {
            if (!ReadFloats(in, v, 6) || v[3] <= v[0] || v[4] <= v[1] || v[5] <= v[2])
                return Fail(error, no, "box needs x0 y0 z0 x1 y1 z1 with min < max");
            float x0 = v[0], y0 = v[1], z0 = v[2], x1 = v[3], y1 = v[4], z1 = v[5];
            b.QuadFacing(V(x0, y1, z0), V(x0, y1, z1), V(x1, y1, z1), V(x1, y1, z0), V(0, 1, 0));
            // The last argument is the outward direction of the side; Wall turns the triangles to
            // match it.
            b.Wall(x0, z0, x1, z0, y0, y1, V(0, 0, -1));
            b.Wall(x1, z0, x1, z1, y0, y1, V(1, 0, 0));
            b.Wall(x1, z1, x0, z1, y0, y1, V(0, 0, 1));
            b.Wall(x0, z1, x0, z0, y0, y1, V(-1, 0, 0));
        } else if (op == "basin") {
            if (!ReadFloats(in, v, 6) || v[2] <= v[0] || v[3] <= v[1] || v[5] >= v[4])
                return Fail(error, no, "basin needs x0 z0 x1 z1 ytop ybottom, ybottom < ytop");
            float x0 = v[0], z0 = v[1], x1 = v[2], z1 = v[3], yt = v[4], yb = v[5];
            b.QuadFacing(V(x0, yb, z0), V(x0, yb, z1), V(x1, yb, z1), V(x1, yb, z0), V(0, 1, 0));
            // The same four edges as a box, but with the facing vectors reversed, so the walls
            // look in over the sunken floor.
            b.Wall(x0, z0, x1, z0, yb, yt, V(0, 0, 1));
            b.Wall(x1, z0, x1, z1, yb, yt, V(-1, 0, 0));
            b.Wall(x1, z1, x0, z1, yb, yt, V(0, 0, -1));
            b.Wall(x0, z1, x0, z0, yb, yt, V(1, 0, 0));
        } else if (op == "fan") {
            std::string rest;
            // The count arrives as a float, so it is checked to be whole and within 3 to 100000
            // before the cast to int.
            if (!ReadFloats(in, v, 6) || !(v[3] > 0.0f) || v[5] < 3.0f || v[5] > 100000.0f ||
                v[5] != std::floor(v[5]))
                return Fail(error, no, "fan needs cx cy cz radius y n (n from 3)");
            int n = static_cast<int>(v[5]);
            V apex(v[0], v[1], v[2]);
            for (int i = 0; i < n; ++i) {
                // Triangle i spans the rim from i/n to (i + 1)/n of a full turn: with n = 4 the
                // first goes from the +x side to the +z side. Facing up works with the apex above
                // or below the rim.
                double a0 = 2.0 * M_PI * i / n, a1 = 2.0 * M_PI * (i + 1) / n;
                V p0(v[0] + v[3] * static_cast<float>(std::cos(a0)), v[4],
                     v[2] + v[3] * static_cast<float>(std::sin(a0)));
                V p1(v[0] + v[3] * static_cast<float>(std::cos(a1)), v[4],
                     v[2] + v[3] * static_cast<float>(std::sin(a1)));
                b.AddFacing(apex, p0, p1, V(0, 1, 0));
            }
        } else {
            return Fail(error, no, "unknown statement " + op);
        }
    }
    return true;
}

bool ReadTriangleListFile(const std::string& path, STriangleLists* out, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!ReadHostFile(path.c_str(), bytes)) {
        if (error) *error = "cannot read " + path;
        return false;
    }
    std::string err;
    if (!ParseTriangleList(std::string(bytes.begin(), bytes.end()), out, &err)) {
        if (error) *error = path + ": " + err;
        return false;
    }
    return true;
}

// Builds into a 1 MiB buffer first and, if that is too small, once more with the size the first
// build reported. On failure *out is empty.
bool BuildOctreeFile(std::vector<SOctreeSrcTri> tris, int mode, std::vector<uint8_t>* out,
                     std::string* error) {
    if (mode != OCTREE_BUILD_SAVE && mode != OCTREE_BUILD_SAVE_FLAGGED) {
        if (error) *error = "not a build mode";
        return false;
    }
    for (auto& t : tris)
        t.placed = 0;
    size_t needed = 0;
    // Create receives the triangles through a non-const pointer, so both attempts start from a
    // fresh copy with the placed marks at 0.
    std::vector<SOctreeSrcTri> copy = tris;
    *out = BuildBytes(copy, mode, 1 << 20, &needed);
    // A needed size of 0 means that Create itself failed, which more room would not cure. The
    // upper limit is there because the capacity is passed on as a 32-bit DWORD.
    if (out->empty() && needed > 0 && needed <= 0xFFFFFFFFu) {
        copy = tris;
        *out = BuildBytes(copy, mode, needed, &needed);
    }
    if (out->empty()) {
        if (error) *error = "the octree could not be built";
        return false;
    }
    return true;
}

namespace {

// Walks the frame tree depth first and appends the collision triangles in the model's root space.
// Frames more than 64 levels below the root are left out, which bounds the recursion.
void CollectCollision(const CObjFrame& f, const D3DXMATRIX& parent, std::vector<SOctreeSrcTri>* out,
                      int depth) {
    if (depth > 64) return;
    D3DXMATRIX world;
    // D3DX multiplies row vectors from the left, so the local matrix comes first: a vertex goes
    // through its own frame, then through its parents. Swapping the two would misplace the meshes
    // of nested frames.
    D3DXMatrixMultiply(&world, &f.mLocal, &parent);
    for (const CObjMesh& m : f.meshes) {
        if (!m.bHasTris) continue;
        for (const SOctreeTri& t : m.tris) {
            SOctreeSrcTri s{};
            D3DXVec3TransformCoord(&s.v[0], &t.A, &world);
            D3DXVec3TransformCoord(&s.v[1], &t.B, &world);
            D3DXVec3TransformCoord(&s.v[2], &t.C, &world);
            out->push_back(s);
        }
    }
    for (const CObjFrame& c : f.children)
        CollectCollision(c, world, out, depth + 1);
}

} // namespace

// The model is converted to an image in memory and read back from there, so no intermediate file
// is written. A model that loads but yields no triangles counts as a failure.
bool ModelCollisionTriangles(const std::string& xPath, std::vector<SOctreeSrcTri>* out,
                             std::string* error) {
    out->clear();
    std::vector<uint8_t> image;
    // Undivided: pieces of a divided mesh carry no collision triangles.
    if (!ConvertModelSource(xPath, false, {}, image, error)) return false;
    CObjFile model;
    if (!model.Create(nullptr, image.data(), image.size(), xPath.c_str(), true)) {
        if (error) *error = xPath + ": " + GetX3ReadError();
        return false;
    }
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    CollectCollision(model.root, identity, out, 0);
    if (out->empty()) {
        if (error) *error = xPath + ": no collision subset (a material with \"atari.bmp\")";
        return false;
    }
    return true;
}

// Lays out the header, the first colours and the second colours without gaps. The cell counts are
// not compared with the vector lengths, so a caller that wants a consistent file must pass nx * ny
// * nz colours in both.
std::vector<uint8_t> MakeColourMapFile(int nx, int ny, int nz, const float min[3],
                                       const float max[3], const std::vector<uint32_t>& first,
                                       const std::vector<uint32_t>& second) {
    SColorMapHeader h{};
    h.nx = nx, h.ny = ny, h.nz = nz;
    std::memcpy(h.min, min, sizeof h.min);
    std::memcpy(h.max, max, sizeof h.max);
    std::vector<uint8_t> out(sizeof h);
    std::memcpy(out.data(), &h, sizeof h);
    auto put = [&](const std::vector<uint32_t>& v) {
        size_t at = out.size();
        out.resize(at + 4 * v.size());
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!v.empty()) std::memcpy(out.data() + at, v.data(), 4 * v.size());
    };
    put(first);
    put(second);
    return out;
}

// The statements may come in any order, because the grid is computed after the whole text is read;
// a repeated one overrides the earlier. Errors found after the loop carry the number of the last
// line.
bool BuildColourMapFile(const std::string& text, std::vector<uint8_t>* out, std::string* error) {
    float mn[3] = {}, mx[3] = {};
    bool haveMin = false, haveMax = false;
    int axis[2] = {0, 0};
    // Without a first or second statement that grid is uniform: white for the first colour, black
    // for the second.
    uint32_t from[2] = {0xFFFFFF, 0}, to[2] = {0xFFFFFF, 0};
    std::istringstream lines(text);
    std::string line;
    int no = 0;
    while (std::getline(lines, line)) {
        ++no;
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream in(line);
        std::string op;
        if (!(in >> op)) continue;
        if (op == "min" || op == "max") {
            if (!ReadFloats(in, op == "min" ? mn : mx, 3))
                return Fail(error, no, op + " needs 3 numbers");
            (op == "min" ? haveMin : haveMax) = true;
        } else if (op == "first" || op == "second") {
            int w = op == "first" ? 0 : 1;
            std::string a, c0, c1, rest;
            if (!(in >> a >> c0 >> c1) || (in >> rest) || a.size() != 1 || a[0] < 'x' ||
                a[0] > 'z' || !ParseColour(c0, &from[w]) || !ParseColour(c1, &to[w]))
                return Fail(error, no, op + " needs x|y|z RRGGBB RRGGBB");
            axis[w] = a[0] - 'x';
        } else {
            return Fail(error, no, "unknown statement " + op);
        }
    }
    if (!haveMin || !haveMax) return Fail(error, no, "min and max are needed");
    int n[3];
    for (int i = 0; i < 3; ++i) {
        if (!(mx[i] > mn[i]) || mx[i] - mn[i] > 1000.0f)
            return Fail(error, no, "max must exceed min by at most 1000");
        // Bounds 2.5 apart give 3 cells, and the limit of 1000 allows at most 1001 an axis. Even
        // the cube of that fits in 32 bits, so the product below cannot overflow before it is
        // checked.
        n[i] = static_cast<int>(mx[i] - mn[i]) + 1;
    }
    size_t count = static_cast<size_t>(n[0]) * n[1] * n[2];
    if (count > 4000000) return Fail(error, no, "more than 4,000,000 cells");
    std::vector<uint32_t> cells[2];
    for (int w = 0; w < 2; ++w) {
        cells[w].resize(count);
        for (int k = 0; k < n[2]; ++k)
            for (int j = 0; j < n[1]; ++j)
                for (int i = 0; i < n[0]; ++i) {
                    int at[3] = {i, j, k};
                    int len = n[axis[w]] - 1;
                    // The first cell gets the start colour and the last one the end colour. An
                    // axis with a single cell has no length to divide by and takes the start
                    // colour.
                    float t = len > 0 ? static_cast<float>(at[axis[w]]) / len : 0.0f;
                    uint32_t c = 0;
                    for (int ch = 0; ch < 3; ++ch) {
                        float a = (from[w] >> (8 * ch)) & 0xFF, b = (to[w] >> (8 * ch)) & 0xFF;
                        // Channels are blended separately and rounded to nearest: halfway from 00
                        // to FF is 127.5, stored as 80 hex.
                        c |= static_cast<uint32_t>(std::lround(a + (b - a) * t)) << (8 * ch);
                    }
                    // x runs fastest, then y, then z: in a 3 x 2 x 2 grid cell (1, 1, 1) is at 1 +
                    // 3 * (1 + 2 * 1) = 10. The top byte is FF in the first grid and 0 in the
                    // second.
                    cells[w][i + n[0] * (j + static_cast<size_t>(n[1]) * k)] =
                        (w == 0 ? 0xFF000000u : 0u) | c;
                }
    }
    *out = MakeColourMapFile(n[0], n[1], n[2], mn, mx, cells[0], cells[1]);
    return true;
}

namespace {

// The next free entry of an archive among the map members (entries 0, 1, ... in map order).
int SampleMemberIndex(int archive) {
    // The counters last as long as the process, and a call uses up an entry, so call this once per
    // member and only when the member is about to be added.
    static int next[LIB_ARCHIVE_COUNT] = {};
    return next[archive]++;
}

int ModeOfSet(const std::string& set) {
    return set == "shadow" ? OCTREE_BUILD_SAVE_FLAGGED : OCTREE_BUILD_SAVE;
}

// Parses the whole list but builds just the set named on the command line. Returns 2 for wrong
// usage and 1 for a failed read, build or write.
int CmdOctree(int argc, char** argv) {
    STriangleLists lists;
    std::vector<SOctreeSrcTri>* set = nullptr;
    if (argc != 4 || !(set = lists.Set(argv[1]))) {
        std::fprintf(stderr, "usage: kt4tool octree move|shadow|scroll <list.tri> <out>\n");
        return 2;
    }
    std::string err;
    std::vector<uint8_t> bytes;
    // `set` was taken before the parse, yet stays valid: the parser assigns into the same lists
    // object, so the vector it leads to is the one that gets filled.
    if (!ReadTriangleListFile(argv[2], &lists, &err) ||
        !BuildOctreeFile(*set, ModeOfSet(argv[1]), &bytes, &err)) {
        std::fprintf(stderr, "kt4tool octree: %s\n", err.c_str());
        return 1;
    }
    if (!WriteHostFile(argv[3], bytes)) {
        std::fprintf(stderr, "kt4tool octree: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}

// Adds to the caller's totals, which must start at 0. A node with a triangle array counts as a
// leaf, children come in blocks of eight, and the root has depth 0.
void CountNodes(const SOctreeNode& n, int depth, int* nodes, int* leaves, long* tris, int* deep) {
    ++*nodes;
    if (depth > *deep) *deep = depth;
    if (n.tris) ++*leaves, *tris += n.triCount;
    if (n.children)
        for (int i = 0; i < 8; ++i)
            CountNodes(n.children[i], depth + 1, nodes, leaves, tris, deep);
}

int CmdOctreeInfo(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kt4tool octree-info <file>\n");
        return 2;
    }
    std::vector<uint8_t> bytes;
    if (!ReadHostFile(argv[1], bytes)) {
        std::fprintf(stderr, "kt4tool octree-info: cannot read %s\n", argv[1]);
        return 1;
    }
    // Load mode reads the tree out of the file's bytes, hence no source triangles are given.
    std::unique_ptr<COctree> o(COctree::Create(
        nullptr, 0, bytes.data(), static_cast<DWORD>(bytes.size()), OCTREE_LOAD, nullptr));
    if (!o) {
        std::fprintf(stderr, "kt4tool octree-info: %s is not an octree\n", argv[1]);
        return 1;
    }
    int nodes = 0, leaves = 0, deep = 0;
    long tris = 0;
    CountNodes(o->m_Root, 0, &nodes, &leaves, &tris, &deep);
    const SOctreeBox& b = o->m_Root.box;
    std::printf("%zu bytes, %d nodes, %d leaves, %ld triangles in leaves, depth %d\n"
                "root box (%g, %g, %g)-(%g, %g, %g)\n",
                bytes.size(), nodes, leaves, tris, deep, b.min.x, b.min.y, b.min.z, b.max.x,
                b.max.y, b.max.z);
    return 0;
}

int CmdColourMap(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kt4tool colour-map <source.txt> <out.clm>\n");
        return 2;
    }
    std::vector<uint8_t> src, bytes;
    std::string err;
    if (!ReadHostFile(argv[1], src)) {
        std::fprintf(stderr, "kt4tool colour-map: cannot read %s\n", argv[1]);
        return 1;
    }
    if (!BuildColourMapFile(std::string(src.begin(), src.end()), &bytes, &err)) {
        std::fprintf(stderr, "kt4tool colour-map: %s: %s\n", argv[1], err.c_str());
        return 1;
    }
    if (!WriteHostFile(argv[2], bytes)) {
        std::fprintf(stderr, "kt4tool colour-map: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}

// One map of sample/map/maps.txt: its octree members and, when it has a source, its colour map.
bool AddSampleMap(const std::string& dir, const std::string& name, const std::string& source,
                  const std::string& colour, std::string* error) {
    STriangleLists lists;
    // The test is case-sensitive and wants a name before the extension; any other source is read
    // as a triangle list that fills all three sets.
    if (source.size() > 2 && source.compare(source.size() - 2, 2, ".x") == 0) {
        std::vector<SOctreeSrcTri> collision;
        if (!ModelCollisionTriangles(dir + source, &collision, error) ||
            !ReadTriangleListFile(dir + "map/" + name + "_scroll.tri", &lists, error))
            return false;
        // The model's collision mesh serves for both movement and shadow. Assigning after the read
        // means that move or shadow triangles in the _scroll.tri file are discarded and just its
        // scroll set survives.
        lists.move = collision;
        lists.shadow = collision;
    } else if (!ReadTriangleListFile(dir + source, &lists, error)) {
        return false;
    }
    std::string base = name;
    // Member names are in capitals, while the _scroll.tri path above uses the name as written in
    // maps.txt. The cast keeps toupper from getting a negative char, which is undefined.
    for (char& c : base)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct {
        const std::vector<SOctreeSrcTri>* tris;
        int mode, archive;
        const char* ext;
    } octrees[] = {
        {&lists.move, OCTREE_BUILD_SAVE, MAP_MOVE_ARCHIVE, "._CT"},
        {&lists.shadow, OCTREE_BUILD_SAVE_FLAGGED, MAP_SHADOW_ARCHIVE, "._HD"},
        {&lists.scroll, OCTREE_BUILD_SAVE, MAP_SCROLL_ARCHIVE, "._CL"},
    };
    for (const auto& o : octrees) {
        ArchiveMember m;
        m.name = base + o.ext;
        std::string err;
        if (!BuildOctreeFile(*o.tris, o.mode, &m.data, &err)) {
            if (error) *error = m.name + ": " + err;
            return false;
        }
        AddSampleArchiveMember(o.archive, SampleMemberIndex(o.archive), m);
    }
    // A map without colours takes no entry in the colour map archive, so after it the colour map
    // entries no longer run level with the octree entries.
    if (colour.empty()) return true;
    std::vector<uint8_t> src;
    ArchiveMember clm;
    clm.name = base + "._LM";
    std::string err;
    if (!ReadHostFile((dir + colour).c_str(), src)) {
        if (error) *error = "cannot read " + dir + colour;
        return false;
    }
    if (!BuildColourMapFile(std::string(src.begin(), src.end()), &clm.data, &err)) {
        if (error) *error = dir + colour + ": " + err;
        return false;
    }
    AddSampleArchiveMember(COLORMAP_ARCHIVE, SampleMemberIndex(COLORMAP_ARCHIVE), clm);
    return true;
}

// Handles the maps in file order, which fixes their archive entries, so inserting a line moves the
// later maps. The first bad line or failed map ends the step, with the members added before it
// left in place.
bool SampleMap(const SampleContext& ctx) {
    std::string dir = ctx.sourceDir + "/";
    std::vector<uint8_t> bytes;
    if (!ReadHostFile((dir + "map/maps.txt").c_str(), bytes)) {
        std::fprintf(stderr, "kt4tool: map: cannot read %smap/maps.txt\n", dir.c_str());
        return false;
    }
    std::istringstream lines(std::string(bytes.begin(), bytes.end()));
    std::string line;
    int no = 0;
    while (std::getline(lines, line)) {
        ++no;
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream in(line);
        std::string name, tri, colour, rest, err;
        if (!(in >> name)) continue;
        // The third word is optional and stays empty when absent, which AddSampleMap takes as no
        // colour map; a fourth is an error. A name of at most 8 characters makes member names of
        // at most 12, as in NAME._CT.
        if (!(in >> tri) || ((in >> colour) && (in >> rest)) || name.size() > 8) {
            std::fprintf(stderr, "kt4tool: map: maps.txt line %d: NAME SOURCE [COLOURS]\n", no);
            return false;
        }
        if (!AddSampleMap(dir, name, tri, colour, &err)) {
            std::fprintf(stderr, "kt4tool: map: %s: %s\n", name.c_str(), err.c_str());
            return false;
        }
    }
    return true;
}

} // namespace

KT4TOOL_COMMAND(
    "octree",
    "move|shadow|scroll <list.tri> <out>   an octree file (.oct .shd .scl, or ._CT ._HD ._CL "
    "for an archive manifest) from a triangle list",
    CmdOctree);
KT4TOOL_COMMAND("octree-info", "<file>   read an octree file and print its shape", CmdOctreeInfo);
KT4TOOL_COMMAND("colour-map",
                "<source.txt> <out>   a colour map (.clm, or ._LM) from a gradient description",
                CmdColourMap);
KT4TOOL_SAMPLE_STEP("map", 80, SampleMap);
