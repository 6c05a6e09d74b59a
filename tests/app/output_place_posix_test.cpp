// Where the dialog's output goes when the executable's folder cannot be
// written, decided as a user who really cannot write it (as nobody under root).
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "app/dialog_resource.h"
#include "app/main_dialog.h"
#include "core/platform.h"
#include "fake_dialog_window.h"
#include "fixtures/temp_dir.h"
#include "fixtures/unprivileged_posix.h"

namespace marivent {
namespace {

using testing::AsUnprivilegedUser;
using testing::FakeDialogWindow;
using testing::kNobody;
using testing::TempDir;

// One decision as a line "outputRoot|logPath", "-" for an unset one.
std::string Decide(const std::string& executable, std::optional<std::string> documents) {
  FakeDialogWindow window;
  window.SetDocumentsFolder(std::move(documents));
  const MainDialogOptions place = OutputPlaceFor(executable, window);
  return place.outputRoot.value_or("-") + "|" + place.logPath.value_or("-") + "\n";
}

TEST(OutputPlacePosixTest, UnwritableExecutableFolderSendsOutputToDocuments) {
  TempDir dir;
  namespace fs = std::filesystem;
  fs::create_directories(dir.path() / "bin");
  // Others may look in, nobody but root may write: as nobody, or as any user
  // once the folder's write bits are gone.
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(dir.path() / "bin",
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);

  const std::string documents = dir.str() + "home/Documents";
  const std::optional<std::string> answer = AsUnprivilegedUser([&] {
    return Decide(dir.str() + "bin/marivent-convert", documents) +
           Decide(dir.str() + "bin/conv.exe", documents + "/") +
           Decide(dir.str() + "bin/marivent-convert", std::nullopt);
  });
  fs::permissions(dir.path() / "bin", fs::perms::owner_write, fs::perm_options::add);
  if (!answer)
    GTEST_SKIP() << "running as root, and the rights of user " << kNobody << " cannot be taken";

  const std::string root = documents + "/Marivent/";
  EXPECT_EQ(*answer, root + "|" + root + "marivent-convert_log.txt\n" +  //
                         root + "|" + root + "conv_log.txt\n" +          //
                         "-|-\n");  // no documents: beside it all the same
  // The folder is made when output is written, not when it is decided.
  EXPECT_FALSE(fs::exists(documents));
}

// A documents folder the user cannot write, and an output folder in it that
// cannot be written: each conversion is one line naming the folder with the
// system's reason, and no job, run as a user whom the rights really stop.
TEST(OutputPlacePosixTest, UnusableOutputFolderIsOneLineWithItsReason) {
  TempDir dir;
  namespace fs = std::filesystem;
  const fs::perms readOnly = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec;
  fs::permissions(dir.path(), readOnly | fs::perms::owner_write);
  fs::create_directories(dir.path() / "ro/Documents");
  fs::create_directories(dir.path() / "rw/Documents/Marivent");
  fs::permissions(dir.path() / "ro/Documents", readOnly);
  fs::permissions(dir.path() / "rw/Documents/Marivent", readOnly);
  const std::string input = dir.str() + "a.arc";
  { std::ofstream(input) << "not an archive"; }

  // What the message list holds after one conversion into root.
  auto convert = [&](const std::string& root) {
    FakeDialogWindow window;
    MainDialog dialog(window, {root, dir.str() + "log.txt"});
    dialog.OnInitDialog();
    window.AnswerFiles({input});
    dialog.OnCommand(kIdConvert);
    std::string lines;
    for (const std::string& line : window.lines()) lines += line + "\n";
    return lines + (dialog.IsBusy() ? "busy\n" : "idle\n");
  };
  const std::string missing = dir.str() + "ro/Documents/Marivent/";
  const std::string readOnlyFolder = dir.str() + "rw/Documents/Marivent/";
  const std::optional<std::string> answer =
      AsUnprivilegedUser([&] { return convert(missing) + convert(readOnlyFolder); });
  fs::permissions(dir.path() / "ro/Documents", fs::perms::owner_write, fs::perm_options::add);
  fs::permissions(dir.path() / "rw/Documents/Marivent", fs::perms::owner_write,
                  fs::perm_options::add);
  if (!answer)
    GTEST_SKIP() << "running as root, and the rights of user " << kNobody << " cannot be taken";

  const std::string denied = platform::SystemErrorText(EACCES, true);
  EXPECT_EQ(*answer, "出力先フォルダを作成できません: " + denied + "(" + missing + ")\nidle\n" +
                         "出力先フォルダに書き込めません: " + denied + "(" + readOnlyFolder +
                         ")\nidle\n");
}

}  // namespace
}  // namespace marivent
