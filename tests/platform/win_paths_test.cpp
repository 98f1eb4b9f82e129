/*
 * Exercises Windows-style file calls on a POSIX file system: backslashed, wrongly cased or
 * drive-lettered paths must lead to the names on disk, for opening, creating, renaming, removing
 * and wildcard search. Each fixture builds a small tree in its own temporary folder, and the tests
 * compare results with the exact spelling laid down there. Tests that move the current directory
 * declare a CwdGuard before doing so, because that directory is shared by the whole process. The
 * last test needs no files and checks the wildcard matcher alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win/win_internal.h"
#include "platform/win/winapi.h"
#include "platform/win_test_support.h"

using wintest::CwdGuard;
using wintest::MakeDir;
using wintest::ReadFile;
using wintest::TempDir;
using wintest::WriteFile;

namespace
{

// Takes the path by value, so the caller's string stays as it is. The leading slash is turned too:
// "/tmp/x" becomes "\tmp\x".
std::string Backslashed(std::string path)
{
    for (char &c : path)
    {
        if (c == '/')
            c = '\\';
    }
    return path;
}

// Data/Vehicles/Semi/Car.dat, as the generator lays vehicles out.
class WinPathTest : public ::testing::Test
{
  protected:
    // Parents come before children, one level per call. A failed ASSERT here makes gtest skip the
    // test body, so no test runs on half a tree.
    void SetUp() override
    {
        ASSERT_TRUE(MakeDir(dir_ / "Data"));
        ASSERT_TRUE(MakeDir(dir_ / "Data/Vehicles"));
        ASSERT_TRUE(MakeDir(dir_ / "Data/Vehicles/Semi"));
        ASSERT_TRUE(WriteFile(dir_ / "Data/Vehicles/Semi/Car.dat", "mass=9000\n"));
    }
    // Folds the success flag and the output buffer into one string, so a single comparison covers
    // both. The buffer is copied into the returned string before it goes out of scope.
    std::string Resolve(const std::string &path)
    {
        char out[WIN_POSIX_PATH_MAX];
        return WinResolvePath(path.c_str(), out, sizeof(out)) ? out : "<fail>";
    }

    // gtest builds a new fixture object for each test, so files added by one test do not show up
    // in another.
    TempDir dir_;
};

// Reading opens a path that is already in its joined form as it stands;
// every other spelling still goes through the joining and the resolution.
TEST_F(WinPathTest, OpensForReadingWhateverTheSpelling)
{
    const std::string base = dir_.Path();
    const char *const spellings[] = {
        "/Data/Vehicles/Semi/Car.dat",       // as it is on disk
        "/data/vehicles/semi/car.dat",       // another case
        "/Data//Vehicles/Semi/Car.dat",      // a doubled slash
        "/Data/./Vehicles/Semi/Car.dat",     // a "." folder
        "/Data/Vehicles/Semi/../Semi/Car.dat",
        "\\Data\\Vehicles\\Semi\\Car.dat",
        "/Data/Vehicles/Semi/.hidden/../Car.dat",
    };
    // The last spelling steps into this folder and out again with "..", and POSIX only walks
    // through a folder that exists.
    ASSERT_TRUE(MakeDir(dir_ / "Data/Vehicles/Semi/.hidden"));
    for (const char *spelling : spellings)
    {
        SCOPED_TRACE(spelling);
        FILE *f = WinFopen((base + spelling).c_str(), "rb");
        ASSERT_NE(f, nullptr);
        char buf[16] = {};
        // Nine bytes are exactly "mass=9000" without its newline; the zeroed buffer supplies the
        // terminator for the string comparison.
        EXPECT_EQ(std::fread(buf, 1, 9, f), 9u);
        std::fclose(f);
        EXPECT_STREQ(buf, "mass=9000");
    }
    // Three ways to be missing: no such file, a skipped folder level, and a file used as if it
    // were a folder.
    for (const char *missing : {"/Data/Vehicles/Semi/Trailer.dat", "/Data/Semi/Car.dat", "/Data/Vehicles/Semi/Car.dat/x"})
        EXPECT_EQ(WinFopen((base + missing).c_str(), "rb"), nullptr) << missing;
}

TEST_F(WinPathTest, FindsFilesThroughFoldersOfAnotherCase)
{
    const std::string car = dir_ / "Data/Vehicles/Semi/Car.dat";
    // Here the temporary folder's own path is backslashed as well; the next check mixes both
    // separators in one path.
    EXPECT_EQ(Resolve(Backslashed(dir_.Path()) + "\\DATA\\vehicles\\SEMI\\car.dat"), car);
    EXPECT_EQ(Resolve(dir_.Path() + "/data\\Vehicles//semi/./CAR.DAT"), car);
    // Spelt as it stands: the same path back, "." and doubled slashes dropped.
    EXPECT_EQ(Resolve(dir_.Path() + "/Data//Vehicles/./Semi/../Semi/Car.dat"),
              dir_ / "Data/Vehicles/Semi/../Semi/Car.dat");

    FILE *f = WinFopen((dir_.Path() + "\\data\\vehicles\\semi\\car.dat").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buf[16] = {};
    EXPECT_EQ(std::fread(buf, 1, 9, f), 9u);
    std::fclose(f);
    EXPECT_STREQ(buf, "mass=9000");

    EXPECT_EQ(WinFileExists((dir_.Path() + "\\DATA\\VEHICLES\\SEMI\\CAR.DAT").c_str()), 1);
    // A folder that exists still gives 0, since the call answers for files only.
    EXPECT_EQ(WinFileExists((dir_.Path() + "\\DATA\\VEHICLES\\SEMI").c_str()), 0);
    EXPECT_EQ(WinFileExists((dir_.Path() + "\\DATA\\VEHICLES\\SEMI\\Trailer.dat").c_str()), 0);
}

TEST_F(WinPathTest, RelativeAndDrivePaths)
{
    CwdGuard cwd;
    ASSERT_EQ(SetCurrentDirectory((dir_.Path() + "\\DATA").c_str()), 1);
    // A relative path stays relative: the names are corrected to their case on disk, but the
    // current directory is not put in front.
    EXPECT_EQ(Resolve("vehicles\\semi\\car.dat"), "Vehicles/Semi/Car.dat");
    EXPECT_EQ(Resolve("."), ".");
    // The ".." is kept, and "data" is then looked up in the parent folder, giving
    // "../Data/Vehicles".
    EXPECT_EQ(Resolve("..\\data\\VEHICLES"), "../Data/Vehicles");
    // A drive letter names the root of the one file system.
    EXPECT_EQ(Resolve("C:" + Backslashed(dir_.Path()) + "\\data"), dir_ / "Data");
}

TEST_F(WinPathTest, NewNamesKeepTheirSpellingMissingFoldersFail)
{
    const std::string base = Backslashed(dir_.Path());
    // Only the last name may be missing. It keeps the caller's case, while the existing folders
    // before it are corrected.
    EXPECT_EQ(Resolve(base + "\\data\\vehicles\\NewFile.txt"), dir_ / "Data/Vehicles/NewFile.txt");
    EXPECT_EQ(Resolve(base + "\\data\\Missing\\car.dat"), "<fail>");
    EXPECT_EQ(Resolve(base + "\\data\\vehicles\\semi\\car.dat\\x"), "<fail>");
    EXPECT_EQ(Resolve(""), "<fail>");

    FILE *f = WinFopen((base + "\\DATA\\New.txt").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // ReadFile gives "<missing>" for an absent file, so an empty string proves that the file was
    // created under the existing "Data".
    EXPECT_EQ(ReadFile(dir_ / "Data/New.txt"), "");
    EXPECT_EQ(WinFopen((base + "\\nothere\\New.txt").c_str(), "wb"), nullptr);
}

TEST_F(WinPathTest, ResultThatDoesNotFitIsAnError)
{
    const std::string path = dir_ / "Data/Vehicles/Semi/Car.dat";
    // One byte more than the path's length, for the terminator. With that byte taken away the call
    // must return 0 and not report a cut path as a success.
    std::vector<char> out(path.size() + 1);
    EXPECT_EQ(WinResolvePath(path.c_str(), out.data(), out.size()), 1);
    EXPECT_EQ(WinResolvePath(path.c_str(), out.data(), out.size() - 1), 0);
    const std::string tooLong(WIN_POSIX_PATH_MAX + 10, 'a');
    char small[16];
    EXPECT_EQ(WinResolvePath(tooLong.c_str(), small, sizeof(small)), 0);
}

TEST_F(WinPathTest, ExactSpellingPreferredOverOtherCase)
{
    // The two names differ only in case, so this test needs a case-sensitive file system to hold
    // both files.
    ASSERT_TRUE(WriteFile(dir_ / "a.txt", "lower"));
    ASSERT_TRUE(WriteFile(dir_ / "A.TXT", "upper"));
    EXPECT_EQ(Resolve(dir_ / "a.txt"), dir_ / "a.txt");
    EXPECT_EQ(Resolve(dir_ / "A.TXT"), dir_ / "A.TXT");
    // Neither file is spelt "A.txt". Of the two candidates "A.TXT" comes first, because 'A' (65)
    // sorts before 'a' (97).
    EXPECT_EQ(Resolve(dir_ / "A.txt"), dir_ / "A.TXT"); // stable choice: byte order
}

TEST_F(WinPathTest, CurrentDirectory)
{
    CwdGuard cwd;
    ASSERT_EQ(SetCurrentDirectory((dir_.Path() + "\\data\\VEHICLES").c_str()), 1);
    const std::string expect = dir_ / "Data/Vehicles";
    char buf[WIN_POSIX_PATH_MAX];
    // On success the result leaves out the terminator; when the buffer is too small it includes
    // it. A result below the buffer size therefore means that the path was written.
    EXPECT_EQ(GetCurrentDirectory(sizeof(buf), buf), expect.size());
    EXPECT_EQ(std::string(buf), expect);
    // Too small: the size needed, terminator included.
    EXPECT_EQ(GetCurrentDirectory(uint32_t(expect.size()), buf), expect.size() + 1);
    EXPECT_EQ(SetCurrentDirectory("NoSuchFolder"), 0);
    // Resolves from the current folder to a file that exists, but a file cannot become the current
    // directory.
    EXPECT_EQ(SetCurrentDirectory("SEMI\\Car.dat"), 0);
}

TEST_F(WinPathTest, CreateRemoveRename)
{
    const std::string base = Backslashed(dir_.Path());
    EXPECT_EQ(CreateDirectory((base + "\\DATA\\Save").c_str(), nullptr), 1);
    // "save" collides with the "Save" just made, as names that differ only in case count as the
    // same.
    EXPECT_EQ(CreateDirectory((base + "\\data\\save").c_str(), nullptr), 0); // exists
    EXPECT_EQ(CreateDirectory((base + "\\nothere\\save").c_str(), nullptr), 0);
    ASSERT_TRUE(MakeDir(dir_ / "Data/Save/x"));

    ASSERT_TRUE(WriteFile(dir_ / "Data/Save/Kit.prf.tmp", "new"));
    ASSERT_TRUE(WriteFile(dir_ / "Data/Save/kit.prf", "old"));
    // The target "Kit.prf" is not on disk under that spelling, but "kit.prf" is. The rename must
    // land on the existing file and not leave two files that differ only in case.
    EXPECT_EQ(WinRenameFile((base + "\\data\\save\\KIT.PRF.TMP").c_str(),
                            (base + "\\data\\save\\Kit.prf").c_str()),
              1);
    EXPECT_EQ(ReadFile(dir_ / "Data/Save/kit.prf"), "new"); // replaced in place
    EXPECT_EQ(WinRemoveFile((base + "\\data\\save\\KIT.prf").c_str()), 1);
    // The second removal finds nothing, which also shows that no other spelling of the file was
    // left behind.
    EXPECT_EQ(WinRemoveFile((base + "\\data\\save\\KIT.prf").c_str()), 0);
    EXPECT_EQ(WinRemoveFile((base + "\\data\\save\\x").c_str()), 0); // folders stay
}

// ---- Directory search -----------------------------------------------------

class WinFindTest : public ::testing::Test
{
  protected:
    // The names mix upper and lower case and are created out of order, so that the sorting checks
    // mean something. Each file's content gives it a known size.
    void SetUp() override
    {
        ASSERT_TRUE(MakeDir(dir_ / "Peds"));
        for (const char *name : {"b.dff", "A.DFF", "c.Dff", "readme.txt", "Z.dff", "aa.dff"})
            ASSERT_TRUE(WriteFile(dir_ / (std::string("Peds/") + name), name));
        ASSERT_TRUE(MakeDir(dir_ / "Peds/Sub"));
    }
    // Runs one search from start to end. An invalid handle gives an empty list and is not closed;
    // the records are gathered only when the caller passes a vector.
    std::vector<std::string> Find(const std::string &pattern,
                                  std::vector<WIN32_FIND_DATA> *records = nullptr)
    {
        std::vector<std::string> names;
        WIN32_FIND_DATA data;
        HANDLE h = FindFirstFile(pattern.c_str(), &data);
        if (h == WIN_INVALID_HANDLE_VALUE)
            return names;
        // FindFirstFile has already filled in the first match, so the body runs before
        // FindNextFile is asked for another.
        do
        {
            names.push_back(data.cFileName);
            if (records)
                records->push_back(data);
        } while (FindNextFile(h, &data));
        // Asking again after the end must keep giving 0, and the handle must still close properly.
        EXPECT_EQ(FindNextFile(h, &data), 0);
        EXPECT_EQ(FindClose(h), 1);
        return names;
    }

    TempDir dir_;
};

TEST_F(WinFindTest, MatchesIgnoringCaseSortedIgnoringCase)
{
    using V = std::vector<std::string>;
    const std::string peds = Backslashed(dir_.Path()) + "\\PEDS\\";
    // Plain byte order would put "Z.dff" before "aa.dff"; ignoring case puts it last.
    EXPECT_EQ(Find(peds + "*.DFF"), (V{"A.DFF", "aa.dff", "b.dff", "c.Dff", "Z.dff"}));
    EXPECT_EQ(Find(peds + "?.dff"), (V{"A.DFF", "b.dff", "c.Dff", "Z.dff"}));
    EXPECT_EQ(Find(peds + "*a*"), (V{"A.DFF", "aa.dff", "readme.txt"}));
    EXPECT_EQ(Find(peds + "README.TXT"), (V{"readme.txt"}));
    // "*.*" takes in every entry, even "Sub", which has no dot.
    EXPECT_EQ(Find(peds + "*.*"),
              (V{"A.DFF", "aa.dff", "b.dff", "c.Dff", "readme.txt", "Sub", "Z.dff"}));
    EXPECT_EQ(Find(peds + "*.bsp"), V{});
    // A pattern that ends in a separator has no name part and finds nothing.
    EXPECT_EQ(Find(peds), V{});
    EXPECT_EQ(Find(Backslashed(dir_.Path()) + "\\Nothere\\*.dff"), V{});
}

TEST_F(WinFindTest, ReportsFoldersAndSizesWithoutDotEntries)
{
    CwdGuard cwd;
    ASSERT_EQ(SetCurrentDirectory(dir_.Path().c_str()), 1);
    std::vector<WIN32_FIND_DATA> records;
    const std::vector<std::string> names = Find("peds\\*", &records);
    // Six files and the folder "Sub"; "." and ".." would make it nine.
    ASSERT_EQ(names.size(), 7u);
    for (const WIN32_FIND_DATA &r : records)
    {
        SCOPED_TRACE(r.cFileName);
        ASSERT_STRNE(r.cFileName, ".");
        ASSERT_STRNE(r.cFileName, "..");
        if (std::strcmp(r.cFileName, "Sub") == 0)
        {
            EXPECT_EQ(r.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
        }
        else
        {
            EXPECT_EQ(r.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
            EXPECT_EQ(r.nFileSize, std::strlen(r.cFileName)); // each file holds its name
        }
    }
    WIN32_FIND_DATA data;
    EXPECT_EQ(FindNextFile(WIN_INVALID_HANDLE_VALUE, &data), 0);
    EXPECT_EQ(FindClose(WIN_INVALID_HANDLE_VALUE), 0);
}

TEST(WinWildcard, Patterns)
{
    struct Case
    {
        const char *pattern;
        const char *name;
        int match;
    };
    // "*ab" against "aab" needs a retry: with the star empty, 'a' fits but 'b' meets the second
    // 'a', so the star has to grow by one character. A final dot in a pattern asks for a name
    // without extension: "Block?." takes "Block7" but not "Block7.txt".
    const Case cases[] = {
        {"*", "", 1},
        {"*", "x", 1},
        {"?", "", 0},
        {"a*b*c", "aXbYc", 1},
        {"a*b*c", "aXbYcZ", 0},
        {"*.dff", "x.dff.bak", 0},
        {"*.DFF", "x.dff", 1},
        {"A?C", "abc", 1},
        {"**x", "x", 1},
        {"*.*", "nodot", 1},
        {"Block?", "Block10", 0},
        {"*ab", "aab", 1},
        {"*.", "README", 1},
        {"*.", "song1.3rm", 0},
        {"Block?.", "Block7", 1},
        {"Block?.", "Block7.txt", 0},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.name);
        EXPECT_EQ(WinWildcardMatch(c.pattern, c.name), c.match);
    }
}

} // namespace
