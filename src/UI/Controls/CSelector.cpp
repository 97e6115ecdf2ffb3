/*
 * Builds this view's buttons as children: one per item of "button-title-list", or "button-count"
 * buttons titled "?" when the list does not resolve. Each button gets a parameter child holding
 * its index, plus one view-command child per table row, and these commands send its mouse events
 * back to this selector as events. A button's release makes its index the active one. Its other
 * events are accepted and do nothing. A change of the list's values triggers a full rebuild. After
 * the rebuild the active index survives only while its title key still matches; otherwise the
 * first button becomes active.
 */
#include "UI/Controls/CSelector.h"

#include "Core/CError.h"
#include "Core/CStringArray.h"
#include "UI/CValueList.h"

TRV_CLASS_INFO_BEGIN(CSelector)
    TRV_BIND_ATTR("active-button", attrActiveButton);
    TRV_BIND_EVENT_ARGS("button-released", onButtonReleased);
    TRV_BIND_EVENT_ARGS("button-enter", onButtonEnter);
    TRV_BIND_EVENT_ARGS("button-exit", onButtonExit);
    TRV_BIND_EVENT_ARGS("button-cancelled-r", onButtonCancelledR);
    TRV_BIND_EVENT_ARGS("button-pressed-r", onButtonPressedR);
    TRV_BIND_EVENT_ARGS("button-released-r", onButtonReleasedR);
    TRV_BIND_EVENT_ARGS("button-xbutton", onButtonXbutton);
    TRV_BIND_EVENT("rebuild-buttons", onRebuildButtons);
TRV_CLASS_INFO_END

namespace {

// The view commands of each button: its event, the selector's event, and
// the parameters the command forwards from the button's event.
struct ButtonCommand {
    const char* name;
    const char* onEvent;
    const char* runEvent;
    const char* forwardParams;
};

// Each button receives one command child per row. Only the X-button row forwards a parameter of
// the button's event ("xbutton").
const ButtonCommand kButtonCommands[] = {
    {"cmd-release", "mouse-release", "button-released", nullptr},
    {"cmd-cancel", "mouse-cancel-r", "button-cancelled-r", nullptr},
    {"cmd-press-r", "mouse-press-r", "button-pressed-r", nullptr},
    {"cmd-release-r", "mouse-release-r", "button-released-r", nullptr},
    {"cmd-enter", "mouse-enter", "button-enter", nullptr},
    {"cmd-exit", "mouse-exit", "button-exit", nullptr},
    {"cmd-xbutton", "mouse-xbutton-release", "button-xbutton", "xbutton"},
};

void setText(CAttrMap& map, const char* key, const CString& text) { map.getOrCreate(key)->value.setFromText(text); }

void setInt(CAttrMap& map, const char* key, std::int32_t value) {
    map.getOrCreate(key)->value.setFromText(CString::fromInt(value));
}

}  // namespace

CSelector::~CSelector() = default;

CError* CSelector::initChilds() {
    TRV_CHECK_CTX(CView::initChilds(), getFullName());
    // Read before the first rebuild, which splits every title at this separator.
    mSeparatorChar = getAttrStr("separator-char");
    mButtonTitleList.init(this, CString::emptyString, CString::emptyString, nullptr, CString("button-title-list"));
    mButtonTitleList.listen(CString("values-changed"), CString("rebuild-buttons"));
    TRV_CHECK_CTX(rebuildButtons(), getFullName());
    // Applies the initial "active-button", since no button was active during the first build.
    TRV_CHECK_CTX(setActiveButton(getAttrInt("active-button"), false), getFullName());
    return nullptr;
}

void CSelector::releaseLinks() {
    mButtonTitleList.reset();
    CView::releaseLinks();
}

// The part after the last separator: with "|" as separator, "Mix|m1" gives "m1". A title without
// the separator, or an empty separator, gives the whole title.
CString CSelector::titleKey(const CString& title) const {
    if (mSeparatorChar.isEmpty()) return title;
    const int at = title.findLast(mSeparatorChar);
    if (at < 0) return title;
    return title.substring(at + mSeparatorChar.length());
}

// The active button's full title is kept so validateActiveButton can tell whether the same entry
// survived. Old buttons are hidden and handed to releaseBridged before the list is emptied.
CError* CSelector::rebuildButtons() {
    CString savedTitle;
    for (std::size_t i = 0; i < mButtons.size(); ++i) {
        CObject* button = mButtons[i];
        if (std::int32_t(i) == mActiveButton) savedTitle = button->getAttrStr("real-title");
        TRV_CHECK_CTX(button->setAttrInt(CString("is-hidden"), 1, true), getFullName());
        button->releaseBridged();
    }
    mButtons.clear();

    // A resolved list overrides "button-count", even when it is empty, which gives zero buttons.
    std::int32_t n = getAttrInt("button-count");
    CStringArray titles;
    if (CValueList* list = mButtonTitleList.resolve()) {
        const CStringArray& items = list->getItems();
        for (int i = 0; i < items.count(); ++i) titles.addCopy(*items.at(i));
        n = titles.count();
    }

    // One map serves every button. "is-active", "real-title" and "title" are overwritten on each
    // pass, and the other entries are shared.
    CAttrMap shared;
    const CString& innerBorder = getAttrStr("button-inner-border");
    if (!innerBorder.isEmpty()) setText(shared, "inner-border", innerBorder);
    setInt(shared, "is-right-click-allowed", getAttrBool("is-right-click-allowed") ? 1 : 0);
    setText(shared, "placement", CString("left"));
    setText(shared, "width", getAttrStr("button-width"));
    const CString& height = getAttrStr("button-height");
    if (!height.isEmpty()) setText(shared, "height", height);
    const CString& color = getAttrStr("button-color");
    if (!color.isEmpty()) setText(shared, "color", color);

    const CString& buttonTag = getAttrStr("button-tag");
    const CString& paramsTag = getAttrStr("run-event-params-tag");
    const CString& paramTag = getAttrStr("param-data-tag");
    const CString& commandTag = getAttrStr("view-command-tag");
    for (std::int32_t i = 0; i < n; ++i) {
        setInt(shared, "is-active", i == mActiveButton ? 1 : 0);
        if (i < titles.count()) {
            const CString& full = *titles.at(i);
            setText(shared, "real-title", full);
            const int cut = mSeparatorChar.isEmpty() ? -1 : full.findLast(mSeparatorChar);
            // The shown title is the part before the last separator ("Mix|m1" shows "Mix");
            // "real-title" keeps the whole text.
            setText(shared, "title", cut < 0 ? full : full.substring(0, cut));
        } else {
            setText(shared, "real-title", CString("?"));
            setText(shared, "title", CString("?"));
        }
        CObject* button = nullptr;
        // Children are named "button0", "button1" and so on, each built with the shared
        // attributes.
        TRV_CHECK_CTX(createChild(&button, buttonTag, CString("button") + CString::fromInt(i), true, &shared, nullptr),
                      getFullName());
        CObject* params = nullptr;
        TRV_CHECK_CTX(button->createChild(&params, paramsTag, CString("run-event-params"), true, nullptr, nullptr),
                      getFullName());
        // This "index" entry is what the button's commands send to the selector's events, and
        // onButtonReleased reads it back.
        CAttrMap paramAttrs;
        setText(paramAttrs, "attr", CString("index"));
        setInt(paramAttrs, "value", i);
        CObject* param = nullptr;
        TRV_CHECK_CTX(params->createChild(&param, paramTag, CString("param"), true, &paramAttrs, nullptr),
                      getFullName());
        for (const ButtonCommand& command : kButtonCommands) {
            CAttrMap commandAttrs;
            setText(commandAttrs, "on-event", CString(command.onEvent));
            setText(commandAttrs, "run-event", CString(command.runEvent));
            setText(commandAttrs, "run-event-target", getFullName());
            setText(commandAttrs, "run-event-params", params->getFullName());
            if (command.forwardParams) setText(commandAttrs, "run-event-forward-params", CString(command.forwardParams));
            CObject* made = nullptr;
            TRV_CHECK_CTX(button->createChild(&made, commandTag, CString(command.name), true, &commandAttrs, nullptr),
                          getFullName());
        }
        mButtons.push_back(button);
    }

    TRV_CHECK_CTX(updateLayout(), getFullName());
    TRV_CHECK_CTX(refreshActiveButton(), getFullName());
    // Runs last, once the new buttons exist, to compare the saved title with the title now at the
    // same index.
    TRV_CHECK_CTX(validateActiveButton(savedTitle), getFullName());
    return nullptr;
}

CError* CSelector::refreshActiveButton() { return setActiveButton(mActiveButton, false); }

CError* CSelector::setActiveButton(std::int32_t index, bool /*fromUser*/) {
    // Setting the current index again does nothing. An index with no button leaves every button
    // inactive and mActiveButton at -1: index 7 with 3 buttons gives -1.
    if (index == mActiveButton) return nullptr;
    mActiveButton = -1;
    for (std::size_t i = 0; i < mButtons.size(); ++i) {
        const bool active = std::int32_t(i) == index;
        if (active) mActiveButton = index;
        TRV_CHECK_CTX(mButtons[i]->setAttrInt(CString("is-active"), active ? 1 : 0, true), getFullName());
    }
    return nullptr;
}

CError* CSelector::attrActiveButton(const CAttrValue& /*value*/) {
    return setActiveButton(getAttrInt("active-button"), false);
}

CError* CSelector::onButtonReleased(CAttrMap& args) {
    CString text;
    // The index comes from the parameter child the button's command sends. Text that reads as no
    // button's index clears the active state.
    if (const auto* entry = args.find(CString("index"))) text = entry->value.getText();
    return setActiveButton(text.toInt(-1), true);
}

CError* CSelector::onButtonEnter(CAttrMap&) { return nullptr; }
CError* CSelector::onButtonExit(CAttrMap&) { return nullptr; }
CError* CSelector::onButtonCancelledR(CAttrMap&) { return nullptr; }
CError* CSelector::onButtonPressedR(CAttrMap&) { return nullptr; }
CError* CSelector::onButtonReleasedR(CAttrMap&) { return nullptr; }
CError* CSelector::onButtonXbutton(CAttrMap&) { return nullptr; }

CError* CSelector::onRebuildButtons() { return rebuildButtons(); }

CError* CSelector::validateActiveButton(const CString& savedTitle) {
    // Nothing is checked when no button was active before the rebuild, or when it had no title.
    if (mActiveButton < 0 || savedTitle.isEmpty()) return nullptr;
    if (std::size_t(mActiveButton) < mButtons.size()) {
        const CString saved = titleKey(savedTitle);
        const CString current = titleKey(mButtons[std::size_t(mActiveButton)]->getAttrStr("real-title"));
        // Comparing keys keeps the selection when only the shown part of a title changed, such as
        // "Mix|m1" becoming "Bus|m1".
        if (saved.length() == current.length() && CString::compare(saved, current) == 0) return nullptr;
    }
    // -2 can never equal 0, so setActiveButton cannot return early and always activates the first
    // button. With no buttons, mActiveButton ends at -1.
    mActiveButton = -2;
    TRV_CHECK_CTX(setActiveButton(0, false), getFullName());
    return nullptr;
}
