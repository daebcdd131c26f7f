#pragma once
// Everything the application decides about itself, compiled in.
#include <string>
#include <string_view>

namespace nuvra::config {

inline constexpr std::string_view kProductName = "Nuvra";
inline constexpr std::string_view kVersion = "1.2.1";
inline constexpr std::string_view kIdentifier = "app.nuvra.desktop";
// The web-view host's own version, answered by the app plug-in's version query.
inline constexpr std::string_view kHostVersion = "1.0.0";

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kWindowTitle = "Nuvra";
inline constexpr int kWindowWidth = 1440;
inline constexpr int kWindowHeight = 900;
inline constexpr int kMinWidth = 900;
inline constexpr int kMinHeight = 600;
inline constexpr bool kOpensMaximized = true;

// Internal origins: the page is served under the internal scheme; the internal
// http(s) host name and the command channel are admitted by the navigation rule.
inline constexpr std::string_view kInternalScheme = "nuvra";
inline constexpr std::string_view kInternalHost = "nuvra.localhost";
inline constexpr std::string_view kPageUrl = "nuvra://localhost/index.html";
inline constexpr std::string_view kIpcOrigin = "http://ipc.localhost";
inline constexpr std::string_view kAssetScheme = "asset";
inline constexpr std::string_view kStyleNoncePlaceholder = "__NUVRA_STYLE_NONCE__";
// Where the document tells the page the notice service's base URL.
inline constexpr std::string_view kNoticeBasePlaceholder = "__NUVRA_NOTICE_API_BASE__";

// The notice service's base URL: a build setting with no built-in value
// (cmake -DNUVRA_NOTICE_API_BASE=https://...). Empty: notices are off.
// Tests point it at a notice service of their own on this machine through
// NUVRA_NOTICE_ADDR ("127.0.0.1:PORT", plain http); nothing else can move it.
inline constexpr const char* kNoticeAddressVariable = "NUVRA_NOTICE_ADDR";
std::string notice_api_base();
// The base from the built-in setting and the variable's value (nullptr: unset).
std::string notice_base_from(std::string_view built_in, const char* address_variable);

// The production content security policy, with the style nonce of one serve.
std::string content_security_policy(std::string_view style_nonce);
// Same, for a given notice base (empty: no notice service named).
std::string content_security_policy(std::string_view style_nonce, const std::string& notice_base);
// The development policy, for builds that load the page from the dev server.
std::string development_content_security_policy(std::string_view dev_server_origin);

}  // namespace nuvra::config
