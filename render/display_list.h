// Display lists: objects that need depth order among themselves (battle units, character
// sprites, effect particles) are queued during a frame into one of ten lists and drawn, sorted
// back to front, at fixed points of the scene. Beside them the visible-mesh list: the meshes of
// the map model and the map objects that pass the view test, collected once a frame.
#pragma once
#include "platform/d3dx8.h"
#include <cstdint>

class CObjFrame;
class CObjMesh;
struct SActorRecord;

enum { DISP_KIND_BTCHR = 1, DISP_KIND_CHR = 2, DISP_KIND_PARTICLE = 7 };
constexpr int DISP_LIST_COUNT = 10;
constexpr int DISP_LIST_ENTRIES = 1024;
constexpr int32_t DISP_KEY_MAX = 0x7FFFFFFF;

struct SDispObject {
    int32_t nKey;     // squared distance from the eye x 1000, saturated
    uint8_t bySecond; // secondary key, 0 unless the adder sets it
    int32_t nKind;    // DISP_KIND_*
    void* pObject;    // the battle unit, actor record or particle
};

class CDispObjList {
  public:
    SDispObject m_Entry[DISP_LIST_ENTRIES];
    int32_t m_nCount = 0;

    void Clear();
    // All adders drop the object when the list is full.
    void AddDispObjectChr(SActorRecord* actor);
    void AddDispObject(int kind, void* object, const D3DXVECTOR3* position, uint8_t second);
    void Sort();
    void Draw();
};
extern CDispObjList g_DispObjList[DISP_LIST_COUNT];

// Drawers of the kinds other subsystems own (null: the kind is skipped).
struct SDispDrawHooks {
    void (*drawBtChr)(void* unit) = nullptr;
    void (*drawParticle)(void* particle) = nullptr;
};
extern SDispDrawHooks g_DispDrawHooks;

void ClearAllDispObjLists();
// The eye that depth keys are measured from (the frame draw sets it from the view matrix).
void SetDispEye(const D3DXVECTOR3* eye);
const D3DXVECTOR3& GetDispEye();
// (dx² + dy² + dz²) x 1000 from the eye, truncated and saturated to 0 .. DISP_KEY_MAX.
int32_t GetDispDepthKey(const D3DXVECTOR3* position);
// Negative when a draws before b: larger key first, then the smaller secondary key.
int CompareDispObject(const SDispObject* a, const SDispObject* b);

// --- Visible-mesh list ---
void AllocMeshList(uint32_t capacity);
void FreeMeshList();
void ClearMeshList();
void AddMeshList(CObjMesh* mesh);
uint32_t GetMeshListCount();
uint32_t GetMeshListCapacity();
// The frame's meshes from the last to the first, then its children in order.
void CollectVisibleMeshes(CObjFrame* frame);
void DrawMeshList();
