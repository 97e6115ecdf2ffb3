#pragma once

// Filters made from definition nodes of the instance world, as a process
// makes them: createFilter, init with the definition's names, attach. The
// fixture deletes them before the world goes.

#include <vector>

#include "Audio/ParamFilters/CAudioParamFilter.h"
#include "Audio/ParamFilters/CAudioParamFilterDef.h"
#include "Audio/ParamHistoryTestSupport.h"

namespace prm4 {

class FilterFixture : public HistoryFixture {
protected:
    void TearDown() override {
        for (CAudioParamFilter* filter : filters) delete filter;
        filters.clear();
        HistoryFixture::TearDown();
    }
    // The definition of tag ("compare", "bypass-group-solo") with attributes.
    CAudioParamFilterDef* definition(const char* kind, const char* name, prmtest::Attrs attrs,
                                     CError** error = nullptr) {
        const std::string tag = std::string("test:prm4-filter-") + kind;
        return dynamic_cast<CAudioParamFilterDef*>(make(tag.c_str(), name, attrs, error));
    }
    // A filter of the definition, initialised and attached (null and the
    // error text in *error when init fails).
    CAudioParamFilter* filter(CAudioParamFilterDef* def, std::string* error = nullptr) {
        CAudioParamFilter* made = def->createFilter();
        CError* failure = made->init(def, world->collector, def->srcNames, def->dstNames);
        if (failure) {
            const std::string text = prmtest::takeMessage(failure);
            if (error) *error = text;
            else ADD_FAILURE() << text;
            delete made;
            return nullptr;
        }
        made->attach();
        filters.push_back(made);
        return made;
    }
    // Removes a filter from the fixture and deletes it.
    void destroy(CAudioParamFilter* made) {
        for (auto it = filters.begin(); it != filters.end(); ++it)
            if (*it == made) {
                filters.erase(it);
                break;
            }
        delete made;
    }
    std::vector<CAudioParamFilter*> filters;
};

}  // namespace prm4
