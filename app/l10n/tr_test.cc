/*
 * Checks text lookup, French elision, language choice and error texts, mostly through arrays of
 * cases run by one loop. Cases use either the small tables of Fixture or the built-in ones, so
 * rewording a built-in text that is quoted here means changing the expected string too. The
 * application's language is state shared by the whole process: the test that changes it restores
 * French, which later checks of trError() count on.
 */
#include "l10n/tr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/api_exception.h"
#include "api/models/app_language.h"
#include "e2ee/e2ee_records.h"
#include "l10n/languages.h"
#include "l10n/tr_error.h"
#include "platform/passkey_exception.h"

namespace zunt::l10n {
namespace {

// Small tables for the rules that the built-in texts cannot show on their own: a key only in
// French, a text that French rules would elide but that is English, odd contexts of de and que.
class Fixture {
 public:
  Fixture() {
    fr_ = sorted({
        {"app_name", "Parlivox"},
        {"only_fr", "Les clés de {name}"},
        {"monde", "Bonjour le monde {name}"},
        {"paren", "(de {name})"},
        {"guillemet", "«de {name}»"},
        {"que", "Que {name} vienne, et que {other} parte"},
        {"two", "De {a} et de {b}"},
        {"name_n", "{name} et {n} autres"},
        {"err_too_fast", "Trop d'actions en peu de temps."},
        {"err_passkey_cancelled", "Opération annulée"},
    });
    // Holds a single key, so that English lookups of "app_name", "only_fr" or "err_too_fast" miss
    // here and fall through to French.
    en_ = sorted({
        {"english_de", "Les clés de {name}"},
    });
    // Comes last, since it is built from the two lists once they are filled and sorted.
    languages_ = {{"fr", fr_}, {"en", en_}};
  }

  // Called on a Fixture held in a local declared before the result, so the vectors outlive the
  // tables made from them.
  TextTables tables() const { return TextTables(languages_); }

 private:
  // Puts entries in key order, so the lists above can be written in any order: "monde" follows
  // "only_fr" there but precedes it in the table.
  static std::vector<TextEntry> sorted(std::vector<TextEntry> entries) {
    std::sort(entries.begin(), entries.end(), [](const TextEntry& a, const TextEntry& b) { return a.key < b.key; });
    return entries;
  }

  std::vector<TextEntry> fr_;
  std::vector<TextEntry> en_;
  std::vector<LanguageTable> languages_;
};

// Each case goes through the whole path of trIn: choice of table, elision, then filling of the
// placeholders.
TEST(Tr, LooksUpFillsAndElides) {
  const Fixture fixture;
  const TextTables own = fixture.tables();
  struct Case {
    const char* name;
    const TextTables* tables;  // none: the built-in tables
    const char* language;
    const char* key;
    std::vector<TrValue> values;
    std::string expected;
  };
  // With Hugo and Inès, the text "De {a} et de {b}" passes mayElide because of Inès; elide then
  // skips {a} and rewrites only {b}, giving "De {a} et d'{b}" before the values go in. "Bonjour le
  // monde {name}" passes mayElide too, as "monde {" contains "de {", but the pattern wants a
  // blank, "(" or "«" before the word, so nothing changes. An empty value has no first letter,
  // hence "de" stays and two spaces remain.
  const Case cases[] = {
      {"a key only in French, asked in English", &own, "en", "app_name", {}, "Parlivox"},
      {"no table for the language", nullptr, "es", "err_too_fast", {},
       "Trop d'actions en peu de temps. Réessayez dans une minute."},
      {"a key no table holds gives the key", nullptr, "de", "no_such_key", {}, "no_such_key"},
      {"de before a vowel", nullptr, "fr", "e2ee_their_keys_changed", {{"name", "Anne"}},
       "🔒 Illisible : les clés d'Anne ont changé"},
      {"y counts as a vowel", nullptr, "fr", "e2ee_their_keys_changed", {{"name", "Yves"}},
       "🔒 Illisible : les clés d'Yves ont changé"},
      {"h does not", nullptr, "fr", "e2ee_their_keys_changed", {{"name", "Hugo"}},
       "🔒 Illisible : les clés de Hugo ont changé"},
      {"an accented vowel", nullptr, "fr", "e2ee_their_keys_changed", {{"name", "Élodie"}},
       "🔒 Illisible : les clés d'Élodie ont changé"},
      {"an empty value", nullptr, "fr", "e2ee_their_keys_changed", {{"name", ""}},
       "🔒 Illisible : les clés de  ont changé"},
      {"a digit is no vowel", nullptr, "fr", "quiet_range", {{"from", "08:00"}, {"to", "09:00"}}, "De 08:00 à 09:00"},
      {"De at the start of the text", nullptr, "fr", "quiet_range", {{"from", "Emma"}, {"to", "Océane"}},
       "D'Emma à Océane"},
      {"English text is never elided", &own, "en", "english_de", {{"name", "Anne"}}, "Les clés de Anne"},
      {"French fallback of an English lookup is elided", &own, "en", "only_fr", {{"name", "Anne"}},
       "Les clés d'Anne"},
      {"de at the end of a longer word", &own, "fr", "monde", {{"name", "Anne"}}, "Bonjour le monde Anne"},
      {"de after a parenthesis", &own, "fr", "paren", {{"name", "Anne"}}, "(d'Anne)"},
      {"de after a guillemet", &own, "fr", "guillemet", {{"name", "Anne"}}, "«d'Anne»"},
      {"que and Que, each for its own value", &own, "fr", "que", {{"name", "Yves"}, {"other", "Hugo"}},
       "Qu'Yves vienne, et que Hugo parte"},
      {"only the placeholder of the vowel", &own, "fr", "two", {{"a", "Hugo"}, {"b", "Inès"}}, "De Hugo et d'Inès"},
      {"a value holding a placeholder stays as it is", nullptr, "fr", "notif_reaction_group",
       {{"name", "{emoji}"}, {"emoji", "👍"}}, "{emoji} a réagi 👍 à votre message"},
      {"a display name \"{n}\" stays \"{n}\"", &own, "fr", "name_n", {{"name", "{n}"}, {"n", "3"}}, "{n} et 3 autres"},
      {"a placeholder without a value stays", nullptr, "fr", "notif_reaction_group", {{"name", "Anne"}},
       "Anne a réagi {emoji} à votre message"},
  };
  for (const auto& c : cases) {
    // All cases share one expectation, so a failure would not otherwise tell which case it came
    // from.
    SCOPED_TRACE(c.name);
    // Only a view: the vector stays in the case, which lives until the end of the test.
    const TrValues values(std::span<const TrValue>(c.values));
    const std::string got = c.tables ? trIn(*c.tables, c.language, c.key, values) : trLang(c.language, c.key, values);
    EXPECT_EQ(got, c.expected);
  }
}

// tr(), colon(), trError() speak the application's language.
class AppLanguage : public ::testing::Test {
 protected:
  // Runs even when an expectation has failed, so a German or English setting never leaks into a
  // later test.
  void TearDown() override { api::setAppLanguage("fr"); }
};

TEST_F(AppLanguage, FollowsTheStateLanguage) {
  EXPECT_EQ(api::appLanguage(), "fr");
  EXPECT_EQ(tr("err_network"), "Serveur injoignable. Vérifiez votre connexion.");
  EXPECT_EQ(colon(), "\u00a0: ");
  api::setAppLanguage("de");
  EXPECT_EQ(tr("err_network"), "Server nicht erreichbar. Prüfen Sie Ihre Verbindung.");
  // The code "network" leads to the key "err_network", hence the same sentence as the lookup
  // above; the exception's own message would show only if neither German nor French had that key.
  EXPECT_EQ(trError(api::ApiException(0, "network", "network")), "Server nicht erreichbar. Prüfen Sie Ihre Verbindung.");
  api::setAppLanguage("en");
  EXPECT_EQ(colon(), ": ");
}

// Fixes the difference between the two choices: supportedLang answers "en" for whatever it does
// not recognise, even "fr_CH", whereas spokenLang accepts locales with a region and gives nullopt
// when none fits.
TEST(Languages, SupportedAndSpoken) {
  EXPECT_EQ(supportedLang(std::nullopt), "en");
  EXPECT_EQ(supportedLang("pt"), "en");
  EXPECT_EQ(supportedLang("it"), "it");
  EXPECT_EQ(supportedLang("fr_CH"), "en");

  // Order matters: "pt_BR" is passed over for the next locale, while "de-CH" below wins although
  // "en_US" would fit as well. The two lists also cover both separators, underscore and hyphen.
  const std::vector<std::string> portugueseItalian = {"pt_BR", "it_IT"};
  EXPECT_EQ(spokenLang(portugueseItalian), "it");
  const std::vector<std::string> swissGermanFirst = {"de-CH", "en_US"};
  EXPECT_EQ(spokenLang(swissGermanFirst), "de");
  const std::vector<std::string> none;
  EXPECT_EQ(spokenLang(none), std::nullopt);

  // A Hebrew locale reported with the deprecated code counts as Hebrew, which is not offered.
  EXPECT_EQ(languageOf("iw_IL"), "he");
  const std::vector<std::string> hebrew = {"iw_IL"};
  EXPECT_EQ(spokenLang(hebrew), std::nullopt);

  // An unknown language has no name, rather than falling back to English as supportedLang does.
  EXPECT_EQ(languageName("de"), "Deutsch");
  EXPECT_EQ(languageName("es"), std::nullopt);
}

// Each case checks two answers for one error: the general text, and the line under a failed
// message, where nullopt means no line.
TEST(TrError, TextOfEachKindOfError) {
  const Fixture fixture;
  const TextTables own = fixture.tables();
  const TextTables& builtIn = builtInTables();
  struct Case {
    const char* name;
    // A reference, so own and builtIn must stay declared before the cases and live as long.
    const TextTables& tables;
    const char* language;
    // A pointer lets errors of different types share one array and keeps their real type, which
    // the dynamic_casts under test depend on.
    std::exception_ptr error;
    std::string text;
    std::optional<std::string> sendText;
  };
  const std::string unproven =
      "Cet appareil a reçu des clés dont l'origine n'est pas prouvée et les a refusées. Autorisez-le depuis un "
      "autre appareil à jour. Si ce message réapparaît, contactez l'équipe Parlivox.";
  // The code "key_rotation_needed" is in no table, so the general text is the server's "rotate the
  // key first" and there is no send line. "too_fast" is missing from the English table of the
  // fixture but present in French, which is enough for both answers. A passkey failure has a text,
  // yet never a send line.
  const Case cases[] = {
      {"a server code with a text", builtIn, "fr", std::make_exception_ptr(api::ApiException(403, "blocked", "Blocked")),
       "Impossible : l'un de vous a bloqué l'autre", "Impossible : l'un de vous a bloqué l'autre"},
      {"a server code without a text", builtIn, "fr",
       std::make_exception_ptr(api::ApiException(409, "key_rotation_needed", "rotate the key first")),
       "rotate the key first", std::nullopt},
      {"a transport failure in German", builtIn, "de", std::make_exception_ptr(api::ApiException(0, "network", "network")),
       "Server nicht erreichbar. Prüfen Sie Ihre Verbindung.", "Server nicht erreichbar. Prüfen Sie Ihre Verbindung."},
      {"a server text missing in English comes from French", own, "en",
       std::make_exception_ptr(api::ApiException(429, "too_fast", "slow down")), "Trop d'actions en peu de temps.",
       "Trop d'actions en peu de temps."},
      {"a passkey failure", builtIn, "fr", std::make_exception_ptr(platform::PasskeyException("cancelled")),
       "Opération annulée ou aucune clé d'accès Parlivox sur cet appareil", std::nullopt},
      {"keys of unproven origin", builtIn, "fr", std::make_exception_ptr(e2ee::UnprovenKeysException()), unproven,
       unproven},
      {"any other error", builtIn, "fr", std::make_exception_ptr(std::runtime_error("disque plein")), "disque plein",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      // Gives back the reference that the two functions take. An error not derived from
      // std::exception would escape the loop and fail the test, so such a value is checked apart,
      // at the end.
      std::rethrow_exception(c.error);
    } catch (const std::exception& e) {
      EXPECT_EQ(trErrorIn(c.tables, c.language, e), c.text);
      EXPECT_EQ(sendErrorTextIn(c.tables, c.language, e), c.sendText);
    }
  }
  // The forms the rest of the application holds: a stored exception, in the app's language.
  EXPECT_EQ(trError(std::make_exception_ptr(platform::PasskeyException("cancelled"))),
            "Opération annulée ou aucune clé d'accès Parlivox sur cet appareil");
  EXPECT_EQ(sendErrorText(std::make_exception_ptr(api::ApiException(409, "key_rotation_needed", "x"))), std::nullopt);
  // An int is not a std::exception, so it reaches the catch-all of withException and gets the
  // fixed French words, which come from no table.
  EXPECT_EQ(trError(std::make_exception_ptr(42)), "erreur inconnue");
}

// trErrorIn appends the code to "err_passkey_", so the code must be one that has a text: "bogus"
// is stored as "error", and what() is formed from the stored code, not from the one passed in.
TEST(PasskeyException, CodeAndTextForm) {
  const platform::PasskeyException cancelled("cancelled");
  EXPECT_EQ(cancelled.code, "cancelled");
  EXPECT_STREQ(cancelled.what(), "passkey_cancelled");
  const platform::PasskeyException odd("bogus");
  EXPECT_EQ(odd.code, "error");
  EXPECT_STREQ(odd.what(), "passkey_error");
}

}  // namespace
}  // namespace zunt::l10n
