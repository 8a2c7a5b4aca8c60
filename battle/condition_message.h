// Condition and system words over battle units: a condition's name as it is given or taken and
// "MISS", "DEAD", "LEVEL UP". Each word drops in letter by letter, stays half a second and rises
// away. Condition words and floating numbers of one unit wait in per-unit queues that release
// one entry every 900 ms; system words start at once.
#pragma once
#include "platform/wintypes.h"

struct SBtDispWork;
class CBattlePopNumber;
class CBattleConditioMsg;

constexpr int BT_QUEUE_ENTRIES = 24;
constexpr int BT_CONDITION_WORDS = 24;
constexpr int BT_SYSTEM_WORDS = 12;
constexpr float BT_QUEUE_INTERVAL_MS = 900.0f;

template <class T> class CBattleQueue {
  public:
    virtual ~CBattleQueue() = default;
    T* m_apEntry[BT_QUEUE_ENTRIES] = {};
    BYTE m_byCount = 0;
    float m_fTimer = 0;
    // Starts the head entry, moves the others up and lowers the count.
    virtual void Release() = 0;
    bool Push(T* entry) {
        if (m_byCount >= BT_QUEUE_ENTRIES) return false;
        m_apEntry[m_byCount++] = entry;
        return true;
    }
    void Update(float stepMs) {
        if (m_byCount == 0) return;
        if (m_fTimer <= 0.0f) {
            Release();
            m_fTimer = m_byCount ? BT_QUEUE_INTERVAL_MS : 0.0f;
        } else {
            m_fTimer -= stepMs;
        }
    }
    void Reset() {
        for (T*& e : m_apEntry)
            e = nullptr;
        m_byCount = 0;
        m_fTimer = 0;
    }

  protected:
    T* Shift() {
        T* head = m_apEntry[0];
        for (int i = 1; i < m_byCount; ++i)
            m_apEntry[i - 1] = m_apEntry[i];
        m_apEntry[BT_QUEUE_ENTRIES - 1] = nullptr;
        if (m_byCount) m_apEntry[--m_byCount] = nullptr;
        return head;
    }
};

class CBattleMsgQueue : public CBattleQueue<CBattleConditioMsg> {
  public:
    void Release() override;
};
class CBattleNumQueue : public CBattleQueue<CBattlePopNumber> {
  public:
    void Release() override;
};

class CBattleConditioMsg {
  public:
    SBtDispWork* m_pUnit = nullptr;
    char m_szText[16] = {};
    BYTE m_byKind = 0;
    float m_fOffsetX = 0, m_fOffsetY = 0;
    float m_afLetterPos[16][2] = {};
    DWORD m_adwLetterColor[16] = {};
    float m_fElapsed = 0;
    float m_afLetterTimer[16] = {};
    int32_t m_nStage = 0;
    int32_t m_nLength = 0;
    BYTE m_byActive = 0;
    BYTE m_byPending = 0;
    BYTE m_abyStarted[16] = {}; // 1 started, 2 finished its exit
    DWORD m_dwBase = 0;          // the colour the word was made in

    void Create(SBtDispWork* unit, int kind, const char* text, DWORD colour);
    void Update(float stepMs);
    void Draw() const;
    void Free() {
        m_byActive = m_byPending = 0;
        m_pUnit = nullptr;
    }
};

extern CBattleMsgQueue g_BtMsgQueue[19];
extern CBattleNumQueue g_BtNumQueue[19];
extern CBattleConditioMsg g_BtConditionWord[BT_CONDITION_WORDS];
extern CBattleConditioMsg g_BtSystemWord[BT_SYSTEM_WORDS];

// The glyph of a character (-1 for a blank): '0'-'9' 0-9, 'A'-'Z' 10-35, '%' 36, '+' 37, '-' 38,
// anything else 0.
int GetBattleGlyph(char c);
// The glyph's cell in the font texture (top-left, texels).
void GetBattleGlyphCell(int glyph, int* u, int* v);

void ShowConditionMsg(SBtDispWork* unit, int kind, const char* text, DWORD colour);
// 0 "MISS", 2 "DEAD", 3 "LEVEL UP"; other kinds show nothing.
void PrintSystemMsg(SBtDispWork* unit, int kind);
bool IsBattleMessageActive();
