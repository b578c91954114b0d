// Desktop plug-ins register their channels through a registrar named after the plug-in.
#pragma once

#include <memory>
#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;

namespace zunt::engine {

class Messenger;

class PluginRegistrar {
 public:
  PluginRegistrar(std::string name, Messenger& messenger, GtkWidget* view)
      : name_(std::move(name)), messenger_(messenger), view_(view) {}
  const std::string& pluginName() const { return name_; }
  Messenger& messenger() { return messenger_; }
  GtkWidget* view() { return view_; }

 private:
  std::string name_;
  Messenger& messenger_;
  GtkWidget* view_;
};

class PluginRegistry {
 public:
  virtual ~PluginRegistry() = default;
  virtual std::shared_ptr<PluginRegistrar> registrarForPlugin(const std::string& name) = 0;
  // Names asked for so far, in order.
  virtual const std::vector<std::string>& registeredPlugins() const = 0;
};

}  // namespace zunt::engine
