#include "Core/CError.h"
#include "UI/CWindowRenderer.h"

CError* CWindowRenderer::onAutoClickTimer() { return nullptr; }
CError* CWindowRenderer::onDropFiles(CAttrMap&) { return nullptr; }
CError* CWindowRenderer::onMouseButton(CAttrMap&) { return nullptr; }
CError* CWindowRenderer::onMouseExit() { return nullptr; }
CError* CWindowRenderer::onMouseMove(CAttrMap&) { return nullptr; }
CError* CWindowRenderer::onMouseWheel(CAttrMap&) { return nullptr; }
CError* CWindowRenderer::onMouseXButton(CAttrMap&) { return nullptr; }
CError* CWindowRenderer::onMoveMouseCursor(CAttrMap&) { return nullptr; }
CError* CWindowRenderer::onResetAutoClick() { return nullptr; }
CError* CWindowRenderer::onWrapAroundMouseCursor() { return nullptr; }
