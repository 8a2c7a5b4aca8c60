// x3 models without a device: the sample .x sources through import, conversion and the reader;
// refused images; the import's frame order, names and keys; side files; division; animation
// values and cross-fades; collision queries; the loose-file loader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <vector>

#include "core/frame_timer.h"
#include "core/globals.h"
#include "core/work_area.h"
#include "platform/files.h"
#include "render/obj_file.h"
#include "render/x_import.h"
#include "tools/model_writer.h"

namespace fs = std::filesystem;

namespace {

std::string SamplePath(const char* name) {
    return std::string(KT4_SOURCE_DIR) + "/sample/models/" + name;
}

// Turns a host path into the form that the importer and LoadXFile take. A failed conversion is
// recorded with EXPECT, since ASSERT can only be used in functions returning void, so the caller
// then runs on with whatever g holds.
std::string GamePath(const std::string& host) {
    std::string g;
    EXPECT_TRUE(HostPathToGamePath(host.c_str(), g)) << host;
    return g;
}

// Runs the import in the constructor with no device and keeps the verdict in ok. The tree hangs
// from root, a member held by value, so pointers taken into it are used only while the Imported
// lives; a temporary will do where just ok is wanted.
struct Imported {
    CD3DFile root{"CD3DFile_Root"};
    bool ok = false;
    explicit Imported(const std::string& host) {
        ok = root.Create(nullptr, GamePath(host).c_str()) == S_OK;
    }
};

// Chains import and WriteImage, giving the tests the bytes of an .x3 in memory without touching
// the disk. Failures here are not fatal, so callers go on to ASSERT that the image loads.
std::vector<BYTE> ImageOf(const char* sample, bool divide = false) {
    Imported im(SamplePath(sample));
    EXPECT_TRUE(im.ok) << sample;
    std::vector<BYTE> img;
    EXPECT_TRUE(im.root.WriteImage(img, divide));
    return img;
}

// Only the verdict outlives the call, as the model is dropped on return. The reason for a refusal
// stays readable through GetX3ReadError, which RefusesDamagedImages relies on.
bool Parse(const std::vector<BYTE>& img, bool keep = true) {
    CObjFile m;
    return m.Create(nullptr, img.data(), img.size(), "test", keep);
}

// Byte offset of the mesh record named `name`.
size_t FindMesh(const std::vector<BYTE>& img, const char* name) {
    // The terminating zero is part of the search key, so a longer name that merely starts with the
    // same letters does not match. The name opens the mesh record, which makes the hit the base
    // for the field offsets used below.
    std::string key(name);
    key.push_back('\0');
    auto it = std::search(img.begin(), img.end(), key.begin(), key.end());
    EXPECT_NE(it, img.end());
    return (size_t)(it - img.begin());
}

// Copies bytes instead of casting a pointer, because fields of the image lie at unaligned offsets
// such as 6 and 46. T sets the width written, so callers name it explicitly. The ASSERT leaves
// only this function, not the calling test.
template <class T> void Poke(std::vector<BYTE>& img, size_t at, T v) {
    ASSERT_LE(at + sizeof v, img.size());
    std::memcpy(&img[at], &v, sizeof v);
}
// The unaligned counterpart of Poke, with no range check: the caller must know that at + sizeof(T)
// lies within img.
template <class T> T Peek(const std::vector<BYTE>& img, size_t at) {
    T v;
    std::memcpy(&v, &img[at], sizeof v);
    return v;
}

// A directory of its own for each test, removed by the destructor with whatever was written into
// it, even when a failed ASSERT returns from the test early.
struct Temp {
    fs::path dir;
    Temp() {
        // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to
        // a literal.
        char t[] = "/tmp/kt4model.XXXXXX";
        dir = mkdtemp(t);
    }
    ~Temp() { fs::remove_all(dir); }
    std::string Write(const std::string& name, const std::string& text) {
        // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
        // closed before its path is handed out. Binary mode and the string's own length let zero
        // bytes through, which the binary .x test needs.
        std::ofstream(dir / name, std::ios::binary) << text;
        return (dir / name).string();
    }
};

const char* kHeader = "xof 0302txt 0032\n";

// With a null tex the TextureFilename object is left out altogether, giving a material without a
// texture instead of one with an empty name.
std::string Material(const char* tex) {
    std::string s = "Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; ";
    if (tex) s += std::string("TextureFilename { \"") + tex + "\"; } ";
    return s + "}";
}

// Smallest mesh the import accepts: three vertices, one face and a material list giving face 0
// material 0. The nomat.x case below shows that the list cannot be left out.
std::string Triangle(const char* name, const char* tex) {
    return std::string("Mesh ") + name + " { 3; 0;0;0;, 0;0;1;, 1;0;1;; 1; 3;0,1,2;; " +
           "MeshMaterialList { 1; 1; 0;; " + Material(tex) + " } }";
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Sample models: what the .x sources say reaches the loaded model

TEST(ModelImport, DoorFramesMaterialsKeysAndCollision) {
    std::vector<BYTE> img = ImageOf("smpdoor.x");
    CObjFile m;
    ASSERT_TRUE(m.Create(nullptr, img.data(), img.size(), "smpdoor", true)) << GetX3ReadError();
    EXPECT_EQ(m.byKind, X3_KIND_PLAIN);
    EXPECT_EQ(m.byVersion, X3_VERSION);
    ASSERT_EQ(m.root.ChildCount(), 1);
    // The loaded root is a frame of its own, so the first frame of the source is its child and not
    // the root itself.
    CObjFrame& top = m.root.children[0];
    EXPECT_STREQ(top.szName, "smpdoor");
    ASSERT_EQ(top.ChildCount(), 1);
    // Must be a reference: the FindFrame check below compares addresses, and a copy would have a
    // different one.
    CObjFrame& door = top.children[0];
    EXPECT_STREQ(door.szName, "door");
    EXPECT_FLOAT_EQ(door.mLocal._41, 1.f);
    EXPECT_FLOAT_EQ(door.mLocal._43, 5.f);
    EXPECT_EQ(m.root.FindFrame("DOOR", nullptr), &door) << "names compare without case";

    ASSERT_EQ(door.MaterialCount(), 2);
    EXPECT_STREQ(door.materials[0].layer[0].szTexture, "smwood.bmp");
    EXPECT_FLOAT_EQ(door.materials[0].layer[0].mtrl.Diffuse.r, 0.8f);
    EXPECT_STREQ(door.materials[1].layer[0].szTexture, "atari.bmp");
    // A material textured with atari.bmp is never drawn. Its faces are instead the ones that
    // become collision triangles, as the count of tris below shows.
    EXPECT_EQ(door.materials[1].byPass, DRAW_PASS_NEVER);
    EXPECT_EQ(door.materials[0].byPass, MODEL_PASS_OPAQUE);

    ASSERT_EQ(door.MeshCount(), 1);
    const CObjMesh& mesh = door.meshes[0];
    EXPECT_STREQ(mesh.szName, "door_mesh");
    EXPECT_EQ(mesh.dwFVF, X3_FVF_STATIC);
    // The index buffer still holds the undrawn faces: 22 in all, of which 10 (five sides of two
    // triangles) are the atari.bmp ones and the other 12 belong to the wood.
    EXPECT_EQ(mesh.dwIndexCount, 22u * 3);
    ASSERT_EQ(mesh.tris.size(), 10u) << "the atari.bmp subset: top and four sides";
    for (const SOctreeTri& t : mesh.tris) {
        EXPECT_NEAR(D3DXVec3Length(&t.n), 1.f, 1e-5f);
        // The centroid of a triangle lies inside its three edges, so a false answer here means
        // that an edge plane was built facing the wrong way.
        D3DXVECTOR3 c = (t.A + t.B + t.C) / 3.f;
        EXPECT_TRUE(t.IsInsideEdges(c));
    }
    EXPECT_FLOAT_EQ(mesh.bounds.vMax.y, 3.f);

    // Keys as written: rotation w negated on import.
    const CObjAnim& a = door.anim;
    EXPECT_TRUE(a.byFlags & ANIM_FLAG_KEYS);
    ASSERT_EQ(a.rot.size(), 2u);
    EXPECT_EQ(a.rot[1].dwTime, 1000u);
    // A quaternion holds half the angle, so sin and cos of 45 degrees stand for a turn of 90
    // degrees about y. The positive w is the value after the import's change of sign.
    EXPECT_NEAR(a.rot[1].q.y, std::sin(D3DX_PI / 4), 1e-5f);
    EXPECT_NEAR(a.rot[1].q.w, std::cos(D3DX_PI / 4), 1e-5f);
    // The one position key repeats the frame's own offset, so the hinge stays put while the
    // rotation keys swing the door.
    ASSERT_EQ(a.pos.size(), 1u);
    EXPECT_EQ(a.pos[0].v, D3DXVECTOR3(1, 0, 5));

    // Read without collision data: no triangles.
    CObjFile m2;
    ASSERT_TRUE(m2.Create(nullptr, img.data(), img.size(), "smpdoor", false));
    EXPECT_TRUE(m2.root.children[0].children[0].meshes[0].tris.empty());
}

TEST(ModelImport, CharacterIsSkinnedWithTwoBoneCombinations) {
    // Division is asked for on purpose: a skinned model has to come out whole in spite of it.
    std::vector<BYTE> img = ImageOf("smpchr.x", true);
    CObjFile m;
    ASSERT_TRUE(m.Create(nullptr, img.data(), img.size(), "smpchr", true)) << GetX3ReadError();
    EXPECT_EQ(m.byKind, X3_KIND_SKINNED) << "skinned models are never divided";
    // The float at offset 6 is 0 in an image that was not divided; the divided map below has 6
    // there.
    EXPECT_EQ(Peek<float>(img, 6), 0.f);
    CObjFrame* bone = m.root.FindFrame("Bone29", nullptr);
    ASSERT_NE(bone, nullptr);
    // GetFrame counts from zero in depth-first order: root is 0, smpchr 1 and Bone00 2, so Bone29
    // is 29 + 2 = 31.
    short n = 31;
    EXPECT_EQ(CObjFrame::GetFrame(&m.root, &n), bone) << "depth-first: root, smpchr, Bone00..";
    const CObjMesh& mesh = m.root.children[0].meshes[0];
    EXPECT_EQ(mesh.dwFVF, X3_FVF_SKINNED);
    EXPECT_EQ(mesh.dwBoneCount, 30u);
    // A palette has room for 24 bones, fewer than the 30 that material 0 uses, so its faces need
    // two combinations; with material 1 that makes the three subsets checked below.
    EXPECT_EQ(mesh.dwPaletteSize, 24u);
    EXPECT_EQ(mesh.dwInfluences, 2u);
    ASSERT_EQ(mesh.subsets.size(), 3u) << "30 bones of material 0 split in two, then material 1";
    for (uint32_t b = 0; b < 30; ++b) {
        char want[8];
        snprintf(want, sizeof want, "Bone%02u", b);
        EXPECT_STREQ(mesh.BoneName(b), want);
        // boneMatrix holds the address of the frame's world matrix, not a copy, so posing the
        // frames is enough to move the skin. It also means that the frames must stay where they
        // are in memory once the mesh is linked to them.
        EXPECT_EQ(mesh.boneMatrix[b], &m.root.FindFrame(want, nullptr)->mWorld);
    }
    for (const SObjSubset& s : mesh.subsets) {
        int used = 0;
        // Each subset maps palette slots to bones of the mesh, and a negative entry is an empty
        // slot. Used slots must name a bone from 0 to 29.
        for (int j = 0; j < 24; ++j)
            if (s.anBone[j] >= 0) {
                ++used;
                EXPECT_LT(s.anBone[j], 30);
            }
        EXPECT_GT(used, 0);
        EXPECT_LE(used, 24);
    }
    EXPECT_EQ(mesh.subsets[0].anBone[23] >= 0, true) << "the first combination fills the palette";
    // Subsets own disjoint vertex runs.
    for (size_t i = 1; i < mesh.subsets.size(); ++i)
        EXPECT_EQ(mesh.subsets[i].dwVertexStart,
                  mesh.subsets[i - 1].dwVertexStart + mesh.subsets[i - 1].dwVertexCount);
    // The two clips' keys.
    const CObjAnim& a = m.root.FindFrame("Bone05", nullptr)->anim;
    ASSERT_EQ(a.rot.size(), 6u);
    // The clips are told apart by time and axis: key 1 at 500 turns 3 degrees about z, key 4 at
    // 1500 turns 6 degrees about y. The expected parts are sines of the half angles, 1.5 and 3
    // degrees.
    EXPECT_EQ(a.rot[1].dwTime, 500u);
    EXPECT_NEAR(a.rot[1].q.z, std::sin(D3DXToRadian(3.f) / 2), 1e-5f);
    EXPECT_EQ(a.rot[4].dwTime, 1500u);
    EXPECT_NEAR(a.rot[4].q.y, std::sin(D3DXToRadian(6.f) / 2), 1e-5f);
}

TEST(ModelImport, MapDividesIntoCellPieces) {
    // Each edit gives a material index, a field name and a value. Both go to material 2, whose
    // kind and draw pass are checked after loading.
    std::vector<ModelMaterialEdit> edits = {{2, "kind", 4}, {2, "flags", 0x80}};
    std::vector<uint8_t> img;
    std::string err;
    ASSERT_TRUE(ConvertModelSource(SamplePath("smap01.x"), true, edits, img, &err)) << err;
    std::vector<BYTE> image(img.begin(), img.end());
    CObjFile m;
    ASSERT_TRUE(m.Create(nullptr, image.data(), image.size(), "smap01", true));
    EXPECT_EQ(m.byKind, X3_KIND_DIVIDED);
    // A divided image carries the cell size, 6 units, in the two floats at offsets 6 and 10.
    EXPECT_EQ(Peek<float>(image, 6), 6.f);
    EXPECT_EQ(Peek<float>(image, 10), 6.f);
    const CObjFrame& f = m.root.children[0];
    ASSERT_EQ(f.MaterialCount(), 4);
    EXPECT_EQ(f.materials[2].byKind, 4);
    EXPECT_EQ(f.materials[2].byPass, MODEL_PASS_SORTED);
    EXPECT_GT(f.MeshCount(), 10);
    size_t faces = 0, atari = 0;
    for (const CObjMesh& piece : f.meshes) {
        // Pieces take this fixed name and not that of the source mesh, so a piece cannot be looked
        // up by the name in the .x file.
        EXPECT_STREQ(piece.szName, "CD3DFile_Mesh");
        EXPECT_TRUE(piece.tris.empty()) << "pieces carry no collision triangles";
        for (const SObjSubset& s : piece.subsets) {
            // The sum works in both directions: a face copied into two neighbouring cells would
            // push it above 650, and a face that fell between cells would leave it short.
            faces += s.dwFaceCount;
            if (s.wMaterial == 3) atari += s.dwFaceCount;
        }
    }
    EXPECT_EQ(faces, 650u) << "every face is in exactly one piece";
    EXPECT_EQ(atari, 324u);
    EXPECT_FLOAT_EQ(m.bounds.vMin.x, -20.f);
    EXPECT_FLOAT_EQ(m.bounds.vMax.z, 20.f);
    EXPECT_FLOAT_EQ(m.bounds.vMin.y, -2.f);

    // Undivided, the atari.bmp subset becomes the collision triangles.
    ASSERT_TRUE(ConvertModelSource(SamplePath("smap01.x"), false, edits, img, &err)) << err;
    CObjFile whole;
    ASSERT_TRUE(whole.Create(nullptr, img.data(), img.size(), "smap01", true));
    // The same 324 faces counted over the pieces above. Collision on this map therefore needs the
    // undivided form.
    EXPECT_EQ(whole.root.children[0].meshes[0].tris.size(), 324u);
}

// Fuzz finding: a word value out of range fails the object's data instead of wrapping.
TEST(ModelImport, OutOfRangeWordIsBadData) {
    const std::string x = std::string(kHeader) + "XSkinMeshHeader { -1; 1; 1; }";
    IDirectXFileEnumObject* e = nullptr;
    // Parsing and enumeration both succeed; the range of a value is checked only when GetData lays
    // out the object's members. A caller must therefore test the result of GetData and not just
    // that of the parse.
    ASSERT_EQ(DirectXFileParseMemory(x.data(), x.size(), &e), DXFILE_OK);
    IDirectXFileData* d = nullptr;
    ASSERT_EQ(e->GetNextDataObject(&d), DXFILE_OK);
    DWORD size = 0;
    void* p = nullptr;
    EXPECT_NE(d->GetData(nullptr, &size, &p), DXFILE_OK);
    d->Release();
    e->Release();
}

TEST(ModelImport, FrameOrderTwoMeshesAndTextureNames) {
    Temp t;
    std::string x = t.Write("order.x", std::string(kHeader) + "Frame P { Frame A { " +
                                           Triangle("ma", "ABCDEFGHIJKLMNO.bmp") +
                                           " } Frame B { } Frame C { } }");
    Imported im(x);
    ASSERT_TRUE(im.ok);
    CD3DFile* p = im.root.pChild;
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->szName, "P");
    // Siblings come out in the reverse of their order in the file: A, B, C is linked as C, B, A.
    // Code that reaches frames by position depends on this order, so it is pinned here.
    const char* want[] = {"C", "B", "A"};
    CD3DFile* c = p->pChild;
    for (const char* w : want) {
        ASSERT_NE(c, nullptr);
        EXPECT_STREQ(c->szName, w);
        c = c->pNext;
    }
    // The list must end after the third frame, which shows that none was linked twice.
    EXPECT_EQ(c, nullptr);
    // Looks up frame A by a lower-case name, so Find must ignore case just as FindFrame does on
    // the loaded model.
    CD3DFile* a = im.root.Find("a");
    ASSERT_TRUE(a && a->MaterialCount() == 1);
    // The name has 15 characters before its extension. The import keeps the first eight and the
    // extension, 12 characters in all, so different long names that share their first eight
    // letters end up the same.
    EXPECT_STREQ(a->materials[0].layer[0].szTexture, "ABCDEFGH.bmp");
    EXPECT_EQ(a->pMesh->pMesh->GetFVF(), X3_FVF_STATIC);

    std::string two =
        t.Write("two.x", std::string(kHeader) + "Frame P { " + Triangle("m1", nullptr) +
                             Triangle("m2", nullptr) + " }");
    Imported bad(two);
    EXPECT_FALSE(bad.ok) << "a frame with two meshes fails the import";
    std::string nomat =
        t.Write("nomat.x", std::string(kHeader) + "Frame P { Mesh m { 3; 0;0;0;, 0;0;1;, 1;0;1;; "
                                                  "1; 3;0,1,2;; } }");
    EXPECT_FALSE(Imported(nomat).ok) << "a mesh without materials fails";
    // Braces that never close must fail the whole import, not yield the part of the tree read so
    // far.
    EXPECT_FALSE(Imported(t.Write("junk.x", "xof 0302txt 0032\nFrame { { {")).ok);
}

// D3DXLoadMeshFromX: every mesh of a file in one, through the frames' matrices.
TEST(ModelImport, LoadMeshFromXMergesThroughFrames) {
    ID3DXMesh* m = nullptr;
    LPD3DXBUFFER adj = nullptr, mtrl = nullptr;
    DWORD nm = 0;
    ASSERT_EQ(D3DXLoadMeshFromX(GamePath(SamplePath("smpdoor.x")).c_str(), D3DXMESH_SYSTEMMEM,
                                nullptr, &adj, &mtrl, &nm, &m),
              D3D_OK);
    EXPECT_EQ(nm, 2u);
    EXPECT_EQ(m->GetNumFaces(), 22u);
    // The buffer holds an array of D3DXMATERIAL whose name pointers must be read before the buffer
    // is released.
    EXPECT_STREQ(((D3DXMATERIAL*)mtrl->GetBufferPointer())[1].pTextureFilename, "atari.bmp");
    BYTE* v = nullptr;
    m->LockVertexBuffer(0, &v);
    D3DXVECTOR3 lo, hi;
    // The vertices are already in the space of the file, not of their frame: the panel's own x of
    // 0 to 2 becomes 1 to 3, and its z of -0.1 becomes 4.9.
    D3DXComputeBoundingBox(v, m->GetNumVertices(), m->GetFVF(), &lo, &hi);
    m->UnlockVertexBuffer();
    EXPECT_FLOAT_EQ(lo.x, 1.f) << "the door frame's (1, 0, 5)";
    EXPECT_FLOAT_EQ(hi.x, 3.f);
    EXPECT_FLOAT_EQ(lo.z, 4.9f);
    // The attribute table is filled by an attribute sort, so this has to come before the call that
    // reads it.
    ASSERT_EQ(m->OptimizeInplace(D3DXMESHOPT_COMPACT | D3DXMESHOPT_ATTRSORT, nullptr, nullptr,
                                 nullptr, nullptr),
              D3D_OK);
    DWORD n = 0;
    // A null table asks for the number of entries only: one run of faces for each of the two
    // materials.
    m->GetAttributeTable(nullptr, &n);
    EXPECT_EQ(n, 2u);
    m->Release(), adj->Release(), mtrl->Release();
    EXPECT_NE(
        D3DXLoadMeshFromX("no\\such.x", D3DXMESH_SYSTEMMEM, nullptr, nullptr, nullptr, nullptr, &m),
        D3D_OK);
}

// The binary form: the same frame, mesh and keys as text.
TEST(ModelImport, BinaryFormReadsAsText) {
    // The same 16-character header as the text form with "bin" for "txt", and no line break after
    // it, since the first token follows at once.
    std::string bin = "xof 0302bin 0032";
    auto word = [&](uint16_t w) { bin.append((const char*)&w, 2); };
    auto dword = [&](uint32_t d) { bin.append((const char*)&d, 4); };
    // Name token: the code 1, a 32-bit length and then the letters, with no terminating zero.
    auto name = [&](const char* n) {
        word(1);
        dword((uint32_t)strlen(n));
        bin += n;
    };
    // Integer list token: the code 6, a 32-bit count and then the values. The members of one
    // object may be spread over several lists, and the reader has to join them again.
    auto ints = [&](std::vector<uint32_t> v) {
        word(6);
        dword((uint32_t)v.size());
        for (uint32_t x : v)
            dword(x);
    };
    auto floats = [&](std::vector<float> v) {
        word(7);
        dword((uint32_t)v.size());
        for (float x : v)
            bin.append((const char*)&x, 4);
    };
    // In this form 10 opens an object and 11 closes it, standing for the braces of the text form.
    name("Frame"), name("F"), word(10);
    name("FrameTransformMatrix"), word(10);
    floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 3, 4, 1});
    word(11);
    name("Mesh"), name("m"), word(10);
    // One mesh takes three lists, because its member types alternate: the vertex count, the nine
    // coordinates, then one face of three indices.
    ints({3}), floats({0, 0, 0, 0, 0, 1, 1, 0, 1}), ints({1, 3, 0, 1, 2});
    name("MeshMaterialList"), word(10), ints({1, 1, 0});
    name("Material"), word(10), floats({1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0});
    name("TextureFilename"), word(10);
    // String token: the code 2, the length 5 and the letters, followed by 20, the semicolon token.
    word(2), dword(5), bin += "t.bmp", word(20);
    // Five closes, for TextureFilename, Material, MeshMaterialList, Mesh and Frame. The transform
    // matrix was closed earlier.
    word(11), word(11), word(11), word(11), word(11);
    name("AnimationSet"), word(10), name("Animation"), word(10);
    // A bare name between braces is a reference, so this binds the animation to the frame F
    // defined above.
    word(10), name("F"), word(11);
    // Key type 2 is position, with two keys. Each key then gives its time and its number of values
    // ahead of the floats: time 0 at (2, 3, 4), time 100 at (6, 3, 4).
    name("AnimationKey"), word(10), ints({2, 2}), ints({0, 3}), floats({2, 3, 4}), ints({100, 3}),
        floats({6, 3, 4});
    word(11), word(11), word(11);
    Temp t;
    Imported im(t.Write("bin.x", bin));
    ASSERT_TRUE(im.ok);
    CD3DFile* f = im.root.Find("F");
    ASSERT_NE(f, nullptr);
    EXPECT_FLOAT_EQ(f->mLocal._41, 2.f);
    EXPECT_FLOAT_EQ(f->mLocal._43, 4.f);
    ASSERT_NE(f->pMesh, nullptr);
    EXPECT_EQ(f->pMesh->pMesh->GetNumVertices(), 3u);
    EXPECT_STREQ(f->materials[0].layer[0].szTexture, "t.bmp");
    ASSERT_EQ(f->anim.pos.size(), 2u);
    EXPECT_EQ(f->anim.pos[1].dwTime, 100u);
    EXPECT_EQ(f->anim.pos[1].v, D3DXVECTOR3(6, 3, 4));
    // Half the length ends inside the integers of the material list, with the frame and the mesh
    // still open.
    EXPECT_FALSE(Imported(t.Write("cut.x", bin.substr(0, bin.size() / 2))).ok);
}

// ---------------------------------------------------------------------------------------------
// Refused images

TEST(ModelReader, RefusesDamagedImages) {
    const std::vector<BYTE> door = ImageOf("smpdoor.x");
    // The intact image must pass first, or the refusals below would prove nothing.
    ASSERT_TRUE(Parse(door));
    // Every truncation is refused.
    for (size_t n = 0; n < door.size(); ++n)
        ASSERT_FALSE(Parse(std::vector<BYTE>(door.begin(), door.begin() + n))) << n;

    // The offsets are worked out from the image itself, so they still hold if the sample's counts
    // change. From the start of the mesh record, the vertex format is at 256, the subset count at
    // 264 and the subset table at 268.
    const size_t mesh = FindMesh(door, "door_mesh");
    const uint32_t subsets = Peek<uint32_t>(door, mesh + 264);
    const size_t sub0 = mesh + 268;
    // Each subset record takes 120 bytes, so two of them put the vertex count 240 bytes after
    // sub0. Within a record the face count is at 4, the vertex count at 12, the palette at 16 and
    // the material at 112.
    const size_t vcount = sub0 + subsets * 120;
    const uint32_t nv = Peek<uint32_t>(door, vcount);
    // The vertices follow their 32-bit count at 40 bytes each, and after them come the index count
    // and the 16-bit indices.
    const size_t icount = vcount + 4 + nv * 40;
    // The edits are plain function pointers, so the lambdas cannot capture and receive the offsets
    // as arguments instead.
    struct Case {
        const char* what;
        void (*edit)(std::vector<BYTE>&, size_t mesh, size_t sub0, size_t vcount, size_t icount);
    } cases[] = {
        {"version 1", [](auto& i, size_t, size_t, size_t, size_t) { i[1] = 1; }},
        {"frame count past the end",
         [](auto& i, size_t, size_t, size_t, size_t) { Poke<uint16_t>(i, 46, 60000); }},
        {"vertex count past the end",
         [](auto& i, size_t, size_t, size_t v, size_t) { Poke<uint32_t>(i, v, 0x10000000); }},
        {"subset count past the end",
         [](auto& i, size_t m, size_t, size_t, size_t) { Poke<uint32_t>(i, m + 264, 0xFFFFFF); }},
        {"vertex format",
         [](auto& i, size_t m, size_t, size_t, size_t) { Poke<uint32_t>(i, m + 256, 0x112); }},
        {"index past the vertices",
         [](auto& i, size_t, size_t, size_t, size_t ic) { Poke<uint16_t>(i, ic + 4, 9999); }},
        {"subset faces past the indices",
         [](auto& i, size_t, size_t s, size_t, size_t) { Poke<uint32_t>(i, s + 4, 1000); }},
        {"subset vertices past the vertices",
         [](auto& i, size_t, size_t s, size_t, size_t) { Poke<uint32_t>(i, s + 12, 1000); }},
        {"material index",
         [](auto& i, size_t, size_t s, size_t, size_t) { Poke<uint16_t>(i, s + 112, 7); }},
        {"mesh name unterminated",
         [](auto& i, size_t m, size_t, size_t, size_t) { std::memset(&i[m], 'a', 256); }},
    };
    for (const Case& c : cases) {
        // Every case starts from a fresh copy of the good image, so a refusal can only come from
        // its own edit.
        std::vector<BYTE> img = door;
        c.edit(img, mesh, sub0, vcount, icount);
        EXPECT_FALSE(Parse(img)) << c.what;
        // A refusal must also leave a reason behind, as callers print GetX3ReadError when a load
        // fails.
        EXPECT_STRNE(GetX3ReadError(), "") << c.what;
    }

    // Skinned: palette size and palette entries.
    const std::vector<BYTE> chr = ImageOf("smpchr.x");
    ASSERT_TRUE(Parse(chr));
    const size_t cm = FindMesh(chr, "smpchr_mesh");
    const uint32_t cs = Peek<uint32_t>(chr, cm + 264);
    const size_t cv = cm + 268 + cs * 120;
    const uint32_t cnv = Peek<uint32_t>(chr, cv);
    // Skinned vertices take 48 bytes, not 40. The skin data starts right after the indices, at two
    // bytes each.
    const size_t ci = cv + 4 + cnv * 48;
    const size_t skin = ci + 4 + Peek<uint32_t>(chr, ci) * 2;
    EXPECT_EQ(Peek<uint32_t>(chr, skin + 4), 24u);
    std::vector<BYTE> img = chr;
    Poke<uint32_t>(img, skin + 4, 25);
    EXPECT_FALSE(Parse(img)) << "palette of 25";
    img = chr;
    // Entry 0 of the first subset's palette. Bones are numbered 0 to 29, so 30 is the first bad
    // value.
    Poke<int32_t>(img, cm + 268 + 16, 30);
    EXPECT_FALSE(Parse(img)) << "palette entry past the bones";
    img = chr;
    // Byte 16 of the first vertex is a palette slot. Slots run from 0 to 23, so 24 is just past
    // the end.
    img[cv + 4 + 16] = 24;
    EXPECT_FALSE(Parse(img)) << "vertex palette slot past the palette";
    img = chr;
    // The names come after 12 bytes of counts and 30 matrices of 64 bytes. The changed letter
    // leaves a well-formed name that matches no frame, so the refusal must come from looking it up
    // in the tree.
    img[skin + 12 + 30 * 64] = 'X'; // first bone name
    EXPECT_FALSE(Parse(img)) << "a bone frame that does not exist";
}

// ---------------------------------------------------------------------------------------------
// Side files and division

TEST(ModelSideFiles, ColoursAndMaterialsMustMatchTheTree) {
    Imported im(SamplePath("smpdoor.x"));
    ASSERT_TRUE(im.ok);
    CD3DFile_Mesh* mesh = im.root.Find("door")->pMesh;
    const DWORD nv = mesh->pMesh->GetNumVertices();
    // A count, then the diffuse colours of all vertices, then all the specular colours. The two
    // colours of vertex i are therefore nv entries apart, not side by side.
    std::vector<BYTE> col(4 + 8 * nv);
    std::memcpy(col.data(), &nv, 4);
    for (DWORD i = 0; i < nv; ++i) {
        uint32_t d = 0x00112233, s = 0x00445566;
        std::memcpy(&col[4 + 4 * i], &d, 4);
        std::memcpy(&col[4 + 4 * (nv + i)], &s, 4);
    }
    std::vector<BYTE> more = col;
    uint32_t n1 = nv + 1;
    std::memcpy(more.data(), &n1, 4);
    // Count and length are raised together, so the file is consistent in itself and must be
    // refused for not matching the tree.
    more.resize(4 + 8 * n1);
    EXPECT_FALSE(ApplyVertexColors(&im.root, more.data(), more.size())) << "one entry too many";
    EXPECT_FALSE(ApplyVertexColors(&im.root, col.data(), col.size() - 1)) << "short";
    ASSERT_TRUE(ApplyVertexColors(&im.root, col.data(), col.size()));
    BYTE* v = nullptr;
    mesh->pMesh->LockVertexBuffer(0, &v);
    // The file's alpha byte is 0 and comes out as FF: only the red, green and blue parts are taken
    // from it. Diffuse lies at byte 24 of the vertex and specular at 28.
    EXPECT_EQ(Peek<uint32_t>(std::vector<BYTE>(v, v + 40), 24), 0xFF112233u);
    EXPECT_EQ(Peek<uint32_t>(std::vector<BYTE>(v, v + 40), 28), 0xFF445566u);
    mesh->pMesh->UnlockVertexBuffer();

    // Current form: 0, n, n x 852.
    const int nm = CountImportMaterials(&im.root);
    ASSERT_EQ(nm, 2);
    // Builds a current-form file for n materials. The first four bytes stay 0 from the vector's
    // construction, which is where the older form has its count.
    auto sfc = [&](uint32_t n) {
        std::vector<BYTE> f(8 + n * sizeof(CObjMaterial));
        std::memcpy(&f[4], &n, 4);
        for (uint32_t i = 0; i < n; ++i) {
            CObjMaterial m;
            InitObjMaterial(&m);
            m.byKind = 9;
            std::memcpy(&f[8 + i * sizeof m], &m, sizeof m);
        }
        return f;
    };
    std::vector<BYTE> f3 = sfc(3), f1 = sfc(1), f2 = sfc(2);
    EXPECT_FALSE(ApplyMaterialFile(&im.root, f3.data(), f3.size(), true));
    EXPECT_FALSE(ApplyMaterialFile(&im.root, f1.data(), f1.size(), true));
    // The refused files must have changed nothing: the imported texture name is still in place.
    EXPECT_STREQ(im.root.Find("door")->materials[0].layer[0].szTexture, "smwood.bmp");
    EXPECT_FALSE(ApplyMaterialFile(&im.root, f2.data(), f2.size() - 1, true)) << "short";
    ASSERT_TRUE(ApplyMaterialFile(&im.root, f2.data(), f2.size(), true));
    EXPECT_EQ(im.root.Find("door")->materials[1].byKind, 9);

    // Older form: n first, 428-byte records.
    std::vector<BYTE> old(4 + 2 * SFC_OLD_RECORD_SIZE, 0);
    uint32_t two = 2;
    std::memcpy(old.data(), &two, 4);
    const char* path = "C:\\tex\\LONGERNAME12.bmp";
    // The texture path lies 68 bytes into an old record, after the 4-byte count of the file. The
    // flags are at 328 and the kind at 332.
    std::memcpy(&old[4 + 68], path, strlen(path));
    Poke<uint16_t>(old, 4 + 328, 0x84);
    old[4 + 332] = 2;
    ASSERT_TRUE(ApplyMaterialFile(&im.root, old.data(), old.size(), true));
    const CObjMaterial& m0 = im.root.Find("door")->materials[0];
    // The directories are dropped first, then the name is cut: "LONGERNAME12.bmp" has 16
    // characters and loses its last one. The import shortens long names differently, keeping eight
    // letters and the extension.
    EXPECT_STREQ(m0.layer[0].szTexture, "LONGERNAME12.bm") << "cut to 15 characters";
    EXPECT_EQ(m0.layer[0].dwFlags, 0x84u);
    EXPECT_EQ(m0.layer[0].byKind, 2);
    EXPECT_EQ(m0.layer[0].dwFormat, (uint32_t)D3DFMT_A4R4G4B4);
    EXPECT_EQ(m0.byLayerCount, 4);
    // The kind of 9 set by the previous file is gone, so an old record replaces the material and
    // is not merged into it.
    EXPECT_EQ(m0.byKind, 0);
}

namespace {
// A one-frame tree holding one static mesh of the given triangles (white, one material).
CD3DFile_Mesh* StaticMeshOf(CD3DFile& root, const std::vector<D3DXVECTOR3>& corners) {
    CD3DFile* f = new CD3DFile("land");
    root.pChild = f;
    CD3DFile_Mesh* cm = new CD3DFile_Mesh("land_mesh");
    f->pMesh = cm;
    cm->pFrame = f;
    // Every three corners form a triangle and no vertex is shared, so the number of vertices is
    // also the number of indices.
    const DWORD verts = DWORD(corners.size()), tris = verts / 3;
    // 32-bit indices are required because callers pass more than 65,535 vertices. The mesh is
    // created without a device, so it lives in system memory.
    EXPECT_EQ(D3DXCreateMeshFVF(tris, verts, D3DXMESH_SYSTEMMEM | D3DXMESH_32BIT, X3_FVF_STATIC,
                                nullptr, &cm->pMesh),
              D3D_OK);
    BYTE *vb = nullptr, *ib = nullptr;
    cm->pMesh->LockVertexBuffer(0, &vb);
    cm->pMesh->LockIndexBuffer(0, &ib);
    for (DWORD t = 0; t < verts; ++t) {
        SX3StaticVertex v = {};
        v.pos = corners[t];
        v.diffuse = 0xFFFFFFFF;
        std::memcpy(vb + size_t(t) * 40, &v, 40);
        // Index t refers to vertex t, written as four bytes to match the 32-bit index buffer.
        std::memcpy(ib + size_t(t) * 4, &t, 4);
    }
    cm->pMesh->UnlockVertexBuffer();
    cm->pMesh->UnlockIndexBuffer();
    SObjSubset s = {};
    s.dwFaceCount = tris, s.dwVertexCount = verts;
    // No bones: an unused palette slot is -1, whereas the 0 left by the initialiser would name
    // bone 0.
    for (int32_t& b : s.anBone)
        b = -1;
    cm->subsets = {s};
    cm->dwSubsetCount = 1;
    f->materials.resize(1);
    InitObjMaterial(&f->materials[0]);
    // The mesh's bounds come first and those of the tree after them. Division lays its grid over
    // these bounds, so they must be set before WriteImage is called.
    cm->ComputeBounds();
    root.ComputeBounds();
    return cm;
}
} // namespace

// A mesh of more vertices than 16-bit indices reach: refused whole, written when divided.
TEST(ModelDivide, LargeMeshIsSplitOrRefusedNeverCut) {
    CD3DFile root("CD3DFile_Root");
    const DWORD tris = 24000, verts = tris * 3;
    std::vector<D3DXVECTOR3> corners;
    for (DWORD t = 0; t < tris; ++t) {
        // Small triangles over a 60 x 60 area, each inside one cell.
        float x = (float)(t % 150) * 0.4f, z = (float)(t / 150) * 0.375f;
        corners.insert(corners.end(), {{x, 0, z}, {x, 0, z + 0.1f}, {x + 0.1f, 0, z}});
    }
    StaticMeshOf(root, corners);
    std::vector<BYTE> img;
    EXPECT_FALSE(root.WriteImage(img, false)) << "72,000 vertices in one piece";
    // A refusal leaves no partial image that a caller could write to disk by mistake.
    EXPECT_TRUE(img.empty());
    ASSERT_TRUE(root.WriteImage(img, true));
    CObjFile m;
    ASSERT_TRUE(m.Create(nullptr, img.data(), img.size(), "big", false)) << GetX3ReadError();
    EXPECT_GT(m.root.children[0].MeshCount(), 1);
    // Summed over the pieces, the indices equal those put in, so no triangle was dropped or
    // doubled by the split.
    EXPECT_EQ(CObjFrame::GetIndexCount(&m.root), (int)verts);
}

TEST(ModelDivide, CellCountsAndBoundaries) {
    CD3DFile_Mesh m;
    m.bounds.vMin = D3DXVECTOR3(0, -1, 0);
    m.bounds.vMax = D3DXVECTOR3(10, 2, 10);
    // 2 x 2 x 2 cells of 6 units. A width of 10 takes two, and the height of 3 also takes two, as
    // it lies on both sides of 0.
    EXPECT_EQ(m.CountCells(0.f), 8);
    m.bounds.vMin.y = 1;
    m.bounds.vMax.y = 13;
    // From 1 to 13 the height is 12, so 12 / 6 + 1 gives three layers.
    EXPECT_EQ(m.CountCells(0.f), 2 * 2 * 3);
    // The box is given as the least x, y, z and then the greatest. Here one corner inside is
    // enough, though the other two lie beyond it. As the border counts as inside, a face there
    // fits two neighbouring cells, yet division must place it once, which the map test checks.
    const float box[6] = {0, 0, 0, 6, 6, 6};
    SX3StaticVertex face[3] = {};
    face[0].pos = D3DXVECTOR3(6, 6, 6); // on the far corner: inside
    face[1].pos = face[2].pos = D3DXVECTOR3(7, 7, 7);
    EXPECT_TRUE(CD3DFile_Mesh::IsFaceInCell(box, (const BYTE*)face));
    face[0].pos = D3DXVECTOR3(6.01f, 0, 0);
    EXPECT_FALSE(CD3DFile_Mesh::IsFaceInCell(box, (const BYTE*)face));
    // Bounds too wide, or not numbers, to lay a grid over: no division.
    m.bounds.vMax.x = 1e30f;
    EXPECT_EQ(m.CountCells(0.f), -1);
    // Comparisons with NaN are false, so a plain "too large" test would let this value through.
    m.bounds.vMax.x = std::nanf("");
    EXPECT_EQ(m.CountCells(0.f), -1);
    m.bounds.vMax.x = 600.f, m.bounds.vMax.z = 600.f, m.bounds.vMax.y = 600.f;
    // The least y is still 1 from above, so the height is 599 and gives 99 + 1 = 100 layers, while
    // 600 / 6 + 1 gives 101 along x and z.
    EXPECT_EQ(m.CountCells(0.f), 101 * 101 * 100) << "a grid this size is laid; only filled cells count";
    // 6001 / 6 + 1 gives 1001 cells, one more than an axis may have.
    m.bounds.vMax.x = 6001.f;
    EXPECT_EQ(m.CountCells(0.f), -1) << "over a thousand cells along an axis";
}

// A 360 x 360 map rising 40 units (61 x 61 x 7 cells) divides: only the cells it fills become
// pieces. When a limit of the image is passed, the reason names it.
TEST(ModelDivide, ALargeMapDividesAndARefusalNamesItsLimit) {
    // Lays n x n squares of two triangles each. The height depends on the column i alone and is
    // level within it, so the land climbs in steps and leaves most of the grid's volume empty.
    auto build = [](CD3DFile& root, float side, int n, float rise) {
        std::vector<D3DXVECTOR3> corners;
        const float step = side / float(n);
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const float x = i * step, z = j * step, y = rise * float(i) / float(n);
                corners.insert(corners.end(), {{x, y, z},
                                               {x, y, z + step},
                                               {x + step, y, z},
                                               {x + step, y, z},
                                               {x, y, z + step},
                                               {x + step, y, z + step}});
            }
        return StaticMeshOf(root, corners);
    };
    CD3DFile big("CD3DFile_Root");
    CD3DFile_Mesh* cm = build(big, 360.f, 120, 40.f);
    // 61 x 61 x 7 is 26,047 cells, while the pieces are made only for those holding faces, a
    // single layer over most of the ground.
    EXPECT_GT(cm->CountCells(0.f), 20000);
    std::vector<BYTE> img;
    ASSERT_TRUE(big.WriteImage(img, true)) << GetX3WriteError();
    CObjFile m;
    ASSERT_TRUE(m.Create(nullptr, img.data(), img.size(), "land", false)) << GetX3ReadError();
    EXPECT_GT(m.root.children[0].MeshCount(), 3000);
    // 120 x 120 squares of six indices make 86,400, the number put in.
    EXPECT_EQ(CObjFrame::GetIndexCount(&m.root), 120 * 120 * 6);

    // Undivided, its 86,400 vertices pass what 16-bit indices reach.
    EXPECT_FALSE(big.WriteImage(img, false));
    EXPECT_NE(std::string(GetX3WriteError()).find("65535"), std::string::npos)
        << GetX3WriteError();
}

// ---------------------------------------------------------------------------------------------
// Animation

namespace {
// Builds a track ready for queries, in the order Prepare and then MakeIndex, once the keys are in
// place.
CObjAnim Track(std::vector<SAnimVecKey> pos, std::vector<SAnimRotKey> rot = {}) {
    CObjAnim a;
    a.pos = std::move(pos);
    a.rot = std::move(rot);
    a.Prepare(0);
    a.MakeIndex();
    return a;
}
} // namespace

TEST(ModelAnim, KeyValuesAtTimes) {
    // With a single key its value holds before, at and after its time.
    CObjAnim one = Track({{40, {1, 2, 3}}});
    for (float t : {0.f, 40.f, 5000.f})
        EXPECT_EQ(one.PositionAt(t), D3DXVECTOR3(1, 2, 3)) << t;
    // Two keys at time 100 make a jump. Values rise from 0 towards 10 just before it and start
    // again from 20 at it, so 200, halfway to the key at 300, gives 30.
    CObjAnim a = Track({{0, {0, 0, 0}}, {100, {10, 0, 0}}, {100, {20, 0, 0}}, {300, {40, 0, 0}}});
    EXPECT_EQ(a.PositionAt(-5.f).x, 0.f);
    EXPECT_FLOAT_EQ(a.PositionAt(50.f).x, 5.f);
    EXPECT_FLOAT_EQ(a.PositionAt(100.f).x, 20.f) << "on a key time: the later of two equal keys";
    EXPECT_FLOAT_EQ(a.PositionAt(200.f).x, 30.f);
    EXPECT_FLOAT_EQ(a.PositionAt(299.5f).x, 39.95f);
    EXPECT_EQ(a.PositionAt(300.f).x, 40.f);
    // A track without scale keys gives a scale of 1, not 0.
    EXPECT_EQ(a.ScaleAt(50.f), D3DXVECTOR3(1, 1, 1));
    // One index entry for every 20 ms, both ends included: 300 / 20 + 1 = 16.
    EXPECT_EQ(a.posIndex.size(), 300u / 20 + 1);

    // A track whose last key lies beyond what an index covers gives the same values.
    CObjAnim huge = Track({{0, {0, 0, 0}}, {100, {10, 0, 0}}, {4000000000u, {20, 0, 0}}});
    EXPECT_TRUE(huge.posIndex.empty());
    EXPECT_FLOAT_EQ(huge.PositionAt(50.f).x, 5.f);
    EXPECT_FLOAT_EQ(huge.PositionAt(100.f).x, 10.f);
    // Halfway gives about 15. The bound is loose because a float cannot hold times of this size
    // exactly.
    EXPECT_GT(huge.PositionAt(2e9f).x, 14.f);

    D3DXQUATERNION q0(0, 0, 0, 1), q1;
    D3DXVECTOR3 y(0, 1, 0);
    D3DXQuaternionRotationAxis(&q1, &y, D3DX_PI / 2);
    CObjAnim r = Track({}, {{0, q0}, {1000, q1}});
    D3DXQUATERNION mid = r.RotationAt(250.f), want;
    D3DXQuaternionSlerp(&want, &q0, &q1, 0.25f);
    EXPECT_EQ(mid, want) << "D3DXQuaternionSlerp's value";
    // A quarter of 90 degrees is 22.5, and half of that, 11.25 degrees, is pi / 16.
    EXPECT_NEAR(mid.y, std::sin(D3DX_PI / 16), 1e-6f);
}

TEST(ModelAnim, CrossFadeOverThreeSteps) {
    // Both keys are at the origin, so what shows in m._41 comes from the blend alone.
    CObjAnim a = Track({{0, {0, 0, 0}}, {1000, {0, 0, 0}}});
    D3DXMATRIX m;
    a.vLastPos = D3DXVECTOR3(30, 0, 0); // the pose last produced
    // Starts a fade of 300 ms from the last pose. Each GetMatrix call below advances it by 100, so
    // x goes 30, 20, 10, 0 while fBlend grows by a third.
    a.SetTime(300.f);
    a.GetMatrix(10.f, &m, 100.f);
    EXPECT_NEAR(a.fBlend, 1.f / 3, 1e-6f);
    EXPECT_NEAR(m._41, 20.f, 1e-4f);
    a.GetMatrix(10.f, &m, 100.f);
    EXPECT_NEAR(m._41, 10.f, 1e-4f);
    a.GetMatrix(10.f, &m, 100.f);
    EXPECT_EQ(a.fBlend, 0.f);
    EXPECT_EQ(a.fBlendDuration, 0.f) << "the blend clears itself";
    EXPECT_EQ(m._41, 0.f) << "the key pose on the third step";

    a.vLastPos = D3DXVECTOR3(30, 0, 0);
    a.SetTime(0.f);
    a.GetMatrix(10.f, &m, 100.f);
    EXPECT_EQ(m._41, 0.f) << "SetAnimTime(0) starts no blend";
}

TEST(ModelAnim, FramesPoseAndCarry) {
    std::vector<BYTE> img = ImageOf("smpdoor.x");
    CObjFile m;
    ASSERT_TRUE(m.Create(nullptr, img.data(), img.size(), "smpdoor", true));
    // The step time is global state shared by the tests, so it is set here and not taken from
    // whichever test ran before.
    g_FrameTimer.m_fStepTime = 16.f;
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 0, 0, 10);
    m.UpdateFrames(&world, 0.f);
    CObjFrame& top = m.root.children[0];
    CObjFrame& door = top.children[0];
    EXPECT_FLOAT_EQ(top.mWorld._43, 10.f) << "a frame without keys keeps its local matrix";
    EXPECT_FLOAT_EQ(door.mWorld._41, 1.f);
    // The world matrix puts the parent at z 10 and the door adds its own 5.
    EXPECT_FLOAT_EQ(door.mWorld._43, 15.f);
    EXPECT_NEAR(door.fYaw, 0.f, 1e-4f);

    // A frame that did not move leaves a carried point and heading alone.
    m.UpdateFrames(&world, 0.f);
    // The second update at the same time makes the previous and current poses equal. After the
    // first one alone, the door's move from its loaded place would still count as motion.
    D3DXVECTOR3 p(2, 3, 15);
    float heading = 40.f;
    ApplyFrameMotion(&door, &p, &heading);
    EXPECT_NEAR(p.x, 2.f, 1e-5f);
    EXPECT_NEAR(p.z, 15.f, 1e-5f);
    EXPECT_FLOAT_EQ(heading, 40.f);

    // 10 degrees of turn (90 over 1000 ms: at 111.11 ms) carry the heading by 10.
    m.UpdateFrames(&world, 1000.f / 9);
    // Two units from the hinge at (1, 0, 15), a distance that turning about the hinge must keep.
    D3DXVECTOR3 q(3, 0, 15);
    heading = 40.f;
    ApplyFrameMotion(&door, &q, &heading);
    EXPECT_NEAR(std::fabs(heading - 40.f), 10.f, 0.01f);
    D3DXVECTOR3 hinge(1, 0, 15), d = q - hinge;
    EXPECT_NEAR(D3DXVec3Length(&d), 2.f, 1e-4f) << "the carried point turns about the hinge";
    EXPECT_NEAR(d.y, 0.f, 1e-5f);
}

// ---------------------------------------------------------------------------------------------
// Collision

TEST(ModelCollide, DoorBoxTrianglesAndFloorWherePosed) {
    std::vector<BYTE> img = ImageOf("smpdoor.x");
    CObjFile m;
    ASSERT_TRUE(m.Create(nullptr, img.data(), img.size(), "smpdoor", true));
    D3DXMATRIX id;
    D3DXMatrixIdentity(&id);
    g_FrameTimer.m_fStepTime = 0.f;
    // Must come before the queries, which test the triangles where the world matrices put them and
    // not where they were loaded.
    m.UpdateFrames(&id, 0.f);
    // The door: x 1..3, y 0..3, z 4.9..5.1.
    D3DXVECTOR3 a(2, 1.5f, 3), near4(2, 1.5f, 4.5f), far6(2, 1.5f, 4.3f);
    EXPECT_TRUE(m.root.HitSegmentBox(&a, &near4)) << "0.4 from the face";
    EXPECT_FALSE(m.root.HitSegmentBox(&a, &far6)) << "0.6 from the face";
    EXPECT_TRUE(m.root.HitSegment(&a, &near4, 0));
    EXPECT_FALSE(m.root.HitSegment(&a, &far6, 0));
    D3DXVECTOR3 through(2, 1.5f, 7.2f);
    EXPECT_TRUE(m.root.HitSegment(&a, &through, 0));
    EXPECT_FALSE(m.root.HitSegment(&a, &through, 1))
        << "near only: the mesh centre (2, 1.5, 5) is 2.2 from the end";

    // HitSphere may move its end point, so it is given a copy and through stays available for
    // comparison.
    D3DXVECTOR3 b = through;
    CObjFrame* hit = m.root.HitSphere(&a, &b, 0.f);
    EXPECT_EQ(hit, &m.root.children[0].children[0]);
    EXPECT_EQ(b, through) << "r = 0 leaves the end point";

    // The floor point starts with values that the door cannot produce, so a pass shows that it was
    // written.
    D3DXVECTOR3 top(2, 5, 5), down(2, -1, 5), floor(9, 9, 9);
    short counter = 0;
    EXPECT_NE(m.root.GetFloor(&top, &down, &floor, &counter), nullptr);
    EXPECT_FLOAT_EQ(floor.y, 3.f);
    D3DXVECTOR3 hi1(2, 9, 5), hi2(2, 8, 5), untouched(7, 7, 7);
    // The segment ends at y 8, well above the door's top at 3. A miss returns null and leaves the
    // output as it was, so callers can keep their old floor. The counter may be null.
    EXPECT_EQ(m.root.GetFloor(&hi1, &hi2, &untouched, nullptr), nullptr);
    EXPECT_EQ(untouched, D3DXVECTOR3(7, 7, 7));

    // Opened by 90 degrees: the panel now runs along z from the hinge at (1, 0, 5).
    m.UpdateFrames(&id, 1000.f);
    D3DXVECTOR3 local(2, 1.5f, 0), world;
    D3DXVec3TransformCoord(&world, &local, &m.root.children[0].children[0].mWorld);
    EXPECT_NEAR(world.x, 1.f, 1e-4f);
    // The panel is 0.1 thick on either side of its middle, so an end 0.2 away stops 0.1 short of
    // the surface, within the margin.
    D3DXVECTOR3 from = world + D3DXVECTOR3(-1.5f, 0, 0), to = world + D3DXVECTOR3(-0.2f, 0, 0);
    EXPECT_TRUE(m.root.HitSegment(&from, &to, 0)) << "hit where it is drawn";
    EXPECT_FALSE(m.root.HitSegment(&a, &near4, 0)) << "not where it was loaded";
}

TEST(ModelCollide, MapFeaturesAsDocumented) {
    std::vector<uint8_t> img;
    std::string err;
    // Converted undivided, because the pieces of a divided map have no triangles to collide with.
    ASSERT_TRUE(ConvertModelSource(SamplePath("smap01.x"), false, {}, img, &err)) << err;
    CObjFile m;
    ASSERT_TRUE(m.Create(nullptr, img.data(), img.size(), "smap01", true));
    D3DXMATRIX id;
    D3DXMatrixIdentity(&id);
    m.UpdateFrames(&id, 0.f);
    // Each row is x, z and then the expected height. They cover level ground, raised parts and
    // hollows, and the probe from y 10 down to -10 spans them all.
    const struct {
        float x, z, y;
    } floors[] = {{8, -19.5f, 0.f}, {4, 4, 0.5f},     {0, 10.1f, 1.f},
                  {-15, 13, 1.2f},  {13, 4, 1.f},     {17, 4, 2.f},
                  {12, -12, -2.f},  {-10, -10, -1.f}, {-2.1f, -16.1f, 0.f}};
    for (const auto& f : floors) {
        D3DXVECTOR3 a(f.x, 10, f.z), b(f.x, -10, f.z), out;
        ASSERT_NE(m.root.GetFloor(&a, &b, &out, nullptr), nullptr) << f.x << " " << f.z;
        EXPECT_NEAR(out.y, f.y, 1e-4f) << f.x << " " << f.z;
    }
    // A sphere coming down on open ground rests at its radius above it.
    D3DXVECTOR3 a(8, 3, -19.5f), b(8, 0.3f, -19.5f);
    ASSERT_NE(m.root.HitSphere(&a, &b, 0.5f), nullptr);
    // The path ends at 0.3, which would sink a sphere of radius 0.5 by 0.2. The end is lifted to
    // 0.5 and x is left alone.
    EXPECT_NEAR(b.y, 0.5f, 1e-4f);
    EXPECT_NEAR(b.x, 8.f, 1e-4f);
    // The 1.0 wall stops a walk through it.
    D3DXVECTOR3 w0(0, 0.5f, 9), w1(0, 0.5f, 11);
    EXPECT_TRUE(m.root.HitSegment(&w0, &w1, 0));
}

// ---------------------------------------------------------------------------------------------
// Loose files

TEST(ModelLoad, LooseSourceConvertsOnceAndAgainWhenASideFileIsNewer) {
    Temp t;
    // Works on a copy, because the loader writes its .x3 beside the source and would otherwise
    // leave one among the samples.
    fs::copy_file(SamplePath("smpdoor.x"), t.dir / "smpdoor.x");
    std::vector<BYTE> work(BUFF_WORK_SIZE);
    // The loader works in this global buffer, so it is lent one before InitModelLoader. The old
    // pointer is put back at the end, since the vector goes away with the test.
    BYTE* saved = g_pBuffWork;
    g_pBuffWork = work.data();
    InitModelLoader();
    const std::string x = GamePath((t.dir / "smpdoor.x").string());
    const fs::path x3 = t.dir / "smpdoor.x3";

    CObjFile* m = nullptr;
    ASSERT_TRUE(LoadXFile(x.c_str(), &m, false, false, 0, -1));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->root.children[0].children[0].meshes[0].tris.size(), 10u)
        << "a converted model keeps its collision triangles";
    delete m;
    ASSERT_TRUE(fs::exists(x3)) << "the .x3 is written beside the source";
    EXPECT_GT(g_dwModelLoadFaces, 0u);

    // Read back from the .x3: collision data only when asked.
    auto stamp = fs::last_write_time(x3);
    // The .x3 now exists and is not older than the source, so this load reads it. The missing
    // triangles show that it did not import again.
    ASSERT_TRUE(LoadXFile(x.c_str(), &m, false, false, 0, -1));
    EXPECT_TRUE(m->root.children[0].children[0].meshes[0].tris.empty());
    delete m;
    EXPECT_EQ(fs::last_write_time(x3), stamp) << "no second conversion";

    // A newer ".sfc" (here one that does not fit) makes the next load import again.
    std::ofstream(t.dir / "smpdoor.sfc", std::ios::binary) << std::string(8, '\0');
    // A date well ahead makes the file newer regardless of how coarsely the file system keeps
    // time.
    struct utimbuf later = {time(nullptr) + 100, time(nullptr) + 100};
    utime((t.dir / "smpdoor.sfc").c_str(), &later);
    ASSERT_TRUE(LoadXFile(x.c_str(), &m, false, false, 0, -1));
    delete m;
    EXPECT_NE(fs::last_write_time(x3), stamp);

    // A broken .x3 falls back to the import.
    std::ofstream(x3, std::ios::binary | std::ios::trunc) << "broken";
    // Later than the .sfc's date, so the damaged .x3 counts as current and is actually tried. With
    // an older date it would be replaced for its age and the fallback would go untested.
    struct utimbuf latest = {time(nullptr) + 200, time(nullptr) + 200};
    utime(x3.c_str(), &latest);
    ASSERT_TRUE(LoadXFile(x.c_str(), &m, false, true, 0, -1));
    EXPECT_EQ(m->root.children[0].ChildCount(), 1);
    delete m;
    // The broken file had six bytes, so this size shows that the fallback also wrote a new .x3.
    EXPECT_GT(fs::file_size(x3), 100u);

    // No source at all.
    EXPECT_FALSE(LoadXFile(GamePath((t.dir / "none.x").string()).c_str(), &m, false, false, 0, -1));
    // m still held the address of the model just deleted; a failed load sets it to null so that
    // the caller cannot use it.
    EXPECT_EQ(m, nullptr);
    g_pBuffWork = saved;
}
