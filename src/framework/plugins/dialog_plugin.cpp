#include "framework/plugins/dialog_plugin.h"

#include "framework/plugins/plugin_commands.h"
#include "framework/runtime.h"
#include "framework/try.h"

#include <fmt/format.h>
#include <future>
#include <gtk/gtk.h>

namespace tovi::framework {

namespace {

using Json = nlohmann::ordered_json;

constexpr char const* NO_DISPLAY = "dialogs are not available: no display";

// Adds one GTK filter per entry, in the order given. An entry may hold several extensions, which
// become patterns of the same filter.
void add_filters(GtkFileChooser* chooser, std::vector<DialogFilter> const& filters)
{
    for (auto const& filter : filters) {
        GtkFileFilter* gtk_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
        for (auto const& extension : filter.extensions) {
            // "png" becomes "*.png". A lone "*" is kept as it is, because "*.*" would hide files
            // whose names have no dot.
            auto pattern = extension == "*" ? std::string("*") : "*." + extension;
            gtk_file_filter_add_pattern(gtk_filter, pattern.c_str());
        }
        gtk_file_chooser_add_filter(chooser, gtk_filter); // takes the floating reference
    }
}

// Takes over a string that GLib allocated: copies it, then frees the original, so the caller must
// not use `text` afterwards. Null gives an empty string, and g_free accepts null.
std::string owned_text(char* text)
{
    std::string copy = text ? text : "";
    g_free(text);
    return copy;
}

// The chosen file as a path where it has one, otherwise as its URI.
SaveLocation location_of(GFile* file)
{
    SaveLocation location;
    location.uri = owned_text(g_file_get_uri(file));
    // A file without a local path, such as one on some remote mounts, gives null here, and `path`
    // then stays unset so that location_json falls back to the URI.
    if (char* path = g_file_get_path(file)) {
        location.path = std::filesystem::path(path);
        g_free(path);
    }
    return location;
}

// What a chooser needs to know, gathered before any GTK call so that it can be filled on a worker.
// An empty title, file name or folder means that GTK's default is left alone.
struct ChooserRequest {
    GtkFileChooserAction action { GTK_FILE_CHOOSER_ACTION_OPEN };
    std::string title;
    std::string file_name;
    std::string folder;
    std::vector<DialogFilter> filters;
    bool multiple { false };
};

using ChooserResult = std::expected<std::optional<std::vector<SaveLocation>>, std::string>;

GtkFileChooserNative* build_chooser(ChooserRequest const& request)
{
    bool const saving = request.action == GTK_FILE_CHOOSER_ACTION_SAVE;
    // No button labels of our own: the toolkit (or the desktop's portal) then gives its own,
    // in the user's language like the rest of the dialog.
    GtkFileChooserNative* native = gtk_file_chooser_native_new(
        request.title.empty() ? nullptr : request.title.c_str(), nullptr, request.action, nullptr, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(native);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_select_multiple(chooser, request.multiple);
    if (!request.folder.empty())
        gtk_file_chooser_set_current_folder(chooser, request.folder.c_str());
    if (saving && !request.file_name.empty())
        gtk_file_chooser_set_current_name(chooser, request.file_name.c_str());
    add_filters(chooser, request.filters);
    return native;
}

// The choice in a chooser that the user closed with `response`; destroys the chooser.
std::optional<std::vector<SaveLocation>> finish_chooser(GtkFileChooserNative* native, gint response)
{
    // Stays empty for every response but accept, so cancelling and closing the window look the
    // same to callers.
    std::optional<std::vector<SaveLocation>> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
        chosen.emplace();
        // The files have to be read before the chooser is destroyed below. The list and the GFile
        // in each item are ours, hence the full free after the copies are made.
        GSList* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(native));
        for (GSList* item = files; item; item = item->next)
            chosen->push_back(location_of(G_FILE(item->data)));
        g_slist_free_full(files, g_object_unref);
        // Callers take front() of a present list without checking its size, so an accepted but
        // empty choice is turned into no choice.
        if (chosen->empty())
            chosen.reset();
    }
    // Destroying closes the dialog but leaves our reference, which is dropped next. Inside the
    // response signal the emission holds a reference of its own, so the object outlasts the
    // handler.
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(native));
    g_object_unref(native);
    return chosen;
}

// Lives on the heap because the main thread's step ends long before the user answers. Once the
// signal is connected, on_chooser_response owns it and deletes it.
struct PendingChooser {
    std::promise<ChooserResult> promise;
};

void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data)
{
    auto* pending = static_cast<PendingChooser*>(data);
    // Setting the value wakes the worker in run_chooser. The result sits in the state shared with
    // the future, so deleting the promise right afterwards takes nothing from the worker.
    pending->promise.set_value(finish_chooser(GTK_FILE_CHOOSER_NATIVE(dialog), response));
    delete pending;
}

// Shows one file chooser and waits for the user to close it; empty when they closed it
// without a choice. From a worker the chooser is shown on the main thread and answered
// from its response signal, so the main loop is never nested and several choosers can be
// open at once; on the main thread itself it runs modally in place.
ChooserResult run_chooser(MainThread& main_thread, ChooserRequest const& request)
{
    if (main_thread.is_current()) {
        if (!gdk_display_get_default())
            return std::unexpected(std::string(NO_DISPLAY));
        GtkFileChooserNative* native = build_chooser(request);
        gint const response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(native));
        return finish_chooser(native, response);
    }
    auto* pending = new PendingChooser;
    auto answer = pending->promise.get_future();
    TRY(main_thread.run([&]() -> std::expected<void, std::string> {
        if (!gdk_display_get_default()) {
            delete pending;
            return std::unexpected(std::string(NO_DISPLAY));
        }
        GtkFileChooserNative* native = build_chooser(request);
        g_signal_connect(native, "response", G_CALLBACK(on_chooser_response), pending);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
        return {};
    }));
    // The user may take minutes: the worker is stood in for meanwhile.
    Runtime::Waiting waiting;
    return answer.get();
}

// Reads leniently: a missing or non-array "filters" gives none, entries that are not objects and
// extensions that are not strings are skipped. An entry without extensions is still kept.
std::vector<DialogFilter> read_filters(Json const& options)
{
    std::vector<DialogFilter> filters;
    auto found = options.find("filters");
    if (found == options.end() || !found->is_array())
        return filters;
    for (auto const& entry : *found) {
        if (!entry.is_object())
            continue;
        DialogFilter filter;
        filter.name = entry.value("name", "");
        if (auto extensions = entry.find("extensions"); extensions != entry.end() && extensions->is_array()) {
            for (auto const& extension : *extensions) {
                if (extension.is_string())
                    filter.extensions.push_back(extension.get<std::string>());
            }
        }
        filters.push_back(std::move(filter));
    }
    return filters;
}

// A missing key and a value of another type both give an empty string, which the callers treat as
// not given.
std::string optional_text(Json const& object, char const* key)
{
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool optional_flag(Json const& object, char const* key)
{
    auto found = object.find(key);
    return found != object.end() && found->is_boolean() && found->get<bool>();
}

// The page gets a bare string either way: the local path where there is one, otherwise the URI.
Json location_json(SaveLocation const& location)
{
    return location.path ? Json(location.path->string()) : Json(location.uri);
}

// Message, open and save, as the page's dialog helpers call them.
class DialogPlugin final : public Plugin {
public:
    std::string_view name() const override { return "dialog"; }

    PluginResult invoke(PluginCall const& call) override { return m_commands.invoke(name(), call); }

private:
    // Returns a copy of the call's "options", or an empty object when it is missing or no object,
    // so the lookups that follow always have an object to search.
    static Json options_of(PluginCall const& call)
    {
        if (call.args.is_object()) {
            auto found = call.args.find("options");
            if (found != call.args.end() && found->is_object())
                return *found;
        }
        return Json::object();
    }

    // Splits a suggested path into start folder and file name. An existing directory is used whole
    // as the folder. Otherwise "/home/me/report.txt" gives the folder "/home/me" and the name
    // "report.txt", while a bare "report.txt" sets the name alone.
    static void apply_default_path(ChooserRequest& request, std::string const& default_path)
    {
        if (default_path.empty())
            return;
        std::filesystem::path path(default_path);
        // Errors are taken in here instead of thrown; a path that cannot be examined counts as no
        // directory and is split.
        std::error_code error;
        if (std::filesystem::is_directory(path, error)) {
            request.folder = path.string();
            return;
        }
        if (path.has_parent_path())
            request.folder = path.parent_path().string();
        request.file_name = path.filename().string();
    }

    static PluginResult save(PluginCall const& call)
    {
        auto options = options_of(call);
        ChooserRequest request;
        request.action = GTK_FILE_CHOOSER_ACTION_SAVE;
        request.title = optional_text(options, "title");
        request.filters = read_filters(options);
        apply_default_path(request, optional_text(options, "defaultPath"));
        auto chosen = TRY(run_chooser(call.app.main_thread(), request));
        if (!chosen)
            return nullptr;
        return location_json(chosen->front());
    }

    static PluginResult open(PluginCall const& call)
    {
        auto options = options_of(call);
        ChooserRequest request;
        request.action = optional_flag(options, "directory") ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                             : GTK_FILE_CHOOSER_ACTION_OPEN;
        request.title = optional_text(options, "title");
        request.filters = read_filters(options);
        request.multiple = optional_flag(options, "multiple");
        auto default_path = optional_text(options, "defaultPath");
        if (!default_path.empty())
            request.folder = default_path;
        auto chosen = TRY(run_chooser(call.app.main_thread(), request));
        if (!chosen)
            return nullptr;
        if (!request.multiple)
            return location_json(chosen->front());
        Json list = Json::array();
        for (auto const& location : *chosen)
            list.push_back(location_json(location));
        return list;
    }

    static PluginResult message(PluginCall const& call)
    {
        auto const args = arguments_of(call);
        auto text = TRY(args.required_string("message"));
        auto title = TRY(args.optional("title", json_reader::read_string));
        auto kind = TRY(args.optional("kind", json_reader::read_string));
        auto ok_label = TRY(args.optional("okButtonLabel", json_reader::read_string));
        return call.app.main_thread().run([&]() -> PluginResult {
            if (!gdk_display_get_default())
                return std::unexpected(std::string(NO_DISPLAY));
            GtkMessageType type = GTK_MESSAGE_INFO;
            if (kind == "warning")
                type = GTK_MESSAGE_WARNING;
            else if (kind == "error")
                type = GTK_MESSAGE_ERROR;
            GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s", text.c_str());
            gtk_dialog_add_button(GTK_DIALOG(dialog), ok_label.value_or("OK").c_str(), GTK_RESPONSE_OK);
            if (title)
                gtk_window_set_title(GTK_WINDOW(dialog), title->c_str());
            gint const response = gtk_dialog_run(GTK_DIALOG(dialog));
            gtk_widget_destroy(dialog);
            return response == GTK_RESPONSE_OK;
        });
    }

    PluginCommands const m_commands { { "message", message }, { "open", open }, { "save", save } };
};

}

SaveDialogResult gtk_save_file_dialog(MainThread& main_thread, SaveDialogOptions const& options)
{
    ChooserRequest request;
    request.action = GTK_FILE_CHOOSER_ACTION_SAVE;
    request.title = options.title;
    request.file_name = options.file_name;
    request.filters = options.filters;
    auto chosen = TRY(run_chooser(main_thread, request));
    if (!chosen)
        return std::optional<SaveLocation> {};
    return std::optional<SaveLocation>(chosen->front());
}

std::unique_ptr<Plugin> make_dialog_plugin() { return std::make_unique<DialogPlugin>(); }

}
