// The four text tables as data files, against the key list (assets/l10n/keys.txt) and the texts
// the design quotes (assets/l10n/quoted.json): every key in every language that must have it, the
// same placeholders everywhere, every quoted text word for word. Each failure lists what is wrong.
#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "l10n/text_table.h"

namespace zunt::l10n {
namespace {

namespace json = boost::json;

// The directory comes from a macro set by the build; paths add "/" and a file name to it.
const std::string kAssets = ZUNT_L10N_ASSETS;
// Serves both as file names (<lang>.json) and as the keys of Data::tables.
const char* const kLanguages[] = {"fr", "en", "de", "it"};
// The other languages must not hold these keys at all. Adding one here also changes the difference
// of 2 expected in EveryLanguageHoldsExactlyItsKeys.
const std::set<std::string> kFrenchOnly = {"app_name", "app_full_name"};

// Binary mode keeps line breaks as they are in the file, which matters because texts are compared
// byte for byte.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot be read");
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using Table = std::map<std::string, std::string>;

// as_object and as_string throw on any other kind of value, so a nested or numeric entry fails the
// test that loads the data. A key written twice shows up here once, with its last text, as a DOM
// parser keeps just that one; refusing duplicates is left to the generator.
Table readTable(const std::string& path) {
  Table table;
  const json::value parsed = json::parse(readFile(path));
  for (const auto& [key, text] : parsed.as_object()) {
    table.emplace(key, std::string(text.as_string()));
  }
  return table;
}

// Everything the tests compare, read in one go: the key list in file order with any duplicates
// kept, one table per language, and the quoted texts by language. A file that cannot be read makes
// the constructor throw.
struct Data {
  std::vector<std::string> keys;
  std::map<std::string, Table> tables;
  std::map<std::string, Table> quoted;

  Data() {
    std::istringstream list(readFile(kAssets + "/keys.txt"));
    // Splits at any white space, so blank lines and a final line break add no key.
    for (std::string key; list >> key;) keys.push_back(key);
    for (const char* lang : kLanguages) tables[lang] = readTable(kAssets + "/" + lang + ".json");
    const json::value quotedTexts = json::parse(readFile(kAssets + "/quoted.json"));
    // quoted.json is nested one level deeper than the tables: language, then key, then text.
    // Languages it leaves out get no entry in `quoted`.
    for (const auto& [lang, texts] : quotedTexts.as_object()) {
      for (const auto& [key, text] : texts.as_object()) quoted[lang].emplace(key, std::string(text.as_string()));
    }
  }

  // French is the reference and must hold every listed key.
  bool expected(const std::string& lang, const std::string& key) const {
    return lang == "fr" || !kFrenchOnly.count(key);
  }
};

// Loaded on first use and shared by the tests, which only read it. If loading throws, the static
// stays unset and the next test tries again, so each one reports the cause.
const Data& data() {
  static const Data d;
  return d;
}

// "12 keys: a, b, c, ... (and 9 more)"
std::string summary(const std::vector<std::string>& items, std::size_t shown = 25) {
  // The count covers all items even when the list is cut: 30 items with the default limit print
  // "30:", 25 lines and "... and 5 more".
  std::string out = std::to_string(items.size()) + ":";
  for (std::size_t i = 0; i < items.size() && i < shown; ++i) out += "\n    " + items[i];
  if (items.size() > shown) out += "\n    ... and " + std::to_string(items.size() - shown) + " more";
  return out;
}

// The names of the "{name}" placeholders of a text (letters, digits and underscores in braces).
std::set<std::string> placeholders(const std::string& text) {
  std::set<std::string> names;
  // The search goes on just behind the opening brace, not behind the closing one, so in "{a
  // {name}" the failed match at the first brace does not hide {name}.
  for (std::size_t open = text.find('{'); open != std::string::npos; open = text.find('{', open + 1)) {
    // Advances over name characters only. The cast matters for UTF-8 text, whose bytes can be
    // negative as char, which isalnum does not accept.
    std::size_t close = open + 1;
    while (close < text.size() && (std::isalnum(static_cast<unsigned char>(text[close])) || text[close] == '_')) ++close;
    // A name counts only if a closing brace follows directly and at least one character lies
    // between: "{}", "{a b}" and an unclosed "{a" give nothing. The size test comes first so that
    // text[close] is not read past the end.
    if (close < text.size() && text[close] == '}' && close > open + 1) names.insert(text.substr(open + 1, close - open - 1));
  }
  return names;
}

// Names come out in the set's sorted order, so {total, n} prints as "{n}, {total}".
std::string joined(const std::set<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "{" : ", {") + n + "}";
  return out.empty() ? "none" : out;
}

TEST(TextTables, KeyListHasTheExpectedShape) {
  const auto& keys = data().keys;
  // Keys are added as screens arrive; a list that lost some falls below what it held.
  EXPECT_GE(keys.size(), 1575u);
  // A set drops repeats, so its size falls below the list's as soon as one key occurs twice.
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), keys.size()) << "a key is listed twice";
  // A new server error changes this number, the length of `codes` in EveryServerErrorCodeHasItsKey
  // and the count per language there.
  EXPECT_EQ(std::count_if(keys.begin(), keys.end(), [](const std::string& k) { return k.rfind("err_", 0) == 0; }), 89);
}

// Compares in both directions: listed keys against the table, then the table's keys against the
// list. Problems are gathered first, so one run names them all.
TEST(TextTables, EveryLanguageHoldsExactlyItsKeys) {
  const Data& d = data();
  for (const char* lang : kLanguages) {
    SCOPED_TRACE(lang);
    const Table& table = d.tables.at(lang);
    std::vector<std::string> missing, empty, outside;
    for (const auto& key : d.keys) {
      auto it = table.find(key);
      // Asked before the missing case, because a French-only key is rightly absent from the other
      // languages and wrong when present.
      if (!d.expected(lang, key)) {
        if (it != table.end()) outside.push_back(key + " (French only)");
      } else if (it == table.end()) {
        missing.push_back(key);
      } else if (it->second.find_first_not_of(" \n") == std::string::npos) {
        // A text of nothing but spaces and line breaks counts as empty too.
        empty.push_back(key);
      }
    }
    const std::set<std::string> listed(d.keys.begin(), d.keys.end());
    // Catches keys the list does not know. French-only keys are listed, so they are not reported a
    // second time here.
    for (const auto& [key, text] : table) {
      if (!listed.count(key)) outside.push_back(key);
    }
    EXPECT_TRUE(missing.empty()) << lang << ": keys without a text " << summary(missing);
    EXPECT_TRUE(empty.empty()) << lang << ": empty texts " << summary(empty);
    EXPECT_TRUE(outside.empty()) << lang << ": keys that do not belong " << summary(outside);
    const auto expectedHere = std::count_if(d.keys.begin(), d.keys.end(), [&](const std::string& k) { return d.expected(lang, k); });
    // Counts the list with its repeats, so a key listed twice breaks the equality even when the
    // three lists above are empty.
    EXPECT_EQ(table.size(), static_cast<std::size_t>(expectedHere));
    // Only two keys are French alone.
    EXPECT_EQ(d.keys.size() - static_cast<std::size_t>(expectedHere), std::string(lang) == "fr" ? 0u : 2u);
  }
}

// The server error codes that have a text; trError reads "err_" + code.
TEST(TextTables, EveryServerErrorCodeHasItsKey) {
  const char* const codes[] = {
      "passkey_cancelled", "passkey_unavailable", "passkey_exists", "passkey_none", "passkey_error",
      "passkey_expired", "invalid_passkey", "too_many_passkeys", "passkeys_unavailable", "blocked", "you_blocked",
      "blocked_you", "too_soon", "invalid_duration", "call_full", "call_choose", "call_mic", "call_no_mic",
      "call_busy", "call_in_progress", "call_unavailable", "call_no_connection", "call_not_direct", "network",
      "too_simple_password", "invalid_username", "invalid_email_code", "invalid_phone", "deletion_pending",
      "last_admin", "confirm_required", "reboot_unavailable", "reboot_pending", "too_large", "video_too_long",
      "quota_exceeded", "account_restricted", "too_fast", "hourly_limit", "daily_limit", "pending_limit",
      "server_limit", "media_expired", "storage_full", "owner_account", "mail_limit", "busy", "too_many_resends",
      "already_contacts", "already_requested", "invalid_email", "invalid_image", "invalid_recovery_key",
      "no_recovery_key", "totp_not_enabled", "recovery_key_required", "smtp_not_configured", "mail_failed",
      "invalid_credentials", "invalid_totp", "too_many_requests", "account_disabled", "invalid_reset_code",
      "reset_proof_required", "device_not_approved", "member_without_keys", "update_required", "e2ee_unavailable",
      "invalid_password", "totp_required", "same_email", "reserved_display_name", "reserved_username",
      "signup_closed", "invites_closed", "invalid_code", "too_many_codes", "mail_unavailable", "e2ee_required",
      "too_many_reports", "too_many_support_requests", "not_restricted", "assistant_unavailable",
      "assistant_not_allowed", "assistant_daily_limit", "assistant_secret", "terms_changed", "group_refused",
      "call_refused"};
  // A code added to or dropped from the array must be matched by the other two counts of 89, so
  // the test stops here if the length is off.
  ASSERT_EQ(std::size(codes), 89u);
  const Data& d = data();
  const std::set<std::string> listed(d.keys.begin(), d.keys.end());
  std::vector<std::string> unlisted;
  for (const char* code : codes) {
    if (!listed.count(std::string("err_") + code)) unlisted.push_back(std::string("err_") + code);
  }
  EXPECT_TRUE(unlisted.empty()) << "error codes without a key " << summary(unlisted);
  for (const char* lang : kLanguages) {
    const Table& table = d.tables.at(lang);
    // Looks at the tables themselves, so an "err_" text beyond the listed codes is noticed as well
    // as a lost one.
    EXPECT_EQ(std::count_if(table.begin(), table.end(), [](const auto& e) { return e.first.rfind("err_", 0) == 0; }), 89)
        << lang;
  }
}

// French gives the reference set. Sets ignore order and repetition, so "{n} of {total}" agrees
// with "{total}: {n}", as translations may need another word order.
TEST(TextTables, TheFourTextsOfAKeyHaveTheSamePlaceholders) {
  const Data& d = data();
  std::vector<std::string> differing;
  for (const auto& key : d.keys) {
    auto fr = d.tables.at("fr").find(key);
    if (fr == d.tables.at("fr").end()) continue;  // reported as missing
    const auto reference = placeholders(fr->second);
    for (const char* lang : {"en", "de", "it"}) {
      auto it = d.tables.at(lang).find(key);
      // Left to EveryLanguageHoldsExactlyItsKeys, which also knows the French-only keys that are
      // rightly absent here.
      if (it == d.tables.at(lang).end()) continue;
      const auto own = placeholders(it->second);
      if (own != reference) differing.push_back(key + ": fr " + joined(reference) + ", " + lang + " " + joined(own));
    }
  }
  EXPECT_TRUE(differing.empty()) << "texts whose placeholders differ from French " << summary(differing, 60);
}

// Numbers are texts that use a name, not occurrences: a text with {n} twice adds 1, since
// `placeholders` returns a set. Adding or rewording a French text with a placeholder therefore
// means updating this table.
TEST(TextTables, FrenchTextsUseEachPlaceholderAsOften) {
  std::map<std::string, int> expected = {
      {"name", 77}, {"n", 36},     {"size", 11},  {"count", 11}, {"date", 11},  {"actor", 10}, {"email", 10},
      {"duration", 7}, {"when", 6}, {"v", 4},      {"time", 4},   {"title", 4},  {"total", 3},  {"names", 3},
      {"target", 3}, {"start", 3}, {"max", 2},     {"age", 2},    {"quota", 2},  {"emoji", 2},
  };
  for (const char* once : {"done", "failed", "h", "min", "list", "current", "error", "page", "t", "kinds", "clean",
                           "kind", "pct", "later", "used", "right", "left", "delay", "group", "ref", "q", "a", "terms",
                           "privacy", "key", "to", "from", "received", "sent"}) {
    expected[once] = 1;
  }
  // 20 names with their own count plus 29 used once. A name put in both lists would have its count
  // overwritten by 1 and leave only 48.
  ASSERT_EQ(expected.size(), 49u);
  std::map<std::string, int> counted;
  for (const auto& [key, text] : data().tables.at("fr")) {
    for (const auto& name : placeholders(text)) ++counted[name];
  }
  std::vector<std::string> off;
  // The first pass finds names used too often, too rarely or not at all; the second finds names
  // that `expected` does not know, such as a misspelt placeholder.
  for (const auto& [name, want] : expected) {
    const int got = counted.count(name) ? counted.at(name) : 0;
    if (got != want) off.push_back("{" + name + "}: " + std::to_string(got) + " texts, expected " + std::to_string(want));
  }
  for (const auto& [name, got] : counted) {
    if (!expected.count(name)) off.push_back("{" + name + "}: " + std::to_string(got) + " texts, expected none");
  }
  EXPECT_TRUE(off.empty()) << "French placeholder counts " << summary(off, 60);
}

TEST(TextTables, QuotedTextsAreUsedWordForWord) {
  const Data& d = data();
  // Only languages present in quoted.json are checked; one that is not among the four makes `at`
  // throw.
  for (const auto& [lang, texts] : d.quoted) {
    SCOPED_TRACE(lang);
    std::vector<std::string> different;
    const Table& table = d.tables.at(lang);
    for (const auto& [key, text] : texts) {
      auto it = table.find(key);
      if (it == table.end()) {
        // Told apart from a different wording, since there is no text to show beside the quote.
        different.push_back(key + ": missing");
      } else if (it->second != text) {
        different.push_back(key + ": \"" + it->second + "\" instead of \"" + text + "\"");
      }
    }
    EXPECT_TRUE(different.empty()) << lang << ": quoted texts not used as quoted " << summary(different);
  }
}

// The generator's output holds exactly the data files: escapes, line breaks and UTF-8 survive.
TEST(TextTables, CompiledTablesHoldTheDataFiles) {
  const Data& d = data();
  // Ties the compiled program to the data files: the other tests read the JSON directly and would
  // pass even if the generated source were stale.
  for (const auto& table : builtInLanguageTables()) {
    SCOPED_TRACE(std::string(table.code));
    Table compiled;
    for (const auto& entry : table.entries) compiled.emplace(entry.key, entry.text);
    // Compares whole maps, so a key too many, a key too few or a single changed byte fails.
    EXPECT_EQ(compiled, d.tables.at(std::string(table.code)));
    // Checked on the entries themselves because the map above has sorted its copy.
    // LanguageTable::find searches by halves and would miss keys in an unsorted table.
    EXPECT_TRUE(std::is_sorted(table.entries.begin(), table.entries.end(),
                               [](const TextEntry& a, const TextEntry& b) { return a.key < b.key; }));
  }
}

}  // namespace
}  // namespace zunt::l10n
