// The length of one x86-64 instruction and where its 32-bit relative
// reference lies, for the instructions whose encoding this decoder knows:
// the one-byte and 0F opcode maps, the 0F38 and 0F3A maps, VEX and EVEX
// forms. What it does not know it refuses rather than guesses.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnpro {

inline constexpr std::size_t kMaxX64InstructionBytes = 15;

struct X64Instruction {
  std::size_t length = 0;  // 0: not an instruction this decoder knows
  // Offset in the instruction of a rel32 field (call, jmp, jcc rel32, or the
  // disp32 of a RIP-relative operand), whose target is the end of the
  // instruction plus the field; -1 when it has none.
  int relative_at = -1;
};

// Decodes the instruction at bytes[0], reading at most `available` bytes
// (and never more than 15). Length 0 when the bytes are not one whole
// instruction it knows: an unknown or invalid opcode, a prefix whose meaning
// in 64-bit mode is unsure for a relative operand (operand-size on a branch,
// address-size on a RIP-relative operand), or too few bytes.
X64Instruction DecodeX64(const unsigned char* bytes, std::size_t available);

}  // namespace tarnpro
