/*
 * Builds a native GTK chooser from the request and shows it without waiting; the answer comes
 * later through the dialog's response signal. Until then the dialog and a heap copy of the
 * callback stay alive by themselves, and the response handler releases both.
 */
#include "shell/file_dialog.hpp"

#include "shell/main_thread.hpp"
#include "shell/shell.hpp"

namespace velmora::desktop {

void run_file_dialog(FileDialogRequest request,
                     std::function<void(std::optional<std::string>)> done) {
    run_on_main([request = std::move(request), done = std::move(done)] {
        Shell& shell = Shell::get();
        GtkWindow* owner = request.parent ? shell.main_window() : nullptr;
        GtkFileChooserNative* dialog =
            gtk_file_chooser_native_new(nullptr, owner, request.action, nullptr, nullptr);
        if (request.name)
            gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), request.name->c_str());
        if (request.action == GTK_FILE_CHOOSER_ACTION_SAVE)
            gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
        if (request.csv_filter) {
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, "CSV");
            // Patterns distinguish case, so both spellings are listed.
            for (const char* p : {"*.csv", "*.tsv", "*.txt", "*.CSV", "*.TSV", "*.TXT"})
                gtk_file_filter_add_pattern(filter, p);
            gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
        }
        // `done` is const inside this lambda, so it is copied; the copy must outlive the lambda,
        // which ends before the user answers.
        auto* callback = new std::function<void(std::optional<std::string>)>(done);
        g_signal_connect(
            dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                auto* cb = static_cast<std::function<void(std::optional<std::string>)>*>(data);
                std::optional<std::string> picked;
                // Cancelling or closing the dialog gives another response and leaves `picked`
                // empty, as does an accepted choice without a local path.
                if (response == GTK_RESPONSE_ACCEPT) {
                    gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d));
                    if (file != nullptr)
                        picked = file;
                    g_free(file);
                }
                (*cb)(picked);
                delete cb;
                // Drops the reference that gtk_file_chooser_native_new gave to its caller.
                g_object_unref(d);
            }),
            callback);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
        if (shell.options().on_file_dialog)
            shell.options().on_file_dialog(dialog);
    });
}

}  // namespace velmora::desktop
