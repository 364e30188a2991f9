#pragma once

#include <string>
#include <string_view>

// What a username may be, and when two of them look alike.
namespace zuvek::store {

// Refuses a username that is not 3 to 32 letters (Latin or Cyrillic), digits, "_", "-" or ".".
void check_username(std::string_view username);

// What a username looks like: equal for names a reader cannot tell apart ("admin", "аdmin" with
// a Cyrillic а, "admіn", "Admin", "admin" with a combining mark), by ICU's confusable skeleton
// of the name without its combining marks and in case-folded form.
std::string username_skeleton(std::string_view username);

}  // namespace zuvek::store
