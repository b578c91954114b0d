#include "storage/local_db.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <glib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/preferences.h"
#include "crypto/aead.h"
#include "crypto/base64.h"
#include "crypto/errors.h"
#include "crypto/primitives.h"
#include "engine/worker.h"
#include "plugins/secure_storage/secure_store.h"
#include "storage/keyring_entry.h"
#include "storage/local_db_internal.h"

namespace zunt::storage {

using namespace local_db_internal;

namespace {

constexpr const char* kKeyEntry = "local_db_key";
constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kSealedMinBytes = 28;

// How many LocalDb objects of this process have each directory open. Deleting what looks
// abandoned (unindexed cache blobs, temporary files) is only safe for the only one: another may
// be writing exactly those files. Touched on the main loop only.
std::map<std::string, int>& openLocations() {
  static auto* locations = new std::map<std::string, int>;  // never destroyed: a store may be static
  return *locations;
}

std::optional<std::int64_t> integerOf(const boost::json::value& v) {
  constexpr double kLimit = 9.2e18;
  if (v.is_int64()) return v.get_int64();
  if (v.is_uint64()) {
    if (v.get_uint64() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(v.get_uint64());
  }
  if (v.is_double()) {
    const double d = v.get_double();
    if (!std::isfinite(d) || d > kLimit || d < -kLimit) return std::nullopt;
    return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

// The numbers of an index value, or nothing when it is not an array of `minimum` to `maximum`
// numbers.
std::optional<std::vector<std::int64_t>> numbersOf(const boost::json::value& v, std::size_t minimum,
                                                   std::size_t maximum) {
  const auto* array = v.if_array();
  if (!array || array->size() < minimum || array->size() > maximum) return std::nullopt;
  std::vector<std::int64_t> out;
  for (const auto& item : *array) {
    auto n = integerOf(item);
    if (!n) return std::nullopt;
    out.push_back(*n);
  }
  return out;
}

std::vector<std::string> splitAtSlash(std::string_view name) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = name.find('/', start);
    pieces.emplace_back(name.substr(start, slash - start));
    if (slash == std::string_view::npos) return pieces;
    start = slash + 1;
  }
}

// Deletes every name with `remove`, going on past failures; then throws RemoveError naming the
// first failure and how many names stayed.
template <typename Remove>
engine::Task<void> removeEach(std::vector<std::string> names, Remove remove) {
  std::size_t failed = 0;
  std::string first;
  for (std::string& name : names) {
    try {
      co_await remove(std::move(name));
    } catch (const std::exception& e) {
      if (failed++ == 0) first = e.what();
    }
  }
  if (failed > 0) throw RemoveError(std::to_string(failed) + " blob(s) non supprimé(s) : " + first);
}

}  // namespace

// ---- opening ----------------------------------------------------------------------------------

engine::Task<std::shared_ptr<LocalDb>> LocalDb::open(platform::Preferences& preferences,
                                                     secure_storage::SecureStore& secure, OpenOptions options) {
  std::shared_ptr<LocalDb> db;
  try {
    std::filesystem::path directory = options.directory.empty() ? localStoreDirectory() : options.directory;
    engine::Clock& clock = options.clock ? *options.clock : engine::Clock::system();
    db = co_await openOn(openBlobStore(std::move(directory)), preferences, secure, options.create, clock);
  } catch (const std::exception& e) {
    g_debug("base locale indisponible : %s", e.what());
  }
  co_return db;
}

engine::Task<std::shared_ptr<LocalDb>> LocalDb::openOn(std::unique_ptr<BlobStore> store,
                                                       platform::Preferences& preferences,
                                                       secure_storage::SecureStore& secure, bool create,
                                                       engine::Clock& clock) {
  Bytes key = co_await _loadKey(preferences, secure, *store, create);
  std::optional<std::int64_t> chosen = preferences.getInt("cache_limit_bytes");
  if (chosen && *chosen < kMinimumLimit) chosen.reset();
  // Only an absent maximum means none: a stored value means here what setAccountMax makes of it.
  const std::int64_t accountMax = preferences.getInt("cache_account_max").value_or(kNoMaximum);
  auto db = std::make_shared<LocalDb>(Token{}, std::move(store), std::move(key), chosen, accountMax, clock);
  co_await db->loadIndexes();
  co_return db;
}

engine::Task<Bytes> LocalDb::_loadKey(platform::Preferences& preferences, secure_storage::SecureStore& secure,
                                      BlobStore& store, bool create) {
  KeyringRead entry = co_await readKeyringEntry(preferences, secure, kKeyEntry);
  if (entry.value) {
    std::optional<Bytes> decoded = crypto::base64Decode(*entry.value);
    if (!decoded) throw OpenError("clé de la base locale illisible");
    if (decoded->size() == kKeyBytes) co_return std::move(*decoded);
  }
  if (entry.keyringFailed) {
    const std::vector<std::string> names = co_await store.keys();
    // The data exists but its key cannot be read right now: keep everything.
    if (std::any_of(names.begin(), names.end(), [](const std::string& n) { return n != kReservedName; }))
      throw OpenError("keyring unavailable");
  }
  if (!create) throw OpenError("clé de la base locale introuvable");

  // The new key reaches the keyring before anything is cleared: a keyring that refuses it fails
  // the open and leaves the data as it was.
  Bytes key = crypto::randomBytes(kKeyBytes);
  co_await secure.write(kKeyEntry, crypto::base64Encode(key));
  // Data sealed under a lost key is unreadable anyway.
  co_await store.clear();
  co_return key;
}

LocalDb::LocalDb(Token, std::unique_ptr<BlobStore> store, Bytes key, std::optional<std::int64_t> chosenLimit,
                 std::int64_t accountMax, engine::Clock& clock)
    : _store(std::move(store)),
      _limitBytes(_limit(chosenLimit, accountMax)),
      _key(std::move(key)),
      _chosenLimit(chosenLimit),
      _accountMax(accountMax),
      _clock(clock),
      _location(_store->location()) {
  ++openLocations()[_location];
}

LocalDb::~LocalDb() {
  auto it = openLocations().find(_location);
  if (it != openLocations().end() && --it->second == 0) openLocations().erase(it);
}

engine::Task<bool> LocalDb::eraseUnopened(std::filesystem::path directory) {
  try {
    std::unique_ptr<BlobStore> store = openBlobStore(std::move(directory));
    co_await debugEraseStore(*store);
  } catch (const std::exception& e) {
    g_warning("copie locale non effacée : %s", e.what());
    co_return false;
  }
  co_return true;
}

engine::Task<void> LocalDb::debugEraseStore(BlobStore& store) {
  std::vector<std::string> names = co_await store.keys();
  std::erase(names, std::string(kReservedName));
  co_await removeEach(std::move(names), [&store](std::string name) { return store.remove(std::move(name)); });
}

// ---- records ----------------------------------------------------------------------------------

engine::Task<std::optional<Bytes>> LocalDb::readBlob(std::string name) {
  try {
    co_return co_await _store->read(name);
  } catch (const std::invalid_argument&) {
    throw;  // a name that has no blob of its own: the caller's mistake, not the disk's
  } catch (const std::exception& e) {
    throw ReadError("lecture de " + name + " impossible : " + e.what());
  }
}

engine::Task<std::optional<Bytes>> LocalDb::_readSealed(std::string name) {
  SerialByName::Turn turn = co_await _serial.turn(name);
  std::optional<Bytes> blob = co_await readBlob(name);
  if (!blob || blob->size() < kSealedMinBytes) co_return std::nullopt;
  std::optional<Bytes> plain;
  bool damaged = false;
  try {
    if (blob->size() <= kInlineBytes) {
      plain = crypto::openMessage(_key, crypto::asBytes(name), *blob);
    } else {
      plain = co_await engine::onWorker([key = _key, name, blob = std::move(*blob)] {
        return crypto::openMessage(key, crypto::asBytes(name), blob);
      });
    }
  } catch (const crypto::AuthenticationError&) {
    damaged = true;
  } catch (const crypto::FormatError&) {
    damaged = true;
  } catch (const std::exception& e) {
    // Not the blob's fault (the crypto library failed): it stays for a later read.
    throw ReadError("lecture de " + name + " impossible : " + e.what());
  }
  if (damaged) {
    _structured.erase(name);
    bool removed = true;
    try {
      co_await _store->remove(name);
    } catch (const std::system_error& e) {
      // Unreadable all the same; the next write replaces it.
      g_warning("%s", e.what());
      removed = false;
    }
    if (!removed) co_return std::nullopt;
  }
  co_return plain;
}

engine::Task<void> LocalDb::_writeSealed(std::string name, Bytes bytes) {
  SerialByName::Turn turn = co_await _serial.turn(name);
  Bytes sealed;
  if (bytes.size() <= kInlineBytes) {
    sealed = crypto::sealMessage(_key, crypto::asBytes(name), bytes);
  } else {
    sealed = co_await engine::onWorker([key = _key, name, bytes = std::move(bytes)] {
      return crypto::sealMessage(key, crypto::asBytes(name), bytes);
    });
  }
  const auto length = static_cast<std::int64_t>(sealed.size());
  co_await _store->write(name, std::move(sealed));
  if (!isCacheEntry(name)) _structured[name] = length;
}

std::optional<boost::json::value> JsonRead::valueOrThrow() const {
  if (state == State::unreadable) throw ReadError(error);
  return value;
}

engine::Task<JsonRead> LocalDb::readJson(std::string name) {
  JsonRead read;
  std::optional<Bytes> bytes;
  try {
    bytes = co_await _readSealed(std::move(name));
  } catch (const ReadError& e) {
    read.state = JsonRead::State::unreadable;
    read.error = e.what();
    co_return read;
  }
  if (!bytes) co_return read;
  boost::system::error_code ec;
  boost::json::value value =
      boost::json::parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), ec);
  if (ec) {
    read.state = JsonRead::State::notJson;
    read.error = ec.message();
    co_return read;
  }
  read.state = JsonRead::State::found;
  read.value = std::move(value);
  co_return read;
}

engine::Task<void> LocalDb::writeJson(std::string name, boost::json::value value) {
  const std::string text = boost::json::serialize(value);
  co_await _writeSealed(std::move(name), Bytes(text.begin(), text.end()));
}

engine::Task<void> LocalDb::remove(std::string name) {
  SerialByName::Turn turn = co_await _serial.turn(name);
  _structured.erase(name);
  co_await _store->remove(std::move(name));
}

engine::Task<void> LocalDb::removeBlobs(std::vector<std::string> names) {
  co_await removeEach(std::move(names), [this](std::string name) { return remove(std::move(name)); });
}

std::int64_t LocalDb::storedBytes(std::string_view name) const {
  auto it = _structured.find(name);
  return it == _structured.end() ? 0 : it->second;
}

engine::Task<std::vector<std::int64_t>> LocalDb::storedConversations() {
  std::vector<std::int64_t> ids;
  const std::vector<std::string> names = co_await _store->keys();
  for (const std::string& name : names) {
    if (!startsWith(name, kConversationPrefix)) continue;
    const std::string_view rest = std::string_view(name).substr(kConversationPrefix.size());
    std::int64_t id = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), id);
    if (error == std::errc() && end == rest.data() + rest.size() && !rest.empty()) ids.push_back(id);
  }
  co_return ids;
}

engine::Task<void> LocalDb::loadIndexes() {
  const JsonRead images = co_await readJson(std::string(kImageIndex));
  if (images.value && images.value->is_object()) {
    for (const auto& [key, value] : images.value->as_object()) {
      auto numbers = numbersOf(value, 2, 2);
      if (!numbers || !isEntryName(key) || (*numbers)[0] < 0) continue;
      _images.insert_or_assign(std::string(key), ImageEntry{(*numbers)[0], (*numbers)[1]});
    }
  }
  const JsonRead media = co_await readJson(std::string(kMediaIndex));
  if (media.value && media.value->is_object()) {
    for (const auto& [key, value] : media.value->as_object()) {
      auto n = numbersOf(value, 4, 5);
      // An entry can only own the parts its size needs; a larger count would send forget() and
      // eviction through endless deletions.
      if (!n || !isEntryName(key) || (*n)[0] < 0 || (*n)[2] < 0 || (*n)[2] > (*n)[0] / kPartBytes + 1) continue;
      MediaEntry entry{(*n)[0], (*n)[1], (*n)[2], (*n)[3], std::nullopt};
      if (n->size() == 5) entry.marker = (*n)[4];
      _media.insert_or_assign(std::string(key), entry);
    }
  }

  // An index that exists but could not be read lists entries nobody knows now: every part and
  // picture would pass for an orphan. Nothing is deleted, and the store does not open with an empty
  // index that its next save would write over the real one.
  for (const JsonRead* index : {&images, &media}) {
    if (index->state == JsonRead::State::unreadable) throw ReadError("index du cache illisible : " + index->error);
  }
  std::vector<std::string> orphans;
  std::vector<std::string> structured;
  const std::vector<std::string> names = co_await _store->keys();
  for (const std::string& name : names) {
    if (startsWith(name, kMediaPrefix)) {
      const auto pieces = splitAtSlash(name);
      if (pieces.size() != 3 || !_media.contains(pieces[1])) orphans.push_back(name);
    } else if (startsWith(name, kImagePrefix)) {
      // A picture whose index entry never reached the disk would escape the cache limit forever.
      if (!_images.contains(std::string_view(name).substr(kImagePrefix.size()))) orphans.push_back(name);
    } else if (name != kReservedName) {
      structured.push_back(name);
    }
  }
  const std::vector<std::int64_t> sizes = co_await _store->lengths(structured);
  for (std::size_t i = 0; i < structured.size() && i < sizes.size(); ++i) _structured[structured[i]] = sizes[i];
  if (openLocations()[_location] > 1) {
    g_message("base locale ouverte deux fois : fichiers orphelins gardés");
    co_return;
  }
  try {
    co_await removeBlobs(std::move(orphans));
  } catch (const RemoveError& e) {
    // Parts no index covers are never read; the next open tries again.
    g_warning("base locale : %s", e.what());
  }
  co_await _store->removeLeftovers();
}

engine::Task<void> LocalDb::wipe() {
  ++_wipes;
  _indexTimer.cancel();
  _images.clear();
  _media.clear();
  _structured.clear();
  _rawPart.clear();
  // Index saves already under way finish first (writing the emptied indexes once they get their
  // turn), and none starts while the blobs go.
  SerialByName::Turn indexTurn = co_await _serial.turn(std::string(kIndexTurn));
  // Writes under way land before their blob is deleted, including blobs not on disk yet: those
  // under way when the listing starts (one may land after the listing passed and end before it is
  // back) and those under way once it is back.
  std::vector<std::string> busy = _serial.busyNames();
  std::vector<std::string> names = co_await _store->keys();
  for (std::string& name : _serial.busyNames()) busy.push_back(std::move(name));
  for (std::string& name : busy) {
    if (name != kIndexTurn) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  std::erase(names, std::string(kReservedName));
  co_await removeBlobs(std::move(names));
}

}  // namespace zunt::storage
