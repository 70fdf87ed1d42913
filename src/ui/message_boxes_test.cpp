#include "ui/message_boxes.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "base/error.h"
#include "support/scripted_view.h"
#include "ui/launcher_view.h"

namespace tarnpro {
namespace {

using test_support::ScriptedView;

// Accented letters are spelt as escaped bytes, so the expected side does not depend on how this
// source file is encoded.
TEST(MessageBoxes, CatalogueTextsAndCaptionsAreExact) {
  // Byte for byte, as the user reads them (UTF-8).
  struct Entry {
    const char* constant;
    const char* expected;
  };
  // The "es" after \xB5 is written \x65s because a hex escape takes every hex digit that follows
  // it: \xB5e would be read as one escape too large for a char.
  const Entry entries[] = {
      {msg::kMainExecutableMissing, "Arquivo execut\xC3\xA1vel do sistema n\xC3\xA3o encontrado"},
      {msg::kMainExecutableMissingCaption, "Problema encontrado"},
      {msg::kCannotCheckUpdates,
       "N\xC3\xA3o foi poss\xC3\xADvel verificar atualiza\xC3\xA7\xC3\xB5\x65s"},
      {msg::kCannotCheckUpdatesCaption, "Erro"},
      {msg::kUpdateAvailable, "Atualiza\xC3\xA7\xC3\xA3o dispon\xC3\xADvel\rDeseja atualizar ?"},
      {msg::kUpdateAvailableCaption, "Atualiza\xC3\xA7\xC3\xA3o do sistema"},
      {msg::kInUseCaption, "Aten\xC3\xA7\xC3\xA3o"},
  };
  // The std::string makes this a comparison of characters; two plain pointers would be compared by
  // address.
  for (const Entry& entry : entries) EXPECT_EQ(std::string(entry.constant), entry.expected);
  EXPECT_EQ(InUseMessage("TarnPDV"), "O Sistema TarnPDV esta em uso por algum usu\xC3\xA1rio.");
}

TEST(MessageBoxes, CatalogueBoxesReachTheViewExactly) {
  ScriptedView view;
  // Answers are taken in order: the first warning gets OK and the question gets No. The last two
  // warnings have none scripted, and WarningMessage drops its answer anyway.
  view.box_answers = {kButtonOk, kButtonNo};
  WarningMessage(view, msg::kMainExecutableMissing, msg::kMainExecutableMissingCaption);
  EXPECT_EQ(ShowMessageBox(view, msg::kUpdateAvailable, msg::kUpdateAvailableCaption,
                           kStyleQuestionYesNo),
            kButtonNo);
  WarningMessage(view, msg::kCannotCheckUpdates, msg::kCannotCheckUpdatesCaption);
  WarningMessage(view, InUseMessage("QuovaBackUp"), msg::kInUseCaption);

  // An ASSERT, because the indexing below would run past the end if a box were missing.
  ASSERT_EQ(view.boxes.size(), 4u);
  EXPECT_EQ(view.boxes[0].text, "Arquivo execut\xC3\xA1vel do sistema n\xC3\xA3o encontrado");
  EXPECT_EQ(view.boxes[0].caption, "Problema encontrado");
  // Compared with the bare number, so a changed style constant fails here.
  EXPECT_EQ(view.boxes[0].style, 48);
  // The lone CR of the consent question becomes a real line break.
  EXPECT_EQ(view.boxes[1].text,
            "Atualiza\xC3\xA7\xC3\xA3o dispon\xC3\xADvel\r\nDeseja atualizar ?");
  EXPECT_EQ(view.boxes[1].caption, "Atualiza\xC3\xA7\xC3\xA3o do sistema");
  EXPECT_EQ(view.boxes[1].style, 36);
  EXPECT_EQ(view.boxes[2].text,
            "N\xC3\xA3o foi poss\xC3\xADvel verificar atualiza\xC3\xA7\xC3\xB5\x65s");
  EXPECT_EQ(view.boxes[2].caption, "Erro");
  EXPECT_EQ(view.boxes[2].style, 48);
  EXPECT_EQ(view.boxes[3].text, "O Sistema QuovaBackUp esta em uso por algum usu\xC3\xA1rio.");
  EXPECT_EQ(view.boxes[3].caption, "Aten\xC3\xA7\xC3\xA3o");
  EXPECT_EQ(view.boxes[3].style, 48);
}

TEST(MessageBoxes, ShowMessageBoxReturnsTheButton) {
  ScriptedView view;
  // The launcher has no named constant for 2; it must still come through unchanged.
  view.box_answers = {kButtonYes, 2};
  EXPECT_EQ(ShowMessageBox(view, "a", "b", kStyleQuestionYesNo), kButtonYes);
  EXPECT_EQ(ShowMessageBox(view, "a", "b", kStyleQuestionYesNo), 2);
  EXPECT_EQ(view.Count("box:b"), 2);
}

TEST(MessageBoxes, LineBreaksBecomeCrLf) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Breaks pair up from the left and only when the two characters differ, so "\r\r" is two breaks
  // and "\n\r" is one. The rows ending in a break check that the look-ahead stops at the text's
  // end, and the accented row that UTF-8 bytes pass through untouched.
  const Case cases[] = {
      {"", ""},
      {"sem quebra", "sem quebra"},
      {"a\rb", "a\r\nb"},
      {"a\nb", "a\r\nb"},
      {"a\r\nb", "a\r\nb"},
      {"a\n\rb", "a\r\nb"},
      {"a\r\rb", "a\r\n\r\nb"},
      {"a\n\nb", "a\r\n\r\nb"},
      {"a\r\n\r\nb", "a\r\n\r\nb"},
      {"a\n\r\nb", "a\r\n\r\nb"},  // LF CR, then a lone LF
      {"a\r\n\rb", "a\r\n\r\nb"},  // CR LF, then a lone CR
      {"\r", "\r\n"},
      {"\n", "\r\n"},
      {"fim\r", "fim\r\n"},
      {"\xC3\xA1\r\xC3\xA9", "\xC3\xA1\r\n\xC3\xA9"},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizeLineBreaks(c.in), c.out) << "input " << c.in;
}

// A message that already ends in a full stop gets no second one; a question mark, a letter or
// nothing at all gets one added.
TEST(MessageBoxes, ErrorDialogTextHasOneFullStop) {
  const std::string tail =
      "\r\n\r\nPress OK to ignore and risk data corruption.\r\nPress Abort to kill the program.";
  EXPECT_EQ(ErrorDialogText("Arquivo corrompido"), "Arquivo corrompido." + tail);
  EXPECT_EQ(ErrorDialogText("Arquivo corrompido."), "Arquivo corrompido." + tail);
  EXPECT_EQ(ErrorDialogText("Pergunta?"), "Pergunta?." + tail);
  EXPECT_EQ(ErrorDialogText(""), "." + tail);
}

TEST(MessageBoxes, ErrorDialogCaptionIsTheFileNameWithoutExtension) {
  struct Case {
    std::string path;
    std::string caption;
  };
  // The rows cover both kinds of slash, a dot in a folder name, which must not cut the caption, a
  // name with two dots, which loses only its last part, a network path and a bare file name.
  const Case cases[] = {
      {"C:\\Suite Tarn\\TarnPro.exe", "TarnPro"},
      {"C:/Suite Tarn/TarnPro.exe", "TarnPro"},
      {"/opt/tarn pro/TarnPro", "TarnPro"},
      {"C:\\Pasta.nova\\Inicializador", "Inicializador"},
      {"C:\\x\\tarn.pro.exe", "tarn.pro"},
      {"\\\\servidor\\\xC3\x81rea\\Iniciar Tarn.EXE", "Iniciar Tarn"},
      {"TarnPro.exe", "TarnPro"},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorDialogCaption(c.path), c.caption) << c.path;
}

TEST(MessageBoxes, UncaughtErrorShowsTheDialogAndReportsTheChoice) {
  ScriptedView view;
  // One answer for each of the two calls: true stands for OK, false for Abort.
  view.error_answers = {true, false};
  EXPECT_TRUE(HandleUncaughtError(view, "C:\\Tarn\\TarnPro.exe", Error("Falha ao ler")));
  EXPECT_FALSE(
      HandleUncaughtError(view, "C:\\Tarn\\TarnPro.exe", std::runtime_error("linha 1\nlinha 2.")));
  ASSERT_EQ(view.error_dialogs.size(), 2u);
  EXPECT_EQ(view.error_dialogs[0].caption, "TarnPro");
  EXPECT_EQ(view.error_dialogs[0].text,
            "Falha ao ler.\r\n\r\nPress OK to ignore and risk data corruption.\r\n"
            "Press Abort to kill the program.");
  // The message's lone LF becomes CR LF, the breaks of the appended lines stay single, and the
  // message's own full stop is not doubled.
  EXPECT_EQ(view.error_dialogs[1].text,
            "linha 1\r\nlinha 2.\r\n\r\nPress OK to ignore and risk data corruption.\r\n"
            "Press Abort to kill the program.");
  // The error dialog has its own call on the view and must not also appear as an ordinary box.
  EXPECT_TRUE(view.boxes.empty());
}

}  // namespace
}  // namespace tarnpro
