// Reports from inside fontconfig, which the sanitizers cannot judge:
// - it keeps the patterns of the fonts it matched for the life of the process (Pango's
//   font map caches them), which LeakSanitizer reports at exit;
// - Pango loads the font configuration on a thread of its own and hands it over under
//   GLib's locks, which ThreadSanitizer does not see.
// Only frames inside fontconfig are suppressed; nothing of ours is.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
extern "C" const char* __tsan_default_suppressions() {
  return "race:libfontconfig.so\n";
}
