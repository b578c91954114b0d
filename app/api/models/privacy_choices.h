// The account's privacy settings, kept as the server's object and read when asked.
#pragma once

#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace zunt::api {

// A privacy field and the audiences it allows; the first is the default.
struct AudienceField {
  std::string_view field;
  std::span<const std::string_view> allowed;
};

// "last_seen", "online", "photo", "status", "groups" and "calls" with their audiences.
std::span<const AudienceField> audienceChoices();

// Every operation reads `raw`; a value of the wrong type throws ModelFormatError.
class PrivacyChoices {
 public:
  explicit PrivacyChoices(boost::json::object raw_) : raw(std::move(raw_)) {}

  // Shares typing indicators; only an explicit false turns it off.
  bool typing() const;
  // Sends read receipts; only an explicit false turns it off.
  bool readReceipts() const;
  // Disappearing-message time in seconds for new conversations; 0 for off.
  std::int64_t defaultEphemeral() const;
  std::optional<bool> keepArchived() const;
  std::optional<bool> loginAlert() const;
  // The stored audience of `field`, else its default. A stored value is returned even when it is
  // not one of the allowed ones.
  std::string audience(std::string_view field) const;
  // The users left out of `field`'s audience when it is "except".
  std::set<std::int64_t> except(std::string_view field) const;

  boost::json::object raw;
};

}  // namespace zunt::api
