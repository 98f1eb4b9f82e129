// The city traffic's car list "UrbanCars.dat": every track's section read
// as the loader reads it; each slot holds a terminated name that stays in
// its folder, or "NULL", and the count matches the names taken.
#include <cstring>
#include <string>

#include "framework/LevelFiles.h"
#include "objects/vehicles/UrbanCar.h"
#include "tests/fuzz/fuzz_support.h"

namespace
{
// Each track is read from the same file; the result is true when at least one of them yielded a
// name. The input goes through a real file because the reader takes a path.
bool Run(const uint8_t *data, size_t size)
{
    const std::string path = qvfuzz::WorkPath("UrbanCars.dat");
    qvfuzz::WriteFile(path, data, size);
    bool any = false;
    // The seeds have sections for 0, 1, 2 and -2 but none for 9 and -48, so a missing section is
    // read too.
    for (int32_t track : {0, 1, 2, 9, -2, -48})
    {
        UrbanCarList list;
        // The fill has no zero byte, so a slot the reader leaves untouched fails the terminator
        // check.
        std::memset(&list, 0x7f, sizeof list);
        const int32_t taken = ReadUrbanCarList(path.c_str(), track, &list);
        int32_t named = 0;
        for (const char *name : list.car)
        {
            // Must come first: the strcmp calls below need the terminator inside the slot.
            if (!std::memchr(name, 0, kUrbanListName))
                qvfuzz::Fail("a slot without its terminator");
            if (std::strcmp(name, "NULL") && !NameStaysInFolder(name))
                qvfuzz::Fail("a slot whose name leaves its folder");
            named += std::strcmp(name, "NULL") ? 1 : 0;
        }
        if (named != taken)
            qvfuzz::Fail("the count does not match the names taken");
        any = any || taken > 0;
    }
    return any;
}

void MakeSeeds(qvfuzz::Seeds &out)
{
    auto text = [](const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    std::string generated;
    for (int t = 0; t < 3; ++t)
    {
        generated += "[UrbanCars" + std::to_string(t) + "]\n";
        // Names wrap at 24: track 2, i = 4 gives 24 % 24, so Urban0.
        for (int i = 0; i < 10; ++i)
            generated += "Car" + std::to_string(i) + "=Urban" + std::to_string((t * 10 + i) % 24) + "\n";
    }
    out.push_back({"generated", text(generated)});
    out.push_back({"bad-names", text("[UrbanCars0]\nCar0=..\\Fed\nCar1=C:Urban1\nCar2=Urban/2\nCar3=.\n"
                                     "Car4=\"Urban4\"\nCar5=AVeryLongCarNameThatRunsPastTheBuffer\nCar6=\n"
                                     "[UrbanCars-2]\nCar9=Urban9\n")});
}
} // namespace

const qvfuzz::Target qvfuzz::kTarget = {"urban_cars", false, nullptr, nullptr, Run, MakeSeeds};
