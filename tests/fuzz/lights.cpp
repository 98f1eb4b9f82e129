// Light chunks of clump streams: the struct (radius, colour, cone cosine,
// type and flags) and the extension chunk. A light read is put on a frame
// as a clump puts it, its radius and cone asked, written back (the size
// announced must be the size written) and destroyed with its frame.
#include "tests/fuzz/fuzz_support.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/world/balight.h"

namespace
{
// Where the test's own plug-in value lies in a light. BeforeOpen sets it, so MakeSeeds must not
// run earlier.
VnInt32 g_valueOffset = -1;

void BeforeOpen()
{
    if (!_vpLightModuleRegister())
        qvfuzz::Fail("the light module did not register");
    g_valueOffset = qvfuzz::RegisterValuePlugin(VpLightRegisterPlugin, VpLightRegisterPluginStream);
}

bool Run(const uint8_t *data, size_t size)
{
    VnStream *stream = qvfuzz::OpenMemoryRead(data, size);
    if (!stream)
        return false;
    // An input without a light chunk gives null here and ends the run once the stream is closed.
    VpLight *light = VnStreamFindChunk(stream, vpCHUNKLIGHT, nullptr, nullptr) ? VpLightStreamRead(stream) : nullptr;
    VnStreamClose(stream, nullptr);
    if (!light)
        return false;
    // Without a frame the light is still asked, written and destroyed, just unattached.
    VnFrame *frame = VnFrameCreate();
    if (frame)
        VpLightSetFrame(light, frame);
    VpLightGetConeAngle(light);
    // Setting the radius to its own value runs both calls without changing what is written below.
    VpLightSetRadius(light, VpLightGetRadius(light));
    const VnUInt32 announced = VpLightStreamGetSize(light);
    const qvfuzz::Bytes written =
        qvfuzz::WrittenBytes([&](VnStream *out) { return VpLightStreamWrite(light, out) != nullptr; });
    // The announced size leaves out the chunk's own header of three 32-bit words, 12 bytes: a body
    // of 40 bytes must give 52 written. An empty result means the write failed and is not
    // compared.
    if (!written.empty() && written.size() != static_cast<size_t>(announced) + 12)
        qvfuzz::Fail("a light's announced size and its written bytes differ");
    // The light is taken off its frame first, so that neither is destroyed while still tied to the
    // other.
    VpLightSetFrame(light, nullptr);
    VpLightDestroy(light);
    if (frame)
        VnFrameDestroy(frame);
    return !written.empty();
}

void MakeSeeds(qvfuzz::Seeds &out)
{
    // What sets one seed light apart from the next; value is stored through the test's plug-in and
    // so ends up in the extension.
    struct Shape
    {
        const char *name;
        VnUInt8 type;
        VnRGBAReal color;
        VnReal radius;
        VnUInt8 flags;
        VnInt32 value;
    };
    const Shape shapes[] = {
        {"ambient-grey", vpLIGHTAMBIENT, {0.3f, 0.3f, 0.3f, 1.0f}, 0.0f, vpLIGHTLIGHTATOMICS, 0},
        {"directional", vpLIGHTDIRECTIONAL, {1.0f, 0.9f, 0.7f, 1.0f}, 0.0f, vpLIGHTLIGHTATOMICS | vpLIGHTLIGHTWORLD,
         4},
        {"point", vpLIGHTPOINT, {0.2f, 0.4f, 1.0f, 1.0f}, 25.0f, vpLIGHTLIGHTWORLD, 0},
        {"soft-spot", vpLIGHTSPOTSOFT, {1.0f, 1.0f, 0.0f, 1.0f}, 60.0f, vpLIGHTLIGHTATOMICS, 0},
    };
    for (const Shape &shape : shapes)
    {
        VpLight *light = VpLightCreate(shape.type);
        if (!light)
            continue;
        VpLightSetColor(light, &shape.color);
        VpLightSetRadius(light, shape.radius);
        VpLightSetFlags(light, shape.flags);
        // The field holds the cosine negated: -0.8 stands for a cosine of 0.8, an angle of about
        // 37 degrees. It is set directly, and only for the one spot light.
        if (shape.type == vpLIGHTSPOTSOFT)
            light->minusCosAngle = -0.8f;
        // Must come before the write, which takes the value into the seed. Only the directional
        // light has one that is not 0.
        qvfuzz::SetPluginValue(light, g_valueOffset, shape.value);
        out.push_back({shape.name, qvfuzz::WrittenBytes(
                                       [&](VnStream *s) { return VpLightStreamWrite(light, s) != nullptr; })});
        qvfuzz::SetPluginValue(light, g_valueOffset, 0);
        VpLightDestroy(light);
    }
}
} // namespace

const qvfuzz::Target qvfuzz::kTarget = {"lights", true, BeforeOpen, nullptr, Run, MakeSeeds};
