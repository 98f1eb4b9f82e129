// Our Direct3D 9 layer: the objects, calls and numeric values the engine uses.
//
// How it is built
// ---------------
// The classes below are the one implementation of the interfaces: they keep
// every resource in CPU memory (each buffer and texture level has a CPU copy
// that Lock returns), hold all device state, count references and check
// arguments. Whatever must reach a real GPU goes through a backend
// (d3d9backend.h): an object deriving from `D3d9Backend` whose hooks are told
// about devices, resources, uploads (unlocks), draws, clears, copies and
// presents, and which answers the adapter queries (count, modes, caps, format
// checks). The default hooks do the CPU work themselves (clears and copies on
// the CPU copies), so the recording backend (d3d9record.h) overrides only the
// adapter queries and leaves the rest to them.
//
// Plugging a backend in: write a class deriving from D3d9Backend, override the
// hooks it needs, and provide a factory `D3d9Backend *create()`; install it
// with D3d9SetBackendFactory(create) before Direct3DCreate9 (each IDirect3D9
// object creates and owns one backend). With no factory installed,
// Direct3DCreate9 uses the recording backend. The OpenGL backend provides
// D3d9GlBackendCreate (declared in d3d9backend.h), which the program installs.
//
// Every call on these objects is written to the call log (d3d9log.h) while
// logging is on (the recording backend turns it on), and any call can be made
// to fail from a test. Reference counts follow the platform: Set* calls hold a
// reference to what they bind, surfaces of a texture share its count, the
// back buffer and the automatic depth surface live as long as the device, and
// Reset is refused with D3DERR_INVALIDCALL while default-pool objects live.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/win/window.h"

// Declares the whole object model of the Direct3D 9 layer, from number tables to the device.
// Direct3DCreate9 yields an IDirect3D9 that owns a backend, its CreateDevice yields an
// IDirect3DDevice9, and the device's Create* methods yield the buffers, textures, shaders and
// declarations. Programs fill resources between Lock and Unlock, bind them with Set* calls, which
// record into one D3d9DeviceState, and then draw; a D3d9DrawCall carries the per-call numbers
// while the backend reads the rest from that state. State ids serve as direct array indices, so
// the id constants and the table sizes must change together. Object lifetime runs through the
// counts in IUnknown and the device's live-object counters.
typedef int32_t HRESULT;
typedef uint32_t ULONG;
typedef uint8_t BYTE;
typedef int32_t INT;
typedef float FLOAT;
typedef uint32_t D3DCOLOR;

// ---- Results --------------------------------------------------------------
constexpr HRESULT D3D_OK = 0;
// Same value as D3D_OK, so a result can be compared with either name.
constexpr HRESULT S_OK = 0;
// The hexadecimal value does not fit in a signed 32-bit integer, so it is written unsigned and
// cast. The cast sets the sign bit, which makes the result negative, and that is what FAILED
// tests.
constexpr HRESULT E_FAIL = (HRESULT)0x80004005u;
constexpr HRESULT E_NOTIMPL = (HRESULT)0x80004001u;
constexpr HRESULT E_OUTOFMEMORY = (HRESULT)0x8007000Eu;
// The Direct3D codes share the upper half 0x8876: the top bit marks failure and 0x876 is the
// facility. The lower half is the code itself, so 0x88760818 carries code 0x818, which is 2072 in
// decimal.
constexpr HRESULT D3DERR_WRONGTEXTUREFORMAT = (HRESULT)0x88760818u;
constexpr HRESULT D3DERR_UNSUPPORTEDCOLOROPERATION = (HRESULT)0x88760819u;
constexpr HRESULT D3DERR_UNSUPPORTEDCOLORARG = (HRESULT)0x8876081Au;
constexpr HRESULT D3DERR_UNSUPPORTEDALPHAOPERATION = (HRESULT)0x8876081Bu;
constexpr HRESULT D3DERR_UNSUPPORTEDALPHAARG = (HRESULT)0x8876081Cu;
constexpr HRESULT D3DERR_TOOMANYOPERATIONS = (HRESULT)0x8876081Du;
constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = (HRESULT)0x8876017Cu;
constexpr HRESULT D3DERR_WASSTILLDRAWING = (HRESULT)0x8876021Cu;
constexpr HRESULT D3DERR_NOTFOUND = (HRESULT)0x88760866u;
constexpr HRESULT D3DERR_MOREDATA = (HRESULT)0x88760867u;
// Lost and not-reset are two stages of the same event. On the platform DEVICELOST means the device
// cannot be recovered yet, while DEVICENOTRESET means Reset may now be called; the device's
// lostState values 1 and 2 mirror this pair.
constexpr HRESULT D3DERR_DEVICELOST = (HRESULT)0x88760868u;
constexpr HRESULT D3DERR_DEVICENOTRESET = (HRESULT)0x88760869u;
constexpr HRESULT D3DERR_NOTAVAILABLE = (HRESULT)0x8876086Au;
constexpr HRESULT D3DERR_INVALIDDEVICE = (HRESULT)0x8876086Bu;
constexpr HRESULT D3DERR_INVALIDCALL = (HRESULT)0x8876086Cu;
constexpr HRESULT D3DERR_DRIVERINVALIDCALL = (HRESULT)0x8876086Du;
// Tests the sign rather than equality with zero, so a positive code also counts as success.
// D3DERR_INVALIDCALL, for example, is -2005530516 as a signed number and therefore fails the test.
inline bool SUCCEEDED(HRESULT hr)
{
    return hr >= 0;
}
// Exact complement of SUCCEEDED: a given result satisfies one of the two and not the other.
inline bool FAILED(HRESULT hr)
{
    return hr < 0;
}

// Programs pass this to Direct3DCreate9 so that the header they were built with can be matched
// against the runtime.
constexpr UINT D3D_SDK_VERSION = 32;
constexpr UINT D3DADAPTER_DEFAULT = 0;
constexpr DWORD D3DENUM_WHQL_LEVEL = 0x2;

// ---- Formats ----------------------------------------------------------------
typedef uint32_t D3DFORMAT;
// Packs four characters with the first in the lowest byte, so the code reads in order in
// little-endian memory. Going through uint8_t first stops a negative char from sign-extending over
// the higher bytes. 'D','X','T','1' is 0x44, 0x58, 0x54, 0x31 and gives 0x31545844.
constexpr D3DFORMAT D3DMAKEFOURCC(char a, char b, char c, char d)
{
    return (D3DFORMAT)(uint8_t)a | ((D3DFORMAT)(uint8_t)b << 8) | ((D3DFORMAT)(uint8_t)c << 16) |
           ((D3DFORMAT)(uint8_t)d << 24);
}
constexpr D3DFORMAT D3DFMT_UNKNOWN = 0;
constexpr D3DFORMAT D3DFMT_R8G8B8 = 20;
// Names list channels from the highest bits down. On a little-endian machine a pixel in this
// format therefore lies in memory as blue, green, red, alpha, the same layout D3DCOLOR uses.
constexpr D3DFORMAT D3DFMT_A8R8G8B8 = 21;
constexpr D3DFORMAT D3DFMT_X8R8G8B8 = 22;
constexpr D3DFORMAT D3DFMT_R5G6B5 = 23;
constexpr D3DFORMAT D3DFMT_X1R5G5B5 = 24;
constexpr D3DFORMAT D3DFMT_A1R5G5B5 = 25;
constexpr D3DFORMAT D3DFMT_A4R4G4B4 = 26;
constexpr D3DFORMAT D3DFMT_R3G3B2 = 27;
constexpr D3DFORMAT D3DFMT_A8 = 28;
constexpr D3DFORMAT D3DFMT_A8R3G3B2 = 29;
constexpr D3DFORMAT D3DFMT_X4R4G4B4 = 30;
constexpr D3DFORMAT D3DFMT_A2B10G10R10 = 31;
// Red and blue are swapped against A8R8G8B8: in little-endian memory the bytes run red, green,
// blue, alpha.
constexpr D3DFORMAT D3DFMT_A8B8G8R8 = 32;
constexpr D3DFORMAT D3DFMT_X8B8G8R8 = 33;
constexpr D3DFORMAT D3DFMT_G16R16 = 34;
constexpr D3DFORMAT D3DFMT_A2R10G10B10 = 35;
constexpr D3DFORMAT D3DFMT_A16B16G16R16 = 36;
constexpr D3DFORMAT D3DFMT_A8P8 = 40;
// A pixel here is an index into a 256-entry palette, so its colour depends on the palette selected
// with SetCurrentTexturePalette and not on the texel alone.
constexpr D3DFORMAT D3DFMT_P8 = 41;
constexpr D3DFORMAT D3DFMT_L8 = 50;
constexpr D3DFORMAT D3DFMT_A8L8 = 51;
constexpr D3DFORMAT D3DFMT_A4L4 = 52;
constexpr D3DFORMAT D3DFMT_V8U8 = 60;
constexpr D3DFORMAT D3DFMT_L6V5U5 = 61;
constexpr D3DFORMAT D3DFMT_X8L8V8U8 = 62;
constexpr D3DFORMAT D3DFMT_Q8W8V8U8 = 63;
constexpr D3DFORMAT D3DFMT_V16U16 = 64;
constexpr D3DFORMAT D3DFMT_A2W10V10U10 = 67;
// The lockable depth formats are separate numbers from their plain counterparts: 70 and 80 both
// mean 16-bit depth, but on the platform the plain D16 cannot be locked by the program.
constexpr D3DFORMAT D3DFMT_D16_LOCKABLE = 70;
constexpr D3DFORMAT D3DFMT_D32 = 71;
constexpr D3DFORMAT D3DFMT_D15S1 = 73;
constexpr D3DFORMAT D3DFMT_D24S8 = 75;
constexpr D3DFORMAT D3DFMT_D24X8 = 77;
constexpr D3DFORMAT D3DFMT_D24X4S4 = 79;
constexpr D3DFORMAT D3DFMT_D16 = 80;
constexpr D3DFORMAT D3DFMT_L16 = 81;
constexpr D3DFORMAT D3DFMT_D32F_LOCKABLE = 82;
constexpr D3DFORMAT D3DFMT_D24FS8 = 83;
// Not a pixel format: it is the value a vertex buffer reports in its description. The two index
// formats that follow tell whether an index takes 2 or 4 bytes, which decides how many indices a
// buffer of a given size holds.
constexpr D3DFORMAT D3DFMT_VERTEXDATA = 100;
constexpr D3DFORMAT D3DFMT_INDEX16 = 101;
constexpr D3DFORMAT D3DFMT_INDEX32 = 102;
constexpr D3DFORMAT D3DFMT_Q16W16V16U16 = 110;
constexpr D3DFORMAT D3DFMT_R16F = 111;
constexpr D3DFORMAT D3DFMT_G16R16F = 112;
constexpr D3DFORMAT D3DFMT_A16B16G16R16F = 113;
constexpr D3DFORMAT D3DFMT_R32F = 114;
constexpr D3DFORMAT D3DFMT_G32R32F = 115;
constexpr D3DFORMAT D3DFMT_A32B32G32R32F = 116;
constexpr D3DFORMAT D3DFMT_CxV8U8 = 117;
// The DXT formats store 4x4 pixel blocks, 8 bytes a block for DXT1 and 16 for DXT2 to DXT5. Sizes
// must be worked out in blocks: a tightly packed 256x256 DXT1 level has 64 block rows of 64 * 8 =
// 512 bytes.
constexpr D3DFORMAT D3DFMT_DXT1 = D3DMAKEFOURCC('D', 'X', 'T', '1');
// DXT2 and DXT4 have the same block layouts as DXT3 and DXT5; the difference is that their colours
// are taken as already multiplied by alpha.
constexpr D3DFORMAT D3DFMT_DXT2 = D3DMAKEFOURCC('D', 'X', 'T', '2');
constexpr D3DFORMAT D3DFMT_DXT3 = D3DMAKEFOURCC('D', 'X', 'T', '3');
constexpr D3DFORMAT D3DFMT_DXT4 = D3DMAKEFOURCC('D', 'X', 'T', '4');
constexpr D3DFORMAT D3DFMT_DXT5 = D3DMAKEFOURCC('D', 'X', 'T', '5');

// ---- Enumerations used as plain numbers ------------------------------------
typedef uint32_t D3DDEVTYPE;
constexpr D3DDEVTYPE D3DDEVTYPE_HAL = 1;
constexpr D3DDEVTYPE D3DDEVTYPE_REF = 2;
constexpr D3DDEVTYPE D3DDEVTYPE_SW = 3;
constexpr D3DDEVTYPE D3DDEVTYPE_NULLREF = 4;

typedef uint32_t D3DRESOURCETYPE;
constexpr D3DRESOURCETYPE D3DRTYPE_SURFACE = 1;
constexpr D3DRESOURCETYPE D3DRTYPE_VOLUME = 2;
constexpr D3DRESOURCETYPE D3DRTYPE_TEXTURE = 3;
constexpr D3DRESOURCETYPE D3DRTYPE_VOLUMETEXTURE = 4;
constexpr D3DRESOURCETYPE D3DRTYPE_CUBETEXTURE = 5;
constexpr D3DRESOURCETYPE D3DRTYPE_VERTEXBUFFER = 6;
constexpr D3DRESOURCETYPE D3DRTYPE_INDEXBUFFER = 7;

typedef uint32_t D3DPOOL;
// The pool decides what happens around a device reset. Default-pool objects must be released
// before Reset, whereas managed and system-memory objects survive it. Zero is a real pool here, so
// a zeroed description reads as default pool.
constexpr D3DPOOL D3DPOOL_DEFAULT = 0;
constexpr D3DPOOL D3DPOOL_MANAGED = 1;
constexpr D3DPOOL D3DPOOL_SYSTEMMEM = 2;
constexpr D3DPOOL D3DPOOL_SCRATCH = 3;

// Usage values are single bits and can be combined, unlike the pool and resource-type numbers,
// which are compared for equality.
constexpr DWORD D3DUSAGE_RENDERTARGET = 0x1;
constexpr DWORD D3DUSAGE_DEPTHSTENCIL = 0x2;
constexpr DWORD D3DUSAGE_WRITEONLY = 0x8;
constexpr DWORD D3DUSAGE_SOFTWAREPROCESSING = 0x10;
constexpr DWORD D3DUSAGE_DONOTCLIP = 0x20;
constexpr DWORD D3DUSAGE_POINTS = 0x40;
constexpr DWORD D3DUSAGE_RTPATCHES = 0x80;
constexpr DWORD D3DUSAGE_NPATCHES = 0x100;
constexpr DWORD D3DUSAGE_DYNAMIC = 0x200;
constexpr DWORD D3DUSAGE_AUTOGENMIPMAP = 0x400;
constexpr DWORD D3DUSAGE_DMAP = 0x4000;

// A read-only lock promises that the contents do not change, which is why a buffer's dirty range
// counts the ranges locked for writing.
constexpr DWORD D3DLOCK_READONLY = 0x10;
constexpr DWORD D3DLOCK_NOSYSLOCK = 0x800;
// The caller promises not to touch data that earlier draws may still be reading, so the driver
// need not wait. Together with DISCARD it forms the usual streaming pattern: append with
// NOOVERWRITE, then DISCARD when the buffer is full.
constexpr DWORD D3DLOCK_NOOVERWRITE = 0x1000;
// Gives up the previous contents, so the caller must rewrite whatever later draws will read. On
// the platform it is meant for dynamic resources.
constexpr DWORD D3DLOCK_DISCARD = 0x2000;
constexpr DWORD D3DLOCK_DONOTWAIT = 0x4000;
constexpr DWORD D3DLOCK_NO_DIRTY_UPDATE = 0x8000;

typedef uint32_t D3DMULTISAMPLE_TYPE;
constexpr D3DMULTISAMPLE_TYPE D3DMULTISAMPLE_NONE = 0;

typedef uint32_t D3DSWAPEFFECT;
constexpr D3DSWAPEFFECT D3DSWAPEFFECT_DISCARD = 1;
constexpr D3DSWAPEFFECT D3DSWAPEFFECT_FLIP = 2;
constexpr D3DSWAPEFFECT D3DSWAPEFFECT_COPY = 3;

// These are bit values, not numbers of refreshes: THREE is 0x4 and FOUR is 0x8. That lets
// D3DCAPS9::PresentationIntervals hold a mask of the supported ones. DEFAULT is 0 and so has no
// bit to test for.
constexpr UINT D3DPRESENT_INTERVAL_DEFAULT = 0x0;
constexpr UINT D3DPRESENT_INTERVAL_ONE = 0x1;
constexpr UINT D3DPRESENT_INTERVAL_TWO = 0x2;
constexpr UINT D3DPRESENT_INTERVAL_THREE = 0x4;
constexpr UINT D3DPRESENT_INTERVAL_FOUR = 0x8;
constexpr UINT D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000u;

// Behaviour flags form a mask passed to CreateDevice and kept in the device's behaviorFlags. The
// software, hardware and mixed vertex-processing bits are alternatives; the platform expects
// exactly one of them.
constexpr DWORD D3DCREATE_FPU_PRESERVE = 0x2;
constexpr DWORD D3DCREATE_MULTITHREADED = 0x4;
constexpr DWORD D3DCREATE_PUREDEVICE = 0x10;
constexpr DWORD D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
constexpr DWORD D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40;
constexpr DWORD D3DCREATE_MIXED_VERTEXPROCESSING = 0x80;

typedef uint32_t D3DBACKBUFFER_TYPE;
constexpr D3DBACKBUFFER_TYPE D3DBACKBUFFER_TYPE_MONO = 0;

typedef uint32_t D3DCUBEMAP_FACES;
// Face numbers run from 0 to 5 without gaps because they take part in index arithmetic: a cube
// texture finds a surface at face * levelCount + level.
constexpr D3DCUBEMAP_FACES D3DCUBEMAP_FACE_POSITIVE_X = 0;
constexpr D3DCUBEMAP_FACES D3DCUBEMAP_FACE_NEGATIVE_X = 1;
constexpr D3DCUBEMAP_FACES D3DCUBEMAP_FACE_POSITIVE_Y = 2;
constexpr D3DCUBEMAP_FACES D3DCUBEMAP_FACE_NEGATIVE_Y = 3;
constexpr D3DCUBEMAP_FACES D3DCUBEMAP_FACE_POSITIVE_Z = 4;
constexpr D3DCUBEMAP_FACES D3DCUBEMAP_FACE_NEGATIVE_Z = 5;

typedef uint32_t D3DPRIMITIVETYPE;
// The type decides how many vertices or indices a primitive count stands for. Ten primitives take
// 10 points, 20 for a line list, 11 for a line strip, 30 for a triangle list, and 12 for a
// triangle strip or fan.
constexpr D3DPRIMITIVETYPE D3DPT_POINTLIST = 1;
constexpr D3DPRIMITIVETYPE D3DPT_LINELIST = 2;
constexpr D3DPRIMITIVETYPE D3DPT_LINESTRIP = 3;
constexpr D3DPRIMITIVETYPE D3DPT_TRIANGLELIST = 4;
constexpr D3DPRIMITIVETYPE D3DPT_TRIANGLESTRIP = 5;
constexpr D3DPRIMITIVETYPE D3DPT_TRIANGLEFAN = 6;

// Bits for the flags argument of Clear; they can be combined so that colour, depth and stencil are
// cleared in one call.
constexpr DWORD D3DCLEAR_TARGET = 0x1;
constexpr DWORD D3DCLEAR_ZBUFFER = 0x2;
constexpr DWORD D3DCLEAR_STENCIL = 0x4;

typedef uint32_t D3DTEXTUREFILTERTYPE;
// As the mip filter, NONE turns mipmapping off, so sampling stays on the largest permitted level.
// Minification and magnification filters start from POINT.
constexpr D3DTEXTUREFILTERTYPE D3DTEXF_NONE = 0;
constexpr D3DTEXTUREFILTERTYPE D3DTEXF_POINT = 1;
constexpr D3DTEXTUREFILTERTYPE D3DTEXF_LINEAR = 2;
constexpr D3DTEXTUREFILTERTYPE D3DTEXF_ANISOTROPIC = 3;

constexpr DWORD D3DSGR_NO_CALIBRATION = 0;
constexpr DWORD D3DSGR_CALIBRATE = 1;

// ---- Transforms -------------------------------------------------------------
typedef uint32_t D3DTRANSFORMSTATETYPE;
constexpr D3DTRANSFORMSTATETYPE D3DTS_VIEW = 2;
constexpr D3DTRANSFORMSTATETYPE D3DTS_PROJECTION = 3;
// Texture matrices occupy consecutive ids, so the matrix of stage n is 16 + n.
constexpr D3DTRANSFORMSTATETYPE D3DTS_TEXTURE0 = 16;
constexpr D3DTRANSFORMSTATETYPE D3DTS_TEXTURE1 = 17;
constexpr D3DTRANSFORMSTATETYPE D3DTS_TEXTURE2 = 18;
constexpr D3DTRANSFORMSTATETYPE D3DTS_TEXTURE3 = 19;
constexpr D3DTRANSFORMSTATETYPE D3DTS_TEXTURE4 = 20;
constexpr D3DTRANSFORMSTATETYPE D3DTS_TEXTURE5 = 21;
constexpr D3DTRANSFORMSTATETYPE D3DTS_TEXTURE6 = 22;
constexpr D3DTRANSFORMSTATETYPE D3DTS_TEXTURE7 = 23;
constexpr D3DTRANSFORMSTATETYPE D3DTS_WORLD = 256;
constexpr D3DTRANSFORMSTATETYPE D3DTS_WORLD1 = 257;
constexpr D3DTRANSFORMSTATETYPE D3DTS_WORLD2 = 258;
constexpr D3DTRANSFORMSTATETYPE D3DTS_WORLD3 = 259;
// Index 0 gives the same id as D3DTS_WORLD. The index is not checked: 255 gives 511, the last slot
// of the transform table, and 256 would already lie past its end.
constexpr D3DTRANSFORMSTATETYPE D3DTS_WORLDMATRIX(UINT index)
{
    return 256 + index;
}
// Sized so that the transform id is the array index. The ids are sparse, leaving holes in the
// table, in exchange for a lookup without any mapping.
constexpr UINT D3D9_TRANSFORM_SLOTS = 512;

// ---- Render states ------------------------------------------------------------
typedef uint32_t D3DRENDERSTATETYPE;
constexpr D3DRENDERSTATETYPE D3DRS_ZENABLE = 7;
constexpr D3DRENDERSTATETYPE D3DRS_FILLMODE = 8;
constexpr D3DRENDERSTATETYPE D3DRS_SHADEMODE = 9;
constexpr D3DRENDERSTATETYPE D3DRS_ZWRITEENABLE = 14;
constexpr D3DRENDERSTATETYPE D3DRS_ALPHATESTENABLE = 15;
constexpr D3DRENDERSTATETYPE D3DRS_LASTPIXEL = 16;
constexpr D3DRENDERSTATETYPE D3DRS_SRCBLEND = 19;
constexpr D3DRENDERSTATETYPE D3DRS_DESTBLEND = 20;
constexpr D3DRENDERSTATETYPE D3DRS_CULLMODE = 22;
constexpr D3DRENDERSTATETYPE D3DRS_ZFUNC = 23;
constexpr D3DRENDERSTATETYPE D3DRS_ALPHAREF = 24;
constexpr D3DRENDERSTATETYPE D3DRS_ALPHAFUNC = 25;
constexpr D3DRENDERSTATETYPE D3DRS_DITHERENABLE = 26;
constexpr D3DRENDERSTATETYPE D3DRS_ALPHABLENDENABLE = 27;
constexpr D3DRENDERSTATETYPE D3DRS_FOGENABLE = 28;
constexpr D3DRENDERSTATETYPE D3DRS_SPECULARENABLE = 29;
constexpr D3DRENDERSTATETYPE D3DRS_FOGCOLOR = 34;
constexpr D3DRENDERSTATETYPE D3DRS_FOGTABLEMODE = 35;
// Render states hold a DWORD, but the fog start, end and density are floats. Their bit pattern is
// stored, not a converted number: 1.0f is passed as 0x3F800000. The point-size, point-scale,
// tween-factor and depth-bias states work the same way.
constexpr D3DRENDERSTATETYPE D3DRS_FOGSTART = 36;
constexpr D3DRENDERSTATETYPE D3DRS_FOGEND = 37;
constexpr D3DRENDERSTATETYPE D3DRS_FOGDENSITY = 38;
constexpr D3DRENDERSTATETYPE D3DRS_RANGEFOGENABLE = 48;
constexpr D3DRENDERSTATETYPE D3DRS_STENCILENABLE = 52;
constexpr D3DRENDERSTATETYPE D3DRS_STENCILFAIL = 53;
constexpr D3DRENDERSTATETYPE D3DRS_STENCILZFAIL = 54;
constexpr D3DRENDERSTATETYPE D3DRS_STENCILPASS = 55;
constexpr D3DRENDERSTATETYPE D3DRS_STENCILFUNC = 56;
constexpr D3DRENDERSTATETYPE D3DRS_STENCILREF = 57;
constexpr D3DRENDERSTATETYPE D3DRS_STENCILMASK = 58;
constexpr D3DRENDERSTATETYPE D3DRS_STENCILWRITEMASK = 59;
constexpr D3DRENDERSTATETYPE D3DRS_TEXTUREFACTOR = 60;
// The platform has eight of these states in a row for texture-coordinate sets 0 to 7, at ids 128
// to 135; only the first is named here.
constexpr D3DRENDERSTATETYPE D3DRS_WRAP0 = 128;
constexpr D3DRENDERSTATETYPE D3DRS_CLIPPING = 136;
constexpr D3DRENDERSTATETYPE D3DRS_LIGHTING = 137;
constexpr D3DRENDERSTATETYPE D3DRS_AMBIENT = 139;
constexpr D3DRENDERSTATETYPE D3DRS_FOGVERTEXMODE = 140;
constexpr D3DRENDERSTATETYPE D3DRS_COLORVERTEX = 141;
constexpr D3DRENDERSTATETYPE D3DRS_LOCALVIEWER = 142;
constexpr D3DRENDERSTATETYPE D3DRS_NORMALIZENORMALS = 143;
constexpr D3DRENDERSTATETYPE D3DRS_DIFFUSEMATERIALSOURCE = 145;
constexpr D3DRENDERSTATETYPE D3DRS_SPECULARMATERIALSOURCE = 146;
constexpr D3DRENDERSTATETYPE D3DRS_AMBIENTMATERIALSOURCE = 147;
constexpr D3DRENDERSTATETYPE D3DRS_EMISSIVEMATERIALSOURCE = 148;
constexpr D3DRENDERSTATETYPE D3DRS_VERTEXBLEND = 151;
// A mask, not a switch: bit n enables user clip plane n, and 0 disables clipping against them.
constexpr D3DRENDERSTATETYPE D3DRS_CLIPPLANEENABLE = 152;
constexpr D3DRENDERSTATETYPE D3DRS_POINTSIZE = 154;
constexpr D3DRENDERSTATETYPE D3DRS_POINTSIZE_MIN = 155;
constexpr D3DRENDERSTATETYPE D3DRS_POINTSPRITEENABLE = 156;
constexpr D3DRENDERSTATETYPE D3DRS_POINTSCALEENABLE = 157;
constexpr D3DRENDERSTATETYPE D3DRS_POINTSCALE_A = 158;
constexpr D3DRENDERSTATETYPE D3DRS_POINTSCALE_B = 159;
constexpr D3DRENDERSTATETYPE D3DRS_POINTSCALE_C = 160;
constexpr D3DRENDERSTATETYPE D3DRS_MULTISAMPLEANTIALIAS = 161;
constexpr D3DRENDERSTATETYPE D3DRS_MULTISAMPLEMASK = 162;
constexpr D3DRENDERSTATETYPE D3DRS_POINTSIZE_MAX = 166;
constexpr D3DRENDERSTATETYPE D3DRS_INDEXEDVERTEXBLENDENABLE = 167;
// A mask with red 1, green 2, blue 4 and alpha 8, so 0xF writes the full colour. It applies to
// render target 0; the masks for targets 1 to 3 sit at ids 190 to 192, so they cannot be reached
// by adding the target index to 168.
constexpr D3DRENDERSTATETYPE D3DRS_COLORWRITEENABLE = 168;
constexpr D3DRENDERSTATETYPE D3DRS_TWEENFACTOR = 170;
constexpr D3DRENDERSTATETYPE D3DRS_BLENDOP = 171;
constexpr D3DRENDERSTATETYPE D3DRS_SCISSORTESTENABLE = 174;
constexpr D3DRENDERSTATETYPE D3DRS_SLOPESCALEDEPTHBIAS = 175;
constexpr D3DRENDERSTATETYPE D3DRS_ANTIALIASEDLINEENABLE = 176;
// When this is on, counter-clockwise triangles use the CCW_STENCIL* states and clockwise ones the
// ordinary stencil states. The reference value and masks remain shared by both sides.
constexpr D3DRENDERSTATETYPE D3DRS_TWOSIDEDSTENCILMODE = 185;
constexpr D3DRENDERSTATETYPE D3DRS_CCW_STENCILFAIL = 186;
constexpr D3DRENDERSTATETYPE D3DRS_CCW_STENCILZFAIL = 187;
constexpr D3DRENDERSTATETYPE D3DRS_CCW_STENCILPASS = 188;
constexpr D3DRENDERSTATETYPE D3DRS_CCW_STENCILFUNC = 189;
constexpr D3DRENDERSTATETYPE D3DRS_COLORWRITEENABLE1 = 190;
constexpr D3DRENDERSTATETYPE D3DRS_COLORWRITEENABLE2 = 191;
constexpr D3DRENDERSTATETYPE D3DRS_COLORWRITEENABLE3 = 192;
constexpr D3DRENDERSTATETYPE D3DRS_BLENDFACTOR = 193;
constexpr D3DRENDERSTATETYPE D3DRS_SRGBWRITEENABLE = 194;
constexpr D3DRENDERSTATETYPE D3DRS_DEPTHBIAS = 195;
// While this is off, alpha is blended with the same factors and operation as colour, and the three
// alpha states that follow have no effect.
constexpr D3DRENDERSTATETYPE D3DRS_SEPARATEALPHABLENDENABLE = 206;
constexpr D3DRENDERSTATETYPE D3DRS_SRCBLENDALPHA = 207;
constexpr D3DRENDERSTATETYPE D3DRS_DESTBLENDALPHA = 208;
constexpr D3DRENDERSTATETYPE D3DRS_BLENDOPALPHA = 209;
// The highest id above is D3DRS_BLENDOPALPHA at 209, and the table needs one entry more than that.
// Adding a higher id requires raising this number, or indexing by that id would run past the
// array.
constexpr UINT D3D9_RENDER_STATES = 210; // ids 0..209

// Render-state values
constexpr DWORD D3DZB_FALSE = 0, D3DZB_TRUE = 1, D3DZB_USEW = 2;
constexpr DWORD D3DFILL_POINT = 1, D3DFILL_WIREFRAME = 2, D3DFILL_SOLID = 3;
constexpr DWORD D3DSHADE_FLAT = 1, D3DSHADE_GOURAUD = 2, D3DSHADE_PHONG = 3;
// Numbering starts at 1, so 0 is not a cull mode and a zeroed state table does not describe a
// usable setup.
constexpr DWORD D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3;
// Subtracting 1 gives three bits: 1 for less, 2 for equal, 4 for greater. LESSEQUAL is 4, and 4 -
// 1 = 3 is less plus equal; NOTEQUAL is 6, and 5 is less plus greater.
constexpr DWORD D3DCMP_NEVER = 1, D3DCMP_LESS = 2, D3DCMP_EQUAL = 3, D3DCMP_LESSEQUAL = 4,
                D3DCMP_GREATER = 5, D3DCMP_NOTEQUAL = 6, D3DCMP_GREATEREQUAL = 7, D3DCMP_ALWAYS = 8;
// SRCALPHASAT uses the smaller of source alpha and one minus destination alpha for colour. The two
// BOTH values are meant for the source factor and fix the destination factor as well. BLENDFACTOR
// and its inverse read the colour in D3DRS_BLENDFACTOR.
constexpr DWORD D3DBLEND_ZERO = 1, D3DBLEND_ONE = 2, D3DBLEND_SRCCOLOR = 3,
                D3DBLEND_INVSRCCOLOR = 4, D3DBLEND_SRCALPHA = 5, D3DBLEND_INVSRCALPHA = 6,
                D3DBLEND_DESTALPHA = 7, D3DBLEND_INVDESTALPHA = 8, D3DBLEND_DESTCOLOR = 9,
                D3DBLEND_INVDESTCOLOR = 10, D3DBLEND_SRCALPHASAT = 11, D3DBLEND_BOTHSRCALPHA = 12,
                D3DBLEND_BOTHINVSRCALPHA = 13, D3DBLEND_BLENDFACTOR = 14,
                D3DBLEND_INVBLENDFACTOR = 15;
// SUBTRACT is source minus destination and REVSUBTRACT is destination minus source. MIN and MAX
// compare the raw colours, so the blend factors do not affect them.
constexpr DWORD D3DBLENDOP_ADD = 1, D3DBLENDOP_SUBTRACT = 2, D3DBLENDOP_REVSUBTRACT = 3,
                D3DBLENDOP_MIN = 4, D3DBLENDOP_MAX = 5;
// The SAT variants clamp while plain INCR and DECR wrap. With an 8-bit stencil value of 255,
// INCRSAT leaves 255 and INCR gives 0.
constexpr DWORD D3DSTENCILOP_KEEP = 1, D3DSTENCILOP_ZERO = 2, D3DSTENCILOP_REPLACE = 3,
                D3DSTENCILOP_INCRSAT = 4, D3DSTENCILOP_DECRSAT = 5, D3DSTENCILOP_INVERT = 6,
                D3DSTENCILOP_INCR = 7, D3DSTENCILOP_DECR = 8;
// LINEAR works from the fog start and end, the exponential modes from the density. With start 10
// and end 50, a depth of 20 gives (50 - 20) / (50 - 10) = 0.75, so three quarters of the object's
// own colour remains.
constexpr DWORD D3DFOG_NONE = 0, D3DFOG_EXP = 1, D3DFOG_EXP2 = 2, D3DFOG_LINEAR = 3;
// Chooses where lighting takes a material colour from: the bound material, or the vertex's first
// or second colour. The vertex choices need D3DRS_COLORVERTEX to be on.
constexpr DWORD D3DMCS_MATERIAL = 0, D3DMCS_COLOR1 = 1, D3DMCS_COLOR2 = 2;

// ---- Texture-stage states -------------------------------------------------------
typedef uint32_t D3DTEXTURESTAGESTATETYPE;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_COLOROP = 1;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_COLORARG1 = 2;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_COLORARG2 = 3;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_ALPHAOP = 4;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_ALPHAARG1 = 5;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_ALPHAARG2 = 6;
// The bump matrix entries, like the luminance scale and offset at 22 and 23, are floats stored by
// bit pattern in a DWORD.
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_BUMPENVMAT00 = 7;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_BUMPENVMAT01 = 8;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_BUMPENVMAT10 = 9;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_BUMPENVMAT11 = 10;
// Holds two things in one value: the low 16 bits select a texture-coordinate set and the high bits
// hold one of the D3DTSS_TCI modes. A reader must split it before using the index, since 0x20001
// means camera-space position with index 1.
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_TEXCOORDINDEX = 11;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_BUMPENVLSCALE = 22;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_BUMPENVLOFFSET = 23;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_TEXTURETRANSFORMFLAGS = 24;
// The third argument, used by the operations with three inputs, MULTIPLYADD and LERP. It is named
// 0 but numbered after the other two, so argument ids cannot be computed from one base.
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_COLORARG0 = 26;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_ALPHAARG0 = 27;
// Selects where the stage writes its result: D3DTA_CURRENT passes it to the next stage, D3DTA_TEMP
// sets it aside for a later one.
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_RESULTARG = 28;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_CONSTANT = 32;
// Like the render-state table, this is one more than the highest id above, D3DTSS_CONSTANT at 32.
constexpr UINT D3D9_STAGE_STATES = 33; // ids 0..32
// Smaller than D3D9_MAX_SAMPLERS: the fixed-function pipeline has eight blending stages, while
// textures and sampler states have sixteen slots. Code looping over both must not share one bound.
constexpr UINT D3D9_MAX_STAGES = 8;

typedef uint32_t D3DTEXTUREOP;
// DISABLE as a stage's colour operation ends the cascade, so later stages do not contribute even
// if they are set up. The 2X and 4X forms scale the result, and ADDSIGNED subtracts one half after
// adding.
constexpr DWORD D3DTOP_DISABLE = 1, D3DTOP_SELECTARG1 = 2, D3DTOP_SELECTARG2 = 3,
                D3DTOP_MODULATE = 4, D3DTOP_MODULATE2X = 5, D3DTOP_MODULATE4X = 6, D3DTOP_ADD = 7,
                D3DTOP_ADDSIGNED = 8, D3DTOP_ADDSIGNED2X = 9, D3DTOP_SUBTRACT = 10,
                D3DTOP_ADDSMOOTH = 11, D3DTOP_BLENDDIFFUSEALPHA = 12, D3DTOP_BLENDTEXTUREALPHA = 13,
                D3DTOP_BLENDFACTORALPHA = 14, D3DTOP_BLENDTEXTUREALPHAPM = 15,
                D3DTOP_BLENDCURRENTALPHA = 16, D3DTOP_PREMODULATE = 17,
                D3DTOP_MODULATEALPHA_ADDCOLOR = 18, D3DTOP_MODULATECOLOR_ADDALPHA = 19,
                D3DTOP_MODULATEINVALPHA_ADDCOLOR = 20, D3DTOP_MODULATEINVCOLOR_ADDALPHA = 21,
                D3DTOP_BUMPENVMAP = 22, D3DTOP_BUMPENVMAPLUMINANCE = 23, D3DTOP_DOTPRODUCT3 = 24,
                D3DTOP_MULTIPLYADD = 25, D3DTOP_LERP = 26;
// An argument is a source number in the low four bits plus modifier bits, so mask with SELECTMASK
// before comparing. For 0x12, the mask leaves 2, the texture, and the 0x10 bit asks for one minus
// its value.
constexpr DWORD D3DTA_SELECTMASK = 0xF, D3DTA_DIFFUSE = 0, D3DTA_CURRENT = 1, D3DTA_TEXTURE = 2,
                D3DTA_TFACTOR = 3, D3DTA_SPECULAR = 4, D3DTA_TEMP = 5, D3DTA_CONSTANT = 6,
                D3DTA_COMPLEMENT = 0x10, D3DTA_ALPHAREPLICATE = 0x20;
constexpr DWORD D3DTSS_TCI_PASSTHRU = 0x00000, D3DTSS_TCI_CAMERASPACENORMAL = 0x10000,
                D3DTSS_TCI_CAMERASPACEPOSITION = 0x20000,
                D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR = 0x30000, D3DTSS_TCI_SPHEREMAP = 0x40000;
// The low part counts how many coordinates the matrix yields, and PROJECTED is a separate bit.
// COUNT3 | PROJECTED is 259: the first two coordinates are divided by the third before sampling.
constexpr DWORD D3DTTFF_DISABLE = 0, D3DTTFF_COUNT1 = 1, D3DTTFF_COUNT2 = 2, D3DTTFF_COUNT3 = 3,
                D3DTTFF_COUNT4 = 4, D3DTTFF_PROJECTED = 256;

// ---- Sampler states ---------------------------------------------------------------
typedef uint32_t D3DSAMPLERSTATETYPE;
constexpr D3DSAMPLERSTATETYPE D3DSAMP_ADDRESSU = 1;
constexpr D3DSAMPLERSTATETYPE D3DSAMP_ADDRESSV = 2;
constexpr D3DSAMPLERSTATETYPE D3DSAMP_ADDRESSW = 3;
constexpr D3DSAMPLERSTATETYPE D3DSAMP_BORDERCOLOR = 4;
constexpr D3DSAMPLERSTATETYPE D3DSAMP_MAGFILTER = 5;
constexpr D3DSAMPLERSTATETYPE D3DSAMP_MINFILTER = 6;
constexpr D3DSAMPLERSTATETYPE D3DSAMP_MIPFILTER = 7;
// A float stored by bit pattern, although the neighbouring sampler states are plain integers.
constexpr D3DSAMPLERSTATETYPE D3DSAMP_MIPMAPLODBIAS = 8;
// Names the most detailed level that may be used, not the smallest. Level 0 is the full-size
// image, so 2 skips the two largest levels.
constexpr D3DSAMPLERSTATETYPE D3DSAMP_MAXMIPLEVEL = 9;
constexpr D3DSAMPLERSTATETYPE D3DSAMP_MAXANISOTROPY = 10;
constexpr D3DSAMPLERSTATETYPE D3DSAMP_SRGBTEXTURE = 11;
constexpr D3DSAMPLERSTATETYPE D3DSAMP_ELEMENTINDEX = 12;
constexpr D3DSAMPLERSTATETYPE D3DSAMP_DMAPOFFSET = 13;
// One more than the highest sampler id, D3DSAMP_DMAPOFFSET at 13, because ids index the table
// directly.
constexpr UINT D3D9_SAMPLER_STATES = 14; // ids 0..13
constexpr UINT D3D9_MAX_SAMPLERS = 16;
// For a coordinate of 1.25, WRAP samples at 0.25, MIRROR at 0.75 and CLAMP at the edge, while
// BORDER returns the border colour. MIRRORONCE mirrors around 0 and then clamps.
constexpr DWORD D3DTADDRESS_WRAP = 1, D3DTADDRESS_MIRROR = 2, D3DTADDRESS_CLAMP = 3,
                D3DTADDRESS_BORDER = 4, D3DTADDRESS_MIRRORONCE = 5;

// ---- Vertex declarations and FVF ------------------------------------------------------
typedef uint8_t D3DDECLTYPE;
// The type fixes both the byte size and the conversion. FLOAT3 takes 12 bytes, D3DCOLOR and UBYTE4
// take 4. D3DCOLOR arrives in the shader as red, green, blue, alpha from 0 to 1, whereas UBYTE4
// keeps 0 to 255; the types ending in N are normalized.
constexpr BYTE D3DDECLTYPE_FLOAT1 = 0, D3DDECLTYPE_FLOAT2 = 1, D3DDECLTYPE_FLOAT3 = 2,
               D3DDECLTYPE_FLOAT4 = 3, D3DDECLTYPE_D3DCOLOR = 4, D3DDECLTYPE_UBYTE4 = 5,
               D3DDECLTYPE_SHORT2 = 6, D3DDECLTYPE_SHORT4 = 7, D3DDECLTYPE_UBYTE4N = 8,
               D3DDECLTYPE_SHORT2N = 9, D3DDECLTYPE_SHORT4N = 10, D3DDECLTYPE_USHORT2N = 11,
               D3DDECLTYPE_USHORT4N = 12, D3DDECLTYPE_UDEC3 = 13, D3DDECLTYPE_DEC3N = 14,
               D3DDECLTYPE_FLOAT16_2 = 15, D3DDECLTYPE_FLOAT16_4 = 16, D3DDECLTYPE_UNUSED = 17;
constexpr BYTE D3DDECLMETHOD_DEFAULT = 0;
// POSITIONT marks vertices that are already in screen space, for which vertex processing is
// skipped; POSITION goes through it.
constexpr BYTE D3DDECLUSAGE_POSITION = 0, D3DDECLUSAGE_BLENDWEIGHT = 1,
               D3DDECLUSAGE_BLENDINDICES = 2, D3DDECLUSAGE_NORMAL = 3, D3DDECLUSAGE_PSIZE = 4,
               D3DDECLUSAGE_TEXCOORD = 5, D3DDECLUSAGE_TANGENT = 6, D3DDECLUSAGE_BINORMAL = 7,
               D3DDECLUSAGE_TESSFACTOR = 8, D3DDECLUSAGE_POSITIONT = 9, D3DDECLUSAGE_COLOR = 10,
               D3DDECLUSAGE_FOG = 11, D3DDECLUSAGE_DEPTH = 12, D3DDECLUSAGE_SAMPLE = 13;
constexpr UINT MAXD3DDECLLENGTH = 64; // elements, not counting the end marker

// One entry of a declaration: Offset counts bytes from the start of the vertex within its stream,
// and Usage with UsageIndex names the input it feeds. An array of these carries no length and is
// closed by D3DDECL_END.
struct D3DVERTEXELEMENT9
{
    WORD Stream;
    WORD Offset;
    BYTE Type;
    BYTE Method;
    BYTE Usage;
    BYTE UsageIndex;
};
// The end marker is recognised by stream 0xFF, far beyond the 16 real streams. An array without it
// gives a reader no place to stop.
constexpr D3DVERTEXELEMENT9 D3DDECL_END()
{
    return {0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0};
}

// The position part is a field of numbers, not independent bits. XYZB1 is 0x006, which contains
// both XYZ and XYZRHW, so mask with D3DFVF_POSITION_MASK and compare. The texture-coordinate count
// sits in bits 8 to 11: 0x112 is position, normal and one set, which with the default two-float
// coordinates is 12 + 12 + 8 = 32 bytes.
constexpr DWORD D3DFVF_RESERVED0 = 0x001, D3DFVF_POSITION_MASK = 0x400E, D3DFVF_XYZ = 0x002,
                D3DFVF_XYZRHW = 0x004, D3DFVF_XYZB1 = 0x006, D3DFVF_XYZB2 = 0x008,
                D3DFVF_XYZB3 = 0x00A, D3DFVF_XYZB4 = 0x00C, D3DFVF_XYZB5 = 0x00E,
                D3DFVF_XYZW = 0x4002, D3DFVF_NORMAL = 0x010, D3DFVF_PSIZE = 0x020,
                D3DFVF_DIFFUSE = 0x040, D3DFVF_SPECULAR = 0x080, D3DFVF_TEXCOUNT_MASK = 0xF00,
                D3DFVF_TEXCOUNT_SHIFT = 8, D3DFVF_TEX0 = 0x000, D3DFVF_TEX1 = 0x100,
                D3DFVF_TEX2 = 0x200, D3DFVF_TEX3 = 0x300, D3DFVF_TEX4 = 0x400, D3DFVF_TEX5 = 0x500,
                D3DFVF_TEX6 = 0x600, D3DFVF_TEX7 = 0x700, D3DFVF_TEX8 = 0x800,
                D3DFVF_LASTBETA_UBYTE4 = 0x1000, D3DFVF_LASTBETA_D3DCOLOR = 0x8000;

// ---- Capabilities -------------------------------------------------------------
constexpr DWORD D3DCAPS_READ_SCANLINE = 0x00020000;
constexpr DWORD D3DCAPS2_FULLSCREENGAMMA = 0x00020000, D3DCAPS2_CANCALIBRATEGAMMA = 0x00100000,
                D3DCAPS2_CANMANAGERESOURCE = 0x10000000, D3DCAPS2_DYNAMICTEXTURES = 0x20000000,
                D3DCAPS2_CANAUTOGENMIPMAP = 0x40000000;
constexpr DWORD D3DCAPS3_ALPHA_FULLSCREEN_FLIP_OR_DISCARD = 0x20, D3DCAPS3_COPY_TO_VIDMEM = 0x100,
                D3DCAPS3_COPY_TO_SYSTEMMEM = 0x200;
constexpr DWORD D3DDEVCAPS_EXECUTESYSTEMMEMORY = 0x10, D3DDEVCAPS_EXECUTEVIDEOMEMORY = 0x20,
                D3DDEVCAPS_TLVERTEXSYSTEMMEMORY = 0x40, D3DDEVCAPS_TLVERTEXVIDEOMEMORY = 0x80,
                D3DDEVCAPS_TEXTURESYSTEMMEMORY = 0x100, D3DDEVCAPS_TEXTUREVIDEOMEMORY = 0x200,
                D3DDEVCAPS_DRAWPRIMTLVERTEX = 0x400, D3DDEVCAPS_CANRENDERAFTERFLIP = 0x800,
                D3DDEVCAPS_TEXTURENONLOCALVIDMEM = 0x1000, D3DDEVCAPS_DRAWPRIMITIVES2 = 0x2000,
                D3DDEVCAPS_SEPARATETEXTUREMEMORIES = 0x4000, D3DDEVCAPS_DRAWPRIMITIVES2EX = 0x8000,
                D3DDEVCAPS_HWTRANSFORMANDLIGHT = 0x10000, D3DDEVCAPS_CANBLTSYSTONONLOCAL = 0x20000,
                D3DDEVCAPS_HWRASTERIZATION = 0x80000, D3DDEVCAPS_PUREDEVICE = 0x100000;
constexpr DWORD D3DDEVCAPS2_STREAMOFFSET = 0x1, D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES = 0x10;
constexpr DWORD D3DPMISCCAPS_MASKZ = 0x2, D3DPMISCCAPS_CULLNONE = 0x10, D3DPMISCCAPS_CULLCW = 0x20,
                D3DPMISCCAPS_CULLCCW = 0x40, D3DPMISCCAPS_COLORWRITEENABLE = 0x80,
                D3DPMISCCAPS_BLENDOP = 0x800;
constexpr DWORD D3DPRASTERCAPS_DITHER = 0x1, D3DPRASTERCAPS_ZTEST = 0x10,
                D3DPRASTERCAPS_FOGVERTEX = 0x80, D3DPRASTERCAPS_FOGTABLE = 0x100,
                D3DPRASTERCAPS_MIPMAPLODBIAS = 0x2000, D3DPRASTERCAPS_FOGRANGE = 0x10000,
                D3DPRASTERCAPS_ANISOTROPY = 0x20000, D3DPRASTERCAPS_WFOG = 0x100000,
                D3DPRASTERCAPS_ZFOG = 0x200000, D3DPRASTERCAPS_SCISSORTEST = 0x1000000,
                D3DPRASTERCAPS_DEPTHBIAS = 0x4000000;
// Eight bits, one for each comparison function: function f is bit f - 1, so GREATER, 5, is 0x10.
constexpr DWORD D3DPCMPCAPS_ALL = 0xFF;
// Thirteen bits, covering blend modes 1 to 13 at bit mode - 1. BLENDFACTOR and INVBLENDFACTOR, 14
// and 15, are not included in this mask.
constexpr DWORD D3DPBLENDCAPS_ALL = 0x1FFF;
constexpr DWORD D3DPSHADECAPS_COLORGOURAUDRGB = 0x8, D3DPSHADECAPS_SPECULARGOURAUDRGB = 0x200,
                D3DPSHADECAPS_ALPHAGOURAUDBLEND = 0x4000, D3DPSHADECAPS_FOGGOURAUD = 0x80000;
// POW2 and NONPOW2CONDITIONAL are read together. POW2 alone demands power-of-two sizes; with the
// conditional bit too, other sizes are allowed under limits such as clamped addressing and no
// mipmaps.
constexpr DWORD D3DPTEXTURECAPS_PERSPECTIVE = 0x1, D3DPTEXTURECAPS_POW2 = 0x2,
                D3DPTEXTURECAPS_ALPHA = 0x4, D3DPTEXTURECAPS_SQUAREONLY = 0x20,
                D3DPTEXTURECAPS_TEXREPEATNOTSCALEDBYSIZE = 0x40,
                D3DPTEXTURECAPS_ALPHAPALETTE = 0x80, D3DPTEXTURECAPS_NONPOW2CONDITIONAL = 0x100,
                D3DPTEXTURECAPS_PROJECTED = 0x400, D3DPTEXTURECAPS_CUBEMAP = 0x800,
                D3DPTEXTURECAPS_VOLUMEMAP = 0x2000, D3DPTEXTURECAPS_MIPMAP = 0x4000,
                D3DPTEXTURECAPS_MIPVOLUMEMAP = 0x8000, D3DPTEXTURECAPS_MIPCUBEMAP = 0x10000,
                D3DPTEXTURECAPS_CUBEMAP_POW2 = 0x20000;
// Three groups for minifying, mip selection and magnifying, starting at bits 8, 16 and 24. Within
// a group the order is point, linear and, where present, anisotropic.
constexpr DWORD D3DPTFILTERCAPS_MINFPOINT = 0x100, D3DPTFILTERCAPS_MINFLINEAR = 0x200,
                D3DPTFILTERCAPS_MINFANISOTROPIC = 0x400, D3DPTFILTERCAPS_MIPFPOINT = 0x10000,
                D3DPTFILTERCAPS_MIPFLINEAR = 0x20000, D3DPTFILTERCAPS_MAGFPOINT = 0x1000000,
                D3DPTFILTERCAPS_MAGFLINEAR = 0x2000000, D3DPTFILTERCAPS_MAGFANISOTROPIC = 0x4000000;
// The first four follow bit mode - 1, but INDEPENDENTUV takes the next bit. MIRRORONCE, mode 5, is
// therefore 0x20 and not 0x10, so the bit cannot be computed from the mode throughout.
constexpr DWORD D3DPTADDRESSCAPS_WRAP = 0x1, D3DPTADDRESSCAPS_MIRROR = 0x2,
                D3DPTADDRESSCAPS_CLAMP = 0x4, D3DPTADDRESSCAPS_BORDER = 0x8,
                D3DPTADDRESSCAPS_INDEPENDENTUV = 0x10, D3DPTADDRESSCAPS_MIRRORONCE = 0x20;
constexpr DWORD D3DSTENCILCAPS_ALL = 0xFF, D3DSTENCILCAPS_TWOSIDED = 0x100;
constexpr DWORD D3DFVFCAPS_TEXCOORDCOUNTMASK = 0xFFFF, D3DFVFCAPS_DONOTSTRIPELEMENTS = 0x80000,
                D3DFVFCAPS_PSIZE = 0x100000;
// The bit for operation op is 1 << (op - 1): MODULATE is 4 and gives 0x8, LERP is 26 and gives
// 0x2000000. A new entry has to keep that relation to the D3DTOP numbers.
constexpr DWORD D3DTEXOPCAPS_DISABLE = 0x1, D3DTEXOPCAPS_SELECTARG1 = 0x2,
                D3DTEXOPCAPS_SELECTARG2 = 0x4, D3DTEXOPCAPS_MODULATE = 0x8,
                D3DTEXOPCAPS_MODULATE2X = 0x10, D3DTEXOPCAPS_MODULATE4X = 0x20,
                D3DTEXOPCAPS_ADD = 0x40, D3DTEXOPCAPS_ADDSIGNED = 0x80,
                D3DTEXOPCAPS_BLENDTEXTUREALPHA = 0x1000, D3DTEXOPCAPS_DOTPRODUCT3 = 0x800000,
                D3DTEXOPCAPS_MULTIPLYADD = 0x1000000, D3DTEXOPCAPS_LERP = 0x2000000;
constexpr DWORD D3DVTXPCAPS_TEXGEN = 0x1, D3DVTXPCAPS_MATERIALSOURCE7 = 0x2,
                D3DVTXPCAPS_DIRECTIONALLIGHTS = 0x8, D3DVTXPCAPS_POSITIONALLIGHTS = 0x10,
                D3DVTXPCAPS_LOCALVIEWER = 0x20;
// Types 8 to 16 map to bit type - 7, so FLOAT16_4, 16, is bit 9 or 0x200. UBYTE4 is type 5 and
// takes bit 0 outside that rule. The float, D3DCOLOR and short types have no bit because support
// for them is assumed.
constexpr DWORD D3DDTCAPS_UBYTE4 = 0x1, D3DDTCAPS_UBYTE4N = 0x2, D3DDTCAPS_SHORT2N = 0x4,
                D3DDTCAPS_SHORT4N = 0x8, D3DDTCAPS_USHORT2N = 0x10, D3DDTCAPS_USHORT4N = 0x20,
                D3DDTCAPS_UDEC3 = 0x40, D3DDTCAPS_DEC3N = 0x80, D3DDTCAPS_FLOAT16_2 = 0x100,
                D3DDTCAPS_FLOAT16_4 = 0x200;
constexpr DWORD D3DVS_VERSION(DWORD major, DWORD minor)
{
    return 0xFFFE0000u | (major << 8) | minor;
}
// Uses 0xFFFF in the upper half where vertex shaders use 0xFFFE; version 2.0 is 0xFFFF0200. A
// pixel version compares greater than any well-formed vertex version, so comparisons make sense
// only within one kind.
constexpr DWORD D3DPS_VERSION(DWORD major, DWORD minor)
{
    return 0xFFFF0000u | (major << 8) | minor;
}

struct D3DVSHADERCAPS2_0
{
    DWORD Caps;
    INT DynamicFlowControlDepth;
    INT NumTemps;
    INT StaticFlowControlDepth;
};

struct D3DPSHADERCAPS2_0
{
    DWORD Caps;
    INT DynamicFlowControlDepth;
    INT NumTemps;
    INT StaticFlowControlDepth;
    INT NumInstructionSlots;
};

// Mixes bit masks, numeric limits and versions, so fields need different tests: masks with &,
// limits with a comparison, shader versions with the D3DVS_VERSION and D3DPS_VERSION values.
struct D3DCAPS9
{
    D3DDEVTYPE DeviceType;
    UINT AdapterOrdinal;
    DWORD Caps;
    DWORD Caps2;
    DWORD Caps3;
    DWORD PresentationIntervals;
    DWORD CursorCaps;
    DWORD DevCaps;
    DWORD PrimitiveMiscCaps;
    DWORD RasterCaps;
    DWORD ZCmpCaps;
    DWORD SrcBlendCaps;
    DWORD DestBlendCaps;
    DWORD AlphaCmpCaps;
    DWORD ShadeCaps;
    DWORD TextureCaps;
    DWORD TextureFilterCaps;
    DWORD CubeTextureFilterCaps;
    DWORD VolumeTextureFilterCaps;
    DWORD TextureAddressCaps;
    DWORD VolumeTextureAddressCaps;
    DWORD LineCaps;
    DWORD MaxTextureWidth;
    DWORD MaxTextureHeight;
    DWORD MaxVolumeExtent;
    DWORD MaxTextureRepeat;
    DWORD MaxTextureAspectRatio;
    DWORD MaxAnisotropy;
    float MaxVertexW;
    float GuardBandLeft;
    float GuardBandTop;
    float GuardBandRight;
    float GuardBandBottom;
    float ExtentsAdjust;
    DWORD StencilCaps;
    DWORD FVFCaps;
    DWORD TextureOpCaps;
    DWORD MaxTextureBlendStages;
    DWORD MaxSimultaneousTextures;
    DWORD VertexProcessingCaps;
    DWORD MaxActiveLights;
    DWORD MaxUserClipPlanes;
    DWORD MaxVertexBlendMatrices;
    // A highest index, not a count: 0 means that indexed vertex blending is not available.
    DWORD MaxVertexBlendMatrixIndex;
    float MaxPointSize;
    DWORD MaxPrimitiveCount;
    // Limits the index values a draw may use. A value of 0xFFFF means 32-bit indices are not
    // supported, whatever index-buffer formats are defined.
    DWORD MaxVertexIndex;
    DWORD MaxStreams;
    DWORD MaxStreamStride;
    DWORD VertexShaderVersion;
    DWORD MaxVertexShaderConst;
    DWORD PixelShaderVersion;
    float PixelShader1xMaxValue;
    DWORD DevCaps2;
    float MaxNpatchTessellationLevel;
    DWORD Reserved5;
    UINT MasterAdapterOrdinal;
    UINT AdapterOrdinalInGroup;
    UINT NumberOfAdaptersInGroup;
    DWORD DeclTypes;
    DWORD NumSimultaneousRTs;
    DWORD StretchRectFilterCaps;
    D3DVSHADERCAPS2_0 VS20Caps;
    D3DPSHADERCAPS2_0 PS20Caps;
    DWORD VertexTextureFilterCaps;
    DWORD MaxVShaderInstructionsExecuted;
    DWORD MaxPShaderInstructionsExecuted;
    DWORD MaxVertexShader30InstructionSlots;
    DWORD MaxPixelShader30InstructionSlots;
};

// ---- Records ------------------------------------------------------------------
struct D3DDISPLAYMODE
{
    UINT Width;
    UINT Height;
    // In hertz; 0 stands for the adapter's default rate.
    UINT RefreshRate;
    D3DFORMAT Format;
};

struct GUID
{
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};

struct D3DADAPTER_IDENTIFIER9
{
    char Driver[512];
    char Description[512];
    char DeviceName[32];
    // Four 16-bit parts packed into one number: product, version, subversion and build from the
    // highest down. Extract them by shifting in steps of 16.
    int64_t DriverVersion;
    DWORD VendorId;
    DWORD DeviceId;
    DWORD SubSysId;
    DWORD Revision;
    GUID DeviceIdentifier;
    DWORD WHQLLevel;
};

// The creation and reset calls take this by non-const pointer because the platform writes back
// what it chose. In windowed mode, zero sizes are replaced by the client area of the window and
// D3DFMT_UNKNOWN by the display format.
struct D3DPRESENT_PARAMETERS
{
    UINT BackBufferWidth;
    UINT BackBufferHeight;
    D3DFORMAT BackBufferFormat;
    UINT BackBufferCount;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    DWORD MultiSampleQuality;
    D3DSWAPEFFECT SwapEffect;
    // May be null on the platform, in which case the focus window given to CreateDevice is used.
    HWND hDeviceWindow;
    BOOL Windowed;
    BOOL EnableAutoDepthStencil;
    D3DFORMAT AutoDepthStencilFormat;
    DWORD Flags;
    // Applies to full screen; the platform requires 0 when Windowed is set.
    UINT FullScreen_RefreshRateInHz;
    UINT PresentationInterval;
};

// The program must ask for a lockable back buffer when the device is created or reset. A surface's
// own lockable field then decides whether it may be locked.
constexpr DWORD D3DPRESENTFLAG_LOCKABLE_BACKBUFFER = 0x1;

struct D3DDEVICE_CREATION_PARAMETERS
{
    UINT AdapterOrdinal;
    D3DDEVTYPE DeviceType;
    HWND hFocusWindow;
    DWORD BehaviorFlags;
};

struct D3DSURFACE_DESC
{
    D3DFORMAT Format;
    D3DRESOURCETYPE Type;
    DWORD Usage;
    D3DPOOL Pool;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    DWORD MultiSampleQuality;
    UINT Width;
    UINT Height;
};

struct D3DVERTEXBUFFER_DESC
{
    D3DFORMAT Format;
    D3DRESOURCETYPE Type;
    DWORD Usage;
    D3DPOOL Pool;
    UINT Size;
    DWORD FVF;
};

struct D3DINDEXBUFFER_DESC
{
    D3DFORMAT Format;
    D3DRESOURCETYPE Type;
    DWORD Usage;
    D3DPOOL Pool;
    UINT Size;
};

// Step from row to row by Pitch and not by width times pixel size, since rows may be padded. If a
// rectangle was locked, pBits points at its top-left corner, so pixel (x, y) inside it is at y *
// Pitch + x * bytes per pixel.
struct D3DLOCKED_RECT
{
    INT Pitch;
    void *pBits;
};

// The rectangle is in render-target pixels, and MinZ and MaxZ give the depth range that clip-space
// depth is mapped to, normally 0 to 1.
struct D3DVIEWPORT9
{
    DWORD X;
    DWORD Y;
    DWORD Width;
    DWORD Height;
    float MinZ;
    float MaxZ;
};

// Rows are stored one after another and vectors multiply from the left, so a translation sits in
// the last row, _41 to _43. The union gives the same 16 floats two names: the named members count
// from 1 and m from 0, so _23 is m[1][2].
struct D3DMATRIX
{
    union
    {
        struct
        {
            float _11, _12, _13, _14;
            float _21, _22, _23, _24;
            float _31, _32, _33, _34;
            float _41, _42, _43, _44;
        };
        float m[4][4];
    };
};

struct D3DVECTOR
{
    float x, y, z;
};

struct D3DCOLORVALUE
{
    float r, g, b, a;
};

struct D3DMATERIAL9
{
    D3DCOLORVALUE Diffuse;
    D3DCOLORVALUE Ambient;
    D3DCOLORVALUE Specular;
    D3DCOLORVALUE Emissive;
    float Power;
};

typedef uint32_t D3DLIGHTTYPE;
constexpr D3DLIGHTTYPE D3DLIGHT_POINT = 1;
constexpr D3DLIGHTTYPE D3DLIGHT_SPOT = 2;
constexpr D3DLIGHTTYPE D3DLIGHT_DIRECTIONAL = 3;

// Brightness falls off as 1 / (Attenuation0 + Attenuation1 * d + Attenuation2 * d * d) and stops
// at Range. With 1, 0 and 0.01, a distance of 10 gives 1 / 2. Directional lights have no position
// or falloff. Theta and Phi are the full inner and outer spot cone angles in radians.
struct D3DLIGHT9
{
    D3DLIGHTTYPE Type;
    D3DCOLORVALUE Diffuse;
    D3DCOLORVALUE Specular;
    D3DCOLORVALUE Ambient;
    D3DVECTOR Position;
    D3DVECTOR Direction;
    float Range;
    float Falloff;
    float Attenuation0;
    float Attenuation1;
    float Attenuation2;
    float Theta;
    float Phi;
};

// Byte order is red, green, blue, unlike D3DCOLOR in little-endian memory. For textures, Direct3D
// 9 reads peFlags as alpha where the device supports alpha palettes.
struct PALETTEENTRY
{
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
};

// Maps an 8-bit channel value to a 16-bit output. An unchanged picture needs entry i to be i *
// 257, so that 255 becomes 65535; a zeroed ramp would mean black.
struct D3DGAMMARAMP
{
    WORD red[256];
    WORD green[256];
    WORD blue[256];
};

// Components are masked and not clamped, so 256 becomes 0. (255, 16, 32, 48) gives 0xFF102030.
inline D3DCOLOR D3DCOLOR_ARGB(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
    return ((a & 0xFF) << 24) | ((r & 0xFF) << 16) | ((g & 0xFF) << 8) | (b & 0xFF);
}

// ---- Objects ------------------------------------------------------------------
class IDirect3D9;
class IDirect3DDevice9;
class IDirect3DSurface9;
class D3d9Backend;

// Tags the concrete class of an object, so code holding an IUnknown can branch on kind without a
// dynamic cast. Each concrete class passes its own value up through its constructor; a new class
// needs a new entry.
enum class D3d9Kind : uint8_t
{
    Direct3D,
    Device,
    Surface,
    Texture,
    CubeTexture,
    VertexBuffer,
    IndexBuffer,
    VertexDeclaration,
    VertexShader,
    PixelShader,
    SwapChain
};

// Base of every object. The fields are for the layer and its backends.
class IUnknown
{
  public:
    // Virtual so that deleting through an IUnknown pointer runs the derived destructor, which the
    // textures, swap chain, device and Direct3D object override.
    virtual ~IUnknown();
    ULONG AddRef();
    ULONG Release(); // the count left; the object is gone at 0 (unless the device owns it)

    const D3d9Kind kind;
    // Starts at 1: whoever creates the object already holds a reference and must give it back with
    // Release, with no AddRef first.
    ULONG refs = 1;
    IUnknown *container = nullptr; // texture levels count on their texture
    bool deviceOwned = false;      // back buffer, automatic depth surface, swap-chain buffers
    IDirect3DDevice9 *device = nullptr;
    void *backendData = nullptr; // the backend's own record of the object

  protected:
    // The owner is stored as a plain pointer. IDirect3D9 passes null because it exists before any
    // device, so code working on a general IUnknown must allow for a null device.
    IUnknown(D3d9Kind k, IDirect3DDevice9 *owner) : kind(k), device(owner) {}
    // Copying would duplicate the count and the raw pointers, leaving two objects that both claim
    // the same references and owned surfaces.
    IUnknown(const IUnknown &) = delete;
    IUnknown &operator=(const IUnknown &) = delete;
};

class IDirect3DResource9 : public IUnknown
{
  public:
    // By the platform's convention, an interface handed back through an out pointer carries a
    // reference for the caller to release. This holds for the other Get* methods that return
    // objects too.
    HRESULT GetDevice(IDirect3DDevice9 **out);
    D3DRESOURCETYPE GetType() const;
    D3DPOOL GetPool() const { return pool; }

    DWORD usage = 0;
    D3DPOOL pool = D3DPOOL_DEFAULT;
    D3DFORMAT format = D3DFMT_UNKNOWN;

  protected:
    IDirect3DResource9(D3d9Kind k, IDirect3DDevice9 *owner) : IUnknown(k, owner) {}
};

// One class serves as texture level, cube face, render target, depth buffer, plain surface and
// back buffer. The usage, pool and container fields tell these roles apart.
class IDirect3DSurface9 : public IDirect3DResource9
{
  public:
    HRESULT LockRect(D3DLOCKED_RECT *locked, const RECT *rect, DWORD flags);
    HRESULT UnlockRect();
    HRESULT GetDesc(D3DSURFACE_DESC *desc);

    UINT width = 0, height = 0;
    UINT pitch = 0; // bytes per row (per block row for DXT)
    UINT rows = 0;  // rows (block rows for DXT)
    D3DMULTISAMPLE_TYPE multiSample = D3DMULTISAMPLE_NONE;
    DWORD multiSampleQuality = 0;
    UINT level = 0;       // within its texture
    UINT face = 0;        // within its cube texture
    bool lockable = true; // set at creation by the platform's rules
    // A flag and not a count: a surface has room for one outstanding lock, with lockFlags and
    // lockRect describing it until the unlock. Buffers count their locks instead.
    bool locked = false;
    DWORD lockFlags = 0;
    RECT lockRect = {0, 0, 0, 0};
    std::vector<uint8_t> data; // the CPU copy, pitch * rows bytes

    explicit IDirect3DSurface9(IDirect3DDevice9 *owner)
        : IDirect3DResource9(D3d9Kind::Surface, owner)
    {
    }
};

// Holds what flat and cube textures have in common. A flat texture keeps faces at 1, so the same
// surface index works for both, and SetTexture, GetTexture and UpdateTexture can take either
// through this base.
class IDirect3DBaseTexture9 : public IDirect3DResource9
{
  public:
    DWORD GetLevelCount() const { return levelCount; }
    void GenerateMipSubLevels();

    UINT width = 0, height = 0; // of level 0
    UINT levelCount = 0;
    UINT faces = 1;
    // With 4 levels, a cube texture has 24 entries, and face 2, level 1 is at 2 * 4 + 1 = 9. With
    // a single face the index is simply the level.
    std::vector<IDirect3DSurface9 *> surfaces; // face * levelCount + level

    ~IDirect3DBaseTexture9() override;
    IDirect3DSurface9 *surfaceAt(UINT face, UINT level) const;

  protected:
    IDirect3DBaseTexture9(D3d9Kind k, IDirect3DDevice9 *owner) : IDirect3DResource9(k, owner) {}
};

class IDirect3DTexture9 : public IDirect3DBaseTexture9
{
  public:
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9 **out);
    HRESULT LockRect(UINT level, D3DLOCKED_RECT *locked, const RECT *rect, DWORD flags);
    HRESULT UnlockRect(UINT level);
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC *desc);

    explicit IDirect3DTexture9(IDirect3DDevice9 *owner)
        : IDirect3DBaseTexture9(D3d9Kind::Texture, owner)
    {
    }
};

class IDirect3DCubeTexture9 : public IDirect3DBaseTexture9
{
  public:
    HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9 **out);
    HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT *locked, const RECT *rect,
                     DWORD flags);
    HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level);
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC *desc);

    explicit IDirect3DCubeTexture9(IDirect3DDevice9 *owner)
        : IDirect3DBaseTexture9(D3d9Kind::CubeTexture, owner)
    {
    }
};

// Vertex and index buffers share their storage and locking.
class D3d9Buffer : public IDirect3DResource9
{
  public:
    // Offset and size are in bytes. On the platform, offset 0 with size 0 asks for the whole
    // buffer.
    HRESULT Lock(UINT offset, UINT size, void **data, DWORD flags);
    HRESULT Unlock();

    UINT size = 0;
    // Describes the vertex layout for vertex buffers, where 0 means none was given. Index buffers
    // inherit the field but describe their contents through format.
    DWORD fvf = 0;
    // A count because a buffer may be locked again before the first lock is released; each Lock
    // needs its own Unlock.
    UINT lockCount = 0;
    // One range covers several locks. Locking bytes 0 to 64 and then 128 to 192 gives 0 to 192, so
    // an upload also sends the bytes between; the CPU copy must hold correct data there.
    UINT dirtyBegin = 0, dirtyEnd = 0; // union of the ranges locked for writing
    DWORD lastLockFlags = 0;
    std::vector<uint8_t> data; // the CPU copy, kept for read-back

  protected:
    D3d9Buffer(D3d9Kind k, IDirect3DDevice9 *owner) : IDirect3DResource9(k, owner) {}
};

class IDirect3DVertexBuffer9 : public D3d9Buffer
{
  public:
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC *desc);
    explicit IDirect3DVertexBuffer9(IDirect3DDevice9 *owner)
        : D3d9Buffer(D3d9Kind::VertexBuffer, owner)
    {
    }
};

class IDirect3DIndexBuffer9 : public D3d9Buffer
{
  public:
    HRESULT GetDesc(D3DINDEXBUFFER_DESC *desc);
    explicit IDirect3DIndexBuffer9(IDirect3DDevice9 *owner)
        : D3d9Buffer(D3d9Kind::IndexBuffer, owner)
    {
    }
};

// An immutable vertex layout shared by draws, as opposed to the compact FVF code. The closing
// D3DDECL_END is kept in the list, so the number of real elements is elements.size() - 1.
class IDirect3DVertexDeclaration9 : public IUnknown
{
  public:
    // `count` in: room in `elements` (ignored when elements is null); out: the
    // element count including the end marker.
    HRESULT GetDeclaration(D3DVERTEXELEMENT9 *elements, UINT *count);
    HRESULT GetDevice(IDirect3DDevice9 **out);

    std::vector<D3DVERTEXELEMENT9> elements; // with the end marker
    explicit IDirect3DVertexDeclaration9(IDirect3DDevice9 *owner)
        : IUnknown(D3d9Kind::VertexDeclaration, owner)
    {
    }
};

// Common part of vertex and pixel shaders: both are plain token streams and differ in the version
// token and in where they are bound.
class D3d9Shader : public IUnknown
{
  public:
    // Copies the token stream; `size` in: room in bytes, out: bytes needed.
    HRESULT GetFunction(void *data, UINT *size);
    HRESULT GetDevice(IDirect3DDevice9 **out);

    // Counts DWORDs, whereas GetFunction works in bytes, so a stream of 10 tokens needs a 40-byte
    // buffer.
    std::vector<DWORD> tokens; // version token to end token, inclusive

  protected:
    D3d9Shader(D3d9Kind k, IDirect3DDevice9 *owner) : IUnknown(k, owner) {}
};

class IDirect3DVertexShader9 : public D3d9Shader
{
  public:
    explicit IDirect3DVertexShader9(IDirect3DDevice9 *owner)
        : D3d9Shader(D3d9Kind::VertexShader, owner)
    {
    }
};

class IDirect3DPixelShader9 : public D3d9Shader
{
  public:
    explicit IDirect3DPixelShader9(IDirect3DDevice9 *owner)
        : D3d9Shader(D3d9Kind::PixelShader, owner)
    {
    }
};

class IDirect3DSwapChain9 : public IUnknown
{
  public:
    HRESULT Present(const RECT *source, const RECT *dest, HWND destWindow, const void *dirtyRegion,
                    DWORD flags);
    HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9 **out);
    HRESULT GetPresentParameters(D3DPRESENT_PARAMETERS *params);

    ~IDirect3DSwapChain9() override;
    // The chain has its own presentation settings, separate from those of the device, so chains on
    // different windows can differ in size and format.
    D3DPRESENT_PARAMETERS params = {};
    IDirect3DSurface9 *backBuffer = nullptr; // owned
    explicit IDirect3DSwapChain9(IDirect3DDevice9 *owner) : IUnknown(D3d9Kind::SwapChain, owner) {}
};

// ---- The Direct3D object -----------------------------------------------------
class IDirect3D9 : public IUnknown
{
  public:
    UINT GetAdapterCount();
    HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9 *identifier);
    UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format);
    // Modes are numbered from 0 up to, but not including, GetAdapterModeCount for the same adapter
    // and format. Changing the format changes the list the index refers to.
    HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE *out);
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE *mode);
    HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                            D3DFORMAT backBufferFormat, BOOL windowed);
    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                              D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat);
    // Depth and colour formats can each be supported and still not work together, so this asks
    // about the pair after CheckDeviceFormat has approved the single formats.
    HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                   D3DFORMAT renderTargetFormat, D3DFORMAT depthStencilFormat);
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9 *caps);
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                         D3DPRESENT_PARAMETERS *params, IDirect3DDevice9 **out);

    ~IDirect3D9() override;
    D3d9Backend *backend = nullptr; // owned
    explicit IDirect3D9(D3d9Backend *b) : IUnknown(D3d9Kind::Direct3D, nullptr), backend(b) {}
};

// Creates the Direct3D object over the installed backend (null when the
// backend cannot start).
IDirect3D9 *Direct3DCreate9(UINT sdkVersion);

// ---- The device ------------------------------------------------------------------
struct D3d9StreamBinding
{
    // Vertex i starts at offset + i * stride bytes. With offset 64 and stride 32, vertex 3 is at
    // 64 + 96 = 160.
    IDirect3DVertexBuffer9 *buffer = nullptr;
    UINT offset = 0;
    UINT stride = 0;
    UINT frequency = 1;
};

// Keeps the parameters apart from the switch, since SetLight and LightEnable are separate calls
// and a light may be filled in while it is off.
struct D3d9LightSlot
{
    D3DLIGHT9 light = {};
    bool enabled = false;
};

constexpr UINT D3D9_MAX_STREAMS = 16;
constexpr UINT D3D9_MAX_RENDER_TARGETS = 4;
// Counts four-float registers: 256 of them take 256 * 4 * 4 = 4096 bytes.
constexpr UINT D3D9_VS_CONSTANTS = 256;
constexpr UINT D3D9_PS_CONSTANTS = 32;
// This and the palette limit size no array in the state below: lights and palettes are vectors on
// the device and can grow with what the program sets.
constexpr UINT D3D9_MAX_LIGHTS = 4096;
constexpr UINT D3D9_MAX_PALETTES = 4096;

// Everything the device holds; a backend reads it when it draws.
struct D3d9DeviceState
{
    DWORD renderStates[D3D9_RENDER_STATES];
    DWORD stageStates[D3D9_MAX_STAGES][D3D9_STAGE_STATES];
    DWORD samplerStates[D3D9_MAX_SAMPLERS][D3D9_SAMPLER_STATES];
    // Indexed by sampler, so it has sixteen entries against eight rows of stage states. The
    // base-class pointer allows flat and cube textures alike; kind tells them apart.
    IDirect3DBaseTexture9 *textures[D3D9_MAX_SAMPLERS];
    D3d9StreamBinding streams[D3D9_MAX_STREAMS];
    IDirect3DIndexBuffer9 *indices;
    // The vertex layout can come from a declaration or from the fvf code beneath it. On the
    // platform, setting one replaces the other, so a reader has to look at both.
    IDirect3DVertexDeclaration9 *declaration;
    DWORD fvf;
    IDirect3DVertexShader9 *vertexShader;
    IDirect3DPixelShader9 *pixelShader;
    float vsConstants[D3D9_VS_CONSTANTS][4];
    float psConstants[D3D9_PS_CONSTANTS][4];
    // Indexed by the raw transform id. At 64 bytes a matrix, the 512 slots take 32768 bytes, which
    // makes copying the whole state expensive.
    D3DMATRIX transforms[D3D9_TRANSFORM_SLOTS];
    D3DMATERIAL9 material;
    D3DVIEWPORT9 viewport;
    IDirect3DSurface9 *renderTargets[D3D9_MAX_RENDER_TARGETS];
    IDirect3DSurface9 *depthStencil;
    UINT currentPalette;
};

// Describes one draw of any of the four kinds. Indexed draws use the index fields, non-indexed
// ones startVertex, and user-pointer draws the up fields in place of the bound stream and index
// buffer.
struct D3d9DrawCall
{
    D3DPRIMITIVETYPE type;
    UINT primitiveCount;
    UINT vertexCount; // vertices the call reads
    bool indexed;
    // Added to each index before the fetch, and it may be negative. With base 100, index 5 reads
    // vertex 105. minIndex is stated before this addition, so the lowest vertex touched is
    // baseVertexIndex + minIndex.
    INT baseVertexIndex; // indexed draws
    UINT minIndex;
    UINT startIndex;
    UINT startVertex;       // non-indexed draws
    // Borrowed for the duration of the draw call: the caller may reuse the memory afterwards, so a
    // backend that defers work has to copy the vertices first. The same goes for upIndices.
    const void *upVertices; // user-pointer draws: the caller's memory
    UINT upStride;
    const void *upIndices;
    D3DFORMAT upIndexFormat;
};

class IDirect3DDevice9 : public IUnknown
{
  public:
    // Programs poll this after a loss: the platform answers DEVICELOST until recovery is possible,
    // then DEVICENOTRESET, which is the cue for Reset.
    HRESULT TestCooperativeLevel();
    UINT GetAvailableTextureMem();
    HRESULT EvictManagedResources();
    HRESULT GetDirect3D(IDirect3D9 **out);
    HRESULT GetDeviceCaps(D3DCAPS9 *caps);
    HRESULT GetDisplayMode(UINT swapChain, D3DDISPLAYMODE *mode);
    HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS *params);
    HRESULT CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS *params, IDirect3DSwapChain9 **out);
    // Before calling it, the program must release the default-pool objects it created, which
    // liveDefaultPool counts. Afterwards it has to recreate them and set its states again, as a
    // reset returns them to defaults.
    HRESULT Reset(D3DPRESENT_PARAMETERS *params);
    HRESULT Present(const RECT *source, const RECT *dest, HWND destWindow, const void *dirtyRegion);
    HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type,
                          IDirect3DSurface9 **out);
    void SetGammaRamp(UINT swapChain, DWORD flags, const D3DGAMMARAMP *ramp);
    void GetGammaRamp(UINT swapChain, D3DGAMMARAMP *ramp);

    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                          D3DPOOL pool, IDirect3DTexture9 **out, void *sharedHandle);
    HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture9 **out, void *sharedHandle);
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                               IDirect3DVertexBuffer9 **out, void *sharedHandle);
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer9 **out, void *sharedHandle);
    HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format,
                               D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL lockable,
                               IDirect3DSurface9 **out, void *sharedHandle);
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                      D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL discard,
                                      IDirect3DSurface9 **out, void *sharedHandle);
    HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DSurface9 **out, void *sharedHandle);
    // On the platform this copies from a system-memory surface to a default-pool one, without
    // stretching or format conversion. GetRenderTargetData goes the opposite way, and StretchRect
    // works between default-pool surfaces.
    HRESULT UpdateSurface(IDirect3DSurface9 *source, const RECT *sourceRect,
                          IDirect3DSurface9 *dest, const POINT *destPoint);
    HRESULT UpdateTexture(IDirect3DBaseTexture9 *source, IDirect3DBaseTexture9 *dest);
    HRESULT GetRenderTargetData(IDirect3DSurface9 *renderTarget, IDirect3DSurface9 *dest);
    HRESULT StretchRect(IDirect3DSurface9 *source, const RECT *sourceRect, IDirect3DSurface9 *dest,
                        const RECT *destRect, D3DTEXTUREFILTERTYPE filter);
    HRESULT ColorFill(IDirect3DSurface9 *surface, const RECT *rect, D3DCOLOR color);

    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9 *surface);
    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9 **out);
    HRESULT SetDepthStencilSurface(IDirect3DSurface9 *surface);
    HRESULT GetDepthStencilSurface(IDirect3DSurface9 **out);
    // Draws belong between BeginScene and EndScene, and the pairs do not nest; inScene records
    // which side the device is on.
    HRESULT BeginScene();
    HRESULT EndScene();
    // A count of 0 with null rects clears the whole viewport, not the whole target, so the
    // viewport must be set first. Depth z runs from 0 to 1.
    HRESULT Clear(DWORD count, const RECT *rects, DWORD flags, D3DCOLOR color, float z,
                  DWORD stencil);
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX *matrix);
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX *matrix);
    HRESULT SetViewport(const D3DVIEWPORT9 *viewport);
    HRESULT GetViewport(D3DVIEWPORT9 *viewport);
    HRESULT SetMaterial(const D3DMATERIAL9 *material);
    HRESULT GetMaterial(D3DMATERIAL9 *material);
    HRESULT SetLight(DWORD index, const D3DLIGHT9 *light);
    HRESULT GetLight(DWORD index, D3DLIGHT9 *light);
    HRESULT LightEnable(DWORD index, BOOL enable);
    HRESULT GetLightEnable(DWORD index, BOOL *enable);
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD *value);
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9 *texture);
    HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9 **out);
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD *value);
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD *value);
    HRESULT ValidateDevice(DWORD *passes);
    HRESULT SetPaletteEntries(UINT number, const PALETTEENTRY *entries);
    HRESULT GetPaletteEntries(UINT number, PALETTEENTRY *entries);
    HRESULT SetCurrentTexturePalette(UINT number);
    HRESULT GetCurrentTexturePalette(UINT *number);

    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount);
    // minIndex and numVertices state which part of the vertex data the indices refer to, before
    // baseVertexIndex is added; startIndex picks the first index. primitiveCount counts
    // primitives, not indices, so 10 listed triangles read 30 indices.
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minIndex,
                                 UINT numVertices, UINT startIndex, UINT primitiveCount);
    // Takes vertices straight from the caller's memory, so stride is given here and no vertex
    // buffer is needed.
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void *vertices,
                            UINT stride);
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices,
                                   UINT primitiveCount, const void *indices, D3DFORMAT indexFormat,
                                   const void *vertices, UINT stride);

    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9 *elements,
                                    IDirect3DVertexDeclaration9 **out);
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9 *declaration);
    HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9 **out);
    HRESULT SetFVF(DWORD fvf);
    HRESULT GetFVF(DWORD *fvf);
    HRESULT CreateVertexShader(const DWORD *function, IDirect3DVertexShader9 **out);
    HRESULT SetVertexShader(IDirect3DVertexShader9 *shader);
    HRESULT GetVertexShader(IDirect3DVertexShader9 **out);
    // start and count are in registers of four floats, not in floats. Start 4 with count 4 reads
    // 16 floats and fills registers 4 to 7, the room one matrix needs.
    HRESULT SetVertexShaderConstantF(UINT start, const float *data, UINT count);
    HRESULT GetVertexShaderConstantF(UINT start, float *data, UINT count);
    // The stride belongs to the binding and not to the buffer, so one buffer can be read with
    // different layouts. It has to agree with the offsets in the current declaration.
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9 *buffer, UINT offset, UINT stride);
    HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer9 **out, UINT *offset, UINT *stride);
    HRESULT SetIndices(IDirect3DIndexBuffer9 *buffer);
    HRESULT GetIndices(IDirect3DIndexBuffer9 **out);
    HRESULT CreatePixelShader(const DWORD *function, IDirect3DPixelShader9 **out);
    HRESULT SetPixelShader(IDirect3DPixelShader9 *shader);
    HRESULT GetPixelShader(IDirect3DPixelShader9 **out);
    HRESULT SetPixelShaderConstantF(UINT start, const float *data, UINT count);
    HRESULT GetPixelShaderConstantF(UINT start, float *data, UINT count);

    // ---- the layer's own side (backends, tests) ----
    ~IDirect3DDevice9() override;
    explicit IDirect3DDevice9(IDirect3D9 *d3d);

    IDirect3D9 *d3d = nullptr;
    D3d9Backend *backend = nullptr;
    UINT adapter = 0;
    DWORD behaviorFlags = 0;
    D3DPRESENT_PARAMETERS params = {};
    HWND window = nullptr;
    D3DCAPS9 caps = {};
    // The empty braces zero the tables but still give each stream a frequency of 1 from its member
    // initializer. Zero is not a meaningful value for many states, so real defaults come from
    // resetState.
    D3d9DeviceState state = {};
    std::vector<D3d9LightSlot> lights;
    std::vector<std::vector<PALETTEENTRY>> palettes; // empty = never set
    D3DGAMMARAMP gammaRamp = {};
    IDirect3DSurface9 *backBuffer = nullptr;       // owned by the device
    IDirect3DSurface9 *autoDepthStencil = nullptr; // owned by the device; null without one
    // Tracks the open scene, which lets an unmatched BeginScene or EndScene be recognised.
    bool inScene = false;
    // 0 working, 1 lost (cannot be reset yet), 2 lost and ready for Reset.
    int lostState = 0;
    // Narrower than liveObjects: it leaves out managed and system-memory objects as well as the
    // surfaces the device owns, because these do not stand in the way of Reset.
    UINT liveDefaultPool = 0; // default-pool objects the program created and still holds
    // Objects keep a plain pointer to the device, so the device must outlive them. This count,
    // together with released, tells whether it can finish after the program has let go.
    UINT liveObjects = 0;     // every object created by the device that still lives
    bool released = false;    // the program let go of the device
    // Releasing bound objects may destroy them, and their end reports back through
    // objectDestroyed. Without this guard, the last such report could finish the device while
    // unbindAll is still working on its fields.
    bool unbinding = false;   // inside unbindAll: the device must not finish yet

    // Called by objects as they die.
    void objectDestroyed(IUnknown *object);
    // Puts every state to its documented default and unbinds everything.
    void resetState();
    // Releases everything the device holds bound.
    void unbindAll();
};

// Simulates device loss from a test or a backend: 0 working, 1 lost,
// 2 lost and ready for Reset.
void D3d9SetDeviceLost(IDirect3DDevice9 *device, int lostState);
