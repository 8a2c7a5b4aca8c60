/*
 * Parses a text script of timed input events, plays it into SDL's event queue, and can record live
 * input as lines of the same format. Times are milliseconds after the start and may not go back. A
 * helper thread keeps the time: when an event is due it pushes a tick event, and PumpHook, on the
 * main thread, answers the tick by calling PlayDue. Script, position, clock and marks are shared
 * under g_lock, and g_wake tells the helper when they change. A wait line holds the script's clock
 * until InputScriptMark is given a trace line that satisfies it.
 */
#include "platform/input_script.h"
#include "platform/win32.h"
#include <SDL2/SDL.h>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

// Counts the terminating zero, so a line holds at most 255 bytes.
constexpr size_t kMaxLine = 256;
// 86,400,000 ms. A "+" time adds two values of at most this size, and the sum, 172,800,000, still
// fits a 32-bit long.
constexpr long kMaxTime = 24L * 3600 * 1000;
// Also bounds the whole part in ParseMilli, so the largest result, 100,000,999 thousandths, fits a
// 32-bit long.
constexpr long kMaxCoord = 100000;
constexpr long kMaxWheel = 100;
constexpr DWORD kTickRetryMs = 10;

void SetError(char* error, size_t size, int line, const char* what) {
    if (error && size) std::snprintf(error, size, "line %d: %s", line, what);
}

// A decimal number that fills the token, within [lo, hi].
bool ParseNumber(const char* token, long lo, long hi, long* out) {
    // Accepting null lets callers pass NextToken's result straight in; a missing word then fails
    // like a bad number.
    if (!token || !*token) return false;
    char* end = nullptr;
    // A number too big for long comes back as LONG_MAX or LONG_MIN, which lies outside the ranges
    // used here, so the range check refuses it without looking at errno.
    long v = std::strtol(token, &end, 10);
    if (*end || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// A decimal number with up to three decimals ("-4.5") that fills the token, in thousandths.
bool ParseMilli(const char* token, long* out) {
    if (!token || !*token) return false;
    const char* p = token;
    // The sign is kept apart from the digits because "-0.5" has a whole part of 0, which could not
    // carry it.
    const bool negative = *p == '-';
    if (negative) ++p;
    long whole = 0, frac = 0;
    int digits = 0, decimals = 0;
    // The limit is tested after each digit, so whole stays small enough for the next
    // multiplication by ten. digits counts both sides of the point: "5." and ".5" pass, "." and
    // "-" do not.
    for (; *p >= '0' && *p <= '9'; ++p, ++digits)
        if ((whole = whole * 10 + (*p - '0')) > kMaxCoord) return false;
    if (*p == '.')
        for (++p; *p >= '0' && *p <= '9'; ++p, ++digits) {
            if (++decimals > 3) return false;
            frac = frac * 10 + (*p - '0');
        }
    if (*p || !digits) return false;
    // Pads the fraction to thousandths. For "-4.5", whole is 4, frac is 5 with one decimal, two
    // rounds make it 500, and the result is -4500.
    for (; decimals < 3; ++decimals)
        frac *= 10;
    *out = (negative ? -1 : 1) * (whole * 1000 + frac);
    return true;
}

// An empty string does not count as digits, so ParseKey sends an empty name on to SDL's lookup,
// which does not find it.
bool IsDigits(const char* s) {
    if (!*s) return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9') return false;
    return true;
}

// Digits alone are a scancode number, not the key with that label: "30" is the 1 key, while "1" is
// scancode 1. Other text is looked up as an SDL scancode name.
bool ParseKey(const char* name, int* out) {
    long v = 0;
    if (IsDigits(name)) {
        if (!ParseNumber(name, 1, SDL_NUM_SCANCODES - 1, &v)) return false;
        *out = (int)v;
        return true;
    }
    SDL_Scancode sc = SDL_GetScancodeFromName(name);
    if (sc == SDL_SCANCODE_UNKNOWN) return false;
    *out = sc;
    return true;
}

bool ParseButton(const char* name, int* out) {
    if (!std::strcmp(name, "left"))
        *out = SDL_BUTTON_LEFT;
    else if (!std::strcmp(name, "right"))
        *out = SDL_BUTTON_RIGHT;
    else if (!std::strcmp(name, "middle"))
        *out = SDL_BUTTON_MIDDLE;
    else
        return false;
    return true;
}

// The counterpart of ParseButton for writing lines; a code other than left or right is written as
// "middle".
const char* ButtonName(int button) {
    switch (button) {
    case SDL_BUTTON_LEFT:
        return "left";
    case SDL_BUTTON_RIGHT:
        return "right";
    default:
        return "middle";
    }
}

// Matches either word exactly, case included; for another word *out keeps its old value.
bool ParseDirection(const char* word, const char* yes, const char* no, bool* out) {
    if (!std::strcmp(word, yes))
        *out = true;
    else if (!std::strcmp(word, no))
        *out = false;
    else
        return false;
    return true;
}

// Splits off the next blank-separated token; the rest starts after its blanks.
char* NextToken(char** rest) {
    char* p = *rest;
    while (*p == ' ' || *p == '\t')
        ++p;
    // At the end of the line *rest stays on the terminating zero, so further calls return null
    // again and the rest reads as an empty string.
    if (!*p) {
        *rest = p;
        return nullptr;
    }
    char* start = p;
    while (*p && *p != ' ' && *p != '\t')
        ++p;
    // Ends the token inside the caller's buffer. The line is changed by being read, so text needed
    // whole must be copied or used before it is split.
    if (*p) *p++ = 0;
    while (*p == ' ' || *p == '\t')
        ++p;
    *rest = p;
    return start;
}

// One line without its newline; false with the reason in *why. A wait's text goes to the
// script's mark table.
bool ParseLine(char* line, DWORD previous, SInputScript* script, SInputScriptEvent* ev,
               const char** why) {
    char* rest = line;
    char* timeTok = NextToken(&rest);
    char* verb = NextToken(&rest);
    if (!timeTok || !verb) {
        *why = "a time and an event are needed";
        return false;
    }
    long t = 0;
    // "+250" after an event at 1000 means 1250. For the first event previous is 0, so "+250" and
    // "250" are the same.
    if (timeTok[0] == '+') {
        if (!ParseNumber(timeTok + 1, 0, kMaxTime, &t)) {
            *why = "bad time";
            return false;
        }
        t += (long)previous;
    } else if (!ParseNumber(timeTok, 0, kMaxTime, &t)) {
        *why = "bad time";
        return false;
    }
    if (t < (long)previous) {
        *why = "time goes back";
        return false;
    }
    // Reached by relative times only, as ParseNumber has already bounded an absolute one.
    if (t > kMaxTime) {
        *why = "time too large";
        return false;
    }
    *ev = SInputScriptEvent{(DWORD)t, ISK_QUIT, false, 0, 0, 0};
    if (!std::strcmp(verb, "key") || !std::strcmp(verb, "mouse")) {
        bool key = verb[0] == 'k';
        char* dir = NextToken(&rest);
        if (!dir || !ParseDirection(dir, "down", "up", &ev->down)) {
            *why = "down or up expected";
            return false;
        }
        // A key name may hold blanks ("Left Ctrl"): the rest of the line, trailing blanks cut.
        size_t n = std::strlen(rest);
        // With the name missing, rest is empty, and ParseKey or ParseButton then refuses the line.
        while (n && (rest[n - 1] == ' ' || rest[n - 1] == '\t'))
            rest[--n] = 0;
        ev->kind = key ? ISK_KEY : ISK_MOUSE_BUTTON;
        if (key ? !ParseKey(rest, &ev->code) : !ParseButton(rest, &ev->code)) {
            *why = key ? "unknown key" : "left, right or middle expected";
            return false;
        }
        return true;
    }
    long a = 0, b = 0;
    // Must be tested before the plain "move" below, which would take "to" for an x coordinate and
    // refuse the line.
    if (!std::strcmp(verb, "move") && !std::strncmp(rest, "to ", 3)) {
        // move to <text>: the text to the end of the line, trailing blanks cut
        char* text = rest + 3;
        while (*text == ' ' || *text == '\t')
            ++text;
        size_t n = std::strlen(text);
        while (n && (text[n - 1] == ' ' || text[n - 1] == '\t'))
            text[--n] = 0;
        // One byte of the mark goes to the leading INPUT_SCRIPT_POINT_MARK and one to the
        // terminating zero, so the text may be one byte shorter than that of a wait.
        if (!n || n + 1 >= INPUT_SCRIPT_MARK_SIZE) {
            *why = "move to needs a text of 1 to 62 bytes";
            return false;
        }
        ev->kind = ISK_MOVE_TO;
        // lines with the same text share one mark (a run follows a thing by many of them)
        for (int i = 0; i < script->markCount; ++i)
            if (script->marks[i][0] == INPUT_SCRIPT_POINT_MARK &&
                !std::strcmp(script->marks[i] + 1, text)) {
                ev->code = i;
                return true;
            }
        if (script->markCount >= INPUT_SCRIPT_MAX_MARKS) {
            *why = "too many waits";
            return false;
        }
        char* mark = script->marks[script->markCount];
        mark[0] = INPUT_SCRIPT_POINT_MARK;
        // n + 1 takes the terminating zero along.
        std::memcpy(mark + 1, text, n + 1);
        ev->code = script->markCount++;
        return true;
    }
    if (!std::strcmp(verb, "move") || !std::strcmp(verb, "pointer")) {
        const bool move = verb[0] == 'm';
        char* xs = NextToken(&rest);
        char* ys = NextToken(&rest);
        if (!ParseNumber(xs, -kMaxCoord, kMaxCoord, &a) ||
            !ParseNumber(ys, -kMaxCoord, kMaxCoord, &b)) {
            *why = move ? "move needs x and y" : "pointer needs x and y";
            return false;
        }
        ev->kind = move ? ISK_MOVE : ISK_POINTER;
        ev->x = (int)a;
        ev->y = (int)b;
    } else if (!std::strcmp(verb, "wheel")) {
        // Zero is refused because a wheel event without a step would do nothing; the sign gives
        // the direction.
        if (!ParseNumber(NextToken(&rest), -kMaxWheel, kMaxWheel, &a) || a == 0) {
            *why = "wheel needs a step count";
            return false;
        }
        ev->kind = ISK_WHEEL;
        ev->y = (int)a;
    } else if (!std::strcmp(verb, "focus")) {
        char* dir = NextToken(&rest);
        if (!dir || !ParseDirection(dir, "gained", "lost", &ev->down)) {
            *why = "gained or lost expected";
            return false;
        }
        ev->kind = ISK_FOCUS;
    } else if (!std::strcmp(verb, "wait")) {
        size_t n = std::strlen(rest);
        while (n && (rest[n - 1] == ' ' || rest[n - 1] == '\t'))
            rest[--n] = 0;
        if (!n || n >= INPUT_SCRIPT_MARK_SIZE) {
            *why = "wait needs a text of 1 to 63 bytes";
            return false;
        }
        if (script->markCount >= INPUT_SCRIPT_MAX_MARKS) {
            *why = "too many waits";
            return false;
        }
        char mark[INPUT_SCRIPT_MARK_SIZE] = {};
        // The copy is made before the leader form is split, since NextToken writes zeros into
        // rest. A plain text wait keeps this copy as its mark.
        std::memcpy(mark, rest, n + 1);
        // Text that begins with "leader " is always read as a condition; if it does not fit that
        // form the line is refused, not taken as a text to wait for.
        if (!std::strncmp(rest, "leader ", 7)) {
            // wait leader <axis> <comparison> <value>
            char* words = rest + 7;
            char* axis = NextToken(&words);
            char* cmp = NextToken(&words);
            char* value = NextToken(&words);
            long milli = 0;
            if (!axis || !cmp || std::strlen(axis) != 1 || !std::strchr("xyz", axis[0]) ||
                std::strlen(cmp) != 1 || !std::strchr("<>", cmp[0]) || !ParseMilli(value, &milli) ||
                NextToken(&words)) {
                *why = "wait leader needs x, y or z, < or > and a value";
                return false;
            }
            // Packs the condition as kind, axis, comparison and thousandths: "x > -4.5" gives the
            // kind byte followed by "x>-4500". CheckLeaderWait reads it by these positions, so
            // both must change together.
            std::snprintf(mark, sizeof mark, "%c%c%c%ld", INPUT_SCRIPT_LEADER_MARK, axis[0], cmp[0],
                          milli);
        }
        ev->kind = ISK_WAIT;
        ev->code = script->markCount;
        // Unlike "move to" lines, waits with the same text each get an entry, so each needs a
        // trace line of its own.
        std::memcpy(script->marks[script->markCount++], mark, sizeof mark);
        return true;
    } else if (!std::strcmp(verb, "close")) {
        ev->kind = ISK_CLOSE;
    } else if (!std::strcmp(verb, "quit")) {
        ev->kind = ISK_QUIT;
    } else {
        *why = "unknown event";
        return false;
    }
    // Key, mouse, "move to" and wait lines have returned by now, because they use the rest of the
    // line as text or check it themselves.
    if (NextToken(&rest)) {
        *why = "too many words";
        return false;
    }
    return true;
}

// ---- playback and recording state

std::mutex g_lock;
// Notified when events have been played, a mark is seen or playback stops; the helper thread
// sleeps on it.
std::condition_variable g_wake;
std::thread g_thread;
bool g_stop = false;
SInputScript g_script; // under g_lock
int g_next = 0;        // under g_lock
DWORD g_start = 0;     // under g_lock; moved on by the holds of waits
// One past the last real mark. The seen and time arrays have an extra slot for it, but the marks
// table does not, so it must not be used as an index there.
constexpr int kNoMark = INPUT_SCRIPT_MAX_MARKS;
bool g_markSeen[INPUT_SCRIPT_MAX_MARKS + 1];  // under g_lock
DWORD g_markTime[INPUT_SCRIPT_MAX_MARKS + 1]; // under g_lock: timeGetTime() of the mark
// Atomic so that InputScriptMark can turn away a trace line without taking g_lock when nothing
// waits.
std::atomic<int> g_waitsLeft{0};
std::atomic<int> g_pointLines{0};          // "move to" lines in the script
bool g_pointKnown[INPUT_SCRIPT_MAX_MARKS]; // under g_lock: a "move to" line's point was posted
POINT g_point[INPUT_SCRIPT_MAX_MARKS];     // under g_lock: that point
bool g_leaderKnown = false; // under g_lock: the latest party trace line's leader position
long g_leader[3] = {};      // under g_lock, in thousandths
bool g_playing = false; // main thread
// (Uint32)-1 is what SDL_RegisterEvents returns on failure, so it also stands for "not registered
// yet".
Uint32 g_tickType = (Uint32)-1;
Uint16 g_mods = 0;        // modifiers held by the script
POINT g_pointer = {0, 0}; // the last "pointer" point, for the motion's relative part

FILE* g_record = nullptr; // main thread
DWORD g_recordStart = 0;
// A point the pointer will not have, so that the first motion is recorded wherever it is.
POINT g_lastRecordedMove = {INT32_MIN, INT32_MIN};

// Returns 0 for other keys, which leaves g_mods unchanged when Play adds or removes the bit.
Uint16 ModifierOf(int scancode) {
    switch (scancode) {
    case SDL_SCANCODE_LSHIFT:
        return KMOD_LSHIFT;
    case SDL_SCANCODE_RSHIFT:
        return KMOD_RSHIFT;
    case SDL_SCANCODE_LCTRL:
        return KMOD_LCTRL;
    case SDL_SCANCODE_RCTRL:
        return KMOD_RCTRL;
    case SDL_SCANCODE_LALT:
        return KMOD_LALT;
    case SDL_SCANCODE_RALT:
        return KMOD_RALT;
    default:
        return 0;
    }
}

void Play(const SInputScriptEvent& ev) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.common.timestamp = SDL_GetTicks();
    POINT pt = {0, 0};
    switch (ev.kind) {
    case ISK_KEY: {
        Uint16 mod = ModifierOf(ev.code);
        // Pushed events do not change SDL's own modifier state, so it is tracked here. After "key
        // down Left Ctrl", a following key carries KMOD_LCTRL until the matching up line.
        g_mods = ev.down ? (Uint16)(g_mods | mod) : (Uint16)(g_mods & ~mod);
        e.type = ev.down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = ev.down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = (SDL_Scancode)ev.code;
        e.key.keysym.sym = SDL_GetKeyFromScancode((SDL_Scancode)ev.code);
        e.key.keysym.mod = g_mods;
        break;
    }
    case ISK_MOUSE_BUTTON:
        // The button event carries the current cursor position, so a click lands where an earlier
        // move line put the pointer.
        GetCursorPos(&pt);
        e.type = ev.down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = (Uint8)ev.code;
        e.button.state = ev.down ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = pt.x;
        e.button.y = pt.y;
        break;
    case ISK_MOVE:
        // The warp moves SDL's pointer, which sends the motion event itself.
        SetCursorPos(ev.x, ev.y);
        return;
    case ISK_POINTER:
        e.type = SDL_MOUSEMOTION;
        e.motion.x = ev.x;
        e.motion.y = ev.y;
        // Measured from the previous pointer line, or from 0, 0 for the first: 100 50 followed by
        // 130 40 gives 30 and -10.
        e.motion.xrel = ev.x - g_pointer.x;
        e.motion.yrel = ev.y - g_pointer.y;
        g_pointer = POINT{ev.x, ev.y};
        break;
    case ISK_WHEEL:
        e.type = SDL_MOUSEWHEEL;
        e.wheel.y = ev.y;
        e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        break;
    case ISK_FOCUS:
    case ISK_CLOSE:
        e.type = SDL_WINDOWEVENT;
        e.window.event = ev.kind == ISK_CLOSE ? SDL_WINDOWEVENT_CLOSE
                         : ev.down            ? SDL_WINDOWEVENT_FOCUS_GAINED
                                              : SDL_WINDOWEVENT_FOCUS_LOST;
        break;
    case ISK_QUIT:
        e.type = SDL_QUIT;
        break;
    case ISK_WAIT:
        return;
    case ISK_MOVE_TO: {
        bool known = false;
        {
            // The point is copied out and the lock released before SetCursorPos, which may
            // re-enter the pump and so need g_lock; std::mutex cannot be locked twice by one
            // thread. If no point has been posted, the pointer stays where it is.
            std::lock_guard<std::mutex> lk(g_lock);
            if (ev.code >= 0 && ev.code < INPUT_SCRIPT_MAX_MARKS && g_pointKnown[ev.code]) {
                known = true;
                pt = g_point[ev.code];
            }
        }
        if (known) SetCursorPos(pt.x, pt.y);
        return;
    }
    }
    // Window id 0: the window layer gives such events to the game window.
    SDL_PushEvent(&e);
}

// Needs g_lock, as it reads g_script. kNoMark is ruled out first because it would index past the
// marks.
bool IsLeaderWait(int code) {
    return code != kNoMark && g_script.marks[code][0] == INPUT_SCRIPT_LEADER_MARK;
}

// Under g_lock: releases the next event when it is a leader wait whose position the leader has
// reached; true when it did.
bool CheckLeaderWait() {
    // Looks at the next event alone, so a position the leader passed during earlier lines does not
    // release a later wait.
    if (!g_leaderKnown || g_next >= g_script.count) return false;
    const SInputScriptEvent& ev = g_script.events[g_next];
    if (ev.kind != ISK_WAIT || g_markSeen[ev.code] || !IsLeaderWait(ev.code)) return false;
    const char* m = g_script.marks[ev.code];
    // Axis letters x, y and z become indexes 0 to 2. With the mark "x>-4500" and the leader at x =
    // -4200, -4200 > -4500 holds and the wait is released; equality does not release it.
    const long at = g_leader[m[1] - 'x'], value = std::strtol(m + 3, nullptr, 10);
    if (!(m[2] == '<' ? at < value : at > value)) return false;
    g_markSeen[ev.code] = true;
    g_markTime[ev.code] = timeGetTime();
    g_wake.notify_all();
    return true;
}

// Main thread, inside the pump: every event that is due goes into SDL's queue.
void PlayDue() {
    std::unique_lock<std::mutex> lk(g_lock);
    // Unsigned subtraction gives the right elapsed time even when timeGetTime() wraps round.
    DWORD now = timeGetTime() - g_start;
    bool played = false;
    while (g_next < g_script.count && g_script.events[g_next].time <= now) {
        const SInputScriptEvent& w = g_script.events[g_next];
        if (w.kind == ISK_WAIT) {
            CheckLeaderWait();
            // g_next stays on the wait, so the lines after it are held back too, even those whose
            // time has come.
            if (!g_markSeen[w.code]) break;
            // The clock stood still from the wait's time until its mark.
            DWORD markAt = g_markTime[w.code] - g_start;
            // A wait at 1000 whose mark came at 1800 moves g_start on by 800, so a line at 1500
            // plays 2300 ms after the real start. A mark seen before the wait's time adds nothing.
            // One older than a g_start already moved by an earlier hold wraps to a huge value,
            // which the last test excludes.
            if (w.code != kNoMark && markAt > w.time && markAt < 0x80000000u)
                g_start += markAt - w.time;
            // Moving g_start turns the script's clock back, so lines that looked due may now lie
            // ahead.
            now = timeGetTime() - g_start;
            ++g_next;
            --g_waitsLeft;
            played = true;
            continue;
        }
        // The event is copied and g_next advanced before the lock is released, so a nested call
        // cannot play the same event again.
        SInputScriptEvent ev = g_script.events[g_next++];
        played = true;
        lk.unlock(); // SetCursorPos may run the pump's translation of the warp
        Play(ev);
        lk.lock();
    }
    if (played) g_wake.notify_all();
}

void Record(const SDL_Event& e) {
    POINT pt = {0, 0};
    // Motion is recorded as the GetCursorPos position, which a "move" line later hands to
    // SetCursorPos.
    if (e.type == SDL_MOUSEMOTION) GetCursorPos(&pt);
    SInputScriptEvent ev;
    if (!InputScriptEventFromSdl(e, timeGetTime() - g_recordStart, pt, &ev)) return;
    if (ev.kind == ISK_MOVE) {
        // Motion events that leave the cursor on the same point would add lines that change
        // nothing on playback.
        if (pt.x == g_lastRecordedMove.x && pt.y == g_lastRecordedMove.y) return;
        g_lastRecordedMove = pt;
    }
    char line[kMaxLine];
    FormatInputScriptEvent(ev, line, sizeof line);
    std::fprintf(g_record, "%s\n", line);
    std::fflush(g_record); // the run may end through an abort
}

void PumpHook(const SDL_Event& e) {
    // The tick is not recorded as well: InputScriptEventFromSdl turns down event types it does not
    // know.
    if (g_playing && e.type == g_tickType) PlayDue();
    if (g_record) Record(e);
}

// Playback and recording share one hook, so it goes only when both are off. Call this after each
// change of g_playing or g_record.
void UpdateHook() {
    if (g_playing || g_record)
        AddSdlEventHook(PumpHook);
    else
        RemoveSdlEventHook(PumpHook);
}

// Helper thread: sleeps until the next event is due, then wakes the pump with a tick (again
// every 10 ms until the main thread has played it, as the pump may not run yet).
void PlayerThread() {
    std::unique_lock<std::mutex> lk(g_lock);
    while (!g_stop && g_next < g_script.count) {
        int next = g_next;
        // The signed difference stays right across a wrap of timeGetTime(); zero or less means
        // due.
        int wait = (int)(g_start + g_script.events[next].time - timeGetTime());
        if (wait > 0) {
            // No condition is needed here: after a timeout or an early wake the loop works out the
            // time again, as g_start or g_next may have changed.
            g_wake.wait_for(lk, std::chrono::milliseconds(wait));
            continue;
        }
        const SInputScriptEvent& ev = g_script.events[next];
        // The leader may have arrived before this wait became the next event, and no new trace
        // line need follow.
        if (ev.kind == ISK_WAIT) CheckLeaderWait();
        if (ev.kind == ISK_WAIT && !g_markSeen[ev.code]) {
            // Sleeps without a timeout, since a wait ends through its mark or a stop, however long
            // that takes.
            g_wake.wait(lk, [&] { return g_stop || g_next != next || g_markSeen[ev.code]; });
            continue;
        }
        // The event itself is left to the main thread. The lock is released so that the main
        // thread can enter PlayDue as soon as it sees the tick.
        lk.unlock();
        SDL_Event tick;
        std::memset(&tick, 0, sizeof tick);
        tick.type = g_tickType;
        SDL_PushEvent(&tick);
        lk.lock();
        g_wake.wait_for(lk, std::chrono::milliseconds(kTickRetryMs),
                        [&] { return g_stop || g_next != next; });
    }
}

// Stops the helper thread and closes the recording at program exit.
struct SShutdown {
    // Destroyed before the objects declared above it, so the thread is joined while g_wake and
    // g_thread still exist; destroying a joinable std::thread would end the program through
    // std::terminate.
    ~SShutdown() {
        StopInputScript();
        StopInputRecording();
    }
} g_shutdown;

} // namespace

// Stops at the first bad line and reports its number. The events read before it stay in out, so
// out is a complete script only when this returns true. Empty text gives a valid script without
// events.
bool ParseInputScript(const char* text, size_t size, SInputScript* out, char* error,
                      size_t errorSize) {
    out->count = 0;
    out->markCount = 0;
    if (error && errorSize) error[0] = 0;
    size_t pos = 0;
    int lineNo = 0;
    DWORD previous = 0;
    while (pos < size) {
        // Blank and comment lines count too, so the number matches what an editor shows.
        ++lineNo;
        size_t end = pos;
        while (end < size && text[end] != '\n')
            ++end;
        size_t len = end - pos;
        if (len && text[pos + len - 1] == '\r') --len;
        // Checked before the copy; a length of 255 still leaves room for the zero.
        if (len >= kMaxLine) {
            SetError(error, errorSize, lineNo, "line too long");
            return false;
        }
        char line[kMaxLine];
        std::memcpy(line, text + pos, len);
        line[len] = 0;
        pos = end + 1;
        // A zero byte would end the string early and silently drop the rest of the line.
        if (std::memchr(line, 0, len)) {
            SetError(error, errorSize, lineNo, "a zero byte in the line");
            return false;
        }
        char* p = line;
        while (*p == ' ' || *p == '\t')
            ++p;
        if (!*p || *p == '#') continue;
        if (out->count >= INPUT_SCRIPT_MAX_EVENTS) {
            SetError(error, errorSize, lineNo, "too many events");
            return false;
        }
        const char* why = "";
        SInputScriptEvent ev;
        if (!ParseLine(p, previous, out, &ev, &why)) {
            SetError(error, errorSize, lineNo, why);
            return false;
        }
        // Already absolute, so a chain of "+" times adds up from line to line.
        previous = ev.time;
        out->events[out->count++] = ev;
    }
    return true;
}

bool LoadInputScript(const char* path, SInputScript* out, char* error, size_t errorSize) {
    out->count = 0;
    out->markCount = 0;
    FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) {
        if (error && errorSize) std::snprintf(error, errorSize, "cannot open the file");
        return false;
    }
    // One byte more than the limit: if the read fills it, the file is too large, with no need to
    // ask for its size. Being static, the buffer is shared by all calls, so two threads must not
    // load at once.
    static char buf[INPUT_SCRIPT_MAX_FILE + 1];
    size_t n = std::fread(buf, 1, sizeof buf, f);
    bool tooLarge = n > INPUT_SCRIPT_MAX_FILE;
    std::fclose(f);
    if (tooLarge) {
        if (error && errorSize) std::snprintf(error, errorSize, "the file is too large");
        return false;
    }
    return ParseInputScript(buf, n, out, error, errorSize);
}

void FormatInputScriptEvent(const SInputScriptEvent& ev, char* out, size_t outSize) {
    switch (ev.kind) {
    case ISK_KEY: {
        // A name of digits alone ("1" for the 1 key) would read back as a scancode number.
        const char* name = SDL_GetScancodeName((SDL_Scancode)ev.code);
        // The name is used when it leads back to the same scancode. The 1 key has the name "1", so
        // it is written as 30, its scancode.
        bool byName = name && *name && !IsDigits(name) && SDL_GetScancodeFromName(name) == ev.code;
        if (byName)
            std::snprintf(out, outSize, "%u key %s %s", ev.time, ev.down ? "down" : "up", name);
        else
            std::snprintf(out, outSize, "%u key %s %d", ev.time, ev.down ? "down" : "up", ev.code);
        break;
    }
    case ISK_MOUSE_BUTTON:
        std::snprintf(out, outSize, "%u mouse %s %s", ev.time, ev.down ? "down" : "up",
                      ButtonName(ev.code));
        break;
    case ISK_MOVE:
        std::snprintf(out, outSize, "%u move %d %d", ev.time, ev.x, ev.y);
        break;
    case ISK_POINTER:
        std::snprintf(out, outSize, "%u pointer %d %d", ev.time, ev.x, ev.y);
        break;
    case ISK_WHEEL:
        std::snprintf(out, outSize, "%u wheel %d", ev.time, ev.y);
        break;
    case ISK_FOCUS:
        std::snprintf(out, outSize, "%u focus %s", ev.time, ev.down ? "gained" : "lost");
        break;
    case ISK_CLOSE:
        std::snprintf(out, outSize, "%u close", ev.time);
        break;
    case ISK_QUIT:
        std::snprintf(out, outSize, "%u quit", ev.time);
        break;
    case ISK_WAIT:
        // The event holds the index of the mark and not its text. Read back, this line would wait
        // for the text "#" and the number, so it serves for display.
        std::snprintf(out, outSize, "%u wait #%d", ev.time, ev.code);
        break;
    case ISK_MOVE_TO:
        std::snprintf(out, outSize, "%u move to #%d", ev.time, ev.code);
        break;
    }
}

bool InputScriptEventFromSdl(const SDL_Event& e, DWORD time, POINT pointer,
                             SInputScriptEvent* out) {
    *out = SInputScriptEvent{time, ISK_QUIT, false, 0, 0, 0};
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        // Held keys send repeats; leaving them out gives one down and one up line for each press.
        if (e.key.repeat || e.key.keysym.scancode == SDL_SCANCODE_UNKNOWN) return false;
        out->kind = ISK_KEY;
        out->down = e.type == SDL_KEYDOWN;
        out->code = e.key.keysym.scancode;
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (e.button.button != SDL_BUTTON_LEFT && e.button.button != SDL_BUTTON_RIGHT &&
            e.button.button != SDL_BUTTON_MIDDLE)
            return false;
        out->kind = ISK_MOUSE_BUTTON;
        out->down = e.type == SDL_MOUSEBUTTONDOWN;
        out->code = e.button.button;
        return true;
    case SDL_MOUSEMOTION:
        out->kind = ISK_MOVE;
        out->x = pointer.x;
        out->y = pointer.y;
        return true;
    case SDL_MOUSEWHEEL: {
        // Flipped wheels report the opposite sign. It is undone here because Play sends its wheel
        // events as SDL_MOUSEWHEEL_NORMAL. Purely sideways scrolling has y = 0 and is dropped.
        int y = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
        if (y == 0) return false;
        out->kind = ISK_WHEEL;
        out->y = y;
        return true;
    }
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
            out->kind = ISK_CLOSE;
            return true;
        }
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED ||
            e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            out->kind = ISK_FOCUS;
            out->down = e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
            return true;
        }
        return false;
    case SDL_QUIT:
        out->kind = ISK_QUIT;
        return true;
    default:
        return false;
    }
}

bool StartInputScript(const SInputScript& script) {
    // Joins an earlier helper thread first; assigning to g_thread while it is joinable would end
    // the program.
    StopInputScript();
    // The event type is registered once and kept, as SDL has a limited number and does not take
    // them back.
    if (g_tickType == (Uint32)-1) {
        g_tickType = SDL_RegisterEvents(1);
        if (g_tickType == (Uint32)-1) return false;
    }
    {
        std::lock_guard<std::mutex> lk(g_lock);
        // The script comes from the caller and need not have been through the parser, so counts
        // and mark indexes are forced into range before they are used.
        g_script.count =
            script.count < INPUT_SCRIPT_MAX_EVENTS ? script.count : INPUT_SCRIPT_MAX_EVENTS;
        if (g_script.count < 0) g_script.count = 0;
        std::memcpy(g_script.events, script.events,
                    sizeof(SInputScriptEvent) * (size_t)g_script.count);
        g_script.markCount = script.markCount < 0 ? 0
                             : script.markCount > INPUT_SCRIPT_MAX_MARKS ? INPUT_SCRIPT_MAX_MARKS
                                                                        : script.markCount;
        std::memcpy(g_script.marks, script.marks, sizeof g_script.marks);
        int waits = 0, points = 0;
        for (int i = 0; i < g_script.count; ++i) {
            SInputScriptEvent& ev = g_script.events[i];
            if (ev.kind == ISK_MOVE_TO) {
                // With kNoMark, Play finds no point for the line and leaves the pointer alone.
                if (ev.code < 0 || ev.code >= g_script.markCount ||
                    g_script.marks[ev.code][0] != INPUT_SCRIPT_POINT_MARK)
                    ev.code = kNoMark;
                ++points;
            }
            if (ev.kind != ISK_WAIT) continue;
            if (ev.code < 0 || ev.code >= g_script.markCount) ev.code = kNoMark;
            ++waits;
        }
        for (int i = 0; i < INPUT_SCRIPT_MAX_MARKS; ++i)
            g_markSeen[i] = g_pointKnown[i] = false;
        g_pointLines = points;
        g_markSeen[kNoMark] = true; // a wait without a text of its own holds nothing
        g_markTime[kNoMark] = 0;
        g_waitsLeft = waits;
        g_leaderKnown = false;
        g_next = 0;
        g_stop = false;
        g_start = timeGetTime();
    }
    g_mods = 0;
    g_pointer = POINT{0, 0};
    g_playing = true;
    UpdateHook();
    // Started last, when the state it reads is complete.
    g_thread = std::thread(PlayerThread);
    return true;
}

void StopInputScript() {
    {
        std::lock_guard<std::mutex> lk(g_lock);
        // Set under the lock, so the helper cannot test its condition, miss the change and then
        // sleep through the notification.
        g_stop = true;
    }
    g_waitsLeft = 0;
    g_pointLines = 0;
    g_wake.notify_all();
    // Joined without g_lock held, because the helper must take the lock again to leave its wait.
    if (g_thread.joinable()) g_thread.join();
    {
        std::lock_guard<std::mutex> lk(g_lock);
        g_script.count = 0;
        g_next = 0;
    }
    g_playing = false;
    UpdateHook();
}

bool InputScriptAwaitsMark() {
    // Relaxed order is enough for a quick test; InputScriptMark takes g_lock before it relies on
    // the script's state.
    return g_waitsLeft.load(std::memory_order_relaxed) > 0;
}

// Under g_lock: the points of the "move to" lines whose text the mark holds.
void TakePoints(const char* text) {
    for (int i = 0; i < g_script.markCount; ++i) {
        const char* m = g_script.marks[i];
        if (m[0] != INPUT_SCRIPT_POINT_MARK) continue;
        const char* at = std::strstr(text, m + 1);
        int x = 0, y = 0;
        // The point must directly follow the text, blanks aside: for the mark "Door", the line
        // "Door (320 200)" gives 320, 200. A later line replaces the point, so "move to" goes to
        // the latest one.
        if (at && std::sscanf(at + std::strlen(m + 1), " (%d %d)", &x, &y) == 2 &&
            std::abs(x) <= kMaxCoord && std::abs(y) <= kMaxCoord) {
            g_point[i] = POINT{x, y};
            g_pointKnown[i] = true;
        }
    }
}

void InputScriptMark(const char* text) {
    if (!text) return;
    // Handled before the test for waits, since "move to" lines need their points even when no wait
    // is left.
    if (g_pointLines.load(std::memory_order_relaxed) > 0) {
        std::lock_guard<std::mutex> lk(g_lock);
        TakePoints(text);
    }
    if (!InputScriptAwaitsMark()) return;
    std::unique_lock<std::mutex> lk(g_lock);
    float x, y, z;
    if (std::sscanf(text, "Party: leader (%f %f %f)", &x, &y, &z) == 3) {
        const float at[3] = {x, y, z};
        // Kept in thousandths like the script's values, so 2.5 becomes 2500 and the comparison is
        // between whole numbers.
        for (int k = 0; k < 3; ++k)
            g_leader[k] = std::lround(at[k] * 1000.0f);
        g_leaderKnown = true;
        if (CheckLeaderWait()) {
            // The trace comes from the game's step on the main thread: the lines after the
            // wait that are due go into the queue now, so that the next step already sees a
            // "key up" (a busy machine would let the walk run on until the helper thread woke).
            lk.unlock();
            PlayDue();
            return;
        }
    }
    // Later waits are searched as well, so a text that appears before its wait is reached still
    // counts. One trace line releases one text wait, the first match not yet seen.
    for (int i = g_next; i < g_script.count; ++i) {
        const SInputScriptEvent& ev = g_script.events[i];
        if (ev.kind != ISK_WAIT || g_markSeen[ev.code] || IsLeaderWait(ev.code)) continue;
        if (ev.code == kNoMark || !std::strstr(text, g_script.marks[ev.code])) continue;
        g_markSeen[ev.code] = true;
        g_markTime[ev.code] = timeGetTime();
        g_wake.notify_all();
        return;
    }
}

bool IsInputScriptPlaying() {
    std::lock_guard<std::mutex> lk(g_lock);
    // Turns false when the last event is taken, which may be before the game has handled it.
    return g_next < g_script.count;
}

int GetInputScriptPlayed() {
    std::lock_guard<std::mutex> lk(g_lock);
    // Waits that have been passed are counted too.
    return g_next;
}

bool StartInputRecording(const char* path) {
    StopInputRecording();
    // Mode "w" empties an existing file.
    g_record = path ? std::fopen(path, "w") : nullptr;
    if (!g_record) return false;
    g_recordStart = timeGetTime();
    g_lastRecordedMove = {INT32_MIN, INT32_MIN};
    std::fprintf(g_record, "# recorded input: ms after the start, one event a line\n");
    std::fflush(g_record);
    UpdateHook();
    return true;
}

void StopInputRecording() {
    if (g_record) std::fclose(g_record);
    g_record = nullptr;
    UpdateHook();
}

bool StartInputScriptFromEnv() {
    bool ok = true;
    const char* record = std::getenv("KT4_INPUT_RECORD");
    // A recording already running is left alone, as is a playing script below, so a second call
    // does not restart them.
    if (record && *record && !g_record && !StartInputRecording(record)) {
        std::fprintf(stderr, "kt4: input recording %s: cannot create the file\n", record);
        ok = false;
    }
    const char* path = std::getenv("KT4_INPUT_SCRIPT");
    if (path && *path && !g_playing) {
        // Static to keep the whole event table off the stack; StartInputScript copies it, so it is
        // not needed afterwards.
        static SInputScript script;
        char error[128];
        if (LoadInputScript(path, &script, error, sizeof error)) {
            // StartInputScript comes first in the expression so that it runs even when the
            // recording failed, while ok still keeps that failure.
            ok = StartInputScript(script) && ok;
        } else {
            std::fprintf(stderr, "kt4: input script %s refused: %s\n", path, error);
            ok = false;
        }
    }
    return ok;
}
