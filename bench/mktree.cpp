// Makes the benchmark's tree: every folder holds 100 empty files and, above the deepest level, 10
// subfolders. Depth 4 gives 1,111 folders and 111,100 files; depth 5 gives 11,111 and 1,111,100.
//
// Usage: mktree FOLDER DEPTH   (FOLDER must not exist yet)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

[[noreturn]] void Fail(const char* what, const std::string& name) {
  std::fprintf(stderr, "mktree: %s %s: %s\n", what, name.c_str(), std::strerror(errno));
  std::exit(1);
}

// Fills the folder open as `dir`, which stands `level` levels below the top.
void Fill(int dir, int level, int depth) {
  char name[32];
  for (int i = 0; i < 100; ++i) {
    std::snprintf(name, sizeof name, "file-%02d.dat", i);
    const int fd = openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) Fail("cannot create", name);
    close(fd);
  }
  if (level + 1 >= depth) return;
  for (int i = 0; i < 10; ++i) {
    std::snprintf(name, sizeof name, "folder-%d", i);
    if (mkdirat(dir, name, 0755) != 0) Fail("cannot make", name);
    const int sub = openat(dir, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (sub < 0) Fail("cannot open", name);
    Fill(sub, level + 1, depth);
    close(sub);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mktree FOLDER DEPTH\n");
    return 2;
  }
  const std::string top = argv[1];
  const int depth = std::atoi(argv[2]);
  if (depth < 1 || depth > 6) {
    std::fprintf(stderr, "mktree: depth must be 1 to 6\n");
    return 2;
  }
  if (mkdir(top.c_str(), 0755) != 0) Fail("cannot make", top);
  const int dir = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) Fail("cannot open", top);
  Fill(dir, 0, depth);
  close(dir);
  return 0;
}
