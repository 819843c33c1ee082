// Under LeakSanitizer: the font library that the toolkit loads keeps a few allocations to
// the end of the process on purpose (its configuration cache). Not ours to free; the leak
// check of this program ignores that library only.

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
