// Font and script-engine caches of the desktop libraries live until the process ends;
// they are not leaks of ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libjavascriptcoregtk-4.1.so\n";
}
