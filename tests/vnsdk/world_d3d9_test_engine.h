// The world engine with the Direct3D 9 world pipelines' plug-ins (usage
// flags, light extension) registered, and helpers for instanced blocks.
#pragma once

#include <vector>

#include "platform/d3d9/d3d9log.h"
#include "tests/vnsdk/world_test_engine.h"
#include "vnsdk/world/pipe/p2/d3d9/D3D9lights.h"
#include "vnsdk/world/pipe/p2/d3d9/D3D9pipe.h"
#include "vnsdk/world/pipe/p2/d3d9/d3d9usage.h"

namespace worldtest
{
class D3D9WorldEngine : public WorldEngine
{
protected:
    void RegisterPlugins() override
    {
        // A plug-in registered twice keeps its first offset.
        ASSERT_TRUE(_vpD3D9UsagePluginAttach());
        ASSERT_TRUE(_vpD3D9LightPluginAttach());
        RegisterMorePlugins();
    }
    virtual void RegisterMorePlugins() {}
    void TearDown() override
    {
        // The list's free list goes with the engine, as the default atomic
        // pipeline's destruction takes it.
        _vpD3D9DynamicGeometryDestroyList();
        WorldEngine::TearDown();
    }
};

// The indices of a block's index buffer.
inline std::vector<VnUInt16> IndicesOf(const VpD3D9InstanceHeader *h)
{
    std::vector<VnUInt16> out;
    void *p = nullptr;
    if (!h->indexBuffer || FAILED(h->indexBuffer->Lock(0, 0, &p, D3DLOCK_READONLY)) || !p)
        return out;
    const auto *i = static_cast<const VnUInt16 *>(p);
    out.assign(i, i + h->totalNumIndex);
    h->indexBuffer->Unlock();
    return out;
}

// The bytes of a stream's vertex data.
inline Bytes StreamBytes(const VpD3D9InstanceHeader *h, int stream)
{
    const VpD3D9VertexStream &s = h->vertexStream[stream];
    Bytes out;
    void *p = nullptr;
    const VnUInt32 n = h->totalNumVertex * s.stride;
    if (!s.vertexBuffer || FAILED(s.vertexBuffer->Lock(s.offset, n, &p, D3DLOCK_READONLY)) || !p)
        return out;
    out.assign(static_cast<const VnUInt8 *>(p), static_cast<const VnUInt8 *>(p) + n);
    s.vertexBuffer->Unlock();
    return out;
}
} // namespace worldtest
