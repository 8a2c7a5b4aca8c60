// The town services: shops, the inn, the bracer guild, the quartz workshop and the medal exchange,
// opened by the scenario through one entry with a service record of the shop table.
#pragma once
#include "platform/wintypes.h"
#include <cstddef>
#include <cstdint>

constexpr DWORD SHOP_TABLE_ID = 0x22000C;
constexpr int SHOP_GOODS_MAX = 257;
constexpr int SHOP_NAME_BYTES = 88;
constexpr int SHOP_RATES = 8;

enum EShopKind : WORD {
    SHOP_KIND_SHOP = 1,
    SHOP_KIND_SHOP2 = 2,
    SHOP_KIND_INN = 3,
    SHOP_KIND_GUILD = 4,
    SHOP_KIND_WORKSHOP = 5,
    SHOP_KIND_MEDALS = 6,
};

// A service record of the shop table (the table starts with u16 offsets, one per service).
#pragma pack(push, 1)
struct SShopRecord {
    uint16_t wNumber;
    uint16_t wKind;
    uint16_t wCount; // goods; the inn's price per party member
    uint8_t abyRate[SHOP_RATES];
    uint16_t wGoodsOffset; // from the start of the table: wCount u16 item ids
    uint16_t wNameOffset;  // zero-terminated text
};
#pragma pack(pop)
static_assert(sizeof(SShopRecord) == 18);
static_assert(offsetof(SShopRecord, abyRate) == 6 && offsetof(SShopRecord, wGoodsOffset) == 14);

// The current service, as LoadShopRecord leaves it.
struct SShopService {
    int number = -1;
    int kind = 0;
    int count = 0; // the record's count field (the inn's price)
    BYTE rates[SHOP_RATES] = {};
    char name[SHOP_NAME_BYTES] = {};
    DWORD goods[SHOP_GOODS_MAX] = {};
    int goodsCount = 0;
};
extern SShopService g_ShopService;

// Record `service` of a shop-table image: the name (terminated inside the table, cut to 87
// bytes) and the goods list (at most 257, inside the table) checked. False, out untouched and a
// log line, when anything lies outside.
bool ParseShopRecord(const BYTE* table, DWORD size, int service, SShopService* out);
// The shop table read anew into the load buffer and record `service` taken into g_ShopService
// (the workshop's goods sorted); false when the table or the record is refused.
bool LoadShopRecord(int service);

// Runs the service record's kind; the guild's result (1 when a quest was reported, else 0) for
// the guild, 1 for every other kind; 0 when the table or record was refused (nothing opened).
int RunTownService(int service, int guildArgument);

// Order of the workshop's goods (u32 item ids): negative, 0 or positive. A strict weak ordering:
// ties end with the item id.
int CompareShopGoods(DWORD a, DWORD b);

// The common set-up of the services' screens: the frozen field picture as background, the help
// band, the caption with the service name and the money window (mode 1 at (29, 372), or mode 2
// for the medal exchange).
void OpenServiceScreen(const char* name, int moneyX, int moneyY, int moneyMode);
void CloseServiceScreen();
// The same screen with the sepith window at (14, 208) showing the service's exchange rates (the
// shop and the inn); ShowServiceSepithRates shows them again after a page changed the window.
void OpenSepithServiceScreen(const char* name);
void ShowServiceSepithRates();
void CloseSepithServiceScreen();
// The service's menu at (32, 58): rows entries, modal; the chosen row or -2.
int RunServiceMenu(char** rows, int* enables, int count, const char* const* help,
                   const char* idleHelp);
void SetServiceHelp(const char* text);
// A numbered debug-log line per kind ("Town box 3"), for scripted runs to wait on.
void ServiceMark(const char* kind);
// The modal notice (formatted) and the yes/no question of the services, each marked.
void ServiceMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool ServiceAsk(BYTE cancelAllowed, const char* text);
void RedrawServiceMoney();

// Service kinds.
void RunShop();
void RunInn();
int RunGuild(int quest);
void RunMedalExchange();
