// The title's gallery movies in the sample game folder: the opening as an AVI, the story scenes
// and the ending as ".dat" files that hold AVI movies too, each a few frames of the test
// pattern (the story scenes with their own sound, as the gallery plays them).
#include "menu/movie_gallery.h"
#include "tool_command.h"
#include "tools/movie_writer.h"
#include <cstdio>
#include <filesystem>

namespace {

bool SampleGalleryMovies(const SampleContext& ctx) {
    std::error_code ec;
    std::filesystem::create_directories(ctx.outDir, ec);
    for (int i = 0; i < GALLERY_MOVIES; ++i) {
        const SGalleryEntry& e = g_aGalleryEntry[i];
        for (const char* file : {e.file, e.second}) {
            if (!file) continue;
            MovieParams m;
            m.width = 160, m.height = 120, m.fps = 10, m.frames = 10;
            m.toneHz = e.ownSound ? 440 + 40 * i : 0;
            std::string error;
            const std::string path = (std::filesystem::path(ctx.outDir) / file).string();
            if (!WriteMovie(path, m, &error)) {
                std::fprintf(stderr, "kt4tool sample gallery movies: %s\n", error.c_str());
                return false;
            }
        }
    }
    return true;
}

} // namespace

KT4TOOL_SAMPLE_STEP("gallery-movies", 71, SampleGalleryMovies);
