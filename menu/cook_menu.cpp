/*
 * Lists the known recipes, shows the details of the one under the cursor, and cooks it to be eaten
 * at once or kept as an item. BuildCookList sorts the recipes into g_aCookRow and the parallel
 * text and enable arrays that the list window points at; drawing, hovering and choosing all index
 * those same rows. CookRecipe uses up the ingredients and applies the result, after which the rows
 * are rebuilt. The two dish pictures are faded and drawn from the list window's Draw, so their
 * textures are released after that window is removed.
 */
#include "menu/cook_menu.h"
#include "core/chr_status.h"
#include "core/data_tables.h"
#include "core/debug_log.h"
#include "core/frame_timer.h"
#include "core/game_state.h"
#include "core/input.h"
#include "core/inventory.h"
#include "core/system.h"
#include "menu/camp_menu.h"
#include "menu/menu_common.h"
#include "menu/question.h"
#include "menu/town_service.h"
#include "render/device_mngr.h"
#include "render/device_objects.h"
#include "render/render_mode.h"
#include "render/state_cache.h"
#include "render/texture_cache.h"
#include "script/expression.h"
#include "ui/menu_loop.h"
#include "ui/number_window.h"
#include "ui/screen_fade.h"
#include "ui/system_message.h"
#include <algorithm>
#include <cstdio>
#include <cstring>

SCookRow g_aCookRow[COOK_LIST_ROWS];
int g_nCookRows = 0;
CCookListWindow g_CookList;
CCookDetailWindow g_CookDetail;
CCookBookWindow g_CookBook;
SCookPicture g_CookPicture;
SCookPicture g_CookListPicture;

namespace {
constexpr DWORD PICTURE_FADE_MS = 200;
constexpr int EAT_WAIT_TIMER = 2;
constexpr D3DCOLOR COOK_COLOR_KEY = 0xFFFF0000;
constexpr int BOOK_SIDE = 512;
// The list window is given pointers to these arrays, so they are static and BuildCookList rewrites
// them in place.
char s_aszRow[COOK_LIST_ROWS][40];
char* s_apRow[COOK_LIST_ROWS];
int s_anEnable[COOK_LIST_ROWS];

const SCookData* Recipe(int r) {
    const SCookData* c = GetCookData(r);
    // A negative flags value marks an entry as unused, and callers see it as no recipe.
    return c && c->flags >= 0 ? c : nullptr;
}

void Fade(float seconds, bool out) {
    if (out)
        FadeOut(seconds, 255, 0x000000);
    else
        FadeIn(seconds, 0x000000);
    // Blocks until the fade has ended, so the steps after a call run on a fully dark or fully lit
    // screen.
    WaitFadeEnd(nullptr);
}

void Box(const char* text) {
    ServiceMark("Town box");
    SystemMessageBox(text, nullptr, -1, -1);
}

void RemoveIngredients(const SCookData* c, int times) {
    for (const auto& in : c->ingredient)
        if (in.count > 0) RemoveItem(in.item, in.count * times);
}

const char* RecipeName(int r) {
    const char* n = GetCookName(r);
    return n ? n : "";
}
} // namespace

int GetMakeableCount(int recipe) {
    const SCookData* c = Recipe(recipe);
    if (!c) return 0;
    int n = 99;
    // The scarcest ingredient decides: owning 7 of an item that needs 2 and 10 of one that needs 5
    // gives min(3, 2) = 2.
    for (const auto& in : c->ingredient)
        if (in.count > 0) n = std::min(n, GetItemCount(in.item, true) / in.count);
    if (c->flags & COOK_TAKE_OUT) {
        const SItemData* d = GetItemData(c->item);
        // A dish that is kept is also limited by the room left for it: a maximum of 99 with 97
        // owned allows 2. Without item data the maximum is 0, and the clamp below turns a negative
        // result into 0.
        n = std::min(n, (d ? d->maxCount : 0) - GetItemCount(c->item, true));
    }
    return std::clamp(n, 0, 99);
}

int CompareRecipes(int a, int b) {
    const SCookData* ca = Recipe(a);
    const SCookData* cb = Recipe(b);
    if (!ca || !cb) { // rows without a recipe last
        // The pointers differ here if exactly one is null; two missing recipes fall through to the
        // order of their numbers.
        if (ca != cb) return ca ? -1 : 1;
        return a < b ? -1 : a > b ? 1 : 0;
    }
    const bool la = IsRecipeLearned(WORD(a)), lb = IsRecipeLearned(WORD(b));
    // The keys in order are: learned first, COOK_STRENGTH dishes after the others, COOK_TAKE_OUT
    // dishes after those eaten at once, higher hp first, then the lower number. The last key
    // leaves no ties between different recipes, so the sorted order is fully determined.
    if (la != lb) return la ? -1 : 1;
    const bool sa = ca->flags & COOK_STRENGTH, sb = cb->flags & COOK_STRENGTH;
    if (sa != sb) return sa ? 1 : -1;
    const bool ta = ca->flags & COOK_TAKE_OUT, tb = cb->flags & COOK_TAKE_OUT;
    if (ta != tb) return ta ? 1 : -1;
    if (ca->hp != cb->hp) return ca->hp > cb->hp ? -1 : 1;
    return a < b ? -1 : a > b ? 1 : 0;
}

int BuildCookList() {
    int all[RECIPE_COUNT], n = 0;
    for (int r = 1; r <= 98; ++r)
        if (Recipe(r)) all[n++] = r;
    std::sort(all, all + n, [](int a, int b) { return CompareRecipes(a, b) < 0; });
    // The cut comes after the sort, so if there are too many recipes the ones that sort last are
    // dropped.
    n = std::min(n, COOK_LIST_ROWS);
    for (int i = 0; i < n; ++i) {
        SCookRow& row = g_aCookRow[i];
        row.recipe = all[i];
        if (!IsRecipeLearned(WORD(all[i]))) {
            row.state = COOK_NOT_LEARNED;
        } else {
            row.state = COOK_MAKEABLE;
            // One ingredient below its count makes the row short. Room for the finished item is
            // not looked at here; RunCookMenu checks it after the choice.
            for (const auto& in : Recipe(all[i])->ingredient)
                if (in.count > 0 && GetItemCount(in.item, true) < in.count) row.state = COOK_SHORT;
        }
        row.enable = row.state == COOK_MAKEABLE;
        // An unlearned recipe shows the placeholder name, while row.recipe keeps the real number.
        std::snprintf(s_aszRow[i], sizeof s_aszRow[i], "%s",
                      RecipeName(row.state == COOK_NOT_LEARNED ? COOK_UNKNOWN_NAME : row.recipe));
        s_apRow[i] = s_aszRow[i];
        s_anEnable[i] = row.enable;
    }
    g_nCookRows = n;
    return n;
}

int SurpriseVictim(int partyCount) {
    // A party of one still draws from 2: a result of 1 names no member, so a lone eater can be
    // spared.
    return RandomN(WORD(partyCount <= 1 ? 2 : partyCount));
}

int CookRecipe(int recipe, int count) {
    const SCookData* c = Recipe(recipe);
    if (!c || count <= 0) return 0;
    const DWORD now = g_FrameTimer.m_dwNow;
    char text[SYSTEM_MESSAGE_TEXT_SIZE];
    if (c->flags & COOK_TAKE_OUT) {
        // Refused before any ingredient is removed, so a full inventory costs nothing.
        if (FindItemSlot(c->item) < 0) {
            Box("これ以上持てません。");
            g_CookPicture.Hide(now);
            return 0;
        }
        g_CookPicture.Hide(now);
        // Ingredients for all the dishes go at once, and the same number of items is added.
        RemoveIngredients(c, count);
        AddItem(c->item, count);
        MenuSound(SE_COOK);
        Fade(0.5f, true);
        Fade(0.8f, false);
        MenuSound(SE_RECIPE);
        DebugLogPrintf("Cook: recipe %d made %d\n", recipe, count);
        FormatSystemMessageText(text, "%c#2C【%s】#5Cを、%d個手に入れた。", 6, RecipeName(recipe),
                                count);
        Box(text);
    } else {
        g_CookPicture.Hide(now);
        MenuSound(SE_COOK);
        Fade(0.5f, true);
        MenuSound(SE_EAT);
        // Holds the dark screen for 2000 ms while the menu loop keeps running, so the frame and
        // the timer go on.
        g_FrameTimer.SetInterval(EAT_WAIT_TIMER, 2000);
        while (!g_FrameTimer.IsIntervalOver(EAT_WAIT_TIMER))
            if (MenuLoopPass()) DrawMenuScreen(nullptr);
        Fade(0.8f, false);
        const int party = GetPartyCount();
        if (c->flags & COOK_SURPRISE) {
            FormatSystemMessageText(text, "%c#2C【%s】#5Cを料理して食べた。", 6, RecipeName(recipe));
            Box(text);
            // The victim is a position in the party order, not a character id.
            const int victim = SurpriseVictim(party);
            for (int i = 0; i < party && i < MAX_PARTY; ++i) {
                const DWORD id = g_GameState.adwPartyOrder[i];
                // Larger ids do not belong to a character with a status record; the test protects
                // the index below.
                if (id > 14) continue;
                SChrStatus& st = g_GameState.status[id];
                const char* name = GetNameStr(int(id));
                if (i == victim) {
                    MenuSound(SE_SURPRISE);
                    st.dwHp = 1;
                    // The victim is left standing: a fallen member gets up with the same 1 HP and
                    // 0 CP.
                    st.dwStatus &= ~CHR_STATUS_DOWN;
                    st.wCp = 0;
                    FormatSystemMessageText(text, "%c#5C%sはＨＰが%d#5Cになり、ＣＰは%d#5Cになった。",
                                            6, name ? name : "", 1, 0);
                } else {
                    if (st.dwStatus & CHR_STATUS_DOWN) {
                        // HP is raised to at least 1 along with clearing the down mark, so nobody
                        // stands with 0 HP.
                        st.dwHp = std::max<DWORD>(st.dwHp, 1);
                        st.dwStatus &= ~CHR_STATUS_DOWN;
                    }
                    MenuSound(SE_HEAL);
                    // The message shows what ChrAddCP returns rather than the 100 asked for.
                    const WORD added = ChrAddCP(&st, 100);
                    FormatSystemMessageText(text, "%c#5C%sはＣＰが%d#5C回復した。", 6,
                                            name ? name : "", added);
                }
                Box(text);
            }
        } else {
            for (int i = 0; i < MAX_PARTY; ++i) {
                const DWORD id = g_GameState.adwPartyOrder[i];
                if (id > 14) continue;
                SChrStatus& st = g_GameState.status[id];
                // Reviving comes before the down test, so a revived member also receives the
                // dish's HP and CP. Without COOK_REVIVE a fallen member is skipped.
                if ((c->flags & COOK_REVIVE) && (st.dwStatus & CHR_STATUS_DOWN)) {
                    st.dwStatus &= ~CHR_STATUS_DOWN;
                    st.dwHp = std::max<DWORD>(st.dwHp, 1); // back with at least 1 HP
                }
                if (st.dwStatus & CHR_STATUS_DOWN) continue;
                // COOK_HP_MAX is a marker rather than an amount; it is replaced by the member's
                // own maximum.
                ChrAddHP(&st, c->hp == COOK_HP_MAX ? st.dwHpMax : c->hp);
                // For a dish with COOK_CP the item field holds the CP amount, not an item number.
                if (c->flags & COOK_CP) ChrAddCP(&st, c->item);
            }
            MenuSound(SE_HEAL);
            if (c->flags & COOK_CP)
                FormatSystemMessageText(text,
                                        "%c#2C【%s】#5Cを料理して食べた。\n全員のＨＰが%d#5C、ＣＰが%d#5C回復した。",
                                        6, RecipeName(recipe), c->hp, c->item);
            else
                FormatSystemMessageText(text,
                                        "%c#2C【%s】#5Cを料理して食べた。\n全員のＨＰが%d#5C回復した。", 6,
                                        RecipeName(recipe), c->hp);
            Box(text);
        }
        // A meal uses up one set of ingredients whatever count was passed.
        RemoveIngredients(c, 1);
        DebugLogPrintf("Cook: recipe %d eaten\n", recipe);
    }
    g_CookPicture.Hide(g_FrameTimer.m_dwNow);
    // The ingredient counts have changed, so the states and enable flags of the rows must be
    // worked out again.
    BuildCookList();
    return 1;
}

// ---- the dish picture ----

namespace {
IDirect3DTexture8* LoadCookTexture(int n) {
    // The limit of 99 keeps the number to the two digits of the file name. Number 0 is used for
    // the frame drawn over each dish.
    if (!g_pD3DDevice || n < 0 || n > 99) return nullptr;
    char name[16];
    std::snprintf(name, sizeof name, "COOK%02d._DS", n);
    IDirect3DTexture8* t = nullptr;
    if (FAILED(g_TextureMngr.LoadTextureArchive(1, name, &t, COOK_ARCHIVE, COOK_COLOR_KEY)) || !t) {
        DebugLogPrintf("Cook: no picture %s\n", name);
        return nullptr;
    }
    return t;
}

void LetGo(IDirect3DTexture8*& t) {
    if (t) g_TextureMngr.ReleaseRef(&t);
    // The pointer is passed by reference, so the owner's copy becomes null and a second call does
    // nothing.
    t = nullptr;
}

void DrawTexturedSquare(IDirect3DTexture8* t, float cx, float cy, float side, int alpha) {
    if (!t || alpha <= 0) return;
    // The position is the square's centre, so scaling grows it evenly to all sides.
    const DWORD colour = DWORD(std::min(alpha, 255)) << 24 | 0xFFFFFF;
    g_TextureMngr.SetTexture(0, t);
    DrawQuad2D(cx - side / 2, cy - side / 2, cx + side / 2, cy + side / 2, 0, 0, 1, 1, colour, 0);
}
} // namespace

void SCookPicture::Show(int r, DWORD now) {
    // The states run 10 start, 11 fading in, 20 shown, 30 start of hiding, 31 fading out and 0
    // hidden. 10 to 29 therefore covers everything on its way in or shown.
    const bool showing = state >= 10 && state <= 29;
    if (r != held) {
        IDirect3DTexture8* old = dish;
        dish = LoadCookTexture(r);
        // A failed load leaves COOK_NONE here, so the next Show of the same recipe tries again
        // instead of taking it as loaded.
        held = dish ? r : COOK_NONE;
        if (grows && showing && old && dish) {
            // At most one outgoing dish is kept; if the cursor moves on quickly, the older one is
            // dropped at once.
            LetGo(previous);
            previous = old; // fades out while the new one grows
            changed = now;
        } else {
            LetGo(old);
        }
    }
    if (!frame) frame = LoadCookTexture(0);
    recipe = held;
    // A visible picture keeps its fade when the dish changes; a hidden or closing one starts again
    // from the beginning.
    if (!showing) state = 10, start = now, changed = now;
}
void SCookPicture::Hide(DWORD now) {
    if (state >= 10 && state <= 29) state = 30, start = now;
}
void SCookPicture::Step(DWORD now) {
    // The clock is restarted at the first draw, not at Show or Hide, so time spent between the two
    // doesn't eat into the fade. The tests run in sequence, so 10 becomes 11 within the same call.
    if (state == 10) state = 11, start = now;
    if (state == 11 && now - start >= PICTURE_FADE_MS) state = 20;
    if (state == 30) state = 31, start = now;
    if (state == 31 && now - start >= PICTURE_FADE_MS) state = 0;
}
int SCookPicture::Alpha(DWORD now) const {
    const DWORD e = std::min<DWORD>(now - start, PICTURE_FADE_MS);
    // After 50 ms of the 200 this gives 50 * 255 / 200 = 63; the fade out at the same moment gives
    // 255 - 63 = 192.
    if (state == 11) return int(e * 255 / PICTURE_FADE_MS);
    if (state == 20) return 255;
    if (state == 31) return 255 - int(e * 255 / PICTURE_FADE_MS);
    return 0;
}

void SCookPicture::Draw(DWORD now) {
    // Step must come before Alpha, because the start states 10 and 30 have an alpha of 0 and would
    // blank the picture for a frame.
    Step(now);
    if (!g_pD3DDevice) return;
    const int alpha = Alpha(now);
    SetRenderMode(RENDER_MODE_NOZTEST | RENDER_MODE_NOZWRITE | RENDER_MODE_NOCULL, false);
    SetStageModulateCached(0);
    const float side = float(COOK_PICTURE_SIDE);
    const DWORD since = now - changed;
    if (previous) {
        if (since >= COOK_GROW_MS) {
            LetGo(previous);
        } else {
            // The old dish fades linearly over COOK_GROW_MS on top of the picture's own alpha, at
            // its full grown size. The test above keeps the unsigned difference from wrapping.
            const int a = alpha * int(COOK_GROW_MS - since) / int(COOK_GROW_MS);
            DrawTexturedSquare(previous, x, y, side * COOK_GROWN_SCALE, a);
            DrawTexturedSquare(frame, x, y, side * COOK_GROWN_SCALE, a);
        }
    }
    if (recipe != COOK_NONE && alpha > 0) {
        // The size follows the time since the dish changed and stops at COOK_GROWN_SCALE; a
        // picture without grows stays at its plain size.
        const float scale =
            !grows ? 1.0f : std::min(COOK_GROW_PER_MS * float(since), COOK_GROWN_SCALE);
        DrawTexturedSquare(dish, x, y, side * scale, alpha);
        DrawTexturedSquare(frame, x, y, side * scale, alpha);
    }
    // The texture is unbound so that a later release doesn't leave it set on the device.
    g_TextureMngr.SetTexture(0, nullptr);
}

void SCookPicture::ReleaseTextures() {
    LetGo(dish);
    LetGo(frame);
    LetGo(previous);
    // Forgetting the held recipe makes the next Show load its texture again, even for the same
    // dish.
    held = recipe = COOK_NONE;
    state = 0;
}

// ---- windows ----

void CCookBookWindow::Open(int x, int y) {
    // The picture is loaded when none is held. If that fails the window still opens, and Draw then
    // shows nothing.
    if (!m_pTexture && g_pD3DDevice &&
        !LoadTextureLB_G32ById(&m_pTexture, COOK_BOOK_PICTURE, BOOK_SIDE, BOOK_SIDE)) {
        ReleaseTexture();
        DebugLogPrintf("Cook: no book picture %06X\n", unsigned(COOK_BOOK_PICTURE));
    }
    SetFontSize(1);
    SetGeometry(x, y, 60, 28);
    AddWindow(this, 0, 0);
    CWindow::Open(false, false);
}

void CCookBookWindow::Draw() {
    if (!g_pD3DDevice || !m_pTexture) return;
    SetRenderMode(RENDER_MODE_NOZTEST | RENDER_MODE_NOZWRITE | RENDER_MODE_NOCULL, false);
    SetStageModulateCached(0);
    // The window's fade level becomes the alpha, clamped so that it can't run over into the colour
    // bytes.
    const DWORD colour = DWORD(std::clamp(int(m_fFadeLevel), 0, 255)) << 24 | 0xFFFFFF;
    g_TextureMngr.SetTexture(0, m_pTexture);
    DrawQuad2D(m_fX, m_fY, m_fX + BOOK_SIDE, m_fY + BOOK_SIDE, 0, 0, 1, 1, colour, 0);
    g_TextureMngr.SetTexture(0, nullptr);
}

void CCookBookWindow::ReleaseTexture() {
    FreeTexture(&m_pTexture);
    m_pTexture = nullptr;
}

void CCookListWindow::Draw() {
    CListWindow::Draw();
    const DWORD now = g_FrameTimer.m_dwNow;
    // Drawn after the list, so both pictures lie over its rows, the cooking picture on top. These
    // draws are also what advances their fades.
    g_CookListPicture.Draw(now);
    g_CookPicture.Draw(now);
}

void CCookListWindow::DrawContents() {
    if (!(m_wFlags & CWND_DIRTY)) return;
    LockSurface();
    ClearSurface();
    char v[16];
    for (int i = 0; i < m_nRows; ++i) {
        // Rows are counted from the scroll position; y uses the visible index, the data the
        // absolute one.
        const int n = m_nScrollTop + i;
        if (n >= g_nCookRows) break;
        const SCookRow& row = g_aCookRow[n];
        const SCookData* c = Recipe(row.recipe);
        const int y = i * m_nLineHeight;
        // COOK_STRENGTH is tested before COOK_TAKE_OUT, so a dish with both flags gets the
        // strength icon.
        const int icon = !c ? 27 : (c->flags & COOK_STRENGTH) ? 22 : (c->flags & COOK_TAKE_OUT) ? 19 : 27;
        DrawSystemIcon(0, y, icon);
        DrawText(16, y, s_aszRow[n], row.state == COOK_MAKEABLE ? 0 : 6, 0);
        // The name in this row is already the placeholder, and leaving here keeps the recipe's
        // value hidden too.
        if (row.state == COOK_NOT_LEARNED) {
            DrawText(144, y, "????", 11, 0);
            continue;
        }
        if (!c) continue;
        // For a strength dish the hp field is shown as STR. The surprise test comes before the HP
        // cases, so its real value is not given away.
        if (c->flags & COOK_STRENGTH)
            std::snprintf(v, sizeof v, "STR%4d", c->hp);
        else if (c->flags & COOK_SURPRISE)
            std::snprintf(v, sizeof v, "HP    ?");
        else if (c->hp == COOK_HP_MAX)
            std::snprintf(v, sizeof v, "HP  MAX");
        else if (c->hp)
            std::snprintf(v, sizeof v, "HP%5d", c->hp);
        else
            v[0] = 0;
        DrawText(126, y, v, 5, 0);
    }
}

void CCookDetailWindow::Show(int recipe) {
    // The same recipe is not drawn again, so a caller whose item counts have changed must first
    // set m_nRecipe to -1.
    if (recipe == m_nRecipe) return;
    m_nRecipe = recipe;
    m_wFlags |= CWND_DIRTY;
}

void CCookDetailWindow::DrawContents() {
    if (!(m_wFlags & CWND_DIRTY)) return;
    LockSurface();
    ClearSurface();
    const SCookData* c = m_nRecipe == COOK_NONE ? nullptr : Recipe(m_nRecipe);
    const char* name = RecipeName(c ? m_nRecipe : COOK_UNKNOWN_NAME);
    const int len = int(std::strlen(name));
    // Centres the name in 23 columns of 8 pixels: 13 bytes start at (23 - 13) * 4 = 40. A longer
    // name starts at 0.
    DrawText(std::max(0, (23 - len) * 4), 0, name, 0, 0);
    if (!c) return;
    // ingredients by the item's byte +9, empty pairs last
    int order[8], n = 0;
    for (int k = 0; k < 8; ++k)
        if (c->ingredient[k].count > 0) order[n++] = k;
    // The sort is stable, so ingredients with equal slotLevel keep the recipe's order; an item
    // without data counts as level 0.
    std::stable_sort(order, order + n, [&](int a, int b) {
        const SItemData* da = GetItemData(c->ingredient[a].item);
        const SItemData* db = GetItemData(c->ingredient[b].item);
        return (da ? da->slotLevel : 0) < (db ? db->slotLevel : 0);
    });
    char line[32];
    for (int i = 0; i < n; ++i) {
        const auto& in = c->ingredient[order[i]];
        const int owned = GetItemCount(in.item, true);
        const int colour = owned < in.count ? 2 : 16;
        const char* item = GetItemName(in.item);
        DrawText(20, 32 + 16 * i, item ? item : "", colour, 0);
        // The needed count stands first and the owned one second, and the colour above marks an
        // ingredient that is short.
        std::snprintf(line, sizeof line, "%d / %d", in.count, owned);
        DrawText(130, 32 + 16 * i, line, colour, 0);
    }
    const char* help = GetCookHelp(m_nRecipe);
    if (help) DrawTextMarkup(9, 176, help, 0, 400);
}

static void CookHover(int, int, CWindow*) {
    // The row is taken from the list itself and the arguments are ignored, so RunCookMenu can call
    // this directly to refresh the page.
    const int row = g_CookList.GetCurrentRow();
    const bool known = row >= 0 && row < g_nCookRows && g_aCookRow[row].state != COOK_NOT_LEARNED;
    g_CookDetail.Show(known ? g_aCookRow[row].recipe : COOK_NONE);
    SCookPicture& p = g_CookListPicture;
    const DWORD now = g_FrameTimer.m_dwNow;
    // An unlearned row also hides the picture, which would otherwise give the dish away.
    if (!known) {
        p.Hide(now);
        return;
    }
    // beside the hovered row's right end
    const CCookListWindow& l = g_CookList;
    p.x = l.m_fX + 16 + float(l.m_nWidthChars * 8) + 8;
    // The scroll position is subtracted so that the picture stays beside the row as it appears on
    // screen.
    p.y = l.m_fY + 16 + float((row - l.m_nScrollTop) * l.m_nLineHeight) + 8;
    p.Show(g_aCookRow[row].recipe, now);
}

void RunCookMenu(int x, int y) {
    // The rows must exist before the layout is filled, because it takes their count and the
    // pointer arrays.
    BuildCookList();
    CCookListWindow& l = g_CookList;
    l.SetFontSize(1);
    SWindowLayout layout{x, y, 16, 21, g_nCookRows, 0, 0, 0, s_apRow, s_anEnable};
    l.SetLayout(&layout);
    if (l.m_nLineHeight < 16) l.m_nLineHeight = 16;
    l.m_pfnBackground = MenuBackground;
    l.m_pfnCursorChange = CookHover;
    RefreshMenuScreen();
    g_CookBook.Open(x - 41, y - 50);
    CCookDetailWindow& d = g_CookDetail;
    d.SetFontSize(2);
    d.SetGeometry(x + 196, y - 4, 24, 11);
    // -1 is no recipe number, so the first hover on a learned recipe is sure to draw the page.
    d.m_nRecipe = -1;
    AddWindow(&d, 0, 0);
    d.Open(false, false);
    AddWindow(&l, 0, 1);
    l.Open(true, false);
    // Starts both pictures from the hidden state with no dish held over from an earlier visit.
    g_CookPicture.ReleaseTextures();
    g_CookListPicture.ReleaseTextures();
    g_CookListPicture.grows = true;
    g_CookPicture.x = float(x + 196 + 112); // under the detail page
    g_CookPicture.y = float(y + 300);
    // Fills the detail page and picture for the starting row, before any cursor move has triggered
    // the callback.
    CookHover(0, 0, &l);
    DebugLogPrintf("Cook: list of %d\n", g_nCookRows);
    for (;;) {
        ServiceMark("Town list");
        const int r = RunModalWindow(&l, 1, 0, 0, MODAL_KEEP_BRIGHT, 1);
        if (r == LIST_CANCEL) break;
        const int row = l.GetCurrentRow();
        // Short and unlearned rows go back to the list. Past this point the recipe exists and
        // there are ingredients for at least one dish, so c is used without a null test.
        if (r < 0 || row < 0 || row >= g_nCookRows || g_aCookRow[row].state != COOK_MAKEABLE)
            continue;
        const int recipe = g_aCookRow[row].recipe;
        const SCookData* c = Recipe(recipe);
        g_CookPicture.Show(recipe, g_FrameTimer.m_dwNow);
        char text[SYSTEM_MESSAGE_TEXT_SIZE];
        if (!(c->flags & COOK_TAKE_OUT)) {
            FormatSystemMessageText(text, "#2C【%s】#0Cを作りますか？", RecipeName(recipe));
            // A dish eaten at once is made one at a time, so this branch asks yes or no and no
            // number.
            if (ServiceAsk(1, text))
                CookRecipe(recipe, 1);
            else
                g_CookPicture.Hide(g_FrameTimer.m_dwNow);
        } else if (GetItemRoom(c->item) > 0) {
            // The question over the number window, centred on (312, 240); the dish steps aside.
            FormatSystemMessageText(text, "#2C【%s】#0Cを、何個作りますか？", RecipeName(recipe));
            CSystemMessageWindow& box = g_SystemMessage;
            box.ClearIcons();
            box.Prepare(text, 0);
            box.Place(312 - box.m_nWidth / 2, 240 - box.m_nHeight / 2);
            box.Open(false, false);
            g_CookPicture.Hide(g_FrameTimer.m_dwNow);
            ServiceMark("Town number");
            // The choice runs from 1 to the makeable count; the lower bound of 1 keeps the range
            // from being empty. The question box stays open until the number is settled.
            const int n = RunNumberWindow(320, 320, 4, 1, std::max(1, GetMakeableCount(recipe)), 1);
            box.Close();
            // A result of 0 or less counts as cancelled, and nothing is used up.
            if (n > 0) {
                MenuSound(SE_MENU_DECIDE);
                CookRecipe(recipe, n);
            } else {
                MenuSound(SE_MENU_CANCEL);
            }
        } else {
            Box("これ以上持てません。");
            g_CookPicture.Hide(g_FrameTimer.m_dwNow);
        }
        // None of the sort keys depends on the items owned, so rows keep their places after
        // cooking and the cursor stays on the same recipe; just their states change.
        BuildCookList();
        l.m_nItems = g_nCookRows;
        l.m_wFlags |= CWND_DIRTY;
        // Forces a redraw although the recipe is the same, because the owned counts on the page
        // may have dropped.
        d.m_nRecipe = -1;
        CookHover(0, 0, &l);
        l.Open(true, false);
    }
    for (CWindow* w : {(CWindow*)&l, (CWindow*)&d, (CWindow*)&g_CookBook})
        w->Close();
    // The windows are removed after the list has finished closing, and the textures go last, since
    // the windows' Draw methods use them until then.
    WaitWindowClose(&l);
    RemoveWindow(&l);
    RemoveWindow(&d);
    RemoveWindow(&g_CookBook);
    g_CookPicture.ReleaseTextures();
    g_CookListPicture.ReleaseTextures();
    g_CookBook.ReleaseTexture();
    // Clears the press that closed the menu, so that the code running next doesn't react to it as
    // well.
    g_dwButtonHold = g_dwButtonTrig = 0;
    g_GameState.dwInputLock = 20;
    DebugLogPrintf("Cook: closed\n");
}
