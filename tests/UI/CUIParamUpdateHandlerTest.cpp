// The update handler of UI params in registration mode: activity and the
// owner's disabled state from registered UI params that are absent,
// inactive or active, registration ids, and which reports reach the owner.
// A recording view access stands in for the view core.

#include "UI/CUIParamUpdateHandler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/EventTestSupport.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"

namespace {

// An owner in registration mode that counts (or records) its callbacks;
// the test view access treats it as a view and records the disabled states
// it is given.
class RegisteringOwner : public CObject, public CUIParamUpdateHandler {
    TRV_OBJECT_CLASS(RegisteringOwner, CObject)
public:
    // Records each activity change in order, so repeated reports would show up.
    CError* onUIParamActivityChanged(bool active) override {
        activityChanges.push_back(active);
        return nullptr;
    }
    // Records the registration id of each update passed on in registration mode.
    CError* onRegisteredUIParamUpdate(const CUIParamUpdateInfo& info) override {
        registeredUpdates.push_back(info.id);
        return nullptr;
    }
    // Counts updates passed on in direct mode.
    CError* onUIParamUpdate(CUIParam*, std::int32_t, std::int32_t) override {
        ++directUpdates;
        return nullptr;
    }
    std::vector<bool> activityChanges;
    std::vector<std::int32_t> registeredUpdates;
    int directUpdates = 0;
    // Filled by setDisabled below with each disabled state the handler applies.
    std::vector<bool> disabledStates;
};

}  // namespace

TRV_CLASS_INFO_BEGIN(RegisteringOwner)
TRV_CLASS_INFO_END

namespace {

const CCreatorTableEntry kUIParamUpdateHandlerTestCreators[] = {
    creatorRow<CUIParam>("test:uphandler-param"),
    creatorRow<CParamBridge>("test:uphandler-bridge"),
    creatorRow<RegisteringOwner>("test:uphandler-owner"),
    TRV_CREATOR_END,
};

// Treats a handler as a view only when it is a RegisteringOwner; any other handler yields null.
CObject* asView(CUIParamUpdateHandler* handler) { return dynamic_cast<RegisteringOwner*>(handler); }

CError* setDisabled(CObject* view, bool disabled) {
    static_cast<RegisteringOwner*>(view)->disabledStates.push_back(disabled);
    return nullptr;
}

// Installed in SetUp and cleared in TearDown, so no view access outlives a test.
const CUIParamUpdateHandler::ViewAccess kViews{&asView, &setDisabled};

enum class Param { kAbsent, kInactive, kActive };

class UIParamUpdateHandlerTest : public EventTestFixture {
protected:
    void SetUp() override {
        EventTestFixture::SetUp();
        registerTestCreators(kUIParamUpdateHandlerTestCreators);
        CUIParamUpdateHandler::setViewAccess(&kViews);
        ui = makeChild(root, "test:events-owner", "ui");
        // A bridge that never gets a description.
        makeChild(ui, "test:uphandler-bridge", "silent");
    }
    void TearDown() override {
        CUIParamUpdateHandler::setViewAccess(nullptr);
        EventTestFixture::TearDown();
    }

    RegisteringOwner* owner(const char* name) {
        return static_cast<RegisteringOwner*>(makeChild(ui, "test:uphandler-owner", name));
    }
    // A UI param "<owner>.<name>": active (a simple attribute) or inactive (a
    // bridge without description).
    CUIParam* param(CObject* parent, const char* name, Param kind) {
        // Active params are simple attributes; inactive ones name the bridge "ui.silent", which
        // never gets a description.
        CObject* object = addOnly(parent, "test:uphandler-param", name);
        if (kind == Param::kActive)
            takeErrorText(object->setAttribute(CString("is-simple-attr"), CString("true"), false));
        else
            takeErrorText(object->setAttribute(CString("bridge"), CString("ui.silent"), false));
        EXPECT_EQ(takeErrorText(runPasses(object)), "");
        return static_cast<CUIParam*>(object);
    }

    CObject* ui = nullptr;
};

}  // namespace

TEST_F(UIParamUpdateHandlerTest, RegisteredUIParamsDecideActivityAndTheOwnersDisabledState) {
    struct Case {
        bool required;
        Param state;
        bool absentAllowed, disabledWhenAbsent, disabledWhenInactive, ownDisabled;
        bool active;
        int disabled;  // the last state given (1 disabled), or kUntouched
    };
    constexpr int kUntouched = -1;
    const Param kAbsent = Param::kAbsent, kInactive = Param::kInactive, kActive = Param::kActive;
    // Rows list: required, param state, absentAllowed, disabledWhenAbsent, disabledWhenInactive,
    // ownDisabled, expected activity and last disabled state. E.g. a required absent param leaves
    // the handler inactive and disables the owner only with disabledWhenAbsent; with absentAllowed
    // it is active and the owner's own is-disabled decides; optional params never block activity.
    const Case cases[] = {
        {true, kAbsent, false, true, true, false, false, 1},
        {true, kAbsent, false, false, true, false, false, 0},
        {true, kAbsent, true, true, true, false, true, 0},
        {true, kAbsent, true, true, true, true, true, 1},
        {true, kInactive, false, true, true, false, false, 1},
        {true, kInactive, true, false, true, false, false, 1},
        {true, kInactive, false, false, false, false, false, kUntouched},
        {true, kActive, false, true, true, false, true, 0},
        {true, kActive, false, true, true, true, true, 1},
        {false, kAbsent, false, true, true, false, true, 0},
        {false, kInactive, false, true, true, false, true, 0},
        {false, kActive, false, true, true, true, true, 1},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(i);
        // A fresh owner per case, so each starts with no registrations or recorded states.
        RegisteringOwner* o = owner(("owner" + std::to_string(i++)).c_str());
        o->isAbsentAllowed = c.absentAllowed;
        o->isDisabledWhenAbsent = c.disabledWhenAbsent;
        o->isDisabledWhenInactive = c.disabledWhenInactive;
        if (c.ownDisabled) takeErrorText(o->setAttribute(CString("is-disabled"), CString("true"), true));
        // The first registration of an owner gets id 0; ".p" is matched by the child UI param
        // named "p".
        EXPECT_EQ(o->registerUIParam(CString(".p"), c.required), 0);
        if (c.state != kAbsent) param(o, "p", c.state);
        ASSERT_EQ(takeErrorText(o->checkUIParamActivity()), "");
        EXPECT_EQ(o->isHandlerActive, c.active);
        // Only the last applied state counts; kUntouched means the handler never set one.
        const int last = o->disabledStates.empty() ? kUntouched : int(o->disabledStates.back());
        EXPECT_EQ(last, c.disabled);
    }
}

TEST_F(UIParamUpdateHandlerTest, IdsCountUpAndActivityChangesAreReportedOnce) {
    RegisteringOwner* o = owner("selector");
    // Ids count up from 0 in registration order.
    EXPECT_EQ(o->registerUIParam(CString(".p"), true), 0);
    EXPECT_EQ(o->registerUIParam(CString(".other"), false), 1);
    ASSERT_EQ(takeErrorText(o->checkUIParamActivity()), "");
    EXPECT_TRUE(o->activityChanges.empty());  // inactive, as it started

    CUIParam* p = param(o, "p", Param::kActive);
    // Once the param initialises, the registration with id 0 holds it.
    EXPECT_EQ(o->registrations.findValue(0)->uiParam, p);
    // Registering the required ".q" with no param makes the handler inactive again; after the
    // checks the reports read true then false, and a repeated check adds nothing.
    EXPECT_EQ(o->registerUIParam(CString(".q"), true), 2);
    for (int i = 0; i < 2; ++i) ASSERT_EQ(takeErrorText(o->checkUIParamActivity()), "");
    EXPECT_EQ(o->activityChanges, (std::vector<bool>{true, false}));
    param(o, "q", Param::kActive);
    ASSERT_EQ(takeErrorText(o->checkUIParamActivity()), "");
    // Adding "q" makes it active again, reported exactly once more.
    EXPECT_EQ(o->activityChanges, (std::vector<bool>{true, false, true}));
}

TEST_F(UIParamUpdateHandlerTest, RegisteredUpdatesArriveWithTheirIdWhileTheHandlerIsActive) {
    RegisteringOwner* o = owner("selector");
    o->registerUIParam(CString(".first"), true);
    o->registerUIParam(CString(".second"), true);
    CUIParam* first = param(o, "first", Param::kActive);
    // A UI param that matches no registration is ignored.
    CUIParam* stranger = param(o, "stranger", Param::kActive);
    o->registeredUpdates.clear();

    // With the required ".second" missing the handler is inactive, so the report is not passed on.
    ASSERT_EQ(takeErrorText(o->handleUIParam(first, 0, 1)), "");
    EXPECT_TRUE(o->registeredUpdates.empty());  // ".second" is missing
    CUIParam* second = param(o, "second", Param::kActive);
    o->registeredUpdates.clear();
    ASSERT_EQ(takeErrorText(o->handleUIParam(second, 0, 1)), "");
    ASSERT_EQ(takeErrorText(o->handleUIParam(first, 0, 1)), "");
    ASSERT_EQ(takeErrorText(o->handleUIParam(stranger, 0, 1)), "");
    // Reports arrive with their ids in call order, 1 then 0; the stranger's report is dropped and
    // none goes the direct route.
    EXPECT_EQ(o->registeredUpdates, (std::vector<std::int32_t>{1, 0}));
    EXPECT_EQ(o->directUpdates, 0);

    // Direct mode passes every report on.
    RegisteringOwner* direct = owner("knob");
    // An owner that registers nothing stays in direct mode and gets each report directly.
    param(direct, "p", Param::kActive);
    EXPECT_EQ(direct->directUpdates, 1);  // the one of initChilds
    EXPECT_FALSE(direct->isRegistrationMode);
}
