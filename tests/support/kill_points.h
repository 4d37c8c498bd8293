// A writer killed at random points: the writer runs over and over in a child
// process, which is killed (SIGKILL, as a crash or a power cut would end it)
// after a random time; after each kill the file the writer replaces must
// still be whole. For the tests of the program's replacing writers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace test_support {

// `write(n)` writes the n-th version of the file (n = 0, 1, ...); the parent
// writes version 0 first, so a file is always there. After each of `points`
// kills, `check` looks at the file and returns an empty text when it is a
// whole version, else what is wrong. The delays spread over a little more
// than one write's time, so the kills land in every part of a write. The failures are
// returned joined, one a line, with the point they happened at.
// A fresh folder for such a test, in memory when the system has a memory
// file system (/dev/shm): a kill tests what the program leaves behind, not
// the disc, and the replacing writers' syncs then cost nothing. The caller
// removes it.
std::string kill_test_folder(const std::string& name);

std::string kill_writer_at_random_points(int points, const std::function<void(uint64_t n)>& write,
                                         const std::function<std::string()>& check, uint32_t seed = 1);

}  // namespace test_support
