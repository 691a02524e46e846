// The programs reach the window layer only once a plug-in has loaded it:
// the link then dispatches the waiting messages as the layer's own pump.
// (This test binary links the layer, so the layer is loaded here.)
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/window/window.h"
#include "platform/window_link.h"

namespace {

int g_seen = 0;

nvxw_lresult count_proc(nvxw_hwnd hwnd, unsigned int message, nvxw_wparam wparam, nvxw_lparam lparam) {
  if (message == 0x0401) g_seen += static_cast<int>(wparam);
  return nvxw_def_window_proc(hwnd, message, wparam, lparam);
}

TEST(WindowLink, PumpsTheLoadedLayersMessages) {
  setenv("NUVEX_WIN_BACKEND", "headless", 1);
  ASSERT_NE(nvxw_register_class("window_link_test", count_proc), 0);
  nvxw_hwnd w = nvxw_create_window("window_link_test", "t", 0, 0, 0, 16, 16, 0);
  ASSERT_NE(w, 0u);
  while (window_pump_messages() > 0) {}
  g_seen = 0;
  ASSERT_NE(nvxw_post_message(w, 0x0401, 3, 0), 0);
  ASSERT_NE(nvxw_post_message(w, 0x0401, 4, 0), 0);
  EXPECT_GE(window_pump_messages(), 2);
  EXPECT_EQ(g_seen, 7);
  EXPECT_EQ(window_pump_messages(), 0);
  nvxw_destroy_window(w);
  nvxw_unregister_class("window_link_test");
}

}  // namespace
