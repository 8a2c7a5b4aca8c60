// Shader sources of the device's shader set.
#include "render/shader_texts.h"

const SVertexShaderSource g_VertexShaderSources[VERTEX_SHADER_COUNT] = {
    {"chr._vs", VDECL_SPRITE},      {"chrspot._vs", VDECL_SPRITE},   {"chrspot2._vs", VDECL_SPRITE},
    {"map._vs", VDECL_MAP},         {"mapspot._vs", VDECL_MAP},      {"skn._vs", VDECL_SKINNED},
    {"sknspot._vs", VDECL_SKINNED}, {"mapenv._vs", VDECL_MAP},       {"chrgrad._vs", VDECL_SPRITE},
    {"mapshd._vs", VDECL_MAP},      {"sknshd._vs", VDECL_SKINNED},   {"sknenv._vs", VDECL_SKINNED},
    {"mapwatr1._vs", VDECL_MAP},    {"mapwatr2._vs", VDECL_MAP},     {"maprflct._vs", VDECL_MAP},
    {"mapmetal._vs", VDECL_MAP},    {"sknmetal._vs", VDECL_SKINNED}, {"mapmtlsp._vs", VDECL_MAP},
    {nullptr, VDECL_SCREEN},        {"chr2._vs", VDECL_SPRITE},
};

// A minus sign applies to a whole source register, so the mixed offset (+x, -y) is first built in
// r0 and then added or subtracted. With c2.x = 1/256, an x of 0.5 becomes about 0.496 or 0.504.
const char g_szScreenVertexShader[] = "vs.1.1\n"
                                      "mov oPos, v0\n"
                                      "add oT0.xy, v1, -c2\n" // -x, -y
                                      "mov r0.x, c2.x\n"
                                      "mov r0.y, -c2.y\n"
                                      "add oT1.xy, v1, r0\n"  // +x, -y
                                      "add oT2.xy, v1, -r0\n" // -x, +y
                                      "add oT3.xy, v1, c2\n"; // +x, +y

// The leading + pairs the alpha move with the dot product. With grey weights in c0, pure red (1,
// 0, 0) comes out as 0.3 in all three channels.
const char g_szMonochromePixelShader[] = "ps.1.1\n"
                                         "tex t0\n"
                                         "mul r1, v0, t0\n"
                                         "dp3 r0.rgb, r1, c0\n"
                                         "+mov r0.a, r1.a\n";
