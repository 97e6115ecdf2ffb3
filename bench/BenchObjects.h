#pragma once

// Pieces that the benchmarks of the editor's classes build their object
// worlds with.

#include <string>

#include "Core/CLog.h"
#include "Core/CObjectEventBridge.h"
#include "Core/CObjectEventBridgeHandler.h"

// Swallows the log while it lives (it is the current console meanwhile).
class QuietLog : public CConsole {
public:
    QuietLog() : mPrevious(setLogConsole(this)) {}
    ~QuietLog() override { setLogConsole(mPrevious); }
    void clear() override {}
    void writeLine(const char*) override {}

private:
    CConsole* mPrevious;
};

// A bridge that accepts every call and drops it: the benchmarks run every
// call on the bridge thread, so nothing is ever posted.
class BenchBridge : public CObjectEventBridge {
public:
    CError* postEvent(CAttrMap&) override { return nullptr; }
};

// A bridge owner whose bridge thread is the thread that makes it.
class BenchBridgeOwner : public CObjectEventBridgeHandler {
    TRV_OBJECT_CLASS(BenchBridgeOwner, CObjectEventBridgeHandler)
public:
    BenchBridgeOwner();
    ~BenchBridgeOwner() override;

private:
    BenchBridge mBridge;
};

// "<base><n>", the name of the n-th object of a kind.
std::string numberedName(const char* base, int n);
