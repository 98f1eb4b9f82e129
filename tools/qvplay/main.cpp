// The play runner: the real program (the same start-up, manager, frame loop,
// game flow and shut-down as the game, its hook table filled by the game's
// one filler) driven by a script of inputs at a fixed frame time, with probes
// that check what a player would see. Only the first mode may be replaced:
// by the level viewer's mode, by a scenario, or by the job starter (`start` lines).
//
//   qvplay [OPTIONS] [--viewer [VIEWER OPTIONS] | scenario NAME [OPTIONS] | --starter] [SCRIPT.play|SCRIPT.then]
//     --step S         every frame lasts S seconds (0.001..0.1; "1/60" too); 1/30 by default
//     --budget N       the run fails when it reaches frame N (default: the script's last frame + 300)
//     --seed N         the game's random numbers start from N (1 by default)
//     --record FILE    writes the script of what came through the window
//     --via-sdl-queue  scripted inputs travel through SDL's event queue, as a person's do
//     --echo           prints the game log's lines as they come
//     --scenarios      lists the scenarios
//
// Run it in an installation's System folder. A script's first line may hold
// the options it is run with ("#! --viewer --cycle-cameras 2"); options on the
// command line that name a first mode replace the script's. The grammar is in
// the README.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/GameHooks.h"
#include "framework/Application.h"
#include "framework/Hooks.h"
#include "framework/Manager.h"
#include "platform/d3d9/d3d9backend.h"
#include "platform/video/vpmedia.h"
#include "platform/win/winapi.h"
#include "tools/qvplay/Play.h"
#include "tools/qvplay/Recorder.h"
#include "tools/qvplay/scenarios/Scenarios.h"
#include "tools/qvplay/starter/StarterMode.h"
#include "tools/qvviewer/ViewerMode.h"
#include "tools/qvviewer/ViewerOptions.h"

namespace
{
enum class FirstMode
{
    Game,
    Viewer,
    Scenario,
    Starter,
};

struct Config
{
    FirstMode mode = FirstMode::Game;
    viewer::Options viewerOptions;
    std::string scenario;
    std::vector<std::string> scenarioArgs;
    std::string script;
    std::string record;
    double step = 1.0 / 30.0;
    int32_t budget = 0;
    uint32_t seed = 1;
    bool viaQueue = false;
    bool echo = false;
    bool list = false;
    std::vector<std::string> modeWords; // the words that chose the first mode, for a recording
};

Config g_config;
InteractionMode *(*g_gameFirstMode)(MANAGER *, int32_t, uint32_t) = nullptr;
std::vector<char *> g_scenarioArgv;
bool g_scenarioRefused = false;

int Usage(const std::string &why)
{
    if (!why.empty())
        std::fprintf(stderr, "qvplay: %s\n", why.c_str());
    std::fprintf(stderr,
                 "usage: qvplay [--step S] [--budget N] [--seed N] [--record FILE] [--via-sdl-queue] [--echo]\n"
                 "              [--viewer [%s] | scenario NAME [OPTIONS] | --starter] [SCRIPT.play]\n"
                 "       qvplay --scenarios\n",
                 viewer::kOptionsUsage);
    return 2;
}

bool EndsWith(const std::string &s, const char *tail)
{
    const size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// "1/30" or "0.02".
bool ParseStep(const std::string &text, double *out)
{
    char *end = nullptr;
    const size_t slash = text.find('/');
    if (slash != std::string::npos)
    {
        const double a = std::strtod(text.substr(0, slash).c_str(), &end);
        const double b = std::strtod(text.c_str() + slash + 1, &end);
        if (!end || *end || !(b > 0.0))
            return false;
        *out = a / b;
        return true;
    }
    *out = std::strtod(text.c_str(), &end);
    return end && !*end && !text.empty();
}

// Reads the words into the configuration; false with *error.
bool ParseWords(const std::vector<std::string> &words, bool fromScript, Config *c, std::string *error)
{
    std::vector<char *> argv;
    for (const std::string &w : words)
        argv.push_back(const_cast<char *>(w.c_str()));
    const int argc = static_cast<int>(argv.size());
    for (int i = 0; i < argc;)
    {
        const std::string w = words[static_cast<size_t>(i)];
        const bool more = i + 1 < argc;
        const std::string value = more ? words[static_cast<size_t>(i) + 1] : "";
        char *end = nullptr;
        if (w == "--step" && more)
        {
            if (!ParseStep(value, &c->step))
                return *error = "--step takes seconds, such as 0.02 or 1/60", false;
            i += 2;
        }
        else if (w == "--budget" && more)
        {
            const long n = std::strtol(value.c_str(), &end, 10);
            if (!end || *end || n < 1 || n > 100000000)
                return *error = "--budget takes a number of frames", false;
            c->budget = static_cast<int32_t>(n);
            i += 2;
        }
        else if (w == "--seed" && more)
        {
            const unsigned long n = std::strtoul(value.c_str(), &end, 10);
            if (!end || *end || value.empty())
                return *error = "--seed takes a whole number", false;
            c->seed = static_cast<uint32_t>(n);
            i += 2;
        }
        else if (w == "--record" && more && !fromScript)
        {
            c->record = value;
            i += 2;
        }
        else if (w == "--via-sdl-queue")
        {
            c->viaQueue = true;
            ++i;
        }
        else if (w == "--echo")
        {
            c->echo = true;
            ++i;
        }
        else if (w == "--scenarios" && !fromScript)
        {
            c->list = true;
            ++i;
        }
        else if (c->mode == FirstMode::Game && (w == "--viewer" || w == "--starter"))
        {
            c->mode = w == "--viewer" ? FirstMode::Viewer : FirstMode::Starter;
            c->modeWords.push_back(w);
            ++i;
        }
        else if (c->mode == FirstMode::Game && w == "scenario")
        {
            if (!more)
                return *error = "scenario takes a name", false;
            c->mode = FirstMode::Scenario;
            c->scenario = value;
            c->modeWords.insert(c->modeWords.end(), {w, value});
            i += 2;
        }
        // A ".then" script is the next start of a ".play" one on its tree.
        else if (!fromScript && c->script.empty() && (EndsWith(w, ".play") || EndsWith(w, ".then")))
        {
            c->script = w;
            ++i;
        }
        else if (c->mode == FirstMode::Viewer)
        {
            const int taken = viewer::ParseOption(argc, argv.data(), i, &c->viewerOptions);
            if (taken <= 0)
                return *error = (taken < 0 ? "a wrong value for the viewer's " : "no viewer option ") + w, false;
            for (int k = 0; k < taken; ++k)
                c->modeWords.push_back(words[static_cast<size_t>(i + k)]);
            i += taken;
        }
        else if (c->mode == FirstMode::Scenario)
        {
            c->scenarioArgs.push_back(w);
            c->modeWords.push_back(w);
            ++i;
        }
        else
            return *error = "no option " + w, false;
    }
    return true;
}

InteractionMode *CreateFirstMode(MANAGER *manager, int32_t id, uint32_t flags)
{
    // The program seeds its random numbers from the calendar time just
    // before it makes the first mode: a run seeds them from its own number.
    WinSrand(g_config.seed);
    switch (g_config.mode)
    {
    case FirstMode::Viewer:
        return new viewer::ViewerMode(manager, id, flags, g_config.viewerOptions);
    case FirstMode::Scenario:
    {
        const ScenarioEntry *entry = FindScenario(g_config.scenario.c_str());
        g_scenarioArgv.clear();
        for (std::string &a : g_config.scenarioArgs)
            g_scenarioArgv.push_back(a.data());
        g_scenarioArgv.push_back(nullptr);
        InteractionMode *mode =
            entry ? entry->create(manager, static_cast<int>(g_config.scenarioArgs.size()), g_scenarioArgv.data())
                  : nullptr;
        g_scenarioRefused = !mode;
        return mode;
    }
    case FirstMode::Starter:
        return play::CreateStarterMode(manager);
    default:
        return g_gameFirstMode ? g_gameFirstMode(manager, id, flags) : nullptr;
    }
}

std::string Join(const std::vector<std::string> &words)
{
    std::string out;
    for (const std::string &w : words)
        out += (out.empty() ? "" : " ") + play::Quoted(w);
    return out;
}

std::string StepWord(double step)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", step);
    return text;
}

void Report(const play::Run &run, int programCode, int verdict, const play::Failure *failure)
{
    const int32_t frames = run.FramesRun();
    if (verdict == 0)
        std::printf("qvplay: passed after %d frames of %s s\n", frames, StepWord(g_config.step).c_str());
    else if (failure && failure->line > 0)
        std::printf("qvplay: FAILED at line %d (frame %d): %s: %s\n", failure->line, failure->frame,
                    failure->text.c_str(), failure->reason.c_str());
    else if (failure)
        std::printf("qvplay: FAILED at frame %d: %s\n", failure->frame, failure->reason.c_str());
    else
        std::printf("qvplay: FAILED: the program ended with exit code %d after frame %d\n", programCode, frames);
    if (frames > 0 && run.SecondsOfFrames() > 0.0)
    {
        // The runner's own cost, without the shots a script asked for.
        const double own = (run.SecondsInRunner() - run.SecondsInShots()) / frames * 1e6;
        const double whole = run.SecondsOfFrames() / frames * 1e6;
        std::printf("qvplay: the runner took %.1f us a frame of %.0f us (%.2f %%), shots aside\n", own, whole,
                    100.0 * own / whole);
    }
}
} // namespace

int main(int argc, char **argv)
{
    std::string error;
    const std::vector<std::string> words(argv + 1, argv + argc);
    if (!ParseWords(words, false, &g_config, &error))
        return Usage(error);
    if (g_config.list)
    {
        size_t count = 0;
        const ScenarioEntry *all = AllScenarios(&count);
        for (size_t i = 0; i < count; ++i)
            std::printf("%-12s %s\n", all[i].name, all[i].help);
        return 0;
    }
    play::Script script;
    if (!g_config.script.empty())
    {
        std::ifstream in(g_config.script, std::ios::binary);
        if (!in)
            return Usage("cannot read " + g_config.script);
        std::stringstream text;
        text << in.rdbuf();
        if (!play::ParseScript(text.str(), &script, &error))
            return Usage(g_config.script + ": " + error);
        // The script's own options, unless the command line chose the first mode.
        if (g_config.mode == FirstMode::Game && !script.options.empty())
        {
            Config fromScript;
            if (!ParseWords(script.options, true, &fromScript, &error))
                return Usage(g_config.script + ": line 1: " + error);
            if (!ParseWords(words, false, &fromScript, &error))
                return Usage(error);
            g_config = fromScript;
        }
    }
    if (g_config.mode == FirstMode::Scenario && !FindScenario(g_config.scenario.c_str()))
        return Usage("no scenario \"" + g_config.scenario + "\" (qvplay --scenarios lists them)");
    if (!(g_config.step >= kMinFrameTime && g_config.step <= kMaxFrameTime))
    {
        std::fprintf(stderr,
                     "qvplay: a step of %s s is refused: the shell clamps every frame to %g..%g s, so frames "
                     "would not last the step\n",
                     StepWord(g_config.step).c_str(), double(kMinFrameTime), double(kMaxFrameTime));
        return 2;
    }

    FindSystemFolder();
    char folder[1024] = {};
    GetCurrentDirectory(sizeof folder, folder);

    play::Run::Settings settings;
    // Every frame lasts the step to the counter's tick: the shell divides
    // the counter's difference by its frequency.
    int64_t frequency = 0;
    if (!QueryPerformanceFrequency(&frequency) || frequency <= 0)
        frequency = 10000000;
    settings.ticksPerSecond = frequency;
    settings.ticksPerFrame = std::llround(g_config.step * static_cast<double>(frequency));
    settings.startFolder = folder;
    settings.echo = g_config.echo;
    const bool scripted = !script.lines.empty();
    settings.budget = g_config.budget > 0 ? g_config.budget : (scripted ? play::EstimateFrames(script) + 300 : 0);
    // Without a script a person plays: frames keep to their time.
    settings.pace = !scripted;
    play::Recorder recorder;
    if (!g_config.record.empty())
        settings.atStart = [&recorder] { recorder.Listen(play::CurrentRun()->Input().JoystickInstance()); };
    bool joystick = false;
    for (const play::Line &line : script.lines)
        joystick = joystick || line.step->UsesJoystick();

    if (!g_config.record.empty())
    {
        std::vector<std::string> header = {"--step", StepWord(g_config.step), "--seed",
                                           std::to_string(g_config.seed)};
        header.insert(header.end(), g_config.modeWords.begin(), g_config.modeWords.end());
        if (!recorder.Open(g_config.record, Join(header)))
            return Usage("cannot write " + g_config.record);
    }

    play::Run run(std::move(script), settings);
    run.Input().SetViaQueue(g_config.viaQueue);
    if (joystick && !run.Input().AttachJoystick(&error))
    {
        std::fprintf(stderr, "qvplay: %s\n", error.c_str());
        return 2;
    }
    D3d9SetBackendFactory(D3d9GlBackendCreate);
    FillGameHooks(Hooks());
    g_gameFirstMode = Hooks().createFirstMode;
    Hooks().createFirstMode = CreateFirstMode;
    run.Install();
    // Clips play by the game's time, frame by frame, as everything else does.
    VpSetClock([] { return play::CurrentRun() ? play::CurrentRun()->GameSeconds() : 0.0; });
    const int programCode = ApplicationMain(nullptr);
    int verdict = run.Finish();
    VpSetClock(nullptr);
    recorder.Close(run.FramesRun());
    run.Input().DetachJoystick();
    const play::Failure *failure = run.FirstFailure();
    if (g_scenarioRefused)
    {
        std::printf("qvplay: FAILED: the scenario %s refused its options\n", g_config.scenario.c_str());
        return 1;
    }
    if (programCode != 0 && verdict == 0)
        verdict = 1;
    Report(run, programCode, verdict, failure);
    return verdict;
}
