/*
 * Sells casino medals for mira and trades medals for prizes, with one menu loop that leads to
 * both. RunMedalExchange opens the service screen and calls BuyMedals or ExchangePrizes until the
 * player leaves. BuyMedals takes a count from the number window, asks for confirmation and leaves
 * the change to BuyMedalsFor; ExchangePrizes runs the shop's goods list and hands ExchangePrize to
 * TradeGoodsRow as a callback. BuyMedalsFor and ExchangePrize test their limits themselves before
 * they touch the game state, whatever the screens tested earlier.
 */
#include "menu/medal_exchange.h"
#include "core/data_tables.h"
#include "core/debug_log.h"
#include "core/game_state.h"
#include "core/inventory.h"
#include "menu/menu_common.h"
#include "menu/question.h"
#include "menu/shop.h"
#include "menu/town_service.h"
#include "ui/menu_loop.h"
#include "ui/number_window.h"
#include "ui/window.h"
#include "core/system.h"
#include "core/input.h"
#include "core/globals.h"
#include <algorithm>
#include <cstdio>

// Set back to MEDAL_RATE each time the exchange opens. The window's price, the confirmation and
// the payment all go through ShopTotal with this value, so they agree.
DWORD g_MedalRate = MEDAL_RATE;
CMedalNumberWindow g_MedalNumberWindow;

// ---- the purchase's number window ----

namespace {
constexpr float SLIDE_FROM_X = 640.0f;
char s_szOk[] = "  OK  ";
char* s_apOk[1] = {s_szOk};

// A pointer point relative to the window's text area (below its top margin).
void PointInText(const CListWindow& w, POINT pt, int* x, int* y) {
    *x = ScreenToVirtualX(pt.x) - int(w.m_fX) - 16;
    *y = ScreenToVirtualY(pt.y) - int(w.m_fY) - 8 - w.m_nTopMargin;
}
} // namespace

CMedalNumberWindow::CMedalNumberWindow() {
    // the count beside "交換枚数", the buttons under the lower rule (button column 0, row 160)
    m_nValueX = 100, m_nFirstY = 54, m_nOkX = 0, m_nOkY = 160;
}

// The maximum is clamped first because the minimum is clamped against it and the start value
// against both: with a maximum of 0, a minimum of 1 becomes 0 and so does the value. A default of
// -1 is resolved after that clamp, so it stands for the clamped maximum.
void CMedalNumberWindow::Open(int x, int y, int labelWidth, int minimum, int maximum,
                              int defaultValue) {
    SetFontSize(2);
    m_nLabelWidth = labelWidth;
    m_nValueWidth = 4;
    m_nMaximum = std::clamp(maximum, 0, 9999);
    m_nMinimum = std::clamp(minimum, 0, m_nMaximum);
    m_nDefault = defaultValue == -1 ? m_nMaximum : defaultValue;
    m_nValue = std::clamp(m_nDefault, m_nMinimum, m_nMaximum);
    m_nSelected = 0;
    // Decimal digits of the maximum, at least one: 80 gives 2 and 4,999 gives 4.
    m_nDigits = 1;
    for (int v = m_nMaximum; v >= 10; v /= 10)
        ++m_nDigits;
    m_pfnCursorChange = nullptr;
    m_nTopMargin = 16;
    SWindowLayout l{x, y, 1, labelWidth + 13, 1, -1, 0, 0, s_apOk, nullptr};
    SetLayout(&l);
    m_nCursor = -1;
    m_nTextWidth = 232;
    m_nTextHeight = 230;
    m_nWidth = 264;
    m_nHeight = 246;
    m_fHomeX = float(x);
    // Starts just past the right edge of the 640-wide layout; Update then derives the position
    // from m_fHomeX.
    m_fX = SLIDE_FROM_X;
    m_fFadeSpeed = 0.8f;
    m_pfnBackground = MenuBackground;
    m_wFlags |= CWND_DIRTY;
    AddWindow(this, 0, 1);
    CWindow::Open(true, false);
}

// The slide has no timer of its own but follows the fade level. With a home of 188 the window is
// at x 640 at level 0, at 414 halfway and at 188 at level 255; a falling level takes it back out.
void CMedalNumberWindow::Update() {
    CQuantityWindow::Update();
    const float t = std::clamp(m_fFadeLevel / 255.0f, 0.0f, 1.0f);
    m_fX = SLIDE_FROM_X + (m_fHomeX - SLIDE_FROM_X) * t;
}

void CMedalNumberWindow::DrawContents() {
    // Code that changes m_nValue must also set CWND_DIRTY, or the old count and price stay on the
    // surface.
    if (!(m_wFlags & CWND_DIRTY)) return;
    LockSurface();
    ClearSurface();
    char t[32];
    SetFontSize(2);
    DrawText(91, 0, " Rate ", 10, 400);
    DrawText(20, 2, "◆━━━━　　　　　　━━━━◆", 10, 400);
    SetFontSize(1);
    DrawText(58, 28, " 1 Medal ＝ 5 Mira", 10, 400);
    SetFontSize(2);
    DrawText(22, 66, "交換枚数", 10, 400);
    std::snprintf(t, sizeof t, "%04d", std::clamp(m_nValue, 0, 9999));
    DrawText(m_nValueX + 6, 66, t, 0, 400);
    DrawText(22, 108, "必要ミラ", 10, 400);
    std::snprintf(t, sizeof t, "%10llu", (unsigned long long)ShopTotal(g_MedalRate, m_nValue));
    DrawText(114, 108, t, 0, 400);
    DrawText(20, 145, "◆━━━━━━━━━━━━━━◆", 10, 400);
    DrawText(m_nOkX + 88, m_nOkY + 12, s_szOk, 10, 400);
    DrawText(m_nOkX + 148, m_nOkY + 12, "CANCEL", 10, 400);
}

// The middle of the OK button.
POINT CMedalNumberWindow::GetCursorPoint() {
    return POINT{LONG(m_fX) + m_nOkX + 128, LONG(m_fY) + m_nOkY + 44};
}

// Works in text-area coordinates, so the hit areas move with the window. They match the bars of
// DrawCursorBar and must change together with them; the gap between the buttons, x 136 to 148,
// belongs to neither.
int CMedalNumberWindow::ItemAtPoint(POINT pt) {
    int x, y;
    PointInText(*this, pt, &x, &y);
    if (y < m_nOkY + 11 || y > m_nOkY + 29) return -1;
    if (x >= m_nOkX + 89 && x <= m_nOkX + 135) return MEDAL_NUMBER_OK;
    if (x >= m_nOkX + 149 && x <= m_nOkX + 195) return MEDAL_NUMBER_CANCEL;
    return -1;
}

int CMedalNumberWindow::ProcessInput(DWORD pulses, int px, int py) {
    // A click on CANCEL is answered before the base class sees the input, and only while the
    // window is open, at rest and active.
    if ((pulses & BTN_MOUSE_DECIDE) && (m_wFlags & CWND_OPEN) &&
        !(m_wFlags & (CWND_GLIDE | CWND_REOPEN | CWND_INACTIVE)) &&
        ItemAtPoint(POINT{px, py}) == MEDAL_NUMBER_CANCEL)
        return MEDAL_NUMBER_CANCEL;
    const int r = CQuantityWindow::ProcessInput(pulses, px, py);
    // The count has changed, so the number and its price must be drawn again.
    if (r == LIST_MOVED) m_wFlags |= CWND_DIRTY;
    return r;
}

void CMedalNumberWindow::DrawCursorBar() {
    const int item = ItemAtPoint(POINT{m_nPointerX, m_nPointerY});
    if (item < 0) {
        CQuantityWindow::DrawCursorBar(); // the digit arrows
        return;
    }
    // Window positions are in 640 x 480 units and are scaled to the screen here. With the window
    // at (188, 75) the OK bar spans x 293 to 339 and y 270 to 288 before scaling.
    const float sx = float(g_nScreenWidth) / 640.0f, sy = float(g_nScreenHeight) / 480.0f;
    const float bx = m_fX + 16 + float(m_nOkX + (item ? 149 : 89)),
                by = m_fY + 8 + float(m_nTopMargin + m_nOkY);
    DrawHighlight(bx * sx, (by + 11) * sy, (bx + 46) * sx, (by + 29) * sy);
}

namespace {
constexpr int SE_EXCHANGED = 20;

void PrizeHover(int, int, CWindow* w) {
    CShopList& l = *static_cast<CShopList*>(w);
    const int row = ShopListRow(l);
    // No goods row under the cursor: the count, the help and the status window are blanked so that
    // nothing of the previous prize remains.
    if (row < 0) {
        g_ShopCountWindow.SetText(" ");
        SetServiceHelp(" ");
        g_EquipStatusWindow.SetItem(0);
        return;
    }
    const int item = l.m_awItem[row];
    g_ShopCountWindow.SetText("現在の所持数：%4d個", GetItemCount(item, true));
    const char* help = GetItemHelp(item);
    SetServiceHelp(help ? help : " ");
    g_EquipStatusWindow.SetItem(item);
}
} // namespace

int MedalPurchaseMax() {
    // Medals are capped before the subtraction because it is unsigned: a total above MEDAL_MAX
    // would wrap to a huge allowance instead of giving 0. With 995,000 medals the result is 4,999.
    const DWORD medals = std::min<DWORD>(g_GameState.dwMedals, MEDAL_MAX);
    return int(std::min<DWORD>(MEDAL_MAX - medals, MEDAL_PURCHASE_MAX));
}

bool BuyMedalsFor(int count) {
    // Zero and negative counts are turned away before the price is worked out. Both tests come
    // before SubMoney, so a refusal leaves mira and medals as they were.
    if (count <= 0 || count > MedalPurchaseMax()) return false;
    const uint64_t cost = ShopTotal(g_MedalRate, count);
    if (g_GameState.dwMoney < cost) return false;
    SubMoney(DWORD(cost));
    AddMedal(DWORD(count));
    return true;
}

bool ExchangePrize(int item, DWORD price, int count) {
    // The total is 64-bit, so a large price times count is compared with the medals held before it
    // is narrowed for SubMedal.
    const uint64_t cost = ShopTotal(price, count);
    if (count <= 0 || count > ShopRoom(item) || g_GameState.dwMedals < cost) return false;
    AddItem(WORD(item), count);
    SubMedal(DWORD(cost));
    return true;
}

void BuyMedals() {
    CMedalNumberWindow& w = g_MedalNumberWindow;
    w.Open(188, 75, 4, 1, MedalPurchaseMax(), 1);
    for (;;) {
        ServiceMark("Town number");
        w.Enable(); // the modal run leaves it inactive after each purchase
        const int r = RunModalWindow(&w, 1, 0, 0, 0, 1);
        if (r != MEDAL_NUMBER_OK) break; // CANCEL, or cancel
        const int n = w.m_nValue;
        const uint64_t cost = ShopTotal(g_MedalRate, n);
        // Tested before the question so that the player is not asked about a purchase that cannot
        // be paid. The window stays open with the count back at 1.
        if (g_GameState.dwMoney < cost) {
            MenuSound(SE_MENU_REFUSE);
            ServiceMessage("ミラが足りません。");
            w.m_nValue = 1;
            w.m_wFlags |= CWND_DIRTY;
            continue;
        }
        char q[160];
        std::snprintf(q, sizeof q, "%lluミラを%dメダルと交換します。よろしいですか？",
                      (unsigned long long)cost, n);
        // Declining the question leaves the chosen count in place for another try.
        if (ServiceAsk(1, q) && BuyMedalsFor(n)) {
            RedrawServiceMoney();
            MenuSound(SE_EXCHANGED);
            DebugLogPrintf("Medals: bought %d for %llu mira\n", n, (unsigned long long)cost);
            ServiceMessage("%lluミラを%dメダルと交換しました。", (unsigned long long)cost, n);
            // The purchase has used up part of the room below the cap, so the limit is worked out
            // again before the next count is entered.
            w.m_nMaximum = MedalPurchaseMax();
            w.m_nValue = 1;
            w.m_wFlags |= CWND_DIRTY;
            // At the cap no further count could be bought, so the window closes.
            if (g_GameState.dwMedals >= MEDAL_MAX) break;
        }
    }
    // The window must finish closing before it is removed from the window list.
    if (IsWindowOpen(&w)) w.Close();
    WaitWindowClose(&w);
    RemoveWindow(&w);
}

void ExchangePrizes() {
    // What the shared trade routine needs to charge medals instead of mira: the wording, the
    // balance, the exchange itself and the log line.
    static const SGoodsTrade kPrize = {"メダル",
                                       "で交換",
                                       "%d個を%lluメダルと交換します。",
                                       [] { return uint64_t(g_GameState.dwMedals); },
                                       ExchangePrize,
                                       [](int item, int n, uint64_t cost) {
                                           DebugLogPrintf("Medals: prize %d x%d for %llu\n", item,
                                                          n, (unsigned long long)cost);
                                       }};
    OpenGoodsList(PrizeHover);
    CShopList& l = g_ShopBuyList;
    CWindow& c = g_ShopCountWindow;
    for (;;) {
        ServiceMark("Town list");
        const int r = RunModalWindow(&l, 1, 0, 0, MODAL_KEEP_BRIGHT, 0);
        if (r == LIST_CANCEL) break;
        const int row = ShopListRow(l);
        // A negative result, a cursor off the goods or a trade that did not happen goes back to
        // the list unchanged.
        if (r < 0 || row < 0 || !TradeGoodsRow(l, row, kPrize)) continue;
        // The trade changed the number owned, so the side windows are refreshed although the
        // cursor has not moved.
        PrizeHover(0, 0, &l);
        l.Open(true, false);
    }
    for (CWindow* w : {(CWindow*)&l, (CWindow*)&g_EquipStatusWindow, &c})
        if (IsWindowOpen(w)) w->Close();
    WaitWindowClose(&l);
    for (CWindow* w : {(CWindow*)&l, (CWindow*)&g_EquipStatusWindow, &c})
        RemoveWindow(w);
}

void RunMedalExchange() {
    static char rows[3][16] = {" 両　替", " 景　品", " やめる"};
    static char* apRows[3] = {rows[0], rows[1], rows[2]};
    static const char* const help[3] = {"ミラをメダルと交換します。", "メダルを景品と交換します。",
                                        "交換所を出ます。"};
    int enables[3] = {1, 1, 1};
    g_MedalRate = MEDAL_RATE;
    OpenServiceScreen(g_ShopService.name, 14, 364, 2);
    DebugLogPrintf("Medals: %s open\n", g_ShopService.name);
    for (;;) {
        const int r = RunServiceMenu(apRows, enables, 3, help, "何をしますか？");
        if (r == LIST_CANCEL || r == 2) break;
        if (r == 0) {
            // Keeps BuyMedals from opening its window with a maximum of 0.
            if (g_GameState.dwMedals >= MEDAL_MAX) {
                MenuSound(SE_MENU_REFUSE);
                ServiceMessage("メダルをこれ以上持つことはできません。");
            } else {
                BuyMedals();
            }
        }
        if (r == 1) ExchangePrizes();
        // Either branch may have changed mira or medals, so the display is refreshed before the
        // menu returns.
        RedrawServiceMoney();
    }
    CloseServiceScreen();
}
