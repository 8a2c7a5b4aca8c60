/*
 * Runs a shop visit: a service menu loops between a buy list, a sell list and a sepith exchange
 * page until the player leaves. The lists carry item ids and values in parallel row arrays, hover
 * callbacks turn the row under the cursor into help text, a held count or price and an equipment
 * comparison, and a modal number window supplies the quantity. The rule functions in the middle do
 * the arithmetic and change the game state, while the windows only show results. Lists must be
 * filled before they are opened, because opening passes the current row count to the layout. The
 * goods list and its trade routine take their currency through a table of function pointers, so
 * another service can reuse them.
 */
#include "menu/shop.h"
#include "core/chr_status.h"
#include "core/data_tables.h"
#include "core/debug_log.h"
#include "core/inventory.h"
#include "menu/factory.h"
#include "menu/menu_common.h"
#include "menu/question.h"
#include "script/expression.h"
#include "ui/item_icons.h"
#include "ui/item_list.h"
#include "ui/menu_loop.h"
#include "ui/number_window.h"
#include <algorithm>
#include <cstdio>
#include <cstring>

CEquipStatusWindow g_EquipStatusWindow;
CShopList g_ShopBuyList;
CShopList g_ShopSellList;
CWindow g_ShopCountWindow;

namespace {

constexpr int SE_BOUGHT = 20;
constexpr int ICON_UP = 83, ICON_DOWN = 82;
constexpr int SELL_TABS = 9;
// Indexed by the list's column number, which is also the tab handed to FillInventory; entry 0 is
// the one that applies no filter.
const char* const kSellTab[SELL_TABS] = {"ALL",   "WEAPON",    "ARMOR", "BOOTS", "QUARTZ",
                                         "ACCESSORY", "FOOD", "KEY ITEM", "OTHER"};
// Same order as the first nine values written by TakeValues, so a change to one needs the same
// change in the other.
const char* const kTrialLabel[9] = {"STR", "DEF", "ATS", "ADF", "SPD", "DEX", "AGL", "MOV", "RNG"};

// Row text for the base list, which needs a string per row. Each is a single blank, because
// DrawContents paints icon, name and value itself; the second byte stays 0 from static
// initialisation. Both shop lists point into this one buffer, which works because they write the
// same content.
char s_aszRow[SHOP_LIST_ROWS][2];
// These three carry the running number window's help format, unit price and last shown value to
// NumberBackground, whose callback signature has no room for them. RunShopNumber sets them before
// the window opens.
const char* s_pNumberHelp = nullptr;
DWORD s_dwNumberUnit = 0;
int s_nNumberShown = -1;

// Uses the background callback as a hook to keep the help line in step with the number being
// entered. The text is rebuilt only when the value differs from the last one shown. The format
// must take an int and then an unsigned long long, in that order.
void NumberBackground(CWindow* w) {
    MenuBackground(w);
    const int v = g_NumberWindow.m_nValue;
    if (!s_pNumberHelp || v == s_nNumberShown) return;
    s_nNumberShown = v;
    char text[128];
    std::snprintf(text, sizeof text, s_pNumberHelp, v,
                  (unsigned long long)ShopTotal(s_dwNumberUnit, v));
    SetServiceHelp(text);
}

int16_t Clamp16(long v) {
    return int16_t(std::clamp<long>(v, INT16_MIN, INT16_MAX));
}

// Gathers the compared values in display order. The fifth one shown sits at index 7 of anStat, so
// out[4] reads anStat[7] and out[5] to out[7] read indices 4 to 6.
void TakeValues(int chr, int16_t out[SHOP_TRIAL_VALUES]) {
    const SChrStatus& s = g_GameState.status[chr];
    // STR DEF ATS ADF SPD, DEX AGL MOV RNG
    const int order[8] = {0, 1, 2, 3, 7, 4, 5, 6};
    for (int i = 0; i < 8; ++i)
        out[i] = s.anStat[order[i]];
    out[8] = Clamp16(s.wRng);
    // Capped while still unsigned: a DWORD above the range of a 32-bit long would turn negative in
    // the cast and clamp to the wrong end. A maximum of 40000 comes out as 32767.
    out[9] = Clamp16(long(std::min<DWORD>(s.dwHpMax, INT16_MAX)));
    out[10] = Clamp16(s.wEpMax);
}

// Party slot k (0-3) of the trial: the character id, or -1.
int TrialChr(int k) {
    // The unsigned compare also turns a marker such as 0xFFFFFFFF into -1, so one test covers both
    // empty slots and ids above 14.
    const DWORD id = g_GameState.adwPartyOrder[k];
    return id <= 14 ? int(id) : -1;
}

void ShopHover(int, int, CWindow* w) {
    CShopList& l = *static_cast<CShopList*>(w);
    const int row = ShopListRow(l);
    CWindow& c = g_ShopCountWindow;
    // No valid row, as with an empty list: placeholders are shown and the comparison falls back to
    // the current values.
    if (row < 0) {
        c.SetText("現在の所持数：------");
        SetServiceHelp("何を購入しますか？");
        g_EquipStatusWindow.SetItem(0);
        return;
    }
    const int item = l.m_awItem[row];
    // Passes true, as ShopRoom does, so the number shown agrees with the room check; the sell side
    // passes false.
    c.SetText("現在の所持数：%4d個", GetItemCount(item, true));
    const char* help = GetItemHelp(item);
    SetServiceHelp(help ? help : " ");
    g_EquipStatusWindow.SetItem(item);
}

void SellHover(int, int, CWindow* w) {
    CShopList& l = *static_cast<CShopList*>(w);
    const int row = ShopListRow(l);
    CWindow& c = g_ShopCountWindow;
    if (row < 0) {
        c.SetText("売却価格：------------------");
        SetServiceHelp("何を売却しますか？");
        return;
    }
    const int item = l.m_awItem[row];
    // The same count that ShopSell checks and RunShopSell uses as its maximum, so the price shown
    // is for selling the whole held amount.
    const int n = GetItemCount(item, false);
    const DWORD unit = DWORD(ShopSellPrice(GetItemPrice(item), 1));
    c.SetText("売却価格：%5ux%2d = %7llu", unit, n,
              (unsigned long long)ShopSellPrice(GetItemPrice(item), n));
    const char* help = GetItemHelp(item);
    SetServiceHelp(help ? help : " ");
}

void OpenCountWindow(int x, int y, int width) {
    CWindow& c = g_ShopCountWindow;
    c.SetFontSize(1);
    c.SetGeometry(x, y, width, 1);
    c.m_pfnBackground = MenuBackground;
    AddWindow(&c, 0, 0);
    c.Open(false, false);
}

// Works in three passes so the windows fade out together: all are told to close before the first
// wait begins. Closing and waiting for one at a time would make them vanish in turn. Removal comes
// last, and also covers windows that were not open.
void CloseWindows(std::initializer_list<CWindow*> ws) {
    for (CWindow* w : ws)
        if (IsWindowOpen(w)) w->Close();
    for (CWindow* w : ws)
        if (IsWindowOpen(w)) WaitWindowClose(w);
    for (CWindow* w : ws)
        RemoveWindow(w);
}

} // namespace

// ---- rules ----

uint64_t ShopSellPrice(DWORD price, int count) {
    // The division happens per piece, before the multiplication, so rounding is lost on each one:
    // price 50 gives 12, and three pieces pay 36 rather than 37. Prices 0 to 7 give 1.
    const DWORD quarter = price / 4 ? price / 4 : 1;
    return count > 0 ? uint64_t(quarter) * uint64_t(count) : 0;
}

int ShopRoom(int item) {
    const SItemData* d = GetItemData(item);
    // An item without a record counts as a maximum of 0, so the result is 0 or less and
    // TradeGoodsRow refuses it.
    return (d ? d->maxCount : 0) - GetItemCount(item, true);
}

void ShopCurrentValues(int chr, int16_t out[SHOP_TRIAL_VALUES]) {
    // TrialChr's -1 for an empty slot ends here and yields zeros instead of indexing the status
    // array.
    if (chr < 0 || chr >= MAX_CHR_ID) {
        std::fill(out, out + SHOP_TRIAL_VALUES, 0);
        return;
    }
    TakeValues(chr, out);
}

// Puts the item on in the real game state, recalculates, reads the values, then copies the saved
// equipment and status back. No return may be added between EquipItem and the restore, or the
// trial would stick. The current values are written to out first, so a false result still leaves
// usable numbers.
bool ShopEquipTrial(int chr, int item, int16_t out[SHOP_TRIAL_VALUES]) {
    ShopCurrentValues(chr, out);
    if (chr < 0 || chr > 14 || item <= 0 || !CanEquipItem(chr, item)) return false;
    int slot = GetEquipSlot(item);
    if (slot == EQUIP_SLOT_NONE || slot >= EQUIP_SLOTS) return false;
    WORD equip[EQUIP_SLOTS];
    std::memcpy(equip, g_GameState.awEquip[chr], sizeof equip);
    const SChrStatus status = g_GameState.status[chr];
    // With the first accessory slot taken (neither 0 nor 0xFFFF), the trial replaces whatever is
    // in slot 4, so the comparison is against the second accessory.
    if (slot == 3 && equip[3] != 0 && equip[3] != 0xFFFF) slot = 4; // the second accessory
    EquipItem(chr, item, slot);
    RecalcChrStatus(BYTE(chr));
    TakeValues(chr, out);
    std::memcpy(g_GameState.awEquip[chr], equip, sizeof equip);
    g_GameState.status[chr] = status;
    return true;
}

bool ShopBuy(int item, DWORD price, int count) {
    // The total is formed in 64 bits: 70000 x 70000 is 4,900,000,000, which in 32 bits would wrap
    // to 605,032,704 and pass as affordable. Once it is known not to exceed the money held, the
    // narrowing below loses nothing. Room is not checked here; TradeGoodsRow limits the count
    // beforehand.
    const uint64_t total = ShopTotal(price, count);
    if (count <= 0 || g_GameState.dwMoney < total) return false;
    AddItem(WORD(item), count);
    SubMoney(DWORD(total));
    return true;
}

// Does not look at the saleable flag; RunShopSell filters those rows through m_anEnable before it
// gets here.
bool ShopSell(int item, int count) {
    if (count <= 0 || GetItemCount(item, false) < count) return false;
    const uint64_t pay = ShopSellPrice(GetItemPrice(item), count);
    RemoveItem(item, count);
    // Limited to MONEY_MAX before the cast, so a large 64-bit payment cannot wrap into a small
    // one.
    AddMoney(DWORD(std::min<uint64_t>(pay, MONEY_MAX)));
    return true;
}

// ---- windows ----

void CEquipStatusWindow::Open(int x, int y) {
    SetFontSize(1);
    SetGeometry(x, y, 22, 27);
    m_pfnBackground = MenuBackground;
    // Names and the shown flags are taken once here, while SetItem reads the party order again on
    // each call.
    for (int k = 0; k < SHOP_TRIAL_SLOTS; ++k) {
        const int chr = TrialChr(k);
        m_abyShown[k] = chr >= 0;
        const char* name = chr >= 0 ? GetNameStr(chr) : nullptr;
        std::snprintf(m_aszName[k], sizeof m_aszName[k], "%s", name ? name : "");
    }
    SetItem(0);
    AddWindow(this, 0, 0);
    CWindow::Open(false, false);
}

void CEquipStatusWindow::SetItem(int item) {
    for (int k = 0; k < SHOP_TRIAL_SLOTS; ++k) {
        const int chr = TrialChr(k);
        ShopCurrentValues(chr, m_anCurrent[k]);
        // m_anTrial is written only when item is above 0, so it may hold values of an earlier
        // item; DrawContents reads it only where m_abyCanEquip is set.
        m_abyCanEquip[k] = item > 0 && ShopEquipTrial(chr, item, m_anTrial[k]);
    }
    m_wFlags |= CWND_DIRTY;
}

void CEquipStatusWindow::DrawContents() {
    if (!(m_wFlags & CWND_DIRTY)) return;
    LockSurface();
    ClearSurface();
    char v[16];
    for (int k = 0; k < SHOP_TRIAL_SLOTS; ++k) {
        if (!m_abyShown[k]) continue;
        // Comes to 94 x k, so slot 2 starts at 188. Within a block the first five values fill the
        // left column and the other four the right: value 6 lands at x 72, y top + 29.
        const int top = 32 + 94 * k - 32;
        DrawText(0, top, m_aszName[k], 5, 0);
        for (int i = 0; i < 9; ++i) {
            const int x = i < 5 ? 6 : 72, y = top + 16 + 13 * (i < 5 ? i : i - 5);
            DrawText(x, y, kTrialLabel[i], 0, 0);
            const int cur = m_anCurrent[k][i];
            // Characters who cannot wear the item, and all of them when no item is set, get their
            // current values in colour 6 without an arrow.
            if (!m_abyCanEquip[k]) {
                std::snprintf(v, sizeof v, "%4d", cur);
                DrawText(x + 26, y, v, 6, 0);
                continue;
            }
            const int t = m_anTrial[k][i];
            std::snprintf(v, sizeof v, "%4d", t);
            DrawText(x + 26, y, v, t > cur ? 5 : t < cur ? 2 : 0, 0);
            if (t != cur) DrawSystemIcon(x + 54, y, t > cur ? ICON_UP : ICON_DOWN);
        }
    }
}

// Call after FillGoods or FillInventory, since the layout takes m_nItems and the row arrays as
// they are now.
void CShopList::OpenAt(int x, int y, int rows, int width, int mode) {
    m_nMode = mode;
    SetFontSize(1);
    SWindowLayout l{x, y, rows, width, m_nItems, 0, 0, 0, m_apRow, m_anEnable};
    SetLayout(&l);
    m_fTargetX = float(x);
    // Mode 4 needs a line above the rows for the tab name. Both heights grow by that line after
    // SetLayout has computed them, so the requested number of rows still fits.
    if (mode == 4) {
        m_nColumnCount = SELL_TABS;
        m_nTopMargin = m_nLineHeight;
        m_nTextHeight += m_nLineHeight;
        m_nHeight += m_nLineHeight;
    } else {
        m_nColumnCount = 1;
        m_nTopMargin = 0;
    }
    m_fFadeSpeed = 0.8f;
    m_pfnBackground = MenuBackground;
    AddWindow(this, 0, 1);
    Open(true, false);
}

void CShopList::UpdateFade() {
    // Sampled before the base call, which advances the fade and may change these flags.
    const bool opening = !(m_wFlags & CWND_OPEN) && (m_wFlags & CWND_OPENING);
    CWindow::UpdateFade();
    if (opening) {
        const float t = std::clamp(m_fFadeLevel / 255.0f, 0.0f, 1.0f);
        // Slides in from x 640 as the fade rises: with target 164 and a level of 127.5, t is 0.5
        // and x is 402. Once open, the position is pinned to the target exactly.
        m_fX = 640.0f + (m_fTargetX - 640.0f) * t;
    } else if (m_wFlags & CWND_OPEN) {
        m_fX = m_fTargetX;
    }
}

void CShopList::FillGoods(const DWORD* goods, int count) {
    int n = 0;
    for (int i = 0; i < count && n < SHOP_LIST_ROWS; ++i) {
        const SItemData* d = GetItemData(int(goods[i]));
        // Ids without an item record are dropped, so a row number is an index into m_awItem, not
        // into goods.
        if (!d) continue;
        m_awItem[n] = WORD(goods[i]);
        m_adwValue[n] = d->price; // mira, or the prize's medals (the same u32 at +0x20)
        m_anEnable[n] = 1;
        s_aszRow[n][0] = ' ';
        m_apRow[n] = s_aszRow[n];
        ++n;
    }
    m_nItems = n;
    m_ppItems = m_apRow;
    m_pEnable = m_anEnable;
    m_wFlags |= CWND_DIRTY;
}

// Rebuilds the rows from the inventory; also serves as the refresh after a sale or tab change, so
// it repairs scroll and cursor when the list has shrunk. Unsaleable items stay listed but
// disabled.
int CShopList::FillInventory(int tab) {
    int n = 0;
    for (const SItemEntry& e : g_GameState.items) {
        if (e.wItem == 0 || e.wCount == 0 || n >= SHOP_LIST_ROWS) continue;
        const SItemData* d = GetItemData(e.wItem);
        if (!d || (tab != 0 && !CanEquipItemKind(tab, d->kind))) continue;
        m_awItem[n] = e.wItem;
        m_adwValue[n] = e.wCount;
        m_anEnable[n] = (d->flags & ITEM_FLAG_SALEABLE) != 0;
        s_aszRow[n][0] = ' ';
        m_apRow[n] = s_aszRow[n];
        ++n;
    }
    m_nItems = n;
    m_ppItems = m_apRow;
    m_pEnable = m_anEnable;
    m_nColumn = tab;
    // Scroll first, then cursor, as the cursor is relative to the scroll top. With 10 rows and
    // scroll 2, shrinking from 12 items to 11 moves scroll to 1 and cursor 9 stays valid. With 5
    // items left and scroll 0, cursor 7 becomes 4; an empty list gives 0.
    if (m_nScrollTop + m_nRows > n) m_nScrollTop = std::max(0, n - m_nRows);
    if (m_nCursor >= 0 && m_nScrollTop + m_nCursor >= n) m_nCursor = n ? n - 1 - m_nScrollTop : 0;
    m_wFlags |= CWND_DIRTY;
    return n;
}

void CShopList::DrawContents() {
    if (!(m_wFlags & CWND_DIRTY)) return;
    LockSurface();
    ClearSurface();
    if (m_nMode == 4) {
        char head[32];
        std::snprintf(head, sizeof head, "< %s >", kSellTab[std::clamp(m_nColumn, 0, 8)]);
        DrawText(8, -m_nTopMargin, head, 5, 0); // the tab line over the rows, in the margin
    }
    char v[24];
    for (int i = 0; i < m_nRows; ++i) {
        const int n = m_nScrollTop + i;
        if (n >= m_nItems) break;
        const int y = i * m_nLineHeight; // text and icons go below the top margin themselves
        const WORD item = m_awItem[n];
        const SItemData* d = GetItemData(item);
        const int icon = d && d->kind == ITEM_KIND_QUARTZ ? GetQuartzIconNo(d->element)
                                                          : GetItemIconNo(item);
        if (icon >= 0) DrawSystemIcon(0, y, icon);
        const char* name = GetItemName(item);
        const int colour = m_anEnable[n] ? 0 : 6;
        DrawText(20, y, name ? name : "", colour, 0);
        if (m_nMode == 4)
            std::snprintf(v, sizeof v, "x%3u", m_adwValue[n]);
        else
            std::snprintf(v, sizeof v, "%8u", m_adwValue[n]);
        // The offsets match the formatted widths at 8 pixels a character: four characters for the
        // count, eight for the price.
        DrawText(m_nTextWidth - (m_nMode == 4 ? 32 : 64), y, v, colour, 0);
    }
}

int ShopListRow(const CShopList& l) {
    const int row = l.GetCurrentRow();
    // The upper bound matters for an empty list, where a cursor of 0 is still not a row.
    return row >= 0 && row < l.m_nItems ? row : -1;
}

// Returns the chosen number, or -1 for anything other than a confirmed entry, so callers need only
// test for a positive result.
int RunShopNumber(int x, int y, int maximum, const char* helpFormat, DWORD unit) {
    CNumberInputWindow& w = g_NumberWindow;
    LayoutNumberWindow(x, y, 4, 1, maximum, 1);
    s_pNumberHelp = helpFormat;
    s_dwNumberUnit = unit;
    // A value the window does not start with, which makes NumberBackground write the help on its
    // first call.
    s_nNumberShown = -1;
    w.m_pfnBackground = NumberBackground;
    AddWindow(&w, 0, 1);
    w.CWindow::Open(true, false);
    ServiceMark("Town number");
    const int r = RunModalWindow(&w, 1, 0, 0, 0, 1);
    if (r == NUMBER_CANCEL) MenuSound(SE_MENU_CANCEL);
    w.Close();
    WaitWindowClose(&w);
    RemoveWindow(&w);
    // g_NumberWindow is shared, so the hook and its format are taken off once the window is
    // removed; a later user would otherwise inherit this help text.
    w.m_pfnBackground = nullptr;
    s_pNumberHelp = nullptr;
    return r == NUMBER_OK ? w.m_nValue : -1;
}

// ---- the goods list: the shop's buy list and the exchange's prizes ----

void OpenGoodsList(WindowCursorCallback hover) {
    g_EquipStatusWindow.Open(464, 16);
    OpenCountWindow(260, 356, 20);
    CShopList& l = g_ShopBuyList;
    l.FillGoods(g_ShopService.goods, g_ShopService.goodsCount);
    l.m_pfnCursorChange = hover;
    l.m_nCursor = 0;
    l.m_nScrollTop = 0;
    l.OpenAt(164, 78, 12, 32, 7);
    // Called once by hand so that the count, help and comparison describe the first row before the
    // cursor has moved.
    hover(0, 0, &l);
}

bool TradeGoodsRow(const CShopList& l, int row, const SGoodsTrade& t) {
    const int item = l.m_awItem[row];
    const DWORD price = l.m_adwValue[row];
    const char* name = GetItemName(item);
    if (!name) name = "";
    const int room = ShopRoom(item);
    if (room <= 0) {
        MenuSound(SE_MENU_REFUSE);
        ServiceMessage("%c#1C%s#0Cは、もうこれ以上持つことはできません。", 6, name);
        return false;
    }
    // The room is the entry's maximum, which is what keeps a purchase within the carry limit.
    // Cancelling gives -1 and ends the trade quietly.
    const int n = RunShopNumber(464, 96, room, t.numberHelp, price);
    if (n <= 0) return false;
    const uint64_t cost = ShopTotal(price, n);
    // Checked before the question so the player is told of a shortage instead of being asked: 3 at
    // 500 cost 1500, and with 1200 held the trade stops here.
    if (t.held() < cost) {
        MenuSound(SE_MENU_REFUSE);
        ServiceMessage("%c%sが足りません。", 6, t.unit);
        return false;
    }
    MenuSound(SE_MENU_DECIDE);
    char q[256];
    std::snprintf(q, sizeof q, "%c#1C%s#0Cを%d個、%llu%s%sします。よろしいですか？", 6, name, n,
                  (unsigned long long)cost, t.unit, t.verb);
    // The trade runs only after a yes, and its own result still decides whether success is
    // reported.
    if (!ServiceAsk(1, q) || !t.trade(item, price, n)) return false;
    RedrawServiceMoney();
    MenuSound(SE_BOUGHT);
    t.log(item, n, cost);
    ServiceMessage("%c#1C%s#0Cを%d個、%llu%s%sしました。", 6, name, n, (unsigned long long)cost,
                   t.unit, t.verb);
    return true;
}

// ---- buying and selling ----

void RunShopBuy() {
    // The lambdas capture nothing, so they convert to the plain function pointers of SGoodsTrade;
    // held reads the money at the time of the call.
    static const SGoodsTrade kBuy = {"ミラ",
                                     "で購入",
                                     "%d個を%lluミラで購入します。",
                                     [] { return uint64_t(g_GameState.dwMoney); },
                                     ShopBuy,
                                     [](int item, int n, uint64_t total) {
                                         DebugLogPrintf("Shop: bought %d of item %d for %llu\n", n,
                                                        item, (unsigned long long)total);
                                     }};
    OpenGoodsList(ShopHover);
    CShopList& l = g_ShopBuyList;
    DebugLogPrintf("Shop: buy list of %d\n", l.m_nItems);
    for (;;) {
        ServiceMark("Town list");
        const int r = RunModalWindow(&l, 1, 0, 0, MODAL_KEEP_BRIGHT, 0);
        if (r == LIST_CANCEL) break;
        const int row = ShopListRow(l);
        if (r < 0 || row < 0) continue;
        TradeGoodsRow(l, row, kBuy);
        // A purchase changes the held count and perhaps the money, but not the goods, so the hover
        // text is refreshed and the list repainted without refilling it.
        ShopHover(0, 0, &l);
        l.m_wFlags |= CWND_DIRTY;
        l.Open(true, false);
    }
    CloseWindows({&l, &g_EquipStatusWindow, &g_ShopCountWindow});
}

void RunShopSell() {
    OpenCountWindow(194, 356, 29);
    CShopList& l = g_ShopSellList;
    l.FillInventory(0);
    l.m_pfnCursorChange = SellHover;
    // Switching tabs refills the list in place. The pointer is cleared again when the sell loop
    // ends.
    l.m_pfnColumnChange = [](int column, int, CWindow*) { g_ShopSellList.FillInventory(column); };
    l.m_nCursor = 0;
    l.m_nScrollTop = 0;
    l.OpenAt(164, 78, 10, 33, 4);
    SellHover(0, 0, &l);
    DebugLogPrintf("Shop: sell list of %d\n", l.m_nItems);
    for (;;) {
        ServiceMark("Town list");
        const int r = RunModalWindow(&l, 1, 0, 0, MODAL_KEEP_BRIGHT, 0);
        if (r == LIST_CANCEL) break;
        const int row = ShopListRow(l);
        // A disabled row is ignored and the list simply runs again.
        if (r < 0 || row < 0 || !l.m_anEnable[row]) continue;
        const int item = l.m_awItem[row];
        const char* name = GetItemName(item);
        if (!name) name = "";
        const int held = GetItemCount(item, false);
        const DWORD unit = DWORD(ShopSellPrice(GetItemPrice(item), 1));
        const int n = RunShopNumber(464, 96, held, "%d個を%lluミラで売却します。", unit);
        if (n > 0) {
            const uint64_t pay = ShopSellPrice(GetItemPrice(item), n);
            char q[256];
            std::snprintf(q, sizeof q, "%c#1C%s#0Cを%d個、%lluミラで売却します。よろしいですか？",
                          6, name, n, (unsigned long long)pay);
            if (ServiceAsk(1, q) && ShopSell(item, n)) {
                RedrawServiceMoney();
                MenuSound(SE_BOUGHT);
                DebugLogPrintf("Shop: sold %d of item %d for %llu\n", n, item,
                               (unsigned long long)pay);
                ServiceMessage("%c#1C%s#0Cを%d個、%lluミラで売却しました。", 6, name, n,
                               (unsigned long long)pay);
            }
        }
        // Refilled with the tab still selected, since selling the last piece removes its row;
        // FillInventory then pulls the cursor back into range.
        l.FillInventory(l.m_nColumn);
        SellHover(0, 0, &l);
        l.Open(true, false);
    }
    l.m_pfnColumnChange = nullptr;
    CloseWindows({&l, &g_ShopCountWindow});
}

void RunShop() {
    static char rows[4][16] = {" 購  入", " 売  却", " 換  金", " やめる"};
    static char* apRows[4] = {rows[0], rows[1], rows[2], rows[3]};
    static const char* const help[4] = {"商品を購入します。", "所持品を売却します。",
                                        "セピスをお金に換金します。", "お店を出ます。"};
    // The third row, the sepith exchange, starts disabled and is enabled when at least one rate is
    // nonzero.
    int enables[4] = {1, 1, 0, 1};
    for (BYTE r : g_ShopService.rates)
        if (r) enables[2] = 1;
    OpenSepithServiceScreen(g_ShopService.name);
    DebugLogPrintf("Shop: %s open\n", g_ShopService.name);
    for (;;) {
        const int r = RunServiceMenu(apRows, enables, 4, help, "何をしますか？");
        if (r == LIST_CANCEL || r == 3) break;
        if (r == 0) RunShopBuy();
        if (r == 1) RunShopSell();
        if (r == 2) RunFactoryPage(6, 0);
        // Redrawn after each page, since any of them may have changed what these displays show.
        ShowServiceSepithRates();
        RedrawServiceMoney();
    }
    CloseSepithServiceScreen();
}
