// The window's frames: the render tick and the paint.

#include "UI/CWindowRenderer.h"

CError* CWindowRenderer::onPaint(CAttrMap&) { return nullptr; }

CError* CWindowRenderer::onRenderTimer() { return nullptr; }
