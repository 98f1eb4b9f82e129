// Reading a play script: see Play.h and the README for the grammar.
#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "tools/qvplay/Play.h"

namespace play
{
namespace
{
// On false neither output is written, so the caller can take the word as a command instead. "+12"
// gives relative with 12, "12" gives an absolute frame 12.
bool FrameWord(const std::string &word, bool *relative, int32_t *frame)
{
    const bool plus = !word.empty() && word[0] == '+';
    const std::string digits = plus ? word.substr(1) : word;
    // Seven digits at most, so the largest value, 9999999, fits an int32_t and strtol cannot
    // overflow.
    if (digits.empty() || digits.size() > 7 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *relative = plus;
    *frame = static_cast<int32_t>(std::strtol(digits.c_str(), nullptr, 10));
    return true;
}
} // namespace

// The reverse of SplitWords for blanks, quotes, # and backslashes: say "hi" becomes "say \"hi\"".
// An empty word becomes a pair of quotes, or it would vanish when read back.
std::string Quoted(const std::string &word)
{
    if (!word.empty() && word.find_first_of(" \t\"#\\") == std::string::npos)
        return word;
    std::string out = "\"";
    for (char c : word)
        out += (c == '"' || c == '\\') ? std::string("\\") + c : std::string(1, c);
    return out + "\"";
}

bool SplitWords(const std::string &line, std::vector<std::string> *words, std::string *error)
{
    words->clear();
    size_t i = 0;
    while (i < line.size())
    {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r')
        {
            ++i;
            continue;
        }
        // Reached only where a word would start, so a#b stays one word while a #b drops the rest
        // of the line.
        if (c == '#')
            break;
        std::string word;
        if (c == '"')
        {
            ++i;
            bool closed = false;
            while (i < line.size())
            {
                char d = line[i++];
                if (d == '"')
                {
                    closed = true;
                    break;
                }
                // A backslash escapes only a quote or another backslash; before anything else it
                // is kept, so "C:\dir" needs no doubling.
                if (d == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\'))
                    d = line[i++];
                word += d;
            }
            if (!closed)
            {
                *error = "a quote is not closed";
                return false;
            }
        }
        else
        {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
                word += line[i++];
        }
        words->push_back(word);
    }
    return true;
}

// Stops at the first bad line, with its number in *error; lines read before it stay in *script.
bool ParseScript(const std::string &text, Script *script, std::string *error)
{
    std::istringstream in(text);
    std::string raw;
    int32_t number = 0;
    while (std::getline(in, raw))
    {
        ++number;
        std::vector<std::string> words;
        std::string why;
        const bool options = number == 1 && raw.rfind("#!", 0) == 0;
        if (!SplitWords(options ? raw.substr(2) : raw, &words, &why))
        {
            *error = "line " + std::to_string(number) + ": " + why;
            return false;
        }
        if (options)
        {
            script->options = words;
            continue;
        }
        if (words.empty())
            continue;
        Line line;
        line.number = number;
        size_t first = 0;
        if (FrameWord(words[0], &line.relative, &line.frame))
            first = 1;
        if (first >= words.size())
        {
            *error = "line " + std::to_string(number) + ": a frame without a command";
            return false;
        }
        line.command = FindCommand(words[first]);
        if (!line.command)
        {
            *error = "line " + std::to_string(number) + ": no command \"" + words[first] + "\"";
            return false;
        }
        // The text is rebuilt from the words, so it lacks the frame, the comment and extra blanks.
        for (size_t w = first; w < words.size(); ++w)
            line.text += (w > first ? " " : "") + Quoted(words[w]);
        const std::vector<std::string> args(words.begin() + static_cast<long>(first) + 1, words.end());
        line.step = line.command->parse(args, &why);
        if (!line.step)
        {
            *error = "line " + std::to_string(number) + ": " + why + " (usage: " + line.command->name + " " +
                     line.command->usage + ")";
            return false;
        }
        script->lines.push_back(std::move(line));
    }
    return true;
}

// The clock never runs backwards: a line at 10 that takes 5 frames ends at 15, a following +3
// starts at 18, and an absolute 12 after that still starts at 18 or later.
int32_t EstimateFrames(const Script &script)
{
    int32_t at = 0, most = 0;
    for (const Line &line : script.lines)
    {
        at = line.relative ? at + line.frame : std::max(at, line.frame);
        at += line.step->MostFrames();
        most = std::max(most, at);
    }
    return most;
}
} // namespace play
