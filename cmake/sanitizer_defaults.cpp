// What every executable of a sanitizer build starts with, run by CTest, by scripts/fuzz or by hand;
// ASAN_OPTIONS and UBSAN_OPTIONS in the environment still add to it or override it.
#define ZQ_SANITIZER_HOOK extern "C" __attribute__((visibility("default"), used)) const char *

// Views and references to locals that outlive them are an easy slip with Qt's string views; static
// initialisers must not reach into other files' statics.
// The runtime's __tls_get_addr interceptor (this clang's) takes a dynamic TLS block that malloc
// placed 16 bytes into a page for a block of glibc before 2.25, reads the two words before it as
// the block's place and size, and the leak check at exit then scans that garbage range and dies
// ("Tracer caught signal 11"), now and then, in any program that loads a plugin with TLS. Without
// the interceptor the blocks are still found: glibc's own tables that point to them are scanned.
ZQ_SANITIZER_HOOK __asan_default_options()
{
    return "detect_stack_use_after_return=1:check_initialization_order=1:intercept_tls_get_addr=0";
}

ZQ_SANITIZER_HOOK __ubsan_default_options()
{
    return "print_stacktrace=1";
}

// Fontconfig, which poppler uses for the fonts a PDF names without embedding them, keeps a few
// bytes of its pattern cache to the end of the process; SANE's test backend, the scanner tests'
// device, loses a read buffer of a cancelled or ended feeder scan. Leaks of our own code are still
// reported.
ZQ_SANITIZER_HOOK __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libsane-test.so\n";
}
