// Window, timer and program-wide services the input code calls.
#pragma once
#include "core/globals.h"
#include "platform/input_script.h"
#include "platform/win32.h"
