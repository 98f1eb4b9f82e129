// String table defaults, own string functions and the string chunk.
#include "vnsdk/src/plcore/vnstring.h"
#include "vnsdk/src/bamodules.h"

#include <cstdio>
#include <cstring>

#include "vnsdk/src/badevice.h"
#include "vnsdk/src/plcore/baerr.h"
#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/src/plcore/bamemory.h"

namespace
{
// Fills the engine's string-function table, supplies ASCII-only case and search functions, and
// writes and reads strings as chunks padded to four bytes. Reading skips ahead to the next string
// chunk, pulls its body through a small stack buffer and passes each character to Store, which
// keeps, drops or makes room for it. The table lives in vnInstance, which must exist before
// _vnStringFunctionsInitialize runs. The module part keeps a free list in its own instance block
// and a count of opens.
constexpr VnUInt32 kPiece8 = 64;
constexpr VnUInt32 kPiece16 = 128;

struct StringModule
{
    VnFreeList *stringFreeList;
};

VnInt32 moduleOpenCount = 0;

// Plain comparisons instead of tolower keep the result independent of the C locale.
int Fold(int c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

int DefaultSnprintf(char *buffer, size_t size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, size, format, args);
    va_end(args);
    return n;
}

int DefaultVsnprintf(char *buffer, size_t size, const char *format, va_list args)
{
    return std::vsnprintf(buffer, size, format, args);
}

// The C++ library's strstr overloads are either const or non-const throughout, so neither fits the
// table's signature and the cast is done here.
char *DefaultStrstr(const char *s, const char *sub) { return const_cast<char *>(std::strstr(s, sub)); }

// Where the characters of a string chunk go: a caller's buffer of fixed
// capacity (capacity - 1 characters and the terminator), or a buffer of our
// own that grows as bytes arrive, so that a length field from the file is
// never trusted for an allocation.
struct Target
{
    char *out;
    size_t capacity;
    size_t stored;
    bool owned;
    bool ended;      // the terminator has arrived; the rest is padding
    bool truncated;  // a character did not fit the caller's buffer
};

constexpr size_t kFirstAllocation = 64;

bool Store(Target &t, char c)
{
    // Grows while one byte is still spare for the terminator: a buffer of 64 doubles to 128 once
    // 63 characters are stored.
    if (t.owned && t.stored + 1 >= t.capacity)
    {
        const size_t grown = t.capacity * 2;
        void *p = vnRealloc(t.out, grown, 0x1030002);
        if (!p)
        {
            _vnErrorRecord(vnIDCORE, _vnerror(vnERRORMEMORY, grown));
            // t.out still holds the old buffer here, and FindAndRead frees it.
            return false;
        }
        t.out = static_cast<char *>(p);
        t.capacity = grown;
    }
    // With a capacity of 4, "abc" and its terminator fit without a truncation mark, since the
    // dropped zero is written again by ReadBody. The 'd' of "abcd" does set the mark.
    if (t.stored + 1 < t.capacity)
        t.out[t.stored++] = c;
    else if (c != '\0' && !t.ended)
        t.truncated = true;
    if (c == '\0')
        t.ended = true;
    return true;
}

bool ReadBody(VnStream *stream, Target &t, VnUInt32 length, bool wide)
{
    VnUInt8 piece[kPiece16];
    // Both piece sizes are even, so a 16-bit character is not cut in two between pieces.
    const VnUInt32 pieceSize = wide ? kPiece16 : kPiece8;
    const VnUInt32 step = wide ? 2 : 1;
    // Goes on reading after a caller's buffer is full, which leaves the stream at the end of the
    // chunk, ready for the next header.
    while (length)
    {
        const VnUInt32 n = length < pieceSize ? length : pieceSize;
        if (VnStreamRead(stream, piece, n) != n)
            return false;
        // Wide text takes the first byte of each pair, the low one in little-endian order. An odd
        // last byte is read but not stored.
        for (VnUInt32 i = 0; i + step <= n; i += step)
            if (!Store(t, static_cast<char>(piece[i])))
                return false;
        length -= n;
    }
    // Store keeps stored below capacity, so this write is in bounds.
    t.out[t.stored] = '\0';
    if (t.truncated)
        _vnErrorRecord(vnIDCORE, _vnerror(vnERRORSTRINGTRUNCATED));
    return true;
}

char *FindAndRead(char *buffer, size_t bufferSize, VnStream *stream)
{
    VnUInt32 type;
    VnUInt32 length;
    VnUInt32 version;
    while (_vnStreamReadChunkHeader(stream, &type, &length, &version, nullptr))
    {
        // Checked before the type, so a bad version on a chunk that would have been skipped also
        // ends the search.
        if (!_vnStreamVersionIsValid(version))
        {
            _vnErrorRecord(vnIDCORE, _vnerror(vnERRORCHUNKVERSION));
            return nullptr;
        }
        if (type != vnCHUNKSTRING && type != vnCHUNKUNICODESTRING)
        {
            if (!VnStreamSkip(stream, length))
                return nullptr;
            continue;
        }
        // A null buffer is what selects the growing buffer; its capacity is set just below.
        Target t = {buffer, bufferSize, 0, buffer == nullptr, false, false};
        if (t.owned)
        {
            t.capacity = kFirstAllocation;
            t.out = static_cast<char *>(vnMalloc(t.capacity, 0x30002));
            if (!t.out)
            {
                _vnErrorRecord(vnIDCORE, _vnerror(vnERRORMEMORY, t.capacity));
                return nullptr;
            }
        }
        if (!ReadBody(stream, t, length, type == vnCHUNKUNICODESTRING))
        {
            // A caller's buffer stays with the caller on failure; one allocated here has no other
            // owner.
            if (t.owned)
                vnFree(t.out);
            return nullptr;
        }
        return t.out;
    }
    return nullptr;
}
} // namespace

int _vnstricmp(const char *a, const char *b)
{
    // A null on either side compares as equal, even against a non-empty string.
    if (!a || !b)
        return 0;
    for (;; ++a, ++b)
    {
        const int ca = Fold(static_cast<unsigned char>(*a));
        const int cb = Fold(static_cast<unsigned char>(*b));
        // The difference is taken on signed values, so bytes from 0x80 up sort before ASCII: 0xE9
        // counts as -23 and comes before 'a' at 97.
        if (ca != cb)
            return static_cast<signed char>(ca) - static_cast<signed char>(cb);
        if (!ca)
            return 0;
    }
}

char *_vnstrupr(char *s)
{
    for (char *p = s; p && *p; ++p)
        if (*p >= 'a' && *p <= 'z')
            *p = static_cast<char>(*p - 'a' + 'A');
    return s;
}

char *_vnstrlwr(char *s)
{
    for (char *p = s; p && *p; ++p)
        if (*p >= 'A' && *p <= 'Z')
            *p = static_cast<char>(*p - 'A' + 'a');
    return s;
}

char *_vnstrchr(const char *s, int c)
{
    const char ch = static_cast<char>(c);
    for (;; ++s)
    {
        // Testing for a match before the end lets a search for 0 return the terminator, as the
        // standard strchr does.
        if (*s == ch)
            return const_cast<char *>(s);
        if (!*s)
            return nullptr;
    }
}

char *_vnstrrchr(const char *s, int c)
{
    const char ch = static_cast<char>(c);
    const char *found = nullptr;
    for (;; ++s)
    {
        // Recorded before the end test, so a search for 0 finds the terminator here as well.
        if (*s == ch)
            found = s;
        if (!*s)
            return const_cast<char *>(found);
    }
}

VnInt32 _vnStringFunctionsInitialize()
{
    VnStringFunctions &t = vnInstance->stringFuncs;
    t.vnsprintf = DefaultSnprintf;
    t.vnvsprintf = DefaultVsnprintf;
    t.vnstrcpy = std::strcpy;
    t.vnstrncpy = std::strncpy;
    t.vnstrcat = std::strcat;
    t.vnstrncat = std::strncat;
    t.vnstrrchr = _vnstrrchr;
    t.vnstrchr = _vnstrchr;
    t.vnstrstr = DefaultStrstr;
    t.vnstrcmp = std::strcmp;
    t.vnstrncmp = std::strncmp;
    t.vnstricmp = _vnstricmp;
    t.vnstrlen = std::strlen;
    t.vnstrupr = _vnstrupr;
    t.vnstrlwr = _vnstrlwr;
    t.vnstrtok = std::strtok;
    t.vnsscanf = std::sscanf;
    return 1;
}

const VnStringFunctions *VnOsGetStringInterface() { return &vnInstance->stringFuncs; }

VnInt32 _vnStringStreamGetSize(const char *string)
{
    const size_t n = string ? std::strlen(string) : 0;
    // Makes room for the terminator and rounds up to a multiple of 4: length 3 gives 4, length 4
    // gives 8, and a null or empty string gives 4.
    return static_cast<VnInt32>((n + 4) & ~size_t(3));
}

const char *_vnStringStreamWrite(const char *string, VnStream *stream)
{
    const char *s = string ? string : "";
    const VnUInt32 n = static_cast<VnUInt32>(std::strlen(s));
    // The size in the header must equal the bytes written below, or a reader would look for the
    // next chunk in the wrong place.
    const VnUInt32 padded = static_cast<VnUInt32>(_vnStringStreamGetSize(s));
    if (!_vnStreamWriteVersionedChunkHeader(stream, vnCHUNKSTRING, padded))
        return nullptr;
    if (n && !VnStreamWrite(stream, s, n))
        return nullptr;
    const VnUInt8 zeros[4] = {0, 0, 0, 0};
    // Writes 1 to 4 zeros, the first being the terminator: "abc" gets one and "abcd" gets four.
    if (!VnStreamWrite(stream, zeros, padded - n))
        return nullptr;
    // Non-null on success, also for a null name (written as "").
    return s;
}

char *_vnStringStreamFindAndRead(char *buffer, size_t bufferSize, VnStream *stream)
{
    // A buffer of size 0 has no room even for the terminator, so it is refused before anything is
    // read from the stream.
    if (buffer && bufferSize == 0)
    {
        _vnErrorRecord(vnIDCORE, _vnerror(vnERRORNULLARG));
        return nullptr;
    }
    return FindAndRead(buffer, buffer ? bufferSize : 0, stream);
}

// ---- Module ------------------------------------------------------------------
VnInt32 _vnStringModuleGetBlockSize() { return static_cast<VnInt32>(sizeof(StringModule)); }

void *_vnStringModuleOpen(void *instance, VnInt32 offset, VnInt32 /*size*/)
{
    StringModule *module = reinterpret_cast<StringModule *>(static_cast<VnUInt8 *>(instance) + offset);
    module->stringFreeList = VnFreeListCreate(33, 16, 4, 0x40412);
    if (!module->stringFreeList)
    {
        _vnErrorRecord(vnIDCORE, _vnerror(vnERRORMEMORY, 33));
        return nullptr;
    }
    // Counted after the list exists, so a failed open needs no matching close.
    ++moduleOpenCount;
    return instance;
}

void *_vnStringModuleClose(void *instance, VnInt32 offset, VnInt32 /*size*/)
{
    StringModule *module = reinterpret_cast<StringModule *>(static_cast<VnUInt8 *>(instance) + offset);
    // The null check and the reset below let a second close pass without destroying the list
    // twice.
    if (module->stringFreeList)
        VnFreeListDestroy(module->stringFreeList);
    module->stringFreeList = nullptr;
    if (moduleOpenCount > 0)
        --moduleOpenCount;
    return instance;
}

VnInt32 _vnStringModuleGetOpenCount() { return moduleOpenCount; }
