/*
 * Hands a function to GLib's default main context, boxed on the heap because the C callback
 * carries only one pointer.
 */
#include "host/main_loop.hpp"

#include <glib.h>

namespace nuvra {

void run_on_main(std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  // A caller that already owns the context has the function run at once, before this returns. The
  // last argument frees the box afterwards.
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

}  // namespace nuvra
