// The symbols that the static C++ runtime of the compilers we build with takes from C
// libraries newer than the one the Linux program is linked against (glibc 2.31), defined here
// and hidden, so that the program needs none of them from the C library it runs on. Each is
// defined only where this compiler's runtime takes it (RECTANGLE_SUPPLIES_<NAME>, set by the
// configure step from the references a probe linked without them leaves undefined): g++ 12
// takes the first two, g++ 14 all four. A reference the runtime only may take (a weak one,
// as g++ 12's unwinder has to pthread_once) stays unbound, as it is on glibc 2.31 itself.

#include <link.h>
#include <sched.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>

#ifdef RECTANGLE_SUPPLIES_LIBC_SINGLE_THREADED
// glibc 2.32: whether the process has only ever had one thread. 0 ("maybe several") is right
// on every C library; the runtime then takes its atomic paths, as it does on older ones.
extern "C" {
__attribute__((visibility("hidden"))) char __libc_single_threaded = 0;
}
#endif

#ifdef RECTANGLE_SUPPLIES_DL_FIND_OBJECT
extern "C" {

// glibc 2.35: the loaded object that holds an address, with its frame table, for the
// unwinder. The layout is glibc's on x86-64 and AArch64 (neither has a data base or a
// table length in it).
struct dl_find_object {
  unsigned long long dlfo_flags;
  void* dlfo_map_start;
  void* dlfo_map_end;
  struct link_map* dlfo_link_map;
  void* dlfo_eh_frame;
  unsigned long long dlfo_reserved[7];
};
// The unwinder's own copy of the structure is what the result is written into: a larger one
// would write past it.
static_assert(sizeof(dl_find_object) == 12 * sizeof(unsigned long long), "glibc's size");

__attribute__((visibility("hidden"))) int _dl_find_object(void* address, dl_find_object* result);
}

namespace {

struct Lookup {
  std::uintptr_t address;
  dl_find_object* result;
};

/// Whether `info` is the object one of whose loaded segments holds the address; if so, fills
/// in the result: the span of its segments and its frame table (PT_GNU_EH_FRAME).
int look_in_object(dl_phdr_info* info, std::size_t, void* data) {
  auto& lookup = *static_cast<Lookup*>(data);
  bool holds = false;
  std::uintptr_t start = UINTPTR_MAX;
  std::uintptr_t end = 0;
  std::uintptr_t frames = 0;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    const std::uintptr_t from = info->dlpi_addr + segment.p_vaddr;
    if (segment.p_type == PT_LOAD) {
      const std::uintptr_t to = from + segment.p_memsz;
      holds = holds || (lookup.address >= from && lookup.address < to);
      if (from < start) start = from;
      if (to > end) end = to;
    } else if (segment.p_type == PT_GNU_EH_FRAME) {
      frames = from;
    }
  }
  if (!holds) return 0;
  *lookup.result = dl_find_object{};
  lookup.result->dlfo_map_start = reinterpret_cast<void*>(start);
  lookup.result->dlfo_map_end = reinterpret_cast<void*>(end);
  lookup.result->dlfo_eh_frame = reinterpret_cast<void*>(frames);
  return 1;
}

}  // namespace

extern "C" int _dl_find_object(void* address, dl_find_object* result) {
  Lookup lookup{reinterpret_cast<std::uintptr_t>(address), result};
  return dl_iterate_phdr(look_in_object, &lookup) != 0 ? 0 : -1;
}
#endif

#ifdef RECTANGLE_SUPPLIES_PTHREAD_ONCE
// glibc 2.34 (libc; before, libpthread only): run `init` once. g++ 14's unwinder calls it on
// the first throw, to fill its table of register sizes.
extern "C" __attribute__((visibility("hidden"))) int pthread_once(int* once, void (*init)());

extern "C" int pthread_once(int* once, void (*init)()) {
  // glibc's states: 0 never run; here 1 running, 2 done. A caller that finds it running waits
  // for the first one to finish, as glibc's does (no thread is ever cancelled inside it here).
  if (__atomic_load_n(once, __ATOMIC_ACQUIRE) == 2) return 0;
  int never = 0;
  if (__atomic_compare_exchange_n(once, &never, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_ACQUIRE)) {
    init();
    __atomic_store_n(once, 2, __ATOMIC_RELEASE);
    return 0;
  }
  while (__atomic_load_n(once, __ATOMIC_ACQUIRE) != 2) sched_yield();
  return 0;
}
#endif

#ifdef RECTANGLE_SUPPLIES_ISOC23_STRTOUL
// glibc 2.38: strtoul as C23 has it, which with base 0 or 2 also reads a 0b or 0B prefix.
// (A newer glibc's headers name every strtoul call so; the runtime reads a decimal count from
// GLIBCXX_TUNABLES with it at the start.)
extern "C" __attribute__((visibility("hidden"))) unsigned long __isoc23_strtoul(const char* text,
                                                                                char** end,
                                                                                int base);

// strtoul by its own name, which a newer glibc's headers would send back here.
extern "C" unsigned long strtoul_before_c23(const char* text, char** end,
                                            int base) __asm__("strtoul");

extern "C" unsigned long __isoc23_strtoul(const char* text, char** end, int base) {
  // Only a 0b prefix with a binary digit after it reads otherwise than before C23 ("0b2" is
  // still the number 0, ending at the b): the digits after it are read in base 2, and a minus
  // sign before it negates the result, as for any other number.
  const char* at = text;
  while (std::isspace(static_cast<unsigned char>(*at))) ++at;
  const bool negative = *at == '-';
  if (*at == '-' || *at == '+') ++at;
  const bool binary = (base == 0 || base == 2) && at[0] == '0' && (at[1] == 'b' || at[1] == 'B') &&
                      (at[2] == '0' || at[2] == '1');
  if (!binary) return strtoul_before_c23(text, end, base);
  const int saved = errno;
  errno = 0;
  const unsigned long value = strtoul_before_c23(at + 2, end, 2);
  if (errno == ERANGE) return ULONG_MAX;
  errno = saved;
  return negative ? 0 - value : value;
}
#endif
