// Reports from inside the libraries, for the Wayland window's own executable:
// - fontconfig keeps the patterns of the fonts it matched for the life of the process;
// - GDK's Wayland backend keeps what it allocates for the display while GTK starts. Its
//   stacks end in GLib's allocator (GLib has no frame pointers), so they can only be named
//   by GLib. The GTK host's own allocations are checked for leaks by the X11 window tests,
//   which do not carry this line.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libglib-2.0.so\n";
}
extern "C" const char* __tsan_default_suppressions() {
  return "race:libfontconfig.so\n";
}
