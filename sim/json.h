#pragma once
// Just enough JSON for the memory file: objects, strings and true/false.
#include <string>
#include <string_view>
#include <vector>

namespace sim::json {

struct Member;

struct Value {
  enum class Type { String, Bool, Object };
  Type type = Type::String;
  std::string text;
  bool flag = false;
  // In file order. A vector may hold a type still being declared; a std::pair may not.
  std::vector<Member> members;

  const Value* Find(std::string_view name) const;
};

struct Member {
  std::string name;
  Value value;
};

// Parses a whole document; on failure returns false with a message naming the offset.
bool Parse(std::string_view document, Value& out, std::string& error);

// A string literal with its quotes, control characters escaped.
std::string Quote(std::string_view text);

}  // namespace sim::json
