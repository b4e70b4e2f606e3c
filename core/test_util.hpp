#pragma once

// Helpers for the core tests.

#include <dirent.h>

namespace ravlen::test {

// The threads of this process, as the kernel lists them.
inline int countThreads() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

}  // namespace ravlen::test
