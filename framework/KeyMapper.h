// The key mapper: per device a table, indexed by an input event's code, of
// {action, scale}. Game modes look events up here; the controls screen
// changes the bindings and saves them to Key.dat, Mouse.dat and Joy.dat in
// the start folder. A missing or unusable file gives that device's defaults.
#pragma once

#include <cstddef>
#include <cstdint>

struct KeyBinding
{
    uint32_t action; // 0 = unbound
    float scale;
};

// What LookupBinding gives: the action and the two input values scaled.
struct KeyAction
{
    int32_t action;
    float x;
    float y;
};

class KEYMAPPER
{
  public:
    static constexpr int kKeyboard = 1;
    static constexpr int kMouse = 2;
    static constexpr int kJoystick = 3;
    static constexpr int kKeyboardSlots = 256;
    static constexpr int kMouseSlots = 9;
    static constexpr int kJoystickSlots = 46;
    static constexpr size_t kFolderSize = 260;

    KeyBinding keyboard[kKeyboardSlots];
    KeyBinding mouse[kMouseSlots];
    KeyBinding joystick[kJoystickSlots];

    // The binding files are looked for in the current directory, the start
    // folder when the shell creates the key mapper.
    KEYMAPPER();
    ~KEYMAPPER();
    KEYMAPPER(const KEYMAPPER &) = delete;
    KEYMAPPER &operator=(const KEYMAPPER &) = delete;

    // Folder of the binding files. 1, or 0 when the path does not fit.
    int SetFolder(const char *folder);
    const char *GetFolder() const { return folder; }

    // Slots outside the device's table, and unknown devices, give 0 and
    // change nothing.
    int Bind(int device, int slot, uint32_t action, float scale, int keepOthers);
    int Unbind(int device, uint32_t action);
    int FindFirstSlot(int device, uint32_t action) const;
    int FindSecondSlot(int device, uint32_t action) const;
    int LookupBinding(KeyAction *out, int device, int slot, float value1, float value2) const;

    int SaveBindings(int device) const;
    int SaveAllBindings() const;
    int ReadBindings(int device);
    int ReadAllBindings();
    int DefaultBindings(int device);
    int DefaultAllBindings();
    int LoadBindings();

    // The device's table and its slot count; null for an unknown device.
    KeyBinding *Table(int device, int *slots);
    const KeyBinding *Table(int device, int *slots) const;

    // Path of the device's binding file. 1, or 0 when it does not fit.
    int FilePath(int device, char *out, size_t size) const;

  private:
    char folder[kFolderSize];
    int FindSlot(int device, uint32_t action, int which) const;
};

// The one key mapper, created by the shell.
extern KEYMAPPER *g_keyMapper;

// First four bytes of every binding file: the float 1.1021.
constexpr uint8_t kBindingFileVersion[4] = {0x9D, 0x11, 0x8D, 0x3F};
