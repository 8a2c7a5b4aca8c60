#include "overlay_pictures.h"
#include "archiver.h"
#include "tool_command.h"

namespace {

uint16_t Argb4(int a, int r, int g, int b) {
    return uint16_t((a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | (b >> 4));
}

ArchiveMember Member16(const char* name, const std::vector<uint16_t>& px) {
    ArchiveMember m;
    m.name = name;
    m.store = MemberStore::Bytes;
    m.data.resize(px.size() * 2);
    for (size_t i = 0; i < px.size(); ++i) {
        m.data[i * 2] = uint8_t(px[i]);
        m.data[i * 2 + 1] = uint8_t(px[i] >> 8);
    }
    return m;
}

bool SampleOverlayPictures(const SampleContext&) {
    AddSampleArchiveMember(OVERLAY_BALLOON_ARCHIVE, OVERLAY_BALLOON_INDEX,
                           Member16("BALLOON._CH", MakeBalloonSheet()));
    return true;
}

} // namespace

// Each cell: a white rounded balloon with a dark outline and a mark whose size grows with the
// cell's place in its row of eight, so that the patterns of a run differ visibly.
std::vector<uint16_t> MakeBalloonSheet() {
    constexpr int side = 256, cell = 32;
    std::vector<uint16_t> p(size_t(side) * side, 0);
    for (int c = 0; c < 64; ++c) {
        const int ox = c % 8 * cell, oy = c / 8 * cell;
        const int hue = c / 8;
        const int mr = 80 + hue * 20 % 176, mg = 60 + hue * 45 % 196, mb = 200 - hue * 25 % 200;
        const int mark = 2 + c % 8;
        for (int y = 0; y < cell; ++y)
            for (int x = 0; x < cell; ++x) {
                const int dx = x - 16, dy = y - 13;
                const int d2 = dx * dx + dy * dy;
                uint16_t v = 0;
                if (d2 <= 12 * 12) v = Argb4(255, 250, 250, 250);
                if (d2 > 11 * 11 && d2 <= 12 * 12) v = Argb4(255, 40, 40, 60);
                if (y >= 24 && y < 30 && x >= 14 && x < 14 + (30 - y) / 2) // the tail
                    v = Argb4(255, 250, 250, 250);
                if (dx * dx + dy * dy <= mark * mark) v = Argb4(255, mr, mg, mb);
                p[size_t(oy + y) * side + ox + x] = v;
            }
    }
    return p;
}

KT4TOOL_SAMPLE_STEP("overlay-pictures", 40, SampleOverlayPictures);
