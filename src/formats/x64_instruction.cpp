#include "formats/x64_instruction.h"

namespace tarnpro {

namespace {

// What follows an opcode.
enum Operands : unsigned {
  kNone = 0,
  kModRm = 1,
  kImm8 = 2,
  kImm16 = 4,
  kImmZ = 8,    // 32 bits, 16 with the operand-size prefix
  kRel32 = 16,  // call / jmp / jcc rel32
  kUnknown = 32,
};

constexpr unsigned OneByteMap(unsigned op) {
  if (op < 0x40) {
    const unsigned low = op & 7;
    if (low < 4) return kModRm;
    if (low == 4) return kImm8;
    if (low == 5) return kImmZ;
    return kUnknown;  // push/pop segment, BCD, prefixes: invalid or handled elsewhere
  }
  if (op < 0x60) return kNone;  // 40..4F are REX, handled by the caller; push/pop
  switch (op) {
    case 0x63:
      return kModRm;
    case 0x68:
      return kImmZ;
    case 0x69:
      return kModRm | kImmZ;
    case 0x6A:
      return kImm8;
    case 0x6B:
      return kModRm | kImm8;
    case 0x6C:
    case 0x6D:
    case 0x6E:
    case 0x6F:
      return kNone;
    case 0x80:
    case 0x83:
      return kModRm | kImm8;
    case 0x81:
      return kModRm | kImmZ;
    case 0xA8:
      return kImm8;
    case 0xA9:
      return kImmZ;
    case 0xC0:
    case 0xC1:
      return kModRm | kImm8;
    case 0xC2:
    case 0xCA:
      return kImm16;
    case 0xC3:
    case 0xC9:
    case 0xCB:
    case 0xCC:
    case 0xCF:
      return kNone;
    case 0xCD:
      return kImm8;
    case 0xD0:
    case 0xD1:
    case 0xD2:
    case 0xD3:
      return kModRm;
    case 0xD7:
      return kNone;
    case 0xE8:
    case 0xE9:
      return kRel32;
    case 0xEB:
      return kImm8;
    case 0xF1:
    case 0xF4:
    case 0xF5:
      return kNone;
    default:
      break;
  }
  if (op >= 0x70 && op <= 0x7F) return kImm8;  // jcc rel8
  if (op >= 0x84 && op <= 0x8E) return kModRm;
  if (op >= 0x90 && op <= 0x99) return kNone;
  if (op >= 0x9B && op <= 0x9F) return kNone;
  if (op >= 0xA4 && op <= 0xA7) return kNone;
  if (op >= 0xAA && op <= 0xAF) return kNone;
  if (op >= 0xB0 && op <= 0xB7) return kImm8;
  if (op >= 0xD8 && op <= 0xDF) return kModRm;  // x87
  if (op >= 0xE0 && op <= 0xE7) return kImm8;   // loop, jrcxz, in, out
  if (op >= 0xEC && op <= 0xEF) return kNone;
  if (op >= 0xF8 && op <= 0xFD) return kNone;
  return kUnknown;
}

constexpr unsigned TwoByteMap(unsigned op) {
  if (op >= 0x80 && op <= 0x8F) return kRel32;
  if (op >= 0x40 && op <= 0x4F) return kModRm;  // cmov
  if (op >= 0x90 && op <= 0x9F) return kModRm;  // setcc
  if (op >= 0x10 && op <= 0x1F) return kModRm;
  if (op >= 0x28 && op <= 0x2F) return kModRm;
  if (op >= 0x50 && op <= 0x6F) return kModRm;
  if (op >= 0x70 && op <= 0x73) return kModRm | kImm8;
  if (op >= 0x74 && op <= 0x76) return kModRm;
  if (op >= 0x7C && op <= 0x7F) return kModRm;
  if (op >= 0xB0 && op <= 0xB9) return kModRm;
  if (op >= 0xBB && op <= 0xBF) return kModRm;
  if (op >= 0xC8 && op <= 0xCF) return kNone;  // bswap
  if (op >= 0xD0) return kModRm;
  switch (op) {
    case 0x00:
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x0D:
      return kModRm;
    case 0x05:
    case 0x06:
    case 0x07:
    case 0x08:
    case 0x09:
    case 0x0B:
      return kNone;
    case 0x30:
    case 0x31:
    case 0x32:
    case 0x33:
    case 0x34:
    case 0x35:
    case 0x37:
      return kNone;
    case 0x77:
    case 0xA0:
    case 0xA1:
    case 0xA2:
    case 0xA8:
    case 0xA9:
    case 0xAA:
      return kNone;
    case 0xA3:
    case 0xA5:
    case 0xAB:
    case 0xAD:
    case 0xAE:
    case 0xAF:
      return kModRm;
    case 0xA4:
    case 0xAC:
    case 0xBA:
      return kModRm | kImm8;
    case 0xC0:
    case 0xC1:
    case 0xC3:
    case 0xC7:
      return kModRm;
    case 0xC2:
    case 0xC4:
    case 0xC5:
    case 0xC6:
      return kModRm | kImm8;
    default:
      return kUnknown;  // 0F 0F (3DNow!), mov to/from control registers, reserved
  }
}

// The maps above as tables, built once.
struct Maps {
  unsigned char one[256] = {};
  unsigned char two[256] = {};
  constexpr Maps() {
    for (unsigned op = 0; op < 256; ++op) {
      one[op] = static_cast<unsigned char>(OneByteMap(op));
      two[op] = static_cast<unsigned char>(TwoByteMap(op));
    }
  }
};

constexpr Maps kMaps;

// Opcodes of the VEX and EVEX 0F map that carry an 8-bit immediate.
bool VexMap1HasImm8(unsigned op) {
  return (op >= 0x70 && op <= 0x73) || op == 0xC2 || (op >= 0xC4 && op <= 0xC6);
}

struct Cursor {
  const unsigned char* bytes;
  std::size_t available;
  std::size_t at = 0;
  bool ok = true;

  unsigned Next() {
    if (at >= available || at >= kMaxX64InstructionBytes) {
      ok = false;
      return 0;
    }
    return bytes[at++];
  }
  void Skip(std::size_t count) {
    at += count;
    if (at > available || at > kMaxX64InstructionBytes) ok = false;
  }
};

// The ModRM byte, SIB and displacement; the offset of a RIP-relative disp32
// or -1. The caller has checked that no address-size prefix came.
int ModRm(Cursor& c, unsigned* reg = nullptr) {
  const unsigned modrm = c.Next();
  const unsigned mod = modrm >> 6;
  const unsigned rm = modrm & 7;
  if (reg) *reg = (modrm >> 3) & 7;
  if (mod == 3) return -1;
  if (mod == 0 && rm == 5) {
    const int at = static_cast<int>(c.at);
    c.Skip(4);
    return at;
  }
  if (rm == 4) {
    const unsigned sib = c.Next();
    if (mod == 0 && (sib & 7) == 5) c.Skip(4);
  }
  if (mod == 1) c.Skip(1);
  if (mod == 2) c.Skip(4);
  return -1;
}

X64Instruction Done(const Cursor& c, int relative_at) {
  if (!c.ok) return {};
  return {c.at, relative_at};
}

// VEX (C4, C5) and EVEX (62) forms: their prefix bytes, the opcode, a ModRM
// always (but for vzeroupper / vzeroall), an immediate on the 0F3A map and
// a few 0F opcodes.
X64Instruction Vex(Cursor& c, unsigned first) {
  unsigned map = 1;
  if (first == 0xC5) {
    c.Next();
  } else if (first == 0xC4) {
    map = c.Next() & 0x1F;
    c.Next();
  } else {
    const unsigned p0 = c.Next();
    const unsigned p1 = c.Next();
    c.Next();
    if ((p0 & 0x0C) != 0 || (p1 & 0x04) == 0) return {};  // reserved bits of EVEX
    map = p0 & 0x03;
  }
  if (map < 1 || map > 3) return {};
  const unsigned op = c.Next();
  if (first != 0x62 && map == 1 && op == 0x77) return Done(c, -1);
  const int relative = ModRm(c);
  if (map == 3 || (map == 1 && VexMap1HasImm8(op))) c.Skip(1);
  return Done(c, relative);
}

}  // namespace

X64Instruction DecodeX64(const unsigned char* bytes, std::size_t available) {
  Cursor c{bytes, available};
  bool operand_size = false;
  bool address_size = false;
  bool rep = false;
  bool rex_w = false;
  unsigned op = c.Next();
  for (int prefixes = 0;; ++prefixes) {
    if (!c.ok || prefixes > 4) return {};
    if (op == 0x66) {
      operand_size = true;
    } else if (op == 0x67) {
      address_size = true;
    } else if (op == 0xF2 || op == 0xF3) {
      rep = true;
    } else if (op != 0xF0 && op != 0x2E && op != 0x36 && op != 0x3E && op != 0x26 && op != 0x64 &&
               op != 0x65) {
      break;
    }
    op = c.Next();
  }
  bool rex = false;
  if ((op & 0xF0) == 0x40) {
    rex = true;
    rex_w = (op & 0x08) != 0;
    op = c.Next();
    if (!c.ok) return {};
    if ((op & 0xF0) == 0x40 || op == 0x66 || op == 0x67 || op == 0xF2 || op == 0xF3 || op == 0xF0) {
      return {};  // a REX not right before the opcode is ignored by the processor: refused
    }
  }
  // Address size changes the meaning of a RIP-relative operand and of moffs.
  if (address_size) return {};
  if (op == 0xC4 || op == 0xC5 || op == 0x62) {
    if (operand_size || rep || rex) return {};
    return Vex(c, op);
  }
  unsigned operands = 0;
  if (op == 0x0F) {
    op = c.Next();
    if (op == 0x38) {
      c.Next();
      return Done(c, ModRm(c));
    }
    if (op == 0x3A) {
      c.Next();
      const int relative = ModRm(c);
      c.Skip(1);
      return Done(c, relative);
    }
    operands = kMaps.two[op];
  } else {
    switch (op) {
      case 0xA0:
      case 0xA1:
      case 0xA2:
      case 0xA3:  // mov with a 64-bit absolute address
        c.Skip(8);
        return Done(c, -1);
      case 0xB8:
      case 0xB9:
      case 0xBA:
      case 0xBB:
      case 0xBC:
      case 0xBD:
      case 0xBE:
      case 0xBF:
        c.Skip(rex_w ? 8 : (operand_size ? 2 : 4));
        return Done(c, -1);
      case 0xC8:  // enter imm16, imm8
        c.Skip(3);
        return Done(c, -1);
      case 0xF6:
      case 0xF7: {
        unsigned reg = 0;
        const int relative = ModRm(c, &reg);
        if (reg < 2) c.Skip(op == 0xF6 ? 1 : (operand_size ? 2 : 4));
        return Done(c, relative);
      }
      case 0xFE:
      case 0xFF: {
        // inc and dec only of a byte; FF /7 is undefined
        unsigned reg = 0;
        const int relative = ModRm(c, &reg);
        if ((op == 0xFE && reg > 1) || reg == 7) return {};
        return Done(c, relative);
      }
      case 0x8F:
      case 0xC6:
      case 0xC7: {
        // pop r/m and mov r/m, imm only: other reg fields are XOP, xabort, xbegin
        unsigned reg = 0;
        const int relative = ModRm(c, &reg);
        if (reg != 0) return {};
        if (op == 0xC6) c.Skip(1);
        if (op == 0xC7) c.Skip(operand_size ? 2 : 4);
        return Done(c, relative);
      }
      default:
        operands = kMaps.one[op];
    }
  }
  if (operands & kUnknown) return {};
  if (operands & kRel32) {
    // The operand-size prefix makes a branch's operand 16 bits on some processors.
    if (operand_size) return {};
    const int at = static_cast<int>(c.at);
    c.Skip(4);
    return Done(c, at);
  }
  int relative = -1;
  if (operands & kModRm) relative = ModRm(c);
  if (operands & kImm8) c.Skip(1);
  if (operands & kImm16) c.Skip(2);
  if (operands & kImmZ) c.Skip(operand_size ? 2 : 4);
  return Done(c, relative);
}

}  // namespace tarnpro
