// Service information that needs no account.
#include "testserver/router.h"
#include "testserver/server_state.h"

namespace zunt::testserver {

// Registers a public GET route that reads the advertised upload limit from the attachment store on
// each request, so later changes show without re-registering.
void addServiceRoutes(Router& router) {
  router.add("GET", "/api/about", Access::Public, [](Request&, ServerState& state) {
    return Reply::json(200, boost::json::object{{"copyright", "© Brelwood"},
                                                {"max_upload_mb", state.attachments.advertisedMaxMb}});
  });
}

}  // namespace zunt::testserver
