// The game log ("Quorvane.log"), the physics-kit log ("Karma.log") and the
// settings file's name and default content. Every part of the game, the input
// library included, logs through these functions.
#pragma once

#include <cstdarg>
#include <cstdio>

// Opens (truncates) both logs in the current directory, writes the start line
// and verifies or creates "Quorvane.ini". Called once by the shell.
void LogInit();
// Appends one formatted line. The format is always the caller's literal: data
// goes in as an argument ("%s").
void Log(const char *format, ...) __attribute__((format(printf, 1, 2)));
// As Log, and counts one error for the exit line.
void LogError(const char *format, ...) __attribute__((format(printf, 1, 2)));
// As LogError, the line "ERROR::<owner>:<text>", the text formatted from
// `format` and `args`: the error reporters of the framework's and the game's
// classes ("SCENE", "SEMI", ...) format through it.
void LogOwnedError(const char *owner, const char *format, va_list args);
// Writes the exit and duration lines.
void LogExit();

// Verifies "Quorvane.ini" in the current directory or creates it with the
// default content when it is missing. 1, or 0 when it can be neither read nor
// created. Run by LogInit.
int InitIniFile();
// Logs a vector with 4, 6 or more (plain "%f") decimals; any other count gives
// two decimals.
void LogVector(const char *name, float x, float y, float z, int decimals);
// Logs a vector with two decimals.
void LogVectorShort(const char *name, float x, float y, float z);
// Message handler of the physics kit: the message text goes unchanged into
// "Karma.log" and, as "KARMA::<text>", into the game log as an error. The
// level and the argument list are not used (the text is never a format).
void LogKarmaMessage(int level, const char *message, va_list args);

// Path of the settings file, for the profile-file functions; empty until the
// file has been verified or created (every key then reads as its default).
const char *GetIniFilePath();
// Errors counted so far by LogError and LogKarmaMessage.
int GetLogErrorCount();

// Source of the local wall-clock time (seconds since the epoch) used for the
// start, exit and duration lines; null restores the system clock. Lets a run's
// times be fixed.
typedef long long (*LogClockFunc)();
void SetLogClock(LogClockFunc clock);

// Opens the logs and the settings file (WinFopen unless replaced); null
// restores it. Lets an open be made to fail where permissions cannot.
typedef FILE *(*LogOpenFunc)(const char *path, const char *mode);
void SetLogFileOpen(LogOpenFunc open);
