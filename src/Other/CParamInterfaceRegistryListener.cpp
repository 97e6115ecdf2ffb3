/*
 * Default bodies for the optional listener calls: updates are ignored and data answers return no
 * error, so a subscriber overrides only what it uses.
 */
#include "Other/CParamInterfaceRegistryListener.h"

void CParamInterfaceRegistryListener::onRegistryUpdate(bool, const CString&, const CStringArray&, std::int32_t) {}

CError* CParamInterfaceRegistryListener::onPresetData(std::uint32_t, const CAudioPreset&) { return nullptr; }

CError* CParamInterfaceRegistryListener::onBankData(std::uint32_t, const CAudioPresetBank&) { return nullptr; }
