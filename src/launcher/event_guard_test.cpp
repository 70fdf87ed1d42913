/*
 * Runs small tables of handlers through RunEventHandler and RunStartupTimerEvent. A ScriptedView
 * supplies the user's answer to the error dialog and records the dialogs and end requests, which
 * are then compared with the table.
 */
#include "launcher/event_guard.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "launcher/error.h"
#include "platform.h"
#include "scripted_view.h"

namespace tarnpro {
namespace {

using testing::ScriptedView;

// The accented folders check that the caption comes out as the bare file name, "TarnPro", without
// folder or extension.
const std::string kExecutable = std::string("Suíte Tarn") + kPathSeparator + "Área de Trabalho" +
                                kPathSeparator + "TarnPro.exe";
// Follows the message in each error dialog, so the tables list only the part that differs.
constexpr const char* kTail =
    "\r\n\r\nPress OK to ignore and risk data corruption.\r\nPress Abort to kill the program.";

struct Case {
  const char* name;
  std::function<void()> handler;
  bool answer_ok;  // the user's answer to the error dialog, if one shows
  HandlerEnd expected;
  const char* dialog_message;  // nullptr: no dialog
};

// The messages also cover the final full stop: "Falha ao ler a versão" gains one, while "Disco
// cheio." keeps the one it has. Throwing 42 reaches the branch for values that are no
// std::exception.
TEST(EventGuardTest, ErrorsReachTheErrorDialogAndItsAnswerDecides) {
  const Case cases[] = {
      {"completes", [] {}, true, HandlerEnd::kCompleted, nullptr},
      {"raised error, OK", [] { throw Error("Falha ao ler a versão"); }, true,
       HandlerEnd::kErrorIgnored, "Falha ao ler a versão."},
      {"raised error, Abort", [] { throw Error("Disco cheio."); }, false, HandlerEnd::kAbort,
       "Disco cheio."},
      {"foreign exception", [] { throw 42; }, true, HandlerEnd::kErrorIgnored, "Unknown error."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedView view;
    // Queued even for the handler that completes; there the answer stays unused.
    view.error_answers.push_back(c.answer_ok);
    EXPECT_EQ(RunEventHandler(view, kExecutable, c.handler), c.expected);
    if (c.dialog_message == nullptr) {
      EXPECT_TRUE(view.error_dialogs.empty());
    } else {
      // Must stop the test on failure, since the next lines read element 0.
      ASSERT_EQ(view.error_dialogs.size(), 1u);
      EXPECT_EQ(view.error_dialogs[0].text, std::string(c.dialog_message) + kTail);
      EXPECT_EQ(view.error_dialogs[0].caption, "TarnPro");
    }
    EXPECT_EQ(view.end_requests, 0) << "a plain handler never asks for the end itself";
  }
}

// Only the ignored error asks for the end: a completed sequence and an abort both leave the count
// at 0.
TEST(EventGuardTest, StartupTimerEndsTheLauncherAfterAnIgnoredError) {
  struct TimerCase {
    const char* name;
    std::function<void()> handler;
    bool answer_ok;
    HandlerEnd expected;
    int end_requests;
  };
  const TimerCase cases[] = {
      {"sequence ran", [] {}, true, HandlerEnd::kCompleted, 0},
      {"error, OK", [] { throw Error("x"); }, true, HandlerEnd::kErrorIgnored, 1},
      {"error, Abort", [] { throw Error("x"); }, false, HandlerEnd::kAbort, 0},
  };
  for (const TimerCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh view for each case keeps the end requests from adding up.
    ScriptedView view;
    view.error_answers.push_back(c.answer_ok);
    EXPECT_EQ(RunStartupTimerEvent(view, kExecutable, c.handler), c.expected);
    EXPECT_EQ(view.end_requests, c.end_requests);
  }
}

}  // namespace
}  // namespace tarnpro
