// The profile record and its file: the start values byte by byte, what loads
// and what is set aside, byte-exact round trips, and saves that never leave a
// half-written file.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "menu_fixture.h"
#include "menus/MenuServices.h"

namespace
{
using menutest::Bytes;
using menutest::F32At;
using menutest::ReadBytes;
using menutest::U32At;
using menutest::WriteBytes;

// Records from CreatePlayerProfile become file images through ToBytes; the tests change bytes at
// fixed offsets, write the images to the save folder and pass them through LoadPlayerProfile and
// SavePlayerProfile. Results are compared as raw bytes, so a moved field or a lost padding byte
// shows up. A load takes its path from the caller, while a save builds its path from the name
// inside the record. The field tests at the end tie names to the same offsets and need no folder.
class QvPlayerProfile : public menutest::SaveFolder
{
  protected:
    // A valid file image of a profile named `name`.
    static Bytes Image(const char *name)
    {
        std::unique_ptr<PlayerProfile> p(CreatePlayerProfile());
        std::snprintf(p->name, sizeof p->name, "%s", name);
        // ToBytes fills a buffer the caller has already sized, so it must be kProfileSize long
        // beforehand.
        Bytes b(kProfileSize);
        p->ToBytes(b.data());
        return b;
    }
};

// Every byte of a new record: the listed words, and zero everywhere else.
void ExpectNewRecord(const Bytes &b, int32_t money)
{
    ASSERT_EQ(b.size(), kProfileSize);
    // Starting from zeros makes the final loop check the unlisted bytes too: a field that gains a
    // start value must be added below.
    Bytes expected(kProfileSize, 0);
    // Writes a word lowest byte first, whatever the machine's own order: 0x000191F5 becomes F5 91
    // 01 00.
    auto put = [&expected](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            expected[at + size_t(i)] = static_cast<uint8_t>(v >> (8 * i));
    };
    auto putf = [&put](size_t at, float f) {
        uint32_t bits = 0;
        // Copies the float's bit pattern; a plain conversion would store 1000.0f as the integer
        // 1000.
        std::memcpy(&bits, &f, 4);
        put(at, bits);
    };
    put(0, 0x000191F5);
    put(272, static_cast<uint32_t>(money));
    putf(276, 1000.0f);
    putf(280, 200.0f);
    // All bits set is -1 as a signed word. The word at 292 is the newspaper choice, so a new
    // record starts with -1 there and not 0.
    put(292, 0xFFFFFFFFu);
    put(296, 0xFFFFFFFFu);
    put(324, 1);
    // Ones in the first two words of four tables, among them routeOffers at 468 and storyOffers at
    // 612; the rest of each table stays zero.
    for (size_t at : {428, 432, 468, 472, 508, 512, 612, 616})
        put(at, 1);
    const float times[] = {1200, 1200, 1440, 1440, 1200, 1200, 1080, 960, 840, 600, 1200, 1080, 960, 840, 600};
    // Fifteen floats in a row from 548. Index 5 falls on 568, routeTimes[0], and index 14 on 604,
    // routeTimesSecond[4], which starts at 600.
    for (size_t i = 0; i < 15; ++i)
        putf(548 + 4 * i, times[i]);
    for (size_t i = 0; i < kProfileSize; ++i)
        ASSERT_EQ(b[i], expected[i]) << "byte " << i;
    // Literal bytes, so that a mistake in the order used by put above could not hide itself.
    EXPECT_EQ(b[0], 0xF5);
    EXPECT_EQ(b[1], 0x91);
    EXPECT_EQ(b[2], 0x01);
    EXPECT_EQ(b[3], 0x00);
}

TEST_F(QvPlayerProfile, ANewRecordHasTheStartValuesAndMoneyFromTraining)
{
    const struct
    {
        const char *trained;
        int32_t money;
    } cases[] = {{"1", 200}, {"0", 0}, {nullptr, 120000}};
    for (const auto &c : cases)
    {
        // The start money is settled when the record is created, so the training state has to be
        // set before that call.
        SetTrained(c.trained);
        std::unique_ptr<PlayerProfile> p(CreatePlayerProfile());
        ASSERT_TRUE(p);
        Bytes b(kProfileSize);
        p->ToBytes(b.data());
        ExpectNewRecord(b, c.money);
        // Written at once, the file is the same 652 bytes with the name.
        std::snprintf(p->name, sizeof p->name, "NEW");
        // A save answers with the record it was given, or null when it failed.
        ASSERT_EQ(SavePlayerProfile(p.get()), p.get());
        const Bytes file = ReadBytes(Prf("NEW.prf"));
        ASSERT_EQ(file.size(), kProfileSize);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(&file[260])), "NEW");
        EXPECT_EQ(U32At(file, 272), static_cast<uint32_t>(c.money));
        EXPECT_EQ(F32At(file, 276), 1000.0f);
    }
    EXPECT_NE(Log().find("Created Player Profile \n"), std::string::npos) << Log();
    EXPECT_NE(Log().find("Saved Player Profile " + save + "\\NEW.prf"), std::string::npos) << Log();
}

TEST_F(QvPlayerProfile, LoadsGoodFilesAndSetsAsideDamagedOnesWithoutDeletingThem)
{
    Bytes wrongMagic = Image("MAGIC");
    // Changes the lowest byte of the magic from F5 to F4; one wrong byte is enough for a refusal.
    wrongMagic[0] = 0xF4;
    Bytes noNul = Image("NONUL");
    // Fills the whole name field, leaving no NUL to end it within its ten bytes.
    std::memset(&noNul[260], 'A', kProfileNameBytes);
    Bytes long700 = Image("LONG");
    // 48 bytes more than the 652 of a record. The load accepts the file and leaves the surplus on
    // disk as it was.
    long700.resize(700, 0xAB);
    Bytes shortFile = Image("SHORT");
    // One byte less than a record, the closest a file can come and still be too short.
    shortFile.resize(651);
    const struct
    {
        const char *file;
        Bytes bytes;
        // Names holding a separator or colon, the dot names and the empty name are refused on
        // loading too, since a save would build a file name from them.
        bool loads;
    } cases[] = {
        {"exact.prf", Image("EXACT"), true},     {"short.prf", shortFile, false},
        {"magic.prf", wrongMagic, false},        {"nonul.prf", noNul, false},
        {"slash.prf", Image("A\\B"), false},     {"dots.prf", Image(".."), false},
        {"dot.prf", Image("."), false},          {"empty.prf", Image(""), false},
        {"colon.prf", Image("C:X"), false},      {"long.prf", long700, true},
    };
    for (const auto &c : cases)
    {
        ASSERT_TRUE(WriteBytes(Prf(c.file), c.bytes));
        std::unique_ptr<PlayerProfile> p(LoadPlayerProfile((save + "\\" + c.file).c_str()));
        EXPECT_EQ(p != nullptr, c.loads) << c.file;
        if (c.loads)
        {
            EXPECT_EQ(ReadBytes(Prf(c.file)), c.bytes) << c.file;
            EXPECT_EQ(p->money, 120000);
        }
        else
        {
            // Set aside whole, never deleted.
            EXPECT_FALSE(std::filesystem::exists(Prf(c.file))) << c.file;
            EXPECT_EQ(ReadBytes(Prf(std::string(c.file) + ".bad")), c.bytes) << c.file;
        }
    }
    // A second damaged file of the same name takes the next free name.
    ASSERT_TRUE(WriteBytes(Prf("short.prf"), {1, 2, 3}));
    EXPECT_EQ(LoadPlayerProfile((save + "\\short.prf").c_str()), nullptr);
    // The name .bad was taken by the first damaged file, so this one becomes .bad1 and both
    // contents survive.
    EXPECT_EQ(ReadBytes(Prf("short.prf.bad1")), (Bytes{1, 2, 3}));
    EXPECT_EQ(ReadBytes(Prf("short.prf.bad")), shortFile);
    EXPECT_NE(Log().find("Loaded Player Profile " + save + "\\exact.prf"), std::string::npos);
    EXPECT_NE(Log().find("set aside as " + save + "\\short.prf.bad1"), std::string::npos) << Log();
}

TEST_F(QvPlayerProfile, AFileThatCannotBeOpenedStaysUntouched)
{
    std::filesystem::create_directories(Prf("folder.prf"));
    EXPECT_EQ(LoadPlayerProfile((save + "\\folder.prf").c_str()), nullptr);
    EXPECT_TRUE(std::filesystem::is_directory(Prf("folder.prf")));
    EXPECT_EQ(LoadPlayerProfile((save + "\\missing.prf").c_str()), nullptr);
    // The exact listing also shows that neither failed load made a .bad file: setting aside is for
    // files that could be read and were found damaged.
    EXPECT_EQ(menutest::SaveFiles(save), (std::vector<std::string>{"folder.prf"}));
}

TEST_F(QvPlayerProfile, ReservedBytesPaddingAndNameTailRoundTrip)
{
    Bytes b = Image("KEEP");
    uint32_t state = 12345;
    auto next = [&state]() {
        // A fixed start value gives the same bytes on each run, and unsigned overflow simply
        // wraps. The result takes higher bits because the lowest ones of such a generator repeat
        // quickly.
        state = state * 1103515245u + 12345u;
        return static_cast<uint8_t>(state >> 16);
    };
    // Leaves bytes 0 to 3 alone, since a changed magic would make the load refuse the file.
    for (size_t i = 4; i < 260; ++i)
        b[i] = next();
    // The two padding bytes between the ten-byte name at 260 and the money at 272.
    b[270] = next();
    b[271] = next();
    // Bytes after the name's NUL.
    for (size_t i = 265; i < 270; ++i)
        b[i] = next();
    b[316] = 7; // the spare word
    ASSERT_TRUE(WriteBytes(Prf("KEEP.prf"), b));
    std::unique_ptr<PlayerProfile> p(LoadPlayerProfile((save + "\\KEEP.prf").c_str()));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->spare, 7);
    ASSERT_EQ(SavePlayerProfile(p.get()), p.get());
    EXPECT_EQ(ReadBytes(Prf("KEEP.prf")), b);
    EXPECT_EQ(menutest::SaveFiles(save), (std::vector<std::string>{"KEEP.prf"})) << "no .tmp left";
}

TEST_F(QvPlayerProfile, TheRecordsNameNamesTheSavedFile)
{
    const Bytes b = Image("ALICE");
    ASSERT_TRUE(WriteBytes(Prf("renamed.prf"), b));
    std::unique_ptr<PlayerProfile> p(LoadPlayerProfile((save + "\\renamed.prf").c_str()));
    ASSERT_TRUE(p);
    p->money = 5;
    ASSERT_TRUE(SavePlayerProfile(p.get()));
    // The file that was loaded keeps its old bytes; the new money goes to ALICE.prf, after the
    // name in the record.
    EXPECT_EQ(ReadBytes(Prf("renamed.prf")), b);
    EXPECT_EQ(U32At(ReadBytes(Prf("ALICE.prf")), 272), 5u);
}

TEST_F(QvPlayerProfile, AFailedSaveKeepsTheOldFileAndNamesThatCannotBeFilesAreNeverSaved)
{
    std::unique_ptr<PlayerProfile> p(CreatePlayerProfile());
    std::snprintf(p->name, sizeof p->name, "BOB");
    ASSERT_TRUE(SavePlayerProfile(p.get()));
    const Bytes old = ReadBytes(Prf("BOB.prf"));
    // The temporary file cannot be made: the save fails and the old bytes stay.
    std::filesystem::create_directories(Prf("BOB.prf.tmp"));
    p->money = 99;
    EXPECT_EQ(SavePlayerProfile(p.get()), nullptr);
    EXPECT_EQ(ReadBytes(Prf("BOB.prf")), old);
    EXPECT_NE(Log().find("Could not save Player Profile " + save + "\\BOB.prf"), std::string::npos);
    std::filesystem::remove(Prf("BOB.prf.tmp"));
    // Nor can it be renamed over a folder of the profile's name.
    std::snprintf(p->name, sizeof p->name, "DIR");
    // The folder is not empty, so a rename cannot replace it. This failure comes after the
    // temporary file was written, which is why its removal is checked next.
    std::filesystem::create_directories(Prf("DIR.prf/inside"));
    EXPECT_EQ(SavePlayerProfile(p.get()), nullptr);
    EXPECT_FALSE(std::filesystem::exists(Prf("DIR.prf.tmp")));
    std::filesystem::remove_all(Prf("DIR.prf"));
    // An empty name or one that would leave the folder is never saved.
    for (const char *name : {"", "..", "A/B", "A\\B", "X*"})
    {
        std::snprintf(p->name, sizeof p->name, "%s", name);
        EXPECT_EQ(SavePlayerProfile(p.get()), nullptr) << name;
    }
    EXPECT_EQ(menutest::SaveFiles(save), (std::vector<std::string>{"BOB.prf"}));
}

TEST_F(QvPlayerProfile, TheFlowsWordsAreTheRecordsFields)
{
    std::unique_ptr<PlayerProfile> p(CreatePlayerProfile());
    FlowProfile &flow = *p;
    // Videos count from 1 and flags from 0, so video 2 reads clipFlags[1].
    EXPECT_EQ(flow.StoryVideoSeen(1), 1); // clip flag 0 starts set
    EXPECT_EQ(flow.StoryVideoSeen(2), 0);
    p->clipFlags[1] = 1;
    EXPECT_EQ(flow.StoryVideoSeen(2), 1);
    flow.SetCareerKind(2);
    flow.SetNewspaperChoice(1);
    flow.SetJailed(1);
    flow.AddHits(3);
    flow.AddRewardHits(4);
    // A negative amount takes hits away again: 4 - 1 leaves 3 at offset 408, apart from the plain
    // hits at 368.
    flow.AddRewardHits(-1);
    Bytes b(kProfileSize);
    p->ToBytes(b.data());
    EXPECT_EQ(U32At(b, 288), 2u);
    EXPECT_EQ(U32At(b, 292), 1u);
    EXPECT_EQ(flow.NewspaperChoice(), 1);
    // The jailed word is 324 + 36 = 360, the same place as clipFlags[9].
    EXPECT_EQ(U32At(b, 324 + 36), 1u);
    EXPECT_EQ(U32At(b, 368), 3u);
    EXPECT_EQ(U32At(b, 408), 3u);
    EXPECT_EQ(flow.RewardHits(), 3);
    std::snprintf(p->name, sizeof p->name, "FLOW");
    EXPECT_EQ(flow.Save(), 1);
    EXPECT_TRUE(std::filesystem::exists(Prf("FLOW.prf")));
}

// The fields by name lie where the file keeps them: a table of names with
// their offsets and kinds, and the names and indexes that find nothing.
TEST(QvProfileFields, NamesFindTheFileOffsetsOfTheirFields)
{
    const struct
    {
        const char *name;
        // Elements of the word tables are four bytes apart: routeOffers[2] is at 468 + 2 * 4 =
        // 476.
        size_t offset;
        ProfileFieldKind kind;
    } found[] = {
        {"magic", 0, ProfileFieldKind::Int},          {"reserved[0]", 4, ProfileFieldKind::Byte},
        {"name[0]", 260, ProfileFieldKind::Byte},      {"name[9]", 269, ProfileFieldKind::Byte},
        {"money", 272, ProfileFieldKind::Int},         {"fuel", 276, ProfileFieldKind::Float},
        {"jobsDone", 300, ProfileFieldKind::Int},      {"clipFlags[9]", 360, ProfileFieldKind::Int},
        {"routeOffers[0]", 468, ProfileFieldKind::Int}, {"routeOffers[2]", 476, ProfileFieldKind::Int},
        {"routeTimes[0]", 568, ProfileFieldKind::Float}, {"routeTimesSecond[4]", 604, ProfileFieldKind::Float},
        {"storyOffers[9]", 648, ProfileFieldKind::Int},
    };
    for (const auto &f : found)
    {
        // An offset that no field has, so a lookup that answers true without filling it in is
        // caught.
        size_t offset = 1234;
        ProfileFieldKind kind = ProfileFieldKind::Byte;
        ASSERT_TRUE(FindProfileField(f.name, &offset, &kind)) << f.name;
        EXPECT_EQ(offset, f.offset) << f.name;
        EXPECT_EQ(kind, f.kind) << f.name;
    }
    // Matching is exact: case and blanks count, a table needs an index, a single field takes none,
    // and index 10 is one past the end of a table of ten.
    for (const char *name : {"", "Money", "money[0]", "routeOffers", "routeOffers[10]", "routeOffers[-1]",
                             "routeOffers[1", "routeOffers[]", "routeOffers[1]x", "routeOffers[ 1]", "name[10]",
                             "money ", "routeTimes[99999]"})
    {
        size_t offset = 1234;
        ProfileFieldKind kind = ProfileFieldKind::Float;
        EXPECT_FALSE(FindProfileField(name, &offset, &kind)) << name;
        // A failed lookup must leave the caller's offset as it was.
        EXPECT_EQ(offset, 1234u) << name;
    }
    size_t offset = 0;
    ProfileFieldKind kind = ProfileFieldKind::Int;
    EXPECT_FALSE(FindProfileField(nullptr, &offset, &kind));
}

// A field found by name reads the value the record wrote there.
TEST(QvProfileFields, AFieldByNameReadsWhatTheRecordWrote)
{
    std::unique_ptr<PlayerProfile> p(CreatePlayerProfile());
    p->money = 1300;
    // 512.5 has an exact float form, so the comparison below can ask for equality.
    p->routeTimes[0] = 512.5f;
    Bytes b(kProfileSize);
    p->ToBytes(b.data());
    size_t at = 0;
    ProfileFieldKind kind = ProfileFieldKind::Byte;
    ASSERT_TRUE(FindProfileField("money", &at, &kind));
    EXPECT_EQ(U32At(b, at), 1300u);
    ASSERT_TRUE(FindProfileField("routeTimes[0]", &at, &kind));
    EXPECT_EQ(F32At(b, at), 512.5f);
}
} // namespace
