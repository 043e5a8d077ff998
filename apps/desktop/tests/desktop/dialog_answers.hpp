#pragma once

#include <gtk/gtk.h>

#include <filesystem>

namespace velmora::desktop::suite {

// Answers a file dialog of the test shell through GTK itself, as a user would: the suite writes
// one answer a line to `answers` and the Nth dialog shown takes the Nth line. "cancel" presses
// the dialog's Cancel button; "accept <path>" goes to the path (the file to open, the folder to
// save in under the proposed name, the folder to choose), waits until the dialog shows it and
// presses the accept button. Before answering it appends what the dialog showed to `report`:
// "dialog <open|save|folder> name=<proposed name> filters=<names|none> parent=<yes|no>".
void answer_file_dialog(GtkFileChooserNative* native, const std::filesystem::path& answers,
                        const std::filesystem::path& report);

}  // namespace velmora::desktop::suite
