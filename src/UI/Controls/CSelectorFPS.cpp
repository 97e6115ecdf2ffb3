/*
 * Keeps a refresh-rate button row in step with the integer "value" and writes a user's pick to a
 * shared attribute. Changes of "value" run updateActiveButtonFromValue, which sets
 * "active-button". A click reaches setActiveButton with fromUser set, and only then is the clicked
 * title stored, so a value arriving through the binding is not written back.
 */
#include "UI/Controls/CSelectorFPS.h"

#include "Core/CError.h"
#include "Core/CSharedAttribute.h"

TRV_CLASS_INFO_BEGIN(CSelectorFPS)
    TRV_BIND_ATTR("value", attrValue);
TRV_CLASS_INFO_END

CSelectorFPS::~CSelectorFPS() = default;

CError* CSelectorFPS::initChilds() {
    TRV_CHECK_CTX(CSelector::initChilds(), getFullName());
    mSharedAttribute.init(this, CString::emptyString, CString::emptyString, nullptr, CString("shared-attribute"));
    TRV_CHECK_CTX(updateActiveButtonFromValue(), getFullName());
    return nullptr;
}

void CSelectorFPS::releaseLinks() {
    mSharedAttribute.reset();
    CSelector::releaseLinks();
}

// A linear scan of the titles: with two equal titles the lower index wins, and with no match the
// -1 leaves no button active.
CError* CSelectorFPS::updateActiveButtonFromValue() {
    const std::int32_t value = getAttrInt("value");
    std::int32_t found = -1;
    const auto& buttons = getButtons();
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (buttons[i]->getAttrStr("title").toInt(0) == value) {
            found = std::int32_t(i);
            break;
        }
    }
    TRV_CHECK_CTX(setAttrInt(CString("active-button"), found, true), getFullName());
    return nullptr;
}

CError* CSelectorFPS::attrValue(const CAttrValue& /*value*/) { return updateActiveButtonFromValue(); }

CError* CSelectorFPS::setActiveButton(std::int32_t index, bool fromUser) {
    const std::int32_t before = getActiveButton();
    TRV_CHECK_CTX(CSelector::setActiveButton(index, fromUser), getFullName());
    // Nothing is stored when the active index did not change or when the change did not come from
    // a click.
    if (getActiveButton() == before || !fromUser) return nullptr;
    CSharedAttribute* shared = mSharedAttribute.resolve();
    const auto& buttons = getButtons();
    if (!shared || index < 0 || std::size_t(index) >= buttons.size()) return nullptr;
    TRV_CHECK_CTX(shared->storeValue(buttons[std::size_t(index)]->getAttrStr("title")), getFullName());
    return nullptr;
}
