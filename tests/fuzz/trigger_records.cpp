// The records a generic trigger loads its model by (the input is a file of
// records back to back): each record read and its model path built the way
// the trigger confines it; a path that is built lies below the level folder,
// fits the object's name field and ends in the record's name.
#include <cstdio>
#include <cstring>

#include "framework/LevelFiles.h"
#include "framework/Object.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/object_record_seeds.h"

namespace
{
constexpr const char *kLevel = "Levels\\Town\\";

bool Run(const uint8_t *data, size_t size)
{
    const std::string path = qvfuzz::WorkPath("triggers.bin");
    qvfuzz::WriteFile(path, data, size);
    FILE *in = std::fopen(path.c_str(), "rb");
    if (!in)
        qvfuzz::Fail("input file");
    bool any = false;
    ObjectRecord record;
    while (ReadObjectRecord(in, &record))
    {
        any = true;
        char model[kObjectNameSize];
        if (!ObjectRecordModelPath(kLevel, &record, model, sizeof model))
            continue;
        const size_t length = std::strlen(model), nameLength = std::strlen(record.name);
        if (length >= sizeof model || !PathIsUnder(model, kLevel) || !SubfolderStaysInside(model + std::strlen(kLevel)))
            qvfuzz::Fail("a trigger's model path leaves the level");
        if (nameLength > length || std::strcmp(model + length - nameLength, record.name) != 0)
            qvfuzz::Fail("a trigger's model path lost its name");
    }
    std::fclose(in);
    return any;
}

void MakeSeeds(qvfuzz::Seeds &out)
{
    qvfuzz::ObjectRecordSeed(out, "three-records", kObjectTrigger, 1,
                             {{"Trigger4.dff", "Levels\\Town\\Objects\\Triggers\\"},
                              {"..\\..\\System\\camera.ini", "Levels\\Town\\Objects\\Triggers\\"},
                              {"Trigger0.dff", "Levels\\Town\\Objects\\..\\..\\"}});
}
} // namespace

const qvfuzz::Target qvfuzz::kTarget = {"trigger_records", false, nullptr, nullptr, Run, MakeSeeds};
