/*
 * Keeps a deck of card numbers, times a card being turned over and draws it from one 512 x 512
 * texture. NewDeck fills the deck, Shuffle mixes it and Deal then hands out numbers by advancing
 * the deck's next index. StartTurn begins a turn-over and StepTurn yields the width factor and
 * visible side in the form DrawCasinoCard takes. A face is put together from separate cells, with
 * CardPips and PipOffset placing the signs of ranks 2 to 10.
 */
#include "minigame/cards.h"
#include "core/system.h"
#include "minigame/casino.h"
#include <cmath>

namespace {
constexpr float PI = 3.14159265f;
constexpr int CARD_SIDE = 512;
// Cells of the card texture.
constexpr int BACK_U = 0, FACE_U = 100, CARD_V = 0, CARD_W = 100, CARD_H = 160;
constexpr int PICTURE_V = 160, PICTURE_W = 70, PICTURE_H = 132;
constexpr int RANK_V = 300, RANK_W = 15, RANK_H = 24;
constexpr int SIGN_V = 348, SIGN_W = 24;
constexpr int PIP_V = 380, PIP_W = 14, PIP_H = 16;

// In the card's own frame: (right, down) of radius r at deg degrees from up.
void Polar(float r, float deg, float* dx, float* dy) {
    const float a = deg * PI / 180.0f;
    *dx = r * std::sin(a);
    *dy = -r * std::cos(a);
}

// Turns an offset in the card's frame by the card's angle, clockwise on the screen because y grows
// downwards: at 90 degrees (1, 0) becomes (0, 1).
void ToScreen(float cx, float cy, float angle, float dx, float dy, float* x, float* y) {
    const float a = angle * PI / 180.0f, c = std::cos(a), s = std::sin(a);
    *x = cx + dx * c - dy * s;
    *y = cy + dx * s + dy * c;
}
} // namespace

// Saves the side showing now, since StepTurn compares against it and leaves faceDown alone until
// the turn is over; then is the motion that follows.
void SCasinoCard::StartTurn(int16_t then, DWORD now) {
    faceAtTurn = faceDown;
    motion = CARD_TURN;
    next = then;
    motionStart = now;
}

bool SCasinoCard::StepTurn(DWORD now, float* widthFactor, bool* faceShown) {
    const float t = float(now - motionStart);
    // turnSpeed is milliseconds per degree and one turn-over takes 360 degrees here: at 1.1 it
    // lasts 396 ms, the width falling to 0 at 180 and returning to 1 at 360.
    const float k = t / turnSpeed;
    *widthFactor = (std::cos(k * PI / 180.0f) + 1.0f) / 2.0f;
    const float m = std::fmod(k, 720.0f);
    // The side changes at 180 and 540, where the width is 0, so the swap itself is not seen.
    const bool startFace = m < 180.0f || m > 540.0f;
    const bool down = startFace ? faceAtTurn != 0 : faceAtTurn == 0;
    *faceShown = !down;
    if (k <= float(turns) * 360.0f) return false;
    // An odd number of turn-overs ends on the other side, an even one on the side it began with.
    if (turns & 1) faceDown = faceDown ? 0 : 1;
    *widthFactor = 1.0f;
    *faceShown = !faceDown;
    motion = next;
    motionStart = now;
    return true;
}

// Puts the numbers 1 to 52 in order and resets each place; it has to come before Shuffle, because
// a fresh SCasinoDeck holds zeros as card numbers.
void SCasinoDeck::NewDeck() {
    for (int i = 0; i < DECK_CARDS; ++i) {
        cards[i] = SCasinoCard();
        cards[i].card = int16_t(i + 1);
        cards[i].inUse = 1;
    }
    next = 0;
}

void SCasinoDeck::Shuffle() {
    for (int i = 0; i < DECK_CARDS; ++i) {
        const int j = RandomN(DECK_CARDS);
        // Only the numbers trade places; the other fields stay where they are, and next is not
        // rewound.
        const int16_t t = cards[i].card;
        cards[i].card = cards[j].card;
        cards[j].card = t;
    }
}

int SCasinoDeck::Deal() {
    if (next < 0 || next >= DECK_CARDS) return 0;
    SCasinoCard& c = cards[next++];
    c.inUse = 0;
    return c.card;
}

int CardPips(int rank, int out[10]) {
    static const int kPips[11][10] = {
        {},
        {},
        {2, 3},
        {1, 2, 3},
        {4, 5, 6, 7},
        {1, 4, 5, 6, 7},
        {4, 5, 6, 7, 8, 9},
        {4, 5, 6, 7, 8, 9, 10},
        {4, 5, 6, 7, 8, 9, 10, 11},
        {1, 4, 5, 6, 7, 12, 13, 14, 15},
        {4, 5, 6, 7, 12, 13, 14, 15, 16, 17},
    };
    if (rank < 2 || rank > 10) return 0;
    int n = 0;
    // Shorter rows end at their first zero; the row for ten has none, so the bound of 10 stops it.
    for (int i = 0; i < 10 && kPips[rank][i]; ++i)
        out[n++] = kPips[rank][i];
    return n;
}

void PipOffset(int pip, float* dx, float* dy) {
    *dx = *dy = 0.0f;
    switch (pip) {
    case 2:
        *dy = -46;
        break;
    case 3:
        *dy = 46;
        break;
    case 4:
        Polar(50.1f, 20, dx, dy);
        break;
    case 5:
        Polar(50.1f, 340, dx, dy);
        break;
    case 6:
        Polar(50.1f, 200, dx, dy);
        break;
    case 7:
        Polar(50.1f, 160, dx, dy);
        break;
    case 8:
        Polar(20, 90, dx, dy);
        break;
    case 9:
        Polar(20, 270, dx, dy);
        break;
    case 10:
        *dy = -23;
        break;
    case 11:
        *dy = 23;
        break;
    case 12:
        Polar(22.4f, 46, dx, dy);
        break;
    case 13:
        Polar(22.4f, 314, dx, dy);
        break;
    case 14:
        Polar(22.4f, 134, dx, dy);
        break;
    case 15:
        Polar(22.4f, 226, dx, dy);
        break;
    case 16:
        *dy = -30;
        break;
    case 17:
        *dy = 30;
        break;
    default:
        break;
    }
}

void DrawCasinoCard(const SCasinoCard& c, float x, float y, float wf, bool face,
                    IDirect3DTexture8* tex, int texId) {
    SetCasinoTexture(tex, texId);
    const float a = c.angle;
    CasinoDrawCell(x, y + 2, CARD_W, CARD_H, face ? FACE_U : BACK_U, CARD_V, CARD_W, CARD_H,
                   CARD_SIDE, CARD_SIDE, 0x32000000, a, wf, 1.0f);
    CasinoDrawCell(x, y, CARD_W, CARD_H, face ? FACE_U : BACK_U, CARD_V, CARD_W, CARD_H, CARD_SIDE,
                   CARD_SIDE, 0xFFFFFFFF, a, wf, 1.0f);
    if (!face || c.card < 1 || c.card > DECK_CARDS) return;
    const int suit = CardSuit(c.card), rank = CardRank(c.card);
    auto part = [&](float dx, float dy, float w, float h, int u, int v, int uw, int vh, float sc,
                    float turn) {
        float px, py;
        // The offset is narrowed before it is rotated, so the parts close in on the card's own
        // long axis whatever its angle.
        ToScreen(x, y, a, dx * wf, dy, &px, &py);
        CasinoDrawCell(px, py, w, h, u, v, uw, vh, CARD_SIDE, CARD_SIDE, 0xFFFFFFFF, a + turn,
                       sc * wf, sc);
    };
    // Corner indices: rank glyph (row by suit parity) and suit sign, twice, the second turned.
    // Their angles (140 and 148, then 320 and 328) run from the card frame's +y axis, which
    // points down the screen: the upright pair stands at the top left, the turned one at the
    // bottom right, as on a playing card (the pips below the centre are turned the same way).
    for (int k = 0; k < 2; ++k) {
        float dx, dy;
        Polar(65.3f, 320.0f - 180.0f * k, &dx, &dy);
        part(dx, dy, RANK_W, RANK_H, RANK_W * (rank - 1), RANK_V + RANK_H * (suit & 1), RANK_W,
             RANK_H, 0.6f, 180.0f * k);
        Polar(79.2f, 328.0f - 180.0f * k, &dx, &dy);
        part(dx, dy, SIGN_W, SIGN_W, SIGN_W * suit, SIGN_V, SIGN_W, SIGN_W, 0.8f, 180.0f * k);
    }
    if (rank == 1 || rank > 10) {
        // Aces take cells 0 to 3 by suit, while jack, queen and king share 4, 5 and 6 across the
        // suits: a queen gives 4 + (12 - 11) = 5.
        const int pic = rank == 1 ? suit : 4 + (rank - 11);
        part(0, 0, PICTURE_W, PICTURE_H, PICTURE_W * pic, PICTURE_V, PICTURE_W, PICTURE_H, 1.0f,
             0.0f);
        return;
    }
    int pips[10];
    const int n = CardPips(rank, pips);
    for (int i = 0; i < n; ++i) {
        float dx, dy;
        PipOffset(pips[i], &dx, &dy);
        // The margin of 0.5 keeps the middle pips 8 and 9 upright, as rounding in the cosine of 90
        // or 270 degrees can leave their dy slightly above 0.
        part(dx, dy, PIP_W, PIP_H, PIP_W * suit, PIP_V, PIP_W, PIP_H, 1.0f, dy > 0.5f ? 180.0f : 0);
    }
}
