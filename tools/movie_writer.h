// Movies made with FFmpeg's encoders (MJPEG or MPEG-4 part 2 pictures, 16-bit PCM sound, in
// AVI) from generated pictures and a tone: the sample set's logo movie and test fixtures.
#pragma once
#include <cstdint>
#include <string>

enum class MoviePattern {
    // Four quadrants: red, green and blue, and a grey whose level tells the frame apart.
    TestBlocks,
    // The sample logo: rings on a dark background, fading in and out.
    Logo,
};

struct MovieParams {
    int width = 160;
    int height = 120;
    int fps = 10;
    int frames = 10;
    const char* codec = "mjpeg"; // an FFmpeg encoder name: "mjpeg" or "mpeg4"
    int toneHz = 0;              // 0: no sound
    int sampleRate = 22050;
    int channels = 1;
    MoviePattern pattern = MoviePattern::TestBlocks;
};

// 0xRRGGBB of pixel (x, y) in frame n, as generated (before encoding).
uint32_t MoviePatternColour(const MovieParams& movie, int n, int x, int y);
// The TestBlocks grey level of frame n: 32 + 16 × (n mod 13).
int MovieFrameGrey(int n);
// Writes the movie to a temporary name beside path and renames it over path, so a failed write
// leaves an older file whole. False with a reason.
bool WriteMovie(const std::string& path, const MovieParams& movie, std::string* error);
// The sample logo movie: 640 × 480, 2 s at 20 frames a second, MPEG-4 part 2, a chime.
MovieParams SampleLogoMovieParams();
