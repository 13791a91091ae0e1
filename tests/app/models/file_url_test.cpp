#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/models/file_url.h"

namespace quorbly {
namespace {

TEST(FileUrl, PathsComeBackFromTheirAddresses) {
  for (const std::string path : {"/c/42/chunks/3.mov", "/home/a b/Application Support/1#%.mp4",
                                 "/tmp/caf\xc3\xa9 \"x\"?.mp4", "/a%2/b"}) {
    EXPECT_EQ(file_path(file_url(path)), path) << file_url(path);
  }
  // Lower-case escapes decode, and %2F becomes a slash.
  EXPECT_EQ(file_path("file:///x/%c3%a9%2F"), "/x/\xc3\xa9/");
}

TEST(FileUrl, AnythingButAFileAddressGivesNoPath) {
  for (const char* url : {"", "/plain/path", "http://host/x.mp4", "file:/x", "file:///x%",
                          "file:///x%2", "file:///x%zz", "file:///x%00y"}) {
    EXPECT_EQ(file_path(url), "") << url;
  }
}

}  // namespace
}  // namespace quorbly
