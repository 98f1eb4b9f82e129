// Engine-sound models (.smx text): statements, numbers, layer names. A model
// read must be one the mixer can play: 1 to 16 layers of positive RPMs in
// rising order, each a bare name in the model's folder, ended within its
// buffer.
#include <cstring>
#include <string>

#include "platform/sound/smanim_wav.h"
#include "tests/fuzz/fuzz_support.h"

namespace
{
bool Run(const uint8_t *data, size_t size)
{
    smanim::Model model;
    if (!smanim::ParseModel(reinterpret_cast<const char *>(data), size, &model))
        return false;
    if (model.layers.empty() || model.layers.size() > 16)
        qvfuzz::Fail("a model was read with no layer or more than 16");
    float previous = 0.0f;
    for (const smanim::ModelLayer &layer : model.layers)
    {
        if (!(layer.rpm > previous))
            qvfuzz::Fail("a model's layers are not at positive, rising RPMs");
        previous = layer.rpm;
        if (!std::memchr(layer.file, 0, sizeof layer.file) || !smanim::IsBareName(layer.file))
            qvfuzz::Fail("a model's layer names a file outside its folder");
    }
    return true;
}

void MakeSeeds(qvfuzz::Seeds &out)
{
    const char *const texts[][2] = {
        {"two-layers", "smx 1\nvolume 0.8\nlayer 800 idle.wav\nlayer 3000 mid.wav\n"},
        {"commented-crlf", "# truck engine\r\nsmx 1\r\nlayer 600 low.wav  # idle\r\nlayer 1500 b.wav\r\n"
                           "layer 2400 c.wav\r\nloop 1\r\n"},
        {"one-shot", "layer 1000 horn.wav\nloop 0\n"},
        {"unsorted", "volume 1.5\nlayer 5000 high.wav\nlayer 900 low.wav\n"},
    };
    qvfuzz::TextSeeds(out, texts);
    std::string many;
    for (int i = 1; i <= 16; ++i)
        many += "layer " + std::to_string(i * 400) + " l" + std::to_string(i) + ".wav\n";
    out.push_back({"sixteen-layers", qvfuzz::Bytes(many.begin(), many.end())});
}
} // namespace

const qvfuzz::Target qvfuzz::kTarget = {"sound_models", false, nullptr, nullptr, Run, MakeSeeds};
