#include "door/check/run_files.h"

#include <algorithm>

#include "files/file_name.h"
#include "run/argument_text.h"
#include "run/settings_file.h"
#include "text/ascii.h"

namespace tavik::door {

namespace {

std::string base_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

FoundRunFile find_run_file(HostFiles& host, FileServices& files, const std::string& name,
                           std::size_t limit) {
  FoundRunFile found{{}, RunFileMissing{}};
  std::vector<DirectoryEntry> entries;
  host.list_directory(".", entries);
  for (const DirectoryEntry& entry : entries) {
    if (equal_without_case(entry.name, name)) found.spellings.push_back(entry.name);
  }
  if (found.spellings.empty()) return found;
  const Result<OpenedFile> opened =
      files.open(qualify_name(name, files.current_directory()), Access::read);
  if (!opened.ok()) {
    found.file = RunFileUnreadable{opened.error().host_errno};
    return found;
  }
  RunFile file;
  file.spelling = base_name(opened.value().path);
  const int handle = opened.value().handle;
  if (host.fstat(handle, &file.status) != 0 || !S_ISREG(file.status.st_mode)) {
    files.close(handle);
    found.file = RunFileNotRegular{file.spelling};
    return found;
  }
  char buffer[65536];
  while (file.bytes.size() < limit) {
    const Result<std::size_t> got =
        files.read(handle, buffer, std::min(sizeof buffer, limit - file.bytes.size()));
    if (!got.ok() || got.value() == 0) break;
    file.bytes.append(buffer, got.value());
  }
  files.close(handle);
  found.file = std::move(file);
  return found;
}

String settings_argument(const std::optional<std::string>& settings) {
  if (!settings) return String();
  const char* const words[] = {settings->c_str()};
  return argument_text(CommandTail::from_words(words));
}

std::string settings_name(const String& argument) {
  const std::string name(settings_file_name(argument).bytes());
  std::string upper;
  for (char c : name) upper += upper_case_ascii(c);
  return upper;
}

}  // namespace tavik::door
