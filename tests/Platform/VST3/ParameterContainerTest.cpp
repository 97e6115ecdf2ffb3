/*
 * Checks that ParameterContainer finds parameters both by position and by id, refuses duplicate
 * ids, and releases every parameter it holds. Parameters are released on removeAll, on refusal and
 * when the container is destroyed. A parameter with an extra reference outlives the container.
 */
#include <gtest/gtest.h>

#include "Platform/VST3/ParameterContainer.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Counts TrackedParameter destructor runs; reset at the start of the first test.
int gParametersDestroyed = 0;

class TrackedParameter : public Parameter {
public:
    explicit TrackedParameter(ParamID id) : Parameter(u"P", id) {}
    ~TrackedParameter() override { ++gParametersDestroyed; }
};

TEST(VST3ParameterContainer, FindsByIndexAndById) {
    gParametersDestroyed = 0;
    {
        ParameterContainer params;
        const ParamID ids[] = {0, 1, 2, 999, 5};
        // The ids are out of order and have gaps, so an id and a position differ.
        for (ParamID id : ids) ASSERT_NE(params.addParameter(new TrackedParameter(id)), nullptr);
        ASSERT_EQ(params.count(), 5);
        for (int32 i = 0; i < 5; ++i) {
            EXPECT_EQ(params.getParameterByIndex(i)->getId(), ids[i]);
            // A lookup by id finds the same object as the lookup by its position.
            EXPECT_EQ(params.getParameter(ids[i]), params.getParameterByIndex(i));
        }
        EXPECT_EQ(params.getParameter(3), nullptr);
        EXPECT_EQ(params.getParameter(4), nullptr);  // index 4 holds id 5
        EXPECT_EQ(params.getParameter(kNoParamId), nullptr);
        EXPECT_EQ(params.getParameterByIndex(5), nullptr);
        EXPECT_EQ(params.getParameterByIndex(-1), nullptr);

        EXPECT_EQ(params.addParameter(new TrackedParameter(999)), nullptr);  // duplicate id
        // The refused parameter is destroyed at once.
        EXPECT_EQ(gParametersDestroyed, 1);
        EXPECT_EQ(params.count(), 5);

        params.removeAll();
        // removeAll releases the five held parameters: 1 + 5 = 6.
        EXPECT_EQ(gParametersDestroyed, 6);
        EXPECT_EQ(params.getParameter(999), nullptr);
        params.addParameter(new TrackedParameter(1));
    }
    EXPECT_EQ(gParametersDestroyed, 7);  // the container's destructor releases too
}

TEST(VST3ParameterContainer, SharedParameterOutlivesTheContainer) {
    Parameter* kept = new Parameter(u"Mix", 0);
    {
        ParameterContainer params;
        // The extra reference keeps the parameter alive after the container releases its own.
        kept->addRef();
        params.addParameter(kept);
    }
    EXPECT_EQ(kept->getRefCount(), 1u);
    kept->release();
}

}  // namespace
