// What the kernel says about a process tree: who is in it, the CPU it used, its peak memory.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace bench {

struct ProcSample {
  pid_t pid = 0;
  std::string name;          // comm: for a Wine process, the Windows executable's name
  long long own_ns = 0;      // utime + stime, read to the nanosecond from its CPU-time clock
  long long child_ns = 0;    // cutime + cstime: children it has reaped (10 ms steps)
  long long hwm_kib = 0;     // VmHWM
};

// One process; false when it is gone.
bool ReadProc(pid_t pid, ProcSample& out);

// Every live descendant of root (root itself excluded), found through each process's parent.
std::vector<ProcSample> Descendants(pid_t root);

// The CPU of a tree: the live descendants' own and reaped children's time, plus what root
// reaped from them (root's own work is not counted).
long long TreeNs(pid_t root);

double MonotonicSeconds();

}  // namespace bench
