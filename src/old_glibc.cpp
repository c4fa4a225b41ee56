// The two symbols that the static C++ runtime of this compiler takes from C libraries newer
// than the one the Linux program is linked against (glibc 2.31), defined here and hidden, so
// that the program needs neither from the C library it runs on.

#include <link.h>

#include <cstdint>

extern "C" {

// glibc 2.32: whether the process has only ever had one thread. 0 ("maybe several") is right
// on every C library; the runtime then takes its atomic paths, as it does on older ones.
__attribute__((visibility("hidden"))) char __libc_single_threaded = 0;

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
