// Showing an item in the file manager: the FileManager1 call over a private
// session bus (a stand-in file manager that records what it is asked to show),
// and the xdg-open fallback (a stand-in program that records its arguments).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "companion_support.hpp"
#include "platform/file_manager.hpp"

using namespace nuvra;
using namespace nuvra::testing;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A private session bus with a stand-in file manager on it.
class FileManagerBus {
 public:
  // hold: keep every call unanswered until release_with_error().
  explicit FileManagerBus(bool hold = false) : hold_(hold) {
    // With --nofork the daemon stays our direct child, so its pid can be signalled and waited for.
    // It prints its address on standard output, which the pipe below reads.
    gchar* argv[] = {const_cast<gchar*>("dbus-daemon"), const_cast<gchar*>("--session"),
                     const_cast<gchar*>("--nofork"), const_cast<gchar*>("--print-address=1"), nullptr};
    gint out = -1;
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, argv, nullptr,
                                  static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
                                  nullptr, &daemon_, nullptr, &out, nullptr, &error)) {
      // A constructor has no return value, so the text is kept for failure(), which a test checks
      // before it connects. The service thread is not started on this path, hence the joinable()
      // check in the destructor.
      failure_ = error->message;
      g_error_free(error);
      return;
    }
    // Reading stops at the newline, since the daemon keeps running and waiting for end of file
    // could block.
    std::string line;
    char c;
    while (::read(out, &c, 1) == 1 && c != '\n') line += c;
    ::close(out);
    address_ = line;
    // address_ must be set by now, because serve() connects with it on the new thread.
    service_ = std::thread([this] { serve(); });
    std::unique_lock lock(mu_);
    // Waits until serve() has asked for the bus name, so a test's first call does not arrive too
    // early. After 10 s the constructor returns anyway.
    cv_.wait_for(lock, 10s, [&] { return ready_; });
  }
  ~FileManagerBus() {
    // The order matters: quitting the loop lets serve() return, join() waits for it to close its
    // connection, and only then is the daemon ended and reaped.
    if (loop_) g_main_loop_quit(loop_);
    if (service_.joinable()) service_.join();
    if (daemon_ > 0) {
      ::kill(daemon_, SIGTERM);
      ::waitpid(daemon_, nullptr, 0);
    }
  }

  const std::string& failure() const { return failure_; }

  // Opens a separate connection on each call, and the caller owns the reference. The message bus
  // flag makes it register with the daemon; without it the connection could not be used to reach
  // other names. Returns null on failure.
  GDBusConnection* connect() const {
    GError* error = nullptr;
    GDBusConnection* c = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (error) g_error_free(error);
    return c;
  }

  std::vector<std::string> shown() {
    std::lock_guard lock(mu_);
    return shown_;
  }

  // Answers every held call with an error, from the service's own thread.
  void release_with_error() {
    // Queues the work for the loop in serve() and returns without waiting for the answers to go
    // out.
    g_main_context_invoke(
        ctx_,
        [](gpointer self) -> gboolean {
          auto* me = static_cast<FileManagerBus*>(self);
          std::lock_guard lock(me->mu_);
          for (auto* inv : me->held_)
            g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.DBus.Error.Failed", "cannot show");
          // Answering an invocation gives up its ownership, so the list must not keep the
          // pointers.
          me->held_.clear();
          return G_SOURCE_REMOVE;
        },
        this);
  }

 private:
  // GDBus checks incoming arguments against this description, so the handler can unpack them
  // without testing their types.
  static constexpr const char* kXml =
      "<node><interface name='org.freedesktop.FileManager1'>"
      "<method name='ShowItems'><arg type='as' name='URIs' direction='in'/>"
      "<arg type='s' name='StartupId' direction='in'/></method>"
      "</interface></node>";

  void serve() {
    GMainContext* ctx = g_main_context_new();
    ctx_ = ctx;
    // Calls to a registered object are delivered in the context that was the thread's default at
    // registration. Pushing this one first makes the handler run in the loop below, not in the
    // test's main context.
    g_main_context_push_thread_default(ctx);
    GDBusConnection* bus = connect();
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
    // The handlers are lambdas without captures, as a C function pointer requires; the object
    // arrives as the last argument, self.
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
           GDBusMethodInvocation* invocation, gpointer self) {
          auto* me = static_cast<FileManagerBus*>(self);
          GVariantIter* uris = nullptr;
          const gchar* startup = nullptr;
          // "as" allocates an iterator that must be freed, while "&s" lends a string that belongs
          // to params and must not be.
          g_variant_get(params, "(as&s)", &uris, &startup);
          const gchar* uri = nullptr;
          {
            std::lock_guard lock(me->mu_);
            while (g_variant_iter_next(uris, "&s", &uri)) me->shown_.emplace_back(uri);
          }
          g_variant_iter_free(uris);
          if (me->hold_) {
            // The earlier lock was released with its block; mu_ is not recursive, so the two
            // scopes must not overlap.
            std::lock_guard lock(me->mu_);
            me->held_.push_back(invocation);
            return;
          }
          // The method has no out arguments, so a null value is its complete reply.
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        nullptr, nullptr, {}};
    if (bus) {
      // The object is registered before the name is requested, so a caller that finds the name
      // also finds the object.
      g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", info->interfaces[0], &vtable, this,
                                        nullptr, nullptr);
      GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", "org.freedesktop.FileManager1", 4u), nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      if (r) g_variant_unref(r);
    }
    // Set before ready_ is raised under the lock, so a constructor that has seen ready_ also sees
    // loop_, and the destructor can quit it.
    loop_ = g_main_loop_new(ctx, FALSE);
    {
      std::lock_guard lock(mu_);
      ready_ = true;
    }
    cv_.notify_all();
    g_main_loop_run(loop_);
    g_main_loop_unref(loop_);
    g_dbus_node_info_unref(info);
    if (bus) {
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_main_context_pop_thread_default(ctx);
    g_main_context_unref(ctx);
  }

  bool hold_ = false;
  GMainContext* ctx_ = nullptr;
  // Calls taken but not yet answered, guarded by mu_.
  std::vector<GDBusMethodInvocation*> held_;
  GPid daemon_ = 0;
  std::string address_;
  std::string failure_;
  std::thread service_;
  GMainLoop* loop_ = nullptr;
  std::mutex mu_;
  std::condition_variable cv_;
  bool ready_ = false;
  std::vector<std::string> shown_;
};

// Runs the calling thread's main context (the window's loop in the app) until `done`.
template <class F>
bool spin_until(F done, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the clock, so one that already holds succeeds without an
  // iteration.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // FALSE keeps the iteration from blocking, so the condition and the limit are looked at again
    // after the 5 ms sleep even when no event arrives.
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(FileManager, ShowsTheItemThroughTheFileManagerService) {
  FakeOpener opener;
  FileManagerBus bus;
  ASSERT_EQ(bus.failure(), "");
  GDBusConnection* client = bus.connect();
  ASSERT_NE(client, nullptr);
  TempDir dir;
  // The space and the # must be escaped in the URI, as %20 and %23; a bare # would begin a
  // fragment.
  const fs::path item = dir.path / "Nuvra Browser #1" / "manifest.json";
  auto shown = platform::show_in_file_manager_via(client, item);
  ASSERT_TRUE(shown) << shown.error();
  EXPECT_TRUE(spin_until([&] { return !bus.shown().empty(); }));
  g_object_unref(client);
  gchar* uri = g_filename_to_uri(item.c_str(), nullptr, nullptr);
  EXPECT_EQ(bus.shown(), std::vector<std::string>{uri});
  g_free(uri);
  EXPECT_EQ(opener.opened(300ms), "") << "no second window through the fallback";
}

TEST(FileManager, ReturnsBeforeTheFileManagerAnswersAndFallsBackWhenItRefuses) {
  FakeOpener opener;
  FileManagerBus bus(/*hold=*/true);
  ASSERT_EQ(bus.failure(), "");
  GDBusConnection* client = bus.connect();
  ASSERT_NE(client, nullptr);
  TempDir dir;
  const fs::path item = dir.path / "cli" / "nuvra-cli.mjs";
  // The service holds the call: a caller that waits for the answer is still
  // waiting when the service is told to refuse, and then never falls back.
  auto shown = platform::show_in_file_manager_via(client, item);
  ASSERT_TRUE(shown) << shown.error();
  // The handler fills shown_ shortly before it adds the call to held_, yet the release below
  // cannot miss it: its callback runs on the service thread, after the handler has returned.
  ASSERT_TRUE(spin_until([&] { return bus.shown().size() == 1; }));
  EXPECT_EQ(opener.opened(100ms), "") << "nothing opened while the file manager has not answered";
  bus.release_with_error();
  std::string opened;
  // opened() gets 1 ms, so spin_until soon goes back to running the main context, where the
  // refusal is delivered.
  EXPECT_TRUE(spin_until([&] { return !(opened = opener.opened(1ms)).empty(); }));
  EXPECT_EQ(opened, (dir.path / "cli").string() + "\n");
  g_object_unref(client);
}

TEST(FileManager, BusWithoutAFileManagerFallsBackToXdgOpenOnTheFolder) {
  FakeOpener opener;
  TempDir dir;
  const fs::path item = dir.path / "cli" / "nuvra-cli.mjs";
  // A bus is there, but nobody owns the FileManager1 name.
  TempDir none;
  gchar* argv[] = {const_cast<gchar*>("dbus-daemon"), const_cast<gchar*>("--session"),
                   const_cast<gchar*>("--nofork"), const_cast<gchar*>("--print-address=1"), nullptr};
  GPid pid = 0;
  gint out = -1;
  ASSERT_TRUE(g_spawn_async_with_pipes(nullptr, argv, nullptr,
                                       static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                                       nullptr, nullptr, &pid, nullptr, &out, nullptr, nullptr));
  std::string address;
  char c;
  while (::read(out, &c, 1) == 1 && c != '\n') address += c;
  ::close(out);
  GDBusConnection* client = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  ASSERT_NE(client, nullptr);
  // Success is expected although nobody owns the name; the item is then opened by the fallback
  // while the loop below runs.
  auto shown = platform::show_in_file_manager_via(client, item);
  ASSERT_TRUE(shown) << shown.error();
  std::string opened;
  EXPECT_TRUE(spin_until([&] { return !(opened = opener.opened(1ms)).empty(); }));
  g_object_unref(client);
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  EXPECT_EQ(opened, (dir.path / "cli").string() + "\n");
}

TEST(FileManager, NoSessionBusFallsBackAndAMissingOpenerIsAnError) {
  TempDir dir;
  {
    FakeOpener opener;
    // Without a connection there is no reply to wait for, so opened() is called directly and the
    // main context is not run.
    ASSERT_TRUE(platform::show_in_file_manager_via(nullptr, dir.path / "x" / "y"));
    EXPECT_EQ(opener.opened(), (dir.path / "x").string() + "\n");
  }
  // Restored by hand right after the call, before the assertions, so a failed one cannot leave
  // later tests with a broken PATH.
  const std::string old_path = std::getenv("PATH");
  ::setenv("PATH", dir.path.c_str(), 1);  // no xdg-open anywhere
  auto shown = platform::show_in_file_manager_via(nullptr, dir.path / "x");
  ::setenv("PATH", old_path.c_str(), 1);
  ASSERT_FALSE(shown);
  EXPECT_NE(shown.error(), "");
}

}  // namespace
