// Play scripts (the input is a script's text): read into lines, the frame
// budget estimated, and every line as the runner writes it in its messages
// read again into the same command.
#include <string>

#include "tests/fuzz/fuzz_support.h"
#include "tools/qvplay/Play.h"

namespace
{
bool Run(const uint8_t *data, size_t size)
{
    play::Script script;
    std::string error;
    if (!play::ParseScript(std::string(reinterpret_cast<const char *>(data), size), &script, &error))
    {
        if (error.rfind("line ", 0) != 0)
            qvfuzz::Fail("a refused script names no line");
        return false;
    }
    play::EstimateFrames(script);
    for (const play::Line &line : script.lines)
    {
        play::Script again;
        if (!play::ParseScript(line.text + "\n", &again, &error) || again.lines.size() != 1 ||
            again.lines[0].command != line.command || again.lines[0].text != line.text)
            qvfuzz::Fail("a line as the runner writes it reads back differently");
    }
    return true;
}

void MakeSeeds(qvfuzz::Seeds &out)
{
    static const char *const kTexts[][2] = {
        {"viewer-tour", "#! --viewer\nfail-on-log \"KARMA::\"\nexpect-log \"Viewer: view route\"\n30 tap C\n"
                        "expect-log \"Viewer: view free\" WITHIN 2\n+1 hold W 30\n+5 mouse 440 300\n+30 release W\n"
                        "+20 tap R\n+30 shot viewer-tour.bmp\nexpect-drawn \"FPS 30.0\"\n+1 quit\n"},
        {"inputs", "#! scenario idle\n5 press Page_Up\n+1 release 0xC9\n+1 press scan:17\n+2 release \"Page Up\"\n"
                   "click right\nwheel -2\nmouse-by -5 7\njoy-axis z 0.25\njoy-axis rx -1\ntap joy:14\n"},
        {"probes", "# comments only here\n\n10 shot \"a b.bmp\" # a shot\nexpect-pixel 1 2 3 4 5 6\n"
                   "expect-file ..\\\\Save\\\\p.prf WITHIN 9\nexpect-code -3 WITHIN 0\n"
                   "expect-log \"say \\\"hi\\\"\" WITHIN 4\nquit\n+1 expect-log Exiting\n"},
        {"profile", "expect-profile money == 1300\nexpect-profile ../Save/A.prf routeOffers[2] >= 1\n"
                    "expect-profile routeTimes[0] < 1200.5\nexpect-profile ../Save/A.prf 272 i32 != 5\n"},
    };
    qvfuzz::TextSeeds(out, kTexts);
}
} // namespace

const qvfuzz::Target qvfuzz::kTarget = {"play_scripts", false, nullptr, nullptr, Run, MakeSeeds};
