// Message boxes drawn with the desktop toolkit (GTK 3) in a Japanese font that the project
// installs, so that the game's Japanese texts read on any desktop; long texts wrap to fit the
// screen. MessageBoxA uses it first and falls back on SDL's box.
#pragma once
#include <string>

// The font families of the boxes: Latin letters from DejaVu Sans (IPA Gothic draws "~" as an
// overline), the Japanese from IPA Gothic (fonts-ipafont-gothic); the size in points.
constexpr const char* MESSAGE_BOX_LATIN_FONT = "DejaVu Sans";
constexpr const char* MESSAGE_BOX_FONT = "IPAGothic";
constexpr int MESSAGE_BOX_FONT_POINTS = 11;
// Characters a line of a box holds at most before it wraps.
constexpr int MESSAGE_BOX_LINE_CHARS = 56;

enum EMessageBoxKind { MESSAGE_BOX_INFO, MESSAGE_BOX_WARNING, MESSAGE_BOX_ERROR };

// Shows a modal box (UTF-8 texts); false when the toolkit cannot open the display (nothing shown).
// yesNo: buttons "はい" and "いいえ", *yes set to the answer; otherwise one OK button.
// KT4_MESSAGE_BOX_SHOT=<file.png>: once the box is drawn, the screen is saved there and the box
// answered as by its default button (headless checks of what the box shows).
bool ShowToolkitMessageBox(const char* textUtf8, const char* captionUtf8, EMessageBoxKind kind,
                           bool yesNo, bool* yes);

// A host path as its user sees it: the home folder as "~", forward slashes.
std::string UserFormPath(const std::string& hostPath);
