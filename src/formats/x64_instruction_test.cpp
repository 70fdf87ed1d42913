#include "formats/x64_instruction.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace tarnpro {
namespace {

std::vector<unsigned char> Bytes(const std::string& hex) {
  std::vector<unsigned char> bytes;
  std::istringstream in(hex);
  unsigned value = 0;
  while (in >> std::hex >> value) bytes.push_back(static_cast<unsigned char>(value));
  return bytes;
}

struct Case {
  const char* what;
  const char* hex;
  std::size_t length;  // 0: refused
  int relative_at;
};

const Case kCases[] = {
    {"call rel32", "E8 10 20 30 40", 5, 1},
    {"jmp rel32", "E9 F0 FF FF FF", 5, 1},
    {"je rel32", "0F 84 00 01 00 00", 6, 2},
    {"call qword [rip+d]", "FF 15 08 00 00 00", 6, 2},
    {"lea rax, [rip+d]", "48 8D 05 00 00 00 00", 7, 3},
    {"mov dword [rip+d], imm32: the target counts from after the immediate",
     "C7 05 00 00 00 00 01 00 00 00", 10, 2},
    {"cmp byte [rip+d], imm8", "80 3D 00 00 00 00 07", 7, 2},
    {"cmp word [rip+d], imm16", "66 81 3D 00 00 00 00 34 12", 9, 3},
    {"movsd xmm0, [rip+d]", "F2 0F 10 05 00 00 00 00", 8, 4},
    {"vmovdqu ymm0, [rip+d] (VEX)", "C5 FE 6F 05 00 00 00 00", 8, 4},
    {"vmovdqu64 zmm0, [rip+d] (EVEX)", "62 F1 FE 48 6F 05 00 00 00 00", 10, 6},
    {"mov rax, imm64", "48 B8 01 02 03 04 05 06 07 08", 10, -1},
    {"mov eax, imm32", "B8 01 02 03 04", 5, -1},
    {"mov ax, imm16", "66 B8 01 02", 4, -1},
    {"push rbp", "55", 1, -1},
    {"ret", "C3", 1, -1},
    {"jmp rel8", "EB 05", 2, -1},
    {"mov rax, [rsp+8]", "48 8B 44 24 08", 5, -1},
    {"mov rax, [rbx+rcx*4+disp32]", "48 8B 84 8B 78 56 34 12", 8, -1},
    {"mov eax, [disp32] through SIB: absolute, not RIP-relative", "8B 04 25 00 10 00 00", 7, -1},
    {"test eax, imm32", "F7 C0 01 00 00 00", 6, -1},
    {"not eax", "F7 D0", 2, -1},
    {"vpermq ymm0, ymm0, imm8 (VEX 0F3A)", "C4 E3 FD 00 C0 1B", 6, -1},
    {"vzeroupper", "C5 F8 77", 3, -1},
    {"pshufd xmm0, xmm1, imm8", "66 0F 70 C1 1B", 5, -1},
    {"pshufb (0F38)", "66 0F 38 00 C1", 5, -1},
    {"palignr (0F3A)", "66 0F 3A 0F C1 08", 6, -1},
    {"endbr64", "F3 0F 1E FA", 4, -1},
    {"nop dword [rax+rax]", "0F 1F 44 00 00", 5, -1},
    {"rep stosq", "F3 48 AB", 3, -1},
    {"ud2", "0F 0B", 2, -1},
    {"enter", "C8 10 00 01", 4, -1},
    {"mov al, [moffs64]", "A0 01 02 03 04 05 06 07 08", 9, -1},
    // Refused: a guess would be unsound.
    {"call with operand-size prefix (rel16 on some processors)", "66 E8 00 00 00 00", 0, -1},
    {"RIP-relative with address-size prefix (EIP-relative)", "67 8B 05 00 00 00 00", 0, -1},
    {"REX before a legacy prefix", "48 66 90", 0, -1},
    {"xbegin rel32", "C7 F8 00 00 00 00", 0, -1},
    {"push es: invalid in 64-bit mode", "06", 0, -1},
    {"3DNow!", "0F 0F C1 B4", 0, -1},
    {"mov to a control register", "0F 22 D8", 0, -1},
    {"VEX of map 0", "C4 E0 7D 6F 05 00 00 00 00", 0, -1},
    {"EVEX with a reserved bit", "62 FD FE 48 6F 05 00 00 00 00", 0, -1},
    {"call cut short", "E8 00 00", 0, -1},
    {"ModRM cut short", "8B", 0, -1},
    {"six prefixes", "66 66 66 66 66 66 90", 0, -1},
};

class X64Decode : public ::testing::TestWithParam<Case> {};

TEST_P(X64Decode, LengthAndRelativeField) {
  const std::vector<unsigned char> bytes = Bytes(GetParam().hex);
  const X64Instruction decoded = DecodeX64(bytes.data(), bytes.size());
  EXPECT_EQ(decoded.length, GetParam().length) << GetParam().what;
  if (decoded.length != 0) {
    EXPECT_EQ(decoded.relative_at, GetParam().relative_at);
  }
  // Never a byte more than it was given, and never more with more bytes after it.
  std::vector<unsigned char> longer = bytes;
  longer.resize(bytes.size() + 20, 0x90);
  const X64Instruction again = DecodeX64(longer.data(), longer.size());
  if (decoded.length != 0) {
    EXPECT_EQ(again.length, decoded.length);
    EXPECT_EQ(again.relative_at, decoded.relative_at);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, X64Decode, ::testing::ValuesIn(kCases));

TEST(X64Decode, ReadsNoMoreThanFifteenBytes) {
  std::vector<unsigned char> bytes(64, 0x66);  // prefixes without end
  EXPECT_EQ(DecodeX64(bytes.data(), bytes.size()).length, 0u);
  for (unsigned first = 0; first < 256; ++first) {
    for (std::size_t available = 0; available <= 16; ++available) {
      std::vector<unsigned char> some(available, 0x05);
      if (available > 0) some[0] = static_cast<unsigned char>(first);
      const X64Instruction decoded = DecodeX64(some.data(), some.size());
      EXPECT_LE(decoded.length, available);
      EXPECT_LE(decoded.length, kMaxX64InstructionBytes);
      if (decoded.relative_at >= 0) {
        EXPECT_LE(static_cast<std::size_t>(decoded.relative_at) + 4, decoded.length);
      }
    }
  }
}

}  // namespace
}  // namespace tarnpro
