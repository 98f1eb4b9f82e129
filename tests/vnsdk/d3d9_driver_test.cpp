// The driver's fixed-function material, the 2D module's own vertex buffer,
// the immediate-mode 3D pipelines and index ring, the frustum tests against
// a camera, and the processor state around engine start and stop.
#include "d3d9_test_engine.h"

#include <xmmintrin.h>

#include <cmath>

#include "vnsdk/driver/common/cpuext.h"
#include "vnsdk/driver/d3d9/d3d92drend.h"
#include "vnsdk/driver/d3d9/d3d9rendst.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/pipe/p2/baim3d.h"
#include "vnsdk/src/pipe/p2/d3d9/im3dsubmit.h"
#include "vnsdk/src/pipe/p2/p2core.h"

using namespace d3d9test;

namespace
{
// Reads what has reached the recording device, not the driver's cache, so pending states must be
// flushed before a check.
DWORD DeviceState(D3DRENDERSTATETYPE s) { return _vnD3D9Device->state.renderStates[s]; }

// The text names the table row in a failure, since many rows share these four checks.
void ExpectColour(const D3DCOLORVALUE &c, float r, float g, float b, float a, const char *what)
{
    EXPECT_NEAR(c.r, r, 1e-5f) << what;
    EXPECT_NEAR(c.g, g, 1e-5f) << what;
    EXPECT_NEAR(c.b, b, 1e-5f) << what;
    EXPECT_NEAR(c.a, a, 1e-5f) << what;
}

// ---- Material ----------------------------------------------------------------------

using Material = StartedEngine;

// One row: the surface colour and flags that go in, then the material colours and render states
// expected on the device.
struct MaterialCase
{
    const char *what;
    VnUInt8 colour[4];
    VnUInt32 flags;
    D3DCOLORVALUE diffuse, ambient, emissive;
    DWORD rsAmbient, colorVertex, ambientSource, emissiveSource;
};

TEST_F(Material, BuiltFromCoefficientsColourFlagsAndAmbientLight)
{
    _vnD3D9SetAmbientLightColor(0.5f, 0.25f, 1.0f);
    const VpSurfaceProperties surface = {0.5f, 0.0f, 0.8f};  // ambient, specular, diffuse
    // Ambient coefficient 0.5 combined with the scaling of a colour byte to the range 0 to 1.
    const float k = 0.5f / 255.0f;
    const D3DCOLORVALUE none = {0, 0, 0, 1};
    const D3DCOLORVALUE grey = {0.8f, 0.8f, 0.8f, 1};
    // Light times the ambient coefficient: 0.5 * 0.5 = 0.25, 0.25 * 0.5 = 0.125 and 1 * 0.5 = 0.5.
    const D3DCOLORVALUE lightTimesA = {0.25f, 0.125f, 0.5f, 1};
    // The same product scaled by the surface colour as well: red is 255 * 0.5 * k = 0.25, green is
    // about 0.063, and blue is 0 because its byte is 0.
    const D3DCOLORVALUE tinted = {255 * 0.5f * k, 128 * 0.25f * k, 0, 1};
    // Diffuse coefficient 0.8 times the colour gives 0.8, about 0.402 and 0. Alpha is taken from
    // the colour without the coefficient: 51 / 255 = 0.2.
    const D3DCOLORVALUE modulated = {0.8f, 128 * 0.8f / 255.0f, 0, 51 / 255.0f};
    // With 0x08 the vertex colour is added through the emissive source. With 0x48 and a colour
    // that is not white it must be multiplied by the surface colour, so it becomes the ambient
    // source and the ambient render state carries the colour: {255, 128, 0, 51} packs to
    // 0x33FF8000. The lit ambient part then moves into the emissive colour.
    const MaterialCase cases[] = {
        {"plain", {255, 128, 0, 51}, 0x00, grey, lightTimesA, none, 0xFFFFFFFFu, 0, D3DMCS_MATERIAL, D3DMCS_MATERIAL},
        {"prelit", {255, 128, 0, 51}, 0x08, grey, lightTimesA, none, 0xFFFFFFFFu, 1, D3DMCS_MATERIAL, D3DMCS_COLOR1},
        {"modulated white", {255, 255, 255, 255}, 0x48, grey, lightTimesA, none, 0xFFFFFFFFu, 1, D3DMCS_MATERIAL,
         D3DMCS_COLOR1},
        {"modulated", {255, 128, 0, 51}, 0x40, modulated, tinted, none, 0xFFFFFFFFu, 0, D3DMCS_MATERIAL,
         D3DMCS_MATERIAL},
        {"modulated prelit", {255, 128, 0, 51}, 0x48, modulated, none, tinted, 0x33FF8000u, 1, D3DMCS_COLOR1,
         D3DMCS_MATERIAL},
    };
    size_t calls = 0;
    for (const MaterialCase &c : cases)
    {
        ASSERT_TRUE(VnD3D9SetSurfaceProperties(&surface, c.colour, c.flags)) << c.what;
        // Render states wait in the cache until a flush; without it the state checks below would
        // read the values of the previous row.
        _vnD3D9RenderStateFlushCache();
        // Each row must cost exactly one call. "prelit" and "modulated white" give equal materials
        // and still count twice, so the driver compares the inputs and not the resulting material.
        EXPECT_EQ(D3d9LogCountOf("SetMaterial"), ++calls) << c.what;
        const D3DMATERIAL9 &m = _vnD3D9Device->state.material;
        ExpectColour(m.Diffuse, c.diffuse.r, c.diffuse.g, c.diffuse.b, c.diffuse.a, c.what);
        ExpectColour(m.Ambient, c.ambient.r, c.ambient.g, c.ambient.b, c.ambient.a, c.what);
        ExpectColour(m.Emissive, c.emissive.r, c.emissive.g, c.emissive.b, c.emissive.a, c.what);
        ExpectColour(m.Specular, 0, 0, 0, 1, c.what);
        EXPECT_EQ(m.Power, 0.0f) << c.what;
        EXPECT_EQ(DeviceState(D3DRS_AMBIENT), c.rsAmbient) << c.what;
        EXPECT_EQ(DeviceState(D3DRS_COLORVERTEX), c.colorVertex) << c.what;
        EXPECT_EQ(DeviceState(D3DRS_AMBIENTMATERIALSOURCE), c.ambientSource) << c.what;
        EXPECT_EQ(DeviceState(D3DRS_EMISSIVEMATERIALSOURCE), c.emissiveSource) << c.what;
    }

    // The same inputs (flags outside 0x48 do not count) reach the device once.
    const VnUInt8 colour[4] = {255, 128, 0, 51};
    // 0x49 masked with 0x48 equals the flags of the last row, and the colour and surface are the
    // same too, so no call is made.
    ASSERT_TRUE(VnD3D9SetSurfaceProperties(&surface, colour, 0x48 | 0x01));
    EXPECT_EQ(D3d9LogCountOf("SetMaterial"), calls);
    // A new ambient light builds the material again.
    _vnD3D9SetAmbientLightColor(1.0f, 1.0f, 1.0f);
    ASSERT_TRUE(VnD3D9SetSurfaceProperties(&surface, colour, 0x48));
    EXPECT_EQ(D3d9LogCountOf("SetMaterial"), calls + 1);
    // With a white light the tint is the colour times k alone: 255 * k = 0.5 and 128 * k is about
    // 0.251.
    ExpectColour(_vnD3D9Device->state.material.Emissive, 255 * k, 128 * k, 0, 1, "new light");
    EXPECT_FALSE(VnD3D9SetSurfaceProperties(nullptr, colour, 0));
}

// ---- Immediate-mode 2D with a vertex buffer of its own ----------------------------

// Software vertex processing with plenty of texture memory: the 2D module
// makes its own vertex buffer.
class Im2DOwnBuffer : public StartedEngine
{
protected:
    void SetUp() override
    {
        // The bits are cleared before the base SetUp starts the device, since vertex processing is
        // chosen from the capabilities at that point.
        config.adapters[0].caps.DevCaps &= ~(D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_PUREDEVICE);
        StartedEngine::SetUp();
    }
};

TEST_F(Im2DOwnBuffer, FillsFrontToBackAndDiscardsAtTheVertexLimit)
{
    ASSERT_TRUE(_vnD3D9Im2DHasOwnBuffer());
    static VnIm2DVertex many[vnD3D9IM2DOWNVERTICES - 1];
    const VnInt32 n = vnD3D9IM2DOWNVERTICES - 1;
    // Fills the buffer up to one vertex short of its limit, so the two vertices of the next line
    // cannot fit.
    ASSERT_TRUE(_vnD3D9Im2DRenderPrimitive(vnPRIMTYPEPOLYLINE, many, n));
    const D3d9CallRecord *lock = D3d9LogLast("Lock");
    ASSERT_NE(lock, nullptr);
    // Kept to show that the later locks hit this same buffer.
    const void *own = lock->object;
    EXPECT_EQ(lock->args[0], 0u);
    // A vertex takes 28 bytes, so the lock covers 9361 * 28 = 262108 bytes.
    EXPECT_EQ(lock->args[1], static_cast<uint64_t>(n) * 28);
    EXPECT_EQ(lock->args[3], D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK);

    struct Step
    {
        uint64_t offset, flags, firstVertex;
    };
    // 9361 vertices used: the next line does not fit and starts the buffer again.
    const Step steps[] = {{0, D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK, 0},
                          {56, D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK, 2}};
    for (const Step &s : steps)
    {
        ASSERT_TRUE(_vnD3D9Im2DRenderLine(many, n, 0, 1));
        lock = D3d9LogLast("Lock");
        EXPECT_EQ(lock->object, own);
        EXPECT_EQ(lock->args[0], s.offset);
        EXPECT_EQ(lock->args[1], 56u);
        EXPECT_EQ(lock->args[3], s.flags);
        const D3d9CallRecord *draw = D3d9LogLast("DrawPrimitive");
        EXPECT_EQ(draw->args[0], D3DPT_LINELIST);
        EXPECT_EQ(draw->args[1], s.firstVertex);
        EXPECT_EQ(draw->args[2], 1u);
    }
}

using Im2DShared = StartedEngine;

TEST_F(Im2DShared, HardwareTransformUsesTheRotatingBuffers) { EXPECT_FALSE(_vnD3D9Im2DHasOwnBuffer()); }

// ---- Immediate-mode 3D pipelines -----------------------------------------------------

using Im3DPipelines = StartedEngine;

int bodyRuns = 0;
// Counts the run and reports success without drawing anything, so a replaced render pipeline shows
// up as a missing draw call.
VnBool CountingBody(VxPipelineNode *, const VxPipelineNodeParam *) { return ++bodyRuns, 1; }
VnBool FailingBody(VxPipelineNode *, const VxPipelineNodeParam *) { return 0; }

VxPipeline *OneNodePipeline(VxNodeDefinition *definition)
{
    VxPipeline *p = VxPipelineCreate();
    // The steps must come in this order, and the chain stops at the first that fails; the
    // unfinished pipeline is then destroyed. On success the caller owns the result and has to
    // destroy it.
    if (!p || !VxPipelineLock(p) || !VxLockedPipeAddFragment(p, nullptr, definition, nullptr) ||
        !VxLockedPipeUnlock(p))
    {
        _vxPipelineDestroy(p);
        return nullptr;
    }
    return p;
}

// A failed ASSERT here leaves just this helper, and the calling test goes on. The node count is
// asserted before nodes[0] is read.
void ExpectSingleNode(const VxPipeline *p, const char *name)
{
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->pluginId, 1u);
    EXPECT_EQ(p->locked, 0u);
    ASSERT_EQ(p->numNodes, 1u);
    EXPECT_STREQ(p->nodes[0].nodeDef->name, name);
}

TEST_F(Im3DPipelines, DefaultsRunUntilReplacedAndComeBackOnNull)
{
    // Passing null installs the default pipeline and returns it, which lets the test look at the
    // default.
    ExpectSingleNode(VnIm3DSetTransformPipeline(nullptr), "ImmInstance.csl");
    VxPipeline *submit = VnIm3DSetRenderPipeline(nullptr, 3);
    ExpectSingleNode(submit, "nodeD3D9SubmitNoLight.csl");
    // All five primitive types share one submit pipeline, so the pointers are compared and not
    // only the node names.
    for (VnUInt32 type = 1; type <= 5; ++type)
        EXPECT_EQ(VnIm3DSetRenderPipeline(nullptr, type), submit) << type;
    EXPECT_EQ(VnIm3DSetRenderPipeline(nullptr, 6), nullptr);  // accepted, without a default
    EXPECT_EQ(VnIm3DSetRenderPipeline(nullptr, 7), nullptr);
    EXPECT_EQ(TakeError().errorCode, vnERRORIM3DPRIMTYPE);

    VxNodeDefinition counting = {};
    counting.name = "counting";
    counting.nodeBody = CountingBody;
    VxPipeline *mine = OneNodePipeline(&counting);
    ASSERT_NE(mine, nullptr);
    bodyRuns = 0;
    // Replaces the pipeline for type 3 alone; the other types keep the default.
    EXPECT_EQ(VnIm3DSetRenderPipeline(mine, 3), mine);
    VnIm3DVertex v[3] = {};
    // Opens one batch that serves all the primitives below until VnIm3DEnd.
    ASSERT_EQ(VnIm3DTransform(v, 3, nullptr, 0), v);
    ASSERT_TRUE(VnIm3DRenderPrimitive(3));
    EXPECT_EQ(bodyRuns, 1);
    EXPECT_EQ(D3d9LogCountOf("DrawPrimitive"), 0u);
    ASSERT_TRUE(VnIm3DRenderPrimitive(5));  // the fan keeps the submit node
    EXPECT_EQ(D3d9LogCountOf("DrawPrimitive"), 1u);
    // The default can be put back while the batch is open and takes effect from the next
    // primitive.
    EXPECT_EQ(VnIm3DSetRenderPipeline(nullptr, 3), submit);
    ASSERT_TRUE(VnIm3DRenderPrimitive(3));
    EXPECT_EQ(bodyRuns, 1);
    EXPECT_EQ(D3d9LogCountOf("DrawPrimitive"), 2u);
    EXPECT_TRUE(VnIm3DEnd());

    // A replaced transform pipeline runs on the batch; when it fails there is no batch.
    EXPECT_EQ(VnIm3DSetTransformPipeline(mine), mine);
    ASSERT_EQ(VnIm3DTransform(v, 3, nullptr, 0), v);
    // The second run comes from the transform call itself, as no primitive is drawn in this batch.
    EXPECT_EQ(bodyRuns, 2);
    EXPECT_TRUE(VnIm3DEnd());
    VxNodeDefinition failing = {};
    failing.name = "failing";
    failing.nodeBody = FailingBody;
    VxPipeline *broken = OneNodePipeline(&failing);
    ASSERT_NE(broken, nullptr);
    VnIm3DSetTransformPipeline(broken);
    // A failing node makes the transform return null and leaves no batch, so both the draw and the
    // end that follow are refused.
    EXPECT_EQ(VnIm3DTransform(v, 3, nullptr, 0), nullptr);
    EXPECT_FALSE(VnIm3DRenderPrimitive(3));
    EXPECT_EQ(TakeError().errorCode, vnERRORIM3DNOTACTIVE);
    EXPECT_FALSE(VnIm3DEnd());

    // The failing pipeline is still installed here, so the default goes back in before the two
    // pipelines are destroyed.
    VnIm3DSetTransformPipeline(nullptr);
    _vxPipelineDestroy(mine);
    _vxPipelineDestroy(broken);
}

TEST_F(Im3DPipelines, IndexRingRestartsWithADiscardLock)
{
    VnIm3DVertex v[3] = {};
    ASSERT_TRUE(VnIm3DTransform(v, 3, nullptr, 0));
    constexpr VnUInt32 k = 30000;
    static VnUInt16 indices[k];
    // The remainder keeps each index at 0, 1 or 2, within the three vertices of the batch.
    for (VnUInt32 i = 0; i < k; ++i)
        indices[i] = static_cast<VnUInt16>(i % 3);
    struct Step
    {
        uint64_t start, flags;
    };
    // 60000 + 30000 passes the end of the 65536-index ring.
    const Step steps[] = {{0, D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK},
                          {k, D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK},
                          {0, D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK},
                          {k, D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK}};
    for (const Step &s : steps)
    {
        // Marks the end of the log so that the search below sees only the calls of this draw.
        const size_t from = D3d9LogCount();
        ASSERT_TRUE(VnIm3DRenderIndexedPrimitive(3, indices, k));
        const D3d9CallRecord *lock = nullptr;
        // Vertex buffers are locked as well, so the object is compared along with the call name.
        for (size_t i = from; i < D3d9LogCount(); ++i)
            if (D3d9LogAt(i)->object == _vnIm3DD3D9IndexBuffer && std::strcmp(D3d9LogAt(i)->name, "Lock") == 0)
                lock = D3d9LogAt(i);
        ASSERT_NE(lock, nullptr);
        // The lock counts in bytes and the draw in indices: a start of 30000 is byte 60000, since
        // an index takes two bytes.
        EXPECT_EQ(lock->args[0], s.start * 2);
        EXPECT_EQ(lock->args[1], k * 2u);
        EXPECT_EQ(lock->args[3], s.flags);
        const D3d9CallRecord *draw = D3d9LogLast("DrawIndexedPrimitive");
        ASSERT_NE(draw, nullptr);
        EXPECT_EQ(draw->args[3], 3u);        // vertices
        EXPECT_EQ(draw->args[4], s.start);   // start index
        EXPECT_EQ(draw->args[5], k / 3);     // triangles
    }
    EXPECT_TRUE(VnIm3DEnd());
}

// ---- Frustum tests against a camera ---------------------------------------------------

using CameraFrustum = StartedEngine;

TEST_F(CameraFrustum, WhollyInsideOnlyAgreesWithTheCameraTest)
{
    VnFrame *frame = VnFrameCreate();
    VnCamera *camera = VnCameraCreate();
    ASSERT_TRUE(frame && camera);
    VnCameraSetFrame(camera, frame);
    // Identity frame: looking along +z, 1 x 1 window, near 0.05, far 10.
    _vnCameraSync(&camera->object);

    const struct
    {
        VnSphere sphere;
        VnBool inside;
    } spheres[] = {
        {{{0, 0, 5}, 0.5f}, 1},
        {{{0, 0, 9.5f}, 1.0f}, 0},   // through the far plane
        {{{0, 0, -2}, 0.5f}, 0},     // behind the camera
        {{{4.9f, 0, 5}, 0.5f}, 0},   // through a side plane
        {{{0, 0, 30}, 1.0f}, 0},     // beyond the far plane
    };
    // Being partly inside counts as not inside. The sphere at depth 9.5 with radius 1 reaches
    // 10.5, past the far plane at 10, so the driver answers 0 and the camera's own test must not
    // answer vnFRUSTUMINSIDE.
    for (const auto &c : spheres)
    {
        EXPECT_EQ(VnD3D9CameraSphereInFrustum(camera, &c.sphere), c.inside) << c.sphere.center.z;
        EXPECT_EQ(c.inside, VnCameraFrustumTestSphere(camera, &c.sphere) == vnFRUSTUMINSIDE);
    }

    const struct
    {
        VnBBox box;
        VnBool inside;
    } boxes[] = {
        {{{0.5f, 0.5f, 6}, {-0.5f, -0.5f, 4}}, 1},
        {{{0.5f, 0.5f, 11}, {-0.5f, -0.5f, 9}}, 0},  // through the far plane
        {{{7, 0.5f, 5}, {6, -0.5f, 4}}, 0},          // outside a side plane
        {{{0.5f, 0.5f, 1}, {-0.5f, -0.5f, -1}}, 0},  // through the near plane
    };
    for (const auto &c : boxes)
        EXPECT_EQ(VnD3D9CameraBoxInFrustum(camera, &c.box), c.inside) << c.box.sup.z;

    // A null camera gives a plain false.
    EXPECT_FALSE(VnD3D9CameraSphereInFrustum(nullptr, &spheres[0].sphere));
    EXPECT_FALSE(VnD3D9CameraBoxInFrustum(nullptr, &boxes[0].box));
    // The frame is detached first, so neither object is destroyed while the camera still refers to
    // the frame.
    VnCameraSetFrame(camera, nullptr);
    VnCameraDestroy(camera);
    VnFrameDestroy(frame);
}

// ---- Processor state -------------------------------------------------------------------

using ProcessorState = OpenedEngine;

TEST_F(ProcessorState, StartForcesSinglePrecisionAndStopRestores)
{
    // Taken while the engine is open but not started, as the value that Stop has to bring back.
    const VnUInt16 before = _vnProcessorGetControlWord();
    ASSERT_TRUE(VnEngineStart());
    const VnUInt16 during = _vnProcessorGetControlWord();
    // Bits 8 and 9 of the x87 control word select the precision, and zero means single. The low
    // six bits mask the floating-point exceptions, so all six must be set.
    EXPECT_EQ(during & 0x300, 0);
    EXPECT_EQ(during & 0x3F, 0x3F);
    if (_vnCPUGetFeatures()->sse)
    {
        // Bit 15 of MXCSR turns on flush-to-zero, which is checked only where the processor
        // reports SSE.
        EXPECT_NE(_mm_getcsr() & 0x8000, 0u);
    }
    ASSERT_TRUE(VnEngineStop());
    EXPECT_EQ(_vnProcessorGetControlWord(), before);
    EXPECT_EQ(_mm_getcsr() & 0x8000, 0u);
}
} // namespace
