// Profile (INI) files with the semantics the game was written against.
//
// The file is read whole on every call; the game's profile files are a few
// hundred bytes and are read at start-up and on menu screens only. Writes
// rebuild the file line by line, so that every line not being changed (its
// comments, spacing and line ending included) stays byte for byte as it was.
#include "platform/win/winapi.h"
#include "platform/win/win_internal.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

struct Span
{
    const char *p;
    size_t n;
};

struct IniLine
{
    size_t start;     // offset of the text in the document
    size_t length;    // without the line ending
    size_t endLength; // 0 (last line without ending), 1 (LF) or 2 (CRLF)
};

struct IniDoc
{
    char *text;
    size_t size;
    IniLine *lines;
    size_t count;
    const char *eol; // the file's own line ending, used for new lines
    bool bom;        // the file began with a UTF-8 byte-order mark (kept on writes)
};

enum class LineKind
{
    Blank,
    Section,
    Key,
    Other
};

struct LineInfo
{
    LineKind kind;
    Span name;  // section or key name, trimmed
    Span value; // key value, trimmed, quotes removed
};

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

Span Trim(Span s)
{
    while (s.n > 0 && IsSpace(s.p[0]))
    {
        ++s.p;
        --s.n;
    }
    while (s.n > 0 && IsSpace(s.p[s.n - 1]))
        --s.n;
    return s;
}

Span TrimText(const char *text)
{
    return Trim(Span{text, std::strlen(text)});
}

bool SameName(Span a, Span b)
{
    return a.n == b.n && WinAsciiCaseEqualN(a.p, b.p, a.n);
}

LineInfo Classify(const IniDoc &doc, size_t index)
{
    const IniLine &line = doc.lines[index];
    const Span s = Trim(Span{doc.text + line.start, line.length});
    LineInfo info{LineKind::Other, {s.p, 0}, {s.p, 0}};
    if (s.n == 0)
    {
        info.kind = LineKind::Blank;
        return info;
    }
    if (s.p[0] == ';')
        return info;
    if (s.p[0] == '[')
    {
        const void *close = std::memchr(s.p + 1, ']', s.n - 1);
        if (!close)
            return info;
        info.kind = LineKind::Section;
        info.name = Trim(Span{s.p + 1, size_t(static_cast<const char *>(close) - (s.p + 1))});
        return info;
    }
    const void *eq = std::memchr(s.p, '=', s.n);
    if (!eq)
        return info;
    const size_t keyLen = size_t(static_cast<const char *>(eq) - s.p);
    info.name = Trim(Span{s.p, keyLen});
    if (info.name.n == 0)
        return info;
    info.kind = LineKind::Key;
    Span v = Trim(Span{s.p + keyLen + 1, s.n - keyLen - 1});
    if (v.n >= 2 && (v.p[0] == '"' || v.p[0] == '\'') && v.p[v.n - 1] == v.p[0])
    {
        ++v.p;
        v.n -= 2;
    }
    info.value = v;
    return info;
}

void FreeDoc(IniDoc *doc)
{
    std::free(doc->text);
    std::free(doc->lines);
    *doc = IniDoc{};
}

bool SplitLines(IniDoc *doc)
{
    size_t count = 0;
    for (size_t i = 0; i < doc->size; ++i)
    {
        if (doc->text[i] == '\n')
            ++count;
    }
    if (doc->size > 0 && doc->text[doc->size - 1] != '\n')
        ++count;
    doc->eol = "\n";
    if (count == 0)
        return true;
    doc->lines = static_cast<IniLine *>(std::calloc(count, sizeof(IniLine)));
    if (!doc->lines)
        return false;
    bool eolKnown = false;
    size_t start = 0;
    for (size_t i = 0; i <= doc->size; ++i)
    {
        const bool end = i == doc->size;
        if (!end && doc->text[i] != '\n')
            continue;
        if (end && start == doc->size)
            break;
        IniLine &line = doc->lines[doc->count++];
        line.start = start;
        line.length = i - start;
        line.endLength = end ? 0 : 1;
        if (!end && line.length > 0 && doc->text[i - 1] == '\r')
        {
            --line.length;
            line.endLength = 2;
        }
        if (!end && !eolKnown)
        {
            doc->eol = line.endLength == 2 ? "\r\n" : "\n";
            eolKnown = true;
        }
        start = i + 1;
    }
    return true;
}

// Reads the whole file. A missing file is an empty document; `exists` tells
// the two apart. False only when the file exists but cannot be read.
bool LoadDoc(const char *posixPath, IniDoc *doc, bool *exists)
{
    *doc = IniDoc{};
    doc->eol = "\n";
    *exists = false;
    FILE *f = std::fopen(posixPath, "rb");
    if (!f)
    {
        struct stat st;
        return stat(posixPath, &st) != 0;
    }
    *exists = true;
    size_t capacity = 0;
    bool ok = true;
    for (;;)
    {
        if (doc->size == capacity)
        {
            const size_t newCap = capacity ? capacity * 2 : 4096;
            void *p = std::realloc(doc->text, newCap);
            if (!p)
            {
                ok = false;
                break;
            }
            doc->text = static_cast<char *>(p);
            capacity = newCap;
        }
        const size_t got = std::fread(doc->text + doc->size, 1, capacity - doc->size, f);
        doc->size += got;
        if (got == 0)
        {
            ok = !std::ferror(f);
            break;
        }
    }
    std::fclose(f);
    // A UTF-8 byte-order mark is no part of the first line.
    if (ok && doc->size >= 3 && std::memcmp(doc->text, "\xEF\xBB\xBF", 3) == 0)
    {
        std::memmove(doc->text, doc->text + 3, doc->size - 3);
        doc->size -= 3;
        doc->bom = true;
    }
    if (!ok || !SplitLines(doc))
    {
        FreeDoc(doc);
        return false;
    }
    return true;
}

bool LoadProfile(const char *file, IniDoc *doc, bool *exists, char *resolved, size_t resolvedSize)
{
    if (!file || !file[0] || !WinResolvePath(file, resolved, resolvedSize))
        return false;
    return LoadDoc(resolved, doc, exists);
}

// First section of that name: its header line and the line after its last.
bool FindSection(const IniDoc &doc, Span name, size_t *header, size_t *end)
{
    for (size_t i = 0; i < doc.count; ++i)
    {
        const LineInfo info = Classify(doc, i);
        if (info.kind != LineKind::Section || !SameName(info.name, name))
            continue;
        size_t j = i + 1;
        while (j < doc.count && Classify(doc, j).kind != LineKind::Section)
            ++j;
        *header = i;
        *end = j;
        return true;
    }
    return false;
}

bool FindKey(const IniDoc &doc, size_t from, size_t end, Span key, size_t *index, LineInfo *info)
{
    for (size_t i = from; i < end; ++i)
    {
        const LineInfo li = Classify(doc, i);
        if (li.kind == LineKind::Key && SameName(li.name, key))
        {
            *index = i;
            *info = li;
            return true;
        }
    }
    return false;
}

uint32_t CopyCut(char *out, uint32_t outSize, const char *text, size_t length)
{
    const size_t n = length < size_t(outSize) - 1 ? length : size_t(outSize) - 1;
    std::memcpy(out, text, n);
    out[n] = '\0';
    return uint32_t(n);
}

// Writes a list of terminated names ending with an extra terminator. When it
// does not fit, the last name is cut and two terminators end the buffer.
struct ListWriter
{
    char *out;
    size_t size;
    size_t pos;

    void Add(Span name)
    {
        for (size_t i = 0; i < name.n; ++i)
            Put(name.p[i]);
        Put('\0');
    }
    void Put(char c)
    {
        if (pos < size)
            out[pos] = c;
        ++pos;
    }
    uint32_t Finish()
    {
        if (pos + 1 <= size)
        {
            out[pos] = '\0';
            return uint32_t(pos);
        }
        if (size < 2)
        {
            out[0] = '\0';
            return 0;
        }
        out[size - 2] = '\0';
        out[size - 1] = '\0';
        return uint32_t(size - 2);
    }
};

uint32_t ListNames(const char *section, char *out, uint32_t outSize, const char *file)
{
    ListWriter writer{out, outSize, 0};
    IniDoc doc;
    bool exists = false;
    char resolved[WIN_POSIX_PATH_MAX];
    if (!LoadProfile(file, &doc, &exists, resolved, sizeof(resolved)))
        return writer.Finish();
    if (!section)
    {
        for (size_t i = 0; i < doc.count; ++i)
        {
            const LineInfo info = Classify(doc, i);
            if (info.kind == LineKind::Section)
                writer.Add(info.name);
        }
    }
    else
    {
        size_t header = 0;
        size_t end = 0;
        if (FindSection(doc, TrimText(section), &header, &end))
        {
            for (size_t i = header + 1; i < end; ++i)
            {
                const LineInfo info = Classify(doc, i);
                if (info.kind == LineKind::Key)
                    writer.Add(info.name);
            }
        }
    }
    FreeDoc(&doc);
    return writer.Finish();
}

// ---- Writing --------------------------------------------------------------

struct Buffer
{
    char *data;
    size_t length;
    size_t capacity;
    bool failed;

    void Append(const char *p, size_t n)
    {
        if (failed)
            return;
        if (length + n > capacity)
        {
            size_t newCap = capacity ? capacity : 1024;
            while (newCap < length + n)
                newCap *= 2;
            void *q = std::realloc(data, newCap);
            if (!q)
            {
                failed = true;
                return;
            }
            data = static_cast<char *>(q);
            capacity = newCap;
        }
        if (n > 0)
            std::memcpy(data + length, p, n);
        length += n;
    }
    void Append(Span s) { Append(s.p, s.n); }
    void Append(const char *text) { Append(text, std::strlen(text)); }
};

void AppendLine(Buffer *out, const IniDoc &doc, size_t index)
{
    const IniLine &line = doc.lines[index];
    out->Append(doc.text + line.start, line.length + line.endLength);
}

void AppendKeyLine(Buffer *out, Span key, const char *value, const char *eol)
{
    out->Append(key);
    out->Append("=");
    out->Append(value);
    out->Append(eol);
}

bool HasLineBreak(const char *text)
{
    return text && (std::strchr(text, '\n') || std::strchr(text, '\r'));
}

// Builds the new content. Returns false when nothing changes (the key or
// section to delete is not there).
bool Rebuild(const IniDoc &doc, Span section, const char *key, const char *value, Buffer *out)
{
    size_t header = 0;
    size_t end = 0;
    const bool haveSection = FindSection(doc, section, &header, &end);
    if (!key)
    {
        if (!haveSection)
            return false;
        for (size_t i = 0; i < doc.count; ++i)
        {
            if (i < header || i >= end)
                AppendLine(out, doc, i);
        }
        return true;
    }
    const Span keyName = TrimText(key);
    if (!value)
    {
        bool removed = false;
        for (size_t i = 0; i < doc.count; ++i)
        {
            if (haveSection && i > header && i < end)
            {
                const LineInfo info = Classify(doc, i);
                if (info.kind == LineKind::Key && SameName(info.name, keyName))
                {
                    removed = true;
                    continue;
                }
            }
            AppendLine(out, doc, i);
        }
        return removed;
    }
    if (!haveSection)
    {
        for (size_t i = 0; i < doc.count; ++i)
            AppendLine(out, doc, i);
        if (doc.count > 0)
        {
            const IniLine &last = doc.lines[doc.count - 1];
            if (last.endLength == 0)
                out->Append(doc.eol);
            if (Classify(doc, doc.count - 1).kind != LineKind::Blank)
                out->Append(doc.eol);
        }
        out->Append("[");
        out->Append(section);
        out->Append("]");
        out->Append(doc.eol);
        AppendKeyLine(out, keyName, value, doc.eol);
        return true;
    }
    size_t keyIndex = 0;
    LineInfo keyInfo{};
    if (FindKey(doc, header + 1, end, keyName, &keyIndex, &keyInfo))
    {
        for (size_t i = 0; i < doc.count; ++i)
        {
            if (i != keyIndex)
            {
                AppendLine(out, doc, i);
                continue;
            }
            // The key keeps the spelling the file gave it.
            const IniLine &line = doc.lines[i];
            out->Append(keyInfo.name);
            out->Append("=");
            out->Append(value);
            out->Append(doc.text + line.start + line.length, line.endLength);
        }
        return true;
    }
    // New keys go after the section's last non-blank line, so that the blank
    // line before the next section stays where it was.
    size_t after = header;
    for (size_t i = header + 1; i < end; ++i)
    {
        if (Classify(doc, i).kind != LineKind::Blank)
            after = i;
    }
    for (size_t i = 0; i < doc.count; ++i)
    {
        AppendLine(out, doc, i);
        if (i != after)
            continue;
        if (doc.lines[i].endLength == 0)
            out->Append(doc.eol);
        AppendKeyLine(out, keyName, value, doc.eol);
    }
    return true;
}

} // namespace

int WinProfileLookup(const char *section, const char *key, char *out, size_t outSize,
                     const char *file, size_t *fullLength)
{
    if (fullLength)
        *fullLength = 0;
    if (!section || !key)
        return 0;
    IniDoc doc;
    bool exists = false;
    char resolved[WIN_POSIX_PATH_MAX];
    if (!LoadProfile(file, &doc, &exists, resolved, sizeof(resolved)))
        return 0;
    size_t header = 0;
    size_t end = 0;
    size_t index = 0;
    LineInfo info{};
    const bool found = FindSection(doc, TrimText(section), &header, &end) &&
                       FindKey(doc, header + 1, end, TrimText(key), &index, &info);
    if (found)
    {
        if (fullLength)
            *fullLength = info.value.n;
        if (out && outSize > 0)
            CopyCut(out, uint32_t(outSize > UINT32_MAX ? UINT32_MAX : outSize), info.value.p,
                    info.value.n);
    }
    FreeDoc(&doc);
    return found ? 1 : 0;
}

uint32_t GetPrivateProfileString(const char *section, const char *key, const char *defaultValue,
                                 char *out, uint32_t outSize, const char *file)
{
    if (!out || outSize == 0)
        return 0;
    if (!section || !key)
        return ListNames(section, out, outSize, file);
    size_t full = 0;
    if (WinProfileLookup(section, key, out, outSize, file, &full))
        return uint32_t(full < size_t(outSize) - 1 ? full : size_t(outSize) - 1);
    // Trailing blanks of the default are not returned.
    const char *fallback = defaultValue ? defaultValue : "";
    size_t length = std::strlen(fallback);
    while (length > 0 && IsSpace(fallback[length - 1]))
        --length;
    return CopyCut(out, outSize, fallback, length);
}

uint32_t GetPrivateProfileInt(const char *section, const char *key, int defaultValue,
                              const char *file)
{
    char text[64];
    size_t full = 0;
    if (!WinProfileLookup(section, key, text, sizeof(text), file, &full) || full == 0)
        return uint32_t(defaultValue);
    // Leading decimal integer in the C locale; no digits gives 0. Overlong
    // numbers saturate instead of wrapping.
    const char *p = text;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    int64_t magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
    {
        magnitude = magnitude * 10 + (*p - '0');
        if (magnitude > int64_t(INT32_MAX) + 1)
            magnitude = int64_t(INT32_MAX) + 1;
    }
    int64_t result = negative ? -magnitude : magnitude;
    if (result > INT32_MAX)
        result = INT32_MAX;
    return uint32_t(int32_t(result));
}

int WritePrivateProfileString(const char *section, const char *key, const char *value,
                              const char *file)
{
    if (!section)
        return (!key && !value) ? 1 : 0; // a request to flush: nothing is cached
    // A line break would split the entry into lines of its own.
    if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value))
        return 0;
    const Span sectionName = TrimText(section);
    if (sectionName.n == 0 || (key && TrimText(key).n == 0))
        return 0;
    IniDoc doc;
    bool exists = false;
    char resolved[WIN_POSIX_PATH_MAX];
    if (!LoadProfile(file, &doc, &exists, resolved, sizeof(resolved)))
        return 0;
    // A read-only file is left as it is, never replaced through the rename.
    if (exists && WinFileIsReadOnly(resolved))
    {
        FreeDoc(&doc);
        return 0;
    }
    Buffer content{};
    int result = 1;
    if (Rebuild(doc, sectionName, key, value, &content))
    {
        if (content.failed ||
            !WinReplaceResolvedFile(resolved, doc.bom ? "\xEF\xBB\xBF" : nullptr, doc.bom ? 3 : 0,
                                    content.data, content.length))
            result = 0;
    }
    std::free(content.data);
    FreeDoc(&doc);
    return result;
}
