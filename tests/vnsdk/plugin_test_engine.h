// The world test engine with one plug-in attached, and the read of an
// extension chunk into a geometry as the geometry reader does it.
#pragma once

#include "tests/vnsdk/world_test_engine.h"
#include "vnsdk/src/plcore/batkbin.h"

namespace worldtest
{
template <VnBool (*Attach)()>
class PluginEngine : public WorldEngine
{
  protected:
    void RegisterPlugins() override { ASSERT_TRUE(Attach()); }
};

inline bool ReadGeometryExtension(VpGeometry *g, const Bytes &bytes)
{
    VnMemory m = {const_cast<VnUInt8 *>(bytes.data()), static_cast<VnUInt32>(bytes.size())};
    VnStream *s = VnStreamOpen(vnSTREAMMEMORY, vnSTREAMREAD, &m);
    const bool ok = s && _vnPluginRegistryReadDataChunks(&geometryTKList, s, g);
    if (s)
        VnStreamClose(s, nullptr);
    return ok;
}
} // namespace worldtest
