/*
 * Turns the text files under /proc into CPU and peak-memory samples for one process or a whole
 * tree. The single-process reader and the parent lookup share one stat parser; the tree walk first
 * maps each pid to its parent, then samples those whose chain leads to the root. Nothing is cached
 * between calls, so a CPU rate comes from subtracting two samples, and processes may vanish
 * midway.
 */
#include "proc_tree.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>

namespace bench {

namespace {

bool ReadFile(const std::string& path, std::string& out) {
  std::ifstream in(path);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  out = text.str();
  return true;
}

// Fields of /proc/PID/stat after the name in parentheses, which may itself hold spaces.
bool StatFields(pid_t pid, std::string& name, std::vector<std::string>& fields) {
  std::string text;
  if (!ReadFile("/proc/" + std::to_string(pid) + "/stat", text)) return false;
  // The last ')' ends the name, since the name may hold one: "7 (a) b) S 1" gives "a) b".
  const auto open = text.find('('), close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return false;
  name = text.substr(open + 1, close - open - 1);
  std::istringstream rest(text.substr(close + 2));
  fields.clear();
  for (std::string f; rest >> f;) fields.push_back(f);
  // Callers index up to f[14], so a shorter line counts as a failed read.
  return fields.size() > 14;
}

pid_t ParentOf(pid_t pid) {
  std::string name;
  std::vector<std::string> f;
  return StatFields(pid, name, f) ? static_cast<pid_t>(std::atol(f[1].c_str())) : 0;
}

}  // namespace

bool ReadProc(pid_t pid, ProcSample& out) {
  std::vector<std::string> f;
  if (!StatFields(pid, out.name, f)) return false;
  // After the name: state(0) ppid(1) ... utime(11) stime(12) cutime(13) cstime(14).
  out.pid = pid;
  // At 100 ticks per second a tick is 10,000,000 ns, so 250 ticks make 2.5 s.
  const long long ns_per_tick = 1'000'000'000LL / sysconf(_SC_CLK_TCK);
  out.own_ns = (std::atoll(f[11].c_str()) + std::atoll(f[12].c_str())) * ns_per_tick;
  out.child_ns = (std::atoll(f[13].c_str()) + std::atoll(f[14].c_str())) * ns_per_tick;
  // The same sum the kernel rounds to ticks for stat, exited threads included.
  clockid_t clock;
  timespec t{};
  // If either call fails, the tick sum above stands.
  if (clock_getcpuclockid(pid, &clock) == 0 && clock_gettime(clock, &t) == 0)
    out.own_ns = t.tv_sec * 1'000'000'000LL + t.tv_nsec;
  out.hwm_kib = 0;
  std::string status;
  if (ReadFile("/proc/" + std::to_string(pid) + "/status", status)) {
    const auto at = status.find("VmHWM:");
    if (at != std::string::npos) out.hwm_kib = std::atoll(status.c_str() + at + 6);
  }
  return true;
}

std::vector<ProcSample> Descendants(pid_t root) {
  std::map<pid_t, pid_t> parent;
  if (DIR* dir = opendir("/proc")) {
    while (dirent* e = readdir(dir)) {
      const pid_t pid = static_cast<pid_t>(std::atol(e->d_name));
      // Names such as "self" convert to 0 and are skipped.
      if (pid > 0) parent[pid] = ParentOf(pid);
    }
    closedir(dir);
  }
  std::vector<ProcSample> out;
  for (const auto& [pid, ppid] : parent) {
    pid_t up = ppid;
    // Parents were read at different moments, so the depth limit ends the walk even if they form a
    // loop.
    for (int depth = 0; up > 1 && up != root && depth < 64; ++depth) {
      const auto it = parent.find(up);
      up = it == parent.end() ? 0 : it->second;
    }
    ProcSample s;
    if (up == root && pid != root && ReadProc(pid, s)) out.push_back(s);
  }
  return out;
}

long long TreeNs(pid_t root) {
  long long ns = 0;
  ProcSample self;
  // A reaped child leaves /proc, but its time stays counted here.
  if (ReadProc(root, self)) ns += self.child_ns;
  for (const ProcSample& p : Descendants(root)) ns += p.own_ns + p.child_ns;
  return ns;
}

double MonotonicSeconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace bench
