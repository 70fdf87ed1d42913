/*
 * Holds the wording shown in the launcher's windows to exact bytes, and checks through a scripted
 * view that a refused secure channel ends as one warning box.
 */
#include "ui/texts.h"

#include <gtest/gtest.h>

#include <string>

#include "support/scripted_view.h"
#include "ui/launcher_view.h"

namespace tarnpro {
namespace {

TEST(WindowTexts, EachDownloadTitleHasItsText) {
  const struct {
    DownloadTitle title;
    // UTF-8 bytes. The e after \xB5 is written \x65 because a hex escape takes in the hex digits
    // that follow, so a plain e would become part of it.
    const char* text;
  } cases[] = {
      {DownloadTitle::kNone, ""},
      {DownloadTitle::kUpdates, "Baixando atualiza\xC3\xA7\xC3\xB5\x65s....."},
      {DownloadTitle::kUpdateCheck, "Procurando por atualiza\xC3\xA7\xC3\xB5\x65s....."},
      {DownloadTitle::kDependency, "Baixando Depend\xC3\xAAncia"},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(std::string(DownloadTitleText(row.title)), row.text) << static_cast<int>(row.title);
  }
  EXPECT_EQ(DownloadingFileLabel("sqlite3.dll"), "Baixando sqlite3.dll");
}

TEST(WindowTexts, ARefusedChannelIsAWarningBoxOnTheLauncherWindow) {
  test_support::ScriptedView view;
  DownloadWindows& windows = view;
  windows.SecureChannelRefused("Conex\xC3\xA3o segura com h recusada:\ncertificado expirado");
  // ASSERT, so that boxes[0] is not read when no box came.
  ASSERT_EQ(view.boxes.size(), 1u);
  // Its line breaks made uniform, as every box's.
  EXPECT_EQ(view.boxes[0].text, "Conex\xC3\xA3o segura com h recusada:\r\ncertificado expirado");
  EXPECT_EQ(view.boxes[0].caption, "Conex\xC3\xA3o recusada");
  EXPECT_EQ(view.boxes[0].style, kStyleWarningOk);
}

}  // namespace
}  // namespace tarnpro
