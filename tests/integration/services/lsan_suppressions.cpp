// GTK loads fontconfig's configuration once per process and never frees it; those
// allocations are the library's own cache, not leaks of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
