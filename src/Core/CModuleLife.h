#pragma once

// What hosts hold of the loaded module, and when its teardown runs.
//
// A host holds the module from ModuleEntry to its matching ModuleExit (one
// that never called ModuleEntry is taken to hold it throughout), and
// every object handed to it (the factory, the plug-in instances) from its
// making until it is gone. The module's teardown comes when the module's
// own static objects are destroyed: at unload, or at process exit. A host
// that ends its process may still hold objects then and release them later,
// from static destructors of its own that the C library runs after the
// module's. So the teardown runs at once only when nothing is held, or when
// the host left the module (it unloads next, and what it still holds is
// void); otherwise it waits, and the object that goes last runs it. What a
// host never lets go stays, with all the module's memory, for the system.
//
// The state is constant-initialised and has nothing to destroy: it serves
// before the start-up and after the teardown.
class CModuleLife {
public:
    // The host's ModuleEntry and ModuleExit (calls may nest).
    static void hostEntered();
    static void hostExited();

    // An object handed to hosts was made; it is gone (called once its memory
    // went back, since the teardown it may run returns the pools).
    static void objectMade();
    static void objectGone();

    // The module's teardown, from its last static destructor: run now when
    // nothing is held, else kept for the last object to go while the host
    // holds the module. A host that left the module holding objects unloads
    // it next: they are void and go with the teardown now, unless leaveAll
    // (a host's thread may still run the module's code, an instance's
    // blocks), when nothing is torn down.
    static void end(void (*teardown)(), bool leaveAll);

    // True once the teardown came: the process ends or the module unloads.
    // An object let go from now on may be the last thing held.
    static bool ending();
};
