// Makes one of the benchmark's trees, of empty files, in a folder that must not exist yet.
//
// Usage: mktree SHAPE FOLDER N
//   uniform N: every folder holds 100 files and, above the deepest level, 10 subfolders, N levels
//              (4 gives 1,111 folders and 111,100 files; 5 gives 11,111 and 1,111,100)
//   small N:   many small folders, as a node_modules is: packages side by side, each a tree that
//              reaches 5 to 12 levels below the folder, most folders holding 1 to 20 files, until
//              N files
//   single N:  N folders of one file each, in groups of 1,000 below the folder
//   wide N:    one folder of N files
//   chain N:   a chain of N nested folders, one file in each
// The shapes are the same on every run: the small tree's sizes come from a fixed seed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void Fail(const char* what, const std::string& name) {
  std::fprintf(stderr, "mktree: %s %s: %s\n", what, name.c_str(), std::strerror(errno));
  std::exit(1);
}

void MakeFile(int dir, const std::string& name) {
  const int fd = openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) Fail("cannot create", name);
  close(fd);
}

// Makes the subfolder and returns it open.
int MakeFolder(int dir, const std::string& name) {
  if (mkdirat(dir, name.c_str(), 0755) != 0) Fail("cannot make", name);
  const int sub = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (sub < 0) Fail("cannot open", name);
  return sub;
}

std::string Numbered(std::string_view stem, std::uint64_t i, std::string_view suffix = "") {
  return std::string(stem) + std::to_string(i) + std::string(suffix);
}

// The folder open as `dir` stands `level` levels below the top.
void Uniform(int dir, int level, int depth) {
  for (int i = 0; i < 100; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "file-%02d.dat", i);
    MakeFile(dir, name);
  }
  if (level + 1 >= depth) return;
  for (int i = 0; i < 10; ++i) {
    const int sub = MakeFolder(dir, Numbered("folder-", static_cast<std::uint64_t>(i)));
    Uniform(sub, level + 1, depth);
    close(sub);
  }
}

class Small {
 public:
  explicit Small(std::uint64_t files) : left_(files) {}

  void Fill(int top) {
    for (std::uint64_t package = 0; left_ > 0; ++package) {
      const int dir = MakeFolder(top, Numbered("package-", package));
      Package(dir, 1, 5 + static_cast<int>(Below(8)));
      close(dir);
    }
  }

 private:
  std::uint64_t Below(std::uint64_t n) { return random_() % n; }

  // A folder `level` levels below the top of a package that reaches `depth` levels: its files, then
  // a first subfolder that carries the package down to its depth and now and then a few more.
  void Package(int dir, int level, int depth) {
    const std::uint64_t files = Below(10) == 0 ? 21 + Below(80) : 1 + Below(20);
    for (std::uint64_t i = 0; i < files && left_ > 0; ++i, --left_) MakeFile(dir, Numbered("module-", i, ".js"));
    if (level >= depth || left_ == 0) return;
    const std::uint64_t subfolders = 1 + (Below(10) < 3 ? 1u : 0u) + (Below(10) < 3 ? 1u : 0u);
    for (std::uint64_t i = 0; i < subfolders && left_ > 0; ++i) {
      const int sub = MakeFolder(dir, Numbered("lib-", i));
      Package(sub, level + 1, depth);
      close(sub);
    }
  }

  std::mt19937_64 random_{14};
  std::uint64_t left_;
};

void Single(int top, std::uint64_t count) {
  for (std::uint64_t group = 0; group * 1000 < count; ++group) {
    const int dir = MakeFolder(top, Numbered("group-", group));
    for (std::uint64_t i = group * 1000; i < count && i < (group + 1) * 1000; ++i) {
      const int sub = MakeFolder(dir, Numbered("folder-", i));
      MakeFile(sub, "only-file.dat");
      close(sub);
    }
    close(dir);
  }
}

void Wide(int dir, std::uint64_t count) {
  for (std::uint64_t i = 0; i < count; ++i) MakeFile(dir, Numbered("file-", i, ".dat"));
}

// Only the deepest folder is kept open: a chain deeper than the descriptors allowed is made too.
void Chain(int top, std::uint64_t levels) {
  int dir = dup(top);
  if (dir < 0) Fail("cannot open", "the top");
  for (std::uint64_t level = 0; level < levels; ++level) {
    const int sub = MakeFolder(dir, "d");
    close(dir);
    dir = sub;
    MakeFile(dir, "file.dat");
  }
  close(dir);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view shape = argc == 4 ? argv[1] : "";
  const long long n = argc == 4 ? std::atoll(argv[3]) : 0;
  const bool known = shape == "uniform" || shape == "small" || shape == "single" || shape == "wide" || shape == "chain";
  if (!known || n < 1 || (shape == "uniform" && n > 6)) {
    std::fprintf(stderr, "usage: mktree uniform|small|single|wide|chain FOLDER N   (uniform: N is 1 to 6 levels)\n");
    return 2;
  }
  const std::string top = argv[2];
  if (mkdir(top.c_str(), 0755) != 0) Fail("cannot make", top);
  const int dir = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) Fail("cannot open", top);
  const auto count = static_cast<std::uint64_t>(n);
  if (shape == "uniform") {
    Uniform(dir, 0, static_cast<int>(n));
  } else if (shape == "small") {
    Small(count).Fill(dir);
  } else if (shape == "single") {
    Single(dir, count);
  } else if (shape == "wide") {
    Wide(dir, count);
  } else {
    Chain(dir, count);
  }
  close(dir);
  return 0;
}
