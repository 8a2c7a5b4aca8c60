// The developer display's quads: 256 and 512 pixels square at the display's top left over the
// debug texture's matching texels; the second clears the debug texture, and a texture that
// cannot be locked is logged.
#include "render/device_fixture.h"

#include "core/debug_log.h"
#include "core/field_services.h"
#include "core/globals.h"
#include "render/debug_window.h"
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Each test runs against a real device with its objects made, and with the log written to a
// temporary folder of its own. The working directory is changed before the log is opened, because
// Log() looks for the file in logDir.
struct DebugWindows : DeviceFixture {
    std::filesystem::path oldDir, logDir;
    void SetUp() override {
        DeviceFixture::SetUp();
        ASSERT_TRUE(OpenDevice());
        ASSERT_TRUE(CreateDeviceObjects());
        // The clearing function is the one hook filled in; the other three stay null during the
        // tests.
        SetDebugHooks({nullptr, nullptr, ClearDebugTextureImage, nullptr});
        oldDir = std::filesystem::current_path();
        // mkdtemp writes the generated name over the X characters, so the template has to be a
        // writable array and not a pointer to a literal.
        char tmpl[] = "/tmp/kt4dbgwin.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        logDir = tmpl;
        std::filesystem::current_path(logDir);
        g_bLogOn = 1;
        ASSERT_TRUE(OpenDebugLog());
    }
    void TearDown() override {
        // The log is closed and the old directory restored before the folder is removed. The
        // quads' vertex buffers are released while the device still exists, ahead of the base
        // TearDown.
        CloseDebugLog();
        g_bLogOn = 0;
        std::filesystem::current_path(oldDir);
        std::filesystem::remove_all(logDir);
        SetDebugHooks({});
        ReleaseDebugVertexBuffers();
        DeviceFixture::TearDown();
    }
    // Reads the log while it may still be open, so a message is found once it has reached the
    // file. A missing file gives an empty string.
    std::string Log() const {
        std::ifstream f(logDir / "KT42TXT.LOG");
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    // Returns an empty vector for a null buffer or a failed lock, so the caller's size check
    // reports the problem before any vertex is read.
    static std::vector<SGameWindowVertex> Vertices(IDirect3DVertexBuffer8* vb) {
        std::vector<SGameWindowVertex> v(4);
        BYTE* p = nullptr;
        if (!vb || FAILED(vb->Lock(0, 0, &p, D3DLOCK_READONLY)) || !p) return {};
        std::memcpy(v.data(), p, 4 * sizeof v[0]);
        vb->Unlock();
        return v;
    }
    // The debug texture's texels that are not 0.
    static int Lit(IDirect3DTexture8* t) {
        // A failed lock gives -1, which can't be mistaken for a cleared texture's 0. Rows are
        // stepped by Pitch, in bytes, since a row may be longer than its texels.
        D3DLOCKED_RECT lr;
        if (FAILED(t->LockRect(0, &lr, nullptr, D3DLOCK_READONLY))) return -1;
        int n = 0;
        for (int y = 0; y < DEBUG_TEXTURE_SIDE; ++y) {
            const WORD* row = reinterpret_cast<const WORD*>(static_cast<BYTE*>(lr.pBits) +
                                                            size_t(y) * size_t(lr.Pitch));
            for (int x = 0; x < DEBUG_TEXTURE_SIDE; ++x)
                n += row[x] != 0;
        }
        t->UnlockRect(0);
        return n;
    }
};

TEST_F(DebugWindows, QuadsCoverTheirSquareAndTheSecondClearsTheTexture) {
    IDirect3DTexture8* tex = g_pWorkTexture[WORK_TEXTURE_DEBUG_TEXT];
    ASSERT_NE(tex, nullptr);
    D3DLOCKED_RECT lr;
    ASSERT_TRUE(SUCCEEDED(tex->LockRect(0, &lr, nullptr, 0)));
    // Every 16-bit texel becomes 0x5A5A, so the count starts at the full square and any cleared
    // texel lowers it.
    for (int y = 0; y < DEBUG_TEXTURE_SIDE; ++y)
        std::memset(static_cast<BYTE*>(lr.pBits) + size_t(y) * size_t(lr.Pitch), 0x5A,
                    size_t(lr.Pitch));
    tex->UnlockRect(0);
    std::strcpy(g_DebugText[1], "left over");

    // Buffers that were alive before the quads are part of this count, so the later checks compare
    // differences.
    const int before = GetVertexBufferAliveCount();
    ASSERT_TRUE(CreateDebugWindow256());
    EXPECT_EQ(Lit(tex), DEBUG_TEXTURE_SIDE * DEBUG_TEXTURE_SIDE) << "the 256 quad clears nothing";
    ASSERT_TRUE(CreateDebugWindow512());
    EXPECT_EQ(GetVertexBufferAliveCount(), before + 2);
    EXPECT_EQ(Lit(tex), 0) << "all 512 rows cleared";
    EXPECT_EQ(g_DebugText[1][0], 0) << "and the text screens";

    // The far edge is the side less half a pixel, 256 - 0.5 = 255.5, and uv is the side over the
    // texture's 512, 256 / 512 = 0.5. The half-pixel shift puts texel centres on pixel centres in
    // Direct3D 8.
    struct Case {
        int n;
        float far, uv;
    } cases[] = {{0, 255.5f, 0.5f}, {1, 511.5f, 1.0f}};
    for (const Case& c : cases) {
        const std::vector<SGameWindowVertex> v = Vertices(g_pDebugWindowVB[c.n]);
        ASSERT_EQ(v.size(), 4u) << c.n;
        const float want[4][4] = {{-0.5f, -0.5f, 0, 0},
                                  {c.far, -0.5f, c.uv, 0},
                                  {-0.5f, c.far, 0, c.uv},
                                  {c.far, c.far, c.uv, c.uv}};
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(v[i].x, want[i][0]) << c.n << " " << i;
            EXPECT_FLOAT_EQ(v[i].y, want[i][1]) << c.n << " " << i;
            EXPECT_FLOAT_EQ(v[i].u, want[i][2]) << c.n << " " << i;
            EXPECT_FLOAT_EQ(v[i].v, want[i][3]) << c.n << " " << i;
            EXPECT_FLOAT_EQ(v[i].rhw, 1.0f);
            EXPECT_EQ(v[i].diffuse, 0xFFFFFFFFu);
        }
    }

    // Made again: the old buffers go first.
    ASSERT_TRUE(CreateDebugWindow256());
    // A count of before + 3 would mean that the first 256 buffer was replaced without being
    // released.
    EXPECT_EQ(GetVertexBufferAliveCount(), before + 2);
    ReleaseDebugVertexBuffers();
    EXPECT_EQ(g_pDebugWindowVB[0], nullptr);
    EXPECT_EQ(g_pDebugWindowVB[1], nullptr);
    EXPECT_EQ(GetVertexBufferAliveCount(), before);

    // A texture that cannot be locked (held by another lock) is logged; none at all is no error.
    ASSERT_TRUE(SUCCEEDED(tex->LockRect(0, &lr, nullptr, 0)));
    // The test's own lock is still held here, which makes the lock inside this call fail and write
    // the message.
    ClearDebugTexture();
    tex->UnlockRect(0);
    EXPECT_NE(Log().find("DebugTexture LockError : "), std::string::npos);
    // The local pointer keeps the texture while the slot is empty; without the restore at the end,
    // code working through the slot could no longer reach it.
    g_pWorkTexture[WORK_TEXTURE_DEBUG_TEXT] = nullptr;
    EXPECT_TRUE(ClearDebugTextureImage());
    g_pWorkTexture[WORK_TEXTURE_DEBUG_TEXT] = tex;
}

} // namespace
