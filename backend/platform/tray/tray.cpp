#include "platform/tray/tray.h"

#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>
#include <string>
#include <utility>

#include "core/base/log.h"
#include "platform/icon/icon.h"

namespace norvessa::platform {

struct Tray::Impl {
  std::function<void()> open;
  std::function<void()> quit;
  bool quitting = false;
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
};

namespace {

void OnOpen(GtkMenuItem*, gpointer data) {
  auto* impl = static_cast<Tray::Impl*>(data);
  if (impl->open) impl->open();
}

void OnQuit(GtkMenuItem*, gpointer data) {
  auto* impl = static_cast<Tray::Impl*>(data);
  if (impl->quitting) return;
  impl->quitting = true;
  if (impl->quit) impl->quit();
}

void OnConnectionChanged(AppIndicator*, gboolean connected, gpointer) {
  if (connected) {
    LOG("tray: icon shown");
  } else {
    LOG("tray: no tray host, running without the tray icon");
  }
}

GtkWidget* AddItem(GtkWidget* menu, std::string_view label, GCallback on_click, Tray::Impl* impl) {
  std::string text(label);
  GtkWidget* item = gtk_menu_item_new_with_label(text.c_str());
  g_signal_connect(item, "activate", on_click, impl);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  return item;
}

}  // namespace

Tray::Tray(std::function<void()> open, std::function<void()> quit)
    : impl_(std::make_unique<Impl>()) {
  impl_->open = std::move(open);
  impl_->quit = std::move(quit);
}

Tray::~Tray() {
  if (impl_->indicator != nullptr) {
    app_indicator_set_status(impl_->indicator, APP_INDICATOR_STATUS_PASSIVE);
    g_signal_handlers_disconnect_by_data(impl_->indicator, impl_.get());
    g_object_unref(impl_->indicator);
  }
  if (impl_->menu != nullptr) {
    gtk_widget_destroy(impl_->menu);
    g_object_unref(impl_->menu);
  }
}

Status Tray::Start() {
  if (impl_->indicator != nullptr) return Fail(MakeError("tray already started"));
  std::string title(kTrayTitle);
  // The program's own icon, looked up by name in the user's icon folder where it is
  // installed first; without it the host shows its stand-in for a missing icon.
  const std::filesystem::path icons = UserIconsRoot();
  if (auto installed = InstallIcon(icons); !installed) {
    LOG("tray: cannot install the icon: {}", installed.error().message);
  }
  std::string icon(kIconName);
  impl_->indicator = app_indicator_new_with_path("norvessa", icon.c_str(),
                                                 APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                 icons.c_str());
  app_indicator_set_title(impl_->indicator, title.c_str());
  g_signal_connect(impl_->indicator, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED,
                   G_CALLBACK(OnConnectionChanged), impl_.get());

  GtkWidget* menu = gtk_menu_new();
  impl_->menu = GTK_WIDGET(g_object_ref_sink(menu));
  AddItem(menu, kTrayOpen, G_CALLBACK(OnOpen), impl_.get());
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
  AddItem(menu, kTrayQuit, G_CALLBACK(OnQuit), impl_.get());
  gtk_widget_show_all(menu);
  app_indicator_set_menu(impl_->indicator, GTK_MENU(menu));
  app_indicator_set_status(impl_->indicator, APP_INDICATOR_STATUS_ACTIVE);
  return Ok();
}

}  // namespace norvessa::platform
