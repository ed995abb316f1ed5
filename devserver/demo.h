// The demo root: an Orvane account and a Vondrel account, each with a program file of BASIC
// programs, a hashed file of sample records, and a demo user.
#pragma once

#include <string>

#include "devserver/engine/engine.h"

namespace devserver {

bool build_demo(engine::Engine& engine, const std::string& root, const std::string& user, const std::string& password,
                std::string& why);

}  // namespace devserver
