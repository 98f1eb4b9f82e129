// The runner: see Play.h.
#include "tools/qvplay/Play.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "framework/Application.h"
#include "framework/InteractionMode.h"
#include "framework/Manager.h"
#include "framework/Observers.h"
#include "menus/MenuServices.h"
#include "menus/PlayerProfile.h"
#include "platform/win/window.h"
#include "platform/win/winapi.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/tool/bmp/vtbmp.h"

namespace play
{
namespace
{
// The hooks handed to the shell and the observers are plain functions with no object argument, so
// they reach the run through this pointer. It is null unless a run is installed, and each hook
// checks it before use.
Run *g_run = nullptr;

// The line the shell writes when the loop has ended: what follows it is the
// shut-down.
const char kClosingDown[] = "*****Closing Down*****";

// Reads the steady clock, so a change of the system's wall time does not disturb the pacing or the
// cost figures.
double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int Counter(int64_t *count)
{
    *count = g_run ? g_run->OnCounter() : 0;
    return 1;
}

void TextDrawn(int32_t x, int32_t y, const char *text, int32_t)
{
    if (g_run && text)
        g_run->OnText(x, y, text);
}

void FlowCode(int32_t code)
{
    if (g_run)
        g_run->OnCode(code);
}

// The order of a frame's two phases on the run's time line.
int64_t Slot(int32_t frame, Phase phase) { return int64_t(frame) * 2 + (phase == Phase::After ? 1 : 0); }
} // namespace

Run *CurrentRun() { return g_run; }

// OnCounter has already counted its own call when steps run, hence the minus one: during the
// fourth reading k is 3 and the result is 3 * 333333 / 10000000, about 0.1 s. That is the same
// tick value the shell gets from that reading.
double Run::GameSeconds() const
{
    const int64_t k = counterCalls > 0 ? counterCalls - 1 : 0;
    return static_cast<double>(k * settings.ticksPerFrame) / static_cast<double>(settings.ticksPerSecond);
}

// The script has to be moved: its lines own their steps through unique_ptr and cannot be copied.
Run::Run(Script s, const Settings &set) : script(std::move(s)), settings(set) {}

Run::~Run() { Uninstall(); }

void Run::Install()
{
    g_run = this;
    SetShellCounter(Counter);
    Observers().textDrawn = TextDrawn;
    Observers().flowCode = FlowCode;
}

void Run::Uninstall()
{
    // Finish uninstalls and the destructor does so again. The check makes the second call harmless
    // and keeps a run that is not installed from removing another run's hooks.
    if (g_run != this)
        return;
    SetShellCounter(nullptr);
    Observers().textDrawn = nullptr;
    Observers().flowCode = nullptr;
    g_run = nullptr;
}

// Backslashes become slashes first, so "..\Save\a.prf" gives startFolder + "/../Save/a.prf". The
// ".." is left in the path for the file system to resolve.
std::string Run::Resolve(const std::string &path) const
{
    std::string p = path;
    std::replace(p.begin(), p.end(), '\\', '/');
    if (!p.empty() && p[0] == '/')
        return p;
    return settings.startFolder + "/" + p;
}

void Run::Quit()
{
    if (quitSent || ended)
        return;
    quitSent = true;
    PostQuitMessage(0);
}

// Only the first failure is kept, since later ones are often its consequences. Sending the quit
// message lets the program leave its loop in the normal way, after which Finish gives the verdict.
void Run::Fail(int32_t lineNumber, const std::string &text, const std::string &reason)
{
    if (failed)
        return;
    failed = true;
    failure = {lineNumber, frame, text, reason};
    Quit();
}

// ---- The frame boundary -----------------------------------------------------

int64_t Run::OnCounter()
{
    const double began = Now();
    const int64_t k = counterCalls++;
    if (k == 0)
    {
        logPath = settings.startFolder + "/Quorvane.log";
        paceStart = began;
        firstCall = began;
        if (settings.atStart)
            settings.atStart();
    }
    else
    {
        // Frame k - 1 has been drawn and shown.
        ReadLog(frame);
        phase = Phase::After;
        Process();
        // Comes after Process, so a line that finishes on the budget's last frame is not reported
        // as still waiting.
        CheckBudget();
        frame = static_cast<int32_t>(k);
    }
    phase = Phase::Before;
    // Must precede Process: it clears the mouse moves counted for the last frame and sends the
    // rest of a cursor move before new lines add theirs.
    inputs.NewFrame();
    Process();
    lastCall = began;
    // Added up before the pacing sleep, so waiting for a frame's time does not count as runner
    // cost.
    runnerSeconds += Now() - began;
    if (settings.pace)
        PaceFrame();
    return k * settings.ticksPerFrame;
}

void Run::OnText(int32_t x, int32_t y, const char *text)
{
    // Drawn texts are not recorded, unlike log lines and codes. With no line listening they are
    // dropped here, and a line that starts later cannot find them.
    if (!waiting && background.empty())
        return;
    Deliver(Stream::Drawn, text);
    Deliver(Stream::DrawnAt, std::to_string(x) + " " + std::to_string(y) + " " + text);
}

void Run::OnCode(int32_t code)
{
    // Without a current profile the path of the last known one stays, so it can still be read
    // after the program has let go of the profile.
    if (const PlayerProfile *profile = CurrentProfile())
        lastProfilePath = Resolve(std::string("../Save/") + profile->name + ".prf");
    codes.push_back({frame, std::to_string(code)});
    Deliver(Stream::Code, codes.back().text);
}

// Each due time is measured from the start of the run, not from the previous frame, so
// oversleeping does not add up and a late frame is followed by shorter waits.
void Run::PaceFrame()
{
    // A person plays: a frame does not come before its time.
    const double due = paceStart + GameSeconds();
    const double wait = due - Now();
    if (wait > 0.0)
        std::this_thread::sleep_for(std::chrono::duration<double>(wait));
}

void Run::CheckBudget()
{
    if (ended || settings.budget <= 0 || frame < settings.budget)
        return;
    std::string reason = "the frame budget of " + std::to_string(settings.budget) + " frames is used up";
    if (waiting)
        Fail(waiting->number, waiting->text, reason + " while this line waited");
    else
        Fail(0, "", reason);
}

// ---- The log --------------------------------------------------------------------

void Run::ReadLog(int32_t asFrame)
{
    // The game opens the log, appends a line and closes it again; the runner
    // keeps its own handle and reads what was added since the last frame.
    if (logFile < 0)
        logFile = open(logPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (logFile < 0)
        return;
    // pread takes an explicit offset, so each call continues where the last one stopped, and a log
    // longer than the buffer is read in several rounds.
    char buffer[4096];
    for (ssize_t n; (n = pread(logFile, buffer, sizeof buffer, logOffset)) > 0; logOffset += n)
        logPartial.append(buffer, size_t(n));
    size_t start = 0;
    for (size_t end; (end = logPartial.find('\n', start)) != std::string::npos; start = end + 1)
    {
        std::string text = logPartial.substr(start, end - start);
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        if (text == kClosingDown)
            shutDownSeen = true;
        // The closing line and those after it belong to the frame after the last, the same number
        // Finish gives `frame` once the program has ended.
        const int32_t at = shutDownSeen ? asFrame + 1 : asFrame;
        if (settings.echo)
            std::printf("qvplay: log %d: %s\n", at, text.c_str());
        logLines.push_back({at, text});
        Deliver(Stream::Log, text);
    }
    // An unfinished last line stays here until a later read brings its newline.
    logPartial.erase(0, start);
}

// ---- Lines ------------------------------------------------------------------------

void Run::Deliver(Stream stream, const std::string &text)
{
    if (failed)
        return;
    if (waiting)
        Call(*waiting->step, waiting->step->Event(*this, stream, text), *waiting);
    // Goes over a copy, because Call erases a finished line from `background` during the loop.
    for (Line *line : std::vector<Line *>(background))
        if (!failed)
            Call(*line->step, line->step->Event(*this, stream, text), *line);
}

// Applies a step's answer to the run's state. `waiting` holds at most one line and blocks the
// next; lines in `background` block nothing.
void Run::Call(Step &step, Outcome outcome, Line &line)
{
    const bool inBackground = std::find(background.begin(), background.end(), &line) != background.end();
    switch (outcome)
    {
    case Outcome::Done:
        if (&line == waiting)
        {
            waiting = nullptr;
            lastFinished = frame;
        }
        if (inBackground)
            background.erase(std::find(background.begin(), background.end(), &line));
        break;
    case Outcome::Waiting:
        // A background line that answers Waiting, as the default callbacks do, just stays in the
        // background and must not block the script.
        if (!inBackground)
            waiting = &line;
        break;
    case Outcome::Background:
        if (&line == waiting)
        {
            waiting = nullptr;
            lastFinished = frame;
        }
        if (!inBackground)
            background.push_back(&line);
        break;
    case Outcome::Failed:
        Fail(line.number, line.text, step.failure);
        break;
    }
}

// Frame 5 has slots 10 (Before) and 11 (After). The comparison is <=, so a +0 input line following
// a check that finished after frame 5 was drawn is due at once, 10 <= 11, rather than missed.
bool Run::Due(const Line &line) const
{
    if (ended)
        return true;
    const int32_t at = line.relative ? lastFinished + line.frame : line.frame;
    return Slot(at, line.command->phase) <= Slot(frame, phase);
}

void Run::StartLines()
{
    while (!failed && !waiting && next < script.lines.size() && Due(script.lines[next]))
    {
        // `waiting` and `background` keep pointers to these lines, so script.lines must not grow
        // or shrink during a run.
        Line &line = script.lines[next++];
        // Finish has already moved `frame` one past the last frame, so the message subtracts one.
        if (ended && !line.step->RunsAfterEnd())
        {
            Fail(line.number, line.text, "the program had ended (after frame " + std::to_string(frame - 1) + ")");
            return;
        }
        if (!ended && !line.relative && line.frame < frame)
        {
            Fail(line.number, line.text,
                 "frame " + std::to_string(line.frame) + " had passed when the line before it finished");
            return;
        }
        // Call sets lastFinished only for a line that was waiting, so a line that finishes
        // straight from Start is noted here for the +N of the next one.
        const Outcome outcome = line.step->Start(*this);
        if (outcome == Outcome::Done || outcome == Outcome::Background)
            lastFinished = frame;
        Call(*line.step, outcome, line);
    }
}

void Run::Process()
{
    if (failed)
        return;
    auto tick = [this](Line &line) {
        Step &step = *line.step;
        Call(step, phase == Phase::Before ? step.Before(*this) : step.After(*this), line);
    };
    if (waiting)
        tick(*waiting);
    for (Line *line : std::vector<Line *>(background))
        if (!failed)
            tick(*line);
    // Comes last, so a line freed by the calls above lets its successor start in the same phase,
    // and a newly started line gets its first Before or After call in the next phase.
    StartLines();
}

// ---- The end ------------------------------------------------------------------------

int Run::Finish()
{
    // The last frame's lines and the shut-down's.
    ReadLog(frame);
    phase = Phase::After;
    Process();
    ended = true;
    lastFrameRun = frame;
    frame += 1;
    // Each pass settles the open lines through End, then starts lines until one waits. End has to
    // answer Done or Failed for a waiting line: while it stayed waiting, no further line could
    // start and the loop would not finish.
    while (!failed)
    {
        if (waiting)
            Call(*waiting->step, waiting->step->End(*this), *waiting);
        for (Line *line : std::vector<Line *>(background))
            if (!failed)
                Call(*line->step, line->step->End(*this), *line);
        if (failed || next >= script.lines.size())
            break;
        StartLines();
    }
    Uninstall();
    if (logFile >= 0)
        close(logFile);
    logFile = -1;
    return failed ? 1 : 0;
}

// ---- Shots ----------------------------------------------------------------------------

bool Run::Shot(const std::string &path, std::string *error)
{
    const double began = Now();
    // The destructor adds the elapsed time on every way out, including the early return.
    struct Timer
    {
        double began;
        double *total;
        ~Timer() { *total += Now() - began; }
    } timer{began, &shotSeconds};
    InteractionMode *top = g_manager && !ended ? g_manager->GetTopMode() : nullptr;
    VnCamera *camera = top ? ModeCamera(top) : nullptr;
    VnRaster *raster = camera ? camera->frameBuffer : nullptr;
    if (!raster)
    {
        *error = ended ? "the program had ended: take shots before the quit frame" : "the top mode draws no frame";
        return false;
    }
    const int32_t w = VnRasterGetWidth(raster), h = VnRasterGetHeight(raster);
    VnImage *image = VnImageCreate(w, h, 32);
    bool ok = image && VnImageAllocatePixels(image) && VnImageSetFromRaster(image, raster);
    if (ok)
    {
        shotWidth = w;
        shotHeight = h;
        shotPixels.assign(size_t(w) * size_t(h) * 3, 0);
        const VnUInt8 *pixels = VnImageGetPixels(image);
        const int32_t stride = VnImageGetStride(image);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
            {
                // Rows are found by the image's stride, which may exceed w * 4 bytes. The copy is
                // packed: in an 800 wide shot pixel (2, 1) starts at byte (800 + 2) * 3 = 2406.
                const VnRGBA *p = reinterpret_cast<const VnRGBA *>(pixels + size_t(y) * size_t(stride)) + x;
                uint8_t *out = &shotPixels[(size_t(y) * size_t(w) + size_t(x)) * 3];
                out[0] = p->red;
                out[1] = p->green;
                out[2] = p->blue;
            }
        ok = VtBMPImageWrite(image, path.c_str()) != nullptr;
        if (!ok)
            *error = "could not write " + path;
        // Stored even when the file could not be written. A later shot at the same path replaces
        // it.
        earlierShots[path] = shotPixels;
    }
    else
        *error = "could not read the frame";
    if (image)
        VnImageDestroy(image);
    return ok;
}

bool Run::ShotPixel(int32_t x, int32_t y, uint8_t rgb[3]) const
{
    // Before the first shot the width and height are 0, so this also refuses every pixel then.
    if (x < 0 || y < 0 || x >= shotWidth || y >= shotHeight)
        return false;
    const uint8_t *p = &shotPixels[(size_t(y) * size_t(shotWidth) + size_t(x)) * 3];
    rgb[0] = p[0];
    rgb[1] = p[1];
    rgb[2] = p[2];
    return true;
}
bool Run::EarlierShotPixel(const std::string &path, int32_t x, int32_t y, uint8_t rgb[3]) const
{
    const auto shot = earlierShots.find(path);
    // Earlier shots keep only their bytes, so the last shot's width and height serve to address
    // them; one with a different byte count is refused.
    if (shot == earlierShots.end() || x < 0 || y < 0 || x >= shotWidth || y >= shotHeight ||
        shot->second.size() != shotPixels.size())
        return false;
    const uint8_t *p = &shot->second[(size_t(y) * size_t(shotWidth) + size_t(x)) * 3];
    rgb[0] = p[0];
    rgb[1] = p[1];
    rgb[2] = p[2];
    return true;
}
} // namespace play
