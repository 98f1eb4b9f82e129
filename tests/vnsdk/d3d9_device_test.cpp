// Device life cycle, video modes, depth-format choice and device reset.
#include "d3d9_test_engine.h"

#include "vnsdk/driver/d3d9/d3d9vertexbuffer.h"

using namespace d3d9test;

namespace
{
using ModeList = OpenedEngine;

TEST_F(ModeList, DesktopFirstThenDistinctModesAtHighestRate)
{
    const VnInt32 count = VnEngineGetNumVideoModes();
    // Desktop + 6 sizes in R5G6B5 + 6 sizes in X8R8G8B8; 60 and 75 Hz fold.
    ASSERT_EQ(count, 13);
    VnVideoMode m;
    ASSERT_TRUE(VnEngineGetVideoModeInfo(&m, 0));
    EXPECT_EQ(m.width, 1024);
    EXPECT_EQ(m.depth, 32);
    EXPECT_EQ(m.flags, 0u);
    EXPECT_EQ(m.format, 0x600);
    // Index 5 lies among the R5G6B5 entries at 1 to 6, after the desktop at 0. Its rate of 75
    // shows that folding keeps the higher of the two rates.
    ASSERT_TRUE(VnEngineGetVideoModeInfo(&m, 5));
    EXPECT_EQ(m.width, 800);
    EXPECT_EQ(m.height, 600);
    EXPECT_EQ(m.depth, 16);
    EXPECT_EQ(m.flags, vnVIDEOMODEEXCLUSIVE);
    EXPECT_EQ(m.refRate, 75);
    EXPECT_EQ(m.format, 0x200);
    // Valid indices run from 0 to count - 1; one step outside either end gives null, and setting
    // the mode is refused in the same way.
    EXPECT_EQ(VnEngineGetVideoModeInfo(&m, count), nullptr);
    EXPECT_EQ(VnEngineGetVideoModeInfo(&m, -1), nullptr);
    EXPECT_TRUE(VnEngineSetVideoMode(5));
    EXPECT_FALSE(VnEngineSetVideoMode(count));
}

class UnusableDesktop : public OpenedEngine
{
protected:
    void SetUp() override
    {
        // With a palettised desktop no desktop entry is listed, so the numbering starts with a
        // full-screen mode. The config is changed before the base SetUp, which opens the engine.
        config.adapters[0].desktop.Format = D3DFMT_P8;
        // Four adapter modes become two: 640x480 at 60 and 85 Hz fold into one entry at 85,
        // 800x600 stays, and the L8 mode is dropped.
        config.adapters[0].modes = {{640, 480, 60, D3DFMT_R5G6B5}, {640, 480, 85, D3DFMT_R5G6B5},
                                    {800, 600, 60, D3DFMT_R5G6B5}, {640, 480, 60, D3DFMT_L8}};
        OpenedEngine::SetUp();
    }
};

TEST_F(UnusableDesktop, FirstFullScreenModeIsModeZeroAndDuplicatesFold)
{
    ASSERT_EQ(VnEngineGetNumVideoModes(), 2);
    VnVideoMode m;
    ASSERT_TRUE(VnEngineGetVideoModeInfo(&m, 0));
    EXPECT_EQ(m.width, 640);
    EXPECT_EQ(m.refRate, 85);
    EXPECT_EQ(m.flags, vnVIDEOMODEEXCLUSIVE);
}

// Rejecting formats one after another exposes the order of choice. For the 32-bit desktop it is
// D24S8, D24X4S4, D32, D24X8, D15S1, D16; for the 16-bit mode it is D15S1, then D16. The stencil
// flag is expected just for the formats that have stencil bits.
TEST(D3D9Device, DepthFormatFollowsCaps)
{
    struct Case
    {
        std::vector<D3DFORMAT> rejected;
        VnInt32 mode;  // 0 desktop (32-bit), 5 full-screen 16-bit
        D3DFORMAT expected;
        VnBool stencil;
    };
    const Case cases[] = {
        {{}, 0, D3DFMT_D24S8, 1},
        {{D3DFMT_D24S8}, 0, D3DFMT_D24X4S4, 1},
        {{D3DFMT_D24S8, D3DFMT_D24X4S4}, 0, D3DFMT_D32, 0},
        {{D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D32, D3DFMT_D24X8}, 0, D3DFMT_D15S1, 1},
        {{D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D15S1}, 0, D3DFMT_D16, 0},
        {{}, 5, D3DFMT_D15S1, 1},
        {{D3DFMT_D15S1}, 5, D3DFMT_D16, 0},
    };
    for (const Case &c : cases)
    {
        D3d9RecordConfig config = D3d9RecordDefaultConfig();
        for (D3DFORMAT f : c.rejected)
            config.adapters[0].depthMatches.push_back({D3DFMT_UNKNOWN, f, false});
        // The recorder is configured before Init, so each row runs a full engine cycle of its own
        // on the changed capabilities.
        D3d9RecordConfigure(config);
        ASSERT_TRUE(VnEngineInit(nullptr, 0, 1 << 16));
        HWND window = nullptr;
        ASSERT_TRUE(VnEngineOpen(&window));
        // The mode has to be set between Open and Start, because a running device refuses the
        // change.
        ASSERT_TRUE(VnEngineSetVideoMode(c.mode));
        ASSERT_TRUE(VnEngineStart());
        EXPECT_EQ(_vnD3D9GetPresentParameters()->AutoDepthStencilFormat, c.expected) << c.rejected.size();
        EXPECT_EQ(_vnD3D9HasStencil, c.stencil);
        EXPECT_TRUE(VnEngineStop());
        EXPECT_TRUE(VnEngineClose());
        EXPECT_TRUE(VnEngineTerm());
    }
    D3d9RecordResetConfig();
}

TEST(D3D9Device, VertexProcessingFromCaps)
{
    struct Case
    {
        DWORD devCaps;
        DWORD flags;
    };
    const Case cases[] = {
        {D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_PUREDEVICE,
         D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE},
        {D3DDEVCAPS_HWTRANSFORMANDLIGHT, D3DCREATE_HARDWARE_VERTEXPROCESSING},
        {0, D3DCREATE_SOFTWARE_VERTEXPROCESSING},
    };
    for (const Case &c : cases)
    {
        D3d9RecordConfig config = D3d9RecordDefaultConfig();
        DWORD &dev = config.adapters[0].caps.DevCaps;
        // Both capability bits are cleared before the row's bits are added, so the default adapter
        // cannot leak one in; the other capabilities stay as they were. The second row, for
        // example, ends with hardware transform but no pure device.
        dev = (dev & ~(D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_PUREDEVICE)) | c.devCaps;
        D3d9RecordConfigure(config);
        ASSERT_TRUE(VnEngineInit(nullptr, 0, 1 << 16));
        HWND window = nullptr;
        ASSERT_TRUE(VnEngineOpen(&window));
        ASSERT_TRUE(VnEngineStart());
        EXPECT_EQ(_vnD3D9Device->behaviorFlags, c.flags);
        EXPECT_TRUE(VnEngineStop());
        EXPECT_TRUE(VnEngineClose());
        EXPECT_TRUE(VnEngineTerm());
    }
    D3d9RecordResetConfig();
}

TEST(D3D9Device, NoHalAdapterFailsOpen)
{
    D3d9RecordConfig config = D3d9RecordDefaultConfig();
    config.adapters[0].halAvailable = false;
    D3d9RecordConfigure(config);
    ASSERT_TRUE(VnEngineInit(nullptr, 0, 1 << 16));
    HWND window = nullptr;
    // A failed Open leaves no Direct3D object behind. Close is not called, as nothing was opened,
    // but Term still has to undo the successful Init.
    EXPECT_FALSE(VnEngineOpen(&window));
    EXPECT_EQ(_vnD3D9Object, nullptr);
    EXPECT_TRUE(VnEngineTerm());
    D3d9RecordResetConfig();
    TakeError();
}

using Device = StartedEngine;

TEST_F(Device, LifeCycleThroughTheDriver)
{
    ASSERT_NE(_vnD3D9Device, nullptr);
    EXPECT_NE(_vnD3D9BackBufferSurface, nullptr);
    EXPECT_FALSE(VnEngineSetVideoMode(1));  // not while the device runs
    EXPECT_GT(VnEngineGetTextureMemorySize(), 0);
    VnUInt16 id = 0;
    EXPECT_TRUE(_vnD3D9DeviceSystem(vnDEVICEGETDEVICEID, &id, nullptr, 0));
    EXPECT_EQ(id, 2);
    VnSubSystemInfo info;
    ASSERT_TRUE(VnEngineGetSubSystemInfo(&info, 0));
    EXPECT_STREQ(info.name, "Recording adapter");
    EXPECT_TRUE(VnD3D9DeviceSupportsDXT());
    // Stop frees the mode list; it is rebuilt on demand.
    ASSERT_TRUE(VnEngineStop());
    EXPECT_EQ(_vnD3D9Device, nullptr);
    EXPECT_EQ(VnEngineGetNumVideoModes(), 13);
    // Leaves the engine running again, as the fixture handed it over.
    ASSERT_TRUE(VnEngineStart());
}

// The callback is a plain function without a context argument, so its count lives outside the test
// and is set to zero before use.
int restoreCalls = 0;
void CountRestore() { ++restoreCalls; }

TEST_F(Device, ResetRefusedWhileADefaultPoolObjectLives)
{
    IDirect3DVertexBuffer9 *held = nullptr;
    // Created directly on the device, so the engine does not know of this buffer and cannot
    // release it before the reset. Direct3D 9 refuses Reset while a default-pool resource is
    // alive.
    ASSERT_EQ(_vnD3D9Device->CreateVertexBuffer(64, D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT, &held, nullptr), D3D_OK);
    restoreCalls = 0;
    VnD3D9SetDeviceRestoreCallBack(CountRestore);
    EXPECT_FALSE(_vnD3D9DeviceReset());
    EXPECT_EQ(restoreCalls, 0);  // nothing to restore after a failed Reset
    held->Release();

    // The engine's own default-pool buffers come back and their owners see them.
    IDirect3DVertexBuffer9 *mine = nullptr;
    ASSERT_TRUE(VnD3D9CreateDynamicVertexBuffer(128, &mine));
    IDirect3DVertexBuffer9 *before = mine;
    EXPECT_TRUE(_vnD3D9DeviceReset());
    EXPECT_EQ(restoreCalls, 1);
    EXPECT_NE(mine, nullptr);
    (void)before;
    // The buffer is reached through mine, read again after the reset, and not through the earlier
    // copy, which may name a released object. The size of 128 shows that the buffer came back as
    // it was requested.
    D3DVERTEXBUFFER_DESC desc;
    ASSERT_EQ(mine->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Size, 128u);
    VnD3D9DestroyDynamicVertexBuffer(mine);
    // Removes the callback so that later resets do not call into this test.
    VnD3D9SetDeviceRestoreCallBack(nullptr);
}
} // namespace
