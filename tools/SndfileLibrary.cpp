/*
 * Opens libsndfile at run time and fills a table of its entry points, each looked up by name. The
 * table lives in a static inside load and is handed to every later caller once all ten symbols
 * were found.
 */
#include "SndfileLibrary.h"

#include <dlfcn.h>

namespace {

// The run-time name of the library, fixed by its ABI version.
constexpr const char* kLibraryName = "libsndfile.so.1";

// Stores the symbol as the function-pointer type of the field it fills; when the symbol is
// missing, error names it and the field is left null.
template <typename Function>
bool bind(void* handle, const char* name, Function& into, std::string& error) {
    into = reinterpret_cast<Function>(dlsym(handle, name));
    if (into) return true;
    error = std::string(kLibraryName) + " lacks " + name;
    return false;
}

}  // namespace

const SndfileLibrary* SndfileLibrary::load(std::string& error) {
    static SndfileLibrary library{};
    static bool loaded = false;
    if (loaded) return &library;
    // RTLD_NOW resolves every symbol at load time, and RTLD_LOCAL keeps the library's symbols out
    // of the global namespace.
    void* handle = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        error = why ? why : "cannot load " + std::string(kLibraryName);
        return nullptr;
    }
    // Binds into a local table and copies it only on full success, so a failure leaves loaded
    // false and the next call tries again.
    SndfileLibrary bound{};
    if (!bind(handle, "sf_open", bound.open, error) || !bind(handle, "sf_open_fd", bound.openFd, error) ||
        !bind(handle, "sf_close", bound.close, error) ||
        !bind(handle, "sf_strerror", bound.strerror, error) ||
        !bind(handle, "sf_format_check", bound.formatCheck, error) ||
        !bind(handle, "sf_command", bound.command, error) ||
        !bind(handle, "sf_readf_float", bound.readFloat, error) ||
        !bind(handle, "sf_readf_double", bound.readDouble, error) ||
        !bind(handle, "sf_writef_float", bound.writeFloat, error) ||
        !bind(handle, "sf_writef_double", bound.writeDouble, error)) {
        dlclose(handle);
        return nullptr;
    }
    // The library stays loaded for the life of the process.
    library = bound;
    loaded = true;
    return &library;
}
