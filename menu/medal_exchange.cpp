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
#include <algorithm>
#include <cstdio>

DWORD g_MedalRate = MEDAL_RATE;

namespace {
constexpr int SE_EXCHANGED = 20;

void PrizeHover(int, int, CWindow* w) {
    CShopList& l = *static_cast<CShopList*>(w);
    const int row = ShopListRow(l);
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
    const DWORD medals = std::min<DWORD>(g_GameState.dwMedals, MEDAL_MAX);
    return int(std::min<DWORD>(MEDAL_MAX - medals, MEDAL_PURCHASE_MAX));
}

bool BuyMedalsFor(int count) {
    if (count <= 0 || count > MedalPurchaseMax()) return false;
    const uint64_t cost = ShopTotal(g_MedalRate, count);
    if (g_GameState.dwMoney < cost) return false;
    SubMoney(DWORD(cost));
    AddMedal(DWORD(count));
    return true;
}

bool ExchangePrize(int item, DWORD price, int count) {
    const uint64_t cost = ShopTotal(price, count);
    if (count <= 0 || count > ShopRoom(item) || g_GameState.dwMedals < cost) return false;
    AddItem(WORD(item), count);
    SubMedal(DWORD(cost));
    return true;
}

void BuyMedals() {
    for (;;) {
        const int max = MedalPurchaseMax();
        if (max <= 0) return;
        const int n = RunShopNumber(188, 75, max, "%d枚で%lluミラになります。", g_MedalRate);
        if (n <= 0) return;
        const uint64_t cost = ShopTotal(g_MedalRate, n);
        if (g_GameState.dwMoney < cost) {
            MenuSound(SE_MENU_REFUSE);
            ServiceMessage("ミラが足りません。");
            continue;
        }
        char q[160];
        std::snprintf(q, sizeof q, "%lluミラを%dメダルと交換します。よろしいですか？",
                      (unsigned long long)cost, n);
        if (!ServiceAsk(1, q)) continue;
        if (!BuyMedalsFor(n)) continue;
        RedrawServiceMoney();
        MenuSound(SE_EXCHANGED);
        DebugLogPrintf("Medals: bought %d for %llu mira\n", n, (unsigned long long)cost);
        ServiceMessage("%lluミラを%dメダルと交換しました。", (unsigned long long)cost, n);
        if (g_GameState.dwMedals >= MEDAL_MAX) return;
    }
}

void ExchangePrizes() {
    g_EquipStatusWindow.Open(464, 16);
    CWindow& c = g_ShopCountWindow;
    c.SetFontSize(1);
    c.SetGeometry(260, 356, 20, 1);
    c.m_pfnBackground = MenuBackground;
    AddWindow(&c, 0, 0);
    c.Open(false, false);
    CShopList& l = g_ShopBuyList;
    l.FillGoods(g_ShopService.goods, g_ShopService.goodsCount);
    l.m_pfnCursorChange = PrizeHover;
    l.m_nCursor = 0;
    l.m_nScrollTop = 0;
    l.OpenAt(164, 78, 12, 32, 7);
    PrizeHover(0, 0, &l);
    for (;;) {
        ServiceMark("Town list");
        const int r = RunModalWindow(&l, 1, 0, 0, MODAL_KEEP_BRIGHT, 0);
        if (r == LIST_CANCEL) break;
        const int row = ShopListRow(l);
        if (r < 0 || row < 0) continue;
        const int item = l.m_awItem[row];
        const DWORD price = l.m_adwValue[row];
        const char* name = GetItemName(item);
        if (!name) name = "";
        const int room = ShopRoom(item);
        if (room <= 0) {
            MenuSound(SE_MENU_REFUSE);
            ServiceMessage("%c#1C%s#0Cは、もうこれ以上持つことはできません。", 6, name);
            continue;
        }
        const int n = RunShopNumber(464, 96, room, "%d個を%lluメダルと交換します。", price);
        if (n <= 0) continue;
        const uint64_t cost = ShopTotal(price, n);
        if (g_GameState.dwMedals < cost) {
            MenuSound(SE_MENU_REFUSE);
            ServiceMessage("%cメダルが足りません。", 6);
            continue;
        }
        MenuSound(SE_MENU_DECIDE);
        char q[256];
        std::snprintf(q, sizeof q, "%c#1C%s#0Cを%d個、%lluメダルで交換します。よろしいですか？",
                      6, name, n, (unsigned long long)cost);
        if (!ServiceAsk(1, q) || !ExchangePrize(item, price, n)) continue;
        RedrawServiceMoney();
        MenuSound(SE_EXCHANGED);
        DebugLogPrintf("Medals: prize %d x%d for %llu\n", item, n, (unsigned long long)cost);
        ServiceMessage("%c#1C%s#0Cを%d個、%lluメダルで交換しました。", 6, name, n,
                       (unsigned long long)cost);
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
            if (g_GameState.dwMedals >= MEDAL_MAX) {
                MenuSound(SE_MENU_REFUSE);
                ServiceMessage("メダルをこれ以上持つことはできません。");
            } else {
                BuyMedals();
            }
        }
        if (r == 1) ExchangePrizes();
        RedrawServiceMoney();
    }
    CloseServiceScreen();
}
