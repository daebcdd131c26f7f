#pragma once
// WebKitGTK turns a touchpad pinch into page magnification, where Chromium
// sends wheel events that carry ctrlKey. The canvas zooms on the latter, so
// the host replays each pinch step as a Ctrl smooth-scroll of the same scale.
namespace nuvra {

// The page zooms by e^(-0.007 * deltaY px) per Ctrl wheel event, and WebKitGTK
// turns a smooth-scroll delta of 1 into floor(viewport height ^ (2/3)) pixels.
// Returns the smooth-scroll delta that makes the page zoom by RATIO (0 when the
// ratio or height is unusable).
double pinch_ratio_to_scroll_delta(double ratio, int view_height);

}  // namespace nuvra
