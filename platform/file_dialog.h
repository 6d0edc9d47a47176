// The desktop's own file chooser (a native dialog), for the programs to ask where a file goes.
// UI thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/message_layer.h"

namespace tovik::platform {

struct save_dialog_t {
  std::string title;
  window_id_t owner = no_window;  // a window of the window layer; the dialog stays above it
  std::string folder;             // where the dialog opens
  std::string name;               // the name it proposes
};

// Shows a save dialog and returns at once. `done` is called once on the UI thread: with the
// path the operator chose (the operator has agreed to replace it when it exists), or nothing
// when the dialog was cancelled or closed. False, and `done` is never called, without a
// display.
bool ask_save_path(const save_dialog_t& dialog, std::function<void(std::optional<std::string>)> done);

}  // namespace tovik::platform
