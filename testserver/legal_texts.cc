/*
 * Builds a legal document as JSON from a table of texts compiled into the program. One entry per
 * language holds the strings of both documents; the requested kind decides which lead and which
 * first section are taken, and the contact section closes either one. The strings carry their own
 * bold tags, links and escaped ampersands and are passed on unchanged, so a reader of the JSON has
 * to interpret that markup.
 */
#include "testserver/legal_texts.h"

#include <map>

namespace zunt::testserver {

namespace {

namespace json = boost::json;

// The table fills this struct by position and all members are C strings, so a field added or moved
// here must be moved in every language too: the compiler accepts two swapped texts without
// complaint.
struct Texts {
  // The two leads are the only texts chosen by kind outside the sections.
  const char* termsLead;
  const char* privacyLead;
  // The "use" group makes up the first section of the terms and is not read for the privacy
  // policy.
  const char* useTitle;
  const char* usePara;
  // Every language must fill all three: a shorter list compiles, but leaves a null pointer that
  // legalDocument would then turn into a JSON string.
  const char* useItems[3];
  // Shown after the bullet points; the other sections have no such closing paragraph.
  const char* useOutro;
  // The "data" group is the counterpart for the privacy policy.
  const char* dataTitle;
  const char* dataPara;
  const char* dataItems[2];
  // Shared by both documents, so its wording must suit either.
  const char* contactTitle;
  const char* contactPara;
};

// Built on the first call and kept until the program ends, so references into the table stay valid
// for callers.
const std::map<std::string, Texts>& texts() {
  // Long texts are split into adjacent literals that the compiler joins as they are: the space
  // between two words has to stand inside one of the halves.
  static const std::map<std::string, Texts> all{
      {"fr",
       {"Les présentes conditions règlent l'usage de Parlivox.",
        "Cette politique dit quelles données Parlivox garde et pourquoi.",
        "Utilisation",
        "Parlivox est un service de messagerie <b>chiffrée de bout en bout</b> : vos messages &amp; appels ne "
        "sont lisibles que par vous et vos contacts. Lisez aussi la <a href=\"/privacy\">politique de "
        "confidentialité</a>.",
        {"Aucun contenu illégal, harcèlement ou usurpation.", "Pas d'envoi massif de messages (spam).",
         "Un abus peut <b>restreindre</b> ou supprimer un compte."},
        "Ces règles complètent les <a href=\"/terms\">conditions d'utilisation</a>.",
        "Données",
        "Le serveur garde votre adresse, votre nom et vos appareils ; il ne peut <b>pas</b> lire vos messages.",
        {"Les pièces jointes sont chiffrées avant l'envoi.", "Les journaux sont effacés après 30 jours."},
        "Contact",
        "Questions : voir l'<a href=\"/help\">aide</a> ou <a href=\"https://example.org/contact\">écrire à "
        "l'équipe</a>."}},
      {"en",
       {"These terms govern the use of Parlivox.",
        "This policy says which data Parlivox keeps and why.",
        "Use",
        "Parlivox is an <b>end-to-end encrypted</b> messaging service: your messages &amp; calls can be read "
        "only by you and your contacts. Please also read the <a href=\"/privacy\">privacy policy</a>.",
        {"No illegal content, harassment or impersonation.", "No bulk messages (spam).",
         "Abuse may <b>restrict</b> or delete an account."},
        "These rules complete the <a href=\"/terms\">terms of use</a>.",
        "Data",
        "The server keeps your address, your name and your devices; it can<b>not</b> read your messages.",
        {"Attachments are encrypted before they are sent.", "Logs are erased after 30 days."},
        "Contact",
        "Questions: see the <a href=\"/help\">help</a> or <a href=\"https://example.org/contact\">write to the "
        "team</a>."}},
      {"de",
       {"Diese Bedingungen regeln die Nutzung von Parlivox.",
        "Diese Richtlinie sagt, welche Daten Parlivox speichert und warum.",
        "Nutzung",
        "Parlivox ist ein <b>Ende-zu-Ende-verschlüsselter</b> Nachrichtendienst: Ihre Nachrichten &amp; Anrufe "
        "können nur Sie und Ihre Kontakte lesen. Lesen Sie auch die <a href=\"/privacy\">Datenschutzerklärung</a>.",
        {"Keine illegalen Inhalte, Belästigung oder Identitätsmissbrauch.", "Keine Massennachrichten (Spam).",
         "Missbrauch kann ein Konto <b>einschränken</b> oder löschen."},
        "Diese Regeln ergänzen die <a href=\"/terms\">Nutzungsbedingungen</a>.",
        "Daten",
        "Der Server speichert Ihre Adresse, Ihren Namen und Ihre Geräte; Ihre Nachrichten kann er <b>nicht</b> "
        "lesen.",
        {"Anhänge werden vor dem Senden verschlüsselt.", "Protokolle werden nach 30 Tagen gelöscht."},
        "Kontakt",
        "Fragen: siehe <a href=\"/help\">Hilfe</a> oder <a href=\"https://example.org/contact\">dem Team "
        "schreiben</a>."}},
      {"it",
       {"Le presenti condizioni regolano l'uso di Parlivox.",
        "Questa informativa dice quali dati Parlivox conserva e perché.",
        "Utilizzo",
        "Parlivox è un servizio di messaggistica <b>crittografata end-to-end</b>: i tuoi messaggi &amp; chiamate "
        "sono leggibili solo da te e dai tuoi contatti. Leggi anche l'<a href=\"/privacy\">informativa sulla "
        "privacy</a>.",
        {"Nessun contenuto illegale, molestia o furto d'identità.", "Nessun invio massivo di messaggi (spam).",
         "Un abuso può <b>limitare</b> o eliminare un account."},
        "Queste regole completano le <a href=\"/terms\">condizioni d'uso</a>.",
        "Dati",
        "Il server conserva il tuo indirizzo, il tuo nome e i tuoi dispositivi; <b>non</b> può leggere i tuoi "
        "messaggi.",
        {"Gli allegati sono crittografati prima dell'invio.", "I registri sono cancellati dopo 30 giorni."},
        "Contatti",
        "Domande: vedi l'<a href=\"/help\">aiuto</a> o <a href=\"https://example.org/contact\">scrivi al "
        "team</a>."}},
  };
  return all;
}

}  // namespace

// The kind is checked before the language, so an unknown kind gives none whatever the language is.
std::optional<json::object> legalDocument(const std::string& kind, const std::string& language) {
  if (kind != "terms" && kind != "privacy") return std::nullopt;
  // The match is exact: "de" finds the German entry, while "de-CH" or "DE" falls back to French.
  // The "fr" entry must therefore stay in the table, or at() throws for such requests.
  const auto found = texts().find(language);
  const Texts& t = found != texts().end() ? found->second : texts().at("fr");
  json::array sections;
  // Terms become the sections use and contact, in that order; privacy becomes data and contact.
  if (kind == "terms") {
    sections.push_back(json::object{{"title", t.useTitle},
                                    {"paras", json::array{t.usePara}},
                                    {"items", json::array{t.useItems[0], t.useItems[1], t.useItems[2]}},
                                    {"outro", json::array{t.useOutro}}});
  } else {
    // No "outro" member here, so a client must accept sections without one.
    sections.push_back(json::object{{"title", t.dataTitle},
                                    {"paras", json::array{t.dataPara}},
                                    {"items", json::array{t.dataItems[0], t.dataItems[1]}}});
  }
  // Has neither "items" nor "outro", only a title and one paragraph.
  sections.push_back(json::object{{"title", t.contactTitle}, {"paras", json::array{t.contactPara}}});
  // The date is one fixed value for both kinds and all languages, so changing any text calls for
  // changing it here.
  return json::object{{"lead", kind == "terms" ? t.termsLead : t.privacyLead},
                      {"updated", "2026-01-15"},
                      {"sections", std::move(sections)}};
}

}  // namespace zunt::testserver
