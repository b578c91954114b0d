/*
 * Runs whole URLs through pathOf and then _isMedia, the same chain send uses; the last two cases
 * carry media words after "?" or "#", where they must not decide the kind.
 */
#include "api/counting_client.h"

#include <gtest/gtest.h>

namespace zunt::api {
namespace {

TEST(CountingClient, ThePathAloneDecidesWhatIsMedia) {
  struct Case {
    const char* url;
    bool media;
  };
  const Case cases[] = {
      {"https://h/api/users/7/avatar?v=3", true},
      {"https://h/api/conversations/3/attachments/direct", true},
      {"https://h/api/attachments/12", true},
      {"https://h/api/me/files", true},
      {"https://h/api/conversations/3/messages", false},
      {"https://h/api/me", false},
      {"https://h/api/search?next=/files/avatar", false},
      {"https://h/api/me#/attachments", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(CountingClient::_isMedia(CountingClient::pathOf(c.url)), c.media);
  }
}

}  // namespace
}  // namespace zunt::api
