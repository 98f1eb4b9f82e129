// The engine run through the real Direct3D 9 driver on the recording backend.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "platform/d3d9/d3d9log.h"
#include "platform/d3d9/d3d9record.h"
#include "vnsdk/driver/d3d9/d3d9device.h"
#include "vnsdk/src/badevice.h"
#include "vnsdk/src/plcore/baerr.h"

namespace d3d9test
{
inline VnError TakeError()
{
    VnError e;
    VnErrorGet(&e);
    return e;
}

// Calls named `name` whose first argument is `arg0`, from record `from` on.
inline size_t CountCalls(const char *name, uint64_t arg0, size_t from = 0)
{
    size_t n = 0;
    for (size_t i = from; i < D3d9LogCount(); ++i)
    {
        const D3d9CallRecord *r = D3d9LogAt(i);
        if (std::strcmp(r->name, name) == 0 && r->argCount > 0 && r->args[0] == arg0)
            ++n;
    }
    return n;
}

// Init and Open on the recording backend with `config`; Start is separate so
// that a test may choose a mode first.
class OpenedEngine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        D3d9RecordConfigure(config);
        _vnEngineSetDeviceBlock(nullptr);
        ASSERT_TRUE(VnEngineInit(nullptr, 0, 1 << 16));
        ASSERT_TRUE(VnEngineOpen(&window));
        TakeError();
    }
    void TearDown() override
    {
        if (VnEngineGetState() == vnENGINESTARTED)
        {
            EXPECT_TRUE(VnEngineStop());
        }
        EXPECT_TRUE(VnEngineClose());
        EXPECT_TRUE(VnEngineTerm());
        D3d9RecordResetConfig();
        TakeError();
    }

    D3d9RecordConfig config = D3d9RecordDefaultConfig();
    HWND window = nullptr;
};

class StartedEngine : public OpenedEngine
{
protected:
    void SetUp() override
    {
        OpenedEngine::SetUp();
        ASSERT_TRUE(VnEngineStart());
        D3d9LogEnable(1);
        D3d9LogClear();
    }
};
} // namespace d3d9test
