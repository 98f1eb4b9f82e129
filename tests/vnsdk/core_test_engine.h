// A test driver that answers the standard device requests, and a fixture that
// runs the engine from Init to Start and back.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "vnsdk/src/badevice.h"
#include "vnsdk/src/plcore/baerr.h"

namespace coretest
{
// Holds both the request counts and the switches that make the driver fail; it must stay plain
// data, because ResetDriver clears it with memset, which also turns all the switches off.
struct DriverLog
{
    int requests[32];
    bool started;
    bool failOpen;
    bool failStart;
    bool failClose;
    bool answerSubSystems;  // answer 13-16 itself
};

// A static inside an inline function is one object for the whole program, so the fixture, the
// driver and the tests share the same log.
inline DriverLog &Log()
{
    static DriverLog log;
    return log;
}

inline VnInt32 StandardOne(void *, void *, VnInt32) { return 1; }

// Declared ahead because the block below stores this function's address, while the function's own
// body calls TestDeviceBlock.
inline VnInt32 TestDeviceSystem(VnInt32 request, void *out, void *in, VnInt32 number);

inline const VnDevice *TestDeviceBlock()
{
    static const VnDevice block = {1.0f, TestDeviceSystem, 0.0f, 1.0f, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, {}};
    return &block;
}

inline VnInt32 TestDeviceSystem(VnInt32 request, void *out, void *in, VnInt32 number)
{
    DriverLog &log = Log();
    if (request >= 0 && request < 32)
        ++log.requests[request];
    switch (request)
    {
    case vnDEVICEOPEN: return in && !log.failOpen;
    case vnDEVICECLOSE: return !log.failClose;
    case vnDEVICESTART:
        if (log.failStart)
            return 0;
        log.started = true;
        return 1;
    case vnDEVICESTOP: log.started = false; return 1;
    case vnDEVICEGETENGINEBLOCK: *static_cast<VnDevice *>(out) = *TestDeviceBlock(); return 1;
    case vnDEVICEGETNUMMODES: *static_cast<VnInt32 *>(out) = 2; return 1;
    case vnDEVICEGETMODEINFO:
    {
        if (number < 0 || number >= 2)
            return 0;
        VnVideoMode *mode = static_cast<VnVideoMode *>(out);
        *mode = {number ? 800 : 640, number ? 600 : 480, 16, 1, 60, 0x200};
        return 1;
    }
    // A mode is accepted only while the device is stopped, and the valid numbers 0 and 1 match the
    // two modes described above.
    case vnDEVICEUSEMODE: return !log.started && number >= 0 && number < 2;
    case vnDEVICEFOCUS: return log.started;
    case vnDEVICESTANDARDS:
    {
        VnStandardFunction *table = static_cast<VnStandardFunction *>(out);
        // Entry 0 and the hint entry keep whatever the caller put there, so the driver supplies no
        // function for that hint.
        for (VnInt32 id = 1; id < number; ++id)
            if (id != vnSTANDARDHINTRENDERF2B)
                table[id] = StandardOne;
        return 1;
    }
    case vnDEVICEGETTEXMEMSIZE:
        if (!log.started)
            return 0;
        *static_cast<VnInt32 *>(out) = 64 << 20;
        return 1;
    case vnDEVICEGETMAXTEXTURESIZE:
        if (!log.started)
            return 0;
        *static_cast<VnInt32 *>(out) = 2048;
        return 1;
    case vnDEVICEGETNUMSUBSYSTEMS:
        if (!log.answerSubSystems)
            return 0;
        *static_cast<VnInt32 *>(out) = 2;
        return 1;
    default: return 0;
    }
}

inline VnError TakeError()
{
    VnError e;
    VnErrorGet(&e);
    return e;
}

inline void ResetDriver() { std::memset(&Log(), 0, sizeof(DriverLog)); }

// Engine initialised, opened on the test driver and started.
class StartedEngine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The log is cleared before Init so that requests made on the way to Start are counted;
        // plug-ins are registered between Init and Open.
        ResetDriver();
        _vnEngineSetDeviceBlock(TestDeviceBlock());
        ASSERT_TRUE(VnEngineInit(nullptr, initFlags, arenaSize));
        RegisterPlugins();
        static int window = 0;
        ASSERT_TRUE(VnEngineOpen(&window));
        ASSERT_TRUE(VnEngineStart());
        TakeError();
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse with EXPECT, not ASSERT, so that one failed step does not skip
        // the later ones and leave the engine up for the next test.
        EXPECT_TRUE(VnEngineStop());
        EXPECT_TRUE(VnEngineClose());
        EXPECT_TRUE(VnEngineTerm());
        _vnEngineSetDeviceBlock(nullptr);
        TakeError();
    }
    virtual void RegisterPlugins() {}

    // A derived fixture has to change these before SetUp runs, since Init reads them there.
    VnUInt32 initFlags = 0;
    VnUInt32 arenaSize = 1 << 16;
};
} // namespace coretest
