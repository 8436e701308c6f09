// Defaults of a sanitized demo host, so that a plain run of it checks what is ours: the
// project's leak suppressions (Qt's platform plugins, libdbus, Mesa), and a full unwind on
// every allocation. Qt's xcb platform loads Mesa's GLX, which leaks a little, is built
// without frame pointers and is unloaded again before the leak check: a fast unwind stops
// inside it, and by then its addresses belong to another library, so no suppression by
// module could match. LSAN_OPTIONS in the environment still override these.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_options()
{
    return "suppressions=" ZYN_LSAN_SUPPRESSIONS ":print_suppressions=0:fast_unwind_on_malloc=0";
}
