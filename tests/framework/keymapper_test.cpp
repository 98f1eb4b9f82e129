#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/KeyMapper.h"

namespace
{

using Bytes = std::vector<uint8_t>;

class KeyMapperTest : public ::testing::Test
{
  protected:
    std::string dir;

    void SetUp() override
    {
        char pattern[] = "/tmp/keymapperXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        for (const char *name : {"Key.dat", "Mouse.dat", "Joy.dat", "Key.dat.tmp"})
        {
            const std::string p = dir + "/" + name;
            rmdir(p.c_str());
            unlink(p.c_str());
        }
        rmdir(dir.c_str());
    }
    std::string PathOf(const char *name) const { return dir + "/" + name; }
    void Use(KEYMAPPER &km) const { ASSERT_EQ(km.SetFolder(dir.c_str()), 1); }

    Bytes ReadFile(const char *name) const
    {
        Bytes out;
        FILE *f = fopen(PathOf(name).c_str(), "rb");
        if (!f)
            return out;
        int c;
        while ((c = fgetc(f)) != EOF)
            out.push_back(static_cast<uint8_t>(c));
        fclose(f);
        return out;
    }
    void WriteFile(const char *name, const Bytes &bytes) const
    {
        FILE *f = fopen(PathOf(name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        if (!bytes.empty())
        {
            EXPECT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        }
        fclose(f);
    }
};

void PutU32(Bytes &b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutF32(Bytes &b, float f)
{
    uint32_t v;
    memcpy(&v, &f, 4);
    PutU32(b, v);
}

// A binding file built independently of the key mapper's writer.
Bytes BindingFile(const std::vector<KeyBinding> &table, const uint8_t version[4])
{
    Bytes b(version, version + 4);
    for (const KeyBinding &e : table)
    {
        PutU32(b, e.action);
        PutF32(b, e.scale);
    }
    return b;
}

const uint8_t kVersion[4] = {0x9D, 0x11, 0x8D, 0x3F};
const uint8_t kVersion11[4] = {0xCD, 0xCC, 0x8C, 0x3F}; // 1.1

std::vector<KeyBinding> ExpectedKeyboardDefaults()
{
    std::vector<KeyBinding> t(256, KeyBinding{0, 0.0f});
    const struct
    {
        int code;
        uint32_t action;
        float scale;
    } rows[] = {
        {1, 86, 1},   {16, 82, 1}, {17, 1, 1},   {25, 72, 1}, {28, 85, 1},  {29, 2, 1},
        {30, 4, 1},   {31, 3, 1},  {32, 5, -1},  {35, 9, 1},  {42, 6, 1},   {44, 8, 1},
        {45, 7, 1},   {46, 93, 1}, {47, 92, 1},  {50, 90, 1}, {54, 6, 1},   {56, 89, 1},
        {57, 15, 1},  {59, 21, 1}, {60, 25, 1},  {61, 26, 1}, {62, 27, 1},  {63, 28, 1},
        {66, 24, 1},  {67, 73, 1}, {88, 81, 1},  {157, 2, 1}, {184, 89, 1}, {200, 1, 1},
        {201, 45, 1}, {203, 4, 1}, {205, 5, -1}, {208, 3, 1}, {209, 44, 1},
    };
    for (const auto &r : rows)
        t[r.code] = {r.action, r.scale};
    return t;
}

std::vector<KeyBinding> ExpectedJoystickDefaults()
{
    std::vector<KeyBinding> t(46, KeyBinding{0, 0.0f});
    t[1] = {8, 1};
    t[2] = {7, 1};
    t[3] = {2, 1};
    t[4] = {3, 1};
    t[5] = {94, 1};
    t[6] = {6, 1};
    t[34] = {10, 1};
    t[35] = {13, 1};
    t[40] = {13, 1};
    return t;
}

// Bit-for-bit comparison, so that 0.0 and -0.0 or 0.0 and 1.0 differ.
void ExpectTable(const KeyBinding *got, const std::vector<KeyBinding> &want, const char *what)
{
    for (size_t i = 0; i < want.size(); ++i)
    {
        EXPECT_EQ(got[i].action, want[i].action) << what << " slot " << i;
        EXPECT_EQ(memcmp(&got[i].scale, &want[i].scale, 4), 0)
            << what << " slot " << i << ": " << got[i].scale << " vs " << want[i].scale;
    }
}

TEST_F(KeyMapperTest, NoFilesGiveTheDefaults)
{
    KEYMAPPER km;
    Use(km);
    EXPECT_EQ(km.LoadBindings(), 1);
    ExpectTable(km.keyboard, ExpectedKeyboardDefaults(), "keyboard");
    ExpectTable(km.mouse, std::vector<KeyBinding>(9, KeyBinding{0, 0.0f}), "mouse");
    ExpectTable(km.joystick, ExpectedJoystickDefaults(), "joystick");
}

TEST_F(KeyMapperTest, FilesAreWrittenFieldByFieldAndReadBackBitForBit)
{
    KEYMAPPER km;
    Use(km);
    km.DefaultAllBindings();
    km.Bind(1, 36, 15, 0.3f, 0);
    km.Bind(2, 8, 44, -0.0f, 0);
    km.Bind(3, 45, 99, 1e-30f, 0);
    ASSERT_EQ(km.SaveAllBindings(), 1);

    const Bytes key = ReadFile("Key.dat");
    ASSERT_EQ(key.size(), 2052u);
    EXPECT_EQ(key, BindingFile(std::vector<KeyBinding>(km.keyboard, km.keyboard + 256), kVersion));
    EXPECT_EQ(Bytes(key.begin(), key.begin() + 4), (Bytes{0x9D, 0x11, 0x8D, 0x3F}));
    // Slot 32 (D): action 5, scale -1.0.
    EXPECT_EQ(Bytes(key.begin() + 4 + 32 * 8, key.begin() + 4 + 33 * 8),
              (Bytes{5, 0, 0, 0, 0x00, 0x00, 0x80, 0xBF}));
    EXPECT_EQ(ReadFile("Mouse.dat").size(), 76u);
    EXPECT_EQ(ReadFile("Joy.dat").size(), 372u);
    EXPECT_EQ(access(PathOf("Key.dat.tmp").c_str(), F_OK), -1);

    KEYMAPPER back;
    Use(back);
    EXPECT_EQ(back.ReadAllBindings(), 1);
    EXPECT_EQ(memcmp(back.keyboard, km.keyboard, sizeof km.keyboard), 0);
    EXPECT_EQ(memcmp(back.mouse, km.mouse, sizeof km.mouse), 0);
    EXPECT_EQ(memcmp(back.joystick, km.joystick, sizeof km.joystick), 0);
}

TEST_F(KeyMapperTest, BadKeyFilesFallBackToKeyboardDefaults)
{
    std::vector<KeyBinding> custom(256, KeyBinding{7, 2.5f});
    const Bytes good = BindingFile(custom, kVersion);
    Bytes longer = good;
    longer.resize(3000, 0xEE);
    const struct
    {
        const char *what;
        Bytes file;
        bool loads;
    } cases[] = {
        {"version 1.1", BindingFile(custom, kVersion11), false},
        {"2000 bytes", Bytes(good.begin(), good.begin() + 2000), false},
        {"2051 bytes", Bytes(good.begin(), good.begin() + 2051), false},
        {"version only", Bytes(good.begin(), good.begin() + 4), false},
        {"3 bytes", Bytes(good.begin(), good.begin() + 3), false},
        {"empty", Bytes(), false},
        {"2052 bytes", good, true},
        {"3000 bytes", longer, true},
    };
    for (const auto &c : cases)
    {
        WriteFile("Key.dat", c.file);
        KEYMAPPER km;
        Use(km);
        km.Bind(1, 100, 55, 1.0f, 0); // must not survive a fallback
        EXPECT_EQ(km.ReadBindings(1), 1) << c.what;
        ExpectTable(km.keyboard, c.loads ? custom : ExpectedKeyboardDefaults(), c.what);
    }
}

TEST_F(KeyMapperTest, EachDeviceFallsBackOnItsOwn)
{
    std::vector<KeyBinding> custom(256, KeyBinding{0, 1.0f});
    custom[20] = {1, 1.0f};
    WriteFile("Key.dat", BindingFile(custom, kVersion));
    WriteFile("Mouse.dat",
              BindingFile(std::vector<KeyBinding>(9, KeyBinding{3, 1.0f}), kVersion11));
    KEYMAPPER km;
    Use(km);
    EXPECT_EQ(km.LoadBindings(), 1);
    ExpectTable(km.keyboard, custom, "keyboard from file");
    ExpectTable(km.mouse, std::vector<KeyBinding>(9, KeyBinding{0, 0.0f}), "mouse defaults");
    ExpectTable(km.joystick, ExpectedJoystickDefaults(), "joystick defaults");
}

TEST_F(KeyMapperTest, FailedSaveKeepsTheOldFile)
{
    KEYMAPPER km;
    Use(km);
    km.DefaultAllBindings();
    ASSERT_EQ(km.SaveBindings(1), 1);
    const Bytes before = ReadFile("Key.dat");
    ASSERT_EQ(mkdir(PathOf("Key.dat.tmp").c_str(), 0700), 0); // the temporary file cannot be made
    km.Bind(1, 36, 15, 1.0f, 0);
    EXPECT_EQ(km.SaveBindings(1), 0);
    EXPECT_EQ(km.SaveAllBindings(), 0);
    EXPECT_EQ(ReadFile("Key.dat"), before);
    EXPECT_EQ(km.SaveBindings(4), 0);
}

TEST(KeyMapper, BindUnbindAndFind)
{
    KEYMAPPER km;
    km.DefaultAllBindings();

    EXPECT_EQ(km.Bind(1, 36, 15, 1.0f, 0), 1); // action key from Space to J
    EXPECT_EQ(km.keyboard[36].action, 15u);
    EXPECT_EQ(km.keyboard[57].action, 0u);
    EXPECT_EQ(km.keyboard[57].scale, 1.0f);

    EXPECT_EQ(km.Bind(1, 36, 1, 1.0f, 1), 1); // a third forward key
    EXPECT_EQ(km.FindFirstSlot(1, 1), 17);
    EXPECT_EQ(km.FindSecondSlot(1, 1), 36);
    EXPECT_EQ(km.FindFirstSlot(1, 77), 0);
    EXPECT_EQ(km.FindSecondSlot(1, 86), 0); // only Escape

    EXPECT_EQ(km.Unbind(1, 6), 1);
    for (int slot : {42, 54})
    {
        EXPECT_EQ(km.keyboard[slot].action, 0u);
        EXPECT_EQ(km.keyboard[slot].scale, 1.0f);
    }
}

TEST(KeyMapper, LookupScalesAndRefusesOutsideTheTables)
{
    KEYMAPPER km;
    km.DefaultAllBindings();
    KeyAction a = {-1, 9.0f, 9.0f};
    EXPECT_EQ(km.LookupBinding(&a, 3, 34, -500.0f, 0.0f), 1);
    EXPECT_EQ(a.action, 10);
    EXPECT_EQ(a.x, -500.0f);
    EXPECT_EQ(km.LookupBinding(&a, 1, 205, 2.0f, 3.0f), 1);
    EXPECT_EQ(a.action, 5);
    EXPECT_EQ(a.x, -2.0f);
    EXPECT_EQ(a.y, -3.0f);

    a = {-1, 9.0f, 9.0f};
    const struct
    {
        int device, slot;
    } refused[] = {{3, 46}, {3, -1}, {2, 9}, {1, 256}, {0, 1}, {4, 1}};
    for (const auto &r : refused)
    {
        EXPECT_EQ(km.Bind(r.device, r.slot, 3, 1.0f, 0), 0) << r.device << "," << r.slot;
        EXPECT_EQ(km.LookupBinding(&a, r.device, r.slot, 1.0f, 1.0f), 0);
        EXPECT_EQ(a.action, -1);
    }
    EXPECT_EQ(km.keyboard[31].action, 3u); // the refused binds unbound nothing
    EXPECT_EQ(km.Unbind(7, 3), 0);
    EXPECT_EQ(km.DefaultBindings(0), 0);
    EXPECT_EQ(km.ReadBindings(5), 0);
}

} // namespace
