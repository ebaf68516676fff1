#pragma once

#include <cerrno>

namespace listing {

// Makes the system call in `call` again for as long as a signal interrupts it: network and FUSE file
// systems end a call that a signal interrupts with EINTR, which says nothing about the folder. A
// close is never made again: Linux has let the descriptor go even then, and another thread may
// have been given it since.
template <typename Call>
auto Uninterrupted(Call&& call) {
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

}  // namespace listing
