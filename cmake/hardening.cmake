# Hardening of the program's own code, as the strictest distributions' default flags give it
# (Debian's hardening=+all, Fedora's and Ubuntu's defaults): a canary in every function with
# an array or an address taken, stack probes so that no frame jumps the guard page, the
# fortified C library calls (level 3 where the C library's headers have it: glibc 2.34; the
# release build compiles against glibc 2.31's, so 2) and libstdc++'s checked element access.
# Not the control-flow protections (-fcf-protection, -mbranch-protection=standard): their
# mark reaches a program only where every object linked in has it, and the C library's start
# files (Debian 11's and 12's alike) and the AArch64 libstdc++ have none.
# Left out of a build under the sanitizers, whose checks take the place of these. On
# Windows, mingw-w64 gives the stack protector and fortified calls (its libssp, linked in
# statically with the rest).
set(rectangle_hardening_options)
if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  set(fortify_level 2)
  if(NOT WIN32 AND NOT RECTANGLE_OLD_GLIBC AND RECTANGLE_GLIBC_FLOOR VERSION_GREATER_EQUAL 2.34)
    set(fortify_level 3)
  endif()
  set(rectangle_hardening_options -fstack-protector-strong -U_FORTIFY_SOURCE
    -D_FORTIFY_SOURCE=${fortify_level} -D_GLIBCXX_ASSERTIONS)
  if(NOT WIN32)
    list(APPEND rectangle_hardening_options -fstack-clash-protection)
  endif()
endif()

# The hardening on `target`'s own code, and on Windows the library it then needs (libssp)
# in the program and every other one linked with it.
function(rectangle_harden target)
  target_compile_options(${target} PRIVATE
    "$<$<COMPILE_LANGUAGE:CXX>:${rectangle_hardening_options}>")
  if(WIN32 AND rectangle_hardening_options)
    target_link_options(${target} PUBLIC -fstack-protector-strong)
  endif()
endfunction()
