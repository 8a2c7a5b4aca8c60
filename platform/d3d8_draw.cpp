// Drawing: vertex streams, programs per vertex/pixel pair (fixed-function ones generated from the
// states), uniforms, GL raster state, samplers, and the shader objects of the device.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/d3d8_internal.h"

namespace d3d8 {

namespace {
// Direct3D keeps float render states such as fog start in DWORD slots, so the bits are copied
// rather than the number converted: 0x3F800000 gives 1.0, where a cast would give about 1.07e9.
// memcpy does this without breaking the aliasing rules.
float Fl(DWORD d) {
    float f;
    memcpy(&f, &d, 4);
    return f;
}

// Turns a primitive count into the number of vertices or indices read: 4 triangles need 12 as a
// list but 6 as a strip or fan. An unknown type gives 0, and the draw calls rely on that to reject
// it when primCount is not zero. Strips give a positive result even for n = 0, so callers must
// test primCount itself for an empty draw.
UINT VertexCount(D3DPRIMITIVETYPE t, UINT n) {
    switch (t) {
    case D3DPT_POINTLIST:
        return n;
    case D3DPT_LINELIST:
        return 2 * n;
    case D3DPT_LINESTRIP:
        return n + 1;
    case D3DPT_TRIANGLELIST:
        return 3 * n;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
        return n + 2;
    default:
        return 0;
    }
}

// The default covers the triangle fan. Unknown types don't get this far, because the draw calls
// have already refused them through VertexCount.
GLenum GLMode(D3DPRIMITIVETYPE t) {
    switch (t) {
    case D3DPT_POINTLIST:
        return GL_POINTS;
    case D3DPT_LINELIST:
        return GL_LINES;
    case D3DPT_LINESTRIP:
        return GL_LINE_STRIP;
    case D3DPT_TRIANGLELIST:
        return GL_TRIANGLES;
    case D3DPT_TRIANGLESTRIP:
        return GL_TRIANGLE_STRIP;
    default:
        return GL_TRIANGLE_FAN;
    }
}

// The two BOTH... source modes also land in the default here. ApplyRasterState replaces both
// factors afterwards for them, so this result is not used in that case.
GLenum GLBlend(DWORD b) {
    switch (b) {
    case D3DBLEND_ZERO:
        return GL_ZERO;
    case D3DBLEND_ONE:
        return GL_ONE;
    case D3DBLEND_SRCCOLOR:
        return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR:
        return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA:
        return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA:
        return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA:
        return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA:
        return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR:
        return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR:
        return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT:
        return GL_SRC_ALPHA_SATURATE;
    default:
        return GL_ONE;
    }
}

// D3DCMP values run from 1 (never) to 8 (always), so the value is the table index. Slot 0 and
// anything above 8 mean that the test passes.
GLenum GLCompare(DWORD f) {
    static const GLenum k[9] = {GL_ALWAYS,  GL_NEVER,    GL_LESS,   GL_EQUAL, GL_LEQUAL,
                                GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    return f <= 8 ? k[f] : GL_ALWAYS;
}

// Direct3D operations 4 and 5 saturate while 7 and 8 wrap. GL_INCR and GL_DECR are the saturating
// pair in GL, so the wrapping pair sits at the end of the table. 0 and values above 8 keep the
// stencil.
GLenum GLStencilOp(DWORD o) {
    static const GLenum k[9] = {GL_KEEP, GL_KEEP,   GL_ZERO,      GL_REPLACE,  GL_INCR,
                                GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
    return o <= 8 ? k[o] : GL_KEEP;
}

// Mirror-once needs an extension, which the caller reports through mirrorClamp. Without it the
// mode falls back to a plain edge clamp, which agrees with it for coordinates from 0 to 1.
GLenum GLWrap(DWORD a, bool mirrorClamp) {
    switch (a) {
    case D3DTADDRESS_MIRROR:
        return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP:
        return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER:
        return GL_CLAMP_TO_BORDER;
    case D3DTADDRESS_MIRRORONCE:
        return mirrorClamp ? GL_MIRROR_CLAMP_TO_EDGE_EXT : GL_CLAMP_TO_EDGE;
    default:
        return GL_REPEAT;
    }
}

// Computes a * b for Direct3D's row vectors, so a is the transform applied first. r is written
// while a and b are still being read, so it must not be the same matrix as either of them.
void Mul(const D3DMATRIX& a, const D3DMATRIX& b, D3DMATRIX* r) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r->m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] +
                         a.m[i][3] * b.m[3][j];
}

// Inverse of the upper 3 x 3 of m, row-major; identity when singular.
void Inverse3(const D3DMATRIX& m, float out[9]) {
    // Works by cofactors: A, B and C belong to the first row and also give the determinant. For a
    // diagonal of 2, 4, 1, A is 4 and det is 8, so out[0] is 4 / 8 = 0.5 and out[4] is 2 / 8 =
    // 0.25.
    float a = m._11, b = m._12, c = m._13, d = m._21, e = m._22, f = m._23, g = m._31, h = m._32,
          i = m._33;
    float A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    float det = a * A + b * B + c * C;
    // The finite test also catches NaN or overflowing matrix entries, which would otherwise spread
    // into the normals through the division below.
    if (det == 0.f || !std::isfinite(det)) {
        const float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        memcpy(out, id, sizeof(id));
        return;
    }
    float r = 1.f / det;
    out[0] = A * r, out[1] = -(b * i - c * h) * r, out[2] = (b * f - c * e) * r;
    out[3] = B * r, out[4] = (a * i - c * g) * r, out[5] = -(a * f - c * d) * r;
    out[6] = C * r, out[7] = -(a * h - b * g) * r, out[8] = (a * e - b * d) * r;
}

// Splits a 0xAARRGGBB colour into red, green, blue, alpha from 0 to 1. 0x80FF0000 becomes 1, 0, 0
// and about 0.502.
void ColorToVec(DWORD c, float v[4]) {
    v[0] = ((c >> 16) & 255) / 255.f, v[1] = ((c >> 8) & 255) / 255.f, v[2] = (c & 255) / 255.f;
    v[3] = (c >> 24) / 255.f;
}

// Uses the raw bytes of a descriptor as a map key, zero bytes and padding included. Descriptors
// must therefore be cleared with memset before they are filled, or equal settings could give
// different keys and compile the same shader twice.
std::string KeyBytes(const void* p, size_t n) {
    return std::string((const char*)p, n);
}
} // namespace

// ---------------------------------------------------------------------------------------------
GLuint Device::CompileShader(GLenum type, const std::string& src, std::string* log) {
    // Returns 0 on failure, after deleting the shader object, so callers have nothing to release.
    // log may be null; the message goes to the SDL log either way.
    GLuint sh = glCreateShader(type);
    const char* p = src.c_str();
    glShaderSource(sh, 1, &p, nullptr);
    glCompileShader(sh);
    GLint ok = 0;
    glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char buf[2048] = {};
        glGetShaderInfoLog(sh, sizeof(buf) - 1, nullptr, buf);
        if (log) *log = buf;
        SDL_LogError(SDL_LOG_CATEGORY_RENDER, "d3d8: shader compile failed: %s", buf);
        glDeleteShader(sh);
        return 0;
    }
    return sh;
}

// Links a vertex and a fragment shader and looks up the uniforms once, so that draws need no name
// lookups. Returns null on failure. On success the new program is left current in GL and in
// curProgram.
Program* Device::LinkProgram(GLuint vs, GLuint fs, bool ffVertex, uint32_t) {
    GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    // Attribute locations take effect at link time, so they are bound before glLinkProgram.
    // Generated vertex shaders name their inputs by meaning, while translated ones use a_v0 to
    // a_v15 with the register number as the location. DrawCommon later sets its pointers by these
    // same locations.
    if (ffVertex) {
        glBindAttribLocation(p, LOC_POS, "a_pos");
        glBindAttribLocation(p, LOC_NORMAL, "a_normal");
        glBindAttribLocation(p, LOC_DIFFUSE, "a_diffuse");
        glBindAttribLocation(p, LOC_SPECULAR, "a_specular");
        for (int i = 0; i < 8; ++i) {
            char n[16];
            snprintf(n, sizeof(n), "a_tex%d", i);
            glBindAttribLocation(p, LOC_TEX0 + i, n);
        }
    } else {
        for (int i = 0; i < 16; ++i) {
            char n[16];
            snprintf(n, sizeof(n), "a_v%d", i);
            glBindAttribLocation(p, (GLuint)i, n);
        }
    }
    glLinkProgram(p);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char buf[2048] = {};
        glGetProgramInfoLog(p, sizeof(buf) - 1, nullptr, buf);
        SDL_LogError(SDL_LOG_CATEGORY_RENDER, "d3d8: program link failed: %s", buf);
        glDeleteProgram(p);
        return nullptr;
    }
    Program* pr = new Program;
    pr->id = p;
    pr->ffVertex = ffVertex;
    // A uniform that the linked program does not use gets location -1, which is why UploadUniforms
    // tests for >= 0 before it sends anything.
    auto U = [&](const char* n) { return glGetUniformLocation(p, n); };
    pr->uWV = U("u_wv"), pr->uProj = U("u_proj"), pr->uNrm = U("u_nrm"), pr->uVP = U("u_vp");
    pr->uFog = U("u_fog"), pr->uFogC = U("u_fogc"), pr->uTF = U("u_tf"), pr->uARef = U("u_aref");
    pr->uC = U("c"), pr->uPC = U("u_pc"), pr->uGAmb = U("u_gamb"), pr->uMat = U("u_mat");
    pr->uLight = U("u_light"), pr->uWFog = U("u_wfog");
    // glUniform1i acts on the program in use, so it has to be made current first, and curProgram
    // must follow or the next comparison in PrepareProgram would be against the wrong program.
    // Sampler si reads texture unit i for the life of the program, so this is done once.
    glUseProgram(p);
    curProgram = pr;
    for (int i = 0; i < 4; ++i) {
        char n[8];
        snprintf(n, sizeof(n), "s%d", i);
        GLint l = U(n);
        if (l >= 0) glUniform1i(l, i);
    }
    return pr;
}

// Picks the GL program for the current states and uploads its stale uniforms. Shaders are found or
// built first, then the linked pair, each through its own cache. On false, programDirty keeps its
// value, so a failed build is tried again at the next draw. pre tells that the vertices already
// hold screen positions.
bool Device::PrepareProgram(bool pre) {
    // curProgram is null before the first link and after DropPrograms has deleted the program in
    // use. Any state read inside this block reaches the shaders only if its setter marks
    // programDirty.
    if (programDirty || !curProgram) {
        // curVS holds either a shader handle, with bit 0 set, or an FVF code, with bit 0 clear.
        // Handle 7 is therefore slot 3 of vshaders.
        bool shaderVS = (curVS & 1) != 0;
        VertexShader* vs = nullptr;
        if (shaderVS) {
            size_t i = curVS >> 1;
            if (i >= vshaders.size() || !vshaders[i]) return false;
            vs = vshaders[i];
        }
        bool fog = rs[D3DRS_FOGENABLE] != 0;
        DWORD table = rs[D3DRS_FOGTABLEMODE];
        FogKind fk = FOG_NONE;
        // A table fog mode takes precedence over vertex fog. With fog enabled and no known table
        // mode, the factor comes from the vertex stage.
        if (fog) {
            fk = table == D3DFOG_EXP      ? FOG_TABLE_EXP
                 : table == D3DFOG_EXP2   ? FOG_TABLE_EXP2
                 : table == D3DFOG_LINEAR ? FOG_TABLE_LINEAR
                                          : FOG_VERTEX;
        }
        // 0 stands for no alpha test. An enabled test is raised to at least 1, so a function state
        // of 0 can't be mistaken for a disabled one.
        DWORD alphaFunc = rs[D3DRS_ALPHATESTENABLE] ? std::max<DWORD>(1, rs[D3DRS_ALPHAFUNC]) : 0;

        GLuint vsObj;
        if (vs) {
            vsObj = vs->glShader;
        } else {
            FFVertexDesc d;
            // Clears the padding as well as the fields, because the whole struct becomes the cache
            // key.
            memset(&d, 0, sizeof(d));
            DWORD fvf = curVS;
            d.pretransformed = pre;
            d.normal = (fvf & D3DFVF_NORMAL) != 0;
            d.diffuse = (fvf & D3DFVF_DIFFUSE) != 0;
            d.specular = (fvf & D3DFVF_SPECULAR) != 0;
            // The texture coordinate count sits in bits 8 to 11 of the FVF. For 0x112 (position,
            // normal, one set) the result is 1. It is capped at 8, the number of a_tex inputs that
            // LinkProgram binds.
            d.numTex = (uint8_t)std::min<DWORD>(8, (fvf & D3DFVF_TEXCOUNT_MASK) >> 8);
            d.lighting = !pre && rs[D3DRS_LIGHTING];
            if (d.lighting) {
                // Takes the first eight enabled lights in list order. UploadUniforms packs the
                // light data with the same order and limit, and the two must stay alike, or the
                // code generated for one light type would read another light's values.
                for (size_t i = 0; i < lights.size() && d.nLights < 8; ++i)
                    if (lights[i].enabled) d.lightType[d.nLights++] = (uint8_t)lights[i].light.Type;
                static const D3DRENDERSTATETYPE src[4] = {
                    D3DRS_DIFFUSEMATERIALSOURCE, D3DRS_SPECULARMATERIALSOURCE,
                    D3DRS_AMBIENTMATERIALSOURCE, D3DRS_EMISSIVEMATERIALSOURCE};
                for (int i = 0; i < 4; ++i) {
                    // 0 means the material colour. It is used when vertex colours are switched
                    // off, when the chosen source is a colour the vertex format lacks, or when the
                    // state is out of range.
                    DWORD v = rs[D3DRS_COLORVERTEX] ? rs[src[i]] : 0;
                    if ((v == D3DMCS_COLOR1 && !d.diffuse) || (v == D3DMCS_COLOR2 && !d.specular) ||
                        v > 2)
                        v = 0;
                    d.matSrc[i] = (uint8_t)v;
                }
                d.specEnable = rs[D3DRS_SPECULARENABLE] != 0;
                d.localViewer = rs[D3DRS_LOCALVIEWER] != 0;
            }
            d.normalize = d.normal && rs[D3DRS_NORMALIZENORMALS] != 0;
            // Code 1 covers pretransformed vertices and an unset vertex mode, where Direct3D takes
            // the fog factor from the specular alpha. Codes 2 to 4 are the computed exp, exp2 and
            // linear modes, and range fog applies just to those.
            if (fk == FOG_VERTEX) {
                DWORD vm = rs[D3DRS_FOGVERTEXMODE];
                d.fog = (pre || vm == D3DFOG_NONE) ? 1
                        : vm == D3DFOG_EXP         ? 2
                        : vm == D3DFOG_EXP2        ? 3
                                                   : 4;
                d.rangeFog = d.fog >= 2 && rs[D3DRS_RANGEFOGENABLE] != 0;
            }
            for (int s = 0; s < 4; ++s) {
                // The low word is the coordinate set and the high word the generation mode.
                // 0x00020001 gives set 1 and mode 2, which is the camera-space position.
                // Pretransformed vertices have no camera space, so generation is turned off for
                // them.
                DWORD tci = tss[s][D3DTSS_TEXCOORDINDEX];
                d.tcIndex[s] = (uint8_t)std::min<DWORD>(7, tci & 0xFFFF);
                d.tcGen[s] = pre ? 0 : (uint8_t)((tci >> 16) & 3);
            }
            std::string key = KeyBytes(&d, sizeof(d));
            auto it = ffvCache.find(key);
            if (it != ffvCache.end()) {
                vsObj = it->second;
            } else {
                vsObj = CompileShader(GL_VERTEX_SHADER, FFVertexSource(d), nullptr);
                if (!vsObj) return false;
                ffvCache.emplace(key, vsObj);
            }
        }

        GLuint fsObj;
        if (curPS) {
            size_t i = curPS >> 1;
            if (!(curPS & 1) || i >= pshaders.size() || !pshaders[i]) return false;
            PixelShader* ps = pshaders[i];
            // Fog kind and alpha test are compiled into the fragment shader, so one pixel shader
            // can own several GL shaders. The fog kind goes above bit 8 and the alpha function
            // below it. Variants other than the one built at creation are compiled when a draw
            // first needs them.
            uint32_t variant = (uint32_t)fk << 8 | alphaFunc;
            auto it = ps->variants.find(variant);
            if (it != ps->variants.end()) {
                fsObj = it->second;
            } else {
                fsObj = CompileShader(GL_FRAGMENT_SHADER,
                                      PixelShaderSource(ps->code, fk, alphaFunc), nullptr);
                if (!fsObj) return false;
                ps->variants.emplace(variant, fsObj);
            }
        } else {
            FFFragmentDesc d;
            memset(&d, 0, sizeof(d));
            for (int s = 0; s < 4; ++s) {
                DWORD cop = tss[s][D3DTSS_COLOROP];
                // The first disabled or unknown colour operation ends the cascade, as in Direct3D.
                // The later stages stay zeroed in the descriptor, so leftover settings in them
                // don't produce extra shaders.
                if (cop == D3DTOP_DISABLE || cop < D3DTOP_DISABLE || cop > D3DTOP_LERP) break;
                FFFragmentDesc::Stage& st = d.stage[s];
                st.colorOp = (uint8_t)cop;
                // 0x37 keeps the three low selector bits and the complement (0x10) and alpha
                // replicate (0x20) modifiers. Other bits are dropped so that they can't split the
                // cache.
                st.colorArg0 = (uint8_t)(tss[s][D3DTSS_COLORARG0] & 0x37);
                st.colorArg1 = (uint8_t)(tss[s][D3DTSS_COLORARG1] & 0x37);
                st.colorArg2 = (uint8_t)(tss[s][D3DTSS_COLORARG2] & 0x37);
                DWORD aop = tss[s][D3DTSS_ALPHAOP];
                st.alphaOp = (uint8_t)(aop <= D3DTOP_LERP ? aop : D3DTOP_DISABLE);
                st.alphaArg0 = (uint8_t)(tss[s][D3DTSS_ALPHAARG0] & 0x37);
                st.alphaArg1 = (uint8_t)(tss[s][D3DTSS_ALPHAARG1] & 0x37);
                st.alphaArg2 = (uint8_t)(tss[s][D3DTSS_ALPHAARG2] & 0x37);
                st.toTemp = tss[s][D3DTSS_RESULTARG] == D3DTA_TEMP;
                // The presence of a texture is part of the shader key, so a stage that goes from
                // null to a texture or back needs programDirty set before the next draw.
                st.hasTexture = textures[s] != nullptr;
            }
            d.specular = rs[D3DRS_SPECULARENABLE] != 0;
            d.fog = (uint8_t)fk;
            d.alphaFunc = (uint8_t)alphaFunc;
            std::string key = KeyBytes(&d, sizeof(d));
            auto it = fffCache.find(key);
            if (it != fffCache.end()) {
                fsObj = it->second;
            } else {
                fsObj = CompileShader(GL_FRAGMENT_SHADER, FFFragmentSource(d), nullptr);
                if (!fsObj) return false;
                fffCache.emplace(key, fsObj);
            }
        }
        // Packs the vertex shader name into the high half and the fragment shader name into the
        // low half: names 5 and 9 give 0x0000000500000009. DropPrograms splits the key the same
        // way, so the two must change together.
        uint64_t pkey = (uint64_t)vsObj << 32 | fsObj;
        Program* p;
        auto it = programs.find(pkey);
        if (it != programs.end()) {
            p = it->second;
        } else {
            p = LinkProgram(vsObj, fsObj, vs == nullptr, 0);
            if (!p) return false;
            programs.emplace(pkey, p);
        }
        // A program that was just linked is already current, so this switch is needed only for one
        // found in the cache.
        if (p != curProgram) {
            GLC(glUseProgram(p->id));
            curProgram = p;
        }
        programDirty = false;
    }
    // Runs even when the program is unchanged, since constants, matrices or lights may have moved
    // on since the last draw.
    UploadUniforms(*curProgram);
    return true;
}

// Each uniform group has a serial on the device and a copy in each program, and a group is sent
// when the two differ. A program that was idle for a while thus catches up when it is next used. p
// must be the current GL program, as glUniform writes to that one. The serial is copied even if
// the program lacks the uniform, which settles the group until its next change.
void Device::UploadUniforms(Program& p) {
    if (p.serial[UG_XFORM] != serial[UG_XFORM] && p.uWV >= 0) {
        D3DMATRIX wv;
        // Row vectors go through world first, then view. The rows are uploaded with GL_FALSE, so
        // GL reads them as columns, and matrix * vector in GLSL gives the same result as
        // Direct3D's vector * matrix.
        Mul(world[0], view, &wv);
        GLC(glUniformMatrix4fv(p.uWV, 1, GL_FALSE, &wv.m[0][0]));
        if (p.uProj >= 0) GLC(glUniformMatrix4fv(p.uProj, 1, GL_FALSE, &proj.m[0][0]));
        // Table fog follows eye distance (w) under a perspective projection, else depth.
        if (p.uWFog >= 0) GLC(glUniform1f(p.uWFog, proj._34 != 0.f ? 1.f : 0.f));
        if (p.uNrm >= 0) {
            float inv[9];
            // u_wv reaches GLSL as the transpose of wv, while this inverse is sent with GL_TRUE
            // and arrives as it is. Relative to u_wv it is therefore the inverse transpose, which
            // keeps normals perpendicular to surfaces under uneven scaling.
            Inverse3(wv, inv);
            GLC(glUniformMatrix3fv(p.uNrm, 1, GL_TRUE, inv));
        }
    }
    p.serial[UG_XFORM] = serial[UG_XFORM];
    if (p.serial[UG_VIEWPORT] != serial[UG_VIEWPORT] && p.uVP >= 0)
        GLC(glUniform4f(p.uVP, (float)viewport.X, (float)viewport.Y, (float)viewport.Width,
                        (float)viewport.Height));
    p.serial[UG_VIEWPORT] = serial[UG_VIEWPORT];
    // Light positions and directions are stored in view space, so a change of the view matrix has
    // to advance this group's serial as well as the transform one. Material and global ambient
    // changes belong to this group too.
    if (p.serial[UG_LIGHT] != serial[UG_LIGHT] && (p.uLight >= 0 || p.uMat >= 0)) {
        // Five vec4 rows: diffuse, ambient, specular, emissive, and the specular power in the
        // first component of the last row.
        float mat[5][4];
        memcpy(mat[0], &material.Diffuse, 16);
        memcpy(mat[1], &material.Ambient, 16);
        memcpy(mat[2], &material.Specular, 16);
        memcpy(mat[3], &material.Emissive, 16);
        mat[4][0] = material.Power, mat[4][1] = mat[4][2] = mat[4][3] = 0;
        if (p.uMat >= 0) GLC(glUniform4fv(p.uMat, 5, &mat[0][0]));
        float amb[4];
        ColorToVec(rs[D3DRS_AMBIENT], amb);
        if (p.uGAmb >= 0) GLC(glUniform4fv(p.uGAmb, 1, amb));
        if (p.uLight >= 0) {
            // 56 rows are 8 lights of 7 vec4 each, so the third enabled light fills rows 14 to 20.
            // Rows of unused lights remain zero.
            float L[56][4] = {};
            int n = 0;
            for (size_t i = 0; i < lights.size() && n < 8; ++i) {
                if (!lights[i].enabled) continue;
                const D3DLIGHT8& l = lights[i].light;
                float* u = L[n * 7];
                const D3DVECTOR& P = l.Position;
                const D3DVECTOR& D = l.Direction;
                // Both vectors are multiplied by the view matrix as row vectors. The position also
                // adds the translation row, while the direction must not, because moving the
                // camera doesn't turn a light.
                for (int k = 0; k < 3; ++k) {
                    u[k] =
                        P.x * view.m[0][k] + P.y * view.m[1][k] + P.z * view.m[2][k] + view.m[3][k];
                    L[n * 7 + 1][k] = D.x * view.m[0][k] + D.y * view.m[1][k] + D.z * view.m[2][k];
                }
                float* d = L[n * 7 + 1];
                float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                // A zero direction, which a point light may well have, stays zero instead of
                // turning into NaN.
                if (len > 0) d[0] /= len, d[1] /= len, d[2] /= len;
                memcpy(L[n * 7 + 2], &l.Diffuse, 16);
                memcpy(L[n * 7 + 3], &l.Specular, 16);
                memcpy(L[n * 7 + 4], &l.Ambient, 16);
                L[n * 7 + 5][0] = l.Attenuation0, L[n * 7 + 5][1] = l.Attenuation1;
                L[n * 7 + 5][2] = l.Attenuation2, L[n * 7 + 5][3] = l.Range;
                // Theta and Phi are full cone angles, so they are halved before the cosine. A Phi
                // of 90 degrees gives cos 45, about 0.707. As cosines they can be compared
                // directly with a dot product of unit vectors.
                L[n * 7 + 6][0] = std::cos(l.Theta * 0.5f),
                          L[n * 7 + 6][1] = std::cos(l.Phi * 0.5f);
                L[n * 7 + 6][2] = l.Falloff;
                ++n;
            }
            GLC(glUniform4fv(p.uLight, 56, &L[0][0]));
        }
    }
    p.serial[UG_LIGHT] = serial[UG_LIGHT];
    if (p.serial[UG_FOG] != serial[UG_FOG] && (p.uFog >= 0 || p.uFogC >= 0)) {
        float s = Fl(rs[D3DRS_FOGSTART]), e = Fl(rs[D3DRS_FOGEND]);
        // The reciprocal spares the shader a division: start 10 and end 60 give 0.02. If both are
        // equal, a huge finite factor makes the fog switch abruptly at that distance, and no
        // infinity is produced.
        float inv = e != s ? 1.f / (e - s) : 1e30f;
        if (p.uFog >= 0) GLC(glUniform4f(p.uFog, s, e, Fl(rs[D3DRS_FOGDENSITY]), inv));
        float c[4];
        ColorToVec(rs[D3DRS_FOGCOLOR], c);
        if (p.uFogC >= 0) GLC(glUniform4fv(p.uFogC, 1, c));
    }
    p.serial[UG_FOG] = serial[UG_FOG];
    if (p.serial[UG_TFACTOR] != serial[UG_TFACTOR] && p.uTF >= 0) {
        float c[4];
        ColorToVec(rs[D3DRS_TEXTUREFACTOR], c);
        GLC(glUniform4fv(p.uTF, 1, c));
    }
    p.serial[UG_TFACTOR] = serial[UG_TFACTOR];
    // The reference is sent on the 0 to 255 scale, not as a fraction, and just its low byte
    // counts.
    if (p.serial[UG_AREF] != serial[UG_AREF] && p.uARef >= 0)
        GLC(glUniform1f(p.uARef, (float)(rs[D3DRS_ALPHAREF] & 0xFF)));
    p.serial[UG_AREF] = serial[UG_AREF];
    // The whole bank of 96 registers is sent, however few of them were changed.
    if (p.serial[UG_VSCONST] != serial[UG_VSCONST] && p.uC >= 0)
        GLC(glUniform4fv(p.uC, 96, &vsConst[0][0]));
    p.serial[UG_VSCONST] = serial[UG_VSCONST];
    if (p.serial[UG_PSCONST] != serial[UG_PSCONST] && p.uPC >= 0)
        GLC(glUniform4fv(p.uPC, 8, &psConst[0][0]));
    p.serial[UG_PSCONST] = serial[UG_PSCONST];
}

// Brings GL in line with the render states and skips calls whose value already matches the shadow
// copy. The shadow has to describe the real GL state, so other code that changes one of these
// settings must update it too. A new colour or depth target also needs rasterDirty set, because
// the depth test, stencil test and alpha mask depend on the targets.
void Device::ApplyRasterState() {
    if (!rasterDirty) return;
    rasterDirty = false;
    RasterShadow& s = shadow;
    auto enable = [](GLenum cap, int on, int& sh) {
        if (sh == on) return;
        if (on)
            GLC(glEnable(cap));
        else
            GLC(glDisable(cap));
        sh = on;
    };
    enable(GL_BLEND, rs[D3DRS_ALPHABLENDENABLE] != 0, s.blend);
    GLenum src = GLBlend(rs[D3DRS_SRCBLEND]), dst = GLBlend(rs[D3DRS_DESTBLEND]);
    // These two source modes define both factors and override the destination blend state.
    if (rs[D3DRS_SRCBLEND] == D3DBLEND_BOTHSRCALPHA)
        src = GL_SRC_ALPHA, dst = GL_ONE_MINUS_SRC_ALPHA;
    if (rs[D3DRS_SRCBLEND] == D3DBLEND_BOTHINVSRCALPHA)
        src = GL_ONE_MINUS_SRC_ALPHA, dst = GL_SRC_ALPHA;
    if ((int)src != s.srcRGB || (int)dst != s.dstRGB) {
        GLC(glBlendFunc(src, dst));
        s.srcRGB = (int)src, s.dstRGB = (int)dst;
    }
    // Indexed by the D3DBLENDOP value, 1 to 5. An unset or out-of-range operation becomes a plain
    // add.
    static const GLenum kEq[6] = {
        GL_FUNC_ADD, GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};
    GLenum eq = kEq[rs[D3DRS_BLENDOP] <= 5 ? rs[D3DRS_BLENDOP] : 1];
    if ((int)eq != s.eq) GLC(glBlendEquation(eq)), s.eq = (int)eq;
    // Depth and stencil tests are forced off when no depth surface is set, whatever the render
    // states ask for.
    enable(GL_DEPTH_TEST, rs[D3DRS_ZENABLE] != 0 && curDepth != nullptr, s.depthTest);
    int dm = rs[D3DRS_ZWRITEENABLE] != 0;
    if (dm != s.depthMask) GLC(glDepthMask(dm ? GL_TRUE : GL_FALSE)), s.depthMask = dm;
    GLenum df = GLCompare(rs[D3DRS_ZFUNC]);
    if ((int)df != s.depthFunc) GLC(glDepthFunc(df)), s.depthFunc = (int)df;
    // Clockwise is front in Direct3D; rows are stored top-down, which mirrors the winding.
    DWORD cull = rs[D3DRS_CULLMODE];
    enable(GL_CULL_FACE, cull == D3DCULL_CW || cull == D3DCULL_CCW, s.cull);
    // After the mirroring, a triangle that is clockwise in Direct3D is counter-clockwise in GL,
    // which is GL's default front face. Culling clockwise triangles therefore means culling
    // GL_FRONT, and this holds as long as glFrontFace stays at GL_CCW.
    int face = cull == D3DCULL_CW ? GL_FRONT : GL_BACK;
    if (face != s.cullFace) GLC(glCullFace((GLenum)face)), s.cullFace = face;
    enable(GL_STENCIL_TEST, rs[D3DRS_STENCILENABLE] != 0 && curDepth != nullptr, s.stencil);
    // The three values go to GL in one call, so a change in one sends them all. The shadow keeps
    // the raw states, not the converted ones, which lets this comparison skip the conversion.
    if (rs[D3DRS_STENCILFUNC] != s.sfunc || rs[D3DRS_STENCILREF] != s.sref ||
        rs[D3DRS_STENCILMASK] != s.smask) {
        GLC(glStencilFunc(GLCompare(rs[D3DRS_STENCILFUNC]), (GLint)(rs[D3DRS_STENCILREF] & 0xFF),
                          rs[D3DRS_STENCILMASK]));
        s.sfunc = rs[D3DRS_STENCILFUNC], s.sref = rs[D3DRS_STENCILREF],
        s.smask = rs[D3DRS_STENCILMASK];
    }
    if (rs[D3DRS_STENCILFAIL] != s.sfail || rs[D3DRS_STENCILZFAIL] != s.szfail ||
        rs[D3DRS_STENCILPASS] != s.spass) {
        GLC(glStencilOp(GLStencilOp(rs[D3DRS_STENCILFAIL]), GLStencilOp(rs[D3DRS_STENCILZFAIL]),
                        GLStencilOp(rs[D3DRS_STENCILPASS])));
        s.sfail = rs[D3DRS_STENCILFAIL], s.szfail = rs[D3DRS_STENCILZFAIL];
        s.spass = rs[D3DRS_STENCILPASS];
    }
    if (rs[D3DRS_STENCILWRITEMASK] != s.swmask)
        GLC(glStencilMask(rs[D3DRS_STENCILWRITEMASK])), s.swmask = rs[D3DRS_STENCILWRITEMASK];
    int cm = (int)(rs[D3DRS_COLORWRITEENABLE] & 0xF);
    const FormatInfo* fi = curRT ? GetFormatInfo(curRT->format) : nullptr;
    if (fi && !fi->hasAlpha) cm &= ~8; // alpha-less targets keep alpha at 1
    if (cm != s.colorMask) {
        // Bits 0 to 3 are red, green, blue and alpha, the argument order of glColorMask. A full
        // mask of 15 on a target without alpha has become 7 by now.
        GLC(glColorMask(cm & 1, (cm >> 1) & 1, (cm >> 2) & 1, (cm >> 3) & 1));
        s.colorMask = cm;
    }
    int fill = rs[D3DRS_FILLMODE] == D3DFILL_POINT       ? GL_POINT
               : rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE
                                                         : GL_FILL;
    if (fill != s.fill) GLC(glPolygonMode(GL_FRONT_AND_BACK, (GLenum)fill)), s.fill = fill;
    // A higher Direct3D bias brings a surface nearer to the viewer, while a positive GL offset
    // pushes it away, hence the minus sign: bias 3 becomes -3 units. The slope factor is 0, so the
    // shift does not depend on the polygon's tilt.
    int bias = (int)std::min<DWORD>(rs[D3DRS_ZBIAS], 16);
    if (bias != s.offset) {
        if (bias) {
            GLC(glEnable(GL_POLYGON_OFFSET_FILL));
            GLC(glPolygonOffset(0.f, (float)-bias));
        } else {
            GLC(glDisable(GL_POLYGON_OFFSET_FILL));
        }
        s.offset = bias;
    }
    enable(GL_MULTISAMPLE, pp.MultiSampleType && rs[D3DRS_MULTISAMPLEANTIALIAS], s.multisample);
    float ps = std::clamp(Fl(rs[D3DRS_POINTSIZE]), 1.f, 64.f);
    if (ps != s.pointSize) GLC(glPointSize(ps)), s.pointSize = ps;
}

// Binds the textures the current pixel stage can read and gives them the filter and wrap settings
// of their stage. Direct3D keeps these settings per stage, but here they live in the GL texture
// object, so t->applied remembers what each texture last received.
void Device::ApplySamplers() {
    uint32_t used = 0;
    if (curPS) {
        size_t i = curPS >> 1;
        // A translated pixel shader reports the samplers it reads as a bit mask. For the fixed
        // stages the mask is built from the operations: with stages 0 and 1 active and stage 2
        // disabled it is 3.
        if (i < pshaders.size() && pshaders[i]) used = pshaders[i]->code.samplers;
    } else {
        for (int s = 0; s < 4; ++s) {
            DWORD cop = tss[s][D3DTSS_COLOROP];
            if (cop == D3DTOP_DISABLE || cop > D3DTOP_LERP) break;
            used |= 1u << s;
        }
    }
    for (int s = 0; s < 4; ++s) {
        if (!(used & (1u << s)) || !textures[s] || !textures[s]->tex) continue;
        Texture* t = textures[s];
        // The binding must come first, because the glTexParameter calls below act on the texture
        // bound to the active unit.
        BindTextureUnit(s, t->tex);
        const DWORD* st = tss[s];
        DWORD mag = st[D3DTSS_MAGFILTER], min = st[D3DTSS_MINFILTER], mip = st[D3DTSS_MIPFILTER];
        GLint gmag = mag == D3DTEXF_POINT || mag == D3DTEXF_NONE ? GL_NEAREST : GL_LINEAR;
        bool lin = !(min == D3DTEXF_POINT || min == D3DTEXF_NONE);
        GLint gmin;
        // A texture with one level gets a filter without mipmaps even if the stage asks for them.
        // Otherwise the first word of the GL name comes from the minification filter and the last
        // from the mip filter: linear with point mips is GL_LINEAR_MIPMAP_NEAREST.
        if (mip == D3DTEXF_NONE || t->levels.size() == 1)
            gmin = lin ? GL_LINEAR : GL_NEAREST;
        else if (mip == D3DTEXF_POINT)
            gmin = lin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
        else
            gmin = lin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
        SamplerState& a = t->applied;
        if (a.magFilter != gmag)
            GLC(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, gmag)), a.magFilter = gmag;
        if (a.minFilter != gmin)
            GLC(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, gmin)), a.minFilter = gmin;
        GLint ws = (GLint)GLWrap(st[D3DTSS_ADDRESSU], hasMirrorClamp);
        GLint wt = (GLint)GLWrap(st[D3DTSS_ADDRESSV], hasMirrorClamp);
        if (a.wrapS != ws) GLC(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, ws)), a.wrapS = ws;
        if (a.wrapT != wt) GLC(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wt)), a.wrapT = wt;
        // The border colour is sent only while an axis uses border addressing. In other modes
        // a.border keeps the last colour sent, so a later switch to border mode still notices a
        // difference.
        if ((ws == GL_CLAMP_TO_BORDER || wt == GL_CLAMP_TO_BORDER) &&
            a.border != st[D3DTSS_BORDERCOLOR]) {
            float c[4];
            ColorToVec(st[D3DTSS_BORDERCOLOR], c);
            GLC(glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, c));
            a.border = st[D3DTSS_BORDERCOLOR];
        }
        if (hasAniso) {
            // Starting from 1 switches anisotropy off again on a texture that an earlier draw had
            // filtered with it.
            float an = 1.f;
            if (mag == D3DTEXF_ANISOTROPIC || min == D3DTEXF_ANISOTROPIC)
                an = std::clamp((float)st[D3DTSS_MAXANISOTROPY], 1.f, maxAniso);
            if (a.aniso != an)
                GLC(glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, an)),
                    a.aniso = an;
        }
        // The more restrictive of the stage's top level and the texture's own lod wins, limited to
        // the last level. With 5 levels, a stage value of 0 and a lod of 2 give 2, while a lod of
        // 9 gives 4. The texture must have at least one level, or the subtraction would wrap
        // around.
        GLint base = (GLint)std::min<DWORD>(std::max(st[D3DTSS_MAXMIPLEVEL], t->lod),
                                            (DWORD)t->levels.size() - 1);
        if (a.baseLevel != base)
            GLC(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, base)), a.baseLevel = base;
        float bias = Fl(st[D3DTSS_MIPMAPLODBIAS]);
        // NaN never equals the stored value, so it would be sent again at each draw. Replacing it
        // with 0 keeps the comparison working.
        if (!std::isfinite(bias)) bias = 0.f;
        if (a.lodBias != bias)
            GLC(glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_LOD_BIAS, bias)), a.lodBias = bias;
    }
}

// ---------------------------------------------------------------------------------------------
void Device::StreamUpload(const void* data, UINT size, UINT align, GLuint* buf, UINT* offset) {
    // Rounds up to a multiple of align, which need not be a power of two. With a write position of
    // 100 and a stride of 24 the data starts at 120, exactly vertex 5.
    UINT pos = (streamVboPos + align - 1) / align * align;
    BindArrayBuffer(streamVbo);
    if ((uint64_t)pos + size > kStreamVboSize) {
        // When the data doesn't fit in the rest of the buffer, fresh storage is requested and
        // writing restarts at 0. GL keeps the old storage alive for draws still using it, so there
        // is no wait and no vertices are overwritten.
        GLC(glBufferData(GL_ARRAY_BUFFER, kStreamVboSize, nullptr, GL_STREAM_DRAW));
        pos = 0;
    }
    GLC(glBufferSubData(GL_ARRAY_BUFFER, pos, size, data));
    streamVboPos = pos + size;
    *buf = streamVbo;
    *offset = pos;
}

void Device::StreamIndices(const void* data, UINT size, UINT* offset) {
    // Offsets are rounded up to 4 bytes, the size of the indices stored here, so 5 becomes 8. A
    // full buffer is renewed in the same way as in StreamUpload.
    UINT pos = (streamIboPos + 3) & ~3u;
    if (boundElementBuf != streamIbo) {
        GLC(glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, streamIbo));
        boundElementBuf = streamIbo;
    }
    if ((uint64_t)pos + size > kStreamIboSize) {
        GLC(glBufferData(GL_ELEMENT_ARRAY_BUFFER, kStreamIboSize, nullptr, GL_STREAM_DRAW));
        pos = 0;
    }
    GLC(glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, pos, size, data));
    streamIboPos = pos + size;
    *offset = pos;
}

// The common tail of every draw: vertices are in `buf` (a GL buffer) with vertex `first` the
// first one drawn; `idx` (32-bit, already rebased to `first`'s numbering) or none.
HRESULT Device::DrawCommon(D3DPRIMITIVETYPE type, UINT primCount, const void* vdata, UINT vstride,
                           UINT firstVertex, UINT numVertices, const void* idata, UINT isize,
                           UINT indexCount, UINT indexAdd) {
    // vdata: vertices to stream (numVertices of them), or null to draw from stream 0's GL
    // buffer starting at firstVertex. idata: isize-byte indices, each + indexAdd must be
    // < numVertices (checked by the caller).
    bool pre;
    // Points into the shader object or the cached FVF layout, so it is valid for this draw and is
    // not kept.
    const VertexLayout* layout;
    uint64_t layoutKey;
    if (curVS & 1) {
        size_t i = curVS >> 1;
        if (i >= vshaders.size() || !vshaders[i]) return D3DERR_INVALIDCALL;
        layout = &vshaders[i]->decl.layout;
        // Bit 32 separates shader handles from FVF codes, which keeps the two kinds of key from
        // ever being equal.
        layoutKey = (1ull << 32) | curVS;
        pre = false;
    } else {
        // The parsed layout is kept until the FVF changes, and so is a failure, so repeated draws
        // with a bad code are refused without parsing it again. A curVS of 0, which
        // DeleteVertexShader can leave behind, is refused as well.
        if (layoutFvf != curVS) {
            fvfLayoutOk = curVS != 0 && FvfLayout(curVS, &fvfLayout);
            layoutFvf = curVS;
        }
        if (!fvfLayoutOk) return D3DERR_INVALIDCALL;
        layout = &fvfLayout;
        layoutKey = curVS;
        pre = (curVS & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW;
    }
    // With a stride smaller than the layout, the attributes of the last vertex would reach past
    // the end of the data.
    if (vstride < layout->size) return D3DERR_INVALIDCALL;
    MakeCurrent();
    BindDrawTarget();
    // The viewport serial serves two readers: this check for glViewport and the depth range, and
    // UploadUniforms for u_vp. Each keeps its own record of the last value it applied.
    if (appliedViewport != serial[UG_VIEWPORT]) {
        GLC(glViewport((GLint)viewport.X, (GLint)viewport.Y, (GLsizei)viewport.Width,
                       (GLsizei)viewport.Height));
        GLC(glDepthRange(viewport.MinZ, viewport.MaxZ));
        appliedViewport = serial[UG_VIEWPORT];
    }
    ApplyRasterState();
    if (!PrepareProgram(pre)) return D3DERR_INVALIDCALL;
    ApplySamplers();

    GLuint buf;
    UINT first = firstVertex;
    if (vdata) {
        UINT off;
        // Aligning to the stride makes the offset a whole number of vertices, so it can be passed
        // as a first vertex while the attribute pointers stay at offset 0. Successive streamed
        // draws of one layout and stride can then reuse the attribute setup.
        StreamUpload(vdata, numVertices * vstride, vstride, &buf, &off);
        first = off / vstride;
    } else {
        buf = stream0->Sync();
    }
    if (attrBuf != buf || attrStride != vstride || attrLayoutKey != layoutKey || attrOffset != 0) {
        // glVertexAttribPointer records the buffer bound at the time of the call, so the binding
        // must come before the loop.
        BindArrayBuffer(buf);
        uint32_t enabled = 0;
        for (uint32_t k = 0; k < layout->count; ++k) {
            const VertexElement& e = layout->e[k];
            // Parallel tables indexed by the element type: 0 to 3 are one to four floats, 4 and 5
            // four bytes, 6 and 7 two and four shorts. Just the colour type is scaled to 0..1; the
            // other integer types reach the shader with their plain values.
            static const GLint kSize[8] = {1, 2, 3, 4, 4, 4, 2, 4};
            static const GLenum kType[8] = {GL_FLOAT,         GL_FLOAT,         GL_FLOAT, GL_FLOAT,
                                            GL_UNSIGNED_BYTE, GL_UNSIGNED_BYTE, GL_SHORT, GL_SHORT};
            GLC(glVertexAttribPointer(e.location, kSize[e.type], kType[e.type],
                                      e.type == AT_D3DCOLOR ? GL_TRUE : GL_FALSE, (GLsizei)vstride,
                                      (const void*)(uintptr_t)e.offset));
            enabled |= 1u << e.location;
        }
        // Touches only the arrays that differ from the previous layout. An array left enabled from
        // an earlier layout would still be fetched from its old buffer.
        for (uint32_t l = 0; l < 16; ++l) {
            uint32_t bit = 1u << l;
            if ((enabled & bit) && !(attrEnabled & bit)) GLC(glEnableVertexAttribArray(l));
            if (!(enabled & bit) && (attrEnabled & bit)) GLC(glDisableVertexAttribArray(l));
        }
        attrEnabled = enabled;
        attrBuf = buf, attrStride = vstride, attrLayoutKey = layoutKey, attrOffset = 0;
    }
    GLenum mode = GLMode(type);
    if (!idata) {
        GLC(glDrawArrays(mode, (GLint)first, (GLsizei)VertexCount(type, primCount)));
        return D3D_OK;
    }
    indexScratch.resize(indexCount);
    // Unsigned wraparound is intended here. With minIndex 100, indexAdd is 0 - 100, and with first
    // 5 the sum is -95 modulo 2^32, so index 103 becomes 8. Indices are widened to 32 bits because
    // the rebased value may exceed 65535.
    uint32_t add = indexAdd + first;
    if (isize == 2) {
        const uint16_t* s = (const uint16_t*)idata;
        for (UINT i = 0; i < indexCount; ++i)
            indexScratch[i] = s[i] + add;
    } else {
        const uint32_t* s = (const uint32_t*)idata;
        for (UINT i = 0; i < indexCount; ++i)
            indexScratch[i] = s[i] + add;
    }
    UINT off;
    StreamIndices(indexScratch.data(), indexCount * 4, &off);
    GLC(glDrawElements(mode, (GLsizei)indexCount, GL_UNSIGNED_INT, (const void*)(uintptr_t)off));
    return D3D_OK;
}

namespace {
// Every index of the range lies in [lo, hi).
bool IndicesWithin(const void* idata, UINT isize, UINT count, uint64_t lo, uint64_t hi) {
    // An empty range passes. The bounds are 64-bit so that callers can add a start and a count
    // without wrapping.
    if (isize == 2) {
        const uint16_t* s = (const uint16_t*)idata;
        for (UINT i = 0; i < count; ++i)
            if (s[i] < lo || s[i] >= hi) return false;
    } else {
        const uint32_t* s = (const uint32_t*)idata;
        for (UINT i = 0; i < count; ++i)
            if (s[i] < lo || s[i] >= hi) return false;
    }
    return true;
}
} // namespace

// Draws consecutive vertices of stream 0. Bad arguments are reported before anything else, an
// empty draw succeeds, and a lost device makes the call succeed without drawing.
HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT start, UINT primCount) {
    UINT n = VertexCount(type, primCount);
    if (!stream0 || !inScene || (n == 0 && primCount)) return D3DERR_INVALIDCALL;
    if (primCount == 0) return D3D_OK;
    // The division counts whole vertices, so a partial one at the end can't be drawn: 100 bytes at
    // stride 24 hold 4. The 64-bit sum keeps a large start from wrapping past the check.
    if ((uint64_t)start + n > stream0->length / stream0Stride) return D3DERR_INVALIDCALL;
    if (CheckLostCondition()) return D3D_OK;
    // A streamed buffer is drawn from its copy in memory, and just the n vertices needed are
    // uploaded. Otherwise the GL buffer is used and start becomes the first vertex.
    if (stream0->Streamed())
        return DrawCommon(type, primCount, stream0->data.data() + (size_t)start * stream0Stride,
                          stream0Stride, 0, n, nullptr, 0, 0, 0);
    return DrawCommon(type, primCount, nullptr, stream0Stride, start, 0, nullptr, 0, 0, 0);
}

HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices,
                                     UINT startIndex, UINT primCount) {
    UINT n = VertexCount(type, primCount);
    if (!stream0 || !indices || !inScene || (n == 0 && primCount)) return D3DERR_INVALIDCALL;
    if (primCount == 0) return D3D_OK;
    UINT isize = indices->IndexSize();
    if (((uint64_t)startIndex + n) * isize > indices->length) return D3DERR_INVALIDCALL;
    const uint8_t* idata = indices->data.data() + (size_t)startIndex * isize;
    uint64_t vbVerts = stream0->length / stream0Stride;
    if (CheckLostCondition()) return D3D_OK;
    if (stream0->Streamed()) {
        // Only the vertices from minIndex up to minIndex + numVertices are uploaded, so indices
        // outside that range must be refused. With baseVertex 1000, minIndex 10 and numVertices
        // 20, vertices 1010 to 1029 are sent and index 12 is rebased to 2.
        uint64_t lo = minIndex, hi = (uint64_t)minIndex + numVertices;
        if ((uint64_t)baseVertex + hi > vbVerts || !IndicesWithin(idata, isize, n, lo, hi))
            return D3DERR_INVALIDCALL;
        return DrawCommon(type, primCount,
                          stream0->data.data() + ((size_t)baseVertex + minIndex) * stream0Stride,
                          stream0Stride, 0, numVertices, idata, isize, n, (UINT)(0u - minIndex));
    }
    // Here the full GL buffer is available, so indices are checked against its size past
    // baseVertex and not against the caller's range. If baseVertex lies at or beyond the end, the
    // upper bound is 0 and each index fails.
    if (!IndicesWithin(idata, isize, n, 0, vbVerts > baseVertex ? vbVerts - baseVertex : 0))
        return D3DERR_INVALIDCALL;
    return DrawCommon(type, primCount, nullptr, stream0Stride, 0, 0, idata, isize, n, baseVertex);
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primCount, const void* data,
                                UINT stride) {
    UINT n = VertexCount(type, primCount);
    if (!data || !inScene || stride == 0 || stride > 255 || (n == 0 && primCount))
        return D3DERR_INVALIDCALL;
    // Direct3D 8 leaves stream 0 unset after a draw from user memory.
    stream0 = nullptr;
    stream0Stride = 0;
    // The stream is already cleared at this point, so even an empty draw or one on a lost device
    // leaves it unset.
    if (primCount == 0 || CheckLostCondition()) return D3D_OK;
    return DrawCommon(type, primCount, data, stride, 0, n, nullptr, 0, 0, 0);
}

HRESULT Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices,
                                       UINT primCount, const void* idx, D3DFORMAT ifmt,
                                       const void* data, UINT stride) {
    UINT n = VertexCount(type, primCount);
    if (!data || !idx || !inScene || stride == 0 || stride > 255 || (n == 0 && primCount) ||
        (ifmt != D3DFMT_INDEX16 && ifmt != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    // Stream 0 and the index buffer are both unset by an indexed draw from user memory, so the
    // application must set them again before its next buffered draw.
    stream0 = nullptr;
    stream0Stride = 0;
    indices = nullptr;
    if (primCount == 0 || CheckLostCondition()) return D3D_OK;
    UINT isize = ifmt == D3DFMT_INDEX16 ? 2 : 4;
    if (!IndicesWithin(idx, isize, n, minIndex, (uint64_t)minIndex + numVertices))
        return D3DERR_INVALIDCALL;
    // The data pointer moves to vertex minIndex, the first one the indices may use, and the
    // negative indexAdd shifts the indices to match. Vertices before it are not read.
    return DrawCommon(type, primCount, (const uint8_t*)data + (size_t)minIndex * stride, stride, 0,
                      numVertices, idx, isize, n, (UINT)(0u - minIndex));
}

// ---------------------------------------------------------------------------------------------
namespace {
// Shader code and declarations arrive as bare pointers without a length, so this limit is handed
// to the parsers.
constexpr size_t kMaxShaderTokens = 1u << 16;

// Stores s in the first free slot, or at the end, and encodes the slot as index * 2 + 1, so slot 3
// is handle 7. The set low bit keeps handles apart from FVF codes and from 0. Freed slots are used
// again, so a deleted handle's value can return for another shader, and caches keyed by handle
// must be cleared on deletion.
template <class T> DWORD AllocHandle(std::vector<T*>& v, T* s) {
    for (size_t i = 0; i < v.size(); ++i)
        if (!v[i]) {
            v[i] = s;
            return (DWORD)(i << 1 | 1);
        }
    v.push_back(s);
    return (DWORD)((v.size() - 1) << 1 | 1);
}
} // namespace

HRESULT Device::CreateVertexShader(const DWORD* decl, const DWORD* function, DWORD* handle, DWORD) {
    if (!decl || !function || !handle) return D3DERR_INVALIDCALL;
    VertexShader* vs = new VertexShader;
    // The declaration is parsed first because the translation of the code depends on it. On any
    // failure the object is freed and *handle is left untouched.
    if (!ParseVertexDeclaration(decl, kMaxShaderTokens, &vs->decl, nullptr) ||
        !TranslateVertexShader(function, kMaxShaderTokens, vs->decl, &vs->code)) {
        delete vs;
        return D3DERR_INVALIDCALL;
    }
    MakeCurrent();
    // Compiling now, not at the first draw, lets the application learn of a failure from the
    // create call.
    vs->glShader = CompileShader(GL_VERTEX_SHADER, VertexShaderSource(vs->code, vs->decl), nullptr);
    if (!vs->glShader) {
        delete vs;
        return D3DERR_INVALIDCALL;
    }
    *handle = AllocHandle(vshaders, vs);
    return D3D_OK;
}

// Even values are taken as FVF codes without a check; DrawCommon refuses unusable ones when it
// parses them.
HRESULT Device::SetVertexShader(DWORD h) {
    if (h & 1) {
        size_t i = h >> 1;
        if (i >= vshaders.size() || !vshaders[i]) return D3DERR_INVALIDCALL;
    }
    if (h != curVS) programDirty = true;
    curVS = h;
    return D3D_OK;
}

HRESULT Device::GetVertexShader(DWORD* h) {
    if (!h) return D3DERR_INVALIDCALL;
    *h = curVS;
    return D3D_OK;
}

// Deletes the linked programs that contain the given shader. This has to happen when a shader is
// deleted, because GL may hand out its name again and a leftover entry would then match an
// unrelated new shader. Clearing curProgram makes PrepareProgram choose afresh.
void Device::DropPrograms(GLuint shader, bool vertexHalf) {
    for (auto it = programs.begin(); it != programs.end();) {
        const GLuint half =
            vertexHalf ? (GLuint)(it->first >> 32) : (GLuint)(it->first & 0xFFFFFFFFu);
        if (half == shader) {
            if (it->second == curProgram) curProgram = nullptr;
            glDeleteProgram(it->second->id);
            delete it->second;
            it = programs.erase(it);
        } else {
            ++it;
        }
    }
}

HRESULT Device::DeleteVertexShader(DWORD h) {
    size_t i = h >> 1;
    if (!(h & 1) || i >= vshaders.size() || !vshaders[i]) return D3DERR_INVALIDCALL;
    MakeCurrent();
    GLuint sh = vshaders[i]->glShader;
    DropPrograms(sh, true);
    glDeleteShader(sh);
    delete vshaders[i];
    vshaders[i] = nullptr;
    // With no vertex format selected, draws are refused until SetVertexShader is called again.
    if (curVS == h) curVS = 0;
    // The next shader created may get this handle with a different layout, and the stale key would
    // make DrawCommon skip its attribute setup. All ones can't match a real key, since those use
    // no bit above 32.
    if (attrLayoutKey == ((1ull << 32) | h)) attrLayoutKey = ~0ull;
    programDirty = true;
    return D3D_OK;
}

HRESULT Device::SetVertexShaderConstant(DWORD reg, const void* data, DWORD count) {
    // Subtracting avoids the overflow that reg + count could have, and the test on reg before it
    // keeps the difference positive. At register 90 a count of 6 is accepted and 7 refused.
    if (!data || reg >= 96 || count > 96 - reg) return D3DERR_INVALIDCALL;
    // A register is four floats, 16 bytes. The values wait in this copy until the next draw
    // uploads the group.
    memcpy(vsConst[reg], data, (size_t)count * 16);
    Touch(UG_VSCONST);
    return D3D_OK;
}

HRESULT Device::GetVertexShaderConstant(DWORD reg, void* data, DWORD count) {
    if (!data || reg >= 96 || count > 96 - reg) return D3DERR_INVALIDCALL;
    memcpy(data, vsConst[reg], (size_t)count * 16);
    return D3D_OK;
}

HRESULT Device::CreatePixelShader(const DWORD* function, DWORD* handle) {
    if (!function || !handle) return D3DERR_INVALIDCALL;
    PixelShader* ps = new PixelShader;
    if (!TranslatePixelShader(function, kMaxShaderTokens, &ps->code)) {
        delete ps;
        return D3DERR_INVALIDCALL;
    }
    MakeCurrent();
    // Compiles the plain variant, without fog or alpha test, so that a shader GL can't accept is
    // refused at creation.
    GLuint sh =
        CompileShader(GL_FRAGMENT_SHADER, PixelShaderSource(ps->code, FOG_NONE, 0), nullptr);
    if (!sh) {
        delete ps;
        return D3DERR_INVALIDCALL;
    }
    // Key 0 is what PrepareProgram forms for fog kind 0 with the alpha test off, so this shader is
    // found there and not compiled again.
    ps->variants.emplace(0u, sh);
    *handle = AllocHandle(pshaders, ps);
    return D3D_OK;
}

HRESULT Device::SetPixelShader(DWORD h) {
    // 0 is valid here and selects the fixed texture stages. Any other value must be a live handle
    // with its low bit set.
    if (h) {
        size_t i = h >> 1;
        if (!(h & 1) || i >= pshaders.size() || !pshaders[i]) return D3DERR_INVALIDCALL;
    }
    if (h != curPS) programDirty = true;
    curPS = h;
    return D3D_OK;
}

HRESULT Device::GetPixelShader(DWORD* h) {
    if (!h) return D3DERR_INVALIDCALL;
    *h = curPS;
    return D3D_OK;
}

HRESULT Device::DeletePixelShader(DWORD h) {
    size_t i = h >> 1;
    if (!(h & 1) || i >= pshaders.size() || !pshaders[i]) return D3DERR_INVALIDCALL;
    MakeCurrent();
    // Each variant is a GL shader of its own and may be linked into several programs, so the
    // programs are dropped variant by variant before the shader goes.
    for (auto& v : pshaders[i]->variants) {
        DropPrograms(v.second, false);
        glDeleteShader(v.second);
    }
    delete pshaders[i];
    pshaders[i] = nullptr;
    // Deleting the shader in use returns the device to the fixed texture stages, so later draws
    // still work.
    if (curPS == h) curPS = 0;
    programDirty = true;
    return D3D_OK;
}

HRESULT Device::SetPixelShaderConstant(DWORD reg, const void* data, DWORD count) {
    // The same overflow-proof range test as for vertex constants, with 8 registers: at register 6
    // a count of 2 is the most that fits.
    if (!data || reg >= 8 || count > 8 - reg) return D3DERR_INVALIDCALL;
    memcpy(psConst[reg], data, (size_t)count * 16);
    Touch(UG_PSCONST);
    return D3D_OK;
}

HRESULT Device::GetPixelShaderConstant(DWORD reg, void* data, DWORD count) {
    if (!data || reg >= 8 || count > 8 - reg) return D3DERR_INVALIDCALL;
    memcpy(data, psConst[reg], (size_t)count * 16);
    return D3D_OK;
}

} // namespace d3d8
