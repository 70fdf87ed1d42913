/*
 * Picks a download window's title by its kind and builds the label for the file being fetched.
 */
#include "ui/texts.h"

namespace tarnpro {

const char* DownloadTitleText(DownloadTitle title) {
  switch (title) {
    case DownloadTitle::kUpdates:
      return msg::kUpdatesDownloadTitle;
    case DownloadTitle::kUpdateCheck:
      return msg::kUpdateCheckDownloadTitle;
    case DownloadTitle::kDependency:
      return msg::kDependencyDownloadTitle;
    case DownloadTitle::kNone:
      break;
  }
  // Reached by kNone and by a value outside the enumerators: the result is an empty text, never
  // null.
  return "";
}

std::string DownloadingFileLabel(const std::string& file_name) {
  return msg::kDownloadingFilePrefix + file_name;
}

}  // namespace tarnpro
