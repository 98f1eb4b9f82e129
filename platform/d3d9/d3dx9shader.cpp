// D3DXAssembleShader: shader assembly text to the token stream of d3d9shader.h.
//
// One instruction per line; ';' and "//" start a comment. Register names,
// opcodes and swizzles are read case-insensitively. Constant indices may be
// sums ("c[1 + 5]") and hold one address component ("c[a0.x + 7]"). Macros
// (m4x4, m4x3, m3x4, m3x3, m3x2) stay single instructions in the stream.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/d3d9/d3d9shader.h"
#include "platform/d3d9/d3dx9.h"

// Turns shader assembly text into a Direct3D 9 token stream, one source line at a time, and
// returns it in a reference-counted buffer. D3DXAssembleShader cuts the text into lines and feeds
// them to one Assembler, which takes the version line first, because that line decides which
// registers, modifiers and token layout later lines get. An instruction is split into a word and
// operands, the operands become parameter tokens, and emit appends them after the opcode token.
// Parsing errors travel up as a thrown Failure, and the finished stream goes through
// D3d9ParseShader before a buffer is handed out.
ULONG ID3DXBuffer::Release()
{
    // The new count is copied to a local because the member it comes from is gone once the object
    // deletes itself. The delete also means that a buffer must come from new, as bufferOf makes
    // it.
    const ULONG left = --refs;
    if (!left)
        delete this;
    return left;
}

namespace
{

// Thrown from the parsing code and caught in D3DXAssembleShader, which puts the line number in
// front of the text. Throwers therefore describe the problem without saying where it is.
struct Failure
{
    std::string text;
};

std::string trim(const std::string &s)
{
    // Narrows the range [b, e) from both ends. For blank text the first loop runs b up to e, so
    // the result is an empty string. A carriage return counts as white space, so lines that end in
    // CR LF work too.
    size_t b = 0, e = s.size();
    while (b < e && isspace((unsigned char)s[b]))
        ++b;
    while (e > b && isspace((unsigned char)s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

std::string lower(std::string s)
{
    for (char &c : s)
        c = (char)tolower((unsigned char)c);
    return s;
}

// Removes all white space: operands are read without it.
std::string squeeze(const std::string &s)
{
    std::string out;
    for (char c : s)
        if (!isspace((unsigned char)c))
            out += c;
    return out;
}

bool parseNumber(const std::string &s, long *out)
{
    // Takes plain decimal digits without a sign, and leaves *out untouched on failure. The limit
    // of nine digits keeps the largest value at 999999999, which fits a 32-bit long, so the sum
    // below cannot overflow.
    if (s.empty() || s.size() > 9)
        return false;
    long v = 0;
    for (char c : s)
    {
        if (!isdigit((unsigned char)c))
            return false;
        v = v * 10 + (c - '0');
    }
    *out = v;
    return true;
}

// Maps a position or colour letter to its component, 0 to 3. Letters must already be lower case.
// Anything else gives -1, which maskOf, swizzleOf and index each turn into a Failure.
int componentOf(char c)
{
    switch (c)
    {
    case 'x':
    case 'r':
        return 0;
    case 'y':
    case 'g':
        return 1;
    case 'z':
    case 'b':
        return 2;
    case 'w':
    case 'a':
        return 3;
    default:
        return -1;
    }
}

// One parsed register as reg leaves it. For a relative constant, number holds the fixed part of
// the index and relativeComponent the a0 component that is added at run time.
struct Operand
{
    uint8_t type = 0;
    uint32_t number = 0;
    bool relative = false;
    int relativeComponent = 0;
    std::string rest; // what follows the register: ".mask", "_bx2" ...
};

class Assembler
{
  public:
    std::vector<DWORD> tokens;
    // Filled for blank and comment lines too, so that the position in the list stays equal to the
    // line number less one.
    std::vector<size_t> lineStarts; // first token of each line's output, by line - 1

    void line(const std::string &raw)
    {
        lineStarts.push_back(tokens.size());
        std::string text = raw;
        const size_t semi = text.find(';'), slashes = text.find("//");
        // find answers npos, the largest size_t, when a mark is absent, so the minimum picks the
        // nearer comment mark, or the whole line when there is neither.
        text = trim(text.substr(0, std::min(semi, slashes)));
        if (text.empty())
            return;
        if (!versionSeen)
        {
            version(lower(text));
            return;
        }
        instruction(text);
    }

    void finish()
    {
        // A text made of nothing but blanks and comments gets here without a version token and
        // fails. Otherwise the end token closes the stream, so no line may be added afterwards.
        if (!versionSeen)
            throw Failure{"no version line"};
        tokens.push_back(D3DSHADER_END);
    }

  private:
    bool versionSeen = false;
    // These two are set by the version line and steer the rest: pixel decides which registers and
    // modifiers are legal, and major decides whether emit writes instruction lengths and whether
    // source writes an address token.
    bool pixel = false;
    int major = 0;

    void version(const std::string &v)
    {
        struct Known
        {
            const char *name;
            DWORD token;
        };
        // The name must match as a whole. vs_2_x has no number of its own for the x and is stored
        // as version 2.1.
        static const Known known[] = {
            {"vs_1_1", D3DVS_VERSION(1, 1)}, {"vs_2_0", D3DVS_VERSION(2, 0)},
            {"vs_2_x", D3DVS_VERSION(2, 1)}, {"ps_1_0", D3DPS_VERSION(1, 0)},
            {"ps_1_1", D3DPS_VERSION(1, 1)}, {"ps_1_2", D3DPS_VERSION(1, 2)},
            {"ps_1_3", D3DPS_VERSION(1, 3)}};
        for (const Known &k : known)
            if (v == k.name)
            {
                tokens.push_back(k.token);
                versionSeen = true;
                // The upper half of a version token is 0xFFFF for pixel shaders and 0xFFFE for
                // vertex shaders. The major version sits in bits 8 to 15.
                pixel = (k.token >> 16) == 0xFFFF;
                major = (int)((k.token >> 8) & 0xFF);
                return;
            }
        throw Failure{"the first line names vs_1_1, vs_2_0, vs_2_x or ps_1_0..ps_1_3"};
    }

    static std::vector<std::string> operandsOf(const std::string &s)
    {
        std::vector<std::string> out;
        size_t start = 0;
        int depth = 0;
        // The loop runs one step past the last character so that the end of the text closes the
        // final operand just as a comma does. Commas inside brackets do not split: "r0, c[a0.x +
        // 7]" gives "r0" and "c[a0.x+7]".
        for (size_t i = 0; i <= s.size(); ++i)
        {
            if (i < s.size() && s[i] == '[')
                ++depth;
            else if (i < s.size() && s[i] == ']')
                --depth;
            else if (i == s.size() || (s[i] == ',' && depth == 0))
            {
                out.push_back(squeeze(s.substr(start, i - start)));
                start = i + 1;
            }
        }
        // An instruction without operands, such as nop, yields one empty piece, which must count
        // as none for the operand count check. An empty piece between two commas is kept, and reg
        // later refuses it as an unknown register.
        if (out.size() == 1 && out[0].empty())
            out.clear();
        return out;
    }

    // Parses the register at the start of `s` (lower case, no spaces).
    Operand reg(const std::string &s) const
    {
        Operand o;
        size_t i = 0;
        // Reads the digits from position `from` and returns the position after them, where a mask,
        // swizzle or modifier may begin. No digits at all is a failure, because parseNumber
        // refuses an empty string.
        auto number = [&](size_t from, uint32_t *n)
        {
            size_t j = from;
            while (j < s.size() && isdigit((unsigned char)s[j]))
                ++j;
            long v;
            if (!parseNumber(s.substr(from, j - from), &v))
                throw Failure{"register number expected in \"" + s + "\""};
            *n = (uint32_t)v;
            return j;
        };
        // The order of these tests matters. The named outputs and the bracketed constant are tried
        // before the one-letter registers, since "c[" would otherwise be taken as a plain c
        // register whose number is missing.
        if (s.compare(0, 4, "opos") == 0)
        {
            o.type = D3DSPR_RASTOUT;
            o.number = D3DSRO_POSITION;
            i = 4;
        }
        else if (s.compare(0, 4, "ofog") == 0)
        {
            o.type = D3DSPR_RASTOUT;
            o.number = D3DSRO_FOG;
            i = 4;
        }
        else if (s.compare(0, 4, "opts") == 0)
        {
            o.type = D3DSPR_RASTOUT;
            o.number = D3DSRO_POINT_SIZE;
            i = 4;
        }
        else if (s.compare(0, 2, "od") == 0)
        {
            o.type = D3DSPR_ATTROUT;
            i = number(2, &o.number);
        }
        else if (s.compare(0, 2, "ot") == 0)
        {
            o.type = D3DSPR_TEXCRDOUT;
            i = number(2, &o.number);
        }
        else if (s.compare(0, 2, "c[") == 0)
        {
            const size_t close = s.find(']');
            if (close == std::string::npos)
                throw Failure{"missing ']' in \"" + s + "\""};
            o.type = D3DSPR_CONST;
            index(s.substr(2, close - 2), &o);
            i = close + 1;
        }
        else if (!s.empty() && (s[0] == 'r' || s[0] == 'v' || s[0] == 'c' || s[0] == 't' ||
                                s[0] == 'a'))
        {
            const char k = s[0];
            // Address and texture registers have the same type number and are told apart by the
            // kind of shader. The two checks below therefore refuse the wrong letter, which would
            // otherwise assemble into the other register.
            o.type = k == 'r'   ? D3DSPR_TEMP
                     : k == 'v' ? D3DSPR_INPUT
                     : k == 'c' ? D3DSPR_CONST
                                : D3DSPR_TEXTURE; // t and a share the type number
            if (k == 't' && !pixel)
                throw Failure{"texture registers belong to pixel shaders"};
            if (k == 'a' && pixel)
                throw Failure{"the address register belongs to vertex shaders"};
            i = number(1, &o.number);
        }
        else
        {
            throw Failure{"unknown register \"" + s + "\""};
        }
        // A register number has 11 bits in the token, so 0x7FF, or 2047, is the highest that fits.
        if (o.number > 0x7FF)
            throw Failure{"register number too large in \"" + s + "\""};
        o.rest = s.substr(i);
        return o;
    }

    // The inside of c[...]: integers and at most one a0.<component>, added.
    static void index(const std::string &e, Operand *o)
    {
        // Reads terms separated by + or -. "1+5" gives 6, while "a0.x+7" sets relative with
        // component 0 and leaves 7 as the number. White space must be gone already, which
        // operandsOf sees to.
        long sum = 0;
        size_t i = 0;
        int sign = 1;
        bool any = false;
        // The test is <= so that a sign at the very end starts one more, empty term, which
        // parseNumber refuses. A leading sign fails in the same way.
        while (i <= e.size())
        {
            size_t j = i;
            while (j < e.size() && e[j] != '+' && e[j] != '-')
                ++j;
            const std::string term = e.substr(i, j - i);
            if (term.size() == 4 && term.compare(0, 3, "a0.") == 0)
            {
                const int c = componentOf(term[3]);
                if (o->relative || c < 0 || sign < 0)
                    throw Failure{"one added a0 component per index"};
                o->relative = true;
                o->relativeComponent = c;
            }
            else
            {
                long v;
                if (!parseNumber(term, &v))
                    throw Failure{"bad constant index \"" + e + "\""};
                sum += sign * v;
            }
            any = true;
            if (j >= e.size())
                break;
            sign = e[j] == '-' ? -1 : 1;
            i = j + 1;
        }
        // Checked on the total and not term by term, so "2-1" is accepted, while "a0.x-1" fails
        // because its fixed part would be negative.
        if (!any || sum < 0 || sum > 0x7FF)
            throw Failure{"constant index out of range in \"" + e + "\""};
        o->number = (uint32_t)sum;
    }

    static uint8_t maskOf(const std::string &letters)
    {
        if (letters.empty() || letters.size() > 4)
            throw Failure{"bad write mask \"" + letters + "\""};
        // Sets one bit per letter, x being bit 0: "xz" gives 1 | 4 = 5. Letters have to rise,
        // which also refuses repeats. An unknown letter is -1, which is not above the starting
        // value of last, so it fails in the same test.
        uint8_t mask = 0;
        int last = -1;
        for (char c : letters)
        {
            const int k = componentOf(c);
            if (k <= last)
                throw Failure{"write mask letters go in x, y, z, w order"};
            mask |= (uint8_t)(1 << k);
            last = k;
        }
        return mask;
    }

    static uint8_t swizzleOf(const std::string &letters)
    {
        if (letters.empty() || letters.size() > 4)
            throw Failure{"bad swizzle \"" + letters + "\""};
        int c[4];
        for (size_t i = 0; i < 4; ++i)
        {
            // A short swizzle repeats its last letter: "xy" is read as x, y, y, y. With two bits
            // per component and x lowest, "xyzw" packs to 0xE4 and "y" to 0x55.
            const char letter = i < letters.size() ? letters[i] : letters.back();
            c[i] = componentOf(letter);
            if (c[i] < 0)
                throw Failure{"bad swizzle \"" + letters + "\""};
        }
        return (uint8_t)(c[0] | c[1] << 2 | c[2] << 4 | c[3] << 6);
    }

    DWORD regBits(const Operand &o) const
    {
        // Bit 31 is set in parameter tokens and clear in opcode tokens, which lets a reader of the
        // stream tell the two apart.
        return 0x80000000u | D3d9ShaderRegisterBits(o.type, o.number);
    }

    DWORD dest(const std::string &text, uint8_t modifier, int shift) const
    {
        Operand o = reg(text);
        // Without a mask the four components are written.
        uint8_t mask = 0xF;
        if (!o.rest.empty())
        {
            if (o.rest[0] != '.')
                throw Failure{"unexpected \"" + o.rest + "\" after a destination"};
            mask = maskOf(o.rest.substr(1));
        }
        if (o.relative)
            throw Failure{"a destination is not addressed relatively"};
        // The shift is a signed 4-bit field: _x2 is 1, _x4 is 2, and _d2 is -1, which the & 0xF
        // turns into 0xF so that no higher bits leak into the token.
        return regBits(o) | (DWORD)mask << 16 | (DWORD)modifier << 20 |
               (DWORD)(shift & 0xF) << 24;
    }

    void source(std::string text, std::vector<DWORD> *out) const
    {
        bool negate = false, complement = false;
        // Signs are stripped before reg sees the text, as it expects the register at the front. A
        // minus and "1-" cannot be combined, because the token has one modifier field.
        if (!text.empty() && text[0] == '-')
        {
            negate = true;
            text = text.substr(1);
        }
        if (text.compare(0, 2, "1-") == 0)
        {
            if (!pixel || negate)
                throw Failure{"1-x is a pixel-shader source modifier"};
            complement = true;
            text = text.substr(2);
        }
        Operand o = reg(text);
        std::string rest = o.rest;
        uint8_t modifier = negate ? D3DSPSM_NEG : D3DSPSM_NONE;
        uint8_t swizzle = D3DSP_NOSWIZZLE;
        // What follows the register is eaten piece by piece, so a swizzle and a suffix may come in
        // either order, as in "r0_bx2.a" or "r0.a_bx2".
        while (!rest.empty())
        {
            if (rest[0] == '.')
            {
                size_t j = 1;
                while (j < rest.size() && isalpha((unsigned char)rest[j]))
                    ++j;
                swizzle = swizzleOf(rest.substr(1, j - 1));
                rest = rest.substr(j);
                continue;
            }
            struct Suffix
            {
                const char *text;
                uint8_t plain, negated;
            };
            static const Suffix suffixes[] = {{"_bx2", D3DSPSM_SIGN, D3DSPSM_SIGNNEG},
                                              {"_bias", D3DSPSM_BIAS, D3DSPSM_BIASNEG},
                                              {"_x2", D3DSPSM_X2, D3DSPSM_X2NEG}};
            bool matched = false;
            for (const Suffix &sfx : suffixes)
            {
                const size_t n = strlen(sfx.text);
                // The comparison with D3DSPSM_NEG holds while no suffix has been taken, so a
                // second one fails as unexpected. Suffixes are also refused in vertex shaders and
                // after "1-".
                if (rest.compare(0, n, sfx.text) == 0 && pixel && !complement &&
                    modifier <= D3DSPSM_NEG)
                {
                    // Negation and suffix share one field, so "-r0_bx2" takes the combined code
                    // and not two separate ones.
                    modifier = negate ? sfx.negated : sfx.plain;
                    rest = rest.substr(n);
                    matched = true;
                    break;
                }
            }
            if (!matched)
                throw Failure{"unexpected \"" + rest + "\" in a source"};
        }
        if (complement)
            modifier = D3DSPSM_COMP;
        DWORD t = regBits(o) | (DWORD)swizzle << 16 | (DWORD)modifier << 24;
        if (o.relative)
        {
            // A version 1 token has a flag for relative addressing but no place to name the
            // component, so a0.x is the one it can mean.
            if (major < 2 && o.relativeComponent != 0)
                throw Failure{"version 1 addresses constants with a0.x"};
            t |= D3DSHADER_ADDRMODE_RELATIVE;
        }
        out->push_back(t);
        // From version 2 on, a second token names the address register. Multiplying by 0x55 copies
        // the 2-bit component into the four swizzle places: z is 2, and 2 * 0x55 = 0xAA.
        if (o.relative && major >= 2)
            out->push_back(0x80000000u | D3d9ShaderRegisterBits(D3DSPR_ADDR, 0) |
                           (DWORD)(o.relativeComponent * 0x55) << 16);
    }

    void emit(DWORD opcode, bool coissue, const std::vector<DWORD> &params)
    {
        DWORD t = opcode;
        // From version 2 on, bits 24 and up hold how many tokens follow the opcode. The count
        // comes from params, so it includes the extra token of a relative source. Version 1
        // streams leave it at zero.
        if (major >= 2)
            t |= (DWORD)params.size() << 24;
        if (coissue)
            t |= D3DSI_COISSUE;
        tokens.push_back(t);
        tokens.insert(tokens.end(), params.begin(), params.end());
    }

    void declaration(const std::string &usageText, const std::vector<std::string> &operands)
    {
        // The place in this table is the usage number written into the token, so the order must
        // stay that of D3DDECLUSAGE.
        static const char *const usages[] = {
            "position", "blendweight", "blendindices", "normal", "psize",
            "texcoord", "tangent",     "binormal",     "tessfactor", "positiont",
            "color",    "fog",         "depth",        "sample"};
        // Splits trailing digits off the usage: "texcoord3" becomes "texcoord" and 3, and the
        // usage token is 0x80030005. Without digits the index stays 0.
        size_t digits = usageText.size();
        while (digits > 0 && isdigit((unsigned char)usageText[digits - 1]))
            --digits;
        const std::string name = usageText.substr(0, digits);
        long index = 0;
        if (digits < usageText.size() && !parseNumber(usageText.substr(digits), &index))
            throw Failure{"bad usage index"};
        int usage = -1;
        for (int u = 0; u < (int)(sizeof usages / sizeof usages[0]); ++u)
            if (name == usages[u])
                usage = u;
        if (usage < 0 || index > 15)
            throw Failure{"unknown declaration dcl_" + usageText};
        if (operands.size() != 1)
            throw Failure{"dcl takes one register"};
        const DWORD usageToken = 0x80000000u | (DWORD)usage | (DWORD)index << 16;
        emit(D3DSIO_DCL, false, {usageToken, dest(operands[0], 0, 0)});
    }

    void instruction(const std::string &text)
    {
        std::string body = text;
        bool coissue = false;
        // A leading + pairs this instruction with the one before it. It becomes a flag on the
        // opcode token, and the spaces after it are dropped so that the word can be found.
        if (body[0] == '+')
        {
            coissue = true;
            body = trim(body.substr(1));
        }
        size_t space = 0;
        while (space < body.size() && !isspace((unsigned char)body[space]))
            ++space;
        const std::string word = lower(body.substr(0, space));
        const std::vector<std::string> operands = operandsOf(lower(body.substr(space)));
        // Declarations branch off before the modifier code, since what follows their underscore is
        // a usage and not a modifier.
        if (word.compare(0, 4, "dcl_") == 0)
        {
            declaration(word.substr(4), operands);
            return;
        }
        std::string name = word;
        uint8_t modifier = 0;
        int shift = 0;
        const size_t underscore = word.find('_');
        if (underscore != std::string::npos)
        {
            name = word.substr(0, underscore);
            std::string mods = word.substr(underscore);
            // Takes one modifier per turn from the front: "_x2_sat" gives "x2", then "sat". _pp is
            // accepted in both kinds of shader and leaves no bit in the token.
            while (!mods.empty())
            {
                size_t next = mods.find('_', 1);
                const std::string m = mods.substr(1, next == std::string::npos ? next : next - 1);
                if (m == "sat")
                    modifier |= D3DSPDM_SATURATE;
                else if (m == "x2" && pixel)
                    shift = 1;
                else if (m == "x4" && pixel)
                    shift = 2;
                else if (m == "d2" && pixel)
                    shift = -1;
                else if (m != "pp")
                    throw Failure{"unknown instruction modifier _" + m};
                mods = next == std::string::npos ? std::string() : mods.substr(next);
            }
        }
        struct Op
        {
            const char *name;
            uint16_t opcode;
        };
        static const Op ops[] = {
            {"nop", D3DSIO_NOP},   {"mov", D3DSIO_MOV},   {"mova", D3DSIO_MOVA},
            {"add", D3DSIO_ADD},   {"sub", D3DSIO_SUB},   {"mad", D3DSIO_MAD},
            {"mul", D3DSIO_MUL},   {"rcp", D3DSIO_RCP},   {"rsq", D3DSIO_RSQ},
            {"dp3", D3DSIO_DP3},   {"dp4", D3DSIO_DP4},   {"min", D3DSIO_MIN},
            {"max", D3DSIO_MAX},   {"slt", D3DSIO_SLT},   {"sge", D3DSIO_SGE},
            {"frc", D3DSIO_FRC},   {"m4x4", D3DSIO_M4x4}, {"m4x3", D3DSIO_M4x3},
            {"m3x4", D3DSIO_M3x4}, {"m3x3", D3DSIO_M3x3}, {"m3x2", D3DSIO_M3x2},
            {"expp", D3DSIO_EXPP}, {"tex", D3DSIO_TEX}};
        int opcode = -1;
        for (const Op &op : ops)
            if (name == op.name)
                opcode = op.opcode;
        if (opcode < 0)
            throw Failure{"unknown instruction \"" + name + "\""};
        int sources;
        bool writes;
        // The number of sources and whether there is a destination come from the shared opcode
        // table, so an opcode added above needs its shape there as well.
        D3d9ShaderOpcodeShape((uint16_t)opcode, &sources, &writes);
        if (operands.size() != (size_t)sources + (writes ? 1 : 0))
            throw Failure{"wrong operand count for " + name};
        std::vector<DWORD> params;
        // The destination goes first in the token list, and its modifier and shift belong to it
        // alone. The sources follow in the order they were written.
        if (writes)
            params.push_back(dest(operands[0], modifier, shift));
        for (int i = 0; i < sources; ++i)
            source(operands[(size_t)i + 1], &params);
        emit((DWORD)opcode, coissue, params);
    }
};

// Copies the bytes into a new buffer with a count of one, which belongs to whoever receives it and
// ends with Release.
ID3DXBuffer *bufferOf(const void *data, size_t size)
{
    auto *b = new ID3DXBuffer;
    b->bytes.assign((const uint8_t *)data, (const uint8_t *)data + size);
    return b;
}

} // namespace

HRESULT D3DXAssembleShader(const char *text, UINT length, const D3DXMACRO *, void *, DWORD,
                           ID3DXBuffer **shader, ID3DXBuffer **errors)
{
    // Both outputs are cleared before anything can fail, so a caller may test them whatever the
    // result is.
    if (shader)
        *shader = nullptr;
    if (errors)
        *errors = nullptr;
    std::string message;
    if (!text || !shader)
    {
        message = "no text or no output";
    }
    else
    {
        Assembler a;
        int lineNumber = 0;
        length = (UINT)strnlen(text, length); // a terminating NUL may be counted
        try
        {
            size_t start = 0;
            // The test is <= so that an empty text still counts as one line. Text that ends in a
            // newline gets one more empty line, which adds no tokens.
            while (start <= length)
            {
                size_t end = start;
                while (end < length && text[end] != '\n')
                    ++end;
                ++lineNumber;
                a.line(std::string(text + start, end - start));
                start = end + 1;
            }
            a.finish();
            D3d9ShaderProgram program;
            std::string error;
            size_t where = 0;
            if (!D3d9ParseShader(a.tokens.data(), a.tokens.size(), &program, &error, &where))
            {
                // The line whose tokens hold the one the check stopped at.
                lineNumber = 1;
                for (size_t i = 0; i < a.lineStarts.size(); ++i)
                    if (a.lineStarts[i] <= where)
                        lineNumber = (int)i + 1;
                throw Failure{error};
            }
            *shader = bufferOf(a.tokens.data(), a.tokens.size() * sizeof(DWORD));
            return D3D_OK;
        }
        catch (const Failure &f)
        {
            char line[512];
            // Text longer than the array is cut, and the terminating NUL is still written.
            snprintf(line, sizeof line, "line %d: %s", lineNumber, f.text.c_str());
            message = line;
        }
    }
    // The size includes the terminating NUL, so the caller can use the buffer as a C string. The
    // caller releases it.
    if (errors)
        *errors = bufferOf(message.c_str(), message.size() + 1);
    return D3DXERR_INVALIDDATA;
}
