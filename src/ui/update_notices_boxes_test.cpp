/*
 * Drives the notices against a scripted view and compares what it recorded with exact bytes. Boxes
 * are checked for text, caption and style in the order of the calls, progress notices for the
 * single log line they leave, and the update question for the button that counts as consent. The
 * two table tests build a fresh view for each row, so no record or latched flag carries over.
 */
#include "ui/update_notices_boxes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scripted_view.h"
#include "ui/launcher_view.h"

namespace tarnpro {
namespace {

using test_support::ScriptedView;

TEST(MessageBoxNotices, EachNoticeIsItsBox) {
  ScriptedView view;
  MessageBoxNotices notices(view);
  notices.MainExecutableMissing();
  notices.CannotCheckUpdates();
  notices.ProgramInUse("TarnPDV");
  notices.DiskFull();
  notices.DiskFull();  // told once a run
  // UpdateWanted alone turns the button pressed into a result, so an answer is scripted for it.
  view.box_answers = {kButtonYes};
  EXPECT_TRUE(notices.UpdateWanted());

  struct Box {
    std::string text;
    std::string caption;
    int style;
  };
  // Five boxes for six calls, since the repeated DiskFull adds none. Style 48 is kStyleWarningOk,
  // and 36 the yes or no question.
  const Box expected[] = {
      {"Arquivo execut\xC3\xA1vel do sistema n\xC3\xA3o encontrado", "Problema encontrado", 48},
      {"N\xC3\xA3o foi poss\xC3\xADvel verificar atualiza\xC3\xA7\xC3\xB5\x65s", "Erro", 48},
      {"O Sistema TarnPDV esta em uso por algum usu\xC3\xA1rio.", "Aten\xC3\xA7\xC3\xA3o", 48},
      {"N\xC3\xA3o h\xC3\xA1 espa\xC3\xA7o livre no disco para a atualiza\xC3\xA7\xC3\xA3o.\r\n"
       "O sistema ser\xC3\xA1 iniciado sem ela. Libere espa\xC3\xA7o no disco para atualizar.",
       "Aten\xC3\xA7\xC3\xA3o", 48},
      {"Atualiza\xC3\xA7\xC3\xA3o dispon\xC3\xADvel\r\nDeseja atualizar ?",
       "Atualiza\xC3\xA7\xC3\xA3o do sistema", 36},
  };
  // Stops here on a wrong count, so the loop cannot index past the recorded boxes.
  ASSERT_EQ(view.boxes.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(view.boxes[i].text, expected[i].text) << i;
    EXPECT_EQ(view.boxes[i].caption, expected[i].caption) << i;
    EXPECT_EQ(view.boxes[i].style, expected[i].style) << i;
  }
}

TEST(MessageBoxNotices, EachProgressNoticeIsItsLine) {
  // Where an update stands goes to the caption or the status line, never to
  // a box, with the suite's own bytes.
  const struct {
    // A lambda without captures converts to this plain function pointer.
    void (*notice)(UpdateNotices&);
    const char* line;
  } cases[] = {
      {[](UpdateNotices& n) { n.Unpacking(); },
       "caption:Descompactando atualiza\xC3\xA7\xC3\xB5\x65s....."},
      {[](UpdateNotices& n) { n.UpdatingFile("TarnPDV"); }, "caption:Atualizando Arquivo TarnPDV"},
      {[](UpdateNotices& n) { n.UpdatingLauncher(); },
       "caption:Atualizando executavel inicializador do sistema....."},
      {[](UpdateNotices& n) { n.StartingSystem(); }, "status:Iniciando sistema....."},
  };
  for (const auto& row : cases) {
    ScriptedView view;
    MessageBoxNotices notices(view);
    row.notice(notices);
    // The whole log is compared, so an extra caption or status change fails too.
    EXPECT_EQ(view.log, std::vector<std::string>{row.line});
    EXPECT_TRUE(view.boxes.empty());
  }
}

TEST(MessageBoxNotices, OnlyYesWantsTheUpdate) {
  // No, OK and a box closed some other way (Cancel, 2) all leave the
  // installed programs alone.
  const struct {
    int button;
    bool wanted;
  } cases[] = {{kButtonYes, true}, {kButtonNo, false}, {kButtonOk, false}, {2, false}};
  for (const auto& row : cases) {
    ScriptedView view;
    view.box_answers = {row.button};
    EXPECT_EQ(MessageBoxNotices(view).UpdateWanted(), row.wanted) << row.button;
  }
}

}  // namespace
}  // namespace tarnpro
