// A module with one exported function. CSystemTest copies it into temporary
// folder layouts, loads it and asks for the bundle of the module that holds
// this function.
extern "C" __attribute__((visibility("default"))) int ondalisBundleModuleProbe() {
    return 42;
}
