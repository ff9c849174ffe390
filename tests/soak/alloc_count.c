/* LD_PRELOAD: counts the heap allocations of a process (malloc, calloc, realloc, memalign and
 * the rest; operator new goes through malloc) into a shared counter that another process reads
 * while this one runs: 8 bytes at the start of the file named by ORVEL_ALLOC_COUNTER.
 * Does not: count mmap'd memory or free, or work beside a sanitizer (which owns malloc). */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

extern void* __libc_malloc(size_t);
extern void* __libc_calloc(size_t, size_t);
extern void* __libc_realloc(void*, size_t);
extern void* __libc_memalign(size_t, size_t);
extern void __libc_free(void*);

static uint64_t early_count; /* before the counter file is mapped */
static volatile uint64_t* counter = &early_count;

__attribute__((constructor)) static void MapCounter(void) {
  const char* path = getenv("ORVEL_ALLOC_COUNTER");
  if (!path) return;
  const int fd = open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) return;
  void* shared = mmap(NULL, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (shared == MAP_FAILED) return;
  *(volatile uint64_t*)shared = early_count;
  counter = shared;
}

static void Count(void) { __atomic_fetch_add(counter, 1, __ATOMIC_RELAXED); }

void* malloc(size_t n) { Count(); return __libc_malloc(n); }
void* calloc(size_t n, size_t size) { Count(); return __libc_calloc(n, size); }
void* realloc(void* p, size_t n) { Count(); return __libc_realloc(p, n); }
void free(void* p) { __libc_free(p); }
void* memalign(size_t align, size_t n) { Count(); return __libc_memalign(align, n); }
void* aligned_alloc(size_t align, size_t n) { Count(); return __libc_memalign(align, n); }
void* valloc(size_t n) { Count(); return __libc_memalign((size_t)sysconf(_SC_PAGESIZE), n); }
int posix_memalign(void** out, size_t align, size_t n) {
  Count();
  void* p = __libc_memalign(align, n);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}
