// Ganth Quen through the Quen class library, called by member name. The library raises its
// errors; they are shown with their number and description.
#pragma once

#include "connections/database.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace penlow {

inline constexpr std::string_view kQuenEnvironmentClass = "quenclodbc.clsQuenEnvironment";
inline constexpr std::string_view kQuenDynamicArrayClass = "quenclodbc.clsQuenDynamicArray";

// The listing command, sent as it stands.
inline constexpr std::string_view kQuenFileSelect = "SELECT MD = '[BP]'";

// The library error a Quen read raises for an item that does not exist.
inline constexpr int32_t kQuenItemMissing = static_cast<int32_t>(0x80040400u) + 2;

// The Quen connection string: DSN=address;UID=user;PWD=password;ACCOUNT=account.
std::string QuenConnectionString(std::string_view account, std::string_view address, std::string_view user,
                                 std::string_view password);

std::unique_ptr<DatabaseBackend> MakeQuenBackend(DatabaseReporter& reporter);

}  // namespace penlow
