// The recording backend: resources in CPU memory only, every call logged, and
// adapters, modes, caps and format support set by the test.
//
//     D3d9RecordConfig config = D3d9RecordDefaultConfig();
//     config.adapters[0].caps.DevCaps &= ~D3DDEVCAPS_HWTRANSFORMANDLIGHT;
//     D3d9RecordConfigure(config);
//     IDirect3D9 *d3d = Direct3DCreate9(D3D_SDK_VERSION);  // takes a copy of the config
//
// The default: one adapter "Recording adapter" with a 1024x768 X8R8G8B8 desktop
// at 60 Hz; modes 320x240, 400x300, 512x384, 640x480, 800x600, 1024x768 at 60
// and 75 Hz in R5G6B5 and X8R8G8B8 (so the engine's mode list holds the desktop
// first and 800x600 16-bit at index 5); hardware transform and lighting, vs_2_0
// and ps_1_1, 8 stages and lights, 256 shader constants, every declaration type,
// non-power-of-two textures; all colour, DXT, P8 and depth formats supported,
// every depth format matching every colour format.
#pragma once

#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"

// A format-support rule: the last matching rule decides. A rule matches a
// check when its resource type and format are equal and its usage bits are all
// in the check's usage (usage 0 matches any check).
struct D3d9FormatRule
{
    D3DRESOURCETYPE resourceType;
    DWORD usage;
    D3DFORMAT format;
    bool supported;
};

struct D3d9DepthMatchRule
{
    D3DFORMAT renderTargetFormat; // D3DFMT_UNKNOWN: any
    D3DFORMAT depthFormat;
    bool matches;
};

struct D3d9DeviceTypeRule
{
    D3DFORMAT adapterFormat;
    D3DFORMAT backBufferFormat;
    bool supported;
};

struct D3d9RecordAdapter
{
    std::string description = "Recording adapter";
    D3DDISPLAYMODE desktop = {1024, 768, 60, D3DFMT_X8R8G8B8};
    std::vector<D3DDISPLAYMODE> modes; // in enumeration order, any formats mixed
    D3DCAPS9 caps = {};
    bool halAvailable = true; // GetDeviceCaps(HAL) fails when false
    std::vector<D3d9FormatRule> formats;
    std::vector<D3d9DepthMatchRule> depthMatches;
    std::vector<D3d9DeviceTypeRule> deviceTypes;
};

struct D3d9RecordConfig
{
    std::vector<D3d9RecordAdapter> adapters;
    UINT availableTextureMem = 256u << 20;
    HRESULT createDeviceResult = D3D_OK; // a failure makes every CreateDevice fail
    // What ValidateDevice answers, whatever the stages hold.
    HRESULT validateResult = D3D_OK;
    DWORD validatePasses = 1;
};

D3d9RecordConfig D3d9RecordDefaultConfig();
void D3d9RecordConfigure(const D3d9RecordConfig &config); // for objects created afterwards
const D3d9RecordConfig &D3d9RecordCurrentConfig();
void D3d9RecordResetConfig(); // back to the default
D3DCAPS9 D3d9RecordDefaultCaps();
