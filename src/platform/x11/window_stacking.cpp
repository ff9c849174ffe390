#include "platform/x11/window_stacking.h"

#include <algorithm>

#include "platform/x11/loop_connection.h"
#include "platform/x11/loop_events.h"
#include "platform/x11/window_manager.h"

namespace platform::x11 {

namespace {

struct Known {
  bool watching = false;
  Window window = None;  // the window the answer is about
  bool above_all = false;
};
Known g_known;

}  // namespace

bool AboveAllOthers(Window window) {
  if (!g_known.watching) {
    g_known.watching = true;
    // Every event for the root's children may change what is above whom.
    WatchRootEvents(SubstructureNotifyMask, [](const XEvent& event) {
      if (event.type != PropertyNotify && event.type != Expose) g_known.window = None;
    });
    BeforeDisplayCloses([] { g_known = Known{}; });
  }
  if (g_known.window == window) return g_known.above_all;
  const Window top = TopLevelOf(Dpy(), Root(), window);
  const auto stack = RootStack(Dpy(), Root());
  const auto own = std::find_if(stack.begin(), stack.end(), [&](const StackEntry& e) { return e.window == top; });
  // Frames may be override-redirect windows (icewm's, fluxbox's): anything shown above it
  // that overlaps it counts, a panel elsewhere does not.
  g_known.above_all = top != None && own != stack.end() && own->viewable &&
                      std::none_of(own + 1, stack.end(), [&](const StackEntry& e) {
                        return e.viewable && Overlaps(e.rect, own->rect);
                      });
  g_known.window = window;
  return g_known.above_all;
}

}  // namespace platform::x11
