/*
 * Keeps one table of failure numbers and texts, handed out whole or searched by text.
 */
#include "support/error_texts.h"

namespace tavik::testing {

namespace {

using namespace std::string_view_literals;

constexpr NumberedText kErrorTexts[] = {
    {5, "Illegal function call"sv},    {7, "Out of memory"sv},
    {14, "Out of string space"sv},     {24, "Device timeout"sv},
    {52, "Bad file name or number"sv}, {53, "File not found"sv},
    {54, "Bad file mode"sv},           {55, "File already open"sv},
    {57, "Device I/O error"sv},        {61, "Disk full"sv},
    {62, "Input past end of file"sv},  {63, "Bad record number"sv},
    {64, "Bad file name"sv},           {67, "Too many files"sv},
    {68, "Device unavailable"sv},      {70, "Permission denied"sv},
    {71, "Disk not ready"sv},          {72, "Disk-media error"sv},
    {75, "Path/File access error"sv},  {76, "Path not found"sv},
};

}  // namespace

// The table has static storage, so the view stays valid for the whole run.
std::span<const NumberedText> error_texts() { return kErrorTexts; }

std::optional<int> number_of_error_text(std::string_view text) {
  // The match is exact, case included: "Disk full" gives 61, "disk full" gives none.
  for (const NumberedText& entry : kErrorTexts) {
    if (entry.text == text) return entry.number;
  }
  return std::nullopt;
}

}  // namespace tavik::testing
