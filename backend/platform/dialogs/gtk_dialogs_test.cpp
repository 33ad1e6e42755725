// GTK's file chooser shown on the main loop for a waiting worker, answered the way a user
// answers it (a chosen file, or cancel). Needs a display: run under Xvfb by the wrapper.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <stop_token>
#include <thread>

#include "platform/dialogs/dialogs.h"

namespace norvessa::platform {
namespace {

GtkFileChooserDialog* FindChooser() {
  GList* windows = gtk_window_list_toplevels();
  GtkFileChooserDialog* found = nullptr;
  for (GList* w = windows; w != nullptr; w = w->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) {
      found = GTK_FILE_CHOOSER_DIALOG(w->data);
    }
  }
  g_list_free(windows);
  return found;
}

struct Answered {
  GMainLoop* loop = nullptr;
  std::function<void(GtkFileChooserDialog*)> answer;
  bool seen = false;
};

// Runs the main loop while `call` waits on a worker thread; `answer` plays the user once the
// chooser is on screen.
Result<std::string> RunDialog(std::function<Result<std::string>()> call,
                              std::function<void(GtkFileChooserDialog*)> answer) {
  Answered state{g_main_loop_new(nullptr, FALSE), std::move(answer)};
  std::optional<Result<std::string>> result;
  std::thread worker([&] {
    result = call();
    g_idle_add(
        +[](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        state.loop);
  });
  guint poll = g_timeout_add(
      50,
      +[](gpointer data) -> gboolean {
        auto* s = static_cast<Answered*>(data);
        if (s->seen) return G_SOURCE_CONTINUE;
        if (GtkFileChooserDialog* chooser = FindChooser()) {
          s->seen = true;
          s->answer(chooser);
        }
        return G_SOURCE_CONTINUE;
      },
      &state);
  guint limit = g_timeout_add_seconds(
      30,
      +[](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      state.loop);
  g_main_loop_run(state.loop);
  g_source_remove(poll);
  g_source_remove(limit);
  worker.join();
  g_main_loop_unref(state.loop);
  EXPECT_TRUE(state.seen) << "the chooser never showed";
  return result ? *result : Result<std::string>(Fail(MakeError("no answer")));
}

class GtkDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
    dir_ = std::filesystem::temp_directory_path() / "nv-gtk-dialogs";
    std::filesystem::create_directories(dir_);
  }
  std::filesystem::path dir_;
  std::shared_ptr<Dialogs> dialogs_ = GtkDialogs();
};

TEST_F(GtkDialogsTest, ASaveOffersTheDefaultNameAndOneFilterAndAnswersTheChosenPath) {
  std::string offered;
  std::string filter_name;
  auto path = RunDialog(
      [&] {
        return dialogs_->SaveFile(
            {.default_filename = "bill.pdf", .filter = {"PDF Documents (*.pdf)", "*.pdf"}});
      },
      [&](GtkFileChooserDialog* chooser) {
        auto* fc = GTK_FILE_CHOOSER(chooser);
        gchar* name = gtk_file_chooser_get_current_name(fc);
        offered = name ? name : "";
        g_free(name);
        if (GtkFileFilter* f = gtk_file_chooser_get_filter(fc)) {
          filter_name = gtk_file_filter_get_name(f);
        }
        gtk_file_chooser_set_current_folder(fc, dir_.c_str());
        gtk_file_chooser_set_current_name(fc, "chosen.pdf");
        // The folder loads asynchronously; the user clicks once it shows.
        g_timeout_add(
            300,
            +[](gpointer dialog) -> gboolean {
              GtkWidget* accept =
                  gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
              if (accept != nullptr) gtk_button_clicked(GTK_BUTTON(accept));
              return G_SOURCE_REMOVE;
            },
            chooser);
      });
  ASSERT_TRUE(path) << path.error().message;
  EXPECT_EQ(*path, (dir_ / "chosen.pdf").string());
  EXPECT_EQ(offered, "bill.pdf");
  EXPECT_EQ(filter_name, "PDF Documents (*.pdf)");
}

TEST_F(GtkDialogsTest, CancellingAnswersAnEmptyPath) {
  auto path = RunDialog(
      [&] { return dialogs_->OpenFile({.title = "Import", .filter = {"Excel", "*.xlsx"}}); },
      [](GtkFileChooserDialog* chooser) {
        gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
      });
  ASSERT_TRUE(path) << path.error().message;
  EXPECT_EQ(*path, "");
}

TEST_F(GtkDialogsTest, AStopClosesAnOpenSaveDialogWhichAnswersAsACancel) {
  std::stop_source close;
  bool still_open_after = true;
  auto path = RunDialog(
      [&] { return dialogs_->SaveFile({.default_filename = "a.zip", .close = close.get_token()}); },
      [&](GtkFileChooserDialog*) { close.request_stop(); });
  ASSERT_TRUE(path) << path.error().message;
  EXPECT_EQ(*path, "");
  // The answer came once the close ran on the main loop, which hid the chooser first.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  still_open_after = FindChooser() != nullptr;
  EXPECT_FALSE(still_open_after);
}

TEST_F(GtkDialogsTest, TheMainLoopsOwnThreadIsRefusedInsteadOfWaitingForever) {
  g_main_context_acquire(g_main_context_default());
  auto path = dialogs_->SaveFile({.default_filename = "a.pdf"});
  g_main_context_release(g_main_context_default());
  EXPECT_FALSE(path);
}

}  // namespace
}  // namespace norvessa::platform
