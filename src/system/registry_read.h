// REGREAD: a registry value read from the registry files the title can see; nothing is ever written.
//
// Where the values come from, in this order: the title's own file `registry.reg` in its folder (an exported
// registry file that may name any root), then the Wine prefix of $WINEPREFIX (else ~/.wine, but not in a
// headless run) where one is present: user.reg for the current user, system.reg for the local machine,
// userdef.reg for the users' ".Default".
#pragma once

#include <string>
#include <string_view>

namespace kavrin {

struct Engine;

inline constexpr const char* kTitleRegistryFile = "registry.reg";

// Command 53.
int HandleRegRead(Engine& engine);

// What a read of value `name` (UTF-8) of key `key` (its full path from the root's name, UTF-8) finds.
enum class RegistryReadResult { Found, NoKey, NoValue };
RegistryReadResult ReadRegistryValue(Engine& engine, std::string_view key, std::string_view name, std::string& bytes);

}  // namespace kavrin
