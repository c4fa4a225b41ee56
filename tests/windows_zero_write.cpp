// Linked into a copy of the Windows program in place of the C runtime's _write (the
// linker's --wrap of its import): every write reports 0 bytes, as a device that takes
// nothing would. The program must drop its output and go on, never write again and again.

extern "C" {

static int __cdecl write_nothing(int, const void*, unsigned) { return 0; }

// The import's address slot that the program's calls of _write go through.
int(__cdecl* __wrap___imp__write)(int, const void*, unsigned) = write_nothing;
}
