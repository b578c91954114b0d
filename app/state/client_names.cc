/*
 * Turns the raw strings a client reports into text for display. deviceTitle picks one name from
 * the reported name, model, client and platform, and deviceDetail calls it first so that the
 * detail line never repeats the title. Both go through modelName and platformName, which fall back
 * to their input when they don't know it. linuxName stands apart and reads the text of an
 * os-release file.
 */
#include "state/client_names.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace zunt::state {

namespace {

// The size is part of the type: adding a row without raising 34 does not compile, and raising it
// too far leaves empty pairs at the end.
constexpr std::array<std::pair<std::string_view, std::string_view>, 34> kModels{{
    {"iPhone11,2", "iPhone XS"},         {"iPhone11,4", "iPhone XS Max"},     {"iPhone11,6", "iPhone XS Max"},
    {"iPhone11,8", "iPhone XR"},         {"iPhone12,1", "iPhone 11"},         {"iPhone12,3", "iPhone 11 Pro"},
    {"iPhone12,5", "iPhone 11 Pro Max"}, {"iPhone12,8", "iPhone SE (2020)"},  {"iPhone13,1", "iPhone 12 mini"},
    {"iPhone13,2", "iPhone 12"},         {"iPhone13,3", "iPhone 12 Pro"},     {"iPhone13,4", "iPhone 12 Pro Max"},
    {"iPhone14,4", "iPhone 13 mini"},    {"iPhone14,5", "iPhone 13"},         {"iPhone14,2", "iPhone 13 Pro"},
    {"iPhone14,3", "iPhone 13 Pro Max"}, {"iPhone14,6", "iPhone SE (2022)"},  {"iPhone14,7", "iPhone 14"},
    {"iPhone14,8", "iPhone 14 Plus"},    {"iPhone15,2", "iPhone 14 Pro"},     {"iPhone15,3", "iPhone 14 Pro Max"},
    {"iPhone15,4", "iPhone 15"},         {"iPhone15,5", "iPhone 15 Plus"},    {"iPhone16,1", "iPhone 15 Pro"},
    {"iPhone16,2", "iPhone 15 Pro Max"}, {"iPhone17,3", "iPhone 16"},         {"iPhone17,4", "iPhone 16 Plus"},
    {"iPhone17,1", "iPhone 16 Pro"},     {"iPhone17,2", "iPhone 16 Pro Max"}, {"iPhone17,5", "iPhone 16e"},
    {"iPhone18,3", "iPhone 17"},         {"iPhone18,1", "iPhone 17 Pro"},     {"iPhone18,2", "iPhone 17 Pro Max"},
    {"iPhone18,4", "iPhone Air"},
}};

// Changes ASCII letters only and ignores the locale, so the bytes of accented UTF-8 letters pass
// through untouched.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool isMac(std::string_view platform) { return lower(platform) == "macos"; }

}  // namespace

std::string linuxName(std::string_view osRelease) {
  constexpr std::string_view kKey = "PRETTY_NAME=";
  std::size_t lineStart = 0;
  // The bound includes the size itself: after a final newline lineStart equals it, substr gives an
  // empty line and the missing newline ends the loop.
  while (lineStart <= osRelease.size()) {
    const std::size_t end = osRelease.find('\n', lineStart);
    const std::string_view line =
        osRelease.substr(lineStart, end == std::string_view::npos ? std::string_view::npos : end - lineStart);
    if (line.starts_with(kKey)) {
      std::string_view value = line.substr(kKey.size());
      if (value.starts_with('"')) value.remove_prefix(1);
      // The value runs up to the first quote: one closing quote may follow it.
      const std::size_t quote = value.find('"');
      if (quote != std::string_view::npos) value = value.substr(0, quote);
      // Emptiness is tested before trimming. PRETTY_NAME="" moves on to the next line and may end
      // at "Linux", while a value of quoted blanks is returned as an empty text.
      if (!value.empty()) return std::string(trim(value));
    }
    if (end == std::string_view::npos) break;
    lineStart = end + 1;
  }
  return "Linux";
}

std::string platformName(std::string_view platform) {
  const std::string key = lower(platform);
  if (key == "android") return "Android";
  if (key == "ios") return "iPhone";
  if (key == "macos") return "Mac";
  if (key == "windows") return "Windows";
  if (key == "linux") return "Linux";
  return std::string(platform);
}

std::string modelName(std::string_view model, std::string_view platform) {
  std::string name(model);
  for (const auto& [id, marketing] : kModels) {
    if (id == model) {
      name = marketing;
      break;
    }
  }
  // An identifier such as "MacBookPro18,3" is not in the table; its comma marks it as raw, and it
  // is shortened to "Mac".
  if (isMac(platform) && name.find(',') != std::string::npos) return "Mac";
  return name;
}

// True for a blank name, the text "navigateur web", and the platform's identifier or readable name
// in any ASCII letter case: "iphone" on ios is generic.
bool _generic(std::string_view name, std::string_view platform) {
  const std::string key = lower(trim(name));
  return key.empty() || key == "navigateur web" || key == lower(platform) || key == lower(platformName(platform));
}

std::string deviceTitle(std::string_view client, std::string_view name, std::string_view model,
                        std::string_view platform) {
  // A name of its own wins only on the web or when no model is known. Elsewhere the model comes
  // first, so "iPhone15,4" shows as "iPhone 15" whatever the device is called.
  if (!_generic(name, platform) && (platform == "web" || model.empty())) return std::string(name);
  if (!model.empty()) return modelName(model, platform);
  if (platform == "web") return std::string(client);
  return platformName(platform);
}

std::string deviceDetail(std::string_view client, std::string_view name, std::string_view model,
                         std::string_view os, std::string_view platform) {
  const std::string title = deviceTitle(client, name, model, platform);
  std::vector<std::string> candidates;
  if (!model.empty()) candidates.push_back(modelName(model, platform));
  // modelName has reduced this identifier to "Mac", so the raw form is added to keep the exact
  // model visible.
  if (isMac(platform) && model.find(',') != std::string_view::npos) candidates.emplace_back(model);
  if (!os.empty()) {
    candidates.emplace_back(os);
  } else if (platform != "web") {
    candidates.push_back(platformName(platform));
  } else if (model.empty()) {
    candidates.emplace_back(client);
  }
  std::vector<std::string> kept;
  for (std::string& candidate : candidates) {
    // Drops what the title already says, then repeats, keeping the first occurrence. For "Mac14,2"
    // on macos without an OS text, the candidates are "Mac", "Mac14,2" and "Mac"; the title is
    // "Mac", which leaves "Mac14,2".
    if (candidate.empty() || candidate == title) continue;
    if (std::find(kept.begin(), kept.end(), candidate) != kept.end()) continue;
    kept.push_back(std::move(candidate));
  }
  std::string out;
  for (const std::string& part : kept) {
    if (!out.empty()) out += " · ";
    out += part;
  }
  return out;
}

std::string clientVersionText(std::string_view version, std::int64_t build) {
  if (version.empty()) return {};
  // A build below 1 counts as none, so no "(0)" is shown.
  if (build < 1) return std::string(version);
  return std::string(version) + " (" + std::to_string(build) + ")";
}

}  // namespace zunt::state
