// The title's movie gallery: the list of eight movies, each played with its music, and the
// gallery's loop back to the list.
#pragma once
#include "platform/wintypes.h"

constexpr int GALLERY_MOVIES = 8;

struct SGalleryEntry {
    const char* caption;
    const char* file;
    const char* second; // played at once after the first (entry 2), else null
    bool ownSound;
    uint16_t bgm;
};
extern const SGalleryEntry g_aGalleryEntry[GALLERY_MOVIES];

// Plays entry n (0-7) with its music; true when the player skipped a movie.
bool PlayGalleryEntry(int n);
// The list until cancel; always true.
bool RunMovieGallery();
