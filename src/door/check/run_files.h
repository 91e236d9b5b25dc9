#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "files/file_services.h"
#include "files/host_files.h"
#include "text/strings.h"

namespace tavik::door {

// One of the files that the run reads, as the run finds it in the node.
struct RunFile {
  std::string spelling;  // the name as the node spells the one that the run takes
  std::string bytes;     // its first bytes
  struct stat status {};
};

// No spelling of the name is in the node.
struct RunFileMissing {};
// The run's open of it fails, with this errno.
struct RunFileUnreadable {
  int error;
};
// What the run opens there is no regular file.
struct RunFileNotRegular {
  std::string spelling;
};

// A name of the run's as the node holds it: every spelling of it in any letter case, and the
// file that the run takes, or why there is none.
struct FoundRunFile {
  std::vector<std::string> spellings;
  std::variant<RunFile, RunFileMissing, RunFileUnreadable, RunFileNotRegular> file;
};

// Finds `name` in the node (the current directory of `files`), listed through `host`, and reads
// at most `limit` bytes of it, as the run opens and reads it.
FoundRunFile find_run_file(HostFiles& host, FileServices& files, const std::string& name,
                           std::size_t limit);

// The argument text that tavik makes of the settings word that a session hands it.
String settings_argument(const std::optional<std::string>& settings);
// The settings file's name for that argument, in upper case as the name check spells it.
std::string settings_name(const String& argument);

}  // namespace tavik::door
