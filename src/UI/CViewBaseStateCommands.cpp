// The commands of a view: the "ui:view-command" children registered under
// the event they answer, and the run of one event's commands.
//
// A run works on a copy of the event's list, since the actions run
// arbitrary events: a command removed meanwhile is skipped, and the run
// stops when the view itself no longer exists. Runs that come back to the
// same view (a command whose event runs the command again) nest at most
// kMaxCommandNesting deep.

#include <cstdint>

#include "Core/CError.h"
#include "Core/CLog.h"
#include "Core/CObjectTree.h"
#include "Core/CRecursiveMutex.h"
#include "Core/CScopedLock.h"
#include "Core/CSharedAttribute.h"
#include "Core/CStringArray.h"
#include "UI/CViewBaseState.h"
#include "UI/CViewCommand.h"

namespace {

// Tells, without touching the object, whether an object still exists: its
// tree is still there and its full name leads to it with the same serial.
class CObjectPresence {
public:
    explicit CObjectPresence(CObject* object)
        : mObject(object),
          mRoot(object->getRoot()),
          mTreeId(object->getTree() ? object->getTreeId() : 0),
          mFullName(object->getFullName()),
          mSerial(object->getSerial()) {}

    bool exists() const {
        CScopedLock<CRecursiveMutex> lock(CObjectTree::registryMutex());
        if (mTreeId != 0) {
            if (!CObjectTree::findTree(mTreeId)) return false;
        } else if (!mRoot || mRoot != CObject::getSharedObject()) {
            return false;
        }
        CObject* found = mFullName.isEmpty() ? mRoot : mRoot->findObject(mFullName);
        return found == mObject && found->getSerial() == mSerial;
    }

private:
    CObject* mObject;
    CObject* mRoot;
    std::int32_t mTreeId;
    CString mFullName;
    std::uint32_t mSerial;
};

bool isRegistered(const CViewStateData* data, const CString& eventName, const CViewCommand* command) {
    const CArray<CViewCommand*>* list = data->eventCommands.findValue(eventName);
    return list && list->indexOf(const_cast<CViewCommand*>(command)) >= 0;
}

CString narrowText(const CString& text) {
    CString out;
    CString::toNarrow(out, text);
    return out;
}

}  // namespace

struct CViewBaseState::CommandRun {
    CString eventName;
    CAttrMap* args;
    CObjectPresence view;
    bool viewGone = false;
};

// ---- Registration ----

void CViewBaseState::addEventCommand(const CString& eventName, CViewCommand* command) {
    CArray<CViewCommand*>& list = ensureStateData()->eventCommands[eventName];
    if (list.indexOf(command) < 0) list.add(command);
}

void CViewBaseState::removeEventCommand(const CString& eventName, CViewCommand* command) {
    if (!mStateData) return;
    auto* node = mStateData->eventCommands.find(eventName);
    if (!node) return;
    const int index = node->value.indexOf(command);
    if (index >= 0) node->value.remove(index);
    if (node->value.isEmpty()) mStateData->eventCommands.eraseNode(node);
}

// ---- Running ----

CError* CViewBaseState::runCommand(const CString& eventName, CAttrMap* args) {
    bool viewGone = false;
    CError* error = runCommandUntilGone(eventName, args, viewGone);
    if (error && !viewGone) return TRV_FRAME_CTX(error, getFullName());
    return error;
}

CError* CViewBaseState::runCommandUntilGone(const CString& eventName, CAttrMap* args, bool& viewGone) {
    viewGone = false;
    CViewStateData* data = mStateData;
    if (!data) return nullptr;
    const CArray<CViewCommand*>* live = data->eventCommands.findValue(eventName);
    if (!live || live->isEmpty()) return nullptr;
    if (data->commandDepth >= kMaxCommandNesting) {
        if (!data->nestingLogged) {
            data->nestingLogged = 1;
            logFormat(getFullName(), "Command runs nested more than %i deep; commands of '%s' not run",
                      int(kMaxCommandNesting), narrowText(eventName).cText());
        }
        return nullptr;
    }

    CommandRun run{eventName, args, CObjectPresence(this)};
    const CArray<CViewCommand*> commands(*live);
    ++data->commandDepth;
    CError* error = nullptr;
    for (CViewCommand* command : commands) {
        if (!isRegistered(data, run.eventName, command)) continue;
        error = runOneCommand(run, command);
        if (error || run.viewGone) break;
    }
    viewGone = run.viewGone;
    if (viewGone) return error;
    if (--data->commandDepth == 0) data->nestingLogged = 0;
    return error;
}

CError* CViewBaseState::runOneCommand(CommandRun& run, CViewCommand* command) {
    CViewStateData* data = mStateData;
    // After each action: whether this command goes on. The view's data and
    // the command are used only while both still exist.
    auto goOn = [&]() -> bool {
        if (!run.view.exists()) {
            run.viewGone = true;
            return false;
        }
        return isRegistered(data, run.eventName, command);
    };
    auto fail = [&](CError* error) -> CError* {
        if (!run.view.exists()) {
            run.viewGone = true;
            return TRV_FRAME(error);
        }
        return TRV_FRAME_CTX(error, getFullName());
    };
    // The object at a path from the view, or the view when there is none.
    auto objectOrSelf = [&](const char* pathAttr) -> CObject* {
        const CString path = command->getAttrStr(pathAttr);
        CObject* found = path.isEmpty() ? nullptr : findObject(path);
        return found ? found : this;
    };
    auto stateTarget = [&]() -> CViewBaseState* {
        const CString path = command->getAttrStr("state-target");
        return path.isEmpty() ? nullptr : dynamic_cast<CViewBaseState*>(findObject(path));
    };

    // Conditions: checked against the states now; not while a look or an
    // attribute is still changing.
    const bool morphing = data->appearanceMorphRunning || data->attrMorphRunning;
    const CString& whenSet = command->getAttrStr("condition-state-set");
    if (!whenSet.isEmpty() && (morphing || !data->stateSet.contains(whenSet))) return nullptr;
    const CString& whenUnset = command->getAttrStr("condition-state-unset");
    if (!whenUnset.isEmpty() && (morphing || data->stateSet.contains(whenUnset))) return nullptr;

    // Run an event on each target.
    const CString eventToRun = command->getAttrStr("run-event");
    if (!eventToRun.isEmpty()) {
        CStringArray targets;
        CString::split(command->getAttrStr("run-event-target"), targets, ' ', true, true);
        for (int i = 0; i < targets.count(); ++i) {
            const CString& path = targets[i];
            CObject* target = findObject(path);
            CAttrMap map;
            if (CError* error = buildEventArgs(run, command, map)) return fail(error);
            if (!target) {
                logFormat(getFullName(), "Target not found: '%s' (command %s)", narrowText(path).cText(),
                          narrowText(run.eventName).cText());
                continue;
            }
            if (command->getAttrBool("is-run-event-bridged")) {
                target->postBridgedEvent(getFullName(), eventToRun, map);
            } else if (CError* error = target->runEvent(eventToRun, map)) {
                return fail(error);
            }
            if (!goOn()) return nullptr;
        }
    }

    // States of the view named by "state-target".
    struct StateAction {
        const char* attr;
        CError* (CViewBaseState::*apply)(const CString&, bool);
    };
    static const StateAction kStateActions[] = {
        {"set-state", &CViewBaseState::setState},
        {"unset-state", &CViewBaseState::unsetState},
        {"toggle-state", &CViewBaseState::toggleState},
    };
    for (const StateAction& action : kStateActions) {
        const CString names = command->getAttrStr(action.attr);
        if (names.isEmpty()) continue;
        CViewBaseState* view = stateTarget();
        if (!view) continue;
        if (CError* error = (view->*action.apply)(names, false)) return fail(error);
        if (!goOn()) return nullptr;
    }

    // Set an attribute.
    const CString setName = command->getAttrStr("set-attr");
    if (!setName.isEmpty()) {
        CObject* object = objectOrSelf("set-attr-target");
        const CString value = command->getAttrStr("set-attr-value");
        if (CError* error = object->setAttribute(setName, value, true)) return fail(error);
        if (!goOn()) return nullptr;
    }

    // Toggle an attribute: its own value as a boolean, stored as 1 or 0.
    const CString toggleName = command->getAttrStr("toggle-attr");
    if (!toggleName.isEmpty()) {
        CObject* object = objectOrSelf("toggle-attr-target");
        const CAttrValue* own = object->attributes().findAttr(toggleName);
        const bool wasOn = own && own->getBool();
        if (CError* error = object->setAttrInt(toggleName, wasOn ? 0 : 1, true)) return fail(error);
        if (!goOn()) return nullptr;
    }

    // Reset a shared attribute to its default.
    const CString sharedPath = command->getAttrStr("reset-shared-attr");
    if (!sharedPath.isEmpty()) {
        if (auto* shared = dynamic_cast<CSharedAttribute*>(findObject(sharedPath))) {
            const CString defaultValue = shared->getAttrStr("def-value");
            if (CError* error = shared->storeValue(defaultValue)) return fail(error);
            if (!goOn()) return nullptr;
        }
    }
    return nullptr;
}

CError* CViewBaseState::buildEventArgs(CommandRun& run, CViewCommand* command, CAttrMap& map) {
    const CString paramsPath = command->getAttrStr("run-event-params");
    if (CObject* params = paramsPath.isEmpty() ? nullptr : command->findObject(paramsPath)) {
        for (CObject* child : params->getChildren()) {
            if (!child->getTag().equals("ui:param-data"))
                return TRV_ERROR_CTX(getFullName(),
                                     "@trvstr_CViewBaseState_runCommand_NoParamData Unexpected tag '%1', expected "
                                     "<param>.",
                                     child->getTag());
            map.getOrCreate(child->getAttrStr("attr"))->value.setFromText(child->getAttrStr("value"));
        }
        const CString& popupTag = params->getAttrStr("popup-tag");
        if (!popupTag.isEmpty()) map.getOrCreate("popup-tag")->value.setText(popupTag);
    }
    if (run.args) {
        CStringArray names;
        CString::split(command->getAttrStr("run-event-forward-params"), names, ' ', true, true);
        for (int i = 0; i < names.count(); ++i)
            if (const CAttrValue* value = run.args->findAttr(names[i])) map.getOrCreate(names[i])->value = *value;
    }
    return nullptr;
}
