// The animation toolkit, the hierarchical-animation and the skin plug-ins on
// a started engine, and a builder of standard-scheme animations from the
// keyframes of each node.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "tests/vnsdk/world_test_engine.h"
#include "vnsdk/plugin/hanim/vphanim.h"
#include "vnsdk/plugin/skin2/vpskin.h"
#include "vnsdk/tool/anim/vtanim.h"

namespace animtest
{
class AnimEngine : public worldtest::WorldEngine
{
  protected:
    void RegisterPlugins() override
    {
        ASSERT_TRUE(VtAnimInitialize());
        ASSERT_TRUE(VpHAnimPluginAttach());
        ASSERT_TRUE(VpSkinPluginAttach());
    }
};

struct Key
{
    float time;
    VpHAnimQuat q;
    VnV3d t;
};

// The quaternion of a rotation by `degrees` about a unit axis.
inline VpHAnimQuat Rotation(VnV3d axis, double degrees)
{
    const double h = degrees * 3.14159265358979323846 / 360.0;
    const float s = static_cast<float>(std::sin(h));
    return {axis.x * s, axis.y * s, axis.z * s, static_cast<float>(std::cos(h))};
}
constexpr VpHAnimQuat kIdentity = {0, 0, 0, 1};

// Keyframes in playing order: every node's first, every node's second,
// then the rest by the time of their predecessor; each chained to its
// node's previous keyframe. Every node needs two keyframes at least.
inline VtAnimAnimation *Build(const std::vector<std::vector<Key>> &nodes, float duration)
{
    struct Item
    {
        size_t node, k;
    };
    std::vector<Item> order;
    for (size_t k = 0; k < 2; ++k)
        for (size_t n = 0; n < nodes.size(); ++n)
            order.push_back({n, k});
    std::vector<Item> rest;
    for (size_t n = 0; n < nodes.size(); ++n)
        for (size_t k = 2; k < nodes[n].size(); ++k)
            rest.push_back({n, k});
    std::stable_sort(rest.begin(), rest.end(),
                     [&](const Item &a, const Item &b)
                     { return nodes[a.node][a.k - 1].time < nodes[b.node][b.k - 1].time; });
    order.insert(order.end(), rest.begin(), rest.end());
    VtAnimAnimation *anim = VtAnimAnimationCreate(vpHANIMSTDKEYFRAMETYPEID,
                                                  static_cast<VnInt32>(order.size()), 0, duration);
    if (!anim)
        return nullptr;
    auto *frames = static_cast<VpHAnimStdKeyFrame *>(anim->keyFrames);
    std::vector<std::vector<VpHAnimStdKeyFrame *>> placed(nodes.size());
    for (size_t i = 0; i < order.size(); ++i)
    {
        const Key &key = nodes[order[i].node][order[i].k];
        auto &mine = placed[order[i].node];
        frames[i] = {mine.empty() ? nullptr : mine.back(), key.time, key.q, key.t};
        mine.push_back(&frames[i]);
    }
    return anim;
}

// One node moving along x: keyframes at the given times with x = 10 t.
inline std::vector<Key> Slide(const std::vector<float> &times)
{
    std::vector<Key> keys;
    for (float t : times)
        keys.push_back({t, kIdentity, {10.0f * t, 0, 0}});
    return keys;
}

inline const VpHAnimInterpFrame *Node(VtAnimInterpolator *interp, VnInt32 n)
{
    return static_cast<const VpHAnimInterpFrame *>(VtAnimInterpolatorGetInterpFrame(interp, n));
}

inline void ExpectMatrixNear(const VnMatrix &a, const VnMatrix &b, float tolerance)
{
    const VnV3d pa[4] = {a.right, a.up, a.at, a.pos}, pb[4] = {b.right, b.up, b.at, b.pos};
    for (int r = 0; r < 4; ++r)
    {
        EXPECT_NEAR(pa[r].x, pb[r].x, tolerance) << "row " << r;
        EXPECT_NEAR(pa[r].y, pb[r].y, tolerance) << "row " << r;
        EXPECT_NEAR(pa[r].z, pb[r].z, tolerance) << "row " << r;
    }
}

inline VnMatrix Translation(float x, float y, float z)
{
    VnMatrix m;
    VnMatrixSetIdentity(&m);
    m.pos = {x, y, z};
    m.flags = vnMATRIXTYPEORTHONORMAL;
    return m;
}

// A skin of four equal weights a vertex on `g` (the j-th weight of vertex v
// on bone boneOf(v, j), by default (4v + j) mod `bones`) and a hierarchy of
// `bones` nodes, node b posed 0.01 b along x. Null (and the skin not set)
// when either cannot be made.
inline VpHAnimHierarchy *SkinFourWeights(VpGeometry *g, VnUInt32 bones,
                                         std::function<VnUInt32(VnUInt32, VnUInt32)> boneOf = nullptr)
{
    if (!boneOf)
        boneOf = [bones](VnUInt32 v, VnUInt32 j) { return (4 * v + j) % bones; };
    const auto vertices = static_cast<VnUInt32>(g ? g->numVertices : 0);
    VpSkin *skin = g ? VpSkinCreate(vertices, bones) : nullptr;
    VpHAnimHierarchy *h =
        VpHAnimHierarchyCreate(static_cast<VnInt32>(bones), nullptr, nullptr, 0, sizeof(VpHAnimInterpFrame));
    if (!skin || !h)
    {
        if (skin)
            VpSkinDestroy(skin);
        if (h)
            VpHAnimHierarchyDestroy(h);
        return nullptr;
    }
    for (VnUInt32 v = 0; v < vertices; ++v)
    {
        VnUInt32 idx = 0;
        for (VnUInt32 j = 0; j < 4; ++j)
        {
            skin->vertexBoneWeights[v][j] = 0.25f;
            idx |= boneOf(v, j) << (8 * j);
        }
        skin->vertexBoneIndices[v] = idx;
    }
    for (VnUInt32 b = 0; b < bones; ++b)
        h->pMatrixArray[b] = Translation(0.01f * b, 0, 0);
    VpSkinGeometrySetSkin(g, skin);
    return h;
}
} // namespace animtest
