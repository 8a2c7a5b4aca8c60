// Frame read-back for headless runs: KT4_SCREENSHOT_AT="<ms>,<path>[;<ms>,<path>...]" writes the
// presented picture as a binary PPM (P6) to each path once, at the first present at least <ms>
// after the clock's start. The clock starts with the process, or with the event named by
// KT4_SCREENSHOT_CLOCK (e.g. "title_message": the stub title's message opening). An entry
// "<event>@<ms>,<path>" has a clock of its own that starts with that event ("loading": the
// loading screen starts, "title": the title screen opens, "cursor_<x>_<y>": the mouse cursor is
// first drawn with its hot spot at picture pixel (x, y)); an event "log:<text>" starts with the
// first debug-log line that holds <text> (no '@', ',' or ';' in it).
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int SCREENSHOT_MAX_SHOTS = 8;

// Parses the shot list (up to SCREENSHOT_MAX_SHOTS entries); false on a malformed entry, and
// then no shot is taken.
bool SetScreenshotPlan(const char* plan);
// Starts the clock when the environment names this event.
void StartScreenshotClock(const char* event);
// A debug-log line (UTF-8, any thread): starts the clocks of "log:" shots whose text it holds.
void ScreenshotLogLine(const char* text);
// Called after every present: takes the shots that are due.
void TakeDueScreenshots();
// Clears the plan and the clock (the environment is read again on the next call).
void ResetScreenshots();

// A picture of width x height A8R8G8B8 pixels (pitch in bytes) as a P6 PPM, written atomically.
bool WritePpm(const char* path, const uint8_t* pixels, int width, int height, int pitch);
