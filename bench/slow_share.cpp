// A read-only FUSE passthrough of a folder that answers every opendir and every readdir after a
// delay, as a network share does (NFS, SMB, sshfs): each is a round trip to a server. The server
// is not the bottleneck: it answers on as many threads as there are requests, up to 256, so that
// the time a listing takes is what it asked for one after another. Other requests (lookups and
// getattr) are answered at once; the kernel caches them as it does for a share.
//
// Usage: slow_share SOURCE MOUNTPOINT DELAY_MICROSECONDS
// Runs in the foreground until it is unmounted (fusermount3 -u MOUNTPOINT) or sent SIGINT/SIGTERM.
#define FUSE_USE_VERSION 312
#include <fuse.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int source_fd = -1;
long delay_ns = 0;

// A path as the source folder holds it: relative, "." for the root.
const char* Inside(const char* path) { return path[1] == '\0' ? "." : path + 1; }

void RoundTrip() {
  timespec left{delay_ns / 1000000000, delay_ns % 1000000000};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

DIR* Folder(fuse_file_info* fi) { return reinterpret_cast<DIR*>(static_cast<std::uintptr_t>(fi->fh)); }

void* Init(fuse_conn_info* conn, fuse_config* config) {
  // Plain readdir, whose entries carry their types, as a share's listing does; with readdirplus the
  // kernel would take every entry's attributes from the same round trip.
  conn->want &= ~static_cast<unsigned>(FUSE_CAP_READDIRPLUS);
  config->use_ino = 1;  // the source's inode numbers, so that a folder's identity is the source's
  return nullptr;
}

int GetAttr(const char* path, struct stat* st, fuse_file_info* fi) {
  const int status = fi != nullptr ? fstat(dirfd(Folder(fi)), st) : fstatat(source_fd, Inside(path), st, AT_SYMLINK_NOFOLLOW);
  return status == 0 ? 0 : -errno;
}

int ReadLink(const char* path, char* buffer, std::size_t size) {
  const ssize_t length = readlinkat(source_fd, Inside(path), buffer, size - 1);
  if (length < 0) return -errno;
  buffer[length] = '\0';
  return 0;
}

int OpenDir(const char* path, fuse_file_info* fi) {
  RoundTrip();
  const int fd = openat(source_fd, Inside(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -errno;
  DIR* folder = fdopendir(fd);
  if (folder == nullptr) {
    const int error = errno;
    close(fd);
    return -error;
  }
  fi->fh = reinterpret_cast<std::uintptr_t>(folder);
  return 0;
}

// The whole folder at once, as the library keeps it for the kernel's later reads of the same handle.
int ReadDir(const char*, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info* fi, fuse_readdir_flags) {
  RoundTrip();
  DIR* folder = Folder(fi);
  rewinddir(folder);
  errno = 0;
  while (const dirent* entry = readdir(folder)) {
    struct stat st{};
    st.st_ino = entry->d_ino;
    st.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
    if (fill(buffer, entry->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) return -ENOMEM;
  }
  return -errno;
}

int ReleaseDir(const char*, fuse_file_info* fi) {
  closedir(Folder(fi));
  return 0;
}

int StatFs(const char*, struct statvfs* st) { return fstatvfs(source_fd, st) == 0 ? 0 : -errno; }

}  // namespace

int main(int argc, char** argv) {
  char* end = nullptr;
  const long delay_us = argc == 4 ? std::strtol(argv[3], &end, 10) : -1;
  if (argc != 4 || *end != '\0' || delay_us < 0) {
    std::fprintf(stderr, "usage: slow_share SOURCE MOUNTPOINT DELAY_MICROSECONDS\n");
    return 2;
  }
  delay_ns = delay_us * 1000;
  source_fd = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (source_fd < 0) {
    std::fprintf(stderr, "slow_share: cannot open %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }

  fuse_operations ops{};
  ops.init = Init;
  ops.getattr = GetAttr;
  ops.readlink = ReadLink;
  ops.opendir = OpenDir;
  ops.readdir = ReadDir;
  ops.releasedir = ReleaseDir;
  ops.statfs = StatFs;

  std::string name = "-ofsname=slow_share,ro,default_permissions";
  char* fuse_argv[] = {argv[0], name.data()};
  fuse_args args = FUSE_ARGS_INIT(2, fuse_argv);
  fuse* share = fuse_new(&args, &ops, sizeof ops, nullptr);
  if (share == nullptr) return 1;
  int status = 1;
  if (fuse_mount(share, argv[2]) == 0) {
    if (fuse_set_signal_handlers(fuse_get_session(share)) == 0) {
      fuse_loop_config* config = fuse_loop_cfg_create();
      fuse_loop_cfg_set_max_threads(config, 256);
      fuse_loop_cfg_set_idle_threads(config, 256);  // no thread ends and starts again between listings
      status = fuse_loop_mt(share, config) == 0 ? 0 : 1;
      fuse_loop_cfg_destroy(config);
      fuse_remove_signal_handlers(fuse_get_session(share));
    }
    fuse_unmount(share);
  }
  fuse_destroy(share);
  return status;
}
