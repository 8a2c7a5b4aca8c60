// The texture cache: name lookups and reference counts, least-recently-used replacement, the
// full table, raw 16-bit pictures with their bounds, binds and frees.
#include "render/device_fixture.h"

namespace {

// Number of the archive that the fixtures write and the loads read from.
constexpr int ARC = 7;

// Opens a device and writes one archive of raw 16-bit pictures. The pixels of a picture count up
// from its seed, so a pixel's value tells where it came from. The order of the members matters:
// the loads by file id use their position, from 0 for A to 6 for SHORT.
struct TextureCache : DeviceFixture {
    void SetUp() override {
        DeviceFixture::SetUp();
        ASSERT_TRUE(OpenDevice(0));
        WriteArchives(
            {{ARC,
              {PlainMember("A._LB", Picture16(16, 8, 1)), PlainMember("B._LB", Picture16(16, 8, 2)),
               PlainMember("C._LB", Picture16(16, 8, 3)), PlainMember("D._LB", Picture16(16, 8, 4)),
               PlainMember("WIDE._LB", Picture16(300, 200)),
               PlainMember("SCREEN._LB", Picture16(640, 480)),
               PlainMember("SHORT._LB", Picture16(16, 7))}}});
    }
    // Loads a picture and leaves the caller holding one reference. The output starts as a non-null
    // dummy, so a failed load that forgot to clear it would show up.
    IDirect3DTexture8* Load(const char* name, HRESULT* hr = nullptr, int w = 16, int h = 8) {
        IDirect3DTexture8* t = reinterpret_cast<IDirect3DTexture8*>(1);
        HRESULT r = LoadTextureLB_G32(0, name, &t, ARC, D3DFMT_A4R4G4B4, w, h);
        if (hr) *hr = r;
        return t;
    }
    const STextureEntry& Entry(IDirect3DTexture8* t) {
        int i = g_TextureMngr.FindEntry(t);
        // This check does not stop the test, so the next line falls back to entry 0 rather than
        // index with -1.
        EXPECT_GE(i, 0);
        return g_TextureMngr.m_Entry[i < 0 ? 0 : i];
    }
    // Pins entries until only `free` are left.
    void FillPinned(int free) {
        // Counts the empty entries again on each round and creates textures until few enough are
        // left. Created textures are pinned and cannot be replaced, so dropping the pointer here
        // does not free the entry. The fatal check also ends the loop if a creation fails.
        while (true) {
            int empty = 0;
            for (const STextureEntry& e : g_TextureMngr.m_Entry)
                empty += e.pTexture == nullptr;
            if (empty <= free) return;
            IDirect3DTexture8* t = nullptr;
            ASSERT_EQ(CreateTexture(1, 1, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, &t), D3D_OK);
        }
    }
};

TEST_F(TextureCache, NameLookupIgnoresCaseAndCountsHolders) {
    IDirect3DTexture8* a = Load("A._LB");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Entry(a).nRefCount, 1);
    // A new entry starts at the bottom of the replacement order; a second lookup of the same name
    // moves it to the top.
    EXPECT_EQ(Entry(a).nPriority, 0) << "fresh entries are the oldest";
    EXPECT_STREQ(Entry(a).szName, "A._LB");
    HRESULT hr;
    EXPECT_EQ(Load("a._lb", &hr), a);
    EXPECT_EQ(hr, D3D_OK);
    EXPECT_EQ(Entry(a).nRefCount, 2);
    EXPECT_EQ(Entry(a).nPriority, MAX_TEXTURE_CACHE);
    EXPECT_EQ(g_TextureMngr.GetTextureCount(), 1);

    g_TextureMngr.ReleaseRef(&a);
    g_TextureMngr.ReleaseRef(&a);
    // Two loads are matched by three releases, so the last one tests that the count stops at 0.
    g_TextureMngr.ReleaseRef(&a);
    EXPECT_EQ(Entry(a).nRefCount, 0) << "not below 0";
    EXPECT_NE(a, nullptr) << "a released reference keeps the texture cached";
}

TEST_F(TextureCache, RawPicturesLandTopLeftInTheirTextureSize) {
    const struct {
        const char* name;
        int w, h;
        UINT tw, th;
    } cases[] = {{"A._LB", 16, 8, 16, 8},
                 {"WIDE._LB", 300, 200, 512, 512},
                 {"SCREEN._LB", 640, 480, 1024, 1024}};
    // The cases show that the texture may be larger than the picture: 300 x 200 lands in 512 x
    // 512, while 16 x 8 keeps its size.
    for (const auto& c : cases) {
        IDirect3DTexture8* t = Load(c.name, nullptr, c.w, c.h);
        ASSERT_NE(t, nullptr) << c.name;
        D3DSURFACE_DESC d;
        t->GetLevelDesc(0, &d);
        EXPECT_EQ(d.Width, c.tw) << c.name;
        EXPECT_EQ(d.Height, c.th) << c.name;
        std::vector<uint16_t> px = ReadTexture16(t);
        // Among these pictures only A was written with a seed other than 0.
        uint16_t seed = c.name[0] == 'A' ? 1 : 0;
        EXPECT_EQ(px[0], seed);
        // The row step is the texture width and the expected value uses the picture width. For
        // WIDE the pixel at 199 * 512 + 299 holds 59999. SCREEN has more pixels than 16 bits can
        // count, so the expected value wraps to 45055.
        EXPECT_EQ(px[(size_t)(c.h - 1) * c.tw + c.w - 1], (uint16_t)(c.w * c.h - 1 + seed));
        // The second picture row must start at the second texture row: for WIDE, px[512] holds
        // 300.
        EXPECT_EQ(px[c.tw + 0], (uint16_t)(c.w + seed)) << "rows keep the picture's pitch";
    }
}

TEST_F(TextureCache, FailedLoadsReturnAnErrorAndANullTexture) {
    HRESULT hr;
    // 16 x 7 gives 112 pixels where 128 are asked for, so the load must stop before it reads past
    // the data.
    EXPECT_EQ(Load("SHORT._LB", &hr), nullptr) << "16 x 7 pixels for a 16 x 8 picture";
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_EQ(Load("NONE._LB", &hr), nullptr);
    EXPECT_EQ(hr, E_FAIL);
    // A width of 0 is refused even though the member exists.
    EXPECT_EQ(Load("A._LB", &hr, 0, 8), nullptr);
    IDirect3DTexture8* wide = nullptr;
    // 32-bit pixels would need twice the bytes that the member has.
    EXPECT_EQ(LoadTextureLB_G32(0, "A._LB", &wide, ARC, D3DFMT_A8R8G8B8, 16, 8), E_FAIL)
        << "the picture is 16-bit";
    // A failed load must not leave a used entry behind.
    EXPECT_EQ(g_TextureMngr.GetTextureCount(), 0);

    IDirect3DTexture8* t = nullptr;
    EXPECT_EQ(g_TextureMngr.LoadTextureArchive(1, "NONE._DS", &t, ARC, 0), E_FAIL);
    EXPECT_EQ(t, nullptr);
}

TEST_F(TextureCache, ReplacementFollowsLastUse) {
    // Leaves exactly enough room for A, B and C, so the next new name has to replace one of them.
    FillPinned(3);
    IDirect3DTexture8* a = Load("A._LB");
    IDirect3DTexture8* b = Load("B._LB");
    IDirect3DTexture8* c = Load("C._LB");
    ASSERT_TRUE(a && b && c);
    // An entry can be replaced only when nobody holds it, so the references are given back first.
    for (IDirect3DTexture8* t : {a, b, c})
        g_TextureMngr.ReleaseRef(&t);
    // Used again in the order C, A, B: C is the oldest, then A, then B.
    for (IDirect3DTexture8* t : {c, a, b}) {
        // A hit sets the entry to the top priority and moves those above its old place down by
        // one. After C, A, B the last one has the maximum, A one less and C two less.
        ASSERT_EQ(Load(Entry(t).szName), t);
        g_TextureMngr.ReleaseRef(&t);
    }
    EXPECT_EQ(Entry(c).nPriority, MAX_TEXTURE_CACHE - 2);
    EXPECT_EQ(Entry(a).nPriority, MAX_TEXTURE_CACHE - 1);
    EXPECT_EQ(Entry(b).nPriority, MAX_TEXTURE_CACHE);
    // No entry is empty, so D takes the place of the unheld entry with the lowest priority, which
    // is C.
    IDirect3DTexture8* d = Load("D._LB");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(g_TextureMngr.FindEntry(c), g_TextureMngr.FindEntry(d)) << "C's entry reused";
    EXPECT_EQ(Entry(d).nRefCount, 1);
    EXPECT_EQ(Entry(a).nPriority, MAX_TEXTURE_CACHE - 2) << "entries above C moved down";
    // D must be released, or it would count as held and could not be the next one replaced.
    g_TextureMngr.ReleaseRef(&d);
    // D is fresh (priority 0): the next new name replaces it before A and B.
    IDirect3DTexture8* c2 = Load("C._LB");
    ASSERT_NE(c2, nullptr);
    EXPECT_STREQ(g_TextureMngr.m_Entry[g_TextureMngr.FindEntry(c2)].szName, "C._LB");
    EXPECT_NE(g_TextureMngr.FindEntry(a), -1);
    EXPECT_NE(g_TextureMngr.FindEntry(b), -1);
    // A replacement reuses an entry, so the table stays exactly full.
    EXPECT_EQ(g_TextureMngr.GetTextureCount(), MAX_TEXTURE_CACHE);
}

TEST_F(TextureCache, FullTableIsReported) {
    // One entry is left, and A takes it and keeps its reference, so nothing remains that could be
    // replaced.
    FillPinned(1);
    IDirect3DTexture8* a = Load("A._LB");
    ASSERT_NE(a, nullptr);
    HRESULT hr;
    EXPECT_EQ(Load("B._LB", &hr), nullptr) << "every entry pinned or held";
    EXPECT_EQ(hr, E_FAIL);
    // The dummy value shows that a failed creation also sets the output to null.
    IDirect3DTexture8* t = reinterpret_cast<IDirect3DTexture8*>(1);
    EXPECT_EQ(CreateTexture(1, 1, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, &t), E_FAIL);
    EXPECT_EQ(t, nullptr);
    // A hit needs no empty entry, so a full table does not get in its way.
    EXPECT_EQ(Load("A._LB"), a) << "a held texture is still found";
}

TEST_F(TextureCache, FreeAndBind) {
    IDirect3DTexture8* t = nullptr;
    ASSERT_EQ(CreateTexture(8, 8, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, &t), D3D_OK);
    // Created textures are pinned, which keeps them out of replacement, and they share one fixed
    // name because they have no file.
    EXPECT_EQ(Entry(t).nFlags, TEXTURE_FLAG_PINNED);
    EXPECT_STREQ(Entry(t).szName, TEXTURE_CREATE_NAME);

    ResetTextureBindCount();
    // Stage 8 is out of range, so the call is ignored and not counted as a bind.
    g_TextureMngr.SetTexture(8, t);
    EXPECT_EQ(g_nTextureBindCount, 0u);
    g_TextureMngr.SetTexture(0, t);
    // The same texture is already on stage 0, so this second bind is filtered and the count stays
    // at 1.
    g_TextureMngr.SetTexture(0, t);
    EXPECT_EQ(g_nTextureBindCount, 1u);
    IDirect3DBaseTexture8* bound = nullptr;
    g_pD3DDevice->GetTexture(0, &bound);
    EXPECT_EQ(bound, t);
    // GetTexture on the device adds a reference, which has to be given back here.
    if (bound) bound->Release();

    IDirect3DTexture8* foreign = nullptr;
    // Created directly on the device, so the cache has no entry for it.
    ASSERT_EQ(g_pD3DDevice->CreateTexture(4, 4, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, &foreign),
              D3D_OK);
    IDirect3DTexture8* keep = foreign;
    FreeTexture(&foreign);
    EXPECT_EQ(foreign, keep) << "a texture the cache does not hold is left alone";
    // FreeTexture did not touch it, so the test has to release its own reference.
    foreign->Release();

    FreeTexture(&t);
    EXPECT_EQ(t, nullptr);
    // The cache must also forget the binding, or it would keep a pointer to a freed texture and
    // could filter a later bind.
    EXPECT_EQ(g_TextureMngr.m_pStageTexture[0], nullptr) << "a freed texture is unbound";
    EXPECT_EQ(g_TextureMngr.GetTextureCount(), 0);
}

TEST_F(TextureCache, ReleaseAllFreesPinnedTexturesToo) {
    IDirect3DTexture8* t = nullptr;
    ASSERT_EQ(CreateTexture(8, 8, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, &t), D3D_OK);
    // A is still held when everything is released, so neither a reference nor a pin protects an
    // entry from ReleaseAll.
    ASSERT_NE(Load("A._LB"), nullptr);
    g_TextureMngr.ReleaseAll();
    g_TextureMngr.ClearEntries();
    EXPECT_EQ(g_TextureMngr.GetTextureCount(), 0);
    for (int i = 0; i < MAX_TEXTURE_CACHE; ++i) {
        EXPECT_EQ(g_TextureMngr.m_Entry[i].pTexture, nullptr);
        // An emptied entry must still know its own position in the table.
        EXPECT_EQ(g_TextureMngr.m_Entry[i].nIndex, i);
    }
}

TEST_F(TextureCache, PictureByFileIdIntoAGivenOrNewTexture) {
    // Without a place for the result the call fails, although the file id is valid.
    EXPECT_FALSE(LoadTextureLB_G32ById(nullptr, MakeFileId(ARC, 0), 16, 8));
    IDirect3DTexture8* t = nullptr;
    // The pointer is null, so a new texture is made; in the second call it is set, and the same
    // texture is filled again.
    ASSERT_TRUE(LoadTextureLB_G32ById(&t, MakeFileId(ARC, 1), 16, 8));
    ASSERT_NE(t, nullptr);
    D3DSURFACE_DESC d;
    t->GetLevelDesc(0, &d);
    EXPECT_EQ(d.Format, D3DFMT_A4R4G4B4);
    // Pixel 5 of B is 5 + 2 = 7; after the reload with C it is 5 + 3 = 8.
    EXPECT_EQ(ReadTexture16(t)[5], 7) << "picture B starts at 2";
    IDirect3DTexture8* same = t;
    ASSERT_TRUE(LoadTextureLB_G32ById(&t, MakeFileId(ARC, 2), 16, 8));
    EXPECT_EQ(t, same);
    EXPECT_EQ(ReadTexture16(t)[5], 8);
    // Member 6 has 16 x 7 pixels, too few for the size asked for.
    EXPECT_FALSE(LoadTextureLB_G32ById(&t, MakeFileId(ARC, 6), 16, 8)) << "short picture";
}

TEST_F(TextureCache, VertexBufferCounters) {
    IDirect3DVertexBuffer8* vb = nullptr;
    ASSERT_EQ(CreateVertecBuffer(112, D3DUSAGE_WRITEONLY, 0x1C2, D3DPOOL_MANAGED, &vb), D3D_OK);
    EXPECT_EQ(GetVertexBufferAliveCount(), 1);
    // One buffer adds 112, so this counter sums sizes in bytes. Unlike the alive count, it does
    // not go down on release.
    EXPECT_EQ(GetVertexBufferCreatedCount(), 112);
    ReleaseVertexBuffer(&vb);
    EXPECT_EQ(vb, nullptr);
    EXPECT_EQ(GetVertexBufferAliveCount(), 0);
    EXPECT_EQ(GetVertexBufferCreatedCount(), 112);
}

} // namespace

#include "tools/chip_writer.h"
#include <fstream>

namespace {

// A 2 x 2 picture: opaque red, then three opaque grey pixels.
RgbaImage RedCorner() {
    RgbaImage img;
    img.width = img.height = 2;
    img.rgba = {255, 0, 0, 255, 128, 128, 128, 255, 128, 128, 128, 255, 128, 128, 128, 255};
    return img;
}

// The same picture as a 24-bit bottom-up BMP.
void WriteBmp(const std::string& path) {
    // Fields that are not set below stay 0, including the one for compression, where 0 means plain
    // pixels.
    uint8_t header[54] = {'B', 'M'};
    auto put32 = [&](int at, uint32_t v) {
        // BMP numbers are little-endian, so the lowest byte goes first whatever the machine's own
        // order is.
        for (int k = 0; k < 4; ++k)
            header[at + k] = (uint8_t)(v >> (8 * k));
    };
    // 54 header bytes plus 16 pixel bytes.
    put32(2, 70);  // file size
    put32(10, 54); // pixel offset
    put32(14, 40); // info header
    put32(18, 2);  // width
    put32(22, 2);  // height
    // One plane and 24 bits per pixel. Both are 16-bit fields whose high byte stays 0.
    header[26] = 1;
    header[28] = 24;
    // Two pixels take 6 bytes, padded to 8 per row, so two rows make 16.
    put32(34, 16);
    // Rows bottom-up, BGR, padded to 4 bytes: bottom row grey grey, top row red grey.
    const uint8_t pixels[16] = {128, 128, 128, 128, 128, 128, 0, 0, 0, 0, 255, 128, 128, 128, 0, 0};
    std::ofstream out(path, std::ios::binary);
    out.write((const char*)header, sizeof header);
    out.write((const char*)pixels, sizeof pixels);
}

// Turns slashes into backslashes, so the loader gets paths in the form whose folder part it strips
// from the key. The string comes in by value, so the caller's copy is unchanged.
std::string GamePath(std::string p) {
    for (char& c : p)
        if (c == '/') c = '\\';
    return p;
}

// Writes the same small picture as PNG and BMP files, with names that differ in folder and letter
// case, and once more as an archive member.
struct TextureFiles : DeviceFixture {
    void SetUp() override {
        DeviceFixture::SetUp();
        ASSERT_TRUE(OpenDevice(0));
        RgbaImage img = RedCorner();
        WriteArchives({{ARC, {}}});
        std::filesystem::create_directories(root + "/a");
        std::filesystem::create_directories(root + "/b");
        ASSERT_TRUE(WritePngRgba(root + "/a/Tex.png", img));
        ASSERT_TRUE(WritePngRgba(root + "/b/TEX.PNG", img));
        ASSERT_TRUE(WritePngRgba(root + "/member.png", img));
        WriteBmp(root + "/a/pic.bmp");
        WriteBmp(root + "/a/pic2.BMP");
        // The PNG writer works on files, so the member's bytes are made by writing a file and
        // reading it back.
        std::ifstream in(root + "/member.png", std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        // Writes the archive again, this time with the PNG as its one member.
        WriteArchives({{ARC, {PlainMember("PIC._DS", bytes)}}});
    }
    D3DFORMAT FormatOf(IDirect3DTexture8* t) {
        D3DSURFACE_DESC d{};
        t->GetLevelDesc(0, &d);
        return d.Format;
    }
};

TEST_F(TextureFiles, FileKeysIgnoreFolderAndCase) {
    IDirect3DTexture8* a = nullptr;
    IDirect3DTexture8* b = nullptr;
    ASSERT_EQ(
        g_TextureMngr.LoadTextureFile(1, GamePath(root + "/a/Tex.png").c_str(), &a, D3DFMT_UNKNOWN),
        D3D_OK);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(FormatOf(a), D3DFMT_A4R4G4B4);
    // The top four bits are alpha. Red was stored as opaque, so 0 here shows that the loader made
    // it transparent.
    EXPECT_EQ(ReadTexture16(a)[0] >> 12, 0) << "opaque red is the colour key";
    // Grey 128 becomes 8 in four bits and full alpha becomes F.
    EXPECT_EQ(ReadTexture16(a)[1], 0xF888);
    ASSERT_EQ(
        g_TextureMngr.LoadTextureFile(1, GamePath(root + "/b/tex.png").c_str(), &b, D3DFMT_UNKNOWN),
        D3D_OK);
    // The second path names another folder and other letter case, but its key matches, so the
    // cached texture comes back with a second reference.
    EXPECT_EQ(a, b);
    EXPECT_EQ(g_TextureMngr.m_Entry[g_TextureMngr.FindEntry(a)].nRefCount, 2);
    // The entry keeps the spelling of the first load, without the folder.
    EXPECT_STREQ(g_TextureMngr.m_Entry[g_TextureMngr.FindEntry(a)].szName, "Tex.png");

    IDirect3DTexture8* bmp = nullptr;
    IDirect3DTexture8* upper = nullptr;
    ASSERT_EQ(g_TextureMngr.LoadTextureFile(1, GamePath(root + "/a/pic.bmp").c_str(), &bmp,
                                            D3DFMT_UNKNOWN),
              D3D_OK);
    EXPECT_EQ(FormatOf(bmp), D3DFMT_A1R5G5B5);
    ASSERT_EQ(g_TextureMngr.LoadTextureFile(1, GamePath(root + "/a/pic2.BMP").c_str(), &upper,
                                            D3DFMT_UNKNOWN),
              D3D_OK);
    EXPECT_EQ(FormatOf(upper), D3DFMT_A4R4G4B4) << "only \".bmp\" in small letters";

    IDirect3DTexture8* none = reinterpret_cast<IDirect3DTexture8*>(1);
    EXPECT_EQ(g_TextureMngr.LoadTextureFile(1, GamePath(root + "/a/none.png").c_str(), &none,
                                            D3DFMT_UNKNOWN),
              E_FAIL);
    EXPECT_EQ(none, nullptr);
    // Set to the dummy again, because the call above has already cleared it.
    none = reinterpret_cast<IDirect3DTexture8*>(1);
    EXPECT_TRUE(FAILED(g_TextureMngr.LoadTextureFileEx(
        GamePath(root + "/a/none.png").c_str(), D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN,
        D3DPOOL_MANAGED, 1, 1, 0, &none)));
    EXPECT_EQ(none, nullptr);
    // Tex.png, pic.bmp and pic2.BMP; the failed loads added nothing.
    EXPECT_EQ(g_TextureMngr.GetTextureCount(), 3);
}

TEST_F(TextureFiles, ArchiveMembersByName) {
    IDirect3DTexture8* t = nullptr;
    ASSERT_EQ(g_TextureMngr.LoadTextureArchive(1, "PIC._DS", &t, ARC, 0), D3D_OK);
    ASSERT_NE(t, nullptr);
    IDirect3DTexture8* again = nullptr;
    // This fixture writes no archive ARC + 1, so the call can succeed only through the name
    // already in the cache.
    EXPECT_EQ(g_TextureMngr.LoadTextureArchive(1, "pic._ds", &again, ARC + 1, 0), D3D_OK);
    EXPECT_EQ(again, t) << "the archive number is not part of the key";
}

} // namespace
