#pragma once

#include <string>
#include <string_view>

namespace tavik::door {

// The session's own directory, made owner-only under TMPDIR (else /tmp) before tavik runs and
// removed when the session ends: the emulator's configuration, home and output, the DOS steps
// around the batch and the FOSSIL driver (as drive D:), and `node`, a link to the node's directory
// that the emulator mounts as drive C:. So no byte of the node's path, nor of TMPDIR, ever reaches
// a command of the emulator's: they name `node` and `dos`, relative to this directory.
class PrivateDirectory {
 public:
  PrivateDirectory() = default;
  PrivateDirectory(const PrivateDirectory&) = delete;
  PrivateDirectory& operator=(const PrivateDirectory&) = delete;
  ~PrivateDirectory() { remove(); }

  // Makes the directory under `parent`, an absolute path; false and errno when it cannot.
  bool make(const std::string& parent);
  // Fills it for a session on the node at `node_path` whose COM1 dials `port`.
  bool fill(const std::string& node_path, unsigned port);
  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }
  // True once the step after the batch has written into dos/ENDED, which fill() made empty:
  // the batch ran to its end.
  bool batch_ended() const;
  // True while the door has the FOSSIL driver's watchdog on: the driver keeps dos/WATCHDOG
  // for as long.
  bool watchdog_on() const;
  // Takes over a directory made by another process of the session's, to remove it.
  void adopt(const std::string& path) { path_ = path; }
  // Removes it with all it holds; links are removed, never followed.
  void remove();

 private:
  std::string path_;
};

// Where the private directory goes: TMPDIR when it is set, else /tmp, made absolute against
// the directory that tavik-door was called in.
std::string private_directory_parent();

// The emulator's configuration: no display, no sound, COM1 a null modem that dials `port` on
// the loopback address once a program raises DTR, and passes bytes as they are.
std::string emulator_configuration(unsigned port);

}  // namespace tavik::door
