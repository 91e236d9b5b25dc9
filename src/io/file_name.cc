#include "io/file_name.h"

#include <array>

#include "io/error.h"

namespace tavik {

namespace {

constexpr char kDrive = 'C';

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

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

// One component of the name: the base name of up to eight characters, the extension of up to
// three. A ninth base character starts the extension; extension characters past the third are
// dropped.
std::string component_from(std::string_view part) {
  std::string base;
  std::string extension;
  bool has_extension = false;
  for (char c : part) {
    if (c == '.') {
      if (has_extension) raise(ErrorNumber::bad_file_name);
      has_extension = true;
    } else if (!has_extension && base.size() < 8) {
      base += upper(c);
    } else {
      has_extension = true;
      if (extension.size() < 3) extension += upper(c);
    }
  }
  return extension.empty() ? base : base + '.' + extension;
}

}  // namespace

std::optional<int8_t> device_code(std::string_view name) {
  static constexpr std::array<std::string_view, 9> kDevices = {
      "KYBD", "SCRN", "CONS", "COM1", "COM2", "LPT1", "LPT2", "LPT3", "PIPE"};
  if (name.size() < 5 || name[4] != ':') return std::nullopt;
  std::string letters;
  for (char c : name.substr(0, 4)) letters += upper(c);
  for (std::size_t i = 0; i < kDevices.size(); ++i) {
    if (letters == kDevices[i]) return static_cast<int8_t>(-1 - static_cast<int>(i));
  }
  return std::nullopt;
}

QualifiedName qualify_name(std::string_view name, const CurrentDirectory& current_directory) {
  if (name.size() >= 2 && name[1] == ':') {
    if (upper(name[0]) != kDrive) raise(ErrorNumber::device_unavailable);
    name.remove_prefix(2);
  }

  QualifiedName qualified;
  if (!name.empty() && is_separator(name.front())) {
    name.remove_prefix(1);
  } else {
    qualified.components = current_directory();
  }

  // Each separator ends a component. An empty component, as in a name that ends in a
  // separator, passes the check and names no file: the open finds no such path.
  while (true) {
    const std::size_t end = name.find_first_of("\\/");
    const std::string_view part = name.substr(0, end);
    for (char c : part) {
      if (is_forbidden(c)) raise(ErrorNumber::bad_file_name);
    }
    if (part == "..") {
      if (qualified.components.empty()) raise(ErrorNumber::bad_file_name);
      qualified.components.pop_back();
    } else if (part != ".") {
      if (!part.empty() && part.front() == '.') raise(ErrorNumber::bad_file_name);
      qualified.components.push_back(component_from(part));
    }
    if (end == std::string_view::npos) break;
    name.remove_prefix(end + 1);
  }

  qualified.text = std::string{kDrive, ':', '\\'};
  for (std::size_t i = 0; i < qualified.components.size(); ++i) {
    if (i > 0) qualified.text += '\\';
    qualified.text += qualified.components[i];
  }
  if (qualified.text.size() > QualifiedName::kMaxLength) raise(ErrorNumber::bad_file_name);
  return qualified;
}

}  // namespace tavik
