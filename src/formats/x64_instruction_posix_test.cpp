// The decoder against binutils' disassembler over real MinGW executables:
// every instruction it accepts has objdump's length, and it finds a rel32
// field exactly where objdump shows a RIP-relative operand or a call, jmp or
// jcc with a 32-bit displacement.
#include <gtest/gtest.h>
#include <stdio.h>

#include <cstdio>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include "formats/exe_references.h"
#include "formats/x64_instruction.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

namespace tarnpro {
namespace {

struct PipeCloser {
  void operator()(FILE* pipe) const { pclose(pipe); }
};

std::string Disassembly(const std::string& path) {
  const std::string command =
      "x86_64-w64-mingw32-objdump -d --insn-width=16 '" + path + "' 2>/dev/null";
  std::unique_ptr<FILE, PipeCloser> pipe(popen(command.c_str(), "r"));
  std::string text;
  char buffer[65536];
  std::size_t got = 0;
  while (pipe && (got = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) {
    text.append(buffer, got);
  }
  return text;
}

TEST(X64DecodeAgainstObjdump, SameLengthsAndReferencesOnARealExecutable) {
  const std::string path = test_support::FixtureProgram("new/QuovaBackUp.exe");
  const std::string bytes = test_support::ReadFile(path);
  const auto layout = ParseExeLayout(bytes, static_cast<std::int64_t>(bytes.size()));
  ASSERT_TRUE(layout);
  std::istringstream lines(Disassembly(path));
  const std::regex line_re(R"(^\s+([0-9a-f]+):\t((?:[0-9a-f]{2} )+)\s*\t(\S+)(.*)$)");
  std::string line;
  std::smatch m;
  std::size_t instructions = 0, accepted = 0, references = 0;
  while (std::getline(lines, line)) {
    if (!std::regex_match(line, m, line_re)) continue;
    const std::string mnemonic = m[3];
    if (mnemonic == "(bad)" || mnemonic.starts_with(".")) continue;  // not an instruction
    const std::uint64_t address = std::stoull(m[1], nullptr, 16) - layout->image_base;
    const std::size_t length = m[2].str().size() / 3;
    const ExeSection* section = nullptr;
    for (const ExeSection& s : layout->sections) {
      if (address >= s.virtual_address && address < s.virtual_address + s.raw_size) section = &s;
    }
    ASSERT_NE(section, nullptr) << line;
    const std::uint64_t at = section->raw_offset + (address - section->virtual_address);
    const std::size_t available = static_cast<std::size_t>(
        std::min<std::uint64_t>(15, section->raw_offset + section->raw_size - at));
    const X64Instruction decoded =
        DecodeX64(reinterpret_cast<const unsigned char*>(bytes.data() + at), available);
    ++instructions;
    if (decoded.length == 0) continue;
    ++accepted;
    ASSERT_EQ(decoded.length, length) << line;
    const std::string operands = m[4];
    const bool branch = (mnemonic.starts_with("call") || mnemonic.starts_with("j")) &&
                        operands.find('*') == std::string::npos &&
                        operands.find('%') == std::string::npos && length >= 5;
    const bool rip = operands.find("(%rip)") != std::string::npos;
    EXPECT_EQ(decoded.relative_at >= 0, branch || rip) << line;
    if (decoded.relative_at >= 0) ++references;
  }
  ASSERT_GT(instructions, 1000u);
  EXPECT_GT(accepted * 100, instructions * 99) << accepted << " of " << instructions;
  EXPECT_GT(references, 400u);
}

}  // namespace
}  // namespace tarnpro
