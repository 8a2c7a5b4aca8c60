// The .x import of what exporters write: template declarations, named objects and references,
// unknown templates with children, meshes outside frames, in the text, binary and MSZIP forms;
// and the refusals with their reasons, down to kt4tool model's terminal line.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "platform/files.h"
#include "render/obj_file.h"
#include "render/x_import.h"
#include "tools/model_writer.h"

namespace fs = std::filesystem;

namespace {

// mkdtemp rewrites the X characters in place, so the template is a local char array and not a
// string literal. The folder lives as long as the object, and files written through it are gone
// once the test leaves its scope.
struct Scratch {
    fs::path dir;
    Scratch() {
        char t[] = "/tmp/kt4xexp.XXXXXX";
        dir = mkdtemp(t);
    }
    ~Scratch() { fs::remove_all(dir); }
    // The stream is a temporary that is flushed and closed at the end of its statement, so the
    // file is complete before the path is returned. A second write under the same name replaces
    // the first, which the loop over damaged files relies on.
    std::string Write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return (dir / name).string();
    }
};

// Runs one import in its constructor and keeps the outcome. The error text is copied right after
// Create, because GetXImportError takes no object to tell one import from another. Pointers got
// from root.Find are used only while this object is alive.
struct Imported {
    CD3DFile root{"CD3DFile_Root"};
    bool ok = false;
    std::string error;
    explicit Imported(const std::string& host) {
        std::string game;
        // An EXPECT and not an ASSERT, since the fatal gtest macros return a value expression and
        // do not compile in a constructor.
        EXPECT_TRUE(HostPathToGamePath(host.c_str(), game));
        ok = root.Create(nullptr, game.c_str()) == S_OK;
        error = GetXImportError();
    }
};

// The MSZIP form of a plain .x file: blocks of 32 KB, each a raw deflate stream over the
// history of the blocks before it.
std::string Mszip(const std::string& plain, const char* form) {
    // The first 16 bytes stay uncompressed: "xof ", four version digits, the four-letter form at
    // offset 8, and the float size. Only the form is replaced, so "xof 0302txt 0032" becomes "xof
    // 0302tzip0032" in layout, with the same length.
    std::string out = plain.substr(0, 16);
    out.replace(8, 4, form);
    const std::string body = plain.substr(16);
    // The total counts the 16 header bytes too, as it is taken from the whole plain file and not
    // from body.
    uint32_t total = (uint32_t)plain.size();
    out.append((const char*)&total, 4);
    for (size_t at = 0; at < body.size(); at += 32768) {
        const size_t n = std::min(body.size() - at, (size_t)32768);
        z_stream z = {};
        // Negative window bits make zlib write a raw deflate stream, without its own header and
        // checksum.
        EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
        // Every block but the last is full, so the history is empty for the first block and
        // exactly the preceding 32768 bytes for the others. It has to be set after deflateInit2
        // and before the first deflate call.
        const size_t history = std::min(at, (size_t)32768);
        if (history)
            deflateSetDictionary(&z, (const Bytef*)body.data() + at - history, (uInt)history);
        // A buffer of deflateBound's size lets a single Z_FINISH call end the stream, which is why
        // Z_STREAM_END is expected without a loop.
        std::string packed(deflateBound(&z, n), '\0');
        z.next_in = (Bytef*)body.data() + at;
        z.avail_in = (uInt)n;
        z.next_out = (Bytef*)&packed[0];
        z.avail_out = (uInt)packed.size();
        EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
        packed.resize(z.total_out);
        deflateEnd(&z);
        // The packed size includes the two signature bytes "CK", hence the + 2. A full block's
        // 32768 still fits the unsigned 16-bit field.
        uint16_t plainSize = (uint16_t)n, packedSize = (uint16_t)(packed.size() + 2);
        out.append((const char*)&plainSize, 2);
        out.append((const char*)&packedSize, 2);
        out += "CK" + packed;
    }
    return out;
}

// The binary form's tokens.
struct XBin {
    // The 16-byte header has no line break after it; the first token follows at once. Words,
    // dwords and floats are appended in the host's byte order.
    std::string b = "xof 0302bin 0032";
    void Word(uint16_t w) { b.append((const char*)&w, 2); }
    void Dword(uint32_t d) { b.append((const char*)&d, 4); }
    // Token 1, a 32-bit length and the characters without a terminating zero.
    void Name(const char* n) {
        Word(1);
        Dword((uint32_t)strlen(n));
        b += n;
    }
    // Unlike a name, a string is followed by word 20, the same token that ends each member in
    // Template.
    void Str(const char* s) {
        Word(2);
        Dword((uint32_t)strlen(s));
        b += s;
        Word(20);
    }
    // Sixteen equal filler bytes. Every template and object given a GUID gets this same one, so
    // the import cannot succeed by recognising templates through their GUIDs.
    void Guid() {
        Word(5);
        b.append(16, '\x5a');
    }
    // One token and one count cover a whole run of numbers, even when they belong to different
    // fields. {1, 4, 0, 1, 2, 3} in a mesh is one face, then its 4 corners, then the indices.
    void Ints(std::vector<uint32_t> v) {
        Word(6);
        Dword((uint32_t)v.size());
        for (uint32_t x : v)
            Dword(x);
    }
    void Floats(std::vector<float> v) {
        Word(7);
        Dword((uint32_t)v.size());
        for (float x : v)
            b.append((const char*)&x, 4);
    }
    void Open() { Word(10); }
    void Close() { Word(11); }
    // template Name { <GUID> DWORD n; array Vector v[n]; [...] }
    void Template(const char* name) {
        // Each name gets this same body, so the declared layout of Vector or Mesh does not match
        // the data that follows later. The model comes out right only if the reader passes over
        // declarations instead of parsing by them. The comma operator keeps the tokens in
        // left-to-right order.
        Word(31), Name(name), Open(), Guid();
        Word(41), Name("nCount"), Word(20);
        Word(52), Name("Vector"), Name("items"), Word(14), Name("nCount"), Word(15), Word(20);
        Word(14), Word(18), Word(18), Word(18), Word(15);
        Close();
    }
};

// The last two lines of the string are comments of both kinds, and the second opens a brace it
// never closes. A reader that counted braces inside comments would swallow everything after the
// templates.
const char* kTemplates = R"(template Header {
 <3D82AB43-62DA-11cf-AB39-0020AF71E433>
 WORD major;
 WORD minor;
 DWORD flags;
}
template Vector {
 <3D82AB5E-62DA-11cf-AB39-0020AF71E433>
 FLOAT x;
 FLOAT y;
 FLOAT z;
}
template MeshFace {
 <3D82AB5F-62DA-11cf-AB39-0020AF71E433>
 DWORD nFaceVertexIndices;
 array DWORD faceVertexIndices[nFaceVertexIndices];
}
template Mesh {
 <3D82AB44-62DA-11cf-AB39-0020AF71E433>
 DWORD nVertices;
 array Vector vertices[nVertices];
 DWORD nFaces;
 array MeshFace faces[nFaces];
 [...]
}
template MeshMaterialList {
 <F6F23F42-7686-11cf-8F52-0040333594A3>
 DWORD nMaterials;
 DWORD nFaceIndexes;
 array DWORD faceIndexes[nFaceIndexes];
 [Material <3D82AB4D-62DA-11cf-AB39-0020AF71E433>]
}
template Frame {
 <3D82AB46-62DA-11cf-AB39-0020AF71E433>
 [...]
}
// a comment with { braces } in a template list
# and another {
)";

// Four corners and one face with four indices, which the import splits into two triangles. It is
// only the start of a mesh body: the user supplies the opening and closing braces.
const char* kQuad = "4; 0;0;0;, 0;0;1;, 1;0;1;, 1;0;0;; 1; 4;0,1,2,3;;";

std::string Text(const std::string& body) {
    return "xof 0302txt 0032\n" + body;
}

// A text file that declares its templates, has a header, named materials referenced from the
// mesh ({ Name } and { Name <GUID> }), names that begin with digits, and instances of templates
// the reader does not know, inside the frame, the mesh and at the top, with children of their
// own that are not part of the model.
std::string ExporterText() {
    // The list names two materials and gives the single face index 1, so the face uses 2-Blue and
    // Red_Paint goes unused. In this raw string the texture path holds two backslashes, the
    // escaped form of one in .x text.
    return Text(std::string(kTemplates) + R"(
Header { 1; 0; 1; }
AnimTicksPerSecond { 4800; }
Material Red_Paint {
 1.0;0.0;0.0;1.0;; 8.0; 1.0;1.0;1.0;; 0.0;0.0;0.0;;
 TextureFileName { "maps\\RedBrickWallTexture.bmp"; }
}
Material 2-Blue { 0;0;1;1;; 0; 0;0;0;; 0;0;0;; }
ExporterInfo {
 "some exporter"; 3;
 Frame NotInTheModel { Mesh hidden { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; } }
}
Frame 01_Root {
 FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 5,0,0,1;; }
 ObjectUserData { "x"; Frame AlsoHidden { } }
 Mesh 01_RootMesh {
  )" + kQuad + R"(
  VertexDuplicationIndices { 4; 4; 0, 1, 2, 3; }
  MeshNormals { 1; 0;1;0;; 1; 4;0,0,0,0;; }
  MeshTextureCoords { 4; 0;0;, 0;1;, 1;1;, 1;0;; }
  MeshMaterialList { 2; 1; 1;; { Red_Paint } { 2-Blue <C0FFEE00-0000-0000-0000-000000000000> } }
  DeclData { 1; 2;0;3;0;; 4; 0,0,0,0; }
 }
}
)");
}

// The same model in the binary form, with declared templates, a top-level named material and a
// reference, and an unknown object holding a frame.
std::string ExporterBinary() {
    XBin x;
    x.Template("Vector");
    x.Template("Mesh");
    x.Name("Header"), x.Open(), x.Ints({1, 0, 1}), x.Close();
    // The GUID after the opening brace belongs to this object and is optional; the text form
    // leaves it out, so both ways are covered.
    x.Name("Material"), x.Name("Red_Paint"), x.Open(), x.Guid();
    // All eleven numbers go in one list: four of face colour, the power, three of specular and
    // three of emissive colour.
    x.Floats({1, 0, 0, 1, 8, 1, 1, 1, 0, 0, 0});
    // The path has a single backslash here, as binary strings carry no escapes. The template name
    // is also spelled with a small n, unlike in the text form, and both spellings must yield the
    // texture.
    x.Name("TextureFilename"), x.Open(), x.Str("maps\\RedBrickWallTexture.bmp"), x.Close();
    x.Close();
    x.Name("ExporterInfo"), x.Open(), x.Str("some exporter"), x.Name("Frame"),
        x.Name("NotInTheModel"), x.Open(), x.Close(), x.Close();
    x.Name("Frame"), x.Name("01_Root"), x.Open();
    x.Name("FrameTransformMatrix"), x.Open();
    x.Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1});
    x.Close();
    x.Name("Mesh"), x.Name("01_RootMesh"), x.Open();
    // The same four corners as kQuad, with the vertex count, the coordinates and the faces split
    // over three lists because their number types change.
    x.Ints({4}), x.Floats({0, 0, 0, 0, 0, 1, 1, 0, 1, 1, 0, 0}), x.Ints({1, 4, 0, 1, 2, 3});
    x.Name("VertexDuplicationIndices"), x.Open(), x.Ints({4, 4, 0, 1, 2, 3}), x.Close();
    // One material, one face index, and that index is 0, so the quad is red.
    x.Name("MeshMaterialList"), x.Open(), x.Ints({1, 1, 0});
    x.Open(), x.Name("Red_Paint"), x.Close();
    x.Close();
    x.Close(); // mesh
    x.Close(); // frame
    return x.b;
}

// The model the two files above make: one frame at (5, 0, 0) with a quad of two triangles.
void ExpectExporterModel(const std::string& path, const char* texture, int materials) {
    // The materials argument is the number in the file's list and not the number expected on the
    // frame, which is 1 in each case. It selects the colour check: 2 means the blue material with
    // red 0, 1 means the red one with red 1.
    Imported im(path);
    ASSERT_TRUE(im.ok) << im.error;
    ASSERT_NE(im.root.pChild, nullptr);
    EXPECT_EQ(im.root.pChild->pNext, nullptr) << "only 01_Root is a top-level frame";
    CD3DFile* f = im.root.Find("01_Root");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->pChild, nullptr) << "frames inside unknown objects are not part of the model";
    EXPECT_EQ(im.root.Find("NotInTheModel"), nullptr);
    EXPECT_EQ(im.root.Find("AlsoHidden"), nullptr);
    EXPECT_FLOAT_EQ(f->mLocal._41, 5.f);
    ASSERT_NE(f->pMesh, nullptr);
    EXPECT_EQ(f->pMesh->pMesh->GetNumFaces(), 2u);
    EXPECT_EQ(f->pMesh->pMesh->GetNumVertices(), 4u);
    ASSERT_EQ(f->MaterialCount(), 1) << "the one material the faces use";
    // The folder is dropped and the stem cut to eight characters, so maps\RedBrickWallTexture.bmp
    // is expected as RedBrick.bmp.
    EXPECT_STREQ(f->materials[0].layer[0].szTexture, texture);
    EXPECT_FLOAT_EQ(f->materials[0].layer[0].mtrl.Diffuse.r, materials == 2 ? 0.f : 1.f);
    std::vector<BYTE> img;
    // A round trip: the imported tree is written as a model image and must be accepted by the
    // reader of that format.
    ASSERT_TRUE(im.root.WriteImage(img, false));
    CObjFile m;
    EXPECT_TRUE(m.Create(nullptr, img.data(), img.size(), "t", true)) << GetX3ReadError();
}

} // namespace

TEST(XExporters, EachFormConvertsTheSameModel) {
    Scratch s;
    const std::string text = ExporterText(), bin = ExporterBinary();
    struct {
        const char* name;
        std::string bytes;
        const char* texture;
        int materials;
    } cases[] = {
        // The text file's faces use material 1, the blue one referenced with a GUID.
        {"text.x", text, "", 2},
        {"text_tzip.x", Mszip(text, "tzip"), "", 2},
        {"bin.x", bin, "RedBrick.bmp", 1},
        {"bin_bzip.x", Mszip(bin, "bzip"), "RedBrick.bmp", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectExporterModel(s.Write(c.name, c.bytes), c.texture, c.materials);
    }
    // The red material of the text file, through its reference, keeps its texture.
    std::string red = text;
    // Changes the face index from 1 to 0 with a text of the same nine characters, so the face now
    // uses Red_Paint. The search text must stay identical to the list in ExporterText, as a failed
    // find would make replace throw.
    red.replace(red.find("2; 1; 1;;"), 9, "2; 1; 0;;");
    ExpectExporterModel(s.Write("red.x", red), "RedBrick.bmp", 1);
}

TEST(XExporters, CompressedFilesOfManyBlocksAndDamagedOnes) {
    Scratch s;
    // A mesh of 5,000 vertices: about 100 KB of text, three blocks over one shared history.
    std::string mesh = "Frame F { Mesh big { 5000;\n";
    // The vertices form a grid of 50 columns and 100 rows. Entries are separated by a comma and
    // the last one ends with a second semicolon.
    for (int i = 0; i < 5000; ++i)
        mesh += std::to_string(i % 50) + ";" + std::to_string(i / 50) + ";0.125;" +
                (i + 1 < 5000 ? ",\n" : ";\n");
    mesh += "1600;\n";
    // Each triangle has three vertices of its own; the highest index is 3 * 1599 + 2 = 4799,
    // within the 5000 vertices.
    for (int f = 0; f < 1600; ++f)
        mesh += "3;" + std::to_string(3 * f) + "," + std::to_string(3 * f + 1) + "," +
                std::to_string(3 * f + 2) + (f + 1 < 1600 ? ";,\n" : ";;\n");
    mesh += "MeshMaterialList { 1; 1; 0;; Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; } } } }\n";
    std::string plain = Text(mesh);
    // Guards the purpose of the test: a smaller mesh would no longer exercise the history carried
    // from block to block.
    ASSERT_GT(plain.size(), 2u * 32768);
    std::string packed = Mszip(plain, "tzip");
    Imported im(s.Write("big.x", packed));
    ASSERT_TRUE(im.ok) << im.error;
    ASSERT_TRUE(im.root.Find("F") && im.root.Find("F")->pMesh);
    EXPECT_EQ(im.root.Find("F")->pMesh->pMesh->GetNumFaces(), 1600u);

    struct {
        const char* what;
        std::string bytes;
    } bad[] = {
        {"cut short", packed.substr(0, packed.size() - 100)},
        {"a block's signature",
         [&] {
             std::string b = packed;
             // Offset 24 is the 16-byte header, the 4-byte total and the two 2-byte block sizes.
             b[24] = 'X'; // "CK" of the first block
             return b;
         }()},
        {"a size beyond the data",
         [&] {
             std::string b = packed;
             uint32_t huge = 0x7fffffff;
             // Offset 16 holds the total plain size, which now claims about 2 GB while the blocks
             // stay as they were.
             std::memcpy(&b[16], &huge, 4);
             return b;
         }()},
        {"flipped deflate bytes",
         [&] {
             std::string b = packed;
             // The first deflate stream starts at offset 26, so these 40 bytes lie inside it and
             // the sizes and signature before it remain intact.
             for (size_t i = 40; i < 80; ++i)
                 b[i] ^= 0x55;
             return b;
         }()},
    };
    for (const auto& c : bad) {
        Imported b(s.Write("bad.x", c.bytes));
        EXPECT_FALSE(b.ok) << c.what;
        EXPECT_NE(b.error.find("cannot be read"), std::string::npos) << c.what << ": " << b.error;
    }
}

TEST(XExporters, AMeshOutsideAnyFrameConvertsInAFrameOfItsOwn) {
    Scratch s;
    // The mesh has a name but no frame around it; the lookup below shows that the frame made for
    // it takes over that name.
    std::string x = s.Write("lonely.x", Text(std::string("Mesh Lonely { ") + kQuad +
                                             " MeshMaterialList { 1; 1; 0;; Material { "
                                             "1;1;1;1;; 0; 0;0;0;; 0;0;0;; } } }\n"));
    Imported im(x);
    ASSERT_TRUE(im.ok) << im.error;
    CD3DFile* f = im.root.Find("Lonely");
    ASSERT_TRUE(f && f->pMesh);
    EXPECT_EQ(f->pMesh->pMesh->GetNumFaces(), 2u);
    std::vector<uint8_t> image;
    std::string err;
    // The converter is given the host path itself, whereas Imported first turns it into a game
    // path.
    ASSERT_TRUE(ConvertModelSource(x, false, {}, image, &err)) << err;
    CObjFile m;
    ASSERT_TRUE(m.Create(nullptr, image.data(), image.size(), "t", true));
    // Bytes 46 and 47 of the image are read as a 16-bit count, low byte first.
    EXPECT_EQ(image[46] | image[47] << 8, 1) << "one top-level frame, holding the mesh";
}

TEST(XExporters, RefusalsSayWhy) {
    Scratch s;
    const std::string noMaterial = std::string("Frame F { Mesh m { ") + kQuad + " } }";
    struct {
        const char* name;
        std::string text;
        const char* reason;
    } cases[] = {
        {"nomat.x", Text(noMaterial), "mesh 'm' has no materials"},
        {"empty.x", Text(std::string(kTemplates) + "Header { 1; 0; 1; }\n"),
         "holds no Frame and no Mesh"},
        {"syntax.x", Text("Frame F {\n Mesh m {\n 3; 0;0;0;, ) \n} }"), "line 4"},
        {"template.x", Text("template Broken { <1234> DWORD n;\n"), "template declaration"},
        {"badref.x",
         Text(std::string("Frame F { Mesh m { ") + kQuad +
              " MeshMaterialList { 1; 1; 0;; { Missing } } } }"),
         "not declared before"},
        {"form.x", "xof 0302zzz 0032\nFrame F { }", "is not one of txt, bin, tzip, bzip"},
    };
    // Each refusal is checked on both ways in, the direct import and ConvertModelSource, so the
    // reason must survive the passage through the converter.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = s.Write(c.name, c.text);
        Imported im(path);
        EXPECT_FALSE(im.ok);
        EXPECT_NE(im.error.find(c.reason), std::string::npos) << im.error;
        std::vector<uint8_t> image;
        std::string err;
        EXPECT_FALSE(ConvertModelSource(path, false, {}, image, &err));
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    }
    // kt4tool model says it on the terminal and ends non-zero.
    std::string cmd = "'" + std::string(KT4_BIN_DIR) + "/kt4tool' model '" +
                      (s.dir / "nomat.x").string() + "' '" + (s.dir / "out.x3").string() + "' 2>'" +
                      (s.dir / "err.txt").string() + "'";
    // system returns a wait status, not the exit code. A tool killed by a signal fails the check,
    // because WIFEXITED is then false.
    int rc = system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) != 0);
    std::ifstream in(s.dir / "err.txt");
    std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(line.find("mesh 'm' has no materials"), std::string::npos) << line;
    // A refused conversion must not leave an output file behind.
    EXPECT_FALSE(fs::exists(s.dir / "out.x3"));
}
