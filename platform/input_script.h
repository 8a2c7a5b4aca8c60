// Scripted input: plays a recorded sequence of SDL input events at given times through the event
// pump, so that a run of the game can be driven without a person, and records one.
//
// Script text, one event a line; blank lines and lines starting with '#' are skipped:
//
//   <time> key down|up <key>            <key>: an SDL scancode name ("Space", "Left Ctrl",
//                                       "F4") or its number
//   <time> mouse down|up left|right|middle
//   <time> move <x> <y>                 pointer to (x, y) as GetCursorPos reports it (for a
//                                       window at the desktop's corner: client pixels)
//   <time> move to <text>               pointer to the point "(x y)" that follows <text> in the
//                                       latest mark holding it (a trace line such as "map game:
//                                       ship 0 at (320 200)"); no such mark yet: nothing moves
//   <time> pointer <x> <y>              the desktop's motion event at pixel (x, y) of the game
//                                       window's drawable area (full screen: of the desktop),
//                                       before any mapping onto the game's picture
//   <time> wheel <steps>                positive forward, negative back
//   <time> focus gained|lost
//   <time> close                        the window's close button
//   <time> quit                         the desktop's quit request
//   <time> wait <text>                  holds the playback until the game has posted a mark
//                                       holding <text> (InputScriptMark: the game's debug-log
//                                       lines, so the run needs /LOG); the lines after it keep
//                                       their times relative to this line, shifted by the hold
//   <time> wait leader x|y|z <|> <value>
//                                       holds the playback until the leader stands past the
//                                       value on that axis (world units), as the party trace's
//                                       "Party: leader (x y z)" lines tell (KT4_TRACE_PARTY=1
//                                       and /LOG): only lines that come once every line before
//                                       the wait has played count, or the latest such line when
//                                       the wait is reached ("wait leader z < 12" after "key down
//                                       Down" walks south to z 12, however slow the machine)
//
// <time> is milliseconds after the start of the playback, or "+<ms>" after the line before;
// times never go back. Modifier keys held by the script are carried in later key events, so
// "key down Left Alt" then "key down F4" is Alt+F4. A press let go before the next input sample
// still counts once, as a quick tap does; a held key repeats as the game's timing says.
//
// Playback: a helper thread sleeps until the next event is due and then wakes the event pump
// with a tick event; the pump's main thread pushes every due event into SDL's queue (pointer
// moves go through SetCursorPos), where the same pump takes them like real input.
// KT4_INPUT_SCRIPT names a script file and KT4_INPUT_RECORD a file to record into;
// StartInputScriptFromEnv starts both (the game calls it once its input devices exist).
#pragma once
#include "platform/wintypes.h"
#include <cstddef>

union SDL_Event;

enum EInputScriptKind : BYTE {
    ISK_KEY,
    ISK_MOUSE_BUTTON,
    ISK_MOVE,
    ISK_WHEEL,
    ISK_FOCUS,
    ISK_CLOSE,
    ISK_QUIT,
    ISK_POINTER,
    ISK_WAIT,
    ISK_MOVE_TO,
};

struct SInputScriptEvent {
    DWORD time; // ms after the start
    EInputScriptKind kind;
    bool down; // key and button: pressed; focus: gained
    int code;  // key: SDL scancode; button: SDL button number; wait, move to: index of its mark
    int x, y;  // move, pointer: the point; wheel: y steps
};

constexpr int INPUT_SCRIPT_MAX_EVENTS = 4096;
constexpr size_t INPUT_SCRIPT_MAX_FILE = 1 << 20;
constexpr int INPUT_SCRIPT_MAX_MARKS = 256;
constexpr size_t INPUT_SCRIPT_MARK_SIZE = 64;
constexpr char INPUT_SCRIPT_LEADER_MARK = '\x01'; // leads a leader wait's mark
constexpr char INPUT_SCRIPT_POINT_MARK = '\x02';  // leads a "move to" line's text

struct SInputScript {
    int count;
    SInputScriptEvent events[INPUT_SCRIPT_MAX_EVENTS];
    int markCount;
    // The texts of the waits; a leader wait's is INPUT_SCRIPT_LEADER_MARK, the axis ('x', 'y',
    // 'z'), the comparison ('<', '>') and the value; a "move to" line's is
    // INPUT_SCRIPT_POINT_MARK and its text.
    char marks[INPUT_SCRIPT_MAX_MARKS][INPUT_SCRIPT_MARK_SIZE];
};

// Parses script text. False on the first bad line, with the reason (and its line number) in
// error when given; out then holds the lines before it.
bool ParseInputScript(const char* text, size_t size, SInputScript* out, char* error,
                      size_t errorSize);
// Reads and parses a file (host path, at most INPUT_SCRIPT_MAX_FILE bytes).
bool LoadInputScript(const char* path, SInputScript* out, char* error, size_t errorSize);
// One script line for an event (no newline): what the recorder writes.
void FormatInputScriptEvent(const SInputScriptEvent& ev, char* out, size_t outSize);
// The script event of an SDL input event taken by the pump (a motion gives the pointer as
// GetCursorPos reports it, passed in); false for events that are not input.
bool InputScriptEventFromSdl(const SDL_Event& sdl, DWORD time, POINT pointer,
                             SInputScriptEvent* out);

// Starts playing (the clock starts now); a script already playing is stopped first.
bool StartInputScript(const SInputScript& script);
// Stops playback and joins the helper thread; events not yet played are dropped.
void StopInputScript();
bool IsInputScriptPlaying(); // some event is still to be played
int GetInputScriptPlayed();  // events pushed so far

// A mark from the game (UTF-8 text, any thread): it releases the earliest unreleased wait still
// to be played whose text it holds. Cheap when the script awaits no mark. A party trace line
// that releases a leader wait plays the lines due after it at once, so it must come from the
// thread that runs the event pump (the game's step).
void InputScriptMark(const char* text);
bool InputScriptAwaitsMark();

// Records every input event the pump takes into a new file (host path), a line at a time.
bool StartInputRecording(const char* path);
void StopInputRecording();

// KT4_INPUT_SCRIPT and KT4_INPUT_RECORD, each when set and not yet running. A script that
// cannot be read is refused with a line on stderr and nothing plays. False when anything asked
// for could not start.
bool StartInputScriptFromEnv();
