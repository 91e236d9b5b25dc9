// The least a process can do for the same job: the same files opened, read and written, with
// no checks, no name rules and no console handling. The benchmark measures tavik beside it.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace {

const char kMessages[] =
    "No .SET file specified. Defaulting to TAVIK.SET\r\nReading Prodoors PCBOARD.SYS\r\n"
    "Reading TAVIK.DAT\r\nWriting 14.5 Format PCBOARD.SYS\r\n"
    "Reading in .set and Writing TAVIK.BAT\r\n";

ssize_t read_file(const char* name, char* buffer, size_t size) {
  const int fd = ::open(name, O_RDONLY);
  const ssize_t got = ::read(fd, buffer, size);
  ::close(fd);
  return got < 0 ? 0 : got;
}

// What a write stores is not checked: a failed write costs the same calls.
void write_all(int fd, const char* bytes, size_t size) {
  [[maybe_unused]] const ssize_t stored = ::write(fd, bytes, size);
}

void write_file(const char* name, const char* bytes, size_t size) {
  const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  write_all(fd, bytes, size);
  ::close(fd);
}

}  // namespace

int main() {
  char drop[159];
  const ssize_t n = read_file("PCBOARD.SYS", drop, 129);
  char tail[30];
  const ssize_t m = read_file("TAVIK.DAT", tail, 30);
  std::memcpy(drop + n, tail, static_cast<size_t>(m));
  if (m > 14) drop[n + 14] = drop[66];
  write_file("PCBOARD.SYS", drop, static_cast<size_t>(n + m));

  char settings[4096];
  const ssize_t s = read_file("TAVIK.SET", settings, sizeof settings);
  write_file("TAVIK.BAT", settings, static_cast<size_t>(s));
  write_all(STDOUT_FILENO, kMessages, sizeof kMessages - 1);
  return 0;
}
