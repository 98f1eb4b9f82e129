// The Data folder's Tags.txt: the ten hint lines Block0..Block9 of a loading
// screen's section. Whatever the text, each hint is one terminated line
// within its field.
#include <cstring>
#include <string>

#include "framework/LoadScreen.h"
#include "tests/fuzz/fuzz_support.h"

namespace
{
// Reads the hints of several screens from one input and checks each field; the input counts as
// useful when at least one hint has text.
bool Run(const uint8_t *data, size_t size)
{
    const std::string path = qvfuzz::WorkPath("Tags.txt");
    qvfuzz::WriteFile(path, data, size);
    bool any = false;
    // The names vary in letter case, and the last two are an empty name and one with its own
    // brackets.
    for (const char *screen : {"Load1.bmp", "load2.BMP", "Rally.bmp", "", "[x]"})
    {
        char hints[kLoadScreenHints][kLoadScreenHintSize];
        // Leaves no zero byte in the fields, so a terminator found later was written by the
        // reader, not left over on the stack.
        std::memset(hints, 0x7f, sizeof hints);
        ReadLoadScreenHints(path.c_str(), screen, hints);
        for (const char *hint : hints)
        {
            // The search is bounded by the field and comes before strchr, which would run on into
            // the next hint if there were no terminator.
            const void *end = std::memchr(hint, 0, kLoadScreenHintSize);
            if (!end)
                qvfuzz::Fail("a hint without its terminator");
            if (std::strchr(hint, '\n'))
                qvfuzz::Fail("a hint of more than one line");
            any = any || hint[0];
        }
    }
    return any;
}

void MakeSeeds(qvfuzz::Seeds &out)
{
    std::string generated;
    for (const char *screen : {"Load1.bmp", "Rally.bmp"})
    {
        generated += std::string("[") + screen + "]\r\n";
        for (int i = 0; i < kLoadScreenHints; ++i)
            generated += "Block" + std::to_string(i) + "=Hint " + std::to_string(i) + " of " +
                         screen + "\r\n";
    }
    out.push_back({"generated", qvfuzz::Bytes(generated.begin(), generated.end())});
    // A 600-character value, a quoted one, and Block1 to Block8 missing between them.
    const std::string longLine =
        "[Load1.bmp]\nBlock0=" + std::string(600, 'x') + "\nBlock9=\"quoted\"\n";
    out.push_back({"long-line", qvfuzz::Bytes(longLine.begin(), longLine.end())});
}
} // namespace

const qvfuzz::Target qvfuzz::kTarget = {"tags", false, nullptr, nullptr, Run, MakeSeeds};
