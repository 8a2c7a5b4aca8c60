// The book reader: a book item's text from its own text table (loaded behind the game's text
// tables), shown page by page in a message window over a full-screen page picture.
#pragma once
#include "ui/message_window.h"
#include <cstdint>

constexpr int BOOK_BUFFER_SIZE = 32768;
constexpr int BOOK_PAGE_WIDTH = 496;
constexpr DWORD BOOK_PAGE_PICTURE = 0x240035;
constexpr int BOOK_RECIPE_ITEM = 833;
constexpr int BOOK_RECIPE = 59;
constexpr int BOOK_STORY_FIRST = 839, BOOK_STORY_LAST = 848;
constexpr WORD BOOK_STORY_FLAG = 1677;
constexpr int SE_BOOK_PAGE = 18;

// Text `index` of a book text table of size bytes: its entry and offset checked and the text
// terminated inside the table; null otherwise.
const char* BookTextAt(const BYTE* table, DWORD size, DWORD index);
// The item's book table unpacked behind the text tables, with the text area's remaining room
// (up to 0x75000 bytes from its start) as the limit.
bool LoadBookTextTable(int item);
const char* GetBookText(int item);
// After-effects of reading: the recipe book teaches recipe 59 once, books 839-848 set flags
// 1677-1686. True when the recipe was newly taught.
bool ApplyBookEffects(int item);

class CBookWindow : public CMessageWindow {
  public:
    CBookWindow();
    void Tick() override;
    bool CreateSurface() override;
    void DrawFrame() override;
    void Open(int x, int y, int width, int rows, const char* text, int msPerChar);
    // Prints the next page whole; false when the text is finished.
    bool NextPage();
    bool IsFinished() const { return (m_Markup.flags & MSGF_DONE) != 0; }
    int PageCount() const { return m_nPages; }
    char m_szBook[BOOK_BUFFER_SIZE];
    int m_nPages = 0;
    int m_nPicture = -1, m_nPictureLoaded = -1;
    bool m_bPageLoaded = false;
};
extern CBookWindow g_BookWindow;

// Shows the book; 0 when the item has no book or its text cannot be loaded, else 1 (2 when the
// reading taught a recipe).
int ReadBook(int item, int cancelAllowed, float x, float y, int width, int rows);
