// Processor features, the x87 and SSE control state, and the math kernels
// that the driver installs into the vector and matrix modules when the
// engine starts.
#pragma once

#include "vnsdk/src/plcore/bamatrix.h"

// The four processor flags the driver keeps (32-bit booleans).
struct VnCPUFeatures
{
    VnBool mmx;
    VnBool sse;
    VnBool sse2;
    VnBool amd3DNow;
};

VnBool _vnCPUHaveMMX();
VnBool _vnCPUHaveSSE();
VnBool _vnCPUHaveSSE2();
VnBool _vnCPUHave3DNow();

// x87 control word handling (the working word and the saved word).
void _vnProcessorForceSinglePrecision();
void _vnProcessorRestorePrecision();
void _vnProcessorReapplySinglePrecision();
VnUInt16 _vnProcessorGetControlWord();
void _vnProcessorSetControlWord(VnUInt16 word);

// x87 kernels: computed on the x87 stack, stored component by component.
void _vnX87V3dTransformPoint(VnV3d *out, const VnV3d *in, const VnMatrix *m);
void _vnX87V3dTransformPoints(VnV3d *out, const VnV3d *in, VnInt32 count, const VnMatrix *m);
void _vnX87V3dTransformVector(VnV3d *out, const VnV3d *in, const VnMatrix *m);
void _vnX87V3dTransformVectors(VnV3d *out, const VnV3d *in, VnInt32 count, const VnMatrix *m);
void _vnX87MatrixMultiply(VnMatrix *out, const VnMatrix *a, const VnMatrix *b);

// SSE kernels, x and y stored as one 64-bit store.
void _vnSSEV3dTransformPoint(VnV3d *out, const VnV3d *in, const VnMatrix *m);
void _vnSSEV3dTransformPoints(VnV3d *out, const VnV3d *in, VnInt32 count, const VnMatrix *m);
void _vnSSEV3dTransformVector(VnV3d *out, const VnV3d *in, const VnMatrix *m);
void _vnSSEV3dTransformVectors(VnV3d *out, const VnV3d *in, VnInt32 count, const VnMatrix *m);
// SSE kernels, three 32-bit stores.
void _vnSSEV3dTransformPointSplit(VnV3d *out, const VnV3d *in, const VnMatrix *m);
void _vnSSEV3dTransformPointsSplit(VnV3d *out, const VnV3d *in, VnInt32 count, const VnMatrix *m);
void _vnSSEV3dTransformVectorSplit(VnV3d *out, const VnV3d *in, const VnMatrix *m);
void _vnSSEV3dTransformVectorsSplit(VnV3d *out, const VnV3d *in, VnInt32 count, const VnMatrix *m);

enum VnTransformFamily : VnInt32
{
    vnTRANSFORMFAMILYX87 = 0,
    vnTRANSFORMFAMILYSSESPLIT = 1,
    vnTRANSFORMFAMILYSSEPAIRED = 2,
};

// The family the processor set-up installs for these features.
VnTransformFamily _vnCPUSelectTransformFamily(const VnCPUFeatures *features);
void _vnCPUInstallTransformFamily(VnTransformFamily family);

// Device open: tests and keeps the four flags.
void _vnCPUTestFeatures();
const VnCPUFeatures *_vnCPUGetFeatures();
// Tests override the kept flags (the device open tests them again).
void _vnCPUSetFeatures(const VnCPUFeatures *features);

// Engine start (device request 17): single precision, flush-to-zero when
// SSE is present, the x87 multiply and the transform family for the kept
// flags. The vector and matrix modules must be open.
void _vnCPUProcessorStart();
// Device stop (request 3): the saved control word back, flush-to-zero off.
void _vnCPUProcessorStop();
