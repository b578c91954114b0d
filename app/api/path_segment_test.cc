/*
 * Checks pathSegment() from both sides: texts that must come out as one escaped path segment, and
 * texts it must reject with an ApiException.
 */
#include "api/path_segment.h"

#include <gtest/gtest.h>

#include "api/api_exception.h"

namespace zunt::api {
namespace {

TEST(PathSegment, EncodesEverythingThatCouldLeaveTheSegment) {
  struct Case {
    const char* name;
    const char* text;
    const char* segment;
  };
  const Case cases[] = {
      {"plain code", "AB12-cd_3.x~", "AB12-cd_3.x~"},
      {"slashes and dots", "../me/contact-link", "..%2Fme%2Fcontact-link"},
      {"query and fragment", "a?b=1#c", "a%3Fb%3D1%23c"},
      {"percent is data too", "%2e%2e", "%252e%252e"},
      {"backslash and blank", "a\\b c", "a%5Cb%20c"},
      {"UTF-8 bytes", "é", "%C3%A9"},
      {"three dots are a name", "...", "..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pathSegment(c.text), c.segment);
  }
}

TEST(PathSegment, RefusesSegmentsThatParsersCollapse) {
  // An escape would not help here, as a dot is an unreserved character and stays as it is, so
  // these texts have to be refused.
  for (const char* text : {"", ".", ".."}) {
    SCOPED_TRACE(text);
    try {
      pathSegment(text);
      ADD_FAILURE() << "accepted";
    } catch (const ApiException& e) {
      EXPECT_EQ(e.status, 400);
      EXPECT_EQ(e.error, "invalid_path");
    }
  }
}

}  // namespace
}  // namespace zunt::api
