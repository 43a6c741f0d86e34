#include "platform/linux/card_input_shape.hpp"

#include <memory>
#include <vector>

#include "config/card_shape.hpp"

namespace zentick::platform::linux_host {
namespace {

struct RegionDeleter {
  void operator()(cairo_region_t* region) const { cairo_region_destroy(region); }
};
using RegionPtr = std::unique_ptr<cairo_region_t, RegionDeleter>;

constexpr const char* settings_key = "zentick-card-input-shape";

void apply(GtkWidget* widget) {
  GdkWindow* window = gtk_widget_get_window(widget);
  const auto* settings =
      static_cast<const config::WindowSettings*>(g_object_get_data(G_OBJECT(widget), settings_key));
  if (!window || !settings) return;
  // The page lays the card out in the content's box, which client-side decorations would offset.
  GtkAllocation box{};
  GtkWidget* content = gtk_bin_get_child(GTK_BIN(widget));
  if (content && gtk_widget_get_visible(content)) {
    gtk_widget_get_allocation(content, &box);
  } else {
    gtk_widget_get_allocation(widget, &box);
    box.x = box.y = 0;
  }
  // GDK takes the region in logical pixels. GTK 3 scales only by whole numbers, which GDK applies
  // itself on X11 and the compositor on Wayland, so the card is cut at scale 1: at scale 2 its
  // corners step by two device pixels.
  const std::vector<config::Band> bands = config::card_bands(box.width, box.height, 1.0, *settings);
  if (bands.empty()) {
    gdk_window_input_shape_combine_region(window, nullptr, 0, 0);  // no card: the whole window
    return;
  }
  RegionPtr region(cairo_region_create());
  for (const config::Band& band : bands) {
    const cairo_rectangle_int_t rect{box.x + band.x, box.y + band.y, band.width, band.height};
    cairo_region_union_rectangle(region.get(), &rect);
  }
  gdk_window_input_shape_combine_region(window, region.get(), 0, 0);
}

void on_realize_or_map(GtkWidget* widget, gpointer) {
  apply(widget);
}
void on_size_allocate(GtkWidget* widget, GdkRectangle*, gpointer) {
  apply(widget);
}
void on_scale_factor(GObject* widget, GParamSpec*, gpointer) {
  apply(GTK_WIDGET(widget));
}

}  // namespace

void keep_input_to_card(GtkWindow* window, const config::WindowSettings& settings) {
  g_object_set_data_full(G_OBJECT(window), settings_key, new config::WindowSettings(settings),
                         [](gpointer p) { delete static_cast<config::WindowSettings*>(p); });
  // After GTK's own handlers, which may set the shape themselves (client-side decorations).
  g_signal_connect_after(window, "realize", G_CALLBACK(on_realize_or_map), nullptr);
  g_signal_connect_after(window, "map", G_CALLBACK(on_realize_or_map), nullptr);
  g_signal_connect_after(window, "size-allocate", G_CALLBACK(on_size_allocate), nullptr);
  g_signal_connect_after(window, "notify::scale-factor", G_CALLBACK(on_scale_factor), nullptr);
  apply(GTK_WIDGET(window));
}

}  // namespace zentick::platform::linux_host
