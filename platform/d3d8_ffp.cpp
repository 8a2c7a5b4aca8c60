// The fixed-function pipeline as generated GLSL 1.20: transform and lighting with Direct3D's
// rules, pre-transformed vertices with its pixel centres, the texture stage combiner, specular
// after the stages, fog and the alpha test.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/d3d8_internal.h"

namespace d3d8 {

namespace {
// Builds the GLSL text that stands in for Direct3D's fixed-function vertex and pixel processing.
// FFVertexSource turns a vertex description into a shader that writes position, two colours, four
// texture coordinates and fog values. FFFragmentSource reads those varyings and chains the texture
// stages, asking Arg for operands and Op for each formula, then lets FogAndAlphaTest append the
// closing steps. The description decides which lines are emitted, while matrices, lights,
// materials and fog numbers stay uniforms. The pieces agree only through GLSL names such as cur,
// tex, col, P and N, so renaming one means changing each string that uses it.
std::string S(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string S(const char* f, ...) {
    // vsnprintf cuts anything beyond 511 characters without reporting it, so a template has to
    // stay below that once its numbers are filled in.
    char b[512];
    va_list ap;
    va_start(ap, f);
    vsnprintf(b, sizeof(b), f, ap);
    va_end(ap);
    return b;
}

// Both shaders paste this same text, because GLSL 1.20 links varyings by matching name and type.
const char kVaryings[] = "varying vec4 vD0, vD1, vT0, vT1, vT2, vT3;\n"
                         "varying float vFog, vEyeZ;\n";

// One argument of a stage as a vec4 expression.
std::string Arg(uint8_t a) {
    // Indexed by the low three bits of the argument; 6 and 7 name no source and fall back to cur,
    // which keeps the index inside the table.
    static const char* kSel[8] = {"vD0", "cur", "tex", "u_tf", "vD1", "tmp", "cur", "cur"};
    std::string e = kSel[a & 7];
    // Replication has to precede the complement: a texture argument with both flags becomes
    // (vec4(1.0) - vec4(tex.a)).
    if (a & D3DTA_ALPHAREPLICATE) e = "vec4(" + e + ".a)";
    if (a & D3DTA_COMPLEMENT) e = "(vec4(1.0) - " + e + ")";
    return e;
}

// The operation on arguments a0..a2 for the channels `ch` (".rgb" or ".a").
std::string Op(uint8_t op, const std::string& a0, const std::string& a1, const std::string& a2,
               const char* ch) {
    // Each operand is bracketed before the swizzle, so a compound expression from Arg is swizzled
    // as a whole. Results may leave 0..1 here; FFFragmentSource clamps them.
    std::string x0 = "(" + a0 + ")" + ch, x1 = "(" + a1 + ")" + ch, x2 = "(" + a2 + ")" + ch;
    // ch[2] is 'g' for ".rgb" and the terminating zero for ".a", so it serves as the
    // colour-or-alpha test throughout this function.
    std::string one = ch[2] ? "vec3(1.0)" : "1.0";
    switch (op) {
    case D3DTOP_SELECTARG1:
        return x1;
    case D3DTOP_SELECTARG2:
        return x2;
    case D3DTOP_MODULATE:
        return x1 + " * " + x2;
    case D3DTOP_MODULATE2X:
        return "2.0 * " + x1 + " * " + x2;
    case D3DTOP_MODULATE4X:
        return "4.0 * " + x1 + " * " + x2;
    case D3DTOP_ADD:
        return x1 + " + " + x2;
    case D3DTOP_ADDSIGNED:
        return x1 + " + " + x2 + " - 0.5";
    case D3DTOP_ADDSIGNED2X:
        return "2.0 * (" + x1 + " + " + x2 + " - 0.5)";
    case D3DTOP_SUBTRACT:
        return x1 + " - " + x2;
    // Adds without overshooting: 0.5 and 0.5 give 0.5 + 0.5 * (1 - 0.5) = 0.75.
    case D3DTOP_ADDSMOOTH:
        return x1 + " + " + x2 + " * (" + one + " - " + x1 + ")";
    // In the blend cases mix puts argument 2 first, so an alpha of 1 yields argument 1 and an
    // alpha of 0 yields argument 2.
    case D3DTOP_BLENDDIFFUSEALPHA:
        return "mix(" + x2 + ", " + x1 + ", vD0.a)";
    case D3DTOP_BLENDTEXTUREALPHA:
        return "mix(" + x2 + ", " + x1 + ", tex.a)";
    case D3DTOP_BLENDFACTORALPHA:
        return "mix(" + x2 + ", " + x1 + ", u_tf.a)";
    case D3DTOP_BLENDCURRENTALPHA:
        return "mix(" + x2 + ", " + x1 + ", cur.a)";
    case D3DTOP_BLENDTEXTUREALPHAPM:
        return x1 + " + " + x2 + " * (1.0 - tex.a)";
    case D3DTOP_PREMODULATE:
        return x1 + " * " + x2;
    // The four mixed operations take argument 1's alpha into the colour result; for the alpha
    // channel they all reduce to a plain product.
    case D3DTOP_MODULATEALPHA_ADDCOLOR:
        return ch[2] ? x1 + " + (" + a1 + ").a * " + x2 : x1 + " * " + x2;
    case D3DTOP_MODULATECOLOR_ADDALPHA:
        return ch[2] ? x1 + " * " + x2 + " + (" + a1 + ").a" : x1 + " * " + x2;
    case D3DTOP_MODULATEINVALPHA_ADDCOLOR:
        return ch[2] ? "(1.0 - (" + a1 + ").a) * " + x2 + " + " + x1 : x1 + " * " + x2;
    case D3DTOP_MODULATEINVCOLOR_ADDALPHA:
        return ch[2] ? "(vec3(1.0) - " + x1 + ") * " + x2 + " + (" + a1 + ").a" : x1 + " * " + x2;
    // Subtracting 0.5 and scaling by 4 equals expanding both vectors from 0..1 to -1..1 before the
    // dot product. For example, (0.5, 0.5, 1.0) with itself gives 4 * 0.25 = 1.
    case D3DTOP_DOTPRODUCT3: {
        std::string d =
            "clamp(4.0 * dot((" + a1 + ").rgb - 0.5, (" + a2 + ").rgb - 0.5), 0.0, 1.0)";
        return ch[2] ? "vec3(" + d + ")" : d;
    }
    case D3DTOP_MULTIPLYADD:
        return x0 + " + " + x1 + " * " + x2;
    case D3DTOP_LERP:
        return "mix(" + x2 + ", " + x1 + ", " + x0 + ")";
    default:
        return std::string("cur") + ch; // bump mapping is not offered in the caps
    }
}

// Returns null for D3DCMP_NEVER and unknown values. It does so for D3DCMP_ALWAYS too, so the
// caller must filter that out first or every pixel would be discarded.
const char* CompareOp(DWORD f) {
    switch (f) {
    case D3DCMP_LESS:
        return "<";
    case D3DCMP_EQUAL:
        return "==";
    case D3DCMP_LESSEQUAL:
        return "<=";
    case D3DCMP_GREATER:
        return ">";
    case D3DCMP_NOTEQUAL:
        return "!=";
    case D3DCMP_GREATEREQUAL:
        return ">=";
    default:
        return nullptr;
    }
}
} // namespace

// Emits statements, not a whole shader: the surrounding main must already have a vec4 col, and the
// varyings and the uniforms u_fog, u_fogc and u_aref must be declared.
std::string FogAndAlphaTest(FogKind fog, DWORD alphaFunc) {
    std::string s;
    switch (fog) {
    case FOG_VERTEX:
        s += "float f = clamp(vFog, 0.0, 1.0);\n";
        break;
    case FOG_TABLE_LINEAR:
        // u_fog.y is the distance of full fog and u_fog.w the scale: with y = 100 and w = 0.02, a
        // depth of 75 gives f = 0.5.
        s += "float f = clamp((u_fog.y - vEyeZ) * u_fog.w, 0.0, 1.0);\n";
        break;
    case FOG_TABLE_EXP:
        s += "float f = clamp(exp(-u_fog.z * vEyeZ), 0.0, 1.0);\n";
        break;
    case FOG_TABLE_EXP2:
        s += "float f = clamp(exp(-(u_fog.z * vEyeZ) * (u_fog.z * vEyeZ)), 0.0, 1.0);\n";
        break;
    default:
        break;
    }
    // f is the share of the pixel's own colour, so 1 means no fog. Any fog kind other than
    // FOG_NONE needs a case above that declares f, or the shader will not compile.
    if (fog != FOG_NONE) s += "col.rgb = mix(u_fogc.rgb, col.rgb, f);\n";
    if (alphaFunc && alphaFunc != D3DCMP_ALWAYS) {
        const char* op = CompareOp(alphaFunc);
        if (!op) {
            s += "discard;\n"; // NEVER, or a value Direct3D rejects
        } else {
            // The comparison runs on whole 8-bit steps, so u_aref has to be on the 0..255 scale.
            // An alpha of 0.5 becomes floor(128.0) = 128, which makes equality tests meaningful.
            s += "float a8 = floor(col.a * 255.0 + 0.5);\n";
            s += std::string("if (!(a8 ") + op + " u_aref)) discard;\n";
        }
    }
    return s;
}

// Only the attributes present in the description are declared, and the later branches test the
// same flags before naming one. Both position paths must set P, vD0, vD1 and vEyeZ, since the fog
// and texture coordinate code at the end relies on them.
std::string FFVertexSource(const FFVertexDesc& d) {
    std::string s = "#version 120\nattribute vec4 a_pos;\n";
    if (d.normal) s += "attribute vec4 a_normal;\n";
    if (d.diffuse) s += "attribute vec4 a_diffuse;\n";
    if (d.specular) s += "attribute vec4 a_specular;\n";
    for (int i = 0; i < d.numTex; ++i)
        s += S("attribute vec4 a_tex%d;\n", i);
    s += "uniform mat4 u_wv;\nuniform mat4 u_proj;\nuniform mat3 u_nrm;\nuniform vec4 u_vp;\n"
         "uniform vec4 u_fog;\nuniform vec4 u_light[56];\nuniform vec4 u_mat[5];\n"
         "uniform vec4 u_gamb;\nuniform float u_wfog;\n";
    s += kVaryings;
    s += "void main() {\n";
    // A D3DCOLOR lies in memory as blue, green, red, alpha, so the zyxw swizzle puts red first. A
    // missing diffuse counts as opaque white and a missing specular as zero.
    s += d.diffuse ? "vec4 diffuse = a_diffuse.zyxw;\n" : "vec4 diffuse = vec4(1.0);\n";
    s += d.specular ? "vec4 specular = a_specular.zyxw;\n" : "vec4 specular = vec4(0.0);\n";
    s += "vec3 P; vec3 N = vec3(0.0);\n";
    // The fourth coordinate is 1/w. Multiplying the position by w cancels the later divide yet
    // keeps interpolation perspective-correct. In a 640-pixel viewport at 0, x = 0 maps to 1/640 -
    // 1, the centre of the first GL pixel. Y is not negated, so Direct3D's top row lands at GL's
    // bottom.
    if (d.pretransformed) {
        // Screen pixels of the target; Direct3D puts pixel centres on integers.
        s += "float w = a_pos.w != 0.0 ? 1.0 / a_pos.w : 1.0;\n"
             "vec2 ndc = (a_pos.xy + 0.5 - u_vp.xy) * 2.0 / u_vp.zw - 1.0;\n"
             "gl_Position = vec4(ndc * w, (2.0 * a_pos.z - 1.0) * w, w);\n"
             "vEyeZ = w;\nP = a_pos.xyz;\n"
             "vD0 = diffuse;\nvD1 = specular;\n";
    } else {
        // Adding clip.w / u_vp.z becomes 1/width after the divide, which is half a pixel. Y is
        // flipped to match the pre-transformed path, and z goes from Direct3D's 0..w to GL's
        // -w..w.
        s += "vec4 eye = u_wv * vec4(a_pos.xyz, 1.0);\n"
             "vec4 clip = u_proj * eye;\n"
             "gl_Position = vec4(clip.x + clip.w / u_vp.z, -clip.y + clip.w / u_vp.w, "
             "2.0 * clip.z - clip.w, clip.w);\n"
             "vEyeZ = u_wfog > 0.5 ? clip.w : clip.z / clip.w;\nP = eye.xyz;\n";
        if (d.normal) {
            s += "N = u_nrm * a_normal.xyz;\n";
            // The length test leaves a zero normal alone, as normalising it is undefined.
            if (d.normalize) s += "if (dot(N, N) > 0.0) N = normalize(N);\n";
        }
        if (d.lighting) {
            // matSrc runs diffuse, specular, ambient, emissive, while u_mat holds ambient in slot
            // 1 and specular in slot 2; this table bridges the two orders. Slot 4 carries the
            // specular power in x.
            const int matIndex[4] = {0, 2, 1, 3}; // diffuse, specular, ambient, emissive
            const char* names[4] = {"md", "ms", "ma", "me"};
            for (int i = 0; i < 4; ++i) {
                std::string src = d.matSrc[i] == 1   ? "diffuse"
                                  : d.matSrc[i] == 2 ? "specular"
                                                     : S("u_mat[%d]", matIndex[i]);
                s += std::string("vec4 ") + names[i] + " = " + src + ";\n";
            }
            s += "vec3 amb = vec3(0.0), dif = vec3(0.0), spe = vec3(0.0);\n";
            // Eye space looks along +z, so the direction to a distant viewer is (0, 0, -1).
            s += d.localViewer ? "vec3 V = normalize(-P);\n" : "vec3 V = vec3(0.0, 0.0, -1.0);\n";
            for (int i = 0; i < d.nLights; ++i) {
                // Each light takes seven vec4s: position, direction, diffuse, specular, ambient,
                // attenuation with range in w, and spot values. The 56 entries of u_light
                // therefore hold eight lights, and nLights must not exceed that. Light 3 starts at
                // 21.
                int b = i * 7;
                s += "{\nvec3 L; float att = 1.0;\n";
                if (d.lightType[i] == D3DLIGHT_DIRECTIONAL) {
                    s += S("L = -u_light[%d].xyz;\n", b + 1);
                } else {
                    int a = b + 5, c = b + 6;
                    s += S("vec3 Lv = u_light[%d].xyz - P;\n", b);
                    s += "float dist = length(Lv);\nL = Lv / max(dist, 1e-20);\n";
                    // With coefficients (0, 1, 0), a light at distance 2 is halved, and beyond its
                    // range it gives nothing. The 1e-20 floor avoids a division by zero when all
                    // coefficients are 0.
                    s += S("att = dist <= u_light[%d].w ? 1.0 / max(u_light[%d].x + u_light[%d].y"
                           " * dist + u_light[%d].z * dist * dist, 1e-20) : 0.0;\n",
                           a, a, a, a);
                    if (d.lightType[i] == D3DLIGHT_SPOT) {
                        s += S("float rho = dot(-L, u_light[%d].xyz);\n", b + 1);
                        // x and y are the cosines of the inner and outer cone, z the falloff
                        // exponent. With x = 0.9, y = 0.7 and z = 1, rho = 0.8 gives 0.5.
                        s += S("float sp = rho > u_light[%d].x ? 1.0 : (rho <= u_light[%d].y ? 0.0"
                               " : pow(max((rho - u_light[%d].y) / max(u_light[%d].x - "
                               "u_light[%d].y, 1e-20), 0.0), u_light[%d].z));\natt *= sp;\n",
                               c, c, c, c, c, c);
                    }
                }
                // Ambient is added outside the normal test, so surfaces facing away, or without
                // normals, still receive it.
                s += S("amb += u_light[%d].rgb * att;\n", b + 4);
                if (d.normal) {
                    s += "float ndl = dot(N, L);\nif (ndl > 0.0) {\n" +
                         S("dif += u_light[%d].rgb * ndl * att;\n", b + 2);
                    // Sits inside the ndl block, so a light behind the surface leaves no
                    // highlight. A power of 0 takes the constant 1, since GLSL leaves pow(0, 0)
                    // undefined.
                    if (d.specEnable)
                        s += "vec3 H = normalize(L + V);\nfloat ndh = max(dot(N, H), 0.0);\n" +
                             S("spe += u_light[%d].rgb * ", b + 3) +
                             "(u_mat[4].x > 0.0 ? pow(ndh, u_mat[4].x) : 1.0) * att;\n";
                    s += "}\n";
                }
                s += "}\n";
            }
            s += "vD0 = clamp(vec4(me.rgb + ma.rgb * (u_gamb.rgb + amb) + md.rgb * dif, md.a), "
                 "0.0, 1.0);\n"
                 "vD1 = clamp(vec4(ms.rgb * spe, ms.a), 0.0, 1.0);\n";
        } else {
            s += "vD0 = diffuse;\nvD1 = specular;\n";
        }
    }
    switch (d.fog) {
    case 1:
        // Fog comes from the specular alpha, so this has to follow the assignment of vD1.
        s += "vFog = vD1.a;\n";
        break;
    case 2:
    case 3:
    case 4:
        // P is in eye space on the transformed path, so range fog measures the true distance to
        // the eye and the other form only depth.
        s += d.rangeFog ? "float fd = length(P);\n" : "float fd = P.z;\n";
        if (d.fog == 4)
            s += "vFog = clamp((u_fog.y - fd) * u_fog.w, 0.0, 1.0);\n";
        else if (d.fog == 2)
            s += "vFog = clamp(exp(-u_fog.z * fd), 0.0, 1.0);\n";
        else
            s += "vFog = clamp(exp(-(u_fog.z * fd) * (u_fog.z * fd)), 0.0, 1.0);\n";
        break;
    default:
        s += "vFog = 1.0;\n";
        break;
    }
    for (int st = 0; st < 4; ++st) {
        int idx = d.tcIndex[st];
        std::string v;
        switch (d.tcGen[st]) {
        case 1:
            v = "vec4(N, 1.0)";
            break;
        case 2:
            v = "vec4(P, 1.0)";
            break;
        case 3:
            v = "vec4(reflect(normalize(P), N), 1.0)";
            break;
        default:
            // A coordinate set the vertex lacks reads as zero instead of naming an undeclared
            // attribute.
            v = idx < d.numTex ? S("a_tex%d", idx) : "vec4(0.0, 0.0, 0.0, 1.0)";
            break;
        }
        s += S("vT%d = ", st) + v + ";\n";
    }
    s += "}\n";
    return s;
}

std::string FFFragmentSource(const FFFragmentDesc& d) {
    std::string s = "#version 120\nuniform sampler2D s0, s1, s2, s3;\nuniform vec4 u_tf;\n"
                    "uniform vec4 u_fogc;\nuniform vec4 u_fog;\nuniform float u_aref;\n";
    s += kVaryings;
    s += "void main() {\nvec4 cur = vD0;\nvec4 tmp = vec4(0.0);\nvec4 tex;\n";
    for (int i = 0; i < 4; ++i) {
        const FFFragmentDesc::Stage& st = d.stage[i];
        // The first disabled stage ends the chain: stages after it are ignored even if they are
        // set up. With stage 0 disabled, the pixel keeps the diffuse colour.
        if (st.colorOp == 0 || st.colorOp == D3DTOP_DISABLE) break;
        s += st.hasTexture ? S("tex = texture2D(s%d, vT%d.xy);\n", i, i) : "tex = vec4(1.0);\n";
        std::string rgb =
            Op(st.colorOp, Arg(st.colorArg0), Arg(st.colorArg1), Arg(st.colorArg2), ".rgb");
        std::string a;
        // A dot product stage writes its scalar to alpha as well, whatever its alpha operation
        // says. Otherwise a disabled alpha operation carries cur.a through.
        if (st.colorOp == D3DTOP_DOTPRODUCT3)
            a = "clamp(4.0 * dot((" + Arg(st.colorArg1) + ").rgb - 0.5, (" + Arg(st.colorArg2) +
                ").rgb - 0.5), 0.0, 1.0)";
        else if (st.alphaOp == D3DTOP_DISABLE || st.alphaOp == 0)
            a = "cur.a";
        else
            a = Op(st.alphaOp, Arg(st.alphaArg0), Arg(st.alphaArg1), Arg(st.alphaArg2), ".a");
        // Colour and alpha are assigned in one statement, so both read cur as the previous stage
        // left it. Splitting them would let alpha see the new colour.
        s += std::string(st.toTemp ? "tmp" : "cur") + " = clamp(vec4(" + rgb + ", " + a +
             "), 0.0, 1.0);\n";
    }
    s += "vec4 col = cur;\n";
    // Specular goes in before fog so that highlights fade with the rest; alpha is left as the
    // stages made it.
    if (d.specular) s += "col.rgb = min(col.rgb + vD1.rgb, vec3(1.0));\n";
    s += FogAndAlphaTest((FogKind)d.fog, d.alphaFunc);
    s += "gl_FragColor = col;\n}\n";
    return s;
}

} // namespace d3d8
