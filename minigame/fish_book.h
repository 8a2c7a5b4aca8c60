// The fish record book: the caught fish in a list sorted by their items' order byte (the rest
// as question-mark rows) and a detail page with the fish's picture, text, best size, catches,
// the baits it took and the towns where it was caught last. It only reads the fish records.
#pragma once
#include "platform/wintypes.h"
#include "ui/list_window.h"
#include <cstdint>

struct IDirect3DTexture8;

constexpr int FISH_BOOK_ROWS = 26;
constexpr int FISH_BOOK_LINES = 31;
constexpr int FISH_BOOK_LINE_BYTES = 37;
constexpr int FISH_BOOK_LEAVE = 999;
constexpr int FISH_BOOK_BAITS = 9;
constexpr int FISH_BOOK_PLACES = 5;
constexpr int FISH_BOOK_LAST_BAIT = 989; // every bait that has a bit, 989 included

class CFishBookBackWindow : public CWindow {
  public:
    bool CreateSurface() override;
    void ReleaseSurface() override;
    void DrawFrame() override;
    IDirect3DTexture8* m_pPicture = nullptr;
};

class CFishBookListWindow : public CListWindow {
  public:
    void Draw() override;
    void DrawContents() override;
    bool CreateSurface() override;
    char m_aszRow[FISH_BOOK_ROWS][64] = {};
    char* m_apRow[FISH_BOOK_ROWS] = {};
    int m_anEnable[FISH_BOOK_ROWS] = {};
    int16_t m_anFish[FISH_BOOK_ROWS] = {};
};

// What the detail page writes for one fish (empty strings for a fish not caught).
struct SFishDetail {
    bool caught;
    char name[64];
    const char* text;
    char best[12];
    char count[12];
    char baits[FISH_BOOK_BAITS * 16 + 4];
    char places[FISH_BOOK_PLACES][48];
    int nPlaces;
};

class CFishBookDetailWindow : public CWindow {
  public:
    void ReleaseSurface() override;
    void Draw() override;
    void DrawContents() override;
    int m_nShown = -1;
    IDirect3DTexture8* m_pPicture = nullptr;
    SFishDetail m_Detail = {};
};

struct SFishBook {
    int x, y;
    int16_t anRowFish[FISH_BOOK_ROWS];
    int nSelection; // list index, -1 none
    int nLeave;     // 0, or FISH_BOOK_LEAVE
};
extern SFishBook g_FishBook;
extern CFishBookBackWindow g_FishBookBack;
extern CFishBookListWindow g_FishBookList;
extern CFishBookDetailWindow g_FishBookDetail;

// Catches of a fish: the sum of its 50 counters, held at 65,535; 0 for numbers outside 0-29.
int GetFishCatchCount(int fish);
// The 26 rows: caught fish (0-25) sorted by their items' byte 9, then question-mark rows.
// Returns the number of caught fish.
int BuildFishBookRows(int16_t fish[FISH_BOOK_ROWS], char text[FISH_BOOK_ROWS][64],
                      int enable[FISH_BOOK_ROWS]);
void MakeFishDetail(int fish, SFishDetail* out);

void RunFishBook(int x, int y);
void OpenFishBook();
void CloseFishBook();
int FishBookStep();
void DrawFishBookFrame();
