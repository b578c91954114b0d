// Messages as people write them, for the store's benchmarks: texts of varied length, a quarter
// with a picture, some reactions, half of them sealed (stored opened, as the snapshot keeps them).
#pragma once

#include <boost/json.hpp>

#include <cstdint>
#include <string>

namespace zunt::bench {

// Builds a text from `n` alone, so the same number gives the same text in every run. `n` must not
// be negative: C++ remainders keep the sign, and a negative one would index before the table.
// Texts repeat with a period of 140, the least common multiple of 28 and 20.
inline std::string realisticText(std::int64_t n) {
  // The entry count must match the `% 20` used to pick a word.
  static const char* kWords[] = {"bonjour", "merci", "demain", "on", "se", "voit", "à", "quelle", "heure", "?",
                                 "d'accord", "super", "je", "t'envoie", "la", "photo", "ce", "soir", "😊", "réunion"};
  std::string text;
  // From 3 to 30 words: `n` = 0 gives 3, `n` = 1 gives 3 + 7919 % 28 = 26.
  const std::int64_t words = 3 + (n * 7919) % 28;
  for (std::int64_t i = 0; i < words; ++i) {
    if (i) text += ' ';
    // 17 shares no factor with 20, so a text uses all 20 words before repeating one. For `n` = 1
    // the indexes run 11, 8, 5: "super heure voit".
    text += kWords[(n * 31 + i * 17) % 20];
  }
  return text;
}

// The JSON form of message `id`; sealed ones carry a payload and are stored opened.
inline boost::json::object realisticMessage(std::int64_t id, std::int64_t conversation, std::int64_t sender,
                                            bool sealedOpen) {
  // Attachments and reactions start empty, and the branches below replace them, so both keys exist
  // in every message. The timestamp and `seq` are the same for all; only the ids tell the order.
  boost::json::object m{{"id", id},
                        {"conversation_id", conversation},
                        {"sender_id", sender},
                        {"client_id", std::to_string(1700000000000000 + id) + "-12345"},
                        {"kind", "text"},
                        {"text", realisticText(id)},
                        {"attachments", boost::json::array{}},
                        {"reply_to_id", nullptr},
                        {"forwarded", false},
                        {"reactions", boost::json::array{}},
                        {"created_at", "2026-03-01T10:00:00.000000Z"},
                        {"edited_at", nullptr},
                        {"deleted_at", nullptr},
                        {"expires_at", nullptr},
                        {"seq", 1}};
  if (id % 4 == 0) {
    m["attachments"] = boost::json::array{boost::json::object{{"id", id},
                                                              {"name", "IMG_" + std::to_string(id) + ".jpg"},
                                                              {"mime", "image/jpeg"},
                                                              {"size", 183422},
                                                              {"width", 1280},
                                                              {"height", 960},
                                                              {"duration_ms", 0},
                                                              {"thumbnail_id", 0},
                                                              {"key", "q83vEjRWeJq83vEjRWeJq83vEjRWeJq83vEjRWeJq80="}}};
  }
  // Independent of the picture test: id 20 gets both, id 5 only the reaction.
  if (id % 5 == 0)
    m["reactions"] = boost::json::array{boost::json::object{{"emoji", "👍"}, {"user_ids", boost::json::array{sender}}}};
  // The readable text stays beside the payload, whose fillers have a fixed length whatever the
  // text's. Plain messages lack both keys.
  if (sealedOpen) {
    m["e2ee"] = boost::json::object{{"epoch", 1},
                                    {"device_id", 7},
                                    {"version", 0},
                                    {"ciphertext", std::string(240, 'A')},
                                    {"signature", std::string(88, 'B')}};
    m["e2ee_state"] = "open";
  }
  return m;
}

}  // namespace zunt::bench
