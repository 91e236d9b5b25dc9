/*
 * Checks how a file name in the DOS style becomes an absolute name on drive C:, and which names
 * are devices instead. The qualification tests are tables of rows; check walks a table and calls
 * qualify, which turns a thrown Failure into its number so that good and refused names are
 * compared alike. A malformed or too long name gives 64, a drive other than C: or an unreadable
 * current directory 68. The directories that relative names start from are built once at the top
 * and only read after that.
 */
#include "files/file_name.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "errors/numbered_failure.h"
#include "files/disk_service_reason.h"

namespace tavik {
namespace {

// The current directories that relative names are qualified against, as the file services
// hand them over: the components, or the reason they could not be read.
const std::vector<std::string> kNodeComponents = {"NODES", "NODE1"};
// A span does not own its strings, so the vector stands above this line: objects in one source
// file are initialised in the order of their definitions.
const CurrentDirectory node_directory{std::span<const std::string>(kNodeComponents)};
// No components means the root itself, which is a known directory and not the error state below.
const CurrentDirectory root_directory{std::span<const std::string>()};
const CurrentDirectory unreadable_directory{DosError{
    .host_errno = EACCES, .call = "getcwd", .what = "the current directory cannot be read"}};

// The error number that `name` raises, or 0 with the qualified text in `text`.
int qualify(std::string_view name, const CurrentDirectory& directory, std::string& text) {
  try {
    text = qualify_name(name, directory).text;
    return 0;
  } catch (const Failure& failure) {
    // Callers reuse one string for several names, so a refused name must not leave the text of an
    // earlier one behind.
    text.clear();
    return static_cast<int>(failure.number());
  }
}

// One table row. A refused name has a null want and its number in error; a name that passes has
// its text and 0.
struct NameCase {
  std::string_view name;
  const char* want;  // the qualified text, or nullptr when the name raises
  int error;
};

void check(const NameCase* cases, std::size_t count, const CurrentDirectory& directory) {
  for (std::size_t i = 0; i < count; ++i) {
    const NameCase& c = cases[i];
    SCOPED_TRACE(::testing::Message() << "name \"" << c.name << "\"");
    std::string text;
    const int error = qualify(c.name, directory, text);
    EXPECT_EQ(error, c.error);
    // A null want must not reach the comparison, since comparing a string with a null pointer is
    // undefined; such rows are judged by their number alone.
    if (c.want != nullptr) {
      EXPECT_EQ(text, c.want);
    }
  }
}

// Takes the row count from the array's type, so a table can grow without a count to keep in step.
// The three arguments inside pick the overload above, so this does not call itself.
template <std::size_t N>
void check(const NameCase (&cases)[N], const CurrentDirectory& directory) {
  check(cases, N, directory);
}

TEST(QualifyName, LetterCaseAndShortNameRules) {
  static constexpr NameCase kCases[] = {
      {"pcboard.sys", "C:\\NODES\\NODE1\\PCBOARD.SYS", 0},
      {"PcBoard.Sys", "C:\\NODES\\NODE1\\PCBOARD.SYS", 0},
      {"PCBOARD.SYS", "C:\\NODES\\NODE1\\PCBOARD.SYS", 0},
      {"tavik", "C:\\NODES\\NODE1\\TAVIK", 0},
      // Only a to z change case: other bytes, high ones included, stay as they are.
      {"a_1-$~!@#%", "C:\\NODES\\NODE1\\A_1-$~!@.#%", 0},
      {"\xe9t\xe9.txt", "C:\\NODES\\NODE1\\\xe9T\xe9.TXT", 0},
      // A ninth base character starts the extension as if a '.' stood before it.
      {"ABCDEFGHI", "C:\\NODES\\NODE1\\ABCDEFGH.I", 0},
      {"abcdefghijk", "C:\\NODES\\NODE1\\ABCDEFGH.IJK", 0},
      // Extension characters past the third are dropped.
      {"abcdefghijklmn", "C:\\NODES\\NODE1\\ABCDEFGH.IJK", 0},
      {"tavik.sets", "C:\\NODES\\NODE1\\TAVIK.SET", 0},
      {"tavik.settings", "C:\\NODES\\NODE1\\TAVIK.SET", 0},
      // Eight characters before ".set" pass; a ninth makes the '.' a second one.
      {"ABCDEFGH.set", "C:\\NODES\\NODE1\\ABCDEFGH.SET", 0},
      {"node1234.set", "C:\\NODES\\NODE1\\NODE1234.SET", 0},
      {"ABCDEFGHI.set", nullptr, 64},
      {"NODE12345.set", nullptr, 64},
      {"a.b.c", nullptr, 64},
      {"tavik.set.bak", nullptr, 64},
  };
  check(kCases, node_directory);
}

TEST(QualifyName, DotComponents) {
  // Each .. takes away the last component collected so far. From \NODES\NODE1 two of them reach
  // the root and a third has nothing left to remove, hence 64. A name with a leading separator
  // starts with no components, so its first .. already fails.
  static constexpr NameCase kCases[] = {
      {".\\tavik.set", "C:\\NODES\\NODE1\\TAVIK.SET", 0},
      {"./tavik.set", "C:\\NODES\\NODE1\\TAVIK.SET", 0},
      {"sub\\.\\x", "C:\\NODES\\NODE1\\SUB\\X", 0},
      {"..\\tavik.set", "C:\\NODES\\TAVIK.SET", 0},
      {"..\\..\\tavik.set", "C:\\TAVIK.SET", 0},
      {"sub\\..\\x", "C:\\NODES\\NODE1\\X", 0},
      {"\\nodes\\..\\x", "C:\\X", 0},
      // Climbing above the root.
      {"..\\..\\..\\tavik.set", nullptr, 64},
      {"\\..\\x", nullptr, 64},
      {"C:\\..", nullptr, 64},
      // Any other component that begins with a dot.
      {".X", nullptr, 64},
      {".set", nullptr, 64},
      {"...", nullptr, 64},
      {"sub\\...\\x", nullptr, 64},
      {"..x\\y", nullptr, 64},
  };
  check(kCases, node_directory);
}

TEST(QualifyName, ForbiddenCharactersRaise64Anywhere) {
  // The zero byte is appended on its own because a string built from a literal ends at the first
  // zero.
  const std::string forbidden = std::string("\x01\x09\x0a\x0d\x1a\x1f\"+,:;<=>[]|") + '\0';
  for (const char c : forbidden) {
    // The byte is tried inside the base, at its end, in the extension and in a directory
    // component. It is never the second character, where a colon would be read as the end of a
    // drive letter.
    for (const std::string& name :
         {"AB" + std::string(1, c) + "C", "AB" + std::string(1, c), "AB.S" + std::string(1, c),
          "DI" + std::string(1, c) + "R\\FILE"}) {
      SCOPED_TRACE(::testing::Message() << "byte " << static_cast<int>(c) << " in " << name);
      std::string text;
      EXPECT_EQ(qualify(name, node_directory, text), 64);
    }
  }
}

TEST(QualifyName, WildcardsAndOtherBytesPassTheCheck) {
  // Wildcards stay as written, even in a directory component, and so do spaces and byte 7F.
  static constexpr NameCase kCases[] = {
      {"*.set", "C:\\NODES\\NODE1\\*.SET", 0}, {"tav?k.s?t", "C:\\NODES\\NODE1\\TAV?K.S?T", 0},
      {"*\\x", "C:\\NODES\\NODE1\\*\\X", 0},   {" a b", "C:\\NODES\\NODE1\\ A B", 0},
      {"a\x7f", "C:\\NODES\\NODE1\\A\x7f", 0},
  };
  check(kCases, node_directory);
}

TEST(QualifyName, SeparatorsAndAbsoluteNames) {
  // Both slashes separate components and come out as a backslash. A leading one drops the current
  // directory, so /tavik.set lands in the root.
  static constexpr NameCase kCases[] = {
      {"sub\\file.txt", "C:\\NODES\\NODE1\\SUB\\FILE.TXT", 0},
      {"sub/file.txt", "C:\\NODES\\NODE1\\SUB\\FILE.TXT", 0},
      {"a/b\\c", "C:\\NODES\\NODE1\\A\\B\\C", 0},
      {"\\tavik.set", "C:\\TAVIK.SET", 0},
      {"/tavik.set", "C:\\TAVIK.SET", 0},
      {"/nodes/node2/pcboard.sys", "C:\\NODES\\NODE2\\PCBOARD.SYS", 0},
  };
  check(kCases, node_directory);
}

TEST(QualifyName, DriveLetters) {
  // In C:x:y the first colon ends the drive and only the second is forbidden, while in CC:x the
  // colon is third and no drive is seen at all.
  static constexpr NameCase kCases[] = {
      {"C:\\tavik.set", "C:\\TAVIK.SET", 0},
      {"c:\\tavik.set", "C:\\TAVIK.SET", 0},
      {"c:/tavik.set", "C:\\TAVIK.SET", 0},
      // A drive without a separator is relative to that drive's current directory.
      {"C:tavik.set", "C:\\NODES\\NODE1\\TAVIK.SET", 0},
      {"c:..\\x", "C:\\NODES\\X", 0},
      {"A:tavik.set", nullptr, 68},
      {"a:\\tavik.set", nullptr, 68},
      {"D:x", nullptr, 68},
      {"Z:", nullptr, 68},
      // A ':' anywhere but second is a forbidden character.
      {"CC:x", nullptr, 64},
      {"C:x:y", nullptr, 64},
  };
  check(kCases, node_directory);
}

TEST(QualifyName, EmptyComponentsPassTheCheck) {
  // Empty components are kept, not folded. A trailing separator leaves an empty last one, and C:
  // alone is an empty name in the current directory, so its text ends in a separator. In the last
  // row the first separator marks the root and the second closes an empty component, which gives
  // two in a row.
  static constexpr NameCase kCases[] = {
      {"A\\\\B", "C:\\NODES\\NODE1\\A\\\\B", 0},
      {"A\\", "C:\\NODES\\NODE1\\A\\", 0},
      {"C:", "C:\\NODES\\NODE1\\", 0},
      {"\\\\x", "C:\\\\X", 0},
  };
  check(kCases, node_directory);
}

TEST(QualifyName, RootDirectoryAddsNoSecondSeparator) {
  // The root's text already ends in its separator, so the name follows directly; with no component
  // to remove, .. fails at once.
  static constexpr NameCase kCases[] = {
      {"tavik.set", "C:\\TAVIK.SET", 0},
      {"C:tavik.set", "C:\\TAVIK.SET", 0},
      {"sub\\x", "C:\\SUB\\X", 0},
      {"..\\x", nullptr, 64},
  };
  check(kCases, root_directory);
}

TEST(QualifyName, CurrentDirectoryKeepsTheHostSpelling) {
  // Only the name's own letters are raised: x becomes X, while home and Door go into the text
  // unchanged.
  const std::vector<std::string> door = {"home", "Door"};
  std::string text;
  EXPECT_EQ(qualify("x", CurrentDirectory(std::span<const std::string>(door)), text), 0);
  EXPECT_EQ(text, "C:\\home\\Door\\X");
}

TEST(QualifyName, UnreadableCurrentDirectoryRaises68ForRelativeNamesOnly) {
  // The third row gives 68 and not 64: without a current directory there is nothing to climb from.
  // Names with a leading separator, with or without C:, do not need it and still pass.
  static constexpr NameCase kCases[] = {
      {"tavik.set", nullptr, 68},
      {"C:tavik.set", nullptr, 68},
      {"..\\x", nullptr, 68},
      {"\\tavik.set", "C:\\TAVIK.SET", 0},
      {"C:/tavik.set", "C:\\TAVIK.SET", 0},
  };
  check(kCases, unreadable_directory);

  // The failure carries the read's own cause; a drive other than C: is refused before the
  // current directory is looked at.
  try {
    qualify_name("tavik.set", unreadable_directory);
    // Without this line a call that throws nothing would skip the handler and its checks, and the
    // test would pass.
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.cause().file, "");
    EXPECT_STREQ(failure.cause().call, "getcwd");
    EXPECT_EQ(failure.cause().host_errno, EACCES);
    EXPECT_STREQ(failure.cause().reason, "the current directory cannot be read");
  }
  try {
    qualify_name("D:x", unreadable_directory);
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.number(), ErrorNumber::device_unavailable);
    // An unreadable directory and a refused drive both give 68, so only the reason shows which of
    // the two was met first.
    EXPECT_STREQ(failure.cause().reason, "no drive but C: on this host");
  }
}

// "\" followed by `count` components of eight letters, the last one `last`.
std::string absolute_name(int count, std::string_view last) {
  // The count leaves out the last component. The qualified length is 2 for the drive, 9 for each
  // of the count, 1 for the separator and then the last: 2 + 117 + 1 + 7 = 127 for 13 and ABCDEFG.
  std::string name;
  for (int i = 0; i < count; ++i) name += "\\ABCDEFGH";
  name += '\\';
  name += last;
  return name;
}

TEST(QualifyName, QualifiedNamesOfMoreThan128CharactersRaise64) {
  struct LengthCase {
    std::string name;
    std::size_t length;  // of the qualified text
    int error;
  };
  const LengthCase cases[] = {
      {absolute_name(13, "ABCDEFG"), 127, 0},    {absolute_name(13, "ABCDEFGH"), 128, 0},
      {absolute_name(13, "ABCDEFG.I"), 129, 64}, {absolute_name(13, "ABCDEFGH.I"), 130, 64},
      {absolute_name(20, "X"), 184, 64},
  };
  for (const LengthCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    EXPECT_EQ(qualify(c.name, node_directory, text), c.error);
    // In refused rows the length only records how far the name would be over the limit, as there
    // is no text to measure.
    if (c.error == 0) {
      EXPECT_EQ(text.size(), c.length);
    }
  }

  // The limit is on the qualified name: a long name that shrinks passes, and the current
  // directory counts towards it.
  std::string shrinking = "\\";
  // Each round adds 12 characters and cancels itself, so an input of 482 characters shrinks to the
  // four of C:\X.
  for (int i = 0; i < 40; ++i) shrinking += "ABCDEFGH\\..\\";
  shrinking += "X";
  std::string text;
  EXPECT_EQ(qualify(shrinking, node_directory, text), 0);
  EXPECT_EQ(text, "C:\\X");

  // C:\ and 116 characters of directories, then \ and eight more make 128.
  const std::vector<std::string> components(13, "ABCDEFGH");
  const CurrentDirectory deep{std::span<const std::string>(components)};
  EXPECT_EQ(qualify("ABCDEFGH", deep, text), 0);
  EXPECT_EQ(text.size(), 128u);
  // The name has only ten characters; the directory in front of it brings the total to 130.
  EXPECT_EQ(qualify("ABCDEFGH.I", deep, text), 64);
}

TEST(QualifyName, ComponentsFollowTheQualifiedText) {
  // The .. removes NODE1, sub is raised to SUB and the extension is cut to three letters. The
  // components hold the same result without the drive.
  const QualifiedName qualified = qualify_name("..\\sub\\tavik.settings", node_directory);
  EXPECT_EQ(qualified.components, (std::vector<std::string>{"NODES", "SUB", "TAVIK.SET"}));
  EXPECT_EQ(qualified.text, "C:\\NODES\\SUB\\TAVIK.SET");
}

TEST(DeviceName, NamesTheDevicesInAnyLetterCase) {
  static constexpr std::string_view kDevices[] = {"KYBD", "SCRN", "CONS", "COM1", "COM2",
                                                  "LPT1", "LPT2", "LPT3", "PIPE"};
  for (const std::string_view letters : kDevices) {
    std::string lower(letters);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string mixed = lower;
    // Raising the first and third letters gives KyBd from kybd, and CoM1 from com1, whose digit
    // has no case.
    mixed[0] = letters[0];
    mixed[2] = letters[2];
    // What follows the colon does not matter, not even a second colon.
    for (const std::string& name : {std::string(letters) + ":", lower + ":", mixed + ":",
                                    std::string(letters) + ":REST.TXT", lower + ":x:y"}) {
      SCOPED_TRACE(name);
      EXPECT_TRUE(is_device_name(name));
    }
  }
}

TEST(DeviceName, OtherNamesAreDiskFiles) {
  // The four characters must open the name with the colon right after them, so a leading space, a
  // fifth letter, a missing colon or a path in front makes it a disk file. Numbers outside COM1 to
  // COM2 and LPT1 to LPT3 do not count, nor do NUL, CON, PRN and AUX.
  static constexpr std::string_view kNames[] = {
      "",      "KYBD",      "KYBDX",   "KYB:",   ":KYBD:", " KYBD:",      "KYBD.TXT",
      "COM3:", "LPT4:",     "LPT0:",   "PIPES:", "NUL",    "CON",         "PRN:",
      "AUX:",  "C:\\KYBD:", "kybd\\:", "KY BD:", "C:",     "PCBOARD.SYS",
  };
  for (const std::string_view name : kNames) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(is_device_name(name));
  }
}

}  // namespace
}  // namespace tavik
