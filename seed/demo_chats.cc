/*
 * Fills an account with a French demo chat list by driving real clients. One test account per name
 * is made through the owner's API, each with a client state of its own; the owner then opens the
 * chats, the others sync, and each scripted line is sent by its author and redated on the server.
 * Read marks and chat flags follow, then the filler groups. Persons are known by their position in
 * kPeople and chats by their position in chatList, so the vectors of peers and ids must keep those
 * orders. Teardown runs after success and failure alike.
 */
#include "seed/demo_chats.h"

#include <glib.h>
#include <unistd.h>

#include <boost/json.hpp>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/memory_preferences.h"
#include "plugins/secure_storage/secure_store.h"
#include "storage/token_store.h"

namespace zunt::seed {

namespace {

namespace json = boost::json;
using engine::Task;

// Someone the first demo account talks with: an account of the server's demo hooks, signed in
// through a client state of its own.
struct Peer {
  // `state` is built on the members above it and, declared last, is destroyed first. Peers live
  // behind unique_ptr, so the addresses given to it stay put when the vector of peers grows.
  std::string name;
  std::int64_t id = 0;
  platform::MemoryPreferences prefs;
  secure_storage::MemorySecureStore secure;
  std::unique_ptr<api::ApiClient> api;
  std::unique_ptr<state::AppState> state;
};

// Positions matter: chatList refers to people by index, and the filler groups count modulo 16, so
// changing the number of names touches both.
constexpr const char* kPeople[] = {"Camille Laurent", "Hugo Bernard",  "Léa Martin",     "Lucas Petit",
                                   "Chloé Dubois",    "Nathan Moreau", "Inès Lefèvre",   "Théo Garcia",
                                   "Manon Roux",      "Jules Fournier", "Sarah Girard",  "Louis Mercier",
                                   "Emma Blanc",      "Gabriel Faure", "Zoé Chevalier",  "Arthur Robin"};

// Negative, so it can never be the index of a person.
constexpr int kMe = -1;

// One message: who writes it (kMe or the index of a person) and when, `daysAgo` days before today
// at that local time (today's times are never later than a minute ago).
struct Line {
  // An index into kPeople, not into the chat's own `people`.
  int who;
  const char* text;
  int daysAgo;
  int hour;
  int minute;
};

struct Chat {
  const char* title;  // null: a direct chat with the one person of `people`
  // The others only; the owner is a member by opening the chat.
  std::vector<int> people;
  std::vector<Line> lines;
  int unread = 0;  // how many of the last lines are still unread
  bool muted = false;
  bool archived = false;
  bool favorite = false;
  bool locked = false;
};

std::vector<Chat> chatList() {
  std::vector<Chat> chats;
  // Both helpers return a reference into `chats` that the next push_back may invalidate, so a flag
  // has to be set in the same statement.
  const auto direct = [&](int person, std::vector<Line> lines, int unread = 0) -> Chat& {
    chats.push_back({nullptr, {person}, std::move(lines), unread});
    return chats.back();
  };
  const auto group = [&](const char* title, std::vector<int> people, std::vector<Line> lines, int unread = 0) -> Chat& {
    chats.push_back({title, std::move(people), std::move(lines), unread});
    return chats.back();
  };
  direct(0, {{0, "Tu passes à quelle heure ce soir ?", 0, 9, 10},
             {kMe, "Vers 19 h, j'apporte le dessert.", 0, 9, 18},
             {0, "Parfait 🍰", 0, 9, 25}},
         1)
      .favorite = true;
  direct(1, {{kMe, "Merci pour le lien, je regarde ça ce midi.", 0, 8, 40}, {1, "Avec plaisir !", 0, 8, 52}});
  direct(2, {{2, "Tu as reçu le colis ?", 0, 11, 5}, {2, "Il devait arriver ce matin.", 0, 11, 6}}, 2);
  direct(3, {{3, "Le match est à 20 h finalement.", 1, 18, 30},
             {3, "On se retrouve devant la salle ?", 1, 18, 31},
             {3, "Dis-moi si tu viens 😉", 1, 21, 2}},
         3)
      .muted = true;
  direct(4, {{4, "Bonne nuit, à demain !", 1, 22, 45}, {kMe, "Bonne nuit 🌙", 1, 22, 47}});
  direct(5, {{5, "Tu peux m'envoyer le devis ?", 2, 10, 0}, {kMe, "C'est fait, regarde ta boîte.", 2, 10, 30}});
  direct(6, {{6, "J'ai trouvé le livre dont je te parlais.", 3, 16, 12}}, 1);
  direct(7, {{kMe, "On déplace la réunion à jeudi ?", 4, 9, 0}, {7, "Jeudi me va.", 4, 9, 20}});
  direct(8, {{8, "Merci encore pour l'aide au déménagement !", 10, 19, 0}, {kMe, "Avec plaisir, bonne installation !", 10, 19, 10}})
      .archived = true;
  direct(9, {{9, "Les photos de samedi sont en ligne.", 5, 20, 5}, {kMe, "Super, merci !", 5, 20, 30}});
  direct(10, {{10, "Pour la surprise d'Emma : rendez-vous chez moi samedi à 15 h.", 1, 14, 0},
              {kMe, "Noté, je m'occupe du gâteau. Pas un mot !", 1, 14, 20}})
      .locked = true;
  direct(11, {{11, "Tu as toujours la perceuse ?", 20, 10, 0}, {kMe, "Oui, passe quand tu veux.", 20, 11, 0}});
  direct(12, {{kMe, "Joyeux anniversaire ! 🎉", 40, 8, 0}, {12, "Merci beaucoup 😊", 40, 9, 30}});
  direct(13, {{13, "Bonne année !", 90, 0, 5}});
  direct(14, {{14, "On fait quoi pour les vacances ?", 6, 21, 15}, {14, "J'ai regardé les trains.", 6, 21, 16}}, 2);
  direct(15, {{kMe, "Bienvenue dans l'équipe !", 200, 9, 0}, {15, "Merci !", 200, 9, 5}});
  // Two unread of four: the read mark will land on the second line, "Présent !".
  group("Randonnée du dimanche", {0, 1, 2, 3},
        {{kMe, "Qui vient dimanche ? Départ 8 h au parking.", 0, 7, 30},
         {1, "Présent !", 0, 7, 45},
         {2, "Moi aussi, je prends le pique-nique.", 0, 10, 15},
         {3, "Je vous rejoins au refuge.", 0, 12, 2}},
        2);
  group("Voisins de l'immeuble", {4, 5, 6, 7, 8},
        {{4, "L'ascenseur est réparé.", 2, 17, 0}, {6, "Enfin !", 2, 17, 20}}, 2)
      .archived = true;
  group("Club de lecture", {9, 11, 12},
        {{9, "Prochain livre : « L'Étranger ».", 3, 19, 0}, {kMe, "Bon choix, je l'ai déjà.", 3, 19, 30}});
  group("Anniversaire de Zoé", {0, 2, 10, 13},
        {{10, "Chacun met 10 € pour le cadeau ?", 1, 12, 0}, {kMe, "D'accord pour moi.", 1, 12, 10}});
  group("Covoiturage", {7, 15}, {{7, "Je peux prendre deux personnes lundi.", 30, 8, 0}});
  group("Famille", {12, 14}, {{14, "On mange ensemble dimanche ?", 0, 8, 0}, {kMe, "Avec plaisir !", 0, 8, 5}});
  group("Projet jardin partagé", {1, 9}, {{9, "Les graines sont arrivées 🌱", 8, 15, 0}, {kMe, "Génial !", 8, 15, 40}});
  group("Badminton du jeudi", {3, 5, 11}, {{5, "Terrain réservé pour 19 h.", 12, 12, 0}}, 1);
  group("Voyage à Lisbonne", {0, 6, 14}, {{6, "Les billets sont pris ✈️", 60, 18, 0}, {kMe, "Trop bien !", 60, 18, 3}});
  return chats;
}

// The time as the server writes it: `daysAgo` days before today at hh:mm, local time.
std::string dated(int daysAgo, int hour, int minute) {
  GDateTime* now = g_date_time_new_now_local();
  GDateTime* midnight = g_date_time_new_local(g_date_time_get_year(now), g_date_time_get_month(now),
                                              g_date_time_get_day_of_month(now), 0, 0, 0);
  GDateTime* day = g_date_time_add_days(midnight, -daysAgo);
  GDateTime* time = g_date_time_add_full(day, 0, 0, 0, hour, minute, 0);
  gint64 seconds = g_date_time_to_unix(time);
  // A time of today still to come is a minute ago instead.
  seconds = std::min(seconds, g_date_time_to_unix(now) - 60);
  for (GDateTime* t : {now, midnight, day, time}) g_date_time_unref(t);
  return api::formatIsoTime(api::Time(std::chrono::seconds(seconds)));
}

// The server's id of the message `state` just sent with this text.
std::int64_t sentId(const state::AppState& state, std::int64_t conversation, const std::string& text) {
  const auto& held = state.messages(conversation);
  // Searches from the newest back, so a text sent twice yields the latest copy. Entries without a
  // positive id are passed over, because the caller puts the id into a server address.
  for (auto it = held.rbegin(); it != held.rend(); ++it)
    if (it->id > 0 && it->senderId == state.myId() && it->text == text) return it->id;
  throw std::runtime_error("message envoyé introuvable");
}

// Makes the account, then a client signed in to it. The references in the parameters must outlive
// the awaits, which seedChatList ensures by awaiting each call at once.
Task<std::unique_ptr<Peer>> makePeer(api::ApiClient& ownerApi, const std::string& origin, const std::string& name,
                                     const std::filesystem::path& folder) {
  const json::value made = co_await ownerApi.post("/api/test/accounts", json::object{{"display_name", name}});
  auto peer = std::make_unique<Peer>();
  peer->name = name;
  peer->id = made.at("id").as_int64();
  peer->api = std::make_unique<api::ApiClient>(origin);
  state::AppStateServices services{peer->secure};
  // Each peer has its own folder, so the local stores of the sixteen clients do not mix.
  services.localStoreDirectory = folder;
  // Fixed, so that the result does not depend on the machine's language.
  services.systemLocales = [] { return std::vector<std::string>{"fr_FR.UTF-8", "fr"}; };
  peer->state = std::make_unique<state::AppState>(*peer->api, peer->prefs, std::move(services));
  // The token has to be stored before init, which is expected to sign in with it; a `me` still
  // empty afterwards means that it did not.
  co_await storage::TokenStore::write(peer->prefs, peer->secure, std::string(made.at("token").as_string()));
  co_await peer->state->init();
  if (!peer->state->me) throw std::runtime_error("connexion impossible : " + name);
  co_await peer->state->activateE2EE();
  co_return peer;
}

// Sends `text` as `sender` and dates it; the message's server id.
Task<std::int64_t> say(state::AppState& sender, api::ApiClient& ownerApi, std::int64_t conversation, std::string text,
                       std::string time) {
  co_await sender.sendText(conversation, text);
  // Relies on the sent message being in the sender's state, with its server id, once sendText has
  // completed; otherwise sentId throws and the seeding stops.
  const std::int64_t id = sentId(sender, conversation, text);
  // The owner's API sets the date, whoever wrote the message.
  co_await ownerApi.put("/api/test/messages/" + std::to_string(id) + "/time", json::object{{"created_at", time}});
  co_return id;
}

}  // namespace

Task<void> seedChatList(state::AppState& owner, api::ApiClient& ownerApi, std::string origin, int extraChats) {
  // The process id keeps two runs at the same time out of each other's folders.
  const std::filesystem::path scratch =
      std::filesystem::temp_directory_path() / ("zunt-demo-people-" + std::to_string(getpid()));
  std::filesystem::create_directories(scratch);
  std::vector<std::unique_ptr<Peer>> people;
  // Held until the cleanup at the end is done, so that a failure midway still disposes the clients
  // and removes the folder.
  std::exception_ptr failure;
  try {
    for (const char* name : kPeople) {
      // The size is read before the new peer is added, so the folders are numbered from 0, like
      // the people.
      people.push_back(
          co_await makePeer(ownerApi, origin, name, scratch / std::to_string(people.size())));
    }
    std::vector<Chat> chats = chatList();
    std::vector<std::int64_t> ids;
    // All chats are opened before anything is sent; ids[c] stays the conversation of chats[c].
    for (const Chat& chat : chats) {
      std::vector<std::int64_t> members;
      for (const int person : chat.people) members.push_back(people[static_cast<std::size_t>(person)]->id);
      std::int64_t id = 0;
      if (chat.title == nullptr) id = co_await owner.openDirect(members.front());
      else id = co_await owner.createGroup(chat.title, members, "");
      ids.push_back(id);
    }
    // The extra groups: with one or two of the people, one message each, days apart.
    std::vector<std::int64_t> extra;
    // Group 0 has persons 0 and 5, group 1 only person 1, group 12 persons 12 and 1. An offset of
    // 5 modulo 16 never picks the same person twice.
    for (int i = 0; i < extraChats; ++i) {
      std::vector<std::int64_t> members{people[static_cast<std::size_t>(i % 16)]->id};
      if (i % 3 == 0) members.push_back(people[static_cast<std::size_t>((i + 5) % 16)]->id);
      extra.push_back(co_await owner.createGroup("Discussion n° " + std::to_string(i + 1), members, ""));
    }
    // The owner created these conversations, so the peers have to fetch them before they can write
    // there.
    for (auto& peer : people) co_await peer->state->sync();

    for (std::size_t c = 0; c < chats.size(); ++c) {
      const Chat& chat = chats[c];
      std::int64_t lastRead = 0;
      for (std::size_t l = 0; l < chat.lines.size(); ++l) {
        const Line& line = chat.lines[l];
        // In a direct chat any author other than kMe is its one person; in a group `who` selects
        // the peer.
        state::AppState& sender = line.who == kMe
                                      ? owner
                                      : *people[static_cast<std::size_t>(chat.people.size() == 1 ? chat.people.front()
                                                                                               : line.who)]->state;
        // One message is awaited before the next is sent, so the server receives them in script
        // order.
        const std::int64_t id =
            co_await say(sender, ownerApi, ids[c], line.text, dated(line.daysAgo, line.hour, line.minute));
        // Moves on until only the unread lines are left: with 3 lines and 1 unread, l = 0 and 1
        // pass and the second line's id remains.
        if (l + static_cast<std::size_t>(chat.unread) < chat.lines.size()) lastRead = id;
      }
      // Read up to where the unread lines start, as the client marks what was seen.
      if (lastRead > 0)
        co_await ownerApi.post("/api/conversations/" + std::to_string(ids[c]) + "/read",
                               json::object{{"message_id", lastRead}});
      // The flags come after the last line, so no scripted message arrives in a chat that is
      // already muted, archived or locked.
      if (chat.muted) co_await owner.setMute(ids[c], -1);
      if (chat.archived) co_await owner.setArchived(ids[c], true);
      if (chat.favorite) co_await owner.setFavorite(ids[c], true);
      if (chat.locked) co_await owner.setLocked(ids[c], true);
    }
    for (int i = 0; i < extraChats; ++i) {
      // Written by the person (the server paces each sender: sixteen of them go faster than one);
      // one in five left unread.
      const std::int64_t chat = extra[static_cast<std::size_t>(i)];
      const std::string text = i % 2 ? "Je te tiens au courant." : "Bonjour, une question rapide pour toi.";
      // Four groups share a day and the hours run from 8 to 19: i = 0 is 7 days ago at 8:00, i =
      // 13 is 10 days ago at 9:13.
      const std::int64_t id = co_await say(*people[static_cast<std::size_t>(i % 16)]->state, ownerApi, chat, text,
                                           dated(7 + i / 4, 8 + i % 12, i % 60));
      if (i % 5 != 0)
        co_await ownerApi.post("/api/conversations/" + std::to_string(chat) + "/read", json::object{{"message_id", id}});
    }
    // Dates and read marks were set by direct API calls, past the owner's state; this brings it up
    // to date.
    co_await owner.sync();
  } catch (...) {
    failure = std::current_exception();
  }
  // The order counts: the clients are disposed, callbacks already waiting in the main loop run
  // while the peers still exist, and only then are they destroyed.
  for (auto& peer : people) peer->state->dispose();
  // Does not block: it ends as soon as nothing is ready.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  people.clear();
  std::error_code ignored;
  // Comes after the clients are gone, since their stores lie in this folder. The error_code form
  // does not throw on a file system error, which would hide the stored failure.
  std::filesystem::remove_all(scratch, ignored);
  if (failure) std::rethrow_exception(failure);
}

}  // namespace zunt::seed
