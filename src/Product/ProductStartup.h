#pragma once

#include "Core/CError.h"

struct CApplicationSetup;

// The library's start-up and unload.
//
// Loading the library runs mainStaticInit (a static initialiser of high
// priority, before every ordinary static object): it sets up every
// process-wide object in a fixed order and, last, starts the application
// (appBootstrap). Each step registers its undoing in a last-in-first-out
// list that one static object's destructor runs at unload, so the teardown
// is the exact reverse of the start: the application's finish first, the
// pools last.
//
// The embedded resources come from the table gEmbeddedResources, which the
// module provides by linking OndalisResources (test programs link a table
// of their own under that name).

// Starts the application: application name, file-dialog state, bundle
// paths, the application object and CApplication::init. A failure finishes
// the application again and is returned.
CError* appBootstrap();
// Destroys the plug-in instances that hosts left alive, then finishes the
// application when it runs (registered for unload).
void appShutdown();

// Hooks that each plug-in instance calls at the end of its construction and
// at the start of its destruction. The caller logs and frees an error.
CError* initProductInstance();
void finishProductInstance();

// The application's setup (creator tables, resources, shared data set).
const CApplicationSetup& productApplicationSetup();

// True when the start at load failed (the error went to the log).
bool productStartFailed();

// Registers one more step of the unload list (it runs before every step
// registered earlier). The module's own static objects register theirs here.
void atProductUnload(const char* name, void (*run)());

// The unload steps registered so far, in registration (start) order; unload
// runs them from the last to the first.
int productUnloadStepCount();
const char* productUnloadStepName(int index);
