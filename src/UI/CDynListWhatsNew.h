#pragma once

#include "UI/CDynListObject.h"

// "ui:dynlist-whats-new": the version history, read from the shared data set
// on every request. Each child of the shared object whose name matches
// "whatsnew*" is one version: a separator line before it (unless it is the
// shared object's first child), the line "[B]Version <version>, <date>[/B]",
// then one marked line per "value" of the children of its children. Every
// list id gives the same texts; every item is enabled.
class CDynListWhatsNew : public CDynListObject {
    TRV_OBJECT_CLASS(CDynListWhatsNew, CDynListObject)

public:
    CDynListWhatsNew() = default;

    // Replaces texts by the history.
    void getItemTexts(std::int32_t listId, CStringArray& texts) override;
};
