// The shared library's exported entry. The screens and the root view are not
// built yet; the entry reports that it has nothing to show.
extern "C" __attribute__((visibility("default"))) int orvik_app_entry(int, char**)
{
    return 1;
}
