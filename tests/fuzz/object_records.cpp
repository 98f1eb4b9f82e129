// Level object records (the input is a file of records back to back): each
// record read, its model name and folder checked the way an object confines
// them to the level, its name checked the way a car rebuilt from it confines
// its folder to the models folder and the way a point prop or a sign rebuilt
// from it confines its placement and pictures to the level, and written and
// read back unchanged.
#include <cstdio>
#include <cstring>

#include "framework/LevelFiles.h"
#include "framework/Object.h"
#include "objects/vehicles/CarReplay.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/object_record_seeds.h"

namespace
{
constexpr const char *kLevel = "Levels\\Town\\";
constexpr const char *kModels = "Data\\Models";

// No component of the path is "..", and it names no drive.
bool NoWayUp(const char *path)
{
    if (std::strchr(path, ':'))
        return false;
    for (const char *c = path; *c;)
    {
        const size_t n = std::strcspn(c, "\\/");
        if (n == 2 && c[0] == '.' && c[1] == '.')
            return false;
        c += n;
        if (*c)
            ++c;
    }
    return true;
}

bool Run(const uint8_t *data, size_t size)
{
    const std::string path = qvfuzz::WorkPath("records.bin");
    qvfuzz::WriteFile(path, data, size);
    FILE *in = std::fopen(path.c_str(), "rb");
    if (!in)
        qvfuzz::Fail("input file");
    bool any = false;
    ObjectRecord record;
    while (ReadObjectRecord(in, &record))
    {
        any = true;
        if (!std::memchr(record.name, 0, sizeof record.name) || !std::memchr(record.folder, 0, sizeof record.folder))
            qvfuzz::Fail("a field without its terminator");
        const char *folder = record.folder[0] ? record.folder : kLevel;
        char joined[2 * kObjectNameSize];
        if (NameStaysInFolder(record.name) && PathIsUnder(folder, kLevel) &&
            SubfolderStaysInside(folder + std::strlen(kLevel)) && JoinPath(joined, sizeof joined, folder, record.name))
        {
            // What passes leads below the level folder and nowhere else.
            if (!SubfolderStaysInside(joined + std::strlen(kLevel)))
                qvfuzz::Fail("a confined path leaves the level");
        }
        // A point prop's placement and a sign's model and pictures.
        for (const char *text : {record.name, record.folder})
            if (FolderIsBelow(text, kLevel) && (!PathIsUnder(text, kLevel) || !NoWayUp(text)))
                qvfuzz::Fail("a confined level path leaves the level");
        char carModel[2 * kObjectNameSize];
        if (CarRecordModelPath(kModels, &record, carModel, sizeof carModel))
        {
            // A car's model lies in a folder below the models folder.
            const size_t n = std::strlen(kModels);
            if (!PathIsUnder(carModel, kModels) || (carModel[n] != '\\' && carModel[n] != '/') ||
                !SubfolderStaysInside(carModel + n + 1) || std::strchr(carModel, ':'))
                qvfuzz::Fail("a car's confined model leaves the models folder");
        }
        FILE *out = std::tmpfile();
        ObjectRecord back;
        if (!out || !WriteObjectRecord(out, &record) || (std::rewind(out), !ReadObjectRecord(out, &back)) ||
            std::strcmp(back.name, record.name) || std::strcmp(back.folder, record.folder) ||
            back.serial != record.serial || back.typeCode != record.typeCode)
            qvfuzz::Fail("a record written did not read back");
        std::fclose(out);
    }
    std::fclose(in);
    return any;
}

void MakeSeeds(qvfuzz::Seeds &out)
{
    qvfuzz::ObjectRecordSeed(out, "two-records", kObjectAnimate, 3,
                             {{"lamp.dff", "Levels\\Town\\Objects\\"}, {"..\\outside.dff", ""}});
    qvfuzz::ObjectRecordSeed(out, "prop-paths", kObjectPoint, 7,
                             {{"Levels\\Town\\Objects\\Points\\cone1.dff", "cone"},
                              {"Levels\\Town\\..\\..\\cone1.dff", "cone"},
                              {"Levels\\Town\\Objects\\AnimatedSign\\Billboard.dff",
                               "Levels\\Town\\Objects\\AnimatedSign\\Textures\\Billboard"}});
    qvfuzz::ObjectRecordSeed(out, "car-folders", kObjectCar, 900,
                             {{"Data\\Models\\Trucks\\Fed", ""},
                              {"Data\\Models\\..\\..\\Fed", ""},
                              {"Data\\Models\\\\Trucks", ""},
                              {"C:\\Data\\Models\\Trucks", ""},
                              {"Data/Models/Trucks/./Fed/", ""}});
}
} // namespace

const qvfuzz::Target qvfuzz::kTarget = {"object_records", false, nullptr, nullptr, Run, MakeSeeds};
