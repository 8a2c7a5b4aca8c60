// Least bodies of the menus, town services and title screen that the core and window code
// start. Each line goes when the real service lands; none is left (the title's scripted answers
// for headless runs are in menu/title_hooks.h).
#pragma once
#include "platform/wintypes.h"
#include "ui/list_window.h"
#include <cstddef>
