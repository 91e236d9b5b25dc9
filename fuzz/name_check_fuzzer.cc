// The name check over arbitrary names: it either refuses a name with 64 or 68, or gives a
// qualified name that keeps every rule.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "errors/numbered_failure.h"
#include "files/file_name.h"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

bool is_forbidden(char c) {
  return static_cast<unsigned char>(c) < 0x20 ||
         std::string_view("\"+,:;<=>[]|").find(c) != std::string_view::npos;
}

void check_component(const std::string& component) {
  if (component.empty()) return;  // names no file; the open finds no such path
  check(component.front() != '.');
  const std::size_t dot = component.find('.');
  const std::string_view base = std::string_view(component).substr(0, dot);
  check(base.size() <= 8);
  if (dot != std::string::npos) {
    const std::string_view extension = std::string_view(component).substr(dot + 1);
    check(!extension.empty() && extension.size() <= 3 && extension.find('.') == std::string::npos);
  }
  for (char c : component) {
    check(!is_forbidden(c) && c != '\\' && c != '/' && !(c >= 'a' && c <= 'z'));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> current = {"BBS", "NODE1"};
  try {
    const tavik::QualifiedName qualified =
        tavik::qualify_name(name, tavik::CurrentDirectory(std::span<const std::string>(current)));
    check(qualified.text.size() <= tavik::QualifiedName::kMaxLength);
    check(qualified.text.rfind("C:\\", 0) == 0);
    std::string joined = "C:\\";
    for (std::size_t i = 0; i < qualified.components.size(); ++i) {
      if (i > 0) joined += '\\';
      joined += qualified.components[i];
      // The current directory's own components are the host's, as it spells them.
      const bool from_current_directory =
          i < current.size() && qualified.components[i] == current[i];
      if (!from_current_directory) check_component(qualified.components[i]);
    }
    check(joined == qualified.text);
  } catch (const tavik::Failure& failure) {
    check(failure.number() == tavik::ErrorNumber::bad_file_name ||
          failure.number() == tavik::ErrorNumber::device_unavailable);
  }
  return 0;
}
