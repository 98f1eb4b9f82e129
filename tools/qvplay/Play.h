// The play runner's core: a script's lines run against the real program,
// frame after frame, at a fixed frame time.
//
// The shell's counter is the runner's clock: the shell reads it once before
// the loop and once at the start of every frame, so each reading marks the
// boundary between two frames. There the runner looks at what the finished
// frame did (the log's new lines, the probes that look at the frame as drawn)
// and then gives the next frame its inputs. Frame 0 is the start-up; frame 1
// is the first frame the manager runs.
//
// Lines run one after another. A line starts at its frame (absolute, or +N
// after the frame the previous line finished on), in its phase: inputs
// before the frame runs, probes of the drawn frame after it. Most lines
// finish at once; a wait (expect-log, expect-drawn, expect-code, expect-file
// with WITHIN) finishes when what it waits for has happened; a background
// line (hold, fail-on-log) finishes at once but goes on watching or acting.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/qvplay/Inputs.h"

namespace play
{
class Run;

enum class Phase
{
    Before, // before the frame runs: inputs, quit, waits start
    After,  // after the frame was drawn: shots and checks of it
};

// What a line says after each call.
enum class Outcome
{
    Done,       // finished; the next line may start
    Waiting,    // not yet: the next line waits for it
    Background, // finished for the next line, but keeps getting calls
    Failed,     // the run fails with the step's `failure`
};

// The things the program does that a line can wait for.
enum class Stream
{
    Log,   // a line of the game log
    Drawn, // a text the text manager drew
    Code,  // an update code the game flow received
    DrawnAt, // a text the text manager drew, as "X Y TEXT"
};

// What one script line does.
class Step
{
  public:
    virtual ~Step() = default;
    // At the line's frame and phase. `frame` is the run's current frame.
    virtual Outcome Start(Run &run) = 0;
    // While waiting or in the background: before each later frame runs, and
    // after each frame was drawn.
    virtual Outcome Before(Run &) { return Outcome::Waiting; }
    virtual Outcome After(Run &) { return Outcome::Waiting; }
    // While waiting or in the background: each thing the program did.
    virtual Outcome Event(Run &, Stream, const std::string &) { return Outcome::Waiting; }
    // The program has ended while the step still waits: Done or Failed.
    virtual Outcome End(Run &) { return Outcome::Failed; }
    // Whether the step can start once the program has ended (a check of a
    // file or of the log written at shut-down).
    virtual bool RunsAfterEnd() const { return false; }
    // Frames the step may wait at most, for the frame budget's estimate.
    virtual int32_t MostFrames() const { return 0; }
    // Whether it needs the virtual game controller (made before start-up).
    virtual bool UsesJoystick() const { return false; }

    std::string failure; // why it failed
};

// One command of the grammar: its name, when its lines start, and the
// parser that makes a line's step from its arguments (null with *error set
// when they are wrong).
struct CommandSpec
{
    const char *name;
    Phase phase;
    std::unique_ptr<Step> (*parse)(const std::vector<std::string> &args, std::string *error);
    const char *usage;
};

// The parsers' helpers: a whole or a decimal number within [lo, hi] (false
// otherwise), and a refusal that sets *error and gives no step.
bool Integer(const std::string &word, long lo, long hi, long *out);
bool Real(const std::string &word, double lo, double hi, double *out);
std::unique_ptr<Step> Refuse(std::string *error, const std::string &why);
// The comparisons a probe of a number takes (==, !=, <, <=, >, >=).
bool IsComparison(const std::string &op);
bool Compare(double got, const std::string &op, double value);

// The table of every command (Commands.cpp), ended by a null name.
extern const CommandSpec kCommands[];
const CommandSpec *FindCommand(const std::string &name);

// One line of a script.
struct Line
{
    int32_t number = 0;   // in the file, from 1
    bool relative = true; // +N after the previous line finished
    int32_t frame = 0;    // N
    std::string text;     // the command as written, for messages
    const CommandSpec *command = nullptr;
    std::unique_ptr<Step> step;
};

struct Script
{
    std::vector<std::string> options; // the first line's "#!" arguments
    std::vector<Line> lines;
};

// Reads a script's text; false with *error ("line N: ...") when a line is
// wrong. `name` is only for messages.
bool ParseScript(const std::string &text, Script *script, std::string *error);
// Splits one line into words: spaces separate them, double quotes keep
// spaces in one (\" and \\ inside), a # outside quotes starts a comment.
bool SplitWords(const std::string &line, std::vector<std::string> *words, std::string *error);
// The word as a script writes it: quoted when it holds a space, a quote, a
// backslash or a #, or is empty.
std::string Quoted(const std::string &word);
// The highest frame the script can reach, each wait counted at its most.
int32_t EstimateFrames(const Script &script);

// The first failure of a run.
struct Failure
{
    int32_t line = 0;  // 0: not a line's (the frame budget, the program)
    int32_t frame = 0; // when it was found
    std::string text;  // the line as written
    std::string reason;
};

class Run
{
  public:
    struct Settings
    {
        int64_t ticksPerFrame = 333333; // of the performance counter
        int64_t ticksPerSecond = 10000000;
        int32_t budget = 0;             // frames; 0: none
        std::string startFolder;        // where relative paths of lines start
        bool echo = false;              // log lines to stdout as they come
        bool pace = false;              // frames no faster than their time (a person plays)
        std::function<void()> atStart;  // at the first counter reading, once start-up is done
    };

    Run(Script script, const Settings &settings);
    ~Run();
    Run(const Run &) = delete;
    Run &operator=(const Run &) = delete;

    // Installs the runner into the shell's counter and the framework's
    // observers. One run at a time.
    void Install();
    void Uninstall();
    // After the program returned: the log's last lines, the lines left
    // (those that can run after the end), the verdict. 0 passed, 1 failed.
    int Finish();

    // ---- For steps ------------------------------------------------------
    int32_t Frame() const { return frame; }
    // The game's time at the start of the current frame, in seconds: the
    // clock of anything that paces itself by time (a video clip).
    double GameSeconds() const;
    Phase CurrentPhase() const { return phase; }
    bool Ended() const { return ended; }
    Inputs &Input() { return inputs; }
    // Lines of the game log so far, each with the frame it was written in
    // (frame 0 the start-up; the shut-down counts as the frame after the
    // last).
    struct Logged
    {
        int32_t frame;
        std::string text;
    };
    const std::vector<Logged> &LogLines() const { return logLines; }
    const std::vector<Logged> &Codes() const { return codes; }
    // Sends the quit message: the program shuts down after this frame.
    void Quit();
    // The frame as the top mode drew it last: saved as a BMP at the path and
    // kept for expect-pixel. False with *error.
    bool Shot(const std::string &path, std::string *error);
    // A pixel of the last shot (top-left origin); false without a shot or
    // outside it.
    bool ShotPixel(int32_t x, int32_t y, uint8_t rgb[3]) const;
    // A pixel of an earlier shot of this run, by the path it was saved at;
    // false without that shot or outside it.
    bool EarlierShotPixel(const std::string &path, int32_t x, int32_t y, uint8_t rgb[3]) const;
    // A path of a line, relative to the start folder unless absolute.
    std::string Resolve(const std::string &path) const;
    // The save file of the profile that was in play when the game flow
    // last received a code (empty before any): expect-profile reads it once
    // the program has ended.
    const std::string &LastProfilePath() const { return lastProfilePath; }

    // ---- For the program's hooks -----------------------------------------
    int64_t OnCounter();
    void OnText(int32_t x, int32_t y, const char *text);
    void OnCode(int32_t code);
    // What the run cost: seconds spent in the runner and frames run.
    double SecondsInRunner() const { return runnerSeconds; }
    // Of those, the seconds spent saving shots.
    double SecondsInShots() const { return shotSeconds; }
    // Seconds from the first frame's start to the last one's.
    double SecondsOfFrames() const { return lastCall - firstCall; }
    int32_t FramesRun() const { return ended ? lastFrameRun : frame; }
    const Failure *FirstFailure() const { return failed ? &failure : nullptr; }

  private:
    void ReadLog(int32_t asFrame);
    void Deliver(Stream stream, const std::string &text);
    void Process();
    void Call(Step &step, Outcome outcome, Line &line);
    void Fail(int32_t lineNumber, const std::string &text, const std::string &reason);
    void StartLines();
    bool Due(const Line &line) const;
    void CheckBudget();
    void PaceFrame();

    Script script;
    Settings settings;
    std::string lastProfilePath;
    Inputs inputs;
    size_t next = 0;         // the next line to start
    Line *waiting = nullptr; // the line the next one waits for
    std::vector<Line *> background;
    int32_t lastFinished = 0; // the frame the previous line finished on
    int32_t frame = 0;
    int32_t lastFrameRun = 0;
    Phase phase = Phase::Before;
    int64_t counterCalls = 0;
    bool ended = false;
    bool quitSent = false;
    bool failed = false;
    Failure failure;
    std::string logPath;
    int logFile = -1;
    long logOffset = 0;
    std::string logPartial;
    bool shutDownSeen = false;
    std::vector<Logged> logLines;
    std::vector<Logged> codes;
    std::vector<uint8_t> shotPixels; // RGB, rows from the top
    std::map<std::string, std::vector<uint8_t>> earlierShots; // by resolved path, the last shot's size
    int32_t shotWidth = 0, shotHeight = 0;
    double runnerSeconds = 0.0;
    double shotSeconds = 0.0;
    double firstCall = 0.0, lastCall = 0.0;
    double paceStart = 0.0;
};

// The run the hooks reach (one at a time).
Run *CurrentRun();
} // namespace play
