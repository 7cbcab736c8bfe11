// What every executable of a sanitizer build starts with, run by CTest, by scripts/fuzz or by hand;
// ASAN_OPTIONS and UBSAN_OPTIONS in the environment still add to it or override it.
#define ZQ_SANITIZER_HOOK extern "C" __attribute__((visibility("default"), used)) const char *

// Views and references to locals that outlive them are an easy slip with Qt's string views; static
// initialisers must not reach into other files' statics.
ZQ_SANITIZER_HOOK __asan_default_options()
{
    return "detect_stack_use_after_return=1:check_initialization_order=1";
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
