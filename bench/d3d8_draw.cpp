// A frame of 2,000 small textured pre-transformed quads in 200 state changes, drawn through the
// Direct3D 8 stand-in and, as the baseline in the same run, written in GL directly (own window
// and context). Goal: the stand-in costs at most a third more. Counters: GL calls per Direct3D
// call of the stand-in.
#define GL_GLEXT_PROTOTYPES 1
#include "platform/d3d8.h"
#include "platform/d3d8_test.h"
#include "platform/window_handle.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

constexpr int kQuads = 2000, kPerState = 10, kW = 640, kH = 480;

// The field order must match the vertex format given to SetVertexShader below. It is also the
// 32-byte stride of the GL version, with the position at 0, diffuse at 16 and u, v at 24.
struct TLVertex {
    float x, y, z, rhw;
    DWORD diffuse, specular;
    float u, v;
};

// Spreads 16-pixel quads so that they stay inside the frame, with corners in triangle strip order.
// Quad 100 starts at x = 1300 % 624 = 52 and y = 700 % 464 = 236. The half pixel taken off fits
// Direct3D 8, where pixel centres lie on whole numbers: x runs from 51.5 to 67.5 and covers pixels
// 52 to 67.
void QuadAt(int i, TLVertex v[4]) {
    float x = (float)(i * 13 % (kW - 16)), y = (float)(i * 7 % (kH - 16));
    const float c[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int k = 0; k < 4; ++k)
        v[k] = {x + c[k][0] * 16 - .5f,
                y + c[k][1] * 16 - .5f,
                0.f,
                1.f,
                0xFFFFFFFF,
                0,
                c[k][0],
                c[k][1]};
}

bool SetUpVideo() {
    // The static makes this run once for both benchmarks. The driver must be chosen before SDL
    // starts video, and the 0 leaves a driver already set in the environment in force.
    static bool ok =
        setenv("SDL_VIDEODRIVER", "offscreen", 0) == 0 && SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    return ok;
}

void BM_StandIn(benchmark::State& st) {
    if (!SetUpVideo()) return st.SkipWithError("no video");
    SDL_Window* win =
        SDL_CreateWindow("bench", 0, 0, kW, kH, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    HWND__ hwnd;
    hwnd.sdl = win;
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp = {};
    pp.BackBufferWidth = kW, pp.BackBufferHeight = kH, pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD, pp.hDeviceWindow = &hwnd, pp.Windowed = TRUE;
    IDirect3DDevice8* dev = nullptr;
    if (!d3d || FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, &hwnd,
                                         D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev)))
        return st.SkipWithError("no device");
    IDirect3DTexture8* tex[2];
    for (auto& t : tex) {
        dev->CreateTexture(16, 16, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, &t);
        D3DLOCKED_RECT lr;
        t->LockRect(0, &lr, nullptr, 0);
        // The top four bits are alpha. i * 97 reaches 24,735 (0x609F) and spills into them, but
        // the OR with 0xF000 keeps every texel opaque: the last one is 0xF09F.
        for (int i = 0; i < 256; ++i)
            ((uint16_t*)lr.pBits)[i] = (uint16_t)(0xF000 | i * 97);
        t->UnlockRect(0);
    }
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetRenderState(D3DRS_ZENABLE, FALSE);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1);
    std::vector<TLVertex> quads(kQuads * 4);
    for (int i = 0; i < kQuads; ++i)
        QuadAt(i, &quads[i * 4]);
    // Read after the set-up, so that the ratio holds only the calls of the frames.
    uint64_t gl0 = D3D8GLCallCount(), d3dCalls = 0;
    for (auto _ : st) {
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
        dev->BeginScene();
        for (int i = 0; i < kQuads; ++i) {
            if (i % kPerState == 0) {
                // The texture changes with every batch and the blend flag with every second one:
                // batches 0 to 3 use textures 0, 1, 0, 1 with blending off, off, on, on. One frame
                // makes 200 * 2 + 2,000 + 4 = 2,404 counted Direct3D calls.
                int s = i / kPerState;
                dev->SetTexture(0, tex[s & 1]);
                dev->SetRenderState(D3DRS_ALPHABLENDENABLE, (s >> 1) & 1);
                d3dCalls += 2;
            }
            dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, &quads[i * 4], sizeof(TLVertex));
            ++d3dCalls;
        }
        dev->EndScene();
        dev->Present(nullptr, nullptr, nullptr, nullptr);
        // Clear, BeginScene, EndScene and Present.
        d3dCalls += 4;
    }
    st.counters["gl_per_d3d"] = (double)(D3D8GLCallCount() - gl0) / (double)d3dCalls;
    st.SetItemsProcessed(st.iterations() * kQuads);
    // The device holds a reference to a bound texture, so it is unbound before the textures are
    // released.
    dev->SetTexture(0, nullptr);
    for (auto& t : tex)
        t->Release();
    dev->Release();
    d3d->Release();
    SDL_DestroyWindow(win);
}
BENCHMARK(BM_StandIn)->Unit(benchmark::kMillisecond);

GLuint Compile(GLenum type, const char* src) {
    GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    return s;
}

// The same frame in plain GL: one program, a streaming buffer, the same binds and blend toggles.
void BM_DirectGL(benchmark::State& st) {
    if (!SetUpVideo()) return st.SkipWithError("no video");
    SDL_Window* win = SDL_CreateWindow("gl", 0, 0, kW, kH, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_GLContext ctx = SDL_GL_CreateContext(win);
    if (!ctx) return st.SkipWithError("no context");
    SDL_GL_MakeCurrent(win, ctx);
    // The frame is drawn into this texture and copied to the window at its end.
    GLuint fbo, color;
    glGenFramebuffers(1, &fbo);
    glGenTextures(1, &color);
    glBindTexture(GL_TEXTURE_2D, color);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kW, kH, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
    GLuint p = glCreateProgram();
    // Adding 0.5 undoes the half pixel of QuadAt: x = -0.5 becomes -1 and x = 639.5 becomes 1. y
    // isn't flipped here; the blit does that. A diffuse DWORD lies in memory as blue, green, red,
    // alpha, hence the zyxw swizzle.
    glAttachShader(p,
                   Compile(GL_VERTEX_SHADER,
                           "#version 120\nattribute vec4 a_pos; attribute vec4 a_col; "
                           "attribute vec2 a_uv; uniform vec4 u_vp; varying vec4 c; varying vec2 t;"
                           "void main(){ vec2 n = (a_pos.xy + 0.5) * 2.0 / u_vp.zw - 1.0;"
                           "gl_Position = vec4(n, 0.0, 1.0); c = a_col.zyxw; t = a_uv; }"));
    glAttachShader(p, Compile(GL_FRAGMENT_SHADER,
                              "#version 120\nuniform sampler2D s0; varying vec4 c; varying vec2 t;"
                              "void main(){ gl_FragColor = texture2D(s0, t) * c; }"));
    // Attribute slots take effect at the next link, so they are bound before glLinkProgram. They
    // must match the glVertexAttribPointer indices below.
    glBindAttribLocation(p, 0, "a_pos");
    glBindAttribLocation(p, 3, "a_col");
    glBindAttribLocation(p, 5, "a_uv");
    glLinkProgram(p);
    glUseProgram(p);
    glUniform4f(glGetUniformLocation(p, "u_vp"), 0, 0, kW, kH);
    GLuint tex[2];
    glGenTextures(2, tex);
    std::vector<uint16_t> px(256);
    for (int i = 0; i < 256; ++i)
        px[i] = (uint16_t)(0xF000 | i * 97);
    for (GLuint t : tex) {
        glBindTexture(GL_TEXTURE_2D, t);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA4, 16, 16, 0, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV,
                     px.data());
        // The default minifying filter needs mipmaps, and with only level 0 the texture would be
        // incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    GLuint vbo;
    const GLsizeiptr kSize = 8 << 20;
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, kSize, nullptr, GL_STREAM_DRAW);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 32, (void*)0);
    glVertexAttribPointer(3, 4, GL_UNSIGNED_BYTE, GL_TRUE, 32, (void*)16);
    glVertexAttribPointer(5, 2, GL_FLOAT, GL_FALSE, 32, (void*)24);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(3);
    glEnableVertexAttribArray(5);
    glViewport(0, 0, kW, kH);
    // One and zero replace the target colour, so the blend toggles cost state changes without
    // altering the picture.
    glBlendFunc(GL_ONE, GL_ZERO);
    std::vector<TLVertex> quads(kQuads * 4);
    for (int i = 0; i < kQuads; ++i)
        QuadAt(i, &quads[i * 4]);
    GLintptr pos = 0;
    for (auto _ : st) {
        glClear(GL_COLOR_BUFFER_BIT);
        for (int i = 0; i < kQuads; ++i) {
            if (i % kPerState == 0) {
                int s = i / kPerState;
                glBindTexture(GL_TEXTURE_2D, tex[s & 1]);
                if ((s >> 1) & 1)
                    glEnable(GL_BLEND);
                else
                    glDisable(GL_BLEND);
            }
            // A quad takes 128 bytes, so the 8 MB buffer holds 65,536 quads, nearly 33 frames.
            // When it is full, glBufferData gives it new storage, so pending draws keep their old
            // data and writing starts again at 0.
            if (pos + 128 > kSize)
                glBufferData(GL_ARRAY_BUFFER, kSize, nullptr, GL_STREAM_DRAW), pos = 0;
            glBufferSubData(GL_ARRAY_BUFFER, pos, 128, &quads[i * 4]);
            // The first vertex is the byte position over the stride: pos 256 gives vertex 8.
            glDrawArrays(GL_TRIANGLE_STRIP, (GLint)(pos / 32), 4);
            pos += 128;
        }
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // The target's y runs from kH to 0, which turns the picture upright for the window.
        glBlitFramebuffer(0, 0, kW, kH, 0, kH, kW, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        SDL_GL_SwapWindow(win);
        // Without this the next frame's clear and draws would go to the window instead of the
        // texture.
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    }
    st.SetItemsProcessed(st.iterations() * kQuads);
    SDL_GL_DeleteContext(ctx);
    SDL_DestroyWindow(win);
}
BENCHMARK(BM_DirectGL)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
