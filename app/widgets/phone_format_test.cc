#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "widgets/phone_format.h"

namespace zunt::widgets {
namespace {

// Types `keys` one by one at the end of an empty entry, returning what it shows after each.
std::vector<std::string> typed(std::string_view keys) {
  std::vector<std::string> shown;
  std::string text;
  for (char key : keys) {
    const std::string after = text + key;
    text = formatPhoneEdit(text, after, static_cast<int>(after.size()));
    shown.push_back(text);
  }
  return shown;
}

TEST(PhoneFormatter, TypingOneByOne) {
  EXPECT_EQ(typed("004179"), (std::vector<std::string>{"+0", "+00", "+004", "+004 1", "+004 17", "+004 179"}));
  EXPECT_EQ(typed("41079"), (std::vector<std::string>{"+4", "+41", "+41", "+41 7", "+41 79"}));
}

TEST(PhoneFormatter, DeletingASpaceDeletesTheDigitBeforeIt) {
  // "+41 79" with the caret after the space: the space goes, the caret stands after "+41".
  EXPECT_EQ(formatPhoneEdit("+41 79", "+4179", 3), "+479");
  // Deleting a digit is left alone.
  EXPECT_EQ(formatPhoneEdit("+41 79", "+41 7", 5), "+41 7");
}

TEST(PhoneFormatter, Paste) {
  EXPECT_EQ(formatPhoneEdit("", "0041791234567", 13), "+41 79 123 45 67");
  EXPECT_EQ(formatPhoneEdit("", "  +33 0612345678", 16), "+33 6 12 34 56 78");
}

TEST(PhoneNumbers, FormatAndLength) {
  struct Case {
    std::string input, formatted;
    bool valid;
  };
  const Case cases[] = {
      {"+33 0612345678", "+33 6 12 34 56 78", true},
      {"+41 79 123 45 678", "+41 79 123 45 67 8", false},  // 10 Swiss national digits
      {"+351912345678", "+351 912 345 678", true},         // 351 is not 352: grouped by three
      {"+352621123456", "+352 621 123 456", true},
      {"+21123456789012345", "+211 234 567 890 123 45", false},  // 17 digits of an unlisted code
      {"+21123456", "+211 234 56", true},
      {"+4915112345678", "+49 151 1234 5678", true},
      {"+1 415 555 0100", "+1 415 555 0100", true},
      {"+", "+", false},
      {"", "", true},
      {"0612345678", "0612345678", false},
      {"+410", "+41", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatPhoneNumber(c.input), c.formatted) << c.input;
    EXPECT_EQ(isValidPhoneNumber(c.input), c.valid) << c.input;
  }
}

}  // namespace
}  // namespace zunt::widgets
