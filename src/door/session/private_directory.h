#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "door/base/descriptors.h"
#include "door/base/session_step.h"

namespace tavik::door {

// The session's own directory, made owner-only under TMPDIR (else /tmp) before tavik runs and
// removed when the session ends: the emulator's configuration, home and output, the DOS steps
// around the batch and the FOSSIL driver (as drive D:), and `node`, a link to the node's directory
// that the emulator mounts as drive C:. So no byte of the node's path, nor of TMPDIR, ever reaches
// a command of the emulator's: they name `node` and `dos`, relative to this directory.
//
// Once made, the directory is reached through its descriptor alone, never again by its path:
// another user who can rename entries of TMPDIR could put a directory of theirs in its place
// between one lookup and the next. It holds a lock file, locked by the session (and its guard)
// for the session's life, so that a later session knows a directory whose session has died
// by a lock that can be taken, and removes it.
// The names inside the private directory, relative to it.
namespace private_layout {
inline constexpr char kConfiguration[] = "dosbox.conf";  // the session's, before the sysop's
inline constexpr char kNodeLink[] = "node";              // a link to the node: drive C:
inline constexpr char kSteps[] = "dos";                  // drive D:, the steps around the batch
inline constexpr char kReadyStepFile[] = "dos/READY.COM";
inline constexpr char kEndedStepFile[] = "dos/ENDED.COM";
inline constexpr char kFossilDriverFile[] = "dos/FOSSIL.COM";
// Made empty with the rest; ENDED.COM writes a byte into it at the batch's end, so that no
// file need be made after a good door (TMPDIR may be out of room or inodes by then).
inline constexpr char kEndMark[] = "dos/ENDED";
inline constexpr char kWatchdogMark[] = "dos/WATCHDOG";  // kept by FOSSIL.COM's watchdog
inline constexpr char kHangUpMark[] = "dos/HANGUP";      // made by FOSSIL.COM when DTR drops
inline constexpr char kEmulatorLog[] = "emulator.log";   // the emulator's output
}  // namespace private_layout

class PrivateDirectory {
 public:
  PrivateDirectory() = default;
  PrivateDirectory(PrivateDirectory&&) = default;
  // Removes the directory held before, as remove() does.
  PrivateDirectory& operator=(PrivateDirectory&& other);
  ~PrivateDirectory() { remove(); }

  // Removes what dead sessions of this user left under `parent`, an absolute path, and makes
  // the directory there; or why the session stops (1): a TMPDIR that another user could swap
  // the directory in, said as the session and --check both say it, or what the making met.
  static Step<PrivateDirectory> make(const std::string& parent);
  // Fills it for a session on the node at `node_path`, the emulator's `configuration` among
  // the rest; nothing, or why the session stops (1) when it cannot.
  std::optional<Stop> fill(const std::string& node_path, const std::string& configuration);
  // The directory's path, for the session's lines alone: the session reaches the directory
  // and its files through descriptor(). (The check's dry run, whose scratch copy tavik must
  // meet at a path of the node's length, is the one user that goes by path.)
  const std::string& path() const { return path_; }
  // The directory, for the emulator to change into.
  int descriptor() const { return directory_.get(); }
  // A new file `name` (relative to the directory, never through a link), owner-only.
  UniqueFd create_file(std::string_view name) const;
  // The file `name` for reading, never through a link.
  UniqueFd open_file(std::string_view name) const;
  // True once the step after the batch has written into the end mark, which fill() made
  // empty: the batch ran to its end.
  bool batch_ended() const;
  // True while the door has the FOSSIL driver's watchdog on: the driver keeps its mark for as
  // long.
  bool watchdog_on() const;
  // True once the door has hung up through the FOSSIL driver (DTR lowered), which this
  // emulator does not pass on: the driver makes its mark then.
  bool door_hung_up() const;
  // Removes it with all it holds (remove_private_directory), then lets go of its lock.
  void remove();

  // What the session's guard needs to remove it should tavik-door die: TMPDIR, the name in it,
  // the directory and its lock, all held open.
  int parent_descriptor() const { return parent_.get(); }
  const std::string& name() const { return name_; }
  int lock_descriptor() const { return lock_.get(); }

 private:
  enum class Made {
    made,
    parent_unsafe,  // others may write TMPDIR and it has no sticky bit: they could swap entries
    parent_others,  // TMPDIR is another user's (not root's): they could swap entries, any mode
    failed,         // errno says why
  };
  // The making itself, under `parent`; make() says the outcome.
  Made make_under(const std::string& parent);
  // True while the file `name` (relative to the directory) is there.
  bool has_mark(const char* name) const;

  UniqueFd parent_;
  UniqueFd directory_;
  UniqueFd lock_;
  std::string name_;
  std::string path_;
};

// Removes the directory `name` in `parent`, open as `directory`, with all it holds, however deep
// a door made its tree; links are removed, never followed. The lock file goes last, once all
// else is gone: a directory that cannot be emptied keeps it, for a later session to remove.
// The guard removes it so too.
void remove_private_directory(int parent, const std::string& name, int directory);

// Where the private directory goes: TMPDIR when it is set, else /tmp, made absolute against
// the directory that tavik-door was called in.
std::string private_directory_parent();

}  // namespace tavik::door
