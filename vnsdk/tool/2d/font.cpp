// 2D toolkit fonts: the three ".met" readers, string measuring and the
// bitmap and outline shows.
//
// A name read from a metric file (an image or mask) must be a plain file
// name of the font folder: no separators, no "..", and short enough for a
// texture name; anything else fails the font.
#include "vnsdk/tool/2d/font.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "vnsdk/src/baimage.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/src/batextur.h"
#include "vnsdk/src/plcore/bafsys.h"
#include "vnsdk/src/plcore/bamemory.h"
#include "vnsdk/driver/d3d9/d3d92drend.h"
#include "vnsdk/driver/d3d9/d3d9rendst.h"
#include "vnsdk/tool/2d/gstate.h"
#include "vnsdk/tool/2d/stroke.h"

namespace
{
constexpr VnUInt32 kListHint = 0x40199;
constexpr VnUInt32 kFontHint = 0x30199;
constexpr VnUInt32 kBufferHint = 0x10199;
constexpr size_t kFirstFolderBuffer = 81;
constexpr VnInt32 kQuadsPerBatch = 64;
// The code map grows in steps of this many entries, so that not every glyph costs a reallocation.
constexpr VnInt32 kCodeMapStep = 32;
// Glyph indices are kept in 16 bits.
constexpr VnInt32 kMaxGlyphs = 0x7FFF;
// Codes stay below this limit because a string holds at most two bytes for each character (see
// NextCode).
constexpr VnInt32 kCodeLimit = 0x10000;
// Longest line a metric file may hold.
constexpr size_t kMaxLine = 1 << 16;

// State shared by all fonts. A zeroed struct means the module is closed, and freeList is what the
// other functions test. The code map is scratch space for the one font being read and goes back to
// all -1 after each read.
struct FontModule
{
    VnFreeList *freeList;
    char *folders;
    size_t foldersSize;
    // Six indices for each quad of four vertices. They are filled once when the module opens and
    // are the same for every batch.
    VnUInt16 quadIndices[kQuadsPerBatch * 6];
    VnTexDictionary *dictionary;
    VnInt32 *codeMap;   // glyph index -> code, for the codes from 0x80
    VnInt32 codeMapSize;
};

FontModule fm = {};

// ---- Lines ---------------------------------------------------------------------

// One line of a text file in a growable buffer, "\r\n" read as "\n".
struct LineReader
{
    // The buffer is reused, so a pointer into text holds only until the next ReadLine. Once failed
    // is set, later reads fail too, and callers can check it after their loop.
    void *file;
    char *text;
    size_t size;
    bool failed;  // too long, or no memory
};

void LineFree(LineReader *r)
{
    vnFree(r->text);
    r->text = nullptr;
    r->size = 0;
}

// Doubles the size until it is enough: an empty buffer asked for 256 goes 64, 128, 256. On failure
// the old buffer and its size are left as they were, still to be freed by the owner.
bool Reserve(char **buffer, size_t *size, size_t needed)
{
    if (needed <= *size)
        return true;
    size_t grown = *size ? *size : 64;
    while (grown < needed)
        grown *= 2;
    char *p = static_cast<char *>(vnRealloc(*buffer, grown, kBufferHint | vnMEMHINTREALLOC));
    if (!p)
        return false;
    *buffer = p;
    *size = grown;
    return true;
}

// False at the end of the file (nothing read) or on failure.
bool ReadLine(LineReader *r)
{
    if (r->failed || !Reserve(&r->text, &r->size, 256))
        return r->failed = true, false;
    size_t length = 0;
    r->text[0] = '\0';
    VnFileFunctions *files = VnOsGetFileInterface();
    while (true)
    {
        // There must be space for at least one more character and the zero byte. After 255
        // characters in a buffer of 256, 257 > 256 doubles it to 512 and the line goes on where it
        // stopped.
        if (length + 2 > r->size && !Reserve(&r->text, &r->size, r->size * 2))
            return r->failed = true, false;
        const size_t room = r->size - length;
        if (!files->vnfgets(r->text + length, static_cast<int>(room), r->file))
            break;
        length += std::strlen(r->text + length);
        if (length > kMaxLine)
            return r->failed = true, false;
        if (length > 0 && r->text[length - 1] == '\n')
            break;
    }
    // Only an empty read is the end of the file. A last line without a line feed has a length and
    // is still returned.
    if (length == 0)
        return false;
    if (length >= 2 && r->text[length - 2] == '\r' && r->text[length - 1] == '\n')
    {
        r->text[length - 2] = '\n';
        r->text[length - 1] = '\0';
    }
    return true;
}

// The line without its line feed equals `word`.
bool LineIs(const char *line, const char *word)
{
    // The check of the character after the word keeps "end" from matching a longer word that
    // starts the same way. It is reached only after n characters matched, so it lies inside the
    // line.
    const size_t n = std::strlen(word);
    return std::strncmp(line, word, n) == 0 && (line[n] == '\n' || line[n] == '\0');
}

// Up to two whitespace-separated names of the line.
struct Names
{
    char first[vnTEXTURENAMELENGTH];
    char second[vnTEXTURENAMELENGTH];
    VnInt32 count;
    bool bad;  // a name too long for a texture name, or not a plain file name
};

bool PlainFileName(const char *name)
{
    if (!name[0] || std::strstr(name, ".."))
        return false;
    for (const char *c = name; *c; ++c)
        if (*c == '/' || *c == '\\' || *c == ':')
            return false;
    return true;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Splits off at most two names and ignores what follows them. Both buffers start zeroed, so a
// missing second name is an empty string. Callers must test bad before they use a name, because a
// name that is not plain is still stored and counted.
Names ReadNames(const char *line)
{
    Names names = {};
    const char *p = line;
    for (char *dest : {names.first, names.second})
    {
        while (*p && IsSpace(*p))
            ++p;
        const char *start = p;
        while (*p && !IsSpace(*p))
            ++p;
        const size_t n = static_cast<size_t>(p - start);
        if (n == 0)
            break;
        // The equal case is refused as well, since the zero byte needs the last place of the
        // buffer.
        if (n >= vnTEXTURENAMELENGTH)
        {
            names.bad = true;
            break;
        }
        std::memcpy(dest, start, n);
        dest[n] = '\0';
        if (!PlainFileName(dest))
            names.bad = true;
        ++names.count;
    }
    return names;
}

// Integers as "%i" reads them (base 0: decimal, 0x hexadecimal, 0 octal)
// or as "%d" (base 10), each in the 32-bit range; the count read.
VnInt32 ReadInts(const char *line, long *values, VnInt32 wanted, int base = 0)
{
    const char *p = line;
    for (VnInt32 i = 0; i < wanted; ++i)
    {
        char *end = nullptr;
        const long v = std::strtol(p, &end, base);
        // A token without digits ends the read. Values already stored stay, and the rest of the
        // array keeps what the caller put there, which is how an unreadable baseline line leaves
        // the baseline at 0.
        if (end == p || v < INT32_MIN || v > INT32_MAX)
            return i;
        values[i] = v;
        p = end;
    }
    return wanted;
}

// ---- UTF-8 ----------------------------------------------------------------------

// Decodes one sequence at *p: 1 with the code, 0 for an invalid lead byte
// or a sequence cut short by the end of the text.
bool DecodeUtf8(const char *&p, VnInt32 *code)
{
    // The high bits of the lead byte tell how many bytes follow, the remaining bits start the
    // value, and each following byte adds six bits. The bytes C3 A9 give 3, then 3 * 64 + 0x29 =
    // 0xE9. The longest form has 1 + 5 * 6 = 31 bits, which still fits a VnInt32.
    const auto lead = static_cast<VnUInt8>(*p);
    VnInt32 follow = 0;
    VnInt32 value = 0;
    if (lead < 0x80)
        value = lead;
    else if ((lead & 0xE0) == 0xC0)
        follow = 1, value = lead & 0x1F;
    else if ((lead & 0xF0) == 0xE0)
        follow = 2, value = lead & 0x0F;
    else if ((lead & 0xF8) == 0xF0)
        follow = 3, value = lead & 0x07;
    else if ((lead & 0xFC) == 0xF8)
        follow = 4, value = lead & 0x03;
    else if ((lead & 0xFE) == 0xFC)
        follow = 5, value = lead & 0x01;
    else
        return false;
    ++p;
    for (VnInt32 i = 0; i < follow; ++i, ++p)
    {
        // Stopping at the zero byte keeps the cursor from running over the end of the string when
        // a sequence is cut short.
        if (*p == '\0')
            return false;
        value = (value << 6) | (static_cast<VnUInt8>(*p) & 0x3F);
    }
    *code = value;
    return true;
}

// The character text of a METRICS2 page, read line by line as cells need it.
struct TextCursor
{
    // The cursor reads from the same line buffer as the page reader, so any ReadLine made outside
    // NextChar makes at stale. ReadPage sets it to null for that reason.
    LineReader *lines;
    const char *at;  // into lines->text, null when no line is loaded
};

// End also covers a failed read. The caller tells the two apart by the failed flag of the line
// reader.
enum class Next
{
    Char,
    End,
    Invalid,
};

Next NextChar(TextCursor *t, VnInt32 *code)
{
    // A line feed is never a character of the font: it loads the next line, and empty lines are
    // passed over by the same loop.
    while (!t->at || *t->at == '\n')
    {
        if (!ReadLine(t->lines))
            return Next::End;
        t->at = t->lines->text;
    }
    // The text runs out at its zero byte: nothing is read past it.
    if (*t->at == '\0')
        return Next::End;
    if (!DecodeUtf8(t->at, code) || *code >= kCodeLimit)
        return Next::Invalid;
    return Next::Char;
}

// ---- Glyphs and codes ---------------------------------------------------------------

Vt2dGlyph *GlyphAt(const Vt2dFont *font, VnInt32 index)
{
    // The lookup tables hold -1 for a code without a glyph, and that index comes out here as null.
    if (index < 0 || index >= font->glyphCount)
        return nullptr;
    return static_cast<Vt2dGlyph *>(_vnSListGetEntry(font->glyphs, static_cast<VnUInt32>(index)));
}

void ResetCodeMap()
{
    // -1 marks a glyph without a high code. The memory is kept for the next font.
    for (VnInt32 i = 0; i < fm.codeMapSize; ++i)
        fm.codeMap[i] = -1;
}

bool MapCode(VnInt32 index, VnInt32 code)
{
    if (index >= fm.codeMapSize)
    {
        // Rounds up to whole steps: index 40 gives (40 / 32 + 1) * 32 = 64 entries.
        const VnInt32 grown = (index / kCodeMapStep + 1) * kCodeMapStep;
        auto *p = static_cast<VnInt32 *>(
            vnRealloc(fm.codeMap, sizeof(VnInt32) * static_cast<size_t>(grown), kBufferHint | vnMEMHINTREALLOC));
        if (!p)
            return false;
        // Glyphs with codes below 0x80 are not mapped, so their places must already read as -1
        // when BuildHighCodes walks the map.
        for (VnInt32 i = fm.codeMapSize; i < grown; ++i)
            p[i] = -1;
        fm.codeMap = p;
        fm.codeMapSize = grown;
    }
    fm.codeMap[index] = code;
    return true;
}

bool AddGlyph(Vt2dFont *font, VnInt32 code, const Vt2dGlyph &glyph)
{
    // The glyph limit keeps each index within the signed 16-bit entries of the code tables, where
    // -1 is reserved for "none".
    if (font->glyphCount >= kMaxGlyphs || code < 0 || code >= kCodeLimit)
        return false;
    auto *entry = static_cast<Vt2dGlyph *>(_vnSListGetNewEntry(font->glyphs, kFontHint));
    if (!entry)
        return false;
    // The new entry's index is the old count. The count goes up only after the code is mapped, so
    // a failed call leaves the font with its earlier glyphs, and the caller still owns the path in
    // the glyph it passed.
    const VnInt32 index = font->glyphCount;
    if (code >= vt2dFONTLOWCODES && !MapCode(index, code))
    {
        // The entry stays unused: the list only grows.
        font->glyphs->numElementsFilled = index;
        return false;
    }
    *entry = glyph;
    ++font->glyphCount;
    // When a code comes twice the later glyph wins, and the earlier one stays in the list, where
    // Vt2dFontDestroy still finds it.
    if (code < vt2dFONTLOWCODES)
        font->lowCodes[code] = static_cast<VnInt16>(index);
    else
        font->flags |= vt2dFONTWIDECODES;
    // One high code is enough to set the wide flag, which changes how every string for this font
    // is read, low codes included.
    return true;
}

// The table of the codes from 0x80, from the code map.
bool BuildHighCodes(Vt2dFont *font)
{
    VnInt32 low = kCodeLimit, high = -1;
    // The map can be longer than the glyph list, because it grows in steps, or shorter, when the
    // last glyphs have low codes. Only the part both cover is valid.
    const VnInt32 mapped = font->glyphCount < fm.codeMapSize ? font->glyphCount : fm.codeMapSize;
    for (VnInt32 i = 0; i < mapped; ++i)
        if (fm.codeMap[i] >= 0)
        {
            low = fm.codeMap[i] < low ? fm.codeMap[i] : low;
            high = fm.codeMap[i] > high ? fm.codeMap[i] : high;
        }
    // A font with low codes only needs no table, and this is a success.
    if (high < 0)
        return true;
    // The table spans the whole range with gaps at -1. Codes 0x410 and 0x415 alone give six
    // entries, with glyphs in entries 0 and 5.
    const VnInt32 count = high - low + 1;
    auto *table = static_cast<VnInt16 *>(vnMalloc(sizeof(VnInt16) * static_cast<size_t>(count), kFontHint));
    if (!table)
        return false;
    for (VnInt32 i = 0; i < count; ++i)
        table[i] = -1;
    // The walk goes up by glyph index, so for a repeated code the later glyph overwrites the
    // earlier, as with the low codes.
    for (VnInt32 i = 0; i < mapped; ++i)
        if (fm.codeMap[i] >= 0)
            table[fm.codeMap[i] - low] = static_cast<VnInt16>(i);
    vnFree(font->highCodes);
    font->highCodes = table;
    font->firstCode = low;
    font->codeCount = count;
    return true;
}

// The next character code of a string: one byte each, or two (little
// endian) for a font with codes from 0x80, whose strings end with a 16-bit
// zero. A zero code ends the string.
VnInt32 NextCode(const Vt2dFont *font, const char *&s)
{
    // The cursor does not move past a terminator, so a further call returns 0 again.
    const auto b0 = static_cast<VnUInt8>(s[0]);
    if (!(font->flags & vt2dFONTWIDECODES))
    {
        if (b0)
            ++s;
        return b0;
    }
    const auto b1 = static_cast<VnUInt8>(s[1]);
    // The bytes 10 04 give 4 * 256 + 16 = 0x410. In such a font even "A" takes two bytes, 41 00,
    // and a single zero byte does not end the string.
    const VnInt32 code = b1 * 256 + b0;
    if (code)
        s += 2;
    return code;
}

// ---- Reading ------------------------------------------------------------------------

Vt2dFont *NewFont()
{
    if (!fm.freeList)
        return nullptr;
    auto *font = static_cast<Vt2dFont *>(vnFreeListAlloc(fm.freeList, kFontHint));
    if (!font)
        return nullptr;
    // Null pointers and a glyph count of 0 let Vt2dFontDestroy run at any point of a read that
    // fails.
    std::memset(font, 0, sizeof(*font));
    font->glyphs = _vnSListCreate(sizeof(Vt2dGlyph), kFontHint);
    if (!font->glyphs)
    {
        vnFreeListFree(fm.freeList, font);
        return nullptr;
    }
    font->kind = vt2dFONTOUTLINE;
    font->height = 1.0f;
    // Zero is a valid glyph index, so empty places have to be -1.
    for (VnInt16 &i : font->lowCodes)
        i = -1;
    return font;
}

// Reading a font texture: into the font dictionary, from the font folders.
VnTexture *ReadTexture(const char *image, const char *mask)
{
    // The caller's dictionary is put back after the read, whether or not the texture was found, so
    // that textures read later do not land among the fonts'.
    VnTexDictionary *previous = VnTexDictionaryGetCurrent();
    VnTexDictionarySetCurrent(fm.dictionary);
    VnImageSetPath(fm.folders);
    VnTexture *texture = VnTextureRead(image, mask && mask[0] ? mask : nullptr);
    VnTexDictionarySetCurrent(previous);
    return texture;
}

struct ReadContext
{
    LineReader lines;
    // Points into fm.folders and is not ended by a zero byte at folderLength, so the length must
    // go with it and the folder list must not change during a read.
    const char *folder;   // where the metric file was found
    size_t folderLength;
};

bool ReadMetrics1(Vt2dFont *font, ReadContext *ctx)
{
    font->kind = vt2dFONTBITMAP;
    // A file that stops after its header gives a valid font without glyphs. Only a reader failure
    // fails it.
    if (!ReadLine(&ctx->lines))
        return !ctx->lines.failed;
    Names names = ReadNames(ctx->lines.text);
    if (names.bad)
        return false;
    if (names.count == 0)
        return true;
    if (names.count == 1)
    {
        // An implicit mask "m<image>" next to the metric file.
        const size_t imageLength = std::strlen(names.first);
        // The two extra bytes are for the "m" and the zero byte.
        char *path = static_cast<char *>(vnMalloc(ctx->folderLength + imageLength + 2, kBufferHint));
        if (!path)
            return false;
        std::memcpy(path, ctx->folder, ctx->folderLength);
        path[ctx->folderLength] = 'm';
        std::memcpy(path + ctx->folderLength + 1, names.first, imageLength + 1);
        const bool exists = VnOsGetFileInterface()->vnfexist(path) != 0;
        vnFree(path);
        // The mask is used only if its name, one character longer than the image's, still fits the
        // name buffer. Otherwise the image is read without a mask.
        if (exists && imageLength + 1 < vnTEXTURENAMELENGTH)
        {
            names.second[0] = 'm';
            std::memcpy(names.second + 1, names.first, imageLength + 1);
        }
    }
    VnTexture *texture = ReadTexture(names.first, names.second);
    if (!texture)
        return false;
    // Stored before anything else can fail, so that Vt2dFontDestroy releases the texture on every
    // later error.
    font->textures[0] = texture;
    VnRaster *raster = VnTextureGetRaster(texture);
    const VnInt32 w = raster ? VnRasterGetWidth(raster) : 0, h = raster ? VnRasterGetHeight(raster) : 0;
    long baseline = 0;
    if (ReadLine(&ctx->lines))
        ReadInts(ctx->lines.text, &baseline, 1, 10);
    long lastHeight = 0;
    while (ReadLine(&ctx->lines))
    {
        long v[5];
        // A line that does not hold five integers is passed over and does not fail the font.
        if (ReadInts(ctx->lines.text, v, 5) != 5)
            continue;
        const long code = v[0], x1 = v[1], y1 = v[2], x2 = v[3], y2 = v[4];
        // A code above the limit fails the whole font, while the cases below only drop the one
        // glyph.
        if (code >= kCodeLimit)
            return false;
        // Boxes without height, negative codes and empty textures give no glyph.
        if (code < 0 || y2 <= y1 || w <= 0 || h <= 0)
            continue;
        Vt2dGlyph g = {};
        g.uLeft = static_cast<VnReal>(x1) / w;
        g.vTop = static_cast<VnReal>(y1) / h;
        g.uRight = static_cast<VnReal>(x2) / w;
        g.vBottom = static_cast<VnReal>(y2) / h;
        // Advances are measured in glyph heights: a box 12 wide and 16 high advances 0.75.
        g.advance = static_cast<VnReal>(x2 - x1) / static_cast<VnReal>(y2 - y1);
        g.raster = raster;
        if (!AddGlyph(font, static_cast<VnInt32>(code), g))
            return false;
        lastHeight = y2 - y1;
    }
    if (ctx->lines.failed)
        return false;
    font->intergap = 0.0f;
    // The last accepted glyph sets the font height, and the baseline becomes a fraction of it: a
    // baseline of 4 with a height of 16 is stored as 0.25. Without glyphs the division is skipped
    // and the height stays 1.
    if (lastHeight > 0)
    {
        font->height = static_cast<VnReal>(lastHeight);
        font->baseline = static_cast<VnReal>(baseline) / font->height;
    }
    return true;
}

// 32-bit pixel of the page image.
VnUInt32 PixelAt(const VnImage *image, VnInt32 x, VnInt32 y)
{
    VnUInt32 p;
    // The offset assumes four bytes for each pixel, which holds because ReadPage creates the image
    // with a depth of 32. The copy avoids reading the bytes through a pointer of another type.
    std::memcpy(&p, image->pixels + static_cast<size_t>(y) * image->stride + static_cast<size_t>(x) * 4, 4);
    return p;
}

// One page of a METRICS2 font: the glyph cells of the image, each taking
// the next character of the text. 1 to go on, 0 at the end of the font
// (text or file), -1 on failure.
VnInt32 ReadPage(Vt2dFont *font, ReadContext *ctx, TextCursor *text, VnInt32 page, VnImage **image)
{
    if (!ReadLine(&ctx->lines))
        return ctx->lines.failed ? -1 : 0;
    const Names names = ReadNames(ctx->lines.text);
    if (names.bad)
        return -1;
    if (names.count == 0)
        return 0;
    VnTexture *texture = ReadTexture(names.first, names.count > 1 ? names.second : nullptr);
    if (!texture)
        return -1;
    font->textures[page] = texture;
    VnRaster *raster = VnTextureGetRaster(texture);
    const VnInt32 w = raster ? VnRasterGetWidth(raster) : 0, h = raster ? VnRasterGetHeight(raster) : 0;
    if (w <= 0 || h <= 1)
        return -1;
    // The image is kept from page to page and replaced only when the size changes. ReadMetrics2
    // owns it and destroys it, also after a failure here.
    if (*image && ((*image)->width != w || (*image)->height != h))
    {
        VnImageDestroy(*image);
        *image = nullptr;
    }
    if (!*image)
    {
        *image = VnImageCreate(w, h, 32);
        if (!*image || !VnImageAllocatePixels(*image))
            return -1;
    }
    if (!VnImageSetFromRaster(*image, raster))
        return -1;
    long baseline = 0;
    if (ReadLine(&ctx->lines))
        ReadInts(ctx->lines.text, &baseline, 1, 10);
    text->at = nullptr;  // the text starts on the line after the baseline

    // The pixel in the top left corner defines the separator colour. The next pixel of that colour
    // down the first column gives the cell height, so all rows of cells on a page are equally
    // high.
    const VnUInt32 separator = PixelAt(*image, 0, 0);
    VnInt32 cell = 0;
    for (VnInt32 y = 1; y < h && !cell; ++y)
        if (PixelAt(*image, 0, y) == separator)
            cell = y;
    // The cell height less the separator rows divides every glyph's advance.
    if (cell <= 2)
        return -1;
    bool textEnded = false;
    // The top pixel row of each row of cells carries the marks that separate the glyphs. Only that
    // row is scanned, and each mark found closes the cell that began at prev.
    for (VnInt32 y = 0; y < h && !textEnded; y += cell)
    {
        VnInt32 prev = 0;
        for (VnInt32 x = 1; x < w; ++x)
        {
            if (PixelAt(*image, x, y) != separator)
                continue;
            // Two marks side by side end the row. With marks at 0, 20 and 21, the cell 0 to 20 is
            // a glyph and 21 stops the scan. No character has been taken at that point, so the
            // next row goes on with the right one.
            if (x - prev == 1)
                break;
            VnInt32 code = 0;
            const Next next = NextChar(text, &code);
            if (next == Next::Invalid)
                return -1;
            if (next == Next::End)
            {
                textEnded = true;
                break;
            }
            Vt2dGlyph g = {};
            // Two pixels are left off on each side of the cell, so that the marks stay out of the
            // glyph. With prev = 0, x = 20 and cell = 18 the box runs from 2 to 18, and the
            // advance is 16 / 16 = 1.
            g.uLeft = static_cast<VnReal>(prev + 2) / w;
            g.vTop = static_cast<VnReal>(y + 2) / h;
            g.uRight = static_cast<VnReal>(x - 2) / w;
            g.vBottom = static_cast<VnReal>(y + cell - 2) / h;
            g.advance = static_cast<VnReal>(x - prev - 4) / static_cast<VnReal>(cell - 2);
            g.raster = raster;
            g.page = static_cast<VnUInt8>(page);
            if (!AddGlyph(font, code, g))
                return -1;
            prev = x;
        }
    }
    // NextChar reports a failed read as the end of the text, so the flag has to be checked before
    // the page counts as good.
    if (text->lines->failed)
        return -1;
    // Each page overwrites the height and baseline, so the last page read sets them for the whole
    // font.
    font->intergap = 0.0f;
    font->height = static_cast<VnReal>(cell - 2);
    font->baseline = static_cast<VnReal>(baseline) / font->height;
    // If the cells run out first, another page follows. What is left of the current text line is
    // dropped, because the next page begins by reading a new line for its image names.
    return textEnded ? 0 : 1;
}

bool ReadMetrics2(Vt2dFont *font, ReadContext *ctx)
{
    font->kind = vt2dFONTBITMAP;
    TextCursor text = {&ctx->lines, nullptr};
    VnImage *image = nullptr;
    VnInt32 result = 1;
    // Stops at the end of the font, at a failure, or when the page slots are used up. Running out
    // of slots is not an error.
    for (VnInt32 page = 0; page < vt2dFONTPAGES && result > 0; ++page)
        result = ReadPage(font, ctx, &text, page, &image);
    if (image)
        VnImageDestroy(image);
    return result >= 0;
}

// "<word> v v ..." with every value read and finite.
bool ReadFloats(const char *line, const char *word, VnReal *values, VnInt32 n)
{
    const size_t length = std::strlen(word);
    // The word must be followed by white space, so a longer word with the same start does not
    // match. On a later failure some of values may already be overwritten.
    if (std::strncmp(line, word, length) != 0 || !IsSpace(line[length]))
        return false;
    const char *p = line + length;
    for (VnInt32 i = 0; i < n; ++i)
    {
        char *end = nullptr;
        values[i] = std::strtof(p, &end);
        if (end == p || !std::isfinite(values[i]))
            return false;
        p = end;
    }
    return true;
}

Vt2dFont *OutlineShow(Vt2dFont *font, const char *string, VnReal height, VnV2d *anchor,
                      const Vt2dBrush *brush);

bool ReadMetrics3(Vt2dFont *font, ReadContext *ctx)
{
    font->kind = vt2dFONTOUTLINE;
    font->height = 1.0f;
    // This line only shows whether anything follows the header: an empty one, or the end of the
    // file, gives a font without glyphs. The characters start on the line after it.
    if (!ReadLine(&ctx->lines) || ctx->lines.text[0] == '\n')
        return !ctx->lines.failed;
    bool haveChar = false;
    VnInt32 code = 0;
    Vt2dPath *path = nullptr;
    VnReal lastX = 0.0f;
    bool ok = true;
    while (ok && ReadLine(&ctx->lines))
    {
        const char *line = ctx->lines.text;
        VnReal v[6];
        // The loop has two states. Without a character, a line supplies the next code. With one,
        // lines are path commands until "end" stores the glyph and goes back to waiting.
        if (!haveChar)
        {
            // The first byte of a character line is skipped and the code is decoded from the
            // second. An empty line has its zero byte there and is passed over.
            const char *p = line + 1;
            if (line[0] == '\0' || *p == '\0')
                continue;
            if (!DecodeUtf8(p, &code) || code >= kCodeLimit)
                ok = false;
            haveChar = ok && code != 0;
        }
        else if (LineIs(line, "begin"))
        {
            // A second "begin" for the same character drops the path collected so far and starts
            // again.
            if (path)
                Vt2dPathDestroy(path);
            path = Vt2dPathCreate();
        }
        else if (LineIs(line, "end"))
        {
            Vt2dGlyph g = {};
            // The path passes to the glyph here, and path is cleared so that the cleanup after the
            // loop cannot destroy it again. An "end" without a "begin" still adds a glyph, with an
            // advance but no path.
            g.path = path ? _vt2dPathLock(_vt2dPathRemoveLonePoints(path)) : nullptr;
            // The advance is the x that the drawing commands left in lastX: after "lineto 0.6 0"
            // it is 0.6.
            g.advance = lastX;
            path = nullptr;
            haveChar = false;
            if (!AddGlyph(font, code, g))
            {
                // AddGlyph did not take the glyph, so its path is still owned here.
                Vt2dPathDestroy(g.path);
                ok = false;
            }
        }
        else if (!path)
            continue;
        else if (ReadFloats(line, "moveto", v, 2))
            Vt2dPathMoveto(path, v[0], v[1]), lastX = v[0];
        else if (ReadFloats(line, "lineto", v, 2))
            Vt2dPathLineto(path, v[0], v[1]), lastX = v[0];
        else if (ReadFloats(line, "curveto", v, 6))
            Vt2dPathCurveto(path, v[0], v[1], v[2], v[3], v[4], v[5]), lastX = v[0];
        else if (LineIs(line, "closepath"))
            Vt2dPathClosepath(path);
    }
    // The file ended, or a step failed, between "begin" and "end": the unfinished path makes no
    // glyph.
    if (path)
        Vt2dPathDestroy(path);
    if (!ok || ctx->lines.failed)
        return false;
    // Vt2dFontRead starts each font with BitmapShow, so an outline font has to switch.
    font->show = OutlineShow;
    return true;
}

// Opens "<folder><name>.met" from the first folder of the list that has it.
void *OpenMetrics(const char *name, ReadContext *ctx, char **nameBuffer)
{
    // The buffer is sized for the whole folder list, which is enough for any one folder in it. The
    // 5 covers ".met" and its zero byte. The caller frees the buffer even when no file is found.
    const size_t nameLength = std::strlen(name);
    *nameBuffer = static_cast<char *>(vnMalloc(std::strlen(fm.folders) + nameLength + 5, kBufferHint));
    if (!*nameBuffer)
        return nullptr;
    const char *folder = fm.folders;
    while (true)
    {
        // The folders are tried in list order and the first that opens wins. The name is appended
        // directly, so each folder must bring its own trailing separator.
        const char *end = std::strchr(folder, ';');
        const size_t length = end ? static_cast<size_t>(end - folder) : std::strlen(folder);
        std::memcpy(*nameBuffer, folder, length);
        std::memcpy(*nameBuffer + length, name, nameLength);
        std::memcpy(*nameBuffer + length + nameLength, ".met", 5);
        if (void *file = VnOsGetFileInterface()->vnfopen(*nameBuffer, "r"))
        {
            ctx->folder = folder;
            ctx->folderLength = length;
            return file;
        }
        if (!end)
            return nullptr;
        folder = end + 1;
    }
}

// ---- Showing ----------------------------------------------------------------------------

VnReal Fraction(VnReal pen, VnReal total) { return total > 0.0f ? pen / total : 0.0f; }

// Opens the glyph space: the anchor on the baseline, one unit the height.
bool BeginGlyphSpace(const Vt2dFont *font, VnReal height, const VnV2d *anchor)
{
    // On true the caller must call Vt2dCTMPop on every way out. On false nothing is left to pop.
    if (!Vt2dCTMPush())
        return false;
    Vt2dCTMTranslate(anchor->x, anchor->y);
    Vt2dCTMScale(height, height);
    // This comes after the scaling, so the baseline counts in glyph heights: 0.25 lowers the
    // glyphs by a quarter of the height and puts their baseline on the anchor.
    Vt2dCTMTranslate(0.0f, -font->baseline);
    return true;
}

// Bottom left, top left, bottom right, top right.
void QuadColours(VnUInt32 *colour, const Vt2dBrush *brush, VnReal left, VnReal right)
{
    if (!(brush->flags & vt2dBRUSHGRADIENT))
    {
        colour[0] = colour[1] = colour[2] = colour[3] = VnRGBAToARGB(brush->colour);
        return;
    }
    // The corner1 edge colours the bottom and the corner0 edge the top. left and right are
    // fractions of the string's width, so the gradient runs over the whole text and does not
    // restart at each glyph.
    const Vt2dBrushCorner &c0 = brush->corner0, &d0 = brush->delta0, &c1 = brush->corner1, &d1 = brush->delta1;
    auto at = [](const Vt2dBrushCorner &c, const Vt2dBrushCorner &d, VnReal f) {
        const VnReal rgba[4] = {c.r + d.r * f, c.g + d.g * f, c.b + d.b * f, c.a + d.a * f};
        return _vt2dPackColour(rgba);
    };
    colour[0] = at(c1, d1, left);
    colour[1] = at(c0, d0, left);
    colour[2] = at(c1, d1, right);
    colour[3] = at(c0, d0, right);
}

void DrawQuads(VnIm3DVertex *buffer, VnInt32 quads, VnMatrix *world)
{
    if (quads <= 0)
        return;
    // The primitive is closed only if the transform succeeded.
    if (VnIm3DTransform(buffer, static_cast<VnUInt32>(quads * 4), world,
                        vnIM3DTRANSFORMUV | vnIM3DTRANSFORMNOCLIP))
    {
        VnIm3DRenderIndexedPrimitive(vnPRIMTYPETRILIST, fm.quadIndices, static_cast<VnUInt32>(quads * 6));
        VnIm3DEnd();
    }
}

Vt2dFont *BitmapShow(Vt2dFont *font, const char *string, VnReal height, VnV2d *anchor,
                     const Vt2dBrush *brush)
{
    VnIm3DVertex *buffer = _vt2dBrushGetVertexBuffer();
    if (!buffer || !BeginGlyphSpace(font, height, anchor))
        return font;
    VnMatrix *world = _vt2dCTMGetWorldMatrix();
    if (!world)
    {
        Vt2dCTMPop();
        return font;
    }
    const VnReal z = Vt2dDeviceGetLayerDepth();
    // Only a gradient needs the string's width.
    const bool gradient = (brush->flags & vt2dBRUSHGRADIENT) != 0;
    // Measured at height 1, because pen also counts in glyph heights and the two are divided by
    // each other.
    const VnReal total = gradient ? Vt2dFontGetStringWidth(font, string, 1.0f) : 0.0f;
    VnReal pen = 0.0f;
    VnInt32 quads = 0;
    const VnRaster *current = nullptr;
    // Needed beside current: a first glyph with a null raster would equal the initial null and the
    // texture state would not be set.
    bool started = false;
    const char *s = string;
    for (VnInt32 code = NextCode(font, s); code; code = NextCode(font, s))
    {
        const Vt2dGlyph *g = _vt2dFontGetGlyph(font, code);
        if (!g)
            continue;
        // The waiting quads belong to the previous raster, so they are drawn before the state
        // changes. A full batch is drawn as well: 64 quads of 4 vertices fill the shared buffer of
        // 256.
        if (!started || g->raster != current || quads == kQuadsPerBatch)
        {
            DrawQuads(buffer, quads, world);
            quads = 0;
            if (!started || g->raster != current)
            {
                VnRenderStateSet(vnRSTEXTURERASTER, g->raster);
                current = g->raster;
                started = true;
            }
            // Text sets its own coordinates; the brush's would not apply after it.
            if (brush->texture && (brush->flags & vt2dBRUSHTEXCOORDS) && brush != _vt2dBrushGetDefault())
                const_cast<Vt2dBrush *>(brush)->flags &= ~vt2dBRUSHTEXCOORDS;
        }
        const VnReal a = g->advance;
        VnUInt32 colour[4];
        QuadColours(colour, brush, Fraction(pen, total), Fraction(pen + a, total));
        // The order of the four vertices must match QuadColours and the index table: bottom left,
        // top left, bottom right, top right.
        VnIm3DVertex *q = buffer + quads * 4;
        q[0] = {{pen, 0.0f, z}, {0.0f, 0.0f, 0.0f}, colour[0], g->uLeft, g->vBottom};
        q[1] = {{pen, 1.0f, z}, {0.0f, 0.0f, 0.0f}, colour[1], g->uLeft, g->vTop};
        q[2] = {{pen + a, 0.0f, z}, {0.0f, 0.0f, 0.0f}, colour[2], g->uRight, g->vBottom};
        q[3] = {{pen + a, 1.0f, z}, {0.0f, 0.0f, 0.0f}, colour[3], g->uRight, g->vTop};
        ++quads;
        pen += font->intergap + a;
    }
    // Draws what the loop left waiting, which is nothing if the string had no glyphs.
    DrawQuads(buffer, quads, world);
    // Turns the pen back into the caller's units: a pen of 2.5 at height 20 moves the anchor by
    // 50, so a following string continues there.
    anchor->x += pen * height;
    Vt2dCTMPop();
    return font;
}

Vt2dFont *OutlineShow(Vt2dFont *font, const char *string, VnReal height, VnV2d *anchor,
                      const Vt2dBrush *brush)
{
    if (!BeginGlyphSpace(font, height, anchor))
        return font;
    const char *s = string;
    for (VnInt32 code = NextCode(font, s); code; code = NextCode(font, s))
    {
        const Vt2dGlyph *g = _vt2dFontGetGlyph(font, code);
        // Only glyphs without a raster are drawn as outlines. One without a path draws nothing but
        // still moves on, as a space does.
        if (!g || g->raster)
            continue;
        if (g->path)
            Vt2dPathStroke(g->path, const_cast<Vt2dBrush *>(brush));
        // The matrix itself is the pen here: each glyph is stroked at the origin and the space
        // moves on by its advance. The pop at the end undoes all the steps.
        Vt2dCTMTranslate(font->intergap + g->advance, 0.0f);
    }
    Vt2dCTMPop();
    return font;
}

bool FolderListFits(const char *folders)
{
    const size_t needed = std::strlen(folders) + 1;
    // The buffer only grows, and a failed growth keeps the previous list usable.
    if (needed <= fm.foldersSize)
        return true;
    char *p = static_cast<char *>(vnRealloc(fm.folders, needed, kBufferHint | vnMEMHINTREALLOC));
    if (!p)
        return false;
    fm.folders = p;
    fm.foldersSize = needed;
    return true;
}
} // namespace

const char *Vt2dFontSetPath(const char *folders)
{
    // fm.folders is null while the module is closed, so a path can be set only after the open.
    // Null as the result means the old list still applies.
    if (!folders || !fm.folders || !FolderListFits(folders))
        return nullptr;
    std::memmove(fm.folders, folders, std::strlen(folders) + 1);
    return folders;
}

Vt2dFont *Vt2dFontRead(const char *name)
{
    // The name comes from the game's settings: it must stay in the font folders.
    if (!name || !fm.folders || !PlainFileName(name))
        return nullptr;
    Vt2dFont *font = NewFont();
    if (!font)
        return nullptr;
    font->show = BitmapShow;
    ReadContext ctx = {};
    char *nameBuffer = nullptr;
    ctx.lines.file = OpenMetrics(name, &ctx, &nameBuffer);
    if (!ctx.lines.file)
    {
        vnFree(nameBuffer);
        Vt2dFontDestroy(font);
        return nullptr;
    }
    bool ok = false;
    if (ReadLine(&ctx.lines))
    {
        const char *first = ctx.lines.text;
        // The line feed is part of the comparison. ReadLine has already turned "\r\n" into "\n",
        // so both kinds of file match.
        if (!std::strcmp(first, "METRICS1\n"))
            ok = ReadMetrics1(font, &ctx);
        else if (!std::strcmp(first, "METRICS2\n"))
            ok = ReadMetrics2(font, &ctx);
        else if (!std::strcmp(first, "METRICS3\n"))
            ok = ReadMetrics3(font, &ctx);
    }
    // The high code table is built from the shared map, so this must come before the reset. The
    // reset also runs after a failure, or the next font would inherit these codes.
    ok = ok && BuildHighCodes(font);
    ResetCodeMap();
    VnOsGetFileInterface()->vnfclose(ctx.lines.file);
    LineFree(&ctx.lines);
    vnFree(nameBuffer);
    if (!ok)
    {
        // Releases whatever the reader had stored so far: glyph paths, textures and the font
        // itself.
        Vt2dFontDestroy(font);
        return nullptr;
    }
    return font;
}

Vt2dFont *Vt2dFontShow(Vt2dFont *font, const char *string, VnReal height, VnV2d *anchor,
                       Vt2dBrush *brush)
{
    if (!font || !string || !anchor || !font->show)
        return font;
    return font->show(font, string, height, anchor, brush ? brush : _vt2dBrushGetDefault());
}

VnReal Vt2dFontGetStringWidth(Vt2dFont *font, const char *string, VnReal height)
{
    if (!font || !string)
        return 0.0f;
    VnReal sum = 0.0f;
    const char *s = string;
    // The gap is added after every glyph, the last included, which matches the pen of BitmapShow.
    // Two glyphs of 0.5 with a gap of 0.1 at height 10 give 12.
    for (VnInt32 code = NextCode(font, s); code; code = NextCode(font, s))
        if (const Vt2dGlyph *g = _vt2dFontGetGlyph(font, code))
            sum += g->advance + font->intergap;
    return height * sum;
}

VnReal Vt2dFontGetHeight(Vt2dFont *font)
{
    if (!font)
        return 0.0f;
    VnV2d ystep;
    if (!Vt2dDeviceGetStep(nullptr, &ystep, nullptr))
        return 0.0f;
    // The step may point in any direction, so its length is used and not its y part alone.
    return font->height * std::hypot(ystep.x, ystep.y);
}

Vt2dFont *Vt2dFontSetIntergapSpacing(Vt2dFont *font, VnReal spacing)
{
    if (font)
        font->intergap = spacing;
    return font;
}

VnBool Vt2dFontDestroy(Vt2dFont *font)
{
    if (!font)
        return 0;
    // The paths hang on the glyph entries, so they go before the list that holds the entries.
    for (VnInt32 i = 0; i < font->glyphCount; ++i)
        if (Vt2dGlyph *g = GlyphAt(font, i))
            Vt2dPathDestroy(g->path);
    if (font->glyphs)
        _vnSListDestroy(font->glyphs);
    vnFree(font->highCodes);
    for (VnTexture *&t : font->textures)
    {
        if (t)
            VnTextureDestroy(t);
        t = nullptr;
    }
    if (fm.freeList)
        vnFreeListFree(fm.freeList, font);
    return 1;
}

const Vt2dGlyph *_vt2dFontGetGlyph(const Vt2dFont *font, VnInt32 code)
{
    // Low codes index their table directly, high codes by their distance from firstCode: with
    // firstCode 0x410, code 0x415 reads entry 5. A code outside both tables, or in a gap, gives
    // null.
    VnInt32 index = -1;
    if (code >= 0 && code < vt2dFONTLOWCODES)
        index = font->lowCodes[code];
    else if (font->highCodes && code >= font->firstCode && code - font->firstCode < font->codeCount)
        index = font->highCodes[code - font->firstCode];
    return GlyphAt(font, index);
}

VnTexDictionary *_vt2dFontGetTexDictionary() { return fm.dictionary; }

VnBool _vt2dFontModuleOpen()
{
    if (fm.freeList)
        return 1;
    fm.freeList = VnFreeListCreateAndPreallocate(sizeof(Vt2dFont), 8, 0, 1, nullptr, kListHint);
    fm.folders = static_cast<char *>(vnMalloc(kFirstFolderBuffer, kBufferHint));
    if (!fm.freeList || !fm.folders)
    {
        // The close copes with a half-opened module, since it tests the dictionary and the free
        // list before destroying them.
        _vt2dFontModuleClose();
        return 0;
    }
    fm.foldersSize = kFirstFolderBuffer;
    std::snprintf(fm.folders, fm.foldersSize, "%s", "fonts\\");
    for (VnInt32 k = 0; k < kQuadsPerBatch; ++k)
    {
        // Quad 1 starts at vertex 4 and gets 4, 6, 7 and 4, 7, 5: two triangles that share the
        // diagonal from bottom left to top right. The highest index is 4 * 63 + 3 = 255.
        const auto b = static_cast<VnUInt16>(4 * k);
        const VnUInt16 quad[6] = {b, static_cast<VnUInt16>(b + 2), static_cast<VnUInt16>(b + 3), b,
                                  static_cast<VnUInt16>(b + 3), static_cast<VnUInt16>(b + 1)};
        std::memcpy(fm.quadIndices + 6 * k, quad, sizeof(quad));
    }
    fm.dictionary = VnTexDictionaryCreate();
    ResetCodeMap();
    return 1;
}

void _vt2dFontModuleClose()
{
    if (fm.dictionary)
    {
        // The dictionary must not stay current once it is destroyed.
        if (VnTexDictionaryGetCurrent() == fm.dictionary)
            VnTexDictionarySetCurrent(nullptr);
        VnTexDictionaryDestroy(fm.dictionary);
    }
    // Fonts are allocated from this list, so they have to be destroyed before it is.
    if (fm.freeList)
        VnFreeListDestroy(fm.freeList);
    vnFree(fm.codeMap);
    vnFree(fm.folders);
    // Clearing everything marks the module as closed and lets it be opened again.
    fm = {};
}
