// Vertex-shader texts as the engine's generator writes them (lights, bones,
// effects, fog), for the assembler and translator tests.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace shadertexts
{

// The lines of one point-light group of the generated shaders, for n lights at G.
inline std::string PointGroup(int g, int n, const char *final0)
{
    static const char letters[] = "xyzw";
    const std::string mask = std::string("xyzw").substr(0, (size_t)n);
    std::string s;
    char line[160];
    for (int j = 0; j < n; ++j)
    {
        snprintf(line, sizeof line,
                 "add r7.xyz, -c[%d].xyz, v0.xyz\ndp3 r1.%c, r7, r7\nrsq r1.%c, r1.%c\n"
                 "dp3 r6.%c, v3, r7\n",
                 g + 1 + 2 * j, letters[j], letters[j], letters[j], letters[j]);
        s += line;
    }
    const char *m = mask.c_str();
    snprintf(line, sizeof line,
             "max r8.%s, c[%d].%s, r1.%s\nmax r6.%s, c[%d].wwww, -r6.%s\n"
             "add r8.%s, -c[%d].%s, r8.%s\nmul r6.%s, r6.%s, r8.%s\n",
             m, g, m, m, m, g + 1, m, m, g, m, m, m, m, m);
    s += line;
    for (int j = 0; j < n; ++j)
    {
        if (final0 && j == n - 1)
            snprintf(line, sizeof line, "mad oD0, c[%d], r6.%c, r11\n", g + 2 + 2 * j, letters[j]);
        else
            snprintf(line, sizeof line, "mad r11.xyz, c[%d].xyz, r6.%c%c%c, r11.xyz\n",
                     g + 2 + 2 * j, letters[j], letters[j], letters[j]);
        s += line;
    }
    return s;
}

constexpr const char *kHead10 = "vs_1_1\ndcl_position0 v0\ndcl_normal0 v3\n"
                            "m4x4 oPos.xyzw, v0, c[0]\n";

// Texts the engine's shader generator writes (lights, bones, effects, fog).
inline std::vector<std::string> Generated()
{
    return {
        // one directional light
        std::string(kHead10) + "mov r11, c[4]\ndp3 r6.x, c[5], v3\nmax r6.x, c[5].w, -r6.x\n"
                               "mad oD0, c[6], r6.x, r11\n",
        // two directional lights
        std::string(kHead10) + "mov r11, c[4]\ndp3 r6.x, c[5], v3\ndp3 r6.y, c[7], v3\n"
                               "max r6.xy, c[5].w, -r6.xy\n"
                               "mad r11.xyz, c[6].xyz, r6.xxx, r11.xyz\nmad oD0, c[8], r6.y, r11\n",
        // five point lights: groups at 5 and 14
        std::string(kHead10) + "mov r11, c[4]\n" + PointGroup(5, 4, nullptr) +
            PointGroup(14, 1, "last"),
        // two bone weights with normals at level 20, bump-map effect (E = 254)
        "vs_2_0\ndcl_position0 v0\ndcl_blendweight0 v1\ndcl_blendindices0 v2\ndcl_normal0 v3\n"
        "dcl_texcoord0 v5\nmova a0.xy, v2\nmul r8, v1.x, c[a0.x + 5]\nmul r9, v1.x, c[a0.x + 6]\n"
        "mul r10, v1.x, c[a0.x + 7]\nmad r8, v1.y, c[a0.y + 5], r8\n"
        "mad r9, v1.y, c[a0.y + 6], r9\nmad r10, v1.y, c[a0.y + 7], r10\n"
        "m4x3 r3.xyz, v0, r8\nm3x3 r5.xyz, v3, r8\nmov r3.w, v0.w\nm4x4 oPos.xyzw, r3, c[0]\n"
        "mov oD0, c[4]\ndp3 r9.x, r5, c[254]\ndp3 r9.y, r5, c[255]\nmov oT0.xy, v5\n"
        "add oT1.xy, r9.xy, v5.xy\n",
        // one bone at level 10, exponential fog, prelit colours and material colour
        "vs_1_1\ndcl_position0 v0\ndcl_blendindices0 v2\ndcl_color0 v4\nmov a0.x, v2.x\n"
        "m4x3 r3.xyz, v0, c[a0.x + 7]\nmov r3.w, v0.w\nm4x4 oPos.xyzw, r3, c[0]\n"
        "dp4 r0.w, r3, c[3]\nmul r0.w, r0.w, c[6].x\nexpp r0.w, r0.w\nrcp oFog, r0.w\n"
        "add r11, v4, c[4]\nmul oD0, r11, c[5]\n",
        // tangent path with a point light, literal sums, at level 25
        "vs_2_x\ndcl_position0 v0\ndcl_normal0 v3\ndcl_tangent0 v13\ndcl_texcoord0 v5\n"
        "m4x4 oPos.xyzw, v0, c[0]\nmov r4, v13\nmul r2, r4.zxyw, v3.yzxw\n"
        "mad r2, r4.yzxw, v3.zxyw, -r2\nadd r7.xyz, -c[1 + 5].xyz, v0.xyz\n"
        "dp3 r7.w, r7, r7\nrsq r7.w, r7.w\nmul r7.xyz, r7, r7.w\nrcp r7.w, r7.w\n"
        "mad r7.w, r7.w, c[5].x, c[5].y\nmax r7.w, r7.w, c[5].w\nslt r4.w, v13.w, v13.w\n"
        "dp3 r1.x, r7, r4\ndp3 r1.y, r7, r2\ndp3 r1.z, r7, v3\n"
        "mad oT2.xyz, r1, c[5].z, c[5].z\nmov oT0.xy, v5\nmov oT1.xy, v5\n",
    };
}

} // namespace shadertexts
