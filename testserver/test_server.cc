#include "testserver/test_server.h"

#include <cstring>
#include <stdexcept>

namespace zunt::testserver {
namespace {

void respondJson(SoupServerMessage* msg, guint status, const std::string& body) {
  soup_server_message_set_status(msg, status, nullptr);
  soup_server_message_set_response(msg, "application/json", SOUP_MEMORY_COPY, body.data(), body.size());
}

}  // namespace

TestServer::TestServer() {
  server_ = soup_server_new("server-header", "zunt-test-server", nullptr);
  soup_server_add_handler(server_, "/api", handleApi, this, nullptr);
}

TestServer::~TestServer() {
  soup_server_disconnect(server_);
  g_object_unref(server_);
}

void TestServer::listen(std::uint16_t port) {
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  GSocketAddress* address = g_inet_socket_address_new(loopback, port);
  GError* error = nullptr;
  const gboolean ok = soup_server_listen(server_, address, static_cast<SoupServerListenOptions>(0), &error);
  g_object_unref(address);
  g_object_unref(loopback);
  if (!ok) {
    std::string message = error ? error->message : "unknown error";
    g_clear_error(&error);
    throw std::runtime_error("cannot listen: " + message);
  }
  GSList* uris = soup_server_get_uris(server_);
  if (uris) port_ = static_cast<std::uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data)));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
}

std::string TestServer::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

void TestServer::handleApi(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer) {
  if (std::strcmp(path, "/api/health") == 0) {
    respondJson(msg, 200, R"({"ok":true})");
    return;
  }
  respondJson(msg, 404, R"({"error":"not_found","message":"not found"})");
}

}  // namespace zunt::testserver
