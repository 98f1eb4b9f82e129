// Helpers shared by the modules of the win layer; not part of its interface.
#pragma once

#include <cstddef>
#include <cstdint>

// Longest POSIX path the layer builds internally.
constexpr size_t WIN_POSIX_PATH_MAX = 4096;

// ASCII-only case folding, so that matching never depends on the locale.
char WinAsciiLower(char c);
int WinAsciiCaseCompare(const char *a, const char *b);
// Compares exactly n bytes (NULs included).
int WinAsciiCaseEqualN(const char *a, const char *b, size_t n);

// '*' and '?' matching of a whole name, case-insensitive.
int WinWildcardMatch(const char *pattern, const char *name);

// Looks a key up in a profile file. Returns 1 when the key exists; `out` gets
// the value cut to outSize (terminated) and `fullLength` its untruncated
// length. Returns 0 when the file, section or key is missing.
int WinProfileLookup(const char *section, const char *key, char *out, size_t outSize,
                     const char *file, size_t *fullLength);

// Creates a POSIX folder and its missing parents; 1 when it exists afterwards.
int WinMakeDirectories(const char *posixPath);

// WinReplaceFile on a resolved POSIX path, the file's content being `head`
// followed by `data`.
int WinReplaceResolvedFile(const char *posixPath, const void *head, size_t headLength, const void *data,
                           size_t length);
