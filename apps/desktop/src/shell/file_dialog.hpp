#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

namespace velmora::desktop {

// What a file dialog shows: its kind, the proposed file name (save), the "CSV" filter and
// whether it is attached to the main window.
struct FileDialogRequest {
    GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
    std::optional<std::string> name;
    bool csv_filter = false;
    bool parent = false;
};

// Shows the system's file dialog on the main thread (from any thread); `done` gets the chosen
// path, or none when the dialog was cancelled. The shell's `on_file_dialog` hook sees each
// dialog once it is shown.
void run_file_dialog(FileDialogRequest request,
                     std::function<void(std::optional<std::string>)> done);

}  // namespace velmora::desktop
