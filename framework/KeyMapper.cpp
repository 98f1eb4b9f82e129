/*
 * Translates the slots of keyboard, mouse and joystick into action numbers with a scale, and
 * stores each device's table in its own file. LoadBindings fills all three tables, falling back to
 * the built-in defaults for a device whose file cannot be used. Bind and Unbind then edit a table
 * in memory, FindSlot searches from action to slot, and LookupBinding goes from slot to action and
 * scales the input values. Edits reach the disk only through SaveBindings or SaveAllBindings,
 * which write to the folder chosen by the constructor or SetFolder.
 */
#include "framework/KeyMapper.h"

#include <cstdio>
#include <cstring>

#include "framework/base/LittleEndian.h"
#include "framework/base/Log.h"
#include "platform/win/winapi.h"

KEYMAPPER *g_keyMapper = nullptr;

namespace
{

struct DefaultBinding
{
    int slot;
    uint32_t action;
    float scale;
};

// Each row is slot, action, scale. An action that appears in two rows must also be in the shared
// list below, or its later row removes the earlier one. Action 5 has scale -1, so an input value
// of 1 comes out of LookupBinding as -1.
constexpr DefaultBinding kKeyboardDefaults[] = {
    {1, 86, 1.0f},   {16, 82, 1.0f}, {17, 1, 1.0f},   {25, 72, 1.0f},  {28, 85, 1.0f},
    {29, 2, 1.0f},   {30, 4, 1.0f},  {31, 3, 1.0f},   {32, 5, -1.0f},  {35, 9, 1.0f},
    {42, 6, 1.0f},   {44, 8, 1.0f},  {45, 7, 1.0f},   {46, 93, 1.0f},  {47, 92, 1.0f},
    {50, 90, 1.0f},  {54, 6, 1.0f},  {56, 89, 1.0f},  {57, 15, 1.0f},  {59, 21, 1.0f},
    {60, 25, 1.0f},  {61, 26, 1.0f}, {62, 27, 1.0f},  {63, 28, 1.0f},  {66, 24, 1.0f},
    {67, 73, 1.0f},  {88, 81, 1.0f}, {157, 2, 1.0f},  {184, 89, 1.0f}, {200, 1, 1.0f},
    {201, 45, 1.0f}, {203, 4, 1.0f}, {205, 5, -1.0f}, {208, 3, 1.0f},  {209, 44, 1.0f},
};
// Action 6, for example, sits on slots 42 and 54; if it were not listed here, binding 54 would
// clear 42.
constexpr uint32_t kKeyboardShared[] = {1, 3, 4, 5, 6, 2, 89}; // actions on two keys

constexpr DefaultBinding kJoystickDefaults[] = {
    {1, 8, 1.0f}, {2, 7, 1.0f},   {3, 2, 1.0f},   {4, 3, 1.0f},   {5, 94, 1.0f},
    {6, 6, 1.0f}, {34, 10, 1.0f}, {35, 13, 1.0f}, {40, 13, 1.0f},
};
// Action 13 sits on slots 35 and 40.
constexpr uint32_t kJoystickShared[] = {13};

// Four bytes of action followed by four bytes holding the bits of the scale.
constexpr size_t kEntryBytes = 8;

const char *FileName(int device)
{
    switch (device)
    {
    case KEYMAPPER::kKeyboard:
        return "\\Key.dat";
    case KEYMAPPER::kMouse:
        return "\\Mouse.dat";
    case KEYMAPPER::kJoystick:
        return "\\Joy.dat";
    default:
        return nullptr;
    }
}

template <size_t N> bool Contains(const uint32_t (&list)[N], uint32_t action)
{
    for (uint32_t a : list)
    {
        if (a == action)
            return true;
    }
    return false;
}

// Runs an operation for keyboard, mouse and joystick, in this order: 0 when
// the keyboard or the mouse gave 0, else the joystick's result.
template <typename Op> int ForAllDevices(Op op)
{
    // All three calls are made before the results are combined, so a failure on the keyboard does
    // not keep the mouse and joystick from being handled.
    const int k = op(KEYMAPPER::kKeyboard);
    const int m = op(KEYMAPPER::kMouse);
    const int j = op(KEYMAPPER::kJoystick);
    return k && m ? j : 0;
}

void ClearTable(KeyBinding *table, int slots)
{
    for (int i = 0; i < slots; ++i)
        table[i] = {0, 0.0f};
}

} // namespace

KEYMAPPER::KEYMAPPER()
{
    ClearTable(keyboard, kKeyboardSlots);
    ClearTable(mouse, kMouseSlots);
    ClearTable(joystick, kJoystickSlots);
    folder[0] = '\0';
    // On success the result is the length without the terminator; if the buffer is too small it is
    // the size needed, and 0 means failure. The folder is fixed here, so a later change of the
    // current directory does not move the files.
    const uint32_t n = GetCurrentDirectory(sizeof folder, folder);
    if (n == 0 || n >= sizeof folder)
        folder[0] = '\0';
}

// Nothing is saved here; changed bindings must be saved before the object goes.
KEYMAPPER::~KEYMAPPER()
{
    ClearTable(keyboard, kKeyboardSlots);
    ClearTable(mouse, kMouseSlots);
    ClearTable(joystick, kJoystickSlots);
    Log("Keymapper Destroyed");
}

// Only changes where files are looked for, so it belongs before LoadBindings. A null path keeps
// the old folder, but one that is too long leaves the folder empty.
int KEYMAPPER::SetFolder(const char *path)
{
    if (!path)
        return 0;
    const int n = snprintf(folder, sizeof folder, "%s", path);
    if (n < 0 || static_cast<size_t>(n) >= sizeof folder)
    {
        folder[0] = '\0';
        return 0;
    }
    return 1;
}

KeyBinding *KEYMAPPER::Table(int device, int *slots)
{
    const KEYMAPPER *self = this;
    return const_cast<KeyBinding *>(self->Table(device, slots));
}

const KeyBinding *KEYMAPPER::Table(int device, int *slots) const
{
    // The slot count is written even for an unknown device, so the pointer must not be null.
    switch (device)
    {
    case kKeyboard:
        *slots = kKeyboardSlots;
        return keyboard;
    case kMouse:
        *slots = kMouseSlots;
        return mouse;
    case kJoystick:
        *slots = kJoystickSlots;
        return joystick;
    default:
        *slots = 0;
        return nullptr;
    }
}

int KEYMAPPER::Bind(int device, int slot, uint32_t action, float scale, int keepOthers)
{
    int slots = 0;
    KeyBinding *table = Table(device, &slots);
    // Checked before Unbind, so a bad slot costs the action none of its present bindings.
    if (!table || slot < 0 || slot >= slots)
        return 0;
    // Must come before the write, or it would clear the new entry too. Moving action 8 from slot
    // 44 to slot 20 empties 44 and then fills 20; whatever 20 held before is overwritten.
    if (!keepOthers)
        Unbind(device, action);
    table[slot] = {action, scale};
    return 1;
}

int KEYMAPPER::Unbind(int device, uint32_t action)
{
    int slots = 0;
    KeyBinding *table = Table(device, &slots);
    if (!table)
        return 0;
    // Goes through the whole table because an action can sit on several slots. The result is 1
    // even if none held it.
    for (int i = 0; i < slots; ++i)
    {
        // A freed slot gets scale 1, unlike the 0 of ClearTable, so LookupBinding reports action 0
        // there with the input values unchanged.
        if (table[i].action == action)
            table[i] = {0, 1.0f};
    }
    return 1;
}

int KEYMAPPER::FindSlot(int device, uint32_t action, int which) const
{
    int slots = 0;
    const KeyBinding *table = Table(device, &slots);
    if (!table)
        return 0;
    int seen = 0;
    for (int i = 0; i < slots; ++i)
    {
        // The counter moves only on a match, and which starts at 1. With the defaults, action 1 is
        // on slots 17 and 200: which 1 gives 17, 2 gives 200 and 3 falls through to 0. That 0
        // cannot be told from a match in slot 0.
        if (table[i].action == action && ++seen == which)
            return i;
    }
    return 0;
}

int KEYMAPPER::FindFirstSlot(int device, uint32_t action) const
{
    return FindSlot(device, action, 1);
}

int KEYMAPPER::FindSecondSlot(int device, uint32_t action) const
{
    return FindSlot(device, action, 2);
}

int KEYMAPPER::LookupBinding(KeyAction *out, int device, int slot, float value1, float value2) const
{
    int slots = 0;
    const KeyBinding *table = Table(device, &slots);
    if (!table || !out || slot < 0 || slot >= slots)
        return 0;
    const KeyBinding &b = table[slot];
    // An unbound slot also succeeds, with action 0, so callers have to look at the action and not
    // just at the result.
    out->action = static_cast<int32_t>(b.action);
    // The product of two floats is exact in double, so rounding happens once, in the cast back.
    out->x = static_cast<float>(static_cast<double>(value1) * static_cast<double>(b.scale));
    out->y = static_cast<float>(static_cast<double>(value2) * static_cast<double>(b.scale));
    return 1;
}

int KEYMAPPER::FilePath(int device, char *out, size_t size) const
{
    const char *name = FileName(device);
    if (!name || !out || size == 0)
        return 0;
    const int n = snprintf(out, size, "%s%s", folder, name);
    if (n < 0 || static_cast<size_t>(n) >= size)
    {
        out[0] = '\0';
        return 0;
    }
    return 1;
}

// Written to a temporary file that then replaces the old one, so that a
// failed or killed save never leaves a short file behind.
int KEYMAPPER::SaveBindings(int device) const
{
    int slots = 0;
    const KeyBinding *table = Table(device, &slots);
    // The 16 extra bytes cover the longest name, "\Mouse.dat", which takes 10 characters and a
    // terminator.
    char path[kFolderSize + 16];
    if (!table || !FilePath(device, path, sizeof path))
        return 0;

    // Sized for the keyboard and used for every device, so no other table may have more slots than
    // that.
    uint8_t bytes[4 + kEntryBytes * kKeyboardSlots];
    memcpy(bytes, kBindingFileVersion, 4);
    for (int i = 0; i < slots; ++i)
    {
        // After the 4 version bytes, entry i starts at 4 + 8 * i: slot 17 has its action at byte
        // 140 and its scale at 144. ReadBindings uses the same offsets, so the two must change
        // together.
        PutU32(bytes + 4 + kEntryBytes * i, table[i].action);
        PutU32(bytes + 8 + kEntryBytes * i, FloatBits(table[i].scale));
    }
    const size_t total = 4 + kEntryBytes * static_cast<size_t>(slots);

    return WinReplaceFile(path, bytes, total);
}

int KEYMAPPER::SaveAllBindings() const
{
    return ForAllDevices([this](int device) { return SaveBindings(device); });
}

// A result of 1 means the table is filled, not that the file was read: the fallbacks to the
// defaults return 1 as well. Only an unknown device gives 0.
int KEYMAPPER::ReadBindings(int device)
{
    int slots = 0;
    KeyBinding *table = Table(device, &slots);
    if (!table)
        return 0;
    char path[kFolderSize + 16];
    if (!FilePath(device, path, sizeof path))
        return DefaultBindings(device);
    FILE *f = WinFopen(path, "rb");
    if (!f)
    {
        Log("%s not found: default bindings", path);
        return DefaultBindings(device);
    }

    uint8_t bytes[4 + kEntryBytes * kKeyboardSlots];
    const size_t total = 4 + kEntryBytes * static_cast<size_t>(slots);
    // A different version counts as damage, and the entries are then not read at all.
    const bool versionOk = fread(bytes, 1, 4, f) == 4 && memcmp(bytes, kBindingFileVersion, 4) == 0;
    const bool tableOk = versionOk && fread(bytes + 4, 1, total - 4, f) == total - 4;
    fclose(f);
    if (!tableOk)
    {
        Log("%s is damaged: default bindings", path);
        return DefaultBindings(device);
    }
    // The table is touched only once the whole file is in the buffer, so a short file cannot leave
    // it half old and half new.
    for (int i = 0; i < slots; ++i)
    {
        table[i].action = GetU32(bytes + 4 + kEntryBytes * i);
        table[i].scale = BitsFloat(GetU32(bytes + 8 + kEntryBytes * i));
    }
    return 1;
}

int KEYMAPPER::ReadAllBindings()
{
    return ForAllDevices([this](int device) { return ReadBindings(device) != 0 ? 1 : 0; });
}

int KEYMAPPER::DefaultBindings(int device)
{
    int slots = 0;
    KeyBinding *table = Table(device, &slots);
    if (!table)
        return 0;
    // Removes custom bindings on slots the defaults do not mention. The mouse has no default rows,
    // so its table stays empty.
    ClearTable(table, slots);
    if (device == kKeyboard)
    {
        // Contains supplies keepOthers, which lets a shared action keep the slot an earlier row
        // gave it.
        for (const DefaultBinding &d : kKeyboardDefaults)
            Bind(device, d.slot, d.action, d.scale, Contains(kKeyboardShared, d.action));
    }
    else if (device == kJoystick)
    {
        for (const DefaultBinding &d : kJoystickDefaults)
            Bind(device, d.slot, d.action, d.scale, Contains(kJoystickShared, d.action));
    }
    return 1;
}

int KEYMAPPER::DefaultAllBindings()
{
    // Changes memory only; the files keep the old bindings until the next save.
    return ForAllDevices([this](int device) { return DefaultBindings(device); });
}

int KEYMAPPER::LoadBindings()
{
    if (ReadAllBindings() == 0)
        DefaultAllBindings();
    return 1;
}
