/*
 * Answers the shell's native file dialogs from a script by driving the GTK widgets behind them.
 * Each call takes the next answer line, finds the visible chooser, reports what it shows, then
 * cancels at once or sends it to a path. Because GTK changes folder and selection in the
 * background, accepting is left to a timer on the main loop, which carries its state in a heap
 * object and frees it when done.
 */
#include "desktop/dialog_answers.hpp"

#include <fstream>
#include <string>
#include <vector>

namespace velmora::desktop::suite {

namespace {

// Counts calls, not dialogs found: a call that finds no chooser still uses up its answer line.
int dialogs_shown = 0;

// Index 0 is the first line. The file is read afresh each time, and a missing file or too few
// lines count as "cancel".
std::string answer_line(const std::filesystem::path& answers, int index) {
    std::ifstream in(answers);
    std::string line;
    for (int i = 0; i <= index; ++i) {
        if (!std::getline(in, line))
            return "cancel";
    }
    return line;
}

void report_line(const std::filesystem::path& report, const std::string& line) {
    std::ofstream(report, std::ios::app) << line << "\n";
}

// The chooser window GTK shows for the native dialog (outside a sandbox it is GTK's own).
GtkDialog* shown_chooser() {
    GtkDialog* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w != nullptr; w = w->next) {
        if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
            found = GTK_DIALOG(w->data);
    }
    // Frees only the list; the windows still belong to GTK.
    g_list_free(windows);
    return found;
}

// Takes ownership of a string GTK allocated; null becomes empty.
std::string take_string(gchar* text) {
    std::string out = text != nullptr ? text : "";
    g_free(text);
    return out;
}

// Resolves symbolic links so two spellings of one path compare equal; the path need not exist, and
// on an error it comes back unchanged.
std::string canonical(const std::string& path) {
    std::error_code ec;
    auto real = std::filesystem::weakly_canonical(path, ec);
    return ec ? path : real.string();
}

void press(GtkDialog* dialog, int response) {
    GtkWidget* button = gtk_dialog_get_widget_for_response(dialog, response);
    if (button != nullptr) {
        gtk_button_clicked(GTK_BUTTON(button));
    } else {
        gtk_dialog_response(dialog, response);
    }
}

// A dialog that was sent to a path and waits until it shows it.
struct Going {
    GtkDialog* dialog;
    GtkFileChooserAction action;
    std::string path;
    std::filesystem::path report;
    int ticks = 0;
};

// Timer callback: G_SOURCE_CONTINUE keeps it running, and both final outcomes fall through to the
// cleanup.
gboolean look_again(gpointer data) {
    auto* going = static_cast<Going*>(data);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(going->dialog);
    // An open dialog shows the file selected; the others show the folder they are in.
    std::string shown = take_string(going->action == GTK_FILE_CHOOSER_ACTION_OPEN
                                        ? gtk_file_chooser_get_filename(chooser)
                                        : gtk_file_chooser_get_current_folder(chooser));
    if (!shown.empty() && canonical(shown) == canonical(going->path)) {
        press(going->dialog, GTK_RESPONSE_ACCEPT);
    } else if (++going->ticks < 400) {
        return G_SOURCE_CONTINUE;
    } else {
        report_line(going->report, "dialog never showed " + going->path);
        press(going->dialog, GTK_RESPONSE_CANCEL);
    }
    // Drops the reference taken when the timer was set up, which kept the dialog object valid
    // between ticks.
    g_object_unref(going->dialog);
    delete going;
    return G_SOURCE_REMOVE;
}

}  // namespace

void answer_file_dialog(GtkFileChooserNative*, const std::filesystem::path& answers,
                        const std::filesystem::path& report) {
    std::string answer = answer_line(answers, dialogs_shown++);
    GtkDialog* dialog = shown_chooser();
    if (dialog == nullptr) {
        report_line(report, "dialog not shown");
        return;
    }
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    GtkFileChooserAction action = gtk_file_chooser_get_action(chooser);
    std::string kind = action == GTK_FILE_CHOOSER_ACTION_OPEN   ? "open"
                       : action == GTK_FILE_CHOOSER_ACTION_SAVE ? "save"
                                                                : "folder";
    std::string name = action == GTK_FILE_CHOOSER_ACTION_SAVE
                           ? take_string(gtk_file_chooser_get_current_name(chooser))
                           : "";
    std::string filters;
    GSList* list = gtk_file_chooser_list_filters(chooser);
    for (GSList* f = list; f != nullptr; f = f->next) {
        const char* filter_name = gtk_file_filter_get_name(GTK_FILE_FILTER(f->data));
        filters += (filters.empty() ? "" : ",") + std::string(filter_name ? filter_name : "?");
    }
    g_slist_free(list);
    bool parent = gtk_window_get_transient_for(GTK_WINDOW(dialog)) != nullptr;
    report_line(report, "dialog " + kind + " name=" + name +
                            " filters=" + (filters.empty() ? "none" : filters) +
                            " parent=" + (parent ? "yes" : "no"));

    // An empty or unknown answer cancels too.
    if (!answer.starts_with("accept ")) {
        press(dialog, GTK_RESPONSE_CANCEL);
        return;
    }
    // Skips the 7 characters of "accept ", so "accept /tmp/a" leaves "/tmp/a".
    std::string path = answer.substr(7);
    if (action == GTK_FILE_CHOOSER_ACTION_OPEN) {
        gtk_file_chooser_set_filename(chooser, path.c_str());
    } else {
        // Changes only the folder, so a save dialog keeps its proposed name.
        gtk_file_chooser_set_current_folder(chooser, path.c_str());
    }
    // The chooser goes there in the background: press accept once it shows the path.
    auto* going = new Going{GTK_DIALOG(g_object_ref(dialog)), action, path, report};
    g_timeout_add(25, look_again, going);
}

}  // namespace velmora::desktop::suite
