#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <optional>

namespace zentick::platform::linux_host {

struct GdkEventDeleter {
  void operator()(GdkEvent* event) const { gdk_event_free(event); }
};
using GdkEventPtr = std::unique_ptr<GdkEvent, GdkEventDeleter>;

// Whether `button` (1 to 5) is down on the display server now: GTK may not have delivered a
// release that already happened, so a recorded press alone does not tell.
bool button_held(GtkWidget* widget, guint button);

// Gives `content` the release of `press`, which it will not see when the compositor or the window
// manager keeps the pointer for a move; else the web view would take the button as still down
// and miss the next press.
void send_release_of(GtkWidget* content, const GdkEvent& press);

// The button presses on a window's content, for a move that the page asks for from its press
// handler (GDK coordinates of the event's toplevel). Main thread only.
class GtkPressTracker {
 public:
  struct Press {
    guint button = 0;
    double root_x = 0;
    double root_y = 0;
    guint32 time = GDK_CURRENT_TIME;
  };

  GtkPressTracker() = default;
  ~GtkPressTracker();
  GtkPressTracker(const GtkPressTracker&) = delete;
  GtkPressTracker& operator=(const GtkPressTracker&) = delete;

  // Watches the presses and releases on `content` (before its own handlers; they still run).
  void watch(GtkWidget* content);

  // The last press when it was of the primary button and that button is still down: a click or
  // a tap is over before a move could start. None when no press was seen.
  std::optional<Press> held_primary_press() const;

  // Gives the content the release of the last press (send_release_of); the press is over then.
  void end_press_in_content();

 private:
  static gboolean on_press(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static gboolean on_release(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static void on_destroy(GtkWidget* widget, gpointer self);

  GtkWidget* content_ = nullptr;  // owned by its window; null once destroyed
  std::optional<Press> last_press_;
  bool released_ = false;
  GdkEventPtr press_event_;  // a copy of the last press
};

}  // namespace zentick::platform::linux_host
