// The five provisioning commands with real folders: the copies in the data
// folder, the wrapper on the user's PATH (run for real), CliInfo, and the way
// each failure reaches the page.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>

#include "commands/cli_provisioning.hpp"
#include "platform/folders.hpp"
#include "companion_support.hpp"
#include "test_reply.hpp"

using namespace nuvra;
using namespace nuvra::testing;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened comes back as an empty string, the same as an empty file.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
// Creates the missing parent folders first, because ofstream creates only the file itself. A file
// that already exists is cut to nothing and rewritten.
void put(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// Runs ARGV (no shell) with extra environment; gives exit status and standard output.
std::pair<int, std::string> run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
  // Child to parent channel: the child's standard output becomes out[1] and the parent reads
  // out[0]. Standard error is left alone, so it still shows in the test's own output.
  int out[2];
  if (::pipe(out) != 0) return {-1, ""};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    // putenv keeps the pointer instead of copying the text, which works because ENV outlives the
    // execv below. It runs after the fork, so the test process keeps its own environment.
    for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
    // execv wants a null-terminated array of pointers; the characters still belong to ARGV. It
    // does not search PATH either, so the first element has to be a path to the program. If it
    // fails, the child exits with 127.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(out[1]);
  // The pipe is drained before waitpid: a child that filled the pipe while the parent was already
  // waiting would block for good. The loop ends at end of file, which comes only once every write
  // end is closed, hence the parent closing its own copy above.
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal has no exit status and gives -1, as does a pipe that could not be
  // made.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

// Sets a variable for the lifetime of the object, or removes it when VALUE is null, then puts back
// what was there. Nested instances for the same name undo themselves correctly because locals are
// destroyed in reverse order.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied before the change, since setenv may invalidate the pointer getenv returned. An empty
    // old_ means the variable was not set at all, which the destructor tells apart from one set to
    // an empty string.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_.c_str(), old_->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Gives each test its own home, data and install folders under one temporary folder. Member order
// matters: the paths are built from tmp, and runtime is destroyed before home_env restores HOME.
struct ProvisioningFixture : ::testing::Test {
  TempDir tmp;
  fs::path home = tmp.path / "home";
  fs::path data = tmp.path / "data";
  fs::path install = tmp.path / "install";
  std::optional<ScopedEnv> home_env;
  TaskRuntime runtime{1, 1};
  CommandRegistry registry;

  void SetUp() override {
    // The wrapper's place is worked out from HOME, so it must point into the temporary folder
    // before any command runs. The data folder is deliberately not created here; the commands have
    // to do that.
    home_env.emplace("HOME", home.c_str());
    fs::create_directories(home);
    const fs::path source = fs::path(NUVRA_SOURCE_DIR) / "resources";
    fs::create_directories(install / "resources");
    fs::copy(source / "cli", install / "resources" / "cli", fs::copy_options::recursive);
    fs::copy(source / "extension", install / "resources" / "extension", fs::copy_options::recursive);
    // A file two folders down, so that a copy that is not recursive shows up.
    put(install / "resources" / "cli" / "docs" / "deep" / "README.txt", "nested\n");
    register_cli_commands(registry);
  }

  // Built anew for each call, so a test that assigns data beforehand, as the one with the odd
  // folder name does, has its value used.
  AppHandle app() const {
    AppPaths p;
    p.data_dir = data;
    p.resource_dir = install;
    return AppHandle(p, nullptr);
  }

  // Sends one command with an empty argument object and blocks until its reply arrives. When none
  // comes, the test is marked failed and the caller gets a failed answer reading "no answer", so
  // it can look at ok and error without checking for an empty optional.
  RecordingReply::Answer call(const std::string& command, const AppHandle& handle) {
    auto reply = std::make_shared<RecordingReply>();
    EXPECT_TRUE(registry.dispatch_own_commands({command, CallArgs::of(nlohmann::ordered_json::object()), reply},
                                               handle, runtime));
    auto answer = reply->wait();
    EXPECT_TRUE(answer) << command;
    return answer.value_or(RecordingReply::Answer{false, nullptr, "no answer"});
  }
  RecordingReply::Answer call(const std::string& command) { return call(command, app()); }
};

TEST_F(ProvisioningFixture, CliInfoBeforeAndAfterInstallingTheWrapper) {
  const std::string script = (data / "cli" / "nuvra-cli.mjs").string();
  const std::string wrapper = (home / ".local" / "bin" / "nuvra").string();
  // The whole reply is compared as text, so the order of the keys counts too. The paths are pasted
  // in without JSON escaping, which holds as long as they contain no quotes or backslashes.
  auto expected = [&](bool installed) {
    return R"({"endpoint":"http://127.0.0.1:48123","scriptPath":")" + script + R"(","installedBinPath":")" + wrapper +
           R"(","isInstalled":)" + (installed ? "true" : "false") + R"(,"platform":"linux"})";
  };
  auto before = call("get_cli_info");
  ASSERT_TRUE(before.ok) << before.error;
  EXPECT_EQ(before.value.dump(), expected(false));

  auto installed = call("install_cli_wrapper");
  ASSERT_TRUE(installed.ok) << installed.error;
  EXPECT_EQ(installed.value.dump(), expected(true));
  EXPECT_EQ(call("get_cli_info").value.dump(), expected(true));

  // exec replaces the shell with node, so the caller sees node's own exit status; "$@" hands on
  // each argument unchanged.
  EXPECT_EQ(slurp(wrapper), "#!/bin/sh\nexec node \"" + script + "\" \"$@\"\n");
  struct stat st {};
  ASSERT_EQ(::stat(wrapper.c_str(), &st), 0);
  // The mask drops the file type bits but keeps set-user-ID, set-group-ID and sticky, so the mode
  // must be exactly rwxr-xr-x.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  // Installing again replaces the wrapper.
  put(wrapper, "stale");
  ASSERT_TRUE(call("install_cli_wrapper").ok);
  EXPECT_TRUE(slurp(wrapper).starts_with("#!/bin/sh\n"));
}

TEST_F(ProvisioningFixture, InstalledWrapperRunsTheToolAgainstTheApp) {
  ASSERT_TRUE(call("install_cli_wrapper").ok);
  auto log = std::make_shared<EventLog>();
  // Has to be listening before the wrapper runs; the tool is pointed at it through
  // NUVRA_COMPANION_ADDR.
  RunningServer server(AppPaths{.data_dir = data}, log);
  const std::string addr = "NUVRA_COMPANION_ADDR=" + server.host();
  auto [code, out] = run({(home / ".local/bin/nuvra").string(), "status"}, {addr});
  EXPECT_EQ(code, 0);
  EXPECT_EQ(out, std::string(R"({"app":"nuvra","cli":true,"companion":true,"endpoints":["GET /api/status","GET /api/board","POST /api/agent/command","POST /api/cli","POST /api/image","POST /api/text","POST /api/queue"],"status":"ok","version":"1.2.1"})") + "\n");

  auto [added, reply] = run({(home / ".local/bin/nuvra").string(), "sticky", "Quick inspiration", "--bg", "#fef08a"}, {addr});
  EXPECT_EQ(added, 0);
  EXPECT_EQ(reply, "{\"accepted\":true,\"count\":1,\"ok\":true}\n");
  // Exactly one event shows that the earlier status request sent none to the page.
  auto events = log->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload.dump(), R"({"action":"add_sticky","bg":"#fef08a","text":"Quick inspiration"})");
}

TEST_F(ProvisioningFixture, WrapperKeepsAnOddScriptPathOneArgument) {
  // Blanks, quotes and the shell's own expansion characters in the data folder's name.
  data = tmp.path / "my data $HOME `id` \"q\" \\ 'x' $(id)";
  ASSERT_TRUE(call("install_cli_wrapper").ok);
  // A stand-in for node that prints the arguments it was given, one per line.
  const fs::path bin = tmp.path / "bin";
  put(bin / "node", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done\n");
  // put creates a plain file without execute permission, and the shell could not exec it as node.
  fs::permissions(bin / "node", fs::perms::owner_all);
  const std::string path = "PATH=" + bin.string() + ":/usr/bin:/bin";
  auto [code, out] = run({(home / ".local/bin/nuvra").string(), "node", "two words", "$HOME"}, {path});
  EXPECT_EQ(code, 0);
  // A script path split at its blanks would give extra lines, and an expanded one would read
  // differently. The literal $HOME shows that the user's arguments are not expanded either.
  EXPECT_EQ(out, (data / "cli" / "nuvra-cli.mjs").string() + "\nnode\ntwo words\n$HOME\n");
}

TEST_F(ProvisioningFixture, CopiesAreRecursiveAndRefreshedOnEveryCall) {
  ASSERT_TRUE(call("get_cli_info").ok);
  EXPECT_EQ(slurp(data / "cli" / "docs" / "deep" / "README.txt"), "nested\n");
  EXPECT_EQ(slurp(data / "cli" / "nuvra-cli.mjs"), slurp(install / "resources" / "cli" / "nuvra-cli.mjs"));

  // Three changes for the next call: a file only the copy has must survive, an edited one must be
  // overwritten, and one new in the source must appear. The copy is thus merged over the folder,
  // not a replacement of it.
  put(data / "cli" / "mine.txt", "kept");
  put(data / "cli" / "docs" / "deep" / "README.txt", "edited by hand");
  put(install / "resources" / "cli" / "docs" / "new.txt", "added later");
  ASSERT_TRUE(call("get_cli_info").ok);
  EXPECT_EQ(slurp(data / "cli" / "mine.txt"), "kept");
  EXPECT_EQ(slurp(data / "cli" / "docs" / "deep" / "README.txt"), "nested\n");
  EXPECT_EQ(slurp(data / "cli" / "docs" / "new.txt"), "added later");

  auto ext = call("get_extension_folder_path");
  ASSERT_TRUE(ext.ok) << ext.error;
  EXPECT_EQ(ext.value.get<std::string>(), (data / "Nuvra-Browser-Extension").string());
  EXPECT_EQ(slurp(data / "Nuvra-Browser-Extension" / "manifest.json"),
            slurp(install / "resources" / "extension" / "manifest.json"));
  EXPECT_TRUE(fs::exists(data / "Nuvra-Browser-Extension" / "icons" / "icon-128.png"));
}

TEST_F(ProvisioningFixture, ResourceFolderLookupOrder) {
  // With a copy in both places, the one under resources must win.
  put(install / "cli" / "nuvra-cli.mjs", "// the other copy");
  ASSERT_TRUE(call("get_cli_info").ok);
  EXPECT_EQ(slurp(data / "cli" / "nuvra-cli.mjs"), slurp(install / "resources" / "cli" / "nuvra-cli.mjs"));

  const auto source = fs::path(NUVRA_SOURCE_DIR) / "resources" / "cli";
  // An installed program never looks at the tree it was built from.
  EXPECT_EQ(bundled_resource_candidates(app(), "cli"), (std::vector<fs::path>{install / "resources" / "cli", install / "cli"}));
  // A program started from its build tree has no install folder and uses the source tree.
  AppPaths dev;
  dev.data_dir = data;
  dev.source_dir = NUVRA_SOURCE_DIR;
  EXPECT_EQ(bundled_resource_candidates(AppHandle(dev, nullptr), "cli"), std::vector<fs::path>{source});
  auto info = call("get_cli_info", AppHandle(dev, nullptr));
  ASSERT_TRUE(info.ok) << info.error;
  EXPECT_EQ(slurp(data / "cli" / "nuvra-cli.mjs"), slurp(source / "nuvra-cli.mjs"));
}

TEST(ResourceRoots, InstalledUnderAPrefixBesideTheProgramOrTheSourceTreeOnlyInTheBuildFolder) {
  TempDir tmp;
  const fs::path build = tmp.path / "build", prefix = tmp.path / "prefix", loose = tmp.path / "loose";
  for (const auto& d : {build, prefix / "bin", prefix / "share" / "nuvra", loose / "bin"}) fs::create_directories(d);
  // Only compared as a path; it need not exist on disk.
  const fs::path src = "/src/nuvra";
  struct Case {
    fs::path program;
    fs::path resource_dir;
    fs::path source_dir;
  };
  for (const Case& c : std::vector<Case>{
           {build / "nuvra", {}, src},
           {prefix / "bin" / "nuvra", prefix / "share" / "nuvra", {}},
           {loose / "bin" / "nuvra", loose / "bin", {}},  // no share/nuvra beside it
       }) {
    // For example, prefix/bin/nuvra yields prefix/share/nuvra because that folder exists, while
    // loose/bin/nuvra falls back to loose/bin. In each case one root is set and the other stays
    // empty.
    auto roots = platform::resource_roots_for(c.program, build, src);
    EXPECT_EQ(roots.resource_dir, c.resource_dir) << c.program;
    EXPECT_EQ(roots.source_dir, c.source_dir) << c.program;
  }
}

TEST_F(ProvisioningFixture, FailuresReachThePageAsTheirMessages) {
  auto missing = copy_bundled_resource({tmp.path / "nowhere"}, "cli", data, "cli");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(), "Storage error: Bundled resource 'cli' was not found");
  EXPECT_FALSE(fs::exists(data / "cli"));

  AppPaths no_data;
  no_data.resource_dir = install;
  auto a = call("get_cli_info", AppHandle(no_data, nullptr));
  EXPECT_FALSE(a.ok);
  EXPECT_TRUE(a.error.starts_with("Storage error: Failed to resolve app data dir: ")) << a.error;

  // A folder where the wrapper goes: reported as installed, and not replaceable.
  fs::create_directories(home / ".local" / "bin" / "nuvra");
  // Anything at that path counts as installed, even a folder.
  EXPECT_TRUE(call("get_cli_info").value["isInstalled"].get<bool>());
  auto blocked = call("install_cli_wrapper");
  EXPECT_FALSE(blocked.ok);
  EXPECT_EQ(blocked.error, "Filesystem I/O error: Is a directory (os error 21)");

  // A file of the copy that cannot be replaced: the copy stops there.
  fs::remove_all(data / "Nuvra-Browser-Extension");
  // A folder named manifest.json stands where the copy must write a file.
  fs::create_directories(data / "Nuvra-Browser-Extension" / "manifest.json");
  auto copy = call("get_extension_folder_path");
  EXPECT_FALSE(copy.ok);
  EXPECT_TRUE(copy.error.starts_with("Filesystem I/O error: ")) << copy.error;
}

TEST_F(ProvisioningFixture, WithoutHomeTheWrapperGoesUnderTheCurrentFolder) {
  // Hides the HOME from SetUp, and gives it back when the test ends.
  ScopedEnv no_home("HOME", nullptr);
  EXPECT_EQ(cli_wrapper_install_path(), fs::path("./.local/bin/nuvra"));
  const fs::path before = fs::current_path();
  fs::current_path(tmp.path);
  auto installed = call("install_cli_wrapper");
  // The current folder belongs to the whole process, so it is restored before the ASSERT, which
  // may leave the test early.
  fs::current_path(before);
  ASSERT_TRUE(installed.ok) << installed.error;
  EXPECT_EQ(installed.value["installedBinPath"], "./.local/bin/nuvra");
  EXPECT_TRUE(fs::is_regular_file(tmp.path / ".local" / "bin" / "nuvra"));
}

TEST_F(ProvisioningFixture, FolderCommandsShowTheCopiesAndReportAFailureToOpen) {
  // No bus listens at this address, so a request over the session bus cannot reach a real file
  // manager.
  ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
  {
    FakeOpener opener;
    auto shown = call("open_cli_folder");
    ASSERT_TRUE(shown.ok) << shown.error;
    EXPECT_EQ(shown.value.get<std::string>(), (data / "cli" / "nuvra-cli.mjs").string());
    // The reply names the script, but the folder opened is the one that holds it. For the
    // extension below, the reply is the folder itself and its parent is opened.
    EXPECT_EQ(opener.opened(), (data / "cli").string() + "\n");
  }
  {
    FakeOpener opener;
    auto shown = call("open_extension_folder");
    ASSERT_TRUE(shown.ok) << shown.error;
    EXPECT_EQ(shown.value.get<std::string>(), (data / "Nuvra-Browser-Extension").string());
    EXPECT_EQ(opener.opened(), data.string() + "\n");
  }
  // PATH now names a folder that was never created, so no opener program can be found there.
  ScopedEnv no_opener("PATH", (tmp.path / "empty").c_str());
  auto failed = call("open_extension_folder");
  EXPECT_FALSE(failed.ok);
  EXPECT_TRUE(failed.error.starts_with("Storage error: Failed to open file manager: ")) << failed.error;
  EXPECT_TRUE(fs::exists(data / "Nuvra-Browser-Extension" / "manifest.json")) << "the copy is refreshed first";
}

TEST(CliPaths, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  EXPECT_EQ(path_to_text("/tmp/caf\xc3\xa9/x"), "/tmp/caf\xc3\xa9/x");
  // The byte FF never occurs in UTF-8; it turns into EF BF BD, the encoding of U+FFFD, while the
  // valid pair C3 A9 above passes through unchanged.
  EXPECT_EQ(path_to_text("/tmp/bad\xff/x"), "/tmp/bad\xef\xbf\xbd/x");
}

}  // namespace
