#include <gtk/gtk.h>

#include <future>
#include <memory>
#include <stop_token>

#include "platform/dialogs/dialogs.h"

namespace norvessa::platform {
namespace {

// Touched only on the main loop once handed over: the response and a close asked for by
// the caller race there, and whichever comes first answers.
struct Request {
  GtkFileChooserAction action;
  std::string title;
  std::string current_name;
  FileFilter filter;
  std::promise<Result<std::string>> answer;
  GtkFileChooserNative* dialog = nullptr;
  bool answered = false;
};
using SharedRequest = std::shared_ptr<Request>;

void Answer(Request& request, std::string path) {
  if (request.answered) return;
  request.answered = true;
  request.answer.set_value(std::move(path));
  if (request.dialog != nullptr) {
    g_object_unref(request.dialog);
    request.dialog = nullptr;
  }
}

void OnResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* request = static_cast<SharedRequest*>(data);
  std::string path;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      path = chosen;
      g_free(chosen);
    }
  }
  Answer(**request, std::move(path));
}

void DropRequest(gpointer data, GClosure*) { delete static_cast<SharedRequest*>(data); }

// On the main loop: a dialog still open is closed and answers as a cancel.
gboolean Close(gpointer data) {
  std::unique_ptr<SharedRequest> request(static_cast<SharedRequest*>(data));
  if (!(*request)->answered && (*request)->dialog != nullptr) {
    gtk_native_dialog_hide(GTK_NATIVE_DIALOG((*request)->dialog));
  }
  Answer(**request, "");
  return G_SOURCE_REMOVE;
}

// On the main loop: the dialog is shown and answers through OnResponse.
gboolean Show(gpointer data) {
  std::unique_ptr<SharedRequest> held(static_cast<SharedRequest*>(data));
  Request* request = held->get();
  if (request->answered) return G_SOURCE_REMOVE;  // closed before it could be shown
  const bool save = request->action == GTK_FILE_CHOOSER_ACTION_SAVE;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      request->title.empty() ? nullptr : request->title.c_str(), nullptr, request->action,
      nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  if (save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!request->current_name.empty()) {
      gtk_file_chooser_set_current_name(chooser, request->current_name.c_str());
    }
  }
  if (!request->filter.pattern.empty()) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, request->filter.display_name.c_str());
    gtk_file_filter_add_pattern(filter, request->filter.pattern.c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
  request->dialog = dialog;
  g_signal_connect_data(dialog, "response", G_CALLBACK(OnResponse), held.release(), DropRequest,
                        GConnectFlags{});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  return G_SOURCE_REMOVE;
}

class GtkFileDialogs final : public Dialogs {
 public:
  Result<std::string> SaveFile(const SaveDialogOptions& options) override {
    return Run(GTK_FILE_CHOOSER_ACTION_SAVE, options.title, options.default_filename,
               options.filter, options.close);
  }
  Result<std::string> OpenFile(const OpenDialogOptions& options) override {
    return Run(GTK_FILE_CHOOSER_ACTION_OPEN, options.title, "", options.filter);
  }
  Result<std::string> PickFolder(const FolderDialogOptions& options) override {
    return Run(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, options.title, "", {});
  }

 private:
  static Result<std::string> Run(GtkFileChooserAction action, const std::string& title,
                                 const std::string& name, const FileFilter& filter,
                                 std::stop_token close = {}) {
    if (g_main_context_is_owner(g_main_context_default())) {
      return Fail(MakeError("a file dialog cannot wait on the main loop's own thread"));
    }
    auto request = std::make_shared<Request>(Request{action, title, name, filter, {}});
    auto answer = request->answer.get_future();
    g_main_context_invoke(nullptr, &Show, new SharedRequest(request));
    std::stop_callback on_close(close, [request] {
      g_main_context_invoke(nullptr, &Close, new SharedRequest(request));
    });
    return answer.get();
  }
};

}  // namespace

std::shared_ptr<Dialogs> GtkDialogs() { return std::make_shared<GtkFileDialogs>(); }

}  // namespace norvessa::platform
