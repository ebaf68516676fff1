#include "listing/folder_opener.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

#include "listing/interrupted_calls.h"

namespace listing {

namespace {

constexpr int kOpenSubfolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Closes `fd` unless it is the caller's, which it leaves to the caller.
void CloseOwn(int fd, int callers) {
  if (fd >= 0 && fd != callers) close(fd);
}

// `fd` when it is the folder that was read; otherwise it is closed.
int Checked(int fd, const FolderId& expected) {
  FolderId id{};
  bool mount_root = false;
  const int error = IdentifyFolder(fd, id, mount_root);
  if (error == 0 && id == expected) return fd;
  close(fd);
  return error != 0 ? error : -ENOENT;
}

}  // namespace

int IdentifyFolder(int fd, FolderId& id, bool& mount_root) {
  // An open directory's device and inode, and whether it is a mount's root, never change: what the
  // system holds of it is asked for, never a server (a share's attributes may have expired, and
  // asking again would be a round trip a folder on top of its open and its reads).
  struct statx status;
  if (Uninterrupted([&] { return statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_INO, &status); }) != 0)
    return -errno;
  id = {makedev(status.stx_dev_major, status.stx_dev_minor), status.stx_ino};
  // Where the system cannot tell, any folder may be one.
  mount_root = !(status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) || (status.stx_attributes & STATX_ATTR_MOUNT_ROOT);
  return 0;
}

int FolderOpener::OpenTop(const std::string& path) {
  opens_.fetch_add(1, std::memory_order_relaxed);
  const int fd = Uninterrupted([&] { return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) return -errno;
  table_.Opened(fd);
  return fd;
}

int FolderOpener::OpenSubfolder(int fd, const char* name) {
  opens_.fetch_add(1, std::memory_order_relaxed);
  const int sub = Uninterrupted([&] { return openat(fd, name, kOpenSubfolder); });
  if (sub < 0) return -errno;
  table_.Opened(sub);
  return sub;
}

int FolderOpener::OpenAbove(int fd, const FolderId& expected) {
  const int above = OpenSubfolder(fd, "..");
  return above >= 0 ? Checked(above, expected) : above;
}

int FolderOpener::ClimbTo(int fd, const FolderNode& from, const FolderNode& target) {
  int current = fd;
  for (const FolderNode* folder = from.parent.get(); folder; folder = folder->parent.get()) {
    const int above = OpenAbove(current, folder->id);
    CloseOwn(current, fd);
    if (above < 0 || folder == &target) return above;
    current = above;
  }
  CloseOwn(current, fd);
  return -ENOENT;
}

int FolderOpener::OpenDown(int fd, const std::vector<const FolderNode*>& path) {
  int current = fd;
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    const FolderNode& folder = **it;
    int next = current >= 0 ? OpenSubfolder(current, folder.name) : OpenTop(folder.path);
    CloseOwn(current, fd);
    if (next >= 0) next = Checked(next, folder.id);
    if (next < 0) return next;
    current = next;
  }
  return current != fd ? current : -EBADF;
}

}  // namespace listing
