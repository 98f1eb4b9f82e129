// The token encoding of vertex and pixel shaders, and its reader.
//
// One encoding for everybody: the assembler (d3dx9) writes it, the device
// validates it when a shader is created, the GL backend translates what the
// reader gives, and the tests interpret it on the CPU.
//
// Tokens (32 bits each):
// - version: 0xFFFE0000 | major << 8 | minor (vertex), 0xFFFF0000 | ... (pixel);
// - instruction: opcode in bits 0-15, controls in 16-23, from version 2 on
//   the count of the tokens that follow in bits 24-27, co-issue bit 30;
// - destination: bit 31, register number 0-10, type bits 0-2 at 28-30 and
//   bits 3-4 at 11-12, write mask 16-19, result modifier 20-23 (1 saturate),
//   shift 24-27 (signed: 1 x2, 2 x4, 15 d2);
// - source: bit 31, number and type as above, bit 13 relative addressing,
//   swizzle 16-23 (two bits per component, x first), modifier 24-27. From
//   version 2 on a relative source is followed by one token naming the
//   address register and (as a replicated swizzle) its component; version 1
//   always reads a0.x;
// - dcl: the instruction token, a usage token (bit 31, usage 0-4, usage
//   index 16-19) and the destination token of the declared input;
// - comment: 0xFFFE | length << 16, then length tokens; end: 0x0000FFFF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"

constexpr uint16_t D3DSIO_NOP = 0, D3DSIO_MOV = 1, D3DSIO_ADD = 2, D3DSIO_SUB = 3,
                   D3DSIO_MAD = 4, D3DSIO_MUL = 5, D3DSIO_RCP = 6, D3DSIO_RSQ = 7,
                   D3DSIO_DP3 = 8, D3DSIO_DP4 = 9, D3DSIO_MIN = 10, D3DSIO_MAX = 11,
                   D3DSIO_SLT = 12, D3DSIO_SGE = 13, D3DSIO_FRC = 19, D3DSIO_M4x4 = 20,
                   D3DSIO_M4x3 = 21, D3DSIO_M3x4 = 22, D3DSIO_M3x3 = 23, D3DSIO_M3x2 = 24,
                   D3DSIO_DCL = 31, D3DSIO_MOVA = 46, D3DSIO_TEX = 66, D3DSIO_EXPP = 78,
                   D3DSIO_COMMENT = 0xFFFE, D3DSIO_END = 0xFFFF;

// Register types. ADDR (vertex shaders) and TEXTURE (pixel shaders) share 3.
constexpr uint8_t D3DSPR_TEMP = 0, D3DSPR_INPUT = 1, D3DSPR_CONST = 2, D3DSPR_ADDR = 3,
                  D3DSPR_TEXTURE = 3, D3DSPR_RASTOUT = 4, D3DSPR_ATTROUT = 5,
                  D3DSPR_TEXCRDOUT = 6;
// Numbers of the RASTOUT registers.
constexpr uint16_t D3DSRO_POSITION = 0, D3DSRO_FOG = 1, D3DSRO_POINT_SIZE = 2;

// Source modifiers.
constexpr uint8_t D3DSPSM_NONE = 0, D3DSPSM_NEG = 1, D3DSPSM_BIAS = 2, D3DSPSM_BIASNEG = 3,
                  D3DSPSM_SIGN = 4, D3DSPSM_SIGNNEG = 5, D3DSPSM_COMP = 6, D3DSPSM_X2 = 7,
                  D3DSPSM_X2NEG = 8;
// Result modifier bits.
constexpr uint8_t D3DSPDM_SATURATE = 1;

constexpr DWORD D3DSI_COISSUE = 0x40000000u;
constexpr DWORD D3DSHADER_ADDRMODE_RELATIVE = 1u << 13;
constexpr uint8_t D3DSP_NOSWIZZLE = 0xE4; // x, y, z, w
constexpr DWORD D3DSHADER_END = 0x0000FFFFu;

// Bits of a register's type and number in a parameter token.
constexpr DWORD D3d9ShaderRegisterBits(uint8_t type, uint32_t number)
{
    return ((DWORD)(type & 7) << 28) | ((DWORD)(type & 0x18) << 8) | (number & 0x7FF);
}

struct D3d9ShaderSource
{
    uint8_t type = 0;
    uint16_t number = 0;
    uint8_t swizzle = D3DSP_NOSWIZZLE;
    uint8_t modifier = D3DSPSM_NONE;
    bool relative = false;
    uint8_t relativeComponent = 0; // of a0: 0 x .. 3 w
    // The component that swizzled component i reads (0 x .. 3 w).
    int component(int i) const { return (swizzle >> (2 * i)) & 3; }
};

struct D3d9ShaderDest
{
    uint8_t type = 0;
    uint16_t number = 0;
    uint8_t mask = 0xF; // bit 0 x .. bit 3 w
    uint8_t modifier = 0;
    int8_t shift = 0; // 1 x2, 2 x4, -1 d2
};

struct D3d9ShaderInstruction
{
    uint16_t opcode = D3DSIO_NOP;
    bool coissue = false;
    D3d9ShaderDest dest;
    uint8_t sourceCount = 0;
    D3d9ShaderSource source[3];
};

struct D3d9ShaderDeclaration
{
    uint8_t usage = 0;
    uint8_t usageIndex = 0;
    uint16_t number = 0; // the input register
};

struct D3d9ShaderProgram
{
    bool pixel = false;
    uint8_t major = 0, minor = 0;
    std::vector<D3d9ShaderDeclaration> declarations;
    std::vector<D3d9ShaderInstruction> code; // without declarations, comments and end
    uint32_t tokenCount = 0;                 // version to end token, inclusive
};

// Register files a program may use, by kind and version.
struct D3d9ShaderLimits
{
    uint16_t temps, inputs, constants, textures;
};
D3d9ShaderLimits D3d9ShaderLimitsOf(bool pixel, uint8_t major);

// Sources an opcode takes, and whether it writes a destination; false for an
// opcode the layer does not know.
bool D3d9ShaderOpcodeShape(uint16_t opcode, int *sources, bool *writes);

// Reads and checks a token stream of at most `count` tokens. On failure
// answers false with the reason in `error`, the index of the token it stopped
// at in `where` (when given), and `out` unspecified.
bool D3d9ParseShader(const DWORD *tokens, size_t count, D3d9ShaderProgram *out,
                     std::string *error, size_t *where = nullptr);
