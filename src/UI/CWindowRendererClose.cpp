// Closing a window, activation and the active popup.

#include "UI/CWindowRenderer.h"

CError* CWindowRenderer::onActivateWindow() { return nullptr; }
CError* CWindowRenderer::onCloseApp() { return nullptr; }
CError* CWindowRenderer::onCloseWindow() { return nullptr; }
CError* CWindowRenderer::onDeactivateTimer() { return nullptr; }
CError* CWindowRenderer::onDeactivateWindow() { return nullptr; }
CError* CWindowRenderer::onMinimizeWindow() { return nullptr; }
CError* CWindowRenderer::onPerformCloseWindow() { return nullptr; }
CError* CWindowRenderer::onPopupChanged(CAttrMap&) { return nullptr; }
CError* CWindowRenderer::onPopupClose() { return nullptr; }
CError* CWindowRenderer::onPopupPositionTimer() { return nullptr; }
