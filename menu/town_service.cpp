// The one entry of the town services: the shop table's record, the kind's screen, and what the
// screens of the shop, inn, guild and medal exchange share.
#include "menu/town_service.h"
#include "core/archive.h"
#include "core/data_tables.h"
#include "core/debug_log.h"
#include "core/field_services.h"
#include "core/frame_timer.h"
#include "core/inventory.h"
#include "core/mouse_cursor.h"
#include "core/work_area.h"
#include "field/frame_draw.h"
#include "menu/camp_menu.h"
#include "menu/caption_window.h"
#include "menu/factory.h"
#include "menu/menu_common.h"
#include "script/expression.h"
#include "ui/item_list.h"
#include "ui/menu_loop.h"
#include "menu/question.h"
#include "ui/system_message.h"
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <string>
#include <cstdlib>
#include <cstring>

// Turns a service number into a running screen: the shop table is read into the shared load
// buffer, one record is checked and copied into g_ShopService and g_FactoryService, and the
// record's kind picks the screen to run. Both records change only after the parse has succeeded,
// so a failed load leaves the earlier ones in place. The screens share the help, caption, money
// and menu windows, which are opened first, used by the help, message and menu calls, and taken
// down together at the end.
SShopService g_ShopService;

namespace {

constexpr DWORD SHOP_TABLE_LIMIT = 0x10000; // u16 offsets address no more

CMoneyWindow s_ServiceMoney;
CListWindow s_ServiceMenu;
// Only the pointers are kept for MenuHover, so the caller's help texts must stay alive while the
// menu can still report a cursor change.
const char* const* s_apMenuHelp = nullptr;
const char* s_pMenuIdleHelp = nullptr;
int s_nMenuRows = 0;

// Copies src into out, cut before a double-byte character that would not fit.
void CopyWholeChars(char* out, size_t size, const char* src) {
    size_t n = 0;
    while (src[n]) {
        const BYTE c = BYTE(src[n]);
        // A lead byte directly before the terminator counts as one byte, so the scan cannot step
        // over the end of src.
        const size_t len = ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && src[n + 1] ? 2 : 1;
        // The comparison keeps one byte for the terminator: with size 8 and n at 6, a single byte
        // still fits, but a double-byte character would reach 8 and is dropped.
        if (n + len >= size) break;
        n += len;
    }
    std::memcpy(out, src, n);
    out[n] = 0;
}

WORD ReadU16At(const BYTE* p) {
    // Low byte first, read bytewise so that the offset may be odd.
    return WORD(p[0] | p[1] << 8);
}

// Runs as the list's cursor callback and is also called directly by RunServiceMenu. A row outside
// the menu shows the idle text.
void MenuHover(int, int item, CWindow*) {
    if (item >= 0 && item < s_nMenuRows && s_apMenuHelp)
        SetServiceHelp(s_apMenuHelp[item]);
    else
        SetServiceHelp(s_pMenuIdleHelp ? s_pMenuIdleHelp : " ");
}

// Sort keys of a goods entry by its ITEM record: kind, then up to two keys of the kind.
struct SGoodsKey {
    int kind, first, second;
};
SGoodsKey GoodsKey(DWORD item) {
    const SItemData* d = GetItemData(int(item));
    if (!d) return {INT32_MAX, 0, 0}; // unknown ids last
    const BYTE* raw = reinterpret_cast<const BYTE*>(d);
    // Offsets count bytes from the start of the item record. The values are signed, so a negative
    // one sorts before zero.
    auto s16 = [&](int off) { return int(int16_t(ReadU16At(raw + off))); };
    const int k = d->kind;
    if (k <= 8) return {k, s16(14), 0};
    if (k <= 13) return {k, s16(16), 0};
    if (k == 14) return {k, s16(28), 0};
    if (k == ITEM_KIND_QUARTZ) {
        // The element comes from the quartz table, indexed by the id less QUARTZ_BASE_ID; without
        // an entry there it sorts as 0.
        const SQuartzData* q = GetQuartzData(int(item) - QUARTZ_BASE_ID);
        return {k, q ? int(q->element) : 0, raw[6]};
    }
    if (k == 19) return {k, raw[6], s16(14)};
    if (k == 21) return {k, raw[5], raw[6]};
    return {k, 0, 0};
}

} // namespace

// Writes to out only after every check has passed, so on false the caller's record is untouched.
bool ParseShopRecord(const BYTE* table, DWORD size, int service, SShopService* out) {
    // The index is a run of two-byte offsets: service 3 uses bytes 6 and 7, so the table needs at
    // least 8 bytes.
    if (!table || service < 0 || DWORD(service) * 2 + 2 > size) {
        DebugLogPrintf("Shop table: service %d has no index entry\n", service);
        return false;
    }
    const DWORD at = ReadU16At(table + service * 2);
    // A record cannot begin before the end of its own index entry, and must lie wholly inside the
    // loaded bytes.
    if (at < DWORD(service) * 2 + 2 || at + sizeof(SShopRecord) > size) {
        DebugLogPrintf("Shop table: service %d points outside the table (%u)\n", service, at);
        return false;
    }
    SShopRecord rec;
    std::memcpy(&rec, table + at, sizeof rec);
    const DWORD nameAt = rec.wNameOffset;
    // The offset is tested first because size - nameAt would wrap around for a name beyond the
    // table. The terminator must also lie inside it.
    const BYTE* nameEnd =
        nameAt < size ? static_cast<const BYTE*>(std::memchr(table + nameAt, 0, size - nameAt))
                      : nullptr;
    if (!nameEnd) {
        DebugLogPrintf("Shop table: service %d has no name inside the table\n", service);
        return false;
    }
    // An inn's count is not the length of a goods list: it is kept in out->count while goodsCount
    // stays 0.
    const bool hasGoods = rec.wKind != SHOP_KIND_INN;
    int goods = hasGoods ? rec.wCount : 0;
    if (goods > SHOP_GOODS_MAX ||
        (goods > 0 && DWORD(rec.wGoodsOffset) + DWORD(goods) * 2 > size)) {
        DebugLogPrintf("Shop table: service %d has a goods list of %d outside the table\n", service,
                       goods);
        return false;
    }
    out->number = service;
    out->kind = rec.wKind;
    out->count = rec.wCount;
    std::memcpy(out->rates, rec.abyRate, sizeof out->rates);
    CopyWholeChars(out->name, sizeof out->name, reinterpret_cast<const char*>(table + nameAt));
    out->goodsCount = goods;
    // Entries from goodsCount on are not written, so readers must stop there.
    for (int i = 0; i < goods; ++i)
        out->goods[i] = ReadU16At(table + rec.wGoodsOffset + 2 * i);
    return true;
}

// The id breaks ties, so 0 comes back only for equal ids and the sorted order does not depend on
// the table's order.
int CompareShopGoods(DWORD a, DWORD b) {
    const SGoodsKey ka = GoodsKey(a), kb = GoodsKey(b);
    if (ka.kind != kb.kind) return ka.kind < kb.kind ? -1 : 1;
    if (ka.first != kb.first) return ka.first < kb.first ? -1 : 1;
    if (ka.second != kb.second) return ka.second < kb.second ? -1 : 1;
    return a < b ? -1 : a > b ? 1 : 0;
}

// Overwrites the start of g_pBuffWork, so nothing still needed may be held there.
bool LoadShopRecord(int service) {
    if (!g_pBuffWork) {
        DebugLogPrintf("Shop table: no load buffer; the service opens nothing\n");
        return false;
    }
    const DWORD n = LoadDataBZ(g_pBuffWork, SHOP_TABLE_ID, SHOP_TABLE_LIMIT);
    if (n == 0) {
        DebugLogPrintf("Shop table: 0x%06X cannot be loaded; the service opens nothing\n",
                       SHOP_TABLE_ID);
        return false;
    }
    SShopService s;
    if (!ParseShopRecord(g_pBuffWork, n, service, &s)) return false;
    // Only the workshop's goods are sorted; other kinds keep the table's order. Testing for below
    // zero makes equal entries compare false, as std::sort requires.
    if (s.kind == SHOP_KIND_WORKSHOP)
        std::sort(s.goods, s.goods + s.goodsCount,
                  [](DWORD a, DWORD b) { return CompareShopGoods(a, b) < 0; });
    g_ShopService = s;
    // The workshop and the sepith exchange read the service through their own record.
    SFactoryService& f = g_FactoryService;
    CopyWholeChars(f.name, sizeof f.name, s.name);
    std::memcpy(f.rates, s.rates, sizeof f.rates);
    // The factory's list is cut to FACTORY_GOODS entries, while g_ShopService keeps them all.
    f.goodsCount = std::min(s.goodsCount, FACTORY_GOODS);
    for (int i = 0; i < f.goodsCount; ++i)
        f.goods[i] = WORD(s.goods[i]);
    return true;
}

// Returns 0 when the record cannot be loaded, the guild's own result for a guild, and 1 otherwise,
// even for a kind that opens no screen.
int RunTownService(int service, int guildArgument) {
    const int party = GetBattlePartyCount();
    // The index may be left from a larger party; it falls back to the first member.
    if (g_CampPartyIndex < 0 || g_CampPartyIndex >= party) g_CampPartyIndex = 0;
    if (!LoadShopRecord(service)) {
        SetCursorShape(24);
        return 0;
    }
    DebugLogPrintf("Town service %d: kind %d\n", service, g_ShopService.kind);
    int result = 1;
    switch (g_ShopService.kind) {
    case SHOP_KIND_SHOP:
    case SHOP_KIND_SHOP2:
        RunShop();
        break;
    case SHOP_KIND_INN:
        RunInn();
        break;
    case SHOP_KIND_GUILD:
        result = RunGuild(guildArgument);
        break;
    case SHOP_KIND_WORKSHOP:
        RunFactory();
        break;
    case SHOP_KIND_MEDALS:
        RunMedalExchange();
        break;
    default:
        break;
    }
    SetCursorShape(24);
    DebugLogPrintf("Town service %d: closed\n", service);
    return result;
}

// ---- the services' common screen ----

void OpenServiceScreen(const char* name, int moneyX, int moneyY, int moneyMode) {
    ClearDebugTexture();
    // The timer is paused during the capture, which is done before any service window is added.
    g_FrameTimer.Pause();
    CaptureSceneFrame(0);
    SetCursorShape(24);
    g_FrameTimer.Resume();
    CItemHelpWindow& h = g_ItemHelpWindow;
    h.SetFontSize(1);
    h.SetGeometry(144, 408, 55, 2);
    h.m_byBand = 0;
    h.m_nUserB = 5;
    h.m_pfnBackground = nullptr;
    AddWindow(&h, 0, 0);
    h.Open(false, false);
    SetServiceHelp(" ");
    g_CaptionWindow.Open(name);
    s_ServiceMoney.Open(moneyX, moneyY, moneyMode);
}

// All windows are told to close before any is waited for, so their closing overlaps. The second
// check skips those that finished meanwhile.
void CloseServiceScreen() {
    CWindow* all[] = {&g_ItemHelpWindow, &g_CaptionWindow, &s_ServiceMenu, &s_ServiceMoney};
    for (CWindow* w : all)
        if (IsWindowOpen(w)) w->Close();
    for (CWindow* w : all)
        if (IsWindowOpen(w)) WaitWindowClose(w);
    for (CWindow* w : all)
        RemoveWindow(w);
}

void OpenSepithServiceScreen(const char* name) {
    OpenServiceScreen(name, 29, 372, 1);
    g_SepithWindow.Open(14, 208, 5);
    ShowServiceSepithRates();
}

// Needs the record loaded first, since the rates come from g_ShopService.
void ShowServiceSepithRates() {
    int rates[SEPITH_KINDS];
    for (int k = 0; k < SEPITH_KINDS; ++k)
        rates[k] = g_ShopService.rates[k];
    g_SepithWindow.SetColumn(rates, nullptr);
}

void CloseSepithServiceScreen() {
    // Starts closing before the common windows do, but is waited for and removed after them.
    if (IsWindowOpen(&g_SepithWindow)) g_SepithWindow.Close();
    CloseServiceScreen();
    if (IsWindowOpen(&g_SepithWindow)) WaitWindowClose(&g_SepithWindow);
    RemoveWindow(&g_SepithWindow);
}

void ServiceMark(const char* kind) {
    static std::map<std::string, int> s_Count;
    // A new label starts at zero, so its first line prints 1; the counts last for the whole run.
    DebugLogPrintf("%s %d\n", kind, ++s_Count[kind]);
}

// Takes a printf format, so a literal percent sign must be doubled. Text beyond the buffer is cut.
void ServiceMessage(const char* format, ...) {
    char text[SYSTEM_MESSAGE_TEXT_SIZE];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    ServiceMark("Town box");
    SystemMessageBox(text, nullptr, -1, -1);
}

bool ServiceAsk(BYTE cancelAllowed, const char* text) {
    ServiceMark("Town question");
    return AskYesNo(cancelAllowed, text);
}

void SetServiceHelp(const char* text) {
    g_ItemHelpWindow.m_nUserB = 5;
    // Passing the text through "%s" keeps its percent signs literal; null or empty text becomes
    // one space.
    g_ItemHelpWindow.SetText("%s", text && *text ? text : " ");
    g_ItemHelpWindow.m_wFlags |= CWND_DIRTY;
}

void RedrawServiceMoney() {
    s_ServiceMoney.m_wFlags |= CWND_DIRTY;
}

// Does not close the menu itself. If it is still open on the next call, the layout is skipped and
// only the enables and help are replaced, so rows and count must match the first call until
// CloseServiceScreen.
int RunServiceMenu(char** rows, int* enables, int count, const char* const* help,
                   const char* idleHelp) {
    CListWindow& m = s_ServiceMenu;
    s_apMenuHelp = help;
    s_pMenuIdleHelp = idleHelp;
    s_nMenuRows = count;
    if (!IsWindowOpen(&m)) {
        m.SetFontSize(2);
        SWindowLayout l{32, 58, count, 8, count, 0, 0, 0, rows, enables};
        m.SetLayout(&l);
        m.m_pfnBackground = MenuBackground;
        m.m_pfnCursorChange = MenuHover;
        AddWindow(&m, 0, 1);
    }
    m.m_pEnable = enables;
    m.m_wFlags |= CWND_DIRTY;
    m.Open(true, false);
    // Sets the help for the starting row before the cursor has moved.
    MenuHover(0, m.GetCurrentRow(), &m);
    ServiceMark("Town menu");
    const int r = RunModalWindow(&m, 1, 0, 0, 0, 1);
    return r;
}
