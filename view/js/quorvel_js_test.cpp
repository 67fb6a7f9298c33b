#include "view/js/quorvel_js.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string readWhole(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(QuorvelJavaScript, EmbeddedBytesAreTheNodeBuild) {
  const std::string built = readWhole(NORVASO_QUORVEL_JS_PATH);
  ASSERT_FALSE(built.empty()) << NORVASO_QUORVEL_JS_PATH;
  const std::string_view embedded = norvaso::view::quorvelJavaScript();
  EXPECT_EQ(embedded.size(), built.size());
  EXPECT_TRUE(embedded == built);
  EXPECT_NE(embedded.find("AR.__quorvelBuildVersion__ = 9100;"), std::string_view::npos);
}

}  // namespace
