// Placeholder driver until the Direct3D 9 device lands: it hands out its
// device block and accepts open, close, start and stop; every other request
// is unanswered so that the engine's defaults apply.
#include "vnsdk/driver/d3d9/d3d9device.h"

#include "vnsdk/src/plcore/bastubs.h"

namespace
{
const VnDevice kDeviceBlock = {
    1.0f, _vnD3D9DeviceSystem, 0.0f, 1.0f, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {},
};
} // namespace

VnInt32 _vnD3D9DeviceStandards(void *table, void *, VnInt32 count)
{
    VnStandardFunction *functions = static_cast<VnStandardFunction *>(table);
    for (VnInt32 i = 0; i < count; ++i)
        functions[i] = ReturnFalse;
    return 1;
}

VnInt32 _vnD3D9DeviceSystem(VnInt32 request, void *out, void *, VnInt32)
{
    switch (request)
    {
    case vnDEVICEOPEN:
    case vnDEVICECLOSE:
    case vnDEVICESTART:
    case vnDEVICESTOP: return 1;
    case vnDEVICEGETENGINEBLOCK:
        if (!out)
            return 0;
        *static_cast<VnDevice *>(out) = kDeviceBlock;
        return 1;
    default: return 0;
    }
}

const VnDevice *_vnD3D9DeviceBlock() { return &kDeviceBlock; }
