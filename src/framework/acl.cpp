/*
 * Decides what a permission grant lets a caller do, by matching strings: the address of the page,
 * the label of its window, and the command, URL or path it asks for. The bridge check builds on
 * the page, window and command checks, while window labels, URLs and paths all end in one
 * recursive glob matcher. For paths, the pattern's variable is expanded and both sides lose
 * trailing slashes before they are compared. Nothing is remembered between calls, so HOME and the
 * resolver's folders are looked up anew for each pattern that names them.
 */
#include "framework/acl.h"

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <utility>

namespace tovi::framework::acl {

bool is_origin(std::string_view origin, std::string_view uri)
{
    // An empty origin has to be refused here, because any string starts with the empty string.
    if (origin.empty() || !uri.starts_with(origin))
        return false;
    auto rest = uri.substr(origin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

bool is_own_origin(std::string_view uri) { return is_origin(OWN_ORIGIN, uri); }

bool is_app_page(PermissionGrant const& grant, std::string_view uri)
{
    return is_own_origin(uri) || (grant.dev_origin && is_origin(*grant.dev_origin, uri));
}

namespace {

// Literals and "?" are consumed in step from both strings; a star tries each possible length by
// recursing on the rest of the pattern.
bool glob_match_from(std::string_view pattern, std::string_view text)
{
    while (!pattern.empty()) {
        char const head = pattern.front();
        if (head == '*') {
            bool const crosses_slash = pattern.size() > 1 && pattern[1] == '*';
            auto const rest = pattern.substr(crosses_slash ? 2 : 1);
            for (std::size_t taken = 0;; ++taken) {
                if (glob_match_from(rest, text.substr(taken)))
                    return true;
                if (taken == text.size() || (!crosses_slash && text[taken] == '/'))
                    return false;
            }
        }
        if (text.empty())
            return false;
        if (head == '?' ? text.front() == '/' : head != text.front())
            return false;
        pattern.remove_prefix(1);
        text.remove_prefix(1);
    }
    // Leftover text is a mismatch: a pattern must cover the whole text, not just its start.
    return text.empty();
}

}

bool glob_match(std::string_view pattern, std::string_view text) { return glob_match_from(pattern, text); }

bool window_allowed(PermissionGrant const& grant, std::string_view window_label)
{
    return std::ranges::any_of(grant.window_patterns,
                               [&](std::string const& pattern) { return glob_match(pattern, window_label); });
}

bool command_allowed(PermissionGrant const& grant, std::string_view key, std::string_view window_label,
                     std::string_view page_uri)
{
    if (!is_app_page(grant, page_uri))
        return false;
    if (!window_allowed(grant, window_label))
        return false;
    // Keys are compared whole; a star in a granted command has no special meaning here.
    return std::ranges::find(grant.commands, key) != grant.commands.end();
}

std::string not_allowed_text(std::string_view key) { return fmt::format("Command {} not allowed by ACL", key); }

std::optional<std::string> bridge_refusal(PermissionGrant const& grant, std::string_view command,
                                          std::string_view window_label, std::string_view page_uri)
{
    if (command.starts_with("plugin:")) {
        if (!command_allowed(grant, command, window_label, page_uri))
            return not_allowed_text(command);
        return std::nullopt;
    }
    // The window label plays no part for the program's own commands.
    if (!is_app_page(grant, page_uri))
        return not_allowed_text(command);
    return std::nullopt;
}

bool shell_url_allowed(PermissionGrant const& grant, std::string_view url)
{
    auto matches = [&](std::string const& pattern) { return glob_match(pattern, url); };
    if (std::ranges::any_of(grant.shell_open_urls.deny, matches))
        return false;
    return std::ranges::any_of(grant.shell_open_urls.allow, matches);
}

std::string expand_path_variables(std::string_view pattern, PathResolver const& paths)
{
    using Resolver = std::expected<std::filesystem::path, std::string> (PathResolver::*)() const;
    // Longest names first so that $APPLOCALDATA is not read as $APPLOG... or $APPDATA.
    static constexpr std::array<std::pair<std::string_view, Resolver>, 6> VARIABLES { {
        { "$APPLOCALDATA", &PathResolver::app_local_data_dir },
        { "$APPCONFIG", &PathResolver::app_config_dir },
        { "$RESOURCE", &PathResolver::resource_dir },
        { "$APPCACHE", &PathResolver::app_cache_dir },
        { "$APPDATA", &PathResolver::app_data_dir },
        { "$APPLOG", &PathResolver::app_log_dir },
    } };
    if (pattern.starts_with("$HOME")) {
        auto rest = pattern.substr(5);
        if (!rest.empty() && rest.front() != '/')
            return {};
        char const* home = std::getenv("HOME");
        if (!home || !*home)
            return {};
        return std::string(home) + std::string(rest);
    }
    for (auto const& [name, resolver] : VARIABLES) {
        if (!pattern.starts_with(name))
            continue;
        auto rest = pattern.substr(name.size());
        // The name must end at a slash or at the end of the pattern, so "$APPDATAX/a" gives the
        // empty string and not a folder with "X/a" glued on.
        if (!rest.empty() && rest.front() != '/')
            return {};
        auto folder = (paths.*resolver)();
        if (!folder)
            return {};
        return folder->lexically_normal().string() + std::string(rest);
    }
    // A pattern without a known variable is passed through as a literal glob.
    return std::string(pattern);
}

namespace {

bool path_pattern_matches(std::string_view pattern, std::string const& path, PathResolver const& paths)
{
    auto expanded = expand_path_variables(pattern, paths);
    if (expanded.empty())
        return false;
    // Paths arrive without a trailing slash, so the pattern must lose its own to match; a lone "/"
    // stays.
    while (expanded.size() > 1 && expanded.back() == '/' )
        expanded.pop_back();
    if (expanded.ends_with("/**")) {
        // The folder itself is covered too, so a denied folder cannot be listed either.
        auto folder = std::string_view(expanded).substr(0, expanded.size() - 3);
        if (glob_match(folder, path))
            return true;
    }
    return glob_match(expanded, path);
}

std::string comparable_path(std::filesystem::path const& canonical)
{
    // Normalising can leave a final slash, as in "/a/b/", which would keep the path from matching
    // the pattern "/a/b".
    auto path = canonical.lexically_normal().string();
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

}

bool fs_path_allowed(PermissionGrant const& grant, PathResolver const& paths, std::filesystem::path const& canonical)
{
    if (!canonical.is_absolute())
        return false;
    auto const path = comparable_path(canonical);
    auto matches = [&](std::string const& pattern) { return path_pattern_matches(pattern, path, paths); };
    // Deny is tested before allow, and a path that neither list matches is refused.
    if (std::ranges::any_of(grant.fs_paths.deny, matches))
        return false;
    return std::ranges::any_of(grant.fs_paths.allow, matches);
}

bool fs_path_writable(PermissionGrant const& grant, PathResolver const& paths, std::filesystem::path const& canonical)
{
    // Writing can only narrow what is already allowed: the write-deny list never opens a path.
    if (!fs_path_allowed(grant, paths, canonical))
        return false;
    auto const path = comparable_path(canonical);
    return std::ranges::none_of(grant.fs_write_deny,
                                [&](std::string const& pattern) { return path_pattern_matches(pattern, path, paths); });
}

}
