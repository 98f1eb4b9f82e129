// The user-data plug-in: named arrays of integers, floats or strings that
// model and level files carry on frames, cameras, lights, geometries,
// materials, textures and world sectors, copied and freed with their objects.
#pragma once

#include "vnsdk/src/plcore/batypes.h"

struct VnFrame;

constexpr VnUInt32 vpIDUSERDATAPLUGIN = 0x11F;

enum VpUserDataFormat : VnInt32
{
    vpUSERDATANA = 0,
    vpUSERDATAINT = 1,
    vpUSERDATAREAL = 2,
    vpUSERDATASTRING = 3,
};

// The object types that carry arrays.
enum VpUserDataObjectType : VnInt32
{
    vpUSERDATAGEOMETRY = 0,
    vpUSERDATAFRAME,
    vpUSERDATACAMERA,
    vpUSERDATALIGHT,
    vpUSERDATAMATERIAL,
    vpUSERDATATEXTURE,
    vpUSERDATAWORLDSECTOR,
    vpUSERDATANUMOBJECTTYPES
};

struct VpUserDataArray
{
    char *name;               // zero-terminated, or null
    VpUserDataFormat format;
    VnInt32 numElements;
    // VnInt32 or VnReal per element for formats 1 and 2; char * (a
    // zero-terminated string or null) per element for format 3.
    void *data;
};

// The extension block on every carrying type.
struct VpUserDataExtension
{
    VnInt32 numArrays;
    VpUserDataArray *arrays;
};

VnBool VpUserDataPluginAttach();

// Arrays whose format is set (unused slots are not counted).
VnInt32 VnFrameGetUserDataArrayCount(const VnFrame *frame);
// Slot n (the index runs over every slot), or null when n is out of range.
VpUserDataArray *VnFrameGetUserDataArray(const VnFrame *frame, VnInt32 n);

// The same for any carrying object.
VnInt32 VpUserDataGetArrayCount(VpUserDataObjectType type, const void *object);
VpUserDataArray *VpUserDataGetArray(VpUserDataObjectType type, const void *object, VnInt32 n);
// Appends an array of `count` zeroed elements (null strings); its slot
// index, or -1.
VnInt32 VpUserDataAddArray(VpUserDataObjectType type, void *object, const char *name, VpUserDataFormat format,
                           VnInt32 count);

VnInt32 VpUserDataArrayGetNumElements(const VpUserDataArray *array);
// Elements by index: 0 (or null) for an index outside the array or another
// format.
VnInt32 VpUserDataArrayGetInt(const VpUserDataArray *array, VnInt32 n);
VnReal VpUserDataArrayGetReal(const VpUserDataArray *array, VnInt32 n);
// The string element as a pointer (a 32-bit integer cannot hold one here).
const char *VpUserDataArrayGetString(const VpUserDataArray *array, VnInt32 n);
VnBool VpUserDataArraySetInt(VpUserDataArray *array, VnInt32 n, VnInt32 value);
VnBool VpUserDataArraySetReal(VpUserDataArray *array, VnInt32 n, VnReal value);
// Stores a copy of `value` (null clears the element).
VnBool VpUserDataArraySetString(VpUserDataArray *array, VnInt32 n, const char *value);
