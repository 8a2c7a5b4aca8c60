// The book reader, cooking and the area map on the sample tables: the book table's bounds and
// pages, makeable counts, the recipe order, eating and making dishes, and the map's scrolling.
#include "menu/menu_fixture.h"
#include "core/inventory.h"
#include "menu/area_map.h"
#include "menu/book_window.h"
#include "menu/cook_menu.h"
#include "tools/town_writer.h"
#include "ui/minimap.h"
#include "ui/number_window.h"
#include "ui/system_message.h"
#include "render/device_objects.h"
#include "render/vec_math.h"
#include <cmath>
#include <cstdio>
#include <algorithm>

namespace {

std::vector<uint8_t> Book(const std::string& text) {
    std::vector<uint8_t> out;
    std::string err;
    EXPECT_TRUE(BuildBookTable(text, out, &err)) << err;
    return out;
}

TEST(BookTable, TextsAreFoundOnlyInsideTheTable) {
    const std::vector<uint8_t> t = Book("text \"one\"\ntext \"two\"\n");
    ASSERT_EQ(t.size(), 8u + 4 + 4);
    EXPECT_STREQ(BookTextAt(t.data(), DWORD(t.size()), 0), "one");
    EXPECT_STREQ(BookTextAt(t.data(), DWORD(t.size()), 1), "two");
    EXPECT_EQ(BookTextAt(t.data(), DWORD(t.size()), 2), nullptr) << "index past the entries";
    EXPECT_EQ(BookTextAt(t.data(), DWORD(t.size()) - 1, 1), nullptr) << "no terminator inside";
    std::vector<uint8_t> bad = t;
    bad[6] = 0xFF, bad[7] = 0xFF; // entry 1 points past the end
    EXPECT_EQ(BookTextAt(bad.data(), DWORD(bad.size()), 1), nullptr);
    bad = t;
    bad[6] = 1, bad[7] = 0; // into the entries
    EXPECT_EQ(BookTextAt(bad.data(), DWORD(bad.size()), 1), nullptr);
    EXPECT_EQ(BookTextAt(t.data(), 3, 0), nullptr);
    EXPECT_EQ(BookTextAt(nullptr, 0, 0), nullptr);
}

using Screens = MenuTest;

TEST_F(Screens, BookPagesEndAtTheLastPage) {
    CBookWindow& w = g_BookWindow;
    w.Open(-1, -1, 50, 14, "first page\x02second\x01page\x02third", 20);
    int pages = 0;
    while (w.NextPage() && pages < 10)
        ++pages;
    EXPECT_EQ(pages, 3);
    EXPECT_TRUE(w.IsFinished());
    EXPECT_EQ(w.PageCount(), 3);
    RemoveWindow(&w);
    // a text longer than the 32,768-byte buffer is cut there
    std::string longText(40000, 'a');
    w.Open(-1, -1, 50, 14, longText.c_str(), 20);
    EXPECT_LT(std::strlen(w.m_szBook), size_t(BOOK_BUFFER_SIZE));
    EXPECT_GT(std::strlen(w.m_szBook), size_t(BOOK_BUFFER_SIZE - 8));
    RemoveWindow(&w);
}

TEST_F(Screens, BookEffectsTeachTheRecipeOnceAndSetStoryFlags) {
    ASSERT_FALSE(IsRecipeLearned(BOOK_RECIPE));
    Type({KEY_DECIDE});
    EXPECT_TRUE(ApplyBookEffects(BOOK_RECIPE_ITEM));
    EXPECT_TRUE(IsRecipeLearned(BOOK_RECIPE));
    ClearMenuSounds();
    EXPECT_FALSE(ApplyBookEffects(BOOK_RECIPE_ITEM)) << "a second reading teaches nothing";
    EXPECT_TRUE(Sounds().empty()) << "and shows no message";
    EXPECT_FALSE(IsScenarioFlagSet(1681));
    ApplyBookEffects(843);
    EXPECT_TRUE(IsScenarioFlagSet(1681));
    EXPECT_FALSE(IsScenarioFlagSet(1680));
    EXPECT_EQ(ReadBook(300, 1, 0, 0, 50, 14), 0) << "not a book";
}

// Types only while the system message box is open (a meal's fades and wait take no keys).
class CBoxTyper : public CKeyTyper {
  public:
    void EndFrame() override {
        if (!down && !IsSystemMessageOpen()) return;
        CKeyTyper::EndFrame();
    }
};

class Cooking : public MenuTest {
  protected:
    // Runs f with keys typed into the system message boxes only.
    template <class F> void IntoBoxes(std::initializer_list<int> keys, F f) {
        CBoxTyper box;
        box.keys = keys;
        box.deadline = CKeyTyper::NowMs() + 90000;
        SetWindowRenderer(&box);
        Typer() = &box;
        f();
        EXPECT_EQ(box.next, box.keys.size()) << "every box took its key";
        SetWindowRenderer(&typer);
        Typer() = &typer;
    }
    // Recipe 1 of the sample: 2 vegetables (410) make a soup (400) to carry, at most 20.
    static SCookData* Recipe(int n) { return const_cast<SCookData*>(GetCookData(n)); }
    static void Hold(WORD item, WORD count) {
        for (SItemEntry& e : g_GameState.items)
            if (e.wItem == item || e.wItem == 0) {
                e = {item, count};
                return;
            }
    }
};

TEST_F(Cooking, MakeableCountsByIngredientsAndRoom) {
    SCookData* r = Recipe(1);
    ASSERT_NE(r, nullptr);
    r->ingredient[0].count = 3;
    Hold(410, 250);
    EXPECT_EQ(GetMakeableCount(1), 20) << "the dish's room";
    r->flags = 0; // eaten: no room limit
    EXPECT_EQ(GetMakeableCount(1), 83);
    r->ingredient[0].count = 1;
    Hold(410, 400);
    EXPECT_EQ(GetMakeableCount(1), 99);
    r->flags = COOK_TAKE_OUT;
    Hold(400, 18);
    EXPECT_EQ(GetMakeableCount(1), 2);
    Hold(410, 0);
    EXPECT_EQ(GetMakeableCount(1), 0);
}

TEST_F(Cooking, ListOrderAndRowStates) {
    SetRecipeLearned(2);
    for (int a = 0; a < 100; ++a) {
        EXPECT_EQ(CompareRecipes(a, a), 0);
        for (int b = 0; b < 100; ++b)
            EXPECT_EQ(CompareRecipes(a, b), -CompareRecipes(b, a)) << a << " " << b;
    }
    EXPECT_LT(CompareRecipes(2, 1), 0) << "learned first";
    ASSERT_EQ(BuildCookList(), 2) << "recipes 1 and 2 (98 is no recipe)";
    EXPECT_EQ(g_aCookRow[0].recipe, 2);
    EXPECT_EQ(g_aCookRow[0].state, COOK_SHORT) << "its ingredients are not held";
    EXPECT_EQ(g_aCookRow[0].enable, 0);
    EXPECT_EQ(g_aCookRow[1].state, COOK_NOT_LEARNED);
    SetRecipeLearned(1);
    BuildCookList();
    EXPECT_EQ(g_aCookRow[0].recipe, 2) << "the larger HP value first";
    Hold(410, 2);
    BuildCookList();
    EXPECT_EQ(g_aCookRow[1].state, COOK_MAKEABLE);
}

TEST_F(Cooking, TakeOutDishesOnTheScreen) {
    SetRecipeLearned(1);
    Hold(410, 5);
    // the soup's row (the only learned one), the number up to 2, OK, the box, leave
    Type({KEY_DECIDE, KEY_UP, KEY_DECIDE, KEY_DECIDE, KEY_CANCEL});
    RunCookMenu(120, 88);
    EXPECT_EQ(GetItemCount(400, false), 2);
    EXPECT_EQ(GetItemCount(410, false), 1) << "two dishes take twice the ingredients";
    EXPECT_EQ(g_CookDetail.m_nRecipe, 1) << "the detail page shows the hovered recipe";
}

// While the number window asks for the count, the question stands over it, centred on
// (312, 240), and the dish picture has gone; the question closes with the window.
class CNumberWatch : public CKeyTyper {
  public:
    int frames = 0, asked = 0, centred = 0, pictureAway = 0;
    std::string text;
    void EndFrame() override {
        if (IsWindowOpen(&g_NumberWindow) && (g_NumberWindow.m_wFlags & CWND_OPEN)) {
            ++frames;
            const CSystemMessageWindow& b = g_SystemMessage;
            if (IsSystemMessageOpen()) ++asked, text = b.m_szText;
            centred += std::abs(int(b.m_fX) + b.m_nWidth / 2 - 312) <= 1 &&
                       std::abs(int(b.m_fY) + b.m_nHeight / 2 - 240) <= 1;
            pictureAway += g_CookPicture.Alpha(g_FrameTimer.m_dwNow) < 255;
        }
        CKeyTyper::EndFrame();
    }
};

TEST_F(Cooking, TheCountIsAskedWithTheQuestionAndWithoutThePicture) {
    SetRecipeLearned(1);
    Hold(410, 5);
    CNumberWatch watch;
    watch.keys = {KEY_DECIDE, KEY_DECIDE, KEY_DECIDE, KEY_CANCEL};
    watch.deadline = CKeyTyper::NowMs() + 90000;
    SetWindowRenderer(&watch);
    Typer() = &watch;
    RunCookMenu(120, 88);
    SetWindowRenderer(&typer);
    Typer() = &typer;
    EXPECT_EQ(GetItemCount(400, false), 1);
    ASSERT_GT(watch.frames, 0);
    EXPECT_EQ(watch.asked, watch.frames) << "the question shows with the number window";
    EXPECT_EQ(watch.centred, watch.frames);
    EXPECT_NE(watch.text.find("を、何個作りますか？"), std::string::npos) << watch.text;
    EXPECT_GT(watch.pictureAway, 0) << "the dish picture fades away";
    EXPECT_FALSE(IsSystemMessageOpen() && !(g_SystemMessage.m_wFlags & CWND_CLOSING))
        << "closed with the number window";
}

TEST_F(Cooking, EatingHealsOnceAndRevivesWithAtLeastOneHp) {
    SCookData* r = Recipe(1);
    r->flags = COOK_REVIVE;
    r->hp = 0; // heals nothing: the revived member must still stand
    r->ingredient[0].count = 2;
    Hold(410, 4);
    SChrStatus& down = g_GameState.status[1];
    down.dwHp = 0, down.dwStatus = CHR_STATUS_DOWN;
    const long long start = CKeyTyper::NowMs();
    IntoBoxes({KEY_DECIDE}, [] { EXPECT_EQ(CookRecipe(1, 1), 1); });
    EXPECT_GE(CKeyTyper::NowMs() - start, 2000) << "the meal's wait";
    EXPECT_EQ(down.dwStatus & CHR_STATUS_DOWN, 0u);
    EXPECT_GE(down.dwHp, 1u);
    EXPECT_EQ(GetItemCount(410, false), 2) << "one dish's ingredients";
    r->flags = 0;
    r->hp = COOK_HP_MAX;
    g_GameState.status[0].dwHp = 1;
    IntoBoxes({KEY_DECIDE}, [] { CookRecipe(1, 1); });
    EXPECT_EQ(g_GameState.status[0].dwHp, g_GameState.status[0].dwHpMax);
}

TEST_F(Cooking, SurpriseVictimOfALonePartyIsHitHalfTheTime) {
    int hit = 0;
    for (int i = 0; i < 400; ++i)
        hit += SurpriseVictim(1) == 0;
    EXPECT_GT(hit, 120);
    EXPECT_LT(hit, 280);
    for (int i = 0; i < 50; ++i)
        EXPECT_LT(SurpriseVictim(3), 3);
}

TEST_F(Cooking, DishPictureFades) {
    SCookPicture p;
    p.Show(1, 1000);
    p.Step(1000);
    EXPECT_EQ(p.state, 11);
    EXPECT_EQ(p.Alpha(1100), 127);
    p.Step(1200);
    EXPECT_EQ(p.state, 20);
    p.Hide(1300);
    p.Step(1300);
    p.Step(1500);
    EXPECT_EQ(p.state, 0);
}

using AreaMap = MenuTest;

TEST_F(AreaMap, ScrollStopsAtItsLimitsAndAHeldButtonWaitsForARelease) {
    CAreaMapWindow& w = g_AreaMapWindow;
    struct {
        int mode;
        float dx, dy, x, y;
    } cases[] = {{0, 1000, 1000, 384, 250}, {1, 1000, 1000, 384, 544}, {0, -1000, -1000, 0, 0}};
    for (const auto& c : cases) {
        w.m_nMode = c.mode;
        w.m_fScrollX = w.m_fScrollY = 100;
        w.ScrollBy(c.dx, c.dy);
        EXPECT_EQ(w.m_fScrollX, c.x);
        EXPECT_EQ(w.m_fScrollY, c.y);
    }
    w.m_nMode = 0;
    w.m_fScrollX = w.m_fScrollY = 100;
    bool armed = false; // held when the viewer opened
    EXPECT_FALSE(ScrollAreaMap(w, BTN_MOUSE_LEFT, 0, 600, 400, 100, armed));
    EXPECT_EQ(w.m_fScrollX, 100) << "no scroll until released";
    ScrollAreaMap(w, 0, 0, 600, 400, 100, armed);
    ScrollAreaMap(w, BTN_MOUSE_LEFT, 0, 600, 400, 100, armed);
    EXPECT_EQ(w.m_fScrollX, 120) << "0.2 pixels a millisecond";
    EXPECT_EQ(w.m_fScrollY, 120);
    EXPECT_TRUE(ScrollAreaMap(w, 0, BTN_CANCEL, 0, 0, 0, armed));
}

TEST_F(AreaMap, MarkersByMapAndTheirStartScroll) {
    g_GameState.dwMapFileId = 0x010000; // the sample's WORLDMAP record: (240, 300)
    SelectAreaMap();
    EXPECT_EQ(g_GameState.adwAreaMap[3], 240u);
    EXPECT_EQ(g_GameState.adwAreaMap[4], 300u);
    g_GameState.dwMapFileId = 0x777777; // no record: the previous marker stays
    SelectAreaMap();
    EXPECT_EQ(g_GameState.adwAreaMap[3], 240u);
    CAreaMapWindow& w = g_AreaMapWindow;
    w.Open(0, 0, 0.8f, 0x240021, 0);
    EXPECT_EQ(w.m_fScrollX, 0) << "240 - 320, clamped";
    EXPECT_EQ(w.m_fScrollY, 60);
    RemoveWindow(&w);
    g_GameState.adwAreaMap[3] = g_GameState.adwAreaMap[4] = 0;
    w.Open(0, 0, 0.8f, 0x240021, 0);
    EXPECT_EQ(w.m_fScrollX, 192);
    EXPECT_EQ(w.m_fScrollY, 125);
    RemoveWindow(&w);
}

TEST_F(AreaMap, PlaceLabelsForNamedVillagersOverTheirPoints) {
    for (SActorRecord& a : g_GameState.actor)
        a.wFlags = 0x80;
    // 20 picture pixels a unit from (-25, -25); a record in use with label word 255 and a name
    SetupMinimapPicture(20000, -25000, -25000, 1);
    auto put = [](int i, const char* name, WORD word, float x, float z) {
        SActorRecord& a = g_GameState.actor[i];
        a = SActorRecord{};
        std::snprintf(a.szName, sizeof a.szName, "%s", name);
        a.wChrId = word, a.vPos[0] = x, a.vPos[2] = z;
    };
    put(3, "Party", 255, 0, 0);     // a party slot: never labelled
    put(8, "Well", 255, -9, 15);    // picture point (320, 224)
    put(9, "", 255, 0, 0);          // no name
    put(10, "Alto", 2, 0, 0);       // a character's record
    put(11, "Inn sign", 255, 0, 0); // picture point (500, 524)
    g_GameState.actor[12] = g_GameState.actor[11];
    g_GameState.actor[12].wFlags = 0x80; // free
    CAreaMapWindow& w = g_AreaMapWindow;
    w.m_nMode = 1, w.m_fScrollX = 192, w.m_fScrollY = 100;
    g_GameState.camera.fYaw = 0;
    ASSERT_EQ(OpenTownMapLabels(), 2);
    EXPECT_EQ(g_aMapLabel[0].m_nActor, 8);
    EXPECT_EQ(g_aMapLabel[1].m_nActor, 11);
    EXPECT_EQ(g_aMapLabel[2].m_nActor, -1);
    // x = point x - 3 x text length - 16, y = point y - 24, on the screen
    EXPECT_FLOAT_EQ(g_aMapLabel[0].m_fX, 320 - 192 - 3 * 4 - 16);
    EXPECT_FLOAT_EQ(g_aMapLabel[0].m_fY, 224 - 100 - 24);
    EXPECT_FLOAT_EQ(g_aMapLabel[1].m_fX, 500 - 192 - 3 * 8 - 16);
    // the labels follow the map as it turns: half a circle about (512, 512)
    g_GameState.camera.fYaw = 180;
    PlaceTownMapLabels();
    EXPECT_NEAR(g_aMapLabel[0].m_fX, 704 - 192 - 3 * 4 - 16, 0.01);
    EXPECT_NEAR(g_aMapLabel[0].m_fY, 800 - 100 - 24, 0.01);
    // at most 16
    for (int i = 8; i < 40; ++i)
        put(i, "Villager", 255, 0, 0);
    CloseTownMapLabels();
    EXPECT_EQ(g_aMapLabel[0].m_nActor, -1);
    EXPECT_EQ(OpenTownMapLabels(), MAP_LABELS);
    EXPECT_EQ(g_aMapLabel[MAP_LABELS - 1].m_nActor, 8 + MAP_LABELS - 1);
    CloseTownMapLabels();
    InitMinimap();
}

// Field labels while Shift is held: at the actor 2 units up, or 20 units out from the leader
// towards a farther one; centred on that point and kept on the screen; opened once, placed every
// pass, all removed by the close.
TEST_F(AreaMap, FieldLabelsStandBetweenTheLeaderAndTheirPeople) {
    struct SKeep { // the camera globals this test sets, put back after it
        D3DXMATRIX view = g_mView, projection = g_mProjection;
        D3DVIEWPORT8 viewport = g_Viewport;
        ~SKeep() { g_mView = view, g_mProjection = projection, g_Viewport = viewport; }
    } keep;
    const D3DXVECTOR3 eye(0, 10, -30), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&g_mView, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&g_mProjection, 1.0f, 4.0f / 3.0f, 1.0f, 500.0f);
    g_Viewport = D3DVIEWPORT8{0, 0, 640, 480, 0.0f, 1.0f};
    auto screen = [](float x, float y, float z) {
        const D3DXVECTOR3 p(x, y, z);
        D3DXVECTOR3 s;
        D3DXVec3Project(&s, &p, &g_Viewport, &g_mProjection, &g_mView, nullptr);
        return s;
    };
    const float leader[3] = {0, 0, 0};
    struct {
        float actor[3], expect[3];
    } cases[] = {
        {{5, 0, 3}, {5, 2, 3}},       // near: over the actor
        {{0, 0, 40}, {0, 2, 20}},     // far: 20 units out
        {{-30, 0, 40}, {-12, 2, 16}}, // 50 away: 20 along the way
    };
    for (const auto& c : cases) {
        float x, y;
        ASSERT_TRUE(FieldLabelPoint(c.actor, leader, &x, &y)) << c.actor[0];
        const D3DXVECTOR3 e = screen(c.expect[0], c.expect[1], c.expect[2]);
        EXPECT_NEAR(x, e.x, 0.01f) << c.actor[0] << "," << c.actor[2];
        EXPECT_NEAR(y, e.y, 0.01f) << c.actor[0] << "," << c.actor[2];
    }
    const float behind[3] = {0, 0, -60}, back[3] = {0, 0, -25};
    float x, y;
    EXPECT_FALSE(FieldLabelPoint(behind, back, &x, &y)) << "20 units out lands behind the eye";

    for (SActorRecord& a : g_GameState.actor)
        a.wFlags = 0x80;
    auto put = [](int i, const char* name, float px, float pz) {
        SActorRecord& a = g_GameState.actor[i];
        a = SActorRecord{};
        std::snprintf(a.szName, sizeof a.szName, "%s", name);
        a.wChrId = 255, a.vPos[0] = px, a.vPos[2] = pz;
    };
    g_GameState.actor[0] = SActorRecord{}; // the leader at the origin
    put(8, "Well", 5, 3);
    put(9, "Far east", 400, 0); // 20 units east: off the screen's right, kept on it
    OpenLabelWindows();
    ASSERT_EQ(g_aFieldLabel[0].m_nActor, 8);
    ASSERT_EQ(g_aFieldLabel[1].m_nActor, 9);
    EXPECT_EQ(g_aFieldLabel[2].m_nActor, -1);
    const CFieldLabelWindow& l = g_aFieldLabel[0];
    const D3DXVECTOR3 e = screen(5, 2, 3);
    // centred on its point, on whole pixels
    EXPECT_NEAR(l.m_fX + (l.m_nTextWidth + 32) / 2.0f, e.x, 1.0f);
    EXPECT_NEAR(l.m_fY + (l.m_nTextHeight + 32) / 2.0f, e.y, 1.0f);
    EXPECT_EQ(l.m_fX, std::floor(l.m_fX));
    EXPECT_EQ(l.m_fY, std::floor(l.m_fY));
    const CFieldLabelWindow& r = g_aFieldLabel[1];
    EXPECT_FLOAT_EQ(r.m_fX, 640.0f - float(r.m_nTextWidth + 32)) << "kept on the screen";
    g_GameState.actor[8].vPos[0] = -5; // the person walks: the label follows the next pass
    OpenLabelWindows();
    EXPECT_EQ(g_aFieldLabel[2].m_nActor, -1) << "opened once";
    EXPECT_NEAR(l.m_fX + (l.m_nTextWidth + 32) / 2.0f, screen(-5, 2, 3).x, 1.0f);
    EXPECT_TRUE(IsWindowOpen(&g_aFieldLabel[0]));
    CloseLabelWindows();
    for (const CFieldLabelWindow& f : g_aFieldLabel)
        EXPECT_EQ(f.m_nActor, -1);
    EXPECT_FALSE(IsWindowOpen(&g_aFieldLabel[0]));
    EXPECT_FALSE(IsWindowOpen(&g_aFieldLabel[1]));
}

} // namespace
