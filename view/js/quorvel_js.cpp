#include "view/js/quorvel_js.h"

namespace norvaso::view {
namespace {

// Written at build time from the Node build of the library, byte for byte.
constexpr unsigned char kQuorvelJavaScriptBytes[] = {
#include "quorvel_js_bytes.inc"
};

}  // namespace

std::string_view quorvelJavaScript() {
  return {reinterpret_cast<const char*>(kQuorvelJavaScriptBytes), sizeof(kQuorvelJavaScriptBytes)};
}

}  // namespace norvaso::view
