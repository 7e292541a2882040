#pragma once
// Names each case of a parameterised test after its `name` field, so a failure says which it was.
#include <string>

struct CaseName {
  template <class Info>
  std::string operator()(const Info& tested) const {
    return std::string(tested.param.name);
  }
};
