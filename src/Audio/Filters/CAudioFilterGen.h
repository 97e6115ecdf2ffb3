#pragma once

#include "Core/CObject.h"

class CFilterContext;
class CFilterList;
struct CFilterGenParams;

// A filter coefficient generator of the data sets: turns named parameter
// values and the sample rate into filters (a kind that runs each one and its
// coefficients). Generators hold no audio state; they are shared by every
// instance through the shared tree and only read after initialisation.
class CAudioFilterGen : public CObject {
    TRV_ABSTRACT_OBJECT_CLASS(CAudioFilterGen, CObject)

public:
    // Appends the filters of this generator to list (the caller empties it
    // first). Without a context the records get no kind. A generator that
    // cannot make a filter appends nothing and reports nothing.
    virtual void generate(CFilterList& list, const CFilterGenParams& params, CFilterContext* context,
                          double sampleRate) const = 0;
};
