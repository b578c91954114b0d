/*
 * Decides whether an offer's download address may be opened and hands it to the URL launcher if
 * so. Both addresses are split into lower-case scheme, host and effective port before they are
 * compared.
 */
#include "state/update_service.h"

#include <glib.h>

#include "plugins/url_launcher/url_launcher.h"

namespace zunt::state {
namespace {

struct Parts {
  std::string scheme, host;
  int port = -1;
  bool ok = false;
};

// Null becomes an empty string, so an address without a host ends up with ok false.
std::string lower(const char* text) {
  std::string out = text ? text : "";
  for (char& c : out) c = g_ascii_tolower(c);
  return out;
}

Parts parts(std::string_view address) {
  Parts out;
  GUri* uri = g_uri_parse(std::string(address).c_str(), G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) return out;
  const char* scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  out.scheme = lower(scheme);
  out.host = lower(host);
  out.port = g_uri_get_port(uri);
  // An address without a port gets its scheme's default: http with no port equals http with port
  // 80, but not port 8080.
  if (out.port < 0) out.port = out.scheme == "https" ? 443 : out.scheme == "http" ? 80 : -1;
  // No user name or password in front of the host: what a reader takes for the host must be it.
  out.ok = !out.host.empty() && g_uri_get_userinfo(uri) == nullptr;
  // The scheme and host pointers belong to the GUri, so they are copied before this release.
  g_uri_unref(uri);
  return out;
}

}  // namespace

bool UpdateService::mayOpen(std::string_view address, std::string_view origin) {
  const Parts target = parts(address);
  if (!target.ok) return false;
  // An https target is accepted before the origin is parsed, so an unreadable origin blocks only
  // other schemes.
  if (target.scheme == "https") return true;
  const Parts own = parts(origin);
  return own.ok && target.scheme == own.scheme && target.host == own.host && target.port == own.port;
}

// The parameters are taken by value so that they live in the coroutine while the launch is
// awaited.
engine::Task<void> UpdateService::install(AppUpdate offer, std::string origin) {
  if (!mayOpen(offer.url, origin)) {
    g_warning("mise à jour : adresse refusée");
    co_return;
  }
  co_await url_launcher::urlLauncher().launch(offer.url);
}

}  // namespace zunt::state
