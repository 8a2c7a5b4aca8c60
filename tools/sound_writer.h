// Test sounds: generated tones, RIFF WAVE images and Ogg Vorbis streams (libvorbisenc).
#pragma once
#include "tools/packer.h"
#include <cstdint>
#include <string>
#include <vector>

struct WaveChunk {
    char id[4];
    std::vector<uint8_t> bytes;
};

// A RIFF WAVE image: a 16-byte PCM "fmt " chunk, the extra chunks, then "data" (pcm as given).
std::vector<uint8_t> BuildWaveImage(uint16_t channels, uint32_t rate, uint16_t bits,
                                    const std::vector<uint8_t>& pcm,
                                    const std::vector<WaveChunk>& extra = {});

// Interleaved 16-bit tone: the left channel at freq Hz, the right a fifth above; each frame
// differs from its neighbours, so an offset or a swapped channel shows.
std::vector<int16_t> MakeTone(uint32_t frames, uint16_t channels, uint32_t rate, double freq,
                              double amplitude = 0.5);
std::vector<uint8_t> PcmBytes16(const std::vector<int16_t>& samples);
std::vector<uint8_t> PcmBytes8(const std::vector<int16_t>& samples); // unsigned 8-bit

// Ogg Vorbis of interleaved 16-bit samples, with "TAG=value" comments. False on an encoder error.
bool EncodeOggVorbis(const std::vector<int16_t>& samples, uint16_t channels, uint32_t rate,
                     const std::vector<std::string>& comments, std::vector<uint8_t>& out,
                     float quality = 0.2f);

struct SampleSound {
    std::string name; // file name (BGM) or member name (effects)
    std::vector<uint8_t> bytes;
};
// Effect members for the sample archives: WAVE images stored unpacked, among them a mono 22 kHz
// one and an 8-bit one.
std::vector<SampleSound> SampleSoundEffects();
// Music under <game>/BGM: "KTBGM01.ogg" with LOOPSTART and LOOPLENGTH, "KTBGM02.ogg" with
// LOOPSTART only, "KTBGM03.WAV", and "KTBGM70.ogg", the music of the logo movie; none when the
// encoder refuses one of them.
std::vector<SampleSound> SampleBgmTracks();
