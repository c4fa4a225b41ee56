// Runs a command in a process tree whose kernel refuses it new namespaces, as a container's
// seccomp profile does: `user` refuses new user namespaces (unshare and clone with
// CLONE_NEWUSER fail with EPERM), `all` every new mount and user namespace. clone3, whose
// flags a filter cannot read, fails with ENOSYS, so that the C library falls back to clone.
// Usage: refuse_namespaces user|all COMMAND [ARGUMENT...]
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__x86_64__)
#define NATIVE_AUDIT_ARCH AUDIT_ARCH_X86_64
#elif defined(__aarch64__)
#define NATIVE_AUDIT_ARCH AUDIT_ARCH_AARCH64
#else
#error "no seccomp architecture known for this machine"
#endif

int main(int argc, char** argv) {
  if (argc < 3 || (std::strcmp(argv[1], "user") != 0 && std::strcmp(argv[1], "all") != 0)) {
    std::fprintf(stderr, "usage: %s user|all COMMAND [ARGUMENT...]\n", argv[0]);
    return 2;
  }
  const unsigned refused =
      CLONE_NEWUSER | (std::strcmp(argv[1], "all") == 0 ? unsigned{CLONE_NEWNS} : 0U);
  constexpr unsigned allow = SECCOMP_RET_ALLOW;
  constexpr unsigned eperm = SECCOMP_RET_ERRNO | EPERM;
  constexpr unsigned enosys = SECCOMP_RET_ERRNO | ENOSYS;
  // The flags are the first argument of unshare and of clone; their low word, on a
  // little-endian machine, is the first of its two.
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, NATIVE_AUDIT_ARCH, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, allow),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone3, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, enosys),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_unshare, 1, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, refused, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, eperm),
      BPF_STMT(BPF_RET | BPF_K, allow),
  };
  const sock_fprog program = {sizeof filter / sizeof filter[0], filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    std::perror("refuse_namespaces: seccomp");
    return 1;
  }
  execvp(argv[2], argv + 2);
  std::perror(argv[2]);
  return 127;
}
