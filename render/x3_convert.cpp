// The x3 writer: an imported CD3DFile tree written as an x3 image, parsed back into a CObjFile
// by the ordinary reader and saved beside the source. Static unanimated meshes may be divided
// into pieces of one 6 x 6 x 6 grid cell each. The image is bounded: a model that would not fit
// the conversion buffer, or a piece with more vertices than 16-bit indices reach, is refused,
// never written short; the file is replaced atomically.
#include "core/common.h"
#include "core/debug_log.h"
#include "platform/files.h"
#include "render/x_import.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Set when a write ran out of room (rather than meeting a mesh it cannot write).
bool s_bOutOfRoom;
// Why the last image could not be written: the limit it passes.
char s_szWriteError[800];

// fmt has to take a string first and then an unsigned number. The text replaces the previous one
// and stays available through GetX3WriteError.
void WriteError(const char* fmt, const char* name, unsigned n) {
    std::snprintf(s_szWriteError, sizeof s_szWriteError, fmt, name, n);
    DebugLogPrintf("CD3DFile: %s\n", s_szWriteError);
}

// A bounded writer over the caller's cursor. p is a reference, so writers made from the same
// cursor continue one another; ok belongs to one writer and stays false once a write fails. A
// failure in a nested writer must therefore be passed up as a return value.
struct Out {
    BYTE*& p;
    const BYTE* end;
    bool ok = true;
    void Put(const void* src, size_t n) {
        // A field is written whole or not at all. The shared flag is set at the first failure and
        // tells WriteImage that a larger buffer may help.
        if (!ok || (size_t)(end - p) < n) {
            if (ok) s_bOutOfRoom = true;
            ok = false;
            return;
        }
        // Empty vectors may hand over a null pointer with n = 0, which memcpy must not be given.
        if (n) std::memcpy(p, src, n);
        p += n;
    }
    // Copies the value's bytes as they lie in memory, so the layout of each type passed here is
    // part of the file format.
    template <class T> void Val(const T& v) { Put(&v, sizeof v); }
    void Zero(size_t n) {
        if (!ok || (size_t)(end - p) < n) {
            if (ok) s_bOutOfRoom = true;
            ok = false;
            return;
        }
        std::memset(p, 0, n);
        p += n;
    }
    // A name in exactly n bytes: cut to n - 1 characters, terminated, zero padded.
    void Name(const char* s, size_t n) {
        if (!ok || (size_t)(end - p) < n) {
            if (ok) s_bOutOfRoom = true;
            ok = false;
            return;
        }
        std::memset(p, 0, n);
        size_t len = strnlen(s, n - 1);
        std::memcpy(p, s, len);
        p += n;
    }
};

constexpr DWORD kTransparentMask = 0x46;

// Any one bit of the mask in the first layer is enough. A subset whose material number is out of
// range counts as opaque and goes into the grid.
bool IsTransparent(const CD3DFile* frame, const SObjSubset& s) {
    return s.wMaterial < frame->materials.size() &&
           (frame->materials[s.wMaterial].layer[0].dwFlags & kTransparentMask);
}

struct Cell {
    float box[6];
};

// Rows of one side of the split height: from h outward.
void AddRows(std::vector<std::pair<float, float>>& rows, float h, int count, bool up) {
    for (int k = 0; k < count; ++k)
        rows.push_back(up ? std::make_pair(h + X3_CELL_EDGE * k, h + X3_CELL_EDGE * (k + 1))
                          : std::make_pair(h - X3_CELL_EDGE * (k + 1), h - X3_CELL_EDGE * k));
}

std::vector<std::pair<float, float>> RowsOf(const SObjBounds& b, float h) {
    std::vector<std::pair<float, float>> rows;
    const float lo = b.vMin.y, hi = b.vMax.y;
    // For heights -4 to 10 split at 0 there are two rows up and one down. The upper rows come
    // first, so Divide gives a face that crosses the split height to a piece above it. The number
    // of rows must agree with CountCells.
    if (lo < h && h < hi) {
        AddRows(rows, h, 1 + (int)std::floor((hi - h) / X3_CELL_EDGE), true);
        AddRows(rows, h, 1 + (int)std::floor((h - lo) / X3_CELL_EDGE), false);
    } else {
        // Wholly on one side: rows from the mesh's own bottom upward, covering its height.
        AddRows(rows, lo, 1 + (int)std::floor(std::fabs(hi - lo) / X3_CELL_EDGE), true);
    }
    return rows;
}

// The faces one source subset gives to one piece. source is that subset's index, the indices count
// from this subset's own first vertex, and height is its highest y, or its lowest for the
// see-through piece.
struct PieceSubset {
    uint32_t source;
    std::vector<BYTE> vertices; // 40-byte vertices
    std::vector<uint16_t> indices;
    float height;
};

// Returns the index of an identical vertex or appends a new one, so faces that share corners share
// vertices again. The search is linear over the subset's vertices.
int AddVertex(PieceSubset& s, const BYTE* v, bool highest) {
    const size_t n = s.vertices.size() / 40;
    for (size_t i = 0; i < n; ++i)
        if (!std::memcmp(&s.vertices[i * 40], v, 40)) return (int)i;
    // memcmp treats -0 and 0 apart; the vertices come from one buffer, so equal fields are the
    // same bytes in practice.
    s.vertices.insert(s.vertices.end(), v, v + 40);
    // y is the second float of the vertex, at byte 4.
    float y;
    std::memcpy(&y, v + 4, 4);
    if (highest ? y > s.height : y < s.height) s.height = y;
    return (int)n;
}

// A piece from the subsets that took faces, sorted by height (stable).
bool MakePiece(CD3DFile_Mesh& piece, std::vector<PieceSubset>& subs, bool highestFirst,
               size_t* faces, size_t* vertices) {
    // Opaque subsets are ordered from the highest top down, see-through ones from the lowest
    // bottom up. Equal heights keep the source order.
    std::stable_sort(subs.begin(), subs.end(), [&](const PieceSubset& a, const PieceSubset& b) {
        return highestFirst ? a.height > b.height : a.height < b.height;
    });
    size_t nv = 0, ni = 0;
    for (const PieceSubset& s : subs)
        nv += s.vertices.size() / 40, ni += s.indices.size();
    // Checked on the sum over the subsets, before the indices are narrowed to 16 bits below.
    if (nv > X3_MAX_PIECE_VERTICES) return false;
    ID3DXMesh* m = nullptr;
    if (FAILED(D3DXCreateMeshFVF((DWORD)(ni / 3), (DWORD)nv, D3DXMESH_SYSTEMMEM, X3_FVF_STATIC,
                                 nullptr, &m))) {
        DebugLogPrintf("Divide CreateMesh Error\n");
        return false;
    }
    BYTE* vb = nullptr;
    BYTE* ib = nullptr;
    m->LockVertexBuffer(0, &vb);
    m->LockIndexBuffer(0, &ib);
    uint32_t firstFace = 0, firstVertex = 0;
    piece.subsets.clear();
    for (const PieceSubset& s : subs) {
        std::memcpy(vb + (size_t)firstVertex * 40, s.vertices.data(), s.vertices.size());
        for (size_t i = 0; i < s.indices.size(); ++i) {
            // Turns a subset's own index into one for the whole piece: after a first subset of 100
            // vertices, index 5 of the second becomes 105.
            uint16_t ix = (uint16_t)(s.indices[i] + firstVertex);
            std::memcpy(ib + ((size_t)firstFace * 3 + i) * 2, &ix, 2);
        }
        SObjSubset o = {};
        o.dwFaceStart = firstFace;
        o.dwFaceCount = (uint32_t)(s.indices.size() / 3);
        o.dwVertexStart = firstVertex;
        o.dwVertexCount = (uint32_t)(s.vertices.size() / 40);
        for (int32_t& b : o.anBone)
            b = -1;
        // The material number is the source subset's index, which matches the material list in
        // WriteFrame: it has one entry per source subset, in the same order.
        o.wMaterial = (uint16_t)s.source;
        piece.subsets.push_back(o);
        firstFace += o.dwFaceCount;
        firstVertex += o.dwVertexCount;
    }
    m->UnlockVertexBuffer();
    m->UnlockIndexBuffer();
    // Attributes follow the subsets.
    DWORD* attr = nullptr;
    m->LockAttributeBuffer(0, &attr);
    for (const SObjSubset& o : piece.subsets)
        for (uint32_t f = 0; f < o.dwFaceCount; ++f)
            attr[o.dwFaceStart + f] = o.wMaterial;
    m->UnlockAttributeBuffer();
    // The piece takes over the reference from the mesh's creation; a mesh it held before is
    // released first.
    if (piece.pMesh) piece.pMesh->Release();
    piece.pMesh = m;
    piece.dwSubsetCount = (uint32_t)piece.subsets.size();
    piece.ComputeBounds();
    *faces += ni / 3;
    *vertices += nv;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Division

// Meshes wider than this (in cells along one axis, 6,000 units) are not divided; otherwise any
// grid is laid, and only the pieces it fills count against the image's 65,535.
constexpr float kMaxCellsPerAxis = 1000.f;
// WriteFrame stores the piece count in 16 bits.
constexpr int kMaxPieces = 0xFFFF;

// The number of grid cells over the mesh's bounds, split at height h, or -1 when the mesh is too
// large. A mesh 10 wide, 3 deep and from -4 to 10 high, split at 0, gives 2 x 1 x 3 = 6 cells.
// Divide lays the same grid, so the formulas must change together.
int CD3DFile_Mesh::CountCells(float h) const {
    const D3DXVECTOR3 &lo = bounds.vMin, &hi = bounds.vMax;
    // The distances to h are tested as well as the sizes. The negated comparison also refuses NaN,
    // before any value is converted to int.
    for (float e : {hi.x - lo.x, hi.y - lo.y, hi.z - lo.z, hi.y - h, h - lo.y})
        if (!(std::fabs(e) / X3_CELL_EDGE < kMaxCellsPerAxis)) return -1;
    int nx = 1 + (int)std::floor(std::fabs(hi.x - lo.x) / X3_CELL_EDGE);
    int nz = 1 + (int)std::floor(std::fabs(hi.z - lo.z) / X3_CELL_EDGE);
    int rows;
    if (lo.y < h && h < hi.y)
        rows = 2 + (int)std::floor(std::fabs(h - lo.y) / X3_CELL_EDGE) +
               (int)std::floor(std::fabs(hi.y - h) / X3_CELL_EDGE);
    else
        rows = 1 + (int)std::floor(std::fabs(hi.y - lo.y) / X3_CELL_EDGE);
    const int64_t cells = (int64_t)nx * nz * rows;
    return cells <= INT32_MAX ? (int)cells : -1;
}

// One corner inside or on the border is enough, so a face can match several cells; Divide settles
// which one gets it. face is three 40-byte vertices in a row, each starting with its position.
bool CD3DFile_Mesh::IsFaceInCell(const float box[6], const BYTE* face) {
    for (int k = 0; k < 3; ++k) {
        float p[3];
        std::memcpy(p, face + 40 * k, 12);
        if (p[0] >= box[0] && p[0] <= box[3] && p[1] >= box[1] && p[1] <= box[4] &&
            p[2] >= box[2] && p[2] <= box[5])
            return true;
    }
    return false;
}

// Fills pieces and returns how many were made, or -1. Faces are not cut: each opaque one goes
// whole to the first cell that holds one of its corners, and the see-through ones share a last
// piece.
int CD3DFile_Mesh::Divide(CD3DFile* frame, CD3DFile_Mesh* pieces, int capacity, float h) {
    DebugLogWrite("Divide Start\n");
    // The 40-byte steps below hold for this vertex format alone.
    if (!pMesh || pMesh->GetFVF() != X3_FVF_STATIC || CountCells(h) < 0) return -1;
    const D3DXVECTOR3 &lo = bounds.vMin, &hi = bounds.vMax;
    const int nx = 1 + (int)std::floor(std::fabs(hi.x - lo.x) / X3_CELL_EDGE);
    const int nz = 1 + (int)std::floor(std::fabs(hi.z - lo.z) / X3_CELL_EDGE);
    const auto rows = RowsOf(bounds, h);

    // The faces, each as its three vertices.
    const DWORD faceCount = pMesh->GetNumFaces();
    const bool wide = pMesh->GetOptions() & D3DXMESH_32BIT;
    BYTE* vb = nullptr;
    BYTE* ib = nullptr;
    pMesh->LockVertexBuffer(0, &vb);
    pMesh->LockIndexBuffer(0, &ib);
    // 120 bytes a face, three vertices of 40. Copying the corners out lets both buffers be
    // unlocked before the grid walk and lets AddVertex compare vertices by content.
    std::vector<BYTE> faces((size_t)faceCount * 120);
    for (const SObjSubset& s : subsets)
        for (uint32_t f = s.dwFaceStart; f < s.dwFaceStart + s.dwFaceCount && f < faceCount; ++f)
            for (int k = 0; k < 3; ++k) {
                DWORD ix;
                // The mesh's options decide whether an index takes four bytes or two.
                if (wide)
                    std::memcpy(&ix, ib + ((size_t)f * 3 + k) * 4, 4);
                else {
                    uint16_t w;
                    std::memcpy(&w, ib + ((size_t)f * 3 + k) * 2, 2);
                    ix = w;
                }
                std::memcpy(&faces[(size_t)f * 120 + 40 * k], vb + (size_t)ix * 40, 40);
            }
    pMesh->UnlockVertexBuffer();
    pMesh->UnlockIndexBuffer();
    DebugLogPrintf("Original Face Num [%d] Original Material Num [%d]\n", (int)faceCount,
                   (int)subsets.size());
    // One mark per face, so a face that touches several cells is stored once, in the first cell
    // visited.
    std::vector<BYTE> taken(faceCount, 0);

    int made = 0;
    size_t placedFaces = 0, storedVertices = 0;
    for (const auto& row : rows)
        for (int j = 0; j < nz; ++j)
            for (int i = 0; i < nx; ++i) {
                // Lowest x, y, z, then highest x, y, z, the order IsFaceInCell reads.
                const float box[6] = {
                    lo.x + X3_CELL_EDGE * i,       row.first,  lo.z + X3_CELL_EDGE * j,
                    lo.x + X3_CELL_EDGE * (i + 1), row.second, lo.z + X3_CELL_EDGE * (j + 1)};
                std::vector<PieceSubset> subs;
                for (size_t si = 0; si < subsets.size(); ++si) {
                    const SObjSubset& s = subsets[si];
                    if (IsTransparent(frame, s)) continue;
                    // The starting height lies far below the model, so that the first vertex
                    // replaces it.
                    PieceSubset ps{(uint32_t)si, {}, {}, -100000.f};
                    for (uint32_t f = s.dwFaceStart;
                         f < s.dwFaceStart + s.dwFaceCount && f < faceCount; ++f) {
                        if (taken[f] || !IsFaceInCell(box, &faces[(size_t)f * 120])) continue;
                        taken[f] = 1;
                        for (int k = 0; k < 3; ++k)
                            ps.indices.push_back(
                                (uint16_t)AddVertex(ps, &faces[(size_t)f * 120 + 40 * k], true));
                        // Tested after each face, so an overfull cell stops the work early. This
                        // covers one subset; MakePiece tests the sum of them.
                        if (ps.vertices.size() / 40 > X3_MAX_PIECE_VERTICES) {
                            WriteError("mesh %s: a 6-unit cell holds more than %u vertices",
                                       szName, X3_MAX_PIECE_VERTICES);
                            return -1;
                        }
                    }
                    if (!ps.indices.empty()) subs.push_back(std::move(ps));
                }
                // An empty cell makes no piece, so made counts filled cells and the pieces lie
                // without gaps.
                if (subs.empty()) continue;
                // WriteFrame leaves room for every cell plus the see-through piece unless
                // kMaxPieces cuts it short, so from there this is reached only at that limit, the
                // number the message gives.
                if (made >= capacity) {
                    WriteError("mesh %s: divided into more than %u pieces", szName,
                               unsigned(kMaxPieces));
                    return -1;
                }
                if (!MakePiece(pieces[made], subs, true, &placedFaces, &storedVertices)) return -1;
                ++made;
            }

    // The transparent faces, all in one more piece.
    std::vector<PieceSubset> subs;
    for (size_t si = 0; si < subsets.size(); ++si) {
        const SObjSubset& s = subsets[si];
        if (!IsTransparent(frame, s)) continue;
        // Here the lowest y is kept, so the height starts far above the model.
        PieceSubset ps{(uint32_t)si, {}, {}, 100000.f};
        // No cell test here: a see-through face belongs to this piece wherever it lies.
        for (uint32_t f = s.dwFaceStart; f < s.dwFaceStart + s.dwFaceCount && f < faceCount; ++f) {
            for (int k = 0; k < 3; ++k)
                ps.indices.push_back(
                    (uint16_t)AddVertex(ps, &faces[(size_t)f * 120 + 40 * k], false));
            if (ps.vertices.size() / 40 > X3_MAX_PIECE_VERTICES) {
                WriteError("mesh %s: its see-through faces hold more than %u vertices", szName,
                           X3_MAX_PIECE_VERTICES);
                return -1;
            }
        }
        if (!ps.indices.empty()) subs.push_back(std::move(ps));
    }
    if (!subs.empty()) {
        if (made >= capacity) {
            WriteError("mesh %s: divided into more than %u pieces", szName, unsigned(kMaxPieces));
            return -1;
        }
        if (!MakePiece(pieces[made], subs, false, &placedFaces, &storedVertices)) return -1;
        ++made;
    }
    DebugLogPrintf("■分割した Meshの数 [%d] 合計Faces [%d] 合計Vertices [%d]\n", made,
                   (int)placedFaces, (int)storedVertices);
    return made;
}

// ---------------------------------------------------------------------------------------------
// Records

bool CD3DFile_Mesh::Write(BYTE*& cursor, const BYTE* end, bool withCollision) const {
    if (!pMesh) return false;
    const DWORD fvf = pMesh->GetFVF();
    const UINT stride = D3DXGetFVFVertexSize(fvf);
    const DWORD nv = pMesh->GetNumVertices(), nf = pMesh->GetNumFaces();
    // This refusal does not set the out-of-room flag, so WriteImage does not try again with a
    // larger buffer.
    if (nv > X3_MAX_PIECE_VERTICES) {
        DebugLogPrintf("CD3DFile_Mesh::Write [%s] %u vertices: more than 16-bit indices reach\n",
                       szName, (unsigned)nv);
        return false;
    }
    Out o{cursor, end};
    o.Name(szName, X3_MESH_NAME_SIZE);
    o.Val((uint32_t)fvf);
    o.Val((uint32_t)stride);
    o.Val((uint32_t)subsets.size());
    o.Put(subsets.data(), subsets.size() * sizeof(SObjSubset));
    BYTE* vb = nullptr;
    BYTE* ib = nullptr;
    pMesh->LockVertexBuffer(D3DLOCK_READONLY, &vb);
    pMesh->LockIndexBuffer(D3DLOCK_READONLY, &ib);
    const bool wide = pMesh->GetOptions() & D3DXMESH_32BIT;
    o.Val((uint32_t)nv);
    o.Put(vb, (size_t)nv * stride);
    o.Val((uint32_t)(nf * 3));
    for (DWORD i = 0; i < nf * 3 && o.ok; ++i) {
        uint16_t w;
        if (wide) {
            DWORD d;
            std::memcpy(&d, ib + (size_t)i * 4, 4);
            // Loses nothing for indices within the mesh: the vertex count was checked above.
            w = (uint16_t)d;
        } else {
            std::memcpy(&w, ib + (size_t)i * 2, 2);
        }
        o.Val(w);
    }
    if (pSkin) {
        const uint32_t bones = pSkin->GetNumBones();
        o.Val((uint32_t)dwInfluences);
        o.Val((uint32_t)dwPaletteSize);
        o.Val(bones);
        const D3DXMATRIX* off =
            pBoneOffsets ? (const D3DXMATRIX*)pBoneOffsets->GetBufferPointer() : nullptr;
        char** names = pBoneNames ? (char**)pBoneNames->GetBufferPointer() : nullptr;
        // A missing offset table gives identity matrices, and missing names give blank ones, so
        // the number of records still equals the bone count written before them.
        for (uint32_t b = 0; b < bones; ++b) {
            D3DXMATRIX m;
            if (off)
                m = off[b];
            else
                D3DXMatrixIdentity(&m);
            o.Val(m);
        }
        for (uint32_t b = 0; b < bones; ++b)
            o.Name(names ? names[b] : "", X3_BONE_NAME_SIZE);
    }
    o.Val(bounds);
    // The collision triangles of the first subset whose base texture is "atari.bmp".
    const SObjSubset* atari = nullptr;
    // Pieces from a division come here without the collision flag and get a zero count.
    if (withCollision && (stride == 40 || stride == 48) && pFrame)
        for (const SObjSubset& s : subsets)
            if (s.wMaterial < pFrame->materials.size() &&
                !strcmp(pFrame->materials[s.wMaterial].layer[0].szTexture, "atari.bmp")) {
                atari = &s;
                break;
            }
    // A subset that reaches past the last face is treated like none. The zero is still written,
    // since the count is part of every mesh record.
    if (!atari || (uint64_t)(atari->dwFaceStart + atari->dwFaceCount) > nf) {
        o.Val((uint32_t)0);
    } else {
        o.Val((uint32_t)atari->dwFaceCount);
        for (uint32_t f = 0; f < atari->dwFaceCount && o.ok; ++f) {
            D3DXVECTOR3 p[3];
            for (int k = 0; k < 3; ++k) {
                size_t at = ((size_t)(atari->dwFaceStart + f) * 3 + k);
                DWORD ix;
                if (wide)
                    std::memcpy(&ix, ib + at * 4, 4);
                else {
                    uint16_t w;
                    std::memcpy(&w, ib + at * 2, 2);
                    ix = w;
                }
                // The position is the first 12 bytes of the vertex, whichever stride is in use.
                std::memcpy(&p[k], vb + (size_t)ix * stride, 12);
            }
            SOctreeTri t;
            t.Set(p[0], p[1], p[2]);
            o.Val(t);
        }
    }
    // Between locking and this point a failure only clears o.ok and does not return, so both
    // buffers are unlocked on either outcome.
    pMesh->UnlockVertexBuffer();
    pMesh->UnlockIndexBuffer();
    return o.ok;
}

// Writes this frame and its following siblings, each directly followed by its whole subtree. A
// frame's record holds its name, local matrix, materials, meshes, animation and child count. A
// false result leaves a partial image, which the caller must drop.
bool CD3DFile::WriteFrame(BYTE*& cursor, const BYTE* end, bool divide) {
    for (CD3DFile* f = this; f; f = f->pNext) {
        Out o{cursor, end};
        o.Name(f->szName, X3_FRAME_NAME_SIZE);
        o.Val(f->mLocal);
        if (f->pMesh) {
            o.Val((uint16_t)f->pMesh->subsets.size());
            // One material per subset is written even when the frame has fewer; the gaps get a
            // default one, so the count above holds.
            for (size_t i = 0; i < f->pMesh->subsets.size(); ++i) {
                CObjMaterial m;
                if (i < f->materials.size())
                    m = f->materials[i];
                else
                    InitObjMaterial(&m);
                o.Val(m);
            }
        } else {
            o.Val((uint16_t)0);
        }
        // Stops before the costly division when the buffer is already full.
        if (!o.ok) return false;
        if (!f->pMesh) {
            o.Val((uint16_t)0);
        } else if ((f->anim.byFlags & ANIM_FLAG_KEYS) || !divide) {
            o.Val((uint16_t)1);
            if (!o.ok || !f->pMesh->Write(cursor, end, true)) return false;
        } else {
            // The height has to be the one passed to Divide below, or the capacity would not fit
            // the grid.
            const int cells = f->pMesh->CountCells(0.f);
            if (cells < 0) {
                WriteError("mesh %s: wider than %u cells of 6 units along an axis", f->szName,
                           unsigned(kMaxCellsPerAxis));
                return false;
            }
            // Room for every piece the grid could make, but never more than the image counts.
            const int capacity = std::min<int64_t>(
                int64_t(cells) + 2 * int64_t(f->pMesh->subsets.size()), kMaxPieces);
            // With 6 cells and 3 subsets the capacity is 6 + 2 x 3 = 12. Just the first n pieces
            // are written.
            DebugLogPrintf("nDivNum %d\n", capacity);
            std::vector<CD3DFile_Mesh> pieces(capacity);
            for (CD3DFile_Mesh& p : pieces)
                p.pFrame = f;
            int n = f->pMesh->Divide(f, pieces.data(), capacity, 0.f);
            if (n < 0 || n > 0xFFFF) return false;
            // The count goes in ahead of the pieces, so it has to wait until the division is
            // complete.
            o.Val((uint16_t)n);
            for (int i = 0; i < n; ++i)
                if (!o.ok || !pieces[i].Write(cursor, end, false)) return false;
        }
        CObjAnim& a = f->anim;
        // Prepare runs before the key arrays are measured and written. It works on the frame's own
        // animation, not on a copy.
        a.Prepare(g_bResampleKeys);
        o.Val(a.byFlags);
        o.Put(a.adwTime, sizeof a.adwTime);
        o.Val((uint32_t)a.pos.size());
        o.Put(a.pos.data(), a.pos.size() * sizeof(SAnimVecKey));
        o.Val((uint32_t)a.rot.size());
        o.Put(a.rot.data(), a.rot.size() * sizeof(SAnimRotKey));
        o.Val((uint32_t)a.scale.size());
        o.Put(a.scale.data(), a.scale.size() * sizeof(SAnimVecKey));
        o.Val((uint32_t)a.matrix.size());
        o.Put(a.matrix.data(), a.matrix.size() * sizeof(D3DXMATRIX));
        o.Val(f->CountChildren());
        if (!o.ok) return false;
        if (f->pChild && !f->pChild->WriteFrame(cursor, end, divide)) return false;
    }
    return true;
}

// Points at a static buffer that the next WriteImage clears. It is empty after a successful write.
const char* GetX3WriteError() {
    return s_szWriteError;
}

bool CD3DFile::WriteImage(std::vector<BYTE>& out, bool divide) {
    // A skinned model is not divided, whatever the caller asks. For others the mark is set in the
    // object itself and outlasts this call.
    if (byKind & 0x2)
        divide = false;
    else if (divide)
        byKind |= 0x4;
    byVersion = X3_VERSION;
    // The buffer grows by steps up to the 25 MB of a conversion; the writing is repeatable.
    s_szWriteError[0] = 0;
    // The sizes tried are 1 MB, 4 MB, 16 MB and then the limit itself.
    for (size_t room = (size_t)1 << 20;; room = std::min(room * 4, X3_CONVERT_BUFFER)) {
        s_bOutOfRoom = false;
        if (WriteImageInto(out, room, divide)) return true;
        // Only a lack of room is worth another try; a mesh that was refused would be refused
        // again.
        if (!s_bOutOfRoom || room == X3_CONVERT_BUFFER) break;
    }
    // A full buffer at the limit gets its own message. Otherwise a message set deeper down is
    // kept, and the general one covers refusals that left none.
    if (s_bOutOfRoom)
        WriteError("%sthe image is larger than the %u-byte conversion buffer", "",
                   unsigned(X3_CONVERT_BUFFER));
    else if (!s_szWriteError[0])
        WriteError("%sa mesh cannot be written (more than %u vertices)", "",
                   X3_MAX_PIECE_VERTICES);
    DebugLogPrintf("CD3DFile::Convert [%s]: the image does not fit %u bytes or a mesh "
                   "cannot be written; refused\n",
                   szPath, (unsigned)X3_CONVERT_BUFFER);
    out.clear();
    return false;
}

bool CD3DFile::WriteImageInto(std::vector<BYTE>& out, size_t room, bool divide) {
    // The vector gets its full size now and is not resized during the writing, so cursor and end
    // stay valid.
    out.assign(room, 0);
    BYTE* cursor = out.data();
    const BYTE* end = out.data() + out.size();
    SX3Header h = {};
    // The skinned bit alone decides how the reader takes the image.
    h.byKind = (byKind & 0x2) ? X3_KIND_SKINNED : (divide ? X3_KIND_DIVIDED : X3_KIND_PLAIN);
    h.byVersion = X3_VERSION;
    h.fCellEdge = h.fCellEdge2 = divide ? X3_CELL_EDGE : 0.f;
    h.wFrameCount = CountChildren();
    Out o{cursor, end};
    o.Val(h);
    // The frame list starts at the first child: the root has no frame record, and only its bounds
    // are written, after the tree.
    bool ok = o.ok && (!pChild || pChild->WriteFrame(cursor, end, divide));
    Out tail{cursor, end};
    tail.Val(bounds);
    if (!ok || !tail.ok) return false;
    // Cuts the buffer down to the bytes written; the image's size is the vector's size.
    out.resize((size_t)(cursor - out.data()));
    return true;
}

// Returns a new model that the caller must delete, or null when the image cannot be written or
// read back.
CObjFile* CD3DFile::Convert(IDirect3DDevice8* device, const char* x3Path, bool divide) {
    std::vector<BYTE> image;
    if (!WriteImage(image, divide)) {
        DebugTrace("Convert Failede! '%s'\n", szPath);
        return nullptr;
    }
    CObjFile* m = new CObjFile;
    // The image is parsed before it is saved, so one that the reader rejects does not replace the
    // file on disk.
    if (!m->Create(device, image.data(), image.size(), szPath, true)) {
        delete m;
        DebugTrace("Convert Failede! '%s'\n", szPath);
        DebugLogPrintf("Convert Failede! '%s'\n", szPath);
        return nullptr;
    }
    // A failed save is logged and the model is still returned; a null path skips the save.
    if (x3Path && !WriteGameFileAtomic(x3Path, image.data(), image.size()))
        DebugLogPrintf("Convert: %s not written\n", x3Path);
    DebugTrace("Convert Success! '%s'\n", szPath);
    return m;
}

// ---------------------------------------------------------------------------------------------
// Model bounds

void CD3DFile::ComputeBounds() {
    // The limits start crossed over, so that the first mesh inside this range replaces them both.
    D3DXVECTOR3 min(10000.f, 10000.f, 10000.f), max(-10000.f, -10000.f, -10000.f);
    if (pMesh) {
        D3DXVECTOR3 a = pMesh->bounds.vMin, b = pMesh->bounds.vMax;
        D3DXVec3TransformCoord(&a, &a, &mLocal);
        D3DXVec3TransformCoord(&b, &b, &mLocal);
        D3DXVec3Minimize(&min, &min, &a);
        D3DXVec3Maximize(&max, &max, &b);
    }
    if (pChild) pChild->ExtendBounds(min, max);
    bounds.vMin = min;
    bounds.vMax = max;
    FinishBounds(&bounds);
}

// The running matrix of the walk: the parent's world. It starts from the identity.
static D3DXMATRIX s_boundsWorld = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);

// Widens min and max by the meshes of this frame, its siblings and everything below them. The
// parent's matrix comes in through s_boundsWorld, so the walk cannot run on two threads at once.
void CD3DFile::ExtendBounds(D3DXVECTOR3& min, D3DXVECTOR3& max) {
    for (CD3DFile* f = this; f; f = f->pNext) {
        const D3DXMATRIX saved = s_boundsWorld;
        D3DXMATRIX comp;
        // With row vectors the frame's own matrix comes first and the parent's second.
        D3DXMatrixMultiply(&comp, &f->mLocal, &s_boundsWorld);
        s_boundsWorld = comp;
        if (f->pMesh) {
            D3DXVECTOR4 a, b;
            D3DXVec3Transform(&a, &f->pMesh->bounds.vMin, &comp);
            D3DXVec3Transform(&b, &f->pMesh->bounds.vMax, &comp);
            min.x = std::min(min.x, a.x), min.y = std::min(min.y, a.y),
            min.z = std::min(min.z, a.z);
            max.x = std::max(max.x, b.x), max.y = std::max(max.y, b.y),
            max.z = std::max(max.z, b.z);
        }
        if (f->pChild) f->pChild->ExtendBounds(min, max);
        // Puts the parent's matrix back for the next sibling. After the last one the variable is
        // as the caller left it, which lets the next model start from the identity again.
        s_boundsWorld = saved;
    }
}
