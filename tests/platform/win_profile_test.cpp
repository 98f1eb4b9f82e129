/*
 * Runs the INI profile calls against real files in temporary folders: reading strings and
 * integers, listing section and key names, and editing single entries. The read tests start from a
 * settings text written afresh for each test. The write table compares the whole file before and
 * after a call, so a lost comment, blank line or line ending shows up. Two tables carry most of
 * the cases: the read rows run over an LF and a CRLF copy of the same text, and each write row
 * gets a folder of its own.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <string>
#include <vector>

#include "platform/win/winapi.h"
#include "platform/win_test_support.h"

using wintest::ReadFile;
using wintest::TempDir;
using wintest::WriteFile;

namespace
{

// The read and listing tests depend on the order and odd spacing of these lines. The second
// "[display]" repeats the first one ignoring case, so its Driver=9 must stay hidden behind
// Driver=0 and its Extra must not be found.
const char kSettings[] = "; game settings\n"
                         "[Display]\n"
                         "Driver=0\n"
                         "  Windowed = 1  \n"
                         "\n"
                         "[ Options ]\n"
                         "Music Volume = 0.50\n"
                         "Name = \"Big Rig\"\n"
                         "Quote='single'\n"
                         "Half=\"open\n"
                         "Spaced=\"  padded  \"\n"
                         "Empty=\n"
                         ";Hidden=1\n"
                         "[display]\n"
                         "Driver=9\n"
                         "Extra=1\n";

// One lookup in kSettings. The length of the expected text is also the expected return value, so a
// row needs no separate count.
struct ReadCase
{
    const char *what;
    const char *section;
    const char *key;
    const char *defaultValue;
    // The buffer size told to the call. The real buffer holds 64 bytes, so no row may go above
    // that.
    uint32_t size;
    const char *expect;
};

// Cutting leaves room for the terminator: "Big Rig" with size 4 gives "Big" and returns 3, and
// with size 1 gives an empty string and returns 0. A key that is present but empty returns its
// empty value; the default is used only when the key or section is not found.
const ReadCase kReadCases[] = {
    {"section and key ignore case", "DISPLAY", "driver", "x", 64, "0"},
    {"first of two same-named sections wins", "display", "Extra", "none", 64, "none"},
    {"value and key trimmed", "Display", "Windowed", "x", 64, "1"},
    {"section name trimmed in header", "options", "Music Volume", "x", 64, "0.50"},
    {"requested names trimmed", " Options ", "  music volume ", "x", 64, "0.50"},
    {"double quotes stripped", "Options", "Name", "x", 64, "Big Rig"},
    {"single quotes stripped", "Options", "Quote", "x", 64, "single"},
    {"unpaired quote kept", "Options", "Half", "x", 64, "\"open"},
    {"inside of quotes kept", "Options", "Spaced", "x", 64, "  padded  "},
    {"empty value is not the default", "Options", "Empty", "x", 64, ""},
    {"comment line is no key", "Options", ";Hidden", "dflt", 64, "dflt"},
    {"missing key gives default", "Options", "Nope", "dflt", 64, "dflt"},
    {"null default is empty", "Options", "Nope", nullptr, 64, ""},
    {"missing section gives default", "Sound", "Driver", "dflt", 64, "dflt"},
    {"value cut to the buffer", "Options", "Name", "x", 4, "Big"},
    {"one-byte buffer holds the terminator", "Options", "Name", "x", 1, ""},
    {"default cut to the buffer", "Options", "Nope", "abcdef", 3, "ab"},
    {"trailing blanks of the default stripped", "Options", "Nope", "dflt \t ", 64, "dflt"},
    {"a blank default is empty", "Options", "Nope", "   ", 64, ""},
};

class WinProfileTest : public ::testing::Test
{
  protected:
    // The path is set first because the tests reuse it; a failed write here keeps the test body
    // from running.
    void SetUp() override
    {
        path_ = dir_ / "settings.ini";
        ASSERT_TRUE(WriteFile(path_, kSettings));
    }
    // Lists the temporary folder, passing over names that begin with a dot, "." and ".." among
    // them. If the folder cannot be opened the loop ends at once and the list is empty. The order
    // is whatever readdir gives.
    std::vector<std::string> Leftovers() const
    {
        std::vector<std::string> names;
        DIR *d = opendir(dir_.Path().c_str());
        while (const dirent *e = d ? readdir(d) : nullptr)
        {
            if (e->d_name[0] != '.')
                names.push_back(e->d_name);
        }
        if (d)
            closedir(d);
        return names;
    }

    TempDir dir_;
    std::string path_;
};

TEST_F(WinProfileTest, ReadsWithWindowsSemantics)
{
    std::string crlf;
    // Builds the same text with each "\n" widened to "\r\n", so both passes share one table of
    // expectations.
    for (const char *p = kSettings; *p; ++p)
        crlf += *p == '\n' ? std::string("\r\n") : std::string(1, *p);
    // LF has to come first: that pass uses the file from SetUp, which the CRLF pass then
    // overwrites.
    for (const char *eol : {"LF", "CRLF"})
    {
        SCOPED_TRACE(eol);
        if (eol[0] == 'C')
        {
            ASSERT_TRUE(WriteFile(path_, crlf));
        }
        for (const ReadCase &c : kReadCases)
        {
            SCOPED_TRACE(c.what);
            char out[64];
            // Filled with a visible character, so that a terminator the call fails to write shows
            // up as a wrong string and is not hidden by a zero already there.
            std::memset(out, '#', sizeof(out));
            const uint32_t n = GetPrivateProfileString(c.section, c.key, c.defaultValue, out,
                                                       c.size, path_.c_str());
            EXPECT_STREQ(out, c.expect);
            // The count leaves out the terminator and is taken after any cut.
            EXPECT_EQ(n, std::strlen(c.expect));
        }
    }
}

TEST_F(WinProfileTest, MissingFileOrPathGivesDefaults)
{
    char out[16];
    const std::string missing = dir_ / "none.ini";
    EXPECT_EQ(GetPrivateProfileString("Display", "Driver", "7", out, sizeof(out), missing.c_str()),
              1u);
    EXPECT_STREQ(out, "7");
    const std::string noFolder = dir_ / "nofolder/x.ini";
    // Here the folder is missing too, and the integer call still falls back to its default.
    EXPECT_EQ(GetPrivateProfileInt("Display", "Driver", 5, noFolder.c_str()), 5u);
    // An empty settings path (the logs could not be created) reads defaults.
    EXPECT_EQ(GetPrivateProfileInt("Display", "Driver", 3, ""), 3u);
    // A null path behaves like a missing file and gives the default.
    EXPECT_EQ(GetPrivateProfileString("Display", "Driver", "d", out, sizeof(out), nullptr), 1u);
    EXPECT_STREQ(out, "d");
}

TEST_F(WinProfileTest, FileFoundThroughOtherCaseAndBackslashes)
{
    char out[16];
    const std::string winPath = dir_.Path() + "\\SETTINGS.INI";
    EXPECT_EQ(GetPrivateProfileString("Display", "Driver", "x", out, sizeof(out), winPath.c_str()),
              1u);
    // The "0" can only come from the file, as the default is "x".
    EXPECT_STREQ(out, "0");
}

TEST_F(WinProfileTest, ListsSectionsAndKeys)
{
    char out[128];
    // A null section asks for the section names; a section with a null key asks for that section's
    // keys.
    uint32_t n =
        GetPrivateProfileString(nullptr, nullptr, "ignored", out, sizeof(out), path_.c_str());
    // The literal's own terminator follows the last "\0", which makes the double terminator that
    // ends a list. The array has 25 bytes, so the call returns 24 and the comparison covers all
    // 25. Both spellings of the repeated section are listed.
    const char sections[] = "Display\0Options\0display\0";
    ASSERT_EQ(n, sizeof(sections) - 1);
    EXPECT_EQ(std::memcmp(out, sections, sizeof(sections)), 0);

    n = GetPrivateProfileString("OPTIONS", nullptr, "ignored", out, sizeof(out), path_.c_str());
    // The names come back trimmed and in file order, without the commented-out ";Hidden".
    const char keys[] = "Music Volume\0Name\0Quote\0Half\0Spaced\0Empty\0";
    ASSERT_EQ(n, sizeof(keys) - 1);
    EXPECT_EQ(std::memcmp(out, keys, sizeof(keys)), 0);

    // A list that does not fit: the last name is cut, two terminators end it.
    n = GetPrivateProfileString(nullptr, nullptr, nullptr, out, 12, path_.c_str());
    // Two of the 12 bytes go to the terminators. "Display" with its own terminator takes 8 and
    // "Op" takes 2, which gives 10.
    EXPECT_EQ(n, 10u);
    EXPECT_EQ(std::memcmp(out, "Display\0Op\0\0", 12), 0);

    n = GetPrivateProfileString("Sound", nullptr, nullptr, out, sizeof(out), path_.c_str());
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(out[0], '\0');
}

TEST_F(WinProfileTest, IntegersParseTheLeadingNumber)
{
    const std::string ini = dir_ / "numbers.ini";
    ASSERT_TRUE(WriteFile(ini, "[N]\n"
                               "plain=42\n"
                               "trailing=12abc\n"
                               "negative=-7\n"
                               "plus=+3\n"
                               "garbage=abc\n"
                               "empty=\n"
                               "decimal=1.5\n"
                               "hex=0x10\n"
                               "quoted=\"5\"\n"
                               "huge=99999999999\n"
                               "tiny=-99999999999\n"));
    struct IntCase
    {
        const char *key;
        int expect;
    };
    // An empty value counts as missing and gives 99, but text without a leading number gives 0.
    // Parsing stops at the first character that does not fit, so "0x10" is 0 and "1.5" is 1.
    // Numbers out of range are held at the 32-bit limits; the lowest is written as a subtraction
    // because 2147483648 does not fit an int.
    const IntCase cases[] = {
        {"plain", 42},  {"trailing", 12}, {"negative", -7},     {"plus", 3},
        {"garbage", 0}, {"empty", 99},    {"decimal", 1},       {"hex", 0},
        {"quoted", 5},  {"missing", 99},  {"huge", 2147483647}, {"tiny", -2147483647 - 1},
    };
    for (const IntCase &c : cases)
    {
        SCOPED_TRACE(c.key);
        // The call returns an unsigned value, so the cast is needed to turn 4294967289 back into
        // -7.
        EXPECT_EQ(int(GetPrivateProfileInt("n", c.key, 99, ini.c_str())), c.expect);
    }
}

// One edit with the full file text on both sides. A null value deletes the key, and a null key
// deletes the whole section.
struct WriteCase
{
    const char *what;
    const char *before; // null: no file
    const char *section;
    const char *key;
    const char *value;
    int result;
    const char *after; // null: no file
};

// A replaced line is written anew: " x = 1 ; old" becomes "x=5", with the key as the file spells
// it and not as the "X" asked for. A new key goes after the section's last entry, ahead of the
// blank line; a new section gets a blank line before it. Deleting a section takes its trailing
// blank line along. A value with a line break is refused, since "1\n[B]" would start another
// section.
const WriteCase kWriteCases[] = {
    {"creates the file", nullptr, "Options", "Mouse", "50", 1, "[Options]\nMouse=50\n"},
    {"replaces a value, keeps everything else", "; top\n[A]\n x = 1 ; old\ny=2\n\n[B]\nx=3\n", "a",
     "X", "5", 1, "; top\n[A]\nx=5\ny=2\n\n[B]\nx=3\n"},
    {"adds a key before the blank line", "[A]\nx=1\n\n[B]\nz=3\n", "A", "w", "7", 1,
     "[A]\nx=1\nw=7\n\n[B]\nz=3\n"},
    {"adds a section at the end", "[A]\nx=1\n", "B", "k", "v", 1, "[A]\nx=1\n\n[B]\nk=v\n"},
    {"adds to a last line without ending", "[A]\nx=1", "A", "y", "2", 1, "[A]\nx=1\ny=2\n"},
    {"keeps CRLF on replace", "[A]\r\nx=1\r\ny=2\r\n", "A", "x", "9", 1, "[A]\r\nx=9\r\ny=2\r\n"},
    {"writes new lines in CRLF", "[A]\r\nx=1\r\n", "B", "y", "2", 1,
     "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n"},
    {"keys with spaces", "[A]\nMusic Volume=0.5\n", "A", "music volume", "0.2500", 1,
     "[A]\nMusic Volume=0.2500\n"},
    {"null value deletes the key", "[A]\nx=1\ny=2\n[B]\nx=3\n", "A", "x", nullptr, 1,
     "[A]\ny=2\n[B]\nx=3\n"},
    {"null key deletes the section", "[A]\nx=1\n\n[B]\nx=3\n", "a", nullptr, nullptr, 1,
     "[B]\nx=3\n"},
    {"deleting a missing key changes nothing", "[A]\nx=1\n", "A", "q", nullptr, 1, "[A]\nx=1\n"},
    {"deleting from a missing file creates nothing", nullptr, "A", "q", nullptr, 1, nullptr},
    {"a value with a line break is refused", "[A]\nx=1\n", "A", "x", "1\n[B]", 0, "[A]\nx=1\n"},
    {"a null section is refused", "[A]\nx=1\n", nullptr, "x", "2", 0, "[A]\nx=1\n"},
};

TEST(WinProfileWrite, EditsKeepTheRestOfTheFile)
{
    for (const WriteCase &c : kWriteCases)
    {
        SCOPED_TRACE(c.what);
        // A new folder for each row, so the rows without a starting file do not find the one left
        // by the row before.
        TempDir dir;
        const std::string path = dir / "p.ini";
        if (c.before)
        {
            ASSERT_TRUE(WriteFile(path, c.before));
        }
        EXPECT_EQ(WritePrivateProfileString(c.section, c.key, c.value, path.c_str()), c.result);
        // ReadFile gives "<missing>" for an absent file, which lets a row state that nothing was
        // created.
        EXPECT_EQ(ReadFile(path), c.after ? c.after : "<missing>");
    }
}

TEST_F(WinProfileTest, WrittenValuesReadBackAndNoTemporaryRemains)
{
    // Differs in case from "settings.ini" on disk, so the writes must find that file and not
    // create a second one.
    const std::string winPath = dir_.Path() + "\\Settings.ini";
    ASSERT_EQ(WritePrivateProfileString("Options", "Gamma", "1.2", winPath.c_str()), 1);
    // "Gamma" is a new key and "Name" replaces a quoted value, so both kinds of edit run on the
    // same file.
    ASSERT_EQ(WritePrivateProfileString("Options", "Name", "Kit", winPath.c_str()), 1);
    char out[16];
    GetPrivateProfileString("options", "gamma", "", out, sizeof(out), path_.c_str());
    EXPECT_STREQ(out, "1.2");
    GetPrivateProfileString("options", "name", "", out, sizeof(out), path_.c_str());
    EXPECT_STREQ(out, "Kit");
    GetPrivateProfileString("Display", "Windowed", "", out, sizeof(out), path_.c_str());
    EXPECT_STREQ(out, "1");
    // A single name left means neither a temporary file nor a second spelling remains.
    EXPECT_EQ(Leftovers(), std::vector<std::string>{"settings.ini"});
}

TEST(WinProfileWrite, AByteOrderMarkHidesNoSectionAndSurvivesAWrite)
{
    TempDir dir;
    const std::string path = dir / "bom.ini";
    // The hex escape ends at "[" because that is not a hex digit. A text starting with a digit or
    // a letter from A to F would be swallowed by the escape and need a split literal.
    ASSERT_TRUE(WriteFile(path, "\xEF\xBB\xBF[Display]\nDetail=2\n"));
    char out[16];
    EXPECT_EQ(GetPrivateProfileString("Display", "Detail", "x", out, sizeof(out), path.c_str()), 1u);
    EXPECT_STREQ(out, "2");
    ASSERT_EQ(WritePrivateProfileString("Display", "Mode", "5", path.c_str()), 1);
    // The mark stays once at the very start, and the new key joins the existing section, which
    // shows that the header was recognised.
    EXPECT_EQ(ReadFile(path), "\xEF\xBB\xBF[Display]\nDetail=2\nMode=5\n");
}

TEST(WinProfileWrite, AReadOnlyFileIsLeftAloneAndTheWriteFails)
{
    TempDir dir;
    const std::string path = dir / "ro.ini";
    ASSERT_TRUE(WriteFile(path, "[Options]\nGamma=1.0\n"));
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    // POSIX lets a file be replaced by a rename when its folder is writable, whatever the file's
    // own mode. The refusal must therefore come from the file's own permission.
    EXPECT_EQ(WritePrivateProfileString("Options", "Gamma", "1.5", path.c_str()), 0);
    EXPECT_EQ(ReadFile(path), "[Options]\nGamma=1.0\n");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mode is compared as well, since a file put in its place could hold the same text under
    // other permissions.
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    chmod(path.c_str(), 0644);
}

TEST(WinProfileWrite, MissingFolderFails)
{
    TempDir dir;
    const std::string path = dir / "nofolder/p.ini";
    // The write does not create the folder it lacks; it returns 0.
    EXPECT_EQ(WritePrivateProfileString("A", "x", "1", path.c_str()), 0);
    // An empty path gives defaults when reading, but a write has nowhere to go and must report
    // failure.
    EXPECT_EQ(WritePrivateProfileString("A", "x", "1", ""), 0);
}

} // namespace
