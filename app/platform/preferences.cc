/*
 * Typed readers over the store's virtual get(). Each asks for one variant alternative through
 * typed(), which returns nothing both for a missing key and for a value of another type.
 */
#include "platform/preferences.h"

namespace zunt::platform {
namespace {

template <typename T>
std::optional<T> typed(const std::optional<PreferenceValue>& value) {
  if (value) {
    if (const T* v = std::get_if<T>(&*value)) return *v;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> Preferences::getString(std::string_view key) const { return typed<std::string>(get(key)); }

std::optional<bool> Preferences::getBool(std::string_view key) const { return typed<bool>(get(key)); }

std::optional<std::int64_t> Preferences::getInt(std::string_view key) const { return typed<std::int64_t>(get(key)); }

std::optional<double> Preferences::getDouble(std::string_view key) const {
  const auto value = get(key);
  // A stored integer is not a double alternative, so it is tried first: 3 comes back as 3.0.
  if (auto i = typed<std::int64_t>(value)) return static_cast<double>(*i);
  return typed<double>(value);
}

std::optional<std::vector<std::string>> Preferences::getStringList(std::string_view key) const {
  return typed<std::vector<std::string>>(get(key));
}

}  // namespace zunt::platform
