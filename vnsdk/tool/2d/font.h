// 2D toolkit fonts, read from ".met" metric files: bitmap fonts whose glyph
// boxes are listed (METRICS1) or found in the image (METRICS2), drawn as
// textured quads, and outline fonts (METRICS3) drawn as stroked paths.
#pragma once

#include "vnsdk/src/plcore/balist.h"
#include "vnsdk/src/plcore/bavector.h"
#include "vnsdk/tool/2d/brush.h"
#include "vnsdk/tool/2d/path.h"

struct VnRaster;
struct VnTexture;
struct VnTexDictionary;
struct Vt2dFont;

enum Vt2dFontKind : VnInt32
{
    vt2dFONTBITMAP = 0,
    vt2dFONTOUTLINE = 1,
};

// Strings of a font with this flag hold 16-bit little-endian codes and end
// with a 16-bit zero.
constexpr VnUInt32 vt2dFONTWIDECODES = 0x2;
constexpr VnInt32 vt2dFONTPAGES = 4;
constexpr VnInt32 vt2dFONTLOWCODES = 128;

struct Vt2dGlyph
{
    VnReal advance;     // width in units of the font height
    VnRaster *raster;   // of the glyph's page; null for outline glyphs
    VnReal uLeft, vTop, uRight, vBottom;
    Vt2dPath *path;     // outline, or null
    VnUInt8 page;
};

typedef Vt2dFont *(*Vt2dFontShowFunction)(Vt2dFont *font, const char *string, VnReal height,
                                           VnV2d *anchor, const Vt2dBrush *brush);

struct Vt2dFont
{
    VnInt32 kind;
    VnReal height;      // cell height in pixels (bitmap) or 1 (outline)
    VnReal baseline;    // fraction of the height
    VnReal intergap;    // added after every glyph, in units of the height
    VnUInt32 flags;
    VnTexture *textures[vt2dFONTPAGES];
    VnInt16 lowCodes[vt2dFONTLOWCODES];
    VnInt32 firstCode;
    VnInt32 codeCount;
    VnInt16 *highCodes; // index = code - firstCode; null without codes from 0x80
    VnInt32 glyphCount;
    VnSList *glyphs;
    Vt2dFontShowFunction show;
};

const char *Vt2dFontSetPath(const char *folders);
Vt2dFont *Vt2dFontRead(const char *name);
// A null brush draws flat white.
Vt2dFont *Vt2dFontShow(Vt2dFont *font, const char *string, VnReal height, VnV2d *anchor,
                       Vt2dBrush *brush);
VnReal Vt2dFontGetStringWidth(Vt2dFont *font, const char *string, VnReal height);
VnReal Vt2dFontGetHeight(Vt2dFont *font);
Vt2dFont *Vt2dFontSetIntergapSpacing(Vt2dFont *font, VnReal spacing);
VnBool Vt2dFontDestroy(Vt2dFont *font);

// The glyph of a code, or null.
const Vt2dGlyph *_vt2dFontGetGlyph(const Vt2dFont *font, VnInt32 code);
// The dictionary into which font textures are read.
VnTexDictionary *_vt2dFontGetTexDictionary();
VnBool _vt2dFontModuleOpen();
void _vt2dFontModuleClose();
