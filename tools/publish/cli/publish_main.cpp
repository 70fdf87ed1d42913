// The tarnpro-publish program: the console edge around RunPublish.
#include <chrono>
#include <iostream>

#include "base/error.h"
#include "console.h"
#include "progress.h"
#include "publish.h"

namespace {

// The password from TARNPRO_PUBLISH_PASSWORD, else typed at the terminal
// (twice when confirm is set), else one line of standard input.
std::string ReadPassword(const std::string& prompt, bool confirm) {
  using namespace tarnpro::publish;
  if (auto value = EnvironmentValue("TARNPRO_PUBLISH_PASSWORD")) return *value;
  std::optional<std::string> first = ReadSecretLine(prompt);
  if (!first) {
    throw tarnpro::Error("No password: set TARNPRO_PUBLISH_PASSWORD or type it at the terminal");
  }
  if (confirm && InputIsTerminal()) {
    std::optional<std::string> second = ReadSecretLine("Repeat the password: ");
    const bool same = second && *second == *first;
    if (second) Wipe(*second);
    if (!same) {
      Wipe(*first);
      throw tarnpro::Error("The passwords do not match");
    }
  }
  return *first;
}

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  tarnpro::publish::PrepareConsole();
  tarnpro::publish::AllowProgress(tarnpro::publish::ErrorIsTerminal());
  tarnpro::publish::SayWhatAnInterruptLeaves();
  const tarnpro::publish::Context context{std::cout, std::cerr, ReadPassword, Now};
  const int code =
      tarnpro::publish::RunPublish(tarnpro::publish::Utf8Arguments(argc, argv), context);
  std::cout.flush();
  return code;
}
