// Writes one of the drop files that boards write, for the shell tests that run the door:
//   drop_file_builder KIND          the drop file's bytes on standard output
//   drop_file_builder --door KIND   the fields that the door's command line must carry
//   drop_file_builder --list        the kinds, one a line

#include <cstdio>
#include <string_view>

#include "support/bbs_drop_files.h"

int main(int argc, char** argv) {
  const auto files = tavik::testing::bbs_drop_files();
  if (argc == 2 && std::string_view(argv[1]) == "--list") {
    for (const auto& file : files) std::printf("%s\n", file.kind.c_str());
    return 0;
  }
  const bool door = argc == 3 && std::string_view(argv[1]) == "--door";
  if (argc != 2 && !door) {
    std::fprintf(stderr, "usage: drop_file_builder [--door] KIND | --list\n");
    return 2;
  }
  const std::string_view kind = argv[argc - 1];
  for (const auto& file : files) {
    if (file.kind != kind) continue;
    const std::string& out = door ? file.door_fields + "\n" : file.bytes;
    return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() ? 0 : 1;
  }
  std::fprintf(stderr, "drop_file_builder: no drop file of kind %.*s\n",
               static_cast<int>(kind.size()), kind.data());
  return 2;
}
