#include "Core/CError.h"
#include "UI/CWindowRenderer.h"

CError* CWindowRenderer::onChangeKeyFocus(CAttrMap&) { return nullptr; }
CError* CWindowRenderer::onFocusLost() { return nullptr; }
CError* CWindowRenderer::onKeyPress(CAttrMap&) { return nullptr; }
CError* CWindowRenderer::onKeyRelease(CAttrMap&) { return nullptr; }
