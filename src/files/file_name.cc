#include "files/file_name.h"

#include <array>

#include "errors/numbered_failure.h"
#include "files/disk_service_reason.h"
#include "text/ascii.h"

namespace tavik {

namespace {

constexpr char kDrive = 'C';

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool is_forbidden(char c) {
  if (static_cast<unsigned char>(c) < 0x20) return true;
  switch (c) {
    case '"':
    case '+':
    case ',':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '[':
    case ']':
    case '|': return true;
    default: return false;
  }
}

[[noreturn]] void refuse(ErrorNumber number, std::string_view name, const char* reason) {
  raise(number, FailureCause{.file = std::string(name), .reason = reason});
}

// One component of the name: the base name of up to eight characters, the extension of up to
// three. A ninth base character starts the extension; extension characters past the third are
// dropped.
std::string component_from(std::string_view part, std::string_view name) {
  std::string base;
  std::string extension;
  bool has_extension = false;
  bool dotted = false;
  for (char c : part) {
    if (c == '.') {
      if (dotted) refuse(ErrorNumber::bad_file_name, name, "a second dot in one part of the name");
      if (has_extension) {
        refuse(ErrorNumber::bad_file_name, name, "more than eight characters before the dot");
      }
      has_extension = dotted = true;
    } else if (!has_extension && base.size() < 8) {
      base += upper_case_ascii(c);
    } else {
      has_extension = true;
      if (extension.size() < 3) extension += upper_case_ascii(c);
    }
  }
  return extension.empty() ? base : base + '.' + extension;
}

}  // namespace

bool is_device_name(std::string_view name) {
  static constexpr std::array<std::string_view, 9> kDevices = {
      "KYBD", "SCRN", "CONS", "COM1", "COM2", "LPT1", "LPT2", "LPT3", "PIPE"};
  if (name.size() < 5 || name[4] != ':') return false;
  std::string letters;
  for (char c : name.substr(0, 4)) letters += upper_case_ascii(c);
  for (std::string_view device : kDevices) {
    if (letters == device) return true;
  }
  return false;
}

QualifiedName qualify_name(std::string_view name, const CurrentDirectory& current_directory) {
  const std::string_view whole = name;
  if (name.size() >= 2 && name[1] == ':') {
    if (upper_case_ascii(name[0]) != kDrive) {
      refuse(ErrorNumber::device_unavailable, whole, "no drive but C: on this host");
    }
    name.remove_prefix(2);
  }

  QualifiedName qualified;
  if (!name.empty() && is_separator(name.front())) {
    name.remove_prefix(1);
  } else {
    if (!current_directory.ok()) {
      raise(ErrorNumber::device_unavailable, failure_cause(current_directory.error()));
    }
    const std::span<const std::string> directory = current_directory.value();
    // Room for the name's own components too, so that they are added without a move.
    qualified.components.reserve(directory.size() + 2);
    qualified.components.assign(directory.begin(), directory.end());
  }

  // Each separator ends a component. An empty component, as in a name that ends in a
  // separator, passes the check and names no file: the open finds no such path.
  while (true) {
    const std::size_t end = name.find_first_of("\\/");
    const std::string_view part = name.substr(0, end);
    for (char c : part) {
      if (is_forbidden(c)) {
        refuse(ErrorNumber::bad_file_name, whole, "a character that no file name may hold");
      }
    }
    if (part == "..") {
      if (qualified.components.empty()) {
        refuse(ErrorNumber::bad_file_name, whole, "a \"..\" that climbs above the root");
      }
      qualified.components.pop_back();
    } else if (part != ".") {
      if (!part.empty() && part.front() == '.') {
        refuse(ErrorNumber::bad_file_name, whole, "a part of the name that begins with a dot");
      }
      qualified.components.push_back(component_from(part, whole));
    }
    if (end == std::string_view::npos) break;
    name.remove_prefix(end + 1);
  }

  std::size_t size = 3;
  for (const std::string& component : qualified.components) size += component.size() + 1;
  qualified.text.reserve(size);
  qualified.text = {kDrive, ':', '\\'};
  for (std::size_t i = 0; i < qualified.components.size(); ++i) {
    if (i > 0) qualified.text += '\\';
    qualified.text += qualified.components[i];
  }
  if (qualified.text.size() > QualifiedName::kMaxLength) {
    refuse(ErrorNumber::bad_file_name, qualified.text, "the qualified name passes 128 characters");
  }
  return qualified;
}

}  // namespace tavik
