#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tessary::platform {

// The service commands one service grants to the application's windows.
struct ServiceGrant {
  std::string_view service;
  std::span<const std::string_view> commands;
};

// Every granted service command, by service, fixed at build time. Granted to
// the window "main" and to every window labelled "plugin-*", for the
// application's own pages only.
std::span<const ServiceGrant> service_grants();

bool is_granted(std::string_view service, std::string_view command);
// True for a service that appears in the grant table.
bool is_known_service(std::string_view service);

// The windows the grant applies to: "main" and "plugin-" followed by anything.
bool window_is_granted(std::string_view label);
// A page served by the application's own scheme, never a remote origin nor
// a route of the scheme that is no page.
bool is_own_page(std::string_view page_url);

// The access check made for every invocation before anything runs. Own
// commands (no "plugin:" prefix) pass from every window showing one of our
// pages. Returns the refusal text, or nothing when the command may run;
// `implemented` tells whether a service answers the command.
std::optional<std::string> refuse_invocation(std::string_view command, std::string_view window_label,
                                             std::string_view page_url, bool implemented);

}  // namespace tessary::platform
