// The 2D toolkit open on a camera with an 800 x 600 frame buffer, a folder
// of test files for fonts, and a capture of what reaches immediate-mode 3D.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "raster_test_engine.h"
#include "texture_test_support.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/src/pipe/p2/baim3d.h"
#include "vnsdk/src/pipe/p2/p2core.h"
#include "vnsdk/tool/2d/vt2d.h"
#include "vnsdk/tool/bmp/vtbmp.h"

namespace vt2dtest
{
// One batch drawn through immediate-mode 3D.
struct Draw
{
    VnUInt32 type;
    VnUInt32 flags;
    // Identity when the batch came without a matrix, so that Apply() can be used on any captured
    // batch.
    VnMatrix matrix;
    std::vector<VnIm3DVertex> vertices;
    // Empty when the batch was drawn without indices.
    std::vector<VnUInt16> indices;
};

// The list shared by the capturing node and the tests. Being the static of an inline function, it
// is one list for the whole program, so tests have to clear it between draws.
inline std::vector<Draw> &Draws()
{
    static std::vector<Draw> draws;
    return draws;
}

// Stands in for drawing: the current batch is copied into Draws(). Without a batch it returns 0,
// which reports failure to the pipeline.
inline VnBool CaptureBody(VxPipelineNode *, const VxPipelineNodeParam *)
{
    const VnIm3DBatch *b = _vnIm3DGetBatch();
    if (!b)
        return 0;
    Draw d;
    d.type = b->primType;
    d.flags = b->flags;
    VnMatrixSetIdentity(&d.matrix);
    if (b->matrix)
        d.matrix = *b->matrix;
    // The vertices are copied by value, so a captured batch stays readable after the next one has
    // been submitted.
    d.vertices.assign(b->verts, b->verts + b->numVerts);
    if (b->indices)
        d.indices.assign(b->indices, b->indices + b->numIndices);
    Draws().push_back(d);
    return 1;
}

inline VnV3d Apply(const VnMatrix &m, const VnV3d &p)
{
    VnV3d out;
    VnV3dTransformPoint(&out, &p, &m);
    return out;
}

// Adds the open toolkit to any engine fixture given as Base. A test may then call Capture() and
// UseMetric(), and TearDown undoes whatever SetUp and Capture() got done.
template <class Base> class Toolkit : public Base
{
protected:
    void SetUp() override
    {
        Base::SetUp();
        // Without a started engine nothing below can be created. The pointers stay null and the
        // folder empty, which TearDown allows for.
        if (VnEngineGetState() != vnENGINESTARTED)
            return;
        texturetest::EnsureImageConversion();
        ASSERT_TRUE(VnImageRegisterImageFormat("bmp", VtBMPImageRead, VtBMPImageWrite));
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/qv2dXXXXXX";
        folder = mkdtemp(pattern);
        folder += "/";
        frame = VnFrameCreate();
        camera = VnCameraCreate();
        ASSERT_TRUE(frame && camera);
        VnCameraSetFrame(camera, frame);
        // The frame buffer must exist before Vt2dOpen, which does not bind to a camera without
        // one.
        camera->frameBuffer = VnRasterCreate(800, 600, 0, vnRASTERTYPECAMERA);
        ASSERT_NE(camera->frameBuffer, nullptr);
        ASSERT_TRUE(Vt2dOpen(camera));
        Vt2dFontSetPath(folder.c_str());
        Draws().clear();
    }
    // Undoes SetUp in reverse: the capture pipeline goes first, then the toolkit, and only then
    // the camera that the toolkit draws with.
    void TearDown() override
    {
        StopCapture();
        Vt2dClose();
        if (camera)
        {
            VnRaster *fb = camera->frameBuffer;
            camera->frameBuffer = nullptr;
            if (fb)
                VnRasterDestroy(fb);
            VnCameraSetFrame(camera, nullptr);
            VnCameraDestroy(camera);
        }
        if (frame)
            VnFrameDestroy(frame);
        // The files go before the folder, since rmdir removes empty directories only.
        for (const std::string &f : files)
            unlink(f.c_str());
        if (!folder.empty())
            rmdir(folder.c_str());
        Base::TearDown();
    }

    // Every triangle list and strip goes to the capture instead of the device.
    void Capture()
    {
        // Static, so the definition outlives this call while the pipeline made from it is in use.
        static VxNodeDefinition node = {};
        node.name = "vt2dCapture";
        node.nodeBody = CaptureBody;
        capture = VxPipelineCreate();
        ASSERT_TRUE(capture && VxPipelineLock(capture) &&
                    VxLockedPipeAddFragment(capture, nullptr, &node, nullptr) && VxLockedPipeUnlock(capture));
        VnIm3DSetRenderPipeline(capture, 3);
        VnIm3DSetRenderPipeline(capture, 4);
        Draws().clear();
    }
    void StopCapture()
    {
        // TearDown calls this for every test, also for those that captured nothing.
        if (!capture)
            return;
        // The default pipelines are put back before the capture is destroyed, so immediate mode is
        // not left pointing at it.
        VnIm3DSetRenderPipeline(nullptr, 3);
        VnIm3DSetRenderPipeline(nullptr, 4);
        _vxPipelineDestroy(capture);
        capture = nullptr;
    }

    // Returns the full path and notes the file for TearDown. Binary mode keeps the text byte for
    // byte.
    std::string WriteText(const std::string &name, const std::string &text)
    {
        const std::string path = folder + name;
        FILE *f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f)
        {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
        files.push_back(path);
        return path;
    }

    // A 24-bit BMP whose pixel (x, y) is colour(x, y).
    template <typename Colour> void WriteImage(const std::string &name, int w, int h, Colour colour)
    {
        VnImage *image = VnImageCreate(w, h, 32);
        ASSERT_TRUE(image && VnImageAllocatePixels(image));
        // Rows are found through the stride, which may be larger than four bytes times the width.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                reinterpret_cast<VnRGBA *>(image->pixels + y * image->stride)[x] = colour(x, y);
        const std::string path = folder + name;
        ASSERT_NE(VtBMPImageWrite(image, path.c_str()), nullptr);
        VnImageDestroy(image);
        files.push_back(path);
    }

    // Makes one path unit one pixel of the 800 x 600 frame buffer, with the origin in the lower
    // left corner.
    void UseMetric()
    {
        ASSERT_TRUE(Vt2dDeviceSetMetric(0, 0, 800, 600));
    }

    std::string folder;
    std::vector<std::string> files;
    VnFrame *frame = nullptr;
    VnCamera *camera = nullptr;
    VxPipeline *capture = nullptr;
};
} // namespace vt2dtest
