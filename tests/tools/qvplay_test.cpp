// The play runner: its grammar in process, and the real program driven by it
// on a generated tree (the idle scenario's button and logged inputs, the
// level viewer), headless.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win_test_support.h"
#include "tests/framework/install_support.h"
#include "tools/qvplay/Inputs.h"
#include "tools/qvplay/Play.h"

namespace
{
// ---- The grammar ---------------------------------------------------------------

TEST(PlayGrammar, WordsSplitAtSpacesKeepQuotedSpacesAndStopAtAComment)
{
    struct Case
    {
        const char *line;
        std::vector<std::string> words;
    } cases[] = {
        {"10 press W", {"10", "press", "W"}},
        {"  +5\tpress   \"Page Up\"  # the next station", {"+5", "press", "Page Up"}},
        {"expect-log \"say \\\"hi\\\" \\\\ #not a comment\"", {"expect-log", "say \"hi\" \\ #not a comment"}},
        {"# only a comment", {}},
        {"shot a#b.bmp", {"shot", "a#b.bmp"}},
    };
    for (const Case &c : cases)
    {
        std::vector<std::string> words;
        std::string error;
        ASSERT_TRUE(play::SplitWords(c.line, &words, &error)) << c.line;
        EXPECT_EQ(words, c.words) << c.line;
    }
    std::vector<std::string> words;
    std::string error;
    EXPECT_FALSE(play::SplitWords("expect-log \"open", &words, &error));
}

TEST(PlayGrammar, LinesTakeAbsoluteOrRelativeFramesAndTheFirstLineHoldsTheOptions)
{
    play::Script script;
    std::string error;
    ASSERT_TRUE(play::ParseScript("#! --viewer --cycle-cameras 2\n"
                                  "# a comment\n"
                                  "\n"
                                  "10 press W\n"
                                  "+30 release W\n"
                                  "expect-log Viewer: radio WITHIN 5\n"
                                  "quit\n",
                                  &script, &error))
        << error;
    EXPECT_EQ(script.options, (std::vector<std::string>{"--viewer", "--cycle-cameras", "2"}));
    ASSERT_EQ(script.lines.size(), 4u);
    EXPECT_EQ(script.lines[0].number, 4);
    EXPECT_FALSE(script.lines[0].relative);
    EXPECT_EQ(script.lines[0].frame, 10);
    EXPECT_TRUE(script.lines[1].relative);
    EXPECT_EQ(script.lines[1].frame, 30);
    EXPECT_TRUE(script.lines[2].relative);
    EXPECT_EQ(script.lines[2].frame, 0);
    EXPECT_EQ(script.lines[2].text, "expect-log Viewer: radio WITHIN 5");
    EXPECT_STREQ(script.lines[3].command->name, "quit");
    // 10, 40, then a wait of at most 5 frames.
    EXPECT_EQ(play::EstimateFrames(script), 45);
}

TEST(PlayGrammar, AimAtTakesAheadAfterTheName)
{
    play::Script script;
    std::string error;
    ASSERT_TRUE(play::ParseScript("aim-at GetAway.spl AHEAD WITHIN 30\n+1 aim-at AHEAD\n", &script, &error)) << error;
    ASSERT_EQ(script.lines.size(), 2u);
    EXPECT_STREQ(script.lines[0].command->name, "aim-at");
    // The second aims at a target named AHEAD.
    EXPECT_EQ(script.lines[1].text, "aim-at AHEAD");
    EXPECT_EQ(play::EstimateFrames(script), 31);
}

TEST(PlayGrammar, AWrongLineIsRefusedWithItsNumberAndWhy)
{
    struct Case
    {
        const char *text;
        const char *message;
    } cases[] = {
        {"\n5 jump\n", "line 2: no command \"jump\""},
        {"5\n", "line 1: a frame without a command"},
        {"press Nokey\n", "line 1: no key \"Nokey\""},
        {"hold W\n", "line 1: a key or button and a number of frames"},
        {"mouse 900 10\n", "line 1: a cursor position"},
        {"joy-axis z -0.5\n", "line 1: a trigger runs 0..1"},
        {"joy-axis q 0.5\n", "line 1: an axis"},
        {"expect-log Loaded WITHIN soon\n", "line 1: WITHIN takes a number of frames"},
        {"expect-code twelve\n", "line 1: a code is a whole number"},
        {"expect-stage rails\n", "line 1: a stage number and maybe WITHIN FRAMES"},
        {"expect-stage 100 WITHIN\n", "line 1: a stage number and maybe WITHIN FRAMES"},
        {"aim-at\n", "line 1: a target's name and maybe WITHIN FRAMES"},
        {"aim-at Tram0.spl WITHIN soon\n", "line 1: a target's name and maybe WITHIN FRAMES"},
        {"aim-at Tram0.spl WITHIN 5 AHEAD\n", "line 1: a target's name and maybe WITHIN FRAMES"},
        {"expect-drawn-at 730 510 => 5\n", "line 1: X Y ==|!=|<|<=|>|>= VALUE"},
        {"expect-drawn-at 730 510 > 5 WITHIN\n", "line 1: X Y ==|!=|<|<=|>|>= VALUE"},
        {"expect-unchanged\n", "line 1: one folder"},
        {"fail-on-log nan WITHIN 3\n", "line 1: fail-on-log watches to the end"},
        {"expect-pixel 10 10 300 0 0\n", "line 1: \"300\" is out of range"},
        {"expect-pixel-diff a.bmp 10 10 -300 0 0\n", "line 1: \"-300\" is out of range"},
        {"expect-pixel-diff 10 10 0 0 0\n", "line 1: an earlier shot, X Y"},
        {"press mouse:thumb\n", "line 1: no mouse button"},
        {"press joy:15\n", "line 1: no joystick button"},
        {"expect-profile Money == 5\n", "line 1: no profile field Money"},
        {"expect-profile routeOffers == 1\n", "line 1: no profile field routeOffers"},
        {"expect-profile ../Save/A.prf routeOffers[10] == 1\n", "line 1: no profile field routeOffers[10]"},
        {"expect-profile money => 1\n", "line 1: FIELD ==|!=|<|<=|>|>= VALUE"},
        {"expect-profile ../Save/A.prf 272 i64 == 1\n", "line 1: [FILE.prf] FIELD OP VALUE or OFFSET"},
    };
    for (const Case &c : cases)
    {
        play::Script script;
        std::string error;
        EXPECT_FALSE(play::ParseScript(c.text, &script, &error)) << c.text;
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << c.text << " gave: " << error;
    }
}

TEST(PlayGrammar, KeysGoByTheKeyMappersNamesOrByScanCode)
{
    struct Case
    {
        const char *word;
        int32_t code;
    } cases[] = {
        {"W", 0x11},      {"w", 0x11},       {"Escape", 0x01}, {"Page Up", 0xC9}, {"Page_Up", 0xC9},
        {"1", 0x02},      {"Shift", 0x2A},   {"0x2E", 0x2E},   {"scan:46", 0x2E}, {"Up", 0xC8},
        {"pad_5", 0x4C},  {"Control", 0x1D}, {"F12", 0x58},
    };
    for (const Case &c : cases)
    {
        play::Control control;
        std::string error;
        ASSERT_TRUE(play::ParseControl(c.word, &control, &error)) << c.word << ": " << error;
        EXPECT_EQ(control.kind, play::Control::Key) << c.word;
        EXPECT_EQ(control.code, c.code) << c.word;
    }
    // A recording writes each key so that it reads back as the same key.
    for (int32_t code = 1; code < 256; ++code)
    {
        play::Control control;
        std::string error;
        if (play::ParseControl(play::KeyWord(code), &control, &error))
        {
            EXPECT_EQ(control.code, code) << play::KeyWord(code);
        }
    }
    EXPECT_EQ(play::KeyWord(0x36), "0x36"); // the right shift shares the left one's name
}

// ---- The program ------------------------------------------------------------------

// A generated tree, and qvplay run in its System folder with a script.
class Play : public ::testing::Test
{
  protected:
    wintest::TempDir dir;
    std::string qvplay = installtest::ProgramPath("tools/qvplay");

    void SetUp() override
    {
        ASSERT_TRUE(std::filesystem::exists(qvplay)) << qvplay;
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("ALSOFT_DRIVERS", "null", 0);
        setenv("LP_NUM_THREADS", "0", 0);
    }
    std::string Tree(const std::string &name)
    {
        const std::string tree = dir / name;
        EXPECT_TRUE(installtest::CopyOfGeneratedTree(tree)) << tree;
        return tree;
    }
    // The exit code; `out` the runner's own lines (with --echo the log's).
    int Run(const std::string &tree, const std::string &script, const std::string &options, std::string *out)
    {
        const std::string file = dir / "script.play";
        wintest::WriteFile(file, script);
        const std::string command =
            "cd '" + tree + "/System' && '" + qvplay + "' " + options + " '" + file + "' 2>&1";
        FILE *pipe = popen(command.c_str(), "r");
        out->clear();
        if (!pipe)
            return -1000;
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out->append(buffer, n);
        const int status = pclose(pipe);
        return WIFEXITED(status) ? static_cast<int8_t>(WEXITSTATUS(status)) : -1000;
    }
    static std::string Log(const std::string &tree) { return wintest::ReadFile(tree + "/System/Quorvane.log"); }
};

// The frames of the echoed log lines that hold the text.
std::vector<int> FramesOf(const std::string &out, const std::string &text)
{
    std::vector<int> frames;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
    {
        int frame = 0, used = 0;
        if (std::sscanf(line.c_str(), "qvplay: log %d: %n", &frame, &used) == 1 && used > 0 &&
            line.compare(size_t(used), std::string::npos, text) == 0)
            frames.push_back(frame);
    }
    return frames;
}

// The log with what changes from run to run taken out: the clock in the
// start, exit and duration lines, and the tree's folder.
std::string Comparable(std::string log, const std::string &tree)
{
    log = std::regex_replace(log, std::regex("(Started|Exiting) Quorvane at [0-9:/ ]+"), "$1 Quorvane at T ");
    log = std::regex_replace(log, std::regex("Duration was [^\n]*"), "Duration was T");
    for (size_t at; (at = log.find(tree)) != std::string::npos;)
        log.replace(at, tree.size(), "TREE");
    return log;
}

TEST_F(Play, AKeyReachesTheKeyMapperAsItsActionOnItsFrameRepeatsWhileHeldAndIsReleasedOnItsFrame)
{
    const std::string tree = Tree("t");
    std::string out;
    ASSERT_EQ(Run(tree, "#! scenario idle\n10 hold W 3\n20 press A\n+1 release A\n+5 quit\n", "--echo", &out),
              0)
        << out;
    // W is bound to action 1 (forward); the keyboard repeats a held key on
    // every poll.
    EXPECT_EQ(FramesOf(out, "Idle: key 17 state 1 action 1"), (std::vector<int>{10, 11, 12})) << out;
    EXPECT_EQ(FramesOf(out, "Idle: key 17 state 2 action 1"), (std::vector<int>{13})) << out;
    EXPECT_EQ(FramesOf(out, "Idle: key 30 state 1 action 4"), (std::vector<int>{20})) << out;
    EXPECT_EQ(FramesOf(out, "Idle: key 30 state 2 action 4"), (std::vector<int>{21})) << out;
    EXPECT_NE(out.find("qvplay: passed after 26 frames"), std::string::npos) << out;
}

TEST_F(Play, AMouseMoveAndAClickOnTheButtonPressItAndAClickBesideItDoesNot)
{
    const std::string tree = Tree("t");
    std::string out;
    ASSERT_EQ(Run(tree,
                  "#! scenario idle\n"
                  "5 mouse 300 200\n"
                  "+1 click\n" // beside the button (340, 280, 120 x 40)
                  "+3 mouse 355 292\n"
                  "+1 press mouse:left\n"
                  "+2 release mouse:left\n"
                  "expect-log \"Idle: button PRESS pressed\" WITHIN 0\n"
                  "+2 quit\n",
                  "--echo", &out),
              0)
        << out;
    EXPECT_EQ(FramesOf(out, "Idle: cursor 300 200"), (std::vector<int>{5})) << out;
    EXPECT_EQ(FramesOf(out, "Idle: cursor 355 292"), (std::vector<int>{9})) << out;
    EXPECT_EQ(FramesOf(out, "Idle: mouse 1 state 1 at 300 200"), (std::vector<int>{6})) << out;
    EXPECT_EQ(FramesOf(out, "Idle: mouse 1 state 1 at 355 292"), (std::vector<int>{10})) << out;
    EXPECT_EQ(FramesOf(out, "Idle: button PRESS pressed"), (std::vector<int>{12})) << out;
}

// After a command the modes and menus smooth the mouse (a poll without
// movement moves by half the poll before), so a cursor step would glide on
// past its point: the runner's move comes to rest on it, and the click there
// presses the button.
TEST_F(Play, AMouseMoveUnderSmoothingComesToRestOnItsPointAndTheClickThereHitsTheButton)
{
    const std::string tree = Tree("t");
    std::string out;
    ASSERT_EQ(Run(tree,
                  "#! scenario idle --smoothing 2\n"
                  "5 mouse 100 120\n"
                  "+3 mouse 355 292\n"
                  "+2 click\n"
                  "expect-log \"Idle: button PRESS pressed\" WITHIN 2\n"
                  "+8 quit\n",
                  "--echo", &out),
              0)
        << out;
    EXPECT_EQ(FramesOf(out, "Idle: cursor 101 121"), (std::vector<int>{5})) << out;
    EXPECT_EQ(FramesOf(out, "Idle: cursor 100 120"), (std::vector<int>{6})) << out;
    EXPECT_EQ(FramesOf(out, "Idle: cursor 355 292"), (std::vector<int>{9})) << out;
    EXPECT_EQ(FramesOf(out, "Idle: mouse 1 state 1 at 355 292"), (std::vector<int>{10})) << out;
    // Nothing moves the cursor after it came to rest.
    const size_t rest = out.find("Idle: cursor 355 292");
    ASSERT_NE(rest, std::string::npos) << out;
    EXPECT_EQ(out.find("Idle: cursor", rest + 1), std::string::npos) << out;
}

TEST_F(Play, TheJoysticksSticksAndButtonsReachTheModeWithTheirActions)
{
    const std::string tree = Tree("t");
    std::string out;
    ASSERT_EQ(Run(tree,
                  "#! scenario idle\n"
                  "5 joy-axis x 0.5\n"
                  "+1 joy-axis x 0\n"
                  "+2 tap joy:1\n"
                  "+3 quit\n",
                  "--echo", &out),
              0)
        << out;
    const std::string log = Log(tree);
    EXPECT_NE(log.find("Found Game Controller"), std::string::npos) << log;
    // Half way to the right, past the dead zone; then one event back at 0.
    EXPECT_EQ(FramesOf(out, "Idle: joystick 34 state 0 value 487 action 10"), (std::vector<int>{5})) << out;
    EXPECT_EQ(FramesOf(out, "Idle: joystick 34 state 0 value 0 action 10"), (std::vector<int>{6})) << out;
    // Button 1 (code 2) is gear up.
    EXPECT_EQ(FramesOf(out, "Idle: joystick 2 state 1 value 1 action 7"), (std::vector<int>{8})) << out;
    EXPECT_EQ(FramesOf(out, "Idle: joystick 2 state 2 value 0 action 7"), (std::vector<int>{9})) << out;
}

TEST_F(Play, TheDrawnTextsAndTheFlowsCodesCanBeAwaited)
{
    const std::string tree = Tree("t");
    std::string out;
    ASSERT_EQ(Run(tree,
                  "#! scenario idle\n"
                  "expect-drawn \"Idle frame 12\" WITHIN 20\n"
                  "+1 tap Enter\n"
                  "expect-code 42 WITHIN 1\n"
                  "+1 quit\n",
                  "", &out),
              0)
        << out;
    EXPECT_EQ(Run(tree, "#! scenario idle\nexpect-code 42 WITHIN 5\n", "", &out), 1) << out;
    EXPECT_NE(out.find("FAILED at line 2 (frame 5): expect-code 42 WITHIN 5: not received by the game flow in "
                       "frames 0..5"),
              std::string::npos)
        << out;
}

TEST_F(Play, AFolderWatchedUnchangedFailsOnAFileAddedOrRewritten)
{
    const std::string tree = Tree("t");
    wintest::WriteFile(tree + "/Save/old.bmp", "not a picture");
    struct Case
    {
        const char *shot; // where the run saves a frame, if anywhere
        const char *verdict;
    } cases[] = {
        {nullptr, nullptr},
        {"shot ../Save/new.bmp", "/Save/new.bmp was added"},
        {"shot ../Save/old.bmp", "/Save/old.bmp was rewritten"},
        {"shot elsewhere.bmp", nullptr},
    };
    for (const Case &c : cases)
    {
        std::string out;
        const std::string script = std::string("#! scenario idle\nexpect-unchanged ../Save\n") +
                                   (c.shot ? std::string("+2 ") + c.shot + "\n" : std::string()) + "+1 quit\n";
        EXPECT_EQ(Run(tree, script, "", &out), c.verdict ? 1 : 0) << script << out;
        if (c.verdict)
        {
            EXPECT_NE(out.find(c.verdict), std::string::npos) << out;
        }
    }
}

// A frame against an earlier shot of the same run: the signed difference of
// each channel, and a clear failure without that shot.
TEST_F(Play, APixelDifferenceIsTakenAgainstAnEarlierShotOfTheRun)
{
    const std::string tree = Tree("t");
    struct Case
    {
        const char *check;
        const char *verdict; // null: the run passes
    } cases[] = {
        {"expect-pixel-diff first.bmp 10 10 0 0 0", nullptr},
        {"expect-pixel-diff first.bmp 10 10 -4 0 0 3", "the difference is 0 0 0"},
        {"expect-pixel-diff first.bmp 10 10 -3 2 0 3", nullptr},
        {"expect-pixel-diff never.bmp 10 10 0 0 0", "no earlier shot never.bmp of this run"},
    };
    for (const Case &c : cases)
    {
        std::string out;
        const std::string script =
            std::string("#! scenario idle\n10 shot first.bmp\n+2 shot second.bmp\n") + c.check + "\n+1 quit\n";
        EXPECT_EQ(Run(tree, script, "", &out), c.verdict ? 1 : 0) << script << out;
        if (c.verdict)
        {
            EXPECT_NE(out.find(c.verdict), std::string::npos) << out;
        }
    }
}

TEST_F(Play, AnUnmetExpectationFailsWithItsLineAndFrameAndARunWithoutQuitAtItsBudget)
{
    const std::string tree = Tree("t");
    std::string out;
    EXPECT_EQ(Run(tree, "#! scenario idle\n10 press W\nexpect-log \"Idle: key 30\" WITHIN 4\n+1 quit\n", "", &out), 1);
    EXPECT_NE(out.find("qvplay: FAILED at line 3 (frame 14): expect-log \"Idle: key 30\" WITHIN 4: not logged in "
                       "frames 10..14"),
              std::string::npos)
        << out;
    // The program still shut down as it does.
    EXPECT_NE(Log(tree).find("*****Closing Down*****"), std::string::npos);

    EXPECT_EQ(Run(tree, "#! scenario idle\n5 press W\n", "--budget 40", &out), 1);
    EXPECT_NE(out.find("qvplay: FAILED at frame 40: the frame budget of 40 frames is used up"), std::string::npos)
        << out;
    // Without --budget: the script's last frame and 300 more.
    EXPECT_EQ(Run(tree, "#! scenario idle\n5 press W\n", "", &out), 1);
    EXPECT_NE(out.find("FAILED at frame 305: the frame budget of 305 frames"), std::string::npos) << out;
    // A line that waits when the budget runs out is named.
    EXPECT_EQ(Run(tree, "#! scenario idle\nexpect-log nothing\n", "--budget 20", &out), 1);
    EXPECT_NE(out.find("FAILED at line 2 (frame 20): expect-log nothing: the frame budget of 20 frames is used up"),
              std::string::npos)
        << out;
    // Lines left when the program ends on its own: an input cannot run, a
    // check of the log written at shut-down can.
    EXPECT_EQ(Run(tree, "#! scenario idle\n3 quit\n+1 expect-log \"Keymapper Destroyed\"\n", "", &out), 0) << out;
    EXPECT_EQ(Run(tree, "#! scenario idle\n3 quit\n+1 press W\n", "", &out), 1);
    EXPECT_NE(out.find("FAILED at line 3 (frame 4): press W: the program had ended (after frame 3)"),
              std::string::npos)
        << out;
}

TEST_F(Play, FilesAreCheckedByTheirBytesAtAnOffsetAndByATextTheyHold)
{
    const std::string tree = Tree("t");
    std::string out;
    // The settings file the start-up made: its first section, and the bytes
    // "[Display]" at 0 (as hex).
    EXPECT_EQ(Run(tree,
                  "#! scenario idle\n2 quit\n+1 expect-text Quorvane.ini \"Mode=5\"\n"
                  "+0 expect-bytes Quorvane.ini 0 5B446973706C61795D\n",
                  "", &out),
              0)
        << out;
    EXPECT_EQ(Run(tree, "#! scenario idle\n2 quit\n+1 expect-bytes Quorvane.ini 1 5B\n", "", &out), 1);
    EXPECT_NE(out.find("other bytes at 1 of"), std::string::npos) << out;
    EXPECT_EQ(Run(tree, "#! scenario idle\n2 quit\n+1 expect-text Quorvane.ini \"Mode=6\"\n", "", &out), 1);
    EXPECT_NE(out.find("does not hold it"), std::string::npos) << out;
    EXPECT_EQ(Run(tree, "#! scenario idle\n2 quit\n+1 expect-bytes ../Save/none.prf 0 00\n", "", &out), 1);
    EXPECT_NE(out.find("there is no "), std::string::npos) << out;
    EXPECT_EQ(Run(tree, "#! scenario idle\n1 expect-bytes Quorvane.ini 0 5\n2 quit\n", "", &out), 2);
}

// A saved profile's fields by their names: the offset and type come from
// the record's own table; the file may be named instead of the one in play.
TEST_F(Play, AProfilesFieldsAreCheckedByTheirNames)
{
    const std::string tree = Tree("p");
    std::string bytes(652, '\0');
    const uint32_t money = 1300;
    const float time = 512.5f;
    std::memcpy(&bytes[272], &money, 4);
    std::memcpy(&bytes[568], &time, 4);
    bytes[476] = 1;
    wintest::WriteFile(tree + "/Save/ANN.prf", bytes);
    std::string out;
    EXPECT_EQ(Run(tree,
                  "#! scenario idle\n2 quit\n+1 expect-profile ../Save/ANN.prf money == 1300\n"
                  "expect-profile ../Save/ANN.prf routeTimes[0] == 512.5\n"
                  "expect-profile ../Save/ANN.prf routeOffers[2] == 1\n"
                  "expect-profile ../Save/ANN.prf 272 i32 == 1300\n",
                  "", &out),
              0)
        << out;
    EXPECT_EQ(Run(tree, "#! scenario idle\n2 quit\n+1 expect-profile ../Save/ANN.prf money < 1300\n", "", &out), 1);
    EXPECT_NE(out.find("the i32 at 272 is 1300"), std::string::npos) << out;
    EXPECT_EQ(Run(tree, "#! scenario idle\n2 quit\n+1 expect-profile ../Save/NONE.prf money == 0\n", "", &out), 1);
    EXPECT_NE(out.find("cannot read"), std::string::npos) << out;
}

TEST_F(Play, AStepAboveTheShellsLongestFrameAndAnUnknownScenarioAreRefused)
{
    const std::string tree = Tree("t");
    std::string out;
    EXPECT_EQ(Run(tree, "#! scenario idle\n1 quit\n", "--step 0.2", &out), 2);
    EXPECT_NE(out.find("a step of 0.2 s is refused"), std::string::npos) << out;
    EXPECT_EQ(Run(tree, "1 quit\n", "scenario nosuch", &out), 2);
    EXPECT_NE(out.find("no scenario \"nosuch\""), std::string::npos) << out;
    EXPECT_EQ(Run(tree, "#! scenario idle --fast\n1 quit\n", "", &out), 1);
    EXPECT_NE(out.find("the idle scenario takes only --smoothing N"), std::string::npos) << out;
}

// The starter starts one mode, only on its own; an unknown kind, an unbound
// action and a drive with nothing to drive are refused with their reasons.
TEST_F(Play, TheJobStarterStartsOneModeAndTheGameCommandsSayWhatIsMissing)
{
    const std::string tree = Tree("s");
    std::string out;
    EXPECT_EQ(Run(tree, "1 start nosuch\n", "--starter", &out), 2);
    EXPECT_NE(out.find("a kind of mode (base, route, training, haul, parade, or a story mission: numbers, missiontest, "
                       "rob, pimpin, bomb, sniper, final)"),
              std::string::npos)
        << out;
    // A later story mission starts as its newspaper starts it: the profile's
    // job, the job number the mode reads and the area of its first visit.
    EXPECT_EQ(Run(tree,
                  "1 start missiontest money=700\n"
                  "expect-log \"Starter: missiontest kind=2 money=700\" WITHIN 5\n"
                  "expect-log \"Starter: story job 2 in area 1\" WITHIN 5\n+1 quit\n",
                  "--starter", &out),
              0)
        << out;
    EXPECT_EQ(Run(tree, "#! scenario idle\n1 start base\n", "", &out), 1);
    EXPECT_NE(out.find("no starter: run the script with --starter"), std::string::npos) << out;
    EXPECT_EQ(Run(tree, "1 act 69\n", "--starter", &out), 1);
    EXPECT_NE(out.find("no key is bound to action 69"), std::string::npos) << out;
    EXPECT_EQ(Run(tree, "1 stop\n", "--starter", &out), 1);
    EXPECT_NE(out.find("no player vehicle to drive"), std::string::npos) << out;
    EXPECT_EQ(Run(tree, "1 start base level=4\nexpect-log \"Starting Game\" WITHIN 5\n+1 start base\n", "--starter",
                  &out),
              1);
    EXPECT_NE(out.find("the starter has already started a mode"), std::string::npos) << out;
}

// The viewer flies free, follows the rig and tunes the radio; the same script
// on another tree gives the same log and the same last frame.
const char kTour[] = "#! --viewer\n"
                     "20 tap C\n"
                     "+1 hold W 25\n"
                     "+3 mouse 430 280\n"
                     "+25 tap V\n"
                     "+25 tap V\n"
                     "+5 tap R\n"
                     "+20 shot last.bmp\n"
                     "+1 quit\n";

TEST_F(Play, TheSameScriptGivesTheSameLogAndFrameAndAnotherStepAnotherRepeatableOne)
{
    std::string logs[4], shots[4], out;
    const char *steps[4] = {"", "", "--step 1/20", "--step 1/20"};
    for (int run = 0; run < 4; ++run)
    {
        const std::string tree = Tree("tree" + std::to_string(run));
        ASSERT_EQ(Run(tree, kTour, steps[run], &out), 0) << out;
        logs[run] = Comparable(Log(tree), tree);
        shots[run] = wintest::ReadFile(tree + "/System/last.bmp");
        ASSERT_EQ(shots[run].substr(0, 2), "BM");
    }
    EXPECT_EQ(logs[0], logs[1]);
    EXPECT_TRUE(shots[0] == shots[1]) << "the last frames differ";
    EXPECT_NE(logs[0], logs[2]);
    EXPECT_FALSE(shots[0] == shots[2]);
    EXPECT_EQ(logs[2], logs[3]);
    EXPECT_TRUE(shots[2] == shots[3]) << "the last frames at 1/20 s differ";
}

TEST_F(Play, ARecordingOfInputsThroughTheWindowPlaysBackToTheSameLog)
{
    const std::string tree = Tree("t");
    const std::string recording = dir / "recorded.play";
    std::string out;
    // The inputs go through SDL's queue, where a person's arrive.
    ASSERT_EQ(Run(tree,
                  "#! scenario idle\n"
                  "5 hold W 4\n"
                  "+2 mouse 360 290\n"
                  "+1 click\n"
                  "+2 wheel 2\n"
                  "+3 tap Enter\n"
                  "+4 quit\n",
                  "--via-sdl-queue --record '" + recording + "'", &out),
              0)
        << out;
    const std::string recorded = Comparable(Log(tree), tree);
    EXPECT_NE(recorded.find("Idle: button PRESS pressed"), std::string::npos) << recorded;
    const std::string script = wintest::ReadFile(recording);
    EXPECT_EQ(script.rfind("#! --step 0.0333333333 --seed 1 scenario idle\n", 0), 0u) << script;
    // Each arrives with the frame after the one it was sent in, as a
    // person's input that the pump takes before the frame.
    for (const char *line : {"\n6 press W\n", "\n10 release W\n", "\n9 press mouse:left\n", "\n10 release mouse:left\n",
                             "\n11 wheel 2\n", "\n14 press Enter\n", "\n15 release Enter\n", "\n17 quit\n"})
        EXPECT_NE(script.find(line), std::string::npos) << line << " in\n" << script;

    // Played back through the input layer directly.
    const std::string again = Tree("again");
    ASSERT_EQ(Run(again, script, "", &out), 0) << out << script;
    EXPECT_EQ(Comparable(Log(again), again), recorded);
}
} // namespace
