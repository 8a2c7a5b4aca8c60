// Least bodies of the minigame services that the core, field and script code call. Each line
// goes when the real service lands; none is left.
#pragma once
