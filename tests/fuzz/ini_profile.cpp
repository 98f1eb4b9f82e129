// The INI profile functions over any file: section and key lists (also cut
// to small buffers), values and numbers, and the writes, which must keep
// every other entry as it read before.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win/winapi.h"
#include "tests/fuzz/fuzz_support.h"

namespace
{
// Every lookup parses the whole file: a bounded walk keeps inputs quick.
constexpr size_t kMaxNames = 16;
// Only the first four entries also get the number read and the cut reads; entries after them get
// the full-size read alone.
constexpr size_t kCutReads = 4;
constexpr const char *kAddedSection = "QvFuzzAdded";

// The names of a list answer (each terminated, an empty one ends it).
std::vector<std::string> Names(const char *section, const char *file)
{
    std::vector<char> list(8192);
    const uint32_t n = GetPrivateProfileString(section, nullptr, "", list.data(), uint32_t(list.size()), file);
    std::vector<std::string> names;
    // n bounds the walk, an empty name ends it early, and kMaxNames caps it. For "Display",
    // "Options" and an empty name, at goes 0, 8, 16 and stops there.
    for (uint32_t at = 0; at < n && list[at] && names.size() < kMaxNames; at += uint32_t(std::strlen(&list[at])) + 1)
        names.emplace_back(&list[at]);
    return names;
}

// One key as read: section and key are spelled as the lists gave them, and the value is cut to
// what ReadAll's buffer holds.
struct Entry
{
    std::string section, key, value;
};

// Lists the sections, then each one's keys, then looks each key up by name. With kMaxNames on both
// lists the result holds at most 16 * 16 = 256 entries, in list order, which SameEntries relies
// on.
std::vector<Entry> ReadAll(const char *file)
{
    std::vector<Entry> entries;
    for (const std::string &section : Names(nullptr, file))
        for (const std::string &key : Names(section.c_str(), file))
        {
            char value[512];
            // A listed key that the lookup does not find is kept with the value "(none)", so it
            // still takes part in the comparison.
            GetPrivateProfileString(section.c_str(), key.c_str(), "(none)", value, sizeof value, file);
            entries.push_back({section, key, value});
            if (entries.size() > kCutReads)
                continue;
            // The number is dropped: the call is made only to run the conversion on whatever text
            // the value holds.
            GetPrivateProfileInt(section.c_str(), key.c_str(), -7, file);
            for (uint32_t size : {1u, 2u, 5u})
            {
                // As large as the largest size in the loop; raising a size means raising this
                // array too. Size 1 has room for the terminator alone.
                char cut[5];
                GetPrivateProfileString(section.c_str(), key.c_str(), "default", cut, size, file);
            }
        }
    return entries;
}

// Section names compare without case.
bool IsAddedSection(const std::string &section)
{
    return strcasecmp(section.c_str(), kAddedSection) == 0;
}

// Order counts as well as content: the same entries in another order are reported as different.
bool SameEntries(const std::vector<Entry> &a, const std::vector<Entry> &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].section != b[i].section || a[i].key != b[i].key || a[i].value != b[i].value)
            return false;
    return true;
}

bool Run(const uint8_t *data, size_t size)
{
    const std::string path = qvfuzz::WorkPath("input.ini");
    qvfuzz::WriteFile(path, data, size);
    const char *file = path.c_str();
    for (uint32_t size : {1u, 2u, 3u, 9u})
    {
        char cut[9];
        GetPrivateProfileString(nullptr, nullptr, "", cut, size, file);
    }
    // Must be read before the first write below, since it is the state that the later reading is
    // compared with.
    const std::vector<Entry> before = ReadAll(file);
    // With the section already in the input, the write would land among existing entries and the
    // comparison would prove nothing, so that check is skipped.
    bool clash = false;
    for (const std::string &section : Names(nullptr, file))
        clash = clash || IsAddedSection(section);

    // A key in a new section changes nothing else.
    if (!clash && WritePrivateProfileString(kAddedSection, "Added Key", "  added value ", file))
    {
        char value[64];
        // The key is asked in lower case and the value expected without its outer blanks, so this
        // checks caseless lookup and trimming together.
        GetPrivateProfileString(kAddedSection, "added key", "", value, sizeof value, file);
        if (std::strcmp(value, "added value") != 0)
            qvfuzz::Fail("a written key does not read back");
        std::vector<Entry> after = ReadAll(file);
        // Takes out what the write itself added; the rest must equal the entries from before.
        std::erase_if(after, [](const Entry &e) { return IsAddedSection(e.section); });
        if (!SameEntries(before, after))
            qvfuzz::Fail("writing a key into a new section changed other entries");
    }
    // Replacing, deleting a key and deleting a section.
    if (!before.empty())
    {
        const Entry &first = before.front();
        // The order matters: the key is replaced while it exists, a null value then deletes it, a
        // new key goes into the same section, and a null key deletes the last entry's whole
        // section, which may be that same one.
        WritePrivateProfileString(first.section.c_str(), first.key.c_str(), "replaced", file);
        WritePrivateProfileString(first.section.c_str(), first.key.c_str(), nullptr, file);
        WritePrivateProfileString(first.section.c_str(), "Another", "1", file);
        WritePrivateProfileString(before.back().section.c_str(), nullptr, nullptr, file);
        ReadAll(file);
    }
    return !before.empty();
}

void MakeSeeds(qvfuzz::Seeds &out)
{
    const std::string path = qvfuzz::WorkPath("seed.ini");
    // Profile writes change a file in place, so entries left from an earlier run would end up in
    // the seed.
    std::remove(path.c_str());
    WritePrivateProfileString("Display", "Driver", "0", path.c_str());
    WritePrivateProfileString("Display", "Mode", "5", path.c_str());
    WritePrivateProfileString("Options", "Music Volume", "0.50", path.c_str());
    WritePrivateProfileString("Player", "Name", "\"Big Rig\"", path.c_str());
    out.push_back({"written", qvfuzz::ReadFile(path)});
    const char text[] = "; comment\r\n[ Display ]\r\n  Windowed = 1  \r\nEmpty=\r\n[display]\r\nDriver=-12x\r\n"
                        "[Quotes]\nName='single'\nHalf=\"open\nSpaced=\"  padded  \"\n";
    out.push_back({"hand-made", qvfuzz::Bytes(text, text + sizeof text - 1)});
}
} // namespace

const qvfuzz::Target qvfuzz::kTarget = {"ini_profile", false, nullptr, nullptr, Run, MakeSeeds};
