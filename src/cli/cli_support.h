// Small helpers shared by the subcommands of the marivent program.
#pragma once

#include <string>

namespace marivent::cli {

// A command's path argument as an absolute path: users give paths relative to
// the current folder, while the library resolves relative ones against the
// executable's folder.
std::string AbsoluteFromCurrentFolder(const std::string& path);

// "marivent COMMAND: SUBJECT: MESSAGE" on stderr.
void PrintFailure(const char* command, const std::string& subject, const std::string& message);

}  // namespace marivent::cli
