#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Audio/CAudioParamUndo.h"
#include "Core/CStringArray.h"
#include "Core/StreamTestSupport.h"
#include "Other/CParamInterfaceClient.h"

// The undo history as names and position, read on either side of the link,
// for comparing what an editor mirrors with what the instance holds.
namespace undosnapshot {

struct History {
    std::int32_t position = 0;
    std::vector<std::string> names;
    bool operator==(const History&) const = default;
};

inline History historyOf(CAudioParamUndo* undo) {
    CStringArray names;
    History history;
    undo->getHistory(names, &history.position);
    for (const CString* name : names) history.names.push_back(streamtest::narrowOf(*name));
    return history;
}

inline History historyOf(CParamInterfaceClient* client) {
    History history;
    history.position = client->getUndoHistoryPos();
    for (const CString* name : client->getUndoHistoryNames()) history.names.push_back(streamtest::narrowOf(*name));
    return history;
}

}  // namespace undosnapshot
