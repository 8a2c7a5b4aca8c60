// The result windows read back: a plate's text surface against the same texts drawn at their
// places in a plain window (a wrong offset or a missing line shows), the face quad beside it
// (white, grey once finished), a plate without a face showing only its rule, and the sepith
// window's crystals (a gain of 23: two large and three small on its row, nothing for 0).
#include "ui/font_fixture.h"
#include "ui/window_fixture.h"

#include "battle/battle.h"
#include "battle/result_window.h"
#include "core/archive.h"
#include "core/data_tables.h"
#include "core/game_state.h"
#include "core/table_fixture.h"
#include "core/work_area.h"
#include "ui/font.h"
#include <string>
#include <vector>

namespace {

struct ResultWindows : WindowTest {
    void SetUp() override {
        WindowTest::SetUp();
        InitGameStateBlocks();
        std::string why;
        ASSERT_TRUE(SampleTables::Load({}, &why)) << why;
        ASSERT_TRUE(LoadSampleFonts());
    }
    void TearDown() override {
        SampleTables::Unload();
        ReleaseGameStateBlocks();
        WindowTest::TearDown();
    }
    // The text surface after a draw of the window's contents.
    static std::vector<WORD> Surface(CWindow& w) {
        w.m_wFlags |= CWND_DIRTY;
        w.CreateTextSurface();
        w.DrawContents();
        w.UnlockSurface();
        return w.m_pTextSurface ? w.m_pTextSurface->bits : std::vector<WORD>{};
    }
    struct Text {
        int font, x, y;
        std::string s;
        int colour, weight;
    };
    // The texts drawn into a plain window of the same size.
    static std::vector<WORD> Expected(const CWindow& like, const std::vector<Text>& texts) {
        CWindow w;
        w.SetFontSize(like.m_nFontSize);
        w.SetGeometry(static_cast<int>(like.m_fX), static_cast<int>(like.m_fY), like.m_nWidthChars,
                      like.m_nRows);
        w.m_wFlags |= CWND_DIRTY;
        w.CreateTextSurface();
        w.LockSurface();
        w.ClearSurface();
        for (const Text& t : texts) {
            w.m_nFontSize = t.font;
            w.DrawText(t.x, t.y, t.s.c_str(), t.colour, t.weight);
        }
        w.UnlockSurface();
        return w.m_pTextSurface ? w.m_pTextSurface->bits : std::vector<WORD>{};
    }
    static int Lit(const std::vector<WORD>& s) {
        int n = 0;
        for (WORD p : s)
            n += (p >> 12) != 0;
        return n;
    }
};

const char kRule[] = "◆━━━━━━━━━━━━━━━━━━━━━◆";

TEST_F(ResultWindows, APlateShowsLevelExperienceAndNextBesideItsFace) {
    static IDirect3DTexture8* face = reinterpret_cast<IDirect3DTexture8*>(0x1234);
    CBattleResultPlate p;
    p.Setup(1, 1, &face);
    p.m_dwBefore = 54000;
    p.m_dGained = p.m_dLeft = 300;
    p.m_dwShown = 54100;
    p.m_dLeft = 200;
    p.m_byLevel = 36;
    p.StartCount();
    EXPECT_EQ(static_cast<int>(p.m_fX), 360) << "open: at its left edge";
    EXPECT_EQ(static_cast<int>(p.m_fY), 32 + p.m_nHeight + 16);
    const std::vector<WORD> got = Surface(p);
    const std::vector<WORD> want =
        Expected(p, {{1, 108, 2, "Lv", 0, 700},
                     {2, 136, 0, "36", 0, 400},
                     {0, 96, 12, kRule, 0, 400},
                     {2, 108, 24, "Exp", 0, 400},
                     {2, 136, 22, " 54100", 0, 400},
                     {2, 192, 22, "+200", 0, 400},
                     {2, 108, 42, "Next", 0, 400},
                     {2, 136, 40,
                      std::to_string(GetLevelExp(37))
                          .insert(0, 6 - std::to_string(GetLevelExp(37)).size(), ' '),
                      0, 400}});
    ASSERT_EQ(got.size(), want.size());
    EXPECT_GT(Lit(got), 200);
    EXPECT_TRUE(got == want) << "the plate's texts at their places";
    // The face: 96 x 128, 2 right of and 40 above the plate's corner, the cell's texels.
    rec.m_Quads.clear();
    p.Draw();
    const SWindowQuad* q = nullptr;
    for (const SWindowQuad& r : rec.m_Quads)
        if (r.kind == WTEX_TEXTURE && r.texture == face) q = &r;
    ASSERT_NE(q, nullptr);
    EXPECT_NEAR(q->x0, p.m_fX + 2, 0.1);
    EXPECT_NEAR(q->y0, p.m_fY - 40, 0.1);
    EXPECT_NEAR(q->x1 - q->x0, 96.0f, 0.1);
    EXPECT_NEAR(q->y1 - q->y0, 128.0f, 0.1);
    EXPECT_FLOAT_EQ(q->u0, 0.0625f);
    EXPECT_FLOAT_EQ(q->u1, 0.4375f);
    EXPECT_FLOAT_EQ(q->v1, 0.5f);
    EXPECT_EQ(q->colour[0] & 0xFFFFFF, 0xFFFFFFu);
    p.Finish();
    rec.m_Quads.clear();
    p.Draw();
    for (const SWindowQuad& r : rec.m_Quads)
        if (r.kind == WTEX_TEXTURE && r.texture == face) {
            EXPECT_EQ(r.colour[0] & 0xFFFFFF, 0x888888u) << "finished: grey";
        }
    RemoveWindow(&p);
    // An empty slot's plate (it counts nothing) stands in its own row and shows only the rule.
    CBattleResultPlate empty;
    empty.Setup(-1, 2, nullptr);
    empty.StartCount();
    EXPECT_EQ(static_cast<int>(empty.m_fY), 32 + 2 * (empty.m_nHeight + 16));
    EXPECT_TRUE(Surface(empty) == Expected(empty, {{0, 96, 12, kRule, 0, 400}}));
    rec.m_Quads.clear();
    empty.Draw();
    for (const SWindowQuad& r : rec.m_Quads)
        EXPECT_NE(r.kind, WTEX_TEXTURE);
    RemoveWindow(&empty);
}

TEST_F(ResultWindows, TheSepithWindowPilesItsCrystalsByTensAndOnes) {
    static WORD gains[7] = {23, 0, 0, 10, 0, 0, 9};
    g_GameState.adwSepith[0] = 120;
    CBattleSepithWindow& w = g_BtSepithWindow;
    w.Setup(gains);
    ASSERT_GT(FramesUntil(w, CWND_OPEN), 0);
    EXPECT_FALSE(w.IsPiled());
    // A layer each 50 ms: 16 layers in 800 ms.
    for (int i = 0; i < 15; ++i)
        w.StepPiles(50.0f);
    EXPECT_FALSE(w.IsPiled());
    w.StepPiles(50.0f);
    EXPECT_TRUE(w.IsPiled());
    for (int i = 0; i < 10; ++i)
        w.StepPiles(50.0f); // the drops settle
    struct Row {
        int kind, large, small;
    } rows[] = {{0, 2, 3}, {1, 0, 0}, {3, 1, 0}, {6, 0, 9}};
    for (const Row& r : rows) {
        int large = 0, small = 0;
        float x = w.m_fX + 112.0f;
        for (int s = 0; s < SEPITH_LAYERS; ++s) {
            const CAnimSprite& sp = g_aSepithSprite[r.kind * SEPITH_LAYERS + s];
            if (!(sp.m_wState & ANIM_SHOWN)) continue;
            const int width = sp.m_Sprite.m_nRight - sp.m_Sprite.m_nLeft;
            EXPECT_EQ(sp.m_Sprite.m_x, static_cast<int16_t>(x)) << r.kind << " " << s;
            EXPECT_EQ(sp.m_Sprite.m_y, static_cast<int16_t>(w.m_fY + 47 + 17 * r.kind - 4))
                << r.kind << " " << s;
            EXPECT_EQ(sp.m_Sprite.m_dwDiffuse >> 24, 0xFFu) << "faded in";
            if (width == 16) {
                ++large;
                EXPECT_FLOAT_EQ(sp.m_Sprite.m_fU0, 0.3125f + 0.0625f * r.kind);
            } else {
                ++small;
                EXPECT_FLOAT_EQ(sp.m_Sprite.m_fU0, 0.75f + 0.03125f * r.kind);
            }
            x += static_cast<float>(width);
        }
        EXPECT_EQ(large, r.large) << r.kind;
        EXPECT_EQ(small, r.small) << r.kind;
    }
    // The rows: the stock and the gain, "+0" for a kind that gave nothing, in the small type,
    // so that the four-place stock (x 30 to 54) ends before the gain's sign at x 56.
    ASSERT_LE(30 + 4 * GetFontPixelSize(1) / 2, 56);
    const std::vector<WORD> got = Surface(w);
    std::vector<Text> texts = {{1, 0, 0, "  Sepith", 0, 700}, {0, 0, 8, "◆━━━━━━━◆", 0, 400}};
    for (int k = 0; k < 7; ++k) {
        char s[16];
        std::snprintf(s, sizeof s, "%4d", static_cast<int>(g_GameState.adwSepith[k]));
        texts.push_back({1, 30, 25 + 17 * k, s, 0, 400});
        texts.push_back({1, 56, 25 + 17 * k, "+" + std::to_string(gains[k]), 0, 400});
    }
    CWindow like;
    like.SetFontSize(2);
    like.SetGeometry(static_cast<int>(w.m_fX), static_cast<int>(w.m_fY), w.m_nWidthChars,
                     w.m_nRows);
    const std::vector<WORD> want = Expected(like, texts);
    // The element icons are drawn over the texts' left part; the text area right of them must
    // match.
    ASSERT_EQ(got.size(), want.size());
    const int width = w.m_pTextSurface->width;
    int diff = 0;
    for (size_t i = 0; i < got.size(); ++i)
        if (static_cast<int>(i % width) >= 30 && got[i] != want[i]) ++diff;
    EXPECT_EQ(diff, 0);
    EXPECT_GT(Lit(got), 300);
    // Closing fades it out; closed, a second close removes it with its crystals.
    w.Close();
    ASSERT_GT(FramesUntil(w, CWND_CLOSED), 0);
    EXPECT_TRUE(IsWindowOpen(&w)) << "still in the table";
    w.Close();
    EXPECT_FALSE(IsWindowOpen(&w));
    for (const CAnimSprite& sp : g_aSepithSprite)
        EXPECT_FALSE(sp.m_wState & ANIM_SHOWN);
}

} // namespace
