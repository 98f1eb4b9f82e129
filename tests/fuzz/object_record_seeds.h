// What the level object record targets share: a seed of records back to
// back, written by the game's own record writer.
#pragma once

#include <cstdio>
#include <initializer_list>

#include "framework/Object.h"
#include "tests/fuzz/fuzz_support.h"

namespace qvfuzz
{
// One record of a seed: its model name and folder.
struct SeedRecord
{
    const char *name;
    const char *folder;
};

// The seed `seedName`: the records in order, each of the type code and
// serial with an identity matrix.
inline void ObjectRecordSeed(Seeds &out, const char *seedName, int32_t typeCode, int32_t serial,
                             std::initializer_list<SeedRecord> records)
{
    const std::string path = WorkPath("seed.bin");
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return;
    ObjectRecord r = {};
    VnMatrixSetIdentity(&r.matrix);
    r.serial = serial;
    r.typeCode = typeCode;
    for (const SeedRecord &s : records)
    {
        std::snprintf(r.name, sizeof r.name, "%s", s.name);
        std::snprintf(r.folder, sizeof r.folder, "%s", s.folder);
        WriteObjectRecord(f, &r);
    }
    std::fclose(f);
    out.push_back({seedName, ReadFile(path)});
}
} // namespace qvfuzz
