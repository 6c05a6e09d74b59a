/*
 * Gathers the start settings of the archive browser: port, limits, home folder, proposed output
 * folder and the wording of library messages. Folders the platform cannot name are replaced by
 * fallbacks, so each setting gets a value.
 */
#include "cli/browse_setup.h"

#include <optional>
#include <string>

#include "cli/message_catalog.h"
#include "core/path_rules.h"
#include "core/platform.h"

namespace marivent::cli {
namespace {

constexpr char kDocumentsOutputFolder[] = "Marivent";

std::string WithSeparator(std::string folder) {
  if (!EndsWithSeparator(folder)) folder += kPathSeparator;
  return folder;
}

// Where the dialog writes: beside the program while its folder can be
// written, else the Marivent folder of the user's documents.
std::string DialogOutputFolder(const std::string& home) {
  const std::string documents =
      platform::DocumentsDirectory().value_or(WithSeparator(home) + "Documents");
  if (const std::optional<std::string> executable = platform::ExecutablePath()) {
    // The cut keeps the separator: "/opt/m/marivent" with its last "/" at 6 gives "/opt/m/". A
    // path without a separator names no folder and falls through to the documents.
    const std::size_t separator = executable->rfind(kPathSeparator);
    if (separator != std::string::npos &&
        platform::CanCreateFilesIn(executable->substr(0, separator + 1))) {
      return executable->substr(0, separator + 1);
    }
  }
  // Only the path is composed here; the folder is not created.
  return WithSeparator(documents) + kDocumentsOutputFolder;
}

}  // namespace

browse::BrowseOptions BrowseSetup(int port, const WalkLimits& limits) {
  browse::BrowseOptions settings;
  settings.port = port;
  settings.limits = limits;
  // Without a home folder the current one is used, and failing that the root separator. This must
  // come before the output folder, which may be built from it.
  settings.home = platform::HomeDirectory().value_or(
      platform::GetCurrentDirectory().value_or(std::string(1, kPathSeparator)));
  settings.defaultOutput = DialogOutputFolder(settings.home);
  // The browser and the message table have separate Language types, so the value is mapped by
  // hand; anything but Japanese becomes English.
  settings.libraryText = [](const Message& message, browse::Language language) {
    return TextIn(message, language == browse::Language::kJapanese ? marivent::Language::kJapanese
                                                                   : marivent::Language::kEnglish);
  };
  return settings;
}

}  // namespace marivent::cli
