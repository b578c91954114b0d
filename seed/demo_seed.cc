// zunt-demo-seed [--chat-list EXTRA] ORIGIN [FILE]: seeds the demo accounts of a local run through
// the client's own code, so that each client starts on a history that shows the message texts.
// Reads one line per account from FILE or its standard input: the profile folder of the client and
// the account's session token; a line "person:<name> <token>" is someone without a client (Alice
// Martin), seeded in a passing profile that is removed at the end. With --chat-list, the first
// account also gets its long chat list (demo_chats.h) and EXTRA more conversations.
//
// For each account, in that profile's files (preferences and local store) and a keyring in memory:
// signs in with the token, sets up the encryption as the set-up screen does on a first device
// (identity, approved device, recovery key, printed), then, between the accounts: contacts of one
// another, a one-to-one conversation between the first two, a group of all, and messages of the
// last two days sealed like any other (texts of several lengths, a long text with a link, emoji,
// a reply), with group events and call records written by the server's seeding hooks, which also
// date the messages. The keyring's entries are left in <profile>/seed-secrets (0600) for the run
// script to store in the profile's keyring; nothing else of a secret is written.
#include <glib.h>
#include <sys/stat.h>

#include <boost/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/api_client.h"
#include "platform/file_preferences.h"
#include "plugins/secure_storage/secure_store.h"
#include "seed/demo_chats.h"
#include "state/app_state.h"
#include "storage/token_store.h"

namespace {

namespace json = boost::json;
using zunt::engine::Task;

struct Demo {
  std::filesystem::path profile;
  std::string token;
  std::unique_ptr<zunt::platform::FilePreferences> prefs;
  zunt::secure_storage::MemorySecureStore secure;
  std::unique_ptr<zunt::api::ApiClient> api;
  std::unique_ptr<zunt::state::AppState> state;

  std::filesystem::path supportDirectory() const { return profile / "data" / "app.brelwood.zunt"; }
  std::int64_t id() const { return state->myId(); }
};

std::string minutesAgo(int minutes) {
  return zunt::api::formatIsoTime(zunt::api::timeNow() - std::chrono::minutes(minutes));
}

// One step of the seeded history, in the order of its time.
struct Step {
  int sender;  // index of the demo account
  enum class Where { direct, group } where;
  int minutesAgo;
  std::string text;                     // a message, or empty for an event
  std::optional<json::object> event;    // written by the server's hook
  std::optional<std::size_t> replyTo;   // index of the step it answers
};

std::string longText() {
  std::string text =
      "Compte rendu de la réunion de mardi, pour ceux qui n'ont pas pu venir. Nous avons d'abord repris le "
      "calendrier : la première version sortira au printemps, si les essais sur les postes de l'équipe se passent "
      "bien. Ensuite, la question des sauvegardes : chacun garde sa clé de récupération en lieu sûr, elle ne "
      "quitte jamais l'appareil autrement que sous nos yeux. Enfin, l'accueil des nouveaux : un guide est en "
      "préparation, avec des captures d'écran et une foire aux questions.\n\n";
  text +=
      "Points ouverts : le choix des fonds d'écran, la taille du texte dans les conversations, et la manière "
      "d'annoncer les appels manqués. Les avis sont les bienvenus, ici ou en privé. Merci à tous pour votre "
      "patience pendant les essais de la semaine dernière, qui ont été plus longs que prévu à cause de la panne "
      "du serveur de test. Tout le détail, avec les chiffres, est sur la page https://example.org/compte-rendu "
      "(accès avec votre compte habituel). La prochaine réunion aura lieu jeudi à 10 h, même salle.";
  return text;
}

std::vector<Step> history(std::size_t accounts) {
  using W = Step::Where;
  std::vector<Step> steps;
  json::array others;
  for (std::size_t i = 2; i <= accounts; ++i) others.push_back(static_cast<std::int64_t>(i));  // replaced by ids
  steps.push_back({0, W::group, 47 * 60, "", json::object{{"event", "group_created"}, {"title", "Les démos"}}, {}});
  steps.push_back({0, W::group, 47 * 60 - 1, "", json::object{{"event", "members_added"}, {"user_ids", others}}, {}});
  steps.push_back({0, W::group, 47 * 60 - 2, "Bienvenue dans le groupe ! Ici on essaie tout.", {}, {}});
  steps.push_back({1, W::group, 46 * 60, "Merci 🙂", {}, {}});
  steps.push_back({0, W::direct, 30 * 60, "Salut ! Tu as un moment demain pour regarder la nouvelle version ?", {}, {}});
  steps.push_back({1, W::direct, 29 * 60, "Oui, vers 14 h ça te va ?", {}, {}});
  steps.push_back({0, W::direct, 29 * 60 - 5, "Parfait.", {}, {}});
  steps.push_back({1, W::direct, 26 * 60, "",
                   json::object{{"event", "call"}, {"outcome", "completed"}, {"duration_seconds", 754}}, {}});
  steps.push_back({0, W::group, 24 * 60, longText(), {}, {}});
  steps.push_back({1, W::group, 23 * 60, "😂", {}, {}});
  steps.push_back({1, W::group, 23 * 60 - 3, "Très clair, merci pour le résumé. Je regarde le lien ce soir.", {}, 8});
  steps.push_back({0, W::group, 20 * 60, "",
                   json::object{{"event", "title_changed"}, {"title", "Les démos et leurs essais"}}, {}});
  steps.push_back({1, W::direct, 5 * 60, "Tu as vu www.example.org/notes ? Tout y est, même les captures.", {}, {}});
  steps.push_back({0, W::direct, 4 * 60, "👍🎉", {}, {}});
  steps.push_back({0, W::direct, 3 * 60, "",
                   json::object{{"event", "call"}, {"video", true}, {"outcome", "missed"}}, {}});
  steps.push_back({1, W::direct, 2 * 60, "Désolé, j'étais en réunion. On se rappelle plus tard ?", {}, 14});
  steps.push_back({0, W::direct, 30, "Oui, à tout à l'heure !", {}, {}});
  return steps;
}

// The server's copy of the message just sent by `demo` with this text.
std::int64_t sentId(const Demo& demo, std::int64_t conversation, const std::string& text) {
  const auto& held = demo.state->messages(conversation);
  for (auto it = held.rbegin(); it != held.rend(); ++it)
    if (it->id > 0 && it->senderId == demo.id() && it->text == text) return it->id;
  throw std::runtime_error("message envoyé introuvable");
}

Task<void> signIn(Demo& demo) {
  co_await zunt::storage::TokenStore::write(*demo.prefs, demo.secure, demo.token);
  co_await demo.state->init();
  if (!demo.state->me) throw std::runtime_error("connexion impossible");
  // As the set-up screen does: the flag up while the new key is on screen, down once it was seen.
  co_await demo.state->setRecoveryKeyUnconfirmed(true);
  const std::string key = co_await demo.state->activateE2EE();
  std::printf("seeded %s  recovery key %s\n", demo.state->me->email.c_str(), key.c_str());
  std::fflush(stdout);
  co_await demo.state->setRecoveryKeyUnconfirmed(false);
}

Task<void> befriend(Demo& from, Demo& to) {
  co_await from.state->requestContact(to.id());
  co_await to.state->sync();
  for (const zunt::api::ContactRequest& request : to.state->incomingRequests)
    if (request.from.id == from.id()) co_return co_await to.state->acceptRequest(request);
  throw std::runtime_error("demande de contact introuvable");
}

Task<void> seed(std::vector<std::unique_ptr<Demo>>& demos) {
  for (auto& demo : demos) co_await signIn(*demo);
  for (std::size_t i = 0; i < demos.size(); ++i)
    for (std::size_t j = i + 1; j < demos.size(); ++j) co_await befriend(*demos[i], *demos[j]);

  Demo& first = *demos[0];
  Demo& second = *demos[1];
  const std::int64_t direct = co_await first.state->openDirect(second.id());
  std::vector<std::int64_t> memberIds;
  for (std::size_t i = 1; i < demos.size(); ++i) memberIds.push_back(demos[i]->id());
  const std::int64_t group = co_await first.state->createGroup("Les démos", memberIds, "");
  for (auto& demo : demos) co_await demo->state->sync();

  std::vector<Step> steps = history(demos.size());
  std::vector<std::int64_t> ids(steps.size(), 0);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    Step& step = steps[i];
    Demo& sender = *demos[static_cast<std::size_t>(step.sender)];
    const std::int64_t conversation = step.where == Step::Where::direct ? direct : group;
    const std::string time = minutesAgo(step.minutesAgo);
    if (step.event) {
      json::object payload = *step.event;
      if (payload["event"] == "members_added") payload["user_ids"] = json::value_from(memberIds);
      if (payload["event"] == "call" && step.where == Step::Where::group)
        payload["participants"] = json::value_from(memberIds);
      // A rename is the group's own change; the server's event only tells it.
      if (payload["event"] == "title_changed")
        co_await sender.state->updateGroup(conversation, std::string(payload["title"].as_string()), "");
      const json::value stored =
          co_await sender.api->post("/api/test/conversations/" + std::to_string(conversation) + "/events",
                                    json::object{{"payload", payload}, {"created_at", time}});
      ids[i] = stored.at("id").as_int64();
      continue;
    }
    std::optional<std::int64_t> replyTo;
    if (step.replyTo) replyTo = ids[*step.replyTo];
    co_await sender.state->sendText(conversation, step.text, replyTo);
    ids[i] = sentId(sender, conversation, step.text);
    co_await sender.api->put("/api/test/messages/" + std::to_string(ids[i]) + "/time", json::object{{"created_at", time}});
  }
  for (auto& demo : demos) co_await demo->state->sync();
}

// What the profile, starred and favourite pages show for demo1: Alice Martin, a contact (with a
// status, last seen an hour ago, as the server seeded her) whose chat of 30 messages over nine
// days holds links and two messages demo1 starred, muted for 8 hours and a favourite; a one-day
// timer on the chat with demo2; a group demo1 runs with Alice (and "Les démos" without her).
Task<void> seedProfilePages(Demo& first, Demo& second, Demo& alice) {
  co_await signIn(alice);
  co_await befriend(first, alice);
  const std::int64_t chat = co_await first.state->openDirect(alice.id());
  co_await alice.state->sync();
  static const char* const kTexts[] = {
      "Coucou ! Tu viens toujours dimanche ?",
      "Oui, je prends la voiture. On part à 8 h ?",
      "8 h c'est parfait. Le parcours est ici : https://example.org/randonnee/boucle-des-crêtes",
      "Super, je regarde ça ce soir.",
      "Il faudra des chaussures de marche, ça grimpe sur la fin.",
      "Noté 👍",
      "Et n'oublie pas la gourde !",
      "La météo annonce du soleil : www.example.org/meteo",
      "Parfait, alors.",
      "Tu as les photos de la dernière fois ?",
      "Je te les envoie ce soir, elles sont sur mon ordinateur.",
      "Merci !",
      "Rendez-vous au parking du col, à côté du panneau d'information.",
      "Ok, je serai là 10 min avant.",
      "Léa vient aussi, je l'ai ajoutée au groupe.",
      "Génial, plus on est de fous…",
      "Pour le pique-nique : je prends le pain et le fromage.",
      "Moi les fruits et le chocolat 🍫",
      "Deal.",
      "Au fait, le lien de la liste : https://example.org/liste-partagee",
      "Je l'ai complétée, il manquait la trousse de secours.",
      "Bien vu.",
      "Il paraît que la source au sommet est tarie cette année.",
      "Alors on prend deux litres chacun.",
      "Ça marche.",
      "Tu m'appelles si tu es en retard ?",
      "Promis.",
      "Bonne soirée, à dimanche !",
      "À dimanche 🙂",
      "Je suis en route, j'arrive dans 20 min.",
  };
  constexpr int kCount = sizeof kTexts / sizeof kTexts[0];
  std::vector<std::int64_t> ids;
  for (int i = 0; i < kCount; ++i) {
    Demo& sender = i % 2 == 0 ? alice : first;
    co_await sender.state->sendText(chat, kTexts[i]);
    ids.push_back(sentId(sender, chat, kTexts[i]));
    // From nine days ago to twenty minutes ago, closer together towards the end.
    const int minutes = 20 + (kCount - 1 - i) * (kCount - 1 - i) * 14;
    co_await sender.api->put("/api/test/messages/" + std::to_string(ids.back()) + "/time",
                             json::object{{"created_at", minutesAgo(minutes)}});
  }
  co_await first.state->sync();
  co_await first.state->setStarred(ids[2], true);
  co_await first.state->setStarred(ids[12], true);
  co_await first.state->setMute(chat, 28800);
  co_await first.state->setFavorite(chat, true);

  const auto direct = first.state->directWith(second.id());
  if (direct == nullptr) throw std::runtime_error("discussion avec demo2 introuvable");
  co_await first.state->setEphemeral(direct->id, 86400);

  const std::int64_t hike = co_await first.state->createGroup("Randonnée du dimanche", {alice.id(), second.id()}, "");
  co_await alice.state->sync();
  co_await alice.state->sendText(hike, "Merci pour le groupe ! J'apporte la carte.");
  for (Demo* demo : {&first, &second, &alice}) co_await demo->state->sync();
}

// The keyring's entries, for the run script to store in the profile's keyring.
void leaveSecrets(const Demo& demo) {
  const std::filesystem::path file = demo.profile / "seed-secrets";
  std::ofstream out(file, std::ios::trunc);
  std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  for (const auto& [key, value] : demo.secure.entries()) out << key << ' ' << value << '\n';
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<int> chatList;
  if (argc >= 3 && std::string(argv[1]) == "--chat-list") {
    char* end = nullptr;
    const long extra = std::strtol(argv[2], &end, 10);
    if (end == argv[2] || *end != '\0' || extra < 0 || extra > 100000) {
      std::fprintf(stderr, "zunt-demo-seed: --chat-list wants a count from 0 to 100000\n");
      return 2;
    }
    chatList = static_cast<int>(extra);
    argv += 2;
    argc -= 2;
  }
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: zunt-demo-seed [--chat-list EXTRA] ORIGIN [FILE]\n");
    return 2;
  }
  std::ifstream file;
  if (argc == 3) file.open(argv[2]);
  std::istream& input = argc == 3 ? static_cast<std::istream&>(file) : std::cin;
  umask(077);
  std::vector<std::unique_ptr<Demo>> demos;
  // People without a client of their own ("person:<name> <token>"), in a passing profile.
  std::vector<std::unique_ptr<Demo>> people;
  std::string profile, token;
  while (input >> profile >> token) {
    auto demo = std::make_unique<Demo>();
    const bool person = profile.rfind("person:", 0) == 0;
    if (person) {
      gchar* passing = g_dir_make_tmp("zunt-seed-person-XXXXXX", nullptr);
      if (passing == nullptr) {
        std::fprintf(stderr, "zunt-demo-seed: no temporary folder\n");
        return 1;
      }
      profile = passing;
      g_free(passing);
    }
    demo->profile = profile;
    demo->token = token;
    std::filesystem::create_directories(demo->supportDirectory());
    demo->prefs = std::make_unique<zunt::platform::FilePreferences>(demo->supportDirectory() / "shared_preferences.json");
    demo->api = std::make_unique<zunt::api::ApiClient>(argv[1]);
    zunt::state::AppStateServices services{demo->secure};
    services.localStoreDirectory = demo->supportDirectory() / "talvo_local";
    services.systemLocales = [] { return std::vector<std::string>{"fr_FR.UTF-8", "fr"}; };
    demo->state = std::make_unique<zunt::state::AppState>(*demo->api, *demo->prefs, std::move(services));
    (person ? people : demos).push_back(std::move(demo));
  }
  if (demos.size() < 2) {
    std::fprintf(stderr, "zunt-demo-seed: two accounts at least\n");
    return 2;
  }
  int status = 0;
  auto task = [](std::vector<std::unique_ptr<Demo>>* all, std::vector<std::unique_ptr<Demo>>* others,
                 int* result, std::optional<int> chats, std::string origin) -> Task<void> {
    try {
      co_await seed(*all);
      if (!others->empty()) co_await seedProfilePages(*(*all)[0], *(*all)[1], *others->front());
      Demo& first = *all->front();
      if (chats) co_await zunt::seed::seedChatList(*first.state, *first.api, origin, *chats);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "zunt-demo-seed: %s\n", e.what());
      *result = 1;
    }
  }(&demos, &people, &status, chatList, argv[1]);
  task.start();
  while (!task.done()) g_main_context_iteration(nullptr, TRUE);
  for (auto& demo : demos) {
    demo->state->dispose();
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (status == 0) leaveSecrets(*demo);
  }
  // A person's passing profile goes with its keys: nothing of theirs stays on disk.
  for (auto& person : people) {
    person->state->dispose();
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::error_code ignored;
    std::filesystem::remove_all(person->profile, ignored);
  }
  return status;
}
