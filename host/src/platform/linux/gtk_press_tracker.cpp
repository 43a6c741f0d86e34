#include "platform/linux/gtk_press_tracker.hpp"

namespace zentick::platform::linux_host {
namespace {

unsigned button_mask(guint button) {
  return button >= 1 && button <= 5 ? static_cast<unsigned>(GDK_BUTTON1_MASK) << (button - 1) : 0;
}

}  // namespace

bool button_held(GtkWidget* widget, guint button) {
  GdkWindow* window = gtk_widget_get_window(widget);
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!window || !pointer || button_mask(button) == 0) return false;
  GdkModifierType mask{};
  gdk_device_get_state(pointer, window, nullptr, &mask);
  return (static_cast<unsigned>(mask) & button_mask(button)) != 0;
}

void send_release_of(GtkWidget* content, const GdkEvent& press) {
  GdkEventPtr release(gdk_event_copy(&press));
  release->type = GDK_BUTTON_RELEASE;
  release->button.state =
      static_cast<GdkModifierType>(release->button.state | button_mask(release->button.button));
  gtk_widget_event(content, release.get());
}

GtkPressTracker::~GtkPressTracker() {
  if (content_) g_signal_handlers_disconnect_by_data(content_, this);
}

void GtkPressTracker::watch(GtkWidget* content) {
  if (content_) g_signal_handlers_disconnect_by_data(content_, this);
  content_ = content;
  g_signal_connect(content, "button-press-event", G_CALLBACK(on_press), this);
  g_signal_connect(content, "button-release-event", G_CALLBACK(on_release), this);
  g_signal_connect(content, "destroy", G_CALLBACK(on_destroy), this);
}

gboolean GtkPressTracker::on_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto& tracker = *static_cast<GtkPressTracker*>(self);
  if (event->type == GDK_BUTTON_PRESS) {
    tracker.last_press_ = Press{event->button, event->x_root, event->y_root, event->time};
    tracker.released_ = false;
    tracker.press_event_.reset(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
  }
  return FALSE;
}

gboolean GtkPressTracker::on_release(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto& tracker = *static_cast<GtkPressTracker*>(self);
  if (tracker.last_press_ && tracker.last_press_->button == event->button) tracker.released_ = true;
  return FALSE;
}

void GtkPressTracker::on_destroy(GtkWidget*, gpointer self) {
  auto& tracker = *static_cast<GtkPressTracker*>(self);
  tracker.content_ = nullptr;
}

std::optional<GtkPressTracker::Press> GtkPressTracker::held_primary_press() const {
  if (!content_ || !last_press_ || released_) return std::nullopt;
  if (last_press_->button != GDK_BUTTON_PRIMARY) return std::nullopt;
  if (!button_held(content_, last_press_->button)) return std::nullopt;
  return last_press_;
}

void GtkPressTracker::end_press_in_content() {
  if (!press_event_ || !content_) return;
  send_release_of(content_, *press_event_);
  released_ = true;
}

}  // namespace zentick::platform::linux_host
