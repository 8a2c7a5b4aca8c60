// Colour-map files: a damaged file is refused, and lookups of an accepted one stay inside its
// cells wherever the point lies.
// fuzz-max-len: 65536
#include "field/colour_map.h"
#include <cmath>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> buf(data, data + size);
    CColorMap m;
    if (!m.Parse(buf.data(), buf.size())) return 0;
    const float pts[][3] = {{0, 0, 0},    {0.5f, 0.5f, 0.5f}, {1, 2, 3},       {-3, 0, 7},
                            {1e9f, 0, 0}, {3.9f, 1.1f, 2.2f}, {100, 100, 100}, {NAN, 0, 0}};
    uint32_t a = 0, b = 0;
    for (const auto& p : pts)
        m.GetColorMap(p[0], p[1], p[2], &a, &b);
    // Points inside the bounds, on a few fractions of them.
    for (int i = 1; i < 8; ++i) {
        float t = i / 8.0f;
        m.GetColorMap(m.m_Min[0] + (m.m_Max[0] - m.m_Min[0]) * t,
                      m.m_Min[1] + (m.m_Max[1] - m.m_Min[1]) * t,
                      m.m_Min[2] + (m.m_Max[2] - m.m_Min[2]) * (1 - t), &a, &b);
    }
    return 0;
}
