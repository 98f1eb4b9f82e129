// The key mapper's binding files Key.dat, Mouse.dat and Joy.dat (the input
// is each of them): loaded, every slot looked up, saved, and read back into
// the same tables.
#include <cstring>

#include "framework/KeyMapper.h"
#include "tests/fuzz/fuzz_support.h"

namespace
{
constexpr const char *kFiles[] = {"Key.dat", "Mouse.dat", "Joy.dat"};
constexpr int kDevices[] = {KEYMAPPER::kKeyboard, KEYMAPPER::kMouse, KEYMAPPER::kJoystick};

// Compares action and scale slot by slot for the three devices. The scale is compared by its
// bytes, so a NaN equals the same NaN, while 0.0 and -0.0 differ.
bool SameTables(KEYMAPPER &a, KEYMAPPER &b)
{
    for (int device : kDevices)
    {
        int slots = 0;
        const KeyBinding *x = a.Table(device, &slots);
        // This call overwrites slots, so b's count bounds the loop over both tables; they must be
        // of equal length.
        const KeyBinding *y = b.Table(device, &slots);
        for (int i = 0; i < slots; ++i)
            if (x[i].action != y[i].action || std::memcmp(&x[i].scale, &y[i].scale, sizeof(float)) != 0)
                return false;
    }
    return true;
}

bool Run(const uint8_t *data, size_t size)
{
    // The three files get the same bytes, so one input goes through the loading of each device.
    for (const char *name : kFiles)
        qvfuzz::WriteFile(qvfuzz::WorkPath(name), data, size);
    KEYMAPPER mapper;
    mapper.SetFolder(qvfuzz::WorkDir().c_str());
    mapper.LoadBindings();
    for (int device : kDevices)
    {
        int slots = 0;
        const KeyBinding *table = mapper.Table(device, &slots);
        // Runs from one below the table to one past it, so the lookup also gets two slots out of
        // range; the test below keeps those two from indexing the table.
        for (int slot = -1; slot <= slots; ++slot)
        {
            KeyAction action;
            mapper.LookupBinding(&action, device, slot, 1.0f, -0.5f);
            if (slot >= 0 && slot < slots && table[slot].action)
            {
                mapper.FindFirstSlot(device, table[slot].action);
                mapper.FindSecondSlot(device, table[slot].action);
            }
        }
    }
    // When saving fails there is nothing to compare. Otherwise a fresh mapper loads the files just
    // written, which have replaced the input in the work folder.
    if (mapper.SaveAllBindings())
    {
        KEYMAPPER back;
        back.SetFolder(qvfuzz::WorkDir().c_str());
        back.LoadBindings();
        if (!SameTables(mapper, back))
            qvfuzz::Fail("saved bindings read back differently");
    }
    // The size is tested first so that the comparison stays within the input. An input without the
    // version bytes still goes through all the steps above but counts as not read.
    return size >= 4 && std::memcmp(data, kBindingFileVersion, 4) == 0;
}

// The default files, and a keyboard file with a few changes.
void MakeSeeds(qvfuzz::Seeds &out)
{
    KEYMAPPER mapper;
    mapper.SetFolder(qvfuzz::WorkDir().c_str());
    mapper.DefaultAllBindings();
    mapper.SaveAllBindings();
    // The default files are read here, before the changes below, because saving the keyboard again
    // overwrites Key.dat.
    for (const char *name : kFiles)
        out.push_back({name, qvfuzz::ReadFile(qvfuzz::WorkPath(name))});
    mapper.Bind(KEYMAPPER::kKeyboard, 0x39, 7, -1.0f, 1);
    mapper.Bind(KEYMAPPER::kKeyboard, 0xC8, 7, 0.5f, 1);
    mapper.Unbind(KEYMAPPER::kKeyboard, 1);
    mapper.SaveBindings(KEYMAPPER::kKeyboard);
    out.push_back({"changed-keys", qvfuzz::ReadFile(qvfuzz::WorkPath("Key.dat"))});
}
} // namespace

const qvfuzz::Target qvfuzz::kTarget = {"key_bindings", false, nullptr, nullptr, Run, MakeSeeds};
