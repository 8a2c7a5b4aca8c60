// Playing cards of the card tables: card numbers 1-52, the deck and its shuffle, the timeline of
// timed table commands, the card places with their motions and the drawing of a card.
#pragma once
#include "core/common.h"
#include "platform/d3d8.h"
#include <cstdint>

constexpr int DECK_CARDS = 52;
constexpr int TIMELINE_END = 100;

inline int CardSuit(int n) {
    return (n - 1) / 13;
} // 0 spades, 1 diamonds, 2, 3
inline int CardRank(int n) {
    return (n - 1) % 13 + 1;
} // 1 ace .. 13 king

enum ECardMotion : int16_t {
    CARD_REST = 0,
    CARD_DEALT = 1,
    CARD_SLIDE = 2,
    CARD_WAIT = 5,
    CARD_TURN = 6,
    CARD_COLLECT = 7,
    CARD_REVEAL = 8,
};

struct SCasinoCard {
    int16_t side = 0;
    int16_t motion = 0;
    int16_t next = 0;
    int16_t inUse = 0;
    int16_t faceDown = 0;
    int16_t faceAtTurn = 0;
    int16_t card = 0;
    int16_t place = 0;
    DWORD motionStart = 0;
    int16_t turns = 1;
    float x = 0, y = 0;
    float restX = 0, restY = 0;
    float spreadX = 0, spreadY = 0;
    float angle = 0, restAngle = 0;
    float turnSpeed = 1.1f;
    float fromX = 0, fromY = 0, fromAngle = 0; // where a slide starts
    int16_t held = 0;                          // poker

    void StartTurn(int16_t then, DWORD now);
    // A turn-over step: the width factor and whether the face shows; true when it ended.
    bool StepTurn(DWORD now, float* widthFactor, bool* faceShown);
};

struct SCasinoDeck {
    SCasinoCard cards[DECK_CARDS];
    int16_t next = 0;

    void NewDeck();
    void Shuffle(); // 52 swaps, place i with place RandomN(52)
    int Deal();     // the card number, 0 when the deck is used up
};

template <int N> struct SCasinoTimeline {
    DWORD start = 0;
    int16_t step = TIMELINE_END;
    int16_t times[N] = {};
    int16_t commands[N] = {};

    void Set(const int* t, const int* c, int n, DWORD now) {
        for (int i = 0; i < N; ++i)
            times[i] = commands[i] = 0;
        for (int i = 0; i < n && i < N; ++i)
            times[i] = int16_t(t[i]), commands[i] = int16_t(c[i]);
        start = now;
        step = 0;
    }
    bool Finished() const { return step >= TIMELINE_END; }
    // One frame: runs the command of the step once its time is past; exec returns true when the
    // command is done. Command 99 ends the timeline.
    template <class F> int Run(DWORD now, F exec) {
        if (step >= TIMELINE_END || step < 0 || step >= N) {
            if (step < TIMELINE_END) step = TIMELINE_END;
            return step;
        }
        if ((long long)now - (long long)start > times[step]) {
            const int cmd = commands[step];
            bool done = true;
            if (cmd == 99)
                step = 99;
            else
                done = exec(cmd);
            if (done && step != TIMELINE_END) ++step;
            if (step > 99) step = TIMELINE_END;
        }
        return step;
    }
};

// Draws a card at (x, y) turned by angle, squashed to widthFactor, face or back.
void DrawCasinoCard(const SCasinoCard& c, float x, float y, float widthFactor, bool face,
                    IDirect3DTexture8* tex, int texId);

// Pip layout: the pip indices (1-17) of rank 2-10 and a pip's offset from the card centre.
int CardPips(int rank, int out[10]);
void PipOffset(int pip, float* dx, float* dy);
