/*
 * Runs the workshop where slots are unsealed or strengthened, quartz is synthesised and sepith is
 * sold for money. RunFactory loops over the top menu and hands each choice to a page with its own
 * modal loop; cancelling a page leads back to the menu. Pages read what the workshop offers from
 * g_FactoryService, so it has to be filled before RunFactory starts. Hover callbacks keep the help
 * band and the cost column of g_SepithWindow in step with the cursor. That window is shared: each
 * page reopens it in its own mode and puts it back to mode 5 on leaving.
 */
#include "menu/factory.h"
#include "core/data_tables.h"
#include "core/game_state.h"
#include "core/inventory.h"
#include "core/orbment.h"
#include "menu/camp_menu.h"
#include "menu/caption_window.h"
#include "menu/menu_common.h"
#include "menu/orbment_menu.h"
#include "menu/pending.h"
#include "menu/question.h"
#include "ui/menu_loop.h"
#include "ui/number_window.h"
#include "ui/system_message.h"
#include <algorithm>
#include <cstdio>
#include <cstring>

SFactoryService g_FactoryService;
// One entry per sepith kind: the amount on offer, the amount chosen for sale and the money it
// brings. It holds a plan; the party's sepith and money stay untouched until
// ConfirmSepithExchange.
SSepithExchange g_aSepithExchange[SEPITH_KINDS];

// Indexed by sepith kind, in the same order as adwSepith, the cost arrays and the exchange rates.
const char* const g_apszSepithName[SEPITH_KINDS] = {"地のセピス", "水のセピス", "火のセピス",
                                                    "風のセピス", "時のセピス", "空のセピス",
                                                    "幻のセピス"};

namespace {

constexpr int SE_SLOT_UP = 22;
constexpr int SE_SYNTHESIS = 21;
constexpr int SE_EXCHANGE = 20;
constexpr int kRowMarkUnseal = 40;

CMoneyWindow s_MoneyWindow;
CListWindow s_FactoryMenu;
// The layout takes non-const char pointers, so the labels live in writable arrays and not in
// literals.
char s_aszMenu[4][32] = {"スロット", "クオーツ", "換    金", "や め る"};
char* s_apMenu[4] = {s_aszMenu[0], s_aszMenu[1], s_aszMenu[2], s_aszMenu[3]};
int s_anMenuEnable[4];
int s_nHoverSlot = -1;
// The character whose slots are on screen. SlotHover gets no character from the list, so
// RunFactoryPage stores it here before opening the window.
int s_nFactoryChr = -1;
CListWindow s_SynthesisList;

// Checks all kinds before anything is paid, so a purchase is either affordable in full or refused.
// A negative cost counts as 0; cast straight to DWORD it would become a huge amount that nobody
// could pay.
bool HasSepith(const int cost[SEPITH_KINDS]) {
    for (int k = 0; k < SEPITH_KINDS; ++k)
        if (g_GameState.adwSepith[k] < (DWORD)std::max(0, cost[k])) return false;
    return true;
}

// Expects HasSepith to have accepted the same cost array; it makes no check of its own. Kinds that
// cost nothing are skipped.
void PayFor(const int cost[SEPITH_KINDS]) {
    for (int k = 0; k < SEPITH_KINDS; ++k)
        if (cost[k] > 0) SubSepith(k, (DWORD)cost[k]);
}

} // namespace

// The flag is read on each call, so raising it lifts the limit from 2 to 3 for states, help and
// costs alike.
int MaxSlotLevel() {
    return IsScenarioFlagSet(SCENARIO_FLAG_WORKSHOP_LEVEL3) ? 3 : 2;
}

// Gives the price of going from level to level + 1, so level runs from 0 (unsealing) to 2. cost is
// zeroed first and stays all zero when the result is false.
bool GetSlotStepCost(int chr, int slot, int level, int cost[SEPITH_KINDS]) {
    for (int k = 0; k < SEPITH_KINDS; ++k)
        cost[k] = 0;
    const SSltGetData* g = GetSltGetData(chr);
    if (!g || slot < 0 || slot >= ORBMENT_SLOTS || level < 0 || level > 2) return false;
    // Slot records are 52 bytes: 4 leading bytes and three 16-byte level entries. The first slot's
    // entries start at byte 4. For slot 1, level 2 the entry is at 52 + 4 + 32 = 88, and its
    // 16-bit costs start at 90.
    const BYTE* entry = reinterpret_cast<const BYTE*>(g) + 52 * slot + 4 + 16 * level;
    for (int k = 0; k < SEPITH_KINDS; ++k)
        cost[k] = ReadU16(entry + 2 + 2 * k);
    return true;
}

// Walks each line of the orbment tree from its start and classes the slots it can reach. With top
// level 2 and a line of slots 0, 3, 5 at levels 2, 0, 1, slot 0 becomes MAX, slot 3 UNSEAL, and
// slot 5 keeps NONE because the walk stops at slot 3. A slot on several lines needs just one open
// path, and its state is the same from each, as it depends on its own level.
void BuildFactorySlotStates(int chr, BYTE state[7]) {
    for (int s = 0; s < 7; ++s)
        state[s] = SLOT_ROW_NONE;
    const SOrbTreeData* tree = GetOrbmentTreeData(OrbmentTreeIndex(chr));
    if (!tree || chr < 0 || chr >= MAX_CHR_ID) return;
    const int top = MaxSlotLevel();
    for (int l = 0; l < std::min<int>(tree->lineCount, ORBTREE_MAX_LINES); ++l)
        for (int k = 0; k < ORBMENT_SLOTS; ++k) {
            const int s = tree->line[l][k];
            // A value outside the slot range ends the line; it must be tested before s is used as
            // an index.
            if (s >= ORBMENT_SLOTS) break;
            const int level = g_GameState.orbment[chr][s].wLevel;
            if (level == 0) {
                state[s] = SLOT_ROW_UNSEAL;
                break; // the slots behind a sealed one are not connected
            }
            state[s] = level >= top ? SLOT_ROW_MAX : SLOT_ROW_UPGRADE;
        }
}

// Turns the slot states into list rows. Only rows that can be unsealed or upgraded are enabled,
// and SlotHover later reads m_anEnable to tell a reachable sealed slot from a blocked one.
void BuildFactorySlotRows(int chr) {
    COrbmentWindow& w = g_OrbmentWindow;
    BYTE state[7];
    BuildFactorySlotStates(chr, state);
    for (int s = 0; s < 7; ++s) {
        const char* text = state[s] == SLOT_ROW_UPGRADE  ? "強化可能"
                           : state[s] == SLOT_ROW_UNSEAL ? "開封可能"
                                                         : "--------";
        std::snprintf(w.m_aszRow[s], WINDOW_ITEM_BYTES, "%s", text);
        w.m_apRow[s] = w.m_aszRow[s];
        w.m_anEnable[s] = state[s] == SLOT_ROW_UPGRADE || state[s] == SLOT_ROW_UNSEAL;
        w.m_anMark[s] = state[s] == SLOT_ROW_UNSEAL ? kRowMarkUnseal : 0;
        w.m_anIcon[s] = 0;
    }
    w.m_nItems = 7;
    w.m_wFlags |= CWND_DIRTY;
}

// Checks the state, then the price, and changes nothing until both pass. UPGRADE_NOTHING is
// returned without a message, while UPGRADE_SHORT has already told the player.
int UpgradeOrbmentSlot(int chr, int slot) {
    if (chr < 0 || chr >= MAX_CHR_ID || slot < 0 || slot >= ORBMENT_SLOTS) return UPGRADE_NOTHING;
    BYTE state[7];
    BuildFactorySlotStates(chr, state);
    if (state[slot] != SLOT_ROW_UPGRADE && state[slot] != SLOT_ROW_UNSEAL)
        return UPGRADE_NOTHING; // at the top, or sealed behind a sealed slot
    // Taken before the raise: it selects the price of this step and later decides between the
    // "unsealed" and "strengthened" messages.
    const int level = g_GameState.orbment[chr][slot].wLevel;
    int cost[SEPITH_KINDS];
    GetSlotStepCost(chr, slot, level, cost);
    if (!HasSepith(cost)) {
        MenuSound(SE_MENU_REFUSE);
        MenuMessageBox("%cセピスが足りません。", 6);
        return UPGRADE_SHORT;
    }
    PayFor(cost);
    RaiseOrbmentSlotLevel(chr, slot);
    // Unsealing a slot can make the next one on its line reachable, so all rows are rebuilt and
    // not just this one.
    if (IsWindowOpen(&g_OrbmentWindow) && g_OrbmentWindow.m_wMode == 1) BuildFactorySlotRows(chr);
    MenuSound(SE_SLOT_UP);
    if (level == 0)
        MenuMessageBox("%cスロット[ %d ]を開封しました。", 6, slot + 1);
    else
        MenuMessageBox("%cスロット[ %d ]を強化しました。", 6, slot + 1);
    CalcChrMaxEP(chr);
    return UPGRADE_DONE;
}

// Returns true only after payment and delivery. An item without quartz data fails silently, a
// shortage is reported, and answering no leaves sepith and inventory as they were.
bool SynthesizeQuartz(int item) {
    const SQuartzData* q = GetQuartzData(item - QUARTZ_BASE_ID);
    if (!q) return false;
    int cost[SEPITH_KINDS];
    for (int k = 0; k < SEPITH_KINDS; ++k)
        cost[k] = q->sepith[k];
    const char* name = GetItemName(item);
    if (!HasSepith(cost)) {
        MenuSound(SE_MENU_REFUSE);
        MenuMessageBox("%cセピスが足りません。", 6);
        return false;
    }
    char text[SYSTEM_MESSAGE_TEXT_SIZE];
    std::snprintf(text, sizeof text, "%c#3C%s#0Cを合成します。よろしいですか？", 6,
                  name ? name : "");
    if (!AskYesNo(1, text)) return false;
    PayFor(cost);
    AddItem((WORD)item, 1);
    MenuSound(SE_SYNTHESIS);
    MenuMessageBox("%c#3C%s#0Cを合成しました。", 6, name ? name : "");
    return true;
}

// ---- exchange ----

void ResetSepithExchange() {
    for (int k = 0; k < SEPITH_KINDS; ++k)
        g_aSepithExchange[k] = {(int)std::min<DWORD>(g_GameState.adwSepith[k], 9999), 0, 0};
}

// Keeps value in step with chosen, so the total can simply be summed. A count of 50 with 30 owned
// and a rate of 5 gives chosen 30 and value 150.
void SetSepithExchangeCount(int kind, int count) {
    if (kind < 0 || kind >= SEPITH_KINDS) return;
    SSepithExchange& e = g_aSepithExchange[kind];
    e.chosen = std::clamp(count, 0, e.owned);
    e.value = e.chosen * g_FactoryService.rates[kind];
}

int GetSepithExchangeTotal() {
    int total = 0;
    for (const SSepithExchange& e : g_aSepithExchange)
        total += e.value;
    return total;
}

// The reset comes last because it clears chosen, which the subtraction needs, and must read the
// holdings after the sale.
void ConfirmSepithExchange() {
    const int total = GetSepithExchangeTotal();
    if (total <= 0) return;
    AddMoney((DWORD)total);
    for (int k = 0; k < SEPITH_KINDS; ++k)
        if (g_aSepithExchange[k].chosen) SubSepith(k, (DWORD)g_aSepithExchange[k].chosen);
    ResetSepithExchange();
    MenuSound(SE_EXCHANGE);
}

// Rows 0-6 ask for an amount, row 8 sells everything chosen, and row 7, the total, does nothing.
void ExchangeSepithRow(int row) {
    if (row >= 0 && row < SEPITH_KINDS) {
        SSepithExchange& e = g_aSepithExchange[row];
        const int n = RunNumberWindow(440, 60 + 20 * row, 4, 0, e.owned, e.chosen);
        // A negative result leaves the earlier choice in place, while 0 is a valid entry that
        // clears it.
        if (n >= 0) SetSepithExchangeCount(row, n);
        return;
    }
    if (row != 8) return;
    // Kept in a local because ConfirmSepithExchange resets the entries, and the closing message
    // still needs the sum.
    const int total = GetSepithExchangeTotal();
    if (total <= 0) return;
    char text[SYSTEM_MESSAGE_TEXT_SIZE];
    std::snprintf(text, sizeof text, "%cセピスを%dミラに換金します。よろしいですか？", 6, total);
    if (!AskYesNo(1, text)) return;
    ConfirmSepithExchange();
    MenuMessageBox("%cセピスを%dミラに換金しました。", 6, total);
}

// ---- exchange list ----

void CSepithExchangeList::UpdateFade() {
    CWindow::UpdateFade();
    // Ties the position to the fade: level 0 puts the list at x 640 and level 255 at 176, the x of
    // its layout. The base call must come first, as it updates the level.
    m_fX = 640.0f + (176.0f - 640.0f) * (m_fFadeLevel / 255.0f);
}

void CSepithExchangeList::DrawContents() {
    if (!(m_wFlags & CWND_DIRTY)) return;
    LockSurface();
    ClearSurface();
    // Icon order differs from kind order for the last three kinds: kind 4 uses icon 62, kind 5
    // icon 60 and kind 6 icon 61.
    static const int kElement[SEPITH_KINDS] = {1, 2, 3, 4, 7, 5, 6};
    char text[48];
    for (int k = 0; k < SEPITH_KINDS; ++k) {
        const SSepithExchange& e = g_aSepithExchange[k];
        const int y = k * m_nLineHeight;
        const bool on = m_anEnable[k] != 0;
        DrawSystemIcon(0, y, kElement[k] + 55);
        DrawText(16, y, g_apszSepithName[k], on ? 0 : 6, 0);
        std::snprintf(text, sizeof text, "%4d", e.owned);
        DrawText(112, y, text, on ? 0 : 6, 0);
        if (e.chosen) {
            // The blanks in this string leave room for the chosen count, drawn over them at x 160.
            DrawText(152, y, "-     =", 0, 0);
            std::snprintf(text, sizeof text, "%4d", e.chosen);
            DrawText(160, y, text, 2, 0);
            std::snprintf(text, sizeof text, "%6d", e.value);
            DrawText(216, y, text, 5, 0);
        } else {
            DrawText(152, y, "-   0 =      0", 6, 0);
        }
    }
    DrawText(16, 7 * m_nLineHeight, "合計", 0, 0);
    std::snprintf(text, sizeof text, "%10d", GetSepithExchangeTotal());
    DrawText(176, 7 * m_nLineHeight, text, 5, 0);
    DrawText(16, 8 * m_nLineHeight, "セピスを換金する", 0, 0);
}

// Reports the total row as no item, so the pointer can't select it; MoveUp and MoveDown step over
// it for the cursor.
int CSepithExchangeList::ItemAtPoint(POINT pt) {
    const int row = CListWindow::ItemAtPoint(pt);
    return row == 7 ? -1 : row;
}

void CSepithExchangeList::MoveUp() {
    CListWindow::MoveUp();
    if (GetCurrentItem() == 7) m_nCursor = 6;
}

void CSepithExchangeList::MoveDown() {
    CListWindow::MoveDown();
    if (GetCurrentItem() == 7) m_nCursor = 8;
}

// Must follow each change to the holdings. A kind is open when some is owned and this workshop
// buys it. Row 8 stays enabled even with nothing chosen, since ExchangeSepithRow ignores a total
// of 0.
void CSepithExchangeList::Refresh() {
    for (int k = 0; k < SEPITH_KINDS; ++k)
        m_anEnable[k] = g_aSepithExchange[k].owned > 0 && g_FactoryService.rates[k] > 0;
    m_anEnable[7] = 0;
    m_anEnable[8] = 1;
    m_wFlags |= CWND_DIRTY;
}

CSepithExchangeList g_SepithExchangeList;

// ---- screens ----

static void RunSepithExchangePage() {
    CSepithExchangeList& l = g_SepithExchangeList;
    // Has to precede Refresh, which derives the enabled rows from the owned amounts.
    ResetSepithExchange();
    static char s_aszRow[9][4];
    // The list needs a text pointer per row, but DrawContents paints the rows itself from
    // g_aSepithExchange.
    static char* s_apRow[9];
    for (int i = 0; i < 9; ++i)
        s_apRow[i] = s_aszRow[i];
    l.SetFontSize(1);
    SWindowLayout layout{176, 78, 9, 32, 9, 0, 0, 0, s_apRow, l.m_anEnable};
    l.SetLayout(&layout);
    l.m_fFadeSpeed = 0.8f;
    l.m_pfnBackground = MenuBackground;
    l.Refresh();
    AddWindow(&l, 0, 1);
    g_SepithWindow.Open(14, 208, 4);
    for (;;) {
        l.Open(true, false);
        const int r = RunModalWindow(&l, 1, 0, 0, 0, 1);
        if (r == LIST_CANCEL) break;
        if (r >= 0) ExchangeSepithRow(r);
        l.Refresh();
    }
    l.Close();
    WaitWindowClose(&l);
    RemoveWindow(&l);
    g_SepithWindow.Open(14, 208, 5);
}

static char s_aszGoods[FACTORY_GOODS][WINDOW_ITEM_BYTES];
static char* s_apGoods[FACTORY_GOODS];

// Shows the help text and price of the quartz under the cursor, marking each kind the party is
// short of. Off the list it shows a prompt and clears the column.
static void GoodsHover(int, int item, CWindow*) {
    if (IsWindowOpen(&g_CampHelpWindow)) {
        const char* help = item >= 0 && item < g_FactoryService.goodsCount
                               ? GetItemHelp(g_FactoryService.goods[item])
                               : "合成したいクオーツを選択してください。";
        SetCampHelp(help ? help : " ");
    }
    if (item < 0 || item >= g_FactoryService.goodsCount) {
        g_SepithWindow.SetColumn(nullptr, nullptr);
        return;
    }
    const SQuartzData* q = GetQuartzData(g_FactoryService.goods[item] - QUARTZ_BASE_ID);
    int cost[SEPITH_KINDS] = {0};
    BYTE shortOf[SEPITH_KINDS] = {0};
    for (int k = 0; q && k < SEPITH_KINDS; ++k) {
        cost[k] = q->sepith[k];
        shortOf[k] = g_GameState.adwSepith[k] < (DWORD)cost[k];
    }
    g_SepithWindow.SetColumn(cost, shortOf);
}

static void RunSynthesisPage() {
    CListWindow& l = s_SynthesisList;
    // Bounds the loop below to the size of the static row arrays.
    const int n = std::clamp(g_FactoryService.goodsCount, 0, FACTORY_GOODS);
    for (int i = 0; i < n; ++i) {
        const char* name = GetItemName(g_FactoryService.goods[i]);
        std::snprintf(s_aszGoods[i], WINDOW_ITEM_BYTES, "%s", name ? name : "");
        s_apGoods[i] = s_aszGoods[i];
    }
    l.SetFontSize(1);
    SWindowLayout layout{192, 78, 11, 29, n, 0, 0, 0, s_apGoods, nullptr};
    l.SetLayout(&layout);
    l.m_fFadeSpeed = 0.8f;
    l.m_pfnBackground = MenuBackground;
    l.m_pfnCursorChange = GoodsHover;
    AddWindow(&l, 0, 1);
    g_SepithWindow.Open(14, 208, 3);
    for (;;) {
        l.Open(true, false);
        const int r = RunModalWindow(&l, 1, 0, 0, 0, 1);
        if (r == LIST_CANCEL) break;
        // The result is ignored on purpose of the loop: after a success, a refusal or a shortage
        // the list reopens for another choice.
        if (r >= 0 && r < n) SynthesizeQuartz(g_FactoryService.goods[r]);
    }
    l.Close();
    WaitWindowClose(&l);
    RemoveWindow(&l);
    g_SepithWindow.Open(14, 208, 5);
}

int SelectFactoryMember() {
    return SelectPartyMember(140, 78, true, true);
}

// Level 0 has two texts: enabled means the slot can be unsealed, otherwise a sealed slot earlier
// on its line blocks it. For open slots the text names the next level, so level 1 below the limit
// offers level 2.
void FactorySlotHelp(int chr, int slot, bool enabled, char* out, size_t size) {
    if (chr < 0 || chr >= MAX_CHR_ID || slot < 0 || slot >= ORBMENT_SLOTS) {
        std::snprintf(out, size, "%s", "開封したいスロットを選択してください。");
        return;
    }
    const int level = g_GameState.orbment[chr][slot].wLevel, n = slot + 1;
    if (level == 0 && enabled)
        std::snprintf(out, size, "スロット[ %d ]の開封を行えます。", n);
    else if (level == 0)
        std::snprintf(out, size, "スロット[ %d ]は動力回路が接続していないため、\n開封できません。",
                      n);
    else if (level >= MaxSlotLevel())
        std::snprintf(out, size, "スロット[ %d ]はこれ以上強化出来ません。", n);
    else
        std::snprintf(out, size, "スロット[ %d ]はレベル%dに強化可能です。", n, level + 1);
}

static void SlotHover(int, int item, CWindow*) {
    s_nHoverSlot = item;
    const int chr = s_nFactoryChr;
    char help[160];
    const bool enabled = item >= 0 && item < ORBMENT_SLOTS && g_OrbmentWindow.m_anEnable[item];
    FactorySlotHelp(chr, item, enabled, help, sizeof help);
    if (IsWindowOpen(&g_CampHelpWindow)) SetCampHelp(help);
    if (item < 0 || item >= ORBMENT_SLOTS || chr < 0 || chr >= MAX_CHR_ID) {
        g_SepithWindow.SetColumn(nullptr, nullptr);
        return;
    }
    const int level = g_GameState.orbment[chr][item].wLevel;
    int cost[SEPITH_KINDS];
    BYTE shortOf[SEPITH_KINDS];
    // At the limit there is no next step to price, so the column is cleared. A blocked sealed slot
    // still shows its unsealing cost, because only its level is looked at here.
    if (level >= MaxSlotLevel() || !GetSlotStepCost(chr, item, level, cost)) {
        g_SepithWindow.SetColumn(nullptr, nullptr);
        return;
    }
    for (int k = 0; k < SEPITH_KINDS; ++k)
        shortOf[k] = g_GameState.adwSepith[k] < (DWORD)cost[k];
    g_SepithWindow.SetColumn(cost, shortOf);
}

// Page 2 is the slot page for a party position, 4 synthesis and 6 the exchange; the last two
// ignore member.
void RunFactoryPage(int page, int member) {
    if (page == 2) {
        // A position outside the party becomes 255, which the next test rejects along with any
        // other id above 14.
        const DWORD id =
            member >= 0 && member < MAX_PARTY ? g_GameState.adwPartyOrder[member] : 255;
        if (id > 14) return;
        s_nFactoryChr = (int)id;
        COrbmentWindow& w = g_OrbmentWindow;
        w.m_pfnBackground = MenuBackground;
        w.m_pfnCursorChange = SlotHover;
        w.OpenWorkshop((int)id);
        BuildFactorySlotRows((int)id);
        g_SepithWindow.Open(14, 208, 2);
        for (;;) {
            // The qualified call runs the base class Open, so each pass reopens the window without
            // going through OpenWorkshop again.
            w.CWindow::Open(true, false);
            const int r = RunModalWindow(&w, 1, 0, 0, 0, 1);
            if (r == LIST_CANCEL) break;
            if (r >= 0 && r < ORBMENT_SLOTS) UpgradeOrbmentSlot((int)id, r);
        }
        w.Close();
        WaitWindowClose(&w);
        RemoveWindow(&w);
        g_SepithWindow.Open(14, 208, 5);
    } else if (page == 4) {
        RunSynthesisPage();
    } else if (page == 6) {
        RunSepithExchangePage();
    }
}

// Task 1 returns to member selection after each slot page, so several members can be served in one
// visit; it ends when the selection gives a negative result. Task 2 runs the synthesis page once.
void RunFactoryTask(int task) {
    if (task == 1) {
        for (;;) {
            const int member = SelectFactoryMember();
            if (member < 0) return;
            RunFactoryPage(2, member);
        }
    }
    if (task == 2) RunFactoryPage(4, 0);
}

void RunFactory() {
    g_CaptionWindow.Open(g_FactoryService.name);
    s_MoneyWindow.Open(29, 372, 1);
    s_anMenuEnable[0] = 1;
    s_anMenuEnable[1] = g_FactoryService.goodsCount > 0;
    // The exchange entry is enabled as soon as one kind has a nonzero rate.
    s_anMenuEnable[2] = 0;
    for (BYTE r : g_FactoryService.rates)
        if (r) s_anMenuEnable[2] = 1;
    s_anMenuEnable[3] = 1;
    s_FactoryMenu.SetFontSize(2);
    SWindowLayout l{32, 58, 4, 8, 4, 0, 0, 0, s_apMenu, s_anMenuEnable};
    s_FactoryMenu.SetLayout(&l);
    s_FactoryMenu.m_pfnBackground = MenuBackground;
    s_FactoryMenu.m_pfnCursorChange = [](int, int item, CWindow*) {
        static const char* const kHelp[3] = {"スロットの強化をします。", "クオーツの合成をします。",
                                             "セピスをお金に換金します。"};
        SetCampHelp(item >= 0 && item < 3 ? kHelp[item] : "何をしますか？");
    };
    OpenHelpBand();
    AddWindow(&s_FactoryMenu, 0, 1);
    g_SepithWindow.Open(14, 208, 5);
    int rates[SEPITH_KINDS];
    for (int k = 0; k < SEPITH_KINDS; ++k)
        rates[k] = g_FactoryService.rates[k];
    g_SepithWindow.SetColumn(rates, nullptr);
    for (;;) {
        s_FactoryMenu.Open(true, false);
        const int r = RunModalWindow(&s_FactoryMenu, 1, 0, 0, 0, 1);
        if (r == LIST_CANCEL || r == 3) break;
        if (r == 0) RunFactoryTask(1);
        if (r == 1) RunFactoryTask(2);
        if (r == 2) RunFactoryPage(6, 0);
        // The pages replace or clear the column while they run, so the exchange rates are put back
        // after each one.
        g_SepithWindow.SetColumn(rates, nullptr);
    }
    // All windows are told to close before the wait, so they go together, and they are removed
    // from the window list only afterwards.
    for (CWindow* w : {(CWindow*)&g_CaptionWindow, (CWindow*)&s_FactoryMenu,
                       (CWindow*)&g_SepithWindow, (CWindow*)&s_MoneyWindow, &g_CampHelpWindow})
        w->Close();
    WaitWindowClose(&s_FactoryMenu);
    for (CWindow* w : {(CWindow*)&g_CaptionWindow, (CWindow*)&s_FactoryMenu,
                       (CWindow*)&g_SepithWindow, (CWindow*)&s_MoneyWindow, &g_CampHelpWindow})
        RemoveWindow(w);
}
