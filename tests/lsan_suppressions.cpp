// LeakSanitizer's suppressions for the sanitizer build's programs, compiled into each of them
// rather than named in LSAN_OPTIONS, whose syntax no folder name with a quote in it survives.
//
// glibc's newlocale keeps the LOCPATH list it split (argz_add_sep) when the locale asked for
// is not found there; the terminal tests name such missing locales on purpose.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:argz_add_sep\n"; }
