#pragma once

#include "Core/CCheckedObject.h"

class CError;
class CInputStream;

// What receives an editor's visualisation messages: the editor's
// visualisation exchange installs itself on the client endpoint
// (CAudioInterfaceClient::setVizProcessor). Every call runs on the editor's
// thread while the client runs the message.
class CAudioInterfaceVizProcessor : public CCheckedObject {
public:
    // The audio side has started / stopped producing visualisation data.
    virtual void onStartViz() = 0;
    virtual void onStopViz() = 0;
    // Drop everything received so far.
    virtual void onClearClient() = 0;
    // One "viz-data" payload (the collector's record), read from reader.
    virtual CError* onVizData(CInputStream& reader) = 0;
    // One "export-slot-names" payload: u32 n, n times {u32 slot, string}.
    virtual CError* onExportSlotNames(CInputStream& reader) = 0;
};
