// Running the loopback server as a process of its own.
#pragma once

namespace zunt::testserver {

// Stops the process when its parent goes (SIGTERM), then runs the default main loop until
// SIGTERM, SIGINT or SIGHUP. Returns instead of dying, so that the server's destructors run and
// its uploads folder does not outlive it.
void serveUntilStopped();

}  // namespace zunt::testserver
