/*
 * Turns typed text into a grouped international number and judges its length, working on plain
 * strings alone. The formatter reduces the text to digits, finds the country by prefix and splits
 * the rest into groups. The length check runs on the formatter's output, and an edit is first
 * adjusted and then formatted the same way.
 */
#include "widgets/phone_format.h"

#include <array>
#include <initializer_list>
#include <vector>

namespace zunt::widgets {
namespace {

// The code has no plus. The group sizes only lay out the national digits, while the counts are the
// lengths accepted as valid, so a valid number can be longer than its groups: "43" groups ten
// digits but accepts up to thirteen.
struct Country {
  std::string_view code;
  std::vector<int> groups;
  std::vector<int> counts;
};

// First match wins: "352" before the two-digit codes, "1" last.
const std::array<Country, 10>& countries() {
  static const std::array<Country, 10> table{{
      {"352", {3, 3, 3}, {9}},
      {"41", {2, 3, 2, 2}, {9}},
      {"33", {1, 2, 2, 2, 2}, {9}},
      {"39", {3, 3, 4}, {9, 10}},
      {"49", {3, 4, 4}, {10, 11}},
      {"43", {3, 3, 4}, {10, 11, 12, 13}},
      {"32", {3, 2, 2, 2}, {9}},
      {"34", {3, 3, 3}, {9}},
      {"44", {4, 6}, {10}},
      {"1", {3, 3, 4}, {10}},
  }};
  return table;
}

const Country* countryOf(std::string_view digits) {
  for (const Country& country : countries()) {
    if (digits.starts_with(country.code)) return &country;
  }
  return nullptr;
}

std::string digitsOf(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c >= '0' && c <= '9') out += c;
  }
  return out;
}

// Returns a view into the argument, which must outlive it.
std::string_view withoutLeadingBlanks(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  return text.substr(i);
}

std::string chunk(std::string_view digits, const std::vector<int>& groups) {
  std::string out;
  std::size_t at = 0;
  for (int size : groups) {
    if (at >= digits.size()) break;
    if (!out.empty()) out += ' ';
    out += digits.substr(at, static_cast<std::size_t>(size));
    at += static_cast<std::size_t>(size);
  }
  // Digits beyond the groups form one last block instead of being lost: 7912345678 in groups of 2,
  // 3, 2, 2 gives "79 123 45 67 8".
  if (at < digits.size()) {
    if (!out.empty()) out += ' ';
    out += digits.substr(at);
  }
  return out;
}

}  // namespace

std::string formatPhoneNumber(std::string_view text) {
  std::string digits = digitsOf(text);
  const std::string_view lead = withoutLeadingBlanks(text);
  const bool plus = lead.starts_with('+');
  if (!plus && !digits.starts_with("00")) return digits;
  // A leading "00" stands for the plus, so "004179" goes on as "4179".
  if (!plus) digits.erase(0, 2);
  if (digits.empty()) return "+";
  if (const Country* country = countryOf(digits)) {
    std::string_view rest = std::string_view(digits).substr(country->code.size());
    // One zero right after a listed code is dropped: "+33 0612345678" becomes "+33 6 12 34 56 78".
    // Unlisted codes keep theirs.
    if (rest.starts_with('0')) rest.remove_prefix(1);
    if (rest.empty()) return "+" + std::string(country->code);
    return "+" + std::string(country->code) + " " + chunk(rest, country->groups);
  }
  return "+" + chunk(digits, {3, 3, 3, 3, 3});
}

bool isValidPhoneNumber(std::string_view text) {
  const std::string formatted = formatPhoneNumber(text);
  if (formatted.empty()) return true;
  if (!formatted.starts_with('+')) return false;
  const std::string digits = digitsOf(formatted);
  if (const Country* country = countryOf(digits)) {
    // Counted after formatting, so the dropped zero does not add to the length.
    const int national = static_cast<int>(digits.size() - country->code.size());
    for (int count : country->counts) {
      if (count == national) return true;
    }
    return false;
  }
  // For an unlisted code the total counts, country code included.
  return digits.size() >= 8 && digits.size() <= 15;
}

std::string formatPhoneEdit(std::string_view before, std::string_view after, int caret) {
  std::string text(after);
  auto withoutSpaces = [](std::string_view s) {
    std::string out;
    for (char c : s) {
      if (c != ' ') out += c;
    }
    return out;
  };
  // Deleting the space between two groups deletes the digit in front of it. The texts are ASCII
  // once formatted, so the caret counts bytes here.
  if (after.size() + 1 == before.size() && withoutSpaces(before) == withoutSpaces(after) && caret > 0 &&
      static_cast<std::size_t>(caret) <= text.size()) {
    // When "+41 79" loses its space, the caret is at 3 in "+4179", so the "1" goes and the result
    // is "+479". Otherwise formatting would put the space back and the key would seem dead.
    text.erase(static_cast<std::size_t>(caret) - 1, 1);
  }
  const std::string_view lead = withoutLeadingBlanks(text);
  // A number begun without a prefix gets the plus, even a lone "0", which becomes "+0"; pasted
  // text starting with "00" is left to the formatter.
  if (!lead.empty() && !lead.starts_with('+') && !lead.starts_with("00")) text = "+" + std::string(lead);
  return formatPhoneNumber(text);
}

}  // namespace zunt::widgets
