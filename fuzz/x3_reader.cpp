// x3 model images: the bounded reader, then the tree walks, the pose and the collision queries
// over whatever it accepted.
// fuzz-max-len: 262144
#include "render/obj_file.h"
#include <cstdint>
#include <initializer_list>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CObjFile m;
    if (!m.Create(nullptr, data, size, "fuzz", true)) return 0;
    if (CObjFrame::GetMeshCount(&m.root) != (int)m.dwMeshCount) abort();
    CObjFrame::GetVertexCount(&m.root);
    CObjFrame::CountMaterials(&m.root);
    short n = 3;
    CObjFrame::GetFrame(&m.root, &n);
    int k = 2;
    CObjFrame::GetMaterial(&m.root, &k);
    m.root.FindFrame("door", nullptr);
    D3DXMATRIX id;
    D3DXMatrixIdentity(&id);
    for (float t : {0.f, 17.f, 500.f, 1e6f}) {
        m.UpdateFrames(&id, t);
        m.root.SetAnimTime(100.f);
    }
    D3DXVECTOR3 a(0, 5, 0), b(0, -5, 0), f;
    m.root.HitSegmentBox(&a, &b);
    m.root.HitSegment(&a, &b, 0);
    m.root.HitSegment(&a, &b, 1);
    D3DXVECTOR3 b2 = b;
    m.root.HitSphere(&a, &b2, 0.5f);
    m.root.GetFloor(&a, &b, &f, nullptr);
    m.root.UpdateUVAnim(33.f);
    return 0;
}
