// The contract between the engine and the application library.
//
// The engine loads lib/libapp.so and calls its exported `zunt_app_main` once, on the main loop,
// after the view is realised and the runner's plug-ins and channels exist.
#pragma once

#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;

namespace zunt::engine {

class Messenger;

class EngineHost {
 public:
  virtual ~EngineHost() = default;

  // Every command-line argument after the program name.
  virtual const std::vector<std::string>& arguments() const = 0;
  virtual Messenger& messenger() = 0;
  virtual std::string assetsPath() const = 0;
  // Puts the application's view tree into the engine view. The engine's first frame is that tree's
  // first drawing, once the application has returned to the loop; later calls replace the tree.
  virtual void setRootWidget(GtkWidget* root) = 0;
  // The engine view itself (the window's content).
  virtual GtkWidget* view() = 0;
};

using AppEntryPoint = void (*)(EngineHost& host);
inline constexpr const char* kAppEntryPointSymbol = "zunt_app_main";

}  // namespace zunt::engine
