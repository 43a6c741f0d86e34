#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/card_shape.hpp"
#include "linux/gtk_scaled_fixture.hpp"
#include "platform/linux/card_input_shape.hpp"

// After gtest, whose names Xlib's macros (None, Bool) would replace.
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

namespace zentick::platform::linux_host {
namespace {

struct RegionDeleter {
  void operator()(cairo_region_t* region) const { cairo_region_destroy(region); }
};
using RegionPtr = std::unique_ptr<cairo_region_t, RegionDeleter>;

// The X server's input shape of the window, in device pixels.
RegionPtr input_shape(GtkWindow* window) {
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
  RegionPtr region(cairo_region_create());
  int count = 0;
  int ordering = 0;
  XRectangle* rects = XShapeGetRectangles(GDK_WINDOW_XDISPLAY(native), GDK_WINDOW_XID(native),
                                          ShapeInput, &count, &ordering);
  for (int i = 0; i < count; ++i) {
    const cairo_rectangle_int_t r{rects[i].x, rects[i].y, rects[i].width, rects[i].height};
    cairo_region_union_rectangle(region.get(), &r);
  }
  if (rects) XFree(rects);
  return region;
}

// The card of a content box of this logical size, GDK's scale 2 applied.
RegionPtr card_at_scale_two(int width, int height) {
  RegionPtr region(cairo_region_create());
  for (const config::Band& b : config::card_bands(width, height, 1.0)) {
    const cairo_rectangle_int_t r{b.x * 2, b.y * 2, b.width * 2, b.height * 2};
    cairo_region_union_rectangle(region.get(), &r);
  }
  return region;
}

std::string describe(const cairo_region_t* region) {
  std::string text;
  for (int i = 0; i < cairo_region_num_rectangles(region); ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(region, i, &r);
    text += std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
            std::to_string(r.height) + "; ";
  }
  return text;
}

TEST_F(GtkScaledFixture, OnlyTheCardTakesInputAndFollowsTheContentsSize) {
  GtkWindow* window = new_widget_window();
  keep_input_to_card(window, config::main_window);
  gtk_widget_show_all(GTK_WIDGET(window));
  ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));
  settle();
  // Logical 10,10 440x174 with the corners cut is 20,20 880x348 on the X server.
  RegionPtr want = card_at_scale_two(460, 194);
  RegionPtr got = input_shape(window);
  EXPECT_TRUE(cairo_region_equal(got.get(), want.get()))
      << "input shape " << describe(got.get()) << "\nthe card " << describe(want.get());
  cairo_rectangle_int_t extents;
  cairo_region_get_extents(got.get(), &extents);
  EXPECT_EQ((std::vector<int>{extents.x, extents.y, extents.width, extents.height}),
            (std::vector<int>{20, 20, 880, 348}));

  // A new size of the content (a new allocation) moves the centred card: the shape follows.
  gtk_widget_set_size_request(gtk_bin_get_child(GTK_BIN(window)), 300, 120);
  ASSERT_TRUE(
      iterate_until([&] { return gtk_widget_get_allocated_width(GTK_WIDGET(window)) == 300; }));
  settle();
  want = card_at_scale_two(300, 120);
  got = input_shape(window);
  EXPECT_TRUE(cairo_region_equal(got.get(), want.get()))
      << "input shape " << describe(got.get()) << "\nthe card " << describe(want.get());
  gtk_widget_destroy(GTK_WIDGET(window));
}

}  // namespace
}  // namespace zentick::platform::linux_host
