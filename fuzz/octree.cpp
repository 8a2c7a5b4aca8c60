// Octree files: a damaged file is refused or read into a tree whose queries stay inside it.
// fuzz-max-len: 65536
#include "field/octree.h"
#include "field/octree_build.h"
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input's size, so that a read past its end leaves the allocation.
    std::vector<uint8_t> buf(data, data + size);
    COctree* o = COctree::Create(nullptr, 0, buf.data(), static_cast<DWORD>(buf.size()),
                                 OCTREE_LOAD, nullptr);
    if (!o) return 0;
    const D3DXVECTOR3 probes[][2] = {
        {D3DXVECTOR3(0, 10, 0), D3DXVECTOR3(0, -10, 0)},
        {D3DXVECTOR3(-5, 0.5f, -5), D3DXVECTOR3(5, 0.5f, 5)},
        {D3DXVECTOR3(1, 1, 1), D3DXVECTOR3(1, 1, 1)},
    };
    for (const auto& p : probes) {
        D3DXVECTOR3 p1 = p[1], f, c, run, foot;
        o->GetFloor(&p[0], &p1, &f);
        o->SweepSphere(&p[0], &p[1], 0.5f, &c, true);
        o->SweepSphere(&p[0], &p[1], 0.0f, &c, true);
        o->HitRadius(&p[0], &p[1], 0.5f);
        p1 = p[1];
        o->GetNearestHit(&p[0], &p1, &run, &foot);
    }
    delete o;
    return 0;
}
