// The actions a user can put on a sideways swipe of a message, in the order they are offered.
// A choice is stored by the member's name ("delete" for delete_).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "api/models/message.h"

namespace zunt::state {

class SwipeAction {
 public:
  enum Value : std::uint8_t { none, reply, forward, delete_, copy, info, save };
  static constexpr std::array<Value, 7> kAll{none, reply, forward, delete_, copy, info, save};

  constexpr SwipeAction(Value value) : value_(value) {}
  constexpr operator Value() const { return value_; }

  // The member with that stored name, or none.
  static std::optional<SwipeAction> fromName(std::string_view name);

  std::string_view name() const;
  // The text key of its label.
  std::string_view labelKey() const;
  // A Material icon name.
  std::string_view icon() const;

  // Whether the action fits the swiped message; one that does not does nothing.
  bool appliesTo(const api::Message& message) const;

 private:
  Value value_;
};

}  // namespace zunt::state
