// The model side files: ".col" vertex colours and ".sfc"/".mat" materials, applied to an
// imported tree. The first byte picks the reader; the rest is the file.
// fuzz-max-len: 8192
#include "platform/files.h"
#include "render/x_import.h"
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {
// A square of two triangles, one for each material. Only the first material names a texture, so
// the readers meet both cases.
const char kModel[] =
    "xof 0302txt 0032\n"
    "Frame A { Mesh m { 4; 0;0;0;, 0;0;1;, 1;0;1;, 1;0;0;; 2; 3;0,1,2;, 3;0,2,3;; "
    "MeshMaterialList { 2; 2; 0, 1;; "
    "Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; TextureFilename { \"a.bmp\"; } } "
    "Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; } } } }\n";

// Built once and kept for the process, so changes made by one input remain for the next. The
// process id in the file name keeps parallel runs apart.
CD3DFile* Tree() {
    static CD3DFile* root = [] {
        std::string path = "/tmp/kt4_fuzz_side_" + std::to_string(getpid()) + ".x";
        FILE* f = fopen(path.c_str(), "wb");
        if (!f) abort();
        // The - 1 leaves the string's terminating zero out of the file.
        fwrite(kModel, 1, sizeof kModel - 1, f);
        fclose(f);
        std::string game;
        CD3DFile* r = new CD3DFile("CD3DFile_Root");
        if (!HostPathToGamePath(path.c_str(), game) || r->Create(nullptr, game.c_str()) != S_OK)
            abort();
        unlink(path.c_str());
        return r;
    }();
    return root;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    CD3DFile* root = Tree();
    const uint8_t* file = data + 1;
    size_t n = size - 1;
    switch (data[0] % 3) {
    case 0:
        ApplyVertexColors(root, file, n);
        break;
    case 1:
        ApplyMaterialFile(root, file, n, true);
        break;
    default:
        ApplyMaterialFile(root, file, n, false);
        break;
    }
    // A name taken from the input must still end inside its array, or later string reads would run
    // on.
    for (CObjMaterial& m : root->pChild->materials)
        if (!memchr(m.layer[0].szTexture, 0, sizeof m.layer[0].szTexture)) abort();
    // WriteImage may refuse the altered tree, but an image it does write must be accepted by the
    // reader.
    std::vector<BYTE> image;
    if (root->WriteImage(image, false)) {
        CObjFile back;
        if (!back.Create(nullptr, image.data(), image.size(), "fuzz", true)) abort();
    }
    return 0;
}
