/*
 * Converts text .x models to x3 images and fills the sample archives with models and checker
 * textures listed in a manifest. ConvertModelSource does the conversion for both the "model"
 * command and the sample step: it imports the source into a tree, applies material edits, writes
 * the image and reads it back as a check. Messages travel up through the error string, and only
 * the command and the step print them.
 */
#include "tools/model_writer.h"
#include "platform/files.h"
#include "render/x_import.h"
#include "tools/archiver.h"
#include "tools/packer.h"
#include "tools/tool_command.h"
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Returns false in every case, so a caller can set the message and leave in one statement. A null
// error drops the message.
bool Fail(std::string* error, const std::string& what) {
    if (error) *error = what;
    return false;
}

// The material side file in its current form: 0, n, n materials.
std::vector<BYTE> MaterialFile(CD3DFile& root, const std::vector<ModelMaterialEdit>& edits,
                               std::string* error, bool* ok) {
    std::vector<CObjMaterial> mats;
    // Visits a node, then its children, then its next sibling, and this sequence gives each
    // material its number. If a node has 2 materials, its child 1 and its sibling 3, they are
    // numbered 0-1, 2 and 3-5. It is a std::function because the lambda calls itself.
    std::function<void(CD3DFile*)> walk = [&](CD3DFile* f) {
        for (; f; f = f->pNext) {
            if (f->pMesh) mats.insert(mats.end(), f->materials.begin(), f->materials.end());
            walk(f->pChild);
        }
    };
    walk(&root);
    *ok = true;
    // The edits change the copies in mats; the tree itself stays as imported until
    // ApplyMaterialFile reads the finished bytes. Edits run in list order, so the later of two on
    // the same field wins.
    for (const ModelMaterialEdit& e : edits) {
        if (e.material < 0 || (size_t)e.material >= mats.size()) {
            *ok = Fail(error, "material " + std::to_string(e.material) + " is not in the model");
            return {};
        }
        CObjMaterial& m = mats[e.material];
        if (e.field == "kind")
            m.byKind = (BYTE)e.value;
        else if (e.field == "flags")
            m.layer[0].dwFlags = (uint32_t)e.value;
        else if (e.field == "alpha")
            m.layer[0].mtrl.Diffuse.a = (float)e.value;
        else if (e.field == "layerkind")
            m.layer[0].byKind = (BYTE)e.value;
        else {
            *ok = Fail(error, "unknown material field " + e.field);
            return {};
        }
    }
    // The vector starts zeroed, which supplies the leading 0; the count goes to offset 4 and the
    // materials to offset 8. They are copied as they lie in memory, so a change to the layout of
    // CObjMaterial changes these bytes too.
    std::vector<BYTE> out(8 + mats.size() * sizeof(CObjMaterial));
    uint32_t n = (uint32_t)mats.size();
    std::memcpy(&out[4], &n, 4);
    std::memcpy(&out[8], mats.data(), mats.size() * sizeof(CObjMaterial));
    return out;
}

} // namespace

bool ConvertModelSource(const std::string& xPath, bool divide,
                        const std::vector<ModelMaterialEdit>& edits, std::vector<uint8_t>& image,
                        std::string* error) {
    std::string game;
    std::error_code ec;
    // Made absolute first, so a path relative to the current directory can be given on the command
    // line.
    fs::path abs = fs::absolute(xPath, ec);
    if (!HostPathToGamePath(abs.string().c_str(), game))
        return Fail(error, xPath + ": the path has no game form");
    CD3DFile root("CD3DFile_Root");
    if (root.Create(nullptr, game.c_str()) != S_OK)
        return Fail(error, xPath + ": the .x file cannot be imported: " +
                               (*GetXImportError() ? GetXImportError() : "reason unknown"));
    // Without edits the side file is left out and the materials go into the image as imported.
    if (!edits.empty()) {
        bool ok;
        std::vector<BYTE> sfc = MaterialFile(root, edits, error, &ok);
        if (!ok) return false;
        if (!ApplyMaterialFile(&root, sfc.data(), sfc.size(), true))
            return Fail(error, xPath + ": the material edits do not fit");
    }
    std::vector<BYTE> img;
    if (!root.WriteImage(img, divide))
        return Fail(error, xPath + ": no x3 image can hold it: " + GetX3WriteError());
    // The image is loaded again before it is handed out. The caller's vector is assigned only
    // after this succeeds, so any failure leaves it as it was.
    CObjFile check;
    if (!check.Create(nullptr, img.data(), img.size(), game.c_str(), true))
        return Fail(error, xPath + ": the written image does not read back: " + GetX3ReadError());
    image.assign(img.begin(), img.end());
    return true;
}

// A row is 16 * 3 = 48 bytes, already a multiple of 4 as BMP requires, so there is no padding;
// another width could need some. The file is 54 + 48 * 16 = 822 bytes.
std::vector<uint8_t> MakeCheckerBmp(uint8_t r, uint8_t g, uint8_t b) {
    const int w = 16, h = 16, row = w * 3;
    std::vector<uint8_t> out(54 + row * h);
    // Copied bytewise because header fields such as the one at offset 2 are not aligned. The
    // host's byte order goes into the file, and BMP wants the low byte first.
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&out[at], &v, 4); };
    out[0] = 'B', out[1] = 'M';
    put32(2, (uint32_t)out.size());
    put32(10, 54);
    put32(14, 40);
    put32(18, w);
    put32(22, h);
    out[26] = 1;
    out[28] = 24;
    put32(34, (uint32_t)(row * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Cells are 4 x 4 pixels, dark where the cell numbers add up to an odd sum: pixel (5,
            // 2) is in cell (1, 0) and is dark.
            bool dark = ((x / 4) + (y / 4)) & 1;
            uint8_t* p = &out[54 + y * row + x * 3];
            // BMP stores blue first, then green and red.
            p[0] = dark ? b / 2 : b, p[1] = dark ? g / 2 : g, p[2] = dark ? r / 2 : r;
        }
    return out;
}

bool AddModelSampleMembers(const std::string& sampleDir, std::string* error) {
    const fs::path dir = fs::path(sampleDir) / "models";
    const std::string manifest = (dir / "models.txt").string();
    std::ifstream in(manifest);
    if (!in) return Fail(error, "cannot read " + manifest);
    struct Model {
        int archive, index;
        std::string name, source;
        bool divide;
    };
    // Models are only collected while the manifest is read and converted afterwards, so a material
    // line may stand before or after its model line. Textures need no edits and are added at once.
    std::vector<Model> models;
    // Keyed by the source name as written in the manifest: models that share a source share its
    // edits, and both lines must spell it alike.
    std::map<std::string, std::vector<ModelMaterialEdit>> edits;
    std::string line;
    for (int lineNo = 1; std::getline(in, line); ++lineNo) {
        // A comment may follow an entry on the same line. Lines left empty are skipped but still
        // counted, so messages give the true line number.
        if (size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream ls(line);
        std::string kind;
        if (!(ls >> kind)) continue;
        const std::string where = manifest + ":" + std::to_string(lineNo) + ": ";
        if (kind == "model") {
            Model m;
            std::string arc, opt;
            if (!(ls >> arc >> m.index >> m.name >> m.source))
                return Fail(error, where + "expected model ARC INDEX NAME SOURCE [divide]");
            // The archive number is hexadecimal with or without 0x, so "24" means 0x24; the index
            // after it is read as decimal.
            m.archive = (int)std::strtol(arc.c_str(), nullptr, 16);
            m.divide = (ls >> opt) && opt == "divide";
            models.push_back(m);
        } else if (kind == "material") {
            std::string source, field, value;
            ModelMaterialEdit e;
            if (!(ls >> source >> e.material >> field >> value))
                return Fail(error, where + "expected material SOURCE INDEX FIELD VALUE");
            e.field = field;
            e.value = std::strtod(value.c_str(), nullptr);
            // Hexadecimal values are read as whole numbers, which suits flag masks: "0x1F" gives
            // 31. A double holds any 32-bit value exactly.
            if (value.rfind("0x", 0) == 0)
                e.value = (double)std::strtoul(value.c_str(), nullptr, 16);
            edits[source].push_back(e);
        } else if (kind == "texture") {
            std::string arc, name;
            int index, r, g, b;
            if (!(ls >> arc >> index >> name >> r >> g >> b))
                return Fail(error, where + "expected texture ARC INDEX NAME R G B");
            ArchiveMember m;
            m.name = name;
            m.data = MakeCheckerBmp((uint8_t)r, (uint8_t)g, (uint8_t)b);
            m.store = MemberStore::Bytes;
            AddSampleArchiveMember((int)std::strtol(arc.c_str(), nullptr, 16), index, m);
        } else {
            return Fail(error, where + "unknown kind " + kind);
        }
    }
    for (const Model& m : models) {
        std::vector<uint8_t> image;
        std::string err;
        // A source without material lines gets an empty list from the map, and the conversion then
        // skips the edit stage.
        if (!ConvertModelSource((dir / m.source).string(), m.divide, edits[m.source], image, &err))
            return Fail(error, err);
        ArchiveMember member;
        member.name = m.name;
        member.data = std::move(image);
        member.store = MemberStore::Bytes;
        AddSampleArchiveMember(m.archive, m.index, member);
    }
    return true;
}

namespace {

int CmdModel(int argc, char** argv) {
    bool divide = false;
    std::vector<std::string> args;
    // Starts at 1 because argv[0] is the command's own name. The option may stand before, between
    // or after the two paths.
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--divide"))
            divide = true;
        else
            args.push_back(argv[i]);
    }
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: kt4tool model [--divide] IN.x OUT.x3\n");
        return 2;
    }
    std::vector<uint8_t> image;
    std::string err;
    if (!ConvertModelSource(args[0], divide, {}, image, &err)) {
        std::fprintf(stderr, "kt4tool model: %s\n", err.c_str());
        return 1;
    }
    if (!WriteHostFile(args[1].c_str(), image.data(), image.size())) {
        std::fprintf(stderr, "kt4tool model: cannot write %s\n", args[1].c_str());
        return 1;
    }
    return 0;
}

// A false result makes the sample run stop at this step.
bool SampleModels(const SampleContext& ctx) {
    std::string error;
    if (AddModelSampleMembers(ctx.sourceDir, &error)) return true;
    std::fprintf(stderr, "models: %s\n", error.c_str());
    return false;
}

} // namespace

KT4TOOL_COMMAND("model", "[--divide] <in.x> <out.x3>   import a .x source and write its x3 model",
                CmdModel);
KT4TOOL_SAMPLE_STEP("models", 80, SampleModels);
