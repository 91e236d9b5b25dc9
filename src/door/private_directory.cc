/*
 * Builds, inspects and deletes a session's scratch directory. make() creates it and stores its
 * path, on which the other methods build theirs; fill() then writes the configuration, the DOS
 * programs and the link to the node. batch_ended() and watchdog_on() read progress from marker
 * files under dos, and remove() deletes the tree.
 */
#include "door/private_directory.h"

#include <fcntl.h>
#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "door/descriptors.h"
#include "door/programs.h"
#include "door/session_steps.h"

namespace tavik::door {

namespace {

bool write_new_file(const std::string& path, std::string_view bytes) {
  UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  return file && write_all(file.get(), bytes);
}

int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
  ::remove(path);
  // A nonzero value would stop the walk, so an entry that cannot be removed does not keep the
  // later ones from being tried.
  return 0;
}

}  // namespace

std::string private_directory_parent() {
  const char* tmpdir = std::getenv("TMPDIR");
  return absolute_path(tmpdir != nullptr && tmpdir[0] != '\0' ? tmpdir : "/tmp");
}

std::string emulator_configuration(unsigned port) {
  return "[sdl]\n"
         "fullscreen=false\n"
         "output=surface\n"
         "[mixer]\n"
         "nosound=true\n"
         "[midi]\n"
         "mpu401=none\n"
         "mididevice=none\n"
         "[sblaster]\n"
         "sbtype=none\n"
         "oplmode=none\n"
         "[gus]\n"
         "gus=false\n"
         "[speaker]\n"
         "pcspeaker=false\n"
         "tandy=off\n"
         "disney=false\n"
         "[serial]\n"
         // usedtr:1 is the one setting under which this emulator raises carrier detect for
         // the door; it implies transparent:1, which passes every byte as it is.
         "serial1=nullmodem server:127.0.0.1 port:" +
         std::to_string(port) + " transparent:1 usedtr:1\n";
}

bool PrivateDirectory::make(const std::string& parent) {
  std::string pattern = parent + "/tavik-door.XXXXXXXX";
  // mkdtemp writes the chosen name over the X's in place, so pattern holds the real path
  // afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) return false;
  path_ = pattern;
  return true;
}

// The chain stops at the first failure and leaves what was already made for remove(); dos has to
// exist before the files inside it.
bool PrivateDirectory::fill(const std::string& node_path, unsigned port) {
  const std::string dos = file("dos");
  return write_new_file(file("dosbox.conf"), emulator_configuration(port)) &&
         ::mkdir(dos.c_str(), 0700) == 0 && write_new_file(dos + "/READY.COM", kReadyStep) &&
         write_new_file(dos + "/ENDED.COM", kEndedStep) &&
         write_new_file(dos + "/FOSSIL.COM", kFossilDriver) &&
         // Made now, so that the step after the batch only writes into it.
         write_new_file(dos + "/ENDED", "") &&
         ::symlink(node_path.c_str(), file("node").c_str()) == 0;
}

bool PrivateDirectory::batch_ended() const {
  struct stat status {};
  // An empty ENDED, as fill() leaves it, gives false; a single byte in it gives true.
  return ::lstat(file("dos/ENDED").c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         status.st_size > 0;
}

bool PrivateDirectory::watchdog_on() const {
  struct stat status {};
  return ::lstat(file("dos/WATCHDOG").c_str(), &status) == 0;
}

// FTW_DEPTH visits a directory after its contents, since only an empty one can be removed.
// FTW_PHYS keeps the walk from going through the node link into the node's own files.
void PrivateDirectory::remove() {
  if (path_.empty()) return;
  ::nftw(path_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
  path_.clear();
}

}  // namespace tavik::door
