/*
 * Negotiates closing a window with every root view that must agree. newRequest and addWindow build
 * a request, and requestClose sends "pre-close-window" to each root view. The bound
 * "confirm-close-window" and "deny-close-window" handlers record each answer through setAnswer.
 * After an answer, performClose acts once every window confirmed, or the request is dropped once
 * isDenied finds a denial ahead of any unanswered window. Requests sit in a map from queue id to
 * an owned record, and every step looks the id up again, because an event run in between may have
 * removed it.
 */
#include "UI/CWindowCloser.h"

#include "Core/CAttrMap.h"
#include "Core/COwnedPtr.h"
#include "UI/CView.h"

TRV_CLASS_INFO_BEGIN(CWindowCloser)
    TRV_BIND_EVENT_ARGS("confirm-close-window", onConfirmCloseWindow);
    TRV_BIND_EVENT_ARGS("deny-close-window", onDenyCloseWindow);
TRV_CLASS_INFO_END

namespace {

struct Answer {
    std::uint32_t id;
    CString window;
};

// A missing "queue-id" leaves id 0, and since the counter starts at 1 such an answer normally
// matches no request; a missing "window" leaves an empty name that matches no window.
Answer readAnswer(CAttrMap& args) {
    Answer answer{0, CString()};
    if (const CAttrValue* id = args.findAttr("queue-id")) answer.id = static_cast<std::uint32_t>(id->getInt());
    if (const CAttrValue* window = args.findAttr("window")) answer.window = window->getText();
    return answer;
}

}  // namespace

// The map holds raw pointers it owns, so each record is destroyed here.
CWindowCloser::~CWindowCloser() {
    for (auto& node : mRequests) ownedDestroy(node.value);
}

CWindowCloseRequest* CWindowCloser::request(std::uint32_t id) const {
    CWindowCloseRequest* const* found = mRequests.findValue(id);
    return found ? *found : nullptr;
}

const CWindowCloseRequest* CWindowCloser::findRequest(std::uint32_t id) const { return request(id); }

// The id is read before the increment: the first request gets 1, the next 2.
std::uint32_t CWindowCloser::newRequest(const CString& requester) {
    const std::uint32_t id = mNextQueueId++;
    CWindowCloseRequest* made = ownedCreate<CWindowCloseRequest>();
    made->requester = requester;
    mRequests.findOrInsert(id)->value = made;
    return id;
}

// The three arrays grow together, so index i names one window together with its answered and
// confirmed flags; an unknown id adds nothing.
void CWindowCloser::addWindow(std::uint32_t id, const CString& rootViewName) {
    CWindowCloseRequest* found = request(id);
    if (!found) return;
    found->windows.addCopy(rootViewName);
    found->answered.add(0);
    found->confirmed.add(0);
}

// The node leaves the map before its record is freed; an unknown id does nothing.
void CWindowCloser::removeRequest(std::uint32_t id) {
    auto* node = mRequests.find(id);
    if (!node) return;
    CWindowCloseRequest* found = node->value;
    mRequests.eraseNode(node);
    ownedDestroy(found);
}

void CWindowCloser::setAnswer(std::uint32_t id, const CString& rootViewName, bool confirm) {
    CWindowCloseRequest* found = request(id);
    if (!found) return;
    // Only the first window of that name is marked, so with a name added twice the later entries
    // stay unanswered and keep performClose waiting.
    for (int i = 0; i < found->windows.count(); ++i) {
        if (found->windows[i] == rootViewName) {
            found->answered[i] = 1;
            found->confirmed[i] = confirm ? 1 : 0;
            return;
        }
    }
}

bool CWindowCloser::isDenied(std::uint32_t id) const {
    const CWindowCloseRequest* found = request(id);
    if (!found) return false;
    // Walks in window order: for [confirmed, denied, unanswered] it returns true at the second
    // entry, while for [unanswered, denied] it returns false because the unanswered first entry
    // ends the walk.
    for (int i = 0; i < found->windows.count(); ++i) {
        if (!found->answered[i]) return false;
        if (!found->confirmed[i]) return true;
    }
    return false;
}

CError* CWindowCloser::requestClose(std::uint32_t id) {
    const CString preClose("pre-close-window");
    // The loop has no bound of its own: the count is read anew each round from the request found
    // again, so windows added during an event are asked and a removed request ends the call.
    for (int i = 0;; ++i) {
        // Answers given during an event may have finished the request.
        CWindowCloseRequest* found = request(id);
        if (!found) return nullptr;
        if (i >= found->windows.count()) break;
        CView* root = nullptr;
        // A root view that cannot be found ends the call with an error and leaves the request
        // queued.
        TRV_CHECK_CTX(findObjectChecked(&root, found->windows[i]), getFullName());
        CAttrMap args;
        args.getOrCreate("queue-id")->value.setInt(static_cast<std::int32_t>(id));
        args.getOrCreate("window-closer")->value.setText(getFullName());
        if (CError* error = root->runEvent(preClose, args)) {
            // The close is cancelled; the window stays open.
            CError::log(error);
            CError::destroy(error);
            removeRequest(id);
            return nullptr;
        }
    }
    // Reached after every window was asked; it closes only if all of them already confirmed,
    // otherwise later answers finish the request.
    TRV_CHECK_CTX(performClose(id), getFullName());
    return nullptr;
}

CError* CWindowCloser::performClose(std::uint32_t id) {
    CWindowCloseRequest* found = request(id);
    if (!found) return nullptr;
    for (int i = 0; i < found->windows.count(); ++i)
        if (!found->answered[i] || !found->confirmed[i]) return nullptr;
    CObject* requester = nullptr;
    // The requester is resolved before the request goes, so a missing requester leaves the request
    // in place; the request is removed before "perform-close-window" runs, so that event cannot
    // find it again.
    TRV_CHECK_CTX(findObjectChecked(&requester, found->requester), getFullName());
    removeRequest(id);
    TRV_CHECK_CTX(requester->runEvent(CString("perform-close-window")), getFullName());
    return nullptr;
}

CError* CWindowCloser::onConfirmCloseWindow(CAttrMap& args) {
    const Answer answer = readAnswer(args);
    setAnswer(answer.id, answer.window, true);
    TRV_CHECK_CTX(performClose(answer.id), getFullName());
    return nullptr;
}

// A denial ahead of any unanswered window ends the request without telling the requester;
// otherwise performClose runs, which does nothing while an answer is missing or any window denied.
CError* CWindowCloser::onDenyCloseWindow(CAttrMap& args) {
    const Answer answer = readAnswer(args);
    setAnswer(answer.id, answer.window, false);
    if (isDenied(answer.id)) {
        removeRequest(answer.id);
        return nullptr;
    }
    TRV_CHECK_CTX(performClose(answer.id), getFullName());
    return nullptr;
}
