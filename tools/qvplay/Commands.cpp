// The script commands: one table of name, phase, parser and usage. A new
// command is a Step class and one line of kCommands.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

#include "platform/win/winapi.h"
#include "tools/qvplay/GameCommands.h"
#include "tools/qvplay/Play.h"

namespace play
{
// Reads the whole word as a decimal number within lo..hi, both ends included. *out is written only
// on success, so a caller's default survives a refusal. "12x" is refused because strtol stops at
// the x and *end is not the terminator.
bool Integer(const std::string &word, long lo, long hi, long *out)
{
    char *end = nullptr;
    const long v = std::strtol(word.c_str(), &end, 10);
    // An empty word needs its own test: strtol gives 0 for it and leaves end on the terminator,
    // which would otherwise pass as the number 0.
    if (word.empty() || !end || *end || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

// The counterpart of Integer for fractions, with the same contract: the whole word must be
// consumed, the bounds are inclusive and *out stays untouched on failure.
bool Real(const std::string &word, double lo, double hi, double *out)
{
    char *end = nullptr;
    const double v = std::strtod(word.c_str(), &end);
    // The range test is written as a negated "inside" so that NaN, for which both comparisons are
    // false, is refused too. With finite bounds the infinities fall out as well.
    if (word.empty() || !end || *end || !(v >= lo && v <= hi))
        return false;
    *out = v;
    return true;
}

// Lets a parser set its message and give back the null step in one return statement. A null step
// is how a parser reports that it refused the line.
std::unique_ptr<Step> Refuse(std::string *error, const std::string &why)
{
    *error = why;
    return nullptr;
}

// Guards Compare, which does not check its operator; a parser that takes an operator from a script
// must ask here first.
bool IsComparison(const std::string &op)
{
    return op == "==" || op == "!=" || op == "<" || op == "<=" || op == ">" || op == ">=";
}

// Compares exactly, with no tolerance even for ==. The last branch takes any operator not named
// before it as >=, so op must already have passed IsComparison.
bool Compare(double got, const std::string &op, double value)
{
    return op == "==" ? got == value : op == "!=" ? got != value : op == "<" ? got < value
         : op == "<=" ? got <= value : op == ">" ? got > value : got >= value;
}

namespace
{
using Args = std::vector<std::string>;
using StepPtr = std::unique_ptr<Step>;

// The words of a line's text, and a trailing "WITHIN N" (frames) taken off.
bool TextAndWithin(Args args, std::string *text, int32_t *within, std::string *error)
{
    *within = -1;
    // args is a copy, so cutting the WITHIN pair off below leaves the caller's words whole. That
    // is why the callers that count their words expect two more when *within is not -1.
    long n = 0;
    // Only the last two words can be the limit. "a b WITHIN 30" gives the text "a b" and 30
    // frames; a WITHIN further forward stays part of the text.
    if (args.size() >= 2 && args[args.size() - 2] == "WITHIN")
    {
        if (!Integer(args.back(), 0, 10000000, &n))
        {
            *error = "WITHIN takes a number of frames";
            return false;
        }
        *within = static_cast<int32_t>(n);
        args.resize(args.size() - 2);
    }
    // The words are joined by single spaces, so a text with other spacing has to be quoted in the
    // script to arrive as one word.
    text->clear();
    for (size_t i = 0; i < args.size(); ++i)
        *text += (i ? " " : "") + args[i];
    // Also catches a line of nothing but "WITHIN 30", whose words have all been taken off by now.
    // An empty text would be found in every log line.
    if (text->empty())
    {
        *error = "nothing to look for";
        return false;
    }
    return true;
}

// Turns a yes or no into an outcome and stores the message in the step only when it failed. error
// is a reference, so callers may fill that same string in the call that yields ok: it is read
// here, after all the arguments have been evaluated.
Outcome Result(Step &step, bool ok, const std::string &error)
{
    if (ok)
        return Outcome::Done;
    step.failure = error;
    return Outcome::Failed;
}

// ---- Inputs -------------------------------------------------------------------

class PressStep : public Step
{
  public:
    // One class serves both press and release; d is true for down. A pressed control stays down
    // until some other line releases it.
    PressStep(Control c, bool d) : control(c), down(d) {}
    Outcome Start(Run &run) override
    {
        std::string error;
        return Result(*this, run.Input().Press(control, down, &error), error);
    }
    bool UsesJoystick() const override { return control.kind == Control::JoyButton; }

  private:
    Control control;
    bool down;
};

// Down now, up `frames` frames later; the next line does not wait for it.
class HoldStep : public Step
{
  public:
    // The release is due f frames after the frame of the press. The parsers pass at least 1, so
    // down and up never fall in the same frame.
    HoldStep(Control c, int32_t f) : control(c), frames(f) {}
    Outcome Start(Run &run) override
    {
        std::string error;
        // A press that fails ends the step at once, before a release frame is set, so nothing is
        // left to let go.
        if (!run.Input().Press(control, true, &error))
            return Result(*this, false, error);
        // Pressed in frame 100 with 5 frames to hold, the control is released by the first Before
        // that sees frame 105 or later.
        releaseAt = run.Frame() + frames;
        return Outcome::Background;
    }
    Outcome Before(Run &run) override
    {
        // Tests for "not yet" instead of equality, so the release still happens if Before is not
        // called in exactly the frame releaseAt.
        if (run.Frame() < releaseAt)
            return Outcome::Background;
        std::string error;
        return Result(*this, run.Input().Press(control, false, &error), error);
    }
    // Only Before can finish a hold while the program runs; After and Event just keep it in the
    // background.
    Outcome After(Run &) override { return Outcome::Background; }
    Outcome Event(Run &, Stream, const std::string &) override { return Outcome::Background; }
    // A program that ends while the control is still down is no failure: the release is simply
    // dropped.
    Outcome End(Run &) override { return Outcome::Done; }
    bool UsesJoystick() const override { return control.kind == Control::JoyButton; }

  private:
    Control control;
    int32_t frames;
    int32_t releaseAt = 0;
};

// The shared body of press and release. When ParseControl refuses the name it has been given error
// to fill, so the null is returned without a second message.
StepPtr ParsePressOrRelease(const Args &args, std::string *error, bool down)
{
    Control c;
    if (args.size() != 1)
        return Refuse(error, "one key or button");
    if (!ParseControl(args[0], &c, error))
        return nullptr;
    return std::make_unique<PressStep>(c, down);
}

StepPtr ParsePress(const Args &args, std::string *error) { return ParsePressOrRelease(args, error, true); }
StepPtr ParseRelease(const Args &args, std::string *error) { return ParsePressOrRelease(args, error, false); }

// The frame count is checked before the control's name, so a line wrong in both gets the usage
// message. The upper limit keeps the value well inside int32_t for the cast below.
StepPtr ParseHold(const Args &args, std::string *error)
{
    Control c;
    long frames = 0;
    if (args.size() != 2 || !Integer(args[1], 1, 10000000, &frames))
        return Refuse(error, "a key or button and a number of frames");
    if (!ParseControl(args[0], &c, error))
        return nullptr;
    return std::make_unique<HoldStep>(c, static_cast<int32_t>(frames));
}

// A tap is a hold of one frame: down in this frame, up in the next, without holding up the line
// after it.
StepPtr ParseTap(const Args &args, std::string *error)
{
    Control c;
    if (args.size() != 1)
        return Refuse(error, "one key or button");
    if (!ParseControl(args[0], &c, error))
        return nullptr;
    return std::make_unique<HoldStep>(c, 1);
}

// Rewrites the line as a tap on a mouse control: "click" becomes "mouse:left" and "click right"
// becomes "mouse:right". An unknown button is therefore refused by ParseControl, not here.
StepPtr ParseClick(const Args &args, std::string *error)
{
    if (args.size() > 1)
        return Refuse(error, "at most one mouse button");
    return ParseTap({"mouse:" + (args.empty() ? std::string("left") : args[0])}, error);
}

// A mouse move, wheel step or joystick axis: one call of the inputs.
class MoveStep : public Step
{
  public:
    enum Kind
    {
        To,
        By,
        Wheel,
        Axis,
    };
    // What a and b mean depends on the kind: X and Y for To, DX and DY for By, the notches in a
    // for Wheel, the axis in a for Axis. v is used by Axis alone; the parsers pass 0 for whatever
    // a kind does not use.
    MoveStep(Kind k, int32_t a, int32_t b, double v) : kind(k), first(a), second(b), value(v) {}
    Outcome Start(Run &run) override
    {
        std::string error;
        Inputs &in = run.Input();
        bool ok = false;
        switch (kind)
        {
        case To:
            ok = in.MouseTo(first, second, &error);
            break;
        case By:
            ok = in.MouseBy(first, second, &error);
            break;
        case Wheel:
            ok = in.Wheel(first, &error);
            break;
        case Axis:
            ok = in.JoyAxis(first, value, &error);
            break;
        }
        return Result(*this, ok, error);
    }
    bool UsesJoystick() const override { return kind == Axis; }

  private:
    Kind kind;
    int32_t first, second;
    double value;
};

StepPtr ParseMouse(const Args &args, std::string *error)
{
    long x = 0, y = 0;
    if (args.size() != 2 || !Integer(args[0], 0, 800, &x) || !Integer(args[1], 0, 600, &y))
        return Refuse(error, "a cursor position X 0..800 and Y 0..600");
    return std::make_unique<MoveStep>(MoveStep::To, int32_t(x), int32_t(y), 0.0);
}

StepPtr ParseMouseBy(const Args &args, std::string *error)
{
    long dx = 0, dy = 0;
    if (args.size() != 2 || !Integer(args[0], -100000, 100000, &dx) || !Integer(args[1], -100000, 100000, &dy))
        return Refuse(error, "a device move DX DY");
    return std::make_unique<MoveStep>(MoveStep::By, int32_t(dx), int32_t(dy), 0.0);
}

// Zero notches are refused, since such a line would do nothing; the sign gives the direction.
StepPtr ParseWheel(const Args &args, std::string *error)
{
    long n = 0;
    if (args.size() != 1 || !Integer(args[0], -1000, 1000, &n) || n == 0)
        return Refuse(error, "a number of notches, away from the player above 0");
    return std::make_unique<MoveStep>(MoveStep::Wheel, int32_t(n), 0, 0.0);
}

StepPtr ParseJoyAxis(const Args &args, std::string *error)
{
    int32_t axis = 0;
    double v = 0.0;
    if (args.size() != 2 || !ParseAxis(args[0], &axis))
        return Refuse(error, "an axis (x y z rx ry rz) and its value");
    // The axis has to be known before its value can be judged: -0.5 is valid for a stick but
    // refused for a trigger, whose range starts at 0.
    const double lo = AxisIsTrigger(axis) ? 0.0 : -1.0;
    if (!Real(args[1], lo, 1.0, &v))
        return Refuse(error, AxisIsTrigger(axis) ? "a trigger runs 0..1" : "a stick runs -1..1");
    return std::make_unique<MoveStep>(MoveStep::Axis, axis, 0, v);
}

class QuitStep : public Step
{
  public:
    // Asks for the end and is done at once; it does not wait for the program to be gone. Lines
    // after it depend on their RunsAfterEnd.
    Outcome Start(Run &run) override
    {
        run.Quit();
        return Outcome::Done;
    }
};

StepPtr ParseQuit(const Args &args, std::string *error)
{
    if (!args.empty())
        return Refuse(error, "no arguments");
    return std::make_unique<QuitStep>();
}

// ---- Probes -------------------------------------------------------------------

class ShotStep : public Step
{
  public:
    // The path is kept as written and resolved in Start, because a parser has no Run to resolve it
    // against.
    explicit ShotStep(std::string p) : path(std::move(p)) {}
    Outcome Start(Run &run) override
    {
        std::string error;
        return Result(*this, run.Shot(run.Resolve(path), &error), error);
    }

  private:
    std::string path;
};

StepPtr ParseShot(const Args &args, std::string *error)
{
    if (args.size() != 1)
        return Refuse(error, "one file");
    return std::make_unique<ShotStep>(args[0]);
}

class PixelStep : public Step
{
  public:
    // Copies the three wanted channels out of the caller's array, which is a local of the parser
    // and does not outlive it.
    PixelStep(int32_t x, int32_t y, const int32_t rgb[3], int32_t t) : x(x), y(y), tolerance(t)
    {
        for (int i = 0; i < 3; ++i)
            want[i] = rgb[i];
    }
    Outcome Start(Run &run) override
    {
        // The pixel comes from the last shot taken, not from the live frame, so a shot line has to
        // come before this one.
        uint8_t got[3] = {};
        if (!run.ShotPixel(x, y, got))
            return Result(*this, false, "no shot holds that pixel (take a shot first)");
        // Each channel is judged by itself and the limit is inclusive: with 200 wanted and a
        // tolerance of 5, 195 to 205 pass. A tolerance of 0 asks for the exact colour.
        for (int i = 0; i < 3; ++i)
            if (std::abs(int(got[i]) - want[i]) > tolerance)
                return Result(*this, false,
                              "the pixel is " + std::to_string(got[0]) + " " + std::to_string(got[1]) + " " +
                                  std::to_string(got[2]));
        return Outcome::Done;
    }

  private:
    int32_t x, y, want[3] = {}, tolerance;
};

// The last shot's pixel minus the same pixel of an earlier shot of the run
// (what an effect added to the frame), each channel's signed difference
// within the tolerance.
class PixelDifferenceStep : public Step
{
  public:
    PixelDifferenceStep(std::string earlier, int32_t x, int32_t y, const int32_t rgb[3], int32_t t)
        : earlier(std::move(earlier)), x(x), y(y), tolerance(t)
    {
        for (int i = 0; i < 3; ++i)
            want[i] = rgb[i];
    }
    Outcome Start(Run &run) override
    {
        uint8_t now[3] = {}, then[3] = {};
        if (!run.ShotPixel(x, y, now))
            return Result(*this, false, "no shot holds that pixel (take a shot first)");
        // The path goes through Resolve just as ShotStep's does, so a script names the earlier
        // shot with the same words in both lines.
        if (!run.EarlierShotPixel(run.Resolve(earlier), x, y, then))
            return Result(*this, false, "no earlier shot " + earlier + " of this run holds that pixel");
        // The bytes are widened before subtracting so that a darkening stays negative: 40 now and
        // 60 then give -20, which passes for a wanted -18 with tolerance 2.
        int32_t got[3];
        for (int i = 0; i < 3; ++i)
            got[i] = int32_t(now[i]) - int32_t(then[i]);
        for (int i = 0; i < 3; ++i)
            if (std::abs(got[i] - want[i]) > tolerance)
                return Result(*this, false,
                              "the difference is " + std::to_string(got[0]) + " " + std::to_string(got[1]) + " " +
                                  std::to_string(got[2]));
        return Outcome::Done;
    }

  private:
    std::string earlier;
    int32_t x, y, want[3] = {}, tolerance;
};

StepPtr ParsePixelDifference(const Args &args, std::string *error)
{
    // The slots are X, Y, R, G, B and the tolerance. The tolerance stays 0, an exact match, when
    // the line leaves it out.
    long v[6] = {0, 0, 0, 0, 0, 0};
    const long lo[6] = {0, 0, -255, -255, -255, 0}, hi[6] = {799, 599, 255, 255, 255, 255};
    if (args.size() != 6 && args.size() != 7)
        return Refuse(error, "an earlier shot, X Y, the differences R G B and maybe a tolerance");
    // The first word is the file, so word i belongs to slot i - 1. The word count checked above
    // keeps the index within the six slots.
    for (size_t i = 1; i < args.size(); ++i)
        if (!Integer(args[i], lo[i - 1], hi[i - 1], &v[i - 1]))
            return Refuse(error, "\"" + args[i] + "\" is out of range");
    const int32_t rgb[3] = {int32_t(v[2]), int32_t(v[3]), int32_t(v[4])};
    return std::make_unique<PixelDifferenceStep>(args[0], int32_t(v[0]), int32_t(v[1]), rgb, int32_t(v[5]));
}

StepPtr ParsePixel(const Args &args, std::string *error)
{
    // The same slots as in ParsePixelDifference, but with no file in front, so word and slot
    // numbers agree here. The tolerance again defaults to 0.
    long v[6] = {0, 0, 0, 0, 0, 0};
    const long hi[6] = {799, 599, 255, 255, 255, 255};
    if (args.size() != 5 && args.size() != 6)
        return Refuse(error, "X Y R G B and maybe a tolerance");
    for (size_t i = 0; i < args.size(); ++i)
        if (!Integer(args[i], 0, hi[i], &v[i]))
            return Refuse(error, "\"" + args[i] + "\" is out of range");
    const int32_t rgb[3] = {int32_t(v[2]), int32_t(v[3]), int32_t(v[4])};
    return std::make_unique<PixelStep>(int32_t(v[0]), int32_t(v[1]), rgb, int32_t(v[5]));
}

class FileStep : public Step
{
  public:
    FileStep(std::string p, int32_t w) : path(std::move(p)), within(w) {}
    Outcome Start(Run &run) override
    {
        // The limit counts from the frame this line starts in, not from the start of the run.
        start = run.Frame();
        if (Exists(run))
            return Outcome::Done;
        // Without a WITHIN, or with WITHIN 0, a missing file fails at once. Once the program has
        // ended there are no frames left to wait through, so the limit is ignored then as well.
        return within > 0 && !run.Ended() ? Outcome::Waiting : Missing(run);
    }
    Outcome After(Run &run) override
    {
        if (Exists(run))
            return Outcome::Done;
        // The file is looked for before the limit is tested, so the last frame still counts:
        // started in frame 100 with WITHIN 30, a file that appears in frame 130 passes.
        return run.Frame() >= start + within ? Missing(run) : Outcome::Waiting;
    }
    // One last look when the program ends during the wait, since a file may be written while it
    // shuts down.
    Outcome End(Run &run) override { return Exists(run) ? Outcome::Done : Missing(run); }
    bool RunsAfterEnd() const override { return true; }
    int32_t MostFrames() const override { return within > 0 ? within : 0; }

  private:
    bool Exists(Run &run) const { return WinFileExists(run.Resolve(path).c_str()); }
    Outcome Missing(Run &run)
    {
        failure = "there is no " + run.Resolve(path);
        return Outcome::Failed;
    }
    std::string path;
    int32_t within;
    int32_t start = 0;
};

StepPtr ParseFile(const Args &args, std::string *error)
{
    // TextAndWithin is used here for the limit; the path it joins is accepted only when it was a
    // single word, which the count below makes sure of.
    std::string path;
    int32_t within = 0;
    if (!TextAndWithin(args, &path, &within, error))
        return nullptr;
    // args still holds the WITHIN pair: one word for the path alone, three with a limit. A path
    // with spaces and no quotes gives more words and is refused instead of being joined.
    if (args.size() != (within >= 0 ? 3u : 1u))
        return Refuse(error, "one path (quoted when it has spaces)");
    return std::make_unique<FileStep>(path, within);
}

// What a file holds, read when the line starts (after a quit: what the
// shut-down wrote): bytes at an offset (a saved profile's fields) or a text
// anywhere in it (a setting of Quorvane.ini).
class ContentStep : public Step
{
  public:
    ContentStep(std::string p, long at, std::string w, bool text)
        : path(std::move(p)), offset(at), wanted(std::move(w)), isText(text)
    {
    }
    Outcome Start(Run &run) override
    {
        const std::string file = run.Resolve(path);
        // Opened as binary so that offsets count the bytes as stored, with no line ends
        // translated.
        FILE *f = WinFopen(file.c_str(), "rb");
        if (!f)
            return Result(*this, false, "there is no " + file);
        std::string bytes;
        char buffer[4096];
        // Appending by count keeps zero bytes, which a saved file may well contain; treating the
        // buffer as a C string would cut it short.
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            bytes.append(buffer, n);
        std::fclose(f);
        if (isText)
            return bytes.find(wanted) != std::string::npos ? Outcome::Done
                                                           : Result(*this, false, file + " does not hold it");
        // Has to come before the compare, which would throw for an offset past the end. Four bytes
        // at offset 98 need 102, so a file of 100 bytes fails here with its size in the message.
        if (bytes.size() < static_cast<size_t>(offset) + wanted.size())
            return Result(*this, false, file + " is " + std::to_string(bytes.size()) + " bytes long");
        return bytes.compare(static_cast<size_t>(offset), wanted.size(), wanted) == 0
                   ? Outcome::Done
                   : Result(*this, false, "other bytes at " + std::to_string(offset) + " of " + file);
    }
    bool RunsAfterEnd() const override { return true; }

  private:
    std::string path;
    long offset;
    std::string wanted;
    bool isText;
};

StepPtr ParseBytes(const Args &args, std::string *error)
{
    long offset = 0;
    // Every byte takes two hex digits, so an odd count is refused before the loop cuts the word
    // into pairs.
    if (args.size() != 3 || !Integer(args[1], 0, 1 << 30, &offset) || args[2].empty() || args[2].size() % 2)
        return Refuse(error, "a path, an offset and the bytes in hex (F5910100)");
    std::string bytes;
    for (size_t i = 0; i < args[2].size(); i += 2)
    {
        // Each pair must be consumed whole by strtol, so "G1" or "1G" is refused. "F5910100"
        // becomes the four bytes F5 91 01 00, in the order they lie in the file.
        char *end = nullptr;
        const std::string pair = args[2].substr(i, 2);
        const long v = std::strtol(pair.c_str(), &end, 16);
        if (!end || *end)
            return Refuse(error, "the bytes in hex (F5910100)");
        bytes += static_cast<char>(v);
    }
    return std::make_unique<ContentStep>(args[0], offset, bytes, false);
}

// The offset of 0 is only a filler: a text is searched for through the whole file. An empty text
// is refused because it would be found in any file.
StepPtr ParseText(const Args &args, std::string *error)
{
    if (args.size() != 2 || args[1].empty())
        return Refuse(error, "a path and the text (quoted when it has spaces)");
    return std::make_unique<ContentStep>(args[0], 0, args[1], true);
}

// Waits for something the program does: a log line, a drawn text, an update
// code. Texts match when they hold the wanted one; codes match exactly. What
// happened before the line started does not count.
class WaitStep : public Step
{
  public:
    WaitStep(Stream s, std::string w, int32_t n) : stream(s), wanted(std::move(w)), within(n) {}
    Outcome Start(Run &run) override
    {
        start = run.Frame();
        // Log lines and codes are kept by the run, so one that came earlier in the very frame this
        // line starts in still counts. Drawn texts are not looked up: they have to arrive through
        // Event after the start.
        const std::vector<Run::Logged> *seen =
            stream == Stream::Log ? &run.LogLines() : (stream == Stream::Code ? &run.Codes() : nullptr);
        if (seen)
            for (const Run::Logged &l : *seen)
                if (l.frame >= start && Matches(l.text))
                    return Outcome::Done;
        return Outcome::Waiting;
    }
    Outcome Event(Run &, Stream s, const std::string &text) override
    {
        // Events of other streams come through here too and are passed over, even when their text
        // would match.
        return s == stream && Matches(text) ? Outcome::Done : Outcome::Waiting;
    }
    Outcome After(Run &run) override
    {
        // A negative limit means no WITHIN was given: the step then waits until End. With WITHIN 0
        // it gives up at the first After.
        if (within < 0 || run.Frame() < start + within)
            return Outcome::Waiting;
        failure = std::string("not ") + Verb() + " in frames " + std::to_string(start) + ".." +
                  std::to_string(start + within);
        return Outcome::Failed;
    }
    // A match would already have finished the step, so still waiting when the program ends is a
    // failure, with or without a limit.
    Outcome End(Run &run) override
    {
        failure = std::string("not ") + Verb() + " before the program ended (after frame " +
                  std::to_string(run.Frame() - 1) + ")";
        return Outcome::Failed;
    }
    // After the end Start can still search the kept log lines and codes, but nothing more is
    // drawn, so a wait for a drawn text makes no sense there.
    bool RunsAfterEnd() const override { return stream != Stream::Drawn; }
    // No limit is reported as 0, the same as WITHIN 0; the -1 never leaves the step.
    int32_t MostFrames() const override { return within > 0 ? within : 0; }

  private:
    bool Matches(const std::string &text) const
    {
        // Codes are compared whole because a search inside the text would let a wanted 5 match 15.
        return stream == Stream::Code ? text == wanted : text.find(wanted) != std::string::npos;
    }
    const char *Verb() const
    {
        return stream == Stream::Log ? "logged" : stream == Stream::Drawn ? "drawn" : "received by the game flow";
    }
    Stream stream;
    std::string wanted;
    int32_t within;
    int32_t start = 0;
};

StepPtr ParseWait(const Args &args, std::string *error, Stream stream)
{
    std::string text;
    int32_t within = 0;
    if (!TextAndWithin(args, &text, &within, error))
        return nullptr;
    long code = 0;
    // The number itself is only a check of the form; the step is given the text, since codes are
    // matched as text.
    if (stream == Stream::Code && !Integer(text, -2147483647L, 2147483647L, &code))
        return Refuse(error, "a code is a whole number");
    return std::make_unique<WaitStep>(stream, text, within);
}

StepPtr ParseExpectLog(const Args &args, std::string *error) { return ParseWait(args, error, Stream::Log); }
StepPtr ParseExpectDrawn(const Args &args, std::string *error) { return ParseWait(args, error, Stream::Drawn); }
StepPtr ParseExpectCode(const Args &args, std::string *error) { return ParseWait(args, error, Stream::Code); }

// Waits for a number the text manager draws at a place (the speed readout):
// a text drawn at exactly (X, Y) that reads whole as a number and compares
// as asked. Other texts there do not count.
class DrawnNumberStep : public Step
{
  public:
    DrawnNumberStep(int32_t atX, int32_t atY, std::string o, double v, int32_t n)
        : x(atX), y(atY), op(std::move(o)), value(v), within(n)
    {
    }
    Outcome Start(Run &run) override
    {
        start = run.Frame();
        // Texts drawn before this point are not looked up, so the number has to be drawn after the
        // line has started.
        return Outcome::Waiting;
    }
    Outcome Event(Run &, Stream s, const std::string &text) override
    {
        // The event's text is the place followed by what was drawn. For "400 560 57" the scan
        // reads 400 and 560, and %n sets used to 8, where "57" begins; %n does not count as a
        // field, so 2 is a full match.
        int32_t gotX = 0, gotY = 0, used = 0;
        if (s != Stream::DrawnAt || std::sscanf(text.c_str(), "%d %d %n", &gotX, &gotY, &used) < 2 || gotX != x ||
            gotY != y)
            return Outcome::Waiting;
        double got = 0.0;
        // The rest has to be a number from end to end: "57 mph" drawn at the same place is passed
        // over without failing the step.
        if (!Real(text.substr(static_cast<size_t>(used)), -1e30, 1e30, &got))
            return Outcome::Waiting;
        // Kept before comparing, so that a failure can tell which number was last seen there even
        // though it never met the condition.
        last = text.substr(static_cast<size_t>(used));
        return Compare(got, op, value) ? Outcome::Done : Outcome::Waiting;
    }
    Outcome After(Run &run) override
    {
        if (within < 0 || run.Frame() < start + within)
            return Outcome::Waiting;
        return Missing("in frames " + std::to_string(start) + ".." + std::to_string(start + within));
    }
    Outcome End(Run &) override { return Missing("before the program ended"); }
    int32_t MostFrames() const override { return within > 0 ? within : 0; }

  private:
    // Both the limit and the program's end fail through here; only the words for when differ. The
    // last number is added only if one was seen at all.
    Outcome Missing(const std::string &when)
    {
        char wanted[48];
        std::snprintf(wanted, sizeof wanted, "%g", value);
        failure = "no number " + op + " " + wanted + " drawn at " + std::to_string(x) + "," +
                  std::to_string(y) + " " + when + (last.empty() ? std::string() : " (last: " + last + ")");
        return Outcome::Failed;
    }
    int32_t x, y;
    std::string op;
    double value;
    int32_t within;
    int32_t start = 0;
    std::string last;
};

StepPtr ParseExpectDrawnAt(const Args &args, std::string *error)
{
    std::string rest;
    int32_t within = 0;
    // Called for the limit alone; the joined text is not used, as the four values are taken from
    // args by position.
    if (!TextAndWithin(args, &rest, &within, error))
        return nullptr;
    long x = 0, y = 0;
    double value = 0.0;
    // The word count is tested first, which makes the indexing after it valid: four words, or six
    // with WITHIN. IsComparison must pass here because Compare would read an unknown operator as
    // >=.
    if (args.size() != (within >= 0 ? 6u : 4u) || !Integer(args[0], -100000, 100000, &x) ||
        !Integer(args[1], -100000, 100000, &y) || !IsComparison(args[2]) || !Real(args[3], -1e30, 1e30, &value))
        return Refuse(error, "X Y ==|!=|<|<=|>|>= VALUE [WITHIN FRAMES]");
    return std::make_unique<DrawnNumberStep>(static_cast<int32_t>(x), static_cast<int32_t>(y), args[2], value,
                                             within);
}

// A folder's files (names under it and their bytes), read when the line
// starts and again when the program has ended: the run fails if one was
// added, removed or rewritten with other bytes.
class UnchangedStep : public Step
{
  public:
    explicit UnchangedStep(std::string p) : path(std::move(p)) {}
    Outcome Start(Run &run) override
    {
        // Resolved once and kept, so that End reads the same folder as the start did.
        folder = run.Resolve(path);
        // Holds the full contents of every file in memory until the end, so this suits small
        // folders. A folder that does not exist yet gives an empty map, and whatever is created
        // there later counts as added.
        Read(folder, "", &before);
        return Outcome::Background;
    }
    Outcome Before(Run &) override { return Outcome::Background; }
    Outcome After(Run &) override { return Outcome::Background; }
    Outcome Event(Run &, Stream, const std::string &) override { return Outcome::Background; }
    Outcome End(Run &) override
    {
        std::map<std::string, std::string> after;
        Read(folder, "", &after);
        // Two passes are needed: this one finds what was removed or rewritten, and the one after
        // it finds names that only the second reading has. The first finding ends the check and
        // becomes the message.
        for (const auto &f : before)
        {
            const auto now = after.find(f.first);
            if (now == after.end())
                return Result(*this, false, folder + "/" + f.first + " was removed");
            if (now->second != f.second)
                return Result(*this, false, folder + "/" + f.first + " was rewritten");
        }
        for (const auto &f : after)
            if (!before.count(f.first))
                return Result(*this, false, folder + "/" + f.first + " was added");
        return Outcome::Done;
    }
    bool RunsAfterEnd() const override { return true; }

  private:
    // Walks the folder depth first. under is the path from the top folder, so a file a.dat in the
    // subfolder sub gets the key "sub/a.dat" whatever the top folder's own path is.
    static void Read(const std::string &dir, const std::string &under, std::map<std::string, std::string> *files)
    {
        DIR *d = opendir(dir.c_str());
        if (!d)
            return;
        for (const dirent *e; (e = readdir(d)) != nullptr;)
        {
            const std::string name = e->d_name;
            // Without this the walk would enter the folder itself and its parent again and again.
            if (name == "." || name == "..")
                continue;
            const std::string full = dir + "/" + name, key = under + name;
            struct stat st;
            if (stat(full.c_str(), &st) != 0)
                continue;
            // Folders are entered under a key ending in "/" with no contents, so an empty folder
            // that appears or vanishes is noticed, as is a file replaced by a folder of the same
            // name.
            if (S_ISDIR(st.st_mode))
            {
                (*files)[key + "/"] = std::string();
                Read(full, key + "/", files);
                continue;
            }
            std::string bytes;
            if (FILE *f = std::fopen(full.c_str(), "rb"))
            {
                char buffer[4096];
                for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
                    bytes.append(buffer, n);
                std::fclose(f);
            }
            (*files)[key] = std::move(bytes);
        }
        closedir(d);
    }
    std::string path, folder;
    std::map<std::string, std::string> before;
};

StepPtr ParseUnchanged(const Args &args, std::string *error)
{
    if (args.size() != 1 || args[0].empty())
        return Refuse(error, "one folder (quoted when it has spaces)");
    return std::make_unique<UnchangedStep>(args[0]);
}

// Fails the run at the first later log line that holds the text.
class FailOnLogStep : public Step
{
  public:
    explicit FailOnLogStep(std::string t) : text(std::move(t)) {}
    // Does not look back at the kept log, unlike WaitStep: only lines that arrive as events from
    // now on can fail the run.
    Outcome Start(Run &) override { return Outcome::Background; }
    Outcome Before(Run &) override { return Outcome::Background; }
    Outcome After(Run &) override { return Outcome::Background; }
    Outcome Event(Run &run, Stream s, const std::string &line) override
    {
        if (s != Stream::Log || line.find(text) == std::string::npos)
            return Outcome::Background;
        failure = "logged in frame " + std::to_string(run.Frame()) + ": " + line;
        return Outcome::Failed;
    }
    // Reaching the end without a match is what this step hopes for.
    Outcome End(Run &) override { return Outcome::Done; }
    bool RunsAfterEnd() const override { return true; }

  private:
    std::string text;
};

StepPtr ParseFailOnLog(const Args &args, std::string *error)
{
    std::string text;
    int32_t within = 0;
    if (!TextAndWithin(args, &text, &within, error))
        return nullptr;
    // TextAndWithin has already taken a trailing WITHIN off the text, so it has to be refused here
    // or it would be dropped without a word.
    if (within >= 0)
        return Refuse(error, "fail-on-log watches to the end: no WITHIN");
    return std::make_unique<FailOnLogStep>(text);
}
} // namespace

// Probes of something already produced (shots, pixels, files, profiles) are in Phase::After;
// inputs and the steps that watch for events are in Phase::Before. The usage holds the arguments
// only, not the name. The row with a null name must stay last, as FindCommand stops there.
const CommandSpec kCommands[] = {
    {"press", Phase::Before, ParsePress, "KEY|mouse:BUTTON|joy:N"},
    {"release", Phase::Before, ParseRelease, "KEY|mouse:BUTTON|joy:N"},
    {"hold", Phase::Before, ParseHold, "KEY|mouse:BUTTON|joy:N FRAMES"},
    {"tap", Phase::Before, ParseTap, "KEY|mouse:BUTTON|joy:N"},
    {"click", Phase::Before, ParseClick, "[left|right|middle|side]"},
    {"mouse", Phase::Before, ParseMouse, "X Y"},
    {"mouse-by", Phase::Before, ParseMouseBy, "DX DY"},
    {"wheel", Phase::Before, ParseWheel, "NOTCHES"},
    {"joy-axis", Phase::Before, ParseJoyAxis, "x|y|z|rx|ry|rz VALUE"},
    {"quit", Phase::Before, ParseQuit, ""},
    {"shot", Phase::After, ParseShot, "FILE"},
    {"expect-pixel", Phase::After, ParsePixel, "X Y R G B [TOLERANCE]"},
    {"expect-pixel-diff", Phase::After, ParsePixelDifference, "EARLIER-SHOT X Y R G B [TOLERANCE]"},
    {"expect-file", Phase::After, ParseFile, "PATH [WITHIN FRAMES]"},
    {"expect-bytes", Phase::After, ParseBytes, "PATH OFFSET HEXBYTES"},
    {"expect-text", Phase::After, ParseText, "PATH TEXT"},
    {"expect-log", Phase::Before, ParseExpectLog, "TEXT [WITHIN FRAMES]"},
    {"expect-drawn", Phase::Before, ParseExpectDrawn, "TEXT [WITHIN FRAMES]"},
    {"expect-code", Phase::Before, ParseExpectCode, "CODE [WITHIN FRAMES]"},
    {"expect-drawn-at", Phase::Before, ParseExpectDrawnAt, "X Y ==|!=|<|<=|>|>= VALUE [WITHIN FRAMES]"},
    {"expect-unchanged", Phase::Before, ParseUnchanged, "FOLDER"},
    {"fail-on-log", Phase::Before, ParseFailOnLog, "TEXT"},
    {"start", Phase::Before, ParseStart, "base [level=N] | route [kind=N] [money=M] | training | haul [stage=N] [money=M] | parade [money=M] | numbers|missiontest|rob|pimpin|bomb|sniper|final [money=M]"},
    {"act", Phase::Before, ParseAct, "ACTION [FRAMES]"},
    {"bind", Phase::Before, ParseBind, "KEY ACTION"},
    {"drive", Phase::Before, ParseDrive, "arrow [via X,Z ...]|hitch|to X,Z [via X,Z ...]"},
    {"stop", Phase::Before, ParseStop, ""},
    {"expect-profile", Phase::After, ParseExpectProfile, "[FILE.prf] FIELD OP VALUE | [FILE.prf] OFFSET TYPE OP VALUE"},
    {"expect-stage", Phase::Before, ParseExpectStage, "STAGE [WITHIN FRAMES]"},
    {"aim-at", Phase::Before, ParseAimAt, "NAME [AHEAD] [WITHIN FRAMES]"},
    {nullptr, Phase::Before, nullptr, nullptr},
};

// A linear search with exact, case-sensitive names, where the first match wins. An unknown name
// gives null, which the caller has to check; a found pointer leads into the constant table and
// stays valid.
const CommandSpec *FindCommand(const std::string &name)
{
    for (const CommandSpec *c = kCommands; c->name; ++c)
        if (name == c->name)
            return c;
    return nullptr;
}
} // namespace play
