// fontconfig keeps the parse state of the system's font configuration for the life of the
// process (allocated inside FcInit, never freed); the leak checker of the sanitizer build is
// told to leave the library's own allocations alone. Without a sanitizer nothing calls this.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
