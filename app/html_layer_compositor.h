#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include "platform/ios/media/html_drawable.h"
#include "gpu/rgba_image.h"
#include "platform/shims/webview/web_view_backend.h"

// The headless host has no compositor that draws the view tree, so it lays the shown HTML
// drawables' pages over the GL picture itself, each through its layer transform.

// Lays one page (premultiplied RGBA) over `frame` through its layer transform (page points to
// view points, row vector on the left, with the perspective divide) with its opacity; the
// frame has `pixelsPerPoint` pixels per view point. A page without pixels, with a transform
// that has no inverse or holds a value that is not finite, or with no opacity is left out.
// Returns whether the page was laid.
bool compositeHtmlDrawableLayer(norvaso::gpu::RgbaImage& frame, const norvaso::ios::NVHTMLDrawableLayer& layer,
                                double pixelsPerPoint);

// The pages in their order, later ones over earlier ones.
void compositeHtmlDrawableLayers(norvaso::gpu::RgbaImage& frame,
                                 const std::vector<norvaso::ios::NVHTMLDrawableLayer>& layers, double pixelsPerPoint);

// The shown pages of `manager`, running the main loop until all were taken or `timeout` passed
// (then none: a frame without pages rather than a host that waits for ever).
std::vector<norvaso::ios::NVHTMLDrawableLayer> visibleHtmlDrawableLayers(norvaso::ios::NVHTMLRendererManager& manager,
                                                                        std::chrono::nanoseconds timeout);

// The visible area of `view`, running the main loop until it came or `timeout` passed (then
// none). The web view answers from the main loop whenever it is done: a picture that comes after
// the timeout, in a later run of the loop, is dropped.
std::optional<norvaso::webview::RgbaSnapshot> webViewSnapshot(norvaso::webview::WebViewBackend& view,
                                                              std::chrono::nanoseconds timeout);
