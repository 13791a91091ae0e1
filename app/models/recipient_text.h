#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorbly {

// Recipients typed or pasted as one text, cut into one text per recipient. Commas, semicolons
// and line breaks always end a recipient (except inside double quotes); blanks end one only
// after a word that holds an address, so "Bob Builder <bob@example.com>" stays whole while
// "a@example.com b@example.com" gives two. Words left without an address after the last
// address become one recipient of their own (to be shown as not valid, not dropped).
class RecipientText {
 public:
  static std::vector<std::string> split(std::string_view text);
};

}  // namespace quorbly
