// The runner's own method channels. Each returns the channel, which the application object owns.
#pragma once

#include <gtk/gtk.h>

#include "engine/method_channel.h"

zunt::engine::MethodChannel* video_poster_register(zunt::engine::Messenger& messenger);
zunt::engine::MethodChannel* file_drop_register(zunt::engine::Messenger& messenger, GtkWidget* view);
zunt::engine::MethodChannel* clipboard_register(zunt::engine::Messenger& messenger);
