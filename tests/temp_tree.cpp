/*
 * Builds real files, folders and links on disk for tests, and runs the system's own find and rm to
 * list and remove them. TempTree's constructor makes a uniquely named root, its methods create
 * entries below it, and its destructor passes the root to rm through Spawn, which Find also uses.
 * Check turns a failed system call into std::runtime_error. The helpers at the end act on the
 * whole process: its effective user, its open descriptors and its forked children.
 */
#include "temp_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace listing::testing {

namespace {

void Check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

// Leaves the last component to the caller: "/t/a/b" makes "/t" and "/t/a". Results of mkdir are
// ignored because the folders often exist already.
void MakeParents(const std::string& path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
    mkdir(path.substr(0, slash).c_str(), 0755);
}

// Returns the raw wait status, not an exit code. The pointers in `args` point into `argv`, so its
// strings must stay unchanged until the spawn.
int Spawn(std::vector<std::string> argv, int out_fd = -1) {
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
  pid_t pid;
  const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  Check(error == 0, "cannot start " + argv[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

}  // namespace

TempTree::TempTree(const std::string& parent) {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp writes the unique name over the X's in place.
  std::string name = (!parent.empty() ? parent : std::string(tmp && *tmp ? tmp : "/tmp")) + "/filelist-test-XXXXXX";
  Check(mkdtemp(name.data()) != nullptr, "mkdtemp");
  root_ = name;
}

// rm copes with trees deeper than any path the system accepts, which tests make on purpose.
TempTree::~TempTree() { Spawn({"rm", "-rf", "--", root_}); }

std::string TempTree::Path(const std::string& relative) const { return root_ + "/" + relative; }

void TempTree::File(const std::string& relative) {
  const std::string path = Path(relative);
  MakeParents(path);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  Check(fd >= 0, "create " + path);
  close(fd);
}

void TempTree::Folder(const std::string& relative) {
  const std::string path = Path(relative);
  MakeParents(path);
  Check(mkdir(path.c_str(), 0755) == 0, "mkdir " + path);
}

void TempTree::Link(const std::string& relative, const std::string& target) {
  const std::string path = Path(relative);
  MakeParents(path);
  Check(symlink(target.c_str(), path.c_str()) == 0, "symlink " + path);
}

// `file_every` must not be 0, as it divides the level. With depth 5 and file_every 2, files go in
// at levels 0, 2, 4 and 5.
std::vector<std::string> TempTree::Chain(int depth, int file_every) {
  std::vector<std::string> files;
  std::string folder = root_;
  int fd = open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int level = 0; level <= depth; ++level) {
    Check(fd >= 0, "open a level of the chain");
    if (level % file_every == 0 || level == depth) {
      const int file = openat(fd, "f", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      Check(file >= 0, "create a file in the chain");
      close(file);
      files.push_back(folder + "/f");
    }
    // Stays -1 at the deepest level, where the loop ends before the check could see it.
    int below = -1;
    if (level < depth) {
      Check(mkdirat(fd, "d", 0755) == 0, "mkdir a level of the chain");
      below = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      folder += "/d";
    }
    close(fd);
    fd = below;
  }
  return files;
}

std::string ManyFoldersParent() { return access("/dev/shm", W_OK) == 0 ? "/dev/shm" : ""; }

std::vector<std::string> Find(const std::string& folder, std::vector<std::string> expression) {
  std::FILE* out = std::tmpfile();
  Check(out != nullptr, "tmpfile");
  std::vector<std::string> argv{"find", folder};
  argv.insert(argv.end(), expression.begin(), expression.end());
  argv.push_back("-print0");
  Spawn(argv, fileno(out));
  std::rewind(out);
  // Each NUL ends a path and opens the next, so "a\0b\0" leaves an empty last entry, dropped
  // below.
  std::vector<std::string> lines(1);
  for (int c; (c = std::fgetc(out)) != EOF;) {
    if (c == '\0')
      lines.emplace_back();
    else
      lines.back().push_back(static_cast<char>(c));
  }
  std::fclose(out);
  lines.pop_back();
  return lines;
}

std::vector<std::string> FindFiles(const std::string& folder) { return Find(folder, {"!", "-type", "d"}); }

// Only the effective user changes, so the destructor can switch back to root.
AsUnprivilegedUser::AsUnprivilegedUser() : switched_(geteuid() == 0) {
  Check(!switched_ || seteuid(65534) == 0, "seteuid");
}

AsUnprivilegedUser::~AsUnprivilegedUser() {
  if (switched_ && seteuid(0) != 0) std::abort();
}

std::set<int> OpenDescriptorNumbers() {
  std::set<int> numbers;
  DIR* fds = opendir("/proc/self/fd");
  Check(fds != nullptr, "opendir /proc/self/fd");
  while (const dirent* entry = readdir(fds))
    if (entry->d_name[0] != '.') numbers.insert(std::stoi(entry->d_name));
  // Must come before closedir, while `fds` is still valid.
  numbers.erase(dirfd(fds));
  closedir(fds);
  return numbers;
}

std::size_t OpenDescriptors() { return OpenDescriptorNumbers().size(); }

int InChild(const std::function<bool()>& body) {
  const pid_t pid = fork();
  Check(pid >= 0, "fork");
  // _exit skips the exit handlers and stdio buffers copied from the parent.
  if (pid == 0) _exit(body() ? 0 : 1);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by signal 6 gives 134.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace listing::testing
